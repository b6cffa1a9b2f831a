// The drawing records fed hand-made and damaged input (also under the sanitizers): DIB
// headers, palettes, masks and compressed bits that do not agree with their record, point
// counts past the record's end, and the geometry's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <cmath>
#include <string>
#include <vector>

#include "helper/draw_bitmaps.h"
#include "helper/draw_paths.h"
#include "helper/gdi_geometry.h"
#include "helper/helper_log.h"
#include "helper/record_dispatch.h"
#include "platform/image/codec.h"
#include "platform/pdf/instance.h"
#include "tests/helper/spool_builder.h"

namespace orvel::helper {
namespace {

using test::PutU16;
using test::PutU32;

// A page of a context, records dispatched one by one, the log collected.
class Page {
public:
    Page() {
        SetHelperLogSink([this](std::string_view l) { log += l; });
        EXPECT_TRUE(ctx.BeginDocument());
        EXPECT_TRUE(ctx.BeginPage(720 << 16, 720 << 16));
        const test::EmfPage header(25400, 25400, 720, 720);
        Play(std::string(header.bytes()));
    }
    ~Page() { SetHelperLogSink({}); }
    RecordOutcome Play(const std::string& record) {
        const std::vector<uint8_t> bytes(record.begin(), record.end());
        return DispatchRecord(ctx, EmfRecord(bytes), 0);
    }
    RecordOutcome Add(uint32_t type, std::initializer_list<uint32_t> params) {
        std::string s;
        PutU32(s, type);
        PutU32(s, static_cast<uint32_t>(8 + 4 * params.size()));
        for (uint32_t v : params)
            PutU32(s, v);
        return Play(s);
    }
    std::string Content() {
        FlushImageBands(ctx, 14);
        return ctx.content()->content();
    }
    pdf::Instance instance;
    EMFPlaybackContext ctx;
    std::string log;
};

std::string Record(uint32_t type, const std::string& params, int64_t size = -1) {
    std::string s;
    PutU32(s, type);
    PutU32(s, static_cast<uint32_t>(size < 0 ? 8 + params.size() : size));
    return s + params;
}

// EMR_STRETCHDIBITS of a bitmap info and bits, with offsets and sizes that may lie.
struct DibFields {
    std::string bmi, bits;
    int64_t offBmi = -1, cbBmi = -1, offBits = -1, cbBits = -1;
};
std::string StretchDibits(const DibFields& f) {
    std::string p;
    for (uint32_t v : {0u, 0u, 100u, 100u, 10u, 10u, 0u, 0u, 4u, 2u})
        PutU32(p, v);  // bounds, dest, source origin and size
    const uint32_t offBmi = 80, offBits = 80 + uint32_t(f.bmi.size());
    PutU32(p, uint32_t(f.offBmi < 0 ? offBmi : f.offBmi));
    PutU32(p, uint32_t(f.cbBmi < 0 ? f.bmi.size() : f.cbBmi));
    PutU32(p, uint32_t(f.offBits < 0 ? offBits : f.offBits));
    PutU32(p, uint32_t(f.cbBits < 0 ? f.bits.size() : f.cbBits));
    PutU32(p, 0);         // DIB_RGB_COLORS
    PutU32(p, 0xCC0020);  // SRCCOPY
    PutU32(p, 400);
    PutU32(p, 200);
    return Record(81, p + f.bmi + f.bits);
}
std::string Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t clrUsed = 0,
                   uint32_t size = 40) {
    std::string s;
    for (uint32_t v : {size, uint32_t(w), uint32_t(h)})
        PutU32(s, v);
    PutU16(s, 1);
    PutU16(s, bits);
    for (uint32_t v : {compression, 0u, 0u, 0u, clrUsed, 0u})
        PutU32(s, v);
    return s;
}

struct DamagedCase {
    const char* name;
    DibFields fields;
    bool drawn;  // a picture is still made (missing rows white)
};

TEST(DamagedBitmaps, AreRefusedOrReadWithinTheRecord) {
    const std::string rows24(2 * 12, '\x40');
    const DamagedCase cases[] = {
        {"info past the end", {Header(4, 2, 24, 0), rows24, 5000}, false},
        {"bits past the end", {Header(4, 2, 24, 0), rows24, -1, -1, 70000}, false},
        {"bits size past the end", {Header(4, 2, 24, 0), rows24, -1, -1, -1, 0x7FFFFFFF}, false},
        {"info shorter than a header", {Header(4, 2, 24, 0).substr(0, 20), rows24}, false},
        {"header size 0", {Header(4, 2, 24, 0, 0, 0), rows24}, false},
        {"header size past the info", {Header(4, 2, 24, 0, 0, 4000), rows24}, false},
        {"negative width", {Header(-4, 2, 24, 0), rows24}, false},
        {"height of INT_MIN", {Header(4, INT_MIN, 24, 0), rows24}, false},
        {"huge size", {Header(1 << 20, 1 << 20, 1, 0), rows24}, false},
        {"bit count 7", {Header(4, 2, 7, 0), rows24}, false},
        {"RLE8 on 24 bits", {Header(4, 2, 24, 1), rows24}, false},
        {"bit fields without masks", {Header(4, 2, 16, 3), rows24}, false},
        {"JPEG that is no JPEG", {Header(4, 2, 24, 4), "not a jpeg"}, false},
        {"PNG that is no PNG", {Header(4, 2, 24, 5), "not a png"}, false},
        {"RLE8 runs past the rows", {Header(4, 2, 8, 1) + std::string(1024, '\0'),
                                     std::string("\xFF\x01\xFF\x01\x00\x02\xFF\xFF\xFF\x01", 10)},
         true},
        {"RLE4 absolute run past the data", {Header(4, 2, 4, 2) + std::string(64, '\0'),
                                             std::string("\x00\xFF\x12", 3)},
         false},
        {"palette count beyond the info", {Header(4, 2, 8, 0, 0xFFFFFFFF), std::string(8, '\1')},
         true},
        {"fewer rows than the height", {Header(4, 200, 24, 0), rows24}, true},
        // Large pictures of which the record carries a small part (damaged spools found by
        // fuzzing): making their white rows took seconds and hundreds of megabytes.
        {"the largest picture, one row carried",
         {Header(16384, 8192, 1, 0) + std::string(8, '\0'), std::string(2048, '\x0F')}, false},
        {"a row of 16 million pixels, 48 bytes carried",
         {Header(16449532, 4, 24, 0), std::string(48, '\x40')}, false},
    };
    for (const DamagedCase& c : cases) {
        Page page;
        EXPECT_EQ(page.Play(StretchDibits(c.fields)), RecordOutcome::Played) << c.name;
        const std::string content = page.Content();
        EXPECT_EQ(content.find(" Do") != std::string::npos, c.drawn) << c.name << "\n" << page.log;
        if (!c.drawn) {
            EXPECT_NE(page.log.find("Bitmap skipped"), std::string::npos) << c.name;
        }
    }
}

TEST(DamagedBitmaps, ShortRasterRecordsAreSkipped) {
    for (uint32_t type : {76u, 77u, 78u, 80u, 81u, 114u, 116u}) {
        Page page;
        EXPECT_EQ(page.Add(type, {0, 0, 10, 10, 0, 0}), RecordOutcome::TooShort) << type;
    }
}

// Bits of fewer rows than the DIB's height: the missing rows read as all-ones bits. The
// picture must equal the one a block padded with 0xFF bytes to the whole height decodes to
// (read independently here), for every depth, table and row order.
struct ShortCase {
    const char* name;
    int32_t width, height;  // height < 0: top-down
    uint16_t bits;
    uint32_t compression;
    std::string table;  // colour table or bit masks, all carried in the record
    size_t bitsBytes;   // what the record carries, less than the whole block
};

std::string Table(std::initializer_list<uint32_t> entries, size_t count) {
    std::string s;
    for (uint32_t e : entries)
        PutU32(s, e);
    for (size_t i = entries.size(); i < count; ++i)
        PutU32(s, uint32_t(i * 0x010203u) & 0xFFFFFF);
    return s;
}

std::string Noise(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 17) ^ (i >> 3));
    return s;
}

std::optional<RecordDib> DibOf(const std::string& bmi, const std::string& bits) {
    static std::vector<uint8_t> bytes;
    const std::string record = StretchDibits({bmi, bits});
    bytes.assign(record.begin(), record.end());
    const uint32_t cbBmi = uint32_t(bmi.size());
    return MakeRecordDib(EmfRecord(bytes), 80, cbBmi, 80 + cbBmi, uint32_t(bits.size()));
}

TEST(ShortBitmaps, MissingRowsMatchABlockPaddedToTheHeight) {
    std::string redLast = Table({0x000000}, 255);
    PutU32(redLast, 0xFF0000);  // entry 255, what all-ones bits of 8 bits select
    const ShortCase cases[] = {
        {"1 bit, bottom-up, a row and a half", 37, 9, 1, 0, Table({0, 0xFFFFFF}, 2), 6},
        {"1 bit, top-down", 37, -9, 1, 0, Table({0x00FF00, 0x0000FF}, 2), 9},
        {"4 bits, top-down, part of a row", 5, -6, 4, 0, Table({}, 16), 3},
        {"8 bits, the last entry red", 5, 7, 8, 0, redLast, 8},
        {"24 bits, one row", 3, 5, 24, 0, "", 12},
        {"16 bits 5-6-5, top-down", 6, -4, 16, 3, Table({0xF800, 0x07E0, 0x001F}, 3), 14},
        {"32 bits, bottom-up", 3, 4, 32, 0, "", 13},
        // Over a million pixels, a tenth of the rows carried: still drawn, rows made white.
        {"1 bit, large, a tenth of the rows", 2048, 600, 1, 0, Table({0, 0xFFFFFF}, 2),
         60 * 256},
    };
    for (const ShortCase& c : cases) {
        const std::string bmi = Header(c.width, c.height, c.bits, c.compression) + c.table;
        const std::string bits = Noise(c.bitsBytes);
        const auto dib = DibOf(bmi, bits);
        ASSERT_TRUE(dib) << c.name;
        // The reference: the whole block, padded, through the image reader.
        const size_t stride = size_t((int64_t{c.width} * c.bits + 31) / 32) * 4;
        std::string whole = bmi + bits;
        whole.resize(bmi.size() + stride * size_t(std::abs(c.height)), '\xFF');
        image::Image expected = image::Decode(
            std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()),
            image::Format::kBmp);
        if (expected.BitsPerPixel() != 24)
            expected.IncreaseBpp(24);
        const image::Image& got = dib->image;
        ASSERT_EQ(got.Width(), expected.Width()) << c.name;
        ASSERT_EQ(got.Height(), expected.Height()) << c.name;
        ASSERT_EQ(got.BitsPerPixel(), 24) << c.name;
        for (int y = 0; y < got.Height(); ++y)
            EXPECT_EQ(std::memcmp(got.Row(y), expected.Row(y), size_t(c.width) * 3), 0)
                << c.name << ", row " << y << " from the bottom";
    }
}

// Point counts that the record cannot hold never read past it.
TEST(DamagedPaths, CountsBeyondTheRecordAreRefused) {
    Page page;
    EXPECT_EQ(page.Add(4, {0, 0, 10, 10, 0x40000000, 1, 1}), RecordOutcome::TooShort);   // POLYLINE
    EXPECT_EQ(page.Add(87, {0, 0, 10, 10, 0xFFFFFFFF, 1}), RecordOutcome::TooShort);     // POLYLINE16
    EXPECT_EQ(page.Add(56, {0, 0, 10, 10, 2, 1, 1, 5, 5}), RecordOutcome::TooShort);     // POLYDRAW types
    EXPECT_EQ(page.Add(8, {0, 0, 10, 10, 0x7FFFFFFF, 3}), RecordOutcome::TooShort);      // POLYPOLYGON
    // Counts that add up to more than the points given: the points present are drawn.
    EXPECT_EQ(page.Add(8, {0, 0, 10, 10, 2, 3, 100, 100, 0, 0, 10, 0, 10, 10}),
              RecordOutcome::Played);
    // A region whose rectangle count exceeds its data.
    EXPECT_EQ(page.Add(75, {48, 1, 32, 1, 0x10000000, 16, 0, 0, 10, 10, 0, 0, 5, 5}),
              RecordOutcome::Played);
    EXPECT_EQ(page.Add(42, {0x80000000, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF}), RecordOutcome::Played);
    const std::string content = page.Content();
    EXPECT_NE(content.find("B*"), std::string::npos) << content;  // polygons and ellipse
}

// Coordinates and sizes at the ends of the 32-bit range (found by fuzzing the player): every
// record is drawn without an overflow in the sanitizer build.
TEST(DamagedPaths, ExtremeCoordinatesAndSizesAreDrawn) {
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint32_t> params;
        const char* drawn;  // what the page's content must show
    };
    // A blit without a source bitmap: bounds, destination x, y, width, height, BLACKNESS,
    // then the source fields all zero (no bitmap).
    std::vector<uint32_t> farBlit = {0, 0, 0, 0, 0x6F665A67, 0x6F665A67, 0x362FE54F, 0x7FFFFFFF,
                                     0x00000042};
    farBlit.resize(23, 0);
    const Case cases[] = {
        {"round rectangle, corners far larger than the box and negative", 44,
         {0x99000000, 0x99000000, 0x10, 0x10, 0x9999999A, 0x9999999A}, " c"},
        {"round rectangle across the whole range", 44,
         {0x80000000, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000}, " c"},
        {"black blit whose far edge lies past the range", 76, farBlit, " l"},
    };
    for (const Case& c : cases) {
        std::string params;
        for (uint32_t v : c.params)
            PutU32(params, v);
        Page page;
        EXPECT_EQ(page.Play(Record(c.type, params)), RecordOutcome::Played) << c.what;
        EXPECT_NE(page.Content().find(c.drawn), std::string::npos) << c.what << "\n"
                                                                   << page.Content();
    }
}

// ---- geometry ------------------------------------------------------------------------------

int Curves(const PathElementArray& p) {
    return int(std::count_if(p.begin(), p.end(), [](const PathElement& e) { return e.code == kCurveTo; }));
}

TEST(Geometry, FullArcsTakeFourQuartersOrFivePieces) {
    EMFDCState s;
    PathElementArray onQuarter, offQuarter, clockwise;
    ArcToBeziers(onQuarter, s, {0, 0, 100, 100}, {100, 50}, {100, 50}, ArcKind::Open);
    ArcToBeziers(offQuarter, s, {0, 0, 100, 100}, {100, 20}, {100, 20}, ArcKind::Open);
    EXPECT_EQ(Curves(onQuarter), 4);
    EXPECT_EQ(Curves(offQuarter), 5);
    s.arcDirection = 2;
    ArcToBeziers(clockwise, s, {0, 0, 100, 100}, {100, 50}, {100, 50}, ArcKind::Open);
    ASSERT_EQ(Curves(clockwise), 4);
    // Counter-clockwise on the page (y down) goes up first, clockwise goes down first.
    EXPECT_LT(onQuarter[1].points[2].y, 50);
    EXPECT_GT(clockwise[1].points[2].y, 50);
    PathElementArray pie, none;
    ArcToBeziers(pie, s, {0, 0, 100, 100}, {100, 50}, {50, 0}, ArcKind::Pie);
    ASSERT_GE(pie.size(), 3u);
    EXPECT_EQ(pie[pie.size() - 2].code, kLineTo);
    EXPECT_EQ(pie[pie.size() - 2].points[0], (PathPoint{50, 50}));
    EXPECT_EQ(pie.back().code, kClose);
    ArcToBeziers(none, s, {10, 0, 10, 100}, {10, 50}, {10, 50}, ArcKind::Chord);
    EXPECT_TRUE(none.empty());
}

TEST(Geometry, MapModesAndExtents) {
    const DeviceSize a4{2480, 3508, 210, 297};
    EMFDCState s;
    SetMapMode(s, 2, a4);
    EXPECT_EQ(s.windowExt, (std::array<int32_t, 2>{2100, 2970}));
    EXPECT_EQ(s.viewportExt, (std::array<int32_t, 2>{2480, -3508}));
    SetWindowExt(s, 5, 5, a4);  // not scalable in MM_LOMETRIC
    EXPECT_EQ(s.windowExt[0], 2100);
    SetMapMode(s, 8, a4);
    ScaleViewportExt(s, 1, 1, 0, 1, a4);
    EXPECT_EQ(s.viewportExt[1], 1);
    ScaleViewportExt(s, 1, 0, 1, 1, a4);  // zero denominator: unchanged
    EXPECT_EQ(s.viewportExt[1], 1);
    SetMapMode(s, 9, a4);
    EXPECT_EQ(s.mapMode, 8);
    // MM_ISOTROPIC keeps one unit the same size both ways.
    EMFDCState iso;
    SetMapMode(iso, 7, a4);
    SetWindowExt(iso, 1000, 1000, a4);
    SetViewportExt(iso, 2000, 1000, a4);
    const XForm m = MappingTransform(iso);
    EXPECT_NEAR(std::fabs(m.m11) * 210.0 / 2480, std::fabs(m.m22) * 297.0 / 3508, 1e-3);
    EXPECT_EQ(MulDiv(1000, 210, 254), 827);
    // A damaged header's sizes: the extents stay within int32 (they overflowed before).
    const DeviceSize huge{1, INT32_MIN, 1397245508, INT32_MIN};
    EMFDCState h;
    SetMapMode(h, 2, huge);
    EXPECT_EQ(h.windowExt, (std::array<int32_t, 2>{INT32_MAX, INT32_MIN}));
    EXPECT_EQ(h.viewportExt, (std::array<int32_t, 2>{1, INT32_MAX}));
    SetMapMode(h, 3, huge);
    EXPECT_EQ(h.windowExt[0], INT32_MAX);
}

TEST(Geometry, FlatteningAndRoundRectangles) {
    // Control points on the chord: the curve is its end point alone.
    const PathElementArray straight{MakeElement(kMoveTo, {0, 0}, true),
                                    MakeCurve({65536 * 10, 0}, {65536 * 20, 0}, {65536 * 30, 0}, true)};
    const PathElementArray flat = FlattenPath(straight);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].code, kLineTo);
    EXPECT_EQ(flat[1].points[0], (PathPoint{65536 * 30, 0}));
    // A quarter circle of 100 points: lines only, each within half a point of the arc.
    const double k = 0.5523 * 100 * 65536;
    const PathElementArray quarter{MakeElement(kMoveTo, {100 << 16, 0}, true),
                                   MakeCurve({100 << 16, int32_t(k)}, {int32_t(k), 100 << 16}, {0, 100 << 16}, true)};
    const PathElementArray lines = FlattenPath(quarter);
    EXPECT_GT(lines.size(), 8u);
    for (const PathElement& e : lines) {
        EXPECT_NE(e.code, kCurveTo);
        const double r = std::hypot(e.points[0].x / 65536.0, e.points[0].y / 65536.0);
        EXPECT_NEAR(r, 100, 0.5);
    }
    EMFDCState s;
    PathElementArray ccw, cw;
    RoundRectToBeziers(ccw, s, 0, 0, 100, 50, 500, 500);  // corners cut to the box
    s.arcDirection = 2;
    RoundRectToBeziers(cw, s, 0, 0, 100, 50, 500, 500);
    ASSERT_EQ(ccw.size(), 9u);
    ASSERT_EQ(cw.size(), 9u);
    EXPECT_EQ(Curves(ccw), 4);
    EXPECT_EQ(Curves(cw), 4);
    EXPECT_EQ(cw[0].points[0], EndPoint(ccw[7]));
    EXPECT_EQ(EndPoint(cw[7]), ccw[0].points[0]);
}

// Painting: pens, a cosmetic dash, and clips made and removed.
TEST(Painting, PensDashesAndClips) {
    Page page;
    page.Add(38, {1, 1 /*PS_DASH*/, 0, 0, 0x0000FF});  // cosmetic dashed pen, width 0
    page.Add(37, {1});
    page.Add(27, {10, 10});
    page.Add(54, {200, 10});
    page.Add(30, {0, 0, 100, 100});  // intersect clip
    page.Add(43, {20, 20, 80, 80});
    page.Add(75, {0, 5});  // RGN_COPY without data: no clip
    page.Add(43, {20, 20, 80, 80});
    const std::string content = page.Content();
    EXPECT_NE(content.find("1 0 0 RG"), std::string::npos) << content;
    // The dash of a zero-width pen is measured in device pixels, never all zeros.
    EXPECT_EQ(content.find("[ 0 0 ]"), std::string::npos) << content;
    EXPECT_NE(content.find("] 0 d"), std::string::npos) << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), 'W'), 1) << content;
}

}  // namespace
}  // namespace orvel::helper
