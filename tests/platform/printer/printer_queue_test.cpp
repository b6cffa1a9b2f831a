// The virtual printer end to end: a private print service (cupsd with its own folders on a
// loopback port, no system printer touched) with the queue added by the queue script, the
// printer agent of the user the tests run as, and the main program's printer steps (the
// stand-in plays only the user's side of the dialogs). Jobs go in with `lp`; what comes out
// is read back with pdfinfo, pdftotext and qpdf.
//
// The whole program is one CTest test, so that one print service serves every case.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "core/office_printing.h"
#include "core/print_pdf_settings.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "platform/office/office_session.h"
#include "platform/printer/agent_channel.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

constexpr char kQueue[] = "OrvelSoft_PDF_Printer";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopProcess(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The print service, the queue and the user's agent, shared by all cases.
class PrintSetup {
public:
    PrintSetup() {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        for (const char* d : {"conf", "serverbin/backend", "serverbin/filter", "spool/tmp", "cache",
                              "state", "log", "out", "config", "home", "autostart"})
            fs::create_directories(dir_ / d);
        for (const char* d : {"daemon", "notifier", "driver", "cgi-bin", "monitor"})
            if (fs::exists(fs::path("/usr/lib/cups") / d))
                fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, dir_ / "serverbin" / d);
        for (const auto& f : fs::directory_iterator("/usr/lib/cups/filter"))
            fs::create_symlink(f.path(), dir_ / "serverbin/filter" / f.path().filename());

        port_ = FreeLoopbackPort();
        std::string files = "ServerRoot " + (dir_ / "conf").string() + "\nServerBin " +
                            (dir_ / "serverbin").string() + "\nRequestRoot " +
                            (dir_ / "spool").string() + "\nTempDir " + tmp().string() +
                            "\nCacheDir " + (dir_ / "cache").string() + "\nStateDir " +
                            (dir_ / "state").string() + "\nErrorLog " +
                            (dir_ / "log/error_log").string() + "\nAccessLog " +
                            (dir_ / "log/access_log").string() + "\nPageLog " +
                            (dir_ / "log/page_log").string() + "\n";
        if (::geteuid() == 0)
            files += "User lp\nGroup lp\nSystemGroup root\n";
        WriteFileBytes(dir_ / "conf/cups-files.conf", files);
        WriteFileBytes(dir_ / "conf/cupsd.conf",
                       "Listen 127.0.0.1:" + std::to_string(port_) +
                           "\nBrowsing No\nWebInterface No\nLogLevel info\n"
                           "DefaultAuthType None\nMaxJobs 0\n"
                           "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                           "</Policy>\n");

        // The agent, the main program's steps and Helper run with these.
        env_.Set("TMPDIR", tmp().string());
        env_.Unset("XDG_RUNTIME_DIR");
        env_.Set("XDG_CONFIG_HOME", (dir_ / "config").string());
        env_.Set("XDG_DATA_HOME", (dir_ / "home/data").string());
        env_.Set("HOME", (dir_ / "home").string());
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env_.Unset(v);
        env_.Set("ORVEL_TEST_SAVE_AS", (dir_ / "save-as.txt").string());
        env_.Set("ORVEL_TEST_DIALOGS", dialogLog().string());
    }
    ~PrintSetup() {
        StopAgent();
        StopProcess(cupsd_);
    }

    // "" when the service runs with the queue added, else what went wrong.
    std::string Start() {
        cupsd_ = Spawn({"/usr/sbin/cupsd", "-f", "-c", (dir_ / "conf/cupsd.conf").string(), "-s",
                        (dir_ / "conf/cups-files.conf").string()},
                       dir_ / "log/cupsd.out");
        if (cupsd_ < 0)
            return "cupsd could not be started";
        bool running = false;
        for (int i = 0; i < 100 && !running; ++i) {
            running = Contains(RunCommand({"lpstat", "-h", server(), "-r"}).output,
                               "scheduler is running");
            if (!running)
                std::this_thread::sleep_for(100ms);
        }
        if (!running)
            return "cupsd did not start: " + ReadFileBytes(dir_ / "log/cupsd.out") +
                   ReadFileBytes(dir_ / "log/error_log");
        test::CommandResult add = QueueScript("add");
        if (add.exitCode != 0)
            return "the queue script failed: " + add.output;
        return StartAgent();
    }

    test::CommandResult QueueScript(const std::string& action) {
        return RunCommand({ORVEL_SOURCE_DIR "/scripts/orvel-printer-queue.sh", action, "--server",
                           server(), "--serverbin", (dir_ / "serverbin").string(), "--backend",
                           ORVEL_PRINTER_BACKEND, "--ppd",
                           ORVEL_SOURCE_DIR "/platform/printer/orvel-pdf-printer.ppd", "--agent",
                           ORVEL_PRINTER_AGENT, "--autostart-dir", (dir_ / "autostart").string()});
    }

    std::string StartAgent() {
        agent_ = Spawn({ORVEL_PRINTER_AGENT, "--main-program", ORVEL_MAIN_STANDIN},
                       dir_ / "log/agent.out");
        for (int i = 0; i < 100; ++i) {
            if (printer::AgentListener::AgentIsListening())
                return {};
            std::this_thread::sleep_for(50ms);
        }
        return "the agent did not start: " + ReadFileBytes(dir_ / "log/agent.out");
    }
    void StopAgent() { StopProcess(agent_); }

    // Submits a file; the job's id ("OrvelSoft_PDF_Printer-3"), or "" when lp refused it.
    std::string Submit(const fs::path& file, const std::string& title) {
        test::CommandResult r =
            RunCommand({"lp", "-h", server(), "-d", kQueue, "-t", title, file.string()});
        std::smatch m;
        if (r.exitCode != 0 || !std::regex_search(r.output, m, std::regex("request id is (\\S+)")))
            return {};
        return m[1];
    }

    // Waits until the job has left the queue; then its lines of the completed-jobs listing
    // (the job line and its status), or "" on time-out.
    std::string WaitForJob(const std::string& id, std::chrono::seconds limit = 90s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!Contains(RunCommand({"lpstat", "-h", server(), "-o", kQueue}).output, id + " ")) {
                std::string listing =
                    RunCommand({"lpstat", "-h", server(), "-W", "completed", "-l", "-o", kQueue})
                        .output;
                size_t at = listing.find(id + " ");
                if (at == std::string::npos)
                    return {};
                size_t next = listing.find('\n' + std::string(kQueue) + "-", at);
                return listing.substr(at, next == std::string::npos ? next : next - at);
            }
            std::this_thread::sleep_for(200ms);
        }
        return {};
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path tmp() const { return dir_ / "spool/tmp"; }
    fs::path dir() const { return dir_.path(); }
    fs::path out(const std::string& name) const { return dir_ / "out" / name; }
    fs::path dialogLog() const { return dir_ / "dialogs.txt"; }
    fs::path saveAsFile() const { return dir_ / "save-as.txt"; }

private:
    test::TempDir dir_;
    test::ScopedEnv env_;
    int port_ = 0;
    pid_t cupsd_ = -1, agent_ = -1;
};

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
        setup_ = new PrintSetup;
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
    EXPECT_TRUE(Contains(entry, "Exec=" + fs::canonical(ORVEL_PRINTER_AGENT).string())) << entry;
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
