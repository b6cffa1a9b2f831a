// The page post-passes and the image post-pass on pages written by the fixture builder:
// clips applied to text, images and shapes, images turned upright and enlarged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/pdf_document.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "tests/engine/clip_grid_page.h"
#include "tests/engine/engine_test_util.h"
#include "model/statistics_keys.h"

namespace orvel::engine {
namespace {

using testing::EngineTest;

class PostPassTest : public EngineTest {
protected:
    // Saves a one-page document of the content and loads its page with every pass.
    void Load(const std::string& content, test::PdfBuilder& pdf) {
        pdf.addPage(content);
        const auto path = dir_.path() / ("p" + std::to_string(serial_++) + ".pdf");
        pdf.save(path);
        ASSERT_TRUE(doc_.Open(path));
        doc_.SetOutputMode(model::kOutputDoc);
        ASSERT_TRUE(doc_.LoadPage(0, &width_, &height_, nullptr, nullptr));
    }

    // Every text run below the page domain, as UTF-8.
    std::string AllText() {
        std::string out;
        testing::CollectRunText(Page(), out);
        return out;
    }
    template <typename T>
    static void CollectOf(model::PDFObjectDomain& d, int type, std::vector<T*>& out) {
        for (int i = 0; i < d.GetCount(); ++i) {
            model::PDFObject* o = d.GetAt(i);
            if (o == nullptr || o->IsRemoved())
                continue;
            if (o->GetType() == type)
                out.push_back(static_cast<T*>(o));
            else if (o->GetType() == model::kObjectDomain || o->GetType() == model::kObjectTable)
                CollectOf(static_cast<model::PDFObjectDomain&>(*o), type, out);
        }
    }
    std::vector<model::PDFImage*> AllImages() {
        std::vector<model::PDFImage*> out;
        CollectOf(Page(), model::kObjectImage, out);
        return out;
    }
    std::vector<model::PDFShape*> AllShapes() {
        std::vector<model::PDFShape*> out;
        CollectOf(Page(), model::kObjectShape, out);
        return out;
    }

    int width_ = 0;
    int height_ = 0;
};

test::ImageSpec Rgb(int w, int h) {
    test::ImageSpec spec;
    spec.width = w;
    spec.height = h;
    for (int i = 0; i < w * h; ++i) {
        spec.samples += static_cast<char>((i * 37) & 0xFF);
        spec.samples += static_cast<char>((i * 11) & 0xFF);
        spec.samples += static_cast<char>(i & 1 ? 0xFF : 0);
    }
    return spec;
}

TEST_F(PostPassTest, TextWhollyOutsideItsClipGoesAndTextPartlyInsideStaysWhole) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    Load(
        "q 100 600 200 100 re W n "
        "BT /F1 12 Tf 400 300 Td (Gone) Tj ET "
        "BT /F1 12 Tf 280 650 Td (Half) Tj ET "
        "BT /F1 12 Tf 120 650 Td (Inside) Tj ET Q",
        pdf);
    const std::string text = AllText();
    EXPECT_EQ(text.find("Gone"), std::string::npos) << text;
    EXPECT_NE(text.find("Half"), std::string::npos) << text;
    EXPECT_NE(text.find("Inside"), std::string::npos) << text;
}

TEST_F(PostPassTest, AnImageHalfUnderARectangularClipIsCroppedToTheVisibleHalf) {
    test::PdfBuilder pdf;
    pdf.addImage("Im1", Rgb(40, 20));
    Load("q 100 400 100 100 re W n 200 0 0 100 100 400 cm /Im1 Do Q", pdf);
    const auto images = AllImages();
    ASSERT_EQ(images.size(), 1u);
    const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
    ASSERT_NE(record, nullptr);
    // Enlarged five times first (one pixel a point), then cut to the left half.
    EXPECT_EQ(record->width, 100);
    EXPECT_EQ(record->height, 100);
    const model::tRect b = model::GetQuadRect(images[0]->quad);
    EXPECT_NEAR(b.Width(), 2000, 20);  // 100 points
    EXPECT_EQ(images[0]->GetClipContainer(), nullptr);
}

TEST_F(PostPassTest, AnImageUnderACircleBecomesACircleFilledWithThePicture) {
    test::PdfBuilder pdf;
    pdf.addImage("Im1", Rgb(8, 8));
    // A circle of radius 50 around (150, 450) from four curves, inside the image.
    Load(
        "q 200 450 m 200 477.6 177.6 500 150 500 c 122.4 500 100 477.6 100 450 c "
        "100 422.4 122.4 400 150 400 c 177.6 400 200 422.4 200 450 c h W n "
        "200 0 0 200 50 350 cm /Im1 Do Q",
        pdf);
    EXPECT_TRUE(AllImages().empty());
    const auto shapes = AllShapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_NE(shapes[0]->GetFillImage(), nullptr);
    EXPECT_TRUE(shapes[0]->IsFilled());
}

// Two overlapping circles clip an image to their lens. By polygons the image becomes the lens
// filled with the picture cut to the lens's box; over the clip work limit, by the clip's box,
// it stays an image cut to that box.
TEST_F(PostPassTest, AnImageUnderTwoCirclesIsCutToTheirLens) {
    struct Case {
        const char* name;
        std::int64_t limit;
        bool filled_shape;
    } cases[] = {
        {"by polygons", kClipWorkLimit, true},
        {"over the clip work limit, by boxes", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.SetClipWorkLimit(c.limit);
        doc_.SetComplexPageRasterising(false);
        test::PdfBuilder pdf;
        pdf.addImage("Im1", Rgb(40, 40));
        // Radius 50 around (150, 450) and around (100, 450): the lens spans x 100 to 150 and
        // y 406.7 to 493.3 points.
        Load(
            "q 200 450 m 200 477.6 177.6 500 150 500 c 122.4 500 100 477.6 100 450 c "
            "100 422.4 122.4 400 150 400 c 177.6 400 200 422.4 200 450 c h W n "
            "150 450 m 150 477.6 127.6 500 100 500 c 72.4 500 50 477.6 50 450 c "
            "50 422.4 72.4 400 100 400 c 127.6 400 150 422.4 150 450 c h W n "
            "200 0 0 200 100 350 cm /Im1 Do Q",
            pdf);
        const auto images = AllImages();
        const auto shapes = AllShapes();
        model::tRect box;
        const model::PDF_IMAGE_DATA* picture = nullptr;
        if (c.filled_shape) {
            ASSERT_TRUE(images.empty());
            ASSERT_EQ(shapes.size(), 1u);
            ASSERT_TRUE(shapes[0]->GetBounds(&box, true));
            picture = shapes[0]->GetFillImage();
        } else {
            ASSERT_TRUE(shapes.empty());
            ASSERT_EQ(images.size(), 1u);
            box = model::GetQuadRect(images[0]->quad);
            picture = images[0]->GetImageRecord();
        }
        EXPECT_NEAR(box.left, 2000, 20);
        EXPECT_NEAR(box.Width(), 1000, 20);
        EXPECT_NEAR(box.Height(), 1732, 40);
        ASSERT_NE(picture, nullptr);
        // The picture is cut to the lens's box: a quarter of the image's 40 columns, enlarged
        // by the factor (2 to 16) that brings the rows' edges near the lens's.
        EXPECT_EQ(picture->width % 10, 0);
        EXPECT_LE(picture->width, 160);
    }
}

TEST_F(PostPassTest, ARectangleAroundItsClipBecomesTheClipInItsOwnColours) {
    test::PdfBuilder pdf;
    Load("q 150 450 100 100 re W n 1 0 0 RG 0 0 1 rg 4 w 100 400 200 200 re B Q", pdf);
    const auto shapes = AllShapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->fill_colour, 0xFF0000);
    model::tRect b;
    ASSERT_TRUE(shapes[0]->GetBounds(&b, true));
    EXPECT_NEAR(b.Width(), 2000, 20);
}

TEST_F(PostPassTest, AFilledAndStrokedShapeUnderASmallerClipBecomesTwoFilledShapes) {
    test::PdfBuilder pdf;
    Load("q 150 450 100 100 re W n 1 0 0 RG 0 0 1 rg 4 w 100 400 m 300 600 l 300 400 l h B Q", pdf);
    const auto shapes = AllShapes();
    ASSERT_EQ(shapes.size(), 2u);
    int fills = 0;
    for (const auto* s : shapes) {
        EXPECT_TRUE(s->IsFilled());
        EXPECT_FALSE(s->IsStroked());
        fills += s->fill_colour == 0xFF0000 ? 1 : 0;  // the fill's blue
    }
    EXPECT_EQ(fills, 1);
}

TEST_F(PostPassTest, AnImagePlacedAtAQuarterTurnIsTurnedUpright) {
    test::PdfBuilder pdf;
    pdf.addImage("Im1", Rgb(40, 20));
    Load("q 0 200 -100 0 300 300 cm /Im1 Do Q", pdf);
    const auto images = AllImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->matrix.b, 0);
    EXPECT_EQ(images[0]->matrix.c, 0);
    const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
    ASSERT_NE(record, nullptr);
    // Turned, and enlarged five times (one pixel a point).
    EXPECT_EQ(record->width, 100);
    EXPECT_EQ(record->height, 200);
    EXPECT_EQ(record->key, -1);
}

TEST_F(PostPassTest, ACoarseImageIsEnlargedByWholeFactorsUpToSixteen) {
    test::PdfBuilder pdf;
    pdf.addImage("Im1", Rgb(10, 10));
    Load("q 200 0 0 100 100 400 cm /Im1 Do Q", pdf);
    const auto images = AllImages();
    ASSERT_EQ(images.size(), 1u);
    const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 160);
    EXPECT_EQ(record->height, 100);
    EXPECT_GE(doc_.Statistics().Get(model::events::kImageUpscaleLimited), 1);
}

TEST_F(PostPassTest, AMirroredImageSharedWithAnotherGetsARecordOfItsOwn) {
    test::PdfBuilder pdf;
    pdf.addImage("Im1", Rgb(40, 20));
    Load("q 200 0 0 100 100 600 cm /Im1 Do Q q 200 0 0 -100 100 400 cm /Im1 Do Q", pdf);
    const auto images = AllImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NE(images[0]->GetImageRecord(), images[1]->GetImageRecord());
    for (const auto* img : images)
        EXPECT_GT(img->matrix.d, 0);
}

// ---- clips of many sub-paths ----

TEST_F(PostPassTest, AClipOfThousandsOfSquaresCutsEachShapeByTheSquaresAroundIt) {
    const test::ClipGridPage grid;  // 3,000 squares over 3,000 rectangles
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    Load(grid.Content(), pdf);
    EXPECT_EQ(doc_.Statistics().Get("clip work over the limit"), 0);
    // Those in the gaps are cut to nothing, those across a gap to their two pieces; those
    // inside a square are left as they were.
    EXPECT_EQ(doc_.Statistics().Get("filled shape cut"), grid.Outside() + grid.Across());
    EXPECT_EQ(doc_.Statistics().Get("filled shape clipped"), grid.shapes);
    int inside = 0;
    int pieces = 0;
    for (const model::PDFShape* shape : AllShapes()) {
        model::tRect b;
        ASSERT_TRUE(shape->GetBounds(&b, true));
        // 3 x 3 points inside a square, or 8 points across with the gap cut out.
        if (b.Width() == 60 && b.Height() == 60)
            ++inside;
        else if (b.Width() == 160 && b.Height() == 60 && shape->GetSubpathCount() == 2)
            ++pieces;
        else
            ADD_FAILURE() << "a shape of " << b.Width() << " x " << b.Height();
    }
    // Across the last column's edge only the first piece is left, as large as one inside.
    EXPECT_EQ(inside + pieces, grid.Inside() + grid.Across());
    EXPECT_GT(pieces, grid.Across() * 9 / 10);
    const std::string text = AllText();
    EXPECT_NE(text.find("Text under a clip"), std::string::npos) << text;
}

TEST_F(PostPassTest, APageNeedingMoreClippingThanTheLimitIsDrawnAsOnePicture) {
    const test::ClipGridPage grid{.columns = 10, .rows = 8, .shapes = 120};
    struct Case {
        const char* name;
        std::int64_t limit;
        bool rasterising;
        bool over;
    } cases[] = {
        {"within the limit", kClipWorkLimit, true, false},
        {"over a lowered limit", 200, true, true},
        {"over it with the complex-page switch off", 200, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.SetClipWorkLimit(c.limit);
        doc_.SetComplexPageRasterising(c.rasterising);
        doc_.ResetStatistics();
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        Load(grid.Content(), pdf);
        EXPECT_EQ(doc_.Statistics().Get("clip work over the limit"), c.over ? 1 : 0);
        int pictures = 0;
        for (const model::PDFImage* image : AllImages())
            pictures += image->page_raster ? 1 : 0;
        const std::string text = AllText();
        EXPECT_NE(text.find("Text under a clip"), std::string::npos) << text;
        EXPECT_NE(text.find("Text after the clip"), std::string::npos) << text;
        if (!c.over) {
            EXPECT_EQ(pictures, 0);
            EXPECT_EQ(doc_.Statistics().Get("filled shape cut"), grid.Outside() + grid.Across());
        } else if (c.rasterising) {
            // The graphics are the picture's; no shape was cut.
            EXPECT_EQ(pictures, 1);
            EXPECT_TRUE(AllShapes().empty());
            EXPECT_EQ(doc_.Statistics().Get("filled shape cut"), 0);
        } else {
            // No picture: every rectangle meets the clip's box and stays whole.
            EXPECT_EQ(pictures, 0);
            const int kept = doc_.Statistics().Get("shape kept whole under its clip");
            EXPECT_EQ(kept + doc_.Statistics().Get("shape clipped away by its clip's bounds"),
                      grid.shapes);
            EXPECT_GE(kept, grid.shapes - grid.rows);  // in the gaps after the last column
            EXPECT_EQ(doc_.Statistics().Get("filled shape cut"), 0);
        }
    }
}

// A clip of 3,000 squares under 30 triangles over the whole grid: each would be clipped by
// every square (about 60 ms a triangle), more work than a page gets, so at the default limit
// the page is one picture behind its text.
TEST_F(PostPassTest, TheDefaultLimitSendsTrianglesOverAHugeClipToThePicture) {
    const test::ClipGridPage grid{.shapes = 30, .covering = 30};
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    Load(grid.Content(), pdf);
    EXPECT_EQ(doc_.Statistics().Get("clip work over the limit"), 1);
    int pictures = 0;
    for (const model::PDFImage* image : AllImages())
        pictures += image->page_raster ? 1 : 0;
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(AllShapes().empty());
    EXPECT_NE(AllText().find("Text under a clip"), std::string::npos);
}

}  // namespace
}  // namespace orvel::engine
