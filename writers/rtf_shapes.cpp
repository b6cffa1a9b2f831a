// RTFWriter: freeform paths, lines and curves, pictures, WordArt and text boxes, written as
// shape groups anchored to the page with their geometry, line, fill, shadow and hyperlink as
// shape properties.
#include <algorithm>
#include <climits>
#include <new>

#include "writers/rtf_writer.h"

namespace orvel::writers {

namespace {

// Segment types of the path buffer and of the written segment words (bits 13-15).
enum SegmentType : int { kLine = 0, kCurve = 1, kMove = 2, kClose = 3, kControl = 7 };

// Packs the type into bits 13 to 15 and masks the count to 13 bits. For example, a move with count
// 0 gives 16384, a line with count 1 gives 1, a curve with count 1 gives 8193, and a close gives
// 24577. A count above 8191 is cut by the mask, which is why merging stops at kMaxSegmentCount.
constexpr uint16_t SegmentWord(int type, int count) {
    return static_cast<uint16_t>((type << 13) | (count & 0x1FFF));
}
constexpr int WordType(uint16_t word) {
    return word >> 13;
}
constexpr int WordCount(uint16_t word) {
    return word & 0x1FFF;
}
constexpr int kMaxSegmentCount = 8191;
// Reserved when the first point arrives, so short paths do not regrow the buffer several times.
constexpr size_t kInitialPathCapacity = 1024;

}  // namespace

// Both styles go back to the values their structs start with. Shapes written afterwards use those
// values until a Set call changes them.
void RTFWriter::ResetStyles() {
    line_ = LineStyle{};
    fill_ = FillStyle{};
}

// ---------------------------------------------------------------------------------------
// Property writers.

void RTFWriter::WriteShapeProperty(const char* name, int64_t value) {
    // The value is passed as long long to match %lld on every platform.
    WriteF("{\\sp{\\sn %s}{\\sv %lld}}", name, static_cast<long long>(value));
}

void RTFWriter::WriteShapeStringProperty(const char* name, std::string_view text) {
    WriteF("{\\sp{\\sn %s}{\\sv ", name);
    WriteNarrowText(text);
    Write("}}");
}

// An empty URL writes nothing, not even fIsButton. Otherwise the same URL goes into both the hlfr
// and hlsrc groups, and the shape is marked as a button.
void RTFWriter::WriteShapeHyperlink(std::string_view url) {
    if (url.empty()) {
        return;
    }
    Write("{\\sp{\\sn pihlShape}{\\sv {\\*\\hl{\\hlfr ");
    WriteNarrowText(url);
    Write("}{\\hlsrc ");
    WriteNarrowText(url);
    Write("}}}}");
    WriteShapeProperty("fIsButton", 1);
}

// A negative z-order leaves out \shpz, so readers keep their own order.
void RTFWriter::WriteZOrder(int32_t z) {
    if (z >= 0) {
        WriteF("\\shpz%d", z);
    }
}

// Each byte becomes two upper-case hex digits; for example, 0x3A becomes "3A". Bytes are converted
// 4096 at a time, so the text buffer never holds more than 8192 characters. Empty data writes
// nothing.
void RTFWriter::WriteHexData(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr size_t kPiece = 4096;
    std::string hex;
    for (size_t start = 0; start < bytes.size(); start += kPiece) {
        const size_t end = std::min(bytes.size(), start + kPiece);
        hex.clear();
        for (size_t i = start; i < end; ++i) {
            hex += kDigits[bytes[i] >> 4];
            hex += kDigits[bytes[i] & 0xF];
        }
        Write(hex);
    }
}

// Any other format writes no type word, so the picture group carries only its sizes and data.
void RTFWriter::WritePictureWords(int32_t format) {
    switch (format) {
        case kPictureDib:
            Write("\\dibitmap0 ");
            break;
        case kPictureJpeg:
            Write("\\jpegblip ");
            break;
        case kPicturePng:
            Write("\\pngblip ");
            break;
        default:
            break;
    }
}

// fLine is always written. The other properties appear only while a line is drawn, and only when
// they differ from the values compared below, which readers are left to assume. The colour is cut
// to its low 24 bits.
void RTFWriter::WriteLineProperties() {
    WriteShapeProperty("fLine", line_.hasLine ? 1 : 0);
    if (!line_.hasLine) {
        return;
    }
    if (line_.color != 0) {
        WriteShapeProperty("lineColor", line_.color & 0xFFFFFF);
    }
    WriteShapeProperty("lineWidth", line_.width);
    if (line_.dashing > 0) {
        WriteShapeProperty("lineDashing", line_.dashing);
    }
    if (line_.opacity != 0x10000) {
        WriteShapeProperty("lineOpacity", line_.opacity);
    }
    if (line_.cap != 2) {
        WriteShapeProperty("lineEndCapStyle", line_.cap);
    }
    if (line_.join != 2) {
        WriteShapeProperty("lineJoinStyle", line_.join);
    }
    if (line_.miterLimit != 0x80000) {
        WriteShapeProperty("lineMiterLimit", line_.miterLimit);
    }
}

// Without fill, only fFilled 0 is written and neither colour nor picture appears. A picture fill
// is written as fill type 3 with its own pict group, and a fill colour other than white still
// follows it.
void RTFWriter::WriteFillProperties() {
    if (!fill_.hasFill) {
        WriteShapeProperty("fFilled", 0);
        return;
    }
    if (!fill_.pictureData.empty()) {
        WriteShapeProperty("fillType", 3);
        WriteF("{\\sp{\\sn fillBlip}{\\sv{\\pict\\picw%d\\pich%d", fill_.pictureWidth,
               fill_.pictureHeight);
        WritePictureWords(fill_.pictureFormat);
        // The length is the one given with the picture, whatever its own header claims.
        WriteHexData(fill_.pictureData);
        Write("}}}");
    }
    if (fill_.color != 0xFFFFFF) {
        WriteShapeProperty("fillColor", fill_.color & 0xFFFFFF);
    }
    if (fill_.opacity != 0x10000) {
        WriteShapeProperty("fillOpacity", fill_.opacity);
    }
}

// ---------------------------------------------------------------------------------------
// Styles.

void RTFWriter::SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap,
                             int32_t miterLimit, bool hasLine, int32_t color, int32_t opacity) {
    // Values are stored unchecked. They apply to every shape written after this call until it is
    // called again or ResetStyles runs.
    line_.width = width;
    line_.dashing = dashing;
    line_.join = join;
    line_.cap = cap;
    line_.miterLimit = miterLimit;
    line_.hasLine = hasLine;
    line_.color = color;
    line_.opacity = opacity;
}

void RTFWriter::SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                             int32_t pictureHeight, int32_t pictureFormat,
                             std::span<const uint8_t> pictureData) {
    // The picture bytes are copied, so the caller's buffer need not outlive the call.
    fill_.hasFill = hasFill;
    fill_.color = color;
    fill_.opacity = opacity;
    fill_.pictureWidth = pictureWidth;
    fill_.pictureHeight = pictureHeight;
    fill_.pictureFormat = pictureFormat;
    try {
        fill_.pictureData.assign(pictureData.begin(), pictureData.end());
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(fill_.pictureData);  // no picture rather than half of one
    }
}

// ---------------------------------------------------------------------------------------
// Paths.

void RTFWriter::AddPathPoint(int32_t x, int32_t y, int type, int count) {
    // A failed allocation drops only this point. The caller is not told, and the points already
    // collected stay as they were.
    try {
        if (path_.capacity() == 0) {
            path_.reserve(kInitialPathCapacity);
        }
        path_.push_back(PathPoint{x, y, SegmentWord(type, count)});
    } catch (const std::bad_alloc&) {
        // The point is dropped.
    }
}

void RTFWriter::BeginPath() {
    // From here, MoveTo, LineTo and CurveTo collect points instead of writing shapes, until
    // EndPath.
    pathMode_ = true;
    path_.clear();
}

void RTFWriter::MoveTo(int32_t x, int32_t y) {
    // Outside path mode, only the current point moves. A later single LineTo or CurveTo starts
    // from it.
    if (pathMode_) {
        AddPathPoint(x, y, kMove, 0);
    }
    currentX_ = x;
    currentY_ = y;
}

void RTFWriter::LineTo(int32_t x, int32_t y) {
    // Outside path mode, this makes a one-segment path from the current point and writes it at
    // once, behind the text and without a hyperlink. The inner call runs in path mode, so it only
    // adds the point.
    if (pathMode_) {
        AddPathPoint(x, y, kLine, 1);
    } else {
        const int32_t fromX = currentX_, fromY = currentY_;
        BeginPath();
        MoveTo(fromX, fromY);
        LineTo(x, y);
        EndPath(true, {});
    }
    currentX_ = x;
    currentY_ = y;
}

void RTFWriter::CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    // The two control points carry count 0 and, being controls, get no segment word. Only the end
    // point counts as one curve segment.
    if (pathMode_) {
        AddPathPoint(x1, y1, kControl, 0);
        AddPathPoint(x2, y2, kControl, 0);
        AddPathPoint(x3, y3, kCurve, 1);
    } else {
        const int32_t fromX = currentX_, fromY = currentY_;
        BeginPath();
        MoveTo(fromX, fromY);
        CurveTo(x1, y1, x2, y2, x3, y3);
        EndPath(true, {});
    }
    currentX_ = x3;
    currentY_ = y3;
}

void RTFWriter::ClosePath() {
    // The close entry goes in whether or not path mode is on; the next BeginPath clears it. Its
    // (0,0) is ignored by the bounds and the vertex list.
    AddPathPoint(0, 0, kClose, 1);
}

// For example, move (0,0), line (10,0), line (10,10), close gives words 16384, 1, 1, 24577. The
// second line joins the first as one line segment of count 2, and the first line's entry becomes a
// control. That leaves three segments and three vertices, since the close has no vertex. The
// merged-away entry keeps its point in the vertex list.
void RTFWriter::WritePathGeometry(int32_t minX, int32_t minY) {
    // One pass builds the segment words in place: a line after a line, or a curve after a
    // curve, joins the earlier segment (whose entry becomes an empty control entry).
    int segments = 0;
    int vertices = static_cast<int>(path_.size());
    int keptType = kControl;
    size_t kept = 0;
    for (size_t i = 0; i < path_.size(); ++i) {
        const int type = WordType(path_[i].word);
        // Control entries leave kept and keptType unchanged, so the control points between two
        // curves do not break a run of curves.
        if (type == kControl) {
            continue;
        }
        if ((type == kLine || type == kCurve) && keptType == type &&
            WordCount(path_[kept].word) + WordCount(path_[i].word) <= kMaxSegmentCount) {
            path_[i].word =
                SegmentWord(type, WordCount(path_[kept].word) + WordCount(path_[i].word));
            path_[kept].word = SegmentWord(kControl, 0);
        } else {
            ++segments;
            if (type == kClose) {
                --vertices;
            }
        }
        keptType = type;
        kept = i;
    }
    // Every entry that is not a close is listed, control points and merged-away entries included.
    // That matches the count, which only the close entries reduce.
    WriteF("{\\sp{\\sn pVerticies}{\\sv 8;%d", vertices);
    std::string text;
    for (const PathPoint& point : path_) {
        if (WordType(point.word) != kClose) {
            // Offsets are taken in 64 bits, so a path spanning most of the int32 range still
            // prints correct values.
            text += ";(" + std::to_string(static_cast<int64_t>(point.x) - minX) + "," +
                    std::to_string(static_cast<int64_t>(point.y) - minY) + ")";
            // The text is flushed at about 4096 characters, so a long path never builds one huge
            // string.
            if (text.size() >= 4096) {
                Write(text);
                text.clear();
            }
        }
    }
    Write(text);
    Write("}}");
    // The count includes the fixed final word 32768 written after the list.
    WriteF("{\\sp{\\sn pSegmentInfo}{\\sv 2;%d", segments + 1);
    text.clear();
    for (const PathPoint& point : path_) {
        if (WordType(point.word) != kControl) {
            text += ";" + std::to_string(static_cast<unsigned>(point.word));
        }
    }
    Write(text);
    Write(";32768}}\n");
}

void RTFWriter::EndPath(bool behindText, std::string_view hyperlink) {
    pathMode_ = false;
    // Path mode ends even when nothing is written. A path of at most one entry, or one starting
    // with a close, makes no shape and stays in the buffer until the next BeginPath.
    if (path_.size() <= 1 || WordType(path_.front().word) == kClose) {
        return;
    }
    // Since the first entry is not a close, at least one point sets these bounds. Control points
    // count, so the box holds the whole control polygon.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const PathPoint& point : path_) {
        if (WordType(point.word) == kClose) {
            continue;
        }
        minX = std::min(minX, point.x);
        minY = std::min(minY, point.y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, point.y);
    }
    if (behindText) {
        EnterPageBackground();
    }
    Write("{\\shp{\\*\\shpinst");
    WriteF("\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d", minX, minY, maxX, maxY);
    Write("\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1");
    WriteShapeProperty("shapeType", 0);
    // Width and height are taken in 64 bits, for the same overflow reason as the vertex offsets.
    WriteShapeProperty("geoRight", static_cast<int64_t>(maxX) - minX);
    WriteShapeProperty("geoBottom", static_cast<int64_t>(maxY) - minY);
    WriteShapeProperty("shapePath", 4);
    WriteShapeHyperlink(hyperlink);
    WritePathGeometry(minX, minY);
    WriteFillProperties();
    WriteLineProperties();
    WriteShapeProperty("fBehindDocument", behindText ? 1 : 0);
    Write("}}\n");
    LeavePageBackground();
}

// ---------------------------------------------------------------------------------------
// Pictures and WordArt.

void RTFWriter::AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) {
    if (picture.data.empty()) {
        return;  // a picture group without data would only confuse readers
    }
    // A picture in front never calls EnterPageBackground. One behind the text counts as in the
    // background only when that call succeeds.
    const bool inBackground = !picture.inFront && EnterPageBackground();
    // The right and bottom edges are written one twip past the picture's values.
    WriteF(
        "{\\shp{\\*\\shpinst\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt%d\\shpleft%d\\shptop%d"
        "\\shpright%d\\shpbottom%d",
        picture.inFront ? 0 : 1, picture.left, picture.top, picture.right + 1, picture.bottom + 1);
    WriteZOrder(picture.zOrder);
    WriteShapeProperty("shapeType", 75);
    WriteShapeHyperlink(hyperlink);
    WriteShapeProperty("fBehindDocument", picture.inFront ? 0 : 1);
    if (picture.flipH) {
        WriteShapeProperty("fFlipH", 1);
    }
    if (picture.flipV) {
        WriteShapeProperty("fFlipV", 1);
    }
    if (picture.rotation != 0) {
        // The picture's rotation is written negated. WordArt writes its rotation as given.
        WriteShapeProperty("rotation", -static_cast<int64_t>(picture.rotation));
    }
    if (picture.transparentColor != kNoColor) {
        WriteShapeProperty("pictureTransparent", picture.transparentColor);
    }
    WriteLineProperties();
    WriteF("{\\sp{\\sn pib}{\\sv{\\pict\\picw%d\\pich%d", picture.pixelWidth, picture.pixelHeight);
    WritePictureWords(picture.format);
    WriteHexData(picture.data);
    Write("}}}}}\n");
    if (inBackground) {
        LeavePageBackground();
        return;  // the background's paragraph has the tiny size
    }
    // LibreOffice gives the paragraph a picture shape is anchored in at least the height of
    // the character size in force where the paragraph's text begins, also when no text
    // follows the picture: a tiny size keeps the page's first line where the PDF has it.
    // The next run writes its own size.
    if (last_.size != kPictureAnchorSize) {
        WriteF("\\fs%d ", kPictureAnchorSize);
        last_.size = kPictureAnchorSize;
    }
}

void RTFWriter::AddWordArt(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const WRITER_CHAR_FORMAT& format, int32_t rotation, int32_t zOrder,
                           std::u16string_view text, std::string_view hyperlink) {
    // Empty text, or a box that IsOnPage rejects, writes nothing and leaves the page background
    // untouched.
    if (text.empty() || !IsOnPage(left, top, right, bottom, rotation)) {
        return;
    }
    EnterPageBackground();
    // Text turned by a quarter is a text box whose text runs up or down the page: readers
    // place such a box as it stands, where a turned WordArt shape may be turned about
    // another point than its centre (LibreOffice).
    int64_t angle = rotation % (int64_t{360} << 16);
    if (angle < 0) {
        angle += int64_t{360} << 16;
    }
    if (angle == int64_t{90} << 16 || angle == int64_t{270} << 16) {
        WriteTurnedTextBox(left, top, right, bottom, format, angle == int64_t{90} << 16, zOrder,
                           text, hyperlink);
        LeavePageBackground();
        return;
    }
    WriteF("{\\shp{\\*\\shpinst\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d", left, top, right,
           bottom);
    Write("\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1");
    WriteZOrder(zOrder);
    WriteShapeProperty("shapeType", 136);
    WriteShapeProperty("fGtext", 1);
    WriteShapeProperty("gtextSize", static_cast<int64_t>(format.size) * 32768);
    const struct {
        const char* name;
        int32_t value;
    } flags[] = {{"gtextFBold", format.bold},
                 {"gtextFItalic", format.italic},
                 {"gtextFUnderline", format.underline},
                 {"gtextFStrikethrough", format.strike},
                 {"gtextSmallcaps", format.smallCaps}};
    // Only flags that are set are written, each with its own value.
    for (const auto& flag : flags) {
        if (flag.value) {
            WriteShapeProperty(flag.name, flag.value);
        }
    }
    // The shadow colour and offsets are written only for shadowed text, and only when they differ
    // from the values compared.
    if (format.shadow) {
        WriteShapeProperty("gtextFShadow", format.shadow);
        WriteShapeProperty("fShadow", format.shadow);
        if (format.shadowColor != 0x808080) {
            WriteShapeProperty("shadowColor", format.shadowColor);
        }
        if (format.shadowOffsetX != 0) {
            WriteShapeProperty("shadowOffsetX", format.shadowOffsetX);
        }
        if (format.shadowOffsetY != 0) {
            WriteShapeProperty("shadowOffsetY", format.shadowOffsetY);
        }
    }
    if (rotation != 0) {
        WriteShapeProperty("rotation", rotation);
    }
    WriteFillProperties();
    WriteLineProperties();
    WriteShapeHyperlink(hyperlink);
    WriteShapeStringProperty("gtextFont", format.faceName);
    Write("{\\sp{\\sn gtextUNICODE}{\\sv ");
    WriteUnicodeText(text, true);
    Write("}}}}");
    LeavePageBackground();
}

// For example, left 100, top 500, right 1100 and bottom 700 give a centre of (600,600), a length
// of 1000 and an across of 200. The box then runs from x 500 to 700 and from y 100 to 1100.
// Running down, its bottom grows by 250 to 1350, capped at the page height. Running up, its top
// would shrink to 0 instead.
void RTFWriter::WriteTurnedTextBox(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   const WRITER_CHAR_FORMAT& format, bool down, int32_t zOrder,
                                   std::u16string_view text, std::string_view hyperlink) {
    // The box the text covers on the page: the box of the text as it reads, turned a quarter
    // about its centre; its one line is as high as that box is wide. The line may run on
    // past its end by a quarter of its length, within the page, for a stand-in face that
    // sets it wider than the PDF's.
    const int64_t cx = (int64_t{left} + right) / 2;
    const int64_t cy = (int64_t{top} + bottom) / 2;
    const int64_t length = int64_t{right} - left;
    const int64_t across = int64_t{bottom} - top;
    int64_t boxTop = cy - length / 2;
    int64_t boxBottom = boxTop + length;
    if (down && boxBottom < pageHeight_) {
        boxBottom = std::min<int64_t>(boxBottom + length / 4, pageHeight_);
    } else if (!down && boxTop > 0) {
        boxTop = std::max<int64_t>(boxTop - length / 4, 0);
    }
    // Converting the 64-bit results back to int32 clamps them, rather than letting them wrap.
    const auto twips = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // The right edge is the left edge plus across, so an odd across keeps its full width; 201
    // gives cx - 100 up to cx + 101.
    WriteF("{\\shp{\\*\\shpinst\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d",
           twips(cx - across / 2), twips(boxTop), twips(cx - across / 2 + across),
           twips(boxBottom));
    Write("\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1");
    WriteZOrder(zOrder);
    WriteShapeProperty("shapeType", 202);
    // Top to bottom, or bottom to top, the letters turned with the text.
    WriteShapeProperty("txflTextFlow", down ? 1 : 2);
    WriteShapeProperty("fFilled", 0);
    WriteShapeProperty("fLine", 0);
    for (const char* margin : {"dxTextLeft", "dyTextTop", "dxTextRight", "dyTextBottom"}) {
        WriteShapeProperty(margin, 0);
    }
    WriteShapeProperty("WrapText", 2);  // one line, never wrapped
    WriteShapeHyperlink(hyperlink);
    const int font =
        AddFont(format.faceName, format.panose, format.familyClass, format.fixedPitch != 0);
    // A negative \sl sets an exact line height equal to the box's width, at least 1 twip, so an
    // empty box still gets a valid height.
    WriteF("{\\shptxt \\pard\\plain\\ql\\sl-%d\\slmult0{\\f%d\\cf%d",
           twips(std::max<int64_t>(across, 1)), font, AddColor(format.color));
    if (format.size != kCharSizeNotSet) {
        WriteF("\\fs%d", format.size);
    }
    // The width the PDF's font gives the text, in the face that stands in for it.
    if (format.scale != 100) {
        WriteF("\\charscalex%d", format.scale);
    }
    const struct {
        const char* word;
        int32_t value;
    } flags[] = {{"\\b", format.bold},          {"\\i", format.italic},
                 {"\\ul", format.underline},    {"\\strike", format.strike},
                 {"\\scaps", format.smallCaps}, {"\\shad", format.shadow}};
    for (const auto& flag : flags) {
        if (flag.value) {
            Write(flag.word);
        }
    }
    Write(" ");
    WriteUnicodeText(text, true);
    Write("}\\par}}}");
}

// ---------------------------------------------------------------------------------------
// Text boxes.

int32_t RTFWriter::BeginTextBox(const WRITER_TEXT_BOX& box) {
    // Any open hyperlink field is closed first, so it does not span into the box's text.
    EndHyperlinkField();
    BeginFrame(box.innerLeft + box.marginLeft, box.innerTop + box.marginTop,
               box.innerRight + box.marginRight, box.innerBottom + box.marginBottom);
    WriteF("{\\shp{\\*\\shpinst\\shpleft%d\\shpright%d\\shptop%d\\shpbottom%d", box.left, box.right,
           box.top, box.bottom);
    Write("\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1");
    WriteShapeProperty("shapeType", 202);
    WriteShapeProperty("txflTextFlow", 0);
    // Margins arrive in twips and are written in EMU through kEmuPerTwip.
    WriteShapeProperty("dxTextLeft", static_cast<int64_t>(box.marginLeft) * kEmuPerTwip);
    WriteShapeProperty("dxTextRight", static_cast<int64_t>(box.marginRight) * kEmuPerTwip);
    WriteShapeProperty("dyTextTop", static_cast<int64_t>(box.marginTop) * kEmuPerTwip);
    WriteShapeProperty("dyTextBottom", static_cast<int64_t>(box.marginBottom) * kEmuPerTwip);
    if (box.fitToText) {
        WriteShapeProperty("fFitShapeToText", 1);
    }
    // These calls replace the writer's current line and fill styles, and they stay set after the
    // box. A later shape that sets no style of its own is drawn with the box's border and fill.
    SetLineStyle(box.borderWidth * kEmuPerTwip, 0, 0, 0, 0xA0000, box.hasBorder != 0,
                 box.borderColor, 0x10000);
    WriteLineProperties();
    SetFillStyle(box.hasFill != 0, box.fillColor, 0x10000, 0, 0, 0, {});
    WriteFillProperties();
    if (box.hasShadow) {
        WriteShapeProperty("fShadow", 1);
        if (box.shadowColor != 0x808080) {
            WriteShapeProperty("shadowColor", box.shadowColor);
        }
        if (box.shadowOffsetX != 0) {
            WriteShapeProperty("shadowOffsetX",
                               static_cast<int64_t>(box.shadowOffsetX) * kEmuPerTwip);
        }
        if (box.shadowOffsetY != 0) {
            WriteShapeProperty("shadowOffsetY",
                               static_cast<int64_t>(box.shadowOffsetY) * kEmuPerTwip);
        }
    }
    Write("{\\shptxt");
    inTextBox_ = true;
    noParagraphYet_ = true;
    // The box's text starts from plain formatting, the first font at size 20, and the box's
    // alignment. An alignment outside 0 to 2 writes no alignment word.
    WritePlain(false);
    static constexpr const char* kAlign[] = {"\\f0\\fs20\\fcs0\\ql", "\\f0\\fs20\\fcs0\\qc",
                                             "\\f0\\fs20\\fcs0\\qr"};
    if (box.alignment >= 0 && box.alignment <= 2) {
        Write(kAlign[box.alignment]);
    }
    // The return value is always -1 here.
    return -1;
}

void RTFWriter::EndTextBox() {
    EndHyperlinkField();
    // When no paragraph has been written since BeginTextBox, a single \par gives the box at least
    // one paragraph.
    if (noParagraphYet_) {
        Write("\\par");
    }
    // These braces close the shape text, the shape instance and the shape opened by BeginTextBox.
    // The flags and plain formatting are then reset for the text after the box.
    Write("}}}");
    inTextBox_ = false;
    noParagraphYet_ = true;
    WritePlain(false);
}

}  // namespace orvel::writers
