// Fonts read from font dictionaries of PDFs written by the fixture builder.
#include "platform/pdf/font.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/standard14.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::FontOptions;
using test::PdfBuilder;

// Turns a string's bytes into the byte vector that Decode takes. For example, "A\x82\xA0" gives
// three bytes.
std::vector<uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Each test skips when the standard AFM files are missing, since fonts without Widths take
// standard metrics. Load writes the builder to a new numbered file in the temp dir, opens it into
// doc_ and reads the named font from page 0's resources. Further fonts of the same file are then
// read from doc_.
class FontFromFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(DefaultStandardFontFolder() / "NimbusSans-Regular.afm")) {
            GTEST_SKIP() << "fonts-urw-base35 is not installed";
        }
    }

    // Saves the builder's document, opens it and reads font /F1 of page 0
    // (or `name`).
    std::unique_ptr<Font> Load(PdfBuilder& pdf, const std::string& name = "F1") {
        // Adds a page only when the builder has none, since fonts are read from page 0's
        // resources.
        if (pdf.pageCount() == 0)
            pdf.addPage("BT /F1 12 Tf 72 720 Td (A) Tj ET");
        // counter_ gives each Load a fresh file name within the test's temp dir.
        auto path = dir_ / ("f" + std::to_string(counter_++) + ".pdf");
        pdf.save(path);
        doc_ = Document::Open(path);
        CosObject dict = doc_->page(0).resources().get("Font").get(name);
        return Font::FromCos(dict);
    }

    Instance instance_;
    test::TempDir dir_;
    std::unique_ptr<Document> doc_;
    int counter_ = 0;
};

// With no Widths array, widths come from the standard metrics through the WinAnsi names. Code 0xE9
// gets eacute's width, and 0xA0, named space, gets 278 like ' '.
TEST_F(FontFromFixture, StandardFontWithoutWidthsGetsStandardMetrics) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");  // WinAnsi, no /Widths
    auto font = Load(pdf);
    EXPECT_EQ(font->baseName(), "Helvetica");
    EXPECT_EQ(font->subtype(), FontSubtype::kType1);
    EXPECT_FALSE(font->isEmbedded());
    EXPECT_FALSE(font->isMultiByte());
    ASSERT_NE(font->standardFont(), nullptr);
    EXPECT_TRUE(font->hasWidths());
    EXPECT_EQ(font->widths()['A'], 667);
    EXPECT_EQ(font->widths()[' '], 278);
    EXPECT_EQ(font->widths()[0xE9], 556);  // eacute through WinAnsi
    EXPECT_EQ(font->widths()[0xA0], 278);  // WinAnsi's second space
    EXPECT_EQ(font->glyphNames()[0x27], "quotesingle");
    EXPECT_EQ(font->encodingName(), "WinAnsiEncoding");
    // No descriptor: the standard values.
    EXPECT_FALSE(font->metrics().from_descriptor);
    EXPECT_GT(font->metrics().ascent, 0);
    EXPECT_LT(font->metrics().descent, 0);
    EXPECT_EQ(font->fixedFontMatrix(), kFixedIdentity);
}

// With the encoding option empty, each font reads with its built-in encoding. For Times-Bold that
// is Standard, where 0x27 is quoteright and 0xE9 is Oslash.
TEST_F(FontFromFixture, StandardFontsBuiltInEncodings) {
    PdfBuilder pdf;
    FontOptions builtin;
    builtin.encoding = "";
    pdf.addStandardFont("F1", "Times-Bold", builtin)
        .addStandardFont("F2", "Symbol", builtin)
        .addStandardFont("F3", "ZapfDingbats", builtin);
    auto times = Load(pdf, "F1");
    EXPECT_EQ(times->glyphNames()[0x27], "quoteright");  // Standard encoding
    EXPECT_EQ(times->glyphNames()[0xE9], "Oslash");
    EXPECT_EQ(times->widths()['A'], 722);
    auto symbol = Font::FromCos(doc_->page(0).resources().get("Font").get("F2"));
    EXPECT_EQ(symbol->glyphNames()[0x61], "alpha");
    EXPECT_EQ(symbol->widths()[0x61], 631);
    auto dingbats = Font::FromCos(doc_->page(0).resources().get("Font").get("F3"));
    EXPECT_EQ(dingbats->glyphNames()[0x21], "a1");
}

// FirstChar 65 to LastChar 70 covers only 'A' to 'F'. Courier's standard width is 600 for every
// glyph, so 'z' reading 0 shows the standard metrics are not consulted once a Widths array exists.
TEST_F(FontFromFixture, WidthsArrayWinsOverStandardMetrics) {
    PdfBuilder pdf;
    FontOptions opt;
    opt.withWidths = true;
    opt.firstChar = 65;
    opt.lastChar = 70;
    pdf.addStandardFont("F1", "Courier", opt);
    auto font = Load(pdf);
    EXPECT_EQ(font->widths()['A'], 600);
    EXPECT_EQ(font->widths()['z'], 0);  // outside FirstChar..LastChar: MissingWidth
}

// Each Differences run starts at its code and names the codes that follow it: 65 to 67 here, then
// the single code 200.
TEST_F(FontFromFixture, DifferencesReplaceBaseNames) {
    PdfBuilder pdf;
    FontOptions opt;
    opt.differences = {{65, {"uni00E9", "f_f_i", "u1D49C"}}, {200, {"Euro"}}};
    pdf.addStandardFont("F1", "Helvetica", opt);
    auto font = Load(pdf);
    EXPECT_TRUE(font->hasDifferences());
    EXPECT_EQ(font->glyphNames()[65], "uni00E9");
    EXPECT_EQ(font->glyphNames()[66], "f_f_i");
    EXPECT_EQ(font->glyphNames()[67], "u1D49C");
    EXPECT_EQ(font->glyphNames()[68], "D");  // after the run: base encoding again
    EXPECT_EQ(font->glyphNames()[200], "Euro");
    // Without ToUnicode, uniXXXX and uXXXXX names still give text.
    EXPECT_EQ(font->Unicode({65, 1}), u"\u00E9");
    EXPECT_EQ(font->Unicode({67, 1}), u"\U0001D49C");
    EXPECT_EQ(font->UnicodeBE({65, 1}), std::string("\x00\xE9", 2));
    // The name f_f_i has no uni or u form, so without ToUnicode it yields no text.
    EXPECT_EQ(font->Unicode({66, 1}), u"");
    const uint8_t code_a[] = {65};
    // XlateToUCS starts from raw bytes and gives the same big-endian UTF-16 as UnicodeBE.
    EXPECT_EQ(font->XlateToUCS(code_a), std::string("\x00\xE9", 2));
    EXPECT_EQ(font->ToUnicodeOnly({65, 1}), u"");  // no map
    EXPECT_EQ(font->widths()[200], 556);           // the standard width of the renamed glyph
}

// One code can map to several characters (fi, Th) or to a character outside the BMP. For the
// broken map, the three codes checked must still give text from the entries that parse.
TEST_F(FontFromFixture, ToUnicodeIsReadAndABrokenOneKeepsItsGoodEntries) {
    PdfBuilder pdf;
    FontOptions good;
    good.toUnicode = test::ToUnicodeCMap({{'A', U"fi"}, {'B', U"\U0001F600"}, {'C', U"Th"}});
    FontOptions broken;
    broken.toUnicode = test::BrokenToUnicodeCMap();
    pdf.addStandardFont("F1", "Helvetica", good).addStandardFont("F2", "Helvetica", broken);
    auto font = Load(pdf);
    ASSERT_TRUE(font->toUnicode());
    EXPECT_EQ(font->Unicode({'A', 1}), u"fi");
    EXPECT_EQ(font->Unicode({'B', 1}), u"\U0001F600");
    // The explicit length 4 keeps the embedded null bytes of the big-endian "Th" in the
    // std::string.
    EXPECT_EQ(font->UnicodeBE({'C', 1}), std::string("\0T\0h", 4));
    auto damaged = Font::FromCos(doc_->page(0).resources().get("Font").get("F2"));
    ASSERT_TRUE(damaged->toUnicode());
    EXPECT_EQ(damaged->Unicode({0x41, 1}), u"X");
    EXPECT_EQ(damaged->Unicode({0x60, 1}), u"a");
    EXPECT_EQ(damaged->Unicode({0x61, 1}), u"b");
}

// Embeds one URW Type 1 program twice, once plain and once with a Differences entry at 0x41. This
// shows Differences change only the codes they name and leave the program's encoding elsewhere.
TEST_F(FontFromFixture, EmbeddedType1UsesItsProgramsEncoding) {
    auto t1 = test::UrwType1Font("NimbusRoman-Regular");
    if (!std::filesystem::exists(t1))
        GTEST_SKIP() << "no URW Type 1 font";
    PdfBuilder pdf;
    FontOptions builtin;
    builtin.encoding = "";
    FontOptions diffs;
    diffs.encoding = "";
    diffs.differences = {{0x41, {"Aacute"}}};
    pdf.addType1Font("F1", t1, builtin).addType1Font("F2", t1, diffs);
    auto font = Load(pdf);
    EXPECT_TRUE(font->isEmbedded());
    EXPECT_EQ(font->programKind(), FontProgramKind::kType1);
    ASSERT_TRUE(font->programEncoding());
    // The URW fonts are encoded with the Standard encoding.
    EXPECT_EQ(font->glyphNames()[0x27], "quoteright");
    EXPECT_EQ(font->glyphNames()[0x41], "A");
    EXPECT_TRUE(font->metrics().from_descriptor);
    auto with_diffs = Font::FromCos(doc_->page(0).resources().get("Font").get("F2"));
    EXPECT_EQ(with_diffs->glyphNames()[0x41], "Aacute");
    EXPECT_EQ(with_diffs->glyphNames()[0x42], "B");
}

// Embeds Liberation Sans as a CID TrueType font for three characters and draws them as hex glyph
// ids. Under Identity-H each two-byte code is then both the glyph id and the CID.
TEST_F(FontFromFixture, CidTrueTypeIdentityH) {
    auto ttf = test::LiberationFont("Sans-Regular");
    if (!std::filesystem::exists(ttf))
        GTEST_SKIP() << "no Liberation font";
    PdfBuilder pdf;
    pdf.addCidTrueTypeFont("F1", ttf, U"Hi\u00E9");
    pdf.addPage("BT /F1 12 Tf 72 720 Td " + test::GlyphIdsHex(ttf, U"Hi\u00E9") + " Tj ET");
    auto font = Load(pdf);
    EXPECT_EQ(font->subtype(), FontSubtype::kType0);
    EXPECT_TRUE(font->isMultiByte());
    EXPECT_TRUE(font->descendant().isDictionary());
    EXPECT_EQ(font->encodingName(), "Identity-H");
    ASSERT_TRUE(font->encodingCMap());
    EXPECT_TRUE(font->isEmbedded());
    EXPECT_EQ(font->programKind(), FontProgramKind::kTrueType);

    std::string hex = test::GlyphIdsHex(ttf, U"Hi\u00E9");  // "<xxxxyyyyzzzz>"
    std::vector<uint8_t> bytes;
    // Starts after '<' and reads two hex digits at a time. The bound i + 2 < size stops before the
    // closing '>'.
    for (std::size_t i = 1; i + 2 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    auto codes = font->Decode(bytes);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].length, 2);
    // Identity-H maps each code to the CID of the same value.
    EXPECT_EQ(font->Cid(codes[0]), codes[0].value);
    EXPECT_EQ(font->Unicode(codes[0]), u"H");
    EXPECT_EQ(font->Unicode(codes[2]), u"\u00E9");
    EXPECT_GT(font->Width(codes[0]), 600);  // 'H' of Liberation Sans: 722
    EXPECT_LT(font->Width(codes[1]), 300);  // 'i': 222
}

// The predefined 90ms-RKSJ-H CMap mixes one-byte and two-byte codes. In W, "231 [500 500]" gives
// CIDs 231 and 232 a width of 500, and "843 843 900" gives the range 843..843 a width of 900. Any
// other CID takes DW, 1000.
TEST_F(FontFromFixture, Type0WithPredefinedCMapAndCollection) {
    if (!std::filesystem::exists(CMapLibrary::DefaultFolder() / "Adobe-Japan1")) {
        GTEST_SKIP() << "poppler-data is not installed";
    }
    PdfBuilder pdf;
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular "
                    "/Encoding /90ms-RKSJ-H /DescendantFonts [<< /Type /Font "
                    "/Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular "
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
                    "/DW 1000 /W [231 [500 500] 843 843 900] >>] >>");
    auto font = Load(pdf);
    // "A" then the kana "a" (Shift-JIS 82 A0).
    auto codes = font->Decode(Bytes("A\x82\xA0"));
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].length, 1);
    EXPECT_EQ(codes[1].length, 2);
    EXPECT_EQ(font->Cid(codes[1]), 843u);
    EXPECT_EQ(font->Width(codes[1]), 900);
    EXPECT_EQ(font->Width(codes[0]), 1000);  // CID 264: the default width
    // With no ToUnicode in the dictionary, the text comes through the Adobe-Japan1 ordering that
    // the descendant names.
    EXPECT_EQ(font->Unicode(codes[1]), u"\u3042");
    EXPECT_EQ(font->Unicode(codes[0]), u"A");
    EXPECT_FALSE(font->isEmbedded());
}

TEST_F(FontFromFixture, EmbeddedCMapStreamWithUseCMap) {
    if (!std::filesystem::exists(CMapLibrary::DefaultFolder() / "Adobe-Japan1")) {
        GTEST_SKIP() << "poppler-data is not installed";
    }
    PdfBuilder pdf;
    // One own entry over the predefined parent named by /UseCMap.
    int cmap = pdf.addStreamObject(
        "<< /Type /CMap /CMapName /Test-H /UseCMap /90ms-RKSJ-H "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>",
        "begincmap 1 begincidchar <41> 7000 endcidchar endcmap");
    // The Encoding is an indirect reference built from the object number that addStreamObject
    // returned.
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " +
                        std::to_string(cmap) +
                        " 0 R /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 "
                        "/BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                        "/Supplement 2 >> >>] >>");
    auto font = Load(pdf);
    ASSERT_TRUE(font->encodingCMap());
    EXPECT_EQ(font->encodingName(), "Test-H");
    auto codes = font->Decode(Bytes("AB\x88\x9F"));
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(font->Cid(codes[0]), 7000u);  // own entry
    EXPECT_EQ(font->Cid(codes[1]), 265u);   // from the parent
    EXPECT_EQ(font->Cid(codes[2]), 1125u);
}

// FontMatrix 0.002 means 500 glyph units per text-space unit. The single Differences entry names
// code 97.
TEST_F(FontFromFixture, Type3FontMatrixAndWidths) {
    PdfBuilder pdf;
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] "
                    "/FontMatrix [0.002 0 0 0.002 0 0] /CharProcs << >> "
                    "/Encoding << /Type /Encoding /Differences [97 /a] >> "
                    "/FirstChar 97 /LastChar 97 /Widths [500] /Resources << >> >>");
    auto font = Load(pdf);
    EXPECT_TRUE(font->isType3());
    EXPECT_DOUBLE_EQ(font->fontMatrix()[0], 0.002);
    // The fixed matrix is the double matrix put through FixedFromDouble.
    EXPECT_EQ(font->fixedFontMatrix().a, FixedFromDouble(0.002));
    EXPECT_EQ(font->widths()[97], 500);
    EXPECT_EQ(font->glyphNames()[97], "a");
    EXPECT_EQ(font->glyphNames()[98], "");  // no base encoding for Type3
}

// W2 gives per-CID vertical metrics as w1y, vx and vy: CID 5 through a list, and CIDs 10 to 12
// through a range that shares -500 300 700. A CID with no entry takes DW2 (vy 900, w1y -1100) and
// half its horizontal width as vx. For CID 20 that is DW 1000 / 2 = 500. Identity-V makes the font
// vertical, and Identity-H does not.
TEST(FontFromCos, VerticalMetricsFromW2AndDW2) {
    auto font = Font::FromCos(CosObject::Parse(
        "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /Subtype /CIDFontType2 "
        "/DW 1000 /W [5 [500]] /DW2 [900 -1100] /W2 [5 [-800 250 880] 10 12 -500 300 700] >>] "
        ">>"));
    EXPECT_TRUE(font->isVertical());
    auto five = font->Vertical({5, 2});
    EXPECT_EQ(five.w1y, -800);
    EXPECT_EQ(five.vx, 250);
    EXPECT_EQ(five.vy, 880);
    auto eleven = font->Vertical({11, 2});
    EXPECT_EQ(eleven.w1y, -500);
    EXPECT_EQ(eleven.vy, 700);
    auto other = font->Vertical({20, 2});
    EXPECT_EQ(other.w1y, -1100);
    EXPECT_EQ(other.vy, 900);
    EXPECT_EQ(other.vx, 500);  // half the default width
    EXPECT_FALSE(Font::FromCos(CosObject::Parse("<< /Subtype /Type0 /Encoding /Identity-H >>"))
                     ->isVertical());
}

// Repeated lookups of one dictionary, by reference or direct, return the same pointer, and another
// font gets a different one. A non-dictionary throws Error without adding an entry, so the size
// stays 3.
TEST_F(FontFromFixture, CacheReadsEachFontOnce) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica").addStandardFont("F2", "Courier");
    Load(pdf);
    CosObject fonts = doc_->page(0).resources().get("Font");
    FontCache cache;
    auto a = cache.Get(fonts.get("F1"));
    EXPECT_EQ(cache.Get(fonts.get("F1")), a);
    EXPECT_NE(cache.Get(fonts.get("F2")), a);
    CosObject direct = CosObject::Parse("<< /Subtype /Type1 /BaseFont /Times-Roman >>");
    auto d = cache.Get(direct);
    EXPECT_EQ(cache.Get(direct), d);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_THROW(cache.Get(CosObject::NewInteger(3)), Error);
    EXPECT_EQ(cache.size(), 3u);
}

// Each malformed key falls back. A string BaseFont gives an empty name, a non-number in Widths
// gives 0 at its slot, and the ToUnicode and FontDescriptor of the wrong type give no map and no
// embedded program.
TEST(FontFromCos, DamagedDictionariesDegradeToDefaults) {
    // Wrong types everywhere: the font is still read.
    auto font = Font::FromCos(
        CosObject::Parse("<< /Type /Font /Subtype /TrueType /BaseFont (notaname) /FirstChar /x "
                         "/Widths [1 (two) 3] /Encoding 42 /ToUnicode 7 /FontDescriptor [1 2] >>"));
    EXPECT_EQ(font->baseName(), "");
    EXPECT_EQ(font->widths()[0], 1);
    EXPECT_EQ(font->widths()[1], 0);
    EXPECT_FALSE(font->toUnicode());
    EXPECT_FALSE(font->isEmbedded());

    auto type0 = Font::FromCos(CosObject::Parse(
        "<< /Type /Font /Subtype /Type0 /Encoding /No-Such-CMap /DescendantFonts 5 >>"));
    EXPECT_TRUE(type0->isMultiByte());
    EXPECT_FALSE(type0->encodingCMap());
    // With the CMap missing, codes are read two bytes at a time, so three bytes give one full code
    // and a one-byte remainder {3, 1}. Without usable DescendantFonts, the width is the default
    // 1000.
    auto codes = type0->Decode(Bytes("\x01\x02\x03"));
    ASSERT_EQ(codes.size(), 2u);  // two bytes each, the last one short
    EXPECT_EQ(codes[1], (CharCode{3, 1}));
    EXPECT_EQ(type0->Width(codes[0]), 1000);

    // The range 0..4294967295 gives every CID 300, and the later list 5 [1 2 3] overrides CIDs 5
    // to 7. The later entry therefore wins, and the trailing -1 /x pair does not stop the font
    // from being read.
    auto huge_w = Font::FromCos(CosObject::Parse(
        "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
        "/W [0 4294967295 300 5 [1 2 3] -1 /x] >>] >>"));
    EXPECT_EQ(huge_w->Width({0x0005, 2}), 1);
    EXPECT_EQ(huge_w->Width({0x1234, 2}), 300);

    // A font object that is not a dictionary at all throws Error instead of falling back to
    // defaults.
    EXPECT_THROW(Font::FromCos(CosObject::Parse("[1 2 3]")), Error);
}

}  // namespace
}  // namespace orvel::pdf
