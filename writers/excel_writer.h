// The Excel 97-2003 workbook writer: a compound file with a "Workbook" stream of BIFF8
// records and the two summary property sets. One worksheet per page; free paragraphs become
// rows with their text in the column where they start, tables become rows of formatted cells
// with merged ranges, and text boxes, pictures and freeform shapes become drawing objects
// anchored to the cell grid. The sheets are kept in memory and written at Close, each freed
// once written.
//
//   ExcelWriter writer;
//   if (!writer.Open(path)) ...
//   writer.BeginPage(...); writer.BeginParagraph(...); writer.WriteText(u"..."); ...
//   writer.Close();   // writes the file; writer.LastError() tells why when it could not
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/storage/compound_file.h"
#include "writers/doc_stream.h"
#include "writers/office_drawing.h"
#include "writers/writer_interface.h"

namespace orvel::writers {

// BIFF8 record types.
namespace biff {
inline constexpr uint16_t kFormula = 0x0006;
inline constexpr uint16_t kEof = 0x000A;
inline constexpr uint16_t kCalcCount = 0x000C;
inline constexpr uint16_t kCalcMode = 0x000D;
inline constexpr uint16_t kPrecision = 0x000E;
inline constexpr uint16_t kRefMode = 0x000F;
inline constexpr uint16_t kDelta = 0x0010;
inline constexpr uint16_t kIteration = 0x0011;
inline constexpr uint16_t kProtect = 0x0012;
inline constexpr uint16_t kPassword = 0x0013;
inline constexpr uint16_t kHeader = 0x0014;
inline constexpr uint16_t kFooter = 0x0015;
inline constexpr uint16_t kWindowProtect = 0x0019;
inline constexpr uint16_t kSelection = 0x001D;
inline constexpr uint16_t kDateMode = 0x0022;
inline constexpr uint16_t kLeftMargin = 0x0026;
inline constexpr uint16_t kRightMargin = 0x0027;
inline constexpr uint16_t kTopMargin = 0x0028;
inline constexpr uint16_t kBottomMargin = 0x0029;
inline constexpr uint16_t kPrintHeaders = 0x002A;
inline constexpr uint16_t kPrintGridlines = 0x002B;
inline constexpr uint16_t kFont = 0x0031;
inline constexpr uint16_t kContinue = 0x003C;
inline constexpr uint16_t kWindow1 = 0x003D;
inline constexpr uint16_t kBackup = 0x0040;
inline constexpr uint16_t kCodePage = 0x0042;
inline constexpr uint16_t kDefColWidth = 0x0055;
inline constexpr uint16_t kWriteAccess = 0x005C;
inline constexpr uint16_t kObj = 0x005D;
inline constexpr uint16_t kSaveRecalc = 0x005F;
inline constexpr uint16_t kColInfo = 0x007D;
inline constexpr uint16_t kGuts = 0x0080;
inline constexpr uint16_t kWsBool = 0x0081;
inline constexpr uint16_t kGridSet = 0x0082;
inline constexpr uint16_t kHCenter = 0x0083;
inline constexpr uint16_t kVCenter = 0x0084;
inline constexpr uint16_t kBoundSheet = 0x0085;
inline constexpr uint16_t kCountry = 0x008C;
inline constexpr uint16_t kHideObj = 0x008D;
inline constexpr uint16_t kFnGroupCount = 0x009C;
inline constexpr uint16_t kMms = 0x00C1;
inline constexpr uint16_t kDbCell = 0x00D7;
inline constexpr uint16_t kBookBool = 0x00DA;
inline constexpr uint16_t kXf = 0x00E0;
inline constexpr uint16_t kInterfaceHdr = 0x00E1;
inline constexpr uint16_t kInterfaceEnd = 0x00E2;
inline constexpr uint16_t kMergedCells = 0x00E5;
inline constexpr uint16_t kMsoDrawingGroup = 0x00EB;
inline constexpr uint16_t kMsoDrawing = 0x00EC;
inline constexpr uint16_t kSst = 0x00FC;
inline constexpr uint16_t kLabelSst = 0x00FD;
inline constexpr uint16_t kExtSst = 0x00FF;
inline constexpr uint16_t kTabId = 0x013D;
inline constexpr uint16_t kUsesElfs = 0x0160;
inline constexpr uint16_t kDsf = 0x0161;
inline constexpr uint16_t kProt4Rev = 0x01AF;
inline constexpr uint16_t kTxo = 0x01B6;
inline constexpr uint16_t kRefreshAll = 0x01B7;
inline constexpr uint16_t kProt4RevPass = 0x01BC;
inline constexpr uint16_t kDimensions = 0x0200;
inline constexpr uint16_t kBlank = 0x0201;
inline constexpr uint16_t kRow = 0x0208;
inline constexpr uint16_t kIndex = 0x020B;
inline constexpr uint16_t kDefaultRowHeight = 0x0225;
inline constexpr uint16_t kWindow2 = 0x023E;
inline constexpr uint16_t kStyle = 0x0293;
inline constexpr uint16_t kFormat = 0x041E;
inline constexpr uint16_t kBof = 0x0809;

inline constexpr size_t kMaxRecordData = 8224;  // data bytes of one record
inline constexpr int kMaxColumns = 256;
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxRowHeight = 8192;  // twips, the largest a ROW record may give
inline constexpr size_t kMaxMergedPerRecord = 1026;
}  // namespace biff

// One FONT record: the 14 fixed bytes and the name as a short Unicode string (count byte,
// flag byte, characters: 8-bit when every character fits, else UTF-16LE).
struct tBiffFONT {
    uint16_t height = 0;  // twentieths of a point
    uint16_t options = 0;
    uint16_t colorIndex = 0;
    uint16_t weight = 0;
    uint16_t escapement = 0;
    uint8_t underline = 0;
    uint8_t family = 0;
    uint8_t charSet = 0;
    uint8_t reserved = 0;
    std::vector<uint8_t> name;  // count, flag, characters

    // The face name (UTF-8), cut to 255 characters.
    void SetName(std::string_view faceName);
    std::vector<uint8_t> RecordData() const;
    bool operator==(const tBiffFONT&) const = default;
};

// One XF record as written.
using tBiffXF = std::array<uint8_t, 20>;

// Text with one FONT index per character.
class ExcelWorksheetRichTextString {
public:
    static constexpr size_t kMaxLength = 65535;
    // False (and nothing appended) when the length would exceed kMaxLength.
    bool Append(std::u16string_view text, uint16_t font);
    const std::u16string& Text() const { return text_; }
    const std::vector<uint16_t>& Fonts() const { return fonts_; }
    size_t Length() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }
    bool IsWide() const;  // any character above 0xFF
    // (position, font) at the first character and wherever the font changes.
    std::vector<std::pair<uint16_t, uint16_t>> Runs() const;

    // Set while the shared-string table is written.
    uint32_t streamPosition = 0;
    uint16_t recordOffset = 0;

private:
    std::u16string text_;
    std::vector<uint16_t> fonts_;
};

struct ExcelWorksheetCell {
    int32_t string = -1;  // shared-string index, -1 none
    uint16_t xf = 0;
};

struct ExcelWorksheetRow {
    uint16_t height = 300;  // twips
    uint32_t rowPosition = 0;
    uint32_t firstCellPosition = 0;
    std::vector<ExcelWorksheetCell> cells;  // at most 256
    bool Full() const { return cells.size() >= biff::kMaxColumns; }
    // False (nothing added) when the row is full.
    bool AddCell(const ExcelWorksheetCell& cell);
};

struct ExcelWorksheetTextBox {
    WRITER_TEXT_BOX box;
    std::unique_ptr<ExcelWorksheetRichTextString> text;
};

enum ExcelDrawingKind : int32_t { kExcelPath = 0, kExcelPicture = 1, kExcelTextBox = 3 };

struct ExcelOfficeDrawingObject {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t spid = 0;
    int32_t kind = kExcelPath;
    std::unique_ptr<ExcelWorksheetTextBox> textBox;
};

// A merged range: rows and columns, first and last, as written.
struct Ref8 {
    uint16_t firstRow = 0;
    uint16_t lastRow = 0;
    uint16_t firstColumn = 0;
    uint16_t lastColumn = 0;
};

struct ExcelWorksheet {
    uint32_t boundSheetFieldPosition = 0;
    uint32_t bofPosition = 0;
    uint32_t indexPosition = 0;
    uint32_t defColWidthPosition = 0;
    std::vector<uint32_t> dbCellPositions;
    std::array<int32_t, biff::kMaxColumns> columnWidths;  // twips
    int32_t marginLeft = 1440;
    int32_t marginRight = 1440;
    int32_t marginTop = 1440;
    int32_t marginBottom = 1440;
    std::vector<ExcelWorksheetRow> rows;
    std::vector<ExcelOfficeDrawingObject> drawings;
    std::vector<Ref8> merged;

    ExcelWorksheet() { columnWidths.fill(1015); }
};

// The 18-byte sheet anchor of a drawing shape.
struct ExcelClientAnchor {
    uint16_t flags = 3;  // move and size with cells
    uint16_t leftColumn = 0;
    uint16_t leftOffset = 0;  // 1/1024 of the column's width
    uint16_t topRow = 0;
    uint16_t topOffset = 0;  // 1/256 of the row's height
    uint16_t rightColumn = 0;
    uint16_t rightOffset = 0;
    uint16_t bottomRow = 0;
    uint16_t bottomOffset = 0;
    std::array<uint8_t, 18> Bytes() const;
    bool operator==(const ExcelClientAnchor&) const = default;
};

class ExcelWriter : public MSWordWriter {
public:
    ExcelWriter();
    ~ExcelWriter() override;

    bool Open(const std::filesystem::path& path) override;
    void Close() override;
    void SetCreator(std::string_view text) override { creator_ = text; }
    void SetKeywords(std::string_view text) override { keywords_ = text; }
    void SetAuthor(std::string_view text) override { author_ = text; }
    void SetSubject(std::string_view text) override { subject_ = text; }
    void SetTitle(std::string_view text) override { title_ = text; }
    bool IsWithinVertexLimit() override { return true; }

    void BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                   int32_t rightMargin, int32_t bottomMargin) override;
    void EndPage(bool lastPage) override {}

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
    void AddWordArt(int32_t, int32_t, int32_t, int32_t, const WRITER_CHAR_FORMAT&, int32_t, int32_t,
                    std::u16string_view, std::string_view) override {}

    void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap, int32_t miterLimit,
                      bool hasLine, int32_t color, int32_t opacity) override;
    void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t pictureFormat,
                      std::span<const uint8_t> pictureData) override;

    void BeginTable(int32_t x, int32_t y) override;
    void EndTable() override { inTable_ = false; }
    void BeginRow() override;
    void EndRow(int32_t height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const WRITER_TABLE_CELL& cell) override;
    void SetCellPadding(int32_t, int32_t, int32_t, int32_t) override {}

    void BeginFrame(int32_t, int32_t, int32_t, int32_t) override {}
    void EndFrame() override {}

    // --- Workbook parts (public for the sheet code and for tests).
    uint16_t AddFont(const tBiffFONT& font);
    uint16_t AddXf(uint16_t font, uint16_t format, int alignment, bool styleXf,
                   const WRITER_TABLE_CELL* cell);
    // Takes the string; -1 for a missing or empty one.
    int32_t AddSharedString(std::unique_ptr<ExcelWorksheetRichTextString> text);
    static uint16_t NearestPaletteIndex(int32_t color);
    static std::span<const std::array<uint8_t, 3>> DefaultPalette();  // indices 8..63
    static int BorderStyleFromWidth(int32_t width);
    ExcelClientAnchor MapToGrid(const ExcelWorksheet& sheet, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) const;

    void WriteRecord(uint16_t type, std::span<const uint8_t> data);
    void WriteRecord(uint16_t type, const storage::ByteBuffer& data) {
        WriteRecord(type, data.View());
    }
    uint32_t GetStreamPosition() const;

    // --- Introspection for tests.
    bool IsOpen() const { return file_ != nullptr; }
    const std::vector<tBiffFONT>& Fonts() const { return fonts_; }
    const std::vector<tBiffXF>& Xfs() const { return xfs_; }
    const std::vector<std::unique_ptr<ExcelWorksheetRichTextString>>& SharedStrings() const {
        return strings_;
    }
    uint32_t TotalStringCount() const { return totalStrings_; }
    const std::vector<std::unique_ptr<ExcelWorksheet>>& Sheets() const { return sheets_; }
    uint16_t CurrentFont() const { return currentFont_; }
    // Why the last Open or Close failed; empty after success.
    const std::string& LastError() const { return lastError_; }

private:
    void ResetDocument();
    void WriteWorkbook();
    void WriteFormats();
    void WriteSst();
    void WriteExtSst();
    void WriteWorksheet(ExcelWorksheet& sheet);
    void WriteRowBlocks(ExcelWorksheet& sheet);
    void WriteSheetDrawings(ExcelWorksheet& sheet);
    void WriteTextBoxRecords(const ExcelWorksheetTextBox& textBox);
    void WritePropertySets();
    void WriteBof(uint16_t type);
    void AddDrawingObject(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t spid,
                          int32_t kind, std::unique_ptr<ExcelWorksheetTextBox> textBox);
    ExcelWorksheet* LastSheet() { return sheets_.empty() ? nullptr : sheets_.back().get(); }
    // Places a cell of a full row into its last cell (text joined by a space).
    void JoinIntoLastCell(ExcelWorksheetRow& row, int32_t string);
    void FitIndentIntoCell(int32_t cellWidth);

    // Document.
    std::unique_ptr<storage::CompoundFile> file_;
    storage::Stream* stream_ = nullptr;
    // The "Workbook" stream's bytes, in a scratch file beside the output (in memory where
    // none can be made there): a workbook of thousands of sheets need not be held whole.
    DocStream workbook_;
    std::string lastError_;
    std::string title_, subject_, author_, keywords_, creator_;
    storage::FileTime created_ = 0;
    OfficeDrawing drawing_;
    std::vector<tBiffFONT> fonts_;
    std::vector<tBiffXF> xfs_;
    std::vector<std::unique_ptr<ExcelWorksheet>> sheets_;
    std::vector<std::unique_ptr<ExcelWorksheetRichTextString>> strings_;
    std::unordered_map<std::u16string, int32_t> stringIndex_;  // text + fonts -> index
    uint32_t totalStrings_ = 0;
    uint16_t currentFont_ = 0;

    // Current page.
    int32_t pageWidth_ = 11520;
    int32_t pageHeight_ = 15840;
    int32_t marginLeft_ = 1440;
    int32_t marginRight_ = 1440;
    int32_t marginTop_ = 1440;
    int32_t marginBottom_ = 1440;

    // Text and table state.
    std::unique_ptr<ExcelWorksheetRichTextString> paragraph_;
    std::unique_ptr<ExcelWorksheetTextBox> textBox_;
    bool inTable_ = false;
    int32_t tableX_ = 0;
    int32_t tableY_ = 0;
    std::unique_ptr<ExcelWorksheetRichTextString> cellString_;
    int cellAlignment_ = -1;
    int32_t pendingIndent_ = 0;
    int32_t spaceWidth_ = 0;
    size_t cellIndentSpaces_ = 0;  // indent spaces that open the cell string
};

}  // namespace orvel::writers
