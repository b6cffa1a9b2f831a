// Frames, text boxes, drawn shapes, hyperlink fields, page bookmarks and positioned tables
// of the Word writer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/storage/text_encoding.h"
#include "writers/doc_drawing.h"
#include "writers/doc_sprm.h"
#include "writers/doc_writer.h"

namespace orvel::writers {

using namespace doc;

namespace {

// A hyperlink field is written as begin character, instruction text, separator, shown text and end
// character, in that order; AddFieldChar records the CP and type of each of the three marks.
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;
constexpr uint8_t kFieldTypeHyperlink = 88;
// Each shape is anchored by one such character in its story; its CP is kept in anchors_ beside the
// shape's placement.
constexpr char16_t kAnchorChar = 8;
constexpr char16_t kCellMark = 7;

// Word's shading sprm holds at most 22 cells; the next cells go to its two sequels.
constexpr int kShdCellsPerSprm = 22;

// Whether a rotation (16.16 degrees) lies strictly between 45 and 135 or between 225 and 315
// degrees, where a shape's anchor is the box it covers turned.
bool IsQuarterTurned(int32_t rotation) {
    constexpr int64_t kDegree = 65536;
    // The remainder keeps the sign of rotation: -90 degrees gives -90 x 65536 and is moved up to
    // 270 degrees, which counts as quarter turned.
    int64_t a = rotation % (360 * kDegree);
    if (a < 0)
        a += 360 * kDegree;
    return (a > 45 * kDegree && a < 135 * kDegree) || (a > 225 * kDegree && a < 315 * kDegree);
}

// Saturates 64-bit sums and differences to the 32-bit range, so arithmetic on extreme coordinates
// cannot wrap.
int32_t ClampTwips(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool DocWriter::IsInPageArea(int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t angle) const {
    // Any angle other than 0, 90 or 270 keeps the shape. This includes the -1 that AddWordArt
    // passes for rotations that are not whole degrees.
    if (angle != 0 && angle != 90 && angle != 270)
        return true;
    // Both horizontal edges negative, or both vertical edges negative, puts the box wholly left of
    // or above the page.
    if ((left < 0 && right < 0) || (top < 0 && bottom < 0))
        return false;
    // One edge before the page's width and one before its height is enough: left 12000 and right
    // 13000 on a page 12240 wide passes by its left edge.
    return (left < pageWidth_ || right < pageWidth_) && (top < pageHeight_ || bottom < pageHeight_);
}

// Only the top edge is kept, both as frameTop_ and as frameRef_, the vertical reference that
// EndPath, AddPicture and BeginTextBox pass to shapes drawn inside the frame; the other three
// edges are not stored.
void DocWriter::BeginFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    frameTop_ = top;
    frameRef_ = top;
    frameOpen_ = true;
    frameFirstSeen_ = false;
}

void DocWriter::EndFrame() {
    frameTop_ = 0;
    frameRef_ = 0;
    frameOpen_ = false;
    frameFirstSeen_ = false;
}

// Shapes are anchored in the main text. A text box's story cannot hold anchors of its own
// (its CPs would land in the main text's anchor table), so a shape drawn while a text box
// is open is anchored at the current end of the main text; it is placed on the page anyway.
int DocWriter::AnchorStory() const {
    return currentStory_ == kTextBoxStory ? kMainStory : currentStory_;
}

// The index the next anchor will get in anchors_, as little-endian bytes. Callers take it before
// the drawing adds the shape, so it matches the entry AddShapeAnchor then pushes.
std::array<uint8_t, 4> DocWriter::ClientAnchorBytes() const {
    const uint32_t n = static_cast<uint32_t>(anchors_.size());
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

// If Append refuses because the story is full, neither run nor anchor is recorded, so anchors_ and
// the story's anchor characters stay in step.
void DocWriter::AddShapeAnchor(const Fspa& fspa, int storyIndex) {
    DocWriterText& story = stories_[storyIndex];
    DocRun run;
    run.start = story.Length();
    // The terminating zero makes the view built from this array one character long.
    const char16_t ch[2] = {kAnchorChar, 0};
    if (!story.Append(ch, false))
        return;
    run.end = story.Length();
    Sprm32(run.sprms, sprmCPicLocation, 0);
    Sprm8(run.sprms, sprmCFSpec, 1);
    Sprm16(run.sprms, sprmCRgLid0, 0x0400);
    Sprm16(run.sprms, sprmCRgLid1, 0x0400);
    Sprm8(run.sprms, sprmCFNoProof, 1);
    // The CP is taken before the run is moved into the story.
    const int32_t cp = run.start;
    story.AddChpx(std::move(run));
    anchors_.push_back({cp, fspa});
}

// Path and style calls are passed to the drawing when one exists and are ignored otherwise;
// EndPath turns the collected path into a shape.
void DocWriter::BeginPath() {
    if (drawing_)
        drawing_->ResetPath();
}
void DocWriter::MoveTo(int32_t x, int32_t y) {
    if (drawing_)
        drawing_->MoveTo(x, y);
}
void DocWriter::LineTo(int32_t x, int32_t y) {
    if (drawing_)
        drawing_->LineTo(x, y);
}
void DocWriter::CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    if (drawing_)
        drawing_->CurveTo(x1, y1, x2, y2, x3, y3);
}
void DocWriter::ClosePath() {
    if (drawing_)
        drawing_->ClosePath();
}
void DocWriter::SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                             int32_t miterLimit, bool hasLine, int32_t color, int32_t opacity) {
    if (drawing_)
        drawing_->SetLineStyle(width, dashing, join, cap, miterLimit, hasLine, color, opacity);
}
void DocWriter::SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                             int32_t pictureHeight, int32_t pictureFormat,
                             std::span<const uint8_t> pictureData) {
    if (drawing_)
        drawing_->SetFillStyle(hasFill, color, opacity, pictureWidth, pictureHeight, pictureFormat,
                               pictureData);
}
// With no drawing there is no limit to reach, so it reports true.
bool DocWriter::IsWithinVertexLimit() {
    return !drawing_ || drawing_->IsWithinVertexLimit();
}

void DocWriter::EndPath(bool behindText, std::string_view hyperlink) {
    if (!open_ || !drawing_)
        return;
    Fspa fspa{};
    const auto anchor = ClientAnchorBytes();
    // The shape is anchored only if the drawing accepts it and fills fspa.
    if (drawing_->AddPathShape(fspa, InFrame(), frameRef_, behindText, hyperlink, anchor))
        AddShapeAnchor(fspa, AnchorStory());
}

void DocWriter::AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) {
    if (!open_ || !drawing_)
        return;
    // The placement fields are set on the caller's picture before the drawing reads them; frameTop
    // stays 0 outside a frame.
    picture.behindText = !picture.inFront;
    picture.inFrame = InFrame();
    picture.frameTop = InFrame() ? frameRef_ : 0;
    Fspa fspa{};
    if (drawing_->AddPicture(fspa, picture, hyperlink))
        AddShapeAnchor(fspa, AnchorStory());
}

void DocWriter::AddWordArt(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const WRITER_CHAR_FORMAT& format, int32_t rotation, int32_t zOrder,
                           std::u16string_view text, std::string_view hyperlink) {
    if (!open_ || !drawing_)
        return;
    // A shape turned by nearer a quarter than a half turn is anchored by the box it covers
    // on the page: the text's box turned a quarter about its centre.
    if (IsQuarterTurned(rotation)) {
        const int64_t cx = (int64_t{left} + right) / 2;
        const int64_t cy = (int64_t{top} + bottom) / 2;
        const int64_t w = int64_t{right} - left;
        const int64_t h = int64_t{bottom} - top;
        // Example: box left 0, right 1000, top 0, bottom 200 gives cx 500, cy 100, w 1000, h 200,
        // so the new box is left 400, right 600, top -400, bottom 600.
        left = ClampTwips(cx - h / 2);
        // Adding h to the left edge, rather than computing cx + h / 2, keeps the width exactly h
        // when h is odd.
        right = ClampTwips(cx - h / 2 + h);
        top = ClampTwips(cy - w / 2);
        bottom = ClampTwips(cy - w / 2 + w);
    }
    // The rotation is in 16.16 degrees; the page test applies to whole quarter turns only.
    int32_t angle = -1;
    // 90 x 65536 gives angle 90; -90 x 65536 gives -90, moved to 270. 45.5 degrees leaves angle at
    // -1, which IsInPageArea always accepts.
    if (rotation % 65536 == 0) {
        angle = (rotation / 65536) % 360;
        if (angle < 0)
            angle += 360;
    }
    if (!IsInPageArea(left, top, right, bottom, angle))
        return;
    Fspa fspa{};
    const auto anchor = ClientAnchorBytes();
    if (drawing_->AddWordArtShape(fspa, left, top, right, bottom, format, rotation, text, hyperlink,
                                  anchor))
        AddShapeAnchor(fspa, AnchorStory());
}

int32_t DocWriter::BeginTextBox(const WRITER_TEXT_BOX& boxRecord) {
    if (!open_ || !drawing_)
        return -1;
    const WRITER_TEXT_BOX* box = &boxRecord;
    // Text ids step by 65536 per text-box entry. With two entries already in textBoxes_, the id is
    // 3 x 65536 = 196608, naming the entry pushed at index 2.
    const int32_t textId = static_cast<int32_t>((textBoxes_.size() + 1) * 65536);
    const auto anchor = ClientAnchorBytes();
    // Inside a frame the box gets its shape and an empty entry only. Writing goes on in the
    // current story, not in the box.
    if (InFrame()) {
        Fspa fspa{};
        const int32_t spid = drawing_->AddTextBoxShape(fspa, *box, true, frameRef_, anchor, textId);
        if (spid < 0)
            return -1;
        AddShapeAnchor(fspa, AnchorStory());
        // The shape's text id names the next text-box entry. The box gets an empty entry of
        // its own, so that the text of the next box is not shown in it as well.
        const int story = currentStory_;
        // The story is switched only for AddBoxEndParagraph and restored afterwards.
        currentStory_ = kTextBoxStory;
        TextBoxEntry entry;
        entry.start = Story().Length();
        entry.lid = spid;
        AddBoxEndParagraph();
        entry.end = Story().Length();
        textBoxes_.push_back(entry);
        currentStory_ = story;
        return spid;
    }
    // Text boxes do not nest: an open one is finished first.
    if (inTextBox_)
        EndTextBox();
    // Fields are recorded per story, so any open hyperlink is ended before the text moves into the
    // text-box story.
    EndHyperlink();
    // A non-negative shapeId names a shape that already exists; no new shape, paragraph mark or
    // anchor is made, only its text range.
    int32_t spid = box->shapeId;
    Fspa fspa{};
    if (spid < 0) {
        spid = drawing_->AddTextBoxShape(fspa, *box, false, 0, anchor, textId);
        if (spid < 0)
            return -1;
    }
    // A box begun after a paragraph whose text goes on reads after that paragraph, not amid
    // it: the paragraph ends with its mark, and the box is anchored in the next paragraph, or
    // in one of its own that the page's end closes. A box that lies wholly above the paragraph
    // reads before it, as a box anchored in a paragraph is read, and stays anchored there.
    if (box->shapeId < 0 && paragraphGoesOn_ && box->bottom > paragraphTop_)
        AddParagraphMark();
    // The frame is the box's inner rectangle less its margins.
    BeginFrame(box->innerLeft + box->marginLeft, box->innerTop + box->marginTop,
               box->innerRight - box->marginRight, box->innerBottom - box->marginBottom);
    if (box->shapeId < 0)
        AddShapeAnchor(fspa, AnchorStory());
    currentStory_ = kTextBoxStory;
    DocRun& papx = Story().NewPapx();
    // Alignment values outside 0 to 2 leave the paragraph at its default alignment.
    if (box->alignment >= 0 && box->alignment <= 2)
        Sprm8(papx.sprms, sprmPJc, static_cast<uint32_t>(box->alignment));
    inTextBox_ = true;
    openBox_ = TextBoxEntry{};
    // The range opens here; EndTextBox sets its end and pushes it.
    openBox_.start = Story().Length();
    openBox_.lid = spid;
    return spid;
}

// Ends a text-box range with a paragraph mark at 24 half-points (12 points), so the next range
// starts on a paragraph of its own.
void DocWriter::AddBoxEndParagraph() {
    DocWriterText& story = Story();
    // Text left without its paragraph mark keeps its paragraph, which this mark ends.
    const DocRun* open = story.OpenPapx();
    // When no paragraph is open, or the open one has no text yet, a new one with default
    // properties carries the mark.
    if (!open || open->start == story.Length())
        story.NewPapx().sprms = DefaultParagraphSprms();
    DocRun run;
    run.start = story.Length();
    story.Append(u"\r", false);
    run.end = story.Length();
    story.ClosePapx(DefaultParagraphSprms());
    Sprm16(run.sprms, sprmCHps, 24);
    Sprm16(run.sprms, sprmCHpsBi, 24);
    // AddChpx never extends a flagged run, so later text cannot join the mark's run.
    run.flag = true;
    story.AddChpx(std::move(run));
}

// Returns to the main story whichever story was current when the box began.
void DocWriter::EndTextBox() {
    if (!inTextBox_)
        return;
    EndHyperlink();
    // A box that received no text gets a paragraph end from EndParagraph before its closing mark.
    if (Story().Length() == openBox_.start)
        EndParagraph(false);
    EndFrame();
    AddBoxEndParagraph();
    openBox_.end = Story().Length();
    textBoxes_.push_back(openBox_);
    currentStory_ = kMainStory;
    inTextBox_ = false;
}

// Appends a last, empty text-box range whose iNextReuse is -1; the writers below count it like any
// other entry.
void DocWriter::CloseTextBoxStory() {
    currentStory_ = kTextBoxStory;
    Story().NewPapx();
    formatSet_ = false;
    TextBoxEntry last;
    last.start = Story().Length();
    AddBoxEndParagraph();
    last.end = Story().Length();
    last.iNextReuse = -1;
    textBoxes_.push_back(last);
    currentStory_ = kMainStory;
}

// Writes n + 1 CPs, then one 22-byte entry per range (4 + 4 + 2 + 4 + 4 + 4). With no boxes, the
// recorded length is 0.
void DocWriter::WritePlcftxbxTxt() {
    const size_t fc = table_.size();
    if (!textBoxes_.empty()) {
        for (const auto& e : textBoxes_)
            table_.I32(e.start);
        // The last CP ends the last range inside the text-box story.
        table_.I32(textBoxes_.back().end);
        for (const auto& e : textBoxes_) {
            table_.I32(e.iNextReuse);
            table_.I32(e.cReusable);
            table_.I16(e.fReusable);
            table_.U32(e.reserved);
            table_.I32(e.lid);
            table_.I32(e.txidUndo);
        }
    }
    SetFcLcb(0x25A, fc, table_.size() - fc);
}

void DocWriter::WritePlcfTxbxBkd() {
    const size_t fc = table_.size();
    if (!textBoxes_.empty()) {
        for (const auto& e : textBoxes_)
            table_.I32(e.start);
        table_.I32(textBoxes_.back().end);
        int running = 0;
        for (const auto& e : textBoxes_) {
            // Entries with a non-zero lid are numbered 0, 1, 2 in order; lid 0 gets -1. Lids 1025,
            // 1026, 0 give 0, 1, -1. Each entry is 6 bytes.
            table_.I16(e.lid != 0 ? running++ : -1);
            table_.U16(0);
            table_.U16(0);
        }
    }
    SetFcLcb(0x2F2, fc, table_.size() - fc);
}

// Hyperlink fields.

void DocWriter::AddFieldChar(char16_t ch, uint8_t flags) {
    DocWriterText& story = Story();
    // The descriptor keeps the character's low five bits and the flags in the high byte: a begin
    // mark of type 88 gives 0x13 | 0x5800 = 0x5813.
    const FieldEntry entry{story.Length(), static_cast<uint16_t>((ch & 0x1F) | (flags << 8))};
    DocRun run;
    run.start = story.Length();
    const char16_t text[2] = {ch, 0};
    if (!story.Append(text, false))
        return;
    // Field marks in any other story are written into its text but recorded in neither table.
    if (currentStory_ == kMainStory)
        mainFields_.push_back(entry);
    if (currentStory_ == kTextBoxStory)
        textBoxFields_.push_back(entry);
    run.end = story.Length();
    Sprm32(run.sprms, sprmCPicLocation, 0);
    Sprm8(run.sprms, sprmCFSpec, 1);
    story.AddChpx(std::move(run));
}

void DocWriter::BeginHyperlinkField() {
    // Fields do not nest: an open field is ended before a new one begins.
    if (fieldOpen_)
        EndField();
    AddFieldChar(kFieldBegin, kFieldTypeHyperlink);
    fieldOpen_ = true;
    fieldSeparated_ = false;
}

void DocWriter::SeparateField() {
    if (!fieldOpen_ || fieldSeparated_)
        return;
    AddFieldChar(kFieldSeparator, 0xFF);
    fieldSeparated_ = true;
}

void DocWriter::EndField() {
    if (!fieldOpen_)
        return;
    // The end mark's flags depend on whether a separator was written.
    AddFieldChar(kFieldEnd, fieldSeparated_ ? 0x8C : 0x0C);
    fieldOpen_ = false;
}

void DocWriter::EndHyperlink() {
    // Acts only while a link is open; the field is closed and the target forgotten.
    if (!linkTarget_)
        return;
    EndField();
    linkTarget_.reset();
}

void DocWriter::AddHyperlinkField(std::string_view target) {
    // An empty target ends the current link.
    if (target.empty()) {
        EndHyperlink();
        return;
    }
    // Links are written only in the main and text-box stories, the two with field tables.
    if (currentStory_ != kMainStory && currentStory_ != kTextBoxStory)
        return;
    std::u16string wide = storage::Utf8ToUtf16Lenient(target);
    // Link targets are compared exactly: addresses that differ only in case may name
    // different resources.
    if (linkTarget_ && *linkTarget_ == wide)
        return;
    EndHyperlink();
    BeginHyperlinkField();
    // Quotes and backslashes inside the quoted argument are escaped so that the target
    // cannot end the argument and add switches of its own.
    auto quoted = [](std::u16string_view s) {
        std::u16string q = u"\"";
        for (char16_t c : s) {
            if (c == u'"' || c == u'\\')
                q.push_back(u'\\');
            q.push_back(c);
        }
        q += u"\" ";
        return q;
    };
    std::u16string instruction;
    if (target.starts_with("bkm://"))
        instruction = u" HYPERLINK \\l " + quoted(std::u16string_view(wide).substr(6));
    else
        instruction = u" HYPERLINK " + quoted(wide);
    DocWriterText& story = Story();
    DocRun run;
    run.start = story.Length();
    // Control characters in the target become spaces here.
    story.Append(instruction, true);
    run.end = story.Length();
    story.AddChpx(std::move(run));
    SeparateField();
    // The link stays open, and the text written next is its shown text, until EndHyperlink or a
    // different target.
    linkTarget_ = std::move(wide);
}

void DocWriter::WritePlcfFldMom() {
    // Each table holds the field CPs, a closing totalCps_, then one 2-byte descriptor per field;
    // an empty list records length 0.
    auto write = [&](const std::vector<FieldEntry>& fields, size_t fcOffset) {
        const size_t fc = table_.size();
        if (!fields.empty()) {
            for (const auto& f : fields)
                table_.I32(f.cp);
            table_.I32(totalCps_);
            for (const auto& f : fields)
                table_.U16(f.fld);
        }
        SetFcLcb(fcOffset, fc, table_.size() - fc);
    };
    write(mainFields_, 0x11A);
    write(textBoxFields_, 0x262);
}

// Bookmarks.

void DocWriter::AddBookmarkStart(std::u16string_view name) {
    // Names are kept unique (a page has one, so a long document has thousands): found by
    // name, not by a walk over every bookmark.
    std::u16string n(name.substr(0, 127));
    // Names are cut to 127 units first, so names alike in their first 127 units count as one and
    // the later one is ignored.
    if (bookmarkIndex_.contains(n))
        return;
    BookmarkStart b;
    b.start = Story().Length();
    b.name = n;
    bookmarkIndex_.emplace(std::move(n), bookmarks_.size());
    bookmarks_.push_back(std::move(b));
}

void DocWriter::AddBookmarkEnd(std::u16string_view name) {
    const auto found = bookmarkIndex_.find(std::u16string(name.substr(0, 127)));
    if (found == bookmarkIndex_.end())
        return;
    BookmarkStart& b = bookmarks_[found->second];
    // A bookmark that has already ended ignores further ends.
    if (b.end != -1)
        return;
    b.end = Story().Length();
    // endIndex is the bookmark's position in end order, which can differ from start order.
    b.endIndex = static_cast<int16_t>(bookmarkEnds_.size());
    bookmarkEnds_.push_back(b.end);
}

void DocWriter::WriteBookmarks() {
    // Nothing is written unless every bookmark has ended.
    if (bookmarks_.empty() || bookmarks_.size() != bookmarkEnds_.size())
        return;
    size_t fc = table_.size();
    // The name table is 0xFFFF, the count and a zero, then each name as a length and its UTF-16
    // units.
    table_.U16(0xFFFF);
    table_.U16(static_cast<uint32_t>(bookmarks_.size()));
    table_.U16(0);
    for (const auto& b : bookmarks_) {
        table_.U16(static_cast<uint32_t>(b.name.size()));
        table_.Utf16(b.name);
    }
    SetFcLcb(0x142, fc, table_.size() - fc);
    fc = table_.size();
    for (const auto& b : bookmarks_)
        table_.I32(b.start);
    table_.I32(totalCps_);
    for (const auto& b : bookmarks_) {
        // A start maps to its end by index: if A starts first but B ends first, A gets 1 and B
        // gets 0.
        table_.I16(b.endIndex);
        table_.U16(0);
    }
    SetFcLcb(0x14A, fc, table_.size() - fc);
    fc = table_.size();
    for (int32_t cp : bookmarkEnds_)
        table_.I32(cp);
    table_.I32(totalCps_);
    SetFcLcb(0x152, fc, table_.size() - fc);
}

void DocWriter::WritePlcSpaMom() {
    const size_t fc = table_.size();
    // Anchor CPs, a closing totalCps_, then each shape's placement bytes in the same order.
    if (!anchors_.empty()) {
        for (const auto& a : anchors_)
            table_.I32(a.cp);
        table_.I32(totalCps_);
        for (const auto& a : anchors_)
            table_.Bytes(a.fspa);
    }
    SetFcLcb(0x1DA, fc, table_.size() - fc);
}

void DocWriter::WriteDggInfo() {
    const size_t fc = table_.size();
    // With no drawing, the table's recorded length is 0.
    if (drawing_)
        drawing_->WriteDrawingGroup(table_);
    SetFcLcb(0x22A, fc, table_.size() - fc);
}

// Tables.

void DocWriter::BeginTable(int32_t x, int32_t y) {
    // No field may cross into a table. The position is used by every row definition of this table.
    EndHyperlink();
    tableOpen_ = true;
    tableX_ = x;
    tableY_ = y;
    rowOpen_ = cellOpen_ = false;
    rowCount_ = 0;
    rowCells_.clear();
}

void DocWriter::EndTable() {
    tableOpen_ = rowOpen_ = cellOpen_ = false;
    rowCells_.clear();
}

void DocWriter::BeginRow() {
    if (!tableOpen_)
        return;
    rowOpen_ = true;
    rowCells_.clear();
}

void DocWriter::BeginCell() {
    if (!tableOpen_)
        return;
    // A row holds at most 63 cells: a longer row goes on as a new row below.
    if (rowCells_.size() >= static_cast<size_t>(kMaxCellsPerRow)) {
        WriteTableRowEnd(true, 0);
        rowCells_.clear();
    }
    cellOpen_ = true;
}

void DocWriter::EndCell(const WRITER_TABLE_CELL& cell) {
    if (!open_ || !tableOpen_)
        return;
    cellOpen_ = false;
    if (rowCells_.size() >= static_cast<size_t>(kMaxCellsPerRow)) {
        WriteTableRowEnd(true, 0);
        rowCells_.clear();
    }
    // The cell is added before its mark is written, so WriteTableRowEnd sees a non-empty row and
    // marks the paragraph as in a table.
    rowCells_.push_back(cell);
    WriteTableRowEnd(false, 0);
}

void DocWriter::EndRow(int32_t height, bool lastRow) {
    if (!open_ || !tableOpen_)
        return;
    // A row without cells would leave a row mark without a row definition.
    if (!rowCells_.empty())
        WriteTableRowEnd(true, height);
    rowOpen_ = false;
    ++rowCount_;
    rowCells_.clear();
}

void DocWriter::SetCellPadding(int32_t, int32_t, int32_t, int32_t) {}

void DocWriter::WriteTableRowEnd(bool rowEnd, int32_t height) {
    // No field may cross a cell mark.
    EndHyperlink();
    DocWriterText& story = Story();
    DocRun run;
    run.start = story.Length();
    const char16_t mark[2] = {kCellMark, 0};
    story.Append(mark, false);
    run.end = story.Length();
    // The definition is built from rowCells_, so it must still hold the row's cells here; EndRow
    // clears it only afterwards.
    if (DocRun* papx = story.OpenPapx(); papx && !rowCells_.empty()) {
        if (rowEnd) {
            WriteRowDefinition(*papx, height);
        } else {
            if (!papx->flag) {
                Sprm8(papx->sprms, sprmPFInTable, 1);
                papx->flag = true;
            }
            Sprm32(papx->sprms, sprmPTableDepth, 1);
        }
        story.ClosePapx(DefaultParagraphSprms());
    }
    // Row marks, and cell marks written before any character format is set, use 24 half-points;
    // otherwise the mark takes the current character format.
    if (rowEnd || !formatSet_) {
        Sprm16(run.sprms, sprmCHps, 24);
        Sprm16(run.sprms, sprmCHpsBi, 24);
    } else {
        run.sprms = CurrentCharSprms();
    }
    story.AddChpx(std::move(run));
}

void DocWriter::WriteRowDefinition(DocRun& papx, int32_t height) {
    ByteBuffer& b = papx.sprms;
    const auto& cells = rowCells_;
    const size_t n = cells.size();
    if (!papx.flag) {
        Sprm8(b, sprmPFInTable, 1);
        papx.flag = true;
    }
    if (!papx.flag2) {
        Sprm8(b, sprmPFTtp, 1);
        papx.flag2 = true;
    }
    Sprm32(b, sprmPTableDepth, 1);

    ByteBuffer def;
    // The definition is the cell count, n + 1 edges (the first cell's left, then each right), then
    // a 20-byte descriptor per cell.
    def.U8(static_cast<uint32_t>(n));
    def.I16(ClampTwips(cells.front().left));
    for (const auto& c : cells)
        def.I16(ClampTwips(c.right));
    int32_t previous = ClampTwips(cells.front().left);
    auto border = [&](bool has, int32_t width, int32_t color) {
        if (!has) {
            def.U32(0);
            return;
        }
        // Eighths of a point; the byte holds at most 255 (about 32 points).
        def.U8(static_cast<uint32_t>(std::clamp(2 * width / 5, 0, 255)));
        def.U8(1);
        def.U8(static_cast<uint32_t>(NearestWordColorIndex(color, nullptr)));
        def.U8(0);
    };
    for (const auto& c : cells) {
        uint32_t tcgrf = 3u << 9;
        // A cell with rowSpan above 1 and a cell marked mergedAbove set different values in bits 5
        // and 6.
        if (c.rowSpan > 1)
            tcgrf |= 3u << 5;
        else if (c.mergedAbove)
            tcgrf |= 1u << 5;
        def.U16(tcgrf);
        const int32_t right = ClampTwips(c.right);
        // Each width is the gap from the previous edge: left 0 and rights 1000 and 2500 give
        // widths 1000 and 1500.
        def.U16(static_cast<uint32_t>(ClampI16(right - previous)));
        previous = right;
        border(c.hasTop, c.topWidth, c.topColor);
        border(c.hasLeft, c.leftWidth, c.leftColor);
        border(c.hasBottom, c.bottomWidth, c.bottomColor);
        border(c.hasRight, c.rightWidth, c.rightColor);
    }
    b.U16(sprmTDefTable);
    b.U16(static_cast<uint32_t>(def.size() + 1));
    b.Bytes(def);

    Sprm16(b, sprmTDyaRowHeight, static_cast<uint32_t>(-ClampTwips(height)));
    Sprm8(b, sprmTPc, 0x90);
    SprmTwips(b, sprmTDxaAbs, tableX_);
    SprmTwips(b, sprmTDyaAbs, tableY_);

    const bool anyShading =
        std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c.shading != -1; });
    // The palette sprm takes 2 bytes per cell. The exact colours take 10 bytes per cell, split
    // over at most three sprms of 22 cells: 63 cells go 22, 22, 19.
    if (anyShading) {
        b.U16(sprmTDefTableShd80);
        b.U8(static_cast<uint32_t>(2 * n));
        for (const auto& c : cells)
            b.U16(c.shading == -1
                      ? 0u
                      : static_cast<uint32_t>(NearestWordColorIndex(c.shading, nullptr) * 32));
        static constexpr uint16_t kShdSprms[3] = {sprmTDefTableShd, sprmTDefTableShd2nd,
                                                  sprmTDefTableShd3rd};
        for (size_t first = 0, part = 0; first < n && part < 3; first += kShdCellsPerSprm, ++part) {
            const size_t count = std::min<size_t>(kShdCellsPerSprm, n - first);
            b.U16(kShdSprms[part]);
            b.U8(static_cast<uint32_t>(10 * count));
            for (size_t i = first; i < first + count; ++i) {
                b.U32(0xFF000000);
                b.U32(cells[i].shading == -1 ? 0xFF000000u
                                             : static_cast<uint32_t>(cells[i].shading) & 0xFFFFFF);
                b.U16(0);
            }
        }
    }
    b.U16(sprmTTableWidth);
    b.U8(1);
    b.U16(0);

    struct Side {
        uint16_t sprm;
        bool WRITER_TABLE_CELL::*has;
        int32_t WRITER_TABLE_CELL::*color;
    };
    static const Side kSides[4] = {
        {sprmTBrcTopCv, &WRITER_TABLE_CELL::hasTop, &WRITER_TABLE_CELL::topColor},
        {sprmTBrcLeftCv, &WRITER_TABLE_CELL::hasLeft, &WRITER_TABLE_CELL::leftColor},
        {sprmTBrcBottomCv, &WRITER_TABLE_CELL::hasBottom, &WRITER_TABLE_CELL::bottomColor},
        {sprmTBrcRightCv, &WRITER_TABLE_CELL::hasRight, &WRITER_TABLE_CELL::rightColor},
    };
    // A side is skipped when every cell has that border in a colour the palette matches exactly.
    // One cell without the border, or one inexact colour, writes all cells' exact colours, with
    // 0xFF000000 for cells lacking it.
    for (const Side& side : kSides) {
        const bool allExact = std::all_of(cells.begin(), cells.end(), [&](const auto& c) {
            bool exact = false;
            return c.*side.has && NearestWordColorIndex(c.*side.color, &exact) > 0 && exact;
        });
        if (allExact)
            continue;
        b.U16(side.sprm);
        b.U8(static_cast<uint32_t>(4 * n));
        for (const auto& c : cells)
            b.U32(c.*side.has ? static_cast<uint32_t>(c.*side.color) & 0xFFFFFF : 0xFF000000u);
    }
    b.U16(sprmTWidthIndent);
    b.U8(3);
    b.U16(3);
}

}  // namespace orvel::writers
