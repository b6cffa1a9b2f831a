// TEMPORARY: no drawing until the Office drawing lands.
#include "writers/doc_drawing.h"

namespace orvel::writers {

struct DocWriter::Drawing::Impl {};
DocWriter::Drawing::Drawing() = default;
DocWriter::Drawing::~Drawing() = default;
void DocWriter::Drawing::ResetPath() {}
void DocWriter::Drawing::MoveTo(int32_t, int32_t) {}
void DocWriter::Drawing::LineTo(int32_t, int32_t) {}
void DocWriter::Drawing::CurveTo(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DocWriter::Drawing::ClosePath() {}
void DocWriter::Drawing::SetLineStyle(int32_t, int32_t, int32_t, int32_t, int32_t, bool, int32_t,
                                      int32_t) {}
void DocWriter::Drawing::SetFillStyle(bool, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      std::span<const uint8_t>) {}
bool DocWriter::Drawing::IsWithinVertexLimit() const { return true; }
bool DocWriter::Drawing::AddPathShape(Fspa&, bool, int32_t, bool, std::string_view,
                                      std::span<const uint8_t>) {
    return false;
}
bool DocWriter::Drawing::AddPicture(Fspa&, WRITER_PICTURE&, std::string_view) { return false; }
bool DocWriter::Drawing::AddWordArtShape(Fspa&, int32_t, int32_t, int32_t, int32_t,
                                         const WRITER_CHAR_FORMAT&, int32_t, std::u16string_view,
                                         std::string_view, std::span<const uint8_t>) {
    return false;
}
int32_t DocWriter::Drawing::AddTextBoxShape(Fspa&, const WRITER_TEXT_BOX&, bool, int32_t,
                                            std::span<const uint8_t>, int32_t) {
    return -1;
}
void DocWriter::Drawing::WritePictureData(doc::ByteBuffer&) {}
void DocWriter::Drawing::WriteDrawingGroup(doc::ByteBuffer&) {}

}  // namespace orvel::writers
