// The JBIG2 decoder alone, as an image's JBIG2Decode filter runs it: the input is the
// embedded stream (segments without a file header), or the JBIG2Globals stream's data,
// the marker kGlobalsEnd and then the embedded stream. The image is taken to be 256 x 256
// pixels, which sets the work decoding may take and the rows of the page that are kept.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/instance.h"

namespace {

constexpr std::string_view kGlobalsEnd = "%EndGlobals\n";
constexpr std::size_t kImageBytes = 256 / 8 * 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvel::pdf::Instance instance;
    instance.clearWarnings();
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t end = in.find(kGlobalsEnd);
    const std::string_view stream =
        end == std::string_view::npos ? in : in.substr(end + kGlobalsEnd.size());
    const std::vector<std::uint8_t> image(stream.begin(), stream.end());
    std::vector<std::uint8_t> globals;
    if (end != std::string_view::npos)
        globals.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(end));
    try {
        (void)orvel::pdf::detail::DecodeJbig2Data(
            image, end == std::string_view::npos ? nullptr : &globals, kImageBytes);
    } catch (const orvel::pdf::Error&) {
    }
    return 0;
}
