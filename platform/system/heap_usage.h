// How much the process's allocator has handed out and not taken back.
#pragma once

#include <cstddef>
#include <optional>

namespace orvel::system {

// The bytes of the heap in use, as the allocator counts them; nothing when the program is
// not linked with an allocator that counts them (jemalloc: see allocator_options.cpp).
// Refreshing the count takes a few microseconds: ask once per page, not per object.
std::optional<std::size_t> HeapBytesInUse();

}  // namespace orvel::system
