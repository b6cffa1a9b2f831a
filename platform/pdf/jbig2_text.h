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
    // Their work is charged to `budget`, the image's.
    explicit TextDecoder(WorkBudget& budget) : budget_(budget) {}
    // Each false (the segment not kept) when its data is damaged or beyond the limits.
    bool AddSymbolDictionary(const Segment& s, std::span<const std::uint8_t> data);
    bool AddTable(const Segment& s, std::span<const std::uint8_t> data);
    // A text region segment's bitmap, of the region's size; nullopt as above.
    std::optional<Bitmap> DecodeTextRegion(const Segment& s, std::span<const std::uint8_t> data);

private:
    struct Inputs;
    Inputs Referred(const Segment& s) const;
    // Charges `pixels` of work; false past the image's limit.
    bool Charge(std::uint64_t pixels) { return budget_.Charge(pixels); }
    friend class DictionaryDecoder;
    friend class RegionDecoder;

    std::map<std::uint32_t, std::vector<Symbol>> dictionaries_;
    std::map<std::uint32_t, HuffmanTable> tables_;
    WorkBudget& budget_;
    std::size_t held_ = 0;  // symbols of the dictionaries
};

}  // namespace orvel::pdf::detail::jbig2
