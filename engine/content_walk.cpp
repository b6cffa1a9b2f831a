// The content walk: the elements of a page (paths, images, forms, marked-content
// containers, groups) become shapes and images of the page domain, with their graphic
// state, opacity factors, visibility and shared clip containers. Text goes through the
// text import (text_import.cpp), clips through the clip import (clip_import.cpp).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/page_builder.h"
#include "model/color_collector.h"
#include "model/objects/dib.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/shape_import.h"
#include "model/statistics_keys.h"
#include "platform/image/image.h"
#include "platform/pdf/error.h"
#include "platform/pdf/shading.h"

namespace orvel::engine {

using model::PDFGraphicState;
using model::PDFShape;

namespace {

// Stroke-only paths above this many points are cut into pieces of about half of it.
constexpr int kMaxStrokePoints = 8000;
// A piece is closed only when the next segment starts a sub-path and the piece already holds more
// than this many points, so sub-paths are never split; a piece can exceed it by its last sub-path,
// e.g. 3990 points followed by a sub-path of 500 gives a piece of 4490.
constexpr int kStrokePieceLimit = 3999;
// Handed to SamplesToDib together with the mask and named as the record's transparent colour
// whenever a mask is kept, so masked pixels reach the record as a colour key.
constexpr int kKeyColour = 0xFF00FF;

// Only the first pair is checked, and an array shorter than two entries counts as not inverted;
// used for 1-bit palettes, stencil masks, soft masks and /Mask planes.
bool IsDecodeInverted(const std::vector<double>& decode) {
    return decode.size() >= 2 && decode[0] == 1.0 && decode[1] == 0.0;
}

// Rows of one byte per pixel (top row first) -> bottom row first.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& plane, std::size_t row_bytes,
                              int height) {
    std::vector<uint8_t> out(plane.size());
    // Output row r takes source row height-1-r, e.g. with height 3 the rows come from 2, 1 and 0;
    // the plane must hold at least height*row_bytes bytes.
    for (int r = 0; r < height; ++r) {
        std::memcpy(out.data() + static_cast<std::size_t>(r) * row_bytes,
                    plane.data() + static_cast<std::size_t>(height - 1 - r) * row_bytes, row_bytes);
    }
    return out;
}

// The same turn in place, for a plane that is not needed upright afterwards: a large
// picture is not copied once more.
void FlipRowsInPlace(std::vector<uint8_t>& plane, std::size_t row_bytes, int height) {
    // Rows are swapped pairwise from both ends until they meet; with an odd height the middle row
    // stays put, e.g. height 5 swaps 0 with 4 and 1 with 3 and leaves 2.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        auto upper = plane.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
        auto lower = plane.begin() + static_cast<std::ptrdiff_t>(bottom * row_bytes);
        std::swap_ranges(upper, upper + static_cast<std::ptrdiff_t>(row_bytes), lower);
    }
}

// One sample per pixel of a single-component image, as an 8-bit value: samples of fewer
// bits scaled to 0..255, 16-bit samples by their high byte (PDF stores them big-endian).
std::vector<uint8_t> EightBitPlane(const pdf::ImageElement& image) {
    const int bpc = image.bits_per_component;
    std::vector<uint8_t> unpacked =
        model::UnpackSamples(image.samples(), image.width, image.height, 1, bpc);
    const std::size_t pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<uint8_t> plane(pixels);
    if (bpc == 16) {
        // Too few unpacked bytes give an empty plane, which the caller counts as an unreadable
        // soft mask.
        if (unpacked.size() < pixels * 2)
            return {};
        for (std::size_t i = 0; i < pixels; ++i)
            plane[i] = unpacked[2 * i];
        return plane;
    }
    if (unpacked.size() < pixels)
        return {};
    // Scaling with truncation: at 4 bits max is 15, so sample 7 becomes 7*255/15 = 119 and 15
    // becomes 255; at 1 bit the values are 0 and 255, and 8-bit samples stay unchanged.
    const int max = (1 << bpc) - 1;
    for (std::size_t i = 0; i < pixels; ++i) {
        plane[i] = static_cast<uint8_t>(unpacked[i] * 255 / max);
    }
    return plane;
}

// Nearest-pixel resampling of a one-byte-per-pixel plane (top row first).
std::vector<uint8_t> ResamplePlane(const std::vector<uint8_t>& plane, int width, int height,
                                   int to_width, int to_height) {
    std::vector<uint8_t> out(static_cast<std::size_t>(to_width) * to_height);
    for (int y = 0; y < to_height; ++y) {
        // Source row and column come from integer proportion: shrinking height 4 to 2 picks rows 0
        // and 2, growing 2 to 4 picks rows 0, 0, 1, 1; the 64-bit product keeps y*height from
        // overflowing on large planes.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * height / to_height);
        for (int x = 0; x < to_width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * width / to_width);
            out[static_cast<std::size_t>(y) * to_width + x] =
                plane[static_cast<std::size_t>(sy) * width + sx];
        }
    }
    return out;
}

// Copies the bytes into a heap block from the image library and returns it with its size, the form
// in which ImageRecordSource takes its DIB.
std::pair<image::HeapBytes, std::size_t> ToHeap(const std::vector<uint8_t>& bytes) {
    image::HeapBytes heap = image::AllocateHeapBytes(bytes.size());
    std::memcpy(heap.get(), bytes.data(), bytes.size());
    return {std::move(heap), bytes.size()};
}

// Colours here hold blue in bits 16-23 and red in the low byte, as OneColourRecord builds them
// from a DIB pixel, so the entry gets blue, green, red and a zero reserved byte; entries are four
// bytes each, starting right after the header.
void SetPaletteEntry(std::vector<uint8_t>& dib, int index, int colour) {
    uint8_t* entry = dib.data() + model::kDibHeaderSize + 4 * index;
    entry[0] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    entry[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
    entry[2] = static_cast<uint8_t>(colour & 0xFF);
    entry[3] = 0;
}

}  // namespace

// An all-zero element matrix counts as the identity and the walk's matrix is returned unchanged;
// otherwise both are concatenated by FixedMatrixConcat.
FixedMatrix CombineElementMatrix(const pdf::Element& element, const FixedMatrix& matrix) {
    const FixedMatrix& own = element.matrix;
    if (own.a == 0 && own.b == 0 && own.c == 0 && own.d == 0 && own.h == 0 && own.v == 0) {
        return matrix;
    }
    return pdf::FixedMatrixConcat(matrix, own);
}

void PageBuilder::AppendToPage(std::unique_ptr<model::PDFObject> object) {
    // A null object, as the builders return on failure, is skipped silently; only a failed Add is
    // counted.
    if (object && !page_.domain.Add(std::move(object))) {
        Count("object dropped: no memory");
    }
}

// Elements are handled in list order: each gets a graphic state from its own gstate, its matrix
// combined with the walk's, and a clip container, and is then dispatched by kind; exceptions are
// caught per element so one failure does not stop the rest.
void PageBuilder::ImportContent(const pdf::ElementList& content, const WalkState& walk) {
    // Cache of the last clip: consecutive elements pointing at the same pdf::Clip object share one
    // built container; the test compares pointers, so an equal clip held in another object builds
    // a new container.
    const pdf::Clip* last_clip = nullptr;
    std::shared_ptr<model::PDFClipContainer> last_container;
    for (const auto& holder : content) {
        if (!holder)
            continue;
        const pdf::Element& element = *holder;
        Meanwhile();
        try {
            PDFGraphicState state;
            // An unreadable state is counted and reset, so the element is still imported with
            // default state rather than dropped.
            try {
                state.SetFromElementState(element.gstate, &state_.colour_transforms);
            } catch (const std::exception&) {
                Count("graphic state unreadable");
                state.Reset();
            }
            CountNumbered("blend mode ", state.blend_mode);
            CountNumbered("fill colour kind ", state.fill_colour_kind);
            CountNumbered("stroke colour kind ", state.stroke_colour_kind);
            if (state.GetDashCount() > 0)
                Count("dashed element");
            // The element's content uses this combined matrix, while its clip and a shading
            // pattern below are built from walk.matrix, the space outside the element's own
            // matrix.
            const FixedMatrix matrix = CombineElementMatrix(element, walk.matrix);

            WalkState inner = walk;
            // Text output builds no clips; containers take none at this level because their
            // children are walked from the outer walk and get their own clips one by one.
            if (state_.output_mode != model::kOutputTxt &&
                element.kind() != pdf::ElementKind::kContainer && element.clip) {
                if (element.clip.get() != last_clip) {
                    bool has_text = false;
                    auto built = BuildElementClip(element, walk.matrix, walk.clip, &has_text);
                    last_clip = element.clip.get();
                    // When building fails the walk's clip is used, and that choice is cached too,
                    // so later elements with the same clip do not retry the build.
                    last_container = built ? built : walk.clip;
                }
                inner.clip = last_container;
            }

            switch (element.kind()) {
                case pdf::ElementKind::kText:
                    // With deferral on, the shared holder is passed so the element can outlive
                    // this walk; otherwise the text is imported into the page domain at once.
                    if (defer_text_)
                        ImportOrDeferText(holder, matrix, inner);
                    else
                        ImportText(&page_.domain, *element.as<pdf::TextElement>(), matrix,
                                   inner, false);
                    break;
                case pdf::ElementKind::kPath: {
                    const auto& path = *element.as<pdf::PathElement>();
                    const auto& pattern = element.gstate.fill.pattern;
                    const bool fills =
                        (path.paint_op & (pdf::kPaintFill | pdf::kPaintEvenOdd)) != 0;
                    // A filled path painted with a shading pattern becomes the shading clipped to
                    // the path, with the pattern matrix applied after walk.matrix rather than the
                    // element's matrix; a missing shading or a clip that cannot be built falls
                    // through to an ordinary path import.
                    if (fills && pattern && pattern->type() == 2) {
                        if (!pattern->shading()) {
                            Count("shading pattern unreadable");
                        } else if (auto clip = BuildPathClip(path, walk.matrix, inner.clip)) {
                            WalkState shaded = inner;
                            shaded.clip = clip;
                            ConvertShading(element,
                                           pdf::FixedMatrixConcat(walk.matrix, pattern->matrix()),
                                           shaded);
                            Count("shading pattern fill");
                            break;
                        }
                    }
                    ImportPath(path, matrix, state, inner);
                    break;
                }
                case pdf::ElementKind::kImage:
                    ImportImage(*element.as<pdf::ImageElement>(), matrix, state, inner);
                    break;
                case pdf::ElementKind::kForm:
                    ImportForm(*element.as<pdf::FormElement>(), matrix, state, inner);
                    break;
                case pdf::ElementKind::kContainer: {
                    // Containers start from the outer walk and groups from inner, so only a
                    // group's content inherits the element's clip; both reset the blend, so an
                    // enclosing form's blend does not reach nested content through them.
                    WalkState sub = walk;
                    sub.blend = model::kBlendNormal;
                    ImportContent(element.as<pdf::ContainerElement>()->content, sub);
                    break;
                }
                case pdf::ElementKind::kGroup: {
                    WalkState sub = inner;
                    sub.blend = model::kBlendNormal;
                    ImportContent(element.as<pdf::GroupElement>()->content, sub);
                    break;
                }
                case pdf::ElementKind::kShading:
                    ConvertShading(element, matrix, inner);
                    break;
                default:
                    Count("element kind skipped");
                    break;
            }
        } catch (const std::bad_alloc&) {
            // Out-of-memory is counted apart from other failures; in both cases the element is
            // skipped and the walk goes on with the next.
            Count("element dropped: no memory");
        } catch (const std::exception&) {
            Count("element failed");
        }
    }
}

std::unique_ptr<PDFShape> PageBuilder::BuildShape(const pdf::PathElement& path,
                                                  const FixedMatrix& matrix,
                                                  const PDFGraphicState& state, Fixed fill_factor,
                                                  Fixed stroke_factor, bool /*highlight*/,
                                                  int blend) {
    // Null comes back for empty path data (counted) or when ShapeFromPathElement builds nothing.
    if (path.data.empty()) {
        Count("path without data");
        return nullptr;
    }
    // The model drops white paths under Darken by the state's blend mode; here the
    // enclosing form's blend decides, so the state handed over carries it.
    PDFGraphicState used = state;
    // E.g. inside a form drawn with Darken, a path whose own mode is Normal is handed over as set
    // Darken, so the model's white-path rule applies; a path marked Darken outside such a form is
    // handed over as Normal.
    if (blend == model::kBlendDarken) {
        used.unset = false;
        used.blend_mode = model::kBlendDarken;
    } else if (used.blend_mode == model::kBlendDarken) {
        used.blend_mode = model::kBlendNormal;
    }
    // Only the low byte of paint_op is read for the fill and stroke tests.
    const int op = path.paint_op & 0xFF;
    const bool fills = (op & (pdf::kPaintFill | pdf::kPaintEvenOdd)) != 0;
    const bool strokes = (op & pdf::kPaintStroke) != 0;
    std::unique_ptr<PDFShape> shape;
    // Fill-only paths are compacted on a copy of the data, so the element itself is untouched;
    // stroked paths keep their data as drawn.
    if (fills && !strokes) {
        pdf::PathElement compact;
        compact.paint_op = path.paint_op;
        compact.data = path.data;
        CompactRectanglePath(compact.data);
        shape = model::ShapeFromPathElement(compact, matrix, used, fill_factor, stroke_factor);
    } else {
        shape = model::ShapeFromPathElement(path, matrix, used, fill_factor, stroke_factor);
    }
    if (!shape) {
        return nullptr;
    }
    // The shape keeps the element's own state.
    PDFGraphicState& own = shape->EditGraphicState();
    // The override above only steers ShapeFromPathElement; afterwards the shape's blend and unset
    // flag are restored from the element's state, and the key is taken from the uncompacted data.
    own.blend_mode = state.blend_mode;
    own.unset = state.IsUnset();
    shape->path_key = model::PathDataKey(path.data);
    return shape;
}

bool PageBuilder::ImportPath(const pdf::PathElement& path, const FixedMatrix& matrix,
                             const PDFGraphicState& state, const WalkState& walk) {
    // False when paths are switched off or no shape results; true once the shape or its pieces
    // were handed to the page.
    if (!options_.import_paths) {
        return false;
    }
    std::unique_ptr<PDFShape> shape =
        BuildShape(path, matrix, state, walk.fill_factor, walk.stroke_factor, false, walk.blend);
    if (!shape) {
        return false;
    }
    if ((shape->paint_op & model::kPaintEvenOddFill) != 0) {
        model::tQuad quad;
        // A shape that GetRectangle accepts as a rectangle is filled with the plain rule, keeping
        // any stroke bit; for a single rectangle both fill rules cover the same area.
        if (shape->GetRectangle(&quad, false)) {
            shape->paint_op = (shape->paint_op & model::kPaintStroke) | model::kPaintFill;
            Count("even-odd rectangle filled plainly");
        } else {
            Count("even-odd fill");
        }
    }
    shape->SetClipContainer(walk.clip);
    shape->SetVisible(walk.visible);
    const int points = shape->GetPointCount();
    const int subpaths = shape->GetSubpathCount();
    // The statistics keep running maxima: Count is given the difference to the stored value, e.g.
    // a stored 120 and a path of 500 points adds 380, leaving 500.
    if (points > state_.statistics.Get("largest path points")) {
        Count("largest path points", points - state_.statistics.Get("largest path points"));
    }
    if (subpaths > state_.statistics.Get("largest path sub-paths")) {
        Count("largest path sub-paths", subpaths - state_.statistics.Get("largest path sub-paths"));
    }
    // Only stroke-only shapes above kMaxStrokePoints are split; filled shapes are always appended
    // whole.
    if (points <= kMaxStrokePoints || shape->IsFilled() || !shape->IsStroked()) {
        AppendToPage(std::move(shape));
        return true;
    }
    // A long stroke-only path is cut at sub-path starts into pieces of about 4000 points.
    Count("long stroke split");
    // Each piece is a copy of the shape made by CreateCopy with true and filled segment by
    // segment; a failed copy returns false, leaving pieces already appended on the page.
    std::unique_ptr<PDFShape> piece = PDFShape::CreateCopy(shape.get(), true);
    if (!piece)
        return false;
    for (const model::tPathSegment& segment : shape->GetSegments()) {
        const bool starts = segment.op == model::kOpMoveTo || segment.op == model::kOpRect;
        // Cuts happen only where a segment starts a sub-path, so no sub-path is broken across
        // pieces.
        if (starts && piece->GetPointCount() > kStrokePieceLimit) {
            AppendToPage(std::move(piece));
            piece = PDFShape::CreateCopy(shape.get(), true);
            if (!piece)
                return false;
        }
        piece->AddSegment(segment, true);
    }
    // The last piece is appended only if it received segments.
    if (piece->GetSegmentCount() > 0) {
        AppendToPage(std::move(piece));
    }
    return true;
}

void PageBuilder::ImportImage(const pdf::ImageElement& image, const FixedMatrix& matrix,
                              const PDFGraphicState& state, const WalkState& walk) {
    if (!options_.import_images) {
        return;
    }
    AppendToPage(BuildImage(image, matrix, state, walk));
}

std::unique_ptr<model::PDFObject> PageBuilder::BuildImage(const pdf::ImageElement& image,
                                                          const FixedMatrix& matrix,
                                                          const PDFGraphicState& state,
                                                          const WalkState& walk) {
    if (image.dict.isDictionary() && !image.dict.get("Interpolate").isNull()) {
        Count("image interpolate entry");
    }
    // Only images with an object number, stencil masks excepted, get a key for sharing decoded
    // records; a stencil mask's record depends on the current fill colour, so it is decoded at
    // each use.
    const int key = (image.object_number > 0 && !image.image_mask) ? image.object_number : -1;
    std::shared_ptr<model::PDF_IMAGE_DATA> record;
    if (key != -1) {
        // Linear search through the records kept in state_; the first with the same key is reused.
        for (const auto& r : state_.image_records) {
            if (r && r->key == key) {
                record = r;
                Count("image record shared");
                break;
            }
        }
    }
    if (!record) {
        try {
            // Decoding errors are counted, with the error's text when it is a pdf::Error, and give
            // a null object, which AppendToPage skips.
            record = DecodeImage(image, state, walk, key);
        } catch (const pdf::Error& e) {
            Count("image unreadable: " + e.text());
            return nullptr;
        } catch (const std::exception&) {
            Count("image unreadable");
            return nullptr;
        }
    }
    if (!record) {
        return nullptr;
    }
    return MakeImageObject(record, image, matrix, state, walk, image.interpolate);
}

std::shared_ptr<model::PDF_IMAGE_DATA> PageBuilder::DecodeImage(const pdf::ImageElement& image,
                                                                const PDFGraphicState& state,
                                                                const WalkState& walk, int key) {
    // Three paths follow: 1-bit pictures without soft mask at full fill opacity become a paletted
    // DIB copied row by row; after the one-colour test, stencil masks become a 24-bit DIB;
    // everything else goes through colour conversion with alpha or mask planes.
    const int width = image.width;
    const int height = image.height;
    const int bpc = image.bits_per_component;
    if (width <= 0 || height <= 0) {
        Count("image without size");
        return nullptr;
    }
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        Count("image bit depth unsupported");
        return nullptr;
    }
    const int components = image.components();
    int family = 0;
    if (!image.image_mask && image.colour_space) {
        family = model::FindColorSpaceFamily(image.colour_space->familyName());
        Count(std::string("image colour space ") + image.colour_space->familyName());
    }
    // A stencil mask counts as one bit per pixel whatever components() reports.
    const int bits_per_pixel = image.image_mask ? 1 : components * bpc;
    const std::vector<uint8_t>& samples = image.samples();
    const bool inverted = IsDecodeInverted(image.decode);

    int fill = state.fill_colour;
    int transparent = -1;
    if (image.image_mask) {
        if (fill == -1) {
            Count("stencil mask without fill colour");
            return nullptr;
        }
        // The transparent colour is the opposite extreme of the fill, white unless the fill is
        // white, so it never equals the fill colour.
        transparent = fill == 0xFFFFFF ? 0x000000 : 0xFFFFFF;
    }

    model::ImageRecordSource source;
    source.key = key;
    // For HTML output the transparent colour is turned into alpha.
    source.transparent_colour_as_alpha = state_.output_mode == model::kOutputHtml;
    // MakeImageObject draws an opaque one-colour picture as a rectangle.
    source.one_colour_drawn_as_rectangle = true;
    source.encode_later = encode_images_later_;
    source.width = width;
    source.height = height;

    // Full fill opacity is required because this path builds no alpha plane.
    if (bits_per_pixel == 1 && !image.smask && walk.fill_factor == pdf::kFixedOne) {
        int stride = 0;
        std::vector<uint8_t> dib = model::CreateDib(width, height, 1, &stride);
        if (dib.empty()) {
            Count("image too large");
            return nullptr;
        }
        // Two palette entries right after the header.
        const std::size_t palette_bytes = 8;
        std::vector<uint8_t> with_palette;
        const model::DibInfo info = *model::ReadDibInfo(dib);
        if (info.colours_used < 2) {
            // CreateDib gives 1-bit bitmaps no palette: add one.
            with_palette.assign(dib.begin(), dib.begin() + model::kDibHeaderSize);
            with_palette.resize(model::kDibHeaderSize + palette_bytes, 0);
            with_palette.insert(with_palette.end(), dib.begin() + info.pixel_offset, dib.end());
            with_palette[32] = 2;  // biClrUsed
            dib.swap(with_palette);
        }
        // Sample 0 maps to the first entry and 1 to the second: black and white by default, fill
        // and transparent for a stencil mask, the colours of indexes 0 and 1 for an indexed space
        // whose lookup loads; other families keep black and white.
        int c0 = 0x000000;
        int c1 = 0xFFFFFF;
        if (image.image_mask) {
            c0 = fill;
            c1 = transparent;
        } else if (family == model::kFamilyIndexed) {
            model::PDFColorCollector collector(&state_.colour_transforms);
            if (collector.SetColorSpace(*image.colour_space)) {
                const Fixed zero[1] = {0};
                const Fixed one[1] = {pdf::kFixedOne};
                collector.ToRGB(zero, &c0);
                collector.ToRGB(one, &c1);
            }
        }
        // An inverted Decode swaps the two palette entries instead of rewriting the bits.
        if (inverted)
            std::swap(c0, c1);
        SetPaletteEntry(dib, 0, c0);
        SetPaletteEntry(dib, 1, c1);
        const std::size_t offset = model::kDibHeaderSize + palette_bytes;
        // Source rows are packed 1-bit rows, e.g. width 10 takes 2 bytes; they are copied bottom
        // row first into DIB rows of `stride` bytes, which may be wider.
        const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
        for (int r = 0; r < height; ++r) {
            std::memcpy(dib.data() + offset + static_cast<std::size_t>(r) * stride,
                        samples.data() + static_cast<std::size_t>(height - 1 - r) * row_bytes,
                        row_bytes);
        }
        auto [heap, size] = ToHeap(dib);
        source.dib = std::move(heap);
        source.dib_size = size;
        source.bits_per_pixel = 1;
        // Only a stencil mask names a transparent colour here.
        source.transparent_colour = image.image_mask ? transparent : -1;
        auto record = model::CreateImageRecord(std::move(source), &state_);
        if (!record)
            Count("image record failed");
        return record;
    }

    // The one-colour test runs before the full unpack, so a flat picture costs no conversion.
    if (auto record = OneColourRecord(image, walk, key)) {
        return record;
    }

    std::vector<uint8_t> unpacked = model::UnpackSamples(samples, width, height, components, bpc);
    if (unpacked.empty()) {
        Count("image samples short");
        return nullptr;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // A stencil mask reaches this branch only when it has a soft mask or the walk's fill opacity
    // is below one; the paletted path took the rest.
    if (image.image_mask) {
        // Painted pixels in the fill colour, the others in the transparent colour.
        int stride = 0;
        std::vector<uint8_t> dib = model::CreateDib(width, height, 24, &stride);
        if (dib.empty()) {
            Count("image too large");
            return nullptr;
        }
        const std::size_t offset = model::DibPixelOffset(dib);
        for (int r = 0; r < height; ++r) {
            uint8_t* row = dib.data() + offset + static_cast<std::size_t>(r) * stride;
            const uint8_t* src = unpacked.data() + static_cast<std::size_t>(height - 1 - r) * width;
            for (int x = 0; x < width; ++x) {
                // As in the palette path, sample 0 is painted unless the Decode is inverted.
                const bool painted = (src[x] == 0) != inverted;
                const int c = painted ? fill : transparent;
                // Pixels are written blue, green, red, the same layout as the palette entries.
                row[3 * x] = static_cast<uint8_t>((c >> 16) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(c & 0xFF);
            }
        }
        auto [heap, size] = ToHeap(dib);
        source.dib = std::move(heap);
        source.dib_size = size;
        source.transparent_colour = transparent;
        auto record = model::CreateImageRecord(std::move(source), &state_);
        if (!record)
            Count("image record failed");
        return record;
    }

    // Alpha plane from the soft mask, else a mask plane from /Mask.
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> mask;
    // A soft mask takes precedence over /Mask, which takes precedence over a colour-key array.
    if (image.smask) {
        const pdf::ImageElement& smask = *image.smask;
        const int sbpc = smask.bits_per_component;
        if (smask.width > 0 && smask.height > 0 &&
            (sbpc == 1 || sbpc == 2 || sbpc == 4 || sbpc == 8 || sbpc == 16)) {
            alpha = EightBitPlane(smask);
            if (!alpha.empty() && IsDecodeInverted(smask.decode)) {
                for (uint8_t& a : alpha)
                    a = static_cast<uint8_t>(255 - a);
            }
            // E.g. a 100x100 soft mask on a 200x200 picture is resampled so each alpha value
            // covers four pixels.
            if (!alpha.empty() && (smask.width != width || smask.height != height)) {
                Count(model::events::kSoftMaskResampled);
                alpha = ResamplePlane(alpha, smask.width, smask.height, width, height);
            }
        }
        if (alpha.empty())
            Count("soft mask unreadable");
    } else if (image.mask) {
        const pdf::ImageElement& m = *image.mask;
        // A mask image must match the picture's size exactly; otherwise it is dropped and the
        // picture stays opaque.
        if (m.width != width || m.height != height) {
            Count("mask of another size dropped");
        } else {
            std::vector<uint8_t> bits =
                model::UnpackSamples(m.samples(), width, height, 1, m.bits_per_component);
            if (bits.size() >= pixels) {
                const bool minv = IsDecodeInverted(m.decode);
                mask.resize(pixels);
                for (std::size_t i = 0; i < pixels; ++i) {
                    // In the mask plane 1 marks a pixel to hide, for /Mask images and colour keys
                    // alike.
                    mask[i] = ((bits[i] != 0) != minv) ? 1 : 0;
                }
            }
        }
    } else if (!image.colour_key.empty() &&
               image.colour_key.size() == static_cast<std::size_t>(2 * components)) {
        mask.assign(pixels, 0);
        // 16-bit components take two bytes, high first, e.g. 0x12 and 0x34 give 0x1234; keys are
        // compared with raw samples, before any Decode.
        const int step = bpc == 16 ? 2 : 1;
        for (std::size_t p = 0; p < pixels; ++p) {
            bool inside = true;
            for (int c = 0; c < components && inside; ++c) {
                const std::size_t at = (p * components + c) * step;
                const int value = bpc == 16 ? (unpacked[at] << 8) | unpacked[at + 1] : unpacked[at];
                inside = value >= image.colour_key[2 * c] && value <= image.colour_key[2 * c + 1];
            }
            mask[p] = inside ? 1 : 0;
        }
    }
    // A fill opacity below one scales alpha: at half of kFixedOne a picture without soft mask gets
    // alpha 127 everywhere, and an existing 200 becomes 100; negative factors count as zero.
    if (walk.fill_factor < pdf::kFixedOne) {
        const int factor = std::max(0, walk.fill_factor);
        if (alpha.empty()) {
            alpha.assign(pixels, static_cast<uint8_t>(255 * factor / pdf::kFixedOne));
        } else {
            for (uint8_t& a : alpha)
                a = static_cast<uint8_t>(a * factor / pdf::kFixedOne);
        }
    }
    // A mask hiding nothing and an alpha plane that is fully opaque everywhere are dropped, so the
    // record carries no transparency data it does not need.
    if (!mask.empty() && std::all_of(mask.begin(), mask.end(), [](uint8_t v) { return v == 0; })) {
        mask.clear();
    }
    if (!alpha.empty() &&
        std::all_of(alpha.begin(), alpha.end(), [](uint8_t v) { return v == 255; })) {
        alpha.clear();
    }

    model::PDFColorCollector collector(&state_.colour_transforms);
    // A usable colour space is required from here on; stencil masks and paletted pictures have
    // already returned.
    if (!image.colour_space || !collector.SetColorSpace(*image.colour_space)) {
        Count("image colour space unusable");
        return nullptr;
    }
    std::vector<Fixed> decode;
    // Decode values are passed only when there is a pair for every component; otherwise the list
    // stays empty for SamplesToDib.
    if (image.decode.size() >= static_cast<std::size_t>(2 * components)) {
        for (int i = 0; i < 2 * components; ++i) {
            decode.push_back(pdf::FixedFromDouble(image.decode[i]));
        }
    }
    // E.g. width 100 with 3 components at 16 bits gives 600 bytes per row; the resize trims
    // samples beyond the last row.
    const std::size_t row_bytes =
        static_cast<std::size_t>(width) * components * (bpc == 16 ? 2 : 1);
    if (unpacked.size() < row_bytes * height) {
        Count("image samples short");
        return nullptr;
    }
    unpacked.resize(row_bytes * height);
    // The picture's rows go bottom row first.
    FlipRowsInPlace(unpacked, row_bytes, height);
    // The mask plane is one byte per pixel, so its row length is the width.
    if (!mask.empty())
        FlipRowsInPlace(mask, width, height);
    std::vector<uint8_t> dib =
        collector.SamplesToDib(unpacked, mask, kKeyColour, width, height, bpc, decode);
    // The unpacked samples are released before the DIB is copied to the heap, lowering peak
    // memory.
    unpacked = {};
    if (dib.empty()) {
        Count("image conversion failed");
        return nullptr;
    }
    auto [heap, size] = ToHeap(dib);
    source.dib = std::move(heap);
    source.dib_size = size;
    source.bits_per_pixel = 24;
    source.transparent_colour = mask.empty() ? -1 : kKeyColour;
    if (!alpha.empty()) {
        // Alpha was built top row first and is flipped into a copy sized like the picture.
        source.mask = FlipRows(alpha, width, height);
        source.mask_width = width;
        source.mask_height = height;
    }
    auto record = model::CreateImageRecord(std::move(source), &state_);
    if (!record)
        Count("image record failed");
    return record;
}

// Null means only that the shortcut does not apply; DecodeImage then decodes normally.
std::shared_ptr<model::PDF_IMAGE_DATA> PageBuilder::OneColourRecord(const pdf::ImageElement& image,
                                                                    const WalkState& walk,
                                                                    int key) {
    // Only an opaque picture of whole-byte samples: its samples are its rows as they stand.
    const int bpc = image.bits_per_component;
    if (image.image_mask || image.smask || image.mask || !image.colour_key.empty() ||
        walk.fill_factor < pdf::kFixedOne || (bpc != 8 && bpc != 16) || !image.colour_space) {
        return nullptr;
    }
    const std::size_t pixel_bytes =
        static_cast<std::size_t>(image.components()) * static_cast<std::size_t>(bpc / 8);
    const std::size_t pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const std::vector<uint8_t>& samples = image.samples();
    // pixel_bytes is 0 when components() is 0; dividing rather than multiplying checks that the
    // samples cover every pixel.
    if (pixel_bytes == 0 || samples.size() / pixel_bytes < pixels) {
        return nullptr;
    }
    // Every pixel repeats the first when the plane equals itself shifted by one pixel.
    const std::size_t plane_bytes = pixels * pixel_bytes;
    // E.g. 3 pixels of 3 bytes compare bytes 0-5 with bytes 3-8, equal only when pixel 0 equals
    // pixel 1 and pixel 1 equals pixel 2.
    if (std::memcmp(samples.data(), samples.data() + pixel_bytes, plane_bytes - pixel_bytes) != 0) {
        return nullptr;
    }
    model::PDFColorCollector collector(&state_.colour_transforms);
    if (!collector.SetColorSpace(*image.colour_space)) {
        return nullptr;
    }
    std::vector<Fixed> decode;
    if (image.decode.size() >= static_cast<std::size_t>(2 * image.components())) {
        for (int i = 0; i < 2 * image.components(); ++i) {
            decode.push_back(pdf::FixedFromDouble(image.decode[i]));
        }
    }
    const std::span<const uint8_t> first(samples.data(), pixel_bytes);
    // The first pixel alone is converted through a 1x1 DIB to learn the colour the full conversion
    // would give.
    const std::vector<uint8_t> dib = collector.SamplesToDib(first, {}, kKeyColour, 1, 1, bpc, decode);
    if (dib.empty()) {
        return nullptr;
    }
    const uint8_t* bgr = dib.data() + model::DibPixelOffset(dib);
    // The colour is assembled from the DIB's blue, green, red bytes with red in the low byte, the
    // order SetPaletteEntry expects.
    const int colour = bgr[2] | (bgr[1] << 8) | (bgr[0] << 16);
    return model::CreateOneColourRecord(key, image.width, image.height, colour, &state_);
}

std::unique_ptr<model::PDFObject> PageBuilder::MakeImageObject(
    const std::shared_ptr<model::PDF_IMAGE_DATA>& record, const pdf::ImageElement& /*image*/,
    const FixedMatrix& matrix, const PDFGraphicState& state, const WalkState& walk,
    bool interpolate) {
    // A record whose single colour is its transparent colour would draw nothing, so no object is
    // made.
    if (record->single_colour != -1 && record->single_colour == record->transparent_colour) {
        Count("image of its transparent colour dropped");
        return nullptr;
    }
    // An unset state is passed on as no graphic state.
    const PDFGraphicState* gs = state.IsUnset() ? nullptr : &state;
    // An opaque one-colour picture is drawn as a unit square filled with its colour under the
    // image matrix, which maps that square onto the picture's place.
    if (record->single_colour != -1 && !record->transparent && record->transparent_colour == -1) {
        auto shape = std::make_unique<PDFShape>();
        shape->paint_op = model::kPaintFill;
        shape->SetGraphicState(gs, walk.fill_factor, walk.stroke_factor);
        shape->matrix = matrix;
        shape->fill_colour = record->single_colour;
        shape->stroke_colour = -1;
        shape->AddSegment(model::tPathSegment::Rect(
            {0, 0}, {pdf::kFixedOne, 0}, {pdf::kFixedOne, pdf::kFixedOne}, {0, pdf::kFixedOne}));
        shape->SetClipContainer(walk.clip);
        shape->SetVisible(walk.visible);
        Count("one-colour image as rectangle");
        return shape;
    }
    auto object = std::make_unique<model::PDFImage>();
    object->SetGraphicState(gs, walk.fill_factor, walk.stroke_factor);
    object->SetImageMatrix(matrix);
    if (interpolate)
        Count("image interpolated");
    object->interpolate = interpolate;
    // The object receives a raw pointer, so it takes its own reference on the record first.
    model::ImageRecordAddRef(record.get());
    object->SetImageRecord(record.get());
    object->SetClipContainer(walk.clip);
    object->SetVisible(walk.visible);
    return object;
}

void PageBuilder::ImportForm(const pdf::FormElement& form, const FixedMatrix& matrix,
                             const PDFGraphicState& state, const WalkState& walk) {
    // The layer gives a form's content the graphic state in force where the form was
    // drawn, its opacities included: each element's own opacity already holds the form's,
    // so the inherited factors go down unchanged (multiplying the form's in again would
    // square it).
    if (form.content_truncated) {
        Count("form not entered");
    }
    const FixedMatrix form_matrix = pdf::FixedMatrixConcat(matrix, form.form_matrix);
    // The inner walk is built from scratch: the form's matrix, the inherited opacity factors and
    // clip, and visibility off.
    WalkState inner;
    inner.matrix = form_matrix;
    inner.fill_factor = walk.fill_factor;
    inner.stroke_factor = walk.stroke_factor;
    inner.clip = walk.clip;
    inner.visible = false;
    // The form's blend, with Compatible read as Normal, is what BuildShape later receives as
    // `blend` for the paths inside.
    inner.blend = state.IsUnset() ? model::kBlendNormal : state.blend_mode;
    if (inner.blend == model::kBlendCompatible)
        inner.blend = model::kBlendNormal;
    // The bounding box becomes a clip in form space nested in the walk's clip; when it cannot be
    // built the walk's clip stays.
    if (form.bbox) {
        const pdf::FixedRect& box = *form.bbox;
        if (auto clip =
                BuildRectClip(box.left, box.bottom, box.right, box.top, form_matrix, walk.clip)) {
            inner.clip = clip;
        }
    }
    ImportContent(form.content, inner);
}

}  // namespace orvel::engine
