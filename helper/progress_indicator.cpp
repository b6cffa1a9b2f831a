#include "helper/progress_indicator.h"

#include "core/printer_protocol.h"

namespace orvel::helper {

ProgressIndicator::ProgressIndicator() : thread_([this] { Run(); }) {
    // Like the start-up event: the pipe is open (or known missing) before pages are posted.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return started_; });
}

ProgressIndicator::~ProgressIndicator() { Quit(); }

bool ProgressIndicator::IsListening() {
    std::lock_guard lock(mutex_);
    return listening_;
}

void ProgressIndicator::Post(uint32_t total, uint32_t current) {
    {
        std::lock_guard lock(mutex_);
        steps_.emplace_back(total, current);
    }
    wake_.notify_all();
}

void ProgressIndicator::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressIndicator::Run() {
    ProgressSender sender;  // no listener: nothing is written anywhere
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        listening_ = sender.IsConnected();
    }
    wake_.notify_all();
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !steps_.empty(); });
        if (steps_.empty())
            break;
        const auto [total, current] = steps_.front();
        steps_.pop_front();
        lock.unlock();
        if (sender.IsConnected())
            sender.SendPage(current, total);  // a failed write is ignored
    }
    if (sender.IsConnected())
        sender.SendEnd();
}

}  // namespace orvel::helper
