// The Office drawing: path reduction and segment words, shapes and their properties, the
// picture store, and the Word and Excel serialisations walked by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storage/byte_buffer.h"
#include "tests/support/test_support.h"
#include "writers/md4.h"
#include "writers/office_drawing.h"

namespace orvel::writers {
namespace {

using orvel::test::RunCommand;
using orvel::test::TempDir;
using storage::ByteBuffer;

// --- Helpers -------------------------------------------------------------------------------

struct Op {
    char kind;  // 'M' move, 'L' line, 'C' curve (x1 y1 x2 y2 x3 y3), 'Z' close
    std::vector<int32_t> args;
};

// Arguments are read by position without checks, so each Op must carry the count its kind needs:
// two for M and L, six for C, none for Z.
void Play(OfficeDrawing& d, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        switch (op.kind) {
            case 'M':
                d.MoveTo(op.args[0], op.args[1]);
                break;
            case 'L':
                d.LineTo(op.args[0], op.args[1]);
                break;
            case 'C':
                d.CurveTo(op.args[0], op.args[1], op.args[2], op.args[3], op.args[4], op.args[5]);
                break;
            case 'Z':
                d.ClosePath();
                break;
        }
    }
}

// Prints each vertex as x,y and its segment word in four hex digits, space-separated, the form
// used by the expected strings in the path tests.
std::string Describe(std::span<const PathVertex> path) {
    std::string out;
    for (const PathVertex& v : path) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%d,%d:%04X", out.empty() ? "" : " ", v.x, v.y, v.segment);
        out += buf;
    }
    return out;
}

// Returns the first entry with the id, or null when the table lacks it. The tests use null to
// check that a property was left out.
const OfficeDrawingProperty* FindProperty(const OfficeDrawingPropertyTable& t, uint16_t id) {
    for (const auto& p : t.entries) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

std::vector<uint16_t> PropertyIds(const OfficeDrawingPropertyTable& t) {
    std::vector<uint16_t> ids;
    for (const auto& p : t.entries)
        ids.push_back(p.id);
    return ids;
}

// Two lowercase hex digits per byte, high nibble first, the same form the walker prints for
// anchors.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        static const char* digits = "0123456789abcdef";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The bytes are deterministic, wrapping modulo 256 through the cast. The same size and seed always
// give the same content, and different seeds give different images.
std::vector<uint8_t> ImageBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed * 31 + i * 13);
    return v;
}

// The independent walk of the records.
struct Walk {
    // True only when the walker exited with status 0.
    bool ok = false;
    std::string output;
    std::vector<std::string> lines;
    // Lines starting with `prefix` (the prefix taken off).
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            // The prefix must be followed by a space, so With("fdg") does not pick up "fdgg"
            // lines.
            if (l.rfind(prefix + " ", 0) == 0)
                out.push_back(l.substr(prefix.size() + 1));
        }
        return out;
    }
    // An exact whole-line match, unlike With's prefix match.
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Writes the drawing, and the picture stream when one is given, to files in a temporary folder,
// then runs drawing_walk.py on them in the given mode. The folder is removed only after the walker
// has finished.
Walk RunWalk(const std::string& mode, const ByteBuffer& data,
             const ByteBuffer* pictures = nullptr) {
    TempDir dir;
    orvel::test::WriteFileBytes(
        dir / "drawing.bin",
        std::string_view(reinterpret_cast<const char*>(data.Bytes().data()), data.Size()));
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     ORVEL_SOURCE_DIR "/tests/writers/drawing_walk.py", mode,
                                     (dir / "drawing.bin").string()};
    // Word mode is given the picture stream as a second file so the walker can check store offsets
    // and digests against it; the Excel modes pass none.
    if (pictures) {
        orvel::test::WriteFileBytes(
            dir / "pictures.bin",
            std::string_view(reinterpret_cast<const char*>(pictures->Bytes().data()),
                             pictures->Size()));
        argv.push_back((dir / "pictures.bin").string());
    }
    Walk w;
    const auto result = RunCommand(argv);
    w.output = result.output;
    w.ok = result.exitCode == 0;
    std::stringstream in(result.output);
    std::string line;
    // The output is kept whole for failure messages and also split into lines for With and Has.
    while (std::getline(in, line))
        w.lines.push_back(line);
    return w;
}

// --- Path collection -----------------------------------------------------------------------

TEST(OfficeDrawingPathTest, RedundantPointsAreDroppedAsTheyArrive) {
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::string vertices;
    };
    // Line ends are reduced as they arrive. An axis-aligned end that continues in the same
    // direction replaces the previous end, so 200,0 is dropped when 300,0 follows. The first end
    // after a move, an end equal to the move, a reversal and every curve point are kept. An exact
    // repeat of the previous end is dropped.
    const Case cases[] = {
        {"rectangle keeps every corner",
         {{'M', {0, 0}}, {'L', {100, 0}}, {'L', {100, 50}}, {'L', {0, 50}}, {'Z', {}}},
         "0,0:4000 100,0:0001 100,50:0001 0,50:0001 0,0:6001"},
        {"collinear horizontal line ends",
         {{'M', {0, 0}}, {'L', {100, 0}}, {'L', {200, 0}}, {'L', {300, 0}}},
         "0,0:4000 100,0:0001 300,0:0001"},
        {"collinear vertical line ends",
         {{'M', {5, 0}}, {'L', {5, 10}}, {'L', {5, 20}}, {'L', {5, 30}}, {'L', {5, 40}}},
         "5,0:4000 5,10:0001 5,40:0001"},
        {"a line end that repeats the previous one",
         {{'M', {0, 0}}, {'L', {5, 5}}, {'L', {5, 5}}, {'L', {9, 1}}},
         "0,0:4000 5,5:0001 9,1:0001"},
        {"a line end equal to the move is kept",
         {{'M', {3, 3}}, {'L', {3, 3}}},
         "3,3:4000 3,3:0001"},
        {"turning back on the same line keeps the far point",
         {{'M', {0, 0}}, {'L', {100, 0}}, {'L', {200, 0}}, {'L', {150, 0}}},
         "0,0:4000 100,0:0001 200,0:0001 150,0:0001"},
        {"a curve gives two control points and its end",
         {{'M', {0, 0}}, {'C', {10, 0, 20, 10, 20, 20}}},
         "0,0:4000 10,0:E000 20,10:E000 20,20:2001"},
        {"curve ends are never reduced",
         {{'M', {0, 0}}, {'C', {0, 0, 0, 0, 0, 0}}, {'C', {0, 0, 0, 0, 0, 0}}},
         "0,0:4000 0,0:E000 0,0:E000 0,0:2001 0,0:E000 0,0:E000 0,0:2001"},
    };
    // Each case uses a fresh drawing, since Path() shows every vertex collected since the last
    // shape was made.
    for (const Case& c : cases) {
        OfficeDrawing d;
        Play(d, c.ops);
        EXPECT_EQ(Describe(d.Path()), c.vertices) << c.what;
    }
}

// After AddPathShape, vertices are relative to the path's box, so the rectangle's 1000,2000
// becomes 0,0. Consecutive lines share one segment word whose low bits hold their count, 0003 for
// three lines. In all three cases the sizes fit four bytes per vertex (4 × 4 = 16) and six plus
// two per segment word (6 + 4 × 2 = 14).
TEST(OfficeDrawingPathTest, SegmentWordsAndVertexArrays) {
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::string segments;  // as the walker prints them
        std::string vertices;
        uint32_t verticesSize, segmentsSize;
    };
    const Case cases[] = {
        {"rectangle",
         {{'M', {1000, 2000}},
          {'L', {1100, 2000}},
          {'L', {1100, 2050}},
          {'L', {1000, 2050}},
          {'Z', {}}},
         "4000 0003 6001 8000",
         "0,0 100,0 100,50 0,50",
         16,
         14},
        {"two curves in a row",
         {{'M', {0, 0}}, {'C', {1, 1, 2, 2, 3, 3}}, {'C', {4, 4, 5, 5, 6, 6}}},
         "4000 2002 8000",
         "0,0 1,1 2,2 3,3 4,4 5,5 6,6",
         28,
         12},
        {"line, curve, line and two subpaths",
         {{'M', {0, 0}},
          {'L', {10, 0}},
          {'C', {10, 5, 5, 10, 0, 10}},
          {'L', {0, 5}},
          {'Z', {}},
          {'M', {20, 20}},
          {'L', {30, 25}},
          {'Z', {}}},
         "4000 0001 2001 0001 6001 4000 0001 6001 8000",
         "0,0 10,0 10,5 5,10 0,10 0,5 20,20 30,25",
         32,
         24},
    };
    // Each case's group is written and walked on its own, so a failure names the case.
    for (const Case& c : cases) {
        OfficeDrawing d;
        Play(d, c.ops);
        FSPA fspa;
        ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {})) << c.what;
        const OfficeDrawingShape* shape = d.FindShape(fspa.spid);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(FindProperty(shape->primary, 0xC145)->value, c.verticesSize) << c.what;
        EXPECT_EQ(FindProperty(shape->primary, 0xC146)->value, c.segmentsSize) << c.what;

        // WriteWordPictureData comes before WriteWordDrawingGroup here, as in every test in this
        // file that writes a Word group.
        ByteBuffer table, pictures;
        d.WriteWordPictureData(pictures);
        d.WriteWordDrawingGroup(table);
        const Walk w = RunWalk("word", table, &pictures);
        ASSERT_TRUE(w.ok) << c.what << "\n" << w.output;
        const std::string spid = std::to_string(fspa.spid);
        EXPECT_TRUE(w.Has("segments " + spid + " " + c.segments)) << c.what << "\n" << w.output;
        EXPECT_TRUE(w.Has("vertices " + spid + " " + c.vertices)) << c.what << "\n" << w.output;
    }
}

// A single segment word counts at most 0x1FFF lines, so a longer run is written as several words.
TEST(OfficeDrawingPathTest, LongRunsSplitAt8191AndTheVertexLimitIsReported) {
    OfficeDrawing d;
    d.MoveTo(0, 0);
    for (int i = 1; i <= 9300; ++i)
        d.LineTo(i, i % 2);  // zigzag: nothing is reduced
    FSPA fspa;
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    // The shape is still made when the path is over the vertex limit; the excess is only reported
    // through IsWithinVertexLimit.
    EXPECT_FALSE(d.IsWithinVertexLimit());
    ByteBuffer table, pictures;
    d.WriteWordDrawingGroup(table);
    const Walk w = RunWalk("word", table, &pictures);
    ASSERT_TRUE(w.ok) << w.output;
    const auto segments = w.With("segments " + std::to_string(fspa.spid));
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0], "4000 1FFF 0455 8000");  // 8191 + 1109 = 9300 line ends
    // AddPathShape empties the collected path once the shape holds it.
    EXPECT_EQ(d.Path().size(), 0u);

    // A path within the limit keeps the flag; a new document clears it.
    d.Reset();
    EXPECT_TRUE(d.IsWithinVertexLimit());
    d.MoveTo(0, 0);
    for (int i = 1; i <= 9216; ++i)
        d.LineTo(i, i % 2);
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    EXPECT_FALSE(d.IsWithinVertexLimit());  // 9217 vertices with the move
}

// Neither a single point nor a close and a line with no move before them give a box. In each case
// AddPathShape returns false, empties the path, makes no shape and leaves fspa as it was.
TEST(OfficeDrawingPathTest, PathsWithoutABoxMakeNoShapeAndAreEmptied) {
    OfficeDrawing d;
    FSPA fspa;
    fspa.spid = -7;
    d.MoveTo(5, 5);
    EXPECT_FALSE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    EXPECT_EQ(d.Path().size(), 0u);
    d.ClosePath();
    d.LineTo(1, 1);
    EXPECT_FALSE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    EXPECT_EQ(d.Path().size(), 0u);
    EXPECT_EQ(fspa.spid, -7);  // untouched
    EXPECT_EQ(d.ShapeCount(), 0u);
}

// --- Shapes --------------------------------------------------------------------------------

TEST(OfficeDrawingShapeTest, PathShapeAnchorStylesAndProperties) {
    // SetLineStyle and SetFillStyle apply to the shapes that follow until they are called again.
    OfficeDrawing d;
    d.SetLineStyle(12700, 0, kJoinMiter, kCapFlat, 0x80000, true, MakeColor(255, 0, 0), 0x8000);
    d.SetFillStyle(true, MakeColor(0, 0, 255), 0x10000, 0, 0, kPicturePng, {});
    Play(d, {{'M', {100, 200}}, {'L', {400, 200}}, {'L', {400, 600}}, {'Z', {}}});
    FSPA fspa;
    const uint8_t anchor[4] = {3, 0, 0, 0};
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, true, "http://example.com/", anchor));
    // The first shape gets id 1026, and its anchor is the path's extent, 100 to 400 across and 200
    // to 600 down.
    EXPECT_EQ(fspa.spid, 1026);
    EXPECT_EQ(fspa.xaLeft, 100);
    EXPECT_EQ(fspa.yaTop, 200);
    EXPECT_EQ(fspa.xaRight, 400);
    EXPECT_EQ(fspa.yaBottom, 600);
    EXPECT_EQ(fspa.flags, 0x406A);
    EXPECT_EQ(fspa.cTxbx, 0);

    const OfficeDrawingShape& s = *d.FindShape(1026);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.flags, 0xA00u);
    // Properties are listed in ascending id order with the top two bits ignored, so 0xC382 sorts
    // as 0x0382, ahead of 0x03BF.
    EXPECT_EQ(PropertyIds(s.primary),
              (std::vector<uint16_t>{0x0142, 0x0143, 0x0144, 0xC145, 0xC146, 0x0181, 0x01C0, 0x01C1,
                                     0x01CB, 0x01D6, 0x01FF, 0xC382, 0x03BF}));
    // The two values are the box width and height, 400 - 100 = 300 and 600 - 200 = 400.
    EXPECT_EQ(FindProperty(s.primary, 0x0142)->value, 300u);
    EXPECT_EQ(FindProperty(s.primary, 0x0143)->value, 400u);
    EXPECT_EQ(FindProperty(s.primary, 0x0181)->value, 0xFF0000u);
    EXPECT_EQ(FindProperty(s.primary, 0x01C0)->value, 0x0000FFu);
    EXPECT_EQ(FindProperty(s.primary, 0x01D6)->value, 1u);
    EXPECT_EQ(FindProperty(s.primary, 0x01FF)->value, 0x00080008u);
    EXPECT_EQ(FindProperty(s.primary, 0x03BF)->value, 0x00080008u | 0x00200020u);
    EXPECT_EQ(PropertyIds(s.tertiary), (std::vector<uint16_t>{0x0390, 0x0392}));
    EXPECT_EQ(FindProperty(s.tertiary, 0x0392)->value, 1u);

    // In a frame, without line, fill or link.
    d.SetLineStyle(9525, 0, kJoinRound, kCapFlat, 0x80000, false, 0, 0x10000);
    d.SetFillStyle(false, 0xFFFFFF, 0x10000, 0, 0, kPicturePng, {});
    Play(d, {{'M', {0, 1000}}, {'L', {50, 1500}}});
    ASSERT_TRUE(d.AddPathShape(fspa, true, 900, false, {}, {}));
    EXPECT_EQ(fspa.spid, 1027);
    EXPECT_EQ(fspa.yaTop, 100);
    EXPECT_EQ(fspa.yaBottom, 601);
    EXPECT_EQ(fspa.flags, 0x4072);
    const OfficeDrawingShape& f = *d.FindShape(1027);
    EXPECT_EQ(FindProperty(f.primary, 0x01BF)->value, 0x00100000u);
    EXPECT_EQ(FindProperty(f.primary, 0x01FF)->value, 0x00080000u);
    EXPECT_EQ(FindProperty(f.primary, 0x03BF), nullptr);
    // Placed from its anchor's paragraph (2), as the FSPA's flags say: not from its line (3).
    EXPECT_EQ(FindProperty(f.tertiary, 0x0392)->value, 2u);
}

// The box 10,20 to 110,220 becomes an anchor one larger at right and bottom, 111 and 221. inFront
// changes only the FSPA flags, from 0x406A to 0x006A.
TEST(OfficeDrawingShapeTest, PicturesGetTheirOwnStoreEntriesWithMd4Identifiers) {
    OfficeDrawing d;
    const auto jpeg = ImageBytes(3000, 1);
    WRITER_PICTURE pic;
    pic.left = 10, pic.top = 20, pic.right = 110, pic.bottom = 220;
    pic.format = kPictureJpeg;
    pic.data = jpeg;
    pic.rotation = 90 * 0x10000;
    pic.flipH = 1;
    pic.transparentColor = 0xFFFFFF;
    FSPA a, b;
    ASSERT_TRUE(d.AddPicture(a, pic, {}, {}));
    pic.inFront = true;
    ASSERT_TRUE(d.AddPicture(b, pic, {}, {}));
    EXPECT_EQ(a.spid, 1026);  // 1024 is the group, 1025 the background
    EXPECT_EQ(b.spid, 1027);
    EXPECT_EQ(a.xaRight, 111);
    EXPECT_EQ(a.yaBottom, 221);
    EXPECT_EQ(a.flags, 0x406A);
    EXPECT_EQ(b.flags, 0x006A);

    const OfficeDrawingShape& s = *d.FindShape(1026);
    EXPECT_EQ(s.type, 75);
    EXPECT_EQ(s.flags, 0xA40u);
    EXPECT_EQ(PropertyIds(s.primary), (std::vector<uint16_t>{0x0004, 0x4104, 0x0107, 0x01FF}));
    // With flipH set, the 90-degree rotation in 16.16 form is stored negated.
    EXPECT_EQ(FindProperty(s.primary, 0x0004)->value, static_cast<uint32_t>(-90 * 0x10000));
    // 0x4104 holds the picture's 1-based store entry: 1 for the first picture, 2 for the second.
    EXPECT_EQ(FindProperty(s.primary, 0x4104)->value, 1u);
    EXPECT_EQ(FindProperty(d.FindShape(1027)->primary, 0x4104)->value, 2u);

    // Equal images are not shared; both carry the MD4 of the bytes.
    ASSERT_EQ(d.BlipStore().size(), 2u);
    MD4::Digest digest{};
    ASSERT_TRUE(MD4::ComputeDigest(jpeg, digest));
    EXPECT_EQ(d.BlipStore()[0].rgbUid, digest);
    EXPECT_EQ(d.BlipStore()[1].rgbUid, digest);
    // btWin32 is 5 for this JPEG. The group test's walker prints 5, 6 and 7 for the JPEG, PNG and
    // DIB entries.
    EXPECT_EQ(d.BlipStore()[0].btWin32, 5);

    // A picture without data makes no shape.
    WRITER_PICTURE empty;
    FSPA none;
    // A default WRITER_PICTURE has no data, so AddPicture returns false and the shape count stays
    // at two.
    EXPECT_FALSE(d.AddPicture(none, empty, {}, {}));
    EXPECT_EQ(d.ShapeCount(), 2u);
}

TEST(OfficeDrawingShapeTest, WordArtAndTextBoxProperties) {
    OfficeDrawing d;
    WRITER_CHAR_FORMAT format;
    format.size = 24;
    format.faceName = "Arial Ünicode";
    format.bold = 1;
    format.shadow = 1;
    format.shadowColor = 0x808080;
    format.shadowOffsetX = 12700;
    format.shadowOffsetY = -12700;
    FSPA fspa;
    // Empty text makes no WordArt shape, whatever its box.
    EXPECT_FALSE(d.AddWordArtShape(fspa, 0, 0, 10, 10, format, 0, u"", {}, {}));
    ASSERT_TRUE(d.AddWordArtShape(fspa, 0, 0, 1000, 300, format, 45 * 0x10000, u"Hi", {}, {}));
    const OfficeDrawingShape& w = *d.FindShape(fspa.spid);
    EXPECT_EQ(w.type, 136);
    EXPECT_EQ(PropertyIds(w.primary),
              (std::vector<uint16_t>{0x0004, 0xC0C0, 0x00C3, 0xC0C5, 0x00FF, 0x01FF, 0x0201, 0x0205,
                                     0x0206, 0x023F, 0x03BF}));
    EXPECT_EQ(FindProperty(w.primary, 0x0004)->value, 45u * 0x10000);
    // Text sizes count UTF-16 bytes including the closing NUL: "Hi" gives (2 + 1) × 2 = 6.
    EXPECT_EQ(FindProperty(w.primary, 0xC0C0)->value, 6u);
    // Size 24 half-points is 12pt, stored in 16.16 form as 12 × 0x10000.
    EXPECT_EQ(FindProperty(w.primary, 0x00C3)->value, 12u * 0x10000);
    EXPECT_EQ(FindProperty(w.primary, 0xC0C5)->value, 28u);  // 13 characters and NUL
    EXPECT_EQ(FindProperty(w.primary, 0x00FF)->value, 0x40244024u);
    // The shadow offset is stored as given, -12700, as an unsigned 32-bit value.
    EXPECT_EQ(FindProperty(w.primary, 0x0206)->value, static_cast<uint32_t>(-12700));
    EXPECT_EQ(FindProperty(w.primary, 0x03BF)->value, 0x00280020u);
    // UTF-16 text then face name in the complex data ("Ü" decoded, not widened byte-wise).
    const std::string complex = Hex(w.primary.complex);
    EXPECT_EQ(complex.substr(0, 12), "480069000000");
    EXPECT_NE(complex.find("dc00"), std::string::npos);

    // Margins, border width and shadow offsets are twips converted at 635 per twip: margins 10 and
    // 40 give 6350 and 25400, border 20 gives 12700 and shadow 3 gives 1905. In a frame with
    // offset 150, top is 200 - 150 = 50 and bottom 700 - 150 + 1 = 551.
    WRITER_TEXT_BOX box;
    box.left = 100, box.top = 200, box.right = 900, box.bottom = 700;
    box.marginLeft = 10, box.marginTop = 20, box.marginRight = 30, box.marginBottom = 40;
    box.hasBorder = 1, box.borderColor = 0x00FF00, box.borderWidth = 20;
    box.hasFill = 0;
    box.fitToText = 1;
    box.hasShadow = 1, box.shadowOffsetX = 2, box.shadowOffsetY = 3;
    ASSERT_TRUE(d.AddTextBoxShape(fspa, box, true, 150, {}, 0x10000));
    EXPECT_EQ(fspa.yaTop, 50);
    EXPECT_EQ(fspa.yaBottom, 551);
    EXPECT_EQ(fspa.flags, 0x4072);
    const OfficeDrawingShape& t = *d.FindShape(fspa.spid);
    EXPECT_EQ(t.type, 202);
    // The text id is the last argument, 0x10000, and TextBoxCount counts each text box added.
    EXPECT_EQ(t.textId, 65536);
    EXPECT_EQ(d.TextBoxCount(), 1);
    EXPECT_EQ(
        PropertyIds(t.primary),
        (std::vector<uint16_t>{0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x00BF, 0x01BF, 0x01C0,
                               0x01CB, 0x01CC, 0x01D6, 0x01FF, 0x0201, 0x0205, 0x0206, 0x023F}));
    EXPECT_EQ(FindProperty(t.primary, 0x0081)->value, 6350u);
    EXPECT_EQ(FindProperty(t.primary, 0x0084)->value, 25400u);
    EXPECT_EQ(FindProperty(t.primary, 0x01CB)->value, 12700u);
    EXPECT_EQ(FindProperty(t.primary, 0x01CC)->value, 0xA0000u);
    EXPECT_EQ(FindProperty(t.primary, 0x0206)->value, 1905u);
    EXPECT_EQ(FindProperty(t.tertiary, 0x0392)->value, 2u);
}

// A 2048-character link is left out entirely, with neither 0xC382 nor 0x03BF. A short one adds
// both.
TEST(OfficeDrawingShapeTest, HyperlinksBecomeButtonsUnlessTooLong) {
    OfficeDrawing d;
    FSPA fspa;
    Play(d, {{'M', {0, 0}}, {'L', {10, 10}}});
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, std::string(2048, 'a'), {}));
    EXPECT_EQ(FindProperty(d.FindShape(fspa.spid)->primary, 0xC382), nullptr);
    EXPECT_EQ(FindProperty(d.FindShape(fspa.spid)->primary, 0x03BF), nullptr);

    Play(d, {{'M', {0, 0}}, {'L', {10, 10}}});
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, "mailto:a@b.c", {}));
    const auto* link = FindProperty(d.FindShape(fspa.spid)->primary, 0xC382);
    ASSERT_NE(link, nullptr);
    const std::string complex = Hex(d.FindShape(fspa.spid)->primary.complex);
    // The hyperlink object follows the path arrays: its class id starts it.
    EXPECT_NE(complex.find("d0c9ea79f9bace118c8200aa004ba90b"), std::string::npos);
    EXPECT_EQ(FindProperty(d.FindShape(fspa.spid)->primary, 0x03BF)->value, 0x00080008u);
}

// GetMaxShapeId is 2050 with no shapes and 4098 after three, the same value the walker reports in
// the group test for five.
TEST(OfficeDrawingShapeTest, MaxShapeIdFollowsTheShapeCount) {
    OfficeDrawing d;
    EXPECT_EQ(d.GetMaxShapeId(), 2050);
    FSPA fspa;
    for (int i = 0; i < 3; ++i) {
        Play(d, {{'M', {0, 0}}, {'L', {10, 10 + i}}});
        ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    }
    EXPECT_EQ(d.GetMaxShapeId(), 4098);
}

// --- Serialisation -------------------------------------------------------------------------

// A drawing with one of everything, two pictures and a picture fill.
void FillDocument(OfficeDrawing& d, std::vector<int32_t>& spids) {
    FSPA fspa;
    const auto png = ImageBytes(5000, 2);
    const auto dib = ImageBytes(700, 3);
    const auto fillJpeg = ImageBytes(1200, 4);
    d.SetFillStyle(true, 0x00FF00, 0x8000, 16, 16, kPictureJpeg, fillJpeg);
    Play(d, {{'M', {0, 0}}, {'L', {100, 0}}, {'L', {100, 100}}, {'Z', {}}});
    const uint8_t anchor[4] = {0, 0, 0, 0};
    EXPECT_TRUE(d.AddPathShape(fspa, false, 0, false, "http://example.com/x", anchor));
    spids.push_back(fspa.spid);
    d.SetFillStyle(true, 0xFFFFFF, 0x10000, 0, 0, kPicturePng, {});
    WRITER_PICTURE pic;
    pic.right = 50, pic.bottom = 50, pic.format = kPicturePng, pic.data = png;
    EXPECT_TRUE(d.AddPicture(fspa, pic, {}, {}));
    spids.push_back(fspa.spid);
    pic.format = kPictureDib, pic.data = dib;
    EXPECT_TRUE(d.AddPicture(fspa, pic, "http://example.com/pic", {}));
    spids.push_back(fspa.spid);
    WRITER_CHAR_FORMAT format;
    format.size = 20;
    format.faceName = "Arial";
    EXPECT_TRUE(d.AddWordArtShape(fspa, 0, 0, 500, 100, format, 0, u"Word art", {}, anchor));
    spids.push_back(fspa.spid);
    WRITER_TEXT_BOX box;
    box.right = 300, box.bottom = 300;
    EXPECT_TRUE(d.AddTextBoxShape(fspa, box, false, 0, anchor, -1));
    spids.push_back(fspa.spid);
}

TEST(OfficeDrawingWriteTest, WordDrawingGroupWalksCleanly) {
    OfficeDrawing d;
    std::vector<int32_t> spids;
    FillDocument(d, spids);
    ASSERT_EQ(d.BlipStore().size(), 3u);

    ByteBuffer word;
    // Because of these bytes, the store offsets into the picture stream cannot be zero, and
    // fbse[0] shows the first BLIP at 1536.
    word.WriteZeros(1536);  // text and formatting before the pictures
    d.WriteWordPictureData(word);
    ByteBuffer table;
    table.WriteZeros(158);  // whatever "1Table" holds before
    // The group is written at a non-zero position and then copied out from `start`, so the walker
    // sees only the group's bytes.
    const size_t start = table.Position();
    d.WriteWordDrawingGroup(table);
    ByteBuffer group;
    group.WriteBytes(std::span(table.Bytes()).subspan(start));

    const Walk w = RunWalk("word", group, &word);
    ASSERT_TRUE(w.ok) << w.output;
    // 5 shapes: spidMax 4098, one cluster of 7, csp 6, last id 1030.
    EXPECT_EQ(w.With("fdgg"), std::vector<std::string>{"4098 2 6 1 1:7"});
    EXPECT_EQ(w.With("fdg"), std::vector<std::string>{"1 6 1030"});
    // Three store entries, each pointing at its BLIP in "WordDocument" (the walker checks the
    // offsets and digests): the fill picture (JPEG), the PNG, the DIB.
    const auto fbse = w.With("fbse");
    ASSERT_EQ(fbse.size(), 3u);
    EXPECT_EQ(fbse[0].substr(0, 4), "5 5 ");
    EXPECT_EQ(fbse[1].substr(0, 4), "6 6 ");
    EXPECT_EQ(fbse[2].substr(0, 4), "7 7 ");
    EXPECT_NE(fbse[0].find(" 1225 1 1536 255"), std::string::npos) << fbse[0];
    EXPECT_EQ(w.With("blip").size(), 3u);
    // Shapes in order after the group, then the background.
    const auto shapes = w.With("shape");
    // There are seven shapes: the group 1024 first, the added shapes 1026 to 1030, and the
    // background 1025 last.
    ASSERT_EQ(shapes.size(), 7u);
    EXPECT_EQ(shapes[0], "1024 0 5");
    EXPECT_EQ(shapes[1], "1026 0 A00");   // has a client anchor
    EXPECT_EQ(shapes[2], "1027 75 800");  // no client anchor: the anchor bit is cleared
    EXPECT_EQ(shapes[4], "1029 136 A00");
    EXPECT_EQ(shapes[5], "1030 202 A00");
    EXPECT_EQ(shapes[6], "1025 1 C00");
    EXPECT_TRUE(w.Has("textbox 1030 65536"));
    EXPECT_TRUE(w.Has("clientdata 1026 1"));
    EXPECT_TRUE(w.Has("prop 1026 4186 1"));  // fill picture
    EXPECT_TRUE(w.Has("prop 1028 4104 3"));
    EXPECT_TRUE(w.Has("prop 1025 0304 9"));
    // Written shapes are freed but keep their places.
    EXPECT_EQ(d.FindShape(1026), nullptr);
    EXPECT_EQ(d.ShapeCount(), 5u);
}

// Each shape gets the same 18-byte client anchor through SetShapeClientData, and the sheet walker
// prints it back unchanged.
TEST(OfficeDrawingWriteTest, ExcelGroupAndSheetDrawingWalkCleanly) {
    OfficeDrawing d;
    std::vector<int32_t> spids;
    FillDocument(d, spids);
    const uint8_t anchor18[18] = {2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    for (int32_t spid : spids)
        d.SetShapeClientData(spid, anchor18);

    ByteBuffer group;
    d.WriteExcelDrawingGroup(group);
    const Walk g = RunWalk("excel-group", group);
    ASSERT_TRUE(g.ok) << g.output;
    EXPECT_EQ(g.With("fdgg"), std::vector<std::string>{"4098 2 6 1 1:7"});
    EXPECT_EQ(g.With("blip").size(), 3u);  // inside their FBSE records
    const auto fbse = g.With("fbse");
    ASSERT_EQ(fbse.size(), 3u);
    // For Excel, the PNG entry's offset field is 0, where the Word group gave an offset into the
    // picture stream.
    EXPECT_NE(fbse[1].find(" 5025 1 0 255"), std::string::npos) << fbse[1];
    EXPECT_TRUE(g.Has("prop None 00BF 524296"));  // the default property table

    // The sheet holds the shapes in the order given; an unknown id stays unwritten.
    std::vector<OfficeDrawingObjectRef> objects = {{spids[3], -1}, {spids[0], -1}, {4711, -1}};
    ByteBuffer sheet;
    d.WriteExcelSheetDrawing(sheet, objects);
    const Walk s = RunWalk("excel-sheet", sheet);
    ASSERT_TRUE(s.ok) << s.output;
    const auto shapes = s.With("shape");
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[1], std::to_string(spids[3]) + " 136 A00");
    EXPECT_EQ(shapes[2], std::to_string(spids[0]) + " 0 A00");
    EXPECT_TRUE(s.Has("clientdata " + std::to_string(spids[0]) + " empty"));
    EXPECT_TRUE(s.Has("anchor " + std::to_string(spids[0]) + " " + Hex(anchor18)));
    // Positions are set only for written objects and grow in the order given. The word two bytes
    // past each one is 0xF004, so each position is where that shape's record starts in `sheet`.
    ASSERT_GT(objects[0].position, 0);
    ASSERT_GT(objects[1].position, objects[0].position);
    EXPECT_EQ(objects[2].position, -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sheet.ReadU16(static_cast<size_t>(objects[i].position) + 2), 0xF004);
    }
    // Writing a shape to a sheet frees it, while shapes not listed stay.
    EXPECT_EQ(d.FindShape(spids[0]), nullptr);
    EXPECT_NE(d.FindShape(spids[1]), nullptr);

    // A sheet without objects writes nothing; a text box's ClientTextbox is empty.
    ByteBuffer none;
    d.WriteExcelSheetDrawing(none, {});
    EXPECT_TRUE(none.Empty());
    std::vector<OfficeDrawingObjectRef> boxOnly = {{spids[4], -1}};
    ByteBuffer boxSheet;
    d.WriteExcelSheetDrawing(boxSheet, boxOnly);
    const Walk b = RunWalk("excel-sheet", boxSheet);
    ASSERT_TRUE(b.ok) << b.output;
    EXPECT_TRUE(b.Has("textbox " + std::to_string(spids[4]) + " empty"));
}

// 1100 shapes plus the group and the background make 1102 ids, written as two clusters of 1024 and
// 78.
TEST(OfficeDrawingWriteTest, ManyShapesSplitIntoClusters) {
    OfficeDrawing d;
    FSPA fspa;
    for (int i = 0; i < 1100; ++i) {
        Play(d, {{'M', {0, 0}}, {'L', {10, 10 + i}}});
        ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    }
    ByteBuffer table, pictures;
    d.WriteWordDrawingGroup(table);
    const Walk w = RunWalk("word", table, &pictures);
    // On failure, only the last 2000 characters of a long walker output are shown.
    ASSERT_TRUE(w.ok) << w.output.substr(w.output.size() > 2000 ? w.output.size() - 2000 : 0);
    EXPECT_EQ(w.With("fdgg"), std::vector<std::string>{"4098 3 1101 1 1:1024,1:78"});
}

// A writer that keeps shape records out of memory sends them as the shapes come and puts
// the drawing around them at the end: the bytes must be those of the drawing written whole,
// wherever the sends fall.
TEST(OfficeDrawingWriteTest, ShapesSentAsTheyComeGiveTheWholeDrawingsBytes) {
    struct Case {
        const char* name;
        std::vector<int> sendAfter;  // send after this many shapes (0: before the first)
        bool pictures;               // the drawing of FillDocument first, then the paths
    };
    const std::vector<Case> cases = {
        {"nothing sent before the end", {}, false},
        {"each shape sent as it is made", {1, 2, 3, 4, 5, 6}, false},
        {"two batches, one before any shape and one with nothing new", {0, 2, 2, 5}, false},
        {"pictures, a fill and a text box, sent before the pictures are written", {0, 3}, true},
    };
    constexpr int kPaths = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> spids;
        // With `records`, WriteNewWordShapes runs before path i once for each sendAfter entry
        // equal to i, so a repeated entry sends twice and the second send has nothing new. The
        // loop runs once more at i == kPaths so that sends after the last path happen before the
        // break.
        auto draw = [&](OfficeDrawing& d, ByteBuffer* records) {
            spids.clear();
            if (c.pictures)
                FillDocument(d, spids);
            const size_t before = spids.size();
            for (int i = 0; i <= kPaths; ++i) {
                for (int after : c.sendAfter) {
                    if (records && after == i)
                        d.WriteNewWordShapes(*records);
                }
                if (i == kPaths)
                    break;
                Play(d, {{'M', {0, 0}}, {'L', {10 + i, 20}}, {'C', {30, 40, 50, 60 + i, 70, 80}}});
                FSPA fspa;
                const uint8_t anchor[4] = {1, 2, 3, static_cast<uint8_t>(i)};
                // Odd paths sit in a frame, and path 3 alone has its fourth argument true, so the
                // sent records cover both cases.
                ASSERT_TRUE(d.AddPathShape(fspa, i % 2 == 1, 5, i == 3, {}, anchor));
                spids.push_back(fspa.spid);
            }
            ASSERT_EQ(spids.size(), before + kPaths);
        };

        // The reference drawing is the same document written in one piece by
        // WriteWordDrawingGroup.
        OfficeDrawing whole;
        draw(whole, nullptr);
        ByteBuffer wholePictures;
        whole.WriteWordPictureData(wholePictures);
        ByteBuffer expected;
        whole.WriteWordDrawingGroup(expected);

        OfficeDrawing sent;
        ByteBuffer records;
        draw(sent, &records);
        const size_t sentEarly = records.Size();
        // Records exist early only when some send followed a shape, and then the first shape has
        // already been freed.
        if (!c.sendAfter.empty() && c.sendAfter.back() > 0) {
            EXPECT_GT(sentEarly, 0u);
            EXPECT_EQ(sent.FindShape(spids.front()), nullptr);  // freed once sent
        }
        ByteBuffer pictures;
        sent.WriteWordPictureData(pictures);
        // The final send writes the shapes made since the last one, so `records` holds every shape
        // record in order. WriteWordDrawingAround is given their total size to build the head and
        // tail.
        sent.WriteNewWordShapes(records);
        // The last shape is freed by the final send, yet ShapeCount still counts every shape made.
        EXPECT_EQ(sent.FindShape(spids.back()), nullptr);
        EXPECT_EQ(sent.ShapeCount(), spids.size());
        ByteBuffer head, tail;
        sent.WriteWordDrawingAround(head, tail, records.Size());
        ByteBuffer group;
        group.WriteBytes(head.View());
        group.WriteBytes(records.View());
        group.WriteBytes(tail.View());

        // The picture data must match too, even though it was written after some shapes had been
        // sent.
        EXPECT_EQ(pictures.Bytes(), wholePictures.Bytes());
        ASSERT_EQ(group.Size(), expected.Size());
        ASSERT_TRUE(group.Bytes() == expected.Bytes());
        const Walk w = RunWalk("word", group, &pictures);
        ASSERT_TRUE(w.ok) << w.output;
        EXPECT_EQ(w.With("shape").size(), spids.size() + 2);  // the group and the background
    }
}

// --- A new document starts clean ------------------------------------------------------------

TEST(OfficeDrawingResetTest, ResetForgetsTheLastDocument) {
    // Reset after a full document clears the shapes, store and text boxes, and ids restart, so the
    // next path gets 1026 again.
    OfficeDrawing d;
    std::vector<int32_t> spids;
    FillDocument(d, spids);
    d.Reset();
    EXPECT_EQ(d.ShapeCount(), 0u);
    EXPECT_TRUE(d.BlipStore().empty());
    EXPECT_EQ(d.TextBoxCount(), 0);
    EXPECT_EQ(d.LastShapeId(), 1025);
    // Styles are back to their defaults: the fill picture of the last document is gone.
    Play(d, {{'M', {0, 0}}, {'L', {10, 10}}});
    FSPA fspa;
    ASSERT_TRUE(d.AddPathShape(fspa, false, 0, false, {}, {}));
    EXPECT_EQ(fspa.spid, 1026);
    const auto ids = PropertyIds(d.FindShape(1026)->primary);
    // Only the box and path properties and 0x01FF remain, so nothing of FillDocument's picture
    // fill carries over.
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x0142, 0x0143, 0x0144, 0xC145, 0xC146, 0x01FF}));
    EXPECT_TRUE(d.BlipStore().empty());
}

}  // namespace
}  // namespace orvel::writers
