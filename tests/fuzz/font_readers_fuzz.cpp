// The readers of font data found in PDFs: CMap programs (ToUnicode and
// encodings) and the encodings built into Type 1 and CFF programs.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/pdf/cmap.h"
#include "platform/pdf/font_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel::pdf;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A usecmap names another program: answer with the same one, so chains
    // and self-reference are exercised too.
    auto cmap = CMap::Parse(text, [&](std::string_view) { return CMap::Parse(text); });
    const std::span<const uint8_t> program(data, size);
    if (cmap) {
        for (const CharCode& code : cmap->Decode(program.first(std::min<size_t>(size, 64)))) {
            (void)cmap->Cid(code);
            (void)cmap->UnicodeBE(code);
        }
    }
    (void)ReadBuiltinEncoding(program);
    (void)ParseType1Encoding(program);
    return 0;
}
