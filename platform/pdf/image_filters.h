// Decoders for the image filters qpdf leaves to us. Internal to the layer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pdf/cos.h"

namespace orvel::pdf::detail {

// Largest decoded image we accept (bytes); a damaged header must not make
// us allocate gigabytes.
inline constexpr std::size_t kMaxDecodedImageBytes = std::size_t{1} << 30;

// `wanted`: the bytes the caller reads (an image's samples), 0 for all. A
// JPEG whose own header promises more rows than that is decoded only as far
// as the caller reads: a damaged header may claim tens of thousands of rows.
std::vector<std::uint8_t> DecodeDct(const std::vector<std::uint8_t>& data, const CosObject& parms,
                                    std::size_t wanted = 0);
// A JPEG decoded at 1/`denominator` (2, 4 or 8) of its size in each direction by libjpeg's
// scaled inverse DCT, for a picture that ends far smaller than its pixels: each side comes
// out as ceil(side / denominator). Empty when the JPEG's own header does not give `width` x
// `height` pixels of `components` components (the caller then decodes it whole). Throws
// Error when the data cannot be decoded.
std::vector<std::uint8_t> DecodeDctReduced(const std::vector<std::uint8_t>& data,
                                           const CosObject& parms, int denominator, int width,
                                           int height, int components);
// `wanted`: the bytes the caller reads, 0 for all: rows past them are neither decoded nor
// padded.
std::vector<std::uint8_t> DecodeCcitt(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms, std::size_t wanted = 0);
// `parms` may name the JBIG2Globals stream. `wanted`: the bytes the caller
// reads (an image's samples), 0 when unknown: the image's size bounds the
// decoding work and the page's height; data that asks for more decodes as far
// as the work allows, with a warning, or throws Error when nothing was.
std::vector<std::uint8_t> DecodeJbig2(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms, std::size_t wanted = 0);
// The work one JBIG2 image took, in the pixels of jbig2::WorkBudget, and its
// limit; `refused` when some of it was left out for that limit.
struct Jbig2Work {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
    bool refused = false;
};
// DecodeJbig2 on the stream's data and its globals' (null: none); `work`,
// when given, receives the work it took, however it ends.
std::vector<std::uint8_t> DecodeJbig2Data(const std::vector<std::uint8_t>& data,
                                          const std::vector<std::uint8_t>* globals,
                                          std::size_t wanted, Jbig2Work* work = nullptr);
std::vector<std::uint8_t> DecodeJpx(const std::vector<std::uint8_t>& data, const CosObject& parms);

// What DecodeJpx puts out for the data, read from its header alone: the
// number of components, interleaved, of 8 bits each, or 16 when any
// component is deeper than 8. Empty when the header cannot be read.
struct JpxLayout {
    int components = 0;
    int bits = 8;
};
std::optional<JpxLayout> ReadJpxLayout(const std::vector<std::uint8_t>& data);

}  // namespace orvel::pdf::detail
