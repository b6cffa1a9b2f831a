// The detectors on random pages of pieces, rules, bars, frames, words and
// pictures: nothing breaks and no text is lost or doubled, whatever was
// made or rejected.
#include <gtest/gtest.h>

#include <random>

#include "layout/table_detection.h"
#include "model/statistics_keys.h"
#include "tables_fixtures.h"

namespace orvel::testing_passes {
namespace {

// Counts non-space characters in runs, recursing into nested domains and tables. A table counts
// both its own children and each cell's content domain.
int CountCharsDeep(const PDFObjectDomain& d) {
    int n = 0;
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFObject* o = d.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        if (o->GetType() == kObjectTextRun) {
            // The text merge may put spaces between words: count the rest.
            for (char16_t c : static_cast<const PDFTextRun*>(o)->text) {
                n += c != u' ' ? 1 : 0;
            }
        } else if (o->GetType() == kObjectTable) {
            const auto* t = static_cast<const PDFTable*>(o);
            n += CountCharsDeep(*t);
            for (int c = 0; c < t->GetCellCount(); ++c) {
                n += CountCharsDeep(*t->GetCell(c)->GetContent());
            }
        } else if (o->GetType() == kObjectDomain) {
            n += CountCharsDeep(*static_cast<const PDFObjectDomain*>(o));
        }
    }
    return n;
}

TEST(TableDetectionRandomTest, RandomPagesKeepEveryCharacter) {
    // A fixed seed makes every run see the same 300 pages, so a failing round number can be
    // replayed.
    std::mt19937 rng(20261212);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int made = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Page page;
        int seq = 1;
        // Each page gets between 5 and 64 pieces.
        const int count = 5 + pick(60);
        int characters = 0;
        // Snap to a coarse lattice so that pieces, rules and frames meet.
        auto at = [&](int limit) { return 500 + pick(limit / 250) * 250 + pick(3) * 10; };
        for (int i = 0; i < count; ++i) {
            const int x = at(9000);
            const int y = at(12000);
            // Case 0 is a 10-twip square, 1 a horizontal rule and 2 a vertical rule. Case 3 is a
            // stroked rectangle in colour 0 or 0xFF with a width of 10, 20 or 30, 4 a light grey
            // fill and 5 a picture. Only 6 reaches the default and becomes a word.
            switch (pick(7)) {
                case 0:
                    Bar(page.domain, x, y, 10, 10, seq++);
                    break;
                case 1:
                    Bar(page.domain, x, y, 10 + pick(3000), 10, seq++);
                    break;
                case 2:
                    Bar(page.domain, x, y, 10, 10 + pick(3000), seq++);
                    break;
                case 3:
                    AddShape(page.domain,
                             {TwipsRect({x, y, x + 200 + pick(3000), y + 100 + pick(2000)})},
                             kPaintStroke, seq++, -1, pick(2) * 0xFF, 10 + pick(3) * 10);
                    break;
                case 4:
                    AddFilledRect(page.domain, {x, y, x + 200 + pick(3000), y + 200 + pick(2000)},
                                  seq++, 0xEEEEEE);
                    break;
                case 5:
                    AddImage(page.domain, {x, y, x + 100 + pick(2000), y + 100 + pick(2000)},
                             seq++);
                    break;
                default: {
                    // Each word is 1 to 8 x's with no spaces, so every one of its characters is
                    // counted by CountCharsDeep.
                    const std::u16string text(static_cast<std::size_t>(1 + pick(8)), u'x');
                    AddWord(page.domain, text, x + 20, y + 200, seq++);
                    characters += static_cast<int>(text.size());
                    break;
                }
            }
        }
        layout::DetectTablesAndTextBoxes(page.domain);
        // Sums the counters for accepted text boxes, picture frames and tables from both the grid
        // path and the grammar path.
        made += page.Stat(model::events::kTextBoxMade) +
                page.Stat(model::events::kTextBoxPictureFrames) +
                page.Stat(model::events::kTableGridTablesMade) +
                page.Stat(model::events::kTableGrammarTablesMade);
        // Whatever was built or rolled back, each word's characters must still be present exactly
        // once.
        EXPECT_EQ(CountCharsDeep(page.domain), characters);
    }
    // The pages are random, not hopeless: some candidates are accepted.
    EXPECT_GT(made, 0);
}

}  // namespace
}  // namespace orvel::testing_passes
