// The Word writer's use of the Office drawing.
#include "writers/doc_drawing.h"

#include <algorithm>
#include <stdexcept>

#include "writers/office_drawing.h"

namespace orvel::writers {

namespace {

// The FSPA is serialized through its own WriteTo and its first 26 bytes are copied; shorter output
// leaves trailing zeros and longer output is cut.
std::array<uint8_t, 26> ToBytes(const FSPA& fspa) {
    storage::ByteBuffer b;
    fspa.WriteTo(b);
    std::array<uint8_t, 26> out{};
    std::copy_n(b.Bytes().begin(), std::min(out.size(), b.Size()), out.begin());
    return out;
}

}  // namespace

// The drawing holds the shapes and path state; shapes collects every shape's records as soon as
// the shape exists.
struct DocWriter::Drawing::Impl {
    OfficeDrawing drawing;
    // Every shape's records from the moment it is made (the shape itself is freed then): a
    // long document has tens of thousands of shapes, which need not wait in memory.
    DocStream shapes;
    storage::ByteBuffer piece;  // the records of the shapes just made

    // piece is reused for each batch: cleared, filled with the records of the shapes made since
    // the last call, then appended to shapes.
    void SendNewShapes() {
        piece.Clear();
        drawing.WriteNewWordShapes(piece);
        shapes.Bytes(piece.View());
    }
};

DocWriter::Drawing::Drawing() : impl(std::make_unique<Impl>()) {}
DocWriter::Drawing::~Drawing() = default;

// These calls only pass through: the path and styles are held in the drawing until an Add call
// makes a shape from them.
void DocWriter::Drawing::ResetPath() {
    impl->drawing.ResetPath();
}
void DocWriter::Drawing::MoveTo(int32_t x, int32_t y) {
    impl->drawing.MoveTo(x, y);
}
void DocWriter::Drawing::LineTo(int32_t x, int32_t y) {
    impl->drawing.LineTo(x, y);
}
void DocWriter::Drawing::CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                 int32_t y3) {
    impl->drawing.CurveTo(x1, y1, x2, y2, x3, y3);
}
void DocWriter::Drawing::ClosePath() {
    impl->drawing.ClosePath();
}
void DocWriter::Drawing::SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                                      int32_t miterLimit, bool hasLine, int32_t color,
                                      int32_t opacity) {
    impl->drawing.SetLineStyle(width, dashing, join, cap, miterLimit, hasLine, color, opacity);
}
void DocWriter::Drawing::SetFillStyle(bool hasFill, int32_t color, int32_t opacity,
                                      int32_t pictureWidth, int32_t pictureHeight,
                                      int32_t pictureFormat, std::span<const uint8_t> pictureData) {
    impl->drawing.SetFillStyle(hasFill, color, opacity, pictureWidth, pictureHeight, pictureFormat,
                               pictureData);
}
bool DocWriter::Drawing::IsWithinVertexLimit() const {
    return impl->drawing.IsWithinVertexLimit();
}

bool DocWriter::Drawing::AddPathShape(Fspa& out, bool inFrame, int32_t frameTop, bool behindText,
                                      std::string_view hyperlink, std::span<const uint8_t> anchor) {
    FSPA fspa;
    const bool made =
        impl->drawing.AddPathShape(fspa, inFrame, frameTop, behindText, hyperlink, anchor);
    // Sent even when no shape was made, so whatever the drawing wrote is moved out; out is left
    // untouched on failure.
    impl->SendNewShapes();
    if (!made)
        return false;
    out = ToBytes(fspa);
    return true;
}

bool DocWriter::Drawing::AddPicture(Fspa& out, WRITER_PICTURE& picture,
                                    std::string_view hyperlink) {
    FSPA fspa;
    const bool made = impl->drawing.AddPicture(fspa, picture, hyperlink, {});
    impl->SendNewShapes();
    if (!made)
        return false;
    out = ToBytes(fspa);
    return true;
}

bool DocWriter::Drawing::AddWordArtShape(Fspa& out, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom, const WRITER_CHAR_FORMAT& format,
                                         int32_t rotation, std::u16string_view text,
                                         std::string_view hyperlink,
                                         std::span<const uint8_t> anchor) {
    FSPA fspa;
    const bool made = impl->drawing.AddWordArtShape(fspa, left, top, right, bottom, format,
                                                    rotation, text, hyperlink, anchor);
    impl->SendNewShapes();
    if (!made)
        return false;
    out = ToBytes(fspa);
    return true;
}

// On success returns the shape's spid, which callers use as its id; -1 otherwise.
int32_t DocWriter::Drawing::AddTextBoxShape(Fspa& out, const WRITER_TEXT_BOX& box, bool inFrame,
                                            int32_t frameTop, std::span<const uint8_t> anchor,
                                            int32_t textId) {
    FSPA fspa;
    const bool made = impl->drawing.AddTextBoxShape(fspa, box, inFrame, frameTop, anchor, textId);
    impl->SendNewShapes();
    if (!made)
        return -1;
    out = ToBytes(fspa);
    return fspa.spid;
}

void DocWriter::Drawing::WritePictureData(DocStream& wordDocument) {
    storage::ByteBuffer pictures;
    // The stream's current size is passed because the pictures are appended right after it, at
    // that offset.
    impl->drawing.WriteWordPictureData(pictures, wordDocument.size());
    wordDocument.Bytes(pictures.View());
}

// Only the collected shape records move to a file; the drawing's own state stays in memory.
bool DocWriter::Drawing::SpillTo(const std::filesystem::path& folder) {
    return impl->shapes.SpillTo(folder);
}

void DocWriter::Drawing::WriteDrawingGroup(DocStream& table) {
    // Pending shapes are sent first so that the size passed below counts every record.
    impl->SendNewShapes();
    storage::ByteBuffer head;
    storage::ByteBuffer tail;
    // head and tail are built knowing the total size of the shape records they surround.
    impl->drawing.WriteWordDrawingAround(head, tail, impl->shapes.size());
    table.Bytes(head.View());
    // The records are streamed chunk by chunk into the table in between; the callback never
    // refuses a chunk.
    const bool sent = impl->shapes.WriteTo([&table](std::span<const uint8_t> bytes) {
        table.Bytes(bytes);
        return true;
    });
    if (!sent)
        throw std::runtime_error(impl->shapes.Error());
    // The order is head, shape records, tail.
    table.Bytes(tail.View());
    // Emptied afterwards, so a second call would write a group with no earlier shapes.
    impl->shapes.Clear();
}

}  // namespace orvel::writers
