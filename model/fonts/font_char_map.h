// One character map (cmap subtable) of a font program, as FreeType presents it: every
// code of the map with its glyph, in FreeType's iteration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace orvel::model {

class PDFFontCharMap {
public:
    PDFFontCharMap() = default;
    PDFFontCharMap(std::uint32_t encoding_tag, int platform_id, int encoding_id,
                   bool is_default = false)
        : encoding_tag_(encoding_tag),
          platform_id_(platform_id),
          encoding_id_(encoding_id),
          default_(is_default) {}
    virtual ~PDFFontCharMap() = default;

    void AddPair(std::uint32_t code, int glyph) {
        ascending_ = ascending_ && (pairs_.empty() || pairs_.back().first <= code);
        outside_symbol_range_ = outside_symbol_range_ || code < 0xF000 || code > 0xF0FF;
        pairs_.emplace_back(code, glyph);
        AddToPage(code, glyph);
    }

    // The glyph of the code (the first pair's when the code comes twice); -1 when the map
    // lacks it. Codes 0..255 and U+F000..U+F0FF, which text is measured by, are read from a
    // page of 256 glyphs; others by a binary search while the pairs are in FreeType's order
    // (ascending codes).
    int Lookup(std::uint32_t code) const;
    // The highest code of the map; -1 for an empty map.
    long long GetMaxCode() const;

    // Platform 0 with encoding 0 to 3, platform 2 with encoding 1, platform 3 with
    // encoding 0 or 1, or FreeType's tag 'unic'.
    bool IsUnicodeMap() const;
    // A (3,0) map whose every code lies in U+F000..U+F0FF (an empty map passes).
    bool IsSymbolRangeMap() const;
    // Platform 7, encoding 2.
    bool IsAdobeCustomMap() const { return platform_id_ == 7 && encoding_id_ == 2; }
    // More than 6 digits and letters at U+F030.., U+F041.., U+F061.., each at the glyph of
    // the standard Macintosh glyph order (19 + digit, 36 + letter, 68 + letter).
    bool IsStandardOrderSymbolMap() const;
    bool IsMacRomanMap() const { return platform_id_ == 1 && encoding_id_ == 0; }

    // A code list indexed by code: `size` entries, -2 where the map has no code; each pair
    // stores its glyph at its code, masked by `code_mask` (0xFF for a symbol-range map).
    std::vector<int> CopyToArray(std::size_t size, std::uint32_t code_mask) const;

    std::uint32_t encoding_tag() const { return encoding_tag_; }
    int platform_id() const { return platform_id_; }
    int encoding_id() const { return encoding_id_; }
    bool is_default() const { return default_; }
    int count() const { return int(pairs_.size()); }
    const std::vector<std::pair<std::uint32_t, int>>& pairs() const { return pairs_; }

private:
    // The pages of codes 0..255 and U+F000..U+F0FF: each empty until a code of it is added,
    // then 256 glyphs, kNotInPage where the map lacks the code.
    static constexpr std::uint32_t kPageSize = 256;
    static constexpr std::uint32_t kSymbolPageStart = 0xF000;
    static constexpr int kNotInPage = -1;
    void AddToPage(std::uint32_t code, int glyph);

    std::uint32_t encoding_tag_ = 0;
    int platform_id_ = -1;
    int encoding_id_ = -1;
    std::vector<std::pair<std::uint32_t, int>> pairs_;
    bool ascending_ = true;              // every code at least the one before it
    bool outside_symbol_range_ = false;  // a code outside U+F000..U+F0FF
    bool default_ = false;
    std::vector<int> low_page_;
    std::vector<int> symbol_page_;
    // False once a glyph of kNotInPage's value came with a paged code: then every code is
    // searched among the pairs.
    bool pages_usable_ = true;
};

// The glyph of every code below size(), as a flat array of them would give, kept in pages of
// codes of which only those holding a glyph take memory: a face that maps a few hundred
// codes spread up to U+10FFFF would otherwise take a flat array of megabytes, and a
// conversion keeps dozens of faces.
class CodeGlyphTable {
public:
    CodeGlyphTable() = default;
    // `glyphs[code]`, with `absent` where a code has no glyph.
    CodeGlyphTable(std::span<const int> glyphs, int absent);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The glyph of `code` (below size()), or the `absent` value.
    int operator[](std::size_t code) const {
        const std::int32_t page = pages_[code / kPageSize];
        return page < 0 ? absent_ : glyphs_[std::size_t(page) + code % kPageSize];
    }
    // Calls `visit(code, glyph)` for every code whose page takes memory, in ascending order
    // (the others have no glyph), until it returns true.
    template <class Visit>
    void ForEachStored(Visit&& visit) const {
        for (std::size_t p = 0; p < pages_.size(); ++p) {
            if (pages_[p] < 0)
                continue;
            const std::size_t first = p * kPageSize;
            for (std::size_t i = 0; i < kPageSize && first + i < size_; ++i) {
                if (visit(first + i, glyphs_[std::size_t(pages_[p]) + i]))
                    return;
            }
        }
    }
    std::size_t MemoryBytes() const {
        return pages_.capacity() * sizeof(std::int32_t) + glyphs_.capacity() * sizeof(int);
    }

    static constexpr std::size_t kPageSize = 256;

private:
    std::size_t size_ = 0;
    int absent_ = 0;
    std::vector<std::int32_t> pages_;  // where each page starts in glyphs_, -1 for none
    std::vector<int> glyphs_;
};

}  // namespace orvel::model
