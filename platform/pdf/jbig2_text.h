// JBIG2 symbol dictionaries and text regions decoded here rather than by
// jbig2dec, which draws several of their kinds otherwise than coded
// (refinement in Huffman-coded ones, an aggregate's part refined with
// template 0): both codings, refinement and aggregation, the standard and
// custom Huffman tables, symbol bitmaps coded as generic regions or as
// collective bitmaps. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/pdf/jbig2_huffman.h"
#include "platform/pdf/jbig2_refine.h"

namespace orvel::pdf::detail::jbig2 {

enum : int {
    kIntermediateTextRegion = 4,
    kImmediateTextRegion = 6,
    kImmediateLosslessTextRegion = 7,
};

// Limits on what a stream's data controls.
// Symbols a dictionary or text region may know (its inputs and new ones): far
// more glyph shapes than any scanned document holds, and the symbol numbers'
// coding contexts (2^bits of the number) stay a few megabytes.
inline constexpr std::size_t kMaxSymbols = std::size_t{1} << 20;
// Symbols a text region (or an aggregate) may place: more than the characters
// of any page.
inline constexpr std::size_t kMaxTextInstances = std::size_t{1} << 22;
// Pixels a stream's dictionaries and text regions may draw in all, a pixel
// decoded counting as kDecodedPixelCost drawn (its coding context takes that
// much longer): more than the glyphs of an A4 page at 1200 dpi (140 million
// pixels, most of them white) and the 30 million pixels of a dictionary
// several times as large as any page's; few enough that damaged data that
// codes huge symbols again and again ends within a second or two.
inline constexpr std::uint64_t kMaxWorkPixels = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kDecodedPixelCost = 8;
// What decoding one number of a dictionary or region (a height class, a
// symbol, a placed symbol) counts against that limit, however few pixels it
// draws: the decoding costs about as much as drawing that many pixels.
inline constexpr std::uint64_t kStepPixels = 64;
// Symbols the stream's dictionaries may hold in all (each dictionary
// exports its own list of them, shared bitmaps or not).
inline constexpr std::size_t kMaxHeldSymbols = std::size_t{1} << 22;
// Widths and heights of symbols and regions: beyond any page, and the sums
// of coordinates stay far within 64 bits.
inline constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;

using Symbol = std::shared_ptr<const Bitmap>;

// The dictionaries and tables of one stream (with its globals) by segment
// number, and the text regions that use them.
class TextDecoder {
public:
    // Each false (the segment not kept) when its data is damaged or beyond the limits.
    bool AddSymbolDictionary(const Segment& s, std::span<const std::uint8_t> data);
    bool AddTable(const Segment& s, std::span<const std::uint8_t> data);
    // A text region segment's bitmap, of the region's size; nullopt as above.
    std::optional<Bitmap> DecodeTextRegion(const Segment& s, std::span<const std::uint8_t> data);

private:
    struct Inputs;
    Inputs Referred(const Segment& s) const;
    // Charges `pixels` of work; false past the stream's limit.
    bool Charge(std::uint64_t pixels);
    friend class DictionaryDecoder;
    friend class RegionDecoder;

    std::map<std::uint32_t, std::vector<Symbol>> dictionaries_;
    std::map<std::uint32_t, HuffmanTable> tables_;
    std::uint64_t work_ = 0;
    std::size_t held_ = 0;  // symbols of the dictionaries
};

}  // namespace orvel::pdf::detail::jbig2
