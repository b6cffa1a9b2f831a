// Page emission to the paged writers.
#include "engine/page_emit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "engine/writer_pictures.h"
#include "layout/regions_flow.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/pdf_table.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/passes/simple_text_block.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"
#include "platform/system/bidi.h"

namespace orvel::engine {

using model::PDFImage;
using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFShape;
using model::PDFTable;
using model::PDFTextRun;
using model::tRect;
using writers::MSWordWriter;

namespace {

constexpr int32_t kDegree = 0x10000;

class Emitter {
public:
    Emitter(MSWordWriter& writer, const EmitContext& context) : w_(writer), c_(context) {}

    void WriteDomain(PDFObjectDomain& domain, bool as_text_box, bool as_frame, const tRect& area);

private:
    void Count(std::string_view event) {
        if (c_.statistics != nullptr)
            c_.statistics->Count(event);
    }
    int32_t Y(int32_t y) const { return y + c_.sheet_offset; }
    void WriteSubDomain(PDFObjectDomain& sub, const tRect& area);
    void SetWriterStyles(PDFObject& object, double scale);
    void WriteShape(PDFShape& shape);
    void WritePath(PDFShape& head);
    bool WriteFillPictureOf(PDFShape& shape);
    // The writer's record of a prepared picture: its box on the page and its encoded bytes.
    writers::WRITER_PICTURE PlacedPicture(const UprightPicture& picture) const;
    void WriteImage(PDFImage& image);
    void WriteWordArt(PDFTextRun& head);
    void WriteTextLine(PDFTextRun& head, PDFObjectDomain& domain, bool in_text_box);
    int32_t RoomRightOf(PDFObjectDomain& domain, const writers::WRITER_TEXT_BOX& box) const;
    void WriteAnchoredObject(PDFObject* object);
    void WriteTable(PDFTable& table, PDFObjectDomain& owner);
    void WriteAnchoredTable(PDFTable& table, const PDFTextRun& line);

    MSWordWriter& w_;
    const EmitContext& c_;
    std::set<const PDFObjectDomain*> written_;  // anchored domains already written
    std::set<const PDFTable*> written_tables_;  // anchored tables already written
    int open_boxes_ = 0;                        // frames and text boxes being written
    int open_text_boxes_ = 0;                   // text boxes among them
    std::optional<tRect> frame_area_;           // the innermost open box, when a frame
    tRect area_{};
    // A text line's character formats, kept with their buffers from one run to the next.
    model::RunCharFormat export_format_;
    writers::WRITER_CHAR_FORMAT run_format_;
    writers::WRITER_CHAR_FORMAT inner_format_;
};

// How far a line may run into the right margin (the writers keep it on the page).
constexpr int32_t kRunIntoMargin = 1440;
// How much further right than its text a text box that draws nothing may reach.
constexpr int32_t kTextBoxRoom = 720;

// The room a paragraph of several lines may take in the right margin, in twips: a fiftieth of
// its width, as much as the office application's lines come out longer than the PDF's now and
// then, and less than the first word of each of its later lines that follows a space, so that
// no line takes up a word of the next one and justified lines stretch no further than that. A
// line joined to the one before at a word break (a hyphen, a dash) does not bound it: taking up
// the rest of the broken word is what the office application would do anyway.
int32_t RoomIntoMargin(PDFTextRun& head, int32_t width) {
    int32_t room = std::max(0, width / 50);
    for (PDFTextRun* run = head.NextRun(); run != nullptr && room > 0; run = run->NextRun()) {
        const PDFTextRun* before = run->PrevRun();
        if (run->GetLineRecord() == nullptr || before == nullptr || !before->IsBlank(false))
            continue;
        int word = 0;
        if (run->MeasureFirstWord(&word) && word > 0)
            room = std::min(room, word);
    }
    return room;
}

// Whether the line's paragraph holds one line of text.
bool IsOneLine(const model::FLOWING_LINE_DESC& record) {
    return record.height <= 0 || record.bottom - record.top < 2 * record.height;
}

bool HasRtl(const PDFTextRun& run) {
    return std::any_of(run.text.begin(), run.text.end(), model::IsRightToLeftChar);
}

// Whether a run holds a character written left to right: a letter of another script or a
// digit, which a plain reversal of its piece would turn round.
bool HasLeftToRight(const PDFTextRun& run) {
    return std::any_of(run.text.begin(), run.text.end(), [](char16_t c) {
        const bool digit = (c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) ||
                           (c >= 0x06F0 && c <= 0x06F9);
        const bool letter =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
            (c >= 0x00C0 && c <= 0x058F && c != 0x00D7 && c != 0x00F7) ||
            (c >= 0x0800 && !model::IsRightToLeftChar(c) && !(c >= 0x2000 && c <= 0x2BFF) &&
             !(c >= 0xFE00 && c <= 0xFE6F) && !(c >= 0xFF00 && c <= 0xFF20));
        return digit || letter;
    });
}

// The runs of a piece holding right-to-left characters, in reading order. A piece of
// right-to-left characters alone is reversed. In a mixed piece each run takes the level of
// its first character on the piece's text read as a left-to-right line, and the runs are
// ordered by those levels; runs keep their own text whole (a ligature's characters are
// already in order).
void AppendInReadingOrder(std::span<PDFTextRun* const> piece, std::vector<PDFTextRun*>& out) {
    if (std::none_of(piece.begin(), piece.end(),
                     [](const PDFTextRun* r) { return HasLeftToRight(*r); })) {
        out.insert(out.end(), piece.rbegin(), piece.rend());
        return;
    }
    std::u16string text;
    std::vector<std::size_t> starts;
    starts.reserve(piece.size());
    for (const PDFTextRun* r : piece) {
        starts.push_back(text.size());
        text += r->text.empty() ? std::u16string(1, u' ') : r->text;
    }
    const std::vector<int> char_levels = bidi::EmbeddingLevels(text, bidi::Base::kLeftToRight);
    std::vector<int> levels;
    levels.reserve(piece.size());
    for (std::size_t start : starts)
        levels.push_back(char_levels[start]);
    for (std::size_t i : bidi::ReorderByLevels(levels))
        out.push_back(piece[i]);
}

bool IsSeparatorRun(const PDFTextRun& run) {
    return run.IsBlank(false) || run.text == u"\u060C";
}

// A run of word spaces (the space and the no-break space, as wide as the space in the fonts
// the writers name).
bool IsWordSpaceRun(const PDFTextRun& run) {
    return !run.text.empty() && std::all_of(run.text.begin(), run.text.end(),
                                            [](char16_t c) { return c == u' ' || c == u'\u00A0'; });
}

// A run's gap is the extra spacing of its last character. LibreOffice leaves that spacing out
// where it is negative and the character ends a piece of text in one format, as the last
// character of a run always does: each gap that closes a line up would widen the line there,
// and a line the PDF fills may wrap and push the page's end over. A run of word spaces takes
// such a gap into its characters' scale instead (narrower spaces show nothing), keeping a
// spacing of zero or more; Word draws it as wide as before.
void NarrowSpacesForGap(writers::WRITER_CHAR_FORMAT& format, std::size_t count) {
    const int64_t natural = static_cast<int64_t>(format.spaceWidth) * static_cast<int64_t>(count);
    if (format.spacing >= 0 || natural <= 0 || format.scale <= 1)
        return;
    // Widths in hundredths of a twip: the spaces at their scale, with the gap.
    const int64_t wanted = natural * format.scale + int64_t{100} * format.spacing;
    if (wanted < natural)
        return;  // narrower than the smallest scale: the gap stays as it is
    const int64_t scale = wanted / natural;
    format.scale = static_cast<int32_t>(scale);
    format.spacing = static_cast<int32_t>((wanted - natural * scale) / 100);
}

// Angle strictly between 45 and 135 or between 225 and 315 degrees.
bool IsCrosswise(int32_t angle) {
    return (angle > 45 * kDegree && angle < 135 * kDegree) ||
           (angle > 225 * kDegree && angle < 315 * kDegree);
}

}  // namespace

std::vector<PDFTextRun*> RunsInWritingOrder(PDFTextRun* head) {
    std::vector<PDFTextRun*> runs;
    bool rtl = false;
    for (PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
        runs.push_back(r);
        rtl = rtl || HasRtl(*r);
    }
    if (!rtl)
        return runs;
    std::vector<PDFTextRun*> ordered;
    ordered.reserve(runs.size());
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        const std::span<PDFTextRun* const> piece(runs.data() + start, end - start);
        if (std::any_of(piece.begin(), piece.end(), [](PDFTextRun* r) { return HasRtl(*r); }))
            AppendInReadingOrder(piece, ordered);
        else
            ordered.insert(ordered.end(), piece.begin(), piece.end());
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (IsSeparatorRun(*runs[i])) {
            flush(i);
            ordered.push_back(runs[i]);
            start = i + 1;
        }
    }
    flush(runs.size());
    return ordered;
}

void FillCharFormat(const PDFTextRun& run, int32_t baseline, model::RunCharFormat& f,
                    writers::WRITER_CHAR_FORMAT& w) {
    run.GetExportFormat(&f, baseline);
    w.size = f.size;
    w.faceName = f.faceName;
    w.panose = f.panose;
    w.familyClass = f.familyClass;
    w.fontSignature = f.fontSignature;
    w.bold = f.bold;
    w.italic = f.italic;
    w.underline = f.underline;
    w.strike = f.strike;
    w.smallCaps = f.smallCaps;
    w.allCaps = f.allCaps;
    w.shadow = f.shadow;
    w.subscript = f.subscript;
    w.superscript = f.superscript;
    w.shadowColor = f.shadowColor;
    w.shadowOffsetX = f.shadowOffsetX;
    w.shadowOffsetY = f.shadowOffsetY;
    w.verticalOffset = f.verticalOffset;
    w.spacing = f.spacing;
    w.scale = f.scale;
    w.fixedPitch = f.fixedPitch;
    w.color = f.color;
    if (f.hyperlink != nullptr)
        w.hyperlink = *f.hyperlink;
    else
        w.hyperlink.clear();
    w.spaceWidth = f.spaceWidth;
}

writers::WRITER_CHAR_FORMAT CharFormatOf(const PDFTextRun& run, int32_t baseline) {
    model::RunCharFormat scratch;
    writers::WRITER_CHAR_FORMAT w;
    FillCharFormat(run, baseline, scratch, w);
    return w;
}

void Emitter::WriteDomain(PDFObjectDomain& domain, bool as_text_box, bool as_frame,
                          const tRect& area) {
    area_ = area;
    if (as_text_box) {
        writers::WRITER_TEXT_BOX box;
        layout::GetTextBoxInfo(domain, &box);
        box.top = Y(box.top);
        box.bottom = Y(box.bottom);
        box.innerTop = Y(box.innerTop);
        box.innerBottom = Y(box.innerBottom);
        box.right += RoomRightOf(domain, box);
        w_.BeginTextBox(box);
    } else if (as_frame) {
        w_.BeginFrame(area.left, Y(area.top), area.right, Y(area.bottom));
    }
    const bool boxed = as_text_box || as_frame;
    if (boxed)
        ++open_boxes_;
    const std::optional<tRect> outer_frame = frame_area_;
    if (as_text_box) {
        ++open_text_boxes_;
        frame_area_.reset();
    } else if (as_frame) {
        frame_area_ = area;
    }
    const int count = domain.GetCount();
    for (int i = 0; i < count; ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetPrev() != nullptr || o->anchored)
            continue;
        switch (o->GetType()) {
            case model::kObjectShape:
                WriteShape(static_cast<PDFShape&>(*o));
                break;
            case model::kObjectImage:
                WriteImage(static_cast<PDFImage&>(*o));
                break;
            case model::kObjectTextRun: {
                auto& run = static_cast<PDFTextRun&>(*o);
                if (run.IsPositionedAsGraphic())
                    WriteWordArt(run);
                else if (as_frame)
                    WriteTextLine(run, domain, as_text_box);
                break;
            }
            case model::kObjectTable:
                WriteTable(static_cast<PDFTable&>(*o), domain);
                break;
            case model::kObjectDomain:
                WriteSubDomain(static_cast<PDFObjectDomain&>(*o), area);
                break;
            default:
                break;
        }
    }
    if (as_text_box)
        w_.EndTextBox();
    else if (as_frame)
        w_.EndFrame();
    if (boxed)
        --open_boxes_;
    if (as_text_box)
        --open_text_boxes_;
    frame_area_ = outer_frame;

    // Text boxes anchored to the runs of this domain's lines.
    for (int i = 0; i < count; ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetType() != model::kObjectTextRun ||
            o->GetPrev() != nullptr)
            continue;
        for (PDFTextRun* r = static_cast<PDFTextRun*>(o); r != nullptr; r = r->NextRun()) {
            for (PDFObject* a : r->AnchoredObjects()) {
                if (a != nullptr && !a->IsRemoved() && a->GetType() == model::kObjectDomain &&
                    !written_.contains(static_cast<PDFObjectDomain*>(a)))
                    WriteSubDomain(static_cast<PDFObjectDomain&>(*a), area);
                if (a != nullptr && !a->IsRemoved() && a->GetType() == model::kObjectTable &&
                    written_tables_.insert(static_cast<PDFTable*>(a)).second)
                    WriteTable(static_cast<PDFTable&>(*a),
                               a->GetParent() ? *a->GetParent() : domain);
            }
        }
    }
}

void Emitter::WriteSubDomain(PDFObjectDomain& sub, const tRect& area) {
    if (sub.IsMainFlow())
        WriteDomain(sub, false, true, area);
    else if (model::IsSimpleTextBlock(sub, nullptr))
        WriteDomain(sub, true, true, area);
    else
        WriteDomain(sub, false, false, area);
}

void Emitter::SetWriterStyles(PDFObject& object, double scale) {
    bool has_line = false;
    bool has_fill = false;
    int32_t line_colour = 0;
    int32_t fill_colour = 0;
    const model::PDFGraphicState* gs = object.GetGraphicState();
    switch (object.GetType()) {
        case model::kObjectShape:
            has_line = object.IsStroked();
            has_fill = object.IsFilled();
            line_colour = object.stroke_colour;
            fill_colour = object.fill_colour;
            break;
        case model::kObjectImage:
            has_line = object.stroke_colour != -1;
            has_fill = false;
            line_colour = object.stroke_colour;
            fill_colour = object.fill_colour;
            break;
        case model::kObjectTextRun:
            has_line = object.IsStroked();
            has_fill = object.IsFilled();
            line_colour = gs != nullptr ? gs->stroke_colour : 0;
            fill_colour = gs != nullptr ? gs->fill_colour : 0xFFFFFF;
            if (!has_line && !has_fill)
                Count("text run neither filled nor stroked");
            break;
        default:
            break;
    }
    if (line_colour == -1)
        has_line = false;
    if (fill_colour == -1)
        has_fill = false;

    int32_t width = 0;
    int32_t dash = writers::kDashSolid;
    int32_t join = writers::kJoinMiter;
    int32_t cap = writers::kCapFlat;
    int32_t miter = 8 * writers::kFixedOne;
    if (has_line && gs != nullptr) {
        width = static_cast<int32_t>(object.line_width * scale);
        // Classifying the dashes may fold a repeated pattern into the state.
        dash = object.EditGraphicState().GetDashStyle();
        gs = object.GetGraphicState();
        switch (gs->line_join) {
            case 0:
                join = writers::kJoinMiter;
                break;
            case 1:
                join = writers::kJoinRound;
                break;
            case 2:
                join = writers::kJoinBevel;
                break;
            default:
                break;
        }
        switch (gs->line_cap) {
            case 0:
                cap = writers::kCapFlat;
                break;
            case 1:
                cap = writers::kCapRound;
                break;
            case 2:
                cap = writers::kCapSquare;
                break;
            default:
                break;
        }
        miter = gs->miter_limit;
    } else if (object.GetType() == model::kObjectImage && object.stroke_colour != -1) {
        width = object.line_width;
    }
    w_.SetLineStyle(width, dash, join, cap, miter, has_line, line_colour,
                    object.GetStrokeOpacity());

    int32_t pw = 0;
    int32_t ph = 0;
    int32_t format = writers::kPicturePng;
    std::span<const uint8_t> bytes;
    if (object.GetType() == model::kObjectShape) {
        if (const model::PDF_IMAGE_DATA* fill = static_cast<PDFShape&>(object).GetFillImage()) {
            pw = fill->width;
            ph = fill->height;
            format = fill->format;
            bytes = fill->bytes;
        }
    }
    w_.SetFillStyle(has_fill, fill_colour, has_fill ? object.GetFillOpacity() : 0, pw, ph, format,
                    bytes);
}

void Emitter::WriteShape(PDFShape& head) {
    if (!head.IsFilled() && !head.IsStroked())
        return;
    if (WriteFillPictureOf(head)) {
        if (!head.IsStroked())
            return;
        SetWriterStyles(head, c_.page_scale);
        w_.SetFillStyle(false, -1, 0, 0, 0, writers::kPicturePng, {});
        WritePath(head);
        return;
    }
    SetWriterStyles(head, c_.page_scale);
    WritePath(head);
}

// A shape filled with a picture (an image under a clip that is no rectangle) goes to the RTF
// file as the picture with the outside of the shape transparent: office readers that do not
// read an RTF shape's fill picture would draw the shape in its plain fill colour instead.
bool Emitter::WriteFillPictureOf(PDFShape& shape) {
    const model::PDF_IMAGE_DATA* fill = shape.GetFillImage();
    if (c_.mode != model::kOutputRtf || fill == nullptr || !shape.IsFilled())
        return false;
    UprightPicture picture;
    if (!MaskPictureByShape(shape, *fill, &picture)) {
        Count("fill picture not drawn into its shape");
        return false;
    }
    Count("fill picture drawn into its shape");
    w_.SetLineStyle(0, writers::kDashSolid, writers::kJoinMiter, writers::kCapFlat,
                    8 * writers::kFixedOne, false, -1, writers::kFixedOne);
    w_.SetFillStyle(false, -1, 0, 0, 0, writers::kPicturePng, {});
    writers::WRITER_PICTURE p = PlacedPicture(picture);
    p.zOrder = shape.sequence_index;
    w_.AddPicture(p, shape.link_target != nullptr ? *shape.link_target : std::string_view{});
    return true;
}

void Emitter::WritePath(PDFShape& head) {
    w_.BeginPath();
    for (PDFObject* o = &head; o != nullptr; o = o->GetNext()) {
        if (o->GetType() != model::kObjectShape)
            break;
        for (const model::tPathSegment& s : static_cast<PDFShape*>(o)->GetSegments()) {
            const auto& p = s.twips;
            switch (s.op) {
                case model::kOpMoveTo:
                    w_.MoveTo(p[0].x, Y(p[0].y));
                    break;
                case model::kOpLineTo:
                    w_.LineTo(p[0].x, Y(p[0].y));
                    break;
                case model::kOpCurveTo:
                    // The current point comes first; then the two controls and the end.
                    w_.CurveTo(p[1].x, Y(p[1].y), p[2].x, Y(p[2].y), p[3].x, Y(p[3].y));
                    break;
                case model::kOpRect:
                    w_.MoveTo(p[0].x, Y(p[0].y));
                    for (int k = 1; k < 4; ++k)
                        w_.LineTo(p[k].x, Y(p[k].y));
                    w_.ClosePath();
                    break;
                case model::kOpClosePath:
                    w_.ClosePath();
                    break;
                default:
                    break;
            }
        }
    }
    w_.EndPath(true, head.link_target != nullptr ? *head.link_target : std::string_view{});
}

writers::WRITER_PICTURE Emitter::PlacedPicture(const UprightPicture& picture) const {
    writers::WRITER_PICTURE p;
    p.left = picture.rect.left;
    p.top = Y(picture.rect.top);
    p.right = picture.rect.right;
    p.bottom = Y(picture.rect.bottom);
    p.pixelWidth = picture.pixel_width;
    p.pixelHeight = picture.pixel_height;
    p.format = picture.format;
    p.data = picture.bytes;
    return p;
}

void Emitter::WriteImage(PDFImage& image) {
    UprightPicture picture;
    if (!PrepareUprightPicture(image, c_.statistics, &picture))
        return;
    const model::PDF_IMAGE_DATA* record = image.GetImageRecord();
    int32_t transparent = record->transparent_colour;
    // A picture at an angle that is no quarter turn goes to the Word and RTF files drawn turned
    // into its upright box: LibreOffice sets a turned picture of a .doc file upright over its
    // whole box, and loses one in the header that holds a page's background.
    const bool word = c_.mode == model::kOutputDoc || c_.mode == model::kOutputRtf;
    if (word && picture.angle != 0) {
        UprightPicture turned;
        if (TurnPictureIntoBox(image, &turned)) {
            picture = std::move(turned);
            transparent = -1;
            Count("turned picture drawn into its box");
        }
    }
    SetWriterStyles(image, 1.0);
    writers::WRITER_PICTURE p = PlacedPicture(picture);
    p.flipV = picture.mirrored ? 1 : 0;
    p.rotation = picture.angle;
    p.transparentColor = transparent;
    p.zOrder = image.sequence_index;
    p.inFront = image.uncovered;
    w_.AddPicture(p, image.link_target != nullptr ? *image.link_target : std::string_view{});
}

void Emitter::WriteWordArt(PDFTextRun& head) {
    tRect r = head.GetLineBounds(false);
    if (head.direction != 0) {
        int length = 0;
        int height = 0;
        model::tPoint centre;
        head.GetLineGeometry(&length, &height, &centre, false);
        // The box of the text as it reads, turned back upright about the line's centre:
        // a writer turns it as its format wants it.
        r = tRect{centre.x - length / 2, centre.y - height / 2, centre.x - length / 2 + length,
                  centre.y - height / 2 + height};
    }
    // Right-to-left pieces are read as in a line of flowing text; pieces of Latin letters
    // keep their order.
    std::u16string text;
    for (const PDFTextRun* run : RunsInWritingOrder(&head))
        text += run->text;
    SetWriterStyles(head, c_.page_scale);
    writers::WRITER_CHAR_FORMAT format = CharFormatOf(head, head.y);
    // The face that stands in for the PDF's may set the text longer than the PDF's line: its
    // characters are narrowed to the line's length (a writer that sets the text as a line of
    // text, not as a shape stretched to its box, keeps it on one line).
    int gaps = 0;
    int negative = 0;
    const int natural = head.ComputeTextWidth(&gaps, &negative, nullptr, nullptr);
    const int length = r.right - r.left;
    if (natural > 0 && length - gaps > 0 && length - gaps < natural)
        format.scale = std::max(1, static_cast<int>(int64_t{length - gaps} * 100 / natural));
    w_.AddWordArt(r.left, Y(r.top), r.right, Y(r.bottom), format, head.rotation,
                  head.sequence_index, text,
                  head.link_target != nullptr ? *head.link_target : std::string_view{});
}

// A text box that draws nothing of its own and holds only paragraphs of one line set from the
// left may reach further right, within the page, without moving its text: a line that a wider
// substitute face sets longer than the PDF's then runs on inside the box instead of wrapping its
// last word onto a line below the box's bottom, where it is hidden.
int32_t Emitter::RoomRightOf(PDFObjectDomain& domain, const writers::WRITER_TEXT_BOX& box) const {
    const bool word = c_.mode == model::kOutputDoc || c_.mode == model::kOutputRtf;
    if (!word || box.hasFill || box.hasBorder || box.hasShadow || c_.page_width <= box.right)
        return 0;
    bool any = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetPrev() != nullptr || o->anchored)
            continue;
        if (o->GetType() == model::kObjectDomain || o->GetType() == model::kObjectTable)
            return 0;
        if (o->GetType() != model::kObjectTextRun)
            continue;
        const auto& head = static_cast<const PDFTextRun&>(*o);
        if (head.IsPositionedAsGraphic())
            continue;
        const model::FLOWING_LINE_DESC* record = head.GetLineRecord();
        const int alignment = domain.paragraph_alignment >= 0 ? domain.paragraph_alignment
                              : record != nullptr             ? std::max(0, record->alignment)
                                                              : 0;
        if ((alignment != 0 && alignment != 3) ||
            (record != nullptr &&
             (!record->starts_paragraph || !record->ends_paragraph || !IsOneLine(*record))))
            return 0;
        any = true;
    }
    return any ? std::min(kTextBoxRoom, c_.page_width - box.right) : 0;
}

void Emitter::WriteTextLine(PDFTextRun& head, PDFObjectDomain& domain, bool in_text_box) {
    const model::FLOWING_LINE_DESC* record = head.GetLineRecord();
    // A line the paragraph passes left without a record is a paragraph of its own.
    model::FLOWING_LINE_DESC own;
    if (record == nullptr) {
        const tRect b = head.GetLineBounds(false);
        own.left = b.left;
        own.right = b.right;
        own.top = b.top;
        own.bottom = b.bottom;
        own.baseline = head.y;
        record = &own;
    }
    writers::WRITER_PARA_FORMAT para;
    para.left = record->left;
    para.top = Y(record->top);
    para.right = record->right + 10;
    para.bottom = Y(record->bottom);
    para.firstIndent = record->first_indent;
    para.leftIndent = record->left_indent;
    para.rightIndent = record->right_indent;
    para.spaceBefore = record->space_before;
    para.spaceAfter = record->space_after;
    para.lineSpacing = record->height > 0 ? record->height : 0;
    para.direction = head.direction;
    para.alignment = domain.paragraph_alignment >= 0 ? domain.paragraph_alignment
                                                     : std::max(0, record->alignment);
    // A paragraph set from the left or justified in the page's flow may run into the right
    // margin: the office application's substitute for the PDF's font is often a little
    // wider, or it leaves out some of the narrowed character spacing, and a line wrapped in two
    // pushes the lines after it down, the page's last ones onto a page of their own. A
    // paragraph of one line may run on far, one of several lines only a little. In a text box
    // a line wrapped in two would put its last words on a line below the box, where they are
    // hidden: its paragraphs may run on past the box's right edge the same way.
    const bool one_line = IsOneLine(*record);
    const bool in_flow = domain.IsMainFlow() && open_boxes_ == 1 && open_text_boxes_ == 0;
    if ((para.alignment == 0 || para.alignment == 3) && (in_flow || in_text_box))
        para.rightIndent =
            one_line ? -kRunIntoMargin
                     : record->right_indent - RoomIntoMargin(head, record->right - record->left);
    // Tables anchored at this line come before its paragraph.
    for (PDFObject* anchored : head.AnchoredObjects()) {
        if (anchored != nullptr && !anchored->IsRemoved() &&
            anchored->GetType() == model::kObjectTable)
            WriteAnchoredTable(static_cast<PDFTable&>(*anchored), head);
    }
    if (record->starts_paragraph) {
        if (!w_.BeginParagraph(para)) {
            Count(model::events::kParagraphRefused);
            return;
        }
    } else {
        w_.WriteText(u" ");
    }
    const std::vector<PDFTextRun*> runs = RunsInWritingOrder(&head);
    const bool word = c_.mode == model::kOutputDoc || c_.mode == model::kOutputRtf;
    int32_t carried = 0;  // a negative gap handed on to the word spaces that follow
    for (std::size_t i = 0; i < runs.size(); ++i) {
        PDFTextRun* run = runs[i];
        for (PDFObject* anchored : run->AnchoredObjects())
            WriteAnchoredObject(anchored);
        SetWriterStyles(*run, c_.page_scale);
        writers::WRITER_CHAR_FORMAT& format = run_format_;
        FillCharFormat(*run, record->baseline, export_format_, format);
        const std::u16string& text = run->text;
        if (text.empty())
            continue;
        if (word) {
            // A negative gap after a word moves on to the spaces that follow it: the text
            // after them stays where it was, and the spaces can take the gap.
            format.spacing += std::exchange(carried, 0);
            if (IsWordSpaceRun(*run))
                NarrowSpacesForGap(format, text.size());
            else if (format.spacing < 0 && i + 1 < runs.size() && run->NextRun() == runs[i + 1] &&
                     IsWordSpaceRun(*runs[i + 1]))
                carried = std::exchange(format.spacing, 0);
        }
        if (text.size() > 1) {
            writers::WRITER_CHAR_FORMAT& inner = inner_format_;
            inner = format;
            inner.spacing = 0;
            w_.SetCharFormat(inner);
            for (std::size_t k = 0; k + 1 < text.size(); ++k)
                w_.WriteText(std::u16string_view(text).substr(k, 1));
        }
        w_.SetCharFormat(format);
        w_.WriteText(std::u16string_view(text).substr(text.size() - 1, 1));
    }
    // A paragraph in a text box never runs on into the next one.
    if (record->ends_paragraph)
        w_.EndParagraph(record->last_line && !in_text_box);
}

void Emitter::WriteAnchoredObject(PDFObject* object) {
    if (object == nullptr || object->IsRemoved())
        return;
    switch (object->GetType()) {
        case model::kObjectShape:
            WriteShape(static_cast<PDFShape&>(*object));
            break;
        case model::kObjectImage:
            WriteImage(static_cast<PDFImage&>(*object));
            break;
        case model::kObjectTable:
            break;  // before the paragraph of its line, or after its anchor's domain
        case model::kObjectDomain: {
            // A simple text block anchored here is written whole at its anchor, the box
            // and its text in one go (the writers keep one story per box); other domains
            // follow after their anchor's domain.
            // The .doc writer keeps a box's text in the text-box story only when the box is
            // begun outside any frame or box; begun inside one, the box stays empty and its
            // text would run on in the enclosing text at the anchor. There the block waits
            // until its anchor's domain is closed.
            auto& sub = static_cast<PDFObjectDomain&>(*object);
            if (c_.mode == model::kOutputDoc && open_boxes_ > 0) {
                Count("anchored text block written after its anchor's domain");
                break;
            }
            if (!sub.IsMainFlow() && model::IsSimpleTextBlock(sub, nullptr)) {
                written_.insert(&sub);
                WriteDomain(sub, true, true, area_);
            }
            break;
        }
        default:
            break;
    }
}

// A table anchored at a line of a flow is written right before that line's paragraph. Its
// text box cannot be begun inside the flow's frame (the box would stay empty and the table run
// on in the flow): the frame is closed around the table and opened again at the line, which
// then starts the frame as the first paragraph would. Inside a text box the table waits until
// its anchor's domain is closed.
void Emitter::WriteAnchoredTable(PDFTable& table, const PDFTextRun& line) {
    if (open_text_boxes_ > 0 || written_tables_.contains(&table)) {
        Count("anchored table written after its anchor's domain");
        return;
    }
    PDFObjectDomain* owner = table.GetParent();
    if (owner == nullptr)
        return;
    written_tables_.insert(&table);
    const std::optional<tRect> frame = frame_area_;
    const tRect area = area_;
    if (frame)
        w_.EndFrame();
    WriteTable(table, *owner);
    if (frame) {
        const model::FLOWING_LINE_DESC* record = line.GetLineRecord();
        const int32_t top =
            record != nullptr ? std::clamp(record->top, frame->top, frame->bottom) : frame->top;
        w_.BeginFrame(frame->left, Y(top), frame->right, Y(frame->bottom));
    }
    frame_area_ = frame;
    area_ = area;
    Count("table written at its anchor");
}

void Emitter::WriteTable(PDFTable& table, PDFObjectDomain& owner) {
    Count("table");
    if (table.GetRowCount() > 1)
        Count("table with several rows");
    if (table.GetColumnCount(0) > 1)
        Count("table with several columns");
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!table.GetCellsBounds(&left, &top, &right, &bottom)) {
        Count("table without bounds");
        return;
    }
    const int h = (table.GetMaxBorderWidth() + 1) / 2;
    writers::WRITER_TEXT_BOX box;
    box.left = box.innerLeft = left - h;
    box.top = box.innerTop = Y(top - h);
    box.right = box.innerRight = right + h;
    box.bottom = box.innerBottom = Y(bottom + h);
    box.marginLeft = box.marginTop = box.marginRight = box.marginBottom = h;
    box.shapeId = owner.shape_id;
    box.fitToText = 1;
    const bool xls = c_.mode == model::kOutputXls;
    const bool word = c_.mode == model::kOutputDoc || c_.mode == model::kOutputRtf;
    if (word)
        table.PropagateSpans();
    if (!xls)
        w_.BeginTextBox(box);
    int x = 0;
    int y = 0;
    if (!table.GetFirstCellTopLeft(&x, &y))
        Count("table without first corner");
    w_.BeginTable(x, Y(y));
    const int rows = table.GetRowCount();
    for (int r = 0; r < rows; ++r) {
        w_.BeginRow();
        const int columns = table.GetColumnCount(r);
        for (int c = 0; c < columns; ++c) {
            table.SelectCell(r, c);
            model::TableCellInfo info;
            table.GetCurrentCellInfo(&info);
            if (word && info.columnSpan > 1) {
                const int n = info.columnSpan;
                table.SelectCell(r, c + n - 1);
                model::TableCellInfo last;
                if (table.GetCurrentCellInfo(&last)) {
                    info.right = last.right;
                    info.hasRight = last.hasRight;
                    info.rightWidth = last.rightWidth;
                    info.rightColor = last.rightColor;
                }
                table.SelectCell(r, c);
            }
            writers::WRITER_TABLE_CELL cell;
            cell.left = info.left - x;
            cell.right = info.right - x;
            cell.shading = info.shading;
            cell.hasLeft = info.hasLeft;
            cell.hasTop = info.hasTop;
            cell.hasRight = info.hasRight;
            cell.hasBottom = info.hasBottom;
            cell.leftWidth = info.leftWidth;
            cell.topWidth = info.topWidth;
            cell.rightWidth = info.rightWidth;
            cell.bottomWidth = info.bottomWidth;
            cell.leftColor = info.leftColor;
            cell.topColor = info.topColor;
            cell.rightColor = info.rightColor;
            cell.bottomColor = info.bottomColor;
            cell.rowSpan = info.rowSpan;
            cell.columnSpan = info.columnSpan;
            cell.mergedAbove = info.mergedAbove;
            w_.BeginCell();
            PDFObjectDomain* content = table.GetCurrentCellContent();
            tRect inner;
            if (content != nullptr && table.GetCurrentCellInnerRect(&inner))
                WriteDomain(*content, false, true, inner);
            w_.EndCell(cell);
            if (word && info.columnSpan > 1)
                c += info.columnSpan - 1;
        }
        w_.EndRow(table.GetRowHeight(r), r == rows - 1);
    }
    w_.EndTable();
    if (!xls)
        w_.EndTextBox();
}

bool PrepareUprightPicture(PDFImage& image, model::PDFStatistics* statistics, UprightPicture* out) {
    auto count = [statistics](std::string_view event) {
        if (statistics != nullptr)
            statistics->Count(event);
    };
    model::PDF_IMAGE_DATA* record = image.GetImageRecord();
    int angle = 0;
    int sx = 0;
    int sy = 0;
    bool mirrored = false;
    model::DecomposeMatrix(image.matrix.a, image.matrix.b, image.matrix.c, image.matrix.d, &angle,
                           &sx, &sy, &mirrored);
    if (angle == 180 * kDegree && mirrored) {
        angle = 0;
        mirrored = false;
    } else if (angle != 0 && angle != 90 * kDegree && angle != 270 * kDegree) {
        count(model::events::kImageAtAnotherAngle);
    }
    const auto& q = image.quad.p;
    const int32_t cx = (q[0].x + q[2].x) / 2;
    const int32_t cy = (q[0].y + q[2].y) / 2;
    const int32_t a = model::PointDistance(q[2].x, q[2].y, q[3].x, q[3].y);
    const int32_t b = model::PointDistance(q[3].x, q[3].y, q[0].x, q[0].y);
    const int32_t w = IsCrosswise(angle) ? b : a;
    const int32_t h = IsCrosswise(angle) ? a : b;
    if (record == nullptr)
        return false;

    out->bytes = record->bytes;
    out->encoded.clear();
    out->changed = false;
    int32_t format = record->format;
    int32_t pw = record->width;
    int32_t ph = record->height;
    const bool quarter = angle == 90 * kDegree || angle == 180 * kDegree || angle == 270 * kDegree;
    // A picture drawn at a constant opacity below 1 carries it in its alpha: the writers place
    // pictures without an opacity of their own.
    const pdf::Fixed opacity = std::clamp(image.GetFillOpacity(), pdf::Fixed{0}, pdf::kFixedOne);
    const bool faded = opacity < pdf::kFixedOne;
    if (!record->bytes.empty() &&
        (mirrored || quarter || faded || format == writers::kPictureDib)) {
        try {
            image::Image picture = model::DecodeImageRecord(*record);
            bool changed = false;
            if (faded) {
                FadePicture(picture, opacity);
                changed = true;
                count("image drawn at a constant opacity");
            }
            if (mirrored) {
                picture.Flip();
                mirrored = false;
                changed = true;
                count("image mirrored for the writer");
            }
            if (quarter) {
                if (angle == 90 * kDegree)
                    picture.RotateLeft();
                else if (angle == 180 * kDegree)
                    picture.Rotate180();
                else
                    picture.RotateRight();
                angle = 0;
                changed = true;
                count("image turned for the writer");
            }
            // JPEG keeps no alpha: a faded picture goes as PNG.
            const int out_format =
                format == writers::kPictureDib || faded ? writers::kPicturePng : format;
            if (changed || format == writers::kPictureDib) {
                if (auto encoded = image::EncodeImageToMemory(picture, out_format)) {
                    out->encoded = std::move(*encoded);
                    out->bytes = out->encoded;
                    out->changed = changed;
                    format = out_format;
                    pw = picture.Width();
                    ph = picture.Height();
                    count("image encoded for the writer");
                } else {
                    count("image not encoded for the writer");
                }
            }
        } catch (const std::exception&) {
            count("image not decoded for the writer");
        }
    }
    if (out->bytes.empty())
        return false;
    out->rect.left = cx - w / 2;
    out->rect.top = cy - h / 2;
    out->rect.right = out->rect.left + w;
    out->rect.bottom = out->rect.top + h;
    out->pixel_width = pw;
    out->pixel_height = ph;
    out->format = format;
    out->angle = angle;
    out->mirrored = mirrored;
    return true;
}

void WritePageObjects(MSWordWriter* writer, PDFObjectDomain* domain, bool as_text_box,
                      bool as_frame, const tRect* area, const EmitContext& context) {
    if (writer == nullptr || domain == nullptr || area == nullptr)
        return;
    Emitter(*writer, context).WriteDomain(*domain, as_text_box, as_frame, *area);
}

}  // namespace orvel::engine
