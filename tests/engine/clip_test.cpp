// Clip import on element trees made by hand (clip kinds a content stream cannot make),
// and the page-level clip merge and crop steps.
#include <memory>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/objects/clip_container.h"
#include "model/statistics_keys.h"

namespace orvel::engine::testing {
namespace {

std::shared_ptr<pdf::PathElement> RectPath(int x, int y, int w, int h, int paint) {
    auto path = std::make_shared<pdf::PathElement>();
    path->paint_op = paint;
    path->data = {pdf::kPathRect, F(x), F(y), F(w), F(h)};
    return path;
}

std::shared_ptr<pdf::Clip> ClipOf(std::vector<std::shared_ptr<const pdf::Element>> entries) {
    auto clip = std::make_shared<pdf::Clip>();
    clip->entries = std::move(entries);
    return clip;
}

class ClipTest : public EngineTest {};

// Each case is imported twice, alone and under an inherited clip; a case with a count gets a new
// container holding its paths plus one for the inherited clip, while any other case leaves the
// shape with whatever clip the walk passed in.
TEST_F(ClipTest, ClipKindsOfAnElement) {
    auto group = std::make_shared<pdf::GroupElement>();
    auto empty_text = std::make_shared<pdf::TextElement>();
    empty_text->runs.emplace_back();  // a run without characters gives no text run
    auto container = std::make_shared<pdf::ContainerElement>();
    container->content = {RectPath(0, 0, 50, 50, pdf::kPaintFill),
                          RectPath(10, 10, 50, 50, pdf::kPaintFill)};
    auto bad_container = std::make_shared<pdf::ContainerElement>();
    bad_container->content = {RectPath(0, 0, 50, 50, pdf::kPaintFill), group};

    struct Case {
        const char* name;
        std::shared_ptr<pdf::Clip> clip;
        int paths;  // -1: no container of its own
    } cases[] = {
        {"one path", ClipOf({RectPath(0, 0, 100, 100, pdf::kPaintFill)}), 1},
        {"group", ClipOf({group}), -1},
        {"path and group", ClipOf({RectPath(0, 0, 100, 100, pdf::kPaintFill), group}), -1},
        {"text without runs", ClipOf({empty_text}), -1},
        {"container of paths", ClipOf({container}), 2},
        {"container holding a group", ClipOf({bad_container}), -1},
        {"no entries", ClipOf({}), -1},
    };
    // The inherited container holds one empty shape, so it adds exactly one to the count whenever
    // it is passed in; for "container of paths" that gives 2 + 1 = 3.
    auto inherited = std::make_shared<model::PDFClipContainer>(&doc_.State());
    inherited->AddClipPath(std::make_unique<model::PDFShape>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool with_inherited : {false, true}) {
            // Dropping the page model before each import leaves the one imported rectangle as the
            // only shape, which is what the size check below relies on.
            doc_.ReleasePageModel();
            auto element = RectPath(20, 20, 10, 10, pdf::kPaintFill);
            element->clip = c.clip;
            WalkState walk;
            if (with_inherited)
                walk.clip = inherited;
            doc_.ImportContent({element}, walk);
            auto shapes = Shapes(Page());
            ASSERT_EQ(shapes.size(), 1u);
            const auto& got = shapes[0]->GetClipContainer();
            if (c.paths < 0) {
                EXPECT_EQ(got, walk.clip);  // the inherited clip only
            } else {
                ASSERT_NE(got, nullptr);
                EXPECT_NE(got, inherited);
                EXPECT_EQ(got->GetCount(), c.paths + (with_inherited ? 1 : 0));
            }
        }
    }
}

// Three elements share one clip object, so importing them in a row must make a single container:
// one entry in the clip list and one made event.
TEST_F(ClipTest, ConsecutiveElementsReuseTheContainer) {
    auto clip = ClipOf({RectPath(0, 0, 100, 100, pdf::kPaintFill)});
    pdf::ElementList elements;
    for (int i = 0; i < 3; ++i) {
        auto e = RectPath(10 * i, 0, 5, 5, pdf::kPaintFill);
        e->clip = clip;
        elements.push_back(e);
    }
    doc_.ImportContent(elements, WalkState{});
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->GetClipContainer(), shapes[2]->GetClipContainer());
    EXPECT_EQ(doc_.GetClipList().GetCount(), 1);
    EXPECT_EQ(doc_.Statistics().Get(model::events::kClipContainerMade), 1);
}

TEST_F(ClipTest, MergeDropsPageCoveringClipsAndCropRemovesOutsiders) {
    ASSERT_TRUE(
        WalkContent("q 0 0 612 792 re W n 10 10 10 10 re f Q "
                    "q 100 100 m 300 100 l 200 300 l h W n 150 150 20 20 re f Q "
                    "400 400 10 10 re f"));
    // Each q ... W n block leaves one clip: the page-sized rectangle first, then the triangle.
    ASSERT_EQ(doc_.GetClipList().GetCount(), 2);
    // Into page space, as the page loader does before it merges.
    Page().TransformChildren(doc_.GetPageFlipMatrix());
    doc_.GetClipList().TransformAll(doc_.GetPageFlipMatrix(), doc_.State().page_scale);
    doc_.MergePageClips();
    // The first clip is exactly the page, so the merge empties it; the triangle keeps its one
    // path.
    EXPECT_EQ(doc_.GetClipList().GetAt(0)->GetCount(), 0);
    EXPECT_EQ(doc_.GetClipList().GetAt(1)->GetCount(), 1);

    // Crop to (0, 0)-(200, 200) of user space.
    doc_.ApplyCropRect(0, 0, F(200), F(200), doc_.GetPageMatrix());
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->bounds.left, 200);                // 10 points in twips
    // The rectangle's top edge is at y = 20 in user space, yet its bottom sits at (792 - 10) * 20
    // = 15640, since the flip measures y down from the top.
    EXPECT_EQ(shapes[0]->bounds.bottom, (792 - 10) * 20);  // y down from the top
    EXPECT_EQ(shapes[1]->bounds.left, 150 * 20);
}

}  // namespace
}  // namespace orvel::engine::testing
