// A PDF written by LibreOffice with a symbol font (OpenSymbol for list bullets and a star)
// beside its text fonts, decoded through the font caches.
#include <string>

#include <gtest/gtest.h>

#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/fonts/pdf_font.h"
#include "model/unicode_text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/office.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

// Skips when LibreOffice is missing, since the PDF is produced at run time.
TEST(LibreOfficeFonts, SymbolFontBesideTextFonts) {
    if (!test::HaveOffice()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    test::TempDir dir;
    // The HTML mixes an umlaut, two list items, which LibreOffice draws with bullets, and a star
    // set in OpenSymbol.
    test::WriteFileBytes(dir / "symbols.html",
                         "<html><head><meta charset=\"utf-8\"></head><body>\n"
                         "<p>Symbols follow: Z&uuml;rich</p>\n"
                         "<ul><li>First item</li><li>Second item</li></ul>\n"
                         "<p><font face=\"OpenSymbol\">&#x2605;</font></p>\n"
                         "</body></html>\n");
    const auto result = test::OfficeConvert(dir / "symbols.html", "pdf", dir.path());
    ASSERT_TRUE(result.ok) << result.log;

    pdf::Instance instance;
    auto doc = pdf::Document::Open(result.output);
    PDFDocumentState state;
    // The file collection is tied to the document state and the font collection to the file
    // collection, and the page is set before any font lookup.
    PDFFontFileCollection programs;
    programs.SetDocument(&state);
    PDFFontCollection fonts;
    fonts.SetFontFileCollection(&programs);
    const pdf::Page page = doc->page(0);
    fonts.SetCurrentPage(&page);

    std::u16string text;
    bool symbol_font = false;
    for (const auto& element : pdf::InterpretPage(page)) {
        // Only top-level text elements are read.
        if (element->kind() != pdf::ElementKind::kText) {
            continue;
        }
        for (const auto& run : static_cast<const pdf::TextElement&>(*element).runs) {
            ASSERT_NE(run.font, nullptr);
            PDFFont* font = fonts.FindOrCreateFont(run.font->dict(), &state);
            ASSERT_NE(font, nullptr);
            symbol_font = symbol_font || font->GetNormalizedName() == "OpenSymbol";
            for (const auto& c : run.chars) {
                bool unmapped = false;
                const auto t = font->GetCharCodeText(int(c.code.value), unmapped);
                // Codes with no text add "?", which the last check rules out.
                text += t ? *t : u"?";
            }
        }
    }
    EXPECT_TRUE(symbol_font);
    std::string utf8 = Utf16ToUtf8(text);
    // Spaces are dropped because placing words apart need not write space characters.
    std::erase(utf8, ' ');
    for (const char* words :
         {"Symbolsfollow:Z\u00FCrich", "\u2022Firstitem", "\u2022Seconditem", "\u2605"}) {
        EXPECT_NE(utf8.find(words), std::string::npos) << words << " in " << utf8;
    }
    EXPECT_EQ(utf8.find('?'), std::string::npos) << utf8;
}

}  // namespace
}  // namespace orvel::model
