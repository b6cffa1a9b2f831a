// The profile writer on the PDF layer: a saved profile read back from the settings store
// and applied to a printed PDF, checked with qpdf and pdfinfo.
#include "core/print_pdf_writer.h"

#include <gtest/gtest.h>

#include "core/print_pdf_output.h"
#include "tests/core/core_test_env.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class PrintPdfWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPrintPdfProfileWriter();
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 12 Tf 72 720 Td (Printed page) Tj ET");
        pdf.save(path_);
    }
    void TearDown() override { SetPrintPdfProfileWriter({}); }

    // Saves the profile to the settings store and reads it back, as the printer side does.
    static PrintPdfSettings SavedAndLoaded(PrintPdfSettings profile) {
        EXPECT_TRUE(profile.LoadSave(true, false));
        PrintPdfSettings loaded;
        EXPECT_TRUE(loaded.LoadSave(false, false));
        return loaded;
    }

    test::IsolatedHome home_;
    fs::path path_ = home_.path() / "job.pdf";
};

TEST_F(PrintPdfWriterTest, SavedProfileWithPasswordsProtectsThePdf) {
    struct Case {
        int32_t level;
        bool permissionsPassword;
        const char* expected;  // in qpdf --show-encryption
    };
    const Case cases[] = {
        {kEncryptRc4Low, false, "R = 2"},
        {kEncryptRc4High, true, "R = 3"},
        {kEncryptAesHigh, true, "R = 4"},
        {kEncryptNone, false, "R = 4"},  // a password is never dropped: AES is used
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetUp();
        PrintPdfSettings profile;
        profile.description.title = "Quarterly report";
        profile.description.author = "Ann Author";
        profile.security.requireOpenPassword = true;
        profile.security.openPassword = "open-secret";
        profile.security.encryptLevel = c.level;
        if (c.permissionsPassword) {
            profile.security.requirePermissionsPassword = true;
            profile.security.permissionsPassword = "owner-secret";
            profile.security.printing = false;
            profile.security.contentCopying = false;
        }
        ApplyPrintPdfSettings(SavedAndLoaded(profile), path_.string());

        auto shown = test::RunCommand(
            {"qpdf", "--password=open-secret", "--show-encryption", path_.string()});
        ASSERT_EQ(shown.exitCode, 0) << shown.output;
        EXPECT_NE(shown.output.find(c.expected), std::string::npos) << shown.output;
        if (c.permissionsPassword) {
            EXPECT_NE(shown.output.find("print high resolution: not allowed"), std::string::npos)
                << shown.output;
            EXPECT_NE(shown.output.find("extract for any purpose: not allowed"), std::string::npos)
                << shown.output;
            EXPECT_NE(shown.output.find("modify annotations: allowed"), std::string::npos)
                << shown.output;
        }
        // Without the password the file does not open.
        auto locked = test::RunCommand({"qpdf", "--check", path_.string()});
        EXPECT_NE(locked.exitCode, 0) << locked.output;
        EXPECT_NE(locked.output.find("invalid password"), std::string::npos) << locked.output;

        auto info = test::RunCommand({"pdfinfo", "-upw", "open-secret", path_.string()});
        ASSERT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find("Quarterly report"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Ann Author"), std::string::npos) << info.output;
        auto text = test::RunCommand({"pdftotext", "-upw", "open-secret", path_.string(), "-"});
        EXPECT_NE(text.output.find("Printed page"), std::string::npos) << text.output;
    }
}

TEST_F(PrintPdfWriterTest, UnprotectedProfileSetsInformationLayoutAndMode) {
    PrintPdfSettings profile;
    profile.description = {"Ann Author", "one, two", "Figures", "Report"};
    profile.advanced.pageLayout = 2;  // Facing
    profile.advanced.pageMode = 3;    // Full Screen
    profile.advanced.pdfVersion = 1;
    ApplyPrintPdfSettings(SavedAndLoaded(profile), path_.string());

    auto check = test::RunCommand({"qpdf", "--check", path_.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("File is not encrypted"), std::string::npos) << check.output;
    auto info = test::RunCommand({"pdfinfo", path_.string()});
    for (const char* value : {"Report", "Ann Author", "Figures", "one, two"})
        EXPECT_NE(info.output.find(value), std::string::npos) << value << "\n" << info.output;
    auto root = test::RunCommand({"qpdf", "--qdf", "--object-streams=disable", path_.string(),
                                  (home_.path() / "qdf.pdf").string()});
    ASSERT_EQ(root.exitCode, 0) << root.output;
    std::string qdf = test::ReadFileBytes(home_.path() / "qdf.pdf");
    EXPECT_NE(qdf.find("/PageLayout /TwoPageLeft"), std::string::npos);
    EXPECT_NE(qdf.find("/PageMode /FullScreen"), std::string::npos);
    EXPECT_NE(qdf.find("/Version /1.4"), std::string::npos);
}

TEST_F(PrintPdfWriterTest, FailureLeavesTheFileAsItWas) {
    PrintPdfSettings profile;
    profile.security.requireOpenPassword = true;
    profile.security.openPassword = "open-secret";
    profile.security.encryptLevel = kEncryptAesHigh;

    // Not a PDF: refused with the reason, the bytes untouched.
    test::WriteFileBytes(path_, "not a pdf at all");
    try {
        ApplyPrintPdfSettings(profile, path_.string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path_.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFileBytes(path_), "not a pdf at all");

    // A PDF that opens but cannot be saved (no pages): the PDF stays as it was and no
    // temporary file is left.
    test::PdfBuilder empty;
    empty.addPage("");
    empty.setCatalogEntry("Pages", "<< /Type /Pages /Kids [] /Count 0 >>");
    empty.save(path_);
    const std::string before = test::ReadFileBytes(path_);
    EXPECT_THROW(ApplyPrintPdfSettings(profile, path_.string()), std::runtime_error);
    EXPECT_EQ(test::ReadFileBytes(path_), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(home_.path()))
        files += e.is_regular_file() && e.path().extension() != ".ini";
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace orvel
