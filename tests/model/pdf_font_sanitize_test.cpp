// Damaged font dictionaries, glyph procedures and ToUnicode maps: fonts load or refuse
// cleanly, and every query stays inside its tables (run under the sanitizers).
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/fonts/pdf_font.h"
#include "model/fonts/type3_glyph.h"
#include "model/unicode_text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"

namespace orvel::model {
namespace {

using test::PdfBuilder;

// Asks everything of a font, including codes outside its tables.
void Exercise(PDFFont& font) {
    // Negative codes, the 255/256 and 65535/65536 boundaries and 1 << 30 lie outside any font
    // table. Results are discarded because only completing the calls is checked.
    for (int code : {-100000, -1, 0, 32, 65, 255, 256, 65535, 65536, 1 << 30}) {
        bool unmapped = false;
        (void)font.GetCharCodeText(code, unmapped);
        GlyphBox box;
        (void)font.GetGlyphMetrics(code, &box);
        (void)font.GetType3Glyph(code);
    }
    // The input mixes private-use characters, the ffi ligature U+FB03 and a zero-width space.
    bool small_caps = false;
    (void)font.NormalizeText(u"\uF761\uFB03\u200B\uF643", small_caps);
    (void)font.MeasureText(u"abc", true, true);
    (void)font.GetSpaceWidth();
    (void)font.GetPanose();
    (void)font.IsBold();
    (void)font.HasRealBoldVariant();
}

TEST(DamagedFonts, LoadOrRefuseCleanly) {
    pdf::Instance instance;
    PdfBuilder pdf;
    // 300 bytes of 0x17 serve as a font program and, below, as a ToUnicode map that is no CMap.
    const int junk_program = pdf.addStreamObject("<< >>", std::string(300, '\x17'));
    // At two bytes per CID, 300000 bytes describe 150000 entries, more than the 65536 allowed at
    // the end.
    const int big_map = pdf.addStreamObject("<< >>", std::string(300000, '\x7F'));
    // The procedures give d0 NaN operands, a huge d1 box with a 100000 by 100000 inline image, d0
    // with one operand, and text that uses F1.
    const int bad_proc = pdf.addStreamObject("<< >>", "nan nan d0 1e300 0 0 1e300 re f");
    const int huge_proc = pdf.addStreamObject(
        "<< >>", "1e30 -1e30 -1e30 -1e30 1e30 1e30 d1 BI /IM true /W 100000 /H 100000 ID x EI");
    const int short_proc = pdf.addStreamObject("<< >>", "0 d0");
    const int text_proc =
        pdf.addStreamObject("<< >>", "500 0 d0 BT /F1 12 Tf (x) Tj ET 0 0 m 10 10 l S");
    std::string many_units;
    // 300 bfchar entries alternate between codes <01> and <00>, so codes repeat, and each maps to
    // seven UTF-16 units.
    for (int i = 0; i < 300; ++i) {
        many_units += "<" + std::string(i % 2 ? "00" : "01") + "> <0041004100410041004100410041>\n";
    }
    const int long_map = pdf.addStreamObject(
        "<< >>", "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 300 beginbfchar\n" +
                     many_units + "endbfchar endcmap");
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    // Each dictionary damages something different: non-number widths, out-of-range FirstChar, a
    // string BaseFont, a numeric Encoding, descendants that are not dictionaries, a zero
    // FontMatrix, CharProcs that are not streams, or an empty dictionary.
    const std::string fonts[] = {
        "<< /Type /Font /Subtype /TrueType /BaseFont /Junk /FontDescriptor << /FontFile2 " +
            ref(junk_program) + " >> /Widths [(a) /b 1e40] /FirstChar -5 >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont (NotAName) /FirstChar 99999 /Encoding 7 >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
        "[7 (x) << >>] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Y /Encoding /Identity-H /DescendantFonts "
        "[<< /Subtype /CIDFontType2 /CIDToGIDMap " +
            ref(big_map) + " /FontDescriptor << /FontFile2 " + ref(junk_program) + " >> >>] >>",
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /CharProcs << /a " +
            ref(bad_proc) + " /b " + ref(huge_proc) + " /c " + ref(short_proc) + " /d " +
            ref(text_proc) +
            " /e 5 /f null >> /Encoding << /Differences [97 /a /b /c /d /e /f] >> "
            "/Resources 12 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + ref(long_map) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + ref(junk_program) +
            " >>",
        "<< >>",
    };
    for (std::size_t i = 0; i < std::size(fonts); ++i) {
        pdf.addResource("Font", "D" + std::to_string(i), fonts[i]);
    }
    // F1 is the font the glyph procedure's Tf refers to.
    pdf.addResource("Font", "F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.addPage("BT ET");
    auto doc = pdf::Document::OpenMemory(pdf.saveToString(), "damaged");
    PDFDocumentState state;
    PDFFontFileCollection programs;
    programs.SetDocument(&state);
    PDFFontCollection collection;
    collection.SetFontFileCollection(&programs);
    const pdf::Page page = doc->page(0);
    collection.SetCurrentPage(&page);
    for (std::size_t i = 0; i < std::size(fonts); ++i) {
        SCOPED_TRACE(fonts[i]);
        const pdf::CosObject dict = page.resources().get("Font").get("D" + std::to_string(i));
        // A refused font comes back null and is skipped.
        if (PDFFont* font = collection.FindOrCreateFont(dict, &state)) {
            Exercise(*font);
        }
    }
    const pdf::CosObject type3 = page.resources().get("Font").get("D4");
    PDFFont* font = collection.FindFont(type3);
    ASSERT_NE(font, nullptr);
    // The Differences start at 97, so 'a' is the NaN procedure and 'c' is "0 d0". Both give an
    // advance of 0.
    EXPECT_EQ(font->GetType3Glyph('c')->advance_x, 0);
    EXPECT_EQ(font->GetType3Glyph('a')->advance_x, 0);  // nan is no advance
    // The Type0 font with a long CIDToGIDMap keeps at most 65536 entries.
    PDFFont* y = collection.FindFont(page.resources().get("Font").get("D3"));
    ASSERT_NE(y, nullptr);
    EXPECT_LE(y->cid_to_gid().size(), 65536u);
}

TEST(DamagedFonts, RandomToUnicodeResultsAndHeaders) {
    // A fixed seed makes every round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        // Each of the 65536 codes gets 0 to 7 units. One unit in four may be any 16-bit value,
        // lone surrogates included; the others are ASCII.
        std::vector<std::u16string> texts(65536);
        for (auto& t : texts) {
            const int n = int(random() % 8);
            for (int k = 0; k < n; ++k) {
                t += char16_t(random() % 4 == 0 ? random() % 0x10000 : random() % 128);
            }
        }
        ToUnicodeInput input;
        // Rounds alternate between 256 and 65536 codes, and the family is Wingdings when the round
        // is a multiple of 3.
        input.code_count = round % 2 ? 65536 : 256;
        input.translate = [&texts](int code) { return texts[std::size_t(code)]; };
        input.family = round % 3 ? "Times" : "Wingdings";
        // The code table has only 100 entries, fewer than either code count.
        std::vector<int> table(100, 'A');
        input.code_table = table;
        const auto result = AnalyseToUnicode(input);
        // The result has one value per code, whatever the table length.
        EXPECT_EQ(result.values.size(), input.code_count);

        std::string header;
        for (int k = 0; k < 300; ++k) {
            // The header is random digits, signs, dots and exponent letters, so the parser sees
            // malformed numbers.
            header += " 0123456789.-+edn\n"[random() % 17];
        }
        (void)ParseType3Header(header);
        std::string name;
        // The name is random bytes, often not valid UTF-8.
        for (int k = 0; k < int(random() % 200); ++k) {
            name += char(random() % 256);
        }
        (void)GlyphNameToUnicode(name);
        (void)Utf8ToUtf16(name);
    }
}

}  // namespace
}  // namespace orvel::model
