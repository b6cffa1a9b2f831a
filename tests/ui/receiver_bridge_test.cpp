#include "ui/receiver_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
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
    ClearPasswordCache();
    GetStopFlag() = false;
    fs::create_directories(home.path() / "out");
    fs::path input = home.path() / "locked.pdf";
    test::WriteFileBytes(input, "%PDF-1.4\n");
    engine.files[input.string()].password = "pw";
    passwords.answers = {"pw"};

    WindowReceiver window;
    {
        GuiThreadReceiver bridge(&window);
        ConvertPdfSettings settings;
        ConvertPdfTaskList list({input.string(), input.string()}, (home.path() / "out").string(),
                                true, settings, &bridge);
        WorkerThread worker = StartConvertWorker(list.CopyToHeap());
        FinishWorker(worker);
        EXPECT_FALSE(worker.Joinable());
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
        std::thread t([&] {
            bridge.OnPageProgress(1, 2, false);
            bridge.OnStatusText("gone");
        });
        t.join();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.events.empty());
}

}  // namespace
}  // namespace orvel::ui
