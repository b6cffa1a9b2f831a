// PDF fonts built with the fixture builder: code tables from standard encodings,
// Differences and ToUnicode maps, embedded TrueType and CID fonts, the font caches,
// installed-font matching and Type3 glyphs with the OCR plug-in.
#include "model/fonts/pdf_font.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/glyphs/glyph_database.h"
#include "model/glyphs/glyph_database_builder.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/ocr/ocr_plugin.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "tests/model/font_test_fonts.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

using test::FontOptions;
using test::PdfBuilder;

class PdfFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        programs_.SetDocument(&state_);
        fonts_.SetFontFileCollection(&programs_);
    }
    void TearDown() override { SetGlyphOcrLoader(nullptr); }

    // Saves the builder with one page per content and opens it.
    void Open(PdfBuilder& pdf, const std::vector<std::string>& pages = {"BT ET"}) {
        for (const auto& content : pages) {
            pdf.addPage(content);
        }
        doc_ = pdf::Document::OpenMemory(pdf.saveToString(), "fonts");
    }
    pdf::CosObject FontDict(const std::string& name, int page = 0) {
        return doc_->page(page).resources().get("Font").get(name);
    }
    PDFFont* Font(const std::string& name, int page = 0) {
        const pdf::Page p = doc_->page(page);
        fonts_.SetCurrentPage(&p);
        return fonts_.FindOrCreateFont(FontDict(name, page), &state_);
    }
    PDFFont* Load(PdfBuilder& pdf, const std::string& name = "F1") {
        Open(pdf);
        return Font(name);
    }

    // The text of a string of codes, normalised; unknown codes give "?".
    static std::u16string Text(const PDFFont& font, std::string_view bytes) {
        std::u16string out;
        const std::size_t step = font.multibyte() ? 2 : 1;
        for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
            int code = static_cast<unsigned char>(bytes[i]);
            if (step == 2) {
                code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
            }
            bool unmapped = false;
            const auto text = font.GetCharCodeText(code, unmapped);
            out += text ? *text : u"?";
        }
        bool small_caps = false;
        return font.NormalizeText(out, small_caps);
    }

    pdf::Instance instance_;
    PDFDocumentState state_;
    PDFFontFileCollection programs_;
    PDFFontCollection fonts_;
    std::unique_ptr<pdf::Document> doc_;
};

TEST_F(PdfFontTest, StandardFontsWithoutEncoding) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica", {.encoding = ""});
    pdf.addStandardFont("F2", "Symbol", {.encoding = ""});
    pdf.addStandardFont("F3", "Courier", {.encoding = ""});
    pdf.addStandardFont("F4", "ZapfDingbats", {.encoding = ""});
    pdf.addResource("Font", "F5",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings-Regular "
                    "/Encoding /StandardEncoding >>");
    Open(pdf);
    PDFFont* helvetica = Font("F1");
    ASSERT_NE(helvetica, nullptr);
    EXPECT_EQ(helvetica->encoding_kind(), kEncodingPdfDoc);
    EXPECT_EQ(Text(*helvetica, "Hello \x80"), u"Hello \u2022");  // PDFDocEncoding bullet
    EXPECT_EQ(helvetica->GetFamilyName(), "Arial");              // no installed fonts: the fallback
    EXPECT_EQ(helvetica->GetFamilyClass(), kFamilySansSerif);
    EXPECT_EQ(helvetica->GetSpaceWidth(), 278);

    PDFFont* symbol = Font("F2");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->encoding_kind(), kEncodingSymbol);
    EXPECT_EQ(symbol->GetFamilyClass(), kFamilySymbol);
    EXPECT_EQ(Text(*symbol, "abp"), u"\u03B1\u03B2\u03C0");

    PDFFont* courier = Font("F3");
    ASSERT_NE(courier, nullptr);
    EXPECT_TRUE(courier->IsFixedPitch());
    EXPECT_EQ(courier->GetSpaceWidth(), 600);
    EXPECT_EQ(courier->GetFamilyName(), "CourierNew");

    // Without a program ZapfDingbats keeps only what Differences and ToUnicode give.
    PDFFont* dingbats = Font("F4");
    ASSERT_NE(dingbats, nullptr);
    EXPECT_EQ(dingbats->encoding_kind(), kEncodingZapfDingbats);
    bool unmapped = false;
    EXPECT_FALSE(dingbats->GetCharCodeText('!', unmapped));

    // A Latin encoding on a Wingdings family: codes from 32 up are the symbol codes
    // U+F020 and up, unless the encoding names a glyph for them.
    PDFFont* wingdings = Font("F5");
    ASSERT_NE(wingdings, nullptr);
    EXPECT_EQ(Text(*wingdings, "J\x80\x9D"), u"J\uF080\uF09D");
    EXPECT_EQ(wingdings->code_table()[31], kCodeSpace);
}

TEST_F(PdfFontTest, DifferencesGlyphNames) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica",
                        {.differences = {{1,
                                          {"uni00E9", "u00E9", "uni00e9", "65", "C65", "C300",
                                           "f_f_i", "T_h", "Acyr", "fi"}}}});
    PDFFont* font = Load(pdf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Text(*font, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"),
              u"\u00E9\u00E9?AA?ffiTh\u0410fi");
    EXPECT_EQ(Text(*font, "AZ"), u"AZ");  // the rest of WinAnsi stays
}

TEST_F(PdfFontTest, ToUnicodeLigaturesAndBrokenMaps) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica",
                        {.toUnicode = test::ToUnicodeCMap(
                             {{1, U"fi"}, {2, U"Th"}, {3, U"\u00E9"}, {'A', U"A"}, {'B', U"B"}})});
    pdf.addStandardFont("F2", "Helvetica", {.toUnicode = test::BrokenToUnicodeCMap()});
    // A simple font whose map writes its one-byte codes as two bytes.
    pdf.addStandardFont("F3", "Helvetica",
                        {.toUnicode = test::ToUnicodeCMap({{'A', U"\u0391"}, {'B', U"B"}}, 2)});
    Open(pdf);
    PDFFont* font = Font("F1");
    ASSERT_NE(font, nullptr);
    bool unmapped = true;
    EXPECT_EQ(font->GetCharCodeText(1, unmapped), u"\uFB01");
    EXPECT_FALSE(unmapped);
    EXPECT_EQ(Text(*font, "\x01\x02\x03"), u"fiTh\u00E9");

    PDFFont* broken = Font("F2");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(Text(*broken, "A"), u"X");      // what the damaged map does say
    EXPECT_EQ(Text(*broken, "019"), u"019");  // the encoding for the rest

    PDFFont* wide = Font("F3");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(Text(*wide, "ABC"), u"\u0391BC");
}

TEST_F(PdfFontTest, PrivateUseToUnicodeOnlyForDingbatFonts) {
    std::map<uint32_t, std::u32string> map;
    for (uint32_t c = 32; c < 128; ++c) {
        map[c] = std::u32string(1, char32_t(0xF000 + c));
    }
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Times-Roman", {.toUnicode = test::ToUnicodeCMap(map)});
    pdf.addResource("Font", "F2",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /ToUnicode " +
                        std::to_string(pdf.addStreamObject("<< >>", test::ToUnicodeCMap(map))) +
                        " 0 R >>");
    Open(pdf);
    PDFFont* times = Font("F1");
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(Text(*times, "AJ"), u"AJ");
    EXPECT_TRUE(times->glyph_shape_flag());  // a rejected map: glyphs are named by shape

    PDFFont* wingdings = Font("F2");
    ASSERT_NE(wingdings, nullptr);
    EXPECT_EQ(Text(*wingdings, "AJ"), u"\uF041\uF04A");
    EXPECT_FALSE(wingdings->glyph_shape_flag());
}

TEST_F(PdfFontTest, CapitalsMappedToSmallLettersAreRepaired) {
    std::vector<std::string> small;
    for (char c = 'a'; c <= 'z'; ++c) {
        small.emplace_back(1, c);
    }
    std::vector<std::string> mixed = small;
    mixed[1] = "x";  // B drawn as x: not a case shift
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica", {.differences = {{'A', small}}});
    pdf.addStandardFont("F2", "Helvetica", {.differences = {{'A', mixed}}});
    Open(pdf);
    EXPECT_EQ(Text(*Font("F1"), "Hello"), u"Hello");
    EXPECT_EQ(Text(*Font("F2"), "Hello"), u"hello");
}

TEST_F(PdfFontTest, EmbeddedTrueTypeAndCidFonts) {
    PdfBuilder pdf;
    pdf.addTrueTypeFont("F1", test::LiberationFont());
    pdf.addCidTrueTypeFont("F2", test::LiberationFont(), U"Z\u00FCrich");
    pdf.addCidTrueTypeFont("F3", test::LiberationFont(), U"",
                           {.toUnicode = test::ToUnicodeCMap({}, 2)});
    Open(pdf);
    PDFFont* simple = Font("F1");
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(simple->IsEmbedded());
    ASSERT_NE(simple->program(), nullptr);
    EXPECT_EQ(Text(*simple, "Z\xFCrich \x80"), u"Z\u00FCrich \u20AC");
    GlyphBox box;
    EXPECT_GT(simple->GetGlyphMetrics('H', &box), 600);
    EXPECT_GT(box.top, box.bottom);

    const std::string hex = test::GlyphIdsHex(test::LiberationFont(), U"Z\u00FCrich");
    std::string codes;
    for (std::size_t i = 1; i + 1 < hex.size(); i += 2) {
        codes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    PDFFont* cid = Font("F2");
    ASSERT_NE(cid, nullptr);
    EXPECT_TRUE(cid->multibyte());
    EXPECT_TRUE(cid->type0());
    EXPECT_TRUE(cid->identity_h());
    EXPECT_EQ(Text(*cid, codes), u"Z\u00FCrich");
    // Without ToUnicode entries the program's glyph names say the same.
    PDFFont* unnamed = Font("F3");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(Text(*unnamed, codes), u"Z\u00FCrich");
    // All three use one program: the same bytes were embedded three times.
    EXPECT_EQ(programs_.size(), 1u);
}

TEST_F(PdfFontTest, IdenticalStreamsShareOneProgram) {
    PdfBuilder pdf;
    pdf.addTrueTypeFont("F1", test::LiberationFont());
    pdf.addTrueTypeFont("F2", test::LiberationFont());
    pdf.addTrueTypeFont("F3", test::LiberationFont("Serif-Regular"));
    Open(pdf);
    PDFFont* a = Font("F1");
    PDFFont* b = Font("F2");
    PDFFont* c = Font("F3");
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->program(), b->program());
    EXPECT_NE(a->program(), c->program());
    EXPECT_EQ(programs_.size(), 2u);
    EXPECT_EQ(a->program()->cos_ids().size(), 2u);
    EXPECT_EQ(state_.statistics.Get(model::events::kFontProgramShared), 1);
    // Asked again under either id, the program is found by id without reading the stream.
    const pdf::CosObject stream2 = FontDict("F2").get("FontDescriptor").get("FontFile2");
    EXPECT_EQ(programs_.FindOrLoadEmbedded(stream2, -1, false, 7), a->program());
    EXPECT_EQ(state_.statistics.Get(model::events::kFontProgramShared), 1);
}

TEST_F(PdfFontTest, FontsAreLoadedOncePerDocument) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    // Two direct dictionaries with the same base name.
    pdf.addResource("Font", "D1", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    pdf.addResource("Font", "D2", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    pdf.addResource("Font", "D3", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    Open(pdf, {"BT ET", "BT ET"});
    PDFFont* first = Font("F1", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Font("F1", 1), first);
    ASSERT_FALSE(FontDict("D1").isIndirect());
    PDFFont* d1 = Font("D1");
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->GetCosId(), -1);
    EXPECT_EQ(Font("D2"), d1);  // direct dictionaries with one base name: one font
    EXPECT_NE(Font("D3"), d1);
    EXPECT_EQ(fonts_.size(), 3u);

    fonts_.AddResourceFont("F1", FontDict("F1"), &state_);
    EXPECT_EQ(fonts_.FindByResourceName("F1"), first);
    EXPECT_EQ(fonts_.FindByResourceName("F2"), nullptr);
    fonts_.ClearResourceNames();
    EXPECT_EQ(fonts_.FindByResourceName("F1"), nullptr);

    // What is not a font dictionary does not load, and is not kept.
    EXPECT_EQ(fonts_.FindOrCreateFont(pdf::CosObject::NewInteger(3), &state_), nullptr);
    EXPECT_EQ(fonts_.size(), 3u);
}

// A recogniser that reads every glyph as a capital V, as OCR reads a small v, o or s
// without telling the case; it counts what it was asked.
class CaseBlindOcr : public GlyphOcrEngine {
public:
    bool Recognize(const OcrGlyphRequest&, std::vector<OcrGlyphEntry>& entries) override {
        ++calls;
        entries.push_back({0.25, u'V', false});
        return true;
    }
    int calls = 0;
};

// Every glyph goes to the recogniser: a glyph database at `database_path` holds only the
// shapes of `other_font`, and the case-blind plug-in, returned for its count of calls, reads
// what the database does not.
std::shared_ptr<CaseBlindOcr> UseCaseBlindOcr(const std::filesystem::path& database_path,
                                              const std::filesystem::path& other_font) {
    GlyphDatabaseBuilder builder;
    builder.AddFont(181, other_font);
    const GlyphDatabaseFile database = builder.Build();
    WriteFileAtomically(database_path, database.bytes);
    SetGlyphDatabaseSourceForTesting(database_path, database.layout, database.names);
    auto ocr = std::make_shared<CaseBlindOcr>();
    SetGlyphOcrLoader([ocr](const std::string&, const std::string&) { return ocr; });
    return ocr;
}

// XeTeX's CID TrueType subsets: no glyph names, no character map, so the glyphs are named
// from their shapes; the ToUnicode map says what they are. Its values win over the guesses,
// and a map that gives every shown glyph its text leaves the OCR plug-in unasked, whether
// it is installed or not. A glyph the map leaves out still asks for it (and so the offer
// to install it stays).
TEST_F(PdfFontTest, ToUnicodeWinsOverGlyphsNamedFromTheirShapes) {
    const auto sans = test::kLiberation2 / "LiberationSans-Regular.ttf";
    const auto mono = test::kLiberation2 / "LiberationMono-Regular.ttf";
    if (!test::HaveFontTools() || !std::filesystem::exists(sans)) {
        GTEST_SKIP() << "python3-fonttools or fonts-liberation2 is not installed";
    }
    test::TempDir dir;
    // Glyphs 1, 2 and 3: o, s and v.
    ASSERT_TRUE(test::MakeTestFont(
        {"bare-ttf", sans.string(), (dir / "bare.ttf").string(), "o", "s", "v"}));
    auto ocr = UseCaseBlindOcr(dir / "RecData.bin", mono);

    struct Case {
        const char* name;
        std::map<std::uint32_t, std::u32string> map;  // empty: no ToUnicode map
        bool installed;
        bool asks;
        std::u16string text;
    } cases[] = {
        {"whole map, plug-in installed", {{1, U"o"}, {2, U"s"}, {3, U"v"}}, true, false, u"osv"},
        {"whole map, no plug-in", {{1, U"o"}, {2, U"s"}, {3, U"v"}}, false, false, u"osv"},
        {"s left out, plug-in installed", {{1, U"o"}, {3, U"v"}}, true, true, u"oVv"},
        {"no map, no plug-in", {}, false, true, u""},
    };
    for (const Case& c : cases) {
        PDFDocumentState state;
        int asked = 0;
        const int calls_before = ocr->calls;
        state.ocr_engine_path = [&asked, &c](std::string& data, std::string& library) {
            ++asked;
            data = "/ocr/data";
            library = "/ocr/libocr.so";
            return c.installed;
        };
        PDFFontFileCollection programs;
        programs.SetDocument(&state);
        PDFFontCollection fonts;
        fonts.SetFontFileCollection(&programs);
        PdfBuilder pdf;
        const int program = pdf.addStreamObject("<< >>", test::ReadFileBytes(dir / "bare.ttf"));
        const int descriptor = pdf.addObject(
            "<< /Type /FontDescriptor /FontName /AAAAAA+Bare /Flags 4 /FontBBox [0 -200 1000 "
            "900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
            std::to_string(program) + " 0 R >>");
        const int cid = pdf.addObject(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+Bare /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /W [1 [556 500 500]] >>");
        std::string to_unicode;
        if (!c.map.empty()) {
            to_unicode =
                " /ToUnicode " +
                std::to_string(pdf.addStreamObject("<< >>", test::ToUnicodeCMap(c.map, 2))) +
                " 0 R";
        }
        pdf.addResource("Font", "C0",
                        "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+Bare /Encoding "
                        "/Identity-H /DescendantFonts [" +
                            std::to_string(cid) + " 0 R]" + to_unicode + " >>");
        pdf.addPage("BT ET");
        doc_ = pdf::Document::OpenMemory(pdf.saveToString(), "fonts");
        const pdf::Page page = doc_->page(0);
        fonts.SetCurrentPage(&page);
        PDFFont* font = fonts.FindOrCreateFont(FontDict("C0"), &state);
        ASSERT_NE(font, nullptr) << c.name;
        ASSERT_NE(font->program(), nullptr) << c.name;
        EXPECT_TRUE(font->program()->has_guessed_names()) << c.name;
        EXPECT_EQ(asked > 0, c.asks) << c.name;
        if (!c.installed || !c.asks) {
            EXPECT_EQ(ocr->calls, calls_before) << c.name;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(Text(*font, std::string("\0\1\0\2\0\3", 6)), c.text) << c.name;
        }
    }
    SetGlyphOcrLoader(nullptr);
    ResetGlyphDatabaseSourceForTesting();
}

// Glyphs that another source than their shape gives text are not read by the OCR plug-in,
// which is then not offered either: a CID font of a predefined character collection (its
// CIDs have text, as xdvipdfmx embeds Japanese TrueType fonts: no ToUnicode map, no W
// array), a simple font whose encoding names its glyphs, a program whose own glyph names
// say what they are. .notdef is never read. Glyphs that nothing gives text still are.
TEST_F(PdfFontTest, OnlyGlyphsWithoutTextGoToTheOcrPlugin) {
    const auto sans = test::kLiberation2 / "LiberationSans-Regular.ttf";
    const auto mono = test::kLiberation2 / "LiberationMono-Regular.ttf";
    if (!test::HaveFontTools() || !std::filesystem::exists(sans)) {
        GTEST_SKIP() << "python3-fonttools or fonts-liberation2 is not installed";
    }
    test::TempDir dir;
    // Glyphs 1, 2 and 3: o, s and v; without character map, with and without names.
    ASSERT_TRUE(test::MakeTestFont(
        {"bare-ttf", sans.string(), (dir / "bare.ttf").string(), "o", "s", "v"}));
    ASSERT_TRUE(test::MakeTestFont(
        {"named-ttf", sans.string(), (dir / "named.ttf").string(), "o", "s", "v"}));
    auto ocr = UseCaseBlindOcr(dir / "RecData.bin", mono);

    const std::string cid_font =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+Bare /CIDToGIDMap /Identity "
        "/FontDescriptor {descriptor} 0 R /CIDSystemInfo << /Registry (Adobe) /Ordering ";
    struct Case {
        const char* name;
        const char* program;
        std::string font;  // {descriptor} stands for the descriptor's object number
        bool asks;
    } cases[] = {
        {"Japan1 collection, no W", "bare.ttf",
         cid_font + "(Japan1) /Supplement 7 >> /DW 1000 >>", false},
        {"Japan1 collection, W", "bare.ttf",
         cid_font + "(Japan1) /Supplement 7 >> /W [1 [556 500 500]] >>", false},
        {"Identity collection, W", "bare.ttf",
         cid_font + "(Identity) /Supplement 0 >> /W [1 [556 500 500]] >>", true},
        {"Identity collection, no W", "bare.ttf",
         cid_font + "(Identity) /Supplement 0 >> /DW 1000 >>", true},
        {"Identity collection, .notdef alone shown", "bare.ttf",
         cid_font + "(Identity) /Supplement 0 >> /W [0 [500]] >>", false},
        {"Identity collection, glyphs named in the program", "named.ttf",
         cid_font + "(Identity) /Supplement 0 >> /W [1 [556 500 500]] >>", false},
        {"simple font, encoding names its glyphs", "bare.ttf",
         "<< /Type /Font /Subtype /TrueType /BaseFont /AAAAAA+Bare /FirstChar 1 /LastChar 3 "
         "/Widths [556 500 500] /Encoding << /Differences [1 /o /s /v] >> /FontDescriptor "
         "{descriptor} 0 R >>",
         false},
        {"simple font, encoding names one glyph", "bare.ttf",
         "<< /Type /Font /Subtype /TrueType /BaseFont /AAAAAA+Bare /FirstChar 1 /LastChar 3 "
         "/Widths [556 500 500] /Encoding << /Differences [1 /o /g2 /g3] >> /FontDescriptor "
         "{descriptor} 0 R >>",
         true},
    };
    for (const Case& c : cases) {
        PDFDocumentState state;
        int asked = 0;
        const int calls_before = ocr->calls;
        state.ocr_engine_path = [&asked](std::string& data, std::string& library) {
            ++asked;
            data = "/ocr/data";
            library = "/ocr/libocr.so";
            return true;
        };
        PDFFontFileCollection programs;
        programs.SetDocument(&state);
        PDFFontCollection fonts;
        fonts.SetFontFileCollection(&programs);
        PdfBuilder pdf;
        const int program = pdf.addStreamObject("<< >>", test::ReadFileBytes(dir / c.program));
        const int descriptor = pdf.addObject(
            "<< /Type /FontDescriptor /FontName /AAAAAA+Bare /Flags 4 /FontBBox [0 -200 1000 "
            "900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
            std::to_string(program) + " 0 R >>");
        std::string font = c.font;
        font.replace(font.find("{descriptor}"), 12, std::to_string(descriptor));
        if (font.find("CIDFontType2") != std::string::npos) {
            const int cid = pdf.addObject(font);
            font = "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+Bare /Encoding /Identity-H "
                   "/DescendantFonts [" +
                   std::to_string(cid) + " 0 R] >>";
        }
        pdf.addResource("Font", "C0", font);
        pdf.addPage("BT ET");
        doc_ = pdf::Document::OpenMemory(pdf.saveToString(), "fonts");
        const pdf::Page page = doc_->page(0);
        fonts.SetCurrentPage(&page);
        PDFFont* loaded = fonts.FindOrCreateFont(FontDict("C0"), &state);
        ASSERT_NE(loaded, nullptr) << c.name;
        ASSERT_NE(loaded->program(), nullptr) << c.name;
        EXPECT_EQ(asked > 0, c.asks) << c.name;
        EXPECT_EQ(ocr->calls > calls_before, c.asks) << c.name;
        if (std::string_view(c.name).starts_with("simple font, encoding names its")) {
            EXPECT_EQ(Text(*loaded, "\1\2\3"), u"osv") << c.name;
        }
    }
    SetGlyphOcrLoader(nullptr);
    ResetGlyphDatabaseSourceForTesting();
}

// A catalogue that knows one family, in its regular face only.
class OneFaceCatalogue : public InstalledFontSource {
public:
    OneFaceCatalogue(std::string family, std::filesystem::path file)
        : family_(std::move(family)), file_(std::move(file)) {}
    std::optional<std::string> FindBestFont(std::string_view name, int, int, bool, bool non_regular,
                                            bool& matched, WINDOWS_FONT& font) const override {
        std::string spaceless = family_;
        std::erase(spaceless, ' ');
        if (non_regular || name != spaceless) {
            return std::nullopt;
        }
        matched = true;
        font = WINDOWS_FONT{};
        font.family = family_;
        font.file = file_;
        font.postscript_name = spaceless;
        return spaceless;
    }
    std::optional<FontFileRef> FindFontFileByName(std::string_view) const override {
        return std::nullopt;
    }

private:
    std::string family_;
    std::filesystem::path file_;
};

TEST_F(PdfFontTest, UnmatchedBoldVariantKeepsTheMatchedFamily) {
    OneFaceCatalogue catalogue("Foo Sans", test::LiberationFont());
    fonts_.SetInstalledFonts(&catalogue);
    PdfBuilder pdf;
    pdf.addResource("Font", "F1", "<< /Type /Font /Subtype /TrueType /BaseFont /FooSans >>");
    pdf.addResource("Font", "F2", "<< /Type /Font /Subtype /TrueType /BaseFont /BarSerif >>");
    Open(pdf);
    PDFFont* foo = Font("F1");
    ASSERT_NE(foo, nullptr);
    EXPECT_TRUE(foo->matched(kRegularVariant));
    EXPECT_FALSE(foo->matched(kBoldVariant));
    EXPECT_EQ(foo->GetFamilyName(), "FooSans");  // not the "Arial" fallback
    ASSERT_NE(foo->matched_program(kRegularVariant), nullptr);
    EXPECT_GT(foo->MeasureText(u"Hi", false, false), 0.5);
    EXPECT_EQ(foo->MeasureText(u"Hi", true, false),
              foo->MeasureText(u"Hi", false, false));  // the regular face measures bold
    EXPECT_GT(foo->GetMatchedSpaceWidth(), 0);

    PDFFont* bar = Font("F2");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->matched(kRegularVariant));
    EXPECT_EQ(bar->GetFamilyName(), "Arial");
    EXPECT_EQ(bar->MeasureText(u"Hi", false, false), -1.0);
}

TEST_F(PdfFontTest, DingbatReencodingKeepsToUnicode) {
    OneFaceCatalogue catalogue("Wingdings", test::LiberationFont());
    fonts_.SetInstalledFonts(&catalogue);
    PdfBuilder pdf;
    const int map = pdf.addStreamObject("<< >>", test::ToUnicodeCMap({{'J', U"\u263A"}}));
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /ToUnicode " +
                        std::to_string(map) + " 0 R >>");
    PDFFont* font = Load(pdf);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->matched(kRegularVariant));
    EXPECT_EQ(state_.statistics.Get(model::events::kFontMatchedToDingbat), 1);
    EXPECT_EQ(Text(*font, "J"), u"\u263A");
}

// Weight and stretch from the descriptor, the name and the program.
TEST_F(PdfFontTest, WeightAndStretch) {
    struct Case {
        const char* base;
        const char* descriptor;  // extra descriptor entries
        int weight;
        int stretch;
    } cases[] = {
        {"Foo", "/Flags 32 /FontStretch /Condensed", 400, 3},
        {"Bar", "/Flags 32 /FontStretch /Squashed", 400, 5},  // unknown name, no program: 5
        {"Baz-Bold", "/Flags 32 /FontWeight 400", 700, 5},    // named bold
        {"Qux", "/FontWeight 300 /Flags 262176", 700, 5},     // ForceBold
        {"Quux-Light", "/Flags 32", 300, 5},
        {"Corge-BoldCondensed", "/Flags 32 /FontStretch /Expanded", 700, 3},  // the name wins
    };
    PdfBuilder pdf;
    int i = 0;
    for (const auto& c : cases) {
        pdf.addResource("Font", "W" + std::to_string(i++),
                        std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + c.base +
                            " /FontDescriptor << /Type /FontDescriptor /FontName /" + c.base + " " +
                            c.descriptor + " >> >>");
    }
    Open(pdf);
    i = 0;
    for (const auto& c : cases) {
        PDFFont* font = Font("W" + std::to_string(i++));
        ASSERT_NE(font, nullptr) << c.base;
        EXPECT_EQ(font->weight(), c.weight) << c.base << " " << c.descriptor;
        EXPECT_EQ(font->stretch(), c.stretch) << c.base << " " << c.descriptor;
    }
}

// A CIDToGIDMap stream maps codes to glyphs; one of an odd length is no map, and the
// code is then the glyph.
TEST_F(PdfFontTest, CidToGidMaps) {
    PdfBuilder pdf;
    const int program = pdf.addStreamObject("<< >>", test::ReadFileBytes(test::LiberationFont()));
    auto type0 = [&](const std::string& base, const std::string& map) {
        const int m = pdf.addStreamObject("<< >>", map);
        return "<< /Type /Font /Subtype /Type0 /BaseFont /" + base +
               " /Encoding /Identity-H "
               "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans "
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
               "/FontDescriptor << /Type /FontDescriptor /FontName /LiberationSans /Flags 32 "
               "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
               "/CapHeight 700 /StemV 80 /FontFile2 " +
               std::to_string(program) + " 0 R >> /CIDToGIDMap " + std::to_string(m) +
               " 0 R >>] >>";
    };
    // Code 0 -> glyph 3 (the space of Liberation Sans), code 1 -> glyph 36 ("A").
    pdf.addResource("Font", "C1", type0("LiberationSans", std::string("\x00\x03\x00\x24", 4)));
    pdf.addResource("Font", "C2", type0("ABCDEF+LiberationSans", std::string("\x00\x03\x00", 3)));
    Open(pdf);
    PDFFont* mapped = Font("C1");
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->cid_to_gid(), (std::vector<int>{3, 36}));
    ASSERT_NE(mapped->program(), nullptr);
    GlyphBox box;
    EXPECT_EQ(mapped->GetGlyphMetrics(1, &box), mapped->program()->GetGlyphAdvance(36));
    EXPECT_GT(box.top, 600);
    EXPECT_EQ(Text(*mapped, std::string("\x00\x01\x00\x00", 4)), u"A ");

    PDFFont* odd = Font("C2");
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->cid_to_gid().empty());
    EXPECT_EQ(odd->GetGlyphMetrics(36), odd->program()->GetGlyphAdvance(36));
    EXPECT_EQ(programs_.size(), 1u);
}

// A descendant font is a CIDFont: one that names descendants of its own (itself, or the
// Type0 font above it) is read without following them, rather than without end.
TEST_F(PdfFontTest, DescendantsThatLeadBackAreNotFollowed) {
    PdfBuilder pdf;
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /Loop /Encoding /Identity-H "
                              "/DescendantFonts [] >>";
    const int self = pdf.addObject(type0);
    const int parent = pdf.addObject(type0);
    const int child = pdf.addObject(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Loop /DescendantFonts [] >>");
    pdf.tweak([=](QPDF& q) {
        auto point = [&q](int from, int to) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            array.appendItem(q.getObjectByID(to, 0));
            q.getObjectByID(from, 0).replaceKey("/DescendantFonts", array);
        };
        point(self, self);
        point(parent, child);
        point(child, parent);
    });
    pdf.addResource("Font", "Self", std::to_string(self) + " 0 R");
    pdf.addResource("Font", "Parent", std::to_string(parent) + " 0 R");
    Open(pdf);
    for (const char* name : {"Self", "Parent"}) {
        PDFFont* font = Font(name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->program(), nullptr) << name;
    }
}

// A CFF subset whose glyphs are named "G" and a number, used through Differences: the
// program reads the numbers as WinAnsi codes and the font takes those names.
TEST_F(PdfFontTest, GNamedProgramGlyphsThroughDifferences) {
    const auto otf = test::kUrwFonts / "NimbusSans-Regular.otf";
    if (!test::HaveFontTools() || !std::filesystem::exists(otf)) {
        GTEST_SKIP() << "python3-fonttools or fonts-urw-base35 is not installed";
    }
    test::TempDir dir;
    ASSERT_TRUE(test::MakeTestFont({"gname-cff", otf.string(), (dir / "g.cff").string()}));
    PdfBuilder pdf;
    const int program =
        pdf.addStreamObject("<< /Subtype /Type1C >>", test::ReadFileBytes(dir / "g.cff"));
    std::string widths;
    for (int code = 72; code <= 111; ++code) {
        widths += " 500";
    }
    pdf.addResource(
        "Font", "G1",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular /FirstChar 72 "
        "/LastChar 111 /Widths [" +
            widths +
            "] /Encoding << /Differences [72 /G72 101 /G101 108 /G108 111 /G111] >> "
            "/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+NimbusSans-Regular "
            "/Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
            "/CapHeight 700 /StemV 80 /FontFile3 " +
            std::to_string(program) + " 0 R >> >>");
    PDFFont* font = Load(pdf, "G1");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->program(), nullptr);
    EXPECT_EQ(Text(*font, "Hello"), u"Hello");
    // The widths come from the program's glyphs of those names.
    EXPECT_GT(font->GetGlyphMetrics('H'), font->GetGlyphMetrics('l'));
}

// Against the installed fonts (a private fontconfig configuration of Liberation fonts).
TEST_F(PdfFontTest, NonEmbeddedFontsUseInstalledFonts) {
    if (!std::filesystem::exists(test::kLiberation2 / "LiberationSans-Regular.ttf")) {
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    }
    test::TempDir dir;
    CFontEnumerator installed(test::WriteFontconfigFile(dir.path(), {test::kLiberation2}));
    ASSERT_GT(installed.ScanInstalledFonts(), 0u);
    fonts_.SetFontEnumerator(&installed);
    PdfBuilder pdf;
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans "
                    "/Encoding /WinAnsiEncoding >>");
    pdf.addResource("Font", "F2",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif-Bold "
                    "/Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor "
                    "/FontName /LiberationSerif-Bold /Flags 34 >> >>");
    Open(pdf);
    PDFFont* sans = Font("F1");
    ASSERT_NE(sans, nullptr);
    // The program is the installed file of the font's PostScript name.
    ASSERT_NE(sans->program(), nullptr);
    EXPECT_EQ(sans->program()->file_path().filename(), "LiberationSans-Regular.ttf");
    for (int v = 0; v < 4; ++v) {
        EXPECT_TRUE(sans->matched(v)) << v;
        EXPECT_NE(sans->matched_program(v), nullptr) << v;
    }
    EXPECT_TRUE(sans->matched_font(kBoldVariant).bold_by_style);
    EXPECT_FALSE(sans->IsBold());
    EXPECT_TRUE(sans->HasRealBoldVariant());
    EXPECT_GT(sans->GetSpaceWidth(), 200);
    EXPECT_EQ(sans->GetMatchedSpaceWidth(), sans->GetSpaceWidth());
    int ascent = 0, descent = 0;
    ASSERT_TRUE(sans->GetMatchedFontAscentDescent(ascent, descent));
    EXPECT_GT(ascent, 0);
    EXPECT_LT(descent, 0);
    std::array<std::uint8_t, 24> signature{};
    EXPECT_TRUE(sans->GetMatchedFontSignature(signature));
    EXPECT_EQ(sans->GetPanose()[0], 2);
    EXPECT_EQ(Text(*sans, "Hi"), u"Hi");
    EXPECT_GT(sans->MeasureText(u"Hi", true, false), sans->MeasureText(u"Hi", false, false));

    PDFFont* serif = Font("F2");
    ASSERT_NE(serif, nullptr);
    EXPECT_EQ(serif->weight(), 700);
    EXPECT_TRUE(serif->IsBold());
    EXPECT_EQ(serif->GetFamilyClass(), kFamilySerif);
}

// --- Type3 ------------------------------------------------------------------------------

// The 8 x 8 letter the test recogniser reads as "A" (a set bit is ink).
const std::string kLetterA = "\x18\x24\x42\x42\x7E\x42\x42\x42";

class Type3FontTest : public PdfFontTest {
protected:
    // Glyphs: a (d0 and a filled box), b (d1 of zeros, nothing drawn), c (a d2 header),
    // d (a rule stroked along the baseline), Z (a single image mask showing kLetterA);
    // zzz is a CharProcs key no code names.
    void AddType3(PdfBuilder& pdf) {
        const int a = pdf.addStreamObject("<< >>", "500 0 d0 0 0 400 600 re f");
        const int b = pdf.addStreamObject("<< >>", "0 0 0 0 0 0 d1");
        const int c = pdf.addStreamObject("<< >>", "1 2 3 d2 0 0 10 10 re f");
        const int d = pdf.addStreamObject("<< >>", "600 0 d0 20 w 0 0 m 500 0 l S");
        const int z = pdf.addStreamObject(
            "<< >>",
            "600 0 0 0 600 600 d1 q 600 0 0 600 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 "
            "/D [1 0] ID " +
                kLetterA + " EI Q");
        const int zzz = pdf.addStreamObject("<< >>", "700 0 d0 0 0 10 10 re f");
        auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
        pdf.addResource(
            "Font", "T3",
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
                ref(a) + " /b " + ref(b) + " /c " + ref(c) + " /d " + ref(d) + " /Z " + ref(z) +
                " /zzz " + ref(zzz) +
                " >> /Encoding << /Type /Encoding /Differences [97 /a /b /c /d 90 /Z] >> "
                "/FirstChar 90 /LastChar 100 /Widths [600 0 0 0 0 0 0 500 0 0 600] "
                "/Resources << >> >>");
    }
    void UsePlugin(std::string data_path, std::string library) {
        InstallOcrPluginLoader();
        state_.ocr_engine_path = [data_path, library](std::string& data, std::string& lib) {
            data = data_path;
            lib = library;
            return true;
        };
    }
    static pdf::Fixed F(int v) { return v * pdf::kFixedOne; }
};

TEST_F(Type3FontTest, GlyphProceduresAreMeasured) {
    PdfBuilder pdf;
    AddType3(pdf);
    PDFFont* font = Load(pdf, "T3");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->IsType3());

    const Type3Glyph* a = font->GetType3Glyph('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance_x, F(500));
    EXPECT_EQ(a->advance_y, 0);
    EXPECT_EQ(a->box_right, F(400));
    EXPECT_EQ(a->box_top, F(600));
    EXPECT_FALSE(a->empty);

    const Type3Glyph* b = font->GetType3Glyph('b');
    EXPECT_TRUE(b->empty);
    bool unmapped = true;
    EXPECT_EQ(font->GetCharCodeText('b', unmapped), u" ");  // draws nothing: a space
    EXPECT_FALSE(unmapped);

    const Type3Glyph* c = font->GetType3Glyph('c');
    EXPECT_EQ(c->advance_x, 0);  // "1 2 3 d2" is no header
    EXPECT_EQ(c->box_right, F(10));

    // A rule stroked along the baseline has the height of its line width.
    const Type3Glyph* d = font->GetType3Glyph('d');
    EXPECT_FALSE(d->empty);
    EXPECT_EQ(d->box_top, F(10));
    EXPECT_EQ(d->box_bottom, F(-10));
    EXPECT_EQ(Text(*font, "d"), u"d");

    EXPECT_EQ(font->GetType3Glyph(256), nullptr);
    EXPECT_EQ(font->GetType3Glyph(-1), nullptr);
    // Without a plug-in the bitmap glyph keeps its encoding value.
    EXPECT_EQ(Text(*font, "Zab"), u"Za ");
    EXPECT_EQ(state_.statistics.Get(model::events::kType3GlyphRecognised), 0);

    double average = 0;
    EXPECT_FALSE(font->GetSizeSampleAverage(average));
    font->AddSizeSample(10);
    font->AddSizeSample(20);
    ASSERT_TRUE(font->GetSizeSampleAverage(average));
    EXPECT_DOUBLE_EQ(average, 15);
}

// Type3 fonts written straight into the resources (no object of their own): two without
// a Name, with other glyphs and encodings, stay two fonts; one with a Name is found again
// under it rather than loaded anew for every text run.
TEST_F(Type3FontTest, DirectFontsAreToldApartAndFoundAgain) {
    const std::string head =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
        "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [500] ";
    PdfBuilder pdf;
    pdf.addResource("Font", "A",
                    head + "/CharProcs << /a " +
                        std::to_string(pdf.addStreamObject("<< >>", "500 0 d0 0 0 400 600 re f")) +
                        " 0 R >> /Encoding << /Differences [97 /a] >> >>");
    pdf.addResource("Font", "B",
                    head + "/CharProcs << /x " +
                        std::to_string(pdf.addStreamObject("<< >>", "500 0 d0 0 0 400 300 re f")) +
                        " 0 R >> /Encoding << /Differences [97 /x] >> >>");
    pdf.addResource("Font", "N",
                    head + "/Name /N1 /CharProcs << /z " +
                        std::to_string(pdf.addStreamObject("<< >>", "500 0 d0 0 0 400 300 re f")) +
                        " 0 R >> /Encoding << /Differences [97 /z] >> >>");
    Open(pdf);
    ASSERT_FALSE(FontDict("A").isIndirect());
    PDFFont* a = Font("A");
    PDFFont* b = Font("B");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Text(*a, "a"), u"a");
    EXPECT_EQ(Text(*b, "a"), u"x");
    EXPECT_EQ(Font("A"), a);
    PDFFont* named = Font("N");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->base_name(), "N1");
    EXPECT_EQ(Font("N"), named);
    EXPECT_EQ(Text(*named, "a"), u"z");
    EXPECT_EQ(fonts_.size(), 3u);
}

TEST_F(Type3FontTest, WithoutAPageNoGlyphIsRead) {
    PdfBuilder pdf;
    AddType3(pdf);
    Open(pdf);
    PDFFont* font = fonts_.FindOrCreateFont(FontDict("T3"), &state_);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetType3Glyph('a')->advance_x, 0);
    EXPECT_FALSE(font->GetType3Glyph('b')->empty);
}

TEST_F(Type3FontTest, BitmapGlyphReadByThePlugin) {
    UsePlugin("/nonexistent/ocr-data", ORVEL_TEST_OCR_PLUGIN);
    PdfBuilder pdf;
    AddType3(pdf);
    PDFFont* font = Load(pdf, "T3");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->code_table()['Z'], 'A');
    EXPECT_EQ(Text(*font, "Z"), u"A");
    EXPECT_EQ(state_.statistics.Get(model::events::kType3GlyphRecognised), 1);
}

TEST_F(Type3FontTest, FailingOrMissingPluginKeepsTheEncodingValue) {
    struct Case {
        std::string data;
        std::string library;
    } cases[] = {
        {"fail", ORVEL_TEST_OCR_PLUGIN},               // the plug-in answers non-zero
        {"/data", "/nonexistent/libocr.so"},           // cannot be loaded
        {"/data", "libc.so.6"},                        // not an absolute path
        {"/data", "/lib/x86_64-linux-gnu/libm.so.6"},  // no entry points
    };
    for (const auto& c : cases) {
        PdfFontTest::TearDown();
        UsePlugin(c.data, c.library);
        PdfBuilder pdf;
        AddType3(pdf);
        PDFFontCollection fonts;
        fonts.SetFontFileCollection(&programs_);
        Open(pdf);
        const pdf::Page page = doc_->page(0);
        fonts.SetCurrentPage(&page);
        PDFFont* font = fonts.FindOrCreateFont(FontDict("T3"), &state_);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->code_table()['Z'], 'Z') << c.library;
    }
}

TEST(OcrPlugin, RequestFieldsReachThePlugin) {
    InstallOcrPluginLoader();
    const GlyphOcrLoader loader = GetGlyphOcrLoader();
    ASSERT_TRUE(loader);
    std::shared_ptr<GlyphOcrEngine> plugin = loader("/data", ORVEL_TEST_OCR_PLUGIN);
    ASSERT_NE(plugin, nullptr);
    OcrGlyphRequest request;
    request.bits = std::span(reinterpret_cast<const std::uint8_t*>(kLetterA.data()), 8);
    request.width = 8;
    request.rows = 8;
    request.bytes_per_row = 1;
    request.kind = ORVEL_OCR_TYPE3_GLYPH;
    std::vector<OcrGlyphEntry> entries;
    ASSERT_TRUE(plugin->Recognize(request, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].character, u'A');
    // A bitmap shorter than its rows say is never handed over.
    request.rows = 9;
    EXPECT_FALSE(plugin->Recognize(request, entries));
    EXPECT_EQ(loader("", "relative/lib.so"), nullptr);
    SetGlyphOcrLoader(nullptr);
}

}  // namespace
}  // namespace orvel::model
