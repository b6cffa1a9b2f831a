/*
 * Builds Office Art drawing records for shapes and pictures and writes them into Word or Excel
 * drawing streams. Callers set the current line and fill styles and trace a path with MoveTo,
 * LineTo, CurveTo and ClosePath. Each Add…Shape or AddPicture call then takes the next shape id,
 * fills the shape's primary and tertiary property tables, and adds any picture to the shared BLIP
 * list. The writers serialize these shapes and release each one once written. For Word, the store
 * entries written by WriteWordDrawingGroup carry offsets and sizes that WriteWordPictureData
 * records, so pictures go out first.
 */
#include "writers/office_drawing.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/storage/hyperlink.h"
#include "platform/storage/text_encoding.h"

namespace orvel::writers {

using storage::ByteBuffer;

namespace {

// Record types.
constexpr int kDggContainer = 0xF000;
constexpr int kBStoreContainer = 0xF001;
constexpr int kDgContainer = 0xF002;
constexpr int kSpgrContainer = 0xF003;
constexpr int kSpContainer = 0xF004;
constexpr int kFdgg = 0xF006;
constexpr int kFbse = 0xF007;
constexpr int kFdg = 0xF008;
constexpr int kFspgr = 0xF009;
constexpr int kFsp = 0xF00A;
constexpr int kOpt = 0xF00B;
constexpr int kClientTextbox = 0xF00D;
constexpr int kClientAnchor = 0xF010;
constexpr int kClientData = 0xF011;
// A BLIP record's type is this value plus the BLIP type, as WriteBlipRecord computes.
constexpr int kBlipFirst = 0xF018;
constexpr int kSplitMenuColors = 0xF11E;
constexpr int kTertiaryOpt = 0xF122;
// Version 0xF in a record header marks a container whose length covers the records nested inside
// it.
constexpr int kContainerVersion = 0xF;

// Property ids.
constexpr uint16_t kPropRotation = 0x0004;
constexpr uint16_t kPropLTxid = 0x0080;
constexpr uint16_t kPropDxTextLeft = 0x0081;
constexpr uint16_t kPropDyTextTop = 0x0082;
constexpr uint16_t kPropDxTextRight = 0x0083;
constexpr uint16_t kPropDyTextBottom = 0x0084;
constexpr uint16_t kPropTextBooleans = 0x00BF;
// Ids with the top bit set are complex: the table value is the byte length of data appended after
// the table, as AddComplex stores it.
constexpr uint16_t kPropGtextUnicode = 0xC0C0;
constexpr uint16_t kPropGtextSize = 0x00C3;
constexpr uint16_t kPropGtextFont = 0xC0C5;
constexpr uint16_t kPropGtextBooleans = 0x00FF;
constexpr uint16_t kPropPib = 0x4104;
constexpr uint16_t kPropPictureTransparent = 0x0107;
constexpr uint16_t kPropGeoRight = 0x0142;
constexpr uint16_t kPropGeoBottom = 0x0143;
constexpr uint16_t kPropShapePath = 0x0144;
constexpr uint16_t kPropVertices = 0xC145;
constexpr uint16_t kPropSegmentInfo = 0xC146;
constexpr uint16_t kPropFillType = 0x0180;
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropFillOpacity = 0x0182;
constexpr uint16_t kPropFillBlip = 0x4186;
constexpr uint16_t kPropFillBooleans = 0x01BF;
constexpr uint16_t kPropLineColor = 0x01C0;
constexpr uint16_t kPropLineOpacity = 0x01C1;
constexpr uint16_t kPropLineWidth = 0x01CB;
constexpr uint16_t kPropLineMiterLimit = 0x01CC;
constexpr uint16_t kPropLineDashing = 0x01CE;
constexpr uint16_t kPropLineJoinStyle = 0x01D6;
constexpr uint16_t kPropLineEndCapStyle = 0x01D7;
constexpr uint16_t kPropLineBooleans = 0x01FF;
constexpr uint16_t kPropShadowColor = 0x0201;
constexpr uint16_t kPropShadowOffsetX = 0x0205;
constexpr uint16_t kPropShadowOffsetY = 0x0206;
constexpr uint16_t kPropShadowBooleans = 0x023F;
constexpr uint16_t kPropBWMode = 0x0304;
constexpr uint16_t kPropShapeBooleans = 0x033F;
constexpr uint16_t kPropHyperlink = 0xC382;
constexpr uint16_t kPropPosRelH = 0x0390;
constexpr uint16_t kPropPosRelV = 0x0392;
constexpr uint16_t kPropGroupBooleans = 0x03BF;

// What a shape's position is measured from, as Word and LibreOffice read posrelh/posrelv:
// 0 the margin, 1 the page, 2 the anchor's paragraph (column for posrelh), 3 the anchor's
// line (character). A shape in a frame is placed from the top of its anchor's paragraph, as
// the FSPA's paragraph flag says; the anchor may sit on any line of that paragraph.
constexpr uint32_t kPosRelPage = 1;
// Used only vertically, for shapes placed in a frame; horizontal positions always use kPosRelPage.
constexpr uint32_t kPosRelParagraph = 2;

// Group-shape booleans.
constexpr uint32_t kGroupIsButton = 0x00080008;
// Each value sets a flag bit in the low half together with its matching bit in the high half, e.g.
// 0x00200020 sets bits 5 and 21.
constexpr uint32_t kGroupBehindDocument = 0x00200020;

// Persistent shape flags.
constexpr uint32_t kFlagGroup = 0x001;
constexpr uint32_t kFlagPatriarch = 0x004;
constexpr uint32_t kFlagFlipH = 0x040;
constexpr uint32_t kFlagFlipV = 0x080;
// The writers recompute this bit: it is set only when the shape's client anchor is non-empty.
constexpr uint32_t kFlagHaveAnchor = 0x200;
constexpr uint32_t kFlagBackground = 0x400;
constexpr uint32_t kFlagHaveShapeType = 0x800;

// FSPA flags: positions relative to the page (or vertically to the paragraph), no
// wrapping, below text.
constexpr uint16_t kFspaPage = 0x406A;
// kFspaPage equals 0x006A | kFspaBelowText and kFspaInFrame equals 0x0072 | kFspaBelowText, the
// same bases AddPicture combines with its own below-text choice.
constexpr uint16_t kFspaInFrame = 0x4072;
constexpr uint16_t kFspaBelowText = 0x4000;

// NewShape keeps no anchor longer than this, and SetShapeClientData clears one that is longer.
constexpr size_t kMaxClientAnchor = 32;
// The count occupies the low 13 bits of a segment word, so no single word can count more than
// this.
constexpr int32_t kMaxSegmentCount = 0x1FFF;  // 8191
// Vertex counts are written as 16-bit fields; a larger path gets no vertex or segment arrays.
constexpr size_t kMaxVertices = 65535;
// Keeps the segment header within 16 bits: 65528 words give a count of 65529 and a rounded size of
// 4 * (65532 / 4) = 65532.
constexpr size_t kMaxSegments = 65528;
// Targets of this many UTF-16 units or more are not linked.
constexpr size_t kMaxHyperlinkLength = 2048;
// WriteClusters splits the shape count into pieces of at most this many.
constexpr size_t kShapesPerCluster = 1024;

}  // namespace

// --- Small records -------------------------------------------------------------------------

void FSPA::WriteTo(ByteBuffer& out) const {
    // Writes 26 bytes: five 32-bit fields, the 16-bit flags, then the 32-bit text box count.
    out.WriteI32(spid);
    out.WriteI32(xaLeft);
    out.WriteI32(yaTop);
    out.WriteI32(xaRight);
    out.WriteI32(yaBottom);
    out.WriteU16(flags);
    out.WriteI32(cTxbx);
}

// Writes 36 bytes (two type bytes, the 16-byte digest, tag, three 32-bit fields, four zero bytes);
// with its 8-byte header that is the 44 bytes per entry used for the Word store length.
void FBSE::WriteTo(ByteBuffer& out) const {
    out.WriteU8(btWin32);
    out.WriteU8(btMacOS);
    out.WriteBytes(rgbUid.data(), rgbUid.size());
    out.WriteU16(tag);
    out.WriteU32(size);
    out.WriteU32(cRef);
    out.WriteU32(foDelay);
    out.WriteZeros(4);  // unused, cbName, unused, unused
}

// The one-argument form stores the byte count as the property's value.
void OfficeDrawingPropertyTable::AddComplex(uint16_t id, std::span<const uint8_t> bytes) {
    AddComplex(id, static_cast<uint32_t>(bytes.size()), bytes);
}

// Complex bytes are appended in call order, so their data follows the table in the same order as
// their entries.
void OfficeDrawingPropertyTable::AddComplex(uint16_t id, uint32_t value,
                                            std::span<const uint8_t> bytes) {
    entries.push_back({id, value});
    complex.insert(complex.end(), bytes.begin(), bytes.end());
}

// Unknown formats map to 0, which BlipInstance in turn maps to instance 0.
uint8_t BlipTypeForFormat(int32_t format) {
    switch (format) {
        case kPictureDib:
            return 7;
        case kPictureJpeg:
            return 5;
        case kPicturePng:
            return 6;
        default:
            return 0;
    }
}

namespace {

// Record instance of a BLIP of the given type (one digest, no metafile header).
int BlipInstance(uint8_t blipType) {
    switch (blipType) {
        case 7:
            return 0x7A8;
        case 5:
            return 0x46A;
        case 6:
            return 0x6E0;
        default:
            return 0;
    }
}

// The BLIP record: header, digest, tag byte 0xFF, the image bytes.
void WriteBlipRecord(ByteBuffer& out, const FBSE& entry) {
    OfficeDrawing::BeginRecord(out, 0, BlipInstance(entry.btWin32), kBlipFirst + entry.btWin32,
                               static_cast<uint32_t>(entry.data.size() + 17));
    out.WriteBytes(entry.rgbUid.data(), entry.rgbUid.size());
    out.WriteU8(0xFF);
    out.WriteBytes(entry.data);
}

// Version 3 and an instance equal to the entry count; each entry is a 16-bit id and a 32-bit
// value, followed by all complex bytes, with the length taken from ByteSize.
void WritePropertyTable(ByteBuffer& out, int type, const OfficeDrawingPropertyTable& table) {
    OfficeDrawing::BeginRecord(out, 3, static_cast<int>(table.entries.size()), type,
                               static_cast<uint32_t>(table.ByteSize()));
    for (const OfficeDrawingProperty& p : table.entries) {
        out.WriteU16(p.id);
        out.WriteU32(p.value);
    }
    out.WriteBytes(table.complex);
}

}  // namespace

// --- Lifecycle -----------------------------------------------------------------------------

OfficeDrawing::OfficeDrawing() {
    Reset();
}

// Returns to an empty drawing: the next NewShape gets id kBackgroundShapeId + 1, and the path's
// memory is released so AddPathPoint reserves again.
void OfficeDrawing::Reset() {
    line_ = LineStyle{};
    fill_ = FillStyle{};
    path_.clear();
    path_.shrink_to_fit();
    shapes_.clear();
    firstUnwrittenShape_ = 0;
    lastShapeId_ = kBackgroundShapeId;
    textBoxCount_ = 0;
    blips_.clear();
    withinVertexLimit_ = true;
}

// --- Path ----------------------------------------------------------------------------------

void OfficeDrawing::MoveTo(int32_t x, int32_t y) {
    // A move carries count 0, so it adds no segments when its word is emitted.
    AddPathPoint(x, y, kVertexMove, 0);
}

void OfficeDrawing::LineTo(int32_t x, int32_t y) {
    AddPathPoint(x, y, kVertexLine, 1);
}

// The two control points carry count 0 and the end point 1, so three vertices make one curve
// segment.
void OfficeDrawing::CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                            int32_t y3) {
    AddPathPoint(x1, y1, kVertexControl, 0);
    AddPathPoint(x2, y2, kVertexControl, 0);
    AddPathPoint(x3, y3, kVertexCurve, 1);
}

void OfficeDrawing::ClosePath() {
    // The coordinates are never used: close vertices are skipped for bounds and for the vertex
    // array but still emit a segment word.
    AddPathPoint(0, 0, kVertexClose, 1);
}

// Packs the kind into the top 3 bits and the count into the low 13 bits of the segment word, and
// drops redundant line points. After MoveTo(0,0), LineTo(5,0), LineTo(10,0), LineTo(20,0), the
// point (10,0) is overwritten by (20,0), since both neighbours are line ends on the same row and
// (10,0) lies between (5,0) and (20,0).
void OfficeDrawing::AddPathPoint(int32_t x, int32_t y, uint16_t kind, uint16_t count) {
    // The first reservation is a hint only; if it fails the vector grows normally.
    if (path_.capacity() == 0) {
        try {
            path_.reserve(1024);
        } catch (const std::bad_alloc&) {
        }
    }
    const PathVertex v{x, y, static_cast<uint16_t>((kind << 13) | (count & 0x1FFF))};
    const size_t n = path_.size();
    if (kind == kVertexLine && n >= 1) {
        const PathVertex& prev = path_[n - 1];
        if (prev.Kind() == kVertexLine && prev.x == x && prev.y == y) {
            return;  // repeats the previous line end
        }
        // Only runs of line ends merge; a move point is never the first of the three, and a point
        // outside the span of its neighbours, like (10,0) between (0,0) and (5,0), is kept.
        if (n >= 2 && prev.Kind() == kVertexLine && path_[n - 2].Kind() == kVertexLine) {
            const PathVertex& first = path_[n - 2];
            const bool horizontal = first.y == prev.y && prev.y == y &&
                                    std::min(first.x, x) <= prev.x &&
                                    prev.x <= std::max(first.x, x);
            const bool vertical = first.x == prev.x && prev.x == x &&
                                  std::min(first.y, y) <= prev.y && prev.y <= std::max(first.y, y);
            if (horizontal || vertical) {
                path_[n - 1] = v;  // the middle point adds nothing
                return;
            }
        }
    }
    try {
        path_.push_back(v);
    } catch (const std::bad_alloc&) {
        // A path that cannot grow drops points; the shape is made from what was kept.
    }
}

// --- Styles --------------------------------------------------------------------------------

void OfficeDrawing::SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                                 int32_t miterLimit, bool hasLine, int32_t color, int32_t opacity) {
    // Styles stay in effect for every shape added later until set again; AddTextBoxShape also
    // overwrites them.
    line_.width = width;
    line_.dashing = dashing;
    line_.join = join;
    line_.cap = cap;
    line_.miterLimit = miterLimit;
    line_.hasLine = hasLine;
    line_.color = color;
    line_.opacity = opacity;
}

void OfficeDrawing::SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                                 int32_t pictureHeight, int32_t pictureFormat,
                                 std::span<const uint8_t> pictureData) {
    fill_.hasFill = hasFill;
    fill_.color = color;
    fill_.opacity = opacity;
    fill_.pictureWidth = pictureWidth;
    fill_.pictureHeight = pictureHeight;
    fill_.pictureFormat = pictureFormat;
    // The picture bytes are copied; while they are non-empty, each filled shape added later adds
    // its own BLIP copy.
    fill_.pictureData.assign(pictureData.begin(), pictureData.end());
}

// --- Shapes --------------------------------------------------------------------------------

OfficeDrawingShape& OfficeDrawing::NewShape(int32_t type, std::span<const uint8_t> clientAnchor) {
    auto shape = std::make_unique<OfficeDrawingShape>();
    shape->type = type;
    // Ids rise by one per shape and are never reused until Reset.
    shape->spid = ++lastShapeId_;
    shape->flags = kFlagHaveAnchor | kFlagHaveShapeType;
    // An oversized anchor leaves the shape's anchor empty, which also clears the have-anchor flag
    // at write time.
    if (clientAnchor.size() <= kMaxClientAnchor) {
        shape->clientAnchor.assign(clientAnchor.begin(), clientAnchor.end());
    }
    shapes_.push_back(std::move(shape));
    // Shapes are held by unique_ptr, so the returned reference stays valid when shapes_ grows.
    return *shapes_.back();
}

// Returns the 1-based position of the new entry in blips_, the index that kPropPib and
// kPropFillBlip refer to.
uint32_t OfficeDrawing::AddBlip(int32_t format, std::span<const uint8_t> bytes) {
    FBSE entry;
    entry.btWin32 = entry.btMacOS = BlipTypeForFormat(format);
    MD4::ComputeDigest(bytes, entry.rgbUid);
    entry.tag = 0;
    entry.size = static_cast<uint32_t>(bytes.size());
    entry.cRef = 1;
    entry.data.assign(bytes.begin(), bytes.end());
    blips_.push_back(std::move(entry));
    return static_cast<uint32_t>(blips_.size());
}

// Without fill only the fill booleans are written, setting the high mask bit with its value bit
// clear; values equal to 0xFFFFFF for color and 0x10000 for opacity are left out.
void OfficeDrawing::AddFillProperties(OfficeDrawingShape& shape) {
    if (!fill_.hasFill) {
        shape.primary.Add(kPropFillBooleans, 0x00100000);
        return;
    }
    if (!fill_.pictureData.empty()) {
        const uint32_t index = AddBlip(fill_.pictureFormat, fill_.pictureData);
        shape.primary.Add(kPropFillType, 3);  // picture
        shape.primary.Add(kPropFillBlip, index);
    }
    if (fill_.color != 0xFFFFFF) {
        shape.primary.Add(kPropFillColor, static_cast<uint32_t>(fill_.color));
    }
    if (fill_.opacity != 0x10000) {
        shape.primary.Add(kPropFillOpacity, static_cast<uint32_t>(fill_.opacity));
    }
}

// Without a line only the line booleans with the value bit clear are written; otherwise each
// setting equal to its default (9525 EMU, i.e. 0.75 point, for width; 0x80000 for the miter limit)
// is left out and the booleans turn the line on.
void OfficeDrawing::AddLineProperties(OfficeDrawingShape& shape) const {
    auto& p = shape.primary;
    if (!line_.hasLine) {
        p.Add(kPropLineBooleans, 0x00080000);
        return;
    }
    if (line_.color != 0)
        p.Add(kPropLineColor, static_cast<uint32_t>(line_.color));
    if (line_.opacity != 0x10000)
        p.Add(kPropLineOpacity, static_cast<uint32_t>(line_.opacity));
    if (line_.width != 9525)
        p.Add(kPropLineWidth, static_cast<uint32_t>(line_.width));
    if (line_.miterLimit != 0x80000) {
        p.Add(kPropLineMiterLimit, static_cast<uint32_t>(line_.miterLimit));
    }
    if (line_.dashing != kDashSolid)
        p.Add(kPropLineDashing, static_cast<uint32_t>(line_.dashing));
    if (line_.join != kJoinRound)
        p.Add(kPropLineJoinStyle, static_cast<uint32_t>(line_.join));
    if (line_.cap != kCapFlat)
        p.Add(kPropLineEndCapStyle, static_cast<uint32_t>(line_.cap));
    p.Add(kPropLineBooleans, 0x00080008);
}

// Returns false, adding nothing, for an empty or too long target or when no hyperlink object can
// be built; the result decides the button flag.
bool OfficeDrawing::AddHyperlinkProperty(OfficeDrawingShape& shape, std::string_view target) const {
    if (target.empty() || storage::Utf8ToUtf16Lenient(target).size() >= kMaxHyperlinkLength) {
        return false;
    }
    const std::vector<uint8_t> bytes = storage::MakeHyperlinkObject(target);
    if (bytes.empty()) {
        return false;
    }
    shape.primary.AddComplex(kPropHyperlink, bytes);
    return true;
}

bool OfficeDrawing::AddPathShape(FSPA& fspa, bool inFrame, int32_t frameTop, bool behindText,
                                 std::string_view hyperlink,
                                 std::span<const uint8_t> clientAnchor) {
    // The path is used up whether or not a shape is made.
    std::vector<PathVertex> path;
    // Swapping leaves path_ empty with no capacity, so the next path starts fresh even when this
    // call returns false.
    path.swap(path_);
    // Since the first vertex is not a close, at least one vertex sets the bounds below.
    if (path.size() < 2 || path.front().Kind() == kVertexClose) {
        return false;
    }
    int32_t left = std::numeric_limits<int32_t>::max();
    int32_t top = std::numeric_limits<int32_t>::max();
    int32_t right = std::numeric_limits<int32_t>::min();
    int32_t bottom = std::numeric_limits<int32_t>::min();
    for (const PathVertex& v : path) {
        if (v.Kind() == kVertexClose)
            continue;
        left = std::min(left, v.x);
        top = std::min(top, v.y);
        right = std::max(right, v.x);
        bottom = std::max(bottom, v.y);
    }

    OfficeDrawingShape& shape = NewShape(kShapeFreeform, clientAnchor);
    fspa = FSPA{shape.spid, left, top, right, bottom, kFspaPage, 0};
    // In a frame the vertical edges are measured from frameTop: top 1500, bottom 2000 and frameTop
    // 1000 give yaTop 500 and yaBottom 1001.
    if (inFrame) {
        fspa.yaTop = top - frameTop;
        fspa.yaBottom = bottom - frameTop + 1;
        fspa.flags = kFspaInFrame;
    }

    // Segment words: runs of line ends or of curve ends share one word with a count.
    std::vector<uint16_t> segments;
    size_t vertexCount = 0;
    for (const PathVertex& v : path) {
        if (v.Kind() != kVertexClose)
            ++vertexCount;
        if (v.Kind() == kVertexControl)
            continue;
        const bool mergeable = v.Kind() == kVertexLine || v.Kind() == kVertexCurve;
        if (mergeable && !segments.empty() && (segments.back() >> 13) == v.Kind() &&
            (segments.back() & 0x1FFF) + v.Count() <= kMaxSegmentCount) {
            segments.back() = static_cast<uint16_t>(segments.back() + v.Count());
        } else {
            segments.push_back(v.segment);
        }
    }
    // The shape is still made; the flag stays cleared until Reset.
    if (vertexCount > static_cast<size_t>(kVertexLimit)) {
        withinVertexLimit_ = false;
    }

    auto& p = shape.primary;
    // The geometry is the bounding box size, and vertices below are stored relative to left and
    // top.
    p.Add(kPropGeoRight, static_cast<uint32_t>(right - left));
    p.Add(kPropGeoBottom, static_cast<uint32_t>(bottom - top));
    p.Add(kPropShapePath, 4);  // complex
    // Past either limit the arrays are left out and only the bounds and path type are written.
    if (vertexCount <= kMaxVertices && segments.size() <= kMaxSegments) {
        ByteBuffer vertices;
        vertices.WriteU16(static_cast<uint16_t>(vertexCount));
        vertices.WriteU16(static_cast<uint16_t>(vertexCount));
        vertices.WriteU16(0xFFF0);  // 16-bit coordinates
        for (const PathVertex& v : path) {
            if (v.Kind() == kVertexClose)
                continue;
            const int64_t dx = int64_t{v.x} - left;
            const int64_t dy = int64_t{v.y} - top;
            // Offsets past 65535 are clamped, so points farther than that from the top-left corner
            // are pulled in.
            vertices.WriteU16(static_cast<uint16_t>(std::min<int64_t>(dx, 65535)));
            vertices.WriteU16(static_cast<uint16_t>(std::min<int64_t>(dy, 65535)));
        }
        ByteBuffer info;
        const size_t count = segments.size();
        // The header counts the end word too: 3 segments give 4 entries and a rounded size of 4 *
        // (7 / 4) = 4.
        info.WriteU16(static_cast<uint16_t>(count + 1));
        info.WriteU16(static_cast<uint16_t>(4 * ((count + 4) / 4)));
        info.WriteU16(2);
        for (uint16_t word : segments)
            info.WriteU16(word);
        info.WriteU16(0x8000);  // end
        // The vertex array's size leaves out its 6-byte header; the segment array's counts it.
        p.AddComplex(kPropVertices, static_cast<uint32_t>(4 * vertexCount), vertices.View());
        p.AddComplex(kPropSegmentInfo, static_cast<uint32_t>(2 * count + 8), info.View());
    }
    AddFillProperties(shape);
    AddLineProperties(shape);
    const bool linked = AddHyperlinkProperty(shape, hyperlink);
    // The group booleans are written only when the shape is a link or sits behind the document.
    const uint32_t group = (linked ? kGroupIsButton : 0) | (behindText ? kGroupBehindDocument : 0);
    if (group != 0)
        p.Add(kPropGroupBooleans, group);

    shape.tertiary.Add(kPropPosRelH, kPosRelPage);
    shape.tertiary.Add(kPropPosRelV, inFrame ? kPosRelParagraph : kPosRelPage);
    return true;
}

// Returns false without taking a shape id when there is no picture data. Unlike path shapes, the
// picture gets a line but no fill properties.
bool OfficeDrawing::AddPicture(FSPA& fspa, const WRITER_PICTURE& picture,
                               std::string_view hyperlink, std::span<const uint8_t> clientAnchor) {
    if (picture.data.empty()) {
        return false;
    }
    OfficeDrawingShape& shape = NewShape(kShapePictureFrame, clientAnchor);
    if (picture.flipH)
        shape.flags |= kFlagFlipH;
    if (picture.flipV)
        shape.flags |= kFlagFlipV;
    // A picture in front of the text leaves the below-text bit clear in either flags value.
    const uint16_t below = picture.inFront ? 0 : kFspaBelowText;
    // Right and bottom are widened by one, while path shapes use their bounds as they are.
    fspa = FSPA{shape.spid,
                picture.left,
                picture.top,
                picture.right + 1,
                picture.bottom + 1,
                static_cast<uint16_t>(0x006A | below),
                0};
    if (picture.inFrame) {
        fspa.yaTop = picture.top - picture.frameTop;
        fspa.yaBottom = picture.bottom - picture.frameTop + 1;
        fspa.flags = static_cast<uint16_t>(0x0072 | below);
    }
    const uint32_t index = AddBlip(picture.format, picture.data);  // never shared

    auto& p = shape.primary;
    if (picture.rotation != 0)
        p.Add(kPropRotation, static_cast<uint32_t>(-int64_t{picture.rotation}));
    p.Add(kPropPib, index);
    if (picture.transparentColor != kNoColor) {
        p.Add(kPropPictureTransparent, static_cast<uint32_t>(picture.transparentColor));
    }
    AddLineProperties(shape);
    const bool linked = AddHyperlinkProperty(shape, hyperlink);
    const uint32_t group =
        (linked ? kGroupIsButton : 0) | (picture.behindText ? kGroupBehindDocument : 0);
    if (group != 0)
        p.Add(kPropGroupBooleans, group);

    shape.tertiary.Add(kPropPosRelH, kPosRelPage);
    shape.tertiary.Add(kPropPosRelV, picture.inFrame ? kPosRelParagraph : kPosRelPage);
    return true;
}

// Returns false without taking a shape id for empty text; the shape is always placed from the
// page, with no frame case.
bool OfficeDrawing::AddWordArtShape(FSPA& fspa, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom, const WRITER_CHAR_FORMAT& format,
                                    int32_t rotation, std::u16string_view text,
                                    std::string_view hyperlink,
                                    std::span<const uint8_t> clientAnchor) {
    if (text.empty()) {
        return false;
    }
    OfficeDrawingShape& shape = NewShape(kShapeTextPlain, clientAnchor);
    fspa = FSPA{shape.spid, left, top, right, bottom, kFspaPage, 0};

    auto& p = shape.primary;
    if (rotation != 0)
        p.Add(kPropRotation, static_cast<uint32_t>(rotation));
    ByteBuffer unicode;
    unicode.WriteUtf16(text);
    unicode.WriteU16(0);
    // The text is stored as UTF-16 with a terminating zero unit, and the value is its byte count.
    p.AddComplex(kPropGtextUnicode, unicode.View());
    // Half-points x 32768 = 16.16 points (wrapping like the 32-bit product).
    p.Add(kPropGtextSize, static_cast<uint32_t>(format.size) * 32768u);
    ByteBuffer font;
    font.WriteUtf16(storage::Utf8ToUtf16Lenient(format.faceName));
    font.WriteU16(0);
    p.AddComplex(kPropGtextFont, font.View());
    uint32_t f = 0;
    if (format.bold)
        f += 0x20;
    if (format.italic)
        f += 0x10;
    if (format.underline)
        f += 0x08;
    if (format.strike)
        f += 0x01;
    if (format.smallCaps)
        f += 0x02;
    if (format.shadow)
        f += 0x04;
    // The style bits go into both halves with 0x4000 added; bold and italic give f = 0x30 and the
    // value 0x40304030.
    p.Add(kPropGtextBooleans, (f + 0x4000) + (f + 0x4000) * 65536);
    AddFillProperties(shape);
    AddLineProperties(shape);
    if (format.shadow) {
        p.Add(kPropShadowColor, static_cast<uint32_t>(format.shadowColor));
        p.Add(kPropShadowOffsetX, static_cast<uint32_t>(format.shadowOffsetX));
        p.Add(kPropShadowOffsetY, static_cast<uint32_t>(format.shadowOffsetY));
        p.Add(kPropShadowBooleans, 0x00020002);
    }
    const bool linked = AddHyperlinkProperty(shape, hyperlink);
    // These group booleans are always written, with 0x8 added for a link.
    p.Add(kPropGroupBooleans, 0x00280020u | (linked ? 0x8u : 0u));

    shape.tertiary.Add(kPropPosRelH, kPosRelPage);
    shape.tertiary.Add(kPropPosRelV, kPosRelPage);
    return true;
}

// Always returns true. The text box id is the running box count times 65536, so the second box
// gets 0x20000; textId -1 means no kPropLTxid.
bool OfficeDrawing::AddTextBoxShape(FSPA& fspa, const WRITER_TEXT_BOX& box, bool inFrame,
                                    int32_t frameTop, std::span<const uint8_t> clientAnchor,
                                    int32_t textId) {
    OfficeDrawingShape& shape = NewShape(kShapeTextBox, clientAnchor);
    fspa = FSPA{shape.spid, box.left, box.top, box.right, box.bottom, kFspaPage, 0};
    if (inFrame) {
        fspa.yaTop = box.top - frameTop;
        fspa.yaBottom = box.bottom - frameTop + 1;
        fspa.flags = kFspaInFrame;
    }
    ++textBoxCount_;
    shape.textId = textBoxCount_ * 65536;

    auto& p = shape.primary;
    if (textId != -1)
        p.Add(kPropLTxid, static_cast<uint32_t>(textId));
    p.Add(kPropDxTextLeft, static_cast<uint32_t>(box.marginLeft * kEmuPerTwip));
    p.Add(kPropDyTextTop, static_cast<uint32_t>(box.marginTop * kEmuPerTwip));
    p.Add(kPropDxTextRight, static_cast<uint32_t>(box.marginRight * kEmuPerTwip));
    p.Add(kPropDyTextBottom, static_cast<uint32_t>(box.marginBottom * kEmuPerTwip));
    if (box.fitToText)
        p.Add(kPropTextBooleans, 0x00020002);
    // The box's own border and background become the current styles.
    SetFillStyle(box.hasFill != 0, box.fillColor, 0x10000, 0, 0, kPicturePng, {});
    // Miter join and limit 0xA0000 differ from the defaults AddLineProperties skips, so both are
    // always written for a visible border.
    SetLineStyle(box.borderWidth * kEmuPerTwip, kDashSolid, kJoinMiter, kCapFlat, 0xA0000,
                 box.hasBorder != 0, box.borderColor, 0x10000);
    AddFillProperties(shape);
    AddLineProperties(shape);
    if (box.hasShadow) {
        p.Add(kPropShadowColor, static_cast<uint32_t>(box.shadowColor));
        p.Add(kPropShadowOffsetX, static_cast<uint32_t>(box.shadowOffsetX * kEmuPerTwip));
        p.Add(kPropShadowOffsetY, static_cast<uint32_t>(box.shadowOffsetY * kEmuPerTwip));
        p.Add(kPropShadowBooleans, 0x00020002);
    }

    shape.tertiary.Add(kPropPosRelH, kPosRelPage);
    shape.tertiary.Add(kPropPosRelV, inFrame ? kPosRelParagraph : kPosRelPage);
    return true;
}

// Ids that match no shape, or only shapes already written and released, change nothing.
void OfficeDrawing::SetShapeClientData(int32_t spid, std::span<const uint8_t> bytes) {
    for (auto& shape : shapes_) {
        if (shape && shape->spid == spid) {
            if (bytes.size() <= kMaxClientAnchor) {
                shape->clientAnchor.assign(bytes.begin(), bytes.end());
            } else {
                shape->clientAnchor.clear();
            }
            // WriteExcelShape writes -1 as an empty ClientData record; the Word writer still
            // writes it as 4 bytes.
            shape->clientData = -1;
            return;
        }
    }
}

// Null both for unknown ids and for shapes already written, since writing releases them.
const OfficeDrawingShape* OfficeDrawing::FindShape(int32_t spid) const {
    for (const auto& shape : shapes_) {
        if (shape && shape->spid == spid)
            return shape.get();
    }
    return nullptr;
}

// The smallest power of two not below the shape count plus 2048, plus 2: 10 shapes need 2058,
// giving 4096 + 2 = 4098.
int32_t OfficeDrawing::GetMaxShapeId() const {
    const uint64_t need = shapes_.size() + 2048;
    uint64_t power = 1;
    while (power < need)
        power <<= 1;
    return static_cast<int32_t>(power + 2);
}

// --- Records -------------------------------------------------------------------------------

size_t OfficeDrawing::BeginRecord(ByteBuffer& buffer, int version, int instance, int type,
                                  uint32_t length) {
    const size_t position = buffer.Position();
    buffer.WriteU16(static_cast<uint16_t>((version & 0xF) | ((instance & 0xFFF) << 4)));
    buffer.WriteU16(static_cast<uint16_t>(type));
    buffer.WriteU32(length);
    return position;
}

// Sets the length to every byte written after the header, nested records included.
void OfficeDrawing::EndRecord(ByteBuffer& buffer, size_t position) {
    buffer.SeekEnd();
    buffer.PatchU32(position + 4, static_cast<uint32_t>(buffer.Size() - position - 8));
}

// Counts the shapes plus 2 (the group and background shapes): 1500 shapes give clusters of 1024
// and 478, and the FDGG length 16 + 8 * 2.
void OfficeDrawing::WriteClusters(ByteBuffer& out) const {
    const size_t shapes = shapes_.size();
    size_t remaining = shapes + 2;
    std::vector<uint32_t> clusters;
    while (remaining > 0) {
        const size_t piece = std::min(remaining, kShapesPerCluster);
        clusters.push_back(static_cast<uint32_t>(piece));
        remaining -= piece;
    }
    BeginRecord(out, 0, 0, kFdgg, static_cast<uint32_t>(16 + 8 * clusters.size()));
    out.WriteU32(static_cast<uint32_t>(GetMaxShapeId()));
    // This equals the cluster count plus one: (1500 + 1025) / 1024 + 1 = 3 for the two clusters
    // above.
    out.WriteU32(static_cast<uint32_t>((shapes + 1025) / 1024 + 1));  // cidcl
    out.WriteU32(static_cast<uint32_t>(shapes + 1));                  // cspSaved
    out.WriteU32(1);                                                  // cdgSaved
    for (uint32_t piece : clusters) {
        out.WriteU32(1);  // dgid
        out.WriteU32(piece);
    }
}

void OfficeDrawing::WriteGroupShape(ByteBuffer& out) const {
    // The length 40 covers the FSPGR record (8 + 16 bytes) and the FSP record (8 + 8 bytes).
    BeginRecord(out, kContainerVersion, 0, kSpContainer, 40);
    BeginRecord(out, 1, 0, kFspgr, 16);
    out.WriteZeros(16);
    BeginRecord(out, 2, 0, kFsp, 8);
    out.WriteU32(kGroupShapeId);
    out.WriteU32(kFlagGroup | kFlagPatriarch);
}

// --- Word ----------------------------------------------------------------------------------

void OfficeDrawing::WriteWordPictureData(ByteBuffer& stream, size_t base) {
    for (FBSE& entry : blips_) {
        if (entry.written)
            continue;
        const size_t position = stream.Position();
        WriteBlipRecord(stream, entry);
        entry.foDelay = static_cast<uint32_t>(base + position);
        entry.size += 25;
        entry.tag = 0xFF;
        entry.data.clear();
        entry.data.shrink_to_fit();
        entry.written = true;
    }
}

void OfficeDrawing::WriteWordShape(const OfficeDrawingShape& shape, ByteBuffer& stream) const {
    // The container is written with length 0 and patched by EndRecord once its records follow.
    const size_t container = BeginRecord(stream, kContainerVersion, 0, kSpContainer, 0);
    // The FSP record's instance holds the shape type.
    BeginRecord(stream, 2, shape.type, kFsp, 8);
    stream.WriteI32(shape.spid);
    uint32_t flags = shape.flags & ~kFlagHaveAnchor;
    if (!shape.clientAnchor.empty())
        flags |= kFlagHaveAnchor;
    stream.WriteU32(flags);
    WritePropertyTable(stream, kOpt, shape.primary);
    if (!shape.tertiary.entries.empty())
        WritePropertyTable(stream, kTertiaryOpt, shape.tertiary);
    if (!shape.clientAnchor.empty()) {
        BeginRecord(stream, 0, 0, kClientAnchor, static_cast<uint32_t>(shape.clientAnchor.size()));
        stream.WriteBytes(shape.clientAnchor);
    }
    BeginRecord(stream, 0, 0, kClientData, 4);
    stream.WriteI32(shape.clientData);
    if (shape.textId != 0) {
        BeginRecord(stream, 0, 0, kClientTextbox, 4);
        stream.WriteI32(shape.textId);
    }
    EndRecord(stream, container);
}

// The shapes are written first so their size is known; the head's container lengths include them
// and the tail.
void OfficeDrawing::WriteWordDrawingGroup(ByteBuffer& stream) {
    ByteBuffer shapes;
    WriteNewWordShapes(shapes);
    ByteBuffer head;
    ByteBuffer tail;
    WriteWordDrawingAround(head, tail, shapes.Size());
    stream.SeekEnd();
    stream.WriteBytes(head.View());
    stream.WriteBytes(shapes.View());
    stream.WriteBytes(tail.View());
}

void OfficeDrawing::WriteNewWordShapes(ByteBuffer& out) {
    // Starts after shapes written by earlier calls, so each Word shape is written once.
    for (size_t i = firstUnwrittenShape_; i < shapes_.size(); ++i) {
        if (!shapes_[i])
            continue;
        out.SeekEnd();
        WriteWordShape(*shapes_[i], out);
        shapes_[i].reset();  // its place stays counted
    }
    firstUnwrittenShape_ = shapes_.size();
}

void OfficeDrawing::WriteWordDrawingAround(ByteBuffer& head, ByteBuffer& tail, size_t shapeBytes) {
    ByteBuffer& stream = head;
    stream.SeekEnd();
    // The group container is patched by EndRecord once the clusters, store and colors follow.
    const size_t dgg = BeginRecord(stream, kContainerVersion, 0, kDggContainer, 0);
    WriteClusters(stream);
    if (!blips_.empty()) {
        // In Word each store entry is a bare 44-byte FBSE; the BLIP itself sits in the picture
        // data at foDelay.
        BeginRecord(stream, kContainerVersion, static_cast<int>(blips_.size()), kBStoreContainer,
                    static_cast<uint32_t>(44 * blips_.size()));
        for (const FBSE& entry : blips_) {
            BeginRecord(stream, 2, entry.btWin32, kFbse, FBSE::kSize);
            entry.WriteTo(stream);
        }
    }
    BeginRecord(stream, 0, 4, kSplitMenuColors, 16);
    for (uint32_t c : {0x0000FFFFu, 0x00FF0000u, 0x00808080u, 0x100000F7u})
        stream.WriteU32(c);
    EndRecord(stream, dgg);

    stream.WriteU8(0);  // the drawing of the main document

    const size_t dg = BeginRecord(stream, kContainerVersion, 0, kDgContainer, 0);
    BeginRecord(stream, 0, 1, kFdg, 8);
    // Counts every shape slot, written or released, plus one, followed by the last id handed out.
    stream.WriteU32(static_cast<uint32_t>(shapes_.size() + 1));
    stream.WriteI32(lastShapeId_);
    const size_t spgr = BeginRecord(stream, kContainerVersion, 0, kSpgrContainer, 0);
    WriteGroupShape(stream);
    // The shapes and tail are not in this buffer, so the length is patched by hand: the group
    // shape plus shapeBytes, leaving out the background, which follows the group.
    stream.PatchU32(spgr + 4, static_cast<uint32_t>(stream.Size() - spgr - 8 + shapeBytes));

    // The background is a rectangle with fill and line switched off, written into the tail after
    // the shapes.
    OfficeDrawingShape background;
    background.type = kShapeRectangle;
    background.spid = kBackgroundShapeId;
    background.flags = kFlagBackground | kFlagHaveAnchor | kFlagHaveShapeType;
    background.primary.Add(kPropFillBooleans, 0x00100000);
    background.primary.Add(kPropLineWidth, 0);
    background.primary.Add(kPropLineBooleans, 0x00080000);
    background.primary.Add(kPropBWMode, 9);
    background.primary.Add(kPropShapeBooleans, 0x00010001);
    tail.SeekEnd();
    const size_t tailStart = tail.Size();
    WriteWordShape(background, tail);
    // The drawing length counts the rest of the head, the shapes and the background in the tail.
    stream.PatchU32(dg + 4, static_cast<uint32_t>(stream.Size() - dg - 8 + shapeBytes +
                                                  (tail.Size() - tailStart)));
}

// --- Excel ---------------------------------------------------------------------------------

void OfficeDrawing::WriteExcelDrawingGroup(ByteBuffer& buffer) {
    buffer.SeekEnd();
    const size_t dgg = BeginRecord(buffer, kContainerVersion, 0, kDggContainer, 0);
    WriteClusters(buffer);
    if (!blips_.empty()) {
        const size_t store = BeginRecord(buffer, kContainerVersion, static_cast<int>(blips_.size()),
                                         kBStoreContainer, 0);
        for (FBSE& entry : blips_) {
            const size_t fbse = BeginRecord(buffer, 2, entry.btWin32, kFbse, 0);
            FBSE header = entry;
            header.size = static_cast<uint32_t>(entry.data.size() + 25);
            header.tag = 0xFF;
            header.foDelay = 0;
            header.WriteTo(buffer);
            WriteBlipRecord(buffer, entry);
            EndRecord(buffer, fbse);
            entry.data.clear();
            entry.data.shrink_to_fit();
            entry.written = true;
        }
        EndRecord(buffer, store);
    }
    // Three default properties, 6 bytes each, giving the length 18.
    BeginRecord(buffer, 3, 3, kOpt, 18);
    buffer.WriteU16(kPropTextBooleans);
    buffer.WriteU32(0x00080008);
    buffer.WriteU16(kPropFillColor);
    buffer.WriteU32(0x08000041);
    buffer.WriteU16(kPropLineColor);
    buffer.WriteU32(0x08000040);
    BeginRecord(buffer, 0, 4, kSplitMenuColors, 16);
    for (uint32_t c : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u})
        buffer.WriteU32(c);
    EndRecord(buffer, dgg);
}

// Returns the container's start position, which WriteExcelSheetDrawing stores in the object
// reference.
size_t OfficeDrawing::WriteExcelShape(const OfficeDrawingShape& shape, ByteBuffer& buffer) const {
    const size_t container = BeginRecord(buffer, kContainerVersion, 0, kSpContainer, 0);
    BeginRecord(buffer, 2, shape.type, kFsp, 8);
    buffer.WriteI32(shape.spid);
    uint32_t flags = shape.flags & ~kFlagHaveAnchor;
    if (!shape.clientAnchor.empty())
        flags |= kFlagHaveAnchor;
    buffer.WriteU32(flags);
    WritePropertyTable(buffer, kOpt, shape.primary);
    if (!shape.tertiary.entries.empty())
        WritePropertyTable(buffer, kTertiaryOpt, shape.tertiary);
    if (!shape.clientAnchor.empty()) {
        BeginRecord(buffer, 0, 0, kClientAnchor, static_cast<uint32_t>(shape.clientAnchor.size()));
        buffer.WriteBytes(shape.clientAnchor);
    }
    // A client data of -1, set by SetShapeClientData, becomes an empty record instead of a 4-byte
    // value.
    if (shape.clientData == -1) {
        BeginRecord(buffer, 0, 0, kClientData, 0);
    } else {
        BeginRecord(buffer, 0, 0, kClientData, 4);
        buffer.WriteI32(shape.clientData);
    }
    if (shape.textId != 0)
        BeginRecord(buffer, 0, 0, kClientTextbox, 0);
    EndRecord(buffer, container);
    return container;
}

// Writes nothing for an empty list. Shapes appear in the order of objects; an object whose id
// matches no unwritten shape keeps its position as it was.
void OfficeDrawing::WriteExcelSheetDrawing(ByteBuffer& buffer,
                                           std::span<OfficeDrawingObjectRef> objects) {
    if (objects.empty()) {
        return;
    }
    buffer.SeekEnd();
    const size_t dg = BeginRecord(buffer, kContainerVersion, 0, kDgContainer, 0);
    BeginRecord(buffer, 0, 1, kFdg, 8);
    buffer.WriteU32(static_cast<uint32_t>(shapes_.size() + 1));
    buffer.WriteI32(lastShapeId_);
    const size_t spgr = BeginRecord(buffer, kContainerVersion, 0, kSpgrContainer, 0);
    WriteGroupShape(buffer);
    for (OfficeDrawingObjectRef& object : objects) {
        for (auto& shape : shapes_) {
            if (shape && shape->spid == object.spid) {
                object.position = static_cast<int64_t>(WriteExcelShape(*shape, buffer));
                // Releasing the shape keeps it from being written again by a later sheet.
                shape.reset();
                break;
            }
        }
    }
    // The group is closed before the drawing that contains it, so each length covers its nested
    // records.
    EndRecord(buffer, spgr);
    EndRecord(buffer, dg);
}

}  // namespace orvel::writers
