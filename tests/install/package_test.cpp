// The Debian package, built once by the fixture "debian_package" (cpack -G DEB): its file
// list and modes, its control fields, lintian's verdict, and its maintainer scripts run
// against a private print service (CUPS_SERVER): configuring adds the queue, removing and
// purging take it away, an upgrade keeps it, and without a running CUPS the configuration
// still succeeds and says how to add the queue.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "tests/platform/printer/print_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::PrintSetup;
using test::ReadFileBytes;
using test::RunCommand;
using test::print_service_detail::Contains;

constexpr char kQueueScript[] = "/usr/" INSTALL_PRIVATEDIR "/orvel-printer-queue";

fs::path PackageFile() {
    for (const auto& e : fs::directory_iterator(PACKAGE_DIR))
        if (e.path().extension() == ".deb")
            return e.path();
    return {};
}

// "./usr/bin/x" -> "-rwxr-xr-x root/root" for every entry of the package.
std::map<std::string, std::string> FileList(const fs::path& deb) {
    std::map<std::string, std::string> files;
    std::istringstream in(RunCommand({"dpkg-deb", "-c", deb.string()}).output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        files[path] = mode + " " + owner;
    }
    return files;
}

class DebianPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        deb_ = new fs::path(PackageFile());
        control_ = new test::TempDir;
        tree_ = new test::TempDir;
        if (deb_->empty())
            return;
        RunCommand({"dpkg-deb", "-e", deb_->string(), control_->path().string()});
        RunCommand({"dpkg-deb", "-x", deb_->string(), tree_->path().string()});
    }
    static void TearDownTestSuite() {
        delete deb_;
        delete control_;
        delete tree_;
    }
    void SetUp() override { ASSERT_FALSE(deb_->empty()) << "no package in " << PACKAGE_DIR; }

    // A maintainer script of the package, changed only to run the queue script of the
    // unpacked tree; its exit code and output.
    static test::CommandResult RunMaintainerScript(const std::string& name,
                                                   const std::string& argument) {
        std::string script = ReadFileBytes(control_->path() / name);
        const size_t at = script.find(kQueueScript);
        if (at != std::string::npos)
            script.replace(at, std::strlen(kQueueScript),
                           (tree_->path() / std::string(kQueueScript).substr(1)).string());
        const fs::path copy = control_->path() / (name + ".run");
        test::WriteFileBytes(copy, script);
        return RunCommand({"/bin/sh", copy.string(), argument});
    }

    static inline fs::path* deb_ = nullptr;
    static inline test::TempDir* control_ = nullptr;
    static inline test::TempDir* tree_ = nullptr;
};

// The layout of the install rules, owned by root, with the backend at mode 0700; nothing of
// the build tree and none of the developer tools.
TEST_F(DebianPackageTest, FileListHoldsTheInstalledLayout) {
    const std::map<std::string, std::string> files = FileList(*deb_);
    const std::string program = "-rwxr-xr-x root/root", data = "-rw-r--r-- root/root";
    const std::pair<std::string, std::string> expected[] = {
        {"./usr/bin/orvel-pdf-creator-pro", program},
        {"./usr/" INSTALL_PRIVATEDIR "/orvel-pdf-helper", program},
        {"./usr/" INSTALL_PRIVATEDIR "/orvel-printer-agent", program},
        {"./usr/" INSTALL_PRIVATEDIR "/orvel-printer-queue", program},
        {"./usr/lib/orvel-pdf-creator-pro/OrvelOCRConsole.so", data},
        {"./usr/lib/orvel-pdf-creator-pro/OrvelWindows.so", data},
        {"./usr/lib/cups/backend/orvel-pdf", "-rwx------ root/root"},
        {"./usr/" INSTALL_DATADIR "/RecData.bin", data},
        {"./usr/" INSTALL_DATADIR "/Default.pdf", data},
        {"./usr/" INSTALL_DATADIR "/orvel-pdf-printer.ppd", data},
        {"./usr/" INSTALL_DATADIR "/help/index.htm", data},
        {"./usr/" INSTALL_DATADIR "/help/advanced.htm", data},
        {"./usr/" INSTALL_DATADIR "/help/pdfprops.htm", data},
        {"./usr/" INSTALL_DATADIR "/help/ToPdf.htm", data},
        {"./usr/" INSTALL_DATADIR "/help/RightClick.htm", data},
        {"./usr/share/applications/orvel-pdf-creator-pro.desktop", data},
        {"./usr/share/icons/hicolor/scalable/apps/orvel-pdf-creator-pro.svg", data},
        {"./usr/share/man/man1/orvel-pdf-creator-pro.1.gz", data},
        {"./usr/share/doc/orvel-pdf-creator-pro/copyright", data},
        {"./usr/share/doc/orvel-pdf-creator-pro/changelog.gz", data},
        {"./usr/lib/libreoffice/share/extensions/orvel-pdf-creator-pro/description.xml", data},
        {"./etc/xdg/autostart/orvel-printer-agent.desktop", data},
    };
    for (const auto& [path, mode] : expected) {
        const auto it = files.find(path);
        ASSERT_NE(it, files.end()) << path;
        EXPECT_EQ(it->second, mode) << path;
    }
    for (const auto& [path, mode] : files) {
        EXPECT_TRUE(Contains(mode, "root/root")) << path;
        for (const char* tool : {"orvel-convert", "orvel-pdf-tools", "orvel-build-recdata"})
            EXPECT_FALSE(path.ends_with(std::string("/") + tool)) << path;
        EXPECT_FALSE(Contains(path, "__pycache__")) << path;
    }
    const std::string entry =
        ReadFileBytes(tree_->path() / "etc/xdg/autostart/orvel-printer-agent.desktop");
    EXPECT_TRUE(Contains(entry, "\nExec=/usr/" INSTALL_PRIVATEDIR "/orvel-printer-agent\n"))
        << entry;
}

// The libraries' packages come from the programs; the print service, its tools and the
// data the programs read are declared; LibreOffice and the OCR data are recommended.
TEST_F(DebianPackageTest, ControlDeclaresTheRunTimeDependencies) {
    const std::string depends = RunCommand({"dpkg-deb", "-f", deb_->string(), "Depends"}).output;
    for (const char* p :
         {"libqt6widgets6", "libqpdf", "libcairo2", "libtesseract5", "libcurl4", "cups-daemon",
          "cups-client", "xdg-utils", "poppler-data", "fonts-urw-base35"})
        EXPECT_TRUE(Contains(depends, p)) << p << " in " << depends;
    const std::string recommends =
        RunCommand({"dpkg-deb", "-f", deb_->string(), "Recommends"}).output;
    for (const char* p : {"libreoffice-writer", "libreoffice-calc", "libreoffice-impress",
                          "python3-uno", "tesseract-ocr-eng"})
        EXPECT_TRUE(Contains(recommends, p)) << p << " in " << recommends;
    EXPECT_EQ(ReadFileBytes(control_->path() / "conffiles"),
              "/etc/xdg/autostart/orvel-printer-agent.desktop\n");
}

TEST_F(DebianPackageTest, LintianReportsNoErrors) {
    const test::CommandResult r =
        RunCommand({"lintian", "--fail-on", "error", deb_->string()}, 600);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Contains(r.output, "\nE: ") || r.output.starts_with("E: ")) << r.output;
}

// The maintainer scripts against a private print service: the queue is added when the
// package is configured, kept on upgrade, removed with the package and on purge.
TEST_F(DebianPackageTest, MaintainerScriptsAddAndRemoveTheQueue) {
    const fs::path queueScript = tree_->path() / std::string(kQueueScript).substr(1);
    PrintSetup service({ORVEL_SOURCE_DIR,
                        (tree_->path() / "usr/lib/cups/backend/orvel-pdf").string(), "", "",
                        queueScript.string()});
    ASSERT_EQ(service.Start(), "");
    test::ScopedEnv env;
    env.Set("CUPS_SERVER", service.server());
    auto queueExists = [&] {
        return RunCommand({"lpstat", "-p", "OrvelSoft_PDF_Printer"}).exitCode == 0;
    };
    ASSERT_TRUE(queueExists());

    test::CommandResult r = RunMaintainerScript("prerm", "remove");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(queueExists()) << "removing the package removes the queue";

    r = RunMaintainerScript("postinst", "configure");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(queueExists()) << "configuring adds the queue: " << r.output;
    const std::string device = RunCommand({"lpstat", "-v", "OrvelSoft_PDF_Printer"}).output;
    EXPECT_TRUE(Contains(device, "orvel-pdf:/")) << device;

    r = RunMaintainerScript("prerm", "upgrade");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(queueExists()) << "an upgrade keeps the queue";

    r = RunMaintainerScript("postrm", "purge");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(queueExists()) << "purging removes the queue";

    // No print service at this address: the configuration succeeds and says what to run.
    env.Set("CUPS_SERVER",
            "127.0.0.1:" + std::to_string(test::print_service_detail::FreeLoopbackPort()));
    r = RunMaintainerScript("postinst", "configure");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CUPS is not running")) << r.output;
    EXPECT_TRUE(Contains(r.output, "orvel-printer-queue add")) << r.output;
}

}  // namespace
}  // namespace orvel
