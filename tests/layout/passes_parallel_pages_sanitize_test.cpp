// The layout passes of several pages of one document at once, each page on its own thread
// with statistics of its own, against the same pages laid out one after another counting
// into the document. Pages, results and the merged statistics must be equal; under
// ThreadSanitizer (test_layout_tsan) any write the pages share is reported as a race.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "layout/page_passes.h"
#include "model/objects/pdf_table.h"
#include "model/statistics_keys.h"
#include "passes_fixtures.h"
#include "platform/system/parallel_for.h"
#include "tests/support/run_times.h"

namespace orvel::testing_passes {
namespace {

using layout::testing::TestFont;

PDFTextRun* AddFontRun(PDFObjectDomain& d, std::u16string text, int x, int y, int seq) {
    const int width = static_cast<int>(text.size()) * 120;
    PDFTextRun* r = AddRun(d, std::move(text), x, y, width, seq);
    r->font = &TestFont();
    return r;
}

// Text in two columns, one line underlined by a ruling line and one with a superscript.
void ColumnsPage(PDFObjectDomain& d, int variant) {
    int seq = 0;
    for (int line = 0; line < 12 + variant; ++line) {
        const int y = 1500 + line * 300;
        AddFontRun(d, u"left column words " + std::u16string(1, u'a' + line % 26), 1000, y, seq++);
        AddFontRun(d, u"right column text", 6500, y, seq++);
    }
    // Under the whole of the fourth left line (19 characters of 120 twips).
    AddStrokeLine(d, 1000, 1500 + 3 * 300 + 40, 1000 + 19 * 120, 1500 + 3 * 300 + 40, seq++, 0, 10);
    PDFTextRun* sup = AddFontRun(d, u"2", 3200, 1500 + 5 * 300 - 80, seq++);
    sup->style.superscript = 1;
}

// A ruled table of 4 x 3 cells under a heading, and a framed text box beside it.
void TablePage(PDFObjectDomain& d, int variant) {
    int seq = 0;
    AddFontRun(d, u"Quarterly figures", 1000, 1200, seq++);
    const int left = 1000;
    const int top = 2000;
    const int cell_w = 2000;
    const int cell_h = 400;
    const int rows = 4 + variant % 2;
    for (int r = 0; r <= rows; ++r) {
        AddStrokeLine(d, left, top + r * cell_h, left + 3 * cell_w, top + r * cell_h, seq++);
    }
    for (int c = 0; c <= 3; ++c) {
        AddStrokeLine(d, left + c * cell_w, top, left + c * cell_w, top + rows * cell_h, seq++);
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 3; ++c) {
            AddFontRun(d, u"cell " + std::u16string(1, u'0' + r) + std::u16string(1, u'0' + c),
                       left + c * cell_w + 100, top + r * cell_h + 300, seq++);
        }
    }
    const tRect frame{8000, 2000, 10500, 3200};
    AddShape(d, {TwipsRect(frame)}, kPaintStroke, seq++, -1, 0x0000FF, 10);
    AddFontRun(d, u"boxed note", 8200, 2500, seq++);
    AddFontRun(d, u"second line", 8200, 2800, seq++);
    AddImage(d, {1000, 5000, 4000, 7000}, seq++);
    for (int line = 0; line < 6; ++line) {
        AddFontRun(d, u"text under the table", 1000, 7600 + line * 300, seq++);
    }
}

using PageMaker = std::function<void(PDFObjectDomain&, int)>;

struct PageCase {
    PageMaker make;
    int variant;
    PDFOutputMode mode;
};

std::vector<PageCase> Cases() {
    std::vector<PageCase> cases;
    for (int i = 0; i < 4; ++i) {
        cases.push_back({ColumnsPage, i, kOutputDoc});
        cases.push_back({TablePage, i, kOutputDoc});
    }
    cases.push_back({TablePage, 1, kOutputRtf});
    cases.push_back({ColumnsPage, 2, kOutputRtf});
    return cases;
}

// A page of the shared document as the page walk leaves it (objects already in twips).
struct SharedDocumentPage {
    PDFObjectDomain domain;
    layout::PagePassResult result;
    SharedDocumentPage(PDFDocumentState& document, const PageCase& c) {
        domain.SetDocument(&document);
        domain.SetPageSize(11520, 15840);
        domain.quad = tQuad::FromRect({0, 0, 11520, 15840});
        domain.UpdateBoundsFromQuad();
        domain.SetRootFlags(true, true, false);
        c.make(domain, c.variant);
    }
};

void Describe(const PDFObject& o, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << o.GetType() << ' '
        << o.removed << " [";
    for (const tPoint& p : o.quad.p) {
        out << p.x << ',' << p.y << ' ';
    }
    out << "] seq " << o.sequence_index;
    if (const auto* r = dynamic_cast<const PDFTextRun*>(&o)) {
        out << " '" << std::string(r->text.begin(), r->text.end()) << "' u" << r->style.underline
            << " s" << r->style.strikethrough << " next " << (r->NextRun() != nullptr);
    }
    out << '\n';
    if (const auto* t = dynamic_cast<const PDFTable*>(&o)) {
        out << "table rows " << t->GetRowCount() << '\n';
    }
    if (const auto* d = dynamic_cast<const PDFObjectDomain*>(&o)) {
        out << " main " << d->IsMainFlow() << " box " << d->IsTextBox() << '\n';
        for (int i = 0; i < d->GetCount(); ++i) {
            if (d->GetAt(i) != nullptr) {
                Describe(*d->GetAt(i), depth + 1, out);
            }
        }
    }
}

std::string Describe(const SharedDocumentPage& page) {
    std::ostringstream out;
    const layout::PagePassResult& r = page.result;
    out << r.margins.left << ' ' << r.margins.top << ' ' << r.margins.right << ' '
        << r.margins.bottom << " area " << r.text_area.left << ' ' << r.text_area.right << ' '
        << r.single_image << r.grey_image << r.empty_page << r.clone_used << '\n';
    Describe(page.domain, 0, out);
    return out.str();
}

TEST(ParallelPagesSanitizeTest, PagesOnThreadsGiveTheSerialPagesAndStatistics) {
    const std::vector<PageCase> cases = Cases();

    // One after another, every page counting into the document.
    PDFDocumentState serial_document;
    std::vector<std::unique_ptr<SharedDocumentPage>> serial;
    for (const PageCase& c : cases) {
        serial.push_back(std::make_unique<SharedDocumentPage>(serial_document, c));
        layout::PagePassOptions options;
        options.mode = c.mode;
        serial.back()->result = layout::RunPassesOnPreparedPage(serial.back()->domain, options);
    }

    // Prepared one after another (the page walk), laid out on threads with statistics of
    // their own, merged into the document in page order.
    PDFDocumentState parallel_document;
    std::vector<std::unique_ptr<SharedDocumentPage>> parallel;
    std::vector<PDFStatistics> page_statistics(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        parallel.push_back(std::make_unique<SharedDocumentPage>(parallel_document, cases[i]));
        parallel.back()->domain.SetStatistics(&page_statistics[i]);
    }
    system::ParallelFor(
        cases.size(),
        [&](std::size_t i) {
            layout::PagePassOptions options;
            options.mode = cases[i].mode;
            parallel[i]->result = layout::RunPassesOnPreparedPage(parallel[i]->domain, options);
        },
        4);
    for (const PDFStatistics& s : page_statistics) {
        parallel_document.statistics.Add(s);
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Describe(*parallel[i]), Describe(*serial[i])) << "page " << i;
    }
    // The passes counted something on every page, and nothing went to the document itself.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(page_statistics[i].All().empty()) << "page " << i;
    }
    EXPECT_EQ(test::WithoutRunTimes(parallel_document.statistics.All()),
              test::WithoutRunTimes(serial_document.statistics.All()));
    for (std::string_view event :
         {model::events::kSuperscriptWidth, model::events::kUnderlineFromRulingLine,
          model::events::kTableGridTablesMade, model::events::kTextBoxMade}) {
        EXPECT_GT(serial_document.statistics.Get(event), 0) << event;
    }
    EXPECT_EQ(parallel_document.statistics.single_image_pages,
              serial_document.statistics.single_image_pages);
    EXPECT_EQ(parallel_document.statistics.empty_pages, serial_document.statistics.empty_pages);
}

// Statistics of their own reach every domain, table and cell the passes make, so a page
// with them counts nothing into its document.
TEST(ParallelPagesSanitizeTest, APageWithItsOwnStatisticsLeavesTheDocumentsUntouched) {
    PDFDocumentState document;
    for (const PageCase& c : Cases()) {
        SharedDocumentPage page(document, c);
        PDFStatistics own;
        page.domain.SetStatistics(&own);
        layout::PagePassOptions options;
        options.mode = c.mode;
        layout::RunPassesOnPreparedPage(page.domain, options);
        EXPECT_FALSE(own.All().empty());
    }
    EXPECT_TRUE(document.statistics.All().empty());
    EXPECT_EQ(document.statistics.empty_pages + document.statistics.single_image_pages, 0);
}

}  // namespace
}  // namespace orvel::testing_passes
