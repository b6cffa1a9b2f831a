// The page clean-up and text-line passes at the thresholds they use.
#include <gtest/gtest.h>

#include <sstream>

#include "layout/page_passes.h"
#include "layout/text_lines.h"
#include "model/objects/image_record.h"
#include "model/passes/line_chaining.h"
#include "model/passes/pass_events.h"
#include "model/statistics_keys.h"
#include "passes_fixtures.h"
#include "tests/support/test_support.h"

namespace orvel::testing_passes {
namespace {

using namespace orvel::layout;

// Null when child i is not a text run.
PDFTextRun* RunAt(const PDFObjectDomain& d, int i) {
    return dynamic_cast<PDFTextRun*>(d.GetAt(i));
}

// ---- accents ----

TEST(ComposeAccentsTest, AccentOverLetterComposesFromSixtyPercentOverlap) {
    // Each case pairs the acute mark's box (0..100 square, area 10000) with a letter box. At
    // 40..240 they share 60 x 100 = 6000, which is 60 % of the mark. At 41..241 they share 5900,
    // and 5900 / 20000 is 29.5 % of the letter's box, so neither box reaches 60 %.
    struct Case {
        tRect base;
        bool composed;
    } cases[] = {
        {{40, 0, 240, 100}, true},    // 60 % of the accent's box
        {{41, 0, 241, 100}, false},   // 59 % of the accent, 29.5 % of the letter
        {{0, 0, 100, 100}, true},     // equal boxes
        {{300, 0, 400, 100}, false},  // apart
    };
    for (const Case& c : cases) {
        Page page;
        AddBoxRun(page.domain, u"\u00B4", {0, 0, 100, 100}, 1);
        AddBoxRun(page.domain, u"e", c.base, 2);
        ComposeAccents(page.domain);
        // When the two compose, the mark is removed and the letter takes the composed character.
        // When they do not, the letter stays the second child, after the mark.
        if (c.composed) {
            ASSERT_EQ(page.domain.GetCount(), 1);
            EXPECT_EQ(RunAt(page.domain, 0)->text, u"\u00E9");
        } else {
            ASSERT_EQ(page.domain.GetCount(), 2);
            EXPECT_EQ(RunAt(page.domain, 1)->text, u"e");
        }
    }
}

TEST(ComposeAccentsTest, LetterCOverCopyrightSignIsRemoved) {
    Page page;
    AddBoxRun(page.domain, u"\u00A9", {0, 0, 200, 200}, 1);
    AddBoxRun(page.domain, u"C", {50, 50, 150, 150}, 2);
    ComposeAccents(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 1);
    EXPECT_EQ(RunAt(page.domain, 0)->text, u"\u00A9");
}

// Each row pairs a mark, a base and the composed character. Here the base is added before the
// mark, the reverse of the first test, and one child with the composed character must still be
// left.
TEST(ComposeAccentsTest, SpecialRowsComposeDotlessLettersAndCommaAccents) {
    struct Case {
        char16_t mark, base, composed;
    } cases[] = {{0x00B4, 0x0131, 0x00ED},
                 {0x02C7, 0xF6BE, 0x01F0},
                 {0xF6C3, u'G', 0x0122},
                 {0x00AF, u'd', 0x0111},
                 {0x0060, 0x00A8, 0xF6D8}};
    for (const Case& c : cases) {
        Page page;
        AddBoxRun(page.domain, std::u16string(1, c.base), {0, 0, 100, 100}, 1);
        AddBoxRun(page.domain, std::u16string(1, c.mark), {0, 0, 100, 100}, 2);
        ComposeAccents(page.domain);
        ASSERT_EQ(page.domain.GetCount(), 1);
        EXPECT_EQ(RunAt(page.domain, 0)->text[0], c.composed);
    }
}

// Rows must be strictly ordered by mark and then by base, so no (mark, base) pair appears twice.
TEST(ComposeAccentsTest, TableIsSortedAndItsRuleRowsAreUnicodeCompositions) {
    const auto table = GetAccentTable();
    ASSERT_EQ(table.size(), 384u);
    for (std::size_t i = 1; i < table.size(); ++i) {
        const bool ordered =
            table[i - 1].mark < table[i].mark ||
            (table[i - 1].mark == table[i].mark && table[i - 1].base < table[i].base);
        ASSERT_TRUE(ordered) << "row " << i;
    }
    if (!orvel::test::HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Python's own Unicode database decides which rows are the canonical
    // composition of the base and the combining form of the mark.
    std::ostringstream rows;
    for (const AccentRow& r : table) {
        // Rows are written as hex triples followed by commas. The script drops the empty piece
        // after the last comma with [:-1].
        rows << std::hex << int{r.mark} << ' ' << int{r.base} << ' ' << int{r.composed} << ',';
    }
    // The script maps each spacing mark to its combining form and NFC-normalises base plus
    // combining mark. A row counts as a rule row when the result equals its composed character;
    // rows whose mark has no entry in comb count as other.
    const std::string script =
        "import sys, unicodedata\n"
        "comb = {0x60:0x300, 0xA8:0x308, 0xAF:0x304, 0xB4:0x301, 0xB8:0x327, 0x2C6:0x302,\n"
        "        0x2C7:0x30C, 0x2D8:0x306, 0x2D9:0x307, 0x2DA:0x30A, 0x2DB:0x328,\n"
        "        0x2DC:0x303, 0x2DD:0x30B, 0x384:0x301, 0xF6C3:0x326}\n"
        "rule = other = 0\n"
        "for row in sys.argv[1].split(',')[:-1]:\n"
        "    m, b, c = (int(v, 16) for v in row.split())\n"
        "    n = unicodedata.normalize('NFC', chr(b) + chr(comb[m])) if m in comb else ''\n"
        "    if n == chr(c):\n"
        "        rule += 1\n"
        "    else:\n"
        "        other += 1\n"
        "print(rule, other)\n";
    const auto result = orvel::test::RunCommand({"/usr/bin/python3", "-c", script, rows.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 351 + 33 = 384: every row is accounted for.
    EXPECT_EQ(result.output, "351 33\n");
}

// Composing as it is written out: every mark against every child in order.
void ComposeAccentsTryingEveryChild(PDFObjectDomain& domain) {
    const auto table = GetAccentTable();
    const int count = domain.GetCount();
    // Runs already removed are skipped, so a mark used once never composes again.
    auto live_run = [&](int i) {
        auto* r = dynamic_cast<PDFTextRun*>(domain.GetAt(i));
        return r != nullptr && !r->removed ? r : nullptr;
    };
    // Each live single-character run i is tried as a mark. Every other live single-character run
    // overlapping it is tried as a base, in child order, until one composes.
    for (int i = 0; i < count; ++i) {
        PDFTextRun* a = live_run(i);
        if (a == nullptr || a->Length() != 1) {
            continue;
        }
        bool composed = false;
        for (int j = 0; j < count && !composed; ++j) {
            PDFTextRun* b = live_run(j);
            if (b == nullptr || b == a || b->Length() != 1 || !RectsOverlap(a->bounds, b->bounds)) {
                continue;
            }
            // At most one row matches a (mark, base) pair. If the share test fails, the break
            // below leaves the table, and the loop moves on to the next child as a base.
            for (const AccentRow& row : table) {
                if (row.mark != a->text[0] || row.base != b->text[0]) {
                    continue;
                }
                const tRect o = RectIntersection(a->bounds, b->bounds);
                const double shared = IsAreaEmpty(o) ? 0.0 : GetRectArea(o);
                const double area_a = GetRectArea(a->bounds);
                const double area_b = GetRectArea(b->bounds);
                // Compose when the shared area is at least 60 % of either box. The area > 0 guards
                // stop a flat box from qualifying by its own zero area.
                if ((area_a > 0 && shared >= 0.6 * area_a) ||
                    (area_b > 0 && shared >= 0.6 * area_b)) {
                    // The composed character replaces the base in place. That run can serve as a
                    // mark or a base for a later i.
                    b->text[0] = row.composed;
                    a->Remove();
                    composed = true;
                    CountEvent(domain, "accent composed");
                }
                break;
            }
        }
    }
    // Removed marks stay in place until the loop ends, so the indices hold still while it runs.
    domain.Compact();
}

// Writes each child's sequence index and the hex code of each character. Every child on these
// pages is a text run.
std::string Describe(const PDFObjectDomain& d) {
    std::ostringstream out;
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFTextRun* r = RunAt(d, i);
        out << r->sequence_index << ':';
        for (char16_t c : r->text) {
            out << std::hex << int{c} << std::dec << ' ';
        }
    }
    return out.str();
}

// The boxes, characters and order of runs that decide which mark lands on which base.
TEST(ComposeAccentsTest, SameRunsComposedAsTryingEveryChild) {
    struct Box {
        char16_t c;
        tRect box;
    };
    using Boxes = std::vector<Box>;
    // 400 single-character boxes inside a 600-twip square. Some have zero width, some zero height,
    // and some are 900 tall.
    Boxes dense;  // marks and letters of all sizes piled on a small area
    {
        const char16_t chars[] = {u'e', u'a', u'C', u'c', 0x00B4, 0x0060, 0x00A8, 0x00A9,
                                  u'i', 0x0131, 0x02C7, u'u', u'x', 0x00FC, 0x00AF};
        // A fixed seed and a linear congruential step give the same dense page on every run.
        unsigned seed = 7;
        auto next = [&seed](unsigned m) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % m);
        };
        for (int k = 0; k < 400; ++k) {
            const int l = next(600);
            const int t = next(600);
            const int w = next(5) == 0 ? 0 : next(160);  // some flat boxes
            const int h = next(7) == 0 ? 900 : next(5) == 0 ? 0 : next(200);
            dense.push_back({chars[next(std::size(chars))], {l, t, l + w, t + h}});
        }
    }
    const struct Case {
        const char* name;
        Boxes boxes;
    } cases[] = {
        {"mark first, two bases: the first in order takes it",
         {{0x00B4, {0, 0, 100, 100}}, {u'o', {0, 0, 100, 100}}, {u'e', {0, 0, 100, 100}}}},
        {"the first overlapping base fails its share, the next takes it",
         {{0x00B4, {0, 0, 100, 100}}, {u'e', {90, 0, 290, 100}}, {u'a', {10, 0, 110, 100}}}},
        {"a composed letter is a base for the next mark",
         {{0x00A8, {0, 0, 100, 100}}, {u'u', {0, 0, 100, 100}}, {0x0060, {0, 0, 100, 100}}}},
        {"a mark that is a base of another mark",
         {{0x0060, {0, 0, 100, 100}}, {0x00A8, {0, 0, 100, 100}}, {u'e', {0, 0, 100, 100}}}},
        {"C over the copyright sign, c over c",
         {{u'C', {50, 50, 150, 150}}, {0x00A9, {0, 0, 200, 200}}, {u'c', {0, 0, 10, 10}},
          {u'c', {0, 0, 10, 10}}}},
        {"a tall base far above reaches the mark",
         {{u'e', {0, -5000, 100, 100}}, {0x00B4, {0, 0, 100, 100}}}},
        {"flat boxes touch through the one-twip widening",
         {{0x00B4, {0, 100, 100, 100}}, {u'e', {0, 100, 100, 200}}, {u'a', {0, 0, 100, 100}}}},
        {"boxes apart are never bases",
         {{0x00B4, {0, 0, 100, 100}}, {u'e', {100, 0, 200, 100}}, {u'a', {0, 101, 100, 200}}}},
        {"dense", dense},
    };
    for (const Case& c : cases) {
        Page expected;
        Page actual;
        int seq = 0;
        for (const Box& b : c.boxes) {
            AddBoxRun(expected.domain, std::u16string(1, b.c), b.box, seq);
            AddBoxRun(actual.domain, std::u16string(1, b.c), b.box, seq);
            ++seq;
        }
        // A six-character run lies over the first boxes. Its length keeps it out of every pairing,
        // so both versions must ignore it.
        AddBoxRun(expected.domain, u"longer", {0, 0, 100, 100}, seq);
        AddBoxRun(actual.domain, u"longer", {0, 0, 100, 100}, seq);
        ComposeAccentsTryingEveryChild(expected.domain);
        ComposeAccents(actual.domain);
        EXPECT_EQ(Describe(actual.domain), Describe(expected.domain)) << c.name;
        // The two must agree on the number of compositions as well as on the characters left.
        EXPECT_EQ(actual.Stat("accent composed"), expected.Stat("accent composed")) << c.name;
    }
    // The dense page composes something, or it checks nothing.
    Page page;
    for (const Box& b : dense) {
        AddBoxRun(page.domain, std::u16string(1, b.c), b.box, 0);
    }
    ComposeAccents(page.domain);
    EXPECT_GT(page.Stat("accent composed"), 20);
}

// ---- spaces over text ----

TEST(RemoveSpacesInsideRunsTest, SpaceOverTextGoesAtThreeQuartersOverlap) {
    // "ab" covers 0..100 and each space is 100 wide unless inside. A space at 24..124 shares 76
    // twips, 76 % of each box, and is removed and counted at the lower mark. At 15..115 it shares
    // 85 % and goes uncounted. At 26..126 it shares 74 % and stays, so the lower mark lies at 75
    // %.
    struct Case {
        tRect space;
        bool removed;
        int counted;
    } cases[] = {
        {{20, 0, 40, 100}, true, 0},     // inside the letters
        {{24, 0, 124, 100}, true, 1},    // 76 % of either box
        {{15, 0, 115, 100}, true, 0},    // 85 %: removed without being counted
        {{26, 0, 126, 100}, false, 0},   // 74 %
        {{-50, 0, 1000, 100}, true, 0},  // the letters lie inside the space
    };
    for (const Case& c : cases) {
        Page page;
        AddBoxRun(page.domain, u"ab", {0, 0, 100, 100}, 1);
        AddBoxRun(page.domain, u" ", c.space, 2);
        // The call reports true in every case, whether or not a space was removed.
        EXPECT_TRUE(RemoveSpacesInsideRuns(page.domain));
        EXPECT_EQ(page.domain.GetCount(), c.removed ? 1 : 2) << c.space.left;
        EXPECT_EQ(page.Stat(model::events::kSpaceOverTextRemovedAtLowerMark), c.counted);
    }
}

TEST(RemoveSpacesInsideRunsTest, OtherBaselinesAndSubDomainsAreHandledApart) {
    Page page;
    AddBoxRun(page.domain, u"ab", {0, 0, 100, 100}, 1);
    // The space's box ends at 101 while the letters end at 100, so it sits on another baseline and
    // is kept.
    AddBoxRun(page.domain, u" ", {0, 0, 100, 101}, 2);  // baseline 101
    auto sub = std::make_unique<PDFObjectDomain>();
    AddBoxRun(*sub, u"cd", {0, 500, 100, 600}, 3);
    AddBoxRun(*sub, u" ", {10, 500, 90, 600}, 4);
    PDFObjectDomain* inner = sub.get();
    page.domain.Add(std::move(sub));
    EXPECT_TRUE(RemoveSpacesInsideRuns(page.domain));
    EXPECT_EQ(page.domain.GetCount(), 3);
    // Inside the sub-domain, the space over "cd" is removed. The root keeps "ab", its space and
    // the sub-domain.
    EXPECT_EQ(inner->GetCount(), 1);
}

// ---- gaps ----

// A chain is cut past half the glyph's length, or at half a space width when the run knows
// its space: a word gap after a wide glyph is no letter spacing.
TEST(UpdateRunGapsTest, ChainIsCutPastHalfTheGlyphLengthOrAtHalfASpace) {
    struct Case {
        int space;  // the run's space width; 0: unknown
        int d;      // the gap
        bool cut;
    };
    // Both runs are 1000 wide. With no space width known, the chain is cut once the gap passes
    // 500. With a space width of 240, it is cut at 120, half of it. An overlap of 20 never cuts.
    const Case cases[] = {{0, 500, false},  {0, 501, true},   {0, -20, false},
                          {240, 119, false}, {240, 120, true}, {240, -20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " gap " << c.d);
        Page page;
        PDFTextRun* a = AddRun(page.domain, u"abcd", 0, 1000, 1000, 1);
        PDFTextRun* b = AddRun(page.domain, u"efgh", 1000 + c.d, 1000, 1000, 2);
        a->space_width = c.space;
        a->LinkNext(b);
        UpdateRunGaps(page.domain);
        if (!c.cut) {
            EXPECT_EQ(a->GetNext(), b);
            // A kept link records the gap, negative when the runs overlap.
            EXPECT_EQ(a->gap_after, c.d);
        } else {
            EXPECT_EQ(a->GetNext(), nullptr);
            EXPECT_EQ(b->GetPrev(), nullptr);
        }
    }
}

// The space run is 60 wide. A gap of 180 after it, three space widths, keeps it, and 181 removes
// it. The unmapped space is kept despite its gap of 1000.
TEST(RemoveWideSpaceRunsTest, SpaceBeforeMoreThanThreeSpaceWidthsGoes) {
    for (int gap : {180, 181}) {
        Page page;
        PDFTextRun* s = AddRun(page.domain, u" ", 0, 1000, 60, 1);
        s->gap_after = gap;
        PDFTextRun* unmapped = AddRun(page.domain, u" ", 0, 2000, 60, 2);
        unmapped->gap_after = 1000;
        unmapped->unmapped = true;
        RemoveWideSpaceRuns(page.domain);
        EXPECT_EQ(page.domain.GetCount(), gap > 180 ? 1 : 2);
    }
}

TEST(DropBlankRunsInLinesTest, RepeatedBlanksInALineCollapse) {
    Page page;
    PDFTextRun* a = AddRun(page.domain, u"ab", 0, 1000, 200, 1);
    PDFTextRun* s1 = AddRun(page.domain, u" ", 200, 1000, 60, 2);
    PDFTextRun* s2 = AddRun(page.domain, u" ", 260, 1000, 60, 3);
    PDFTextRun* b = AddRun(page.domain, u"cd", 320, 1000, 200, 4);
    a->LinkNext(s1);
    s1->LinkNext(s2);
    s2->LinkNext(b);
    DropBlankRunsInLines(page.domain);
    // Of the two blanks in a row, the second goes, and the chain is relinked from s1 straight to
    // b.
    EXPECT_EQ(page.domain.GetCount(), 3);
    EXPECT_EQ(a->GetNext(), s1);
    EXPECT_EQ(s1->GetNext(), b);
}

// ---- off the page ----

TEST(RemoveObjectsOffPageTest, SmallShareOnThePageKeepsOnlyLargeObjects) {
    // The page is 11520 x 15840 = 182476800 twips², and 0.2 % of it is about 364954. The first box
    // has 190 x 2000 = 380000 on the page, the second only 190 x 1000 = 190000.
    struct Case {
        tRect box;
        bool kept;
    } cases[] = {
        {{-810, 100, 190, 2100}, true},        // 19 % on the page, 380000 twips^2 >= 0.2 %
        {{-810, 100, 190, 1100}, false},       // 19 %, 190000 twips^2 < 0.2 %
        {{-2000, 100, -1000, 1100}, false},    // wholly off
        {{11000, 15000, 12000, 16000}, true},  // 25 % on the page
        {{0, 0, 11520, 15840}, true},
    };
    for (const Case& c : cases) {
        Page page;
        AddImage(page.domain, c.box, 1);
        RemoveObjectsOffPage(page.domain, {0, 0, 11520, 15840});
        EXPECT_EQ(page.domain.GetCount(), c.kept ? 1 : 0) << c.box.left << "," << c.box.bottom;
    }
}

// The run's own box is on the page but its second box is wholly off it, so the run goes. An empty
// run far off the page stays.
TEST(RemoveObjectsOffPageTest, TextRunsAreMeasuredByTheirSecondBox) {
    Page page;
    PDFTextRun* r = AddRun(page.domain, u"ab", 100, 1000, 200, 1);
    r->has_second_box = true;
    r->second_box = tQuad::FromRect({-5000, 1000, -4000, 2000});
    AddRun(page.domain, u"", -9000, 1000, 200, 2);  // empty text is left alone
    RemoveObjectsOffPage(page.domain, {0, 0, 11520, 15840});
    ASSERT_EQ(page.domain.GetCount(), 1);
    EXPECT_TRUE(RunAt(page.domain, 0)->text.empty());
}

// ---- chaining in drawing order ----

TEST(ChainRunsInDrawOrderTest, NextRunMustStartWithinATenthOfTheAdvance) {
    struct Case {
        int start;
        int seq;
        int y;
        bool joined;
    } cases[] = {
        {1090, 2, 1000, true},                           // 9 % after the end
        {1100, 2, 1000, false},                          // 10 % after
        {900, 2, 1000, true},                            // 10 % before
        {899, 2, 1000, false},  {1000, 3, 1000, false},  // not drawn right after
        {1000, 2, 1001, false},                          // another baseline
    };
    for (const Case& c : cases) {
        Page page;
        PDFTextRun* a = AddRun(page.domain, u"abcd", 0, 1000, 1000, 1);
        PDFTextRun* b = AddRun(page.domain, u"efgh", c.start, c.y, 1000, c.seq);
        ChainRunsInDrawOrder(page.domain, true);
        EXPECT_EQ(a->GetNext() == b, c.joined) << c.start << " " << c.seq << " " << c.y;
        if (c.joined) {
            // The gap is measured from a's end at 1000: 90 or -100 here.
            EXPECT_EQ(a->gap_after, c.start - 1000);
        }
    }
}

TEST(ChainRunsInDrawOrderTest, BlankRunsAreSkippedWhenAsked) {
    for (bool skip : {true, false}) {
        Page page;
        PDFTextRun* a = AddRun(page.domain, u"abcd", 0, 1000, 1000, 1);
        PDFTextRun* s = AddRun(page.domain, u" ", 1000, 1000, 60, 2);
        ChainRunsInDrawOrder(page.domain, skip);
        EXPECT_EQ(a->GetNext() == s, !skip);
    }
}

// ---- single-image pages ----

TEST(IsSingleImagePageTest, OneImageOverEightyPercentOfThePage) {
    // The page is 10000 x 10000. An image 8000 wide covers 80 % and counts, while 7990 covers 79.9
    // % and does not. Any text run also prevents it.
    struct Case {
        int width;
        bool text;
        bool single;
    } cases[] = {{8000, false, true}, {7990, false, false}, {8000, true, false}};
    for (const Case& c : cases) {
        Page page(10000, 10000);
        AddImage(page.domain, {0, 0, c.width, 10000}, 1);
        if (c.text) {
            AddRun(page.domain, u"a", 100, 100, 100, 2);
        }
        // Both flags start true, so the checks show the call clears them.
        bool grey = true, empty = true;
        EXPECT_EQ(IsSingleImagePage(page.domain, &grey, &empty), c.single) << c.width;
        EXPECT_FALSE(grey);
        EXPECT_FALSE(empty);
        // The document's count grows only for a single-image page.
        EXPECT_EQ(page.document.statistics.single_image_pages, c.single ? 1 : 0);
    }
}

TEST(IsSingleImagePageTest, GreyImageAndEmptyPage) {
    PDF_IMAGE_DATA record;
    record.grey = true;
    Page page(10000, 10000);
    // An image larger than the page is still a single image; its record marks it grey.
    AddImage(page.domain, {-100, -100, 10100, 10100}, 1)->SetImageRecord(&record);
    bool grey = false, empty = false;
    EXPECT_TRUE(IsSingleImagePage(page.domain, &grey, &empty));
    EXPECT_TRUE(grey);
    EXPECT_EQ(page.document.statistics.grey_single_image_pages, 1);

    Page blank;
    // grey is still true from the call above, so this checks that a page with nothing on it resets
    // it and counts an empty page.
    EXPECT_FALSE(IsSingleImagePage(blank.domain, &grey, &empty));
    EXPECT_TRUE(empty);
    EXPECT_FALSE(grey);
    EXPECT_EQ(blank.document.statistics.empty_pages, 1);
}

// ---- links and invisible shapes ----

TEST(ApplyLinksTest, LaterLinksOverrideEarlierOnes) {
    Page page;
    PDFTextRun* a = AddRun(page.domain, u"link", 100, 1000, 400, 1);
    PDFTextRun* b = AddRun(page.domain, u"none", 3000, 1000, 400, 2);
    // Both link rectangles cover run a, which lies at 100..500 on y 1000, and the second one added
    // is the one a keeps. Run b at 3000 lies outside both.
    page.domain.AddLink(0, 700, 1000, 1100, "https://example.org/a");
    page.domain.AddLink(300, 900, 400, 1000, "bkm://chapter");
    ApplyLinks(page.domain);
    ASSERT_NE(a->link_target, nullptr);
    EXPECT_EQ(*a->link_target, "bkm://chapter");
    EXPECT_EQ(b->link_target, nullptr);
}

// The children are: page-wide white, text, white over the text, white apart, black, and darkening
// white over the text. The page-wide one drawn before the text, the one apart and the darkening
// one are removed. Darken with white leaves what is beneath unchanged. The text stays first,
// followed by the white rectangle over it and the black one.
TEST(RemoveInvisibleShapesTest, WhiteRectanglesGoUnlessTheyMayHideText) {
    Page page;
    PDFShape* first = AddFilledRect(page.domain, {0, 0, 11520, 15840}, 1, 0xFFFFFF);
    AddRun(page.domain, u"text", 1000, 1000, 400, 2);
    PDFShape* over = AddFilledRect(page.domain, {900, 700, 1500, 1100}, 3, 0xFFFFFF);
    PDFShape* apart = AddFilledRect(page.domain, {5000, 5000, 6000, 6000}, 4, 0xFFFFFF);
    PDFShape* black = AddFilledRect(page.domain, {7000, 7000, 8000, 8000}, 5, 0);
    PDFShape* darken = AddFilledRect(page.domain, {900, 700, 1500, 1100}, 6, 0xFFFFFF);
    PDFGraphicState gs = *darken->GetGraphicState();
    gs.blend_mode = kBlendDarken;
    darken->SetGraphicState(&gs);
    (void)first;
    (void)apart;
    RemoveInvisibleShapes(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 3);
    EXPECT_EQ(page.domain.GetAt(1), over);
    EXPECT_EQ(page.domain.GetAt(2), black);
}

TEST(RemoveInvisibleShapesTest, TextOnlyKindKeepsEverything) {
    Page page;
    // With these root flags, not even a white rectangle is removed.
    page.domain.SetRootFlags(true, false, true);
    AddFilledRect(page.domain, {0, 0, 1000, 1000}, 1, 0xFFFFFF);
    RemoveInvisibleShapes(page.domain);
    EXPECT_EQ(page.domain.GetCount(), 1);
}

TEST(PagePassesTest, KeepTextOnlyAndRemoveOutsideRect) {
    Page page;
    AddRun(page.domain, u"in", 100, 1000, 400, 1);
    AddRun(page.domain, u"out", 100, 9000, 400, 2);
    AddImage(page.domain, {0, 0, 100, 100}, 3);
    auto sub = std::make_unique<PDFObjectDomain>();
    AddFilledRect(*sub, {0, 0, 100, 100}, 4);
    AddRun(*sub, u"x", 100, 1000, 100, 5);
    PDFObjectDomain* inner = sub.get();
    page.domain.Add(std::move(sub));
    // Images and shapes go at every depth: the sub-domain keeps only its run.
    KeepTextOnly(page.domain);
    EXPECT_EQ(CountType(page.domain, kObjectImage), 0);
    EXPECT_EQ(inner->GetCount(), 1);
    // "out" at y 9000 lies outside the 5000-twip square and is removed.
    RemoveObjectsOutsideRect(page.domain, 0, 0, 5000, 5000);
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 1);
}

}  // namespace
}  // namespace orvel::testing_passes
