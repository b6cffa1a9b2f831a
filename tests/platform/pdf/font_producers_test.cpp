// Fonts of PDFs written by other programs: pdfTeX (Type 1 with Differences)
// and cairo (Type 1C, TrueType, CID TrueType with Identity-H). Each test is
// skipped when its program is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/instance.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// FindFont opens a PDF into doc_, which keeps the document for the rest of the test. It returns
// the first font of the given subtype whose BaseFont ends with suffix, so any subset tag in front
// is ignored.
class ProducedFonts : public ::testing::Test {
protected:
    std::unique_ptr<Font> FindFont(const std::filesystem::path& pdf, std::string_view suffix,
                                   FontSubtype subtype) {
        doc_ = Document::Open(pdf);
        for (const CosObject& dict : doc_->fonts()) {
            auto font = Font::FromCos(dict);
            const std::string& name = font->baseName();
            // The size check keeps compare from being given a start position past the end of the
            // name.
            if (font->subtype() == subtype && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return font;
            }
        }
        // Returns nullptr when no font matches, and the tests ASSERT on it.
        return nullptr;
    }

    // The first code whose ToUnicode text is `text`, or -1.
    static int CodeWithText(const Font& font, const std::u16string& text, int length = 1) {
        // One-byte codes are searched up to 255 and two-byte codes only up to 4095, so a code
        // above that reads as -1.
        for (uint32_t code = 0; code < (length == 1 ? 256u : 4096u); ++code) {
            if (font.Unicode({code, length}) == text)
                return static_cast<int>(code);
        }
        return -1;
    }

    Instance instance_;
    test::TempDir dir_;
    std::unique_ptr<Document> doc_;
};

// With T1 font encoding and the times package, the test expects an embedded Type 1 Nimbus Roman
// subset with Differences. Its glyph names are checked against its own ToUnicode map.
TEST_F(ProducedFonts, PdfTexType1WithDifferences) {
    if (!test::HaveProgram("pdflatex"))
        GTEST_SKIP() << "pdflatex is not installed";
    test::WriteFileBytes(dir_ / "doc.tex",
                         "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n"
                         "\\usepackage{times}\n\\begin{document}\n"
                         "Office fi ``quoted'' na\\\"ive\n\\end{document}\n");
    auto run =
        test::RunCommand({"pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                          "-output-directory", dir_.path().string(), (dir_ / "doc.tex").string()});
    // A failed run skips the test rather than failing it, because a TeX installation may lack the
    // fonts.
    if (run.exitCode != 0 || !std::filesystem::exists(dir_ / "doc.pdf")) {
        GTEST_SKIP() << "pdflatex could not typeset (Times fonts missing?)";
    }
    auto font = FindFont(dir_ / "doc.pdf", "NimbusRomNo9L-Regu", FontSubtype::kType1);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isEmbedded());
    EXPECT_EQ(font->programKind(), FontProgramKind::kType1);
    EXPECT_TRUE(font->hasDifferences());
    // The subset program's own encoding is read, and Differences override it.
    EXPECT_TRUE(font->programEncoding());
    EXPECT_EQ(font->glyphNames()['O'], "O");
    // Every code named by the Differences agrees with the ToUnicode map.
    const std::pair<const char*, std::u16string> names[] = {
        {"O", u"O"},
        {"f", u"f"},
        {"quotedblleft", u"\u201C"},
        {"quotedblright", u"\u201D"},
        {"idieresis", u"\u00EF"},
    };
    ASSERT_TRUE(font->toUnicode());
    for (const auto& [glyph, text] : names) {
        // Each code is found through ToUnicode. The glyph name at that code must then be the one
        // expected, with a real width from the font.
        int code = CodeWithText(*font, text);
        ASSERT_GE(code, 0) << glyph;
        EXPECT_EQ(font->glyphNames()[static_cast<std::size_t>(code)], glyph);
        EXPECT_GT(font->widths()[static_cast<std::size_t>(code)], 200) << glyph;
    }
    // The ligature named by the Differences (the program's own Standard
    // encoding also has "fi", at 0xAE, where Differences put nothing).
    int fi = -1;
    // Scans upward, so fi ends as the lowest code whose name is "fi".
    for (int code = 0; code < 256 && fi < 0; ++code) {
        if (font->glyphNames()[static_cast<std::size_t>(code)] == "fi")
            fi = code;
    }
    EXPECT_LT(fi, 0xAE);
    EXPECT_EQ(font->glyphNames()[0xAE], "fi");
    ASSERT_GE(fi, 0);
    std::u16string fi_text = font->Unicode({static_cast<uint32_t>(fi), 1});
    // ToUnicode may give the ligature as the two letters or as the single ligature character, and
    // both are accepted.
    EXPECT_TRUE(fi_text == u"fi" || fi_text == u"\uFB01");
}

// A python3 script draws with cairo. The test expects Liberation Sans text to yield both a Type0
// font with Identity-H and a simple TrueType font, and Nimbus Roman to become a Type 1 font with a
// CFF program and WinAnsi encoding.
TEST_F(ProducedFonts, CairoType1CTrueTypeAndCidFonts) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no python3";
    std::string script =
        "import sys, cairo\n"
        "s = cairo.PDFSurface(sys.argv[1], 300, 200)\n"
        "c = cairo.Context(s)\n"
        "c.set_font_size(14)\n"
        "c.select_font_face('Liberation Sans')\n"
        "c.move_to(20, 50)\n"
        "c.show_text('Hello \\u00e9\\u20ac \\U0001D49C')\n"
        "c.select_font_face('Nimbus Roman')\n"
        "c.move_to(20, 100)\n"
        "c.show_text('Type One \\u20ac')\n"
        "s.finish()\n";
    test::WriteFileBytes(dir_ / "make.py", script);
    auto run = test::RunCommand(
        {"/usr/bin/python3", (dir_ / "make.py").string(), (dir_ / "cairo.pdf").string()});
    // A nonzero exit, such as from a missing cairo module, skips the test.
    if (run.exitCode != 0)
        GTEST_SKIP() << "python3-cairo is not usable: " << run.output;

    auto cid = FindFont(dir_ / "cairo.pdf", "LiberationSans", FontSubtype::kType0);
    ASSERT_TRUE(cid);
    EXPECT_EQ(cid->encodingName(), "Identity-H");
    EXPECT_TRUE(cid->isEmbedded());
    EXPECT_EQ(cid->programKind(), FontProgramKind::kTrueType);
    ASSERT_TRUE(cid->toUnicode());
    // Two-byte codes are searched because the Type0 font uses Identity-H.
    int script_a = CodeWithText(*cid, u"\U0001D49C", 2);
    EXPECT_GE(script_a, 0);  // a surrogate pair from the ToUnicode map
    // UnicodeBE returns big-endian UTF-16 bytes, so a character outside the BMP comes back as the
    // four bytes of its surrogate pair.
    EXPECT_EQ(cid->UnicodeBE({static_cast<uint32_t>(script_a), 2}),
              std::string("\xD8\x35\xDC\x9C"));

    auto truetype = FindFont(dir_ / "cairo.pdf", "LiberationSans", FontSubtype::kTrueType);
    ASSERT_TRUE(truetype);
    EXPECT_EQ(truetype->programKind(), FontProgramKind::kTrueType);
    int h = CodeWithText(*truetype, u"H");
    ASSERT_GE(h, 0);
    EXPECT_EQ(truetype->widths()[static_cast<std::size_t>(h)], 722);  // Liberation Sans 'H'

    auto cff = FindFont(dir_ / "cairo.pdf", "NimbusRoman-Regular", FontSubtype::kType1);
    ASSERT_TRUE(cff);
    EXPECT_EQ(cff->programKind(), FontProgramKind::kCFF);
    EXPECT_EQ(cff->encodingName(), "WinAnsiEncoding");
    // WinAnsi puts Euro at 0x80, so the glyph name and the text at that code both follow from the
    // base encoding.
    EXPECT_EQ(cff->glyphNames()[0x80], "Euro");
    EXPECT_EQ(cff->Unicode({0x80, 1}), u"\u20AC");
    EXPECT_EQ(cff->widths()['T'], 611);  // Times-Roman 'T'
}

}  // namespace
}  // namespace orvel::pdf
