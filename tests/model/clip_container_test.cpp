/*
 * Exercises PDFClipContainer: clip paths are built from path data in points, added in order,
 * mapped to twips and simplified against the 612 × 792 point page. After that the tests check how
 * many paths remain, which object survives and whether the clip region is empty. A count of zero
 * is always read together with IsRegionEmpty, because both a page-covering clip and a clip that
 * encloses nothing leave no paths. Further tests cover cloning and equality, shared ownership of a
 * container through PDFClipList, an image object's corners, transform and visible fill, and clips
 * read from a PDF that cairo writes when python3-cairo is present.
 */
#include "model/objects/clip_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/document_state.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"
#include "platform/clip/polygon.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

// Converts points to 16.16 fixed point, so F(1.5) is 98304; anything finer than 1/65536 is
// truncated.
constexpr Fixed F(double points) {
    return static_cast<Fixed>(points * 65536);
}

// A clip path from path data in points (op codes of AppendPathData).
std::unique_ptr<PDFShape> ClipShape(std::vector<int32_t> data, int paint = kPaintFill) {
    // A rejected path fails the current test but the shape is still returned; its key is computed
    // from the same data it was built from.
    auto s = std::make_unique<PDFShape>();
    s->paint_op = paint;
    EXPECT_TRUE(AppendPathData(*s, data));
    s->path_key = PathDataKey(data);
    return s;
}

std::unique_ptr<PDFShape> Rect(double x, double y, double w, double h) {
    // Op 5 followed by x, y, width and height, each in 16.16 points.
    return ClipShape({5, F(x), F(y), F(w), F(h)});
}

std::unique_ptr<PDFShape> Polygon(std::vector<std::pair<double, double>> points) {
    std::vector<int32_t> data;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The first point is tagged with op 0 and every later point with op 1; op 6 ends the list.
        data.push_back(i == 0 ? 0 : 1);
        data.push_back(F(points[i].first));
        data.push_back(F(points[i].second));
    }
    data.push_back(6);
    return ClipShape(data);
}

// Points become twips (x 20) through the identity page matrix; the page is
// 612 x 792 points.
void SimplifyOnPage(PDFClipContainer& c) {
    // 15840 and 12240 are 792 × 20 and 612 × 20 twips; Transform runs first so the paths are in
    // twips like these bounds.
    c.Transform(pdf::kFixedIdentity, 1.0);
    c.Simplify(0, 15840, 12240, 0, true);
}

double Area(const PDFObject* path) {
    clip::Polygon p;
    // Fails the test if the shape cannot become a polygon; the area is in square twips, 400 per
    // square point.
    EXPECT_TRUE(static_cast<const PDFShape*>(path)->ToPolygon(&p, true, false));
    return clip::CoveredArea(p);
}

TEST(ClipContainerTest, PageCoveringRectangleGoes) {
    PDFClipContainer c;
    // A rectangle reaching past every page edge clips nothing, so it is dropped without making the
    // region empty.
    c.AddClipPath(Rect(-10, -10, 700, 900));
    SimplifyOnPage(c);
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_FALSE(c.IsRegionEmpty());

    PDFClipContainer exact;
    // A rectangle lying exactly on the page edges is dropped in the same way.
    exact.AddClipPath(Rect(0, 0, 612, 792));
    SimplifyOnPage(exact);
    EXPECT_EQ(exact.GetCount(), 0);
}

TEST(ClipContainerTest, RectangleHoldingATriangleAddsNothing) {
    PDFClipContainer c;
    c.AddClipPath(Rect(0, 0, 612, 792));
    // The triangle lies inside the page rectangle, so the rectangle is dropped and the triangle
    // kept as the same object, not a copy.
    auto triangle = Polygon({{100, 100}, {200, 100}, {150, 50}});
    PDFShape* raw = triangle.get();
    c.AddClipPath(std::move(triangle));
    SimplifyOnPage(c);
    ASSERT_EQ(c.GetCount(), 1);
    EXPECT_EQ(c.GetAt(0), raw);
    EXPECT_FALSE(c.IsRegionEmpty());
}

TEST(ClipContainerTest, OverlappingRectanglesBecomeTheirIntersection) {
    PDFClipContainer c;
    c.AddClipPath(Rect(100, 100, 200, 100));
    c.AddClipPath(Rect(150, 150, 200, 100));
    // In twips the rectangles span x 2000–6000, y 2000–4000 and x 3000–7000, y 3000–5000, so their
    // overlap is x 3000–6000, y 3000–4000: one four-vertex contour of 3000 × 1000 square twips.
    SimplifyOnPage(c);
    ASSERT_EQ(c.GetCount(), 1);
    const auto* s = static_cast<const PDFShape*>(c.GetAt(0));
    tRect b{};
    ASSERT_TRUE(s->GetBounds(&b, true));
    EXPECT_EQ(b, (tRect{3000, 3000, 6000, 4000}));
    clip::Polygon p;
    ASSERT_TRUE(s->ToPolygon(&p, true, false));
    ASSERT_EQ(p.contours.size(), 1u);
    EXPECT_EQ(p.contours[0].vertices.size(), 4u);
    EXPECT_DOUBLE_EQ(clip::CoveredArea(p), 3000.0 * 1000.0);
}

TEST(ClipContainerTest, ContainedShapeReplacesTheFirst) {
    // The second diamond lies inside the first: the first adds nothing.
    PDFClipContainer c;
    c.AddClipPath(Polygon({{100, 300}, {200, 200}, {300, 300}, {200, 400}}));
    auto inner = Polygon({{150, 300}, {200, 250}, {250, 300}, {200, 350}});
    PDFShape* raw = inner.get();
    c.AddClipPath(std::move(inner));
    SimplifyOnPage(c);
    ASSERT_EQ(c.GetCount(), 1);
    // Pointer equality shows the inner diamond itself is kept and the outer one removed.
    EXPECT_EQ(c.GetAt(0), raw);
}

TEST(ClipContainerTest, DisjointPathsLeaveAnEmptyRegion) {
    PDFClipContainer c;
    c.AddClipPath(Rect(100, 100, 50, 50));
    c.AddClipPath(Rect(300, 300, 50, 50));
    SimplifyOnPage(c);
    // The two rectangles share no point, so no paths remain and the region is empty, unlike the
    // page-covering case.
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_TRUE(c.IsRegionEmpty());
}

TEST(ClipContainerTest, EvenOddRectangleTwiceEnclosesNothing) {
    PDFDocumentState doc;
    // The container is given the document state so the statistics event checked below can be read
    // from it.
    PDFClipContainer c(&doc);
    c.AddClipPath(ClipShape({5, F(100), F(100), F(200), F(100), 5, F(100), F(100), F(200), F(100)},
                            kPaintEvenOddFill));
    // Both rectangles stay in one shape as two segments; under even-odd the second cancels the
    // first.
    ASSERT_EQ(static_cast<const PDFShape*>(c.GetAt(0))->GetSegmentCount(), 2);
    SimplifyOnPage(c);
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_TRUE(c.IsRegionEmpty());
    // The case is counted exactly once in the document's statistics.
    EXPECT_EQ(doc.statistics.Get(model::events::kEvenOddClipOfOneRectangleTwice), 1);

    // The same two rectangles under the nonzero rule clip to the rectangle.
    PDFClipContainer nonzero;
    nonzero.AddClipPath(
        ClipShape({5, F(100), F(100), F(200), F(100), 5, F(100), F(100), F(200), F(100)}));
    SimplifyOnPage(nonzero);
    // Under nonzero the doubled rectangle still encloses its area, so one path stays and the
    // region is not empty.
    EXPECT_EQ(nonzero.GetCount(), 1);
    EXPECT_FALSE(nonzero.IsRegionEmpty());
}

TEST(ClipContainerTest, RectangleHoldingClipTextAddsNothing) {
    PDFClipContainer c;
    c.AddClipPath(Rect(50, 50, 400, 300));
    auto text = std::make_unique<PDFObjectDomain>();
    // The page size is in twips, width first.
    text->SetPageSize(12240, 15840);
    auto run = std::make_unique<PDFTextRun>();
    run->text = u"Clip";
    run->x = F(100);
    run->y = F(200);
    // The run's corners span 100–160 points in x and 190–210 in y, inside the 50–450 by 50–350
    // rectangle, so only the text domain remains.
    run->SetSourceCorners(
        {{{F(100), F(210)}, {F(160), F(210)}, {F(160), F(190)}, {F(100), F(190)}}});
    text->Add(std::move(run));
    PDFObjectDomain* raw = text.get();
    c.AddClipPath(std::move(text));
    SimplifyOnPage(c);
    ASSERT_EQ(c.GetCount(), 1);
    EXPECT_EQ(c.GetAt(0), raw);
    // 2000 twips is the run's left edge of 100 points × 20.
    EXPECT_EQ(raw->bounds.left, 2000);  // fitted to its text
}

TEST(ClipContainerTest, CloneIsEqualAndKeepsChains) {
    PDFClipContainer c;
    auto a = Rect(10, 10, 100, 100);
    auto b = Polygon({{0, 0}, {50, 0}, {25, 40}});
    // b is chained after a before both move into the container; the clone must rebuild this link
    // between its own copies.
    a->LinkNext(b.get());
    c.AddClipPath(std::move(a));
    c.AddClipPath(std::move(b));
    c.AddClipPath(Rect(20, 20, 30, 30));
    // Three paths give a capacity of four.
    EXPECT_EQ(c.GetCapacity(), 4);
    auto clone = c.Clone();
    ASSERT_NE(clone, nullptr);
    auto& copy = static_cast<PDFClipContainer&>(*clone);
    // The clone carries the same nonzero key and compares equal; a container with only the first
    // rectangle does not, and two empty containers do.
    EXPECT_EQ(copy.GetKey(), c.GetKey());
    EXPECT_NE(copy.GetKey(), 0u);
    EXPECT_TRUE(c.IsEqual(copy));
    ASSERT_EQ(copy.GetCount(), 3);
    // The link points at the clone's own second path, not at the original's.
    EXPECT_EQ(copy.GetAt(0)->GetNext(), copy.GetAt(1));

    PDFClipContainer other;
    other.AddClipPath(Rect(10, 10, 100, 100));
    EXPECT_FALSE(c.IsEqual(other));
    EXPECT_TRUE(PDFClipContainer().IsEqual(PDFClipContainer()));
}

TEST(ClipContainerTest, ContainerLivesWhileObjectsHoldIt) {
    PDFClipList list;
    // The list takes the container by shared pointer; the weak pointer shows when the last owner
    // lets go.
    auto container = std::make_shared<PDFClipContainer>();
    std::weak_ptr<PDFClipContainer> watch = container;
    PDFShape a;
    PDFShape b;
    a.SetClipContainer(container);
    b.SetClipContainer(container);
    list.Add(std::move(container));
    // Each object holding the container counts as one holder.
    EXPECT_EQ(list.GetHolderCount(0), 2);
    a.SetClipContainer(nullptr);
    // Compact returns how many containers it removed; one holder is left, so nothing goes.
    EXPECT_EQ(list.Compact(), 0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.GetAt(0)->removed);
    b.SetClipContainer(nullptr);
    // With no holders left the container is removed, and the expired weak pointer shows no owner
    // remains.
    EXPECT_EQ(list.Compact(), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(watch.expired());
}

TEST(ImageObjectTest, CornersCloneAndVisibleFill) {
    PDFImage image;
    // Places a 100 × 50 point image at 72, 72; corner 2 is the opposite corner at 172, 122.
    image.SetImageMatrix({F(100), 0, 0, F(50), F(72), F(72)});
    EXPECT_EQ(image.GetCorners()[2], (pdf::FixedPoint{F(172), F(122)}));
    EXPECT_EQ(image.Clone(), nullptr);  // no record yet
    // With no fill colour set (-1) the image still counts as visibly filled.
    EXPECT_TRUE(image.HasVisibleFill());
    EXPECT_EQ(image.fill_colour, -1);

    const pdf::FixedMatrix flip{pdf::kFixedOne, 0, 0, -pdf::kFixedOne, 0, F(792)};
    // The flip maps y to 792 − y and the result is in twips, so 72, 72 becomes 1440, 14400 and
    // 172, 122 becomes 3440, 13400.
    image.Transform(flip, 1.0);
    // The first corner is the image's bottom left.
    EXPECT_EQ(image.quad.p[0], (tPoint{1440, 14400}));
    EXPECT_EQ(image.quad.p[2], (tPoint{3440, 13400}));

    const tQuad around{{{F(70), F(70)}, {F(200), F(70)}, {F(200), F(200)}, {F(70), F(200)}}};
    // A quad two points wider on every side contains the image.
    EXPECT_TRUE(image.IsInsideQuad(around));
    const tQuad tight{{{F(72), F(72)}, {F(172), F(72)}, {F(172), F(122)}, {F(72), F(122)}}};
    EXPECT_FALSE(image.IsInsideQuad(tight));  // corners on the edge are outside

    PDF_IMAGE_DATA record;
    image.SetImageRecord(&record);
    // The clone shares the same record, whose count reads two after the clone.
    ImageRecordAddRef(&record);
    auto clone = image.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<PDFImage&>(*clone).GetImageRecord(), &record);
    EXPECT_EQ(record.references, 2);
    // A transparent record makes the image count as not visibly filled.
    record.transparent = true;
    EXPECT_FALSE(image.HasVisibleFill());
}

// Clips as cairo writes them: it adds a bounding rectangle of its own to
// the two diamonds drawn; the container ends with their intersection.
TEST(ClipContainerTest, ClipsDrawnByCairo) {
    // Skipped unless python3 and its cairo module are both available.
    if (!std::filesystem::exists("/usr/bin/python3") ||
        test::RunCommand({"/usr/bin/python3", "-c", "import cairo"}).exitCode != 0) {
        GTEST_SKIP() << "python3-cairo is not installed";
    }
    test::TempDir dir;
    const auto pdf_path = dir.path() / "clips.pdf";
    const std::string script = R"(
import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 612, 792)
c = cairo.Context(s)
c.move_to(100, 300); c.line_to(200, 200); c.line_to(300, 300); c.line_to(200, 400); c.close_path(); c.clip()
c.move_to(150, 300); c.line_to(250, 200); c.line_to(350, 300); c.line_to(250, 400); c.close_path(); c.clip()
c.rectangle(0, 0, 612, 792); c.set_source_rgb(1, 0, 0); c.fill()
s.finish()
)";
    // The script receives the output path as its only argument.
    auto run = test::RunCommand({"/usr/bin/python3", "-c", script, pdf_path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    pdf::Instance instance;
    auto doc = pdf::Document::Open(pdf_path);
    pdf::ElementList page = pdf::InterpretPage(doc->page(0));
    std::shared_ptr<const pdf::Clip> clip;
    // The last element that has a clip supplies it.
    for (const auto& e : page) {
        if (e->clip != nullptr) {
            clip = e->clip;
        }
    }
    ASSERT_NE(clip, nullptr);
    PDFClipContainer c;
    for (const auto& entry : clip->entries) {
        // Every clip entry must be a path; each becomes a shape with the path's own matrix, paint
        // op and a key from its CRC.
        ASSERT_EQ(entry->kind(), pdf::ElementKind::kPath);
        const auto& path = static_cast<const pdf::PathElement&>(*entry);
        auto shape = std::make_unique<PDFShape>();
        shape->matrix = path.matrix;
        shape->paint_op = path.paint_op;
        ASSERT_TRUE(AppendPathData(*shape, path.data));
        shape->path_key = path.crc32();
        c.AddClipPath(std::move(shape));
    }
    // At least the two diamonds arrive, alongside what cairo adds.
    ASSERT_GE(c.GetCount(), 2);
    const pdf::FixedMatrix flip{pdf::kFixedOne, 0, 0, -pdf::kFixedOne, 0, F(792)};
    // Maps y to 792 − y, then simplifies against the same page bounds as SimplifyOnPage.
    c.Transform(flip, 1.0);
    c.Simplify(0, 15840, 12240, 0, true);
    // Only the diamonds' overlap is left; its area is compared in square twips, 400 per square
    // point, within one square point.
    ASSERT_EQ(c.GetCount(), 1);
    EXPECT_FALSE(c.IsRegionEmpty());
    // The diamonds overlap in a square standing on its corner, with
    // diagonals of 150 points: 11250 square points.
    EXPECT_NEAR(Area(c.GetAt(0)), 11250.0 * 400.0, 400.0);
}

}  // namespace
}  // namespace orvel::model
