// Ruling lines from pages typeset by pdflatex: table rules drawn as strokes
// (the vertical ones in one piece per row), and rules drawn as filled
// rectangles that the text merge turns into stroked lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "layout/page_map.h"
#include "model/color_collector.h"
#include "model/passes/page_model_passes.h"
#include "model/passes/ruling_lines.h"
#include "model/objects/shape_import.h"
#include "model/statistics_keys.h"
#include "passes_fixtures.h"
#include "passes_pdf_pages.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/test_support.h"

namespace orvel::testing_passes {
namespace {

class RealPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!orvel::test::HaveProgram("pdflatex")) {
            GTEST_SKIP() << "pdflatex is not installed";
        }
    }

    // Typesets the body and loads the paths of its first page, transformed
    // into twips.
    bool Load(const std::string& body, Page* page) {
        const auto tex = dir_ / "table.tex";
        orvel::test::WriteFileBytes(
            tex, "\\documentclass{article}\\pagestyle{empty}\\begin{document}\n" + body +
                     "\n\\end{document}\n");
        const auto run =
            orvel::test::RunCommand({"pdflatex", "-interaction=nonstopmode", "-no-shell-escape",
                                     "-output-directory=" + dir_.path().string(), tex.string()});
        if (run.exitCode != 0) {
            ADD_FAILURE() << run.output;
            return false;
        }
        LoadPagePaths(dir_ / "table.pdf", page, &transforms_);
        return true;
    }

    pdf::Instance instance_;
    PDFColorTransformCollection transforms_;
    orvel::test::TempDir dir_;
};

TEST_F(RealPdfTest, TableRulesGiveWholeRowsAndOnePiecePerCell) {
    Page page;
    ASSERT_TRUE(
        Load("\\begin{tabular}{|l|l|}\\hline Alpha & Beta\\\\\\hline Gamma & "
             "Delta\\\\\\hline\\end{tabular}",
             &page));
    ASSERT_GE(CountType(page.domain, kObjectShape), 9);
    RulingLineList lines;
    CollectRulingLines(page.domain, &lines, true, false, true);
    JoinCollinearLines(&lines);
    std::vector<const tRulingLine*> across, down;
    for (const tRulingLine* n = lines.head; n != nullptr; n = n->next) {
        if (!n->consumed) {
            (n->width > n->height ? across : down).push_back(n);
        }
    }
    // Three rules across the table; the vertical rules stop at each
    // horizontal rule's stroke, so each row has its own three pieces.
    ASSERT_EQ(across.size(), 3u);
    ASSERT_EQ(down.size(), 6u);
    for (const tRulingLine* h : across) {
        EXPECT_EQ(h->x, across[0]->x);
        EXPECT_EQ(h->width, across[0]->width);
        EXPECT_GT(h->width, 1000);
        EXPECT_EQ(h->height, 8);  // 0.4 pt
    }
    for (std::size_t i = 0; i < down.size(); ++i) {
        const tRulingLine* v = down[i];
        const tRulingLine* above = across[i / 3];
        EXPECT_EQ(v->y, above->y + above->height) << i;
        EXPECT_EQ(v->y + v->height, across[i / 3 + 1]->y) << i;
    }
    EXPECT_EQ(down[0]->x + down[0]->width / 2, across[0]->x);
    EXPECT_EQ(down[2]->x + down[2]->width / 2, across[0]->x + across[0]->width);

    // The occupancy map takes them as lines; a strict collection (the one
    // underline detection uses) keeps the single strokes that are not tall.
    layout::PDFMap map;
    ASSERT_TRUE(map.Create(page.domain.GetPageWidth(), page.domain.GetPageHeight()));
    for (const tRulingLine* n = lines.head; n != nullptr; n = n->next) {
        map.MarkRect(n->x, n->y, n->width, n->height);
    }
    EXPECT_EQ(map.GetConflicts(), 0);
    EXPECT_EQ(map.GetCell(across[0]->x / 20 + 5, across[0]->y / 20), layout::PDFMap::kRulingLine);
    RulingLineList strict;
    CollectRulingLines(page.domain, &strict, true, true, false);
    EXPECT_EQ(strict.Count(), 3);  // the pieces are taller than 150 twips
}

TEST_F(RealPdfTest, ThinRulesBecomeStrokedLinesAndBoxesStay) {
    Page page;
    ASSERT_TRUE(Load("\\rule{5cm}{2pt}\\par\\rule{1pt}{4cm}\\par\\rule{5cm}{1cm}", &page));
    ASSERT_EQ(CountType(page.domain, kObjectShape), 3);
    ThinRectsToLines(page.domain);
    EXPECT_EQ(page.Stat(model::events::kThinRectangleToHorizontalLine), 1);
    // pdfTeX draws a rule narrower than it is tall as a stroke already.
    EXPECT_EQ(page.Stat(model::events::kThinRectangleToVerticalLine), 0);
    auto* stroke = dynamic_cast<PDFShape*>(page.domain.GetAt(1));
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->paint_op, kPaintStroke);
    auto* bar = dynamic_cast<PDFShape*>(page.domain.GetAt(0));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->paint_op, kPaintStroke);
    EXPECT_EQ(bar->line_width, 40 * 635);
    auto* box = dynamic_cast<PDFShape*>(page.domain.GetAt(2));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->paint_op, kPaintFill);
    // As ruling lines: the two thin rules, and the box only while boxes are
    // kept.
    RulingLineList lines;
    CollectRulingLines(page.domain, &lines, false, false, true);
    EXPECT_EQ(lines.Count(), 3);
    CollectRulingLines(page.domain, &lines, true, false, true);
    EXPECT_EQ(lines.Count(), 2);
}

}  // namespace
}  // namespace orvel::testing_passes
