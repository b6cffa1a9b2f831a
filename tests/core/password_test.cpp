/*
 * Checks the password flow around PDF conversion. A FakeEngine logs every password it tries and
 * every callback. ScriptedPasswordPrompt hands out queued answers and records each prompt text,
 * and ScriptedPrompt records message boxes. Each test runs a ConvertPdfTaskList and reads its done
 * flags from the receiver. The password cache outlives a single list, so SetUp and TearDown clear
 * it, and SetUp also clears the global stop flag. Tests that swap the password dialog set
 * passwords_ back before they return.
 */
#include "core/password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/tasks.h"
#include "tests/core/core_test_env.h"
#include "tests/core/fake_engine.h"
#include "tests/core/test_receivers.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::FakeEngine;

class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetStopFlag() = false;
        ClearPasswordCache();
        fs::create_directories(home_.path() / "out");
    }
    void TearDown() override { ClearPasswordCache(); }

    // Writes a minimal PDF header under in/ and registers its password with the engine under the
    // same path string the list will open. An empty password marks an unprotected file, as
    // open.pdf shows.
    std::string Input(const std::string& name, const std::string& password) {
        fs::path p = home_.path() / "in" / name;
        fs::create_directories(p.parent_path());
        test::WriteFileBytes(p, "%PDF-1.4\n");
        engine_.files[p.string()].password = password;
        return p.string();
    }
    // Runs one list in place and gives the done flags.
    std::vector<bool> Convert(const std::vector<std::string>& inputs) {
        test::InPlaceReceiver receiver;
        ConvertPdfTaskList list(inputs, (home_.path() / "out").string(), true, settings_,
                                &receiver);
        list.Run();
        // at(0) throws when the list reported no completion, so the test fails there instead of
        // reading nothing.
        return receiver.record.listsDone.at(0).done;
    }
    // Collects, in call order, the text after the 15-character prefix "password tried " from each
    // matching engine call.
    std::vector<std::string> Tried() const {
        std::vector<std::string> t;
        for (const auto& c : engine_.calls()) {
            if (c.rfind("password tried ", 0) == 0)
                t.push_back(c.substr(15));
        }
        return t;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> t;
        for (const auto& r : prompt_.asked)
            t.push_back(r.text);
        return t;
    }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    test::ScriptedPasswordPrompt passwords_;
    FakeEngine engine_;
    ConvertPdfSettings settings_;
};

TEST_F(PasswordTest, ConvertingOneFileTwiceAsksOnce) {
    std::string p = Input("secret.pdf", "letmein");
    passwords_.answers = {"letmein"};
    EXPECT_EQ(Convert({p, p}), (std::vector<bool>{true, true}));
    // And again in a later job of the same run.
    EXPECT_EQ(Convert({p}), (std::vector<bool>{true}));
    EXPECT_EQ(passwords_.prompts,
              (std::vector<std::string>{"File \"secret.pdf\" is password protected."}));
    // Three opens but one prompt: the second and third opens take the cached password, within the
    // list and across lists.
    EXPECT_EQ(Tried(), (std::vector<std::string>{"letmein", "letmein", "letmein"}));
    EXPECT_TRUE(prompt_.asked.empty());
}

TEST_F(PasswordTest, TheCacheIsPerPathAndCaseMatters) {
    // a.pdf and A.pdf differ only in case, so together with b.pdf they make three cache keys and
    // three prompts despite the shared password.
    std::string a = Input("a.pdf", "same"), b = Input("b.pdf", "same"),
                upper = Input("A.pdf", "same");
    passwords_.answers = {"same", "same", "same"};
    EXPECT_EQ(Convert({a, b, upper}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(passwords_.prompts.size(), 3u);
}

// Cancel: the engine gives up at once (no "ERROR" call), the file is reported and the
// list goes on with the next file.
TEST_F(PasswordTest, CancelReportsTheFileAndTheListGoesOn) {
    std::string p = Input("locked.pdf", "pw"), open = Input("open.pdf", "");
    // nullopt is the cancel answer.
    passwords_.answers = {std::nullopt};
    EXPECT_EQ(Convert({p, open}), (std::vector<bool>{false, true}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not open file " + p}));
    // A single callback shows the engine did not call back again with "ERROR" after the cancel.
    EXPECT_EQ(engine_.passwordCallbacks(), 1);
}

// A wrong password stays pending; the one that opens the file is the one remembered.
TEST_F(PasswordTest, WrongThenRightRemembersTheRightOne) {
    std::string p = Input("w.pdf", "right");
    passwords_.answers = {"wrong", "right"};
    EXPECT_EQ(Convert({p}), (std::vector<bool>{true}));
    EXPECT_EQ(Tried(), (std::vector<std::string>{"wrong", "right"}));
    EXPECT_EQ(Convert({p}), (std::vector<bool>{true}));
    EXPECT_EQ(passwords_.prompts.size(), 2u);
    // The second run tries only the remembered "right", with no new prompt.
    EXPECT_EQ(Tried(), (std::vector<std::string>{"wrong", "right", "right"}));
}

// Three wrong passwords: the engine's "ERROR" call shows the file's name, then the open
// fails with the full path; nothing is remembered, so the next run asks again.
TEST_F(PasswordTest, ThreeWrongPasswordsReportAndRememberNothing) {
    std::string p = Input("x.pdf", "right");
    passwords_.answers = {"a", "b", "c"};
    EXPECT_EQ(Convert({p}), (std::vector<bool>{false}));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Could not open file x.pdf", "Could not open file " + p}));
    // Four callbacks: one for each of the three answers, plus the final "ERROR" one.
    EXPECT_EQ(engine_.passwordCallbacks(), 4);
    passwords_.answers = {"right"};
    EXPECT_EQ(Convert({p}), (std::vector<bool>{true}));
    // The three prompts from the failed run plus one new prompt make four, so nothing had been
    // cached.
    EXPECT_EQ(passwords_.prompts.size(), 4u);
}

TEST_F(PasswordTest, NonAsciiPasswordsAndPathsPassUnchanged) {
    const std::string password = "p\xC3\xA4sswo\xCC\x88rd \xE2\x82\xAC\xF0\x9F\x94\x91";
    std::string p = Input(
        "Pr\xC3\xBC"
        "fung \xE6\x97\xA5\xE6\x9C\xAC.pdf",
        password);
    // The same name in another normalisation is another file and another entry.
    std::string other = Input(
        "Pru\xCC\x88"
        "fung \xE6\x97\xA5\xE6\x9C\xAC.pdf",
        password);
    passwords_.answers = {password, password};
    // p twice, then other: three tries but two prompts, because only the byte-identical path hits
    // the cache.
    EXPECT_EQ(Convert({p, p, other}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Tried(), (std::vector<std::string>{password, password, password}));
    ASSERT_EQ(passwords_.prompts.size(), 2u);
    EXPECT_EQ(passwords_.prompts[0],
              "File \"Pr\xC3\xBC"
              "fung \xE6\x97\xA5\xE6\x9C\xAC.pdf\" is password protected.");
}

TEST_F(PasswordTest, CommitStoresOnlyThePendingPathAndKeepsTheFirstPassword) {
    passwords_.answers = {"one", "two", "three"};
    // The first answer stays pending until a commit names its path.
    EXPECT_EQ(AskPassword("/a.pdf"), "one");
    CommitPasswordCache("/b.pdf");  // another file opened: the pending pair is dropped
    EXPECT_EQ(AskPassword("/a.pdf"), "two");
    CommitPasswordCache("/a.pdf");
    EXPECT_EQ(AskPassword("/a.pdf"), "two");  // cached, nothing asked
    EXPECT_EQ(passwords_.prompts.size(), 2u);
    std::string custom = "Old password of /a.pdf?";
    // A cached password is returned even when a custom prompt text is passed, and no dialog is
    // shown.
    EXPECT_EQ(AskPassword("/a.pdf", &custom), "two");
    EXPECT_EQ(passwords_.prompts.size(), 2u);
    EXPECT_EQ(AskPassword("/c.pdf", &custom), "three");
    // For an uncached path the custom text replaces the default prompt.
    EXPECT_EQ(passwords_.prompts.back(), custom);
}

TEST_F(PasswordTest, RequestsNeedAReceiverAndCarryTheirPrompt) {
    std::string answer;
    passwords_.answers = {"x"};
    // Without a receiver the request fails before any dialog is shown.
    EXPECT_FALSE(RequestPasswordFromWorker(answer, "/a.pdf", nullptr));
    EXPECT_TRUE(passwords_.prompts.empty());

    test::InPlaceReceiver receiver;
    EXPECT_TRUE(RequestOldPasswordFromWorker(answer, "/d/a.pdf", &receiver));
    EXPECT_EQ(answer, "x");
    ASSERT_EQ(passwords_.prompts.size(), 1u);
    EXPECT_EQ(passwords_.prompts[0],
              "/d/a.pdf already has a password set. To change the password please enter the old "
              "Document Open Passwod.");

    // In place: the engine's "ERROR" only reports.
    answer = "ERROR";
    // In place, an "ERROR" answer only shows the file name in a message box and returns false.
    EXPECT_FALSE(AskPasswordInPlace(answer, "/d/b.pdf"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not open file b.pdf"}));
    // Without a dialog nothing is given.
    SetPasswordPrompt(nullptr);
    answer.clear();
    // With no dialog set, the callback returns false and leaves answer empty.
    EXPECT_FALSE(PasswordCallbackInPlace(answer, "/d/c.pdf"));
    EXPECT_TRUE(answer.empty());
    SetPasswordPrompt(&passwords_);
}

// A worker's request is answered on the receiver's thread while the worker waits.
TEST_F(PasswordTest, WorkerRequestsAreAnsweredOnTheReceiversThread) {
    std::string p = Input("t.pdf", "pw");
    std::thread::id asked;
    // Records the id of the thread its AskPassword runs on, then answers from the script.
    struct ThreadPrompt : test::ScriptedPasswordPrompt {
        std::thread::id* where;
        std::optional<std::string> AskPassword(const std::string& text) override {
            *where = std::this_thread::get_id();
            return ScriptedPasswordPrompt::AskPassword(text);
        }
    } prompt;
    prompt.where = &asked;
    prompt.answers = {"pw"};
    test::GuiLoopReceiver receiver;
    receiver.quitOnListDone = true;
    ConvertPdfTaskList list({p, p}, (home_.path() / "out").string(), true, settings_, &receiver);
    WorkerThread worker = StartConvertWorker(list.CopyToHeap());
    // The loop runs on this thread until the list reports done, while the worker converts on its
    // own thread and waits for each answer.
    receiver.RunLoop();
    worker.Join();
    // The prompt ran on the loop's thread, not the worker's, and the second open of the same file
    // used the cache.
    EXPECT_EQ(asked, std::this_thread::get_id());
    EXPECT_EQ(prompt.prompts.size(), 1u);
    EXPECT_EQ(receiver.record.listsDone.at(0).done, (std::vector<bool>{true, true}));
    SetPasswordPrompt(&passwords_);
}

}  // namespace
}  // namespace orvel
