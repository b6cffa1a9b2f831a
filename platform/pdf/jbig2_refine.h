// Parts of JBIG2 decoding done here rather than by jbig2dec: the segment
// headers of an embedded stream, and refinement regions whose reference is
// the page. jbig2dec takes the whole page as the reference of such a region,
// from its corner, so a region placed anywhere else decodes as noise; and the
// MQ decoder and generic refinement that the symbol dictionaries and text
// regions decoded here (jbig2_text.h) share. Not part of the layer's interface.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace orvel::pdf::detail::jbig2 {

enum SegmentType : int {
    kSymbolDictionary = 0,
    kPatternDictionary = 16,
    kImmediateRefinement = 42,
    kImmediateLosslessRefinement = 43,
    kPageInformation = 48,
    kTables = 53,
};

struct Segment {
    std::uint32_t number = 0;
    int type = 0;
    std::size_t begin = 0;       // of the header
    std::size_t data_begin = 0;  // of the data
    std::size_t end = 0;         // past the data
    std::size_t referred = 0;    // referred-to segments
    std::vector<std::uint32_t> referred_numbers;
};

// The segments of an embedded stream (sequential, no file header); nullopt
// when a header is cut short or a length is unknown (an immediate generic
// region ended by its marker), which only jbig2dec reads.
std::optional<std::vector<Segment>> ParseSegments(std::span<const std::uint8_t> data);

// The segments of an embedded stream as far as their headers can be read,
// an unknown length found by the end marker of the immediate generic region
// it belongs to (or taken to the end of the data): every segment a decoder
// may reach, for charging their work before decoding.
std::vector<Segment> ScanSegments(std::span<const std::uint8_t> data);

// `data` as jbig2dec (0.19) reads it, where it reads otherwise than the standard and every
// other reader: a segment header that refers to more than four segments keeps (count + 1)
// / 8 bytes of retain bits rounded down, not up (else jbig2dec takes the last byte for a
// referred segment and every field after it wrongly; decoding does not use those bits);
// a text region coded with Huffman codes and refinement template 0 loses its refinement
// adaptive pixels, which jbig2dec does not read there (else it takes them for the number
// of instances). Data whose segments cannot be parsed stays as it is.
std::vector<std::uint8_t> AsJbig2decReads(std::span<const std::uint8_t> data);

// A page bitmap: 1 black, rows of `stride` bytes, the first pixel in the
// high bit.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> data;

    // The bytes of a row of `width` pixels (in 64 bits: a width near 2^32 does not wrap).
    static std::size_t StrideOf(std::uint32_t width) {
        return static_cast<std::size_t>((std::uint64_t{width} + 7) / 8);
    }

    int at(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return (data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 3)] >>
                (7 - (x & 7))) & 1;
    }
    // A white bitmap of that size (the caller bounds it).
    static Bitmap White(std::uint32_t width, std::uint32_t height) {
        Bitmap b{width, height, StrideOf(width), {}};
        b.data.assign(b.stride * height, 0);
        return b;
    }
    void set(std::uint32_t x, std::uint32_t y, int v) {
        std::uint8_t& byte = data[static_cast<std::size_t>(y) * stride + (x >> 3)];
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        byte = v ? (byte | bit) : (byte & ~bit);
    }
};

// The work one JBIG2 image may take, counted in pixels: a pixel drawn or
// allocated counts 1, a pixel decoded (its coding context formed and a
// decision taken) kDecodedPixelCost, every number decoded (a height class, a
// symbol, a placed symbol, a halftone cell) at least kStepPixels. Every
// dictionary and region is charged before or while it is decoded, whichever
// decoder draws it, so that damaged data that claims huge regions or codes
// the same work again and again ends early. The limit comes from the pixels
// the image can show (DecodeJbig2).
inline constexpr std::uint64_t kDecodedPixelCost = 8;
inline constexpr std::uint64_t kStepPixels = 64;
// The work every image may take whatever its size: more than the glyphs of an
// A4 page at 1200 dpi (140 million pixels, most of them white) and the 30
// million pixels of a dictionary several times as large as any page's; a
// second or two of decoding.
inline constexpr std::uint64_t kWorkAllowance = std::uint64_t{1} << 28;
// The work an image may take for each pixel it shows, beyond the allowance:
// its page decoded several times over, as a page of regions combined by
// several operators is.
inline constexpr std::uint64_t kWorkPerImagePixel = 32;

// The work of decoding a bitmap of `width` x `height` pixels: each pixel, and
// each row at least once (a row of no pixels still takes its loop and,
// with typical prediction, a decision).
inline std::uint64_t DecodeWork(std::uint64_t width, std::uint64_t height) {
    return (width + 1) * height * kDecodedPixelCost;  // each below 2^33: no overflow
}

// a * b, or the largest value where that does not fit 64 bits.
inline std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

class WorkBudget {
public:
    explicit WorkBudget(std::uint64_t limit) : limit_(limit) {}
    // Charges `pixels`; false, charging nothing, when they do not fit what is
    // left (from then on exhausted()).
    bool Charge(std::uint64_t pixels) {
        if (pixels > limit_ - used_) {
            exhausted_ = true;
            return false;
        }
        used_ += pixels;
        return true;
    }
    bool exhausted() const { return exhausted_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    bool exhausted_ = false;
};

// The probability states of a set of coding contexts of the MQ decoder.
struct MqContexts {
    explicit MqContexts(std::size_t count) : index(count, 0), mps(count, 0) {}
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> mps;
};

// The MQ arithmetic decoder over one run of coded data; several sets of
// contexts may take turns on it. Past the end of the data it reads 0xFF, as
// a marker.
class MqDecoder {
public:
    explicit MqDecoder(std::span<const std::uint8_t> data);
    // One decision in context `cx` of `contexts` (which must hold it).
    int Decode(MqContexts& contexts, std::size_t cx);

private:
    std::uint8_t Byte(std::size_t at) const { return at < data_.size() ? data_[at] : 0xFF; }
    void ByteIn();

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::uint32_t a_ = 0;
    std::uint32_t c_ = 0;
    int ct_ = 0;
};

// How a generic refinement is coded: its template, template 0's adaptive
// pixels (x, y in the region, then in the reference), typical prediction.
struct RefinementCoding {
    bool template1 = false;
    std::array<int, 4> at{-1, -1, -1, -1};
    bool typical_prediction = false;
    // The adaptive pixel of the region must be one decoded before.
    bool Valid() const { return template1 || !(at[1] > 0 || (at[1] == 0 && at[0] >= 0)); }
};
// Enough contexts for either template.
inline constexpr std::size_t kRefinementContexts = std::size_t{1} << 13;

// Decodes `region` (white, of the refined size) as a refinement of
// `reference`, whose pixel (0, 0) lies under the region's (dx, dy).
void RefineFrom(MqDecoder& mq, MqContexts& contexts, const RefinementCoding& coding,
                const Bitmap& reference, std::int64_t dx, std::int64_t dy, Bitmap& region);

// Decodes an immediate refinement region segment without referred-to
// segments (`data`: its data part) against `page` and combines the result
// into it; rows below the page are not decoded. false, with the page
// unchanged, for what is not decoded here: an adaptive pixel where refinement
// may not look, a region whose work does not fit `budget`.
bool RefinePageRegion(std::span<const std::uint8_t> data, Bitmap& page, WorkBudget& budget);

// Decodes a refinement region segment (`data`: its data part) whose reference
// is `reference`, the result of an intermediate region, its pixel (0, 0)
// under the region's. nullopt for what is not decoded here (as above).
std::optional<Bitmap> RefineBitmap(std::span<const std::uint8_t> data, const Bitmap& reference,
                                   WorkBudget& budget);

// A page information segment for a white page of that size, and the segment
// of an intermediate generic region turned into an immediate one at (0, 0)
// combined with OR: decoded alone on such a page, its bitmap is the page.
std::vector<std::uint8_t> WhitePageSegment(std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> AsImmediateAtOrigin(std::span<const std::uint8_t> segment,
                                              const Segment& s);

// The placement of a region segment (`data`: its data part): its rectangle
// and combination operator; nullopt when the data is too short.
struct RegionPlacement {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int op = 0;  // OR 0, AND 1, XOR 2, XNOR 3, REPLACE 4
};
std::optional<RegionPlacement> ReadPlacement(std::span<const std::uint8_t> data);

// Combines the part of `drawn` (a bitmap of the page's size) inside the
// region's rectangle into `page` with the region's operator.
void CombineRegion(const Bitmap& drawn, const RegionPlacement& region, Bitmap& page);

}  // namespace orvel::pdf::detail::jbig2
