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

// Every encryption level with every combination of the two passwords, as saved and read
// back: the level alone decides the encryption ("None" writes none, also with a password
// ticked; any other level encrypts, with empty passwords where none is asked for); the
// permissions bind only with a permissions password. Read back with qpdf and poppler.
TEST_F(PrintPdfWriterTest, EncryptionFollowsTheLevelForEveryPasswordCombination) {
    struct Level {
        int32_t level;
        const char* revision;  // in qpdf --show-encryption; nullptr: not encrypted
        const char* method;    // stream encryption method, where qpdf names one
        bool everyCombination;
    };
    const Level levels[] = {
        {kEncryptNone, nullptr, nullptr, true},
        {kEncryptRc4Low, "R = 2", nullptr, true},
        {kEncryptRc4High, "R = 3", nullptr, true},
        {kEncryptAesHigh, "R = 4", "stream encryption method: AESv2", true},
        {7, "R = 2", nullptr, false},  // a level the list does not hold: the low one
    };
    for (const Level& l : levels) {
        for (const bool open : {false, true}) {
            for (const bool permissions : {false, true}) {
                if (!l.everyCombination && (open || permissions))
                    continue;
                SCOPED_TRACE(testing::Message() << "level " << l.level << ", open password " << open
                                                << ", permissions password " << permissions);
                SetUp();
                PrintPdfSettings profile;
                profile.description.title = "Quarterly report";
                profile.description.author = "Ann Author";
                profile.security.encryptLevel = l.level;
                profile.security.requireOpenPassword = open;
                profile.security.openPassword = open ? "open-secret" : "";
                profile.security.requirePermissionsPassword = permissions;
                profile.security.permissionsPassword = permissions ? "owner-secret" : "";
                // Disallowed in the profile: binding only with a permissions password.
                profile.security.printing = false;
                profile.security.contentCopying = false;
                ApplyPrintPdfSettings(SavedAndLoaded(profile), path_.string());

                // Shown with the owner password where there is one (qpdf says so), else
                // with the open password.
                const std::string password = permissions && l.revision ? "owner-secret"
                                             : open && l.revision      ? "open-secret"
                                                                       : "";
                auto shown = test::RunCommand(
                    {"qpdf", "--password=" + password, "--show-encryption", path_.string()});
                ASSERT_EQ(shown.exitCode, 0) << shown.output;
                if (!l.revision) {
                    EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos)
                        << shown.output;
                    continue;
                }
                EXPECT_NE(shown.output.find(l.revision), std::string::npos) << shown.output;
                if (l.method) {
                    EXPECT_NE(shown.output.find(l.method), std::string::npos) << shown.output;
                }
                const char* bound = permissions ? "not allowed" : "allowed";
                for (const char* action : {"print low resolution: ", "extract for any purpose: "})
                    EXPECT_NE(shown.output.find(std::string(action) + bound + "\n"),
                              std::string::npos)
                        << action << "\n"
                        << shown.output;
                EXPECT_NE(shown.output.find("modify annotations: allowed"), std::string::npos)
                    << shown.output;
                if (permissions) {
                    EXPECT_NE(shown.output.find("Supplied password is owner password"),
                              std::string::npos)
                        << shown.output;
                }

                // Without a password the file opens only when no open password was asked for;
                // with it, poppler reads the page.
                auto check = test::RunCommand({"qpdf", "--check", path_.string()});
                if (open) {
                    EXPECT_NE(check.exitCode, 0) << check.output;
                    EXPECT_NE(check.output.find("invalid password"), std::string::npos)
                        << check.output;
                } else {
                    EXPECT_EQ(check.exitCode, 0) << check.output;
                }
                std::vector<std::string> text{"pdftotext"};
                if (open)
                    text.insert(text.end(), {"-upw", "open-secret"});
                text.insert(text.end(), {path_.string(), "-"});
                EXPECT_NE(test::RunCommand(text).output.find("Printed page"), std::string::npos);
                if (l.level == kEncryptAesHigh && open && permissions) {
                    auto info =
                        test::RunCommand({"pdfinfo", "-upw", "open-secret", path_.string()});
                    ASSERT_EQ(info.exitCode, 0) << info.output;
                    EXPECT_NE(info.output.find("Quarterly report"), std::string::npos)
                        << info.output;
                    EXPECT_NE(info.output.find("Ann Author"), std::string::npos) << info.output;
                }
            }
        }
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
