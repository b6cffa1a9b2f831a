#include "helper/text_output.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/link_table.h"
#include "helper/emf_record_types.h"
#include "helper/font_table.h"
#include "helper/gdi_geometry.h"
#include "helper/helper_log.h"
#include "platform/pdf/content_writer.h"
#include "platform/pdf/element.h"

namespace orvel::helper {
namespace {

enum : uint32_t {
    kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10, kEtoNoRect = 0x100,
    kEtoSmallChars = 0x200, kEtoPdy = 0x2000,
};
enum : uint32_t { kTaUpdateCp = 1, kTaHorizontal = 6, kTaRight = 2, kTaCenter = 6,
                  kTaVertical = 24, kTaBottom = 8, kTaBaseline = 24 };

// A slant of 12 degrees for italic drawn with an upright face.
const double kItalicSlant = std::tan(0.20943951023931953);

XForm PageTransform(const EMFPlaybackContext& ctx) {
    const auto& m = ctx.pageMatrix();
    return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

// Rotation by `angle` radians (the way GDI turns text on a y-down device) about `origin`.
XForm Rotation(double angle, double originX = 0, double originY = 0) {
    const auto c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    return {c, s, -s, c, static_cast<float>(originX), static_cast<float>(originY)};
}

pdf::FixedMatrix ToFixed(const XForm& m) {
    return {pdf::FixedFromDouble(m.m11), pdf::FixedFromDouble(m.m12),
            pdf::FixedFromDouble(m.m21), pdf::FixedFromDouble(m.m22),
            pdf::FixedFromDouble(m.dx),  pdf::FixedFromDouble(m.dy)};
}

pdf::Colour RgbColour(COLORREF c) {
    pdf::Colour colour;
    colour.space = pdf::ColourSpace::DeviceRGB();
    for (int shift : {0, 8, 16})
        colour.values.push_back(static_cast<pdf::Fixed>((((c >> shift) & 0xFF) * 65536) / 255));
    return colour;
}

// A closed polygon in page space as a path element (filled, or as a clip entry).
std::shared_ptr<pdf::PathElement> Polygon(const std::array<PointD, 4>& corners) {
    auto path = std::make_shared<pdf::PathElement>();
    path->paint_op = pdf::kPaintFill;
    for (size_t i = 0; i < corners.size(); ++i) {
        path->data.push_back(i == 0 ? pdf::kPathMoveTo : pdf::kPathLineTo);
        path->data.push_back(pdf::FixedFromDouble(corners[i].x));
        path->data.push_back(pdf::FixedFromDouble(corners[i].y));
    }
    path->data.push_back(pdf::kPathClosePath);
    return path;
}

// The corners of a rectangle given in the space of `toPage`, mapped onto the page.
std::array<PointD, 4> PageCorners(const XForm& toPage, double x0, double y0, double x1,
                                  double y1) {
    return {TransformPoint({x0, y0}, toPage), TransformPoint({x1, y0}, toPage),
            TransformPoint({x1, y1}, toPage), TransformPoint({x0, y1}, toPage)};
}

void FillPolygon(pdf::ContentWriter& content, const std::array<PointD, 4>& corners, COLORREF c,
                 std::shared_ptr<const pdf::Clip> clip = nullptr) {
    auto path = Polygon(corners);
    path->gstate.fill = RgbColour(c);
    path->clip = std::move(clip);
    content.add(*path);
}

// The bounding box of page-space corners, each coordinate rounded to a 16.16 value.
pdf::FixedRect BoundingBox(const std::array<PointD, 4>& corners) {
    double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const PointD& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    auto fixed = [](double v) { return static_cast<pdf::Fixed>(std::floor(v * 65536.0 + 0.5)); };
    return {fixed(minX), fixed(maxY), fixed(maxX), fixed(minY)};
}

struct Glyph {
    uint16_t id = 0;
    std::u32string text;
    double advance = 0;  // logical units: the record's advance, else the face's width
    double extra = 0;    // advance minus the face's width
};

// The glyphs of the call: surrogate pairs become one character (their advances add up).
std::vector<Glyph> MakeGlyphs(const TextCall& call, const FontCacheRecord& font, int em, double s) {
    std::vector<Glyph> glyphs;
    const bool byIndex = call.options & kEtoGlyphIndex;
    for (size_t i = 0; i < call.chars.size(); ++i) {
        Glyph g;
        double given = call.dx.empty() ? 0 : call.dx[i];
        if (byIndex) {
            g.id = call.chars[i];
            if (char32_t ch = font.CharForGlyph(g.id))
                g.text = std::u32string(1, ch);
        } else {
            char32_t ch = call.chars[i];
            if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < call.chars.size() &&
                call.chars[i + 1] >= 0xDC00 && call.chars[i + 1] < 0xE000) {
                ch = 0x10000 + ((ch - 0xD800) << 10) + (call.chars[i + 1] - 0xDC00);
                ++i;
                if (!call.dx.empty())
                    given += call.dx[i];
            }
            g.id = font.GlyphForCode(ch);
            g.text = std::u32string(1, font.TextForCode(ch));
        }
        const double natural = std::floor(font.pdfFont->advance(g.id) * em * s + 0.5);
        g.advance = call.dx.empty() ? natural : given;
        g.extra = call.dx.empty() ? 0 : given - natural;
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// Vertical metrics in device units for the GDI height h (after its special values).
struct Metrics {
    int em = 0, ascent = 0, descent = 0;
};
Metrics VerticalMetrics(const FontCacheRecord& font, int h) {
    const VdmxEntry v = LookupVdmx(font.face.vdmx, h);
    if (v.yMax - v.yMin > 0 && v.em > 0)
        return {v.em, v.yMax, -v.yMin};
    const int a = font.face.winAscent, d = font.face.winDescent, u = font.face.unitsPerEm;
    if (h < 0)
        return {-h, MulDiv(a, -h, u), MulDiv(-d, -h, u)};
    return {MulDiv(u, h, a - d), MulDiv(a, h, a - d), MulDiv(-d, h, a - d)};
}

// The DC's clip, narrowed to the record's rectangle (logical units, mapped by `toPage`)
// when the record asks for ETO_CLIPPED; null when there is neither.
std::shared_ptr<const pdf::Clip> TextClip(const EMFDCState& dc, const TextCall& call,
                                          const XForm& toPage) {
    if (!(call.options & kEtoClipped) || !call.rect)
        return dc.clip;
    auto clip = dc.clip ? std::make_shared<pdf::Clip>(*dc.clip) : std::make_shared<pdf::Clip>();
    const auto& r = *call.rect;
    clip->entries.push_back(Polygon(PageCorners(toPage, r[0], r[1], r[2], r[3])));
    return clip;
}

// The underline and strike-out of a font that asks for them: bars across the whole
// advance of the text, at the face's positions and thicknesses (never thinner than one
// unit). `em` is the em size in the units of the text's space; y grows downwards from the
// baseline at `baseline`.
struct Bar {
    double top = 0, height = 0;
};
std::vector<Bar> DecorationBars(const LogFontW& lf, const InstalledFontFace& face, int em,
                                double baseline) {
    std::vector<Bar> bars;
    const double k = static_cast<double>(em) / face.unitsPerEm;
    const int units = face.unitsPerEm;
    // What a face without the values gets: a bar of a twentieth of the em, a tenth of the
    // em below the baseline or about half the x-height above it.
    const double underlineThickness =
        std::max(1.0, (face.underlineThickness > 0 ? face.underlineThickness : units / 20) * k);
    if (lf.underline) {
        const double centre =
            baseline - (face.underlinePosition != 0 ? face.underlinePosition : -units / 10) * k;
        bars.push_back({centre - underlineThickness / 2, underlineThickness});
    }
    if (lf.strikeOut) {
        const double height =
            face.strikeoutSize > 0 ? std::max(1.0, face.strikeoutSize * k) : underlineThickness;
        const double top =
            baseline - (face.strikeoutPosition > 0 ? face.strikeoutPosition : units * 26 / 100) * k;
        bars.push_back({top, height});
    }
    return bars;
}

int GdiHeight(int32_t h) {
    // The most negative height has no positive counterpart: it is the largest character
    // height there is.
    if (h == INT_MIN)
        return -INT_MAX;
    if (h == 0)
        return -16;
    if (h == -1)
        return -2;
    if (h == 1 || h == 2)
        return 2;
    return h;
}

}  // namespace

bool ShowText(EMFPlaybackContext& ctx, const TextCall& call) {
    pdf::ContentWriter* content = ctx.content();
    if (!content || !ctx.document() || !ctx.page())
        return false;
    EMFDCState& dc = ctx.state();
    const XForm page = PageTransform(ctx);
    const XForm original = CombinedTransform(dc);

    // 1. A marker colour stands for a link: the text is drawn in its real colour.
    const LinkMatch link = ctx.links().Find(dc.textColor);
    const COLORREF drawColour = link.drawColour;

    // 2. Text is never mirrored in the compatible mode: only its position is. The
    // transform is mirrored back about the reference point.
    double x = call.x, y = call.y;
    const bool compatible = call.graphicsMode == 1;
    const bool mirrorX = compatible && original.m11 < 0, mirrorY = compatible && original.m22 < 0;
    auto unmirrored = [&](double rx, double ry) {
        XForm w = original;
        if (mirrorX) {
            w.dx += static_cast<float>(2 * rx * w.m11);
            w.m11 = -w.m11;
        }
        if (mirrorY) {
            w.dy += static_cast<float>(2 * ry * w.m22);
            w.m22 = -w.m22;
        }
        return w;
    };

    // 4. The opaque rectangle is painted whatever follows, inside the DC's clip.
    if ((call.options & kEtoOpaque) && call.rect) {
        const auto& r = *call.rect;
        FillPolygon(*content, PageCorners(Multiply(original, page), r[0], r[1], r[2], r[3]),
                    dc.backgroundColor, dc.clip);
    }

    // 5. The font.
    if (!dc.font.present || call.chars.empty() || !ctx.fonts())
        return false;
    FontCacheRecord* font = ctx.fonts()->MatchFont(LogFontW::Parse(dc.font.logFont));
    if (!font || !font->pdfFont)
        return false;
    const LogFontW lf = LogFontW::Parse(dc.font.logFont);

    // 6-10. Escapement, reference point, height, metrics and horizontal scale.
    int escapement = lf.escapement;
    if (mirrorY)
        escapement = -escapement;
    if (mirrorX)
        escapement = -escapement;
    if (dc.textAlign & kTaUpdateCp) {
        x = dc.currentPosition[0];
        y = dc.currentPosition[1];
    }
    const XForm w = unmirrored(x, y);
    const Metrics m = VerticalMetrics(*font, GdiHeight(lf.height));
    if (m.em <= 0)
        return false;
    double scale = 1;
    if (lf.width != 0) {
        const int average = font->AverageWidth(m.em);
        if (average != -1 && average != 0 && average != lf.width)
            scale = static_cast<double>(lf.width) / average;
    }

    // 13-14. Glyphs and their advances.
    const std::vector<Glyph> glyphs = MakeGlyphs(call, *font, m.em, scale);
    double total = 0;
    for (const Glyph& g : glyphs)
        total += g.advance;

    // 17-19. Rotation and alignment.
    const double angle = -escapement * std::numbers::pi / 1800.0;
    const XForm r1 = Rotation(angle, x, y);
    double start = 0, cpOffset = total;
    switch (dc.textAlign & kTaHorizontal) {
    case kTaRight: start = -total; cpOffset = -total; break;
    case kTaCenter: start = -total * 0.5; cpOffset = 0; break;
    default: break;
    }
    // The cell's height in doubles: ascent and descent of the largest heights overflow an int.
    const double cell = static_cast<double>(m.ascent) + m.descent;
    double baseline = m.ascent, top = 0;
    switch (dc.textAlign & kTaVertical) {
    case kTaBottom: baseline = -m.descent; top = -cell; break;
    case kTaBaseline: baseline = 0; top = -m.ascent; break;
    default: break;
    }
    if (dc.textAlign & kTaUpdateCp) {
        const PointD cp = TransformPoint({cpOffset, 0}, r1);
        dc.currentPosition = {TruncToInt(cp.x), TruncToInt(cp.y)};
    }

    // 16, 20-22. One run per glyph at its own place.
    pdf::GraphicState gstate;
    gstate.fill = RgbColour(drawColour);
    gstate.stroke = gstate.fill;
    gstate.line_width = 0;
    gstate.miter_limit = 10 * pdf::kFixedOne;
    gstate.flatness = pdf::kFixedOne;
    const bool slant = lf.italic && !font->face.italic;
    const bool embolden = lf.weight >= 700 && font->face.weight <= 400;
    const XForm toPage = Multiply(Multiply(r1, w), page);
    pdf::GlyphText text;
    double pos = 0;
    for (const Glyph& g : glyphs) {
        const double hx = m.em * scale;
        const XForm glyphSpace{static_cast<float>(hx), 0,
                               static_cast<float>(slant ? kItalicSlant * m.em : 0.0),
                               static_cast<float>(-m.em), static_cast<float>(start + pos),
                               static_cast<float>(baseline)};
        const XForm tm = Multiply(glyphSpace, toPage);
        pdf::GlyphRun run;
        run.font = font->pdfFont->dict();
        run.codes = font->pdfFont->use(g.id, g.text);
        run.text_matrix = ToFixed(tm);
        run.state.char_spacing = run.state.word_spacing = pdf::FixedFromDouble(g.extra / hx);
        run.gstate = gstate;
        if (embolden) {
            run.state.render_mode = 2;
            run.gstate.line_width = pdf::FixedFromDouble(std::hypot(tm.m11, tm.m12) * 0.02);
        }
        text.runs.push_back(std::move(run));
        pos += g.advance;
    }
    font->usageCount += static_cast<int>(call.chars.size());

    // 24, 26. The DC's clip, narrowed to the record's rectangle.
    text.clip = TextClip(dc, call, Multiply(original, page));

    // 25. The text box: the opaque background, the link annotation.
    const PointD topLeft = TransformPoint({start, top}, r1);
    const XForm box = Multiply(Multiply(Rotation(angle, topLeft.x, topLeft.y), w), page);
    const auto boxCorners = PageCorners(box, 0, 0, total, cell);
    try {
        if (dc.backgroundMode == 2)
            FillPolygon(*content, boxCorners, dc.backgroundColor, text.clip);
        if (link)
            ctx.links().OnLinkText(*ctx.document(), *ctx.page(), BoundingBox(boxCorners),
                                   *link.record, link.isTarget);
        content->addGlyphText(text);
        for (const Bar& bar : DecorationBars(lf, font->face, m.em, baseline))
            FillPolygon(*content, PageCorners(toPage, start, bar.top, start + total,
                                              bar.top + bar.height),
                        drawColour, text.clip);
    } catch (const std::exception& e) {
        WriteHelperLog("Text not drawn: %s\n", e.what());
        return false;
    }
    return true;
}

bool IsTextRecord(uint32_t type) {
    return type == emr::kExtTextOutW || type == emr::kSmallTextOut || type == emr::kPolyTextOutA ||
           type == emr::kPolyTextOutW || type == emr::kSetLinkedUfis;
}

namespace {

RecordOutcome TooShort(const EmfRecord& r, int index, const char* what) {
    WriteHelperLog("EMF record(%04d): %s of %zu bytes: %s; skipped.\n", index,
                   std::string(EmfRecordName(r.type())).c_str(), r.size(), what);
    return RecordOutcome::TooShort;
}

std::array<int32_t, 4> ReadRect(const EmfRecord& r, size_t at) {
    return {*r.I32(at), *r.I32(at + 4), *r.I32(at + 8), *r.I32(at + 12)};
}

RecordOutcome OnExtTextOutW(EMFPlaybackContext& ctx, const EmfRecord& r, int index) {
    // Head, bounds, graphics mode, x and y scales, then the EMRTEXT: reference point,
    // character count, string offset, options, rectangle, advance offset.
    if (!r.Has(0, 76))
        return TooShort(r, index, "shorter than its parameters");
    TextCall call;
    call.graphicsMode = *r.U32(24);
    call.x = *r.I32(36);
    call.y = *r.I32(40);
    const uint32_t count = *r.U32(44), offString = *r.U32(48);
    call.options = *r.U32(52);
    call.rect = ReadRect(r, 56);
    const uint32_t offDx = *r.U32(72);
    if (!r.Has(offString, size_t{count} * 2))
        return TooShort(r, index, "its characters lie outside the record");
    for (uint32_t i = 0; i < count; ++i)
        call.chars += static_cast<char16_t>(*r.Read<uint16_t>(offString + 2 * size_t{i}));
    const size_t step = (call.options & kEtoPdy) ? 8 : 4;
    if (offDx != 0 && count > 0) {
        if (r.Has(offDx, size_t{count} * step)) {
            for (uint32_t i = 0; i < count; ++i)
                call.dx.push_back(*r.I32(offDx + step * i));
        } else {
            WriteHelperLog("EMF record(%04d): EMR_EXTTEXTOUTW advances lie outside the record; "
                           "the face's widths are used.\n", index);
        }
    }
    ShowText(ctx, call);
    return RecordOutcome::Played;
}

RecordOutcome OnSmallTextOut(EMFPlaybackContext& ctx, const EmfRecord& r, int index) {
    if (!r.Has(0, 36))
        return TooShort(r, index, "shorter than its parameters");
    TextCall call;
    call.x = *r.I32(8);
    call.y = *r.I32(12);
    const uint32_t count = *r.U32(16);
    call.options = *r.U32(20);
    call.graphicsMode = *r.U32(24);
    size_t at = 36;
    if (!(call.options & kEtoNoRect)) {
        if (!r.Has(at, 16))
            return TooShort(r, index, "its rectangle lies outside the record");
        call.rect = ReadRect(r, at);
        at += 16;
    }
    const bool small = call.options & kEtoSmallChars;
    if (!r.Has(at, size_t{count} * (small ? 1 : 2)))
        return TooShort(r, index, "its characters lie outside the record");
    for (uint32_t i = 0; i < count; ++i)
        call.chars += small ? static_cast<char16_t>(r.bytes()[at + i])
                            : static_cast<char16_t>(*r.Read<uint16_t>(at + 2 * size_t{i}));
    ShowText(ctx, call);
    return RecordOutcome::Played;
}

}  // namespace

RecordOutcome PlayTextRecord(EMFPlaybackContext& ctx, const EmfRecord& r, int index) {
    switch (r.type()) {
    case emr::kExtTextOutW: return OnExtTextOutW(ctx, r, index);
    case emr::kSmallTextOut: return OnSmallTextOut(ctx, r, index);
    case emr::kSetLinkedUfis:
        if (!r.Has(0, 12))
            return TooShort(r, index, "shorter than its parameters");
        WriteHelperLog("LinkedUFIs:uNumLinkedUFI=%u\n", *r.U32(8));
        return RecordOutcome::Played;
    default: return RecordOutcome::Played;  // poly text output draws nothing
    }
}

}  // namespace orvel::helper
