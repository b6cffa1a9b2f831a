// What the painters of one page share: the cairo context they draw on, the
// options and report, the caches of the renderer, and the nesting count
// that bounds groups, masks, pattern cells and Type3 glyphs inside each
// other. Also the matrix helpers between the layer's 16.16 matrices and
// cairo's.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/pdf/element.h"
#include "platform/pdf/render/page_render.h"
#include "platform/pdf/render/render_colour.h"
#include "platform/pdf/render/render_fonts.h"
#include "platform/pdf/render/render_glyph_cache.h"
#include "platform/pdf/render/render_mask_cache.h"

namespace orvel::pdf::render {

// The 16.16 matrix as cairo's (same row-vector convention).
cairo_matrix_t ToCairo(const FixedMatrix& m);
// `first` applied first, then `then`.
cairo_matrix_t Then(const cairo_matrix_t& first, const cairo_matrix_t& then);
// Finite and invertible with some margin: cairo puts a context into a
// permanent error state for anything else.
bool Usable(const cairo_matrix_t& m);
// The scale a matrix applies to lengths (the larger of its two axes).
double MaxScale(const cairo_matrix_t& m);

// Which optional content the document's default configuration shows.
class OptionalContent {
public:
    OptionalContent(const CosObject& catalog, bool enabled);
    // An optional content group or membership dictionary (null: visible).
    bool Visible(const CosObject& oc) const;

private:
    bool VisibleGroup(const CosObject& group) const;
    bool enabled_;
    bool base_on_ = true;
    std::set<std::pair<int, int>> on_, off_;
};

// Saves the context's state and restores it at the end of the scope.
class CairoSave {
public:
    explicit CairoSave(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
    ~CairoSave() { cairo_restore(cr_); }
    CairoSave(const CairoSave&) = delete;
    CairoSave& operator=(const CairoSave&) = delete;

private:
    cairo_t* cr_;
};

// A cairo pattern released at the end of the scope.
class PatternRef {
public:
    PatternRef() = default;
    explicit PatternRef(cairo_pattern_t* p) : p_(p) {}
    ~PatternRef() { reset(); }
    PatternRef(PatternRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    PatternRef& operator=(PatternRef&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    cairo_pattern_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_)
            cairo_pattern_destroy(p_);
        p_ = nullptr;
    }

private:
    cairo_pattern_t* p_ = nullptr;
};

// A Type3 glyph's procedure read once: the stream, its elements, and
// whether it sets its own colours (d0) or is painted in the text's colour
// (d1).
struct Type3Glyph {
    CosObject procedure;
    ElementList content;
    bool coloured = false;
};
using Type3Cache = std::map<std::pair<const Font*, unsigned>, std::shared_ptr<const Type3Glyph>>;

struct RenderState {
    cairo_t* cr = nullptr;
    const RenderOptions* options = nullptr;
    RenderReport* report = nullptr;
    ColourConverter* colours = nullptr;
    FaceCache* faces = nullptr;
    const OptionalContent* optional = nullptr;
    Type3Cache* type3 = nullptr;
    InterpreterOptions interpreter;  // for content read while drawing
    CosObject page_resources;

    cairo_antialias_t line_antialias = CAIRO_ANTIALIAS_DEFAULT;
    cairo_font_options_t* font_options = nullptr;  // owned by the renderer
    bool smooth_text = true;
    bool smooth_images = true;
    // The pixel area drawn, for sizing offscreen surfaces.
    int device_width = 0;
    int device_height = 0;

    // Knockout groups draw each element's shape with its alpha set aside.
    bool force_opaque = false;
    // Type3 glyphs drawn as they come out on the device (null: none kept).
    DrawnGlyphCache* drawn_glyphs = nullptr;
    // Soft masks drawn for the page (null: each drawn for every shape).
    SoftMaskCache* soft_masks = nullptr;

    // Enters one more level of nesting: a group, a soft mask's group, a
    // pattern cell or a Type3 glyph procedure, named by its stream (null
    // for a group of the content). false (and counted) beyond the limit or
    // when the stream is being drawn already: content that draws itself,
    // directly or through others, ends there.
    bool Enter(const CosObject& stream = {});
    void Leave();
    // Whether `stream` is being drawn (entered and not yet left).
    bool IsOpen(const CosObject& stream) const;
    int depth() const { return static_cast<int>(open_.size()); }
    const std::vector<std::pair<int, int>>& open() const { return open_; }
    // Type3 glyphs being drawn, the one now drawn included.
    int type3_depth = 0;

private:
    // The streams entered and not yet left (object number and generation;
    // 0 for groups of the content), innermost last.
    std::vector<std::pair<int, int>> open_;
};

// Sets a pattern as the source, locked to device space whatever the
// current matrix is.
void SetDeviceSource(cairo_t* cr, cairo_pattern_t* pattern);

// The line width, caps, joins, miter limit and dashes of a graphic state,
// for strokes in the space `user` maps to device space. Width 0 is the
// thinnest line the device shows: one pixel.
void SetStrokeStyle(cairo_t* cr, const GraphicState& gs, const cairo_matrix_t& user);

// The cairo operator of a PDF blend mode name.
cairo_operator_t BlendOperator(const std::string& mode);

}  // namespace orvel::pdf::render
