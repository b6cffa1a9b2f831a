// The installed layout on its own. The fixture "installed_layout" installs the project into
// a staging folder (DESTDIR=<stage> cmake --install --prefix /usr). Here a private print
// service has the installed backend in its program folder and its queue added by the
// installed queue script; the installed main program, started on the test's X server with a
// PNG picture, prints it through the Creator tab's print task and the installed Helper, and
// starts the installed printer agent; a text file sent with lp then becomes a PDF through
// that agent, the installed main program's printer steps and Helper. Nothing of the build
// tree is run.
//
// The whole program is one CTest test: one print service and one main program serve all
// cases, in the order written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/application.h"
#include "core/print_pdf_settings.h"
#include "core/registry_helper.h"
#include "platform/printer/agent_channel.h"
#include "platform/system/known_folders.h"
#include "tests/platform/printer/print_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PrintSetup;
using test::ReadFileBytes;
using test::RunCommand;
using test::print_service_detail::Contains;

const fs::path kStage = INSTALL_STAGE;
const fs::path kPrefix = kStage / "usr";
const fs::path kPrivate = kPrefix / INSTALL_PRIVATEDIR;
const fs::path kData = kPrefix / INSTALL_DATADIR;
const fs::path kMainProgram = kPrefix / "bin/orvel-pdf-creator-pro";
const fs::path kAgent = kPrivate / "orvel-printer-agent";
const fs::path kBackend = fs::path(kStage.string() + INSTALL_CUPS_SERVERBIN) / "backend/orvel-pdf";

std::string InfoField(const std::string& info, const std::string& field) {
    const size_t at = info.find(field + ":");
    if (at == std::string::npos)
        return {};
    const size_t start = info.find_first_not_of(' ', at + field.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

// Dark pixels of the first page at 20 dpi: what was printed left ink.
int DarkPixels(const fs::path& pdf) {
    const fs::path base = pdf.parent_path() / "ink";
    if (RunCommand({"pdftoppm", "-r", "20", "-gray", "-singlefile", pdf.string(), base.string()})
            .exitCode != 0)
        return -1;
    const std::string bytes = ReadFileBytes(base.string() + ".pgm");
    fs::remove(base.string() + ".pgm");
    int dark = 0;
    // The header's three lines end before the pixels; a few header bytes counted do no harm.
    for (unsigned char c : bytes)
        dark += c < 128;
    return dark;
}

// The processes running the program file exe (ids, for ending the ones this test caused).
std::vector<pid_t> ProcessesOf(const fs::path& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    const fs::path target = fs::canonical(exe, ec);
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkEc;
        if (fs::read_symlink(e.path() / "exe", linkEc) == target && !linkEc)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Ends the installed agents the main window started (in sessions of their own, so not
// children of the test): SIGTERM, then SIGKILL to those still running after five seconds. A
// later run's jobs must not reach an agent left over from this one.
void EndAgents() {
    for (pid_t agent : ProcessesOf(kAgent))
        ::kill(agent, SIGTERM);
    for (int i = 0; i < 100 && !ProcessesOf(kAgent).empty(); ++i)
        std::this_thread::sleep_for(50ms);
    for (pid_t agent : ProcessesOf(kAgent))
        ::kill(agent, SIGKILL);
    for (int i = 0; i < 100 && !ProcessesOf(kAgent).empty(); ++i)
        std::this_thread::sleep_for(50ms);
}

class InstalledLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        const std::string keptDisplay = display ? display : "";
        setup_ =
            new PrintSetup({ORVEL_SOURCE_DIR, kBackend.string(), kAgent.string(),
                            kMainProgram.string(), (kPrivate / "orvel-printer-queue").string()});
        startError_ = setup_->Start();
        // The main program and the agent it starts show their windows on the test's display.
        env_ = new test::ScopedEnv;
        env_->Set("DISPLAY", keptDisplay);
        if (!startError_.empty())
            return;

        fs::create_directories(CreatorFolder());
        CRegistryHelper key(kProgramKey, true);
        std::string folder = CreatorFolder().string();
        key.ExchangeString("CreatorOutputFolder", folder);
        bool no = false;
        key.ExchangeBool("ShowAddFilesTooltipBalloon", no);
        key.ExchangeBool("ShowConvertTooltipBalloon", no);

        const fs::path picture = setup_->dir() / "picture.png";
        const test::CommandResult made =
            RunCommand({"/usr/bin/python3", "-c",
                        "import sys; from PIL import Image; "
                        "Image.new('RGB', (300, 200), (30, 30, 160)).save(sys.argv[1])",
                        picture.string()});
        if (made.exitCode != 0) {
            startError_ = "no picture: " + made.output;
            return;
        }
        // Command-line files of the Creator tab are printed at once.
        main_ = test::Spawn({kMainProgram.string(), picture.string()},
                            setup_->dir() / "log/main.out", true);
        if (main_ < 0)
            startError_ = "the installed main program did not start";
    }
    static void TearDownTestSuite() {
        test::StopProcess(main_, true);
        EndAgents();
        delete env_;
        env_ = nullptr;
        delete setup_;
        setup_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(startError_, ""); }

    static PrintSetup& S() { return *setup_; }
    static fs::path CreatorFolder() { return setup_->out("creator"); }
    static std::string Logs() {
        return ReadFileBytes(S().dir() / "log/main.out") +
               ReadFileBytes(S().dir() / "log/error_log");
    }

    static inline PrintSetup* setup_ = nullptr;
    static inline test::ScopedEnv* env_ = nullptr;
    static inline std::string startError_;
    static inline pid_t main_ = -1;
};

// Every part in its folder: programs, private programs, plug-ins, data, the desktop's files,
// the backend in CUPS' program folder (mode 0700) and the autostart entry naming the
// installed agent. The developer tools are not installed.
TEST_F(InstalledLayoutTest, EveryFileIsInItsFolder) {
    const fs::path present[] = {
        kMainProgram,
        kPrivate / "orvel-pdf-helper",
        kAgent,
        kPrivate / "orvel-printer-queue",
        kPrefix / "lib/orvel-pdf-creator-pro/OrvelOCRConsole.so",
        kPrefix / "lib/orvel-pdf-creator-pro/OrvelWindows.so",
        kData / "RecData.bin",
        kData / "Default.pdf",
        kData / "orvel-pdf-printer.ppd",
        kData / "orvel-pdf-creator-pro.oxt",
        kData / "help/index.htm",
        kData / "help/advanced.htm",
        kData / "help/pdfprops.htm",
        kData / "help/ToPdf.htm",
        kData / "help/RightClick.htm",
        kPrefix / "share/applications/orvel-pdf-creator-pro.desktop",
        kPrefix / "share/icons/hicolor/scalable/apps/orvel-pdf-creator-pro.svg",
        kPrefix / "share/man/man1/orvel-pdf-creator-pro.1.gz",
        kPrefix / "lib/libreoffice/share/extensions/orvel-pdf-creator-pro/description.xml",
        kStage / "etc/xdg/autostart/orvel-printer-agent.desktop",
        kBackend,
    };
    for (const fs::path& p : present)
        EXPECT_TRUE(fs::is_regular_file(p)) << p;
    for (const char* tool : {"orvel-convert", "orvel-pdf-tools", "orvel-build-recdata"}) {
        EXPECT_FALSE(fs::exists(kPrefix / "bin" / tool)) << tool;
        EXPECT_FALSE(fs::exists(kPrivate / tool)) << tool;
    }
    struct stat st {};
    ASSERT_EQ(::stat(kBackend.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string entry =
        ReadFileBytes(kStage / "etc/xdg/autostart/orvel-printer-agent.desktop");
    EXPECT_TRUE(Contains(entry, "\nExec=/usr/" INSTALL_PRIVATEDIR "/orvel-printer-agent\n"))
        << entry;
    const std::string desktop =
        ReadFileBytes(kPrefix / "share/applications/orvel-pdf-creator-pro.desktop");
    EXPECT_TRUE(Contains(desktop, "\nExec=orvel-pdf-creator-pro %F\n")) << desktop;
    EXPECT_TRUE(Contains(desktop, "\nMimeType=application/pdf;\n")) << desktop;
}

// The installed queue script added the queue to the print service, on the installed
// backend and printer description.
TEST_F(InstalledLayoutTest, InstalledQueueScriptAddedTheQueue) {
    const std::string device =
        RunCommand({"lpstat", "-h", S().server(), "-v", "OrvelSoft_PDF_Printer"}).output;
    EXPECT_TRUE(Contains(device, "orvel-pdf:/")) << device;
    const std::string printers =
        RunCommand({"lpstat", "-h", S().server(), "-l", "-p", "OrvelSoft_PDF_Printer"}).output;
    EXPECT_TRUE(Contains(printers, "OrvelSoft PDF Printer")) << printers;
}

// The main program's named object exists while it runs: a lock every holder shares.
TEST_F(InstalledLayoutTest, MainProgramHoldsItsNamedObjectWhileItRuns) {
    const fs::path lock = system::RuntimeFolder() / kSetupMutexName;
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0) << "a second holder is kept out";
            ::close(fd);
        }
        if (!held)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(held) << lock << "\n" << Logs();
}

// The picture of the command line is printed by the Creator tab's print task through the
// installed Helper into the tab's output folder.
TEST_F(InstalledLayoutTest, CreatorPrintsThePictureThroughInstalledHelper) {
    const fs::path pdf = CreatorFolder() / "picture.pdf";
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(pdf) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(pdf)) << Logs();
    std::this_thread::sleep_for(500ms);  // the file is renamed into place whole; settle anyway
    const std::string info = RunCommand({"pdfinfo", pdf.string()}).output;
    EXPECT_EQ(InfoField(info, "Pages"), "1") << info;
    EXPECT_EQ(RunCommand({"pdftotext", pdf.string(), "-"}).exitCode, 0);
    EXPECT_GT(DarkPixels(pdf), 20);
}

// The main window started the installed agent, which serves the queue's jobs.
TEST_F(InstalledLayoutTest, MainWindowStartedTheInstalledAgent) {
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
        listening = printer::AgentListener::AgentIsListening();
        if (!listening)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(listening) << Logs();
    EXPECT_FALSE(ProcessesOf(kAgent).empty());
}

// A text file sent with lp arrives as a PDF with the printer's profile: the installed
// backend, agent, main program and Helper found one another.
TEST_F(InstalledLayoutTest, TextFileSentWithLpArrivesAsPdf) {
    const fs::path target = S().out("lp-note.pdf");
    PrintPdfSettings profile;
    profile.description.title = "Installed Layout Note";
    ASSERT_TRUE(profile.LoadSave(true, false));
    {
        CRegistryHelper key(kPdfProfilesKey, true);
        std::string path = target.string();
        ASSERT_TRUE(key.ExchangeString("PrinterOutputPath", path));
    }
    const fs::path note = S().dir() / "note.txt";
    test::WriteFileBytes(note, "Printed from the installed layout\n");
    const std::string id = S().Submit(note, "Installed note");
    ASSERT_NE(id, "");
    const std::string job = S().WaitForJob(id);
    ASSERT_TRUE(fs::exists(target)) << job << Logs();
    EXPECT_FALSE(Contains(job, "cancel")) << job;
    const std::string info = RunCommand({"pdfinfo", target.string()}).output;
    EXPECT_EQ(InfoField(info, "Title"), "Installed Layout Note") << info;
    EXPECT_EQ(InfoField(info, "Pages"), "1") << info;
    // texttopdf's font has no text mapping: pdftotext reads the file, the ink shows the text.
    EXPECT_EQ(RunCommand({"pdftotext", target.string(), "-"}).exitCode, 0);
    EXPECT_GT(DarkPixels(target), 5);
}

}  // namespace
}  // namespace orvel
