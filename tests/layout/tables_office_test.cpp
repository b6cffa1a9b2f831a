// End to end: documents with ruled tables and framed text, printed to PDF by
// LibreOffice. The page's paths come through our PDF layer and the model's
// shape import; its words, with their boxes, from poppler's pdftotext, so
// the text does not depend on the font code. The detectors must find the
// source's tables with their rows, columns and cell text.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "layout/page_passes.h"
#include "layout/table_detection.h"
#include "model/color_collector.h"
#include "model/objects/graphic_state.h"
#include "model/objects/shape_import.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tables_fixtures.h"
#include "tests/support/office.h"
#include "tests/support/test_support.h"

namespace orvel::testing_passes {
namespace {

namespace fs = std::filesystem;

struct LoadedPage {
    std::unique_ptr<Page> page;
};

// Walks the interpreted elements depth first and composes each element's matrix onto the one it
// was reached with. Forms also add their form matrix, and containers pass theirs on unchanged.
// Only path elements become shapes. Their sequence indices count up across the whole walk in
// drawing order, and a path that yields no shape takes no index.
void AddPaths(PDFObjectDomain& d, const pdf::ElementList& elements, const pdf::FixedMatrix& walk,
              PDFColorTransformCollection* transforms, int* seq) {
    for (const auto& e : elements) {
        const pdf::FixedMatrix m = pdf::FixedMatrixConcat(walk, e->matrix);
        if (const auto* path = e->as<pdf::PathElement>()) {
            PDFGraphicState gs;
            // The element's graphic state is converted into the model's, and its colour transforms
            // are gathered in the collection shared by the whole walk.
            gs.SetFromElementState(path->gstate, transforms);
            std::unique_ptr<PDFShape> shape = ShapeFromPathElement(*path, m, gs);
            if (shape != nullptr) {
                shape->sequence_index = (*seq)++;
                d.Add(std::move(shape));
            }
        } else if (const auto* form = e->as<pdf::FormElement>()) {
            AddPaths(d, form->content, pdf::FixedMatrixConcat(m, form->form_matrix), transforms,
                     seq);
        } else if (const auto* box = e->as<pdf::ContainerElement>()) {
            AddPaths(d, box->content, m, transforms, seq);
        }
    }
}

// Replaces the five predefined XML entities with their characters, handling one entity kind after
// another and scanning each one left to right.
std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& [from, to] : entities) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
            s.replace(at, std::string(from).size(), to);
            // Skips past the inserted text so the next search starts after it: for "a&lt;b" the
            // `<` lands at 1 and the search resumes at 2.
            at += std::string(to).size();
        }
    }
    return s;
}

// One page of the PDF: its shapes in drawing order, then its words. In
// twips, or, with `untransformed`, in user space as the page loader hands
// the page to the pass order (the page matrix in the document).
std::unique_ptr<Page> LoadPage(const fs::path& pdf_path, int index, const fs::path& work,
                               bool untransformed = false) {
    pdf::Instance instance;
    std::unique_ptr<pdf::Document> doc = pdf::Document::Open(pdf_path);
    const pdf::Page p = doc->page(index);
    const pdf::FixedRect crop = p.cropBox();
    // Crop box edges are 16.16 fixed point in points. Dividing by 65536 gives points and
    // multiplying by 20 gives twips, so a 612-point width becomes 12240 twips.
    const int width = static_cast<int>((crop.right - crop.left) / 65536.0 * 20);
    const int height = static_cast<int>((crop.top - crop.bottom) / 65536.0 * 20);
    auto page = std::make_unique<Page>(width, height);
    PDFColorTransformCollection transforms;
    int seq = 1;
    AddPaths(page->domain, pdf::InterpretPage(p), pdf::kFixedIdentity, &transforms, &seq);
    // With `untransformed` the shapes stay in user space and the flipped page matrix is stored on
    // the document for the passes to apply. Otherwise every object is moved into twips here.
    if (untransformed) {
        page->document.page_matrix = p.flippedMatrix();
        page->document.page_scale = 1.0;
    } else {
        for (int i = 0; i < page->domain.GetCount(); ++i) {
            page->domain.GetAt(i)->Transform(p.flippedMatrix(), 1.0);
        }
        page->domain.Compact();
    }
    // The crop box's left and top edges in points, which the `user` mapping below uses to turn
    // twips back into user space.
    const double left_pt = crop.left / 65536.0;
    const double top_pt = crop.top / 65536.0;
    auto fixed = [](double v) { return static_cast<Fixed>(v * 65536.0); };

    // pdftotext's -f and -l options take 1-based page numbers, hence index + 1; -bbox writes each
    // word with its box as an HTML word element.
    const fs::path words = work / ("words" + std::to_string(index) + ".html");
    const std::string n = std::to_string(index + 1);
    const test::CommandResult r = test::RunCommand(
        {"pdftotext", "-bbox", "-f", n, "-l", n, pdf_path.string(), words.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string html = test::ReadFileBytes(words);
    const std::regex word_re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re);
         it != std::sregex_iterator(); ++it) {
        // pdftotext boxes are in points from the top left with y pointing down, so multiplying by
        // 20 gives twips in the same orientation as the transformed shapes.
        const int x0 = static_cast<int>(std::stod((*it)[1]) * 20);
        const int y0 = static_cast<int>(std::stod((*it)[2]) * 20);
        const int x1 = static_cast<int>(std::stod((*it)[3]) * 20);
        const int y1 = static_cast<int>(std::stod((*it)[4]) * 20);
        const std::string text = Unescape((*it)[5]);
        // The baseline sits a fifth of the box height above its bottom. For y0 1000 and y1 1200 it
        // is 1160, which leaves 160 twips of ascent and 40 of descent.
        const int baseline = y1 - (y1 - y0) / 5;
        PDFTextRun* run =
            AddRun(page->domain, std::u16string(text.begin(), text.end()), x0, baseline, x1 - x0,
                   seq++, (y1 - y0) * 4 / 5, 60, baseline - y0, y1 - baseline);
        // Every run gets the test font, so the layout does not depend on the document's own fonts.
        run->font = &TestFont();
        if (untransformed) {
            // The same run in user space (points, y up).
            auto user = [&](int x_twips, int y_twips) {
                return pdf::FixedPoint{fixed(x_twips / 20.0 + left_pt),
                                       fixed(top_pt - y_twips / 20.0)};
            };
            const int descent = y1 - baseline;
            const int ascent = baseline - y0;
            run->x = user(x0, baseline).h;
            run->y = user(x0, baseline).v;
            // Corners run bottom left, bottom right, top right, top left. The bottom is baseline +
            // descent, that is y1, and the top is baseline − ascent, that is y0.
            run->SetSourceCorners({user(x0, baseline + descent), user(x1, baseline + descent),
                                   user(x1, baseline - ascent), user(x0, baseline - ascent)});
            // Font size is four fifths of the box height, in 16.16 points, and the space width is
            // a fixed 3 points.
            run->font_size = fixed((y1 - y0) / 20.0 * 0.8);
            run->space_width_source = fixed(3.0);
        }
    }
    return page;
}

// The table's cells' text, row by row.
std::vector<std::vector<std::string>> Grid(PDFTable& t) {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < t.GetRowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < t.GetColumnCount(r); ++c) {
            row.push_back(CellText(t, r, c));
        }
        out.push_back(row);
    }
    return out;
}

class OfficeTablesTest : public ::testing::Test {
protected:
    // Each test needs both LibreOffice and pdftotext; without either one the test is skipped
    // rather than failed.
    void SetUp() override {
        if (!test::HaveOffice() || !test::HaveProgram("pdftotext")) {
            GTEST_SKIP() << "LibreOffice or pdftotext missing";
        }
    }

    // Writes the HTML into the temporary directory and converts it to PDF there. A failed
    // conversion is reported as a test failure, but the output path is still returned.
    fs::path Print(const std::string& name, const std::string& html) {
        const fs::path source = dir_.path() / (name + ".html");
        test::WriteFileBytes(source, html);
        const test::OfficeResult r = test::OfficeConvert(source, "pdf", dir_.path());
        EXPECT_TRUE(r.ok) << r.log;
        return r.output;
    }

    test::TempDir dir_;
};

// Every document starts with a "Report" paragraph, so each page has text outside the table that
// must stay on the page.
constexpr const char* kHead =
    "<html><head><meta charset=\"utf-8\"></head><body>"
    "<p>Report</p>";

TEST_F(OfficeTablesTest, RuledTableWithAnEmptyCell) {
    const fs::path pdf =
        Print("plain", std::string(kHead) +
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
                           "<tr><td>Name</td><td>Colour</td><td>Count</td></tr>"
                           "<tr><td>Apple</td><td>Red</td><td>12</td></tr>"
                           "<tr><td>Pear</td><td></td><td>7</td></tr>"
                           "</table><p>Closing words</p></body></html>");
    std::unique_ptr<Page> page = LoadPage(pdf, 0, dir_.path());
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page->domain));
    PDFTable* t = FindTable(page->domain);
    ASSERT_NE(t, nullptr);
    // The empty source cell comes out as an empty string, not as a missing cell.
    EXPECT_EQ(Grid(*t),
              (std::vector<std::vector<std::string>>{
                  {"Name", "Colour", "Count"}, {"Apple", "Red", "12"}, {"Pear", "", "7"}}));
    EXPECT_EQ(FindTable(page->domain, 1), nullptr);
    // The page's remaining runs are joined with '|'. Only the paragraphs outside the table should
    // be left once the table's words have moved into cells.
    EXPECT_EQ(DomainText(page->domain), "Report|Closing|words");
}

TEST_F(OfficeTablesTest, MergedCells) {
    const fs::path pdf =
        Print("merged", std::string(kHead) +
                            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
                            "<tr><td colspan=\"2\">Wide</td><td>Third</td></tr>"
                            "<tr><td>One</td><td>Two</td><td rowspan=\"2\">Tall</td></tr>"
                            "<tr><td>Four</td><td>Five</td></tr>"
                            "</table></body></html>");
    std::unique_ptr<Page> page = LoadPage(pdf, 0, dir_.path());
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page->domain));
    PDFTable* t = FindTable(page->domain);
    ASSERT_NE(t, nullptr);
    // The span grid: a cell at every grid position; the merged ones carry
    // their spans and the positions they cover are empty.
    EXPECT_EQ(Grid(*t), (std::vector<std::vector<std::string>>{
                            {"Wide", "", "Third"}, {"One", "Two", "Tall"}, {"Four", "Five", ""}}));
    struct Span {
        int row, column, rows, columns;
    };
    // Wide spans two columns from (0, 0) and Tall spans two rows from (1, 2). One is an ordinary
    // single cell, included for comparison.
    for (const Span& e : {Span{0, 0, 1, 2}, Span{1, 2, 2, 1}, Span{1, 0, 1, 1}}) {
        // The current-cell getters read whichever cell SelectCell chose, so the selection must
        // succeed first; the assert stops the loop on a negative result.
        ASSERT_GE(t->SelectCell(e.row, e.column), 0);
        EXPECT_EQ(t->GetCurrentCellRowSpan(), e.rows) << e.row << "," << e.column;
        EXPECT_EQ(t->GetCurrentCellColumnSpan(), e.columns) << e.row << "," << e.column;
        EXPECT_EQ(t->GetCurrentCellGridRow(), e.row);
        EXPECT_EQ(t->GetCurrentCellGridColumn(), e.column);
    }
}

TEST_F(OfficeTablesTest, TableBesideText) {
    // The table is left aligned at 40% width and followed by a long paragraph, so the text wraps
    // beside the table and shares its vertical range.
    const fs::path pdf = Print(
        "beside",
        std::string(kHead) +
            "<table align=\"left\" width=\"40%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
            "<tr><td>North</td><td>East</td><td>Left</td></tr>"
            "<tr><td>South</td><td>West</td><td>Right</td></tr>"
            "<tr><td>Up</td><td>Down</td><td>Centre</td></tr>"
            "</table><p>Words that flow beside the table and go on for a while so that "
            "they wrap onto several lines next to it.</p></body></html>");
    std::unique_ptr<Page> page = LoadPage(pdf, 0, dir_.path());
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page->domain));
    PDFTable* t = FindTable(page->domain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Grid(*t), (std::vector<std::vector<std::string>>{{"North", "East", "Left"},
                                                               {"South", "West", "Right"},
                                                               {"Up", "Down", "Centre"}}));
    // The text beside the table stays on the page.
    const std::string rest = DomainText(page->domain);
    // The wrapped words stay on the page as consecutive runs, and no table word remains outside
    // the table.
    EXPECT_NE(rest.find("flow|beside"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("North"), std::string::npos) << rest;
}

TEST_F(OfficeTablesTest, TableAcrossAPageBreak) {
    std::string html =
        std::string(kHead) + "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">";
    // Seventy two-column rows are expected to run onto a second page; each page's table is checked
    // on its own.
    for (int i = 1; i <= 70; ++i) {
        html += "<tr><td>Item" + std::to_string(i) + "</td><td>Value" + std::to_string(i * 3) +
                "</td></tr>";
    }
    html += "</table></body></html>";
    const fs::path pdf = Print("long", html);
    int total_rows = 0;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        std::unique_ptr<Page> page = LoadPage(pdf, index, dir_.path());
        EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page->domain));
        PDFTable* t = FindTable(page->domain);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetUniformColumnCount(), 2);
        const auto grid = Grid(*t);
        ASSERT_FALSE(grid.empty());
        // Each page's first row must continue the numbering where the previous page's table ended.
        // If page 0 held 40 rows, page 1 must start at Item41 and Value123.
        EXPECT_EQ(grid.front()[0], "Item" + std::to_string(total_rows + 1));
        EXPECT_EQ(grid.front()[1], "Value" + std::to_string((total_rows + 1) * 3));
        total_rows += t->GetRowCount();
        EXPECT_EQ(grid.back()[0], "Item" + std::to_string(total_rows));
    }
    // Together the two tables must hold all 70 rows, with none lost or repeated at the break.
    EXPECT_EQ(total_rows, 70);
}

TEST_F(OfficeTablesTest, FramedTextBox) {
    // This is a flat ODF text document with one paragraph-anchored frame. The frame has a 1 pt
    // solid black border and no fill, with two paragraphs inside it and the anchoring paragraph's
    // own words outside it.
    const fs::path source = dir_.path() / "frame.fodt";
    test::WriteFileBytes(source,
                         R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="fr1" style:family="graphic" style:parent-style-name="Frame">
<style:graphic-properties draw:fill="none" fo:border="1pt solid #000000" fo:padding="0.1cm"
 style:wrap="none" style:vertical-pos="from-top" style:horizontal-pos="from-left"
 style:vertical-rel="paragraph" style:horizontal-rel="paragraph"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Before the box.<draw:frame draw:style-name="fr1" text:anchor-type="paragraph"
 svg:x="2cm" svg:y="1cm" svg:width="8cm" draw:z-index="0"><draw:text-box fo:min-height="2cm">
<text:p>Inside the box.</text:p><text:p>Second line.</text:p></draw:text-box></draw:frame></text:p>
</office:text></office:body></office:document>
)");
    const test::OfficeResult printed = test::OfficeConvert(source, "pdf", dir_.path());
    ASSERT_TRUE(printed.ok) << printed.log;
    std::unique_ptr<Page> page = LoadPage(printed.output, 0, dir_.path());
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page->domain));
    PDFObjectDomain* box = nullptr;
    // If several top-level text boxes exist, the last one found is kept.
    for (PDFObject* o : Children(page->domain)) {
        if (o->GetType() == kObjectDomain && static_cast<PDFObjectDomain*>(o)->IsTextBox()) {
            box = static_cast<PDFObjectDomain*>(o);
        }
    }
    ASSERT_NE(box, nullptr);
    const std::string inside = DomainText(*box);
    EXPECT_NE(inside.find("Inside"), std::string::npos) << inside;
    EXPECT_NE(inside.find("Second"), std::string::npos) << inside;
    EXPECT_EQ(inside.find("Before"), std::string::npos) << inside;
    EXPECT_TRUE(box->frame.has_border);
    // Black is colour 0.
    EXPECT_EQ(box->frame.border_colour, 0);
    EXPECT_EQ(box->frame.border_width, 20);  // 1 pt
    const std::string rest = DomainText(page->domain);
    EXPECT_NE(rest.find("Before"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Inside"), std::string::npos) << rest;
}

// Works like FindTable but also descends into nested domains, so a table inside a nested domain is
// found too. Null and removed children are skipped, and the first table in depth-first order is
// returned.
PDFTable* FindTableDeep(const PDFObjectDomain& d) {
    for (int i = 0; i < d.GetCount(); ++i) {
        PDFObject* o = d.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        if (o->GetType() == kObjectTable) {
            return static_cast<PDFTable*>(o);
        }
        if (o->GetType() == kObjectDomain) {
            if (PDFTable* t = FindTableDeep(*static_cast<PDFObjectDomain*>(o))) {
                return t;
            }
        }
    }
    return nullptr;
}

TEST_F(OfficeTablesTest, PageLoaderPassOrderMakesTheTable) {
    const fs::path pdf =
        Print("order", std::string(kHead) +
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
                           "<tr><td>Name</td><td>Colour</td><td>Count</td></tr>"
                           "<tr><td>Apple</td><td>Red</td><td>12</td></tr>"
                           "<tr><td>Pear</td><td>Green</td><td>7</td></tr>"
                           "</table><p>Closing words</p></body></html>");
    // The passes get user-space shapes and runs, with the page matrix on the document, the way the
    // page loader hands them over.
    std::unique_ptr<Page> page = LoadPage(pdf, 0, dir_.path(), true);
    // Both the domain and the pass options carry the doc output mode.
    page->domain.SetOutputMode(kOutputDoc);
    layout::PagePassOptions options;
    options.mode = kOutputDoc;
    layout::RunPageLayoutPasses(page->domain, nullptr, options);
    PDFTable* t = FindTableDeep(page->domain);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetRowCount(), 3);
    ASSERT_EQ(t->GetUniformColumnCount(), 3);
    EXPECT_EQ(CellText(*t, 0, 1), "Colour");
    EXPECT_EQ(CellText(*t, 2, 1), "Green");
    EXPECT_EQ(CellText(*t, 1, 2), "12");
}

}  // namespace
}  // namespace orvel::testing_passes
