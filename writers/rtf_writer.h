// RTFWriter: the paged writer of the RTF output. Every page becomes a section of the page's
// size; paragraphs outside tables and frames are absolutely positioned frames, paragraphs in
// tables, frames and text boxes flow; tables are positioned rows; shapes, pictures, WordArt
// and text boxes are shape groups anchored to the page.
//
//   RTFWriter rtf;
//   if (!rtf.Open(path)) ...              // the target is untouched until Close
//   rtf.SetTitle("..."); rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
//   ... paragraphs, tables, shapes (see writer_interface.h) ...
//   rtf.EndPage(true); rtf.Close();       // rtf.LastError() says why a Close failed
//
// The body is kept in memory, because the font and colour tables that precede it are known
// only at the end; Close writes header, info group, font table, colour table and body, with
// CR LF line ends, into a temporary file that replaces the target when it is complete.
//
// Text: document text is UTF-16, narrow texts (document information, face names, links)
// UTF-8. The file declares code page 1251 and holds only ASCII bytes: every other character
// is written as "\uN" (N signed 16-bit, as RTF readers expect) followed by its code-page 1251
// byte as the one-character fallback when the code page has the character, else "?".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/text_encoding.h"
#include "platform/system/spill_file.h"
#include "writers/rtf_output_file.h"
#include "writers/writer_interface.h"

namespace orvel::writers {

// The document's ANSI code page: characters above 127 are written as "\\u" with this code
// page's byte (or '?') after them.
inline constexpr uint16_t kAnsiCodePage = 1251;

// One entry of the font table; its index is the RTF font number.
struct RTFFont {
    std::string faceName;
    std::array<uint8_t, 10> panose{};
    int32_t familyClass = 1;  // 0 nil, 1 roman, 2 swiss, 3 modern, 4 script, 5 decor, 6 tech,
                              // 7 bidi
    bool fixedPitch = false;
};

// A table cell of the row being written (a copy of what EndCell was given).
using MSWordTableCell = WRITER_TABLE_CELL;

class RTFWriter final : public MSWordWriter {
public:
    RTFWriter();
    ~RTFWriter() override;

    bool Open(const std::filesystem::path& path) override;
    void Close() override;

    void SetCreator(std::string_view text) override;
    void SetKeywords(std::string_view text) override;
    void SetAuthor(std::string_view text) override;
    void SetSubject(std::string_view text) override;
    void SetTitle(std::string_view text) override;

    bool IsWithinVertexLimit() override { return true; }

    void BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                   int32_t rightMargin, int32_t bottomMargin) override;
    void EndPage(bool lastPage) override;

    void BeginPath() override;
    void EndPath(bool behindText, std::string_view hyperlink) override;
    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) override;
    void ClosePath() override;

    void SetCharFormat(WRITER_CHAR_FORMAT& format) override;
    bool BeginParagraph(const WRITER_PARA_FORMAT& format) override;
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool continued) override;

    int32_t BeginTextBox(const WRITER_TEXT_BOX& box) override;
    void EndTextBox() override;

    void AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) override;
    void AddWordArt(int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const WRITER_CHAR_FORMAT& format, int32_t rotation, int32_t zOrder,
                    std::u16string_view text, std::string_view hyperlink) override;

    void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap, int32_t miterLimit,
                      bool hasLine, int32_t color, int32_t opacity) override;
    void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t pictureFormat,
                      std::span<const uint8_t> pictureData) override;

    void BeginTable(int32_t x, int32_t y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int32_t height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const WRITER_TABLE_CELL& cell) override;
    void SetCellPadding(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

    void BeginFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void EndFrame() override;

    // Drops the open document without writing it; the target stays as it was.
    void Abandon();
    // Why the last Close could not write the file; empty when it succeeded.
    const std::string& LastError() const { return lastError_; }

private:
    // Output.
    void Write(std::string_view text);
    void WriteF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendToBody(std::string_view bytes);
    // Writes the tables and the body; false (with lastError_ set) when the body could not be
    // read back.
    bool FlushDocument();
    void WritePrologue();
    void WriteFontTable();
    void WriteColorTable();

    // Text.
    void WriteEscapedChar(char c);
    void WriteUnicodeChar(char16_t c);
    void WriteNarrowText(std::string_view utf8, bool fontName = false);
    void WriteUnicodeText(std::u16string_view text, bool shapeText);
    void WritePlain(bool inTable);
    void ResetCharState();
    // Text hyperlinks: a HYPERLINK field whose result holds the linked text; a page target
    // ("bkm://" and a bookmark name) points at the bookmark. Ended before every paragraph
    // mark, cell, row, page and text-box boundary.
    void BeginHyperlinkField(std::string_view target);
    void EndHyperlinkField();
    bool IsOnPage(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rotation) const;
    int AddFont(std::string_view faceName, const std::array<uint8_t, 10>& panose,
                int32_t familyClass, bool fixedPitch);
    int AddColor(int32_t rgb);

    // Shapes.
    void WriteShapeProperty(const char* name, int64_t value);
    void WriteShapeStringProperty(const char* name, std::string_view text);
    void WriteShapeHyperlink(std::string_view url);
    // Text turned a quarter (down: reading down the page) as a text box of vertical text.
    void WriteTurnedTextBox(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            const WRITER_CHAR_FORMAT& format, bool down, int32_t zOrder,
                            std::u16string_view text, std::string_view hyperlink);
    void WriteZOrder(int32_t z);
    void WriteHexData(std::span<const uint8_t> bytes);
    void WriteLineProperties();
    void WriteFillProperties();
    void WritePictureWords(int32_t format);
    void WritePathGeometry(int32_t minX, int32_t minY);
    void AddPathPoint(int32_t x, int32_t y, int type, int count);
    void ResetStyles();
    // Page background: LibreOffice lays every shape of the body that comes after the
    // document's first paragraph in front of the text, whatever the shape says, and draws the
    // shapes of a header behind the text as they say. The shapes of a page that lie behind its
    // text therefore go, in the order they come, into the first-page header of the page's
    // section; Word draws them behind the text as before, and below the page's text boxes as
    // in the Word output. The page's body waits in pageBody_ until the page ends, because the
    // header precedes it. EnterPageBackground turns the output to the background when the
    // next shape may go there; LeavePageBackground turns it back to the body.
    bool EnterPageBackground();
    void LeavePageBackground();
    // Writes the page's header and body to the document and turns the output to it.
    void FlushPage();

    // Output state.
    TextModeFile file_;
    bool directWrite_ = false;
    // The body follows the font and colour tables, which are complete only at the end: it
    // waits in a scratch file beside the output (in body_ where none can be made there),
    // so that a long document does not stay in memory.
    system::SpillFile bodySpill_;
    std::string body_;
    bool bodyLost_ = false;  // a piece of the body could not be kept in memory
    std::string lastError_;
    storage::CodePageEncoder ansi_{kAnsiCodePage};

    std::vector<RTFFont> fonts_;
    std::vector<int32_t> colors_;

    // The last written character state.
    struct CharState {
        int32_t scale = 100;
        int font = -1;
        int32_t size = 0;
        int color = 0;
        int32_t bold = 0, italic = 0, underline = 0, strike = 0, smallCaps = 0, allCaps = 0,
                shadow = 0, superscript = 0, subscript = 0;
        int32_t raised = 0, lowered = 0;
        int32_t expand = 0;  // the last "\expndtw"
    };
    CharState last_;
    // The character size written after a picture shape (half points).
    static constexpr int32_t kPictureAnchorSize = 2;
    // The open hyperlink field and the character state it began with, which closing its
    // group brings back.
    std::string openLink_;
    CharState linkStartState_;
    int32_t spacing_ = 0;  // character spacing of the current format

    int32_t pageWidth_ = kMaxPageSize;
    int32_t pageHeight_ = kMaxPageSize;
    int32_t rightMargin_ = 0;  // the current page's
    bool firstSection_ = true;
    int pageCounter_ = 0;
    enum class Target { kDocument, kPageBody, kPageBackground };
    Target target_ = Target::kDocument;  // where Write puts the text
    std::string pageBackground_;
    std::string pageBody_;
    bool backgroundAllowed_ = false;  // the top margin has room for the background header

    // Tables.
    bool inTable_ = false;
    int32_t tableX_ = 0, tableY_ = 0;
    int cellCount_ = 0;
    int rowIndex_ = 0;
    std::vector<MSWordTableCell> rowCells_;

    // Frames and text boxes.
    bool frameMode_ = false;
    int32_t frame_[4] = {0, 0, 0, 0};
    bool inTextBox_ = false;
    bool noParagraphYet_ = true;
    // A paragraph of the page's text ended without "\par": its text goes on, and the page's
    // end closes it with its own properties.
    bool paragraphGoesOn_ = false;

    // Line and fill styles.
    struct LineStyle {
        int32_t width = 0, dashing = 0, join = 2, cap = 2, miterLimit = 0x80000;
        bool hasLine = true;
        int32_t color = 0, opacity = 0x10000;
    };
    struct FillStyle {
        bool hasFill = true;
        int32_t color = 0, opacity = 0x10000;
        int32_t pictureWidth = 0, pictureHeight = 0, pictureFormat = kPicturePng;
        std::vector<uint8_t> pictureData;
    };
    LineStyle line_;
    FillStyle fill_;

    // Path buffer: x, y and a word with the segment type in bits 13-15 and a count in 0-12.
    struct PathPoint {
        int32_t x, y;
        uint16_t word;
    };
    std::vector<PathPoint> path_;
    bool pathMode_ = false;
    int32_t currentX_ = 0, currentY_ = 0;

    std::string title_, subject_, author_, keywords_, creator_;
    bool hasTitle_ = false, hasSubject_ = false, hasAuthor_ = false, hasKeywords_ = false;

    static constexpr int32_t kMaxPageSize = 23820;
    // The height of the paragraph that holds a section break, in twips (one exact line).
    static constexpr int32_t kPageEndLineHeight = 20;
    // The least top margin that holds the page background's header without moving the
    // page's text: LibreOffice gives a header no less than one millimetre (twips).
    static constexpr int32_t kMinBackgroundTopMargin = 60;
};

}  // namespace orvel::writers
