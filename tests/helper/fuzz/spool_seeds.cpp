// Writes the seed spools of the spool fuzz target into a folder: pages of every drawing
// record family (paths, curves, clips, map modes, pens and brushes) and bitmaps of every
// depth, as libuemf writes them.
//   helper_spool_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/helper/uemf_page.h"

namespace {

using namespace orvel::test;

// Draws one page through each basic shape record, with a dashed pen and a solid brush selected
// first so every record below plays with objects other than the ones in force at page start.
std::string Shapes() {
    UemfPage p;
    p.Select(p.Pen(U_PS_DASH, 3, 0x0000FF));
    p.Select(p.Brush(0x00FF00));
    // The polyline takes all four points and the polygon only the first three; the Bézier's four
    // points are a start point and one cubic segment.
    const U_POINTL pts[] = {Pt(10, 10), Pt(200, 40), Pt(120, 300), Pt(50, 90)};
    p.Add(U_EMRPOLYLINE_set(Rect(0, 0, 720, 720), 4, pts));
    p.Add(U_EMRPOLYGON_set(Rect(0, 0, 720, 720), 3, pts));
    p.Add(U_EMRPOLYBEZIER_set(Rect(0, 0, 720, 720), 4, pts));
    p.Add(U_EMRRECTANGLE_set(Rect(100, 100, 300, 200)));
    p.Add(U_EMRELLIPSE_set(Rect(100, 100, 300, 200)));
    // Pie, chord and arc each take a bounding box and two points whose directions from the box
    // centre give where the curve starts and ends.
    p.Add(U_EMRPIE_set(Rect(100, 100, 300, 300), Pt(300, 200), Pt(200, 100)));
    p.Add(U_EMRCHORD_set(Rect(100, 100, 300, 300), Pt(100, 200), Pt(300, 200)));
    p.Add(U_EMRROUNDRECT_set(Rect(300, 300, 600, 500), U_SIZEL{80, 60}));
    // Set between the chord and the arc, so only the arc is played with the clockwise direction.
    p.Add(U_EMRSETARCDIRECTION_set(U_AD_CLOCKWISE));
    p.Add(U_EMRARC_set(Rect(10, 400, 300, 700), Pt(10, 550), Pt(300, 550)));
    return p.Finish();
}

// A page under an anisotropic map mode, where the 1000-unit window is stretched onto a 720-unit
// viewport (a scale of 0.72), with one path turned into a clip and a second path flattened and
// then both stroked and filled.
std::string PathsAndClips() {
    UemfPage p;
    p.Select(p.ExtPen(U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_BEVEL, 12, 0x800000));
    p.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    p.Add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{1000, 1000}));
    p.Add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{720, 720}));
    p.Add(U_EMRBEGINPATH_set());
    p.Add(U_EMRMOVETOEX_set(Pt(100, 100)));
    p.Add(U_EMRLINETO_set(Pt(900, 200)));
    const U_POINTL pts[] = {Pt(800, 800), Pt(500, 900), Pt(100, 700)};
    // Three points continue from the current point at 900,200 as one cubic segment.
    p.Add(U_EMRPOLYBEZIERTO_set(Rect(0, 0, 1000, 1000), 3, pts));
    p.Add(U_EMRCLOSEFIGURE_set());
    p.Add(U_EMRENDPATH_set());
    p.Add(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
    p.Add(U_EMRINTERSECTCLIPRECT_set(Rect(50, 50, 950, 950)));
    // The 0.8 and 0.2 terms rotate and scale and 30,40 moves; the rectangle after it is drawn
    // through both this transform and the clip built above.
    p.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(0.8f, 0.2f, -0.2f, 0.8f, 30, 40)));
    p.Add(U_EMRRECTANGLE_set(Rect(0, 0, 1000, 1000)));
    p.Add(U_EMRBEGINPATH_set());
    p.Add(U_EMRELLIPSE_set(Rect(200, 200, 600, 500)));
    p.Add(U_EMRENDPATH_set());
    // Replaces the ellipse's curves in the open path with straight segments before the stroke and
    // fill.
    p.Add(U_EMRFLATTENPATH_set());
    p.Add(U_EMRSTROKEANDFILLPATH_set(Rect(0, 0, 1000, 1000)));
    return p.Finish();
}

std::string Bitmaps() {
    UemfPage p;
    std::vector<TestDib> dibs;
    // Each of the six entries is 4 pixels wide and 2 high, at 1, 4, 8, 16, 24 and 32 bits; rows
    // are padded to 4 bytes, so for example 4 pixels at 24 bits are 12 bytes a row and 24 bytes
    // for both rows.
    dibs.push_back(MakeDib(4, 2, 1, 0, {0xFF0000, 0xFFFFFF}, std::string(8, '\x5A')));
    dibs.push_back(MakeDib(4, 2, 4, 2, std::vector<uint32_t>(16, 0x123456),
                           std::string("\x00\x04\x45\x67\x00\x00\x02\x01\x02\x23\x00\x01", 12), 16));
    dibs.push_back(MakeDib(4, 2, 8, 1, std::vector<uint32_t>(8, 0x00FF00),
                           std::string("\x04\x01\x00\x00\x04\x02\x00\x01", 8), 8));
    dibs.push_back(MakeDib(4, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, std::string(16, '\x37'), 3));
    // The negative height stores the rows top to bottom, so this entry also covers the row order.
    dibs.push_back(MakeDib(4, -2, 24, 0, {}, std::string(24, '\x80')));
    dibs.push_back(MakeDib(4, 2, 32, 0, {}, std::string(32, '\x7F')));
    int y = 0;
    // Each bitmap is stretched from its 4 by 2 source into its own 400 by 100 band, the bands
    // stacked down the page.
    for (TestDib& d : dibs) {
        p.Add(U_EMRSTRETCHDIBITS_set(Rect(0, y, 400, y + 100), Pt(0, y), Pt(400, 100), Pt(0, 0),
                                     Pt(4, 2), U_DIB_RGB_COLORS, U_SRCCOPY, d.bmi(), d.cbPx(), d.px()));
        y += 100;
    }
    // A 4 by 4 colour bitmap (12 bytes a row, 48 in all) and a 16 by 16 one-bit mask (2 bytes a
    // row padded to 4, 64 in all).
    TestDib x = MakeDib(4, 4, 24, 0, {}, std::string(48, '\x20'));
    TestDib m = MakeDib(16, 16, 1, 0, {0, 0xFFFFFF}, std::string(64, '\x0F'));
    // The same square gets x by XOR, m by AND and x by XOR again, so the result depends on each
    // raster op combining with what is already drawn there rather than on a plain copy.
    for (auto [d, size, rop] : {std::tuple{&x, 4, U_SRCINVERT}, {&m, 16, U_SRCAND}, {&x, 4, U_SRCINVERT}})
        p.Add(U_EMRSTRETCHDIBITS_set(Rect(400, 0, 700, 300), Pt(400, 0), Pt(300, 300), Pt(0, 0),
                                     Pt(size, size), U_DIB_RGB_COLORS, rop, d->bmi(), d->cbPx(), d->px()));
    // A blit whose raster op uses no source, handed no bitmap at all.
    p.Add(U_EMRBITBLT_set(Rect(400, 400, 500, 500), Pt(400, 400), Pt(100, 100), Pt(0, 0),
                          xform_set(1, 0, 0, 1, 0, 0), U_COLORREF{0, 0, 0, 0}, U_DIB_RGB_COLORS,
                          U_BLACKNESS, nullptr, 0, nullptr));
    return p.Finish();
}

}  // namespace

// Exits with 2 unless exactly one folder is given; otherwise creates the folder and writes the
// four spools.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: helper_spool_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The last seed holds the three pages in one spool, so the player also moves from one page to
    // the next.
    const std::vector<std::pair<const char*, std::string>> seeds = {
        {"shapes.spl", SpoolOf({Shapes()})},
        {"paths.spl", SpoolOf({PathsAndClips()})},
        {"bitmaps.spl", SpoolOf({Bitmaps()})},
        {"three-pages.spl", SpoolOf({Shapes(), PathsAndClips(), Bitmaps()})},
    };
    // Files of the same names already in the folder are overwritten.
    for (const auto& [name, bytes] : seeds)
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return 0;
}
