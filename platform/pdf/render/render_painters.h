// The painters of one page, each for one kind of content, over the shared
// RenderState:
//   ContentPainter  walks the element tree: paths, clips, forms, groups,
//                   marked content, blend modes and soft masks;
//   TextPainter     text runs through FreeType faces, Type3 glyphs;
//   ImagePainter    images, stencil masks and their masks;
//   PatternPainter  colours as cairo sources: solid colours, shadings,
//                   tiling patterns; the sh operator.
#pragma once

#include <cairo.h>

#include <optional>

#include "platform/pdf/element.h"
#include "platform/pdf/render/render_state.h"

namespace orvel::pdf::render {

class ContentPainter;

class PatternPainter {
public:
    PatternPainter(RenderState& state, ContentPainter& content) : s_(state), content_(content) {}

    // Makes `colour` the source with `alpha`. `base` maps the space of the
    // content being drawn (a pattern's parent space) to device space. false
    // when there is nothing to paint with (an unusable pattern).
    bool SetSource(const Colour& colour, double alpha, const cairo_matrix_t& base);

    // The sh operator: the shading over the current clip; `user` maps the
    // shading's space to device space.
    void PaintShading(const Shading& shading, const cairo_matrix_t& user, double alpha);

private:
    // The shading as a cairo pattern whose matrix takes device space to the
    // shading's space (`to_device` maps the shading's space to device).
    PatternRef ShadingPattern(const Shading& shading, const cairo_matrix_t& to_device,
                              bool with_background);
    PatternRef Sampled(const Shading& shading, const cairo_matrix_t& to_device);
    PatternRef Gradient(const Shading& shading, const cairo_matrix_t& to_device);
    PatternRef Mesh(const Shading& shading, const cairo_matrix_t& to_device);
    PatternRef Tiling(const Pattern& pattern, const Colour& colour, const cairo_matrix_t& base);
    PatternRef TilingRepeat(const Pattern& pattern, const Colour& colour,
                            const cairo_matrix_t& base);
    // Draws the pattern's cell at the offsets (i XStep, j YStep) for i in
    // i0..i1 and j in j0..j1 into `cr`, whose space `base` maps pattern
    // space to, then colours an uncoloured pattern's shapes.
    void DrawTiles(cairo_t* cr, const Pattern& pattern, const Colour& colour,
                   const cairo_matrix_t& base, double i0, double i1, double j0, double j1);
    void Colourise(cairo_t* cr, const Pattern& pattern, const Colour& colour);

    RenderState& s_;
    ContentPainter& content_;
};

class ImagePainter {
public:
    ImagePainter(RenderState& state, PatternPainter& patterns) : s_(state), patterns_(patterns) {}

    // Draws the image into the unit square of `user` (element space to
    // device), `base` being the enclosing content's matrix (for the pattern
    // of a stencil mask).
    void Draw(const ImageElement& image, const cairo_matrix_t& user, const cairo_matrix_t& base,
              double alpha);

private:
    cairo_filter_t Filter(const ImageElement& image, const cairo_matrix_t& user) const;
    RenderState& s_;
    PatternPainter& patterns_;
};

class TextPainter {
public:
    TextPainter(RenderState& state, ContentPainter& content, PatternPainter& patterns)
        : s_(state), content_(content), patterns_(patterns) {}

    void Draw(const TextElement& text, const cairo_matrix_t& user, const cairo_matrix_t& base,
              double fill_alpha, double stroke_alpha);
    // Adds the glyph outlines of a clipping text entry to the current path.
    void AddClipPath(const TextElement& text, const cairo_matrix_t& user);

private:
    // Sets the run's face and font matrix and lists its glyphs in user
    // space; false when the run cannot be drawn.
    bool Glyphs(const TextRun& run, std::vector<cairo_glyph_t>* glyphs);
    // Type3 glyphs: each drawn once for its size and kept (DrawnGlyphCache),
    // or drawn each time when it cannot be kept.
    void DrawType3(const TextRun& run, const cairo_matrix_t& user, const cairo_matrix_t& base,
                   double alpha);
    std::shared_ptr<const Type3Glyph> Type3(const std::shared_ptr<const Font>& font,
                                            CharCode code);
    // The glyph's procedure drawn into a surface of its own, to keep.
    std::unique_ptr<DrawnGlyph> DrawGlyph(const Type3Glyph& glyph, const GlyphPlacement& place);
    // The glyph's procedure drawn onto the page (a glyph that shows nothing
    // of its own colours is painted in the text's fill).
    void DrawGlyphDirect(const Type3Glyph& glyph, const TextRun& run,
                         const cairo_matrix_t& glyph_base, const cairo_matrix_t& base,
                         double alpha);
    void PaintKept(const DrawnGlyph& drawn, const Type3Glyph& glyph, const TextRun& run,
                   const GlyphPlacement& place, const cairo_matrix_t& base, double alpha);

    RenderState& s_;
    ContentPainter& content_;
    PatternPainter& patterns_;
};

class ContentPainter {
public:
    explicit ContentPainter(RenderState& state);

    // Draws a list whose space maps to device space by `base`. Elements
    // whose ExtGState is `group_ext` inherited it from a transparency group
    // and draw with the initial alpha, blend mode and soft mask, since the
    // group as a whole was composited with them.
    void Draw(const ElementList& list, const cairo_matrix_t& base, const CosObject& group_ext = {});

    // The content of a form stream read with its resources (and the page's
    // when it has none).
    ElementList ReadForm(const CosObject& form);

    PatternPainter& patterns() { return patterns_; }
    RenderState& state() { return s_; }

private:
    void DrawElement(const Element& e, const cairo_matrix_t& base, const CosObject& group_ext,
                     bool knockout);
    void DrawPlain(const Element& e, const cairo_matrix_t& base, const ExtGraphicState& ext,
                   const CosObject& group_ext);
    void DrawPath(const PathElement& path, const cairo_matrix_t& base,
                  const ExtGraphicState& ext);
    void DrawForm(const FormElement& form, const cairo_matrix_t& base, const ExtGraphicState& ext,
                  const CosObject& group_ext);
    void DrawGroupContent(const ElementList& content, const TransparencyGroup& group,
                          const cairo_matrix_t& base, const ExtGraphicState& ext,
                          const CosObject& ext_dict);
    void ApplyClip(const Clip& clip, const cairo_matrix_t& base);
    // A clip of many sub-paths or glyphs: its coverage is drawn once into a
    // mask over its box, and each element under it is painted through that.
    bool CostlyClip(const Clip& clip) const;
    // Past the run of elements from `first` on that share its clip.
    static std::size_t RunEnd(const ElementList& list, std::size_t first);
    bool Groupable(const ElementList& list, std::size_t first, std::size_t end,
                   const CosObject& group_ext, int depth) const;
    void DrawUnderCostlyClip(const ElementList& list, std::size_t first, std::size_t end,
                             const Clip& clip, const cairo_matrix_t& base,
                             const CosObject& group_ext);
    // A box of whole device pixels.
    struct DeviceBox {
        int x = 0, y = 0, width = 0, height = 0;
        bool Empty() const { return width <= 0 || height <= 0; }
        DeviceBox Within(const DeviceBox& o) const;
        // Clips to the box (the matrix left as the identity).
        void Clip(cairo_t* c) const;
    };
    // The device box a path element can draw in (others: none).
    std::optional<DeviceBox> ElementBox(const Element& e, const cairo_matrix_t& base);
    // Clips to the device box of the clip's paths; false when it has no area.
    bool ClipBox(const Clip& clip, const cairo_matrix_t& base);
    // The luminosity or alpha mask of an ExtGState's /SMask in device space.
    PatternRef SoftMask(const ExtGraphicState& ext, const cairo_matrix_t& base);
    // The mask's group drawn over `area` into a new A8 surface (null when
    // the area is above the offscreen limit).
    cairo_surface_t* DrawSoftMask(const CosObject& smask, const cairo_matrix_t& mask_base,
                                  const PixelArea& area);

    RenderState& s_;
    PatternPainter patterns_;
    ImagePainter images_;
    TextPainter text_;
};

// Draws the normal appearances of the page's annotations that show on the
// screen (neither invisible, hidden nor kept from view; pop-ups only while
// open) over what `painter` drew; `base` maps the page's default user space
// to device space. Annotations without a normal appearance get one made for
// the common kinds, with field fonts from `form_resources` (/AcroForm /DR).
void DrawAnnotations(const Page& page, const CosObject& form_resources, ContentPainter& painter,
                     const cairo_matrix_t& base);

// Adds the path data of a path element to cairo's current path.
void AddPath(cairo_t* cr, const std::vector<std::int32_t>& data);

}  // namespace orvel::pdf::render
