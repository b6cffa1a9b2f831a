// A letter-size page of many small fills under a few luminosity soft masks, as drawing
// programs write shaded artwork: each mask a group of grey bands (each band under its own
// clip) read through a PostScript calculator transfer function, and each fill inside three
// saved states and two rectangle clips far larger than itself, the page and the rows of its
// mask. The page of the soft-mask tests and the page-image benchmark.
//
// The fills lie in a grid of `columns` cells across, rows of 10 points from the top; the
// rows of one mask follow those of the mask before, 4 points apart. Mask k's bands run
// across the page, darker to the right, to black at the right edge for the last mask.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "tests/support/pdf_fixture.h"

namespace orvel::test {

struct MaskedClipsPage {
    int masks = 14;
    int fills = 3500;  // over all masks, by turns
    int bands = 48;    // grey bands of each mask's group
    int columns = 50;

    int FillsOf(int mask) const { return fills / masks + (mask < fills % masks ? 1 : 0); }
    int Rows(int mask) const { return (FillsOf(mask) + columns - 1) / columns; }
    // The transfer function of every mask: 1 - (1 - x)^2, brighter in the middle greys.
    static constexpr const char* kTransfer = "{ 1 exch sub dup mul 1 exch sub }";
    static double Transfer(double x) { return 1 - (1 - x) * (1 - x); }
    // The grey of mask `mask` at band `band` (0 at the left), before the transfer.
    double BandGrey(int mask, int band) const {
        const double depth = masks > 1 ? 0.5 + 0.5 * mask / (masks - 1) : 1.0;
        return 1.0 - static_cast<double>(band) / std::max(bands - 1, 1) * depth;
    }
    double BandWidth() const { return 612.0 / bands; }
    double CellWidth() const { return 572.0 / columns; }
    // The colour of the fill drawn `turn`-th on the page.
    static std::array<double, 3> FillColour(int turn) {
        return {(turn % 7) / 7.0, (turn % 5) / 5.0, (turn % 3) / 3.0};
    }
    // The fill `fill` of mask `mask`: left, bottom, width and height in page space (y up).
    std::array<double, 4> FillBox(int mask, int fill) const {
        return {20 + CellWidth() * (fill % columns) + 0.5,
                Top(mask) - 10.0 * (fill / columns + 1) + 0.5, CellWidth() - 1, 9};
    }
    // The top of the first row of `mask`, in page space (y up).
    double Top(int mask) const {
        double top = 772;
        for (int k = 0; k < mask; ++k)
            top -= 10.0 * Rows(k) + 4;
        return top;
    }

    // Adds the page with its masks (objects and ExtGState resources /SM0 ... /SMn).
    int Add(PdfBuilder& pdf) const {
        const int transfer = pdf.addStreamObject(
            "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", kTransfer);
        char buffer[200];
        for (int k = 0; k < masks; ++k) {
            std::string group;
            for (int b = 0; b < bands; ++b) {
                const double x = b * BandWidth();
                std::snprintf(buffer, sizeof buffer,
                              "q %.3f 0 %.3f 792 re W n %.4f g %.3f 0 %.3f 792 re f Q\n", x,
                              BandWidth(), BandGrey(k, b), x - 1, BandWidth() + 2);
                group += buffer;
            }
            const int g = pdf.addStreamObject(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S "
                "/Transparency /CS /DeviceGray >> >>",
                group);
            std::snprintf(buffer, sizeof buffer,
                          "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G %d 0 R "
                          "/TR %d 0 R >> >>",
                          g, transfer);
            pdf.addResource("ExtGState", "SM" + std::to_string(k), buffer);
        }
        return pdf.addPage(Content());
    }

    std::string Content() const {
        std::string s;
        char buffer[200];
        int turn = 0;
        for (int k = 0; k < masks; ++k) {
            const double top = Top(k);
            std::snprintf(buffer, sizeof buffer, "q /SM%d gs\n", k);
            s += buffer;
            for (int i = 0; i < FillsOf(k); ++i, ++turn) {
                const auto [r, g, b] = FillColour(turn);
                const auto [x, y, w, h] = FillBox(k, i);
                std::snprintf(buffer, sizeof buffer,
                              "q %.3f %.3f %.3f rg q 0 0 612 792 re W n "
                              "q 20 %.3f 572 %.3f re W n %.3f %.3f %.3f %.0f re f Q Q Q\n",
                              r, g, b, top - 10.0 * Rows(k), 10.0 * Rows(k), x, y, w, h);
                s += buffer;
            }
            s += "Q\n";
        }
        return s;
    }
};

}  // namespace orvel::test
