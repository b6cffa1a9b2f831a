// The office suite behind the print path and the PowerPoint export, played by a stand-in
// "soffice" script on PATH: what it is asked to do, and what happens when it is missing,
// fails, writes something that is not the asked-for file, or hangs. The real suite is
// checked in tests/core/office.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/doc_hyperlinks.h"
#include "core/office_printing.h"
#include "core/ppt_manager.h"
#include "core/tasks.h"
#include "platform/image/codec.h"
#include "platform/office/flat_presentation.h"
#include "platform/office/office_session.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in: logs TMPDIR and its arguments, then acts by ORVEL_FAKE_OFFICE:
// "pdf"/"ppt" write a file with the right signature where the suite writes its
// conversion, "garbage" writes other bytes there, "fail" exits 1, "hang" starts a child
// and sleeps, "ok" does nothing.
constexpr char kFakeOffice[] = R"(#!/bin/sh
log="$ORVEL_FAKE_LOG"
echo "TMPDIR=$TMPDIR" >> "$log"
echo "ARGS=$*" >> "$log"
out=""; prev=""; last=""
for a in "$@"; do
  [ "$prev" = "--outdir" ] && out="$a"
  prev="$a"; last="$a"
done
name=$(basename "$last"); stem=${name%.*}
case "$ORVEL_FAKE_OFFICE" in
  pdf) printf '%%PDF-1.4 made by the stand-in' > "$out/$stem.pdf" ;;
  ppt) printf '\320\317\021\340\241\261\032\341 stand-in' > "$out/$stem.ppt" ;;
  garbage) printf 'PK not the file' > "$out/$stem.pdf"; printf 'PK' > "$out/$stem.ppt" ;;
  fail) exit 1 ;;
  hang) sleep 300 & echo $! > "$log.child"; sleep 300 ;;
esac
exit 0
)";

// The print system's "lp": logs its arguments and the file's first bytes, exits with
// ORVEL_FAKE_LP (0 when unset).
constexpr char kFakeLp[] = R"sh(#!/bin/sh
for a in "$@"; do last="$a"; done
echo "LP=$* HEAD=$(head -c 4 "$last")" >> "$ORVEL_FAKE_LOG"
[ -n "$ORVEL_FAKE_LP" ] && echo "lp: the queue is not accepting jobs" && exit "$ORVEL_FAKE_LP"
exit 0
)sh";

// Fixture. Each test gets an isolated home with a bin folder that holds executable fake soffice
// and lp scripts. PATH puts that folder first, so the code under test finds them. The log path is
// exported for the scripts, a one-line document is made to convert, and the office time limit is
// set to 60 s.
class OfficeSuiteTest : public ::testing::Test {
protected:
    OfficeSuiteTest() {
        fs::create_directories(bin_);
        // Each script is written under the program name that will be looked up.
        // office::kOfficeProgram is the name the office code searches PATH for, so with bin_ first
        // the fake script wins over any installed suite.
        for (const auto& [name, text] : {std::pair{office::kOfficeProgram, kFakeOffice},
                                         std::pair{"lp", kFakeLp}}) {
            test::WriteFileBytes(bin_ / name, text);
            // owner_all gives the owner read, write and execute. Without the execute bit the shell
            // cannot run the scripts, and every test would see the suite as missing.
            fs::permissions(bin_ / name, fs::perms::owner_all);
        }
        // /usr/bin and /bin stay on PATH after bin_ so the scripts' own sh, head, basename and
        // sleep still resolve.
        env_.Set("PATH", bin_.string() + ":/usr/bin:/bin");
        env_.Set("ORVEL_FAKE_LOG", log_.string());
        test::WriteFileBytes(document_, "a document");
        office::SetDefaultTimeLimit(60s);
    }
    // Puts the limit back to 300 s, because SetDefaultTimeLimit changes a setting outside the
    // fixture and the hang test moves it to 2 s and 120 s.
    ~OfficeSuiteTest() override { office::SetDefaultTimeLimit(300s); }

    void Mode(const char* mode) { env_.Set("ORVEL_FAKE_OFFICE", mode); }
    // An absent log reads as "", so checks after a run where the suite never started see an empty
    // text instead of a read error.
    std::string Log() const { return fs::exists(log_) ? test::ReadFileBytes(log_) : ""; }
    // The session folder the stand-in ran in (its TMPDIR).
    fs::path SessionFolder() const {
        // Takes the first "TMPDIR=" line. For example, "TMPDIR=/h/s1\nARGS=..." gives at = 0 and
        // substr(7, 5) = "/h/s1". An empty path means the suite never ran.
        const std::string log = Log();
        const size_t at = log.find("TMPDIR=");
        return at == std::string::npos ? fs::path()
                                       : fs::path(log.substr(at + 7, log.find('\n', at) - at - 7));
    }
    // PATH then names a folder that is never created, so neither soffice nor lp can be found.
    void HideOffice() { env_.Set("PATH", (home_.path() / "empty").string()); }

    // home_ is declared first so it is constructed before bin_, log_ and document_, whose
    // initialisers call home_.path().
    test::IsolatedHome home_;
    fs::path bin_ = home_.path() / "bin";
    fs::path log_ = home_.path() / "office.log";
    fs::path document_ = home_.path() / "letter.docx";
    test::ScopedEnv env_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Only "pdf" mode produces a file starting with %PDF-1.4. For "garbage", "fail" and "ok",
// TrySaveAsPdf must return false and leave out.pdf exactly as it was.
TEST_F(OfficeSuiteTest, SaveAsPdfReplacesTheOutputOnlyWithAPdf) {
    const struct {
        const char* mode;
        bool saved;
    } cases[] = {{"pdf", true}, {"garbage", false}, {"fail", false}, {"ok", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        const fs::path output = home_.path() / "out.pdf";
        // The old content is rewritten on each pass, so a file saved by an earlier case cannot
        // satisfy a later one.
        test::WriteFileBytes(output, "the old file");
        WordPrinter printer(document_.string());
        EXPECT_EQ(printer.TrySaveAsPdf(output.string()), c.saved);
        const std::string bytes = test::ReadFileBytes(output);
        // rfind(prefix, 0) == 0 is a starts-with test, because rfind from position 0 can only
        // match there.
        EXPECT_EQ(bytes.rfind(c.saved ? "%PDF-1.4" : "the old file", 0), 0u) << bytes;
        // The suite ran with a profile and a temporary folder of its own, both gone now.
        const fs::path session = SessionFolder();
        ASSERT_FALSE(session.empty());
        // The profile path lies inside the session folder and comes before --headless, which shows
        // each run had a user installation of its own.
        EXPECT_TRUE(Contains(Log(), "-env:UserInstallation=file://" + session.string() +
                                        "/profile --headless"));
        EXPECT_TRUE(Contains(Log(), "--convert-to pdf --outdir"));
        EXPECT_FALSE(fs::exists(session));
        // The script appends to the log, so it is removed after each case to make SessionFolder
        // and Contains see only the next run.
        fs::remove(log_);
    }
}

// Printing lays the document out as PDF and hands that to the printer's queue as one job.
TEST_F(OfficeSuiteTest, PrintingSendsTheLaidOutDocumentToTheVirtualPrinter) {
    Mode("pdf");
    WordPrinter(document_.string()).PrintOut();
    const std::string log = Log();
    // The conversion writes into the session folder's "out" subfolder, and the document is passed
    // by absolute path.
    EXPECT_TRUE(Contains(log, "--convert-to pdf --outdir " + SessionFolder().string() + "/out " +
                                  fs::absolute(document_).string()))
        << log;
    // lp gets the queue name, the document's file name as the job title, and the converted file.
    // The logged first four bytes, "%PDF", show a real PDF was queued.
    EXPECT_TRUE(Contains(log, "LP=-d OrvelSoft_PDF_Printer -t letter.docx " +
                                  SessionFolder().string() + "/out/letter.pdf HEAD=%PDF"))
        << log;
    EXPECT_FALSE(fs::exists(SessionFolder()));
    fs::remove(log_);
    // With the log cleared, each of these two entry points runs once. Counting "LP=" in the log
    // below proves each one sends exactly one job.
    PrintWithExcel(document_.string());
    PrintThroughOfficeSuite(document_.string());
    const std::string both = Log();
    size_t jobs = 0;
    // ++at moves the search past each match, so no "LP=" is counted twice.
    for (size_t at = 0; (at = both.find("LP=", at)) != std::string::npos; ++at)
        ++jobs;
    EXPECT_EQ(jobs, 2u) << both;  // one job per document

    const struct {
        const char* name;
        const char* mode;
        const char* lp;
        const char* message;
    } failures[] = {
        {"suite fails", "fail", "", "exit code 1"},
        {"suite writes no pdf", "garbage", "", "could not lay out the document"},
        {"queue refuses", "pdf", "1", "refused the job: lp: the queue is not accepting jobs"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        Mode(f.mode);
        // For an empty value the variable is removed, so lp exits 0. "1" makes lp print its
        // refusal and exit 1, and that text must appear in the error.
        env_.Set("ORVEL_FAKE_LP", f.lp);
        if (*f.lp == 0)
            env_.Unset("ORVEL_FAKE_LP");
        // The unary + turns each captureless lambda into a plain function pointer, so both fit in
        // one initializer list.
        for (auto print : {+[](const std::string& p) { WordPrinter(p).PrintOut(); },
                           +[](const std::string& p) { PrintWithExcel(p); }}) {
            try {
                print(document_.string());
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(Contains(e.what(), f.message)) << e.what();
            }
        }
        // Whatever the cause, this entry point reports only the fixed generic message checked
        // below.
        try {
            PrintThroughOfficeSuite(document_.string());
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unexpected error: could not print file");
        }
    }
}

// A missing suite, a missing document and a folder given as the document must each make
// WordPrinter's constructor and PrintWithExcel throw. The hyperlink reader must instead return ""
// with a count of 0.
TEST_F(OfficeSuiteTest, MissingSuiteOrDocumentIsAClearError) {
    const struct {
        const char* name;
        bool hideOffice;
        std::string path;
        const char* message;
    } cases[] = {
        {"no suite", true, document_.string(), "LibreOffice, \"soffice\") is not installed"},
        {"no document", false, (home_.path() / "gone.docx").string(), "missing or cannot be read"},
        {"a folder", false, home_.path().string(), "missing or cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A ScopedEnv per case is used instead of env_, since only the first case hides the suite.
        test::ScopedEnv path;
        if (c.hideOffice)
            path.Set("PATH", (home_.path() / "empty").string());
        try {
            WordPrinter printer(c.path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(Contains(e.what(), c.message)) << e.what();
        }
        EXPECT_THROW(PrintWithExcel(c.path), std::runtime_error);
        CDocHyperlinksManager links;
        EXPECT_EQ(links.GetHyperlinksFromDoc(c.path), "");
        EXPECT_EQ(links.GetCount(), 0);
    }
    // Only the script creates the log, so its absence shows that no case started the suite.
    EXPECT_FALSE(fs::exists(log_));
}

// A PNG page image of w x h pixels in the export's work folder.
std::string PageImage(const CPptManager& manager, int page, int w, int h) {
    image::Image picture(w, h, 24);
    const std::vector<uint8_t> png = image::Encode(picture, image::Format::kPng);
    const fs::path path = fs::path(manager.GetWorkFolder()) / ("page" + std::to_string(page) + ".png");
    test::WriteFileBytes(path, std::string(png.begin(), png.end()));
    return path.string();
}

// The callback captures manager by reference, so the manager must outlive every use of the job.
// Each call writes a 40 x 30 page image and reports success.
PptExportJob OnePageJob(const CPptManager& manager, const fs::path& output) {
    PptExportJob job;
    job.outputPath = output.string();
    job.pageCount = 1;
    job.pageImage = [&manager](int page, std::string& path) {
        path = PageImage(manager, page, 40, 30);
        return true;
    };
    return job;
}

TEST_F(OfficeSuiteTest, HangingSuiteIsStoppedAtTheTimeLimitWithEverythingItStarted) {
    Mode("hang");
    // A 2 s limit keeps the test short. The 15 s bound below is loose for slow machines yet far
    // under the script's 300 s sleep, so passing it shows the limit cut the run.
    office::SetDefaultTimeLimit(2s);
    const fs::path output = home_.path() / "out.pdf";
    test::WriteFileBytes(output, "the old file");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WordPrinter(document_.string()).TrySaveAsPdf(output.string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // A timed-out conversion must leave the existing output untouched and still remove its session
    // folder.
    EXPECT_EQ(test::ReadFileBytes(output), "the old file");
    EXPECT_FALSE(fs::exists(SessionFolder()));
    // The stand-in's own child went with it (gone, or a zombie waiting to be reaped).
    const std::string child = test::ReadFileBytes(log_.string() + ".child");
    const pid_t pid = std::stoi(child);
    // SIGKILL is delivered asynchronously: the child is given a moment to go.
    std::string state = "?";
    // Polls at most 100 times, 50 ms apart with no wait on the first pass, which is about 5 s in
    // all. state stays "" when /proc has no such process or it is no longer a "sleep", and becomes
    // "Z" for a zombie.
    for (int i = 0; i < 100 && !(state.empty() || state == "Z"); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(50ms);
        state.clear();
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (stat && std::getline(stat, line) && Contains(line, "(sleep)"))
            state = line.substr(line.rfind(')') + 2, 1);
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "child state " << state;

    // The PowerPoint export says why and writes nothing.
    const fs::path ppt = home_.path() / "slides.ppt";
    CPptManager manager;
    // The limit is still 2 s in hang mode, so the export must return false, name the time limit in
    // GetLastError, and not create slides.ppt.
    EXPECT_FALSE(manager.ImagesToPpt(OnePageJob(manager, ppt)));
    EXPECT_TRUE(Contains(manager.GetLastError(), "time limit")) << manager.GetLastError();
    EXPECT_FALSE(fs::exists(ppt));

    // A stop of the list ends the suite long before the limit.
    office::SetDefaultTimeLimit(120s);
    GetStopFlag() = true;
    const auto stopAt = std::chrono::steady_clock::now();
    const bool saved = WordPrinter(document_.string()).TrySaveAsPdf(output.string());
    // The flag is global, so it is cleared at once, before any assertion, to keep it from stopping
    // later work.
    GetStopFlag() = false;
    EXPECT_FALSE(saved);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 10s);
    EXPECT_EQ(test::ReadFileBytes(output), "the old file");
}

TEST_F(OfficeSuiteTest, PresentationIsWrittenOnlyWhenTheSuiteMadeOne) {
    const fs::path ppt = home_.path() / "slides.ppt";
    const struct {
        const char* mode;
        bool written;
    } cases[] = {{"ppt", true}, {"garbage", false}, {"fail", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        test::WriteFileBytes(ppt, "the old file");
        CPptManager manager;
        EXPECT_EQ(manager.ImagesToPpt(OnePageJob(manager, ppt)), c.written);
        // The success case must begin with the first four bytes that the "ppt" mode writes. Every
        // failure must keep "the old file".
        EXPECT_EQ(test::ReadFileBytes(ppt).rfind(c.written ? "\xD0\xCF\x11\xE0" : "the old", 0),
                  0u);
        // The suite is started with the PowerPoint 97 filter in every case, including those that
        // then fail.
        EXPECT_TRUE(Contains(Log(), "--convert-to ppt:MS PowerPoint 97"));
        // The page image is gone once its slide is made.
        EXPECT_FALSE(fs::exists(fs::path(manager.GetWorkFolder()) / "page1.png"));
    }
    // A page image that is not made stops the export before the suite is started.
    fs::remove(log_);
    CPptManager manager;
    PptExportJob job = OnePageJob(manager, ppt);
    // Two pages, and the callback fails for page 2 after writing it. The export must return false
    // without ever starting the suite, so no log appears.
    job.pageCount = 2;
    job.pageImage = [&manager](int page, std::string& path) {
        path = PageImage(manager, page, 10, 10);
        return page < 2;
    };
    EXPECT_FALSE(manager.ImagesToPpt(job));
    EXPECT_FALSE(fs::exists(log_));

    HideOffice();
    CPptManager noSuite;
    // With no suite on PATH, ImagesToPpt throws instead of returning false.
    EXPECT_THROW(noSuite.ImagesToPpt(OnePageJob(noSuite, ppt)), std::runtime_error);
}

// In these cases orientation 1 gives a 720 x 540 slide and 2 gives 540 x 720. The picture is
// scaled by the smaller of the two ratios and centred on the other axis. For example, 800 x 400 on
// 720 x 540 scales by min(0.9, 1.35) = 0.9 to 720 x 360, so y = (540 - 360) / 2 = 90. Likewise 100
// x 1000 on 540 x 720 scales by 0.72 to 72 x 720, so x = 234.
TEST(PptLayout, PicturesFillTheSlideKeepingTheirShapeAndAreCentred) {
    const struct {
        const char* name;
        uint32_t orientation;
        double w, h;
        PicturePlace expected;
    } cases[] = {
        {"portrait page, landscape slide", 1, 612, 792, {(720 - 540 * 612.0 / 792) / 2, 0, 540 * 612.0 / 792, 540}},
        {"landscape page, landscape slide", 1, 800, 400, {0, 90, 720, 360}},
        {"same shape", 1, 1440, 1080, {0, 0, 720, 540}},
        {"landscape page, portrait slide", 2, 792, 612, {0, (720 - 540 * 612.0 / 792) / 2, 540, 540 * 612.0 / 792}},
        {"tall narrow page, portrait slide", 2, 100, 1000, {(540 - 72) / 2.0, 0, 72, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PicturePlace p = FitPicture(c.w, c.h, SlideSizeFor(c.orientation));
        EXPECT_NEAR(p.x, c.expected.x, 1e-6);
        EXPECT_NEAR(p.y, c.expected.y, 1e-6);
        EXPECT_NEAR(p.width, c.expected.width, 1e-6);
        EXPECT_NEAR(p.height, c.expected.height, 1e-6);
    }
}

// One slide per page in page order, also past page 9999 where the names' order differs.
TEST(PptLayout, PageImagesFollowTheirPageNumbers) {
    // As text, "doc_10000" sorts before "doc_9999", and "/w/a_b_0003" would come first. The
    // expected order shows that the number before the extension decides the order, not the prefix
    // or the string length.
    std::vector<std::string> names = {"/w/doc_10000.png", "/w/doc_1000.png",  "/w/doc_0002.png",
                                      "/w/doc_1001.png",  "/w/doc_9999.png",  "/w/doc_0001.png",
                                      "/w/doc_12345.png", "/w/doc_10001.png", "/w/a_b_0003.png"};
    SortPageImagesByNumber(names);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "/w/doc_0001.png", "/w/doc_0002.png", "/w/a_b_0003.png", "/w/doc_1000.png",
                         "/w/doc_1001.png", "/w/doc_9999.png", "/w/doc_10000.png",
                         "/w/doc_10001.png", "/w/doc_12345.png"}));
}

// Covers inputs with 0, 1 and 2 leftover bytes, which need no padding, "==" or "=". The last input
// has the high bit set, so bytes must be taken as unsigned: 0xFF 0xFE gives "//4=".
TEST(FlatPresentation, Base64MatchesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(office::Base64(std::vector<uint8_t>(in.begin(), in.end())), out) << in;
}

}  // namespace
}  // namespace orvel
