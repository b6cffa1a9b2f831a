// The interface through which the document engine hands an analysed document to a paged
// writer (Word, RTF, Excel), page by page, and the argument records every writer reads.
//
// Units: positions and lengths in twips (1/1440 inch), page coordinates, y grows downwards;
// line widths in EMU (635 per twip); opacities, miter limits and angles in 16.16 fixed point
// (0x10000 = 1.0 or one degree); colours as 0x00BBGGRR ints (red in the low byte), -1 = none.
//
// Strings: narrow texts (document information, face names, hyperlinks) are UTF-8; document
// text is UTF-16. An empty hyperlink means "no link".
//
// Calling order the engine follows:
//   1. Open(path); on false the conversion stops.
//   2. SetTitle, SetSubject, SetAuthor, SetKeywords (each only when the PDF has the entry),
//      then SetCreator("<product> <version>").
//   3. Per page: BeginPage(...), the page's content, EndPage(lastPage). With the single
//      worksheet option (Excel) BeginPage comes only before the first page and EndPage only
//      after the last one; the engine offsets later pages' y by the heights before them.
//   4. IsWithinVertexLimit() (kept as a warning), then Close(). A stop request calls Close()
//      at once.
// Within a page:
//   paragraph: BeginParagraph, {SetCharFormat, WriteText}..., EndParagraph
//   text domain: optionally inside BeginTextBox..EndTextBox or BeginFrame..EndFrame
//   shape: SetLineStyle, SetFillStyle, BeginPath, MoveTo/LineTo/CurveTo/ClosePath..., EndPath
//   table: BeginTable, {BeginRow, {BeginCell, paragraphs, EndCell}..., EndRow}..., EndTable
//   picture: AddPicture; rotated text: AddWordArt
//   Before each shape, picture and text run the engine sets the line and then the fill style.
//
// Failure is reported only by Open (false), BeginParagraph (false: paragraph refused) and
// BeginTextBox (-1). Every other operation does nothing when it cannot act. No operation
// throws: implementations catch what they use internally.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "model/objects/text_box.h"

namespace orvel::writers {

// ---------------------------------------------------------------------------------------
// Units, colours and codes shared at the writer boundary.

inline constexpr int32_t kNoColor = -1;        // "none" as a colour
inline constexpr int32_t kEmuPerTwip = 635;    // line widths: EMU = twips x 635
inline constexpr int32_t kFixedOne = 0x10000;  // 16.16 fixed 1.0 (or one degree)
inline constexpr int32_t kTwipsPerInch = 1440;
inline constexpr int32_t kCharSizeNotSet = std::numeric_limits<int32_t>::min();  // 0x80000000

// 0x00BBGGRR from red, green, blue (0..255 each).
constexpr int32_t MakeColor(int red, int green, int blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
constexpr int ColorRed(int32_t color) {
    return color & 0xFF;
}
constexpr int ColorGreen(int32_t color) {
    return (color >> 8) & 0xFF;
}
constexpr int ColorBlue(int32_t color) {
    return (color >> 16) & 0xFF;
}

// Picture format codes of the page image records.
enum PictureFormat : int32_t {
    kPictureDib = 0,  // device-independent bitmap without file header
    kPictureJpeg = 1,
    kPicturePng = 2,
    kPictureGif = 3,  // no writer has a picture type for it
};

// Line-style codes (those of the Office drawing format).
enum LineDashing : int32_t { kDashSolid = 0 };
enum LineJoin : int32_t { kJoinBevel = 0, kJoinMiter = 1, kJoinRound = 2 };
enum LineCap : int32_t { kCapRound = 0, kCapSquare = 1, kCapFlat = 2 };

// ---------------------------------------------------------------------------------------
// Argument records.

// Character format, filled per text run. The Word writer may change `faceName` (a space
// before a symbol font's name) in the record it is given.
struct WRITER_CHAR_FORMAT {
    int32_t size = kCharSizeNotSet;  // half-points; kCharSizeNotSet = not set
    std::string faceName;            // font face name (UTF-8)
    std::array<uint8_t, 10> panose{};
    int32_t familyClass = 0;  // 1 serif, 3 fixed pitch, 6 symbol, other sans
    // Windows font signature: four Unicode-subset words, then two code-page words.
    std::array<uint32_t, 6> fontSignature{};
    int32_t bold = 0;
    int32_t italic = 0;
    int32_t underline = 0;  // 0 none; else low byte = Word underline kind (1 single)
    int32_t strike = 0;
    int32_t smallCaps = 0;
    int32_t allCaps = 0;
    int32_t shadow = 0;
    int32_t subscript = 0;
    int32_t superscript = 0;
    int32_t shadowColor = 0;     // RGB of the shadow (WordArt)
    int32_t shadowOffsetX = 0;   // EMU
    int32_t shadowOffsetY = 0;   // EMU
    int32_t verticalOffset = 0;  // half-points, positive raises
    int32_t spacing = 0;         // extra character spacing, twips (may be negative)
    int32_t scale = 100;         // horizontal scale, percent
    int32_t fixedPitch = 0;
    int32_t color = 0;       // text colour
    std::string hyperlink;   // link target of the text; empty = none
    int32_t spaceWidth = 0;  // twips; not read by the Word writer

    friend bool operator==(const WRITER_CHAR_FORMAT&, const WRITER_CHAR_FORMAT&) = default;
};

// Paragraph format.
struct WRITER_PARA_FORMAT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t firstIndent = 0;  // relative to leftIndent, negative = hanging
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t spaceBefore = 0;
    int32_t spaceAfter = 0;
    int32_t lineSpacing = 0;  // exact line pitch; 0 = single
    int32_t direction = 0;    // 0 horizontal, 1 turned by 90 degrees, 2 by 270 degrees
    int32_t alignment = 0;    // 0 left, 1 centre, 2 right, 3 justified; other: none
};

// Text box: the record layout fills (model/objects/text_box.h).
using WRITER_TEXT_BOX = model::TextBoxRecord;

// Picture. The Word writer fills `inFrame`, `frameTop` and `behindText` itself in the record
// it is given.
struct WRITER_PICTURE {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t format = kPictureDib;   // PictureFormat; other codes give no picture type
    std::span<const uint8_t> data;  // encoded image bytes (length = data.size(), >= 1)
    int32_t flipH = 0;
    int32_t flipV = 0;
    int32_t rotation = 0;  // 16.16 degrees
    int32_t transparentColor = kNoColor;
    int32_t zOrder = -1;      // sequence index of the object, -1 none
    bool inFront = false;     // lies in front of the text
    bool inFrame = false;     // set by the writer: anchored in an open frame
    int32_t frameTop = 0;     // set by the writer: the frame's vertical reference
    bool behindText = false;  // set by the writer: lies behind the text
};

// Table cell. For Word and RTF the engine joins horizontally merged cells into one before
// EndCell.
struct WRITER_TABLE_CELL {
    int32_t left = 0;  // relative to the table's x
    int32_t right = 0;
    int32_t shading = kNoColor;
    bool hasLeft = false;
    bool hasTop = false;
    bool hasRight = false;
    bool hasBottom = false;
    int32_t leftWidth = 0;  // twips
    int32_t topWidth = 0;
    int32_t rightWidth = 0;
    int32_t bottomWidth = 0;
    int32_t leftColor = 0;
    int32_t topColor = 0;
    int32_t rightColor = 0;
    int32_t bottomColor = 0;
    int32_t rowSpan = 1;  // > 1: first cell of a vertical merge
    int32_t columnSpan = 1;
    bool mergedAbove = false;  // continues a vertical merge from the row above
};

// ---------------------------------------------------------------------------------------
// The writer interface. Virtual functions are declared in the interface's slot order.

class MSWordWriter {
public:
    MSWordWriter() = default;
    MSWordWriter(const MSWordWriter&) = delete;
    MSWordWriter& operator=(const MSWordWriter&) = delete;
    // Closes the writer (a document still open is finished and written).
    virtual ~MSWordWriter() = default;

    // Creates the output and resets all state (closing a document still held first).
    // False when the output cannot be created.
    virtual bool Open(const std::filesystem::path& path) = 0;
    // Writes what is pending, closes the output, resets the writer; harmless when closed.
    virtual void Close() = 0;

    virtual void SetCreator(std::string_view text) = 0;
    virtual void SetKeywords(std::string_view text) = 0;
    virtual void SetAuthor(std::string_view text) = 0;
    virtual void SetSubject(std::string_view text) = 0;
    virtual void SetTitle(std::string_view text) = 0;

    // False once a path with more than 9216 vertices was drawn.
    virtual bool IsWithinVertexLimit() = 0;

    virtual void BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                           int32_t rightMargin, int32_t bottomMargin) = 0;
    virtual void EndPage(bool lastPage) = 0;

    // Freeform paths in the current line and fill style.
    virtual void BeginPath() = 0;
    virtual void EndPath(bool behindText, std::string_view hyperlink) = 0;
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void LineTo(int32_t x, int32_t y) = 0;
    virtual void CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                         int32_t y3) = 0;
    virtual void ClosePath() = 0;

    // Text. The record given to SetCharFormat may be changed by the writer.
    virtual void SetCharFormat(WRITER_CHAR_FORMAT& format) = 0;
    virtual bool BeginParagraph(const WRITER_PARA_FORMAT& format) = 0;
    virtual void WriteText(std::u16string_view text) = 0;
    virtual void EndParagraph(bool continued) = 0;

    // Returns the shape id of the box, -1 on failure; following paragraphs go into the box.
    virtual int32_t BeginTextBox(const WRITER_TEXT_BOX& box) = 0;
    virtual void EndTextBox() = 0;

    // The record may be changed by the writer (inFrame, frameTop, behindText).
    virtual void AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) = 0;
    // Rotated text as a text shape; rotation in 16.16 degrees, clockwise. The rectangle is
    // the box of the text as it reads (before the rotation), centred where the text stands.
    virtual void AddWordArt(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            const WRITER_CHAR_FORMAT& format, int32_t rotation, int32_t zOrder,
                            std::u16string_view text, std::string_view hyperlink) = 0;

    // Line style of the following shapes: width in EMU, LineDashing, LineJoin, LineCap,
    // miter limit 16.16, line present, colour, opacity 16.16.
    virtual void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                              int32_t miterLimit, bool hasLine, int32_t color, int32_t opacity) = 0;
    // Fill of the following shapes; a picture fill when pictureData is not empty (pixel
    // size and PictureFormat of the picture). The bytes are only valid during the call: a
    // writer that keeps them makes its own copy.
    virtual void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                              int32_t pictureHeight, int32_t pictureFormat,
                              std::span<const uint8_t> pictureData) = 0;

    // Tables: rows are placed at this page position.
    virtual void BeginTable(int32_t x, int32_t y) = 0;
    virtual void EndTable() = 0;
    virtual void BeginRow() = 0;
    virtual void EndRow(int32_t height, bool lastRow) = 0;
    virtual void BeginCell() = 0;
    virtual void EndCell(const WRITER_TABLE_CELL& cell) = 0;
    virtual void SetCellPadding(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

    // The following paragraphs flow inside this rectangle.
    virtual void BeginFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void EndFrame() = 0;
};

// ---------------------------------------------------------------------------------------
// Paper sizes (shared by the Word and RTF writers).

struct PAPER_SIZE_DESC {
    std::string_view name;
    int32_t code;    // Windows paper code (DMPAPER_*)
    int32_t width;   // twips
    int32_t height;  // twips
};

// The 85 rows of the paper-size table, in lookup order.
std::span<const PAPER_SIZE_DESC> PaperSizeTable();

// The code of the first row whose size lies within 30 twips of width x height (landscape =
// false) or, failing that for the row, of height x width (landscape = true). Rows are tried
// in table order, each in both orientations before the next. -1 (landscape = false) when
// nothing matches.
int32_t FindPaperSize(int32_t width, int32_t height, bool& landscape);

}  // namespace orvel::writers
