#include "platform/system/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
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
    // Items after the failing one wait until it has thrown and then take a little time, so
    // on a busy machine too the other threads cannot run through the whole range before
    // the failure is seen: what ran must stay a handful of items.
    constexpr std::size_t kCount = 2000;
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> thrown{false};
    auto work = [&](std::size_t i) {
        ++running;
        ++started;
        if (i == 5) {
            --running;
            thrown = true;
            throw std::runtime_error("item 5");
        }
        if (i > 5) {
            while (!thrown.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        --running;
    };
    try {
        ParallelFor(kCount, work, 4);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 5");
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 100);
}

}  // namespace
}  // namespace orvel::system
