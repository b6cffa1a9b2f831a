// The Word writer's view of the Office drawing it owns: shapes made for its anchors and the
// drawing records it writes at the end of the document.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "writers/doc_bytes.h"
#include "writers/doc_writer.h"

namespace orvel::writers {

struct DocWriter::Drawing {
    using Fspa = std::array<uint8_t, 26>;
    Drawing();
    ~Drawing();

    void ResetPath();
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    void ClosePath();
    void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap, int32_t miterLimit,
                      bool hasLine, int32_t color, int32_t opacity);
    void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t pictureFormat,
                      std::span<const uint8_t> pictureData);
    bool IsWithinVertexLimit() const;

    bool AddPathShape(Fspa& fspa, bool inFrame, int32_t frameTop, bool behindText,
                      std::string_view hyperlink, std::span<const uint8_t> anchor);
    bool AddPicture(Fspa& fspa, WRITER_PICTURE& picture, std::string_view hyperlink);
    bool AddWordArtShape(Fspa& fspa, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const WRITER_CHAR_FORMAT& format, int32_t rotation,
                         std::u16string_view text, std::string_view hyperlink,
                         std::span<const uint8_t> anchor);
    // Returns the new shape's id, or -1.
    int32_t AddTextBoxShape(Fspa& fspa, const WRITER_TEXT_BOX& box, bool inFrame, int32_t frameTop,
                            std::span<const uint8_t> anchor, int32_t textId);

    // Keeps the shapes' records in a scratch file in `folder` (in memory when none can be
    // made there).
    bool SpillTo(const std::filesystem::path& folder);
    void WritePictureData(DocStream& wordDocument);
    // Throws when the shapes' records could not be read back.
    void WriteDrawingGroup(DocStream& table);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace orvel::writers
