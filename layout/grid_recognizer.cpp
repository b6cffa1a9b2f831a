// The recognizer object, its tolerances and the driver that runs every step
// of one page's recognition in order.
#include <algorithm>
#include <cmath>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {

// Grows `a` to the bounding box of both; the colour and ids of `a` are untouched.
void UniteBounds(tGridLine& a, const tGridLine& b) {
    a.top = std::min(a.top, b.top);
    a.left = std::min(a.left, b.left);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
}

void AppendIds(tGridLine& a, const tGridLine& b) {
    a.sourceIds.insert(a.sourceIds.end(), b.sourceIds.begin(), b.sourceIds.end());
}

// Adds each id of `b` not yet in `a`, in order, so an id repeated within `b` is added once. Each
// test scans `a`, so the cost grows with the product of both sizes.
void AppendNewIds(tGridLine& a, const tGridLine& b) {
    for (int32_t id : b.sourceIds) {
        if (std::find(a.sourceIds.begin(), a.sourceIds.end(), id) == a.sourceIds.end()) {
            a.sourceIds.push_back(id);
        }
    }
}

// Adds a line's ids to a plain id list, such as the stray ids, keeping duplicates.
void AppendIds(std::vector<int32_t>& out, const tGridLine& line) {
    out.insert(out.end(), line.sourceIds.begin(), line.sourceIds.end());
}

const char* GridCounterName(GridCounter counter) {
    switch (counter) {
        case GridCounter::GridWhiteLinesDropped:
            return "GridWhiteLinesDropped";
        case GridCounter::GridEmptyAverages:
            return "GridEmptyAverages";
        case GridCounter::GridThickHorizontalsDropped:
            return "GridThickHorizontalsDropped";
        case GridCounter::GridThickVerticalsDropped:
            return "GridThickVerticalsDropped";
        case GridCounter::GridTinyLinesDropped:
            return "GridTinyLinesDropped";
        case GridCounter::GridLinesAboveDropped:
            return "GridLinesAboveDropped";
        case GridCounter::GridLinesAboveDroppedStrict:
            return "GridLinesAboveDroppedStrict";
        case GridCounter::GridShortHorizontalSegments:
            return "GridShortHorizontalSegments";
        case GridCounter::GridVerticalMergeChecks:
            return "GridVerticalMergeChecks";
        case GridCounter::GridTablesSplit:
            return "GridTablesSplit";
        case GridCounter::GridFrameLinesAdded:
            return "GridFrameLinesAdded";
        case GridCounter::GridSmallCrossingRectangles:
            return "GridSmallCrossingRectangles";
        case GridCounter::GridCellGridsRejected:
            return "GridCellGridsRejected";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Divides by the scale and rounds half up for positive values: 50 twips give 25 at scale 2 and 100
// at scale 0.5. A zero, negative, NaN or infinite scale counts as 1.
int32_t ScaleTolerance(double twips, double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale))
        scale = 1.0;
    return static_cast<int32_t>(twips / scale + 0.5);
}

GridTolerances GridTolerances::Scaled(double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale))
        scale = 1.0;
    // Each tolerance starts from its default-constructed value and is scaled, so repeated calls
    // never compound; gridScale keeps the sanitized scale.
    const GridTolerances base;
    GridTolerances t;
    t.gridScale = scale;
    t.lineJoinTolerance = ScaleTolerance(base.lineJoinTolerance, scale);
    t.crossingReachTolerance = ScaleTolerance(base.crossingReachTolerance, scale);
    t.crossingOverhangTolerance = ScaleTolerance(base.crossingOverhangTolerance, scale);
    t.horizontalCrossingMinLength = ScaleTolerance(base.horizontalCrossingMinLength, scale);
    t.verticalCrossingMinLength = ScaleTolerance(base.verticalCrossingMinLength, scale);
    t.smallCellLimit = ScaleTolerance(base.smallCellLimit, scale);
    t.rowMatchTolerance = ScaleTolerance(kRowMatchTwips, scale);
    return t;
}

namespace {

// Coordinates far outside any page are held at +-2^24 twips (about 300 m), and
// colour components at -1..255, so that no width, sum or colour value of a
// later step can overflow. Lines anywhere near a page keep their values.
constexpr int32_t kCoordinateLimit = 1 << 24;

void ClampLines(tGridLines& lines) {
    auto coordinate = [](int32_t& v) { v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit); };
    auto component = [](int32_t& v) { v = std::clamp(v, -1, 255); };
    for (tGridLine& l : lines) {
        coordinate(l.top);
        coordinate(l.left);
        coordinate(l.right);
        coordinate(l.bottom);
        component(l.red);
        component(l.green);
        component(l.blue);
    }
}

}  // namespace

void TableGridRecognizer::Count(GridCounter counter, int by) {
    if (counters_ != nullptr)
        counters_->Increment(counter, by);
}

// The grids are owned here and Reset does not release them, so a returned pointer stays valid for
// the recognizer's lifetime.
tCellGrid* TableGridRecognizer::NewGrid() {
    ownedGrids_.push_back(std::make_unique<tCellGrid>());
    return ownedGrids_.back().get();
}

int32_t TableGridRecognizer::ScaleTolerances(double scale) {
    // Replaces every tolerance, including the join tolerance that GroupHorizontalLines overwrites,
    // so each recognition starts from the scaled defaults.
    tolerances_ = GridTolerances::Scaled(scale);
    return 0;
}

// Clears the per-page lists and the status; tolerances, page size, counter sink and owned grids
// are left as they are.
int32_t TableGridRecognizer::Reset() {
    lines.clear();
    pieces.clear();
    gridLineIds.clear();
    strayLineIds.clear();
    horizontalCuts.clear();
    verticalCuts.clear();
    regions.clear();
    groups.clear();
    horizontals.clear();
    verticals.clear();
    tables.clear();
    tableRecords.clear();
    cellFrames.clear();
    // A second recognition on the same object starts from nothing either; the
    // grids themselves stay alive until the recognizer is destroyed.
    outsideLineIds.clear();
    cellGrid = nullptr;
    status = 0;
    return 0;
}

bool TableGridRecognizer::Recognize(const tGridLines& input, int32_t width, int32_t height,
                                    double scale, GridCounterSink* counters) {
    // The sink is stored first so that every later step can count.
    counters_ = counters;
    pageWidth = width;
    pageHeight = height;
    ScaleTolerances(scale);
    Reset();
    lines = input;
    // Clamping comes before every other step, so the limits the later arithmetic relies on hold
    // for all lines.
    ClampLines(lines);
    DropWhiteLines(lines);

    std::vector<tLineColourGroup> colours;
    CollectColourGroups(colours, lines);
    // More than eight distinct colours end recognition, with the status left at 0.
    if (colours.size() > 8)
        return false;

    // The split keeps this order, so each orientation list starts out sorted top then left.
    std::stable_sort(lines.begin(), lines.end(), ByTopLeft);
    SplitByOrientation(lines);
    DropThickLines(horizontals, verticals);
    MergePieces();
    if (horizontals.empty() || verticals.empty())
        return false;

    // Re-sorted because MergePieces appends leftover pieces to both lists; verticals go left then
    // top for the column steps.
    std::stable_sort(horizontals.begin(), horizontals.end(), ByTopLeft);
    std::stable_sort(verticals.begin(), verticals.end(), ByLeftTop);
    SnapColumnLines(verticals);
    SnapColumnLines(verticals);
    SnapRowLines(horizontals);
    FilterLineColours(horizontals, true);
    FilterLineColours(verticals, false);
    if (!horizontals.empty())
        GroupHorizontalLines();
    if (!verticals.empty())
        GroupVerticalLines();

    std::vector<int32_t> a;
    std::vector<int32_t> b;
    // `a` and `b` run parallel to the lists they come from; `a` is collected again after the
    // horizontal drop, so the vertical limit uses only the surviving horizontals.
    CollectThicknesses(horizontals, a, 4);
    CollectThicknesses(verticals, b, 5);
    if (!horizontals.empty())
        DropThickHorizontals(horizontals, a, b);
    a.clear();
    CollectThicknesses(horizontals, a, 4);
    if (!verticals.empty())
        DropThickVerticals(verticals, a, b);

    // Fewer than two lines of either orientation gives status 3 and no tables.
    if (horizontals.size() >= 2 && verticals.size() >= 2) {
        MergeTwinLines();
        MergeStackedLines();
        DropTinyLines(horizontals);
        DropTinyLines(verticals);
        // Both builds run from the same lines; only the build whose areas go
        // on contributes its stray lines, so no line is both stray and part of
        // a table.
        const std::vector<tGridRect> page{tGridRect{0, 0, pageWidth, pageHeight}};
        // The stray ids are saved so that the horizontal-first build starts from the same ones as
        // the vertical-first build.
        const std::vector<int32_t> strayBefore = strayLineIds;
        BuildGridsVerticalFirst(page);
        std::vector<tGridGroup> verticalFirst = std::move(groups);
        std::vector<int32_t> verticalStray = std::move(strayLineIds);
        groups.clear();
        strayLineIds = strayBefore;
        BuildGridsHorizontalFirst(page);
        std::vector<tGridGroup> horizontalFirst = std::move(groups);
        groups.clear();
        // A tie goes to the vertical-first build; the horizontal-first build wins only with
        // strictly more groups, and its stray ids are already in place.
        if (verticalFirst.size() >= horizontalFirst.size()) {
            groups = std::move(verticalFirst);
            strayLineIds = std::move(verticalStray);
        } else {
            groups = std::move(horizontalFirst);
        }
        if (groups.empty()) {
            status = 3;
            return false;
        }
        BuildTables(groups);
    } else {
        status = 3;
    }
    // True exactly when BuildTables produced at least one table.
    return !tables.empty();
}

}  // namespace orvel::layout
