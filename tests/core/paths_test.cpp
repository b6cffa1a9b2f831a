/*
 * Checks the path helpers. It covers pure string operations on paths, MakeUnique's numbering,
 * PDF-file detection, private temp files with TempFileGuard, the data folders under an isolated
 * home, and read and write checks that report through a scripted prompt. Filesystem cases run
 * inside a TempDir or IsolatedHome, so each starts empty.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <regex>
#include <string>

#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

TEST(PathHelpersTest, PureOperations) {
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // Each result is computed while the array is built, then the loop compares them, with c.what
    // naming any case that fails.
    const Case cases[] = {
        {"file name", std::string(FindFileName("/out/a.b/c.pdf")), "c.pdf"},
        {"file name without folder", std::string(FindFileName("c.pdf")), "c.pdf"},
        {"file name of folder path", std::string(FindFileName("/out/")), ""},
        {"extension", std::string(FindExtension("/out/a.b/c.PDF")), ".PDF"},
        {"no extension, dotted folder", std::string(FindExtension("/out/a.b/readme")), ""},
        {"hidden file", std::string(FindExtension("/home/u/.profile")), ""},
        {"double extension", std::string(FindExtension("x.tar.gz")), ".gz"},
        {"rename extension", RenameExtension("/in/a.pdf", ".doc"), "/in/a.doc"},
        {"rename without extension", RenameExtension("/in/a", ".doc"), "/in/a.doc"},
        {"add extension", AddExtension("/in/a", ".pdf"), "/in/a.pdf"},
        {"add keeps existing", AddExtension("/in/a.txt", ".pdf"), "/in/a.txt"},
        {"remove extension", RemoveExtension("/in/a.b/c.pdf"), "/in/a.b/c"},
        {"remove file spec", RemoveFileSpec("/in/sub/a.pdf"), "/in/sub"},
        {"remove file spec at root", RemoveFileSpec("/a.pdf"), "/"},
        {"add slash", AddTrailingSlash("/in"), "/in/"},
        {"add slash once", AddTrailingSlash("/in/"), "/in/"},
        {"remove slash", RemoveTrailingSlash("/in//"), "/in"},
        {"remove slash keeps root", RemoveTrailingSlash("/"), "/"},
        {"append", AppendPath("/in", "a.pdf"), "/in/a.pdf"},
        {"append to slash", AppendPath("/in/", "/a.pdf"), "/in/a.pdf"},
        {"quote spaces", QuoteSpaces("/My Files/a.pdf"), "\"/My Files/a.pdf\""},
        {"no quotes needed", QuoteSpaces("/in/a.pdf"), "/in/a.pdf"},
        {"parent", ToParentFolder("/in/sub/"), "/in"},
        {"parent of root", ToParentFolder("/"), "/"},
        {"make path", MakePath("/out", "a", ".doc"), "/out/a.doc"},
        {"make path adds dot", MakePath("/out", "a", "doc"), "/out/a.doc"},
        {"valid file name", MakeValidFileName("a:b*c?\"d\""), "a_b_c_'d'"},
        {"valid file name all", MakeValidFileName("/\\<>|x"), "_____x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_TRUE(IsRoot("/"));
    EXPECT_FALSE(IsRoot("/in"));
    EXPECT_FALSE(IsRoot(""));
    auto split = SplitPath("/out/sub/a.b.pdf");
    EXPECT_EQ(split.folder, "/out/sub");
    EXPECT_EQ(split.name, "a.b");
    EXPECT_EQ(split.ext, ".pdf");
}

TEST(PathHelpersTest, MakeUniqueCountsPastExistingNames) {
    test::TempDir dir;
    std::string a = (dir / "a.doc").string();
    // A name nothing occupies comes back unchanged.
    EXPECT_EQ(MakeUnique(a), a);  // nothing there yet
    test::WriteFileBytes(dir / "a.doc", "x");
    test::WriteFileBytes(dir / "a(1).doc", "x");
    // Counting starts at (1) and skips every taken name: with a.doc and a(1).doc present, the
    // result is a(2).doc. The counter goes before the extension, or at the end when there is none.
    EXPECT_EQ(MakeUnique(a), (dir / "a(2).doc").string());
    test::WriteFileBytes(dir / "readme", "x");
    EXPECT_EQ(MakeUnique((dir / "readme").string()), (dir / "readme(1)").string());
    std::filesystem::create_directory(dir / "folder.pdf");
    // A folder occupies a name just like a file.
    EXPECT_EQ(MakeUnique((dir / "folder.pdf").string()), (dir / "folder(1).pdf").string());
    // A link takes its name, also one that leads nowhere (planted by another user in a
    // shared folder, it could not be replaced).
    std::filesystem::create_symlink(dir / "missing", dir / "planted.pdf");
    // A dangling link counts as existing, so MakeUnique moves past it instead of reusing its name.
    EXPECT_TRUE(PathExists((dir / "planted.pdf").string()));
    EXPECT_EQ(MakeUnique((dir / "planted.pdf").string()), (dir / "planted(1).pdf").string());
}

TEST(PathHelpersTest, IsExistingPdfFile) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "X.PDF", "%PDF");
    test::WriteFileBytes(dir / "y.pdfx", "%PDF");
    std::filesystem::create_directory(dir / "x.pdf");
    EXPECT_TRUE(IsExistingPdfFile((dir / "X.PDF").string()));
    // The extension check ignores case, but the path must be a regular file ending exactly in
    // ".pdf": a folder, ".pdfx" and a missing path all fail.
    EXPECT_FALSE(IsExistingPdfFile((dir / "x.pdf").string()));
    EXPECT_FALSE(IsExistingPdfFile((dir / "y.pdfx").string()));
    EXPECT_FALSE(IsExistingPdfFile((dir / "missing.pdf").string()));
}

TEST(PathHelpersTest, UniqueTempFilesAreNewPrivateFiles) {
    test::IsolatedHome home;
    std::string first = CreateUniqueTempFile();
    std::string second = CreateUniqueTempFile();
    EXPECT_NE(first, second);
    EXPECT_EQ(RemoveFileSpec(first), TempFolder());
    // Names are "__", eight uppercase hex digits and "__", placed directly in TempFolder.
    EXPECT_TRUE(std::regex_match(std::string(FindFileName(first)), std::regex("__[0-9A-F]{8}__")));
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // Only the owner may read and write the new file: permission bits 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    { TempFileGuard guard(first); }
    EXPECT_FALSE(PathExists(first));
    TempFileGuard kept(second);
    kept.Release();
    EXPECT_TRUE(PathExists(second));
}

TEST(PathHelpersTest, FoldersFollowTheXdgPlaces) {
    test::IsolatedHome home;
    // Under the isolated home, the documents folder is home itself, and the data folder is created
    // under home/data.
    EXPECT_EQ(DocumentsFolder(), home.path().string());
    EXPECT_EQ(AppDataFolder(), (home.path() / "data" / "Orvel PDF Creator Pro").string());
    EXPECT_TRUE(std::filesystem::is_directory(AppDataFolder()));
    EXPECT_EQ(ProgramFile("default.pdf"), ProgramFolder() + "/default.pdf");
}

TEST(FileChecksTest, ReadableRetriesUntilCancel) {
    test::TempDir dir;
    test::ScriptedPrompt prompt;
    std::string good = (dir / "a.pdf").string();
    test::WriteFileBytes(good, "x");
    EXPECT_TRUE(CheckFileReadable(good));
    EXPECT_TRUE(prompt.asked.empty());

    // A missing file: one OK box with the system's text.
    EXPECT_FALSE(CheckFileReadable((dir / "missing.pdf").string()));
    ASSERT_EQ(prompt.asked.size(), 1u);
    // A missing file gives one OK box whose text is the system's error message.
    EXPECT_EQ(prompt.asked[0].text, "No such file or directory");
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::Ok);

    // A socket exists but cannot be opened as a file (whoever runs the test).
    std::string socketPath = (dir / "sock").string();
    // A bound Unix socket makes a filesystem entry that open() refuses with ENXIO whatever the
    // caller's rights, so the check fails even when run as root.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path plus its terminator must fit sun_path for strcpy and bind.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    prompt.asked.clear();
    // Retry repeats the check and shows a second box, and Cancel then ends it with false.
    prompt.answers = {PromptAnswer::Retry, PromptAnswer::Cancel};
    EXPECT_FALSE(CheckFileReadable(socketPath));
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].text,
              "Could not open file " + socketPath + " for reading. No such device or address");
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(prompt.asked[0].icon, PromptIcon::Warning);
    prompt.asked.clear();
    // The write check offers only OK, so one box.
    EXPECT_FALSE(CheckFileWritable(socketPath));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text,
              "Could not open file " + socketPath + " for writing. No such device or address");
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::Ok);
    ::close(fd);
}

}  // namespace
}  // namespace orvel
