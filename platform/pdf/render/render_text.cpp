// Text: each run's glyphs in its face, filled, stroked or both as the
// render mode says (Type3 glyphs: render_type3.cpp).
#include <cmath>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"

namespace orvel::pdf::render {

namespace {

bool Fills(int mode) {
    return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}
bool Strokes(int mode) {
    return mode == 1 || mode == 2 || mode == 5 || mode == 6;
}

// The largest glyph drawn, in device pixels to the em along either axis. FreeType keeps a
// size's pixels per em in 16 bits and refuses larger sizes; cairo then leaves the scaled font
// it was making unfreed. No page image is near this size.
constexpr double kMaxGlyphPixelsPerEm = 32767;

}  // namespace

bool TextPainter::Glyphs(const TextRun& run, std::vector<cairo_glyph_t>* glyphs) {
    glyphs->clear();
    GlyphFace* face = s_.faces->Get(run.font);
    if (!face) {
        s_.report->missing_glyphs += static_cast<int>(run.chars.size());
        return false;
    }
    const FixedMatrix& t = run.chars.front().text_matrix;
    // Glyph space has y up, cairo's font space y down.
    cairo_matrix_t font_matrix;
    cairo_matrix_init(&font_matrix, FixedToDouble(t.a), FixedToDouble(t.b), -FixedToDouble(t.c),
                      -FixedToDouble(t.d), 0, 0);
    if (!Usable(font_matrix))
        return false;
    cairo_t* cr = s_.cr;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &font_matrix, &ctm);
    if (!Usable(device) || MaxScale(device) > kMaxGlyphPixelsPerEm) {
        s_.report->missing_glyphs += static_cast<int>(run.chars.size());
        return false;
    }
    cairo_set_font_face(cr, face->cairoFace());
    cairo_set_font_matrix(cr, &font_matrix);
    cairo_set_font_options(cr, s_.font_options);
    glyphs->reserve(run.chars.size());
    for (const TextChar& ch : run.chars) {
        const std::optional<unsigned> g = face->Glyph(ch.code);
        if (!g) {
            ++s_.report->missing_glyphs;
            continue;
        }
        glyphs->push_back(
            {*g, FixedToDouble(ch.text_matrix.h), FixedToDouble(ch.text_matrix.v)});
    }
    return !glyphs->empty();
}

void TextPainter::Draw(const TextElement& text, const cairo_matrix_t& user,
                       const cairo_matrix_t& base, double fill_alpha, double stroke_alpha) {
    cairo_t* cr = s_.cr;
    std::vector<cairo_glyph_t> glyphs;
    for (const TextRun& run : text.runs) {
        const int mode = run.state.render_mode;
        if (run.chars.empty() || !(Fills(mode) || Strokes(mode)))
            continue;
        if (!run.font) {
            s_.report->missing_glyphs += static_cast<int>(run.chars.size());
            continue;
        }
        if (run.font->isType3()) {
            if (Fills(mode))
                DrawType3(run, user, base, fill_alpha);
            continue;
        }
        CairoSave save(cr);
        cairo_set_matrix(cr, &user);
        if (!Glyphs(run, &glyphs))
            continue;
        const int n = static_cast<int>(glyphs.size());
        if (Fills(mode) && patterns_.SetSource(run.gstate.fill, fill_alpha, base))
            cairo_show_glyphs(cr, glyphs.data(), n);
        if (Strokes(mode) && patterns_.SetSource(run.gstate.stroke, stroke_alpha, base)) {
            SetStrokeStyle(cr, run.gstate, user);
            cairo_new_path(cr);
            cairo_glyph_path(cr, glyphs.data(), n);
            cairo_stroke(cr);
        }
    }
}

void TextPainter::AddClipPath(const TextElement& text, const cairo_matrix_t& user) {
    std::vector<cairo_glyph_t> glyphs;
    for (const TextRun& run : text.runs) {
        if (run.chars.empty() || !run.font || run.font->isType3())
            continue;
        cairo_set_matrix(s_.cr, &user);
        if (Glyphs(run, &glyphs))
            cairo_glyph_path(s_.cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
}

}  // namespace orvel::pdf::render
