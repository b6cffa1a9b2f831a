// The drawing shapes of a document in the Office drawing format (OfficeArt): the freeform
// path being collected, the current line and fill style, the shapes with their property
// tables, and the picture store (BLIP store) whose entries are identified by the MD4 digest
// of their bytes. The Word writer serialises it into "1Table" and "WordDocument", the Excel
// writer into its drawing-group and sheet-drawing records.
//
// A drawing starts clean for every document: writers call Reset() when they open one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/storage/byte_buffer.h"
#include "writers/md4.h"
#include "writers/writer_interface.h"

namespace orvel::writers {

// Vertex kinds of a path (the top 3 bits of a segment word).
enum PathVertexKind : uint16_t {
    kVertexLine = 0,     // line end (lineTo)
    kVertexCurve = 1,    // curve end (curveTo)
    kVertexMove = 2,     // moveTo
    kVertexClose = 3,    // close
    kVertexControl = 7,  // curve control point, no segment word of its own
};

struct PathVertex {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t segment = 0;  // kind << 13 | count
    uint16_t Kind() const { return segment >> 13; }
    uint16_t Count() const { return segment & 0x1FFF; }
};

// The 26-byte FSPA of a shape anchor: spid, xaLeft, yaTop, xaRight, yaBottom (32 bits each),
// flags (16 bits), cTxbx (32 bits).
struct FSPA {
    static constexpr size_t kSize = 26;
    int32_t spid = 0;
    int32_t xaLeft = 0;
    int32_t yaTop = 0;
    int32_t xaRight = 0;
    int32_t yaBottom = 0;
    uint16_t flags = 0;
    int32_t cTxbx = 0;
    void WriteTo(storage::ByteBuffer& out) const;
};

// One property of a shape's property table: 16-bit id (0x4000 blip id, 0x8000 complex),
// 32-bit value.
struct OfficeDrawingProperty {
    uint16_t id = 0;
    uint32_t value = 0;
};

// A property table and the complex data that follow it.
struct OfficeDrawingPropertyTable {
    std::vector<OfficeDrawingProperty> entries;
    std::vector<uint8_t> complex;
    void Add(uint16_t id, uint32_t value) { entries.push_back({id, value}); }
    // A complex property: its value is the byte count unless given.
    void AddComplex(uint16_t id, std::span<const uint8_t> bytes);
    void AddComplex(uint16_t id, uint32_t value, std::span<const uint8_t> bytes);
    size_t ByteSize() const { return 6 * entries.size() + complex.size(); }
};

// Shape types used here.
enum OfficeShapeType : int32_t {
    kShapeFreeform = 0,
    kShapeRectangle = 1,
    kShapePictureFrame = 75,
    kShapeTextPlain = 136,  // plain-text WordArt
    kShapeTextBox = 202,
};

struct OfficeDrawingShape {
    int32_t type = kShapeFreeform;
    int32_t spid = 0;
    uint32_t flags = 0;  // persistent flags of the FSP record
    OfficeDrawingPropertyTable primary;
    OfficeDrawingPropertyTable tertiary;
    std::vector<uint8_t> clientAnchor;  // at most 32 bytes; empty = none
    int32_t clientData = 1;             // -1: an empty client-data record (Excel)
    int32_t textId = 0;                 // 0 = none
};

// One entry of the picture store (the published FBSE) and the writer's copy of the bytes.
struct FBSE {
    static constexpr size_t kSize = 36;
    uint8_t btWin32 = 0;
    uint8_t btMacOS = 0;
    MD4::Digest rgbUid{};
    uint16_t tag = 0;
    uint32_t size = 0;
    uint32_t cRef = 1;
    uint32_t foDelay = 0;
    std::vector<uint8_t> data;  // freed once written
    bool written = false;
    void WriteTo(storage::ByteBuffer& out) const;  // the 36 bytes
};

// A drawing object of an Excel sheet: its shape id and where the shape's record begins in
// the sheet's drawing (-1 until written).
struct OfficeDrawingObjectRef {
    int32_t spid = 0;
    int64_t position = -1;
};

// BLIP type for a picture format code (7 DIB, 5 JPEG, 6 PNG, 0 other).
uint8_t BlipTypeForFormat(int32_t format);

class OfficeDrawing {
public:
    static constexpr int32_t kVertexLimit = 9216;
    static constexpr int32_t kGroupShapeId = 1024;
    static constexpr int32_t kBackgroundShapeId = 1025;

    OfficeDrawing();
    // Back to the state of a new drawing: no shapes, no pictures, default styles, shape ids
    // from 1026 again, vertex-limit flag true.
    void Reset();

    // --- The path being collected.
    void ResetPath() { path_.clear(); }
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    void ClosePath();
    // Stores a vertex and drops it (or the one before) when redundant.
    void AddPathPoint(int32_t x, int32_t y, uint16_t kind, uint16_t count);
    std::span<const PathVertex> Path() const { return path_; }

    // --- Styles (argument order of the writer interface).
    void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap, int32_t miterLimit,
                      bool hasLine, int32_t color, int32_t opacity);
    void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t pictureFormat,
                      std::span<const uint8_t> pictureData);

    // --- Shapes. Each fills `fspa` only when it makes a shape; client anchor bytes longer
    // than 32 are not kept. An empty hyperlink means none.
    bool AddPathShape(FSPA& fspa, bool inFrame, int32_t frameTop, bool behindText,
                      std::string_view hyperlink, std::span<const uint8_t> clientAnchor);
    bool AddPicture(FSPA& fspa, const WRITER_PICTURE& picture, std::string_view hyperlink,
                    std::span<const uint8_t> clientAnchor);
    // False for an empty text.
    bool AddWordArtShape(FSPA& fspa, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const WRITER_CHAR_FORMAT& format, int32_t rotation,
                         std::u16string_view text, std::string_view hyperlink,
                         std::span<const uint8_t> clientAnchor);
    bool AddTextBoxShape(FSPA& fspa, const WRITER_TEXT_BOX& box, bool inFrame, int32_t frameTop,
                         std::span<const uint8_t> clientAnchor, int32_t textId);
    // Gives the shape these client anchor bytes (none when more than 32) and an empty
    // client-data record (Excel).
    void SetShapeClientData(int32_t spid, std::span<const uint8_t> bytes);

    // The smallest power of two not below shapes + 2048, plus 2.
    int32_t GetMaxShapeId() const;
    bool IsWithinVertexLimit() const { return withinVertexLimit_; }

    // --- Word serialisation.
    // BLIP records of the pictures not yet written, at the stream's position; each entry
    // then records where it went. `base` is where `stream` begins in the WordDocument
    // stream (when only the stream's end is held in the buffer).
    void WriteWordPictureData(storage::ByteBuffer& stream, size_t base = 0);
    // The drawing group and the main document's drawing (for fcDggInfo). Every shape is
    // written and freed (its place stays counted).
    void WriteWordDrawingGroup(storage::ByteBuffer& stream);
    // The same in pieces, for a writer that keeps the shapes' records out of memory: the
    // records of the shapes made since the last call, each shape then freed; and at the
    // end, what goes before and after `shapeBytes` bytes of such records, which are every
    // shape's. The pieces in order are the bytes WriteWordDrawingGroup writes.
    void WriteNewWordShapes(storage::ByteBuffer& out);
    void WriteWordDrawingAround(storage::ByteBuffer& head, storage::ByteBuffer& tail,
                                size_t shapeBytes);
    void WriteWordShape(const OfficeDrawingShape& shape, storage::ByteBuffer& stream) const;

    // --- Excel serialisation.
    void WriteExcelDrawingGroup(storage::ByteBuffer& buffer);
    // The sheet's drawing with the shapes of `objects` in their order; each object gets the
    // position of its shape's record; written shapes are freed.
    void WriteExcelSheetDrawing(storage::ByteBuffer& buffer,
                                std::span<OfficeDrawingObjectRef> objects);
    size_t WriteExcelShape(const OfficeDrawingShape& shape, storage::ByteBuffer& buffer) const;

    // An 8-byte record header (version in bits 0-3, instance in bits 4-15, type, length);
    // returns where it starts. EndRecord sets its length to the bytes written after it and
    // returns to the end of the buffer.
    static size_t BeginRecord(storage::ByteBuffer& buffer, int version, int instance, int type,
                              uint32_t length);
    static void EndRecord(storage::ByteBuffer& buffer, size_t position);

    // --- Introspection.
    size_t ShapeCount() const { return shapes_.size(); }  // places, written ones included
    int32_t LastShapeId() const { return lastShapeId_; }
    const OfficeDrawingShape* FindShape(int32_t spid) const;
    std::span<const FBSE> BlipStore() const { return blips_; }
    int32_t TextBoxCount() const { return textBoxCount_; }

private:
    struct LineStyle {
        int32_t width = 9525;
        int32_t dashing = kDashSolid;
        bool hasLine = true;
        int32_t color = 0;
        int32_t opacity = 0x10000;
        int32_t join = kJoinRound;
        int32_t miterLimit = 0x80000;
        int32_t cap = kCapFlat;
    };
    struct FillStyle {
        bool hasFill = true;
        int32_t color = 0xFFFFFF;
        int32_t opacity = 0x10000;
        int32_t pictureWidth = 0;
        int32_t pictureHeight = 0;
        int32_t pictureFormat = kPicturePng;
        std::vector<uint8_t> pictureData;  // our own copy
    };

    OfficeDrawingShape& NewShape(int32_t type, std::span<const uint8_t> clientAnchor);
    uint32_t AddBlip(int32_t format, std::span<const uint8_t> bytes);
    void AddFillProperties(OfficeDrawingShape& shape);
    void AddLineProperties(OfficeDrawingShape& shape) const;
    bool AddHyperlinkProperty(OfficeDrawingShape& shape, std::string_view target) const;
    void WriteClusters(storage::ByteBuffer& out) const;
    void WriteGroupShape(storage::ByteBuffer& out) const;

    LineStyle line_;
    FillStyle fill_;
    std::vector<PathVertex> path_;
    std::vector<std::unique_ptr<OfficeDrawingShape>> shapes_;  // null once written
    size_t firstUnwrittenShape_ = 0;  // shapes before it were written by WriteNewWordShapes
    int32_t lastShapeId_ = kBackgroundShapeId;
    int32_t textBoxCount_ = 0;
    std::vector<FBSE> blips_;
    bool withinVertexLimit_ = true;
};

}  // namespace orvel::writers
