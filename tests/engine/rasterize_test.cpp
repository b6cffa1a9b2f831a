// Complex pages drawn as one picture behind their text: the content filters of the one-page
// copies, the page renderer's bitmaps (quarter turns included), the complex-page thresholds
// and the picture itself held against poppler's rendering of the page without its text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/content_filter.h"
#include "engine/pdf_document.h"
#include "model/objects/image_record.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/interpreter.h"
#include "tests/engine/engine_test_util.h"
#include "tests/platform/pdf/render_compare.h"

namespace orvel::engine {
namespace {

using testing::EngineTest;

// A 2 x 2 picture of two colours (a one-colour picture would become a rectangle).
test::ImageSpec Checker() {
    test::ImageSpec tile;
    tile.width = 2;
    tile.height = 2;
    tile.samples = std::string("\xC0\x20\x20\x20\x20\xC0\x20\x20\xC0\xC0\x20\x20", 12);
    return tile;
}

// A small page keeps the 300 dpi pictures of these tests quick to draw and compare.
const test::PdfRect kSmallPage{0, 0, 280, 330};

// `count` separate draws of the picture in a grid over the small page, gaps between them.
std::string Tiles(int count) {
    std::string content;
    for (int i = 0; i < count; ++i) {
        const int col = i % 40;
        const int row = i / 40;
        content += "q 4 0 0 5 " + std::to_string(12 + col * 6) + " " +
                   std::to_string(30 + row * 7) + " cm /Im1 Do Q\n";
    }
    return content;
}

const char kText[] = "BT /F1 10 Tf 20 12 Td (Complex page text) Tj ET\n";

// A picture as poppler's raster type, top row first.
test::Raster ToRaster(image::Image picture) {
    picture.IncreaseBpp(24);
    test::Raster r;
    r.width = picture.Width();
    r.height = picture.Height();
    r.channels = 3;
    for (int y = r.height - 1; y >= 0; --y) {
        for (int x = 0; x < r.width; ++x) {
            const image::RgbQuad c = picture.GetPixelColor(x, y);
            r.pixels.insert(r.pixels.end(), {c.red, c.green, c.blue});
        }
    }
    return r;
}

// The raster turned a quarter counter-clockwise (as seen on screen) `quarters` times.
test::Raster TurnCounterClockwise(test::Raster r, int quarters) {
    for (int q = 0; q < ((quarters % 4) + 4) % 4; ++q) {
        test::Raster t;
        t.width = r.height;
        t.height = r.width;
        t.channels = r.channels;
        t.pixels.resize(r.pixels.size());
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                for (int c = 0; c < r.channels; ++c)
                    t.pixels[(std::size_t(y) * t.width + x) * r.channels + c] =
                        r.at(r.width - 1 - y, x, c);
        r = std::move(t);
    }
    return r;
}

class RasterizeTest : public EngineTest {
protected:
    // Saves the builder's pages and loads page 0 for .doc output with every pass.
    void Load(test::PdfBuilder& pdf, const std::string& name) {
        path_ = dir_ / (name + ".pdf");
        pdf.save(path_);
        ASSERT_TRUE(doc_.Open(path_));
        doc_.SetOutputMode(model::kOutputDoc);
        ASSERT_TRUE(doc_.LoadPage(0, &width_, &height_, nullptr, nullptr));
    }
    // The page pictures the complex-page pass put on the page.
    std::vector<model::PDFImage*> PagePictures() {
        std::vector<model::PDFImage*> out;
        for (auto* image : testing::Images(Page())) {
            if (!image->IsRemoved() && image->page_raster)
                out.push_back(image);
        }
        return out;
    }
    static image::Image Decode(const model::PDFImage& image) {
        const model::PDF_IMAGE_DATA& record = *image.GetImageRecord();
        return image::Decode(record.bytes, record.format == model::kPictureDib
                                               ? image::Format::kBmp
                                               : image::Format::kUnknown);
    }

    std::filesystem::path path_;
    int width_ = 0;
    int height_ = 0;
};

// ---- thresholds ----

TEST_F(RasterizeTest, TheImageThresholdIsExactlyFifteenHundredDraws) {
    struct Case {
        int images;
        bool drawn;
    };
    for (const Case c : {Case{1499, false}, Case{1500, true}}) {
        SCOPED_TRACE(c.images);
        test::PdfBuilder pdf;
        pdf.addImage("Im1", Checker()).addStandardFont("F1", "Helvetica");
        pdf.addPage(Tiles(c.images) + kText, test::PageOptions{.mediaBox = kSmallPage});
        Load(pdf, "tiles" + std::to_string(c.images));
        const auto pictures = PagePictures();
        EXPECT_EQ(pictures.size(), c.drawn ? 1u : 0u);
        // The text stays text either way.
        std::string text;
        testing::CollectRunText(Page(), text);
        EXPECT_THAT(text, ::testing::HasSubstr("Complex"));
        if (c.drawn) {
            // One picture over the whole page, drawn first, and nothing else but text.
            EXPECT_EQ(pictures[0]->sequence_index, INT_MIN);
            EXPECT_EQ(pictures[0]->bounds.right, width_);
            EXPECT_EQ(pictures[0]->bounds.bottom, height_);
            EXPECT_EQ(testing::Images(Page()).size(), 1u);
        } else {
            EXPECT_GE(testing::Images(Page()).size(), 1000u);
        }
    }
}

TEST_F(RasterizeTest, AWhitePageAddsNoPictureAndTheMediaBoxChoiceKeepsTheObjects) {
    {
        SCOPED_TRACE("white shapes");
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("1 1 1 rg 100 100 50 50 re f 30 200 80 20 re f\n" + std::string(kText),
                    test::PageOptions{.mediaBox = kSmallPage});
        doc_.SetComplexPageThresholds(1500, 2);
        Load(pdf, "white");
        EXPECT_TRUE(PagePictures().empty());
        EXPECT_TRUE(testing::Shapes(Page()).empty()) << "the shapes went with the picture";
        EXPECT_EQ(doc_.Statistics().Get(model::events::kPageDrawnAsOnePicture), 1);
    }
    {
        SCOPED_TRACE("media box");
        test::PdfBuilder pdf;
        pdf.addPage("1 0 0 rg 100 100 50 50 re f 0 0 1 rg 30 200 80 20 re f\n",
                    test::PageOptions{.mediaBox = kSmallPage});
        Load(pdf, "mediabox-source");
        PDFConversionOptions options;
        options.use_media_box = true;
        options.ocr_mode = kOcrNever;
        doc_.SetAllOptions(options);
        doc_.SetComplexPageThresholds(1500, 2);
        ASSERT_TRUE(doc_.LoadPage(0, &width_, &height_, nullptr, nullptr));
        EXPECT_TRUE(PagePictures().empty());
        EXPECT_EQ(testing::Shapes(Page()).size(), 2u);
    }
}

// ---- the picture against poppler, with the page's own and the automatic turns ----

TEST_F(RasterizeTest, ThePictureMatchesPopplerWithoutTheTextAtEveryTurn) {
    // Shapes placed unevenly, so that a wrong turn or mirror shows; text that reads upwards
    // as the page is shown makes automatic rotation turn the page.
    // Drawn at half size on a half-letter page.
    const std::string shapes =
        "0.5 0 0 0.5 0 0 cm 1 0 0 rg 40 600 200 150 re f 0 0.6 0 rg 400 80 150 300 re f "
        "0 0 1 rg 300 500 m 500 700 l 550 480 l f\n";
    const std::string vertical =
        "BT /F1 18 Tf 0 1 -1 0 120 100 Tm (Running upwards one) Tj "
        "0 1 -1 0 160 100 Tm (Running upwards two) Tj "
        "0 1 -1 0 200 100 Tm (Running upwards three) Tj ET\n";
    struct Case {
        int page_rotation;
        bool vertical_text;
    };
    for (const Case c : {Case{0, true}, Case{90, false}, Case{180, true}, Case{270, false}}) {
        SCOPED_TRACE("rotate " + std::to_string(c.page_rotation) +
                     (c.vertical_text ? " vertical" : " horizontal"));
        test::PageOptions options;
        options.mediaBox = test::PdfRect{0, 0, 306, 396};
        options.rotate = c.page_rotation;
        const std::string text = c.vertical_text ? vertical : std::string(kText);
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(shapes + text, options);
        test::PdfBuilder shapes_only;
        shapes_only.addPage(shapes, options);
        const auto reference_path = dir_ / ("shapes" + std::to_string(serial_++) + ".pdf");
        shapes_only.save(reference_path);

        doc_.SetComplexPageThresholds(1500, 3);
        Load(pdf, "turn" + std::to_string(serial_++));
        const auto pictures = PagePictures();
        ASSERT_EQ(pictures.size(), 1u);
        const pdf::FixedMatrix turn = doc_.GetLoadRotation();
        // The load turn in the page model's space (y up): b = +1 is counter-clockwise.
        const int quarters = turn.b > 0 ? 1 : turn.b < 0 ? 3 : 0;
        // Text running upwards reads across on a page shown a quarter turned.
        EXPECT_EQ(quarters != 0, c.vertical_text != (c.page_rotation % 180 == 90));

        const test::Raster ours = ToRaster(Decode(*pictures[0]));
        const test::Raster theirs =
            TurnCounterClockwise(test::PopplerPage(reference_path, 0, 300), quarters);
        ASSERT_GT(theirs.width, 0);
        EXPECT_GT(ours.inkShare(), 0.05) << "the page picture is blank";
        const test::Difference d = test::Compare(ours, theirs);
        EXPECT_LE(d.size_mismatch, 2) << test::Describe(d);
        EXPECT_LT(d.mean, 4.0) << test::Describe(d);
        EXPECT_LT(d.far_share, 0.01) << test::Describe(d);
        // The picture covers the page as the page model has it (turned with it).
        EXPECT_EQ(pictures[0]->bounds.right, width_);
        EXPECT_EQ(ours.width > ours.height, width_ > height_);
    }
}

// ---- the one-page copies and their filters ----

// Kinds of elements in a tree, containers and forms entered.
struct KindCount {
    int paths = 0;
    int images = 0;
    int text_runs = 0;
    int forms = 0;
    int containers = 0;
};

void CountKinds(const pdf::ElementList& list, KindCount& n) {
    for (const auto& e : list) {
        if (e->as<pdf::PathElement>())
            ++n.paths;
        else if (e->as<pdf::ImageElement>())
            ++n.images;
        else if (auto* t = e->as<pdf::TextElement>())
            n.text_runs += int(t->runs.size());
        else if (auto* f = e->as<pdf::FormElement>()) {
            ++n.forms;
            CountKinds(f->content, n);
        } else if (auto* c = e->as<pdf::ContainerElement>()) {
            ++n.containers;
            CountKinds(c->content, n);
        }
    }
}

TEST_F(RasterizeTest, FiltersKeepWhatTheyAreAskedAndNeverChangeTheSource) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica").addImage("Im1", Checker());
    pdf.addForm("Fm1", "0 0 1 rg 0 0 50 50 re f BT /F1 10 Tf 5 5 Td (in form) Tj ET",
                {0, 0, 100, 100}, std::nullopt, {"F1"});
    // A path, an image, a text element with one upright and one turned run, a form holding
    // a path and text, and marked content holding a path and text.
    pdf.addPage(
        "1 0 0 rg 10 10 100 100 re f\n"
        "q 50 0 0 50 200 200 cm /Im1 Do Q\n"
        "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Upright) Tj 0 1 -1 0 300 300 Tm (Turned) Tj ET\n"
        "q 1 0 0 1 400 400 cm /Fm1 Do Q\n"
        "/Artifact BMC 0 1 0 rg 500 500 20 20 re f BT /F1 9 Tf 500 540 Td (marked) Tj ET EMC\n");
    const auto path = dir_ / "filters.pdf";
    pdf.save(path);
    auto source = pdf::Document::Open(path);
    const pdf::ElementList content = pdf::InterpretPage(source->page(0));
    KindCount all;
    CountKinds(content, all);
    ASSERT_EQ(all.paths, 3);
    ASSERT_EQ(all.images, 1);
    ASSERT_EQ(all.text_runs, 4);

    struct Case {
        const char* name;
        ContentFilterFlags flags;
        int paths, images, text_runs;
    };
    const Case cases[] = {
        {"everything", {true, true, true, false}, 3, 1, 4},
        {"no text", {true, true, false, false}, 3, 1, 0},
        {"turned text only", {true, true, false, true}, 3, 1, 1},
        {"no paths", {false, true, true, false}, 0, 1, 4},
        {"no images", {true, false, true, false}, 3, 0, 4},
        {"text only", {false, false, true, false}, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdf::ElementList copy;
        CopyContentFiltered(content, copy, pdf::kFixedIdentity, c.flags);
        KindCount n;
        CountKinds(copy, n);
        EXPECT_EQ(n.paths, c.paths);
        EXPECT_EQ(n.images, c.images);
        EXPECT_EQ(n.text_runs, c.text_runs);
        EXPECT_EQ(n.forms, 1);
        EXPECT_EQ(n.containers, 1);
    }
    KindCount after;
    CountKinds(content, after);
    EXPECT_EQ(after.paths, all.paths);
    EXPECT_EQ(after.text_runs, all.text_runs) << "the source tree lost elements";
}

TEST_F(RasterizeTest, AOnePageCopyWithoutTextDrawsTheGraphicsAndNoText) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica").addImage("Im1", Checker());
    pdf.addPage("BT /F1 12 Tf 72 700 Td (First page) Tj ET\n");
    pdf.addPage(
        "1 0 0 rg 100 100 300 300 re f q 100 0 0 100 400 500 cm /Im1 Do Q\n"
        "BT /F1 24 Tf 72 720 Td (Words that go) Tj ET\n",
        test::PageOptions{.cropBox = test::PdfRect{50, 50, 562, 742}, .rotate = 90});
    const auto path = dir_ / "copy.pdf";
    pdf.save(path);
    ASSERT_TRUE(doc_.Open(path));
    std::unique_ptr<pdf::Document> one = doc_.CreateOnePageDocument(1, true, true, false, false);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->pageCount(), 1);
    EXPECT_EQ(one->page(0).rotation(), 90);
    const auto out = dir_ / "one.pdf";
    pdf::SaveDocument(*one, out);

    const test::CommandResult text = test::RunCommand({"pdftotext", out.string(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    EXPECT_THAT(text.output, ::testing::Not(::testing::HasSubstr("Words")));
    const test::CommandResult info = test::RunCommand({"pdfinfo", out.string()});
    EXPECT_THAT(info.output, ::testing::HasSubstr("512 x 692"));
    // Poppler draws the copy like the source without its text.
    test::PdfBuilder reference;
    reference.addImage("Im1", Checker());
    reference.addPage("1 0 0 rg 100 100 300 300 re f q 100 0 0 100 400 500 cm /Im1 Do Q\n",
                      test::PageOptions{.cropBox = test::PdfRect{50, 50, 562, 742}, .rotate = 90});
    const auto reference_path = dir_ / "reference.pdf";
    reference.save(reference_path);
    const test::Difference d =
        test::Compare(test::PopplerPage(out, 0, 50), test::PopplerPage(reference_path, 0, 50));
    EXPECT_EQ(d.size_mismatch, 0) << test::Describe(d);
    EXPECT_LT(d.mean, 1.0) << test::Describe(d);
    // The source still has its text.
    EXPECT_EQ(doc_.GetPdf()->pageCount(), 2);
    ASSERT_TRUE(doc_.WalkPage(1));
    EXPECT_THAT(testing::RunText(testing::Runs(Page())), ::testing::HasSubstr("Words"));
}

// ---- the renderer's bitmaps ----

TEST_F(RasterizeTest, RenderPageToMemorySizesTurnsAndRefusals) {
    test::PdfBuilder pdf;
    pdf.addPage("1 0 0 rg 0 0 306 396 re f\n");  // red lower-left quarter
    pdf.addPage("0 g 0 0 1 1 re f\n", test::PageOptions{.mediaBox = test::PdfRect{0, 0, 0.5, 0.5}});
    const auto path = dir_ / "render.pdf";
    pdf.save(path);
    ASSERT_TRUE(doc_.Open(path));
    const pdf::Document& d = *doc_.GetPdf();

    struct Case {
        const char* name;
        pdf::FixedMatrix turn;  // device space, y down
        int width, height;
        // Where the red quarter lands: pixel probed near each corner (x, y from the top).
        bool red_top_left, red_top_right, red_bottom_left, red_bottom_right;
    };
    const pdf::Fixed one = pdf::kFixedOne;
    const Case cases[] = {
        {"upright", pdf::kFixedIdentity, 85, 110, false, false, true, false},
        {"quarter one way", {0, one, -one, 0, 0, 0}, 110, 85, true, false, false, false},
        {"half turn", {-one, 0, 0, -one, 0, 0}, 85, 110, false, true, false, false},
        {"quarter other way", {0, -one, one, 0, 0, 0}, 110, 85, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image::Image picture = doc_.RenderPageToMemory(d, 0, &c.turn, 10, true, false, 0);
        ASSERT_TRUE(picture.IsValid());
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        EXPECT_EQ(picture.BitsPerPixel(), 24);
        EXPECT_EQ(picture.XDpi(), 10);
        const auto red = [&](int x, int y) {  // y from the top
            const image::RgbQuad p = picture.GetPixelColor(x, picture.Height() - 1 - y);
            return p.red > 200 && p.green < 50 && p.blue < 50;
        };
        const int w = picture.Width() - 1;
        const int h = picture.Height() - 1;
        EXPECT_EQ(red(2, 2), c.red_top_left);
        EXPECT_EQ(red(w - 2, 2), c.red_top_right);
        EXPECT_EQ(red(2, h - 2), c.red_bottom_left);
        EXPECT_EQ(red(w - 2, h - 2), c.red_bottom_right);
    }
    {
        SCOPED_TRACE("grey");
        image::Image grey = doc_.RenderPageToMemory(d, 0, nullptr, 10, false, true, 0);
        ASSERT_TRUE(grey.IsValid());
        EXPECT_EQ(grey.BitsPerPixel(), 8);
        EXPECT_TRUE(grey.IsPaletteGrey());
    }
    EXPECT_FALSE(doc_.RenderPageToMemory(d, 1, nullptr, 72, true, false, 0).IsValid())
        << "a page under one pixel";
    EXPECT_FALSE(doc_.RenderPageToMemory(d, 0, nullptr, 72, true, false, 1000).IsValid())
        << "a page above the pixel limit";
    EXPECT_FALSE(doc_.RenderPageToMemory(d, 2, nullptr, 72, true, false, 0).IsValid());
    EXPECT_EQ(doc_.Statistics().Get(model::events::kRenderEmptyPageArea), 1);
    EXPECT_EQ(doc_.Statistics().Get(model::events::kRenderPixelLimitExceeded), 1);
}

}  // namespace
}  // namespace orvel::engine
