// Type3 glyphs: their procedures read once, drawn once for each size, turn
// and quarter-pixel position into a surface that is kept, and painted from
// there: an alpha mask in the text's fill for a glyph of one colour (d1),
// the glyph's own colours for one that sets them (d0).
#include <algorithm>
#include <cmath>

#include "platform/pdf/content_lexer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf::render {

namespace {

// Whether a glyph procedure starts with d0 (it sets its own colours).
bool SetsOwnColours(const CosObject& proc) {
    try {
        const std::vector<std::uint8_t> data = DecodeStream(proc);
        ContentLexer lexer(data);
        for (int i = 0; i < 64; ++i) {
            ContentToken token = lexer.Next();
            if (token.type == ContentToken::Type::kEnd)
                break;
            if (token.type == ContentToken::Type::kOperator)
                return token.keyword == "d0";
        }
    } catch (const Error&) {
    }
    return false;
}

// A glyph is drawn into a recording as far as this many pixels from its
// origin and at least this far: whatever a glyph paints beyond the page's
// own size from where it stands never shows. A glyph that reaches the edge
// is drawn each time instead, so nothing of it is cut.
constexpr double kMinReach = 256;

}  // namespace

std::shared_ptr<const Type3Glyph> TextPainter::Type3(const std::shared_ptr<const Font>& font,
                                                     CharCode code) {
    const std::pair<const Font*, unsigned> key{font.get(), code.value};
    auto it = s_.type3->find(key);
    if (it != s_.type3->end())
        return it->second;
    std::shared_ptr<Type3Glyph> glyph;
    const std::string& name = font->glyphNames()[code.value & 0xFF];
    const CosObject proc = font->dict().get("CharProcs").get(name);
    if (!name.empty() && proc.isStream()) {
        glyph = std::make_shared<Type3Glyph>();
        CosObject resources = font->dict().get("Resources");
        if (!resources.isDictionary())
            resources = s_.page_resources;
        glyph->procedure = proc;
        glyph->content = InterpretGlyphProcedure(proc, resources, s_.interpreter);
        glyph->coloured = SetsOwnColours(proc);
    }
    (*s_.type3)[key] = glyph;
    return glyph;
}

void TextPainter::DrawType3(const TextRun& run, const cairo_matrix_t& user,
                            const cairo_matrix_t& base, double alpha) {
    const auto& fm = run.font->fontMatrix();
    cairo_matrix_t font_matrix;
    cairo_matrix_init(&font_matrix, fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]);
    for (const TextChar& ch : run.chars) {
        const std::shared_ptr<const Type3Glyph> glyph = Type3(run.font, ch.code);
        if (!glyph) {
            ++s_.report->missing_glyphs;
            continue;
        }
        const cairo_matrix_t glyph_base = Then(font_matrix, Then(ToCairo(ch.text_matrix), user));
        if (!Usable(glyph_base))
            continue;
        // Knockout groups draw shapes opaque: those are drawn each time.
        const bool keep = s_.drawn_glyphs && !s_.force_opaque;
        const GlyphPlacement place =
            PlaceGlyph(run.font->objectNumber(), glyph->procedure.objectNumber(),
                       glyph->procedure.generation(), glyph_base);
        const DrawnGlyph* drawn = keep ? s_.drawn_glyphs->Find(place.key) : nullptr;
        if (drawn && !drawn->drawnEachTime()) {
            PaintKept(*drawn, *glyph, run, place, base, alpha);
            continue;
        }
        if (s_.type3_depth >= s_.options->max_type3_nesting) {
            ++s_.report->skipped_nesting;
            continue;
        }
        if (!s_.Enter(glyph->procedure))
            continue;
        ++s_.type3_depth;
        ++s_.report->type3_glyphs_drawn;
        if (keep && !drawn)
            drawn = s_.drawn_glyphs->Add(place.key, DrawGlyph(*glyph, place));
        if (drawn && !drawn->drawnEachTime())
            PaintKept(*drawn, *glyph, run, place, base, alpha);
        else
            DrawGlyphDirect(*glyph, run, glyph_base, base, alpha);
        --s_.type3_depth;
        s_.Leave();
    }
}

std::unique_ptr<DrawnGlyph> TextPainter::DrawGlyph(const Type3Glyph& glyph,
                                                   const GlyphPlacement& place) {
    const double reach = std::max(
        {kMinReach, static_cast<double>(s_.device_width), static_cast<double>(s_.device_height)});
    const cairo_rectangle_t area{-reach, -reach, 2 * reach, 2 * reach};
    const cairo_content_t content =
        glyph.coloured ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_ALPHA;
    cairo_surface_t* recording = cairo_recording_surface_create(content, &area);
    cairo_t* cr = cairo_create(recording);
    cairo_t* saved = s_.cr;
    s_.cr = cr;
    try {
        content_.Draw(glyph.content, place.local);
    } catch (const std::exception&) {
        ++s_.report->failed_elements;
    }
    s_.cr = saved;
    cairo_destroy(cr);

    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    std::unique_ptr<DrawnGlyph> drawn;
    if (!(w > 0) || !(h > 0)) {
        drawn = std::make_unique<DrawnGlyph>();  // draws nothing
    } else if (x <= -reach + 1 || y <= -reach + 1 || x + w >= reach - 1 || y + h >= reach - 1) {
        drawn = DrawnGlyph::EachTime();
    } else {
        // A pixel more on each side for the smoothing of edges.
        const int ix = static_cast<int>(std::floor(x)) - 1;
        const int iy = static_cast<int>(std::floor(y)) - 1;
        const int iw = static_cast<int>(std::ceil(x + w)) + 1 - ix;
        const int ih = static_cast<int>(std::ceil(y + h)) + 1 - iy;
        if (!DrawnGlyphCache::Drawable(iw, ih)) {
            drawn = DrawnGlyph::EachTime();
        } else {
            cairo_surface_t* pixels = cairo_image_surface_create(
                glyph.coloured ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8, iw, ih);
            cairo_surface_set_device_offset(pixels, -ix, -iy);
            cairo_t* replay = cairo_create(pixels);
            cairo_set_source_surface(replay, recording, 0, 0);
            cairo_paint(replay);
            cairo_destroy(replay);
            cairo_surface_flush(pixels);
            if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(pixels);
                drawn = DrawnGlyph::EachTime();
            } else {
                cairo_surface_set_device_offset(pixels, 0, 0);
                drawn = std::make_unique<DrawnGlyph>(pixels, ix, iy);
            }
        }
    }
    cairo_surface_destroy(recording);
    return drawn;
}

void TextPainter::PaintKept(const DrawnGlyph& drawn, const Type3Glyph& glyph, const TextRun& run,
                            const GlyphPlacement& place, const cairo_matrix_t& base, double alpha) {
    if (!drawn.surface())
        return;
    cairo_t* cr = s_.cr;
    CairoSave save(cr);
    cairo_identity_matrix(cr);
    const double x = place.pixel_x + drawn.x(), y = place.pixel_y + drawn.y();
    if (glyph.coloured) {
        cairo_set_source_surface(cr, drawn.surface(), x, y);
        cairo_paint(cr);
    } else if (patterns_.SetSource(run.gstate.fill, alpha, base)) {
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, drawn.surface(), x, y);
    }
}

void TextPainter::DrawGlyphDirect(const Type3Glyph& glyph, const TextRun& run,
                                  const cairo_matrix_t& glyph_base, const cairo_matrix_t& base,
                                  double alpha) {
    if (glyph.coloured) {
        content_.Draw(glyph.content, glyph_base);
        return;
    }
    // Drawn as a shape, painted in the text's fill colour.
    cairo_t* cr = s_.cr;
    cairo_push_group(cr);
    content_.Draw(glyph.content, glyph_base);
    cairo_identity_matrix(cr);
    PatternRef shape(cairo_pop_group(cr));
    CairoSave save(cr);
    if (patterns_.SetSource(run.gstate.fill, alpha, base)) {
        cairo_identity_matrix(cr);
        cairo_mask(cr, shape.get());
    }
}

}  // namespace orvel::pdf::render
