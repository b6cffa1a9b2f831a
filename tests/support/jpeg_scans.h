// JPEG data damaged for tests of the decoders' limits.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::test {

// `jpeg` with its first scan (the SOS segment and its coded data) written `times` more times
// right after it: a progressive JPEG whose first scan, its DC coefficients' first bits, comes
// again and again, each of which a decoder reads over every block of the picture. Unchanged
// when there is no scan.
std::vector<std::uint8_t> RepeatFirstScan(const std::vector<std::uint8_t>& jpeg, int times);

}  // namespace orvel::test
