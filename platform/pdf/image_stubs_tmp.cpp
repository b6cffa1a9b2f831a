/*
 * Four image decoders that each throw Error with ErrorCode::kUnsupportedFilter and never decode
 * anything, so every image using DCT, CCITT fax, JBIG2 or JPX compression fails with that code
 * through these definitions.
 */
#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"

namespace orvel::pdf::detail {
std::vector<std::uint8_t> DecodeDct(const std::vector<std::uint8_t>&, const CosObject&) {
    throw Error(ErrorCode::kUnsupportedFilter, "DCTDecode not yet supported");
}
std::vector<std::uint8_t> DecodeCcitt(const std::vector<std::uint8_t>&, const CosObject&) {
    throw Error(ErrorCode::kUnsupportedFilter, "CCITTFaxDecode not yet supported");
}
std::vector<std::uint8_t> DecodeJbig2(const std::vector<std::uint8_t>&, const CosObject&) {
    throw Error(ErrorCode::kUnsupportedFilter, "JBIG2Decode not yet supported");
}
std::vector<std::uint8_t> DecodeJpx(const std::vector<std::uint8_t>&, const CosObject&) {
    throw Error(ErrorCode::kUnsupportedFilter, "JPXDecode not yet supported");
}
}  // namespace orvel::pdf::detail
