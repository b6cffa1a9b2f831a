// The PDF tools task on its worker thread: results, the split's output list, stops,
// passwords, and failures that must leave no output behind.
#include "core/pdf_tools_task.h"

#include <gtest/gtest.h>

#include "core/password.h"
#include "tests/core/fake_engine.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/core/test_receivers.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::PageTexts;

// What the receiver's completion handler read from the task, on the loop's thread.
struct Done {
    // Default values stand until the completion handler fills them in.
    bool result = false;
    std::string outputList;
    std::string error;
};

// The stop flag and the password cache are process-wide, so both are reset before each test and
// the stop flag again afterwards; otherwise one test's stop or cached password would reach the
// next.
class PdfToolsTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetStopFlag() = false;
        ClearPasswordCache();
        test::WriteNumberedPdf(dir_ / "three.pdf", "T", 3);
    }
    void TearDown() override { GetStopFlag() = false; }

    // Runs the task on a worker while this thread plays the GUI thread.
    Done RunOnWorker(test::GuiLoopReceiver& receiver, const PdfToolsRequest& request) {
        // The handler is installed before the worker starts, so the completion cannot be missed;
        // the loop quits on completion, and Join ensures the worker has finished before done is
        // returned.
        Done done;
        receiver.quitOnListDone = true;
        receiver.onToolsDone = [&](PdfToolsTask* task) {
            done = {task->result(), task->outputList(), task->errorText()};
        };
        WorkerThread worker =
            StartPdfToolsWorker(std::make_unique<PdfToolsTask>(&receiver, request));
        receiver.RunLoop();
        worker.Join();
        return done;
    }

    test::TempDir dir_;
};

// Each task gets its own receiver, because a receiver's loop cannot run again once it has quit.
TEST_F(PdfToolsTaskTest, TwoTasksInARowOnTheWorker) {
    test::GuiLoopReceiver receiver;
    PdfToolsRequest split;
    split.tool = PdfTool::Split;
    split.inputPath = (dir_ / "three.pdf").string();
    split.sameFolder = true;
    split.splitMode = kSplitOdd;
    Done first = RunOnWorker(receiver, split);
    EXPECT_TRUE(first.result) << first.error;
    // With sameFolder set, the odd pages 1 and 3 of the three-page input are written next to it,
    // and listed with "|" after each path.
    EXPECT_EQ(first.outputList, (dir_ / "three_page[1].pdf").string() + "|" +
                                    (dir_ / "three_page[3].pdf").string() + "|");
    EXPECT_EQ(PageTexts(dir_ / "three_page[3].pdf"), "T3|");

    test::GuiLoopReceiver second;
    PdfToolsRequest extract;
    extract.tool = PdfTool::Extract;
    extract.inputPath = (dir_ / "three.pdf").string();
    extract.useRangeText = false;
    // With useRangeText false, the selection comes from fromPage and toPage instead of a range
    // string.
    extract.fromPage = 2;
    extract.toPage = 3;
    extract.outputPath = (dir_ / "part.pdf").string();
    Done done = RunOnWorker(second, extract);
    EXPECT_TRUE(done.result) << done.error;
    EXPECT_EQ(PageTexts(dir_ / "part.pdf"), "T2|T3|");
    // Progress came before the end, which came last.
    ASSERT_FALSE(second.record.events.empty());
    EXPECT_EQ(second.record.events.back(), "tools done");
    // The first event reports page 1 of the input's three pages, and the completion event is
    // recorded last.
    EXPECT_EQ(second.record.events.front(), "progress 1/3");
}

// Sets the stop flag from the worker when the given step is reported.
class StoppingReceiver : public test::GuiLoopReceiver {
public:
    // Runs on the worker: the flag is set before forwarding, so the step that triggers the stop is
    // still recorded.
    void OnPageProgress(int page, int count, bool ocr) override {
        if (page == stopAt)
            GetStopFlag() = true;
        GuiLoopReceiver::OnPageProgress(page, count, ocr);
    }
    int stopAt = 2;
};

TEST_F(PdfToolsTaskTest, StopInTheMiddleFailsWithoutOutput) {
    test::WriteNumberedPdf(dir_ / "five.pdf", "F", 5);
    struct Case {
        PdfTool tool;
        int splitMode;
    };
    // One request carries the fields of every tool, and each tool reads only the fields it needs;
    // the merge inputs add up to 5 + 1 + 1 pages.
    for (Case c :
         {Case{PdfTool::Extract, 0}, Case{PdfTool::Merge, 0}, Case{PdfTool::Split, kSplitEveryN}}) {
        SCOPED_TRACE(int(c.tool));
        GetStopFlag() = false;
        test::TempDir out;
        StoppingReceiver receiver;
        PdfToolsRequest request;
        request.tool = c.tool;
        request.inputPath = (dir_ / "five.pdf").string();
        request.rangeText = "1-5";
        request.outputPath = (out.path() / "out.pdf").string();
        request.mergeInputs = {{(dir_ / "five.pdf").string(), "1-5"},
                               {(dir_ / "three.pdf").string(), "1"},
                               {(dir_ / "five.pdf").string(), "2"}};
        request.sameFolder = false;
        request.folder = out.path().string();
        request.splitMode = c.splitMode;
        // Groups of 3 over five pages are [1-3] and [4-5]; stopping at step 3 for the split is
        // expected to keep [1-3], while the other tools stop at step 2 and leave nothing.
        request.pagesPerFile = 3;
        receiver.stopAt = c.tool == PdfTool::Split ? 3 : 2;
        Done done = RunOnWorker(receiver, request);
        EXPECT_FALSE(done.result);
        // A stop counts as a failure, with exactly this error text.
        EXPECT_EQ(done.error, "Stopped.");
        if (c.tool == PdfTool::Split) {
            // The group written before the stop stays, and is listed.
            EXPECT_EQ(test::FolderFiles(out.path()),
                      std::vector<std::string>{"five_page[1-3].pdf"});
            EXPECT_EQ(done.outputList, (out.path() / "five_page[1-3].pdf").string() + "|");
        } else {
            EXPECT_TRUE(test::FolderFiles(out.path()).empty());
        }
    }
}

TEST_F(PdfToolsTaskTest, FailuresAreClearAndLeaveNoOutput) {
    test::WriteFileBytes(dir_ / "damaged.pdf", "%PDF-1.4\nthis is no PDF at all\n");
    // The locked file needs an open password, and with no receiver nobody can be asked for it, so
    // opening fails.
    test::WriteNumberedPdf(dir_ / "locked.pdf", "L", 2,
                           test::Encrypted(test::Encryption::AES_128, "open", "owner"));
    test::WriteFileBytes(dir_ / "plain", "x");
    struct Case {
        const char* name;
        PdfTool tool;
        std::string input;
        std::string output;
        const char* rangeText;
        const char* message;  // part of the error text
    };
    const Case cases[] = {
        {"damaged", PdfTool::Extract, "damaged.pdf", "out.pdf", "1", "damaged.pdf"},
        {"missing", PdfTool::Extract, "missing.pdf", "out.pdf", "1", "missing.pdf"},
        {"no password", PdfTool::Delete, "locked.pdf", "out.pdf", "1", "locked.pdf"},
        {"unwritable", PdfTool::Extract, "three.pdf", "plain/out.pdf", "1", "plain"},
        {"every page deleted", PdfTool::Delete, "three.pdf", "out.pdf", "1-3", "no page"},
        {"invalid ranges", PdfTool::Extract, "three.pdf", "out.pdf", "3-1", "no page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfToolsRequest request;
        request.tool = c.tool;
        request.inputPath = (dir_ / c.input).string();
        request.outputPath = (dir_ / c.output).string();
        request.rangeText = c.rangeText;
        // Run is called directly on this thread with no receiver, so no loop or worker is
        // involved.
        PdfToolsTask task(nullptr, request);  // nobody to ask for a password
        task.Run();
        EXPECT_FALSE(task.result());
        EXPECT_NE(task.errorText().find(c.message), std::string::npos) << task.errorText();
        EXPECT_FALSE(fs::exists(dir_ / c.output));
    }
    // Afterwards the folder holds only the inputs: no out.pdf was left by any case, and "plain" is
    // still a file.
    EXPECT_EQ(test::FolderFiles(dir_.path()),
              (std::vector<std::string>{"damaged.pdf", "locked.pdf", "plain", "three.pdf"}));
}

TEST_F(PdfToolsTaskTest, PasswordsAskForTheOldOpenPasswordAndSetNewOnes) {
    test::WriteNumberedPdf(dir_ / "locked.pdf", "L", 2,
                           test::Encrypted(test::Encryption::RC4_128, "old", "oldowner"));
    test::ScriptedPasswordPrompt prompt;
    // The first answer is wrong, so two prompts are expected before the old open password is
    // accepted.
    prompt.answers = {"wrong", "old"};
    test::GuiLoopReceiver receiver;
    PdfToolsRequest request;
    request.tool = PdfTool::Passwords;
    request.inputPath = (dir_ / "locked.pdf").string();
    request.outputPath = (dir_ / "new.pdf").string();
    request.useOpenPassword = true;
    request.openPassword = "new";
    request.encryptionLevel = kEncryptionAes128;
    Done done = RunOnWorker(receiver, request);
    EXPECT_TRUE(done.result) << done.error;
    EXPECT_EQ(prompt.prompts.size(), 2u);
    // The new file opens with the new password and not with the old one.
    EXPECT_EQ(PageTexts(dir_ / "new.pdf", "new"), "L1|L2|");
    EXPECT_EQ(PageTexts(dir_ / "new.pdf", "old"), "");

    // Level 0 with a password is refused, and says so.
    request.encryptionLevel = kEncryptionNone;
    request.outputPath = (dir_ / "none.pdf").string();
    prompt.answers = {"old"};
    test::GuiLoopReceiver again;  // a receiver's loop ends for good once it quit
    done = RunOnWorker(again, request);
    EXPECT_FALSE(done.result);
    EXPECT_NE(done.error.find("encryption level"), std::string::npos) << done.error;
    EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

}  // namespace
}  // namespace orvel
