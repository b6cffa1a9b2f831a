// Saving documents built or edited through the layer: read back by qpdf and
// poppler, encrypted as asked, written atomically.
#include "platform/pdf/document_writer.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/pdf/content_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/page_edit.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;
using test::TempDir;

// Page box for every page the fixture makes, given in fixed-point units by multiplying point
// values by kFixedOne.
const FixedRect kLetter{0, 792 * kFixedOne, 612 * kFixedOne, 0};

// source_ is a member rather than a local in TextDocument, so the source document stays open after
// the call returns and is replaced by the next call.
class DocumentWriterTest : public ::testing::Test {
protected:
    // A two-page source with text on both pages, read back as elements and
    // written into a new document (the path every tool takes).
    std::unique_ptr<Document> TextDocument(const std::string& first, const std::string& second) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 14 Tf 72 700 Td (" + first + ") Tj ET");
        pdf.addPage("BT /F1 14 Tf 72 700 Td (" + second + ") Tj ET");
        source_ = Document::OpenMemory(pdf.saveToString(), "source");
        auto out = Document::New();
        for (int i = 0; i < 2; ++i) {
            Page page = CreatePage(*out, i - 1, kLetter);
            // One writer per target page: it collects the elements read from one source page and
            // writes them to that page only.
            ContentWriter writer(*out);
            // InterpretPage reads the source page back as elements, and addAll hands them to the
            // writer, which encodes them for the new document.
            writer.addAll(InterpretPage(source_->page(i)));
            writer.writeToPage(page);
        }
        return out;
    }

    // Declared first, so it is constructed before, and destroyed after, dir_ and source_.
    Instance instance_;
    TempDir dir_;
    std::unique_ptr<Document> source_;
};

// Runs pdftotext and returns its standard output ("-" as the output file). -upw is passed only for
// a non-empty password, so the default call reads without any password.
std::string Text(const std::filesystem::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{"pdftotext", "-q"};
    if (!password.empty()) {
        argv.push_back("-upw");
        argv.push_back(password);
    }
    argv.push_back(pdf.string());
    argv.push_back("-");
    // The exit code is dropped, so a file that cannot be read shows up only as missing text.
    return RunCommand(argv).output;
}

TEST_F(DocumentWriterTest, NewDocumentPassesQpdfCheckAndKeepsItsText) {
    auto doc = TextDocument("First page text", "Second page text");
    SetInfoText(*doc, "Title", "Quarterly report");
    SetInfoText(*doc, "Author", "Zoë 日本");  // needs UTF-16
    // The (pointer, 6) constructor keeps the trailing NUL, which a C-string constructor would
    // drop. The readback at the end checks that all six bytes survive.
    SetInfoBytes(*doc, "Producer", std::string("Orvel\0", 6));
    SaveDocument(*doc, dir_ / "out.pdf");

    // qpdf --check must exit with 0 on the saved file; its output is printed if it does not.
    auto check = RunCommand({"qpdf", "--check", (dir_ / "out.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string text = Text(dir_ / "out.pdf");
    EXPECT_NE(text.find("First page text"), std::string::npos) << text;
    EXPECT_NE(text.find("Second page text"), std::string::npos) << text;
    // -enc UTF-8 makes pdfinfo print the non-ASCII Author in UTF-8, so the regex below can match
    // it byte for byte.
    auto info = RunCommand({"pdfinfo", "-enc", "UTF-8", (dir_ / "out.pdf").string()});
    // " +" allows for the padding pdfinfo puts after each field name.
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Title: +Quarterly report\n")))
        << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Author: +Zoë 日本\n"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +2\n"))) << info.output;

    // The raw bytes are kept exactly, UTF-16 with its mark.
    auto back = Document::Open(dir_ / "out.pdf");
    EXPECT_EQ(back->infoBytes("Producer"), std::string("Orvel\0", 6));
    // FE FF is the UTF-16 byte order mark, so SetInfoText stored the non-ASCII author as UTF-16.
    EXPECT_EQ(back->infoBytes("Author")->substr(0, 2), "\xFE\xFF");
}

// One row of the encryption table: the level, passwords and permission bits to save with, and what
// qpdf should report back as revision, key length in bytes and stream method.
struct SecurityCase {
    const char* name;
    SecurityLevel level;
    std::string user;
    std::string owner;
    std::uint32_t permissions;
    int revision;
    std::size_t key_bytes;
    const char* method;  // R4 only
};

// Runs the security test once per SecurityCase row given to INSTANTIATE_TEST_SUITE_P.
class SecurityTable : public DocumentWriterTest,
                      public ::testing::WithParamInterface<SecurityCase> {};

// The permissions qpdf reports, as our bits.
std::uint32_t ReportedPermissions(const std::string& report) {
    // Maps each "<what>: allowed" line of qpdf's report to a kPermit bit. Anything not reported as
    // allowed stays clear.
    std::uint32_t bits = 0;
    auto allowed = [&](const char* what) {
        return report.find(std::string(what) + ": allowed") != std::string::npos;
    };
    // Low-resolution printing is checked only when high-resolution is not allowed, so at most one
    // of the two print bits is set.
    if (allowed("print high resolution"))
        bits |= kPermitPrint;
    else if (allowed("print low resolution"))
        bits |= kPermitPrintLowQuality;
    if (allowed("modify other"))
        bits |= kPermitModify;
    if (allowed("extract for any purpose"))
        bits |= kPermitCopy;
    if (allowed("modify annotations"))
        bits |= kPermitAnnotate;
    if (allowed("modify forms"))
        bits |= kPermitFillForms;
    if (allowed("modify document assembly"))
        bits |= kPermitAssemble;
    return bits;
}

TEST_P(SecurityTable, QpdfShowsRevisionKeyAndPermissions) {
    const SecurityCase& c = GetParam();
    auto doc = TextDocument("Secret words", "More words");
    SaveOptions options;
    options.security = StandardSecurity{c.level, c.user, c.owner, c.permissions};
    const auto path = dir_ / "secure.pdf";
    SaveDocument(*doc, path, options);

    // With no owner password, the user password is used for the owner-level qpdf calls and for
    // reopening.
    const std::string owner = c.owner.empty() ? c.user : c.owner;
    // --show-encryption-key makes qpdf print the file key in hex, so the key length can be read
    // from its digit count.
    auto shown = RunCommand({"qpdf", "--show-encryption", "--show-encryption-key",
                             "--password=" + owner, path.string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("R = " + std::to_string(c.revision) + "\n"), std::string::npos)
        << shown.output;
    std::smatch key;
    ASSERT_TRUE(std::regex_search(shown.output, key, std::regex("Encryption key = ([0-9a-f]+)")))
        << shown.output;
    // Two hex digits per byte: a 5-byte RC4-40 key shows as 10 digits, and a 16-byte key as 32.
    EXPECT_EQ(key[1].str().size(), 2 * c.key_bytes);
    if (c.method != nullptr) {
        EXPECT_NE(shown.output.find(std::string("stream encryption method: ") + c.method),
                  std::string::npos)
            << shown.output;
    }
    // Revision 2 knows only print, modify, copy and annotate; qpdf derives
    // the later bits from those.
    std::uint32_t mask = c.revision == 2 ? (kPermitPrintLowQuality | kPermitModify | kPermitCopy | kPermitAnnotate)
                                         : (kPermitPrint | kPermitModify | kPermitCopy | kPermitAnnotate |
                                            kPermitFillForms | kPermitAssemble);
    std::uint32_t reported = ReportedPermissions(shown.output);
    // Under revision 2 the mask keeps only kPermitPrintLowQuality. Both sides fold a print bit
    // into it, so the print-only row asks for kPermitPrint and compares as kPermitPrintLowQuality.
    if (c.revision == 2 && (reported & kPermitPrint))
        reported = (reported & ~kPermitPrint) | kPermitPrintLowQuality;
    std::uint32_t expected = c.permissions;
    if (c.revision == 2 && (expected & kPermitPrint))
        expected = (expected & ~kPermitPrint) | kPermitPrintLowQuality;
    // Only the bits the revision's mask keeps are compared, on both sides alike.
    EXPECT_EQ(reported & mask, expected & mask) << shown.output;

    auto check = RunCommand({"qpdf", "--check", "--password=" + owner, path.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // Readers: with a user password nothing is read without it.
    if (!c.user.empty()) {
        // With a user password, pdftotext without one cannot decrypt the page text, so the words
        // must not appear.
        EXPECT_EQ(Text(path).find("Secret words"), std::string::npos);
        EXPECT_NE(Text(path, c.user).find("Secret words"), std::string::npos);
        // Opening without a password callback must throw when a user password is set.
        EXPECT_THROW(Document::Open(path), Error);
    } else {
        EXPECT_NE(Text(path).find("Secret words"), std::string::npos);
    }
    // The callback offers the owner password (or the user one when no owner password exists)
    // through requestOpenPermission.
    auto reopened = Document::Open(path, [&](Document& d) { return d.requestOpenPermission(owner); });
    EXPECT_EQ(reopened->securityRevision(), c.revision);
    // Without a user password the document opens before any password is tried.
    EXPECT_EQ(reopened->ownerPasswordMatched(), !c.user.empty());
}

// Rows pair each level with its expected revision and key bytes: RC4-40 gives 2 and 5, RC4-128
// gives 3 and 16, AES-128 gives 4 and 16. The last lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    LevelsPasswordsPermissions, SecurityTable,
    ::testing::Values(
        SecurityCase{"Rc40UserAndOwnerPrintOnly", SecurityLevel::kRc4_40, "user", "owner",
                     kPermitPrint, 2, 5, nullptr},
        SecurityCase{"Rc40OwnerOnlyCopyAnnotate", SecurityLevel::kRc4_40, "", "owner",
                     kPermitCopy | kPermitAnnotate, 2, 5, nullptr},
        SecurityCase{"Rc128UserAndOwnerNothing", SecurityLevel::kRc4_128, "user", "owner", 0, 3,
                     16, nullptr},
        SecurityCase{"Rc128OwnerOnlyFormsAssemble", SecurityLevel::kRc4_128, "", "owner",
                     kPermitFillForms | kPermitAssemble | kPermitPrintLowQuality, 3, 16, nullptr},
        SecurityCase{"Aes128UserAndOwnerModifyCopy", SecurityLevel::kAes128, "user", "owner",
                     kPermitModify | kPermitCopy, 4, 16, "AESv2"},
        SecurityCase{"Aes128UserOnlyAll", SecurityLevel::kAes128, "user", "", kPermitAll, 4, 16,
                     "AESv2"},
        SecurityCase{"Aes128OwnerOnlyPrintAnnotate", SecurityLevel::kAes128, "", "owner",
                     kPermitPrint | kPermitAnnotate, 4, 16, "AESv2"}),
    [](const ::testing::TestParamInfo<SecurityCase>& info) { return info.param.name; });

TEST_F(DocumentWriterTest, SaveIntoUnwritableFolderFailsAndLeavesSourceUntouched) {
    test::PdfBuilder pdf;
    pdf.addPage("0 0 m 100 100 l S");
    pdf.save(dir_ / "source.pdf");
    // The source bytes are kept so they can be compared after the failing save.
    const std::string before = test::ReadFileBytes(dir_ / "source.pdf");
    test::WriteFileBytes(dir_ / "plain-file", "not a folder");

    auto doc = Document::Open(dir_ / "source.pdf");
    CreatePage(*doc, 0, kLetter);
    // A path below a regular file cannot be made, even by root.
    const auto target = dir_ / "plain-file" / "out.pdf";
    try {
        SaveDocument(*doc, target);
        FAIL() << "saved below a regular file";
    } catch (const Error& e) {
        // The failure must be kFileOpen, and its text must carry both the target path and the
        // system's "Not a directory" message.
        EXPECT_EQ(e.code(), ErrorCode::kFileOpen);
        EXPECT_NE(e.text().find(target.string()), std::string::npos) << e.text();
        EXPECT_NE(e.text().find("Not a directory"), std::string::npos) << e.text();
    }
    // The failed save must neither touch the source nor leave anything behind: the folder holds
    // exactly the two files made above.
    EXPECT_EQ(test::ReadFileBytes(dir_ / "source.pdf"), before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain-file", "source.pdf"}));

    // Saving over the file it was opened from works and the document stays usable.
    SaveDocument(*doc, dir_ / "source.pdf");
    // Two pages: the one from source.pdf plus the one created at index 0, both in the live
    // document and in the file saved over its source.
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(Document::Open(dir_ / "source.pdf")->pageCount(), 2);
}

TEST_F(DocumentWriterTest, FailedReplaceLeavesNoTemporaryFile) {
    // The target is a folder: the file is written, the rename over the
    // folder fails, and nothing is left behind.
    auto doc = TextDocument("one", "two");
    // A folder that is not empty sits at the target path, so renaming the written file onto it
    // fails.
    std::filesystem::create_directory(dir_ / "target.pdf");
    test::WriteFileBytes(dir_ / "target.pdf" / "inside", "kept");
    EXPECT_THROW(SaveDocument(*doc, dir_ / "target.pdf"), Error);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "target.pdf" / "inside"), "kept");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        ++files;
    // Only the target.pdf folder is left in dir_, so the temporary file from the failed rename was
    // removed.
    EXPECT_EQ(files, 1u);
}

TEST_F(DocumentWriterTest, DocumentWithoutPagesIsRefused) {
    auto doc = Document::New();
    try {
        SaveDocument(*doc, dir_ / "empty.pdf");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kNoDocument);
    }
    // The refusal happens before the target file is created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.pdf"));
}

}  // namespace
}  // namespace orvel::pdf
