// Receivers of the task tests: one that answers in place (as the command-line mode does)
// and one that hands every call to the thread that runs its loop, sending or posting as
// the main window does, so workers can be tested against a "GUI thread".
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/notify.h"
#include "core/password.h"
#include "core/tasks.h"

namespace orvel::test {

struct ListDoneRecord {
    std::vector<std::string> outputs;
    std::vector<bool> done;
};

// What a receiver saw; filled on the thread that handles the calls.
struct ReceiverRecord {
    std::vector<std::string> events;  // "send 0", "progress 1/2", "status ...", "done"
    std::vector<ListDoneRecord> listsDone;

    void ListDone(ConvertPdfTaskList* list) {
        ListDoneRecord r;
        for (const ConvertPdfTask& t : list->tasks()) {
            r.outputs.push_back(t.GetOutputPath());
            r.done.push_back(t.IsDone());
        }
        listsDone.push_back(std::move(r));
        events.push_back("done");
    }
};

class InPlaceReceiver : public Receiver {
public:
    int OnSend(int code, Sender* sender) override {
        record.events.push_back("send " + std::to_string(code));
        return ExecuteRequestInPlace(code, sender);
    }
    void OnPageProgress(int page, int count, bool ocr) override {
        record.events.push_back("progress " + std::to_string(page) + "/" + std::to_string(count));
    }
    void OnProgressIndeterminate() override { record.events.push_back("indeterminate"); }
    void OnStatusText(const char* text) override {
        record.events.push_back(std::string("status ") + text);
    }
    void OnConvertListDone(ConvertPdfTaskList* list) override { record.ListDone(list); }

    ReceiverRecord record;
};

// Calls from any thread are queued for the loop's thread: sent ones wait for it, posted
// ones (progress, status, the unknown-length notice) do not.
class GuiLoopReceiver : public Receiver {
public:
    int OnSend(int code, Sender* sender) override {
        return Send([=, this] {
            record.events.push_back("send " + std::to_string(code));
            if (onSend)
                onSend(code, sender);
            return ExecuteRequestInPlace(code, sender);
        });
    }
    void OnPageProgress(int page, int count, bool ocr) override {
        Post([=, this] {
            record.events.push_back("progress " + std::to_string(page) + "/" +
                                    std::to_string(count));
            if (onProgress)
                onProgress(page, count);
        });
    }
    void OnProgressIndeterminate() override {
        Post([this] { record.events.push_back("indeterminate"); });
    }
    void OnStatusText(const char* text) override {
        Post([this, copy = std::string(text)] { record.events.push_back("status " + copy); });
    }
    void OnConvertListDone(ConvertPdfTaskList* list) override {
        Send([=, this] {
            record.ListDone(list);
            if (quitOnListDone)
                Quit();
            return 0;
        });
    }

    void OnPdfToolsDone(PdfToolsTask* task) override {
        Send([=, this] {
            record.events.push_back("tools done");
            if (onToolsDone)
                onToolsDone(task);
            if (quitOnListDone)
                Quit();
            return 0;
        });
    }

    // Runs the queued calls on this thread until Quit.
    void RunLoop() {
        for (;;) {
            std::function<void()> item;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !queue_.empty() || quit_; });
                if (queue_.empty())
                    return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            item();
        }
    }
    void Quit() {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cv_.notify_all();
    }

    std::function<void(int code, Sender* sender)> onSend;
    std::function<void(int page, int count)> onProgress;
    std::function<void(PdfToolsTask* task)> onToolsDone;  // on the loop's thread
    bool quitOnListDone = false;  // the loop ends after a list's or tool's end was handled
    ReceiverRecord record;        // touched only by the loop's thread

private:
    int Send(std::function<int()> fn) {
        std::packaged_task<int()> task(std::move(fn));
        std::future<int> result = task.get_future();
        Post([&task] { task(); });
        return result.get();
    }
    void Post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
};

}  // namespace orvel::test
