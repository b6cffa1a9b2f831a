// The run modes in their order, the hand-off over the pipes with the progress records,
// and the safe paths of the side files.
#include <gtest/gtest.h>

#include <future>

#include "core/link_side_file.h"
#include "core/paths.h"
#include "core/print_pdf_settings.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "helper/helper_app.h"
#include "helper/page_loop.h"
#include "platform/system/named_event.h"
#include "tests/core/core_test_env.h"
#include "tests/helper/spool_builder.h"

namespace orvel::helper {
namespace {

namespace fs = std::filesystem;

class HelperAppTest : public ::testing::Test {
protected:
    HelperAppTest() {
        env_.Set("XDG_RUNTIME_DIR", run_.path().string());
        test::SpoolBuilder spool;
        spool.Devmode(600, 600).Page(test::LetterPage().Eof()).Page(test::A4Page().Eof());
        test::WriteFileBytes(spool_, spool.bytes());
    }
    void SetPrinterOutputPath(std::string path) {
        CRegistryHelper key(kPdfProfilesKey, true);
        ASSERT_TRUE(key.ExchangeString(kPrinterOutputPathValue, path));
    }
    std::vector<std::string> Args() const { return {spool_.string(), "Microsoft Word - Plan_1_.doc"}; }
    static int Pages(const fs::path& pdf) {
        auto r = test::RunCommand({"pdfinfo", pdf.string()});
        const auto at = r.output.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(r.output.substr(at + 6));
    }

    test::IsolatedHome home_;
    test::TempDir run_;
    test::ScopedEnv env_;
    test::ScriptedPrompt prompt_;
    fs::path spool_ = home_.path() / "job.spl";
};

TEST_F(HelperAppTest, TooFewArgumentsDoNothing) {
    EXPECT_EQ(HelperApp().Run({spool_.string()}), RunMode::None);
    EXPECT_TRUE(prompt_.saveDialogPaths.empty());
}

TEST_F(HelperAppTest, AutomaticSaveComesFirstAndWritesTheStatusFile) {
    struct Case {
        const char* name;
        fs::path output;
        const char* status;
    } cases[] = {
        {"good path", home_.path() / "auto.pdf", "1\n"},
        {"missing folder", home_.path() / "missing" / "auto.pdf", "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetPrinterOutputPath(c.output.string());
        // A print task serving the pipes must not be asked while the automatic mode applies.
        EXPECT_EQ(HelperApp().Run(Args()), RunMode::AutoSave);
        EXPECT_EQ(fs::exists(c.output), c.status[0] == '1');
        const std::string status = test::ReadFileBytes(StatusFilePath());
        EXPECT_EQ(status.substr(0, 2), c.status);
        EXPECT_GT(std::stol(status.substr(2)), 1600000000L);
        EXPECT_EQ(fs::path(StatusFilePath()).parent_path(), fs::path(TempFolder()));
        EXPECT_TRUE(prompt_.saveDialogPaths.empty());
    }
    EXPECT_EQ(Pages(home_.path() / "auto.pdf"), 2);
}

TEST_F(HelperAppTest, AnEmptyOutputPathPassesToTheNextMode) {
    SetPrinterOutputPath("");
    EXPECT_EQ(HelperApp().Run(Args()), RunMode::Interactive);
}

// With a print task serving the pipes, the PDF goes where it says, every page is reported
// on the Progress pipe and the end is signalled on the Printer Client pipe.
TEST_F(HelperAppTest, HandOffToTheMainProgramWithProgress) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        const fs::path out = home_.path() / "served.pdf";
        fs::remove(out);
        std::vector<std::pair<uint32_t, uint32_t>> pages;
        auto server = std::async(std::launch::async, [&] {
            PrintJobServer task;
            const bool goOn = task.ServePreprocess(out.string(), [&] { return stop; });
            if (goOn)
                task.ServeProgress([&](uint32_t cur, uint32_t total) { pages.emplace_back(cur, total); },
                                   [] { return false; });
            return task.WaitPrinterClient([] { return false; });
        });
        // Wait until the task's pipes exist (the last one made is Printer Client), as the
        // printer's side starts Helper only after the task has begun.
        const fs::path lastPipe = system::NamedPipe::SocketPath(kPrinterClientPipeName);
        for (int i = 0; i < 1000 && !fs::exists(lastPipe); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(lastPipe));
        EXPECT_EQ(HelperApp().Run(Args()), RunMode::MainProgram);
        EXPECT_TRUE(server.get()) << "the printer client step was signalled";
        EXPECT_TRUE(prompt_.saveDialogPaths.empty());
        if (stop) {
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(Pages(out), 2);
            EXPECT_EQ(pages, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 2}}));
        }
        EXPECT_TRUE(prompt_.progressShown.empty()) << "the main program shows the progress";
    }
}

// Nobody listens on the Progress pipe: each page is shown in the progress window before it
// is drawn, and the window goes when the PDF is made.
TEST_F(HelperAppTest, ProgressWindowWithoutTheMainProgram) {
    SetPrinterOutputPath((home_.path() / "auto.pdf").string());
    EXPECT_EQ(HelperApp().Run(Args()), RunMode::AutoSave);
    EXPECT_EQ(prompt_.progressShown, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}}));
    EXPECT_EQ(prompt_.progressEnded, 1);
}

TEST_F(HelperAppTest, InteractiveSaveThroughThePrompt) {
    const fs::path chosen = home_.path() / "picked" / "mine.pdf";
    fs::create_directories(chosen.parent_path());
    prompt_.saveToPdf = [&](const std::string&, PrintPdfSettings& s) {
        s.description.title = "Only this job";
        return std::optional<std::string>(chosen.string());
    };
    EXPECT_EQ(HelperApp().Run(Args()), RunMode::Interactive);
    ASSERT_EQ(prompt_.saveDialogPaths.size(), 1u);
    EXPECT_EQ(fs::path(prompt_.saveDialogPaths[0]).filename(), "Plan(1).pdf");
    EXPECT_EQ(Pages(chosen), 2);
    auto info = test::RunCommand({"pdfinfo", chosen.string()});
    EXPECT_NE(info.output.find("Only this job"), std::string::npos);
    ASSERT_EQ(prompt_.completions.size(), 1u);
    EXPECT_EQ(prompt_.completions[0].first, "1 file was converted");

    // The chosen folder is the next proposal; the edited profile was not stored.
    prompt_.saveToPdf = nullptr;  // Cancel
    EXPECT_EQ(HelperApp().Run(Args()), RunMode::Interactive);
    ASSERT_EQ(prompt_.saveDialogPaths.size(), 2u);
    EXPECT_EQ(fs::path(prompt_.saveDialogPaths[1]).parent_path(), chosen.parent_path());
    EXPECT_EQ(prompt_.completions.size(), 1u) << "no completion dialog after Cancel";
    PrintPdfSettings stored;
    stored.LoadSave(false, false);
    EXPECT_EQ(stored.description.title, "");
}

// The print task's stop event, present before the first page: no page is drawn, no file
// is written, the event is answered and the job counts as done.
TEST_F(HelperAppTest, StopEventBeforeTheFirstPage) {
    auto stop = system::NamedEvent::Create(kHelperStopEventName);
    ASSERT_TRUE(stop);
    const fs::path out = home_.path() / "stopped.pdf";
    EXPECT_TRUE(ConvertSpoolToPdf(spool_.string(), out.string(), PrintPdfSettings{}, std::nullopt));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(stop->Wait(std::chrono::milliseconds(0))) << "the stop was answered";
    EXPECT_TRUE(prompt_.asked.empty()) << "a stop shows no message";
}

// A failed conversion tells the user which file could not be made.
TEST_F(HelperAppTest, FailureIsShownWithTheOutputPath) {
    const std::string out = (home_.path() / "none" / "x.pdf").string();
    EXPECT_FALSE(ConvertSpoolToPdf(spool_.string(), out, PrintPdfSettings{}, std::nullopt));
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_NE(prompt_.asked[0].text.find("could not create " + out), std::string::npos);
}

TEST(LinkSideFile, StaysInThePrivateTemporaryFolder) {
    test::IsolatedHome home;
    const fs::path temp = TempFolder();
    struct Case {
        const char* title;
        const char* file;  // "" when there is none
    } cases[] = {
        {"Microsoft Word - Plan.doc", "Microsoft Word - Plan.tmp"},
        {"..\\..\\etc\\passwd", "passwd.tmp"},
        {"a/../../../b.doc", "b.tmp"},
        {"C:\\Docs\\", ""},
        {"..", ""},
        {"noext", "noext.tmp"},
    };
    for (const auto& c : cases) {
        const std::string path = LinkSideFilePath(c.title);
        if (*c.file == '\0') {
            EXPECT_EQ(path, "") << c.title;
        } else {
            EXPECT_EQ(fs::path(path), temp / c.file) << c.title;
        }
    }
}

}  // namespace
}  // namespace orvel::helper
