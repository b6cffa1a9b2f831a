/*
 * Computes bidirectional levels per UTF-16 code unit. It decodes the text into code points, lets
 * FriBidi resolve one level per code point, then spreads each level back over the code units its
 * character came from. ReorderByLevels does not use FriBidi and works on any level array, such as
 * the one EmbeddingLevels returns, by reversing stretches from the highest level down.
 */
#include "platform/system/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace orvel::bidi {

std::vector<int> EmbeddingLevels(std::u16string_view text, Base base) {
    const int base_level = base == Base::kRightToLeft ? 1 : 0;
    std::vector<int> levels(text.size(), base_level);
    // FriBidi indexes with int, so empty text and text longer than that range both get the
    // base-level fill unchanged.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return levels;
    // Characters, each with the code unit it starts at.
    std::vector<FriBidiChar> chars;
    std::vector<std::size_t> starts;
    chars.reserve(text.size());
    starts.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        starts.push_back(i);
        // A high surrogate followed by a low one forms one code point, and a lone surrogate passes
        // through as its own value. Example: D83D DE00 gives 0x1F600, i skips the low unit, and
        // starts records only the high unit's index.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        chars.push_back(c);
    }
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> resolved(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    // The paragraph direction is fixed from base, not detected from the text; FriBidi writes its
    // resolved direction back into direction, which is not used afterwards.
    FriBidiParType direction = base == Base::kRightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // A zero return means FriBidi failed, and the caller then gets the base level throughout.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                            resolved.data()) == 0)
        return levels;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        // A character covers the units from its start up to the next character's start, so both
        // halves of a surrogate pair get its level.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        std::fill(levels.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                  levels.begin() + static_cast<std::ptrdiff_t>(end), int{resolved[k]});
    }
    return levels;
}

std::vector<std::size_t> ReorderByLevels(std::span<const int> levels) {
    std::vector<std::size_t> order(levels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (levels.empty())
        return order;
    const int highest = *std::max_element(levels.begin(), levels.end());
    // With no odd level, lowest_odd stays at the int maximum and the loop below never runs, which
    // leaves the identity order.
    int lowest_odd = std::numeric_limits<int>::max();
    for (int level : levels)
        if (level % 2 == 1)
            lowest_odd = std::min(lowest_odd, level);
    // `order` holds indexes; their levels travel with them as stretches are reversed.
    for (int level = highest; level >= lowest_odd && level >= 1; --level) {
        // Example: levels {0,1,2,2,1} reverse positions 2..3 at level 2, giving {0,1,3,2,4}, then
        // positions 1..4 at level 1, giving {0,4,2,3,1}.
        for (std::size_t i = 0; i < order.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && levels[order[j]] >= level)
                ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace orvel::bidi
