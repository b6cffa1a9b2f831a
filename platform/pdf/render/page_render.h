// Drawing pages into memory: a page, or any rectangle of it, drawn at a
// resolution or through any matrix into the pixel area of the caller's
// bitmap, on cairo, from the element tree of the content interpreter.
//
//   Instance instance;
//   auto doc = Document::Open(path);
//   Page page = doc->page(0);
//   FixedMatrix device = PageDeviceMatrix(page, 150);
//   RenderLayout layout = MeasurePage(page, device, RenderColour::kRGB);
//   std::vector<std::uint8_t> pixels(layout.bytes(), 255);   // the caller's white
//   PageRenderer renderer(*doc);
//   RenderReport report = renderer.Render(page, device, layout.target(pixels.data()));
//
// The bitmap: rows of `stride` bytes (MeasurePage pads them to 4 bytes),
// row 0 at the top, pixels R G B (kRGB) or one grey byte (kGray), 8 bits.
// The page is composited over what the buffer holds, so the caller's fill
// stays under the page wherever the page draws nothing.
//
// Damaged or hostile content never makes Render fail: what cannot be drawn
// is left out and counted in the report. Render throws Error only for a
// target it cannot draw into (kRange) or one above the pixel limit (kLimit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/font.h"
#include "platform/pdf/interpreter.h"

namespace orvel::pdf {

enum class RenderColour {
    kRGB,   // DeviceRGB: 3 bytes per pixel, red first
    kGray,  // DeviceGray: 1 byte per pixel
};

// Smoothing (anti-aliasing) switches, combined as bits.
inline constexpr int kSmoothText = 1;
inline constexpr int kSmoothLineArt = 2;
inline constexpr int kSmoothImages = 4;
inline constexpr int kSmoothAll = kSmoothText | kSmoothLineArt | kSmoothImages;

// The caller's bitmap. The renderer writes only inside width x height.
struct RenderTarget {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    RenderColour colour = RenderColour::kRGB;
};

// The answer of the size query.
struct RenderLayout {
    int width = 0;  // 0 when the page maps to less than one pixel
    int height = 0;
    std::size_t stride = 0;  // width x bytes per pixel, padded to 4 bytes
    RenderColour colour = RenderColour::kRGB;

    std::size_t bytes() const { return stride * static_cast<std::size_t>(height); }
    bool empty() const { return width <= 0 || height <= 0; }
    RenderTarget target(std::uint8_t* pixels) const {
        return {pixels, width, height, stride, colour};
    }
};

// The default nesting limits of RenderOptions.
inline constexpr int kMaxNesting = 24;
inline constexpr int kMaxType3Nesting = 3;

struct RenderOptions {
    int smoothing = kSmoothAll;
    // Optional content drawn as the document's default configuration
    // says (groups that are off are left out). false draws everything.
    bool optional_content = true;
    // The normal appearances of the page's annotations drawn over its
    // content, as viewers show the page (those flagged invisible, hidden or
    // not to be viewed, and closed pop-ups, are left out). Off: the content
    // alone.
    bool annotations = false;
    // Limits against hostile input, each with its reason:
    // A target above this many pixels is refused before anything is drawn
    // (0: no limit but the built-in one of kMaxPixels).
    std::size_t max_pixels = 0;
    // Groups, soft masks, pattern cells and Type3 glyphs inside each other:
    // real files nest a few levels, hostile ones nest without end. (A
    // pattern, mask or glyph inside itself is never drawn again, at any
    // depth.)
    int max_nesting = kMaxNesting;
    // Type3 glyphs drawn inside Type3 glyphs: real fonts draw paths and
    // images; a glyph that shows text in another Type3 font is rare and
    // multiplies the work by the glyphs it shows at every level.
    int max_type3_nesting = kMaxType3Nesting;
    // Pixels of one tiling pattern cell or one offscreen mask: a cell drawn
    // at device resolution may be as large as a page, never larger.
    std::size_t max_offscreen_pixels = std::size_t{1} << 25;
    // Patches and triangles of one mesh shading.
    std::size_t max_mesh_patches = 1 << 20;
    // Type3 glyphs drawn once for each size, turn and quarter-pixel position
    // and painted from there (false: every character runs its procedure).
    bool keep_type3_glyphs = true;
    // A soft mask drawn once and kept for the page, for every shape painted
    // through it (false: its group is drawn again for each shape, over the
    // shape's clip). The pixels are the same.
    bool keep_soft_masks = true;
    // Shapes under a clip of many sub-paths or glyphs drawn together into one
    // picture within the clip's box and painted through the clip once, rather
    // than each through the whole clip (a page clipped by thousands of squares
    // took a minute so). Only the grey of the clip's edges differs.
    bool clip_runs_drawn_once = true;
    // A JPEG image drawn at half its pixels or fewer is decoded at 1/2, 1/4 or 1/8 of its
    // size by libjpeg's scaled decoding rather than whole and then thinned, as viewers do:
    // the pixels differ slightly from a whole decode's, the work by up to 64 times.
    bool reduced_jpeg_decoding = false;
    // The interpreter's options (its limits and font cache) for the page
    // content, forms, pattern cells, soft mask groups and Type3 glyphs.
    InterpreterOptions interpreter;
};

// Above this no bitmap is drawn whatever the caller allows: 2^28 pixels
// (16384 x 16384) are 768 MB of RGB, far beyond any page at 600 dpi.
inline constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// What was left out, for logs and tests.
struct RenderReport {
    InterpretReport content;     // what the interpreter skipped (all content drawn)
    int failed_elements = 0;     // elements that failed while drawn (bad image data, ...)
    int missing_glyphs = 0;      // characters without a face or glyph
    int skipped_nesting = 0;     // groups, masks, cells, glyphs beyond the nesting limits
                                 // or inside themselves
    int skipped_oversized = 0;   // offscreen surfaces or meshes beyond their limits
    int hidden_optional = 0;     // optional content left out because it is off
    // Work done: Type3 glyph procedures run (characters painted from glyphs
    // kept in the renderer are not counted).
    int type3_glyphs_drawn = 0;
    // Soft mask groups drawn (shapes painted through masks kept for the page
    // are not counted).
    int soft_masks_drawn = 0;
    // JPEG images drawn from a reduced decode (reduced_jpeg_decoding).
    int images_decoded_reduced = 0;
    // Runs of elements under a clip of many sub-paths or glyphs drawn together
    // into one picture within the clip's box, painted through the clip once.
    int clipped_runs_drawn_once = 0;

    // True when everything the content asked for was drawn (hidden optional
    // content counts as drawn).
    bool complete() const {
        return content.total() == 0 && failed_elements == 0 && missing_glyphs == 0 &&
               skipped_nesting == 0 && skipped_oversized == 0;
    }
};

// The matrix from the page's default user space to pixels: the page's
// flipped matrix (rotation applied, origin at the top-left corner of the
// crop box, y down), then a uniform scale of dpi / 72, then `extra` when
// given.
FixedMatrix PageDeviceMatrix(const Page& page, double dpi, const FixedMatrix* extra = nullptr);

// The size query: the crop box mapped through `device`, each coordinate
// truncated toward zero, gives the bitmap's width and height.
RenderLayout MeasurePage(const Page& page, const FixedMatrix& device,
                         RenderColour colour = RenderColour::kRGB);

// Draws the pages of one document. Keeps the document's faces, fonts and
// colour transforms between pages; for the thread that owns the document.
class PageRenderer {
public:
    explicit PageRenderer(const Document& document, RenderOptions options = {});
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Draws the page through `device` (default user space -> pixels of the
    // target; pixel (0, 0) is the target's top-left corner), clipped to the
    // crop box. Throws Error(kRange) for a target without pixels, with a
    // stride too short for its width, or Error(kLimit) above the pixel limit.
    RenderReport Render(const Page& page, const FixedMatrix& device, const RenderTarget& target);

    const RenderOptions& options() const { return options_; }

private:
    struct Impl;
    RenderOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::pdf
