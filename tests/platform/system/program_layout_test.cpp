// The program layout: which folder every program, plug-in and data file is looked for in,
// for programs of an installed prefix and of the build tree's one folder; and the built
// programs, plug-ins and data where the layout of the build's program folder says.
#include "platform/system/program_layout.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;

struct LayoutCase {
    const char* name;
    const char* programFolder;    // below the case's temporary folder
    bool privateFolderExists;     // <tmp>/usr/libexec/orvel-pdf-creator-pro made
    // The expected value of installed().
    bool installed;
    const char* mainProgram;      // expected, below the temporary folder
    // Expected helper path below the temporary folder; the printer agent is expected in the same
    // folder.
    const char* helper;
    const char* plugin;
    // Expected data folder; DataFile names a file in it and HelpPage a file in its help subfolder.
    const char* data;
};

// Only usr/bin with usr/libexec/orvel-pdf-creator-pro beside it, or that private folder itself,
// counts as installed. The helper then lives in libexec, the plug-in in
// usr/lib/orvel-pdf-creator-pro and the data in usr/share. Any other folder keeps the programs and
// plug-ins together, while data goes to share beside the folder's parent: opt/orvel gives
// opt/share.
const LayoutCase kCases[] = {
    {"BuildTreeKeepsEverythingInOneFolder", "build/bin", false, false,
     "build/bin/orvel-pdf-creator-pro", "build/bin/orvel-pdf-helper",
     "build/bin/OrvelOCRConsole.so", "build/share/orvel-pdf-creator-pro"},
    {"InstalledMainProgramFindsThePrivateFolder", "usr/bin", true, true,
     "usr/bin/orvel-pdf-creator-pro", "usr/libexec/orvel-pdf-creator-pro/orvel-pdf-helper",
     "usr/lib/orvel-pdf-creator-pro/OrvelOCRConsole.so", "usr/share/orvel-pdf-creator-pro"},
    {"InstalledPrivateProgramFindsTheMainProgram", "usr/libexec/orvel-pdf-creator-pro", true,
     true, "usr/bin/orvel-pdf-creator-pro",
     "usr/libexec/orvel-pdf-creator-pro/orvel-pdf-helper",
     "usr/lib/orvel-pdf-creator-pro/OrvelOCRConsole.so", "usr/share/orvel-pdf-creator-pro"},
    {"BinFolderWithoutPrivateFolderIsOneFolder", "usr/bin", false, false,
     "usr/bin/orvel-pdf-creator-pro", "usr/bin/orvel-pdf-helper",
     "usr/bin/OrvelOCRConsole.so", "usr/share/orvel-pdf-creator-pro"},
    {"FolderOfAnyOtherNameIsOneFolder", "opt/orvel", true, false,
     "opt/orvel/orvel-pdf-creator-pro", "opt/orvel/orvel-pdf-helper",
     "opt/orvel/OrvelOCRConsole.so", "opt/share/orvel-pdf-creator-pro"},
};

// gtest prints a parameter with this, so a failure shows only the case name.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProgramLayoutCases, EveryLookupGoesToItsFolder) {
    const LayoutCase& c = GetParam();
    test::TempDir dir;
    fs::create_directories(dir / c.programFolder);
    // The private folder exists only in the cases that say so; usr/bin without it is one folder.
    if (c.privateFolderExists)
        fs::create_directories(dir / "usr/libexec/orvel-pdf-creator-pro");

    const ProgramLayout layout = ProgramLayout::ForProgramFolder(dir / c.programFolder);
    EXPECT_EQ(layout.installed(), c.installed);
    EXPECT_EQ(layout.Program(SystemProgram::Main), dir / c.mainProgram);
    EXPECT_EQ(layout.Program(SystemProgram::Helper), dir / c.helper);
    // Only the folder of the printer agent is checked, and only the file name of the error
    // reporter below.
    EXPECT_EQ(layout.Program(SystemProgram::PrinterAgent).parent_path(),
              (dir / c.helper).parent_path());
    EXPECT_EQ(layout.Program(SystemProgram::ErrorReporter).filename(), "orvel-error-report");
    EXPECT_EQ(layout.Plugin("OrvelOCRConsole.so"), dir / c.plugin);
    EXPECT_EQ(layout.DataFile("RecData.bin"), dir / c.data / "RecData.bin");
    // Help pages are in a help folder inside the data folder.
    EXPECT_EQ(layout.HelpPage("ToPdf.htm"), dir / c.data / "help/ToPdf.htm");
}

// The test names come from the case names, so each one must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Folders, ProgramLayoutCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramLayout, TrailingSlashAndDotsDoNotChangeTheLayout) {
    test::TempDir dir;
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "usr/libexec/orvel-pdf-creator-pro");
    const ProgramLayout layout =
        ProgramLayout::ForProgramFolder(dir.path().string() + "/usr/./libexec/orvel-pdf-creator-pro/");
    EXPECT_TRUE(layout.installed());
    EXPECT_EQ(layout.Program(SystemProgram::Main), dir / "usr/bin/orvel-pdf-creator-pro");
}

#ifdef ORVEL_BUILD_PROGRAM_DIR
// The build tree: what the layout of its program folder names is there.
TEST(ProgramLayout, BuildTreeHoldsEveryProgramPluginAndDataFileWhereTheLayoutSays) {
    // Built only when the build defines ORVEL_BUILD_PROGRAM_DIR, the build tree's program folder.
    const ProgramLayout layout = ProgramLayout::ForProgramFolder(ORVEL_BUILD_PROGRAM_DIR);
    EXPECT_FALSE(layout.installed());
    for (SystemProgram p :
         {SystemProgram::Main, SystemProgram::Helper, SystemProgram::PrinterAgent})
        EXPECT_TRUE(fs::is_regular_file(layout.Program(p))) << layout.Program(p);
    EXPECT_TRUE(fs::is_regular_file(layout.Plugin("OrvelOCRConsole.so")));
    // The layout must point at files that are really present there, not only at correctly formed
    // paths.
    for (const char* data : {"RecData.bin", "Default.pdf"})
        EXPECT_TRUE(fs::is_regular_file(layout.DataFile(data))) << data;
    for (const char* page : {"index.htm", "advanced.htm", "pdfprops.htm", "ToPdf.htm",
                             "RightClick.htm"})
        EXPECT_TRUE(fs::is_regular_file(layout.HelpPage(page))) << page;
}
#endif

}  // namespace
}  // namespace orvel::system
