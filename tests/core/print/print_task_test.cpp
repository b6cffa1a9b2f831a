// The Creator tab's print tasks end to end: pictures (made with PIL) printed through our
// spool recorder and the real Helper, each page compared with its frame (pdftoppm, PIL);
// the default application's route with a stub xdg-open and the printer side played by the
// test; programs and scripts refused; stops; the overwrite passes of a list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/image_printing.h"
#include "core/paths.h"
#include "core/print_task.h"
#include "core/printer_protocol.h"
#include "platform/printer/printer_dc.h"
#include "platform/system/known_folders.h"
#include "platform/system/runnable_file.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr char kEditorMessage[] =
    "Orvel PDF Creator Pro will open this document in its default editor. Please print the "
    "document to OrvelSoft PDF Printer";

// What a list told its receiver; the tests run lists on their own thread.
class PrintReceiver : public Receiver {
public:
    // Counts task starts and passes the running count to onStart (1 for the first task), so a test
    // can act when a given task begins; it always returns 0.
    int OnSend(int, Sender*) override {
        ++starts;
        if (onStart)
            onStart(starts);
        return 0;
    }
    // Records each (page, total) report in order and ignores the third argument. onPage lets a
    // test act during rendering, for example setting the stop flag.
    void OnPageProgress(int page, int count, bool) override {
        pages.emplace_back(page, count);
        if (onPage)
            onPage(page, count);
    }
    // Rebuilds done from scratch on each call, one IsDone per task in list order, while listsDone
    // counts the calls.
    void OnPrintListDone(PrintPdfTaskList* list) override {
        ++listsDone;
        done.clear();
        for (const PrintPdfTask& t : list->tasks())
            done.push_back(t.IsDone());
    }
    int starts = 0;
    int listsDone = 0;
    std::vector<bool> done;
    std::vector<std::pair<int, int>> pages;
    std::function<void(int)> onStart;
    std::function<void(int, int)> onPage;
};

// One page of a printed PDF compared with its frame.
struct PageCheck {
    double widthPt = 0, heightPt = 0, meanDiff = 0, badShare = 0;
};
struct Comparison {
    std::vector<PageCheck> pages;
    // Stays -1 when the script prints no "frames" line, so the count check then fails instead of
    // passing by chance.
    int frames = -1;
};
// Runs the script's compare mode and reads its output word by word. A "page" word is followed by
// pixel width and height, point width and height, meanDiff and badShare; a "frames" word by the
// frame count. Any other word is skipped. A failed run is recorded, but whatever output it gave is
// still parsed.
Comparison Compare(const fs::path& pdf, const fs::path& picture) {
    const auto r =
        test::RunCommand({"/usr/bin/python3", PRINT_IMAGES_SCRIPT, "compare", pdf.string(), picture.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Comparison c;
    std::istringstream in(r.output);
    for (std::string word; in >> word;) {
        if (word == "page") {
            PageCheck p;
            int w = 0, h = 0;
            in >> w >> h >> p.widthPt >> p.heightPt >> p.meanDiff >> p.badShare;
            c.pages.push_back(p);
        } else if (word == "frames") {
            in >> c.frames;
        }
    }
    return c;
}

class PrintTaskTest : public ::testing::Test {
protected:
    // The pictures are made once per build tree and script version, and shared by the test
    // processes (CTest runs every case in a process of its own, several at once).
    static void SetUpTestSuite() {
        // Hashing the script's content gives a new folder whenever the script changes, so old
        // pictures are never reused with a new script.
        const size_t stamp = std::hash<std::string>{}(test::ReadFileBytes(PRINT_IMAGES_SCRIPT));
        const fs::path ready =
            fs::path(ORVEL_BINARY_DIR) / "tests" / ("print-pictures-" + std::to_string(stamp));
        // Set before the early return, so Picture() works whichever process made the set.
        pictures_ = new fs::path(ready);
        // "done" is written last, so its presence means the set is complete.
        if (fs::exists(ready / "done"))
            return;
        // A work folder per process id keeps processes running at once from writing into one
        // folder.
        const fs::path work = ready.string() + ".tmp" + std::to_string(::getpid());
        fs::remove_all(work);
        fs::create_directories(work);
        const auto r =
            test::RunCommand({"/usr/bin/python3", PRINT_IMAGES_SCRIPT, "make", work.string()});
        // A failure here returns from the suite setup, leaving the pictures folder without its
        // "done" marker.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        test::WriteFileBytes(work / "done", "");
        std::error_code ec;
        // If another process's folder is already in place the rename fails with ec set, and this
        // copy is removed on the next line. After a successful rename, work is gone and remove_all
        // does nothing.
        fs::rename(work, ready, ec);  // another process may have been first: its copy is as good
        fs::remove_all(work, ec);
    }
    static void TearDownTestSuite() {
        delete pictures_;
        pictures_ = nullptr;
    }

    // The stop flag is shared state that the stop tests set, so it is cleared here and again in
    // the destructor so one test cannot end the next test's list at once.
    PrintTaskTest() {
        env_.Unset("XDG_RUNTIME_DIR");  // the pipes live in this test's private folder
        env_.Set("PAPERSIZE", "a4");
        env_.Set("QT_QPA_PLATFORM", "offscreen");
        printer::SetSpoolHelperProgram(ORVEL_HELPER);
        GetStopFlag() = false;
        fs::create_directories(out());
    }
    ~PrintTaskTest() override {
        GetStopFlag() = false;
        printer::SetSpoolHelperProgram({});
    }

    static fs::path Picture(const std::string& name) { return *pictures_ / name; }
    fs::path In(const std::string& name) const { return home_.path() / "in" / name; }
    fs::path out() const { return home_.path() / "out"; }
    // A copy of a test picture (or any text) under the input folder.
    std::string Input(const std::string& name, const std::string& picture) {
        fs::create_directories(In(name).parent_path());
        fs::copy_file(Picture(picture), In(name), fs::copy_options::overwrite_existing);
        return In(name).string();
    }
    // The permissions are set after writing, so read-only or executable modes do not get in the
    // way of the write.
    std::string TextInput(const std::string& name, const std::string& text, fs::perms perms) {
        fs::create_directories(In(name).parent_path());
        test::WriteFileBytes(In(name), text);
        fs::permissions(In(name), perms);
        return In(name).string();
    }
    // Runs a list of the files into out() on this thread.
    std::vector<bool> RunList(const std::vector<std::string>& files) {
        PrintPdfTaskList list(files, out().string(), &receiver_);
        list.Run();
        EXPECT_EQ(receiver_.listsDone, 1);
        return receiver_.done;
    }

    test::IsolatedHome home_;
    test::ScopedEnv env_;
    test::ScriptedPrompt prompt_;
    PrintReceiver receiver_;
    static fs::path* pictures_;
};
fs::path* PrintTaskTest::pictures_ = nullptr;

TEST(PrintTaskTables, ExtensionsChooseTheRouteWithoutRegardToCase) {
    EXPECT_TRUE(IsWordExtension(".DOCX"));
    EXPECT_TRUE(IsWordExtension(".txt"));
    EXPECT_TRUE(IsExcelExtension(".Xls"));
    EXPECT_TRUE(IsImageExtension(".JFIF"));
    EXPECT_TRUE(IsPrintToExtension(".ppt"));
    // The match is exact apart from case: a trailing space, an extra letter, an empty extension or
    // a lone dot match no table, and neither do .abw or .pdf.
    for (const char* ext : {".abw", ".pdf", "", ".", ".docxx", ".tif "}) {
        EXPECT_FALSE(IsWordExtension(ext) || IsExcelExtension(ext) || IsImageExtension(ext) ||
                     IsPrintToExtension(ext))
            << ext;
    }
}

TEST(PrintTaskTables, PaperTakesThePicturesShapeWithinTheDefaultPaper) {
    struct Case {
        int w, h;
        float paperW, paperL;
    } cases[] = {
        {2000, 1000, 2100, 1050},   // landscape: the default width, a shorter length
        {1000, 4000, 742.5, 2970},  // too tall: the default length, a narrower width
        {2100, 2970, 2100, 2970},   // the paper's own shape
    };
    for (const Case& c : cases) {
        // Worked cases: 2000x1000 keeps the default width 2100, and the length is 2100*1000/2000 =
        // 1050. For 1000x4000, the length 2970 limits it and the width is 2970*1000/4000 = 742.5.
        const auto [w, l] = PaperForPicture(c.w, c.h, 2100, 2970);
        EXPECT_FLOAT_EQ(w, c.paperW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(l, c.paperL) << c.w << "x" << c.h;
    }
    test::ScopedEnv env;
    env.Set("PAPERSIZE", "a4");
    printer::SetSpoolHelperProgram(ORVEL_HELPER);
    printer::PrinterDevMode devmode;
    devmode.SetPaperSize(742.5f, 2970.f);
    // A size set as 742.5 reads back as 742, while the default still comes from PAPERSIZE. A4
    // gives 2100x2970 and Letter 2159x2794, in tenths of a millimetre.
    EXPECT_EQ(devmode.GetPaperSize(), (std::pair<float, float>{742.f, 2970.f}));
    EXPECT_EQ(devmode.GetDefaultPaperSize(), (std::pair<float, float>{2100.f, 2970.f}));
    env.Set("PAPERSIZE", "Letter");
    EXPECT_EQ(printer::SystemDefaultPaper(), (std::pair<int, int>{2159, 2794}));
    printer::SetSpoolHelperProgram("/nonexistent/helper");
    try {
        // With a helper path that does not exist, building a dev mode throws; the ADD_FAILURE line
        // runs only if it does not.
        printer::PrinterDevMode missing;
        ADD_FAILURE() << "a printer without its player opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "opening printer failed");
    }
    printer::SetSpoolHelperProgram({});

    // Fit and centre: a square frame on a landscape page, a wide one on a square page.
    const FitRect tall = FitPicture(100, 100, 210, 105);
    EXPECT_DOUBLE_EQ(tall.x, 52.5);
    EXPECT_DOUBLE_EQ(tall.width, 105);
    EXPECT_DOUBLE_EQ(tall.height, 105);
    const FitRect wide = FitPicture(200, 100, 100, 100);
    EXPECT_DOUBLE_EQ(wide.y, 25);
    EXPECT_DOUBLE_EQ(wide.height, 50);
}

TEST_F(PrintTaskTest, EveryFrameBecomesOnePageThatShowsThePicture) {
    struct Case {
        const char* picture;
        int frames;
    } cases[] = {{"pages.tif", 3}, {"frames.gif", 3}, {"overlay.png", 1},
                 {"flat.bmp", 1},  {"photo.JPG", 1}};
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(Input(c.picture, c.picture));
    const std::vector<bool> done = RunList(files);
    // The message is built only if the check fails, and shows the first question asked.
    EXPECT_TRUE(prompt_.asked.empty()) << prompt_.asked.front().text;
    ASSERT_EQ(done.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.picture);
        EXPECT_TRUE(done[i]);
        // RenameExtension also replaces an upper-case extension, so photo.JPG prints to photo.pdf.
        const fs::path pdf = out() / RenameExtension(c.picture, ".pdf");
        ASSERT_TRUE(fs::exists(pdf));
        const Comparison cmp = Compare(pdf, Picture(c.picture));
        EXPECT_EQ(cmp.frames, c.frames);
        ASSERT_EQ(cmp.pages.size(), size_t(c.frames));
        for (const PageCheck& p : cmp.pages) {
            // A4's width, and the picture's 4:3 shape.
            EXPECT_NEAR(p.widthPt, 595.28, 0.5);
            EXPECT_NEAR(p.heightPt, 595.28 * 3 / 4, 0.5);
            EXPECT_LT(p.meanDiff, 6.0);
            EXPECT_LT(p.badShare, 0.03);
        }
    }
    // The comparison tells pictures apart.
    const Comparison wrong = Compare(out() / "pages.pdf", Picture("flat.bmp"));
    ASSERT_FALSE(wrong.pages.empty());
    EXPECT_GT(wrong.pages[0].meanDiff, 20.0);
    // Each page was reported as it was rendered: 3 + 3 + 1 + 1 + 1.
    EXPECT_EQ(receiver_.pages.size(), 9u);
    EXPECT_EQ(receiver_.starts, 5);
    // The spool files went with their jobs.
    for (const auto& e : fs::directory_iterator(system::PrivateTempFolder()))
        EXPECT_NE(e.path().extension(), ".spl") << e.path();
}

TEST_F(PrintTaskTest, UnreadablePictureFailsBeforeAnyJobStarts) {
    // Text under a .png name. It fails with a single "invalid image" message, and the list goes on
    // to the next file.
    const std::string bad = TextInput("broken.png", "not a picture at all", fs::perms::owner_read);
    const std::string next = Input("next.png", "first.png");
    EXPECT_EQ(RunList({bad, next}), (std::vector<bool>{false, true}));
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0].text, "invalid image");
    EXPECT_FALSE(fs::exists(out() / "broken.pdf"));
    EXPECT_TRUE(fs::exists(out() / "next.pdf"));  // the list went on
}

class DefaultEditorTest : public PrintTaskTest {
protected:
    // A stub xdg-open first on PATH appends its arguments to STUB_LOG. The log file's appearance
    // marks the moment of the hand-off, and its content shows what was passed.
    DefaultEditorTest() {
        const fs::path bin = home_.path() / "bin";
        fs::create_directories(bin);
        test::WriteFileBytes(bin / "xdg-open", "#!/bin/sh\necho \"$@\" >> \"$STUB_LOG\"\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        env_.Set("STUB_LOG", stubLog().string());
        env_.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    }
    fs::path stubLog() const { return home_.path() / "xdg-open.log"; }
};

TEST_F(DefaultEditorTest, OtherDocumentsOpenInTheirApplicationAfterTheMessage) {
    const std::string abw = TextInput("letter.abw", "PK\x03\x04 not really zipped",
                                      fs::perms::owner_read | fs::perms::owner_write);
    bool openedBeforeMessage = true;
    // Checks, at the moment the message is shown, whether the stub has already run; the message
    // must come first.
    prompt_.onAsk = [&](const PromptRequest&) { openedBeforeMessage = fs::exists(stubLog()); };
    prompt_.answers = {PromptAnswer::Ok};
    // The printer's side, as the print queue's steps play it once the user printed.
    std::string served;
    std::thread printerSide([&] {
        for (int i = 0; i < 400 && !fs::exists(stubLog()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const PreprocessAnswer answer = AskPreprocess();
        if (answer.kind != PreprocessAnswer::Kind::GoOn)
            return;
        served = answer.outputPath;
        test::WriteFileBytes(served, "%PDF-1.4\n% printed from the editor\n");
        ProgressSender progress;
        progress.SendPage(1, 2);
        progress.SendPage(2, 2);
        progress.SendEnd();
        NotifyPrinterClient();
    });
    // RunList waits on this thread for the printer side, which runs on its own thread until join.
    const std::vector<bool> done = RunList({abw});
    printerSide.join();
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0].text, kEditorMessage);
    EXPECT_FALSE(openedBeforeMessage);
    // The stub ran once, with the input's absolute path as its only argument.
    EXPECT_EQ(test::ReadFileBytes(stubLog()), abw + "\n");
    EXPECT_EQ(served, (out() / "letter.pdf").string());
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(receiver_.pages, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

TEST_F(DefaultEditorTest, ProgramsScriptsAndLaunchersAreRefused) {
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* name;
        std::string content;
        fs::perms perms;
        const char* reason;
    } cases[] = {
        {"notes.abw", "plain words", rw | fs::perms::owner_exec, "marked executable"},
        {"setup.sh", "echo hi\n", rw, "program or script"},
        {"report.abw", "#!/bin/sh\nrm -rf ~\n", rw, "a script"},
        {"menu.desktop", "[Desktop Entry]\nExec=xterm\n", rw, "desktop launcher"},
        {"disguised.abw", "[Desktop Entry]\nType=Application\nExec=xterm\n", rw,
         "desktop launcher"},
        {"tool.dat", test::ReadFileBytes("/bin/true"), rw, "program or script"},
    };
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(TextInput(c.name, c.content, c.perms));
    EXPECT_EQ(RunList(files), std::vector<bool>(std::size(cases), false));
    ASSERT_EQ(prompt_.asked.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& text = prompt_.asked[i].text;
        // rfind(..., 0) == 0 checks that the text starts with the file name and " was not opened:
        // ".
        EXPECT_EQ(text.rfind(std::string(cases[i].name) + " was not opened: ", 0), 0u) << text;
        EXPECT_NE(text.find(cases[i].reason), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(stubLog()));  // nothing was handed to the desktop
    // A document stays a document.
    EXPECT_EQ(system::WhyOpeningWouldRun(TextInput("fine.abw", "words", rw)), std::nullopt);
}

TEST_F(PrintTaskTest, StopBeforeTheRenderingKeepsTheFinishedPdfAndMakesNoOther) {
    const std::vector<std::string> files = {Input("a.png", "first.png"),
                                            Input("b.png", "second.png"),
                                            Input("c.png", "flat.bmp")};
    // The stop is set as the second task starts, before it renders anything.
    receiver_.onStart = [](int n) {
        if (n == 2)
            GetStopFlag() = true;
    };
    // a.pdf is complete (pdfinfo accepts it), b and c are never made, and no save dialog is shown.
    EXPECT_EQ(RunList(files), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(prompt_.asked.empty());
    // Helper heard the stop from the task: it made nothing and asked nothing.
    EXPECT_TRUE(prompt_.saveDialogPaths.empty());
    EXPECT_EQ(test::RunCommand({"pdfinfo", (out() / "a.pdf").string()}).exitCode, 0);
    EXPECT_FALSE(fs::exists(out() / "b.pdf"));
    EXPECT_FALSE(fs::exists(out() / "c.pdf"));
}

TEST_F(PrintTaskTest, StopWhilePagesAreRenderedEndsTheListWithoutAPartialPdf) {
    const std::vector<std::string> files = {Input("first.png", "first.png"),
                                            Input("big.tif", "big.tif"),
                                            Input("after.png", "second.png")};
    // The stop is set at the first page report of a four-page total, which comes while big.tif is
    // being rendered.
    receiver_.onPage = [this](int, int count) {
        if (count == 4)
            GetStopFlag() = true;
    };
    EXPECT_EQ(RunList(files), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(prompt_.asked.empty());  // a stop is no error
    EXPECT_TRUE(fs::exists(out() / "first.pdf"));
    EXPECT_FALSE(fs::exists(out() / "big.pdf"));
    EXPECT_FALSE(fs::exists(out() / "after.pdf"));  // the list ended
    // Only two starts: the list ended before the third file.
    EXPECT_EQ(receiver_.starts, 2);
}

// Two inputs named a.png from two folders both print to a.pdf.
TEST_F(PrintTaskTest, OverwritePassesForTwoInputsWithOneOutputName) {
    struct Case {
        const char* label;
        bool outputExists;
        std::vector<PromptAnswer> answers;
        size_t questions;
        std::vector<bool> done;
        const char* result;  // the picture a.pdf shows at the end
    } cases[] = {
        {"new, second replaces", false, {PromptAnswer::Yes}, 1, {true, true}, "second.png"},
        {"new, second kept out", false, {PromptAnswer::No}, 1, {true, false}, "first.png"},
        {"existing, both replace", true, {PromptAnswer::Yes, PromptAnswer::Yes}, 2,
         {true, true}, "second.png"},
        {"existing, only the second", true, {PromptAnswer::No, PromptAnswer::Yes}, 2,
         {false, true}, "second.png"},
        {"existing, kept", true, {PromptAnswer::No, PromptAnswer::No}, 2, {false, false},
         "flat.bmp"},
    };
    const std::string one = Input("one/a.png", "first.png");
    const std::string two = Input("two/a.png", "second.png");
    const fs::path target = out() / "a.pdf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without a target. Where one is wanted, a list that prints flat.bmp
        // makes it, which is why the "kept" case ends showing flat.bmp.
        fs::remove(target);
        if (c.outputExists) {
            // A null receiver leaves receiver_'s counters and done list alone.
            PrintPdfTaskList seed({Input("a.bmp", "flat.bmp")}, out().string(), nullptr);
            seed.Run();
            ASSERT_TRUE(fs::exists(target));
        }
        prompt_.asked.clear();
        prompt_.answers.assign(c.answers.begin(), c.answers.end());
        // Reset because RunList expects exactly one list-done call per run.
        receiver_.listsDone = 0;
        EXPECT_EQ(RunList({one, two}), c.done);
        EXPECT_EQ(prompt_.asked.size(), c.questions);
        for (const PromptRequest& q : prompt_.asked)
            EXPECT_NE(q.text.find(" already exists."), std::string::npos) << q.text;
        const Comparison cmp = Compare(target, Picture(c.result));
        ASSERT_EQ(cmp.pages.size(), 1u);
        EXPECT_LT(cmp.pages[0].meanDiff, 6.0);
    }
}

}  // namespace
}  // namespace orvel
