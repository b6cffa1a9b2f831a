// The progress indicator: its own thread takes the page steps the converting thread posts
// and forwards each to the main program over the Progress pipe when it listens, then the
// end record when the conversion is over. Posting never blocks the conversion on the pipe.
// Without a listener each step goes to the user's progress window (ShowPrintProgress) on
// the posting thread, which the window needs to be drawn from; Quit takes it away.
//
//   ProgressIndicator progress;        // starts the thread, which opens the pipe
//   progress.Post(total, page);        // once per page, before the page is drawn
//   progress.Quit();                   // (or the destructor) end record, pipe closed
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace orvel::helper {

class ProgressIndicator {
public:
    ProgressIndicator();
    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

    void Post(uint32_t total, uint32_t current);
    // Ends the thread after the steps posted so far; idempotent.
    void Quit();
    // Whether a listener was found (valid once the thread has started).
    bool IsListening();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<uint32_t, uint32_t>> steps_;
    bool quit_ = false;
    bool started_ = false;
    bool listening_ = false;
    bool shown_ = false;  // the progress window was asked for (posting thread only)
    std::thread thread_;
};

}  // namespace orvel::helper
