// The virtual printer end to end: a private print service (cupsd with its own folders on a
// loopback port, no system printer touched) with the queue added by the queue script, the
// printer agent of the user the tests run as, and the main program's printer steps (the
// stand-in plays only the user's side of the dialogs). Jobs go in with `lp`; what comes out
// is read back with pdfinfo, pdftotext and qpdf.
//
// The whole program is one CTest test, so that one print service serves every case.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "core/office_printing.h"
#include "core/print_pdf_settings.h"
#include "core/print_queue_job.h"
#include "core/print_task.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "platform/office/office_session.h"
#include "platform/printer/agent_channel.h"
#include "tests/core/core_test_env.h"
#include "tests/platform/printer/print_service.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_user.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

using test::PrintSetup;
using test::print_service_detail::Contains;
using test::print_service_detail::kQueue;

// The profile's information and security, and the automatic output path ("" clears it).
void WriteProfile(const std::string& openPassword, const std::string& outputPath) {
    PrintPdfSettings s;
    s.description.title = "Quarterly Figures";
    s.description.author = "Ann Example";
    s.description.subject = "Printed";
    s.security.requireOpenPassword = !openPassword.empty();
    s.security.openPassword = openPassword;
    s.security.encryptLevel = openPassword.empty() ? kEncryptNone : kEncryptAesHigh;
    ASSERT_TRUE(s.LoadSave(true, false));
    CRegistryHelper key(kPdfProfilesKey, true);
    std::string path = outputPath;
    ASSERT_TRUE(key.ExchangeString("PrinterOutputPath", path));
}

std::string PdfInfo(const fs::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{"pdfinfo"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf.string());
    return RunCommand(argv).output;
}

// One field of pdfinfo's output ("Title", "Pages"), without the padding.
std::string InfoField(const std::string& info, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("(^|\n)" + key + ": *([^\n]*)")))
        return {};
    return m[2];
}

// Dark pixels of page 1 drawn in grey at 20 dpi by poppler: printed text and pictures leave
// some, a blank page none. -1 when the page could not be drawn.
int DarkPixels(const fs::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{"pdftoppm", "-r", "20", "-gray", "-f", "1", "-l", "1"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {pdf.string(), (pdf.parent_path() / "page").string()});
    if (RunCommand(argv).exitCode != 0)
        return -1;
    fs::path pgm;
    for (const auto& e : fs::directory_iterator(pdf.parent_path()))
        if (e.path().filename().string().starts_with("page") && e.path().extension() == ".pgm")
            pgm = e.path();
    const std::string bytes = ReadFileBytes(pgm);
    fs::remove(pgm);
    // "P5\n<w> <h>\n255\n" and then one byte per pixel.
    std::smatch m;
    if (!std::regex_search(bytes, m, std::regex("^P5\\s+(\\d+)\\s+(\\d+)\\s+255\\s")))
        return -1;
    int dark = 0;
    for (size_t i = static_cast<size_t>(m.length(0)); i < bytes.size(); ++i)
        dark += static_cast<unsigned char>(bytes[i]) < 160;
    return dark;
}

class PrinterQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_ = new PrintSetup(
            {ORVEL_SOURCE_DIR, ORVEL_PRINTER_BACKEND, ORVEL_PRINTER_AGENT, ORVEL_MAIN_STANDIN});
        startError_ = setup_->Start();
    }
    static void TearDownTestSuite() {
        delete setup_;
        setup_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(startError_, "");
        fs::remove(setup_->dialogLog());
        fs::remove(setup_->saveAsFile());
        WriteProfile("", "");
    }
    static PrintSetup& S() { return *setup_; }

    // A small text file, a two-page PDF and a PNG image, made here.
    static fs::path TextInput() {
        fs::path p = S().dir() / "note.txt";
        WriteFileBytes(p, "Hello from the print queue\nSecond line\n");
        return p;
    }
    static fs::path PdfInput() {
        fs::path p = S().dir() / "two-pages.pdf";
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 24 Tf 72 700 Td (First printed page) Tj ET");
        pdf.addPage("BT /F1 24 Tf 72 700 Td (Second printed page) Tj ET");
        pdf.save(p);
        return p;
    }
    static fs::path ImageInput() {
        fs::path p = S().dir() / "picture.png";
        test::CommandResult r =
            RunCommand({"/usr/bin/python3", "-c",
                        "import sys; from PIL import Image; "
                        "Image.new('RGB', (300, 200), (200, 30, 30)).save(sys.argv[1])",
                        p.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return p;
    }

    static inline PrintSetup* setup_ = nullptr;
    static inline std::string startError_;
};

TEST_F(PrinterQueueTest, QueueScriptAddsQueueBackendAndAutostartEntry) {
    std::string printers = RunCommand({"lpstat", "-h", S().server(), "-l", "-p", kQueue}).output;
    EXPECT_TRUE(Contains(printers, "OrvelSoft PDF Printer")) << printers;
    std::string device = RunCommand({"lpstat", "-h", S().server(), "-v", kQueue}).output;
    EXPECT_TRUE(Contains(device, "orvel-pdf:/")) << device;

    struct stat st {};
    ASSERT_EQ(::stat((S().dir() / "serverbin/backend/orvel-pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string entry = ReadFileBytes(S().dir() / "autostart/orvel-printer-agent.desktop");
    EXPECT_TRUE(Contains(entry, "Exec=" + fs::canonical(S().queueAgent()).string())) << entry;
    // The backend lists its device when the print service asks.
    test::CommandResult list = RunCommand({ORVEL_PRINTER_BACKEND});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(Contains(list.output, "direct orvel-pdf ")) << list.output;
}

// With "PrinterOutputPath" set, every job lands there at once with the profile applied.
TEST_F(PrinterQueueTest, JobsOfEveryKindArriveAsProtectedPdfWithTheProfile) {
    struct Case {
        const char* name;
        fs::path (*input)();
        const char* text;  // expected in the output's text ("" for the image)
        int pages;
    };
    const Case cases[] = {
        {"text", &TextInput, "", 1},
        {"pdf", &PdfInput, "Second printed page", 2},
        {"image", &ImageInput, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = S().out(std::string("auto-") + c.name + ".pdf");
        WriteProfile("open-sesame", target.string());
        const std::string id = S().Submit(c.input(), std::string("Job ") + c.name);
        ASSERT_NE(id, "");
        const std::string job = S().WaitForJob(id);
        ASSERT_TRUE(fs::exists(target)) << job << ReadFileBytes(S().dir() / "log/agent.out");

        const std::string enc =
            RunCommand({"qpdf", "--show-encryption", "--password=open-sesame", target.string()})
                .output;
        EXPECT_TRUE(Contains(enc, "AESv2") || Contains(enc, "AESv3")) << enc;
        EXPECT_FALSE(Contains(PdfInfo(target), "Pages:")) << "opened without its password";
        const std::string info = PdfInfo(target, "open-sesame");
        EXPECT_EQ(InfoField(info, "Title"), "Quarterly Figures") << info;
        EXPECT_EQ(InfoField(info, "Author"), "Ann Example") << info;
        EXPECT_EQ(InfoField(info, "Pages"), std::to_string(c.pages)) << info;
        // The page shows what was printed (texttopdf's font has no text mapping, so the
        // text job is checked by its ink; the PDF job's text is read back).
        EXPECT_GT(DarkPixels(target, "open-sesame"), 5);
        if (*c.text != 0) {
            const std::string text =
                RunCommand({"pdftotext", "-upw", "open-sesame", target.string(), "-"}).output;
            EXPECT_TRUE(Contains(text, c.text)) << text;
        }
        EXPECT_FALSE(fs::exists(S().dialogLog())) << "no dialog in the automatic mode";
    }
}

// A print task of the main program serves the job over the pipes: it names the output,
// reads progress to the end record and waits for the printer client.
TEST_F(PrinterQueueTest, PrintTaskNamesTheOutputAndIsWokenWhenThePdfIsThere) {
    const fs::path target = S().out("task.pdf");
    std::promise<std::string> served;
    std::thread task([&] {
        try {
            PrintJobServer server;
            auto never = [] { return false; };
            server.ServePreprocess(target.string(), never);
            server.ServeProgress([](uint32_t, uint32_t) {}, never);
            const bool woken = server.WaitPrinterClient(never);
            served.set_value(woken && fs::exists(target) ? "woken with the PDF" : "woken without");
        } catch (const std::exception& e) {
            served.set_value(e.what());
        }
    });
    std::this_thread::sleep_for(200ms);  // the pipes exist before the job is printed
    const std::string id = S().Submit(PdfInput(), "Task job");
    std::future<std::string> result = served.get_future();
    const bool done = result.wait_for(90s) == std::future_status::ready;
    if (!done)
        NotifyPrinterClient();  // let the task's thread end
    task.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result.get(), "woken with the PDF");
    const std::string info = PdfInfo(target);
    EXPECT_EQ(InfoField(info, "Pages"), "2") << info;
    EXPECT_EQ(InfoField(info, "Title"), "Quarterly Figures") << info;
    const std::string job = S().WaitForJob(id);
    ASSERT_FALSE(job.empty());
    EXPECT_FALSE(Contains(job, "cancel") || Contains(job, "No PDF")) << job;
    EXPECT_FALSE(fs::exists(S().dialogLog())) << ReadFileBytes(S().dialogLog());
}

// Cancelled preprocess runs give no PDF: a print task that was stopped, and a user who
// cancels "Save To PDF". A user who saves gets the PDF where they chose.
TEST_F(PrinterQueueTest, PreprocessDecidesWhetherAndWhereThePdfIsSaved) {
    {
        SCOPED_TRACE("print task stopped");
        const fs::path target = S().out("stopped.pdf");
        // The task's answer when the user stopped before the printer side asked: 0.
        system::NamedPipe pipe = system::NamedPipe::CreateServer(kPreprocessPipeName);
        ASSERT_TRUE(pipe.IsValid());
        std::thread task([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            if (pipe.Connect([&] { return std::chrono::steady_clock::now() > end; })) {
                uint8_t stop = 0;
                pipe.Write(&stop, 1);
                pipe.Disconnect();
            }
        });
        std::this_thread::sleep_for(200ms);
        const std::string id = S().Submit(PdfInput(), "Stopped job");
        task.join();
        pipe.Close();
        const std::string job = S().WaitForJob(id);
        EXPECT_TRUE(Contains(job, "cancel")) << job;
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(S().dialogLog())) << "the task answered; no dialog";
    }
    {
        SCOPED_TRACE("dialog cancelled");
        const std::string id = S().Submit(TextInput(), "Cancelled job");
        const std::string job = S().WaitForJob(id);
        EXPECT_TRUE(Contains(job, "cancel")) << job;
        const std::string dialogs = ReadFileBytes(S().dialogLog());
        EXPECT_TRUE(Contains(dialogs, "SAVE-DIALOG ")) << dialogs;
        EXPECT_TRUE(Contains(dialogs, "Cancelled job.pdf")) << dialogs;
        EXPECT_FALSE(Contains(dialogs, "DONE")) << dialogs;
    }
    {
        SCOPED_TRACE("dialog saved");
        fs::remove(S().dialogLog());
        const fs::path target = S().out("chosen name.pdf");
        WriteFileBytes(S().saveAsFile(), target.string() + "\n");
        const std::string id = S().Submit(TextInput(), "Saved job");
        const std::string job = S().WaitForJob(id);
        ASSERT_TRUE(fs::exists(target)) << job << ReadFileBytes(S().dialogLog());
        EXPECT_GT(DarkPixels(target), 5);
        EXPECT_TRUE(Contains(ReadFileBytes(S().dialogLog()), "DONE " + target.string()));
        EXPECT_FALSE(Contains(job, "cancel")) << job;
    }
}

// The office suite's layout of a workbook of three sheets reaches the queue as one job.
TEST_F(PrinterQueueTest, WorkbookOfThreeSheetsPrintsAsOneJob) {
    if (!office::IsOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
    const fs::path workbook = S().dir() / "figures.xlsx";
    test::CommandResult made = RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, openpyxl\n"
         "wb = openpyxl.Workbook(); wb.active.title = 'North'; wb.active['A1'] = 'North sheet'\n"
         "for n in ('South', 'West'): wb.create_sheet(n)['A1'] = n + ' sheet'\n"
         "wb.save(sys.argv[1])",
         workbook.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path target = S().out("workbook.pdf");
    WriteProfile("", target.string());
    test::ScopedEnv env;
    env.Set("CUPS_SERVER", S().server());
    const std::string before =
        RunCommand({"lpstat", "-h", S().server(), "-W", "completed", "-o", kQueue}).output;
    ASSERT_NO_THROW(PrintWithExcel(workbook.string()));
    for (int i = 0; i < 450 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(target)) << ReadFileBytes(S().dir() / "log/agent.out");
    const std::string after =
        RunCommand({"lpstat", "-h", S().server(), "-W", "completed", "-o", kQueue}).output;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'),
              std::count(before.begin(), before.end(), '\n') + 1)
        << after;
    EXPECT_EQ(InfoField(PdfInfo(target), "Pages"), "3");
    const std::string text = RunCommand({"pdftotext", target.string(), "-"}).output;
    for (const char* sheet : {"North sheet", "South sheet", "West sheet"})
        EXPECT_TRUE(Contains(text, sheet)) << text;
}

// Without an agent of the job's user, the job fails and says why; the queue goes on.
TEST_F(PrinterQueueTest, JobOfUserWithoutAgentFailsWithItsReason) {
    S().StopAgent();
    const std::string id = S().Submit(TextInput(), "Nobody listens");
    const std::string job = S().WaitForJob(id);
    const std::string restart = S().StartAgent();
    EXPECT_TRUE(Contains(job, "no printer agent is running")) << job;
    ASSERT_EQ(restart, "");
    std::string printers = RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).output;
    EXPECT_TRUE(Contains(printers, "enabled")) << printers;
    EXPECT_FALSE(Contains(printers, "disabled")) << printers;
}

// A job belongs to the user who sent it: another local user who names this user ("lp -U")
// gets no document into this user's session (here, saved at once to the profile's path).
// The Creator tab's office routes hand their job to the queue. When it ends there without
// the printer side coming (no agent, cancelled in the queue) or does not arrive in time,
// that file ends with the reason and the list goes on.
TEST_F(PrinterQueueTest, PrintTaskEndsTheFileWhenItsQueueJobIsLost) {
    // A stand-in office suite lays every document out as one small PDF.
    const fs::path bin = S().dir() / "stand-in-office";
    fs::create_directories(bin);
    WriteFileBytes(bin / office::kOfficeProgram, R"(#!/bin/sh
for a in "$@"; do [ "$prev" = --outdir ] && out="$a"; prev="$a"; last="$a"; done
name=$(basename "$last")
cp "$STAND_IN_PDF" "$out/${name%.*}.pdf"
)");
    fs::permissions(bin / office::kOfficeProgram, fs::perms::owner_all);
    test::ScopedEnv env;
    env.Set("STAND_IN_PDF", PdfInput().string());
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    env.Set("CUPS_SERVER", S().server());
    const QueueJobWatch::Limits saved = QueueJobWatch::GetLimits();
    test::ScriptedPrompt prompt;
    const fs::path in = S().dir() / "office-in";
    fs::create_directories(in);
    auto runList = [&](const std::vector<std::string>& names, std::chrono::milliseconds arrival) {
        QueueJobWatch::SetLimits({.arrival = arrival, .grace = 100ms, .askEvery = 100ms});
        std::vector<std::string> files;
        for (const std::string& name : names) {
            WriteFileBytes(in / name, "a document");
            files.push_back((in / name).string());
        }
        prompt.asked.clear();
        PrintPdfTaskList list(files, S().dir().string(), nullptr);
        const auto started = std::chrono::steady_clock::now();
        list.Run();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        for (const PrintPdfTask& task : list.tasks())
            EXPECT_FALSE(task.IsDone()) << task.GetInputPath();
        std::vector<std::string> texts;
        for (const PromptRequest& r : prompt.asked)
            texts.push_back(r.text);
        return texts;
    };
    const auto pdf = [&](const char* name) { return (S().dir() / name).string(); };
    auto cancelAll = [&] { RunCommand({"cancel", "-h", S().server(), "-a", kQueue}); };

    // No agent: the backend cancels each job with its reason, and the next file is printed.
    S().StopAgent();
    std::vector<std::string> texts = runList({"sheet.xls", "slides.ppt"}, 60s);
    ASSERT_EQ(S().StartAgent(), "");
    ASSERT_EQ(texts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const char* names[][2] = {{"sheet.xls", "sheet.pdf"}, {"slides.ppt", "slides.pdf"}};
        EXPECT_EQ(texts[i].rfind("The print job ", 0), 0u) << texts[i];
        EXPECT_TRUE(Contains(
            texts[i], std::string(" of ") + names[i][0] + " was cancelled by the print service: "))
            << texts[i];
        EXPECT_TRUE(Contains(texts[i], "no printer agent is running")) << texts[i];
        EXPECT_TRUE(Contains(texts[i], ". " + pdf(names[i][1]) + " was not made.")) << texts[i];
    }

    // The queue holds its jobs: the time limit from the submission ends the wait.
    ASSERT_EQ(RunCommand({"cupsdisable", "-h", S().server(), kQueue}).exitCode, 0);
    texts = runList({"held.xls"}, 1s);
    cancelAll();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0],
                         " of held.xls did not reach the virtual printer within 1 "
                         "second (is the printer agent \"orvel-printer-agent\" "
                         "running?). " +
                             pdf("held.pdf") + " was not made."))
        << texts[0];

    // Cancelled in the queue while it waits there.
    std::atomic<bool> listDone = false;
    std::thread canceller([&] {
        while (!listDone) {
            if (Contains(RunCommand({"lpstat", "-h", S().server(), "-o", kQueue}).output, kQueue)) {
                cancelAll();
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    texts = runList({"cancelled.xls"}, 60s);
    listDone = true;
    canceller.join();
    ASSERT_EQ(RunCommand({"cupsenable", "-h", S().server(), kQueue}).exitCode, 0);
    QueueJobWatch::SetLimits(saved);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], " of cancelled.xls was cancelled by the print service"))
        << texts[0];
    EXPECT_TRUE(Contains(texts[0], ". " + pdf("cancelled.pdf") + " was not made.")) << texts[0];
}

TEST_F(PrinterQueueTest, JobOfAnotherUserNeverReachesTheUserItNames) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser other(accounts / "home");
    if (!other.ok())
        GTEST_SKIP() << other.error();
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const fs::path target = S().out("not-yours.pdf");
    WriteProfile("", target.string());
    const fs::path file = TextInput();
    fs::permissions(file, fs::perms(0644));
    const test::CommandResult sent = RunCommand(
        {"setpriv", "--reuid=" + std::to_string(other.uid()),
         "--regid=" + std::to_string(other.gid()), "--clear-groups", "lp", "-h", S().server(), "-U",
         me->pw_name, "-d", kQueue, "-t", "Not yours", file.string()});
    std::smatch m;
    if (sent.exitCode == 0 &&
        std::regex_search(sent.output, m, std::regex("request id is (\\S+)"))) {
        // Taken as the sender's own job: it finds no agent of the sender's.
        const std::string job = S().WaitForJob(m[1]);
        EXPECT_TRUE(Contains(job, other.name())) << job;
        EXPECT_FALSE(Contains(job, std::string(" ") + me->pw_name + " ")) << job;
    } else {
        // Or refused: the sender could not prove to be the user named.
        EXPECT_TRUE(Contains(sent.output, "nauthorized") || Contains(sent.output, "orbidden"))
            << sent.output;
    }
    EXPECT_FALSE(fs::exists(target));
}

// Why path could be changed by someone other than root or the user running the tests: the
// first part, from "/" and with symbolic links followed, that another user owns or may write
// (by its group only when that is not root's); "" when none.
std::string ChangeableByOthers(const fs::path& path) {
    std::vector<fs::path> parts{"/"};
    for (const fs::path& part : fs::canonical(path).relative_path())
        parts.push_back(parts.back() / part);
    for (const fs::path& part : parts) {
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0)
            return part.string() + " is missing";
        if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & S_IWOTH) != 0 ||
            ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))
            return part.string() + " may be changed by another user";
    }
    return {};
}

// The backend runs as root and the autostart entry's agent in every user's session, with the
// main program and Helper it runs in turn: the queue script installs them only where nobody
// but root can change them, every folder on the way included. A build tree another user owns
// or may write (in a home folder, or under /tmp), or one such file in it, is refused with a
// message naming the part and nothing installed; an installed layout in root's folders is
// taken, and "remove" takes away what "add" installed.
TEST_F(PrinterQueueTest, QueueScriptInstallsOnlyWhatNoOtherUserCanChange) {
    test::TempUser other(S().dir() / "other-home");
    const fs::path layouts = S().dir() / "layouts";
    fs::create_directories(layouts);
    // A folder of its own under /tmp, which every user may write.
    const test::TempDir underTmp("/tmp");
    auto program = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, "#!/bin/sh\nexit 0\n");
        fs::permissions(file, fs::perms(0755));
    };
    // A source tree with its build: the queue script finds the built programs by itself.
    auto sourceTree = [&](const fs::path& top) {
        for (const char* file :
             {"scripts/orvel-printer-queue.sh", "platform/printer/orvel-pdf-printer.ppd",
              "tools/printer_agent/orvel-printer-agent.desktop"}) {
            fs::create_directories((top / file).parent_path());
            fs::copy_file(fs::path(ORVEL_SOURCE_DIR) / file, top / file);
        }
        for (const char* name :
             {"orvel-pdf", "orvel-printer-agent", "orvel-pdf-creator-pro", "orvel-pdf-helper"})
            program(top / "build/bin" / name);
    };
    // An installed layout below prefix: the agent and Helper in the private programs' folder,
    // the main program in bin.
    auto installedLayout = [&](const fs::path& prefix) {
        for (const char* name : {"orvel-printer-agent", "orvel-pdf-helper"})
            program(prefix / "libexec/orvel-pdf-creator-pro" / name);
        program(prefix / "bin/orvel-pdf-creator-pro");
        program(prefix / "lib/cups/backend/orvel-pdf");
    };
    // The source tree's script, told to install that layout's backend and agent.
    auto installedArgv = [](const fs::path& prefix) -> std::vector<std::string> {
        return {std::string(ORVEL_SOURCE_DIR) + "/scripts/orvel-printer-queue.sh", "--backend",
                (prefix / "lib/cups/backend/orvel-pdf").string(), "--agent",
                (prefix / "libexec/orvel-pdf-creator-pro/orvel-printer-agent").string()};
    };
    auto giveToOther = [&](const fs::path& path) {
        ASSERT_EQ(::chown(path.c_str(), other.uid(), other.gid()), 0) << path;
    };
    struct Case {
        const char* name;
        bool needsOtherUser;
        // Makes the case's files in folder; the script and its options, and the part the
        // refusal names ("" when the script must take it).
        std::function<void(const fs::path& folder, std::vector<std::string>& argv,
                           std::string& refused)>
            make;
    };
    const std::vector<Case> cases = {
        {"build tree writable by every user", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             fs::permissions(f / "src/build", fs::perms(0777));
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused = (f / "src/build").string() + " is writable by every user";
         }},
        {"build tree of another user", true,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             giveToOther(f / "src/build");
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused = (f / "src/build").string() + " is owned by " + other.name();
         }},
        {"Helper beside the agent writable by every user", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             fs::permissions(f / "src/build/bin/orvel-pdf-helper", fs::perms(0777));
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused =
                 (f / "src/build/bin/orvel-pdf-helper").string() + " is writable by every user";
         }},
        {"installed main program in a folder of another user", true,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             giveToOther(f / "usr/bin");
             argv = installedArgv(f / "usr");
             refused = (f / "usr/bin").string() + " is owned by " + other.name();
         }},
        {"backend's folder reached through /tmp", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             argv = installedArgv(f / "usr");
             fs::remove(f / "serverbin");
             fs::create_directory_symlink(underTmp.path(), f / "serverbin");
             refused = "/tmp is writable by every user";
         }},
        {"installed layout in root's folders", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             argv = installedArgv(f / "usr");
             refused.clear();
         }},
    };
    int number = 0;
    std::string unchecked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !other.ok()) {
            unchecked += std::string(c.name) + "; ";
            continue;
        }
        const fs::path folder = layouts / std::to_string(++number);
        fs::create_directories(folder / "serverbin");
        fs::create_directories(folder / "autostart");
        std::vector<std::string> argv;
        std::string refused;
        c.make(folder, argv, refused);
        const fs::path backend = folder / "serverbin/backend/orvel-pdf";
        const fs::path entry = folder / "autostart/orvel-printer-agent.desktop";
        std::vector<std::string> options{"--server",        S().server(),
                                         "--serverbin",     (folder / "serverbin").string(),
                                         "--autostart-dir", (folder / "autostart").string()};
        std::vector<std::string> add = argv;
        add.insert(add.begin() + 1, "add");
        add.insert(add.end(), options.begin(), options.end());
        const test::CommandResult r = RunCommand(add);
        if (!refused.empty()) {
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_TRUE(Contains(r.output, "refused")) << r.output;
            EXPECT_TRUE(Contains(r.output, refused)) << r.output;
            EXPECT_TRUE(Contains(r.output, "cmake --install")) << r.output;
            EXPECT_FALSE(fs::exists(backend));
            EXPECT_FALSE(fs::exists(entry));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string text = ReadFileBytes(entry);
        std::smatch exec;
        ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=([^\n]*)"))) << text;
        EXPECT_EQ(exec[1],
                  fs::canonical(folder / "usr/libexec/orvel-pdf-creator-pro/orvel-printer-agent")
                      .string());
        for (const fs::path& runs :
             {fs::path(exec[1].str()), backend, entry, folder / "usr/bin/orvel-pdf-creator-pro",
              folder / "usr/libexec/orvel-pdf-creator-pro/orvel-pdf-helper"})
            EXPECT_EQ(ChangeableByOthers(runs), "") << runs;

        std::vector<std::string> remove = argv;
        remove.insert(remove.begin() + 1, "remove");
        remove.insert(remove.end(), options.begin(), options.end());
        const test::CommandResult removed = RunCommand(remove);
        EXPECT_EQ(removed.exitCode, 0) << removed.output;
        EXPECT_FALSE(fs::exists(backend));
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_NE(RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).exitCode, 0);
        // The queue of the other cases again.
        const test::CommandResult again = S().QueueScript("add");
        ASSERT_EQ(again.exitCode, 0) << again.output;
    }
    if (!unchecked.empty())
        GTEST_SKIP() << "not checked (" << unchecked << "): " << other.error();
}

TEST_F(PrinterQueueTest, QueueScriptRemovesWhatItAdded) {
    ASSERT_EQ(S().QueueScript("remove").exitCode, 0);
    EXPECT_NE(RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).exitCode, 0);
    EXPECT_FALSE(fs::exists(S().dir() / "serverbin/backend/orvel-pdf"));
    EXPECT_FALSE(fs::exists(S().dir() / "autostart/orvel-printer-agent.desktop"));
    test::CommandResult again = S().QueueScript("add");
    EXPECT_EQ(again.exitCode, 0) << again.output;
}

}  // namespace
}  // namespace orvel
