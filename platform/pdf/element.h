// The element tree of page content: what the content interpreter
// (interpreter.h) makes of a page, a form XObject or a Type3 glyph
// procedure. The engine walks it the way a page description walk goes:
// element by element, descending into forms, marked-content containers
// and groups.
//
// Coordinates: every element carries its matrix (the current transformation
// matrix when it was drawn) from element space to the space of the content
// that holds it; the element's own geometry (path points, text quads, the
// image's unit square) is in element space. The content of a form starts
// again with the identity matrix and no clip, and with the graphic state in
// force where the form was drawn (colours, line style, text state), as PDF
// draws it; the form element's matrix does not include the form's /Matrix.
//
// Clips: a clip is an immutable list of clip paths and clip text. Elements
// drawn under the same clip share the same Clip object (compare pointers),
// also across q/Q pairs that restore it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/cmap.h"
#include "platform/pdf/colour_space.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/font.h"
#include "platform/pdf/shading.h"

namespace orvel::pdf {

enum class ElementKind {
    kPath,
    kText,
    kImage,
    kForm,
    kContainer,   // marked content (BMC/BDC ... EMC)
    kGroup,       // a transparency group (see GroupElement)
    kShading,     // the sh operator
    kPostScript,  // PS operator and PostScript XObjects: the engine skips them
};

const char* ElementKindName(ElementKind kind);

// ---- Graphic state -------------------------------------------------------

struct Colour {
    std::shared_ptr<const ColourSpace> space;  // never null in a state
    // The components as 16.16 values (as many as the space has; Indexed
    // gives the index). A colour has at most ColourSpace::kMaxComponents.
    std::vector<Fixed> values;
    // Pattern colours: the pattern and its resource name.
    std::shared_ptr<const Pattern> pattern;
    std::string pattern_name;
};

// The ExtGState values the engine reads.
struct ExtGraphicState {
    Fixed fill_opacity = kFixedOne;     // ca
    Fixed stroke_opacity = kFixedOne;   // CA
    bool overprint_fill = false;        // op (defaults to OP)
    bool overprint_stroke = false;      // OP
    int overprint_mode = 0;             // OPM
    std::string blend_mode = "Normal";  // BM (the first known name of an array)
    CosObject soft_mask;                // SMask dictionary; null for /None
    // The current transformation matrix when the soft mask was set: the
    // mask's group is drawn through it (same space as element matrices).
    FixedMatrix soft_mask_matrix;
    bool alpha_is_shape = false;        // AIS
    // The last ExtGState dictionary applied (null when none).
    CosObject dict;
};

inline constexpr int kMaxDashEntries = 11;

struct GraphicState {
    Colour fill;
    Colour stroke;
    Fixed line_width = kFixedOne;
    Fixed miter_limit = 10 * kFixedOne;
    Fixed flatness = 0;
    int line_cap = 0;
    int line_join = 0;
    // Dash array (at most kMaxDashEntries entries; longer arrays are cut)
    // and phase; empty = solid.
    std::vector<Fixed> dashes;
    Fixed dash_phase = 0;
    std::string rendering_intent = "RelativeColorimetric";
    ExtGraphicState ext;

    GraphicState();
};

// ---- Elements -------------------------------------------------------------

struct Clip;

class Element {
public:
    virtual ~Element() = default;
    ElementKind kind() const { return kind_; }

    // The element as its class, or null for another kind:
    //   if (auto* path = e->as<PathElement>()) ...
    template <typename T>
    const T* as() const {
        return kind_ == T::kKind ? static_cast<const T*>(this) : nullptr;
    }
    template <typename T>
    T* as() {
        return kind_ == T::kKind ? static_cast<T*>(this) : nullptr;
    }

    FixedMatrix matrix;                // element space -> enclosing content space
    GraphicState gstate;               // as it was when the element was drawn
    std::shared_ptr<const Clip> clip;  // null: no clip

protected:
    explicit Element(ElementKind kind) : kind_(kind) {}

private:
    ElementKind kind_;
};

using ElementList = std::vector<std::shared_ptr<Element>>;

// Path op codes of the path data (each followed by its 16.16 operands).
enum PathOp : std::int32_t {
    kPathMoveTo = 0,    // x y
    kPathLineTo = 1,    // x y
    kPathCurveTo = 2,   // x1 y1 x2 y2 x3 y3
    kPathCurveToV = 3,  // x2 y2 x3 y3 (first control point = current point)
    kPathCurveToY = 4,  // x1 y1 x3 y3 (second control point = end point)
    kPathRect = 5,      // x y w h
    kPathClosePath = 6,
};

// Paint operation bits.
inline constexpr int kPaintStroke = 1;
inline constexpr int kPaintFill = 2;
inline constexpr int kPaintEvenOdd = 4;  // even-odd fill (without kPaintFill)

class PathElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kPath;
    PathElement() : Element(ElementKind::kPath) {}
    int paint_op = 0;
    // Op codes and operands as 32-bit values, in the order drawn.
    std::vector<std::int32_t> data;

    // The data as bytes, each value little-endian (the layout whose CRC-32
    // identifies a shape).
    std::vector<std::uint8_t> bytes() const;
    std::uint32_t crc32() const;
};

struct TextState {
    Fixed char_spacing = 0;                    // Tc
    Fixed word_spacing = 0;                    // Tw
    Fixed horizontal_scale = 100 * kFixedOne;  // Tz, percent
    Fixed leading = 0;                         // TL
    Fixed font_size = 0;                       // Tf
    int render_mode = 0;                       // Tr
    Fixed rise = 0;                            // Ts
    bool knockout = true;                      // TK
};

struct TextChar {
    CharCode code;      // value and byte count
    std::string bytes;  // the code's bytes as shown
    // The character's text matrix: the text matrix at the character
    // combined with font size, horizontal scaling and rise, so that
    // matrix x text matrix maps unscaled text space to the content's space.
    FixedMatrix text_matrix;
    // Advance in unscaled text space (1.0 = one font size): the glyph width
    // plus character spacing and, after a one-byte space, word spacing,
    // divided by the font size. TJ offsets are not included. Vertical
    // writing (Type0 with WMode 1): the downward advance, as a positive value.
    Fixed advance = 0;
    // Corners in element space: top-left, top-right, bottom-right,
    // bottom-left of the box from descent to ascent over the advance.
    // Vertical writing: the glyph's box hanging from its vertical origin,
    // its width wide and its vertical advance tall.
    std::array<FixedPoint, 4> quad{};
};

struct TextRun {
    std::shared_ptr<const Font> font;  // null only for a font that could not be read
    std::string font_resource;         // the resource name of Tf
    TextState state;
    GraphicState gstate;
    std::vector<TextChar> chars;
};

// One BT ... ET text object cut into runs: a run is what one show operator
// (Tj, ', ", TJ) draws; runs never change font, text state or colour.
class TextElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kText;
    TextElement() : Element(ElementKind::kText) {}
    std::vector<TextRun> runs;
};

class ImageElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kImage;
    // Limit on the samples of one image (and of its masks).
    static constexpr std::size_t kMaxSampleBytes = std::size_t{512} << 20;
    // Short data is padded with blank rows up to the image's size (a truncated image keeps
    // what it has), but an image of more than kMaxPaddedWithoutData bytes must bring at
    // least 1 / kMaxPaddingFactor of them: a few bytes declaring a picture of hundreds of
    // megabytes are damage, and blank megabytes would only be cleared, drawn and dropped.
    static constexpr std::size_t kMaxPaddedWithoutData = std::size_t{16} << 20;
    static constexpr std::size_t kMaxPaddingFactor = 1024;

    ImageElement() : Element(ElementKind::kImage) {}

    CosObject xobject;      // the image stream; null for an inline image
    CosObject dict;         // its dictionary (inline images: abbreviations expanded)
    int object_number = 0;  // 0 for inline and direct images
    std::string resource_name;
    int width = 0;
    int height = 0;
    int bits_per_component = 0;  // 1 for image masks
    bool image_mask = false;
    std::vector<double> decode;  // empty when absent
    bool interpolate = false;
    std::shared_ptr<const ColourSpace> colour_space;  // null for image masks
    std::string intent;                               // /Intent; empty when absent
    // /SMask (an image of its own) and /Mask as a stencil image or as a
    // colour-key array (2 x components integers).
    std::shared_ptr<ImageElement> smask;
    std::shared_ptr<ImageElement> mask;
    std::vector<int> colour_key;

    int components() const { return image_mask || !colour_space ? 1 : colour_space->components(); }
    // Bytes of one row of samples: rows start on byte boundaries.
    std::size_t rowBytes() const;
    // The samples through every filter, rows byte-aligned, most significant
    // bit first, cut or padded with zeros to rowBytes() x height. Decoded on
    // the first call. Throws Error when the data cannot be decoded.
    const std::vector<std::uint8_t>& samples() const;
    // How many bytes of samples() the data itself held; the rest is padding.
    // Decodes the samples when they are not yet.
    std::size_t decodedBytes() const;

    // For the layer's own code: samples decoded elsewhere, cut or padded to
    // rowBytes() x height as samples() would.
    void SetDecodedSamples(std::vector<std::uint8_t> data);

    // Inline images keep their (still encoded) data here.
    std::vector<std::uint8_t> inline_data;

    // For an image stream whose data is a JPEG (DCTDecode its last filter) of 8-bit samples:
    // the same image with its JPEG decoded at 1/`denominator` (2, 4 or 8) of its size in each
    // direction, every side ceil(side / denominator); its masks, colour space and attributes
    // are this image's, and its samples are decoded already. Made on the first call for a
    // denominator and kept. Null for any other image, or when the JPEG's own size differs
    // from the dictionary's or it cannot be decoded (samples() then decodes it whole).
    std::shared_ptr<const ImageElement> reduced(int denominator) const;

private:
    mutable std::optional<std::vector<std::uint8_t>> samples_;
    mutable std::size_t decoded_bytes_ = 0;
    mutable std::shared_ptr<const ImageElement> reduced_;
    mutable int reduced_denominator_ = 0;  // of reduced_; -1 when none can be made
};

struct TransparencyGroup {
    CosObject dict;                                   // the /Group dictionary
    std::shared_ptr<const ColourSpace> colour_space;  // /CS; null when absent
    bool isolated = false;
    bool knockout = false;
};

class FormElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kForm;
    FormElement() : Element(ElementKind::kForm) {}
    CosObject xobject;
    std::string resource_name;
    FixedMatrix form_matrix;  // /Matrix (identity when missing or unreadable)
    std::optional<FixedRect> bbox;
    std::optional<TransparencyGroup> group;  // /Group /S /Transparency
    // The form's content, interpreted in form space (see the file comment).
    // Empty when the form nests too deeply or calls itself.
    ElementList content;
    bool content_truncated = false;  // depth limit or recursion hit
};

class ContainerElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kContainer;
    ContainerElement() : Element(ElementKind::kContainer) {}
    std::string tag;
    CosObject properties;         // BDC's dictionary (named ones resolved); null for BMC
    std::string properties_name;  // the resource name when given by name
    ElementList content;
};

// A group of elements with a transparency group: the content of a soft mask
// or any caller-made grouping. The interpreter makes form elements for form
// XObjects (with their group) and gives this kind to callers that need it.
class GroupElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kGroup;
    GroupElement() : Element(ElementKind::kGroup) {}
    TransparencyGroup group;
    ElementList content;
};

class ShadingElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kShading;
    ShadingElement() : Element(ElementKind::kShading) {}
    std::shared_ptr<const Shading> shading;
    std::string resource_name;
};

class PostScriptElement : public Element {
public:
    static constexpr ElementKind kKind = ElementKind::kPostScript;
    PostScriptElement() : Element(ElementKind::kPostScript) {}
};

// An entry of a clip: a path (paint_op kPaintFill or kPaintEvenOdd) or
// text drawn in a clipping render mode, each with its own matrix.
struct Clip {
    std::vector<std::shared_ptr<const Element>> entries;
};

// ---- Dump -----------------------------------------------------------------

struct DumpOptions {
    bool graphic_state = false;  // colours, widths, ExtGState
    bool characters = true;      // per-character codes and advances
    bool quads = false;          // per-character quads
    bool path_ops = true;        // the path data decoded
};

// A readable listing of the tree, one element per line, nested content
// indented. Clips are numbered in order of first appearance ("clip #1");
// the entries of a clip are listed where it first appears.
std::string DumpElements(const ElementList& elements, const DumpOptions& options = {});

// Fixed value as a short decimal ("1", "0.5", "-12.25").
std::string FormatFixed(Fixed value);
std::string FormatMatrix(const FixedMatrix& m);

}  // namespace orvel::pdf
