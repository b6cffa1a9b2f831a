// Running independent pieces of work on several threads. ParallelFor calls work(i) once for
// every i in [0, count), on up to `max_threads` threads (0: one per core), and returns when
// all calls have returned. The calls share nothing through ParallelFor: each writes only its
// own slot of a result the caller sized beforehand, so results come out in index order
// whatever the threads did. The first exception a call throws is rethrown to the caller
// once every thread has stopped; the calls not yet started are then skipped.
//
//   std::vector<Result> results(items.size());
//   ParallelFor(items.size(), [&](std::size_t i) { results[i] = Read(items[i]); });
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::system {

template <typename Work>
void ParallelFor(std::size_t count, Work&& work, unsigned max_threads = 0) {
    unsigned threads = max_threads != 0 ? max_threads : std::thread::hardware_concurrency();
    threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_lock;
    auto run = [&] {
        for (std::size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard guard(error_lock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    pool.clear();  // joins
    if (error)
        std::rethrow_exception(error);
}

}  // namespace orvel::system
