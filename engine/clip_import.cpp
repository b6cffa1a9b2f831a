// Clip import: the clip of each content element becomes a clip container (the clips
// inherited from the enclosing forms, then the element's own clip paths and clip text),
// and equal containers of a page are shared through the document's clip list. Also the
// page-level clip and crop steps, and the compaction of rectangles drawn as lines.
#include <algorithm>
#include <array>
#include <exception>
#include <span>

#include "engine/page_builder.h"
#include "layout/page_passes.h"
#include "model/geometry.h"
#include "model/objects/shape.h"
#include "model/statistics_keys.h"
#include "platform/pdf/error.h"

namespace orvel::engine {

using model::PDFClipContainer;
using model::PDFGraphicState;

namespace {

// Operand count of a path op; -1 for an unknown op.
int OperandCount(int32_t op) {
    switch (op) {
        case pdf::kPathMoveTo:
        case pdf::kPathLineTo:
            return 2;
        case pdf::kPathCurveTo:
            return 6;
        case pdf::kPathCurveToV:
        case pdf::kPathCurveToY:
        case pdf::kPathRect:
            return 4;
        case pdf::kPathClosePath:
            return 0;
        default:
            return -1;
    }
}

// Accepts the four corners in either order, first edge horizontal or first edge vertical. For
// example, (0,0),(10,0),(10,5),(0,5) passes the first test: y 0=0, x 10=10, y 5=5 and x 0=0. Four
// equal points pass as well.
bool IsAxisRectangle(const std::array<std::array<int32_t, 2>, 4>& p) {
    return (p[0][1] == p[1][1] && p[1][0] == p[2][0] && p[2][1] == p[3][1] && p[3][0] == p[0][0]) ||
           (p[0][0] == p[1][0] && p[1][1] == p[2][1] && p[2][0] == p[3][0] && p[3][1] == p[0][1]);
}

// One pass over the ops; true when it replaced a figure (the caller scans again).
bool CompactOnce(std::vector<int32_t>& ops) {
    std::array<std::array<int32_t, 2>, 4> points{};
    int count = 0;
    // Offset of the latest move op. A replacement truncates the ops here, so the subpaths before
    // it are kept unchanged.
    std::size_t figure = 0;
    std::size_t i = 0;
    while (i < ops.size()) {
        const int32_t op = ops[i];
        const int n = OperandCount(op);
        // An unknown op or one cut short leaves no way to find where later ops start, so the whole
        // path is left as it is.
        if (n < 0 || i + 1 + static_cast<std::size_t>(n) > ops.size()) {
            return false;
        }
        if (op == pdf::kPathMoveTo) {
            figure = i;
            points[0] = {ops[i + 1], ops[i + 2]};
            count = 1;
        } else if (op == pdf::kPathLineTo && count >= 1 && count < 4) {
            points[count++] = {ops[i + 1], ops[i + 2]};
        } else {
            count = 0;
        }
        i += 1 + static_cast<std::size_t>(n);
        if (count != 4) {
            continue;
        }
        if (!IsAxisRectangle(points)) {
            count = 0;
            continue;
        }
        // Example: m 0 0, l 10 0, l 10 5, l 0 5, h. After four points j points at h, which is
        // skipped, and j reaches the end. The figure then becomes re 0 0 10 5.
        std::size_t j = i;
        if (j + 2 < ops.size() && ops[j] == pdf::kPathLineTo && ops[j + 1] == points[0][0] &&
            ops[j + 2] == points[0][1]) {
            j += 3;
        }
        if (j < ops.size() && ops[j] == pdf::kPathClosePath) {
            j += 1;
        }
        if (j != ops.size()) {
            return false;  // more follows the rectangle: the path stays as it is
        }
        // The box spans the corners whichever corner the figure started from, so width and height
        // come out non-negative.
        int32_t min_x = points[0][0], max_x = points[0][0];
        int32_t min_y = points[0][1], max_y = points[0][1];
        for (const auto& p : points) {
            min_x = std::min(min_x, p[0]);
            max_x = std::max(max_x, p[0]);
            min_y = std::min(min_y, p[1]);
            max_y = std::max(max_y, p[1]);
        }
        ops.resize(figure);
        ops.insert(ops.end(), {pdf::kPathRect, min_x, min_y, max_x - min_x, max_y - min_y});
        return true;
    }
    return false;
}

}  // namespace

// A figure of at least 12 ints (a move plus three lines) becomes 5, which is why the loop cannot
// run forever.
void CompactRectanglePath(std::vector<int32_t>& ops) {
    // Each replacement shortens the ops, so this ends.
    while (CompactOnce(ops)) {
    }
}

// Returns the container to use for clipping: null for an empty or missing one, else an equal
// container already on the page, else this one after it is added. Returning the existing one lets
// elements with the same clip point at one object.
std::shared_ptr<PDFClipContainer> PageBuilder::ShareClipContainer(
    std::shared_ptr<PDFClipContainer> container) {
    if (!container || container->GetCount() == 0) {
        return nullptr;
    }
    // Searches from the newest container back, since neighbouring elements most often repeat the
    // latest clip.
    for (int i = page_.clips.GetCount() - 1; i >= 0; --i) {
        const auto& existing = page_.clips.GetAt(i);
        if (existing && existing->IsEqual(*container)) {
            Count("clip container shared");
            return existing;
        }
    }
    try {
        page_.clips.Add(container);
    } catch (const std::bad_alloc&) {
        Count("clip container dropped: no memory");
        return nullptr;
    }
    // Only containers actually added to the page are counted; a shared hit is not.
    ++page_.clip_count;
    Count(model::events::kClipContainerMade);
    return container;
}

namespace {

// A container holding clones of the inherited clip paths; null when one cannot be made.
std::shared_ptr<PDFClipContainer> StartContainer(model::PDFDocumentState* state,
                                                 const std::shared_ptr<PDFClipContainer>& inherited,
                                                 int more) {
    // Each inherited path is cloned, so the new container holds its own copies. Room is reserved
    // for the inherited paths plus `more` new ones.
    auto container = std::make_shared<PDFClipContainer>(state);
    const int count = inherited ? inherited->GetCount() : 0;
    container->Reserve(count + more);
    for (int i = 0; i < count; ++i) {
        const model::PDFObject* path = inherited->GetAt(i);
        std::unique_ptr<model::PDFObject> clone = path ? path->Clone() : nullptr;
        // A null inherited path, or one that fails to clone or add, fails the whole container, so
        // no clip is made with an inherited path missing.
        if (!clone || !container->AddClipPath(std::move(clone))) {
            return nullptr;
        }
    }
    return container;
}

}  // namespace

bool PageBuilder::AddPathClip(PDFClipContainer& container, const pdf::PathElement& path,
                              const FixedMatrix& matrix) {
    // A clip path only has an outline: the colours and line style in force where it was
    // set mean nothing for it, and left in they would keep equal clips from comparing
    // equal (producers set the next fill colour before they restate the clip).
    const PDFGraphicState state;
    std::unique_ptr<model::PDFShape> shape =
        BuildShape(path, matrix, state, pdf::kFixedOne, pdf::kFixedOne, false, model::kBlendNormal);
    if (!shape) {
        Count("path clip failed");
        return false;
    }
    // When GetRectangle finds the shape to be a rectangle, even-odd and nonzero fill cover the
    // same area. The rule is therefore switched to a plain fill, and the stroke bit is kept. Other
    // even-odd clips keep their rule and are only counted.
    if ((shape->paint_op & model::kPaintEvenOddFill) != 0) {
        model::tQuad quad;
        if (shape->GetRectangle(&quad, false)) {
            shape->paint_op = (shape->paint_op & model::kPaintStroke) | model::kPaintFill;
        } else {
            Count("even-odd clip");
        }
    }
    if (!container.AddClipPath(std::move(shape))) {
        Count("path clip failed");
        return false;
    }
    return true;
}

bool PageBuilder::AddTextClip(PDFClipContainer& container, const pdf::TextElement& text,
                              const FixedMatrix& matrix) {
    // The text is imported into a domain of its own that shares the page's context, scale and
    // size. The resulting runs become one clip path instead of page content.
    auto domain = std::make_unique<model::PDFObjectDomain>();
    domain->SetContext(page_.domain.GetContext());
    const model::tRect area{0, 0, page_.domain.GetPageWidth(), page_.domain.GetPageHeight()};
    domain->SetPageGeometry(&area, area.right, area.bottom, page_.domain.GetScale());
    // Clip text is drawn in a clipping render mode and often in no colour at all: it is
    // imported with the default state, or it could never give a run.
    WalkState walk;
    walk.matrix = matrix;
    ImportText(domain.get(), text, matrix, walk, true);
    // Text that produced no run cannot clip anything, so it fails the clip.
    if (domain->GetCount() == 0) {
        Count("text clip without runs");
        return false;
    }
    if (!container.AddClipPath(std::move(domain))) {
        Count("text clip failed");
        return false;
    }
    return true;
}

// Builds a fill-only shape from the four corners (x0,y0),(x1,y0),(x1,y1),(x0,y1), given in the
// coordinates of `matrix`.
bool PageBuilder::AddRectClip(PDFClipContainer& container, Fixed x0, Fixed y0, Fixed x1, Fixed y1,
                              const FixedMatrix& matrix) {
    auto shape = std::make_unique<model::PDFShape>();
    shape->paint_op = model::kPaintFill;
    shape->SetGraphicState(nullptr, pdf::kFixedOne / 4, pdf::kFixedOne);
    shape->fill_colour = 192;
    shape->stroke_colour = -1;
    shape->matrix = matrix;
    if (!shape->AddSegment(model::tPathSegment::Rect({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}))) {
        return false;
    }
    return container.AddClipPath(std::move(shape));
}

// Adds one clip path per text or path entry, and raises *expected by one for each entry that
// should add one. The caller compares *expected with the container's count to detect entries that
// added nothing. Any failed add stops at once with false.
bool PageBuilder::AddClipEntries(PDFClipContainer& container,
                                 const std::vector<std::shared_ptr<const pdf::Element>>& entries,
                                 const FixedMatrix& matrix, int* expected, bool* has_text) {
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        const FixedMatrix m = CombineElementMatrix(*entry, matrix);
        // Every non-null entry is counted first. A container entry takes its count back at 240,
        // since only its contents add paths. For example, [path, container{text, path}] expects 3
        // paths.
        ++*expected;
        switch (entry->kind()) {
            case pdf::ElementKind::kText:
                if (has_text)
                    *has_text = true;
                Count("text clip");
                if (!AddTextClip(container, *entry->as<pdf::TextElement>(), m))
                    return false;
                break;
            case pdf::ElementKind::kPath:
                if (!AddPathClip(container, *entry->as<pdf::PathElement>(), m))
                    return false;
                break;
            case pdf::ElementKind::kContainer: {
                --*expected;
                Count("container clip");
                const auto& content = entry->as<pdf::ContainerElement>()->content;
                std::vector<std::shared_ptr<const pdf::Element>> inner(content.begin(),
                                                                       content.end());
                // Inside a container every element must be text, a path or a container.
                for (const auto& e : inner) {
                    // Null inner entries pass this check and are skipped by the recursive call.
                    if (e && e->kind() != pdf::ElementKind::kText &&
                        e->kind() != pdf::ElementKind::kPath &&
                        e->kind() != pdf::ElementKind::kContainer) {
                        Count("container clip failed");
                        return false;
                    }
                }
                // The recursive call counts into the same *expected and *has_text, so nesting
                // depth does not matter to the caller's check.
                if (!AddClipEntries(container, inner, matrix, expected, has_text))
                    return false;
                break;
            }
            default:
                // Adds nothing, so the count check of the caller fails.
                Count("clip element kind unsupported");
                break;
        }
    }
    return true;
}

// Builds the clip of one element: the inherited clip paths first, then its own entries. The result
// is shared through ShareClipContainer. Null means either that the element has no clip or that its
// clip could not be made. *has_text tells whether any entry was text.
std::shared_ptr<PDFClipContainer> PageBuilder::BuildElementClip(
    const pdf::Element& element, const FixedMatrix& matrix,
    const std::shared_ptr<PDFClipContainer>& inherited, bool* has_text) {
    if (has_text)
        *has_text = false;
    if (!element.clip || element.clip->entries.empty()) {
        return nullptr;
    }
    try {
        auto container =
            StartContainer(&state_, inherited, static_cast<int>(element.clip->entries.size()));
        if (!container) {
            Count("clip failed");
            return nullptr;
        }
        // The inherited paths are already in the container, so counting starts from them. At the
        // end the container must hold exactly those plus one path per counted entry.
        int expected = container->GetCount();
        if (!AddClipEntries(*container, element.clip->entries, matrix, &expected, has_text)) {
            Count("clip failed");
            return nullptr;
        }
        // An entry of an unsupported kind adds nothing but was counted, so it lands here. The
        // whole clip is dropped rather than clipping with fewer paths than the element had.
        if (container->GetCount() != expected) {
            Count("clip count mismatch");
            return nullptr;
        }
        return ShareClipContainer(std::move(container));
    } catch (const std::exception&) {
        Count("clip failed");
        return nullptr;
    }
}

// Like BuildElementClip, but adds a single rectangle on top of the inherited clip paths.
std::shared_ptr<PDFClipContainer> PageBuilder::BuildRectClip(
    Fixed x0, Fixed y0, Fixed x1, Fixed y1, const FixedMatrix& matrix,
    const std::shared_ptr<PDFClipContainer>& inherited) {
    try {
        auto container = StartContainer(&state_, inherited, 1);
        if (!container || !AddRectClip(*container, x0, y0, x1, y1, matrix)) {
            Count("rectangle clip failed");
            return nullptr;
        }
        return ShareClipContainer(std::move(container));
    } catch (const std::exception&) {
        Count("rectangle clip failed");
        return nullptr;
    }
}

std::shared_ptr<PDFClipContainer> PageBuilder::BuildPathClip(
    const pdf::PathElement& path, const FixedMatrix& matrix,
    const std::shared_ptr<PDFClipContainer>& inherited) {
    try {
        auto container = StartContainer(&state_, inherited, 1);
        if (!container) {
            Count("path clip failed");
            return nullptr;
        }
        const int expected = container->GetCount() + 1;
        // The result of AddPathClip is not checked directly. A failed add leaves the count one
        // short, and the next check catches it.
        AddPathClip(*container, path, CombineElementMatrix(path, matrix));
        if (container->GetCount() != expected) {
            Count("path clip count mismatch");
            return nullptr;
        }
        return ShareClipContainer(std::move(container));
    } catch (const std::exception&) {
        Count("path clip failed");
        return nullptr;
    }
}

// Removes page objects outside the rectangle instead of building a clip container. The corners are
// mapped through the element matrix and the page matrix into twips. Because the page matrix may
// flip an axis, min and max rebuild the box; for example, ay=1000 and by=200 give bottom 200 and
// top 1000.
void PageBuilder::ApplyCropRect(Fixed x0, Fixed y0, Fixed x1, Fixed y1, const FixedMatrix& matrix) {
    const FixedMatrix to_page = pdf::FixedMatrixConcat(state_.page_matrix, matrix);
    const pdf::FixedPoint a = pdf::FixedMatrixTransform(to_page, {x0, y0});
    const pdf::FixedPoint b = pdf::FixedMatrixTransform(to_page, {x1, y1});
    const double scale = state_.page_scale;
    const int32_t ax = model::FixedToTwips(a.h, scale);
    const int32_t ay = model::FixedToTwips(a.v, scale);
    const int32_t bx = model::FixedToTwips(b.h, scale);
    const int32_t by = model::FixedToTwips(b.v, scale);
    layout::RemoveObjectsOutsideRect(page_.domain, std::min(ax, bx), std::min(ay, by),
                                     std::max(ax, bx), std::max(ay, by));
}

// Runs after all clip containers of the page exist. It maps the page box into twips and lets each
// shared container simplify its paths against that box. Containers that still hold more than one
// path are counted.
void PageBuilder::MergePageClips() {
    const pdf::FixedPoint a =
        pdf::FixedMatrixTransform(state_.page_matrix, {page_.box.left, page_.box.bottom});
    const pdf::FixedPoint b =
        pdf::FixedMatrixTransform(state_.page_matrix, {page_.box.right, page_.box.top});
    const double scale = state_.page_scale;
    const int32_t left = model::FixedToTwips(a.h, scale);
    const int32_t bottom = model::FixedToTwips(a.v, scale);
    const int32_t right = model::FixedToTwips(b.h, scale);
    const int32_t top = model::FixedToTwips(b.v, scale);
    for (int i = 0; i < page_.clips.GetCount(); ++i) {
        const auto& container = page_.clips.GetAt(i);
        if (!container)
            continue;
        container->Simplify(left, bottom, right, top, true);
        if (container->GetCount() > 1) {
            Count("clip left with several paths");
        }
    }
}

}  // namespace orvel::engine
