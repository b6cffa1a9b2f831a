// The outside PDF tools library bound at run time: a stand-in library with all five tools,
// one without the sign tool, and none at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "core/pdf_tools_library.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// The fixture saves the current folder and restores it in the destructor, because the tools change
// it; the log path and a Documents folder are set up inside the isolated home.
class PdfToolsLibraryTest : public ::testing::Test {
protected:
    PdfToolsLibraryTest() : cwd_(fs::current_path()) {
        env_.Set("FAKE_TOOLS_LOG", (home_.path() / "tools.log").string());
        fs::create_directories(home_.path() / "Documents");
    }
    ~PdfToolsLibraryTest() override { fs::current_path(cwd_); }

    // A missing log file yields no lines.
    std::vector<std::string> LogLines() const {
        std::ifstream in(home_.path() / "tools.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    test::IsolatedHome home_;
    test::ScopedEnv env_;
    fs::path cwd_;
};

TEST_F(PdfToolsLibraryTest, EachToolGetsItsPictureIdAndStartsInTheDocumentsFolder) {
    EPDFToolsLibrary tools;
    tools.Load(FAKE_TOOLS_FULL_DIR);
    ASSERT_TRUE(tools.IsLoaded());
    tools.RunWatermarkTool();
    tools.RunBookmarkTool();
    tools.RunStampTool();
    tools.RunSignTool();
    tools.RunAttachmentTool();
    const std::string docs = DocumentsFolder();
    // Each line holds the tool name, the picture id the binding passes, "zero" for an all-zero
    // rest of the block, and the Documents folder as the current folder.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "watermark 317 zero " + docs, "bookmark 318 zero " + docs,
                              "stamp 327 zero " + docs, "sign 334 zero " + docs,
                              "attachment 333 zero " + docs}));
    EXPECT_EQ(fs::current_path(), fs::path(docs));  // not restored afterwards
    tools.Unload();
    EXPECT_FALSE(tools.IsLoaded());
    // Unloading again, with nothing loaded, must be harmless.
    tools.Unload();  // nothing loaded: nothing to release
}

TEST_F(PdfToolsLibraryTest, LibraryMissingANameOrMissingAltogetherDoesNotBind) {
    // FAKE_TOOLS_FOUR_DIR has a library without the sign tool, and the home folder has no library
    // at all; both must throw the same message and stay unloaded.
    for (const std::string& folder : {std::string(FAKE_TOOLS_FOUR_DIR), home_.path().string()}) {
        EPDFToolsLibrary tools;
        try {
            tools.Load(folder);
            ADD_FAILURE() << "bound from " << folder;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Could not load EPDFTools.dll");
        }
        EXPECT_FALSE(tools.IsLoaded());
        // The run calls do nothing when nothing is bound, which is why the log stays empty.
        tools.RunWatermarkTool();  // nothing bound: nothing runs
        tools.RunSignTool();
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_NE(PdfToolsLibraryMissingText().find("Could not load EPDFTools.dll"), std::string::npos);
}

}  // namespace
}  // namespace orvel
