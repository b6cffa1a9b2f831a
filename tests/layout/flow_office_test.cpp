// End to end over pages that LibreOffice lays out: the words and their boxes
// are read back from the PDF by Poppler's pdftotext, become text runs in
// twips, and go through the text-line, region, flow and paragraph passes in
// the page loader's order. The paragraphs must come out whole and in
// reading order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "layout/domain_tidying.h"
#include "layout/flowing_lines.h"
#include "layout/paragraphs.h"
#include "layout/regions.h"
#include "layout/regions_flow.h"
#include "layout/text_lines.h"
#include "model/passes/line_chaining.h"
#include "model/passes/page_model_passes.h"
#include "tests/support/office.h"
#include "tests/support/test_support.h"

namespace orvel::layout {
namespace {

using model::PDFObjectDomain;
using model::PDFTextRun;

// Widths of the words as laid out, in ems of their size.
class MeasuredFont : public testing::HalfEmFont {
public:
    // Filled by AddWordRuns with each word's laid-out width in ems. The font is static in its
    // callers, so entries from earlier conversions stay in the map, and a word seen again
    // overwrites its width.
    std::map<std::u16string, double> widths;
    int GetMatchedSpaceWidth() const override { return 250; }
    // Splits the text at plain and no-break spaces and sums the pieces. With "ab" stored as 1.0
    // and "cd" not stored, "ab cd" measures 1.0 + 0.25 + 2 x 0.5 = 2.25 ems.
    double MeasureText(std::u16string_view text, bool, bool) const override {
        // Runs that the text merge joined: their words and spaces.
        double total = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == u' ' || text[i] == u'\u00A0') {
                total += 0.25;
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < text.size() && text[j] != u' ' && text[j] != u'\u00A0') {
                ++j;
            }
            auto it = widths.find(std::u16string(text.substr(i, j - i)));
            // Words never seen on the page fall back to half an em per UTF-16 unit.
            total += it != widths.end() ? it->second : 0.5 * static_cast<double>(j - i);
            i = j;
        }
        return total;
    }
};

// The lead byte decides how many continuation bytes follow, and each continuation byte adds six
// bits. For example, E2 80 94 keeps 0x2 from the lead and becomes 0x2014. Code points from 0x10000
// up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        // Stops at the end of the string, so a sequence cut short keeps only the bits read so far.
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Keeps only ASCII and puts '?' in place of every other unit, so the comparisons below hold only
// for ASCII text such as kParagraphs.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('?');
        }
    }
    return out;
}

// Box corners in PDF points as pdftotext reports them, with y growing down the page, plus the
// word's text as written in the HTML.
struct Word {
    double x0, y0, x1, y1;
    std::string text;
};

// The words of page 1 from `pdftotext -bbox`.
std::vector<Word> ReadWords(const std::filesystem::path& pdf, const test::TempDir& dir) {
    const auto html = dir.path() / "words.html";
    // Reads page 1 only, in raw content order, and writes one word element with its box per word.
    const auto r = test::RunCommand(
        {"pdftotext", "-raw", "-f", "1", "-l", "1", "-bbox", pdf.string(), html.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(html);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    std::vector<Word> words;
    // The pattern needs the four attributes in this order and unsigned numbers. Entity references
    // in a word stay as written.
    const std::regex re(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// Runs for the words (and a space run between neighbours on one line) in
// drawing order.
void AddWordRuns(PDFObjectDomain& page, MeasuredFont& font, const std::vector<Word>& words) {
    // State of the previous word, used to decide whether a space run belongs between it and the
    // current word.
    int seq = 0;
    const Word* prev = nullptr;
    int prev_baseline = 0;
    int prev_right = 0;
    int prev_size = 0;
    for (const Word& w : words) {
        // Points become twips at 20 each. A word 13.284 pt tall is 265.68 twips; divided by 1.107
        // that gives 240, and rounding to tens keeps 240.
        const double height = (w.y1 - w.y0) * 20;
        const int size = static_cast<int>(height / 1.107 / 10 + 0.5) * 10;
        // The baseline sits 0.891 x size below the box top. At size 240 that is y0 x 20 + 213.84,
        // rounded to whole twips.
        const int baseline = static_cast<int>(w.y0 * 20 + 0.891 * size + 0.5);
        const int x0 = static_cast<int>(w.x0 * 20 + 0.5);
        const int x1 = static_cast<int>(w.x1 * 20 + 0.5);
        const std::u16string text = Utf16(w.text);
        // The width in ems is what MeasureText returns for this word later: 600 twips at size 240
        // is 2.5.
        font.widths[text] = static_cast<double>(x1 - x0) / size;
        // A space run goes in only when the word is on the same baseline within 20 twips and
        // starts to the right of the previous word. The gap must also be narrower than the
        // previous size. With size 240, a 60-twip gap gets a 60-wide space run, while a 300-twip
        // gap gets none.
        if (prev != nullptr && std::abs(baseline - prev_baseline) <= 20 && x0 > prev_right &&
            x0 - prev_right < prev_size) {
            auto s = testing::MakeRun(u" ", prev_right, prev_baseline, prev_size, x0 - prev_right);
            s->font = &font;
            s->space_width = prev_size / 4;
            // Runs are numbered in the order they are added, so the space run sits between its two
            // words in drawing order.
            s->sequence_index = seq++;
            page.Add(std::move(s));
        }
        auto r = testing::MakeRun(text, x0, baseline, size, x1 - x0);
        r->font = &font;
        r->space_width = size / 4;
        r->sequence_index = seq++;
        page.Add(std::move(r));
        prev = &w;
        prev_baseline = baseline;
        prev_right = x1;
        prev_size = size;
    }
}

// The page loader's passes from chaining to paragraphs.
void RunPasses(testing::TestPage& t) {
    // The passes run in this fixed order because each one works on the chains, domains and bounds
    // the earlier ones leave.
    PDFObjectDomain& page = t.page;
    model::ChainRunsInDrawOrder(page, true);
    SplitIntoRegions(page, page.GetPageWidth(), page.GetPageHeight());
    page.SetParentsRecursive();
    page.CutCrossDomainLinks();
    WrapLinesInDomains(page);
    model::MergeText(page);
    page.SortChildrenByLayout();
    UnderscoresToLines(page);
    RemoveBlankLines(page, false);
    SplitOffDropCaps(page);
    page.FitBoundsToContent(false);
    SplitComplexDomains(page);
    MergeSubDomains(page);
    SplitGraphicLines(page);
    PickMainFlowDomain(page);
    DropBlankRunsInLines(page);
    TrimTrailingGaps(page);
    page.FitBoundsToContent(true);
    // When the second blank-line pass removes anything, sub-domains are merged and the main flow
    // is picked again over the changed structure.
    if (RemoveBlankLines(page, true)) {
        MergeSubDomains(page);
        PickMainFlowDomain(page);
    }
    TrimLeadingBlankRuns(page);
    SplitComplexDomains(page);
    TrimTrailingBlankRuns(page);
    // The text area is the page inset by 1134 twips on each side. The same area is passed to
    // placement, line breaking and paragraphs.
    const model::tRect area{1134, 1134, page.GetPageWidth() - 1134, page.GetPageHeight() - 1134};
    PlaceDomains(page, false, false, &area);
    // Placement runs a second time only when there are at least two sub-domains and some were
    // merged into the main flow.
    if (CountSubDomains(page, nullptr) >= 2 && MergeIntoMainFlow(page) > 0) {
        PlaceDomains(page, false, false, &area);
    }
    ComputeTextBoxMargins(page);
    BreakLinesAtArea(page, &area);
    BuildParagraphs(page, area, false);
}

// The text of every chain, domain by domain in child order.
void CollectChains(PDFObjectDomain& d, std::vector<std::string>* out) {
    // Recurses into sub-domains first, so the output follows child order at every depth.
    for (int i = 0; i < d.GetCount(); ++i) {
        model::PDFObject* c = d.GetAt(i);
        if (PDFObjectDomain* sub = AsSubDomain(c)) {
            CollectChains(*sub, out);
            continue;
        }
        // Only chain heads are read: live text runs with no previous run. Each one's text is then
        // gathered by following NextRun.
        if (c == nullptr || c->removed || c->GetType() != model::kObjectTextRun ||
            c->GetPrev() != nullptr) {
            continue;
        }
        std::u16string text;
        for (auto* r = static_cast<PDFTextRun*>(c); r != nullptr; r = r->NextRun()) {
            text += r->text;
        }
        std::string s;
        for (char ch : Utf8(text)) {
            // Leading spaces and runs of spaces shrink to single spaces, and trailing spaces are
            // cut below. Chains left empty are not reported.
            if (ch == ' ' && (s.empty() || s.back() == ' ')) {
                continue;
            }
            s.push_back(ch);
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        if (!s.empty()) {
            out->push_back(s);
        }
    }
}

// Plain ASCII text, so it survives Utf8 unchanged and can be matched exactly against the collected
// chains.
const char* kParagraphs[] = {
    "Alpha paragraph opens the first column with enough plain words to wrap over several lines "
    "of the narrow column so that its lines must be joined again.",
    "Bravo paragraph follows in the same column and again runs over several lines of text before "
    "it comes to its end with a full stop.",
    "Charlie paragraph starts the second column after a column break and wraps over a few lines "
    "like the paragraphs before it did.",
    "Delta paragraph closes the page in the second column with a last run of ordinary words for "
    "the paragraph pass to join.",
};

// Builds a flat OpenDocument text with one section of one or two columns. With two columns,
// paragraphs 0 and 1 use P1 at 12pt, paragraph 2 uses P2, which breaks to the next column, and
// paragraph 3 uses P3, both at 10pt.
std::string Fodt(bool two_columns) {
    std::string body;
    for (int i = 0; i < 4; ++i) {
        // The second column is set in smaller type, so that its lines do not
        // share baselines with the first column's (see the report of the
        // merge stages: blocks whose lines share baselines are joined row by
        // row).
        const char* style = !two_columns || i < 2 ? "P1" : (i == 2 ? "P2" : "P3");
        body += std::string("<text:p text:style-name=\"") + style + "\">" + kParagraphs[i] +
                "</text:p>\n";
    }
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Liberation Serif" style:font-family-generic="roman"/></office:font-face-decls>
<office:automatic-styles>
<style:style style:name="Sect1" style:family="section"><style:section-properties>
<style:columns fo:column-count=")") +
           (two_columns ? "2" : "1") +
           R"(" fo:column-gap="0.5in"/></style:section-properties></style:style>
<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:margin-bottom="0.14in"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:style>
<style:style style:name="P2" style:family="paragraph" style:parent-style-name="P1"><style:paragraph-properties fo:text-align="justify" fo:margin-bottom="0.14in" fo:break-before="column"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="10pt"/></style:style>
<style:style style:name="P3" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:margin-bottom="0.14in"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="10pt"/></style:style>
</office:automatic-styles>
<office:body><office:text><text:section text:style-name="Sect1" text:name="S1">
)" + body + "</text:section></office:text></office:body></office:document>\n";
}

// The text of one paragraph chain and what its head's line record says. Alignment -1 and indent 0
// remain when the head has no record.
struct Chain {
    std::string text;
    int alignment = -1;
    int left_indent = 0;
};

// Same walk and spacing rules as CollectChains, but it also reads alignment and left indent from
// the head's line record.
void CollectParagraphs(PDFObjectDomain& d, std::vector<Chain>* out) {
    for (int i = 0; i < d.GetCount(); ++i) {
        model::PDFObject* c = d.GetAt(i);
        if (PDFObjectDomain* sub = AsSubDomain(c)) {
            CollectParagraphs(*sub, out);
            continue;
        }
        if (c == nullptr || c->removed || c->GetType() != model::kObjectTextRun ||
            c->GetPrev() != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(c);
        std::u16string text;
        for (auto* r = head; r != nullptr; r = r->NextRun()) {
            text += r->text;
        }
        std::string s;
        for (char ch : Utf8(text)) {
            if (ch == ' ' && (s.empty() || s.back() == ' ')) {
                continue;
            }
            s.push_back(ch);
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        if (s.empty()) {
            continue;
        }
        Chain chain{s};
        if (const auto* rec = head->GetLineRecord()) {
            chain.alignment = rec->alignment;
            chain.left_indent = rec->left_indent;
        }
        out->push_back(chain);
    }
}

std::vector<Chain> ConvertParagraphs(const std::string& fodt, const test::TempDir& dir) {
    const auto src = dir.path() / "styled.fodt";
    std::ofstream(src) << fodt;
    // The PDF is written into the same temporary directory, and result.output is its path, which
    // ReadWords reads.
    const auto result = test::OfficeConvert(src, "pdf", dir.path());
    EXPECT_TRUE(result.ok) << result.log;
    // A failed conversion returns no chains, so the caller's checks fail rather than read a
    // missing file.
    if (!result.ok) {
        return {};
    }
    testing::TestPage t;
    // One font for every conversion made through this function in the process; the runs point at
    // it, so it must outlive the page.
    static MeasuredFont font;
    AddWordRuns(t.page, font, ReadWords(result.output, dir));
    RunPasses(t);
    std::vector<Chain> chains;
    CollectParagraphs(t.page, &chains);
    return chains;
}

std::vector<std::string> Convert(const std::string& fodt, const test::TempDir& dir) {
    const auto src = dir.path() / "doc.fodt";
    std::ofstream(src) << fodt;
    const auto result = test::OfficeConvert(src, "pdf", dir.path());
    EXPECT_TRUE(result.ok) << result.log;
    if (!result.ok) {
        return {};
    }
    testing::TestPage t;
    static MeasuredFont font;
    AddWordRuns(t.page, font, ReadWords(result.output, dir));
    RunPasses(t);
    std::vector<std::string> chains;
    CollectChains(t.page, &chains);
    return chains;
}

// Converts the two-column page and checks that all four paragraphs come out whole, each as one
// chain, and in the order they were written.
TEST(FlowOfficeTest, TwoColumnPageGivesItsParagraphsInReadingOrder) {
    if (!test::HaveOffice() || !test::HaveProgram("pdftotext")) {
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    }
    test::TempDir dir;
    const std::vector<std::string> chains = Convert(Fodt(true), dir);
    std::string all;
    for (const std::string& c : chains) {
        all += "[" + c + "]\n";
    }
    // Each paragraph is searched from where the previous one was found, so an out-of-order
    // paragraph fails. A miss leaves the position unchanged, so the paragraphs after it are still
    // checked.
    std::size_t at = 0;
    for (const char* p : kParagraphs) {
        const std::size_t found = all.find(std::string("[") + p + "]", at);
        EXPECT_NE(found, std::string::npos) << p << "\nin\n" << all;
        if (found != std::string::npos) {
            at = found;
        }
    }
}

// Converts four single-column paragraphs with different styles. It checks that each becomes one
// chain with the expected alignment, and that only the paragraph styled with a one-inch left
// margin has an indent above 1000 twips.
TEST(FlowOfficeTest, IndentedCentredAndJustifiedParagraphs) {
    if (!test::HaveOffice() || !test::HaveProgram("pdftotext")) {
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    }
    struct Para {
        const char* style;
        const char* text;
        int alignment;  // the writer's code: 0 left, 1 centre, 2 right, 3 justified
        bool indented;
    } paras[] = {
        {"J",
         "Justified opening paragraph of the page runs across the whole width of the text "
         "area and wraps over several lines so that the paragraph pass sees both of its "
         "edges on every line but the last one of it.",
         3, false},
        {"C", "A centred title line", 1, false},
        {"I",
         "Indented paragraph sits one inch in from the left margin of the page and is set "
         "justified as well so that its lines reach the right margin while they begin at "
         "the indent on every one of its lines.",
         3, true},
        {"J",
         "Closing justified paragraph ends the page with one more run of plain words that "
         "wrap over more than a single line of the text area.",
         3, false},
    };
    std::string body;
    for (const Para& p : paras) {
        body +=
            std::string("<text:p text:style-name=\"") + p.style + "\">" + p.text + "</text:p>\n";
    }
    const std::string fodt = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="J" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:margin-bottom="0.14in"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:style>
<style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.14in"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:style>
<style:style style:name="I" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:margin-left="1in" fo:margin-bottom="0.14in"/>
<style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:style>
</office:automatic-styles>
<office:body><office:text>
)") + body + "</office:text></office:body></office:document>\n";
    test::TempDir dir;
    const std::vector<Chain> chains = ConvertParagraphs(fodt, dir);
    std::string all;
    for (const Chain& c : chains) {
        all += "[" + c.text + "] alignment " + std::to_string(c.alignment) + " indent " +
               std::to_string(c.left_indent) + "\n";
    }
    // The count is asserted first so that the per-paragraph checks below index both arrays within
    // range.
    ASSERT_EQ(chains.size(), std::size(paras)) << all;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        EXPECT_EQ(chains[i].text, paras[i].text) << all;
        EXPECT_EQ(chains[i].alignment, paras[i].alignment) << all;
        // One inch is 1440 twips, so 1000 separates the indented paragraph from those starting at
        // the margin.
        EXPECT_EQ(chains[i].left_indent > 1000, paras[i].indented) << all;
    }
}

}  // namespace
}  // namespace orvel::layout
