/*
 * Maps a font's character codes to glyph indices. While pages_usable_ holds, two dense pages give
 * direct lookups: one for codes below kPageSize and one starting at kSymbolPageStart. Other codes
 * go to pairs_, searched by binary search when ascending_ is set and by a linear scan otherwise.
 * CodeGlyphTable stores a code-to-glyph array in pages, leaving out every page that holds only the
 * absent value.
 */
#include "model/fonts/font_char_map.h"

#include <algorithm>

namespace orvel::model {
namespace {

// Packs four characters big-endian, the form of a four-byte table tag.
constexpr std::uint32_t Tag(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

}  // namespace

void PDFFontCharMap::AddToPage(std::uint32_t code, int glyph) {
    // Codes in neither page are ignored. For codes below kSymbolPageStart the unsigned subtraction
    // wraps to a large value, so one compare checks the range.
    std::vector<int>* page = code < kPageSize                       ? &low_page_
                             : code - kSymbolPageStart < kPageSize ? &symbol_page_
                                                                   : nullptr;
    if (page == nullptr) {
        return;
    }
    // A glyph equal to the empty-slot marker cannot be stored, so both pages are given up and
    // every lookup falls back to pairs_.
    if (glyph == kNotInPage) {
        pages_usable_ = false;
        return;
    }
    if (page->empty()) {
        page->assign(kPageSize, kNotInPage);
    }
    int& slot = (*page)[code % kPageSize];
    if (slot == kNotInPage) {
        slot = glyph;  // a code that comes again keeps its first glyph
    }
}

int PDFFontCharMap::Lookup(std::uint32_t code) const {
    if (pages_usable_) {
        const std::vector<int>* page = code < kPageSize                       ? &low_page_
                                       : code - kSymbolPageStart < kPageSize ? &symbol_page_
                                                                             : nullptr;
        if (page != nullptr) {
            // An unbuilt page gives -1; a built page gives kNotInPage for a code that was never
            // added.
            return page->empty() ? -1 : (*page)[code % kPageSize];
        }
    }
    // The binary search relies on ascending_ being set only when pairs_ is sorted by code.
    if (ascending_) {
        const auto at =
            std::lower_bound(pairs_.begin(), pairs_.end(), code,
                             [](const auto& pair, std::uint32_t c) { return pair.first < c; });
        return at != pairs_.end() && at->first == code ? at->second : -1;
    }
    // The first pair with the code wins.
    for (const auto& [c, glyph] : pairs_) {
        if (c == code) {
            return glyph;
        }
    }
    return -1;
}

// -1 when there are no pairs.
long long PDFFontCharMap::GetMaxCode() const {
    long long highest = -1;
    for (const auto& pair : pairs_) {
        highest = std::max<long long>(highest, pair.first);
    }
    return highest;
}

bool PDFFontCharMap::IsUnicodeMap() const {
    // Unicode-platform encodings 0 to 3, platform 2 encoding 1, Windows encodings 0 and 1, or the
    // 'unic' encoding tag.
    return (platform_id_ == 0 && encoding_id_ >= 0 && encoding_id_ <= 3) ||
           (platform_id_ == 2 && encoding_id_ == 1) ||
           (platform_id_ == 3 && (encoding_id_ == 0 || encoding_id_ == 1)) ||
           encoding_tag_ == Tag('u', 'n', 'i', 'c');
}

bool PDFFontCharMap::IsSymbolRangeMap() const {
    if (platform_id_ != 3 || encoding_id_ != 0) {
        return false;
    }
    return !outside_symbol_range_;
}

// The pairs in 0xF030–0xF039, 0xF041–0xF05A and 0xF061–0xF07A must map to consecutive glyphs from
// 19, 36 and 68; for example, 0xF043 must map to 38. One mismatch fails, and more than six matches
// are needed.
bool PDFFontCharMap::IsStandardOrderSymbolMap() const {
    int seen = 0;
    for (const auto& [code, glyph] : pairs_) {
        int expected = -1;
        if (code >= 0xF030 && code <= 0xF039) {
            expected = 19 + int(code - 0xF030);
        } else if (code >= 0xF041 && code <= 0xF05A) {
            expected = 36 + int(code - 0xF041);
        } else if (code >= 0xF061 && code <= 0xF07A) {
            expected = 68 + int(code - 0xF061);
        } else {
            continue;
        }
        if (glyph != expected) {
            return false;
        }
        ++seen;
    }
    return seen > 6;
}

std::vector<int> PDFFontCharMap::CopyToArray(std::size_t size, std::uint32_t code_mask) const {
    // Slots with no pair hold -2. Codes are masked, those at or beyond size are dropped, and a
    // later pair for a slot overwrites an earlier one.
    std::vector<int> list(size, -2);
    for (const auto& [code, glyph] : pairs_) {
        const std::uint32_t index = code & code_mask;
        if (index < size) {
            list[index] = glyph;
        }
    }
    return list;
}

CodeGlyphTable::CodeGlyphTable(std::span<const int> glyphs, int absent)
    : size_(glyphs.size()), absent_(absent) {
    // Each entry of pages_ is its page's start in glyphs_, or -1 for a page of only `absent`,
    // which is not stored. A short last page is padded with `absent`; with a page size of 256, for
    // example, 300 glyphs store 44 values plus 212 of padding on the second page.
    pages_.assign((glyphs.size() + kPageSize - 1) / kPageSize, -1);
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        const std::span<const int> page =
            glyphs.subspan(p * kPageSize, std::min(kPageSize, glyphs.size() - p * kPageSize));
        if (std::all_of(page.begin(), page.end(), [absent](int g) { return g == absent; }))
            continue;
        pages_[p] = static_cast<std::int32_t>(glyphs_.size());
        glyphs_.insert(glyphs_.end(), page.begin(), page.end());
        glyphs_.resize(glyphs_.size() + (kPageSize - page.size()), absent);
    }
    glyphs_.shrink_to_fit();
}

}  // namespace orvel::model
