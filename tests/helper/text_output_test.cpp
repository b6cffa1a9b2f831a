// Text records played into PDFs: fonts chosen from the installed faces and embedded as
// Type0 subsets with ToUnicode (pdffonts), text read back by pdftotext, glyph positions
// and colours read per character by pdfminer, link annotations read by pdfminer, and the
// link side file reader on good and damaged files.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "core/text.h"
#include "helper/font_table.h"
#include "helper/helper_log.h"
#include "helper/link_side_file.h"
#include "helper/page_loop.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "tests/core/core_test_env.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/helper/log_lines.h"
#include "tests/helper/spool_builder.h"
#include "tests/helper/text_records.h"

namespace orvel::helper {
namespace {

namespace fs = std::filesystem;
using test::EmfPage;
using test::LogFontSpec;
using test::LogLines;
using test::SpoolBuilder;
using test::TextSpec;

// Letter at 600 dpi: one device pixel is 0.12 point; the page is 792 points high.
constexpr double kPt = 72.0 / 600.0;
constexpr double kPageHeight = 792.0;


// One character as pdfminer reads it.
struct ReadChar {
    int page = 0;
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;  // text rendering matrix
    double red = -1, green = -1, blue = -1;           // fill colour (RGB)
};

constexpr const char* kCharsScript = R"(
import sys
from pdfminer.high_level import extract_pages
from pdfminer.layout import LTChar
def walk(o, page):
    if isinstance(o, LTChar):
        col = o.graphicstate.ncolor
        col = list(col) if isinstance(col, (list, tuple)) else [-1, -1, -1]
        col = (col + [-1, -1, -1])[:3]
        vals = [o.x0, o.y0, o.x1, o.y1] + list(o.matrix) + col
        print(page, repr(o.get_text()).encode('unicode_escape').decode(), *vals, sep='\t')
    elif hasattr(o, '__iter__'):
        for c in o: walk(c, page)
for i, p in enumerate(extract_pages(sys.argv[1])):
    walk(p, i)
)";

std::vector<ReadChar> ReadChars(const fs::path& pdf) {
    auto r = test::RunCommand({"/usr/bin/python3", "-c", kCharsScript, pdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<ReadChar> chars;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        ReadChar c;
        std::string page, text;
        std::getline(l, page, '\t');
        std::getline(l, text, '\t');
        c.page = std::stoi(page);
        c.text = text;
        l >> c.x0 >> c.y0 >> c.x1 >> c.y1 >> c.a >> c.b >> c.c >> c.d >> c.e >> c.f >> c.red >>
            c.green >> c.blue;
        chars.push_back(c);
    }
    return chars;
}

// The link annotations of every page: page, rectangle, URI or destination page and place.
struct ReadLink {
    int page = 0;
    double rect[4] = {};
    std::string uri;
    int destPage = -1;
    double destX = 0, destY = 0;
};

constexpr const char* kLinksScript = R"(
import sys
from pdfminer.pdfparser import PDFParser
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfpage import PDFPage
from pdfminer.pdftypes import resolve1
doc = PDFDocument(PDFParser(open(sys.argv[1], 'rb')))
pages = list(PDFPage.create_pages(doc))
ids = [p.pageid for p in pages]
for i, p in enumerate(pages):
    for a in resolve1(p.annots) or []:
        a = resolve1(a)
        r = [float(v) for v in resolve1(a['Rect'])]
        uri, dp, dx, dy = '-', -1, 0, 0
        if 'A' in a:
            uri = resolve1(resolve1(a['A'])['URI']).decode()
        if 'Dest' in a:
            d = resolve1(a['Dest'])
            dp = ids.index(d[0].objid); dx = d[2]; dy = d[3]
        print(i, *r, uri, dp, dx, dy, sep='\t')
)";

std::vector<ReadLink> ReadLinks(const fs::path& pdf) {
    auto r = test::RunCommand({"/usr/bin/python3", "-c", kLinksScript, pdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<ReadLink> links;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        ReadLink k;
        l >> k.page >> k.rect[0] >> k.rect[1] >> k.rect[2] >> k.rect[3] >> k.uri >> k.destPage >>
            k.destX >> k.destY;
        links.push_back(k);
    }
    return links;
}

std::string Utf8(const std::u16string& s) { return WideToUtf8(s); }

class TextTest : public ::testing::Test {
protected:
    ConvertResult Convert(const SpoolBuilder& spool, std::optional<std::string> linkFile = {}) {
        const fs::path path = home_.path() / "job.spl";
        test::WriteFileBytes(path, spool.bytes());
        ConvertHooks hooks;
        hooks.stopRequested = [] { return false; };
        return PlaySpoolFile(path.string(), out_.string(), PrintPdfSettings{}, linkFile, hooks);
    }
    std::string PdfText(bool layout = false) {
        std::vector<std::string> argv{"pdftotext", "-q", "-enc", "UTF-8"};
        if (layout)
            argv.push_back("-layout");
        argv.insert(argv.end(), {out_.string(), "-"});
        auto r = test::RunCommand(argv);
        EXPECT_EQ(r.exitCode, 0);
        return r.output;
    }
    void ExpectValidPdf() {
        auto check = test::RunCommand({"qpdf", "--check", out_.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    test::IsolatedHome home_;
    fs::path out_ = home_.path() / "out.pdf";
    LogLines log_;
};

// ---- Scripts and faces --------------------------------------------------------------

struct ScriptCase {
    const char* name;
    LogFontSpec font;
    std::u16string text;
    const char* fontPattern;  // the embedded face pdffonts lists
};

const ScriptCase kScripts[] = {
    {"latin", {u"Arial"}, u"Quick brown fox", "LiberationSans"},
    {"cyrillic", {u"Times New Roman", -100, 400, false, 204}, u"Съешь же ещё",
     "LiberationSerif"},
    {"greek", {u"Courier New", -100, 400, false, 161}, u"Καλημέρα κόσμε", "LiberationMono"},
    {"cjk", {u"SimSun", -100, 400, false, 134}, u"中文打印测试", "UMing"},
    {"combining", {u"DejaVu Sans"}, u"Cafe\u0301 nai\u0308ve", "DejaVuSans"},
    {"helvetica bold", {u"Helvetica", -100, 700}, u"Heavy words", "LiberationSans-Bold"},
    {"times italic", {u"Times", -100, 400, true}, u"Slanted words", "LiberationSerif-Italic"},
    {"cff outlines", {u"Nimbus Sans"}, u"Outlines in CFF", "NimbusSans-Regular"},
    {"underline and strike-out", {u"Arial", -100, 400, false, 0, 0, 0, 0, true, true},
     u"Lined words", "LiberationSans"},
};

// Every case on its own line, each glyph placed by an advance array of odd widths so that
// the positions cannot come from the face.
TEST_F(TextTest, ScriptsAndFacesReadBackWithTheirGlyphPositions) {
    EmfPage page = test::LetterPage();
    TextAlign(page, 24);  // TA_BASELINE
    std::vector<std::pair<const ScriptCase*, TextSpec>> drawn;
    int32_t y = 600;
    uint32_t handle = 1;
    // Advances near the face's own widths (as GDI gives them), each 3 or 4 pixels wider, so
    // that the positions must come from the record.
    pdf::Instance instance;
    auto scratch = pdf::Document::New();
    FontTable widths(*scratch);
    for (const ScriptCase& c : kScripts) {
        SelectFont(page, handle++, c.font);
        TextSpec t{300, y, c.text};
        const std::string lf = test::LogFontBytes(c.font);
        FontCacheRecord* face =
            widths.MatchFont(LogFontW::Parse({reinterpret_cast<const uint8_t*>(lf.data()), lf.size()}));
        ASSERT_NE(face, nullptr) << c.name;
        for (size_t i = 0; i < c.text.size(); ++i) {
            const double natural = face->pdfFont->advance(face->GlyphForCode(c.text[i])) * 100;
            t.dx.push_back(natural < 1 ? 0 : static_cast<int32_t>(natural) + 3 + int32_t(i % 2));
        }
        ExtTextOut(page, t);
        drawn.emplace_back(&c, t);
        y += 300;
    }
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();

    const std::string text = PdfText();
    for (const ScriptCase& c : kScripts)
        EXPECT_NE(text.find(Utf8(c.text)), std::string::npos) << c.name << "\n" << text;

    auto fonts = test::RunCommand({"pdffonts", out_.string()});
    ASSERT_EQ(fonts.exitCode, 0);
    std::istringstream lines(fonts.output);
    std::string line;
    int listed = 0;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 2 || line.empty())
            continue;
        ++listed;
        EXPECT_TRUE(std::regex_search(line, std::regex("^[A-Z]{6}\\+\\S+ +CID (TrueType|Type 0C \\(OT\\)) +"
                                                       "Identity-H +yes +yes +yes ")))
            << line;
    }
    EXPECT_EQ(listed, 8) << fonts.output;
    for (const ScriptCase& c : kScripts)
        EXPECT_NE(fonts.output.find(c.fontPattern), std::string::npos) << c.name << fonts.output;

    // Glyph origins against the advance array: the sum of the advances before each glyph.
    const auto chars = ReadChars(out_);
    for (const auto& [c, t] : drawn) {
        const double baseline = kPageHeight - t.y * kPt;
        std::vector<double> expected;
        double x = t.x;
        for (size_t i = 0; i < t.text.size(); ++i) {
            if (t.text[i] != u' ' && t.dx[i] != 0)
                expected.push_back(x * kPt);
            x += t.dx[i];
        }
        std::vector<double> found;
        for (const ReadChar& ch : chars)
            if (std::abs(ch.f - baseline) < 0.5 && ch.text != "' '" && ch.c == 0 &&
                !(ch.x1 - ch.x0 < 0.01))
                found.push_back(ch.e);
        std::sort(found.begin(), found.end());
        // Combining marks sit on their base letter: only spacing glyphs are compared.
        found.erase(std::unique(found.begin(), found.end(),
                                [](double a, double b) { return std::abs(a - b) < 0.01; }),
                    found.end());
        ASSERT_EQ(found.size(), expected.size()) << c->name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(found[i], expected[i], 0.5) << c->name << " glyph " << i;
    }
}

// ---- Alignment, escapement, current position ----------------------------------------

// The ends of the drawn text against the reference point, per alignment.
struct AlignCase {
    const char* name;
    uint32_t align;
    double startOffset;  // where the first glyph starts, in text widths from the reference
    double baselineOffsetEm;  // baseline below the reference, in ems (approximate: ascent)
};

TEST_F(TextTest, AlignmentPlacesTheTextAroundTheReferencePoint) {
    const AlignCase cases[] = {
        {"left baseline", 24, 0, 0},
        {"right baseline", 2 | 24, -1, 0},
        {"center baseline", 6 | 24, -0.5, 0},
        {"left top", 0, 0, 0.905},  // Liberation Sans: win ascent 1854 / 2048 units
    };
    EmfPage page = test::LetterPage();
    SelectFont(page, 1, {u"Arial", -200});
    int32_t y = 1000;
    std::vector<int32_t> ys;
    for (const AlignCase& c : cases) {
        TextAlign(page, c.align);
        ExtTextOut(page, {2500, y, u"ABCD", {150, 150, 150, 150}});
        ys.push_back(y);
        y += 800;
    }
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    const auto chars = ReadChars(out_);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const AlignCase& c = cases[i];
        const double baseline = kPageHeight - (ys[i] + c.baselineOffsetEm * 200) * kPt;
        const ReadChar* first = nullptr;
        for (const ReadChar& ch : chars)
            if (ch.text == "'A'" && std::abs(ch.f - baseline) < 1.0)
                first = &ch;
        ASSERT_NE(first, nullptr) << c.name;
        EXPECT_NEAR(first->e, (2500 + c.startOffset * 600) * kPt, 0.5) << c.name;
    }
}

TEST_F(TextTest, EscapementAndCurrentPosition) {
    EmfPage page = test::LetterPage();
    TextAlign(page, 24);
    // 90 degrees: the text goes up the page, each glyph turned.
    SelectFont(page, 1, {u"Arial", -200, 400, false, 0, 0, 900});
    ExtTextOut(page, {1000, 4000, u"UP", {300, 300}});
    // TA_UPDATECP: the first record starts at the current position (the logical origin,
    // moved by the world transform), the second where the first one ended.
    SelectFont(page, 2, {u"Arial", -200});
    TextAlign(page, 24 | 1);
    page.Add(35, {std::bit_cast<uint32_t>(1.0f), 0, 0, std::bit_cast<uint32_t>(1.0f),
                  std::bit_cast<uint32_t>(3000.0f), std::bit_cast<uint32_t>(1000.0f)});
    ExtTextOut(page, {0, 0, u"ab", {200, 200}});
    ExtTextOut(page, {0, 0, u"cd", {200, 200}});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    const auto chars = ReadChars(out_);
    std::map<std::string, ReadChar> byText;
    for (const ReadChar& ch : chars)
        byText[ch.text] = ch;
    ASSERT_TRUE(byText.count("'U'") && byText.count("'P'"));
    const ReadChar& u = byText["'U'"];
    const ReadChar& p = byText["'P'"];
    EXPECT_NEAR(u.a, 0, 0.01);
    EXPECT_GT(u.b, 0);  // turned a quarter to the left
    EXPECT_NEAR(u.e, 1000 * kPt, 0.5);
    EXPECT_NEAR(u.f, kPageHeight - 4000 * kPt, 0.5);
    EXPECT_NEAR(p.e, 1000 * kPt, 0.5);
    EXPECT_NEAR(p.f, kPageHeight - 3700 * kPt, 0.5);
    ASSERT_TRUE(byText.count("'c'")) << log_.text;
    EXPECT_NEAR(byText["'a'"].e, 3000 * kPt, 0.5);
    EXPECT_NEAR(byText["'a'"].f, kPageHeight - 1000 * kPt, 0.5);
    EXPECT_NEAR(byText["'c'"].e, 3400 * kPt, 0.5);
}

// ---- Simulated bold and italic, backgrounds, small text -----------------------------

TEST_F(TextTest, SimulatedStylesOpaqueBackgroundAndSmallText) {
    EmfPage page = test::LetterPage();
    TextAlign(page, 24);
    // AR PL UMing has neither bold nor italic faces: both are simulated.
    SelectFont(page, 1, {u"AR PL UMing CN", -200, 700, false, 134});
    ExtTextOut(page, {500, 1000, u"BOLD"});
    SelectFont(page, 2, {u"AR PL UMing CN", -200, 400, true, 134});
    ExtTextOut(page, {500, 1500, u"SLANT"});
    SelectFont(page, 3, {u"Arial", -200});
    BackgroundMode(page, 2);          // OPAQUE
    page.Add(25, {0x00FFFF});         // background colour: yellow
    ExtTextOut(page, {500, 2000, u"BOXED"});
    BackgroundMode(page, 1);          // TRANSPARENT
    SmallTextOut(page, {500, 2500, u"small chars", {}, 0x200 | 0x100});
    SmallTextOut(page, {500, 3000, u"wide chars", {}, 0, {0, 0, 5000, 5000}});
    // Glyph ids instead of characters (ETO_GLYPH_INDEX): the text is found through the
    // face's own character map.
    {
        pdf::Instance instance;
        auto scratch = pdf::Document::New();
        FontTable ids(*scratch);
        const std::string lf = test::LogFontBytes({u"Arial", -200});
        FontCacheRecord* arial =
            ids.MatchFont(LogFontW::Parse({reinterpret_cast<const uint8_t*>(lf.data()), lf.size()}));
        ASSERT_NE(arial, nullptr);
        TextSpec byIndex{500, 4000, {}, {}, 0x10};
        for (char16_t c : std::u16string(u"Indexed"))
            byIndex.text += static_cast<char16_t>(arial->GlyphForCode(c));
        SelectFont(page, 5, {u"Arial", -200});
        ExtTextOut(page, byIndex);
    }
    // The symbol face's codes are its own letters: "abg" is alpha, beta, gamma.
    SelectFont(page, 4, {u"Symbol", -200});
    SmallTextOut(page, {500, 3500, u"abg", {}, 0x200 | 0x100});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();
    const std::string text = PdfText();
    for (const char* s : {"BOLD", "SLANT", "BOXED", "small chars", "wide chars", "αβγ", "Indexed"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

    // The content as qpdf decodes it: stroked-and-filled glyphs for bold, the yellow box.
    auto qdf = test::RunCommand({"qpdf", "--qdf", "--object-streams=disable", out_.string(),
                                 (home_.path() / "qdf.pdf").string()});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.output;
    const std::string content = test::ReadFileBytes(home_.path() / "qdf.pdf");
    EXPECT_NE(content.find(" 2 Tr"), std::string::npos);
    EXPECT_NE(content.find("1 1 0 rg"), std::string::npos);

    const auto chars = ReadChars(out_);
    auto find = [&](const char* t, double y) -> const ReadChar* {
        for (const ReadChar& ch : chars)
            if (ch.text == t && std::abs(ch.f - (kPageHeight - y * kPt)) < 0.5)
                return &ch;
        return nullptr;
    };
    const ReadChar* slanted = find("'S'", 1500);
    const ReadChar* upright = find("'B'", 1000);
    ASSERT_TRUE(slanted && upright);
    EXPECT_NEAR(slanted->c / slanted->d, std::tan(12 * M_PI / 180), 0.01);
    EXPECT_NEAR(upright->c, 0, 0.001);
}

// ---- Underline, strike-out and clipping, on the rendered page -----------------------

// Lines of "l" glyphs spaced wide apart, so that only a bar joins them into one long dark
// run of pixels; rendered by pdftoppm at 150 dpi (a device pixel of 600 dpi is a quarter).
struct DecorationCase {
    const char* name;
    bool underline, strikeOut;
    bool clipped;  // DC clip to the left half, ETO_CLIPPED rectangle from the first quarter
};

TEST_F(TextTest, UnderlineStrikeOutAndClipsOnTheRenderedPage) {
    const DecorationCase cases[] = {
        {"plain", false, false, false},
        {"underline", true, false, false},
        {"strike-out", false, true, false},
        {"both", true, true, false},
        {"clipped underline", true, false, true},
    };
    constexpr int32_t kX = 600, kAdvance = 150, kCount = 16, kWidth = kAdvance * kCount;
    EmfPage page = test::LetterPage();
    TextAlign(page, 24);
    BackgroundMode(page, 1);
    std::vector<int32_t> baselines;
    int32_t y = 800;
    uint32_t handle = 1;
    for (const DecorationCase& c : cases) {
        SelectFont(page, handle++, {u"Arial", -200, 400, false, 0, 0, 0, 0, c.underline,
                                    c.strikeOut});
        TextSpec t{kX, y, std::u16string(kCount, u'l'), std::vector<int32_t>(kCount, kAdvance)};
        if (c.clipped) {
            page.Add(33);  // EMR_SAVEDC
            page.Add(30, {uint32_t(kX - 100), uint32_t(y - 400), uint32_t(kX + kWidth / 2),
                          uint32_t(y + 400)});  // EMR_INTERSECTCLIPRECT
            t.options = 0x4;                    // ETO_CLIPPED
            t.rect = {kX + kWidth / 4, y - 400, kX + kWidth + 100, y + 400};
        }
        ExtTextOut(page, t);
        if (c.clipped)
            page.Add(34, {uint32_t(-1)});  // EMR_RESTOREDC
        baselines.push_back(y);
        y += 600;
    }
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();
    const test::Raster r = test::PopplerPage(out_, 0, 150, true);
    ASSERT_GT(r.width, 0);
    auto px = [](int32_t device) { return static_cast<int>(std::lround(device / 4.0)); };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DecorationCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const int baseline = px(baselines[i]);
        // The longest dark run of each pixel row from 0.5 em above to 0.3 em below the
        // baseline (an em is 50 pixels): the longest above and below the baseline, and the
        // columns that hold ink at all.
        int longestAbove = 0, longestBelow = 0, inkLeft = r.width, inkRight = -1;
        for (int row = baseline - 25; row <= baseline + 15; ++row) {
            int run = 0, longest = 0;
            for (int col = 0; col < r.width; ++col) {
                const bool dark = r.at(col, row) < 128;
                run = dark ? run + 1 : 0;
                longest = std::max(longest, run);
                if (dark) {
                    inkLeft = std::min(inkLeft, col);
                    inkRight = std::max(inkRight, col);
                }
            }
            (row < baseline ? longestAbove : longestBelow) =
                std::max(row < baseline ? longestAbove : longestBelow, longest);
        }
        ASSERT_GE(inkRight, 0);
        const int drawnWidth = px(c.clipped ? kWidth / 4 : kWidth);
        EXPECT_EQ(longestBelow >= drawnWidth * 9 / 10, c.underline) << longestBelow;
        EXPECT_EQ(longestAbove >= drawnWidth * 9 / 10, c.strikeOut) << longestAbove;
        if (c.clipped) {
            // Only the intersection of both clips holds ink: the second quarter.
            EXPECT_NEAR(inkLeft, px(kX + kWidth / 4), 2);
            EXPECT_NEAR(inkRight, px(kX + kWidth / 2), 2);
        } else if (c.underline) {
            // The bar runs over the whole advance of the text.
            EXPECT_NEAR(inkLeft, px(kX), 2);
            EXPECT_NEAR(inkRight, px(kX + kWidth), 2);
        }
    }
}

// ---- Stock fonts ----------------------------------------------------------------------

// Text drawn before any font is selected uses the DC's default font (SYSTEM_FONT), and
// every stock font selected by its stock index draws its text, also when selected again
// after a font of the page's own.
TEST_F(TextTest, StockFontsAndTheDefaultFontDrawText) {
    const struct {
        uint32_t index;  // 0: nothing selected
        const char* text;
    } cases[] = {
        {0, "initial font"},       {10, "oem fixed font"},   {11, "ansi fixed font"},
        {12, "ansi var font"},     {13, "system font"},      {14, "device default font"},
        {16, "system fixed font"}, {17, "default gui font"},
    };
    EmfPage page = test::LetterPage();
    TextAlign(page, 24);
    int32_t y = 300;
    for (const auto& c : cases) {
        if (c.index)
            test::SelectStock(page, c.index);
        // The stock sizes are a few pixels high: a world transform makes them readable.
        page.Add(35, {std::bit_cast<uint32_t>(8.0f), 0, 0, std::bit_cast<uint32_t>(8.0f),
                      std::bit_cast<uint32_t>(300.0f), std::bit_cast<uint32_t>(float(y))});
        ExtTextOut(page, {0, 0, std::u16string(c.text, c.text + std::strlen(c.text))});
        y += 250;
    }
    SelectFont(page, 1, {u"Arial", -100});
    page.Add(36, {0, 0, 0, 0, 0, 0, 1});  // EMR_MODIFYWORLDTRANSFORM: identity
    ExtTextOut(page, {300, y, u"own font"});
    test::SelectStock(page, 11);
    page.Add(35, {std::bit_cast<uint32_t>(8.0f), 0, 0, std::bit_cast<uint32_t>(8.0f),
                  std::bit_cast<uint32_t>(300.0f), std::bit_cast<uint32_t>(float(y + 250))});
    ExtTextOut(page, {0, 0, u"fixed again"});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();
    const std::string text = PdfText();
    for (const auto& c : cases)
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;
    EXPECT_NE(text.find("own font"), std::string::npos) << text;
    EXPECT_NE(text.find("fixed again"), std::string::npos) << text;
    // The fixed-pitch stock fonts get the fixed-pitch face.
    auto fonts = test::RunCommand({"pdffonts", out_.string()});
    EXPECT_NE(fonts.output.find("LiberationMono"), std::string::npos) << fonts.output;
}

// ---- Font choice ----------------------------------------------------------------------

struct MatchCase {
    const char* name;
    LogFontSpec request;
    const char* family;
    int weight;
    bool italic;
};

TEST(FontMatch, ChoosesTheInstalledFace) {
    const MatchCase cases[] = {
        {"helvetica", {u"Helvetica"}, "Liberation Sans", 400, false},
        {"times", {u"Times"}, "Liberation Serif", 400, false},
        {"courier", {u"Courier"}, "Liberation Mono", 400, false},
        {"arial bold name", {u"Arial Bold", -100, 700}, "Liberation Sans", 700, false},
        {"arial bold italic", {u"Arial", -100, 700, true}, "Liberation Sans", 700, true},
        {"unknown roman", {u"No Such Face", -100, 400, false, 0, 0x12}, "Liberation Serif", 400,
         false},
        {"unknown fixed", {u"No Such Face", -100, 400, false, 0, 0x31}, "Liberation Mono", 400,
         false},
        {"chinese", {u"SimSun", -100, 400, false, 134}, "AR PL UMing CN", 400, false},
        {"symbol", {u"Symbol"}, "Standard Symbols PS", 400, false},
        // The stock fonts' requests (their LOGFONTs as the stock objects carry them).
        {"stock terminal", {u"Terminal", 12, 400, false, 255, 0x31, 0, 8}, "Liberation Mono",
         400, false},
        {"stock courier", {u"Courier", 12, 400, false, 0, 0x01, 0, 9}, "Liberation Mono", 400,
         false},
        {"stock ms sans serif", {u"MS Sans Serif", 12, 400, false, 0, 0x02, 0, 9},
         "Liberation Sans", 400, false},
        {"stock system", {u"System", 16, 700, false, 0, 0x22, 0, 7}, "Liberation Sans", 700,
         false},
        {"stock fixedsys", {u"Fixedsys", 15, 400, false, 0, 0x31, 0, 8}, "Liberation Mono", 400,
         false},
    };
    pdf::Instance instance;
    auto doc = pdf::Document::New();
    FontTable fonts(*doc);
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = test::LogFontBytes(c.request);
        FontCacheRecord* f = fonts.MatchFont(
            LogFontW::Parse({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->face.familyName, c.family);
        EXPECT_EQ(f->face.weight >= 600, c.weight >= 600);
        EXPECT_EQ(f->face.italic, c.italic);
    }
}

TEST(FontCache, SizesShareAFontAndTempFolderFilesAreNeverRead) {
    test::IsolatedHome home;
    // A file in the temporary folder named like the face must not be taken as its program.
    test::WriteFileBytes(home.path() / "Arial",
                         test::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    pdf::Instance instance;
    auto doc = pdf::Document::New();
    FontTable fonts(*doc);
    auto match = [&](LogFontSpec spec) {
        const std::string bytes = test::LogFontBytes(spec);
        return fonts.MatchFont(
            LogFontW::Parse({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    };
    FontCacheRecord* small = match({u"Arial", -100});
    FontCacheRecord* large = match({u"Arial", -400, 400, false, 0, 0, 900});
    FontCacheRecord* helvetica = match({u"Helvetica", -100});
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small, large);
    EXPECT_EQ(small, helvetica);  // another request that leads to the same face
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_NE(small->face.file.parent_path(), home.path());
    EXPECT_EQ(small->face.familyName, "Liberation Sans");
}

// Heights at the ends of their range, the most negative one above all (it has no positive
// counterpart), with every vertical alignment and the lines: the job is still made.
TEST_F(TextTest, ExtremeFontHeightsAreDrawnAsTheLargestHeight) {
    EmfPage page = test::LetterPage();
    uint32_t handle = 1;
    for (const int32_t height : {INT32_MIN, INT32_MAX, -INT32_MAX, INT32_MIN + 1}) {
        SelectFont(page, handle++, {u"Arial", height, 400, false, 0, 0, 0, 0, true, true});
        for (const uint32_t align : {0u, 8u, 24u}) {  // top, bottom, baseline
            TextAlign(page, align);
            ExtTextOut(page, {600, 900, u"Huge"});
        }
    }
    SelectFont(page, handle, {u"Arial", -100});
    TextAlign(page, 0);
    ExtTextOut(page, {600, 1200, u"after"});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();
    EXPECT_NE(PdfText().find("after"), std::string::npos);
}

// ---- VDMX -----------------------------------------------------------------------------

TEST(Vdmx, LookupByCharacterAndCellHeight) {
    // One 1:1 ratio; its group holds em sizes 10 to 12.
    std::string t;
    auto u16 = [&](int v) {
        t += static_cast<char>((v >> 8) & 0xFF);
        t += static_cast<char>(v & 0xFF);
    };
    u16(1), u16(1), u16(1);                 // version, numRecs, numRatios
    t += std::string("\0\1\1\1", 4);        // charset 0, 1:1 ratio, y 1..1
    u16(12);                                // group offset
    u16(3), t += '\x0A', t += '\x0C';       // 3 entries, em 10..12
    u16(10), u16(9), u16(-2);
    u16(11), u16(10), u16(-2);
    u16(12), u16(11), u16(-3);
    struct Case { int height, em, yMax, yMin; } cases[] = {
        {-11, 11, 10, -2}, {-10, 10, 9, -2}, {-13, 0, 0, 0}, {-9, 0, 0, 0},
        {12, 11, 10, -2},  {13, 11, 10, -2}, {14, 12, 11, -3}, {5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const VdmxEntry e = LookupVdmx(t, c.height);
        EXPECT_EQ(e.em, c.em) << c.height;
        EXPECT_EQ(e.yMax, c.yMax) << c.height;
        EXPECT_EQ(e.yMin, c.yMin) << c.height;
    }
    EXPECT_EQ(LookupVdmx(t, INT32_MIN).em, 0);   // the largest height: beyond the group
    for (size_t cut = 0; cut < t.size(); ++cut)  // truncated tables find nothing past their end
        (void)LookupVdmx(std::string_view(t).substr(0, cut), -11);
    EXPECT_EQ(LookupVdmx(std::string_view(t).substr(0, 20), -12).em, 0);
}

// ---- Links ----------------------------------------------------------------------------

HyperlinkRecord UriLink(std::string address, int32_t marker) {
    HyperlinkRecord r;
    r.text = address;
    r.address = std::move(address);
    r.originalColour = 0xFF0000;  // blue
    r.markerColour = marker;
    return r;
}

TEST_F(TextTest, SideFileLinksBecomeAnnotations) {
    HyperlinkRecord bookmark;
    bookmark.text = "see the summary";
    bookmark.name = "Summary";
    bookmark.originalColour = 0x008000;
    bookmark.markerColour = 0x345678;
    bookmark.internal = 1;
    bookmark.targetOriginalColour = 0x000000;
    bookmark.targetMarkerColour = 0x456789;
    const std::vector<HyperlinkRecord> records{UriLink("https://example.org/a", 0x123456),
                                               UriLink("mailto:b@example.org", 0x234567),
                                               bookmark};
    const fs::path side = home_.path() / "Report.tmp";
    test::WriteFileBytes(side, SerializeLinkSideFile(records));

    EmfPage first = test::LetterPage();
    TextAlign(first, 24);
    SelectFont(first, 1, {u"Arial", -100});
    const struct { uint32_t colour; int32_t y; std::u16string text; } runs[] = {
        {0x123456, 600, u"first link"}, {0x234567, 900, u"second link"},
        {0x345678, 1200, u"see the summary"}, {0x000000, 1500, u"plain text"}};
    for (const auto& r : runs) {
        TextColour(first, r.colour);
        ExtTextOut(first, {600, r.y, r.text});
    }
    EmfPage second = test::LetterPage();
    TextAlign(second, 24);
    SelectFont(second, 1, {u"Arial", -100});
    TextColour(second, 0x456789);
    ExtTextOut(second, {1200, 2400, u"S"});
    TextColour(second, 0);
    ExtTextOut(second, {1300, 2400, u"ummary"});
    TextColour(second, 0x456789);  // a second drawing of the target changes nothing
    ExtTextOut(second, {1200, 4000, u"S"});

    ASSERT_EQ(Convert(SpoolBuilder().Page(first.Eof()).Page(second.Eof()), side.string()),
              ConvertResult::Saved)
        << log_.text;
    ExpectValidPdf();
    EXPECT_FALSE(fs::exists(side));

    const auto links = ReadLinks(out_);
    ASSERT_EQ(links.size(), 3u);
    const double ascent = 100 * 1854.0 / 2048 * kPt, descent = 100 * 434.0 / 2048 * kPt;
    for (size_t i = 0; i < 3; ++i) {
        const ReadLink& l = links[i];
        EXPECT_EQ(l.page, 0);
        EXPECT_NEAR(l.rect[0], 600 * kPt, 0.5);
        EXPECT_NEAR(l.rect[3], kPageHeight - runs[i].y * kPt + ascent, 0.5);
        EXPECT_NEAR(l.rect[1], kPageHeight - runs[i].y * kPt - descent, 0.5);
        EXPECT_GT(l.rect[2], l.rect[0] + 20);
    }
    EXPECT_EQ(links[0].uri, "https://example.org/a");
    EXPECT_EQ(links[1].uri, "mailto:b@example.org");
    EXPECT_EQ(links[2].uri, "-");
    EXPECT_EQ(links[2].destPage, 1);
    EXPECT_EQ(links[2].destX, std::trunc(1200 * kPt));
    EXPECT_EQ(links[2].destY, std::trunc(kPageHeight - 2400 * kPt + ascent));

    // The link text is drawn in its original colour, the bookmark's letter in its own.
    for (const ReadChar& ch : ReadChars(out_)) {
        if (ch.text == "'f'" && ch.page == 0)
            EXPECT_EQ(std::tuple(ch.red, ch.green, ch.blue), std::tuple(0.0, 0.0, 1.0));
        if (ch.text == "'S'" && ch.page == 1)
            EXPECT_EQ(std::tuple(ch.red, ch.green, ch.blue), std::tuple(0.0, 0.0, 0.0));
    }
    EXPECT_NE(PdfText().find("ummary"), std::string::npos);
}

TEST_F(TextTest, DamagedSideFileIsRefusedAndThePdfMadeWithoutLinks) {
    const fs::path side = home_.path() / "Report.tmp";
    std::string bytes = SerializeLinkSideFile({UriLink("https://example.org/", 0x123456)});
    bytes[0] = 5;  // the count says five records; the file holds one
    test::WriteFileBytes(side, bytes);
    EmfPage page = test::LetterPage();
    SelectFont(page, 1, {u"Arial", -100});
    TextColour(page, 0x123456);
    ExtTextOut(page, {600, 600, u"not a link"});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof()), side.string()), ConvertResult::Saved);
    EXPECT_NE(log_.text.find("is refused: its count 5 does not match"), std::string::npos)
        << log_.text;
    EXPECT_TRUE(ReadLinks(out_).empty());
    EXPECT_FALSE(fs::exists(side));
}

TEST(LinkSideFile, ReaderOnGoodAndDamagedFiles) {
    test::TempDir dir;
    HyperlinkRecord longAddress = UriLink(std::string(1000, 'x'), 0x010203);
    std::string noNul = SerializeLinkSideFile({longAddress});
    std::memset(&noNul[4 + 1000], 'y', 1000);  // the address fills its field: no NUL
    std::string good = SerializeLinkSideFile({UriLink("https://a.example/", 0x1), longAddress});
    std::string highByte = good;
    highByte[4 + 3004 + 3] = '\x7F';  // a marker colour with a high byte
    const struct {
        const char* name;
        std::string bytes;
        std::optional<size_t> records;  // nullopt: refused
    } cases[] = {
        {"good", good, 2},
        {"empty list", std::string(4, '\0'), 0},
        {"address without NUL", noNul, 1},
        {"high byte of a colour", highByte, 2},
        {"no count", std::string(2, '\0'), std::nullopt},
        {"negative count", std::string("\xFF\xFF\xFF\xFF", 4), std::nullopt},
        {"count above the records", [&] { auto b = good; b[0] = 3; return b; }(), std::nullopt},
        {"count below the records", [&] { auto b = good; b[0] = 1; return b; }(), std::nullopt},
        {"truncated record", good.substr(0, good.size() - 10), std::nullopt},
    };
    for (const auto& c : cases) {
        LogLines log;
        test::WriteFileBytes(dir / "links.tmp", c.bytes);
        const auto records = ReadLinkSideFile((dir / "links.tmp").string());
        ASSERT_EQ(records.has_value(), c.records.has_value()) << c.name;
        if (!records) {
            EXPECT_NE(log.text.find("is refused"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_EQ(records->size(), *c.records) << c.name;
    }
    auto records = ReadLinkSideFile((dir / "missing.tmp").string());
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());

    test::WriteFileBytes(dir / "links.tmp", noNul);
    records = ReadLinkSideFile((dir / "links.tmp").string());
    ASSERT_TRUE(records && records->size() == 1);
    EXPECT_EQ((*records)[0].address, std::string(1000, 'y'));  // cut at its field's end
    EXPECT_EQ((*records)[0].markerColour, 0x010203);
    test::WriteFileBytes(dir / "links.tmp", highByte);
    records = ReadLinkSideFile((dir / "links.tmp").string());
    EXPECT_EQ((*records)[0].markerColour, 0x1);
}

// ---- Damaged text records -------------------------------------------------------------

TEST_F(TextTest, DamagedTextRecordsAreSkippedWithALogLine) {
    EmfPage page = test::LetterPage();
    SelectFont(page, 1, {u"Arial", -100});
    std::string head(68, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&head[at], &v, 4); };
    // EMR_EXTTEXTOUTW whose string offset and count point past the record.
    put(28, 100), put(32, 1000000), put(36, 76);
    page.Raw(84, head);
    put(36, 0xFFFFFFF0u);
    page.Raw(84, head);
    page.Raw(84, std::string(20, '\0'));  // shorter than its parameters
    page.Raw(108, std::string(28, '\0') + "\xFF\xFF", 38);  // small text with its count past the end
    // Three advances for eleven characters: the text is drawn with the face's widths.
    ExtTextOut(page, {600, 900, u"still drawn", {1, 2, 3}});
    ExtTextOut(page, {600, 1200, u"after"});
    ASSERT_EQ(Convert(SpoolBuilder().Page(page.Eof())), ConvertResult::Saved) << log_.text;
    ExpectValidPdf();
    EXPECT_NE(log_.text.find("its characters lie outside the record"), std::string::npos)
        << log_.text;
    EXPECT_NE(log_.text.find("shorter than its parameters"), std::string::npos);
    EXPECT_NE(log_.text.find("advances lie outside the record"), std::string::npos);
    const std::string text = PdfText();
    EXPECT_NE(text.find("after"), std::string::npos);
    EXPECT_NE(text.find("still drawn"), std::string::npos);
}

}  // namespace
}  // namespace orvel::helper
