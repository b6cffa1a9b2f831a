// Event counters of the line-grid recognizer. The recognizer only increments
// them; they never change a result. The document's statistics block provides
// the sink; without one nothing is counted.
#pragma once

namespace orvel::layout {

enum class GridCounter {
    GridWhiteLinesDropped,
    GridEmptyAverages,
    GridThickHorizontalsDropped,
    GridThickVerticalsDropped,
    GridTinyLinesDropped,
    GridLinesAboveDropped,
    GridLinesAboveDroppedStrict,
    GridShortHorizontalSegments,
    GridVerticalMergeChecks,
    GridTablesSplit,
    GridFrameLinesAdded,
    GridSmallCrossingRectangles,
    GridCellGridsRejected,
};

inline constexpr int kGridCounterCount = 13;

// The event's name, as the statistics block lists it.
const char* GridCounterName(GridCounter counter);

class GridCounterSink {
public:
    virtual ~GridCounterSink() = default;
    virtual void Increment(GridCounter counter, int by) = 0;
};

}  // namespace orvel::layout
