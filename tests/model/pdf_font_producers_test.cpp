// PDF fonts as real producers write them, decoded through the font collection the way
// the page loader does: pdflatex (built-in encodings with ligatures, Differences, and
// bitmap Type3 fonts), LibreOffice (TrueType subsets), cairo (Identity-H CID fonts) and
// Ghostscript (a CFF subset without ToUnicode).
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/fonts/pdf_font.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

class ProducerFonts : public ::testing::Test {
protected:
    void SetUp() override {
        programs_.SetDocument(&state_);
        fonts_.SetFontFileCollection(&programs_);
    }

    // The caches belong to one document: emptied for every document opened.
    void Open(const std::filesystem::path& path) {
        fonts_.RemoveAll();
        programs_.RemoveAll();
        doc_ = pdf::Document::Open(path);
    }

    // The text every run of a page shows, normalised, without spaces (producers place
    // words apart rather than writing spaces).
    std::string PageText(int index) {
        const pdf::Page page = doc_->page(index);
        fonts_.SetCurrentPage(&page);
        std::u16string text;
        Walk(pdf::InterpretPage(page), text);
        std::string utf8 = Utf16ToUtf8(text);
        std::erase(utf8, ' ');
        return utf8;
    }

    void Walk(const pdf::ElementList& elements, std::u16string& text) {
        for (const auto& element : elements) {
            switch (element->kind()) {
                case pdf::ElementKind::kText:
                    for (const auto& run : static_cast<const pdf::TextElement&>(*element).runs) {
                        ASSERT_NE(run.font, nullptr);
                        PDFFont* font =
                            fonts_.FindOrCreateFont(run.font->dict(), &state_, run.font);
                        ASSERT_NE(font, nullptr) << run.font->baseName();
                        std::u16string shown;
                        for (const auto& c : run.chars) {
                            bool unmapped = false;
                            const auto t = font->GetCharCodeText(int(c.code.value), unmapped);
                            shown += t ? *t : u"?";
                        }
                        bool small_caps = false;
                        text += font->NormalizeText(shown, small_caps);
                    }
                    break;
                case pdf::ElementKind::kForm:
                    Walk(static_cast<const pdf::FormElement&>(*element).content, text);
                    break;
                case pdf::ElementKind::kContainer:
                    Walk(static_cast<const pdf::ContainerElement&>(*element).content, text);
                    break;
                case pdf::ElementKind::kGroup:
                    Walk(static_cast<const pdf::GroupElement&>(*element).content, text);
                    break;
                default:
                    break;
            }
        }
    }

    static std::string NoSpaces(std::string s) {
        std::erase(s, ' ');
        return s;
    }

    pdf::Instance instance_;
    PDFDocumentState state_;
    PDFFontFileCollection programs_;
    PDFFontCollection fonts_;
    std::unique_ptr<pdf::Document> doc_;
};

TEST_F(ProducerFonts, KnownTextOfEachProducer) {
    struct Case {
        const char* file;
        int page;
        std::vector<std::string> words;
    } cases[] = {
        // CMR10 with its built-in encoding: the ffi, fi and ffl ligature glyphs.
        {"latex-ligatures.pdf",
         0,
         {"The office staff were efficient and fluffier than the official figures",
          // NimbusRomNo9L with Differences (/fi at code 2).
          "Times text: a fine affair at the office, 12 fish."}},
        {"latex-ligatures.pdf", 1, {"The second page is set in Times."}},
        // LibreOffice TrueType subsets, WinAnsi with ToUnicode.
        {"office-table.pdf",
         0,
         {"Sales by region", "in thousands of euros (\u20AC). Z\u00FCrich leads.", "Z\u00FCrich"}},
        // cairo: simple TrueType, and DejaVu Sans as a CID font with Identity-H.
        {"cairo-cid.pdf",
         0,
         {"caf\u00E9, na\u00EFve, Z\u00FCrich.",
          "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
          "\u0414\u043E\u0431\u0440\u044B\u0439 \u0434\u0435\u043D\u044C"}},
        // Ghostscript: Helvetica as a CFF subset without ToUnicode.
        {"gs-images.pdf", 0, {"Ghostscript page with a JPEG and a fax image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Open(test::FixturesDir() / c.file);
        const std::string text = PageText(c.page);
        for (const auto& words : c.words) {
            EXPECT_NE(text.find(NoSpaces(words)), std::string::npos)
                << "missing: " << words << "\nin: " << text;
        }
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
    }
}

TEST_F(ProducerFonts, EmbeddedProgramsAreKeptOncePerDocument) {
    Open(test::FixturesDir() / "latex-ligatures.pdf");
    PageText(0);
    const std::size_t fonts = fonts_.size();
    const std::size_t programs = programs_.size();
    EXPECT_GE(fonts, 2u);
    EXPECT_EQ(programs, fonts);
    PageText(1);  // the second page uses the same fonts and programs
    EXPECT_EQ(programs_.size(), programs);
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        EXPECT_EQ(programs_.at(i)->cos_ids().size(), 1u);
    }
}

// pdflatex without outline fonts for the T1 encoding draws its text with bitmap (PK)
// fonts: Type3 fonts whose glyphs are single image masks named /a65, /a66, ...
TEST_F(ProducerFonts, PdflatexBitmapType3Fonts) {
    if (!test::HaveProgram("pdflatex") || !test::HaveProgram("mktexpk")) {
        GTEST_SKIP() << "pdflatex is not installed";
    }
    test::TempDir dir;
    test::WriteFileBytes(dir / "t3.tex",
                         "\\documentclass{article}\\usepackage[T1]{fontenc}\\pagestyle{empty}"
                         "\\begin{document}Hi AB\\end{document}\n");
    const auto run = test::RunCommand(
        {"/usr/bin/env", "HOME=" + dir.path().string(), "TEXMFVAR=" + (dir / "texmf").string(),
         "pdflatex", "-interaction=nonstopmode", "-output-directory=" + dir.path().string(),
         (dir / "t3.tex").string()},
        300);
    if (run.exitCode != 0 || !std::filesystem::exists(dir / "t3.pdf")) {
        GTEST_SKIP() << "pdflatex could not make bitmap fonts: " << run.output;
    }
    Open(dir / "t3.pdf");
    const std::string text = PageText(0);
    ASSERT_EQ(fonts_.size(), 1u);
    // The glyph names say nothing and there is no plug-in: every code stays unknown.
    EXPECT_EQ(text, "????");

    const pdf::CosObject dict = doc_->fonts().at(0);
    PDFFont* font = fonts_.FindFont(dict);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->IsType3());
    int glyphs = 0;
    for (int code : {'H', 'i', 'A', 'B'}) {
        SCOPED_TRACE(char(code));
        const Type3Glyph* glyph = font->GetType3Glyph(code);
        ASSERT_NE(glyph, nullptr);
        // The d1 advance is the font's width of the code.
        EXPECT_NEAR(pdf::FixedToDouble(glyph->advance_x), font->widths()[std::size_t(code)], 1.0);
        EXPECT_EQ(glyph->advance_y, 0);
        // The bitmap covers part of its box; no glyph is empty.
        EXPECT_FALSE(glyph->empty);
        EXPECT_LT(glyph->box_left, glyph->box_right);
        EXPECT_LT(glyph->box_bottom, glyph->box_top);
        EXPECT_EQ(font->code_table()[std::size_t(code)], kCodeUnknown);
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 4);
    EXPECT_EQ(state_.statistics.Get(model::events::kType3GlyphImagesOnly), 4);
    EXPECT_EQ(state_.statistics.Get(model::events::kType3GlyphEmpty), 0);
}

}  // namespace
}  // namespace orvel::model
