// Annotations after the page content: link targets and their areas, which annotations are
// shown, appearance placement and states, form-field boxes and the default-appearance
// string, on PDFs made by the fixture builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "model/objects/object_domain.h"
#include "model/statistics_keys.h"
#include "platform/pdf/document.h"
#include "tests/engine/engine_test_util.h"

namespace orvel::engine {
namespace {

using testing::EngineTest;
using testing::F;

// Appearance form with a 10 by 10 box. Each test fills that box with a single colour, so a shown
// annotation yields exactly one filled shape, and its colour tells which stream was drawn.
constexpr const char* kSquareAppearance =
    "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> >>";

// Letter pages are 792 points high: page twips of a PDF y value.
int TwipsY(double y) {
    // Page twips measure y down from the top edge, 20 per point: y 700 gives (792 - 700) * 20 =
    // 1840.
    return static_cast<int>((792 - y) * 20);
}

// Fixture that saves a builder's PDF, opens it through doc_ and walks one page. It then reads the
// walked page's link records and the object domains that are form-field boxes.
class AnnotationTest : public EngineTest {
protected:
    bool WalkAs(test::PdfBuilder& pdf, model::PDFOutputMode mode, int page = 0) {
        // serial_ gives each save a new file name, so several walks within one test write separate
        // files.
        const auto path = dir_.path() / ("doc" + std::to_string(serial_++) + ".pdf");
        pdf.save(path);
        if (!doc_.Open(path))
            return false;
        // The output mode is set after Open and before WalkPage, because the tests expect field
        // boxes and page runs to differ by mode.
        doc_.SetOutputMode(mode);
        return doc_.WalkPage(page);
    }
    std::vector<model::tLink> Links() {
        std::vector<model::tLink> links;
        // Indices whose GetLink fails are skipped, so the result holds only the records the page
        // could fill.
        for (int i = 0; i < Page().GetLinkCount(); ++i) {
            model::tLink link;
            if (Page().GetLink(i, &link))
                links.push_back(link);
        }
        return links;
    }
    std::vector<model::PDFObjectDomain*> FieldBoxes() {
        std::vector<model::PDFObjectDomain*> boxes;
        // Only domains that report IsTextBox count; any other object domain on the page is left
        // out.
        for (auto* d : testing::ObjectsOf<model::PDFObjectDomain>(Page(), model::kObjectDomain)) {
            if (d->IsTextBox())
                boxes.push_back(d);
        }
        return boxes;
    }
};

// ---- links ----

// Also from object streams, whose links the document reads as copies it does not keep.
TEST_F(AnnotationTest, LinksBecomeRecordsWithTheirTargetAndArea) {
    // The same PDF is written once with each object on its own and once with objects packed into
    // object streams. The link records must come out the same either way.
    for (const bool object_streams : {false, true}) {
        SCOPED_TRACE(object_streams ? "object streams" : "objects of their own");
        test::PdfBuilder pdf;
        for (int i = 0; i < 3; ++i)
            pdf.addPage("");
        pdf.addNamedDest("intree", 2, 700, true);
        pdf.addNamedDest("indict", 1, 700, false);
        pdf.addLinkUri(0, {72, 700, 200, 720}, "https://example.org/a?b=1");
        pdf.addLinkGoTo(0, {72, 600, 200, 620}, 2);
        pdf.addLinkNamed(0, {72, 500, 200, 520}, "intree");
        pdf.addLinkNamed(0, {72, 400, 200, 420}, "indict");
        // No link records: an empty URI, an unknown name, an action of another kind, a hidden
        // link.
        pdf.addAnnotation(0,
                          "<< /Subtype /Link /Rect [72 300 200 320] /A << /S /URI /URI () >> >>");
        // No destination of this name exists, so the link gives no record.
        pdf.addLinkNamed(0, {72, 200, 200, 220}, "nowhere");
        pdf.addAnnotation(
            0, "<< /Subtype /Link /Rect [72 100 200 120] /A << /S /Launch /F (x.exe) >> >>");
        pdf.addAnnotation(0,
                          "<< /Subtype /Link /F 2 /Rect [300 700 400 720] /A << /S /URI "
                          "/URI (https://hidden.example/) >> >>");
        test::SaveOptions options;
        options.objectStreams = object_streams;
        ASSERT_TRUE(Walk(pdf, 0, options));

        struct Expected {
            std::string target;
            double bottom;
        };
        const std::vector<Expected> expected = {{"https://example.org/a?b=1", 700},
                                                {"bkm://bkmpage2", 600},
                                                {"bkm://bkmpage2", 500},
                                                {"bkm://bkmpage1", 400}};
        const auto links = Links();
        ASSERT_EQ(links.size(), expected.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            SCOPED_TRACE(expected[i].target);
            ASSERT_NE(links[i].target, nullptr);
            EXPECT_EQ(*links[i].target, expected[i].target);
            // Link areas are in twips with a tolerance of one for rounding. Left 72 gives 1440 and
            // right 200 gives 4000. For a link with bottom 700, top is TwipsY(720) = 1440 and
            // bottom is TwipsY(700) = 1840.
            EXPECT_NEAR(links[i].left, 72 * 20, 1);
            EXPECT_NEAR(links[i].right, 200 * 20, 1);
            EXPECT_NEAR(links[i].top, TwipsY(expected[i].bottom + 20), 1);
            EXPECT_NEAR(links[i].bottom, TwipsY(expected[i].bottom), 1);
        }
    }
}

TEST_F(AnnotationTest, PdflatexLinksResolveToTheirPagesAndAddress) {
    // hyperref writes internal links as GoTo actions to named destinations in the name tree.
    const auto path = test::FixturesDir() / "latex-ligatures.pdf";
    ASSERT_TRUE(doc_.Open(path));
    // Page 0 holds an internal link to page 1 and then an external address; page 1 links back to
    // page 0.
    const std::vector<std::vector<std::string>> expected = {
        {"bkm://bkmpage1", "https://example.org/orvel"}, {"bkm://bkmpage0"}};
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(doc_.WalkPage(page));
        std::vector<std::string> targets;
        for (const auto& link : Links())
            targets.push_back(*link.target);
        // Targets are compared as ordered lists, so the order in which a page returns its links
        // must match as well.
        EXPECT_EQ(targets, expected[static_cast<std::size_t>(page)]);
    }
}

TEST_F(AnnotationTest, GoToActionsAndDestinationsResolveTheirPage) {
    test::PdfBuilder pdf;
    for (int i = 0; i < 3; ++i)
        pdf.addPage("");
    pdf.addNamedDest("second", 1, 700, true);
    ASSERT_TRUE(Walk(pdf));
    // The first case needs a real page object as its destination. Page 2's dictionary is taken
    // from the opened file and set as the first item of /D in place of the null.
    pdf::Document& file = *doc_.GetPdf();
    const pdf::CosObject page2 = file.page(2).dict();
    struct Case {
        const char* name;
        pdf::CosObject annotation;
        std::optional<std::string> target;
    };
    auto dict = [](const std::string& text) { return pdf::CosObject::Parse(text); };
    pdf::CosObject go_to = dict("<< /Subtype /Link /A << /S /GoTo /D [null /Fit] >> >>");
    go_to.get("A").get("D").qpdf().setArrayItem(0, page2.qpdf());
    // Only a page object or a known destination name resolves; the string and name forms of
    // "second" both give page index 1. A page given as a number, an empty array, a URI that is not
    // a string, an action without /S and an empty dictionary all give std::nullopt.
    const std::vector<Case> cases = {
        {"GoTo with a page", go_to, "bkm://bkmpage2"},
        {"GoTo with a string", dict("<< /A << /S /GoTo /D (second) >> >>"), "bkm://bkmpage1"},
        {"GoTo with a name", dict("<< /A << /S /GoTo /D /second >> >>"), "bkm://bkmpage1"},
        {"Dest as a name", dict("<< /Dest /second >>"), "bkm://bkmpage1"},
        {"Dest with a page number", dict("<< /Dest [1 /Fit] >>"), std::nullopt},
        {"empty Dest", dict("<< /Dest [] >>"), std::nullopt},
        {"URI not a string", dict("<< /A << /S /URI /URI 5 >> >>"), std::nullopt},
        {"action without type", dict("<< /A << /URI (x) >> >>"), std::nullopt},
        {"nothing", dict("<< >>"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GetLinkTarget is called on bare dictionaries rather than on a walked page, so resolution
        // is tested apart from which annotations the walk shows.
        EXPECT_EQ(doc_.GetLinkTarget(c.annotation), c.target);
    }
}

// ---- which annotations are shown ----

TEST_F(AnnotationTest, HiddenNoViewAndClosedPopupAnnotationsAreSkipped) {
    struct Case {
        const char* name;
        std::string entries;
        bool shown;
    };
    // The print flag alone keeps an annotation shown. The invisible, hidden and no-view flags hide
    // it, and the hidden flag does so for a widget as well. A popup is hidden only when /Open is
    // false, and a rectangle of three numbers drops the annotation rather than drawing it.
    const std::vector<Case> cases = {
        {"plain", "/Subtype /Square", true},
        {"print flag", "/Subtype /Square /F 4", true},
        {"invisible", "/Subtype /Square /F 1", false},
        {"hidden", "/Subtype /Square /F 2", false},
        {"no view", "/Subtype /Square /F 32", false},
        {"hidden widget", "/Subtype /Widget /FT /Tx /F 2", false},
        {"open popup", "/Subtype /Popup /Open true", true},
        {"popup without Open", "/Subtype /Popup", true},
        {"closed popup", "/Subtype /Popup /Open false", false},
        {"rectangle missing", "/Subtype /Square /Rect [1 2 3]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        pdf.addPage("");
        const int ap = pdf.addStreamObject(kSquareAppearance, "0 0 1 rg 0 0 10 10 re f");
        // Cases that bring their own /Rect keep it, and the others get a 50-point square, so cases
        // differ only in their entries.
        const std::string rect =
            c.entries.find("/Rect") == std::string::npos ? " /Rect [100 100 150 150]" : "";
        pdf.addAnnotation(0, "<< " + c.entries + rect + " /AP << /N " + std::to_string(ap) +
                                 " 0 R >> >>");
        ASSERT_TRUE(WalkAs(pdf, model::kOutputDoc));
        // A shown annotation draws exactly one shape from its appearance. None of these cases may
        // become a field box, the hidden widget included.
        EXPECT_EQ(testing::Shapes(Page()).size(), c.shown ? 1u : 0u);
        EXPECT_TRUE(FieldBoxes().empty());
    }
}

// A link that has an appearance gives both a link record and the drawn appearance; neither
// replaces the other.
TEST_F(AnnotationTest, ALinkWithAnAppearanceGivesARecordAndTheAppearance) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    const int ap = pdf.addStreamObject(kSquareAppearance, "1 0 0 rg 0 0 10 10 re f");
    pdf.addAnnotation(0, "<< /Subtype /Link /Rect [100 100 150 150] /AP << /N " +
                             std::to_string(ap) +
                             " 0 R >> /A << /S /URI /URI (https://example.org/) >> >>");
    ASSERT_TRUE(Walk(pdf));
    ASSERT_EQ(Links().size(), 1u);
    EXPECT_EQ(*Links()[0].target, "https://example.org/");
    ASSERT_EQ(testing::Shapes(Page()).size(), 1u);
    // "1 0 0 rg" is red, and it comes out as 0x0000FF: colours are held with red in the lowest
    // byte.
    EXPECT_EQ(testing::Shapes(Page())[0]->fill_colour, 0x0000FF);
}

// ---- appearances ----

TEST_F(AnnotationTest, AnAppearanceBoxIsPlacedOntoTheRectangle) {
    struct Case {
        const char* name;
        std::string matrix;
    };
    // BBox [10 10 110 60] in Rect [0 0 200 100]: scale 2, corner on the origin; a quarter
    // turn of the form turns the box, which still fills the rectangle.
    const std::vector<Case> cases = {{"no matrix", ""}, {"quarter turn", "/Matrix [0 1 -1 0 0 0]"}};
    // Each case draws one shape, and its bounds must match the annotation rectangle in both cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        pdf.addPage("");
        const int ap = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Form /BBox [10 10 110 60] " + c.matrix +
                " /Resources << >> >>",
            "0 1 0 rg 10 10 100 50 re f");
        pdf.addAnnotation(0, "<< /Subtype /Square /Rect [0 0 200 100] /AP << /N " +
                                 std::to_string(ap) + " 0 R >> >>");
        ASSERT_TRUE(Walk(pdf));
        const auto shapes = testing::Shapes(Page());
        ASSERT_EQ(shapes.size(), 1u);
        model::tRect r;
        // min and max are used because turning the form can swap left with right and top with
        // bottom.
        ASSERT_TRUE(shapes[0]->GetBounds(&r, false));
        // The walk leaves the page 792 points down (y still up).
        EXPECT_NEAR(std::min(r.left, r.right), 0, F(0.01));
        EXPECT_NEAR(std::max(r.left, r.right), F(200), F(0.01));
        EXPECT_NEAR(std::min(r.top, r.bottom), F(-792), F(0.01));
        EXPECT_NEAR(std::max(r.top, r.bottom), F(100 - 792), F(0.01));
    }
}

TEST_F(AnnotationTest, AFieldIsDrawnInItsOffStateOtherAnnotationsInTheirState) {
    struct Case {
        const char* name;
        std::string entries;
        int colour;
    };
    // The On stream is red (0x0000FF) and the Off stream is blue (0xFF0000). A square is drawn in
    // its /AS state, On. An editable check box is drawn Off even though /AS says On. A read-only
    // check box is drawn in its state, like any other annotation.
    const std::vector<Case> cases = {
        {"square in state On", "/Subtype /Square", 0x0000FF},
        {"check box in state On", "/Subtype /Widget /FT /Btn", 0xFF0000},
        {"read-only check box", "/Subtype /Widget /FT /Btn /Ff 1", 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        pdf.addPage("");
        const int on = pdf.addStreamObject(kSquareAppearance, "1 0 0 rg 0 0 10 10 re f");
        const int off = pdf.addStreamObject(kSquareAppearance, "0 0 1 rg 0 0 10 10 re f");
        pdf.addAnnotation(0, "<< " + c.entries + " /Rect [100 100 110 110] /AS /On /AP << /N << /On " +
                                 std::to_string(on) + " 0 R /Off " + std::to_string(off) +
                                 " 0 R >> >> >>");
        // The walk uses TXT output, so the choice of state does not depend on a field being turned
        // into a box.
        ASSERT_TRUE(WalkAs(pdf, model::kOutputTxt));
        const auto shapes = testing::Shapes(Page());
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0]->fill_colour, c.colour);
    }
}

// ---- form fields ----

struct FieldBox {
    // One walked field box: its bounds in twips, its paragraph alignment, the text of its runs
    // joined together, and the number of runs.
    model::tRect rect;
    int alignment;
    std::string text;
    int runs;
};

class FormFieldTest : public AnnotationTest {
protected:
    // A one-page form with the widget given as dictionary text; "HELV" in it stands for the
    // Helvetica font object and "AP(...)" for an appearance stream with that content.
    std::vector<FieldBox> Fields(std::string widget, model::PDFOutputMode mode,
                                 const std::string& parent = {}) {
        test::PdfBuilder pdf;
        pdf.addPage("");
        // The form's default resources name Helvetica as /Helv, and the form's /DA uses it at size
        // 0. These are the fallbacks the "form's font" cases rely on when a widget has no /DA or
        // names an unknown font.
        const int helv = pdf.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const std::string font = std::to_string(helv) + " 0 R";
        pdf.setCatalogEntry("AcroForm", "<< /Fields [] /DR << /Font << /Helv " + font +
                                            " >> >> /DA (/Helv 0 Tf 0 g) >>");
        // The text between "AP(" and ")AP" becomes the content of a new 250 by 20 form stream, and
        // the markers with that text are replaced by a reference to it. For stream object 5,
        // "AP(/Tx BMC EMC)AP" becomes "/AP << /N 5 0 R >>".
        const std::size_t ap = widget.find("AP(");
        if (ap != std::string::npos) {
            const std::size_t end = widget.find(")AP", ap);
            const std::string content = widget.substr(ap + 3, end - ap - 3);
            const int stream = pdf.addStreamObject(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 250 20] /Resources << /Font << "
                "/Helv " + font + " >> >> >>",
                content);
            // The replaced length, end + 3 - ap, takes in the closing ")AP" marker as well.
            widget.replace(ap, end + 3 - ap, "/AP << /N " + std::to_string(stream) + " 0 R >>");
        }
        // The parent becomes an object of its own linked by /Parent, so that entries such as /FT
        // and /V can be given on it.
        if (!parent.empty()) {
            const int p = pdf.addObject(parent);
            widget += " /Parent " + std::to_string(p) + " 0 R";
        }
        // The widget is 250 by 20 points. In twips it runs from left 2000 to right 7000, with top
        // TwipsY(620) = 3440 and bottom TwipsY(600) = 3840.
        pdf.addAnnotation(0, "<< /Subtype /Widget /Rect [100 600 350 620] " + widget + " >>");
        // A failed open or walk returns no boxes, which callers see as a size mismatch.
        if (!WalkAs(pdf, mode))
            return {};
        std::vector<FieldBox> out;
        for (model::PDFObjectDomain* box : FieldBoxes()) {
            // A field's box is laid out and described to the writers for the page's output.
            EXPECT_EQ(box->GetOutputMode(), mode);
            EXPECT_EQ(box->GetDocument(), Page().GetDocument());
            const auto runs = testing::Runs(*box);
            out.push_back({box->bounds, box->paragraph_alignment, testing::RunText(runs),
                           static_cast<int>(runs.size())});
            for (const auto* run : runs) {
                // A run with empty text takes its size and colour from the default appearance,
                // here field_size_ and field_colour_. Its x is the box's left edge. For a comb
                // field each further box starts one cell, 250 / 5 = 50 points, further right; the
                // third box has x = F(100) + F(250) / 5 * 2.
                if (run->text.empty()) {
                    EXPECT_EQ(run->font_size, F(field_size_));
                    EXPECT_EQ(run->fill_colour, field_colour_);
                    EXPECT_EQ(run->x, F(100) + (F(250) / 5) * static_cast<int>(out.size() - 1) *
                                                   (comb_ ? 1 : 0));
                }
            }
        }
        return out;
    }
    // Expected size and colour of each empty run, and whether boxes step across comb cells. Tests
    // set these before calling Fields.
    double field_size_ = 10;
    int field_colour_ = 0;
    bool comb_ = false;
};

TEST_F(FormFieldTest, ACombFieldGivesOneCentredBoxPerCellWithAnEmptyRun) {
    comb_ = true;
    // MaxLen 5 splits the 250-point widget into five 50-point cells, so box i spans 2000 + 1000 *
    // i to 3000 + 1000 * i twips; box 4 spans 6000 to 7000. Each box is centred, with alignment 1,
    // and holds one empty run. That run is expected at field_size_ 10 even though /DA gives size
    // 0.
    const auto boxes = Fields("/FT /Tx /Ff 16777216 /MaxLen 5 /DA (/Helv 0 Tf 0 g)",
                              model::kOutputDoc);
    ASSERT_EQ(boxes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i].rect.left, 2000 + 1000 * i);
        EXPECT_EQ(boxes[i].rect.right, 3000 + 1000 * i);
        EXPECT_EQ(boxes[i].rect.top, TwipsY(620));
        EXPECT_EQ(boxes[i].rect.bottom, TwipsY(600));
        EXPECT_EQ(boxes[i].alignment, 1);
        EXPECT_EQ(boxes[i].runs, 1);
        EXPECT_EQ(boxes[i].text, "");
    }
}

TEST_F(FormFieldTest, FieldKindsGiveTheirBoxes) {
    struct Case {
        const char* name;
        std::string widget;
        std::string parent;
        model::PDFOutputMode mode;
        std::vector<FieldBox> boxes;  // rect checked for the first only
        int page_runs;                // text runs left on the page itself
    };
    // The widget's whole rectangle in twips, expected wherever a field gives a single box.
    const model::tRect whole{2000, TwipsY(620), 7000, TwipsY(600)};
    const std::string hello = "AP(/Tx BMC BT /Helv 12 Tf 2 5 Td (Hello) Tj ET EMC)AP";
    // A text field with /Q 2 gives one box with alignment 2 holding "Hello" as five runs. In Excel
    // output, for a read-only text field and for a push button, there is no box, and the
    // appearance's five runs stay on the page. In HTML output and for a choice field there is
    // neither. An unknown font, or no /DA, gives a box with no runs. A type inherited from the
    // parent still gives a box.
    const std::vector<Case> cases = {
        {"text field showing text", "/FT /Tx /Q 2 " + hello, "", model::kOutputDoc,
         {{whole, 2, "Hello", 5}}, 0},
        {"empty text field", "/FT /Tx /DA (/Helv 0 Tf 0 g)", "", model::kOutputRtf,
         {{whole, -1, "", 1}}, 0},
        {"text field in Excel output", "/FT /Tx " + hello, "", model::kOutputXls, {}, 5},
        {"text field in HTML output", "/FT /Tx /DA (/Helv 0 Tf 0 g)", "", model::kOutputHtml,
         {}, 0},
        {"read-only text field", "/FT /Tx /Ff 1 " + hello, "", model::kOutputDoc, {}, 5},
        {"push button", "/FT /Btn /Ff 65536 " + hello, "", model::kOutputDoc, {}, 5},
        {"check box", "/FT /Btn /DA (/Helv 0 Tf 0 g)", "", model::kOutputDoc,
         {{whole, 1, "", 1}}, 0},
        {"choice field", "/FT /Ch /DA (/Helv 0 Tf 0 g)", "", model::kOutputDoc, {}, 0},
        {"type on the parent", "", "<< /FT /Tx /T (f) /DA (/Helv 0 Tf 0 g) >>",
         model::kOutputDoc, {{whole, -1, "", 1}}, 0},
        {"unknown font", "/FT /Tx /DA (/Nope 0 Tf 0 g)", "", model::kOutputDoc,
         {{whole, -1, "", 0}}, 0},
        {"no default appearance", "/FT /Tx", "", model::kOutputDoc, {{whole, -1, "", 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = Fields(c.widget, c.mode, c.parent);
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].alignment, c.boxes[i].alignment);
            EXPECT_EQ(boxes[i].text, c.boxes[i].text);
            EXPECT_EQ(boxes[i].runs, c.boxes[i].runs);
            EXPECT_EQ(boxes[i].rect.left, c.boxes[i].rect.left);
            EXPECT_EQ(boxes[i].rect.right, c.boxes[i].rect.right);
            EXPECT_EQ(boxes[i].rect.top, c.boxes[i].rect.top);
            EXPECT_EQ(boxes[i].rect.bottom, c.boxes[i].rect.bottom);
        }
        // Page runs count the text the walk left on the page itself, so a field turned into a box
        // must not leave its text there as well.
        EXPECT_EQ(static_cast<int>(testing::Runs(Page()).size()), c.page_runs);
    }
}

TEST_F(FormFieldTest, TheDefaultAppearanceGivesSizeAndColourOfTheEmptyRun) {
    // "1 0 0 rg" is red, held as 0x0000FF, and the size is 14; Fields checks both on the one empty
    // run.
    field_size_ = 14;
    field_colour_ = 0x0000FF;
    const auto boxes = Fields("/FT /Tx /DA (/Helv 14 Tf 1 0 0 rg)", model::kOutputDoc);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].runs, 1);
}

TEST_F(FormFieldTest, ATextFieldWhoseAppearanceShowsNothingShowsItsValue) {
    struct Case {
        const char* name;
        std::string widget;
        std::string parent;
        std::vector<std::string> texts;
    };
    // A field whose appearance draws nothing, or that has no appearance, shows its /V. Text drawn
    // by the appearance wins over /V. A comb field puts one character in each cell and leaves the
    // unused cells empty. A button's name value gives empty text.
    const std::vector<Case> cases = {
        {"LibreOffice's form", "/FT /Tx /DA (0 0 0 rg /Helv 10 Tf) /V (Alice) AP(/Tx BMC EMC)AP",
         "", {"Alice"}},
        {"no appearance", "/FT /Tx /DA (/Helv 10 Tf 0 g) /V (Bob)", "", {"Bob"}},
        {"no DA: the form's font", "/FT /Tx /V (Carol)", "", {"Carol"}},
        {"unknown DA font: the form's font", "/FT /Tx /DA (/Nope 10 Tf 0 g) /V (Dan)", "",
         {"Dan"}},
        {"UTF-16 value", "/FT /Tx /V <FEFF00C90076>", "", {"\xC3\x89v"}},
        {"value and type on the parent", "/DA (/Helv 10 Tf 0 g)", "<< /FT /Tx /V (Kid) >>",
         {"Kid"}},
        {"the appearance's text wins",
         "/FT /Tx /V (Value) AP(BT /Helv 10 Tf 2 5 Td (Shown) Tj ET)AP", "", {"Shown"}},
        {"empty value", "/FT /Tx /DA (/Helv 10 Tf 0 g) /V ()", "", {""}},
        {"comb: one character a cell",
         "/FT /Tx /Ff 16777216 /MaxLen 5 /DA (/Helv 0 Tf 0 g) /V (abc)", "",
         {"a", "b", "c", "", ""}},
        {"a button's value is a name", "/FT /Btn /V /Off", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // comb_ matters only for the x check in Fields, and only the comb case gives more than one
        // box.
        comb_ = c.texts.size() > 1;
        // DOC and RTF output must both give the same texts.
        for (model::PDFOutputMode mode : {model::kOutputDoc, model::kOutputRtf}) {
            const auto boxes = Fields(c.widget, mode, c.parent);
            ASSERT_EQ(boxes.size(), c.texts.size());
            for (std::size_t i = 0; i < boxes.size(); ++i)
                EXPECT_EQ(boxes[i].text, c.texts[i]) << i;
        }
    }
}

TEST_F(AnnotationTest, DefaultAppearanceStrings) {
    struct Case {
        std::string text;
        bool ok;
        std::string font;
        double size;
        int colour;
    };
    // Tf takes a name and then a number. g takes one operand, rg three and k four; "0 0 0 1 k" is
    // black, and "0 0 0 0 k" after "0.5 g" gives white because the later colour counts. Strings
    // are refused for a missing colour, a wrong operand count, a name without its slash, an
    // unknown operator, an exponent, non-ASCII in the name, operands left over, or operands before
    // the wrong operator.
    const std::vector<Case> cases = {
        {"/Helv 12 Tf 0 g", true, "Helv", 12, 0x000000},
        {"/Helv\t12\r\nTf   0 g", true, "Helv", 12, 0x000000},
        {"  /Helv 0 Tf 1 g  ", true, "Helv", 0, 0xFFFFFF},
        {"/F1 9.5 Tf 1 0 0 rg", true, "F1", 9.5, 0x0000FF},
        {"/F1 8 Tf 0 0 0 1 k", true, "F1", 8, 0x000000},
        {"/F1 8 Tf 0.5 g 0 0 0 0 k", true, "F1", 8, 0xFFFFFF},
        {"/Helv 12 Tf", false, "", 0, 0},
        {"/Helv 12 Tf 0 rg", false, "", 0, 0},
        {"/Helv 12 Tf 0 0 0 g", false, "", 0, 0},
        {"Helv 12 Tf 0 g", false, "", 0, 0},
        {"/Helv 12 Tj 0 g", false, "", 0, 0},
        {"/Helv 1e1 Tf 0 g", false, "", 0, 0},
        {"/H\xC3\xA9lv 12 Tf 0 g", false, "", 0, 0},
        {"/Helv 12 Tf 0 g 1 1 1 1 1", false, "", 0, 0},
        // Operators in any order; the last colour counts; operands belong to their operator.
        {"0 0 0 rg /He 10 Tf", true, "He", 10, 0x000000},
        {"1 g /F1 9 Tf", true, "F1", 9, 0xFFFFFF},
        {"/Helv 12 Tf 0 g 1 0 0 rg", true, "Helv", 12, 0x0000FF},
        {"0 g /A 5 Tf /B 7 Tf", true, "B", 7, 0x000000},
        {"12 /Helv Tf 0 g", false, "", 0, 0},
        {"/Helv Tf 0 g", false, "", 0, 0},
        {"0 0 rg /Helv 12 Tf", false, "", 0, 0},
        {"0 g", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PDFDocument::DefaultAppearance da;
        ASSERT_EQ(doc_.ParseDefaultAppearance(c.text, &da), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(da.font, c.font);
        EXPECT_EQ(da.size, F(c.size));
        EXPECT_EQ(da.colour, c.colour);
    }
    // 31 tokens are read (and refused for their form); 32 are too many to read.
    std::string tokens = "/Helv 12 Tf";
    // "/Helv 12 Tf" is 3 tokens, and 28 more make 31, which are read and refused without counting.
    // One more token makes 32, which is counted once as too long.
    for (int i = 0; i < 28; ++i)
        tokens += " x";
    PDFDocument::DefaultAppearance da;
    const auto too_long = [&] {
        return doc_.Statistics().Get(model::events::kAppearanceStringTooLong);
    };
    EXPECT_FALSE(doc_.ParseDefaultAppearance(tokens, &da));
    EXPECT_EQ(too_long(), 0);
    EXPECT_FALSE(doc_.ParseDefaultAppearance(tokens + " x", &da));
    EXPECT_EQ(too_long(), 1);
    // A name of a slash and 126 letters is also counted as too long, bringing the count to 2.
    EXPECT_FALSE(doc_.ParseDefaultAppearance("/" + std::string(126, 'F') + " 1 Tf 0 g", &da));
    EXPECT_EQ(too_long(), 2);
}

}  // namespace
}  // namespace orvel::engine
