// Decoded stream data. Filters: FlateDecode, LZWDecode, ASCII85Decode,
// ASCIIHexDecode, RunLengthDecode (with their predictors; through qpdf),
// and the image filters DCTDecode, CCITTFaxDecode, JBIG2Decode (with
// JBIG2Globals) and JPXDecode (our decoders). Abbreviated names of inline
// images (Fl, LZW, A85, AHx, RL, DCT, CCF) are accepted too.
//
// What the image filters give:
// - DCTDecode: the samples, 8 bits per component, components interleaved
//   (Gray, RGB or CMYK as stored; YCbCr/YCCK converted as ColorTransform
//   and the Adobe marker say). Adobe-inverted CMYK stays as stored.
// - CCITTFaxDecode: 1-bit rows of (Columns + 7) / 8 bytes, most significant
//   bit first; 0 is black unless BlackIs1 is true.
// - JBIG2Decode: 1-bit rows, 0 is black (as PDF's DeviceGray reads them).
// - JPXDecode: components interleaved, 8 bits each (16 bits big-endian when
//   a component's precision is above 8), subsampled components expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pdf/cos.h"

namespace orvel::pdf {

// Decodes a stream through all its filters. Throws Error. `size_hint`: the
// size the data should decode to when the caller knows it (an image's
// samples), set aside at once so that large data is not moved as it grows;
// 0 when unknown.
std::vector<std::uint8_t> DecodeStream(const CosObject& stream, std::size_t size_hint = 0);

// A stream whose last filter is DCTDecode, its JPEG decoded at 1/`denominator` (2, 4 or 8)
// of its size in each direction (each side ceil(side / denominator)): for a picture drawn far
// smaller than its pixels. Empty when the stream is no such JPEG or the JPEG's header does not
// give `width` x `height` pixels of `components` components. Throws Error.
std::vector<std::uint8_t> DecodeJpegStreamReduced(const CosObject& stream, int denominator,
                                                  int width, int height, int components);

// Applies a filter chain to bytes that come from elsewhere (inline images):
// `filters` is a name or an array of names, `parms` a dictionary, an array
// of them or null. Throws Error. `size_hint`: the bytes the caller reads (an
// image's samples), 0 for all, as for DecodeStream.
std::vector<std::uint8_t> DecodeWithFilters(std::vector<std::uint8_t> data,
                                            const CosObject& filters, const CosObject& parms,
                                            std::size_t size_hint = 0);

// Reads a decoded stream block by block, the way the engine reads font
// programs and ICC profiles. The whole decoding happens at construction.
class StreamReader {
public:
    static constexpr std::size_t kBlockSize = 4096;

    // Throws Error when the stream cannot be decoded or is not a stream.
    explicit StreamReader(const CosObject& stream);

    // Copies up to out.size() bytes; returns the number copied, 0 at the end.
    std::size_t read(std::span<std::uint8_t> out);
    bool atEnd() const { return pos_ >= data_.size(); }
    std::size_t size() const { return data_.size(); }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Reads the decoded stream in blocks of kBlockSize; copies at most
// `capacity` bytes into `buffer` when it is not null, and returns the whole
// decoded length. 0 for a null or non-stream object or a stream that cannot
// be decoded. Callers ask for the length first, then fill a buffer of that
// length; the capacity keeps a stream of a damaged file whose data changes
// between the two calls (qpdf repairs its length on first reading) from
// writing past the buffer: compare the result with the capacity.
std::size_t ReadCosStream(const CosObject& stream, std::uint8_t* buffer = nullptr,
                          std::size_t capacity = 0);

namespace detail {
// The most bytes a stream of `encoded` bytes may decode to through the
// generic filters: a fixed allowance for small streams, a bounded expansion
// ratio above it, and an absolute ceiling.
std::size_t DecodedStreamLimit(std::size_t encoded);
}  // namespace detail

}  // namespace orvel::pdf
