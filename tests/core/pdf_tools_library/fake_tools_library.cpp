// A stand-in for the outside PDF tools library: each tool appends one line to the file
// named by $FAKE_TOOLS_LOG: its name, the block's picture id, whether the rest of the block
// is zero, and the current folder. Built without the sign tool when FAKE_TOOLS_WITHOUT_SIGN
// is defined.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

struct PDFToolParams {
    int32_t pictureId;
    uint8_t reserved[20];
};

namespace {
void Record(const char* tool, const PDFToolParams& params) {
    bool zero = true;
    for (uint8_t b : params.reserved)
        zero = zero && b == 0;
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    const char* log = std::getenv("FAKE_TOOLS_LOG");
    std::ofstream out(log ? log : "/dev/null", std::ios::app);
    out << tool << ' ' << params.pictureId << ' ' << (zero ? "zero" : "dirty") << ' ' << cwd
        << '\n';
}
}  // namespace

void WatermarkTool(PDFToolParams& p) { Record("watermark", p); }
void BookmarkTool(PDFToolParams& p) { Record("bookmark", p); }
void StampTool(PDFToolParams& p) { Record("stamp", p); }
void AttachmentTool(PDFToolParams& p) { Record("attachment", p); }
#ifndef FAKE_TOOLS_WITHOUT_SIGN
void SignTool(PDFToolParams& p) { Record("sign", p); }
#endif
