#include "platform/system/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace orvel::system {
namespace {

// Every index is worked on exactly once, whatever the number of threads, and nothing is
// left running when ParallelFor returns.
TEST(ParallelFor, CallsEveryIndexOnce) {
    for (const unsigned threads : {0u, 1u, 3u, 16u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items");
            std::vector<std::atomic<int>> calls(count);
            ParallelFor(count, [&](std::size_t i) { ++calls[i]; }, threads);
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(calls[i].load(), 1) << "index " << i;
        }
    }
}

// A failing call reaches the caller as its own exception, once every thread has stopped;
// the work not yet started is skipped.
TEST(ParallelFor, RethrowsTheFirstFailureAfterAllThreadsStopped) {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    auto work = [&](std::size_t i) {
        ++running;
        ++started;
        if (i == 5) {
            --running;
            throw std::runtime_error("item 5");
        }
        --running;
    };
    try {
        ParallelFor(100000, work, 4);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 5");
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 100000);
}

}  // namespace
}  // namespace orvel::system
