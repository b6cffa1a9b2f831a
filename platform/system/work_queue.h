// A fixed set of worker threads running submitted work in submission order. Each Submit
// returns a future that becomes ready when its work has run (and rethrows what it threw).
// The destructor skips the work not yet started, waits for the running calls and joins
// the threads; the futures of skipped work then report a broken promise.
//
//   WorkQueue queue(4);
//   std::future<void> done = queue.Submit([&] { LayOut(page); });
//   done.get();  // rethrows the work's exception
//
// The work shares nothing through the queue: whatever it touches besides its own data
// must be guarded by the caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::system {

class WorkQueue {
public:
    explicit WorkQueue(unsigned threads) {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Run(); });
    }
    ~WorkQueue() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            pending_.clear();
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    template <class Work>
    std::future<void> Submit(Work&& work) {
        std::packaged_task<void()> task(std::forward<Work>(work));
        std::future<void> done = task.get_future();
        {
            std::lock_guard guard(lock_);
            pending_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }

private:
    void Run() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
                if (stopping_)
                    return;
                task = std::move(pending_.front());
                pending_.pop_front();
            }
            task();  // an exception is stored in the task's future
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> pending_;
    bool stopping_ = false;
    // Last: the threads are joined before the queue they read goes.
    std::vector<std::jthread> threads_;
};

}  // namespace orvel::system
