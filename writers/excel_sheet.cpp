// Worksheets: how the writer-interface calls fill the sheets, the mapping of page positions
// to the cell grid, and the drawing records of a sheet.
#include <algorithm>
#include <utility>

#include "writers/excel_writer.h"

namespace orvel::writers {

using storage::ByteBuffer;

namespace {

// MapToGrid uses these for columns whose width is not positive and for rows past the sheet's rows;
// kDefaultRowHeight is also ParagraphRowHeight's last fallback.
constexpr int32_t kDefaultColumnWidth = 1015;  // twips
constexpr int32_t kDefaultRowHeight = 300;     // twips

// Common object data of an OBJ record (object type, id = shape id) followed by `extra`
// sub-records and the end sub-record.
std::vector<uint8_t> ObjRecord(uint16_t objectType, int32_t spid, bool picture) {
    ByteBuffer d;
    d.WriteU16(0x0015);
    d.WriteU16(0x0012);
    d.WriteU16(objectType);
    // The shape id is cut to 16 bits; a picture adds two more sub-records before the closing
    // zeros.
    d.WriteU16(static_cast<uint16_t>(spid));
    d.WriteU16(0x0011);
    d.WriteZeros(12);
    if (picture) {
        d.WriteU16(0x0007);
        d.WriteU16(2);
        d.WriteU16(0xFFFF);
        d.WriteU16(0x0008);
        d.WriteU16(2);
        d.WriteU16(0);
    }
    d.WriteZeros(4);
    return d.Bytes();
}

// Walks sizes (heights or widths) to the cell holding `v` and its offset in `scale` units;
// past the known cells, further ones of `fallback` follow.
template <typename Size>
std::pair<int32_t, int32_t> Locate(int32_t v, size_t count, Size size, int32_t fallback,
                                   int32_t scale) {
    // g is the running start of cell i, and a value in [g, g+h) lies in cell i with its offset
    // scaled to 0..scale-1. Example: two rows of 300 and v = 450 give row 1 at offset 150*256/300
    // = 128.
    int64_t g = 0;
    for (size_t i = 0; i < count; ++i) {
        int64_t h = size(i);
        if (v >= g && v < g + h)
            return {static_cast<int32_t>(i), static_cast<int32_t>((v - g) * scale / h)};
        g += h;
    }
    // Past the known cells, with two 300-twip rows and v = 1000: rest is 400, so the row is 2 +
    // 400/300 = 3 and the offset is 100*256/300 = 85.
    const int64_t rest = v - g;
    return {static_cast<int32_t>(count + rest / fallback),
            static_cast<int32_t>((rest % fallback) * scale / fallback)};
}

// The height of a free paragraph's row: its line pitch and the space after it. A paragraph
// without a line pitch (single spacing) takes its own height, so that its row is not hidden.
uint16_t ParagraphRowHeight(const WRITER_PARA_FORMAT& format) {
    // Example: lineSpacing 240 and spaceAfter 120 give 360 twips. When both add to zero or less,
    // bottom - top is used, then 300.
    int64_t height = int64_t{format.lineSpacing} + format.spaceAfter;
    if (height <= 0) {
        height = int64_t{format.bottom} - format.top;
        if (height <= 0)
            height = kDefaultRowHeight;
    }
    // The clamp keeps the positive height within biff::kMaxRowHeight before the 16-bit cast.
    return static_cast<uint16_t>(std::min<int64_t>(height, biff::kMaxRowHeight));
}

}  // namespace

// --- Grid ----------------------------------------------------------------------------------

ExcelClientAnchor ExcelWriter::MapToGrid(const ExcelWorksheet& sheet, int32_t left, int32_t top,
                                         int32_t right, int32_t bottom) const {
    // Coordinates become relative to the margins of the latest BeginPage (the writer's, not those
    // stored in sheet).
    left -= marginLeft_;
    right -= marginLeft_;
    top -= marginTop_;
    bottom -= marginTop_;
    // A box reaching left of or above the margin is moved inward rather than cut, so it keeps its
    // size.
    if (left < 0) {
        right -= left;
        left = 0;
    }
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    // An inverted box collapses to zero size at its start corner.
    bottom = std::max(bottom, top);
    right = std::max(right, left);
    auto rowHeight = [&sheet](size_t i) -> int64_t { return sheet.rows[i].height; };
    auto columnWidth = [&sheet](size_t i) -> int64_t {
        const int32_t w = sheet.columnWidths[i];
        return w <= 0 ? kDefaultColumnWidth : w;
    };
    ExcelClientAnchor a;
    // Row offsets are in 256ths of a row's height and column offsets in 1024ths of a column's
    // width. Columns are walked over all biff::kMaxColumns widths.
    auto [topRow, topOffset] = Locate(top, sheet.rows.size(), rowHeight, kDefaultRowHeight, 256);
    auto [bottomRow, bottomOffset] =
        Locate(bottom, sheet.rows.size(), rowHeight, kDefaultRowHeight, 256);
    auto [leftColumn, leftOffset] =
        Locate(left, biff::kMaxColumns, columnWidth, kDefaultColumnWidth, 1024);
    auto [rightColumn, rightOffset] =
        Locate(right, biff::kMaxColumns, columnWidth, kDefaultColumnWidth, 1024);
    // When either edge lands past column 255, the whole object is pinned to column 255 and spans
    // it fully.
    if (leftColumn > 255 || rightColumn > 255) {
        leftColumn = rightColumn = 255;
        leftOffset = 0;
        rightOffset = 1023;
    }
    // Rows past the BIFF8 limit stay on its last row.
    auto clampRow = [](int32_t& row, int32_t& offset) {
        if (row > biff::kMaxRows - 1) {
            row = biff::kMaxRows - 1;
            offset = 255;
        }
    };
    clampRow(topRow, topOffset);
    clampRow(bottomRow, bottomOffset);
    a.leftColumn = static_cast<uint16_t>(leftColumn);
    a.leftOffset = static_cast<uint16_t>(leftOffset);
    a.topRow = static_cast<uint16_t>(topRow);
    a.topOffset = static_cast<uint16_t>(topOffset);
    a.rightColumn = static_cast<uint16_t>(rightColumn);
    a.rightOffset = static_cast<uint16_t>(rightOffset);
    a.bottomRow = static_cast<uint16_t>(bottomRow);
    a.bottomOffset = static_cast<uint16_t>(bottomOffset);
    return a;
}

// --- Pages and text ------------------------------------------------------------------------

void ExcelWriter::BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                            int32_t rightMargin, int32_t bottomMargin) {
    // The margins are kept even without a file because MapToGrid reads them. With a file, each
    // page opens a new worksheet that records its own margins.
    pageWidth_ = width;
    pageHeight_ = height;
    marginLeft_ = leftMargin;
    marginTop_ = topMargin;
    marginRight_ = rightMargin;
    marginBottom_ = bottomMargin;
    if (!file_)
        return;
    auto sheet = std::make_unique<ExcelWorksheet>();
    sheet->marginLeft = leftMargin;
    sheet->marginRight = rightMargin;
    sheet->marginTop = topMargin;
    sheet->marginBottom = bottomMargin;
    sheets_.push_back(std::move(sheet));
}

void ExcelWriter::SetCharFormat(WRITER_CHAR_FORMAT& format) {
    tBiffFONT font;
    font.SetName(format.faceName);
    // An unset size gives 200; otherwise the size times 10 is clamped to 16 bits, so a size of 24
    // gives 240.
    font.height =
        format.size == kCharSizeNotSet
            ? 200
            : static_cast<uint16_t>(std::clamp<int64_t>(int64_t{format.size} * 10, 0, 0xFFFF));
    font.weight = format.bold ? 700 : 400;
    if (format.italic)
        font.options |= 0x0002;
    if (format.strike)
        font.options |= 0x0008;
    if (format.shadow)
        font.options |= 0x0020;
    font.colorIndex = NearestPaletteIndex(format.color);
    font.charSet = 1;
    font.family = format.faceName == "Times New Roman" ? 1 : format.faceName == "Arial" ? 2 : 0;
    currentFont_ = AddFont(font);
    // Only the first format after BeginParagraph or WriteText (both reset spaceWidth_ to 0) sets
    // the space width that turns indents into spaces.
    if (spaceWidth_ == 0)
        spaceWidth_ = format.spaceWidth;
}

bool ExcelWriter::BeginParagraph(const WRITER_PARA_FORMAT& format) {
    paragraph_.reset();
    spaceWidth_ = 0;
    pendingIndent_ = 0;
    // In a table, cellAlignment_ follows the cell's paragraphs: -1 when none has been seen, 0..3
    // while all agree, and -2 once two differ. EndCell aligns the cell only for 0..3.
    if (inTable_) {
        if (format.alignment >= 0 && format.alignment <= 3) {
            if (cellAlignment_ == -1) {
                cellAlignment_ = format.alignment;
            } else if (cellAlignment_ != format.alignment) {
                cellAlignment_ = -2;
            }
        }
        // Later paragraphs of a cell are joined by a line feed inside the same cell string.
        if (cellString_ && !cellString_->Empty())
            cellString_->Append(u"\n", currentFont_);
        // Only left alignment (0) turns the paragraph's indent into leading spaces.
        if (cellAlignment_ == 0)
            pendingIndent_ = format.leftIndent + format.firstIndent;
    } else if (textBox_) {
        // The indent is the paragraph's distance from the box's inner left edge; the box's
        // paragraphs are separated by carriage returns.
        pendingIndent_ = std::max(0, format.left - textBox_->box.innerLeft);
        if (textBox_->text && !textBox_->text->Empty())
            textBox_->text->Append(u"\r", currentFont_);
    } else if (ExcelWorksheet* sheet = LastSheet()) {
        // Each free paragraph opens its own row, padded with empty cells up to the column that its
        // left edge maps to. The offset in that column, in 1024ths, becomes the indent: 512 gives
        // 512*1015/1024 = 507 twips.
        ExcelWorksheetRow row;
        row.height = ParagraphRowHeight(format);
        const ExcelClientAnchor a =
            MapToGrid(*sheet, format.left, format.top, format.right, format.bottom);
        pendingIndent_ = a.leftOffset * kDefaultColumnWidth / 1024;
        row.cells.resize(a.leftColumn);
        sheet->rows.push_back(std::move(row));
    }
    return true;
}

void ExcelWriter::WriteText(std::u16string_view text) {
    // The indent becomes whole spaces of the current space width: 507 and 100 give 5 spaces, and a
    // zero in either gives none.
    int32_t n = 0;
    if (pendingIndent_ >= 1 && spaceWidth_ >= 1)
        n = pendingIndent_ / spaceWidth_;
    ExcelWorksheetRichTextString* target = nullptr;
    // The target follows BeginParagraph's order: cell, then text box, then free paragraph. In a
    // table with no open cell, nothing is written.
    if (inTable_) {
        target = cellString_.get();
    } else if (textBox_) {
        if (!textBox_->text)
            textBox_->text = std::make_unique<ExcelWorksheetRichTextString>();
        target = textBox_->text.get();
    } else {
        if (!paragraph_)
            paragraph_ = std::make_unique<ExcelWorksheetRichTextString>();
        target = paragraph_.get();
    }
    if (target) {
        // Only the leading spaces of a cell's first text are recorded, so that FitIndentIntoCell
        // can trim them.
        if (n > 0 && target == cellString_.get() && target->Empty())
            cellIndentSpaces_ = static_cast<size_t>(n);
        if (n > 0)
            target->Append(std::u16string(static_cast<size_t>(n), u' '), currentFont_);
        target->Append(text, currentFont_);
    }
    // The indent applies once, before the first text of the paragraph; later texts get no spaces.
    pendingIndent_ = 0;
    spaceWidth_ = 0;
}

void ExcelWriter::EndParagraph(bool continued) {
    // Cell and text-box text keeps collecting until EndCell or EndTextBox.
    if (inTable_ || textBox_)
        return;
    ExcelWorksheet* sheet = LastSheet();
    // The string becomes the next cell after the row's padding cells. When AddCell refuses it, the
    // text is joined into the last cell.
    if (sheet && !sheet->rows.empty() && paragraph_ && !paragraph_->Empty()) {
        const int32_t index = AddSharedString(std::move(paragraph_));
        ExcelWorksheetRow& row = sheet->rows.back();
        if (!row.AddCell({index, 0}))
            JoinIntoLastCell(row, index);
    }
    paragraph_.reset();
}

// Builds a new string from the last cell's text, a space in that text's last font, and then the
// added text, copying each character with its font. Copying stops at the first character that
// Append refuses.
void ExcelWriter::JoinIntoLastCell(ExcelWorksheetRow& row, int32_t string) {
    if (string < 0 || row.cells.empty())
        return;
    ExcelWorksheetCell& last = row.cells.back();
    auto joined = std::make_unique<ExcelWorksheetRichTextString>();
    if (last.string >= 0) {
        const ExcelWorksheetRichTextString& before = *strings_[last.string];
        for (size_t i = 0; i < before.Length(); ++i)
            joined->Append(std::u16string_view(&before.Text()[i], 1), before.Fonts()[i]);
        joined->Append(u" ", before.Fonts().back());
    }
    const ExcelWorksheetRichTextString& added = *strings_[string];
    for (size_t i = 0; i < added.Length(); ++i)
        if (!joined->Append(std::u16string_view(&added.Text()[i], 1), added.Fonts()[i]))
            break;
    // The two strings now count once as references.
    totalStrings_ -= last.string >= 0 ? 2 : 1;
    // Both old strings stay in strings_; the cell now refers to the joined one.
    last.string = AddSharedString(std::move(joined));
}

// --- Tables --------------------------------------------------------------------------------

void ExcelWriter::BeginTable(int32_t x, int32_t y) {
    inTable_ = true;
    tableX_ = x;
    tableY_ = y;
    // Pads the sheet with empty rows up to the row that holds the table's top edge. Rows are only
    // added, so a table above existing rows starts after them.
    if (ExcelWorksheet* sheet = LastSheet()) {
        const ExcelClientAnchor a = MapToGrid(*sheet, x, y, x, y);
        while (sheet->rows.size() < a.topRow)
            sheet->rows.emplace_back();
    }
}

void ExcelWriter::BeginRow() {
    if (ExcelWorksheet* sheet = LastSheet()) {
        ExcelWorksheetRow row;
        // Every row starts at the column of the table's left edge, taken from the position given
        // to BeginTable, so that cells line up across rows.
        const ExcelClientAnchor a = MapToGrid(*sheet, tableX_, tableY_, tableX_, tableY_);
        row.cells.resize(a.leftColumn);
        sheet->rows.push_back(std::move(row));
    }
}

void ExcelWriter::EndRow(int32_t height, bool lastRow) {
    ExcelWorksheet* sheet = LastSheet();
    // Negative heights and heights above 65534 leave the row's height unchanged; the rest are
    // clamped to biff::kMaxRowHeight.
    if (sheet && !sheet->rows.empty() && height >= 0 && height <= 65534)
        sheet->rows.back().height =
            static_cast<uint16_t>(std::min<int32_t>(height, biff::kMaxRowHeight));
}

void ExcelWriter::BeginCell() {
    // Each cell starts with a fresh string, no alignment seen yet and no recorded indent.
    cellString_ = std::make_unique<ExcelWorksheetRichTextString>();
    cellAlignment_ = -1;
    cellIndentSpaces_ = 0;
}

// A cell wraps its text, and its row keeps the height of the table's row. Indent spaces
// that set a one-line text far right, against the cell's right edge, push it onto a second
// line wherever the reader's font is a little wider than the PDF's (a substituted face, the
// cell's own margins): half of that line then lies below the row and is cut off. The
// spaces are cut down until the text fits the cell's width as the widest common faces set
// it; text that does not fit even so keeps no indent.
void ExcelWriter::FitIndentIntoCell(int32_t cellWidth) {
    // Widths in a wide face (DejaVu Sans): a space 0.32 em, other characters up to 0.64 em
    // (its digits), and a reader's margin on either side of the cell's text.
    constexpr int32_t kSpacePerMille = 320;
    constexpr int32_t kCharPerMille = 640;
    constexpr int32_t kCellTextMargins = 2 * 60;  // twips
    // The recorded indent is consumed whatever happens, so it cannot reach the next cell.
    const size_t spaces = std::exchange(cellIndentSpaces_, 0);
    if (spaces == 0 || !cellString_ || cellWidth <= 0)
        return;
    const std::u16string& text = cellString_->Text();
    // Text with several lines, or fewer characters than the recorded spaces, is left as it is.
    if (text.find(u'\n') != std::u16string::npos || spaces > text.size())
        return;
    // The estimate is the margins plus each character's font height times its per-mille, with the
    // first `spaces` characters counted as spaces.
    int64_t width = kCellTextMargins;
    int64_t spaceWidth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint16_t font = cellString_->Fonts()[i];
        // A font index outside fonts_ counts as a height of 200.
        const int64_t em = font < fonts_.size() ? fonts_[font].height : 200;
        const int64_t w = em * (i < spaces ? kSpacePerMille : kCharPerMille) / 1000;
        if (i < spaces)
            spaceWidth = std::max(spaceWidth, w);
        width += w;
    }
    if (width <= cellWidth || spaceWidth <= 0)
        return;
    // Example: 10 spaces (64 each) and 20 digits (128 each) in a 200 font give 120 + 640 + 2560 =
    // 3320. In a cell 3000 wide, over is 320, so cut = ceil(320/64) = 5 spaces.
    const int64_t over = width - cellWidth;
    const size_t cut =
        std::min<size_t>(spaces, static_cast<size_t>((over + spaceWidth - 1) / spaceWidth));
    auto fitted = std::make_unique<ExcelWorksheetRichTextString>();
    // The string is rebuilt from character `cut` onward, keeping each character's font.
    for (size_t i = cut; i < text.size(); ++i)
        fitted->Append(std::u16string_view(&text[i], 1), cellString_->Fonts()[i]);
    cellString_ = std::move(fitted);
}

void ExcelWriter::EndCell(const WRITER_TABLE_CELL& cell) {
    ExcelWorksheet* sheet = LastSheet();
    // Without a sheet, the cell's text is dropped and the per-cell state is reset.
    if (!sheet) {
        cellString_.reset();
        cellAlignment_ = -1;
        return;
    }
    // The trim has to run before the string is handed to AddSharedString.
    FitIndentIntoCell(cell.right - cell.left);
    static constexpr int kAlignment[] = {1, 2, 3, 5};
    // Mixed alignment or no alignment gives 0. The format takes the font of the last
    // SetCharFormat, not the font of each run.
    const int alignment =
        cellAlignment_ >= 0 && cellAlignment_ <= 3 ? kAlignment[cellAlignment_] : 0;
    const uint16_t xf = AddXf(currentFont_, 0, alignment, false, &cell);
    const int32_t index = AddSharedString(std::move(cellString_));
    cellString_.reset();
    cellAlignment_ = -1;
    if (sheet->rows.empty())
        return;
    ExcelWorksheetRow& row = sheet->rows.back();
    // c is the column the new cell will take, so its width and any merge are recorded before
    // AddCell. A cell in the same column of a later row overwrites the width.
    const size_t c = row.cells.size();
    if (c < biff::kMaxColumns) {
        sheet->columnWidths[c] = cell.right - cell.left;
        if (cell.rowSpan > 1 || cell.columnSpan > 1) {
            const size_t r = sheet->rows.size() - 1;
            // Example: a cell at row 4, column 2 with rowSpan 2 and columnSpan 3 merges rows 4..5
            // and columns 2..4. Spans below 1 count as 1, and merges past the limits are dropped.
            const int64_t lastRow = static_cast<int64_t>(r) + std::max(cell.rowSpan, 1) - 1;
            const int64_t lastColumn = static_cast<int64_t>(c) + std::max(cell.columnSpan, 1) - 1;
            if (lastColumn < biff::kMaxColumns && lastRow < biff::kMaxRows)
                sheet->merged.push_back({static_cast<uint16_t>(r), static_cast<uint16_t>(lastRow),
                                         static_cast<uint16_t>(c),
                                         static_cast<uint16_t>(lastColumn)});
        }
    }
    // A row has 256 columns: the text of cells beyond them joins the last cell.
    if (!row.AddCell({index, xf}))
        JoinIntoLastCell(row, index);
}

// --- Drawings ------------------------------------------------------------------------------

void ExcelWriter::AddDrawingObject(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   int32_t spid, int32_t kind,
                                   std::unique_ptr<ExcelWorksheetTextBox> textBox) {
    ExcelWorksheet* sheet = LastSheet();
    // Objects keep their page coordinates; WriteSheetDrawings maps them to the grid later, from
    // the rows and widths the sheet then has.
    if (!sheet)
        return;
    ExcelOfficeDrawingObject object;
    object.left = left;
    object.top = top;
    object.right = right;
    object.bottom = bottom;
    object.spid = spid;
    object.kind = kind;
    object.textBox = std::move(textBox);
    sheet->drawings.push_back(std::move(object));
}

void ExcelWriter::BeginPath() {
    // The path calls only build up drawing_'s current path; EndPath turns it into a shape.
    drawing_.ResetPath();
}

void ExcelWriter::MoveTo(int32_t x, int32_t y) {
    drawing_.MoveTo(x, y);
}

void ExcelWriter::LineTo(int32_t x, int32_t y) {
    drawing_.LineTo(x, y);
}

void ExcelWriter::CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    drawing_.CurveTo(x1, y1, x2, y2, x3, y3);
}

void ExcelWriter::ClosePath() {
    drawing_.ClosePath();
}

void ExcelWriter::EndPath(bool behindText, std::string_view hyperlink) {
    if (!LastSheet()) {
        // Without a sheet, the path is discarded so that it cannot carry into the next one.
        drawing_.ResetPath();
        return;
    }
    FSPA fspa;
    // The shape's bounds come back in fspa and are stored as the object's page box.
    if (drawing_.AddPathShape(fspa, false, 0, behindText, hyperlink, {}))
        AddDrawingObject(fspa.xaLeft, fspa.yaTop, fspa.xaRight, fspa.yaBottom, fspa.spid,
                         kExcelPath, nullptr);
}

void ExcelWriter::SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                               int32_t miterLimit, bool hasLine, int32_t color, int32_t opacity) {
    drawing_.SetLineStyle(width, dashing, join, cap, miterLimit, hasLine, color, opacity);
}

void ExcelWriter::SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                               int32_t pictureHeight, int32_t pictureFormat,
                               std::span<const uint8_t> pictureData) {
    drawing_.SetFillStyle(hasFill, color, opacity, pictureWidth, pictureHeight, pictureFormat,
                          pictureData);
}

void ExcelWriter::AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) {
    // These fields of the caller's picture are changed in place: it is never framed on a sheet and
    // lies behind text unless it is in front. Its own rectangle, not fspa's, becomes the object's
    // box.
    picture.inFrame = false;
    picture.frameTop = 0;
    picture.behindText = !picture.inFront;
    if (!LastSheet())
        return;
    FSPA fspa;
    if (drawing_.AddPicture(fspa, picture, hyperlink, {}))
        AddDrawingObject(picture.left, picture.top, picture.right, picture.bottom, fspa.spid,
                         kExcelPicture, nullptr);
}

int32_t ExcelWriter::BeginTextBox(const WRITER_TEXT_BOX& box) {
    // Text written until EndTextBox goes to this box (see BeginParagraph and WriteText); the
    // return value is always -1.
    textBox_ = std::make_unique<ExcelWorksheetTextBox>();
    textBox_->box = box;
    return -1;
}

void ExcelWriter::EndTextBox() {
    if (!textBox_)
        return;
    // The box is moved out first, so textBox_ is empty even when no shape results, and later text
    // goes back to the sheet.
    std::unique_ptr<ExcelWorksheetTextBox> box = std::move(textBox_);
    if (!LastSheet())
        return;
    FSPA fspa;
    if (drawing_.AddTextBoxShape(fspa, box->box, false, 0, {}, -1))
        AddDrawingObject(fspa.xaLeft, fspa.yaTop, fspa.xaRight, fspa.yaBottom, fspa.spid,
                         kExcelTextBox, std::move(box));
}

void ExcelWriter::WriteSheetDrawings(ExcelWorksheet& sheet) {
    if (!stream_ || sheet.drawings.empty())
        return;
    // Each object's box is mapped now and set as its shape's client data, so that the drawing
    // written next carries those anchors.
    std::vector<OfficeDrawingObjectRef> refs;
    for (const ExcelOfficeDrawingObject& object : sheet.drawings) {
        const ExcelClientAnchor anchor =
            MapToGrid(sheet, object.left, object.top, object.right, object.bottom);
        const auto bytes = anchor.Bytes();
        drawing_.SetShapeClientData(object.spid, bytes);
        refs.push_back({object.spid, -1});
    }
    ByteBuffer buffer;
    drawing_.WriteExcelSheetDrawing(buffer, refs);
    const size_t total = buffer.Size();

    // Pair each written shape with its object; the first piece also carries the opening
    // records of the sheet's drawing.
    struct Piece {
        const ExcelOfficeDrawingObject* object;
        size_t start;
    };
    std::vector<Piece> pieces;
    // Shapes whose position stays below 0 after the write get no records.
    for (size_t i = 0; i < refs.size(); ++i) {
        if (refs[i].position >= 0)
            pieces.push_back({&sheet.drawings[i], static_cast<size_t>(refs[i].position)});
    }
    const auto bytes = buffer.View();
    for (size_t k = 0; k < pieces.size(); ++k) {
        // The first piece starts at byte 0, so the drawing's opening records come before the first
        // shape. Each piece runs to the next shape's start, and the last one runs to the end of
        // buffer.
        const size_t start = k == 0 ? 0 : pieces[k].start;
        const size_t end = k + 1 < pieces.size() ? pieces[k + 1].start : total;
        const auto piece = bytes.subspan(start, end - start);
        const ExcelOfficeDrawingObject& object = *pieces[k].object;
        // Each piece's MSODRAWING is followed by an OBJ record with that kind's object type; any
        // other kind writes nothing.
        switch (object.kind) {
            case kExcelPath:
                WriteRecord(biff::kMsoDrawing, piece);
                WriteRecord(biff::kObj, ObjRecord(0x001E, object.spid, false));
                break;
            case kExcelPicture:
                WriteRecord(biff::kMsoDrawing, piece);
                WriteRecord(biff::kObj, ObjRecord(0x0008, object.spid, true));
                break;
            case kExcelTextBox: {
                // The shape's last record is its 8-byte client text box; the text follows it.
                const size_t split = piece.size() >= 8 ? piece.size() - 8 : 0;
                WriteRecord(biff::kMsoDrawing, piece.first(split));
                WriteRecord(biff::kObj, ObjRecord(0x0006, object.spid, false));
                WriteRecord(biff::kMsoDrawing, piece.subspan(split));
                // A text-box object whose box is missing still gets a TXO, built from an empty
                // box.
                static const ExcelWorksheetTextBox kEmpty{};
                WriteTextBoxRecords(object.textBox ? *object.textBox : kEmpty);
                break;
            }
            default:
                break;
        }
    }
}

// TXO and its CONTINUE records. Text longer than one record goes on in further CONTINUE
// records, each starting with its own flag byte; a text box without text has a TXO alone.
void ExcelWriter::WriteTextBoxRecords(const ExcelWorksheetTextBox& textBox) {
    const ExcelWorksheetRichTextString* text = textBox.text.get();
    const size_t length = text ? text->Length() : 0;
    const auto runs = length ? text->Runs() : std::vector<std::pair<uint16_t, uint16_t>>{};
    // The run bytes are 8 per formatting run plus the closing 8-byte entry, so 3 runs give 32.
    const size_t runBytes = length ? 8 * (runs.size() + 1) : 0;
    ByteBuffer txo;
    txo.WriteU16(0x0212);
    txo.WriteU16(0);
    txo.WriteZeros(6);
    // The length and run size are written as 16 bits; the run size is capped at 0xFFFF.
    txo.WriteU16(static_cast<uint16_t>(length));
    txo.WriteU16(static_cast<uint16_t>(std::min<size_t>(runBytes, 0xFFFF)));
    txo.WriteZeros(4);
    WriteRecord(biff::kTxo, txo);
    if (length == 0)
        return;

    const bool wide = text->IsWide();
    // Each CONTINUE holds one flag byte and then characters: kMaxRecordData - 1 one-byte
    // characters, or half as many two-byte ones.
    const size_t perRecord = (biff::kMaxRecordData - 1) / (wide ? 2 : 1);
    const std::u16string& chars = text->Text();
    for (size_t start = 0; start < length; start += perRecord) {
        const size_t n = std::min(perRecord, length - start);
        ByteBuffer d;
        d.WriteU8(wide ? 1 : 0);
        for (size_t i = start; i < start + n; ++i) {
            if (wide) {
                d.WriteU16(chars[i]);
            } else {
                // The one-byte form writes only the low byte of each character.
                d.WriteU8(static_cast<uint8_t>(chars[i]));
            }
        }
        WriteRecord(biff::kContinue, d);
    }
    ByteBuffer d;
    // Each run is its start position and font index, padded with 4 zero bytes. All runs and the
    // closing entry at `length` go into a single CONTINUE.
    for (const auto& [position, font] : runs) {
        d.WriteU16(position);
        d.WriteU16(font);
        d.WriteZeros(4);
    }
    d.WriteU16(static_cast<uint16_t>(length));
    d.WriteU16(0);
    d.WriteZeros(4);
    // Runs are 8 bytes and 8224 is a multiple of 8, so pieces end at run boundaries.
    WriteRecord(biff::kContinue, d);
}

}  // namespace orvel::writers
