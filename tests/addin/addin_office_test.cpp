// The office add-in in LibreOffice, end to end: the built extension is installed with the
// install script into a private LibreOffice profile (unopkg), one headless LibreOffice with
// that profile runs the add-in's commands in new Writer, Calc, Impress and Draw documents
// (dispatched through the add-in's protocol, as its toolbar buttons do), and "Save As PDF"
// prints through the private print service of the printer tests, whose agent saves every job
// to "PrinterOutputPath". The PDFs are read back with pdfinfo and pdftotext.
//
// Stand-ins: the main program and xdg-open are small scripts that record their arguments.
// The add-in's test hooks answer its PDF file dialog and record its message boxes and about
// dialog (a headless office closes dialogs at once).
//
// The whole program is one CTest test, so that one LibreOffice and one print service serve
// every case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/print_pdf_settings.h"
#include "core/registry_helper.h"
#include "tests/platform/printer/print_service.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandResult;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;
using test::print_service_detail::Contains;

constexpr char kDriver[] = ORVEL_SOURCE_DIR "/tests/addin/office_driver.py";
constexpr char kPython[] = "/usr/bin/python3";  // Debian's, which has the uno module
constexpr char kOtherQueue[] = "Office_Laser";
constexpr char kWriterAndOthers[] =
    "com.sun.star.text.TextDocument,com.sun.star.sheet.SpreadsheetDocument,"
    "com.sun.star.presentation.PresentationDocument";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Waits for a file that another process writes; false on time-out.
bool WaitForFile(const fs::path& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::error_code ec;
    while (fs::file_size(path, ec) == 0 || ec) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(200ms);  // a writer that is still busy finishes
    return true;
}

// A file for a failure message: its text, or a note that it is not there.
std::string FileForMessage(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? ReadFileBytes(path) : path.filename().string() + ": none\n";
}

// A stand-in program that writes its arguments, one a line, to record.
void WriteRecordingProgram(const fs::path& program, const fs::path& record) {
    WriteFileBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                record.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

// The print service, the add-in installed into a private profile, and LibreOffice.
class AddinSetup {
public:
    AddinSetup()
        : print_(
              {ORVEL_SOURCE_DIR, ORVEL_PRINTER_BACKEND, ORVEL_PRINTER_AGENT, ORVEL_MAIN_STANDIN}) {}
    ~AddinSetup() { StopOffice(); }

    // "" when everything runs, else what went wrong.
    std::string Start() {
        if (std::string error = print_.Start(); !error.empty())
            return error;
        CommandResult other = RunCommand(
            {"lpadmin", "-h", print_.server(), "-p", kOtherQueue, "-E", "-v", "orvel-pdf:/", "-P",
             ORVEL_SOURCE_DIR "/platform/printer/orvel-pdf-printer.ppd"});
        if (other.exitCode == 0)  // the default printer, where a stray job would go
            other = RunCommand({"lpadmin", "-h", print_.server(), "-d", kOtherQueue});
        if (other.exitCode != 0)
            return "a second queue could not be added: " + other.output;

        // LibreOffice's own user: the install script's unopkg refuses a per-user install
        // for root, so under root the office user is "nobody" (tests in CI run as root).
        fs::create_directories(home() / "tmp");
        fs::create_directories(stubs());
        if (::geteuid() == 0 && (::chown(home().c_str(), 65534, 65534) != 0 ||
                                 ::chown((home() / "tmp").c_str(), 65534, 65534) != 0))
            return "the office user's home could not be given to nobody";
        WriteRecordingProgram(mainProgram(), mainProgramRecord());
        WriteRecordingProgram(stubs() / "xdg-open", xdgOpenRecord());

        CommandResult install = AsOfficeUser(
            {ORVEL_SOURCE_DIR "/scripts/install-addin.sh", "add", "--oxt", ORVEL_ADDIN_OXT,
             "--program", mainProgram().string(), "--profile", profile().string()});
        if (install.exitCode != 0)
            return "the install script failed: " + install.output;
        listing_ =
            AsOfficeUser({"unopkg", "list", "-env:UserInstallation=file://" + profile().string()});
        return StartOffice();
    }

    // A program run as the office user, in its environment.
    CommandResult AsOfficeUser(std::vector<std::string> argv, int timeout = 180) {
        std::vector<std::string> full{"env", "HOME=" + home().string(),
                                      "XDG_CONFIG_HOME=" + (home() / "config").string(),
                                      "TMPDIR=" + (home() / "tmp").string()};
        if (::geteuid() == 0)
            full.insert(full.end(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        full.insert(full.end(), argv.begin(), argv.end());
        return RunCommand(full, timeout);
    }

    // Runs office_driver.py against the running office; its output.
    CommandResult Driver(std::vector<std::string> args) {
        std::vector<std::string> argv{kPython, kDriver, pipeName()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, 180);
    }

    test::PrintSetup& print() { return print_; }
    fs::path dir() const { return print_.dir(); }
    fs::path home() const { return dir() / "office-home"; }
    fs::path profile() const { return home() / "profile"; }
    fs::path stubs() const { return dir() / "stubs"; }
    fs::path mainProgram() const { return stubs() / "orvel-pdf-creator-pro"; }
    fs::path mainProgramRecord() const { return dir() / "main-program-args.txt"; }
    fs::path xdgOpenRecord() const { return dir() / "xdg-open-args.txt"; }
    fs::path addinLog() const { return dir() / "addin-log.txt"; }
    fs::path pickAnswer() const { return dir() / "pick.txt"; }
    // What `unopkg list` said of the profile after the install.
    const CommandResult& listing() const { return listing_; }

private:
    // The office's pipe is a socket in the system's /tmp: its name comes from the run's own
    // folder, which no other run (nor an office left over from a run that died) can hold.
    std::string pipeName() const { return "orvel-addin-" + dir().filename().string(); }

    std::string StartOffice() {
        const std::string path = stubs().string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
        // Nothing of the desktop session the tests may run in: no session bus, no
        // display (the print service's environment has none).
        std::vector<std::string> argv{"/usr/bin/env",
                                      "-u",
                                      "DBUS_SESSION_BUS_ADDRESS",
                                      "-u",
                                      "SESSION_MANAGER",
                                      "HOME=" + home().string(),
                                      "XDG_CONFIG_HOME=" + (home() / "config").string(),
                                      "PATH=" + path,
                                      "CUPS_SERVER=" + print_.server(),
                                      "ORVEL_ADDIN_TEST_LOG=" + addinLog().string(),
                                      "ORVEL_ADDIN_TEST_PICK=" + pickAnswer().string(),
                                      "soffice",
                                      "-env:UserInstallation=file://" + profile().string(),
                                      "--headless",
                                      "--invisible",
                                      "--norestore",
                                      "--nologo",
                                      "--nodefault",
                                      "--nolockcheck",
                                      "--accept=pipe,name=" + pipeName() + ";urp;"};
        office_ = test::Spawn(argv, dir() / "office.log", true);
        if (office_ < 0)
            return "LibreOffice could not be started";
        const auto end = std::chrono::steady_clock::now() + 180s;
        while (std::chrono::steady_clock::now() < end) {
            if (Driver({"ping"}).exitCode == 0)
                return {};
            std::this_thread::sleep_for(1s);
        }
        return "LibreOffice did not answer: " + ReadFileBytes(dir() / "office.log");
    }

    void StopOffice() {
        if (office_ <= 0)
            return;
        Driver({"quit"});
        test::StopProcess(office_, true);
    }

    test::PrintSetup print_;
    pid_t office_ = -1;
    CommandResult listing_;
};

// The printer's automatic output path ("" clears it).
void SetPrinterOutputPath(const std::string& path) {
    CRegistryHelper key(kPdfProfilesKey, true);
    std::string value = path;
    ASSERT_TRUE(key.ExchangeString("PrinterOutputPath", value));
}

std::string InfoField(const std::string& info, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("(^|\n)" + key + ": *([^\n]*)")))
        return {};
    return m[2];
}

class AddinOfficeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_ = new AddinSetup;
        startError_ = setup_->Start();
    }
    static void TearDownTestSuite() {
        delete setup_;
        setup_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(startError_, "");
        for (const fs::path& f :
             {S().addinLog(), S().pickAnswer(), S().mainProgramRecord(), S().xdgOpenRecord()})
            fs::remove(f);
        SetPrinterOutputPath("");
    }
    // No command of the add-in failed inside the office (its failures go to the office's
    // output, where a message box or dialog that could not be made would show).
    void TearDown() override {
        const std::string log = ReadFileBytes(S().dir() / "office.log");
        EXPECT_FALSE(Contains(log, "Traceback")) << log;
    }
    static AddinSetup& S() { return *setup_; }

    // Runs one add-in command in a new document; the driver's output lines.
    static std::vector<std::string> Run(const std::string& kind, const std::string& command,
                                        std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"run", kind, command};
        args.insert(args.end(), extra.begin(), extra.end());
        CommandResult r = S().Driver(args);
        EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << "; " << r.output;
        return Lines(r.output);
    }

    static inline AddinSetup* setup_ = nullptr;
    static inline std::string startError_;
};

TEST_F(AddinOfficeTest, InstalledExtensionIsListedWithItsToolbarMenuAndImages) {
    const CommandResult& list = S().listing();
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_TRUE(Contains(list.output, "Identifier: com.orvelsoft.Ambrel")) << list.output;
    EXPECT_TRUE(Contains(list.output, "ambrel_connect.py\n      is registered: yes"))
        << list.output;
    EXPECT_EQ(ReadFileBytes(S().home() / "config/orvel/office-addin.conf"),
              "# Written by install-addin.sh\nMainProgram=" +
                  fs::canonical(S().mainProgram()).string() + "\n");

    CommandResult ui = S().Driver({"toolbar"});
    ASSERT_EQ(ui.exitCode, 0) << ui.output;
    // The group "Open" ("Open PDF" in Writer only), a separator, the group "Help"; the same
    // entries in the toolbar and in the menu.
    const std::string all = kWriterAndOthers;
    const std::vector<std::string> entries{
        "Open PDF|vnd.orvelsoft.ambrel:OnOpenPdf|com.sun.star.text.TextDocument",
        "Save As PDF|vnd.orvelsoft.ambrel:OnSavePdf|" + all,
        "|private:separator|" + all,
        "About|vnd.orvelsoft.ambrel:OnAbout|" + all,
        "Help|vnd.orvelsoft.ambrel:OnHelp|" + all,
    };
    std::vector<std::string> expected;
    for (const char* where : {"toolbar ", "menu "})
        for (const std::string& e : entries)
            expected.push_back(where + e);
    std::vector<std::string> actual;
    for (const std::string& line : Lines(ui.output)) {
        if (line.starts_with("toolbar ") || line.starts_with("menu "))
            actual.push_back(line);
    }
    std::stable_sort(actual.begin(), actual.end(), [](const std::string& a, const std::string& b) {
        return a.starts_with("toolbar ") && b.starts_with("menu ");
    });
    EXPECT_EQ(actual, expected) << ui.output;
    EXPECT_TRUE(Contains(ui.output, "menutitle Orvel PDF Creator Pro|" + all)) << ui.output;
    // Every button has its picture, and the pictures are in the package.
    for (const char* image : {"open_pdf", "save_as_pdf", "about", "help"})
        EXPECT_TRUE(std::regex_search(
            ui.output, std::regex(std::string("image vnd\\.orvelsoft\\.ambrel:On\\w+\\|"
                                              "\\S+\\.oxt/icons/") +
                                  image + "_26\\.png")))
            << image << "\n"
            << ui.output;
    CommandResult zip = RunCommand({"unzip", "-l", ORVEL_ADDIN_OXT});
    for (const char* png : {"open_pdf_16.png", "save_as_pdf_26.png", "about_26.png", "help_16.png"})
        EXPECT_TRUE(Contains(zip.output, std::string("icons/") + png)) << zip.output;
}

// "Save As PDF" prints the document to the virtual printer, whose agent saves the job where
// "PrinterOutputPath" says; the document is left without unsaved changes.
TEST_F(AddinOfficeTest, SaveAsPdfPrintsTheDocumentToTheVirtualPrinter) {
    struct Case {
        const char* kind;
        std::vector<std::string> texts;  // one page, sheet or slide each
        int pages;
        std::vector<std::string> printed;     // found in the PDF's text
        std::vector<std::string> notPrinted;  // not found in it
    };
    const Case cases[] = {
        {"writer",
         {"First page of the letter", "Second page of the letter"},
         2,
         {"First page of the letter", "Second page of the letter"},
         {}},
        // Calc prints the selected sheet only.
        {"calc",
         {"Selected sheet figures", "Other sheet figures"},
         1,
         {"Selected sheet figures"},
         {"Other sheet figures"}},
        {"impress", {"Opening slide", "Closing slide"}, 2, {"Opening slide", "Closing slide"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path target = S().print().out(std::string(c.kind) + ".pdf");
        SetPrinterOutputPath(target.string());
        const std::vector<std::string> out = Run(c.kind, "OnSavePdf", c.texts);

        ASSERT_TRUE(WaitForFile(target, 120s))
            << FileForMessage(S().dir() / "log/agent.out")
            << FileForMessage(S().dir() / "office.log") << FileForMessage(S().addinLog());
        const std::string info = RunCommand({"pdfinfo", target.string()}).output;
        EXPECT_EQ(InfoField(info, "Pages"), std::to_string(c.pages)) << info;
        const std::string text = RunCommand({"pdftotext", target.string(), "-"}).output;
        for (const std::string& t : c.printed)
            EXPECT_TRUE(Contains(text, t)) << t << " in:\n" << text;
        for (const std::string& t : c.notPrinted)
            EXPECT_FALSE(Contains(text, t)) << t << " in:\n" << text;
        EXPECT_EQ(out, std::vector<std::string>{"modified 0"});
        EXPECT_FALSE(fs::exists(S().addinLog())) << ReadFileBytes(S().addinLog());
    }
}

// Hosts other than Writer, Calc and Impress are refused with the add-in's message; About
// shows the product's name and version; Help opens the help page of the main program's
// layout.
TEST_F(AddinOfficeTest, MessagesAboutAndHelp) {
    Run("draw", "OnSavePdf", {"A drawing"});
    Run("calc", "OnAbout");
    EXPECT_EQ(ReadFileBytes(S().addinLog()),
              "MESSAGE error|Error - not supported|The application does not support this "
              "toolbar\n"
              "ABOUT About Orvel PDF Creator Pro|Orvel PDF Creator Pro 6.3.0.467|"
              "Copyright (C) Orvel Soft. All rights reserved.\n");

    Run("impress", "OnHelp");
    ASSERT_TRUE(WaitForFile(S().xdgOpenRecord(), 30s));
    const fs::path help =
        fs::canonical(S().stubs()).parent_path() / "share/orvel-pdf-creator-pro/help/index.htm";
    EXPECT_EQ(ReadFileBytes(S().xdgOpenRecord()), help.string() + "\n");
}

// "Open PDF" hands the chosen PDF to the main program with "-w" as one argument, however it
// is spelt; a cancelled dialog starts nothing.
TEST_F(AddinOfficeTest, OpenPdfStartsTheMainProgramWithTheChosenFile) {
    const fs::path pdf = S().dir() / "report \"final\" $(date) 'q3'.pdf";
    test::PdfBuilder builder;
    builder.addStandardFont("F1", "Helvetica");
    builder.addPage("BT /F1 24 Tf 72 700 Td (Quarterly report) Tj ET");
    builder.save(pdf);

    WriteFileBytes(S().pickAnswer(), pdf.string() + "\n");
    Run("writer", "OnOpenPdf");
    ASSERT_TRUE(WaitForFile(S().mainProgramRecord(), 30s))
        << ReadFileBytes(S().dir() / "office.log");
    EXPECT_EQ(ReadFileBytes(S().mainProgramRecord()), "-w\n" + pdf.string() + "\n");

    fs::remove(S().mainProgramRecord());
    WriteFileBytes(S().pickAnswer(), "\n");
    Run("writer", "OnOpenPdf");
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(fs::exists(S().mainProgramRecord()));
    EXPECT_FALSE(fs::exists(S().addinLog()));
}

// Without the virtual printer, Writer says so and Calc and Impress do nothing, as their
// printing failures are not reported; nothing is printed elsewhere. The queue is added back.
TEST_F(AddinOfficeTest, SaveAsPdfWithoutTheVirtualPrinter) {
    const fs::path target = S().print().out("no-printer.pdf");
    SetPrinterOutputPath(target.string());
    ASSERT_EQ(
        RunCommand({"lpadmin", "-h", S().print().server(), "-x", "OrvelSoft_PDF_Printer"}).exitCode,
        0);
    Run("calc", "OnSavePdf", {"Figures"});
    Run("impress", "OnSavePdf", {"Slide"});
    EXPECT_FALSE(fs::exists(S().addinLog())) << ReadFileBytes(S().addinLog());
    Run("writer", "OnSavePdf", {"Letter"});
    EXPECT_EQ(ReadFileBytes(S().addinLog()),
              "MESSAGE error|Orvel PDF Creator Pro|Could not find OrvelSoft PDF Printer. Close MS "
              "Word and reinstall Orvel PDF Creator Pro.\n");
    const std::string jobs =
        RunCommand({"lpstat", "-h", S().print().server(), "-W", "all", "-o"}).output;
    EXPECT_FALSE(Contains(jobs, kOtherQueue)) << jobs;
    EXPECT_EQ(S().print().QueueScript("add").exitCode, 0);
    EXPECT_FALSE(fs::exists(target));
}

// The install script refuses what it cannot install and then writes no configuration.
TEST(InstallAddinScriptTest, RefusesWhatItCannotInstall) {
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // the user nobody writes there under root
    const std::string script = ORVEL_SOURCE_DIR "/scripts/install-addin.sh";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool asRoot;  // run as root (else as nobody when the test runs as root)
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"package not built",
         {"add", "--oxt", "/nonexistent/addin.oxt", "--program", "/bin/true"},
         false,
         1,
         "is not built"},
        {"no main program",
         {"add", "--oxt", ORVEL_ADDIN_OXT, "--program", "/nonexistent/prog"},
         false,
         1,
         "main program was not found"},
        {"unknown option", {"add", "--everyone"}, false, 2, "unknown option"},
        {"root without --shared",
         {"add", "--oxt", ORVEL_ADDIN_OXT, "--program", "/bin/true"},
         true,
         2,
         "only with --shared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0)
            continue;
        std::vector<std::string> argv{"env", "HOME=" + dir.path().string(),
                                      "XDG_CONFIG_HOME=" + (dir / "config").string()};
        if (::geteuid() == 0 && !c.asRoot)
            argv.insert(argv.end(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        argv.push_back(script);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult r = RunCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
        EXPECT_FALSE(fs::exists(dir / "config/orvel/office-addin.conf"));
    }
}

}  // namespace
}  // namespace orvel
