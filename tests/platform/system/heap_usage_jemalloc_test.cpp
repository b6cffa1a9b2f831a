// The heap count that holds back a conversion's walk of pages: in a program linked with
// jemalloc (as this test is, in a build without the sanitizers) it follows what is
// allocated and freed; without it there is no count, and nothing is held back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/system/heap_usage.h"

namespace orvel::system {
namespace {

TEST(HeapBytesInUse, FollowsWhatIsAllocatedAndFreed) {
    const std::optional<std::size_t> before = HeapBytesInUse();
#if ORVEL_COUNTING_ALLOCATOR
    ASSERT_TRUE(before.has_value());
    constexpr std::size_t kBlock = std::size_t{16} << 20;
    auto block = std::make_unique<char[]>(kBlock);
    std::memset(block.get(), 1, kBlock);
    const std::optional<std::size_t> holding = HeapBytesInUse();
    ASSERT_TRUE(holding.has_value());
    EXPECT_GE(*holding, *before + kBlock);
    block.reset();
    const std::optional<std::size_t> after = HeapBytesInUse();
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(*after + kBlock, *holding);
#else
    EXPECT_FALSE(before.has_value());
#endif
}

}  // namespace
}  // namespace orvel::system
