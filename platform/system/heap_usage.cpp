#include "platform/system/heap_usage.h"

#include <cstdint>

// jemalloc's control interface, present only in the programs linked with jemalloc.
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp,
                       std::size_t newlen) __attribute__((weak));

namespace orvel::system {

std::optional<std::size_t> HeapBytesInUse() {
    if (mallctl == nullptr)
        return std::nullopt;
    // The statistics are a snapshot taken at the last epoch: move it on first.
    std::uint64_t epoch = 1;
    std::size_t epoch_size = sizeof(epoch);
    if (mallctl("epoch", &epoch, &epoch_size, &epoch, epoch_size) != 0)
        return std::nullopt;
    std::size_t allocated = 0;
    std::size_t size = sizeof(allocated);
    if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) != 0)
        return std::nullopt;
    return allocated;
}

}  // namespace orvel::system
