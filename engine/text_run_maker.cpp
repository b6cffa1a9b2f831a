// Text runs from the characters of a show operation (see text_run_maker.h).
#include "engine/text_run_maker.h"

#include <array>
#include <cmath>
#include <numbers>

#include "model/fonts/pdf_font.h"
#include "model/statistics_keys.h"
#include "platform/pdf/error.h"
#include "platform/pdf/font.h"

namespace orvel::engine {

using model::PDFGraphicState;
using model::PDFTextRun;
using pdf::Fixed;
using pdf::FixedMatrix;

namespace {

// Byte sequences longer than this are counted apart from other lengths; in the end only one- and
// two-byte codes are read.
constexpr std::size_t kLongestCode = 255;
// Largest difference, in radians, between the angle of the x axis and the angle of the turned y
// axis before a matrix counts as skewed.
constexpr double kSkewTolerance = 0.015;
// An angle within this many radians of 0, 90 or 270 degrees is snapped to it.
constexpr double kDirectionSnap = 0.02;
// Type3 sizes at or below this are raised to kDefaultType3Size, which is also the size when a
// Type3 font has no size samples.
constexpr double kSmallestType3Size = 1.5;
constexpr double kDefaultType3Size = 7.0;
constexpr double kPi = std::numbers::pi;
// The event counted for each character, by its direction.
constexpr std::array<std::string_view, 4> kTextDirectionEvents = {
    "text direction 0", "text direction 1", "text direction 2", "text direction 3"};

double D(Fixed v) {
    return pdf::FixedToDouble(v);
}

// Maps (x, y) as a x + c y + h, b x + d y + v: with a = d = 10 and h = 0, x = 0.5 goes to 5.
pdf::FixedPoint Map(const FixedMatrix& m, double x, double y) {
    // In doubles, so that 1/1000 units keep their precision before the matrix.
    const double a = D(m.a), b = D(m.b), c = D(m.c), d = D(m.d);
    return {pdf::FixedFromDouble(a * x + c * y + D(m.h)),
            pdf::FixedFromDouble(b * x + d * y + D(m.v))};
}

// Corners top-left, top-right, bottom-right, bottom-left of a box given by its x range
// and its top and bottom y.
std::array<pdf::FixedPoint, 4> BoxCorners(const FixedMatrix& m, double x0, double x1, double top,
                                          double bottom) {
    return {Map(m, x0, top), Map(m, x1, top), Map(m, x1, bottom), Map(m, x0, bottom)};
}

// atan(y / x) with x = 0 taken as +-90 degrees.
double AtanOf(double y, double x) {
    // The result lies in [-pi/2, pi/2], so it says nothing of the quadrant: Orient fixes that from
    // the sign of a.
    if (x == 0) {
        return y == 0 ? 0.0 : (y > 0 ? kPi / 2 : -kPi / 2);
    }
    return std::atan(y / x);
}

double Distance(const pdf::FixedPoint& p, const pdf::FixedPoint& q) {
    return std::hypot(D(p.h) - D(q.h), D(p.v) - D(q.v));
}

// Only a single unit A-Z or 0-9 qualifies; the glyph box height of such characters feeds the Type3
// size samples.
bool IsUpperOrDigit(const std::u16string& text) {
    return text.size() == 1 &&
           ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'0' && text[0] <= u'9'));
}

}  // namespace

// Returns a reference to a member, so the next call overwrites it. Example: a = d = 12, b = c = 0
// gives angle 0, sizes 12, direction 0, rotation 0; a = 0, b = 12, c = -12, d = 0 gives angle
// pi/2, sizes 12, direction 2, rotation 270.
const TextRunMaker::TextOrientation& TextRunMaker::Orient(const FixedMatrix& full) {
    // The characters of a line share their matrix but for its offset: the angles and sizes
    // are worked out again only when the matrix turns or scales differently.
    TextOrientation& o = last_orientation_;
    // Only the linear part is compared: the offsets h and v never reach the results.
    if (o.known && o.a == full.a && o.b == full.b && o.c == full.c && o.d == full.d)
        return o;
    o.known = true;
    o.a = full.a;
    o.b = full.b;
    o.c = full.c;
    o.d = full.d;
    const double a = D(full.a), b = D(full.b), c = D(full.c), d = D(full.d);
    double angle = AtanOf(b, a);
    // For a plain rotation by t, b/a and -c/d are both tan t, so the two angles agree; a shear
    // pulls them apart.
    o.skewed = std::abs(angle - AtanOf(-c, d)) >= kSkewTolerance;
    if (o.skewed)
        return o;
    // A negative a means the x axis points left, in the other half-turn from what atan gives; the
    // angle is then brought into [0, 2pi).
    if (a < 0)
        angle += kPi;
    if (angle < 0)
        angle += 2 * kPi;
    if (angle >= 2 * kPi)
        angle -= 2 * kPi;
    const double sn = std::sin(angle);
    const double cs = std::cos(angle);
    constexpr double kTiny = 1e-6;
    // With a = h cos t and b = h sin t, (a + b) / (sin t + cos t) is h; the fallbacks cover angles
    // where that sum is near zero.
    if (std::abs(sn + cs) > kTiny) {
        o.horizontal_size = (a + b) / (sn + cs);
    } else if (std::abs(cs) > kTiny) {
        o.horizontal_size = a / cs;
    } else {
        o.horizontal_size = b / sn;
    }
    // With c = -s sin t and d = s cos t, (d + c) / (cos t - sin t) is s. A flipped matrix such as
    // a = 12, d = -12 gives s = -12, which Build turns positive.
    if (std::abs(cs - sn) > kTiny) {
        o.size = (d + c) / (cs - sn);
    } else if (std::abs(sn) > kTiny) {
        o.size = -c / sn;
    } else {
        o.size = d / cs;
    }
    if (angle < kDirectionSnap || angle > 2 * kPi - kDirectionSnap) {
        o.direction = 0;
        angle = 0;
    } else if (std::abs(angle - kPi / 2) < kDirectionSnap) {
        o.direction = 2;
        angle = kPi / 2;
    } else if (std::abs(angle - 3 * kPi / 2) < kDirectionSnap) {
        o.direction = 1;
        angle = 3 * kPi / 2;
    } else {
        o.direction = 3;
    }
    // Rotation is measured the other way round from the angle: angle pi/2 gives 270 degrees and
    // 3pi/2 gives 90, while 0 gives 360, which fmod brings to 0.
    o.rotation_degrees = std::fmod((2 * kPi - angle) * 180.0 / kPi, 360.0);
    return o;
}

std::unique_ptr<PDFTextRun> TextRunMaker::Build(const pdf::TextRun& run, std::size_t index,
                                                const FixedMatrix& matrix, model::PDFFont* font,
                                                const PDFGraphicState& state,
                                                model::SharedGraphicState& shared,
                                                const WalkState& walk, bool ignore_state) {
    // at() throws for a bad index; MakeRuns catches it and ends the run's characters there.
    const pdf::TextChar& ch = run.chars.at(index);
    const pdf::TextState& ts = run.state;

    // 1. The code.
    if (ch.bytes.size() > kLongestCode) {
        Count("text code too long");
        return nullptr;
    }
    // Two bytes read big-endian: 0x01 0x41 gives 321. Any other length, zero included, drops the
    // character.
    int code = 0;
    if (ch.bytes.size() == 1) {
        code = static_cast<unsigned char>(ch.bytes[0]);
    } else if (ch.bytes.size() == 2) {
        code =
            static_cast<unsigned char>(ch.bytes[0]) * 256 + static_cast<unsigned char>(ch.bytes[1]);
    } else {
        Count("text code of odd length");
        return nullptr;
    }

    // 2. Its Unicode text.
    bool unmapped = false;
    std::u16string text;
    // Second try, the font layer: if it throws, text stays empty; if it gives nothing, or the run
    // has no font, the character becomes an unmapped space.
    if (auto mapped = font->GetCharCodeText(code, unmapped, &counts_)) {
        text = std::move(*mapped);
    } else {
        Count("text code translated by the font layer");
        unmapped = false;
        bool failed = false;
        try {
            text = run.font ? run.font->Unicode(ch.code) : std::u16string();
        } catch (const std::exception&) {
            failed = true;
            Count("text translation failed");
        }
        if (!failed && text.empty()) {
            text = u" ";
            unmapped = true;
        }
        // Reached only after a throw: a one-byte code then stands for itself as a UTF-16 unit,
        // while a two-byte code is dropped below.
        if (text.empty() && ch.bytes.size() == 1) {
            text.assign(1, static_cast<char16_t>(code));
        }
    }
    bool small_caps = false;
    if (!text.empty()) {
        // The normalised form replaces the text only when it is not empty.
        std::u16string normalised = font->NormalizeText(text, small_caps, &counts_);
        if (!normalised.empty())
            text = std::move(normalised);
        if (small_caps)
            Count("small capitals");
    }
    if (text.empty()) {
        Count("text without Unicode");
        return nullptr;
    }
    if (text.size() > 1)
        Count(model::events::kTextOfSeveralUnits);

    // 4. Render mode.
    const int render_mode = ignore_state ? 0 : ts.render_mode;
    bool fill = false;
    bool stroke = false;
    // Modes 4 to 6 are 0 to 2 with the clip flag, which the stored mode keeps; 3, 7 and anything
    // else draw nothing visible.
    switch (render_mode) {
        case 0:
        case 4:
            fill = true;
            break;
        case 1:
        case 5:
            stroke = true;
            break;
        case 2:
        case 6:
            fill = stroke = true;
            break;
        default:
            Count("invisible text");
            return nullptr;
    }

    // 5. Colours.
    int fill_colour = 0;
    int stroke_colour = 0;
    // Colours come from the state only when it is used and the output is not plain text; -1 there
    // turns that half of the drawing off.
    if (!ignore_state && mode_ != model::kOutputTxt) {
        fill_colour = state.fill_colour;
        stroke_colour = state.stroke_colour;
        if (fill_colour == -1)
            fill = false;
        if (stroke_colour == -1)
            stroke = false;
    }
    if (!fill && !stroke) {
        Count("text without colour");
        return nullptr;
    }
    // Chosen before the bold merge, so a bold fill keeps its fill colour.
    const int text_colour = fill ? fill_colour : stroke_colour;
    bool bold = false;
    // Fill and stroke in one colour: mode 2 becomes a bold fill, stored as mode 0, or 4 with
    // clipping.
    if (fill && stroke && fill_colour == stroke_colour) {
        stroke = false;
        bold = true;
    }
    // Stroked-only text is placed as a graphic; a bold fill is not, since its stroke is cleared
    // above.
    bool as_graphic = stroke || !fill;

    // 6. Matrices and metrics.
    const FixedMatrix full = pdf::FixedMatrixConcat(matrix, ch.text_matrix);
    const double advance = D(ch.advance);
    const int ascent = font->GetAscent(false);
    const int descent = font->GetDescent(false);
    const bool type3 = font->IsType3();

    // 7. Glyph box.
    std::array<pdf::FixedPoint, 4> glyph_box{};
    bool has_glyph_box = false;
    model::GlyphBox metrics_box;
    // Width in thousandths of text space; Type3 fonts take 0 here and get their box from the glyph
    // instead.
    const int glyph_width = type3 ? 0 : font->GetGlyphMetrics(code, &metrics_box, &counts_);
    auto fallback_box = [&]() {
        // Builds the box from ascent and descent, up to the glyph width or the advance, only for
        // embedded fonts whose descent is below the ascent and below 1.
        if (font->IsEmbedded() && descent < ascent && descent < 1) {
            const double right = glyph_width != 0 ? glyph_width / 1000.0 : advance;
            glyph_box = BoxCorners(full, 0, right, ascent / 1000.0, descent / 1000.0);
            has_glyph_box = true;
        }
    };
    if (type3) {
        if (const model::Type3Glyph* g = font->GetType3Glyph(code)) {
            // Taken when the glyph box has width or height; it is carried through the font matrix
            // and then the full matrix.
            if (g->box_right > g->box_left || g->box_top > g->box_bottom) {
                const FixedMatrix glyph_to_user =
                    pdf::FixedMatrixConcat(full, font->GetFontMatrix());
                glyph_box = {
                    pdf::FixedMatrixTransform(glyph_to_user, {g->box_left, g->box_top}),
                    pdf::FixedMatrixTransform(glyph_to_user, {g->box_right, g->box_top}),
                    pdf::FixedMatrixTransform(glyph_to_user, {g->box_right, g->box_bottom}),
                    pdf::FixedMatrixTransform(glyph_to_user, {g->box_left, g->box_bottom})};
                has_glyph_box = true;
            }
        }
    } else if (metrics_box.right > metrics_box.left && metrics_box.top != metrics_box.bottom) {
        glyph_box = BoxCorners(full, metrics_box.left / 1000.0, metrics_box.right / 1000.0,
                               std::max(metrics_box.top, metrics_box.bottom) / 1000.0,
                               std::min(metrics_box.top, metrics_box.bottom) / 1000.0);
        has_glyph_box = true;
    } else {
        fallback_box();
    }

    // 8. Quad.
    const double font_size = D(ts.font_size);
    // Spacings divided by the font size, in the same units as the advance.
    const double char_spacing = font_size != 0 ? D(ts.char_spacing) / font_size : 0;
    const double word_spacing = font_size != 0 ? D(ts.word_spacing) / font_size : 0;
    std::array<pdf::FixedPoint, 4> quad;
    for (int i = 0; i < 4; ++i)
        quad[i] = pdf::FixedMatrixTransform(matrix, ch.quad[i]);
    bool add_spacing = true;
    const double w = glyph_width;
    // The quad from the PDF layer is kept when the glyph width agrees with the advance within a
    // third: w = 600 accepts advances 0.4 to 0.8. Otherwise it is rebuilt from the font metrics,
    // and then holds no spacing when the width is known.
    const bool library_quad = w >= 1 && std::abs(w / 1000 - advance) <= w / 3000 &&
                              advance >= word_spacing && advance >= char_spacing && advance != 0 &&
                              text != u"\u221A";
    if (!library_quad) {
        Count("text quad from the font");
        if (descent < ascent) {
            const double right = w > 0 ? w / 1000 : advance;
            quad = BoxCorners(full, 0, right, ascent / 1000.0, descent / 1000.0);
            if (w > 0)
                add_spacing = false;
        }
    }

    // 9. Size, rotation and direction.
    double size = 0;
    double horizontal_size = 0;
    double rotation_degrees = 0;
    int direction = 0;
    bool italic = false;
    if (type3) {
        // Sample: a glyph box 7.5 high with vscale 10 gives 4/3 * 7.5 / 10 = 1; an average of 1
        // then makes size 10. Samples change the font, hence page order for Type3 runs.
        const double vscale = std::hypot(D(full.c), D(full.d));
        if (has_glyph_box && IsUpperOrDigit(text) && vscale > 0) {
            const double height = Distance(glyph_box[0], glyph_box[3]);
            font->AddSizeSample(4.0 / 3.0 * height / vscale);
            Count("Type3 size sample");
        }
        double average = 0;
        if (font->GetSizeSampleAverage(average)) {
            size = vscale * average;
        } else {
            size = kDefaultType3Size;
            Count("Type3 default size");
        }
        horizontal_size = size;
        if (has_glyph_box)
            quad = glyph_box;
        add_spacing = false;
    } else {
        const TextOrientation& o = Orient(full);
        if (o.skewed) {
            // Skewed text is kept as italic only when its quad edges are level and the x axis is
            // not turned.
            const bool horizontal_quad = quad[0].v == quad[1].v && quad[2].v == quad[3].v;
            if (!horizontal_quad || full.b != 0) {
                Count("skewed text dropped");
                return nullptr;
            }
            horizontal_size = D(full.a);
            size = D(full.d);
            italic = true;
            Count("skewed text");
        } else {
            horizontal_size = o.horizontal_size;
            size = o.size;
            rotation_degrees = o.rotation_degrees;
            direction = o.direction;
            Count(kTextDirectionEvents[static_cast<std::size_t>(direction)]);
            if (direction != 0)
                as_graphic = true;
        }
        // Zero or negative horizontal sizes are dropped, while a negative vertical size is only
        // made positive.
        if (pdf::FixedFromDouble(horizontal_size) < 1) {
            Count("text too narrow");
            return nullptr;
        }
        if (size < 0) {
            size = -size;
            Count("text size negative");
        }
    }

    // 10. Glyph box of text that is not plainly filled.
    if (!type3 && (stroke || !fill || direction != 0)) {
        fallback_box();
    }

    // 11. Tiny Type3 sizes.
    if (type3 && size <= kSmallestType3Size) {
        size = kDefaultType3Size;
        Count("Type3 size raised");
    }

    // 12. The run.
    auto text_run = std::make_unique<PDFTextRun>();
    text_run->matrix = matrix;
    text_run->x = full.h;
    text_run->y = full.v;
    text_run->text = text;
    text_run->font_size = pdf::FixedFromDouble(size);
    text_run->horizontal_size = pdf::FixedFromDouble(horizontal_size);
    // Horizontal 6 against size 12 gives 50; equal sizes, or size 0, give 100.
    text_run->horizontal_scale = text_run->horizontal_size == text_run->font_size || size == 0
                                     ? 100 * pdf::kFixedOne
                                     : pdf::FixedFromDouble(horizontal_size / size * 100.0);
    text_run->rotation = pdf::FixedFromDouble(rotation_degrees);
    text_run->direction = direction;
    text_run->text_matrix = full;
    text_run->font = font;
    text_run->space_width_source = pdf::FixedFromDouble(font->GetSpaceWidth() * size / 1000.0);
    double extra = 0;
    // Spacing scaled from the font size to the run's size along its line (the vertical size for
    // turned text): Tc 1 at font size 10 with horizontal size 20 gives 2. Text is not empty here,
    // so back() is valid.
    if (add_spacing && font_size != 0) {
        const double along = direction != 0 ? size : horizontal_size;
        extra = D(ts.char_spacing) * along / font_size;
        if (text.back() == u' ')
            extra += D(ts.word_spacing) * along / font_size;
    }
    text_run->gap_source = pdf::FixedFromDouble(extra);
    // A run drawn filled and stroked in one colour is a bold fill.
    text_run->render_mode =
        bold ? (render_mode >= 4 ? 4 : 0)
             : (fill && stroke ? 2 : (fill ? 0 : 1)) + (render_mode >= 4 ? 4 : 0);
    // The raw code, so that the text can be read again through the font later.
    text_run->source_text_ref = code;
    text_run->unmapped = unmapped;
    text_run->fill_colour = fill ? fill_colour : -1;
    text_run->stroke_colour = stroke ? stroke_colour : -1;
    text_run->style.colour = text_colour;
    text_run->style.drawn_filled = fill ? 1 : 0;
    text_run->style.drawn_stroked = stroke ? 1 : 0;
    text_run->style.positioned_as_graphic = as_graphic ? 1 : 0;
    text_run->style.fake_bold = bold ? 1 : 0;
    text_run->style.italic = italic ? 1 : 0;
    text_run->style.small_caps = small_caps ? 1 : 0;
    text_run->SetSourceCorners(quad);
    // The glyph box is kept as a second box, and replaces the quad for runs placed as graphics.
    if (has_glyph_box) {
        text_run->SetSecondBoxSource(glyph_box);
        if (text_run->IsPositionedAsGraphic())
            text_run->SetSourceCorners(glyph_box);
    }
    // Made once per show operation, by its first run with a set state; ignored state gives an
    // empty shared state.
    if (!ignore_state && !state.IsUnset() && shared == nullptr)
        shared = model::ShareGraphicState(state);
    text_run->SetGraphicState(ignore_state ? model::SharedGraphicState{} : shared, walk.fill_factor,
                              walk.stroke_factor);
    text_run->SetClipContainer(walk.clip);
    text_run->SetVisible(walk.visible);
    if (unmapped)
        Count(model::events::kUnmappedRun);
    text_run->UpdateLineWidth();
    return text_run;
}

}  // namespace orvel::engine
