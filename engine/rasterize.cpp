// Drawing pages into memory: the one-page documents holding a filtered copy of a page, the
// page renderer shared by the complex-page picture and the page-image export, and the
// complex-page picture itself.
#include <cstring>
#include <exception>

#include "engine/content_filter.h"
#include "engine/pdf_document.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/statistics_keys.h"
#include "platform/pdf/document.h"
#include "platform/pdf/page_copy.h"
#include "platform/pdf/render/page_render.h"

namespace orvel::engine {

namespace {

// Grey output is 8-bit with a palette of 256 four-byte entries, i.e. 1024 bytes after the header.
constexpr std::size_t kGreyPaletteBytes = 256 * 4;

// A turn of the page model's space (y up) as the same turn in device space (y down).
FixedMatrix ToDeviceSpace(const FixedMatrix& m) {
    // Only b and c change sign because the y axis flips, and the translation is dropped: a quarter
    // turn {0, 1, -1, 0} becomes {0, -1, 1, 0}.
    return FixedMatrix{m.a, -m.b, -m.c, m.d, 0, 0};
}

}  // namespace

// When every kind of content is kept, the filter stays default-constructed and the page is copied
// as it is; otherwise the filter keeps only the chosen elements. A throwing copy is counted and
// gives false.
bool PDFDocument::CopyPageInto(pdf::Document& dest, int after, const pdf::Document& source,
                               int source_page, bool keep_paths, bool keep_images,
                               bool keep_text, bool rotated_text_only) {
    const ContentFilterFlags flags{keep_paths, keep_images, keep_text, rotated_text_only};
    pdf::PageContentFilter filter;
    if (!flags.KeepsEverything()) {
        // Text orientation is judged in the space of the last page walk (y up).
        const FixedMatrix matrix = page_->matrix;
        // flags and matrix are captured by value, so the filter does not depend on page_ after
        // this call.
        filter = [flags, matrix](const pdf::ElementList& content) {
            pdf::ElementList kept;
            CopyContentFiltered(content, kept, matrix, flags);
            return kept;
        };
    }
    try {
        pdf::CopyPageInto(dest, after, source, source_page, filter);
        return true;
    } catch (const std::exception&) {
        Count("page copy failed");
        return false;
    }
}

// Gives null for a missing document, an index outside 0 to page_count_ - 1, a document that cannot
// be created, or a failed copy; the page goes into the new, empty document with -1 as the position
// argument.
std::unique_ptr<pdf::Document> PDFDocument::CreateOnePageDocument(int page_index, bool keep_paths,
                                                                  bool keep_images, bool keep_text,
                                                                  bool rotated_text_only) {
    if (doc_ == nullptr || page_index < 0 || page_index >= page_count_)
        return nullptr;
    std::unique_ptr<pdf::Document> one;
    try {
        // The name is one-based: index 0 gives "page 1".
        one = pdf::Document::New("page " + std::to_string(page_index + 1));
    } catch (const std::exception&) {
        Count("one-page document not created");
        return nullptr;
    }
    if (!CopyPageInto(*one, -1, *doc_, page_index, keep_paths, keep_images, keep_text,
                      rotated_text_only))
        return nullptr;
    return one;
}

// Every failure gives an empty Image and counts its cause: a bad page index or a dpi of zero or
// less, an empty layout, too many pixels, or a throw while drawing.
image::Image PDFDocument::RenderPageToMemory(const pdf::Document& doc, int page_index,
                                             const FixedMatrix* matrix, int dpi, bool smooth,
                                             bool grey, std::int64_t pixel_limit,
                                             bool annotations, bool reduced_jpegs) {
    if (page_index < 0 || page_index >= doc.pageCount() || dpi <= 0) {
        Count("render: no such page");
        return {};
    }
    try {
        const pdf::Page page = doc.page(page_index);
        pdf::FixedMatrix device = pdf::PageDeviceMatrix(page, dpi, matrix);
        // Whatever the turn, the crop box's corner nearest the origin goes to pixel (0, 0):
        // a quarter turn alone would put the page beside the bitmap and draw nothing.
        const pdf::FixedRect box = pdf::FixedMatrixTransformRect(device, page.cropBox());
        device.h -= box.left;
        device.v -= box.bottom;
        const pdf::RenderColour colour = grey ? pdf::RenderColour::kGray : pdf::RenderColour::kRGB;
        const pdf::RenderLayout layout = pdf::MeasurePage(page, device, colour);
        if (layout.empty()) {
            Count(model::events::kRenderEmptyPageArea);
            return {};
        }
        // Computed in 64 bits because the product can exceed int: 50000 × 50000 is 2.5 billion. A
        // pixel_limit of zero or less leaves only pdf::kMaxPixels in force.
        const std::int64_t pixels = std::int64_t(layout.width) * layout.height;
        if ((pixel_limit > 0 && pixels > pixel_limit) ||
            std::uint64_t(pixels) > pdf::kMaxPixels) {
            Count(model::events::kRenderPixelLimitExceeded);
            return {};
        }
        // A top-down packed DIB whose rows the renderer fills directly: the DIB's rows and the
        // renderer's are both padded to 4 bytes.
        const std::size_t palette = grey ? kGreyPaletteBytes : 0;
        const std::size_t offset = image::BitmapInfoHeader::kSize + palette;
        const std::size_t size = offset + layout.bytes();
        image::HeapBytes dib = image::AllocateHeapBytes(size);
        image::BitmapInfoHeader header;
        header.width = layout.width;
        // A negative height marks a top-down DIB, whose first row in memory is the top of the
        // page.
        header.height = -layout.height;
        header.bitCount = grey ? 8 : 24;
        header.sizeImage = std::uint32_t(layout.bytes());
        header.clrUsed = grey ? 256 : 0;
        header.Write(dib.get());
        // Grey palette entry i holds i in its blue, green and red bytes, so each pixel value is
        // its own grey level.
        for (std::size_t i = 0; i < palette / 4; ++i) {
            std::uint8_t* entry = dib.get() + image::BitmapInfoHeader::kSize + 4 * i;
            entry[0] = entry[1] = entry[2] = std::uint8_t(i);
        }
        std::uint8_t* bits = dib.get() + offset;
        // The pixels start white, so whatever the renderer does not paint stays white.
        std::memset(bits, 255, layout.bytes());

        pdf::RenderOptions options;
        options.smoothing = smooth ? pdf::kSmoothAll : 0;
        options.annotations = annotations;
        options.reduced_jpeg_decoding = reduced_jpegs;
        // Only the document's own renderer is kept, in renderer_, and it is replaced whenever any
        // of the three options differs; any other document gets a renderer for this call only.
        if (&doc == doc_.get()) {
            if (renderer_ == nullptr || renderer_->options().smoothing != options.smoothing ||
                renderer_->options().annotations != options.annotations ||
                renderer_->options().reduced_jpeg_decoding != options.reduced_jpeg_decoding)
                renderer_ = std::make_unique<pdf::PageRenderer>(doc, options);
            renderer_->Render(page, device, layout.target(bits));
        } else {
            pdf::PageRenderer renderer(doc, options);
            renderer.Render(page, device, layout.target(bits));
        }
        if (!grey) {
            // Red first from the renderer, blue first in a DIB.
            for (int y = 0; y < layout.height; ++y) {
                std::uint8_t* p = bits + std::size_t(y) * layout.stride;
                for (int x = 0; x < layout.width; ++x, p += 3)
                    std::swap(p[0], p[2]);
            }
        }
        // The image takes over the DIB buffer together with its full size, header and palette
        // included.
        image::Image picture = image::Image::AttachDib(std::move(dib), size);
        picture.SetDpi(dpi, dpi);
        return picture;
    } catch (const std::exception&) {
        Count("render: drawing failed");
        return {};
    }
}

// Gives null when the media box option is set, when there is no document or page, or when any step
// fails. Paths and images are kept as the options say, text only when graphics_only is set, and
// rotated text only in HTML output; the copy is drawn in RGB with no pixel limit and its DIB
// becomes a new image record.
std::unique_ptr<model::PDFImage> PDFDocument::RasterizePage(int page_index, int /*width*/,
                                                           int /*height*/,
                                                           const FixedMatrix& rotation, int dpi,
                                                           bool graphics_only) {
    if (options_.use_media_box || doc_ == nullptr || page_count_ <= 0)
        return nullptr;
    const bool html = state_.output_mode == model::kOutputHtml;
    std::unique_ptr<pdf::Document> one =
        CreateOnePageDocument(page_index, options_.import_paths, options_.import_images,
                              graphics_only, html);
    if (one == nullptr)
        return nullptr;
    const FixedMatrix device_turn = ToDeviceSpace(rotation);
    image::Image picture =
        RenderPageToMemory(*one, 0, &device_turn, dpi, smooth_rendering_, false, 0);
    // The one-page document is freed as soon as the picture exists.
    one.reset();
    if (!picture.IsValid())
        return nullptr;
    try {
        const std::span<const std::uint8_t> packed = picture.PackedDib();
        model::ImageRecordSource source;
        source.key = -1;
        source.dib = image::AllocateHeapBytes(packed.size());
        std::memcpy(source.dib.get(), packed.data(), packed.size());
        source.dib_size = packed.size();
        source.width = picture.Width();
        source.height = picture.Height();
        source.bits_per_pixel = 24;
        source.dpi = dpi;
        // The picture is dropped once its bytes are in source, so only the record's copy remains.
        picture = image::Image();
        std::shared_ptr<model::PDF_IMAGE_DATA> record =
            model::CreateImageRecord(std::move(source), &state_);
        if (record == nullptr)
            return nullptr;
        auto image = std::make_unique<model::PDFImage>();
        image->page_raster = true;
        model::ImageRecordAddRef(record.get());
        image->SetImageRecord(record.get());
        Count(model::events::kPageDrawnAsOnePicture);
        return image;
    } catch (const std::exception&) {
        Count("page picture not made");
        return nullptr;
    }
}

}  // namespace orvel::engine
