// A page whose one clip is a grid of many small squares (one sub-path each) over many small
// filled rectangles, as a page clipped by every glyph outline or every cell of a pattern
// is: the page of the clip tests, the conversion benchmark and a fuzz seed.
//
// The squares are 7 x 7 points at a pitch of 10 points across and down from (10, 10). The
// rectangles take turns: one wholly inside a square, one wholly in the gap beside it, one
// across the gap into the next square; `covering` triangles (drawn last) span the whole grid.
#pragma once

#include <cstdio>
#include <string>

namespace orvel::test {

struct ClipGridPage {
    int columns = 60;
    int rows = 50;      // columns x rows sub-paths
    int shapes = 3000;  // small rectangles, by turns inside, outside and across
    int covering = 0;   // triangles over the whole grid
    // Text inside the clip and after it.
    bool with_text = true;

    int Subpaths() const { return columns * rows; }
    int Inside() const { return (shapes + 2) / 3; }
    int Outside() const { return (shapes + 1) / 3; }
    int Across() const { return shapes / 3; }

    // The content stream (text in /F1).
    std::string Content() const {
        std::string s = "q\n";
        char buffer[96];
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                std::snprintf(buffer, sizeof buffer, "%d %d 7 7 re\n", 10 + 10 * c, 10 + 10 * r);
                s += buffer;
            }
        }
        s += "W n\n";
        const int cells = columns * rows;
        for (int i = 0; i < shapes; ++i) {
            const int cell = (i / 3) % cells;
            const int x = 10 + 10 * (cell % columns);
            const int y = 10 + 10 * (cell / columns);
            std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f rg ", (i % 7) / 7.0,
                          (i % 5) / 5.0, (i % 3) / 3.0);
            s += buffer;
            switch (i % 3) {
                case 0:  // inside its square
                    std::snprintf(buffer, sizeof buffer, "%d %d 3 3 re f\n", x + 2, y + 2);
                    break;
                case 1:  // in the gap to the right of it
                    std::snprintf(buffer, sizeof buffer, "%d.25 %d 2.5 5 re f\n", x + 7, y + 1);
                    break;
                default:  // across the gap into the next square
                    std::snprintf(buffer, sizeof buffer, "%d %d 8 3 re f\n", x + 4, y + 2);
                    break;
            }
            s += buffer;
        }
        for (int i = 0; i < covering; ++i) {
            // A triangle (no rectangle: the clip pass has nothing cheaper than clipping it).
            std::snprintf(buffer, sizeof buffer, "%.2f g 5 5 m %d 5 l 5 %d l h f\n",
                          (i % 10) / 10.0, 20 * columns + 20, 20 * rows + 20);
            s += buffer;
        }
        if (with_text)
            s += "BT /F1 12 Tf 20 30 Td (Text under a clip of many squares) Tj ET\n";
        s += "Q\n";
        if (with_text)
            s += "BT /F1 12 Tf 20 760 Td (Text after the clip) Tj ET\n";
        return s;
    }
};

}  // namespace orvel::test
