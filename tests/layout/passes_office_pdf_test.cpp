// Ruling lines of a table that LibreOffice exports to PDF: each border is
// one stroke, and the underline and strike-through of text are single
// strokes that the strict collection of underline detection finds.
#include <gtest/gtest.h>

#include "layout/page_map.h"
#include "model/passes/ruling_lines.h"
#include "passes_fixtures.h"
#include "passes_pdf_pages.h"
#include "platform/pdf/instance.h"
#include "tests/support/test_support.h"

namespace orvel::testing_passes {
namespace {

TEST(OfficePdfTest, TableBordersAndTextRules) {
    if (!orvel::test::HaveProgram("soffice")) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    orvel::test::TempDir dir;
    orvel::test::WriteFileBytes(
        dir / "table.html",
        "<html><body><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
        "<tr><td>Alpha</td><td>Beta</td></tr><tr><td>Gamma</td><td>Delta</td></tr></table>"
        "<p><u>Underlined words</u> and <s>struck</s></p></body></html>");
    const auto run = orvel::test::RunCommand(
        {"soffice", "--headless", "-env:UserInstallation=file://" + (dir / "profile").string(),
         "--convert-to", "pdf:writer_pdf_Export", "--outdir", dir.path().string(),
         (dir / "table.html").string()},
        180);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    pdf::Instance instance;
    PDFColorTransformCollection transforms;
    Page page;
    LoadPagePaths(dir / "table.pdf", &page, &transforms);

    RulingLineList lines;
    CollectRulingLines(page.domain, &lines, true, false, true);
    JoinCollinearLines(&lines);
    std::vector<const tRulingLine*> across, down;
    for (const tRulingLine* n = lines.head; n != nullptr; n = n->next) {
        if (!n->consumed) {
            (n->width > n->height ? across : down).push_back(n);
        }
    }
    // Three borders across (the table's) plus the two text rules; three
    // borders down, each the whole height of the table.
    ASSERT_EQ(down.size(), 3u);
    ASSERT_EQ(across.size(), 5u);
    const int table_top = down[0]->y;
    const int table_bottom = down[0]->y + down[0]->height;
    int borders = 0;
    for (const tRulingLine* h : across) {
        if (h->y + h->height >= table_top - 20 && h->y <= table_bottom + 20) {
            ++borders;
            EXPECT_NEAR(h->x, down[0]->x, 20);
            EXPECT_NEAR(h->x + h->width, down[2]->x + down[2]->width, 20);
        }
    }
    EXPECT_EQ(borders, 3);
    for (const tRulingLine* v : down) {
        EXPECT_EQ(v->y, table_top);
        EXPECT_EQ(v->height, table_bottom - table_top);
    }
    // The strict collection keeps the single horizontal strokes only.
    RulingLineList strict;
    CollectRulingLines(page.domain, &strict, true, true, false);
    EXPECT_EQ(strict.Count(), 5);
    // None of them crosses another in the occupancy map.
    layout::PDFMap map;
    ASSERT_TRUE(map.Create(page.domain.GetPageWidth(), page.domain.GetPageHeight()));
    for (const tRulingLine* n = lines.head; n != nullptr; n = n->next) {
        map.MarkRect(n->x, n->y, n->width, n->height);
    }
    EXPECT_EQ(map.GetConflicts(), 0);
}

}  // namespace
}  // namespace orvel::testing_passes
