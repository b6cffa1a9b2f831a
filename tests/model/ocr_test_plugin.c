/* A recogniser behind the OCR plug-in's entry points, for tests. It reads the 8 x 8
 * letter below as "A" and nothing else; a data path of "fail" makes every call fail. */
#include <string.h>

#include "platform/ocr/ocr_plugin.h"

static const uint8_t kLetterA[8] = {0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42};
static int g_initialised = 0;
static int g_calls = 0;

__attribute__((visibility("default"))) int OrvelOcrInitialize(void) {
    ++g_initialised;
    return 0;
}

__attribute__((visibility("default"))) int OrvelOcrTestCalls(void) {
    return g_calls;
}

static int IsFail(const uint16_t* path) {
    static const char kFail[] = "fail";
    for (int i = 0; i < 5; ++i) {
        if (!path || path[i] != (uint16_t)kFail[i]) {
            return 0;
        }
    }
    return 1;
}

__attribute__((visibility("default"))) int OrvelOcrRecognizeGlyph(OrvelOcrRequest* request) {
    ++g_calls;
    if (!g_initialised || !request || request->size != sizeof(OrvelOcrRequest) ||
        IsFail(request->data_path)) {
        return 1;
    }
    if (request->region_right != request->width - 1 ||
        request->region_bottom != request->height - 1) {
        return 2;
    }
    request->result.count = 0;
    if (request->width == 8 && request->height == 8 && request->bytes_per_row == 1 &&
        memcmp(request->bits, kLetterA, sizeof kLetterA) == 0) {
        request->result.count = 1;
        request->result.entries[0].distance = 0.0;
        request->result.entries[0].character = 'A';
        request->result.entries[0].flagged = 0;
    }
    return 0;
}
