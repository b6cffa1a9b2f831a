// Glyph recognition and scanned pages through the OCR plug-in built with the program
// (Tesseract), end to end from a PDF to the text of the output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/font_file_ocr.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/ocr_fixtures.h"
#include "model/statistics_keys.h"

namespace orvel::engine::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class OcrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir();
        data_ = MakeOcrDataFolder(folder_->path());
        model::InstallOcrPluginLoader();
    }
    static void TearDownTestSuite() {
        model::SetGlyphOcrLoader(nullptr);
        delete folder_;
        folder_ = nullptr;
    }
    // The text of a .doc as catdoc reads it.
    static std::string DocText(const fs::path& doc) {
        const auto r = test::RunCommand({"catdoc", "-w", doc.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    // Whether the .doc holds a PNG picture (the page picture of the normal conversion).
    static bool HasPngPicture(const fs::path& doc) {
        return test::ReadFileBytes(doc).find("\x89PNG\r\n\x1a\n") != std::string::npos;
    }
    // Each test runs in a process of its own under CTest: the fixtures are made on first use.
    static const fs::path& Scanned() {
        if (scanned_.empty())
            scanned_ = MakeScannedPdf(folder_->path());
        return scanned_;
    }
    static const fs::path& BitmapFont() {
        if (bitmap_font_.empty())
            bitmap_font_ = MakeBitmapFontPdf(folder_->path());
        return bitmap_font_;
    }
    static std::string Counters(PDFDocument& doc) {
        std::string text;
        for (const auto& [name, count] : doc.Statistics().All())
            text += "\n" + name + " = " + std::to_string(count);
        return text;
    }
    // Files left in the output folder besides `keep`.
    std::vector<std::string> Leftovers(const std::string& keep) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_.path()))
            if (e.path().filename() != keep)
                names.push_back(e.path().filename().string());
        return names;
    }

    static test::TempDir* folder_;
    static fs::path scanned_;
    static fs::path bitmap_font_;
    static fs::path data_;
    pdf::Instance instance_;
    test::TempDir out_;
};

test::TempDir* OcrTest::folder_ = nullptr;
fs::path OcrTest::scanned_;
fs::path OcrTest::bitmap_font_;
fs::path OcrTest::data_;

TEST_F(OcrTest, BitmapGlyphsWithoutUnicodeAreRead) {
    const fs::path& bitmap_font = BitmapFont();
    ASSERT_FALSE(bitmap_font.empty());
    // Without the plug-in the glyph names say nothing.
    PDFDocument plain;
    ASSERT_TRUE(plain.Open(bitmap_font));
    ASSERT_TRUE(plain.WalkPage(0));
    EXPECT_THAT(RunText(Runs(plain.GetPageDomain())), Not(HasSubstr("HELLO")));

    OcrDocument doc(data_);
    ASSERT_TRUE(doc.Open(bitmap_font));
    ASSERT_TRUE(doc.WalkPage(0));
    const std::string text = Normalized(RunText(Runs(doc.GetPageDomain())));
    EXPECT_GE(SimilarityRatio(text, Normalized(kBitmapFontText)), 0.9) << text;
    EXPECT_GE(doc.Statistics().Get(model::events::kType3GlyphRecognised), 7);
}

TEST_F(OcrTest, ScannedPageBecomesText) {
    const fs::path& scanned = Scanned();
    ASSERT_FALSE(scanned.empty());
    struct Case {
        PDFOcrMode mode;
        bool rtf;
    };
    for (const Case c : {Case{kOcrAutomatic, false}, Case{kOcrAlways, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        OcrDocument doc(data_);
        ASSERT_TRUE(doc.Open(scanned));
        doc.SetConversionOptions({.ocr = c.mode});
        const fs::path out = out_ / (c.rtf ? "scan.rtf" : "scan.doc");
        ASSERT_TRUE(c.rtf ? doc.ConvertToRtf(out, -1) : doc.ConvertToDoc(out, -1));
        EXPECT_EQ(doc.asked, 1);
        std::string text;
        if (c.rtf) {
            const auto r = test::RunCommand({"unrtf", "--text", out.string()});
            EXPECT_EQ(r.exitCode, 0) << r.output;
            text = r.output.substr(r.output.find("-----------------\n") + 18);
        } else {
            text = DocText(out);
        }
        EXPECT_GE(SimilarityRatio(Normalized(text), Normalized(kScannedText)), 0.9)
            << text << Counters(doc);
        // The plug-in's temporary output and the page image are gone.
        EXPECT_THAT(Leftovers(out.filename().string()), ::testing::IsEmpty());
        fs::remove(out);
    }
}

// A page scanned on its side or upside down is read upright with the document's
// auto-rotate option; the plug-in says so in its log in the data folder. Without the
// option the page is read as it lies and nothing is turned.
TEST_F(OcrTest, AutoRotateReadsTurnedPagesUpright) {
    const fs::path log = data_ / "OrvelOCRLog.txt";
    for (const int degrees : {90, 180}) {
        SCOPED_TRACE(degrees);
        const fs::path scanned = MakeScannedPdf(out_.path(), degrees);
        ASSERT_FALSE(scanned.empty());
        for (const bool auto_rotate : {true, false}) {
            SCOPED_TRACE(auto_rotate);
            fs::remove(log);
            OcrDocument doc(data_);
            ASSERT_TRUE(doc.Open(scanned));
            doc.SetConversionOptions({.ocr = kOcrAlways, .auto_rotate = auto_rotate});
            const fs::path out = out_ / "turned.doc";
            ASSERT_TRUE(doc.ConvertToDoc(out, -1)) << Counters(doc);
            EXPECT_GE(doc.Statistics().Get(std::string(model::events::kOcrResultKind) + "0"), 1)
                << Counters(doc);
            const std::string logged = test::ReadFileBytes(log);
            EXPECT_THAT(logged, HasSubstr("1 pages read"));
            if (auto_rotate) {
                EXPECT_GE(SimilarityRatio(Normalized(DocText(out)), Normalized(kScannedText)),
                          0.9)
                    << DocText(out) << logged;
                // Turned counter-clockwise on the scanner, turned back clockwise.
                EXPECT_THAT(logged,
                            HasSubstr("turned by " + std::to_string(degrees) + " degrees"));
            } else {
                EXPECT_THAT(logged, Not(HasSubstr("turned by")));
            }
            fs::remove(out);
        }
    }
}

TEST_F(OcrTest, WithoutOcrTheScannedPageStaysAPicture) {
    const fs::path& scanned = Scanned();
    ASSERT_FALSE(scanned.empty());
    OcrDocument doc(data_);
    ASSERT_TRUE(doc.Open(scanned));
    doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
    const fs::path out = out_ / "scan.doc";
    ASSERT_TRUE(doc.ConvertToDoc(out, -1));
    EXPECT_EQ(doc.asked, 0);  // not even looked for
    const std::string text = DocText(out);
    EXPECT_THAT(text, Not(HasSubstr("HELLO")));
    EXPECT_TRUE(HasPngPicture(out));
}

// A stop while the plug-in reads keeps the normal conversion's output and leaves nothing
// of the plug-in's behind.
TEST_F(OcrTest, StopDuringOcrKeepsTheNormalOutput) {
    const fs::path& scanned = Scanned();
    ASSERT_FALSE(scanned.empty());
    OcrDocument doc(data_);
    ASSERT_TRUE(doc.Open(scanned));
    doc.SetConversionOptions({});
    int ocr_calls = 0;
    doc.SetProgressCallback(
        [](void* user, int, int, int reserved) {
            if (reserved == 1)
                ++*static_cast<int*>(user);
            return reserved == 0;
        },
        &ocr_calls);
    const fs::path out = out_ / "scan.doc";
    ASSERT_TRUE(doc.ConvertToDoc(out, -1));
    EXPECT_GE(ocr_calls, 1);
    EXPECT_GE(doc.Statistics().Get(model::events::kOcrFailed), 1);
    EXPECT_THAT(DocText(out), Not(HasSubstr("HELLO")));
    EXPECT_TRUE(HasPngPicture(out));
    EXPECT_THAT(Leftovers("scan.doc"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace orvel::engine::testing
