// Bidirectional text: the embedding levels the Unicode bidirectional algorithm gives a
// line of text, and the order in which a line's pieces are read. Built on FriBidi.
//
//   std::vector<int> levels = bidi::EmbeddingLevels(u"abc \u05D0\u05D1", bidi::Base::kLeftToRight);
//   // {0, 0, 0, 0, 1, 1}
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace orvel::bidi {

enum class Base { kLeftToRight, kRightToLeft };

// One level per UTF-16 code unit of `text` (both units of a surrogate pair get the level
// of their character): even levels run left to right, odd levels right to left. Text that
// the algorithm cannot take (too long for the library) gets the base level throughout.
std::vector<int> EmbeddingLevels(std::u16string_view text, Base base);

// The indexes of items laid out left to right at `levels`, in the order they are read:
// from the highest level down to the lowest odd one, every stretch of items at that level
// or above is reversed. The same rule turns reading order into display order, so it
// serves both ways.
std::vector<std::size_t> ReorderByLevels(std::span<const int> levels);

}  // namespace orvel::bidi
