#include "helper/progress_indicator.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/printer_protocol.h"
#include "core/user_prompt.h"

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
    bool listening = false;
    {
        std::lock_guard lock(mutex_);
        steps_.emplace_back(total, current);
        listening = listening_;
    }
    wake_.notify_all();
    // Without the main program listening the user sees the progress window instead.
    if (!listening) {
        shown_ = true;
        ShowPrintProgress(int(std::min<uint32_t>(total, INT32_MAX)),
                          int(std::min<uint32_t>(current, INT32_MAX)));
    }
}

void ProgressIndicator::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (std::exchange(shown_, false))
        EndPrintProgress();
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
