// The table grammar: ruled tables drawn row by row become tables with their
// cells' text; sentences out of the grammar's order make nothing and leave
// the page as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/table_detection.h"
#include "layout/table_grammar.h"
#include "layout/text_boxes.h"
#include "model/statistics_keys.h"
#include "tables_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::DetectMWordTables;
using layout::DetectTablesAndTextBoxes;
using layout::IsStackedPiecePair;
using layout::NextTableToken;
using layout::TableToken;

constexpr int kT = 10;  // border thickness

// What to spoil in a drawn table.
struct Spoil {
    bool single_opening_piece = false;  // top border opens with one piece
    bool drop_row1_junction = false;    // row 1's top border misses a junction
    bool shift_left_border = false;     // a left border does not meet its corner
    bool verticals_first = false;       // row 0's verticals before its top border
};

// A table drawn in the order of the grammar, with a word in every cell.
// Returns the shapes that draw its borders.
struct DrawnTable {
    std::vector<PDFShape*> borders;
    std::vector<PDFTextRun*> words;
};

DrawnTable DrawTable(PDFObjectDomain& d, const std::vector<int>& xs, const std::vector<int>& ys,
                     const Spoil& spoil = {}) {
    DrawnTable out;
    int seq = 1;
    const int C = static_cast<int>(xs.size()) - 1;
    const int R = static_cast<int>(ys.size()) - 1;
    auto bar = [&](int x, int y, int w, int h) {
        out.borders.push_back(Bar(d, x, y, w, h, seq++));
    };
    auto pair = [&](int x, int y) {  // first the lower piece, then the upper one
        bar(x, y + kT, kT, kT);
        bar(x, y, kT, kT);
    };
    auto row0_verticals = [&] {
        for (int j = 0; j <= C; ++j) {
            const int top = ys[0] + (j == 0 ? 2 * kT : kT);
            bar(xs[j], top, kT, ys[1] - top);
        }
    };
    if (spoil.verticals_first) {
        row0_verticals();
    }
    // Row 0's top border.
    if (spoil.single_opening_piece) {
        bar(xs[0], ys[0], kT, kT);
    } else {
        pair(xs[0], ys[0]);
    }
    for (int j = 0; j < C; ++j) {
        bar(xs[j] + kT, ys[0], xs[j + 1] - xs[j] - kT, kT);
        if (j < C - 1) {
            bar(xs[j + 1], ys[0], kT, kT);
        }
    }
    pair(xs[C], ys[0]);
    // Verticals of every row but the last, each followed by the next row's
    // top border.
    for (int r = 0; r < R - 1; ++r) {
        if (r == 0) {
            if (!spoil.verticals_first) {
                row0_verticals();
            }
        } else {
            for (int j = 0; j <= C; ++j) {
                bar(xs[j] + (spoil.shift_left_border && j == 0 ? 5 : 0), ys[r] + kT, kT,
                    ys[r + 1] - ys[r] - kT);
            }
        }
        const int y = ys[r + 1];
        for (int j = 0; j <= C; ++j) {
            if (!(spoil.drop_row1_junction && r == 0 && j == 1)) {
                bar(xs[j], y, kT, kT);
            }
            if (j < C) {
                bar(xs[j] + kT, y, xs[j + 1] - xs[j] - kT, kT);
            }
        }
    }
    // The last row: its verticals between the pieces of its bottom border.
    const int y = ys[R - 1];
    const int yb = ys[R];
    bar(xs[0] + (spoil.shift_left_border ? 5 : 0), y + kT, kT, yb - y - 2 * kT);
    bar(xs[0], yb, kT, kT);
    bar(xs[0], yb - kT, kT, kT);
    for (int j = 0; j < C; ++j) {
        bar(xs[j] + kT, yb, xs[j + 1] - xs[j] - kT, kT);
        bar(xs[j + 1], y + kT, kT, yb - y - 2 * kT);
    }
    bar(xs[C], yb, kT, kT);
    bar(xs[C], yb - kT, kT, kT);
    // A word in every cell.
    for (int r = 0; r < R; ++r) {
        for (int j = 0; j < C; ++j) {
            const std::string s = "R" + std::to_string(r) + "C" + std::to_string(j);
            out.words.push_back(
                AddWord(d, std::u16string(s.begin(), s.end()), xs[j] + 100, ys[r] + 300, seq++));
        }
    }
    return out;
}

const std::vector<int> kXs = {1000, 3000, 5000};
const std::vector<int> kYs = {1000, 1600, 2200};

TEST(TableGrammarTest, TokensOfARowTopBorder) {
    Page page;
    DrawTable(page.domain, kXs, kYs);
    RulingLineList list;
    CollectRulingLines(page.domain, &list, true, false, true);
    ASSERT_FALSE(list.IsEmpty());
    tRulingLine* cursor = list.head;
    std::vector<int> tokens;
    for (int i = 0; i < 6; ++i) {
        tokens.push_back(NextTableToken(&cursor));
    }
    EXPECT_EQ(tokens, (std::vector<int>{layout::kTokenPiecePair, layout::kTokenHorizontal,
                                        layout::kTokenPiece, layout::kTokenHorizontal,
                                        layout::kTokenPiecePair, layout::kTokenVertical}));
    EXPECT_TRUE(IsStackedPiecePair(list.head, list.head->next));
    EXPECT_FALSE(IsStackedPiecePair(list.head->next, list.head));
    tRulingLine* none = nullptr;
    EXPECT_EQ(NextTableToken(&none), layout::kTokenEnd);
}

TEST(TableGrammarTest, RuledTableBecomesATableWithItsCellsText) {
    Page page;
    const DrawnTable drawn = DrawTable(page.domain, kXs, kYs);
    AddWord(page.domain, u"Outside", 1000, 4000, 500);
    ASSERT_EQ(DetectMWordTables(page.domain), 1);

    PDFTable* table = FindTable(page.domain);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 2);
    EXPECT_EQ(table->GetColumnCount(0), 2);
    EXPECT_EQ(table->GetColumnCount(1), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(CellText(*table, r, c), "R" + std::to_string(r) + "C" + std::to_string(c));
        }
    }
    // The table takes the drawing position of its first border.
    EXPECT_EQ(table->sequence_index, 1);
    // The borders no longer draw: their shapes are gone; the word outside
    // stays on the page.
    EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
    EXPECT_EQ(DomainText(page.domain), "Outside");
    EXPECT_EQ(page.Stat(model::events::kTableGrammarTablesMade), 1);
    EXPECT_EQ(page.Stat(model::events::kTableGrammarRows), 2);
}

TEST(TableGrammarTest, ThreeByThreeTable) {
    Page page;
    DrawTable(page.domain, {800, 2000, 3500, 6000}, {900, 1500, 2300, 2900});
    ASSERT_EQ(DetectMWordTables(page.domain), 1);
    PDFTable* table = FindTable(page.domain);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 3);
    EXPECT_EQ(table->GetUniformColumnCount(), 3);
    EXPECT_EQ(CellText(*table, 2, 2), "R2C2");
    EXPECT_EQ(CellText(*table, 1, 0), "R1C0");
}

TEST(TableGrammarTest, SentencesOutOfOrderMakeNothingAndLeaveThePage) {
    struct Case {
        const char* name;
        Spoil spoil;
        const char* verdict;
    };
    const Case cases[] = {
        {"top border opens with one piece",
         {.single_opening_piece = true},
         "table grammar: opening pair without a rule"},
        {"junctions differ from verticals",
         {.drop_row1_junction = true},
         "table grammar: junctions differ from verticals"},
        {"left border misses its corner", {.shift_left_border = true}, "table grammar: not valid"},
        {"verticals before the top border",
         {.verticals_first = true},
         "table grammar: closing pair without a vertical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        const DrawnTable drawn = DrawTable(page.domain, kXs, kYs, c.spoil);
        // Two words of one line, chained: the chain must survive.
        PDFTextRun* a = AddWord(page.domain, u"left", 3100, 2100, 300);
        PDFTextRun* b = AddWord(page.domain, u"right", 3700, 2100, 301);
        a->LinkNext(b);
        const std::vector<PDFObject*> before = Children(page.domain);

        EXPECT_EQ(DetectMWordTables(page.domain), 0);
        EXPECT_GE(page.Stat(c.verdict), 1);
        EXPECT_EQ(page.Stat(model::events::kTableGrammarTables), 0);
        EXPECT_EQ(FindTable(page.domain), nullptr);
        EXPECT_EQ(Children(page.domain), before);
        EXPECT_EQ(a->GetNext(), b);
        for (PDFShape* s : drawn.borders) {
            EXPECT_FALSE(s->IsEmptyPath());
        }
    }
}

TEST(TableGrammarTest, TableHoldingATextBoxIsRejectedAndItsObjectsStay) {
    Page page;
    DrawTable(page.domain, kXs, kYs);
    auto box = std::make_unique<PDFObjectDomain>();
    box->SetTextBox(true);
    box->sequence_index = 299;
    box->quad = tQuad::FromRect({3200, 1700, 4500, 2000});
    box->UpdateBoundsFromQuad();
    AddWord(*box, u"boxed", 3300, 1900, 401);
    PDFObjectDomain* raw_box = box.get();
    ASSERT_TRUE(page.domain.Add(std::move(box)));
    // A line of two chained words in the first cell: the move into the
    // candidate cuts the chain, the rejection mends it.
    PDFTextRun* a = AddWord(page.domain, u"left", 1100, 1500, 300);
    PDFTextRun* b = AddWord(page.domain, u"right", 1700, 1500, 301);
    a->LinkNext(b);
    const std::vector<PDFObject*> before = Children(page.domain);

    EXPECT_EQ(DetectMWordTables(page.domain), 0);
    EXPECT_EQ(FindTable(page.domain), nullptr);
    EXPECT_EQ(Children(page.domain), before);
    EXPECT_EQ(raw_box->GetParent(), &page.domain);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(page.Stat(model::events::kTableBuildHoldsTextBox), 1);
}

TEST(TableGrammarTest, BorderShapeThatDrawsMoreKeepsDrawingIt) {
    Page page;
    const DrawnTable drawn = DrawTable(page.domain, kXs, kYs);
    // The shape of the table's last border piece also draws a rule far below.
    PDFShape* both = drawn.borders.back();
    ASSERT_TRUE(both->AddSegment(TwipsRect({1000, 8000, 5000, 8010}), true));
    ASSERT_EQ(DetectMWordTables(page.domain), 1);
    ASSERT_EQ(CountType(page.domain, kObjectShape), 1);
    EXPECT_FALSE(both->IsEmptyPath());
    ASSERT_EQ(both->GetSegmentCount(), 2);
    EXPECT_NE(both->GetSegments()[0].op, kOpRect);
    EXPECT_EQ(both->GetSegments()[1].op, kOpRect);
}

}  // namespace
}  // namespace orvel::testing_passes
