/*
 * Tests PDFTextRun's layout helpers on runs that are already in twips: size and coordinate
 * transforms, blank detection, width measurement, numbering, bullet and dot-leader detection, gap
 * adjustment, blank-run removal, list-item records, cloning, space-run insertion, font boxes,
 * export formats, line bounds and right-to-left counting. FakeFont gives fixed em widths and logs
 * every string it measures. MakeRun builds one positioned run with a quad. Line links runs head to
 * tail with LinkNext, so the first run answers for the whole line. The returned vectors own the
 * runs, while the links are raw pointers, so each vector must outlive every call that walks the
 * line.
 */
#include "model/objects/text_run.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "model/document_state.h"
#include "model/fonts/pdf_font.h"
#include "model/objects/clip_container.h"

namespace orvel::model {
namespace {

// The document's font serves runs directly.
static_assert(std::is_base_of_v<TextRunFont, PDFFont>);

// A font whose every character is half an em wide.
class FakeFont : public TextRunFont {
public:
    bool IsBold() const override { return false; }
    bool IsItalic() const override { return false; }
    bool HasRealBoldVariant() const override { return true; }
    bool IsAllCaps() const override { return false; }
    bool IsSmallCaps() const override { return false; }
    bool IsFixedPitch() const override { return false; }
    int GetMatchedSpaceWidth() const override { return space_width; }
    // Reports a match only when ascent is non-zero, so a default FakeFont has no ascent or descent
    // and gives no font box.
    bool GetMatchedFontAscentDescent(int& a, int& d) const override {
        a = ascent;
        d = descent;
        return ascent != 0;
    }
    // Widths are in ems: 0.6 for A to Z and 0.5 for anything else, so "ab" is 1.0 and "CD" is 1.2.
    // Every measured string is logged, which lets a test see what text was really passed, for
    // example the upper-cased form used for small capitals.
    double MeasureText(std::u16string_view text, bool, bool) const override {
        measured.emplace_back(text);
        double w = 0;
        for (char16_t c : text) {
            w += (c >= u'A' && c <= u'Z') ? 0.6 : 0.5;
        }
        return w;
    }
    int GetSubscriptScale() const override { return 500; }
    int GetSuperscriptScale() const override { return 500; }
    double GetWidthScale() const override { return 1.0; }
    const std::string& GetFamilyName() const override { return family; }
    std::array<uint8_t, 10> GetPanose() const override { return {}; }
    int GetFamilyClass() const override { return 0; }
    // Only byte 0 and byte 23 are set. The export test reads them back as fontSignature[0] == 1
    // and fontSignature[5] == 0x80000000, which means the 24 bytes are packed into six 32-bit
    // words, low byte first.
    bool GetMatchedFontSignature(std::array<uint8_t, 24>& s) const override {
        s.fill(0);
        s[0] = 0x01;
        s[23] = 0x80;
        return true;
    }

    // In thousandths of the font size: at 240 twips, 300 becomes 300 * 240 / 1000 = 72 twips.
    int space_width = 250;
    int ascent = 0;
    int descent = 0;
    std::string family = "Test Sans";
    // Mutable because MeasureText is const but still has to log.
    mutable std::vector<std::u16string> measured;
};

// A horizontal run in twips, as it is after Transform: baseline (x, y),
// advance w, glyphs from y - 200 to y + 50.
std::unique_ptr<PDFTextRun> MakeRun(std::u16string text, int x, int y, int w, int size = 240) {
    // Quad corners go bottom-left, bottom-right, top-right, top-left, with y growing downwards.
    // For example, MakeRun(u"ab", 0, 1000, 240) spans x from 0 to 240 and y from 800 to 1050, and
    // UpdateBoundsFromQuad makes the bounds agree with that quad.
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = x;
    r->y = y;
    r->font_size_twips = size;
    r->quad = {{{x, y + 50}, {x + w, y + 50}, {x + w, y - 200}, {x, y - 200}}};
    r->UpdateBoundsFromQuad();
    return r;
}

// Runs linked into one line; the vector owns them.
std::vector<std::unique_ptr<PDFTextRun>> Line(std::vector<std::unique_ptr<PDFTextRun>> runs) {
    // Returning the vector moves the unique_ptrs but not the runs themselves, so the links made
    // here stay valid.
    for (std::size_t i = 1; i < runs.size(); ++i) {
        runs[i - 1]->LinkNext(runs[i].get());
    }
    return runs;
}

TEST(TextRunTest, TransformGivesWholeHalfPointsOfAtLeastTen) {
    struct Case {
        double points;
        double scale;
        int twips;
    } cases[] = {
        {0.4, 1.0, 10}, {12, 1.0, 240}, {12.3, 1.0, 240}, {12.5, 1.0, 250}, {12, 0.5, 120}};
    for (const Case& c : cases) {
        PDFTextRun run;
        run.font_size = pdf::FixedFromDouble(c.points);
        run.text = u"x";
        run.Transform(pdf::kFixedIdentity, c.scale);
        EXPECT_EQ(run.font_size_twips, c.twips) << c.points << " pt at " << c.scale;
    }
}

// Under the flip, y maps to 792 - y. The baseline (72, 720) becomes (72, 72) pt, which is (1440,
// 1440) twips. Source corner (72, 718) becomes (1440, 1480), and corner (84, 730) becomes (1680,
// 1240).
TEST(TextRunTest, TransformMapsBaselineCornersAndSpace) {
    FakeFont font;
    font.space_width = 300;
    PDFTextRun run;
    run.font = &font;
    run.text = u"ab";
    run.font_size = 12 * pdf::kFixedOne;
    run.x = 72 * pdf::kFixedOne;
    run.y = 720 * pdf::kFixedOne;
    run.SetSourceCorners({{{72 * pdf::kFixedOne, 718 * pdf::kFixedOne},
                           {84 * pdf::kFixedOne, 718 * pdf::kFixedOne},
                           {84 * pdf::kFixedOne, 730 * pdf::kFixedOne},
                           {72 * pdf::kFixedOne, 730 * pdf::kFixedOne}}});
    // The page's flip: y grows downwards from the top of a 792 pt page.
    const pdf::FixedMatrix flip{pdf::kFixedOne, 0, 0, -pdf::kFixedOne, 0, 792 * pdf::kFixedOne};
    run.Transform(flip, 1.0);
    EXPECT_EQ(run.x, 1440);
    EXPECT_EQ(run.y, 1440);
    EXPECT_EQ(run.quad.p[0], (tPoint{1440, 1480}));
    EXPECT_EQ(run.quad.p[2], (tPoint{1680, 1240}));
    EXPECT_EQ(run.space_width, 300 * 240 / 1000);  // the matched font's space
}

// No-break, tab and ideographic spaces count as blank, but a zero-width joiner does not, and
// neither does empty text. An unmapped space counts as blank only when IsBlank is told to accept
// unmapped runs.
TEST(TextRunTest, BlankCharacters) {
    struct Case {
        std::u16string text;
        bool unmapped;
        bool accept;
        bool blank;
    } cases[] = {
        {u"\u00A0", false, false, true},    {u"\u200D", false, false, false},
        {u" \t\u3000", false, false, true}, {u"", false, false, false},
        {u" ", true, false, false},         {u" ", true, true, true},
        {u" a", false, false, false},
    };
    for (const Case& c : cases) {
        PDFTextRun run;
        run.text = c.text;
        run.unmapped = c.unmapped;
        EXPECT_EQ(run.IsBlank(c.accept), c.blank)
            << static_cast<int>(c.text.empty() ? 0 : c.text[0]);
    }
}

// Both runs carry a gap of -4. Their sum of -8 appears in both gaps and negative, so the last
// run's gap is counted as well.
TEST(TextRunTest, TextWidthOfALine) {
    FakeFont font;
    auto line = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"ab", 0, 1000, 240));
        v.push_back(MakeRun(u"cd", 300, 1000, 240));
        return v;
    }());
    for (auto& r : line) {
        r->font = &font;
        r->gap_after = -4;
    }
    int gaps = 0;
    int negative = 0;
    int scaled = 0;
    // Two runs of two half-em letters at 240 twips.
    EXPECT_EQ(line[0]->ComputeTextWidth(&gaps, &negative, nullptr, &scaled), 480);
    EXPECT_EQ(scaled, 480);
    EXPECT_EQ(gaps, -8);
    EXPECT_EQ(negative, -8);

    // Small capitals: measured in upper case, times 0.81.
    PDFDocumentState doc;
    line[1]->style.small_caps = 1;
    font.measured.clear();
    // The first run gives 240 and "CD" gives 2 * 0.6 * 240 * 0.81 = 233.28, so 473.28 is rounded
    // to 473. The statistics sink can be given and the scaled output left null.
    EXPECT_EQ(line[0]->ComputeTextWidth(&gaps, &negative, &doc.statistics, nullptr),
              static_cast<int>(240 + 2 * 0.6 * 240 * 0.81 + 0.5));
    ASSERT_EQ(font.measured.size(), 2u);
    EXPECT_EQ(font.measured[1], u"CD");

    // A run of 64 code units cannot be measured.
    line[1]->text.assign(64, u'x');
    EXPECT_EQ(line[0]->ComputeTextWidth(&gaps, &negative, nullptr, nullptr), -1);
    line[1]->text.assign(63, u'x');
    EXPECT_GT(line[0]->ComputeTextWidth(&gaps, &negative, nullptr, nullptr), 0);
    line[1]->font = nullptr;
    EXPECT_EQ(line[0]->ComputeTextWidth(&gaps, &negative, nullptr, nullptr), -1);
}

// One-character runs 100 twips apart; `gap` is the gap after each.
std::vector<std::unique_ptr<PDFTextRun>> Chars(const std::vector<std::u16string>& texts, int gap) {
    std::vector<std::unique_ptr<PDFTextRun>> v;
    int x = 0;
    for (const auto& t : texts) {
        v.push_back(MakeRun(t, x, 1000, 100));
        v.back()->gap_after = gap;
        x += 100 + gap;
    }
    return Line(std::move(v));
}

// On success, DetectNumbering points first at the first text run after the marker and its
// separator. On failure it leaves first null.
TEST(TextRunTest, DetectNumbering) {
    struct Case {
        std::vector<std::u16string> runs;
        int gap;
        bool numbered;
        int first_text;  // index of the first text run, -1 none
    } cases[] = {
        {{u"1", u"2", u".", u" ", u"Text"}, 0, true, 4},
        {{u"(", u"b", u")", u" ", u"Text"}, 0, true, 4},
        {{u"a", u".", u" ", u"Text"}, 0, true, 3},
        {{u"A", u".", u" ", u"Text"}, 0, false, -1},   // upper case ends the marker at once
        {{u"1", u"A", u"bc"}, 10, false, -1},          // no separator within half the size
        {{u"1", u"A", u"bc"}, 200, true, 1},           // far enough apart
        {{u"ab", u".", u" ", u"Text"}, 0, false, -1},  // head longer than one unit
        {{u".", u"1", u" ", u"Text"}, 0, false, -1},   // starts with a period
        {{u"a", u"b", u" ", u"Text"}, 0, false, -1},   // two letters
        {{u"1", u"2", u"."}, 0, false, -1},            // the line ends inside the marker
        {{u"1", u"22", u" ", u"x"}, 0, false, -1},     // longer run inside the marker
    };
    for (const Case& c : cases) {
        auto line = Chars(c.runs, c.gap);
        PDFTextRun* first = nullptr;
        EXPECT_EQ(line[0]->DetectNumbering(&first), c.numbered)
            << std::string(c.runs[0].begin(), c.runs[0].end()) << " gap " << c.gap;
        EXPECT_EQ(first, c.first_text < 0 ? nullptr : line[c.first_text].get());
    }
}

TEST(TextRunTest, DetectBullet) {
    FakeFont wingdings;
    wingdings.family = "WINGDINGS 2";
    {
        // The bullet is followed by a blank run, so first skips over that blank and lands on
        // "Item".
        auto line = Chars({u"\u2022", u" ", u"Item"}, 0);
        PDFTextRun* first = nullptr;
        EXPECT_TRUE(line[0]->DetectBullet(&first));
        EXPECT_EQ(first, line[2].get());
    }
    {
        // A close bullet needs a blank after it.
        auto line = Chars({u"\u00B7", u"Item"}, 10);
        EXPECT_FALSE(line[0]->DetectBullet(nullptr));
        line[0]->gap_after = 120;  // half of 240
        EXPECT_TRUE(line[0]->DetectBullet(nullptr));
    }
    {
        // In an ordinary font, "l" is just a letter. It becomes a bullet only when the run's font
        // carries the symbol family name set above, and IsSymbolBullet looks at that family name.
        auto line = Chars({u"l", u" ", u"Item"}, 0);
        EXPECT_FALSE(line[0]->DetectBullet(nullptr));
        line[0]->font = &wingdings;
        EXPECT_TRUE(line[0]->IsSymbolBullet());
        EXPECT_TRUE(line[0]->DetectBullet(nullptr));
    }
}

// Periods are counted across runs: two, then a blank that is passed over, then three, making five.
// A single run of four periods is not enough.
TEST(TextRunTest, DotLeaderNeedsFivePeriods) {
    auto yes = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"Chapter", 0, 1000, 700));
        v.push_back(MakeRun(u"..", 700, 1000, 100));
        v.push_back(MakeRun(u" ", 800, 1000, 50));  // blank runs do not break the sequence
        v.push_back(MakeRun(u"...", 850, 1000, 150));
        v.push_back(MakeRun(u"7", 1000, 1000, 100));
        return v;
    }());
    EXPECT_TRUE(yes[0]->HasDotLeader());
    EXPECT_FALSE(yes[1]->HasDotLeader());  // only a line head answers
    auto no = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"....", 0, 1000, 200));
        return v;
    }());
    EXPECT_FALSE(no[0]->HasDotLeader());
}

// The first call spends the negative excess of 3 by removing 2 from the first gap and 1 from the
// last, leaving every gap at zero.
TEST(TextRunTest, AdjustLineGapsOneTwipAtATime) {
    auto line = Chars({u"a", u"b", u"c"}, 0);
    line[0]->gap_after = 2;
    line[1]->gap_after = 0;
    line[2]->gap_after = 1;
    int excess = -3;
    line[0]->AdjustLineGaps(&excess);
    EXPECT_EQ(excess, 0);
    EXPECT_EQ(line[0]->gap_after, 0);
    EXPECT_EQ(line[1]->gap_after, 0);
    EXPECT_EQ(line[2]->gap_after, 0);

    // A positive excess has nowhere to go when there is no negative gap and no blank run, so it
    // comes back unchanged.
    excess = 2;
    line[0]->AdjustLineGaps(&excess);
    EXPECT_EQ(excess, 2);
    EXPECT_EQ(line[0]->gap_after + line[1]->gap_after + line[2]->gap_after, 0);

    line[1]->gap_after = -1;
    line[2]->text = u" ";
    excess = 4;
    // The -1 gap is raised to 0 first, and the blank run takes the other 3. The excess ends at
    // exactly zero.
    line[0]->AdjustLineGaps(&excess);
    EXPECT_EQ(line[1]->gap_after, 0);  // negative gaps first
    EXPECT_EQ(line[2]->gap_after, 3);  // then the blank runs
    EXPECT_EQ(excess, 0);
}

// Of the three blank runs in a row, only the first stays. It is unlinked from the other two, which
// are marked removed, and it is marked as made by layout.
TEST(TextRunTest, DropBlankRunsKeepsOneStretchedBlank) {
    auto line = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"a", 0, 1000, 100));
        v.push_back(MakeRun(u" ", 100, 1000, 50));
        v.push_back(MakeRun(u" ", 150, 1000, 50));
        v.push_back(MakeRun(u" ", 200, 1000, 50));
        v.push_back(MakeRun(u"b", 400, 1000, 100));
        return v;
    }());
    line[1]->space_width = 50;
    line[0]->DropBlankRunsInLine();
    EXPECT_EQ(line[0]->GetNext(), line[1].get());
    EXPECT_EQ(line[1]->GetNext(), line[4].get());
    EXPECT_TRUE(line[2]->removed);
    EXPECT_TRUE(line[3]->removed);
    EXPECT_TRUE(line[1]->made_by_layout);
    EXPECT_EQ(line[1]->quad.p[1].x, 400);  // stretched to the next text
    // The kept blank now spans from 100 to 400, which is 300 twips. Its own space width is 50, so
    // the other 250 becomes its gap.
    EXPECT_EQ(line[1]->gap_after, 300 - 50);
}

TEST(TextRunTest, ListItemRecordNormalisesTheSlot) {
    auto line = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"1", 1000, 250, 100));
        v.push_back(MakeRun(u".", 1100, 250, 50));
        v.push_back(MakeRun(u" ", 1150, 250, 150));
        v.push_back(MakeRun(u"Item", 1300, 250, 400, 200));
        v.push_back(MakeRun(u".", 1700, 250, 60, 200));
        v.push_back(MakeRun(u" ", 1760, 250, 60));
        return v;
    }());
    // Glyph bottoms end up 50 twips below the baseline at 250 and glyph tops 150 above it. These
    // two distances feed the slot formula below.
    for (auto& r : line) {
        r->quad.p[0].y = r->quad.p[1].y = 300;  // glyph bottoms
        r->quad.p[2].y = r->quad.p[3].y = 100;  // glyph tops
    }
    FLOWING_LINE_DESC* d = line[0]->DetectListItem();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, line[0]->GetLineRecord());
    EXPECT_EQ(d->head, line[0].get());
    // f = max(4 x (300 - 250), 250 - 100) = 200, then (200 + 3) / 4 = 50:
    // four fifths above the baseline, one fifth below.
    EXPECT_EQ(d->bottom, 300);
    EXPECT_EQ(d->top, 50);
    EXPECT_EQ(d->inner_top, 100);
    EXPECT_EQ(d->inner_bottom, 300);
    EXPECT_EQ(d->left, 1000);
    // The number "1", its period and the blank are passed over, so the text starts where "Item"
    // begins. The 200-twip size of "Item" does not lower line_font_size.
    EXPECT_EQ(d->text_left, 1300);  // after the number
    EXPECT_EQ(d->right, 1760 + 60);
    EXPECT_EQ(d->text_right, 1700 + 60);  // the last non-blank run
    // Set by the "." run that comes just before the trailing blank.
    EXPECT_TRUE(d->ends_with_period);
    EXPECT_EQ(d->line_font_size, 240);
    EXPECT_EQ(d->text_font_size, 240);  // the trailing blank run is 240 too
    EXPECT_EQ(d->height, -1);
    EXPECT_EQ(d->alignment, -1);
    EXPECT_TRUE(d->starts_paragraph);
    EXPECT_TRUE(d->ends_paragraph);

    // A clone carries neither the record nor the anchored objects.
    line[0]->EditAnchoredObjects().push_back(line[3].get());
    auto clone = line[0]->Clone();
    auto* copy = static_cast<PDFTextRun*>(clone.get());
    EXPECT_EQ(copy->text, u"1");
    EXPECT_EQ(copy->GetLineRecord(), nullptr);
    EXPECT_TRUE(copy->AnchoredObjects().empty());
    EXPECT_EQ(copy->GetNext(), nullptr);

    // DetectListItem accepts only the default direction, so a head set to direction 1 gives no
    // record.
    line[0]->direction = 1;
    EXPECT_EQ(line[0]->DetectListItem(), nullptr);
}

// A run's clone is made in one step, not by CopyTo into a fresh run: it must still take
// every field CopyTo takes and leave the two it does not.
TEST(TextRunTest, CloneTakesWhatCopyToTakes) {
    PDFTextRun run;
    run.matrix = pdf::FixedMatrix{1, 2, 3, 4, 5, 6};
    run.quad = tQuad::FromRect(tRect{10, 20, 30, 40});
    run.bounds = tRect{10, 20, 30, 40};
    run.anchor_extent = tRect{1, 1, 2, 2};
    run.anchored = true;
    run.fill_colour = 0x123456;
    run.stroke_colour = 0x654321;
    run.line_width = 7;
    const std::string target = "https://example.org/";
    run.link_target = &target;
    run.made_by_layout = true;
    run.opaque = false;
    run.removed = true;
    run.visible = false;
    run.sort_last = true;
    run.EditGraphicState().unset = false;
    run.EditGraphicState().fill_colour = 0xFF;
    run.EditGraphicState().dash_count = 2;
    run.fill_opacity = 3;
    run.stroke_opacity = 4;
    run.sequence_index = 42;
    run.SetClipContainer(std::make_shared<PDFClipContainer>());
    run.text = u"clone";
    run.font_size = 12 * pdf::kFixedOne;
    run.style.italic = 1;
    run.gap_after = 9;

    PDFTextRun reference;
    run.CopyTo(reference);
    // The base-class assignment adds the run's own fields to what CopyTo copied. The reference is
    // therefore the expected clone: everything CopyTo copies plus TextRunFields.
    static_cast<TextRunFields&>(reference) = static_cast<const TextRunFields&>(run);
    std::unique_ptr<PDFObject> made = run.Clone();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetType(), kObjectTextRun);
    const auto& clone = static_cast<const PDFTextRun&>(*made);
    EXPECT_TRUE(clone.IsEqual(reference));  // type, colours, width, opacities, matrix, state
    EXPECT_EQ(clone.quad.p[2].x, reference.quad.p[2].x);
    EXPECT_EQ(clone.bounds.bottom, reference.bounds.bottom);
    EXPECT_EQ(clone.link_target, &target);
    EXPECT_EQ(clone.made_by_layout, reference.made_by_layout);
    EXPECT_EQ(clone.opaque, reference.opaque);
    EXPECT_EQ(clone.removed, reference.removed);
    EXPECT_EQ(clone.visible, reference.visible);
    EXPECT_EQ(clone.sort_last, reference.sort_last);
    EXPECT_EQ(clone.sequence_index, 42);
    // The clone points to the same clip container as the source instead of a copy of it.
    EXPECT_EQ(clone.GetClipContainer(), run.GetClipContainer());
    ASSERT_NE(clone.GetGraphicState(), nullptr);
    EXPECT_EQ(*clone.GetGraphicState(), *reference.GetGraphicState());
    // Not copied, as CopyTo leaves them.
    EXPECT_EQ(clone.anchored, reference.anchored);
    EXPECT_EQ(clone.anchor_extent.left, reference.anchor_extent.left);
    EXPECT_FALSE(clone.anchored);
    EXPECT_EQ(clone.GetParent(), nullptr);
    EXPECT_EQ(clone.GetPrev(), nullptr);
    // The run's own fields.
    EXPECT_EQ(clone.text, u"clone");
    EXPECT_EQ(clone.font_size, 12 * pdf::kFixedOne);
    EXPECT_EQ(clone.style, reference.style);
    EXPECT_EQ(clone.gap_after, 9);
}

// Run a ends at 200 and b starts at 500. The space widths are 60 for a and 250 for b.
TEST(TextRunTest, SpaceRunBetweenFragments) {
    FakeFont font;
    auto a = MakeRun(u"ab", 0, 1000, 200);
    auto b = MakeRun(u"cd", 500, 1000, 200);
    a->font = b->font = &font;
    a->space_width = 60;
    b->space_width = 250;
    a->gap_after = 20;
    a->sequence_index = 4;
    auto s = a->InsertSpaceRunBetween(b.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text, u" ");
    EXPECT_TRUE(s->made_by_layout);
    EXPECT_EQ(s->sequence_index, 4);
    EXPECT_EQ(a->GetNext(), s.get());
    EXPECT_EQ(s->GetNext(), b.get());
    // a's gap is handed over to the new space run, so a keeps no gap of its own.
    EXPECT_EQ(a->gap_after, 0);
    // The glyphs of `a` end at 200 - 20 = 180; c = 320 is nearer b's space.
    EXPECT_EQ(s->x, 180);
    EXPECT_EQ(s->space_width, 250);
    EXPECT_EQ(s->gap_after, 320 - 250);
    // The space run's right edge meets b's left edge.
    EXPECT_EQ(s->quad.p[1].x, 500);

    auto v = MakeRun(u"x", 0, 0, 10);
    v->direction = 1;
    // A different direction makes the call return null, and nothing is linked into the line.
    EXPECT_EQ(a->InsertSpaceRunBetween(v.get()), nullptr);  // another direction
}

TEST(TextRunTest, FontBoxAndCharacterFormat) {
    FakeFont font;
    // In fixed units this is an ascent of 0.75 em and a descent of -0.25 em. At 240 twips that is
    // 180 above the baseline and 60 below it.
    font.ascent = pdf::kFixedOne * 3 / 4;
    font.descent = -pdf::kFixedOne / 4;
    auto run = MakeRun(u"Word", 1000, 2000, 480);
    run->font = &font;
    run->ComputeFontBox();
    ASSERT_TRUE(run->has_text_box_quad);
    // The descent lies below the baseline, the ascent above it.
    EXPECT_EQ(run->text_box_quad.p[0], (tPoint{1000, 2060}));
    // Top 2000 - 180 = 1820; right 1000 + 480 = 1480.
    EXPECT_EQ(run->text_box_quad.p[2], (tPoint{1480, 1820}));

    run->style.underline = 1;
    run->gap_after = -3;
    std::string link = "https://example.org/";
    run->link_target = &link;
    RunCharFormat f;
    run->GetExportFormat(&f, 2100);
    // Size and vertical offset are both in half points. 240 twips is 24 half points, and a
    // baseline 100 twips above the line's 2100 gives +10.
    EXPECT_EQ(f.size, 24);
    EXPECT_EQ(f.faceName, "Test Sans");
    EXPECT_EQ(f.underline, 1);
    EXPECT_EQ(f.spacing, -3);
    EXPECT_EQ(f.scale, 100);
    EXPECT_EQ(f.verticalOffset, 10);  // 100 twips above the line's baseline
    EXPECT_EQ(f.fontSignature[0], 1u);
    EXPECT_EQ(f.fontSignature[5], 0x80000000u);
    // 250 thousandths of 240 twips = 60; spacing copies gap_after.
    EXPECT_EQ(f.spaceWidth, 250 * 240 / 1000);
    EXPECT_EQ(f.hyperlink, &link);
    // Once the explicit offset flag and the scale override are set, they replace the derived
    // values.
    run->vertical_offset = -4;
    run->vertical_offset_set = true;
    run->scale_override = 90;
    run->GetExportFormat(&f, 2100);
    EXPECT_EQ(f.verticalOffset, -4);
    EXPECT_EQ(f.scale, 90);
}

TEST(TextRunTest, LineBoundsChooseTheirBoxes) {
    auto line = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"Big", 1000, 2000, 300));  // glyphs 1800 .. 2050
        v.push_back(MakeRun(u"2", 1300, 1900, 100));
        v.push_back(MakeRun(u"x", 1400, 2000, 100));
        return v;
    }());
    // The superscript's top is raised to 1000, but the line bounds leave superscript runs out of
    // account.
    line[1]->style.superscript = 1;  // does not reach the line's top
    line[1]->quad.p[2].y = line[1]->quad.p[3].y = 1000;
    line[0]->has_second_box = true;
    line[0]->second_box = tQuad::FromRect({1000, 1700, 1300, 2100});
    line[2]->has_second_box = true;
    line[2]->unmapped = true;
    line[2]->second_box = tQuad::FromRect({1400, 100, 1500, 2100});

    // Without second boxes, the bounds are the union of the quads of runs 0 and 2: x from 1000 to
    // 1500, y from 1800 to 2050.
    const tRect q = line[0]->GetLineBounds(false);
    EXPECT_EQ(q, (tRect{1000, 1800, 1500, 2050}));
    // Second boxes, where a run has one; unmapped runs are passed over.
    const tRect f = line[0]->GetLineBounds(true);
    EXPECT_EQ(f, (tRect{1000, 1700, 1500, 2100}));

    // When every run is skipped, all of them count.
    for (auto& r : line) {
        r->style.subscript = 1;
    }
    EXPECT_EQ(line[0]->GetLineBounds(false).top, 1000);
}

TEST(TextRunTest, RightToLeftCharactersAndTheFirstWord) {
    FakeFont font;
    auto line = Line([] {
        std::vector<std::unique_ptr<PDFTextRun>> v;
        v.push_back(MakeRun(u"ab", 0, 1000, 240));
        v.push_back(MakeRun(u"c d", 240, 1000, 360));
        // One Hebrew and one Arabic letter. Counted from the head, the whole line has exactly
        // these two right-to-left characters.
        v.push_back(MakeRun(u"\u05D0\u0627", 600, 1000, 240));
        return v;
    }());
    for (auto& r : line) {
        r->font = &font;
        r->gap_after = 2;
    }
    EXPECT_EQ(line[0]->CountRtlChars(), 2);
    EXPECT_EQ(line[1]->CountRtlChars(), 0);  // not a line head
    int width = -1;
    // "ab" and "c d" up to the run holding the break: 5 half-em units at
    // 240 twips plus two gaps; the line is whole again afterwards.
    ASSERT_TRUE(line[0]->MeasureFirstWord(&width));
    EXPECT_EQ(width, 5 * 120 + 4);
    EXPECT_EQ(line[1]->GetNext(), line[2].get());
    // When the head itself is blank, the first word is cut before it and measures 0.
    line[0]->text = u" ";
    ASSERT_TRUE(line[0]->MeasureFirstWord(&width));
    EXPECT_EQ(width, 0);  // a blank head cuts before itself
}

// A real PDFFont that has never been loaded works as a run font. It reports no ascent and descent
// match, so no font box is set, and its family name still passes through to the export format.
TEST(TextRunTest, RunsUseTheDocumentFont) {
    PDFDocumentState doc;
    PDFFont font(&doc);
    auto run = MakeRun(u"abc", 0, 1000, 300);
    run->font = &font;
    run->ComputeFontBox();  // an unloaded font has no match: no box
    EXPECT_FALSE(run->has_text_box_quad);
    RunCharFormat f;
    run->GetExportFormat(&f, 1000);
    EXPECT_EQ(f.faceName, font.GetFamilyName());
    EXPECT_FALSE(run->IsSymbolBullet());
}

}  // namespace
}  // namespace orvel::model
