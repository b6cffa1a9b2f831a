// The document object: opening with password requests, document information, the split
// of the source path, progress, options and the life cycle of the page model.
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/statistics_keys.h"

namespace orvel::engine::testing {
namespace {

// A host answering password requests from a list; every call is recorded.
struct PasswordHost {
    // Consumed by call number, so entry i answers the (i+1)-th request, including the slot of a
    // request that arrives as "ERROR".
    std::vector<std::string> answers;   // "" in the list: give up
    std::vector<std::string> received;  // the string as it arrived
    std::vector<std::string> after;     // the string the host handed back
    // Counts every request, the "ERROR" one too, and is what the answer index is taken from.
    int calls = 0;

    // Records each incoming string and leaves an "ERROR" request unchanged. Otherwise it hands
    // back the answer for this call number, returning false past the end of the list or on an
    // empty entry.
    static bool Callback(std::string* password, const std::string& path, void* user) {
        auto* host = static_cast<PasswordHost*>(user);
        host->received.push_back(*password);
        ++host->calls;
        if (*password == "ERROR") {
            host->after.push_back(*password);
            return true;  // ignored
        }
        const std::size_t i = static_cast<std::size_t>(host->calls - 1);
        if (i >= host->answers.size() || host->answers[i].empty())
            return false;
        *password = host->answers[i];
        host->after.push_back(*password);
        return true;
    }
};

class DocumentTest : public EngineTest {
protected:
    // Writes one filled page under AES-128 with the given user password and the owner password
    // "owner-secret", always to the same locked.pdf.
    std::filesystem::path Encrypted(const std::string& user) {
        test::PdfBuilder pdf;
        pdf.addPage("0 0 10 10 re f");
        const auto path = dir_ / "locked.pdf";
        pdf.save(path, test::Encrypted(test::Encryption::AES_128, user, "owner-secret"));
        return path;
    }
};

// In the last case three wrong tries are followed by a fourth request carrying "ERROR", and Open
// fails even though answers[3] is right: calls 1..3 arrive as "" and get a, b, c, call 4 arrives
// as "ERROR".
TEST_F(DocumentTest, PasswordLoop) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool opens;
        int calls;
        bool error_call;
    } cases[] = {
        {"cancel at once", {""}, false, 1, false},
        {"right at once", {"user-pw"}, true, 1, false},
        {"owner password", {"owner-secret"}, true, 1, false},
        {"right at the third try", {"a", "b", "user-pw"}, true, 3, false},
        {"cancel after one wrong", {"a", ""}, false, 2, false},
        {"three wrong answers", {"a", "b", "c", "user-pw"}, false, 4, true},
    };
    // All cases open this one file; "owner-secret" opens it as well as "user-pw".
    const auto path = Encrypted("user-pw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host and document for each case, so call counts and recorded strings never carry
        // over.
        PasswordHost host;
        host.answers = c.answers;
        PDFDocument doc;
        doc.SetPasswordCallback(&PasswordHost::Callback, &host);
        EXPECT_EQ(doc.Open(path), c.opens);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(doc.IsOpen(), c.opens);
        // An unopened document reports -1 pages rather than 0.
        EXPECT_EQ(doc.GetPageCount(), c.opens ? 1 : -1);
        // Every request arrives with an emptied string, except the closing "ERROR".
        for (int i = 0; i < host.calls; ++i) {
            const bool last_error = c.error_call && i == host.calls - 1;
            EXPECT_EQ(host.received[i], last_error ? "ERROR" : "") << i;
        }
        // A failed Open leaves no source path behind and no page to walk.
        if (!c.opens) {
            EXPECT_TRUE(doc.GetSourcePath().empty());
            EXPECT_FALSE(doc.WalkPage(0));
        }
    }
}

TEST_F(DocumentTest, WithoutPasswordCallbackALockedFileFails) {
    PDFDocument doc;
    EXPECT_FALSE(doc.Open(Encrypted("pw")));
    EXPECT_FALSE(doc.IsOpen());
}

TEST_F(DocumentTest, UnlockedFileNeverAsks) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    const auto path = dir_ / "open.pdf";
    // An empty user password opens without asking, so the host must see zero calls.
    pdf.save(path, test::Encrypted(test::Encryption::RC4_128, "", "owner"));
    PasswordHost host;
    PDFDocument doc;
    doc.SetPasswordCallback(&PasswordHost::Callback, &host);
    EXPECT_TRUE(doc.Open(path));
    EXPECT_EQ(host.calls, 0);
}

TEST_F(DocumentTest, MissingAndDamagedFiles) {
    PDFDocument doc;
    EXPECT_FALSE(doc.Open(dir_ / "missing.pdf"));
    test::WriteFileBytes(dir_ / "junk.pdf", "this is no PDF at all");
    EXPECT_FALSE(doc.Open(dir_ / "junk.pdf"));
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_EQ(doc.GetPageCount(), -1);
    // Both failed Opens of this one document count, so at least two.
    EXPECT_GE(doc.Statistics().Get(model::events::kOpenFailed), 2);
}

TEST_F(DocumentTest, DocumentInformation) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    pdf.setInfo("Title", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u20AC", true);
    pdf.setInfo("Author", "Caf\u00E9 Zo\u00EB");  // PDFDocEncoding
    pdf.setInfo("Producer", "plain");
    const auto path = dir_ / "info.pdf";
    pdf.save(path);
    PDFDocument doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_NE(doc.GetInfo("Title"), nullptr);
    EXPECT_EQ(*doc.GetInfo("Title"), "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u20AC");
    ASSERT_NE(doc.GetInfo("Author"), nullptr);
    EXPECT_EQ(*doc.GetInfo("Author"), "Caf\u00E9 Zo\u00EB");
    EXPECT_EQ(*doc.GetInfo("Producer"), "plain");
    // A standard key that is absent and an unknown key both give nullptr.
    EXPECT_EQ(doc.GetInfo("Subject"), nullptr);
    EXPECT_EQ(doc.GetInfo("NotAKey"), nullptr);
    doc.Close();
    // Close drops the information along with the file.
    EXPECT_EQ(doc.GetInfo("Title"), nullptr);
}

TEST_F(DocumentTest, SourceFolderAndBaseName) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    struct Case {
        const char* file;
        const char* base;
    } cases[] = {
        {"report.final.pdf", "report.final"}, {"noextension", "noextension"}, {".hidden", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        pdf.save(dir_ / c.file);
        PDFDocument doc;
        ASSERT_TRUE(doc.Open(dir_ / c.file));
        // The folder keeps its trailing "/".
        EXPECT_EQ(doc.GetSourceFolder(), dir_.path().string() + "/");
        EXPECT_EQ(doc.GetBaseName(), c.base);
    }
    // A path without a folder part.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    PDFDocument doc;
    const bool opened = doc.Open("report.final.pdf");
    // The old working folder is restored before the ASSERT, which would otherwise return early and
    // leave it changed.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(opened);
    // A bare file name gives an empty folder but the same base name.
    EXPECT_EQ(doc.GetSourceFolder(), "");
    EXPECT_EQ(doc.GetBaseName(), "report.final");
}

struct ProgressHost {
    int calls = 0;
    bool answer = true;
    // Ignores the three progress values and answers whatever `answer` holds.
    static bool Callback(void* user, int, int, int) {
        auto* host = static_cast<ProgressHost*>(user);
        ++host->calls;
        return host->answer;
    }
};

TEST_F(DocumentTest, ProgressAndSuspension) {
    PDFDocument doc;
    // Without a callback a report always means go on.
    EXPECT_TRUE(doc.ReportProgress(0, 3, 0));  // no callback: go on
    ProgressHost host;
    doc.SetProgressCallback(&ProgressHost::Callback, &host);
    EXPECT_TRUE(doc.ReportProgress(1, 3, 0));
    EXPECT_EQ(host.calls, 1);
    host.answer = false;
    EXPECT_FALSE(doc.ReportProgress(2, 3, 0));
    // Suspension nests as a count. After two suspends the next two reports return true without
    // calling the host, since one resume still leaves one level, so calls stays at 2.
    doc.SuspendProgress();
    doc.SuspendProgress();
    EXPECT_TRUE(doc.ReportProgress(2, 3, 0));
    doc.ResumeProgress();
    EXPECT_TRUE(doc.ReportProgress(2, 3, 0));
    EXPECT_EQ(host.calls, 2);
    doc.ResumeProgress();
    doc.ResumeProgress();  // never below zero
    // The third resume stopped at zero, so this report reaches the host again (call 3) and its
    // false comes back.
    EXPECT_FALSE(doc.ReportProgress(3, 3, 0));
    EXPECT_EQ(host.calls, 3);
}

TEST_F(DocumentTest, OptionsAndWorksheetFlag) {
    PDFDocument doc;
    // Defaults before any options are set: no output mode, images imported, hidden objects kept.
    EXPECT_EQ(doc.GetOutputMode(), model::kOutputNone);
    EXPECT_TRUE(doc.GetOptions().import_images);
    EXPECT_FALSE(doc.GetOptions().remove_hidden_objects);
    // A plain text-only layout turns off images, paths, shadings and the media box but keeps text
    // and clips.
    doc.SetConversionOptions({.layout = model::LayoutKind::kTextOnly,
                              .ocr = model::OcrMode::kNever,
                              .plain = true,
                              .auto_rotate = false});
    const auto& o = doc.GetOptions();
    EXPECT_FALSE(o.import_images);
    EXPECT_FALSE(o.import_paths);
    EXPECT_TRUE(o.import_text);
    EXPECT_FALSE(o.import_shadings);
    EXPECT_FALSE(o.use_media_box);
    EXPECT_TRUE(o.apply_clips);
    EXPECT_FALSE(o.auto_rotate);
    EXPECT_EQ(o.ocr_mode, kOcrNever);
    EXPECT_EQ(doc.GetLayoutKind(), model::LayoutKind::kTextOnly);
    EXPECT_EQ(doc.GetOutputMode(), model::kOutputNone);
    // Fields left out fall back to their defaults, so images and the flowing layout return. With
    // an RTF output, hidden objects are now removed, unlike under no output mode.
    doc.SetConversionOptions({.output = model::kOutputRtf});
    EXPECT_TRUE(doc.GetOptions().import_images);
    EXPECT_TRUE(doc.GetOptions().remove_hidden_objects);
    EXPECT_EQ(doc.GetLayoutKind(), model::LayoutKind::kFlowing);
    EXPECT_EQ(doc.GetOutputMode(), model::kOutputRtf);
    // The page's passes read it from the page domain's context.
    EXPECT_EQ(doc.GetPageDomain().GetOutputMode(), model::kOutputRtf);

    // Set before Open, the single worksheet flag does not survive it.
    test::PdfBuilder pdf;
    pdf.addPage("");
    pdf.save(dir_ / "a.pdf");
    doc.SetSingleWorksheet(true);
    ASSERT_TRUE(doc.Open(dir_ / "a.pdf"));
    EXPECT_FALSE(doc.IsSingleWorksheet());
    // Set after Open, the flag holds.
    doc.SetSingleWorksheet(true);
    EXPECT_TRUE(doc.IsSingleWorksheet());
    // Options survive Close.
    doc.Close();
    EXPECT_TRUE(doc.GetOptions().remove_hidden_objects);
    std::string data_folder, library;
    // The base document reports no OCR engine path and leaves the strings as they were.
    EXPECT_FALSE(doc.GetOcrEnginePath(data_folder, library));
}

TEST_F(DocumentTest, WalkOutsideThePageRange) {
    test::PdfBuilder pdf;
    pdf.addPage("0 0 10 10 re f");
    ASSERT_TRUE(Walk(pdf));
    EXPECT_EQ(Page().GetCount(), 1);
    int w = 0, h = 0;
    // A walk past the last page fails yet still writes a size, 11520 by 15840, and leaves the page
    // domain empty.
    EXPECT_FALSE(doc_.WalkPage(1, pdf::kFixedIdentity, &w, &h));
    EXPECT_EQ(w, 11520);
    EXPECT_EQ(h, 15840);
    EXPECT_EQ(Page().GetCount(), 0);
    // A negative index fails too.
    EXPECT_FALSE(doc_.WalkPage(-1));
}

TEST_F(DocumentTest, PageGeometry) {
    test::PdfBuilder pdf;
    test::PageOptions options;
    // An oversized page, 2382 by 1191 points.
    options.mediaBox = {0, 0, 2382, 1191};
    pdf.addPage("", options);
    pdf.save(dir_ / "big.pdf");
    ASSERT_TRUE(doc_.Open(dir_ / "big.pdf"));
    int w = 0, h = 0;
    ASSERT_TRUE(doc_.WalkPage(0, pdf::kFixedIdentity, &w, &h));
    // The sizes come out as ten times the media box in points, 2382 → 23820 and 1191 → 11910,
    // while page_scale drops to 0.5 for this page.
    EXPECT_EQ(w, 23820);
    EXPECT_EQ(h, 11910);
    EXPECT_DOUBLE_EQ(doc_.State().page_scale, 0.5);
    // Page-matrix space has its origin at the top-left corner with y growing upwards;
    // the flip matrix turns y downwards.
    EXPECT_EQ(doc_.GetPageBox(), (pdf::FixedRect{0, 0, F(2382), F(-1191)}));
    // A scale of -1 on y alone, with no translation, turns the box's negative heights positive.
    EXPECT_EQ(doc_.GetPageFlipMatrix(), (pdf::FixedMatrix{F(1), 0, 0, F(-1), 0, 0}));
}

}  // namespace
}  // namespace orvel::engine::testing
