// The walk of PDFs written by real producers: pdflatex, LibreOffice, cairo and
// Ghostscript (checked-in fixtures), and a cairo file with clips, opacity and a rotated
// line made at run time.
#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/statistics_keys.h"

namespace orvel::engine::testing {
namespace {

// Takes its argument by value and erases only the ' ' character, so tabs and newlines stay. Both
// the page text and each expected phrase pass through it, so wherever a producer puts its word
// gaps, the phrases still match.
std::string NoSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

class ProducerTest : public EngineTest {
protected:
    // Short-circuits: WalkPage runs only if Open succeeded. A false result means either the
    // fixture would not open or its page would not walk.
    bool WalkFixture(const std::string& file, int page) {
        return doc_.Open(test::FixturesDir() / file) && doc_.WalkPage(page);
    }
    // Every run's text, without spaces (producers place words apart).
    std::string PageText() { return NoSpaces(RunText(Runs(Page()))); }
};

// Each fixture must yield every listed phrase somewhere in its page text, compared with spaces
// removed on both sides. Every run on that page must also be mapped, visible and of direction 0.
TEST_F(ProducerTest, TextOfEachProducer) {
    struct Case {
        const char* file;
        int page;
        std::vector<std::string> words;
    } cases[] = {
        {"latex-ligatures.pdf",
         0,
         {"The office staff were efficient and fluffier than the official figures",
          "Times text: a fine affair at the office, 12 fish."}},
        {"office-table.pdf", 0, {"Sales by region", "Z\u00FCrich leads."}},
        {"cairo-cid.pdf",
         0,
         {"Cairo CID text", "caf\u00E9, na\u00EFve, Z\u00FCrich.",
          "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
          "\u0414\u043E\u0431\u0440\u044B\u0439 \u0434\u0435\u043D\u044C"}},
        {"gs-images.pdf", 0, {"Ghostscript page with a JPEG and a fax image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An ASSERT inside the loop ends the whole test at the first fixture that fails to open or
        // walk, so later fixtures go unchecked.
        ASSERT_TRUE(WalkFixture(c.file, c.page));
        const std::string text = PageText();
        for (const auto& words : c.words) {
            EXPECT_NE(text.find(NoSpaces(words)), std::string::npos)
                << "missing: " << words << "\nin: " << text;
        }
        for (auto* run : Runs(Page())) {
            EXPECT_FALSE(run->unmapped) << model::Utf16ToUtf8(run->text);
            EXPECT_TRUE(run->IsVisible());
            EXPECT_EQ(run->direction, 0);
        }
    }
}

// Only runs whose whole text is exactly "ffi" or "fi" are counted. The statistics counter must
// reach at least their sum, so every such run is expected to be counted as text of several units.
TEST_F(ProducerTest, LatexLigaturesAreOneRunEach) {
    ASSERT_TRUE(WalkFixture("latex-ligatures.pdf", 0));
    int ffi = 0;
    int fi = 0;
    for (auto* run : Runs(Page())) {
        ffi += run->text == u"ffi";
        fi += run->text == u"fi";
        EXPECT_GT(run->font_size, F(5));
    }
    EXPECT_GE(ffi, 2);  // office, efficient, official
    EXPECT_GE(fi, 1);
    EXPECT_GE(doc_.Statistics().Get(model::events::kTextOfSeveralUnits), ffi + fi);
}

TEST_F(ProducerTest, CairoTurnedLineAndRectangle) {
    ASSERT_TRUE(WalkFixture("cairo-cid.pdf", 1));
    std::u16string turned;
    for (auto* run : Runs(Page())) {
        // Only runs of direction 2 are gathered. Their texts, joined in run order, must spell the
        // rotated line exactly.
        if (run->direction == 2)
            turned += run->text;
    }
    EXPECT_EQ(model::Utf16ToUtf8(turned), "Turned line");
    for (auto* run : Runs(Page())) {
        if (run->direction == 2) {
            EXPECT_EQ(run->rotation, F(270));
            EXPECT_TRUE(run->IsPositionedAsGraphic());
        }
    }
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 1u);
    // 0.2 0.4 0.8 as 16.16 values, each channel within one step of 51, 102, 204.
    const int colour = shapes[0]->fill_colour;
    EXPECT_NEAR(colour & 0xFF, 51, 1);
    EXPECT_NEAR((colour >> 8) & 0xFF, 102, 1);
    EXPECT_NEAR((colour >> 16) & 0xFF, 204, 1);
    // The cairo rectangle is filled only, so its paint operation is the plain fill and not a fill
    // with stroke.
    EXPECT_EQ(shapes[0]->paint_op, model::kPaintFill);
    model::tRect bounds;
    ASSERT_TRUE(shapes[0]->GetBounds(&bounds, false));
    // 72, 120 from the top of a 612-point page, 200 x 60: in page-matrix space.
    EXPECT_NEAR(pdf::FixedToDouble(bounds.left), 72, 0.01);
    EXPECT_NEAR(pdf::FixedToDouble(bounds.right), 272, 0.01);
}

TEST_F(ProducerTest, GhostscriptImages) {
    ASSERT_TRUE(WalkFixture("gs-images.pdf", 0));
    auto images = Images(Page());
    ASSERT_EQ(images.size(), 2u);
    const model::PDF_IMAGE_DATA* photo = images[0]->GetImageRecord();
    const model::PDF_IMAGE_DATA* fax = images[1]->GetImageRecord();
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(fax, nullptr);
    EXPECT_EQ(photo->width, 64);
    EXPECT_FALSE(photo->grey);
    EXPECT_EQ(fax->width, 128);
    EXPECT_EQ(fax->height, 128);
    // Two images and two records in the document state: the photo and the fax share no record.
    EXPECT_EQ(doc_.State().image_records.size(), 2u);
    // 200 x 200 points at (72, 480) and (320, 480).
    EXPECT_EQ(images[0]->matrix.a, F(200));
    EXPECT_EQ(images[0]->matrix.d, F(200));
    EXPECT_EQ(images[0]->matrix.h, F(72));
    EXPECT_EQ(images[1]->matrix.h, F(320));
    for (auto* image : images)
        EXPECT_TRUE(image->IsVisible());
}

// Each border shape must carry a fill colour or a stroke colour other than -1.
TEST_F(ProducerTest, OfficeTableBorders) {
    ASSERT_TRUE(WalkFixture("office-table.pdf", 0));
    auto shapes = Shapes(Page());
    EXPECT_GE(shapes.size(), 4u);
    for (auto* s : shapes) {
        EXPECT_TRUE(s->fill_colour != -1 || s->stroke_colour != -1);
    }
    auto runs = Runs(Page());
    ASSERT_FALSE(runs.empty());
    // Runs of one show are chained in reading order.
    int chained = 0;
    for (auto* r : runs)
        chained += r->GetNext() != nullptr;
    // Integer division: with 5 runs, at least 3 must have a next run.
    EXPECT_GT(chained, static_cast<int>(runs.size()) / 2);
}

// A cairo page with nested clips, a translucent fill and a stroke.
constexpr char kCairoScript[] = R"(
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 400, 400)
c = cairo.Context(s)
c.save()
c.move_to(50, 50)
c.line_to(250, 60)
c.line_to(120, 250)
c.close_path()
c.clip()
c.set_source_rgb(1, 0, 0)
c.rectangle(100, 100, 40, 40)
c.fill()
c.set_source_rgb(0, 0, 1)
c.rectangle(100, 100, 40, 40)
c.fill()
c.restore()
c.set_source_rgba(0, 0.5, 0, 0.5)
c.rectangle(300, 300, 50, 50)
c.fill()
c.set_source_rgb(0, 0, 0)
c.set_line_width(4)
c.move_to(10, 390)
c.line_to(390, 390)
c.stroke()
s.finish()
)";

TEST_F(ProducerTest, CairoClipsAndOpacity) {
    // Skips rather than fails when python3 is absent at that path, or when the script exits
    // non-zero, as it does without the cairo module.
    if (!test::HaveProgram("/usr/bin/python3"))
        GTEST_SKIP() << "no python3";
    const auto script = dir_ / "page.py";
    const auto out = dir_ / "cairo.pdf";
    test::WriteFileBytes(script, kCairoScript);
    // The script receives the output path as its first argument, which it passes to the PDF
    // surface.
    const auto run = test::RunCommand({"/usr/bin/python3", script.string(), out.string()});
    if (run.exitCode != 0)
        GTEST_SKIP() << "python3-cairo missing: " << run.output;
    ASSERT_TRUE(doc_.Open(out));
    ASSERT_TRUE(doc_.WalkPage(0));
    auto shapes = Shapes(Page());
    std::vector<model::PDFShape*> red, blue, green, line;
    // The test reads fill_colour with red in the low byte and blue in the high byte, so 0x0000FF
    // is red and 0xFF0000 is blue. Green at 0.5 may round to 0x80 or 0x7F. The stroke is found by
    // its paint operation, not by colour.
    for (auto* s : shapes) {
        if (s->fill_colour == 0x0000FF)
            red.push_back(s);
        if (s->fill_colour == 0xFF0000)
            blue.push_back(s);
        if (s->fill_colour == 0x008000 || s->fill_colour == 0x007F00)
            green.push_back(s);
        if (s->paint_op == model::kPaintStroke)
            line.push_back(s);
    }
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(blue.size(), 1u);
    ASSERT_EQ(green.size(), 1u);
    ASSERT_EQ(line.size(), 1u);
    // cairo restates the clip (cut to what each fill covers) for every fill: the two
    // equal clips share one container; the later fills have none.
    ASSERT_NE(red[0]->GetClipContainer(), nullptr);
    EXPECT_EQ(red[0]->GetClipContainer(), blue[0]->GetClipContainer());
    EXPECT_GE(red[0]->GetClipContainer()->GetCount(), 2);
    // The whole document holds a single clip, the one container the red and blue fills share.
    EXPECT_EQ(doc_.GetClipList().GetCount(), 1);
    EXPECT_EQ(green[0]->GetClipContainer(), nullptr);
    EXPECT_EQ(line[0]->GetClipContainer(), nullptr);
    // The rgba alpha of 0.5 reaches the shape as its fill opacity, and the shape is then marked
    // not opaque.
    EXPECT_EQ(green[0]->GetFillOpacity(), F(0.5));
    EXPECT_FALSE(green[0]->opaque);
    EXPECT_TRUE(red[0]->opaque);
    EXPECT_EQ(line[0]->stroke_colour, 0);
    EXPECT_GT(line[0]->line_width, 0);
}

}  // namespace
}  // namespace orvel::engine::testing
