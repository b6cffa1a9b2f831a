#include "tests/support/jpeg_scans.h"

#include <cstddef>

namespace orvel::test {

std::vector<std::uint8_t> RepeatFirstScan(const std::vector<std::uint8_t>& jpeg, int times) {
    std::size_t begin = 0;
    while (begin + 1 < jpeg.size() && !(jpeg[begin] == 0xFF && jpeg[begin + 1] == 0xDA))
        ++begin;
    if (begin + 4 > jpeg.size())
        return jpeg;
    // The header, then the coded data up to the next marker (0xFF 0x00 is a coded 0xFF, 0xFF
    // 0xD0 to 0xD7 restart markers within the data).
    std::size_t end = begin + 2 + (std::size_t{jpeg[begin + 2]} << 8 | jpeg[begin + 3]);
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0))
        ++end;
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int k = 0; k < times; ++k)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(begin),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
    return out;
}

}  // namespace orvel::test
