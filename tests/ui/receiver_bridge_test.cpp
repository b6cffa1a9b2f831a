/*
 * Tests GuiThreadReceiver, which passes Receiver calls made on worker threads to a window-side
 * Receiver on the GUI thread. WindowReceiver logs each call as a string and flags any call that
 * arrives off the GUI thread. The first test drives a real conversion of two locked files on the
 * fake engine. The others check that notices posted by a destroyed bridge are dropped, and that
 * Detach lets a worker blocked in OnSend go on with the answer 0 while dropping its later calls.
 * When Detach is called inside a send's handler, the worker instead waits for that handler and
 * gets its return value.
 */
#include "ui/receiver_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/password.h"
#include "tests/core/core_test_env.h"
#include "tests/core/fake_engine.h"
#include "tests/ui/ui_test_app.h"

namespace orvel::ui {
namespace {

namespace fs = std::filesystem;

// The main window's side: records each call and whether it came on the GUI thread.
class WindowReceiver : public Receiver {
public:
    int OnSend(int code, Sender* sender) override {
        Note("send " + std::to_string(code));
        // Answers through ExecuteRequestInPlace, so the worker receives a real result for each
        // send.
        return ExecuteRequestInPlace(code, sender);
    }
    void OnPageProgress(int page, int count, bool ocr) override {
        Note("progress " + std::to_string(page) + "/" + std::to_string(count));
    }
    void OnStatusText(const char* text) override { Note(std::string("status ") + text); }
    void OnConvertListDone(ConvertPdfTaskList* list) override {
        Note("done");
        for (const auto& t : list->tasks())
            doneFlags.push_back(t.IsDone());
    }
    // Every override funnels through here, so one check covers the thread of every call.
    void Note(std::string what) {
        events.push_back(std::move(what));
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offGuiThread = true;
    }
    std::vector<std::string> events;
    std::vector<bool> doneFlags;
    bool offGuiThread = false;
};

TEST(GuiThreadReceiverTest, WorkersReachTheWindowOnTheGuiThread) {
    test::TestApp();
    test::IsolatedHome home;
    test::ScriptedPrompt prompt;
    test::ScriptedPasswordPrompt passwords;
    test::FakeEngine engine;
    // An empty cache forces the scripted password prompt to be asked, and a cleared stop flag
    // keeps the worker from stopping at once.
    ClearPasswordCache();
    GetStopFlag() = false;
    fs::create_directories(home.path() / "out");
    fs::path input = home.path() / "locked.pdf";
    test::WriteFileBytes(input, "%PDF-1.4\n");
    // The fake engine opens the input only with "pw"; a single scripted answer means the second
    // copy of the file must reuse the cached password, which the check of one prompt confirms.
    engine.files[input.string()].password = "pw";
    passwords.answers = {"pw"};

    WindowReceiver window;
    {
        GuiThreadReceiver bridge(&window);
        ConvertPdfSettings settings;
        // The same file is listed twice, so the task list holds two tasks and doneFlags is
        // expected to hold two entries.
        ConvertPdfTaskList list({input.string(), input.string()}, (home.path() / "out").string(),
                                true, settings, &bridge);
        WorkerThread worker = StartConvertWorker(list.CopyToHeap());
        // Waits for the worker to end, after which it is no longer joinable.
        FinishWorker(worker);
        EXPECT_FALSE(worker.Joinable());
        // Run while the bridge still exists, because notices delivered after it is destroyed are
        // dropped, as the next test shows.
        QCoreApplication::processEvents();  // posted notices still queued
    }
    EXPECT_FALSE(window.offGuiThread);
    EXPECT_EQ(window.doneFlags, (std::vector<bool>{true, true}));
    EXPECT_EQ(passwords.prompts.size(), 1u);
    ASSERT_FALSE(window.events.empty());
    EXPECT_EQ(window.events.front(), "send 0");
    auto has = [&](const std::string& e) {
        return std::find(window.events.begin(), window.events.end(), e) != window.events.end();
    };
    EXPECT_TRUE(has("status Converting page 2/2 of file locked.pdf..."));
    EXPECT_TRUE(has("done"));
    ClearPasswordCache();
}

TEST(GuiThreadReceiverTest, PostedNoticesOfAGoneBridgeAreDropped) {
    test::TestApp();
    WindowReceiver window;
    {
        GuiThreadReceiver bridge(&window);
        // Posts from a worker while the bridge lives; the bridge is destroyed before any event is
        // handled.
        std::thread t([&] {
            bridge.OnPageProgress(1, 2, false);
            bridge.OnStatusText("gone");
        });
        t.join();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.events.empty());
}

// The window goes while a worker waits on a send: detaching lets the worker go on (the
// answer 0), and what it reports afterwards reaches nothing and never blocks.
TEST(GuiThreadReceiverTest, DetachingLetsAWaitingWorkerGoAndDropsItsLaterCalls) {
    test::TestApp();
    WindowReceiver window;
    auto bridge = std::make_shared<GuiThreadReceiver>(&window);
    std::atomic<int> first = -1, second = -1;
    std::atomic<bool> sent = false;
    // The copy of the shared pointer keeps the bridge alive after the main thread drops its own.
    std::thread worker([&, bridge] {
        sent = true;
        // Blocks, because the main thread handles no events, so the window never receives the
        // send.
        first = bridge->OnSend(3, nullptr);  // waits: this thread handles no events yet
        bridge->OnStatusText("late");
        bridge->OnPageProgress(1, 2, false);
        second = bridge->OnSend(4, nullptr);
    });
    while (!sent)
        std::this_thread::yield();
    // Gives the worker time to enter its wait before Detach.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bridge->Detach();
    bridge.reset();  // the worker holds the last reference
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 0);
    // After Detach, the later send returns 0 without blocking.
    EXPECT_EQ(second, 0);
    // Nothing reached the window, even once the queued events have been handled.
    EXPECT_TRUE(window.events.empty());
}

// Detached from inside the handler of a send (the window closing in a nested event loop):
// the worker still waits until that handler has returned, then gets its answer.
TEST(GuiThreadReceiverTest, DetachedInsideAHandlerTheWorkerWaitsForIt) {
    test::TestApp();
    struct Closing : Receiver {
        // Detaches, then sleeps 100 ms and records whether the worker had already returned; it
        // must not have, because the answer 7 is still pending.
        int OnSend(int, Sender*) override {
            bridge->Detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            workerWentOn = returned.load();
            return 7;
        }
        std::shared_ptr<GuiThreadReceiver> bridge;
        std::atomic<bool> returned = false;
        bool workerWentOn = false;
    } window;
    window.bridge = std::make_shared<GuiThreadReceiver>(&window);
    std::atomic<int> answer = -1;
    std::thread worker([&, bridge = window.bridge] {
        answer = bridge->OnSend(1, nullptr);
        window.returned = true;
    });
    // Handles events so the send reaches the handler, and stops once the worker has its answer.
    while (!window.returned && answer == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_FALSE(window.workerWentOn);
    EXPECT_EQ(answer, 7);
    // Drops the window's reference to the bridge before the window leaves scope.
    window.bridge.reset();
}

}  // namespace
}  // namespace orvel::ui
