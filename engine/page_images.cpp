// Page-image export: pages drawn into memory and written as JPEG, TIFF, PNG, BMP or GIF
// files, one per page or one multi-page TIFF for the range.
#include "engine/page_images.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "engine/pdf_document.h"
#include "engine/quantizer.h"
#include "platform/image/codec.h"
#include "platform/pdf/document.h"

namespace orvel::engine {

namespace {

// Resolutions tried, best first, when the caller limits the pixels of a page.
constexpr std::array<int, 5> kLimitedResolutions = {300, 200, 150, 96, 72};
// A page image measures at most this many inches: a larger page gets a lower resolution
// written into its file.
constexpr int kMaxPageInches = 22;
constexpr int kGifColours = 256;
// A drawn page compresses almost as well at this level as at libpng's default (6) in less
// than half the time: a poster page at 150 dpi spent more time in the compressor than in
// being drawn.
constexpr int kPagePngCompression = 4;
constexpr int kGifColourBits = 7;

// The JPEG option bits of the colour mode in the imaging kit's numbering.
image::JpegOptions JpegOptionsFor(int colour_mode) {
    const int level = colour_mode & 0x0F;
    unsigned flags = 0;
    if (colour_mode & kJpegNoSubsampling)
        flags |= 0x2000;
    if (colour_mode & kJpegGrayscale)
        flags |= 0x4;
    if (colour_mode & kJpegOptimized)
        flags |= 0x8;
    if (colour_mode & kJpegProgressive)
        flags |= 0x10;
    return image::JpegOptions::FromFlags(std::clamp(level * 10 + 5, 1, 100), flags);
}

image::TiffCompression TiffCompressionFor(int colour_mode) {
    switch (colour_mode) {
        case kTiffNoCompression:
            return image::TiffCompression::kNone;
        case kTiffFax:
            return image::TiffCompression::kCcittG4;
        default:
            return image::TiffCompression::kLzw;
    }
}

image::Format FormatFor(PageImageKind kind) {
    switch (kind) {
        case kPageImageJpeg:
            return image::Format::kJpeg;
        case kPageImageTiff:
            return image::Format::kTiff;
        case kPageImagePng:
            return image::Format::kPng;
        case kPageImageBmp:
            return image::Format::kBmp;
        case kPageImageGif:
            return image::Format::kGif;
    }
    return image::Format::kUnknown;
}

// Reduces the picture's colours as the file kind wants them: fax TIFF to black and white
// with error diffusion; a black-and-white page to 1 bit (JPEG: 8-bit grey), any other grey
// page to 8-bit grey; colour pages stay 24-bit.
void ReduceColours(image::Image& picture, PageImageKind kind, int colour_mode) {
    if (kind == kPageImageTiff && colour_mode == kTiffFax) {
        picture.DecreaseBpp(1, true);
        return;
    }
    bool black_and_white = false;
    if (!picture.IsGrey(&black_and_white))
        return;
    if (black_and_white && kind != kPageImageJpeg)
        picture.DecreaseBpp(1, false);
    else if (picture.BitsPerPixel() != 8 || !picture.IsPaletteGrey())
        picture.GrayScale();
}

// The resolution written into the file: a page larger than kMaxPageInches at `dpi` is
// given the resolution at which it measures kMaxPageInches.
int WrittenResolution(const image::Image& picture, int dpi) {
    const int larger = std::max(picture.Width(), picture.Height());
    if (larger > kMaxPageInches * dpi)
        return std::max(1, larger / kMaxPageInches);
    return dpi;
}

std::string PageFileName(const std::string& base, int page_number, PageImageKind kind) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04d", page_number);
    return base + number + std::string(kPageImageExtensions[std::size_t(kind)]);
}

// The page image file's colours reduced and its resolution set, then encoded.
std::vector<uint8_t> EncodePageImage(image::Image& picture, PageImageKind kind, int colour_mode,
                                     int dpi) {
    ReduceColours(picture, kind, colour_mode);
    const int written = WrittenResolution(picture, dpi);
    picture.SetDpi(written, written);
    switch (kind) {
        case kPageImageJpeg:
            return image::Encode(picture, image::Format::kJpeg,
                                 image::EncodeOptions::Jpeg(JpegOptionsFor(colour_mode)));
        case kPageImageTiff:
            return image::Encode(picture, image::Format::kTiff,
                                 image::EncodeOptions::Tiff(TiffCompressionFor(colour_mode)));
        case kPageImageGif:
            if (picture.BitsPerPixel() > 8) {
                CQuantizer quantizer(kGifColours, kGifColourBits);
                if (quantizer.ProcessImage(picture.PackedDib())) {
                    std::vector<image::RgbQuad> palette(quantizer.GetColorCount());
                    quantizer.SetColorTable(palette.data());
                    picture.DecreaseBpp(8, false, palette);
                }
            }
            return image::Encode(picture, image::Format::kGif);
        case kPageImagePng:
            return image::Encode(picture, image::Format::kPng,
                                 image::EncodeOptions::Png(kPagePngCompression));
        default:
            return image::Encode(picture, FormatFor(kind));
    }
}

}  // namespace

image::Image PageImageExport::RenderPage(int page_index, int dpi, bool grey,
                                         std::int64_t pixel_limit) {
    PDFDocument& doc = document_;
    const bool smooth = doc.GetSmoothRendering();
    // The page as viewers show it, with its annotations.
    image::Image picture = doc.RenderPageToMemory(*doc.GetPdf(), page_index, nullptr, dpi, smooth,
                                                  grey, pixel_limit,
                                                  doc.GetPageImageAnnotations(), true);
    if (picture.IsValid())
        return picture;
    // A second attempt from a copy of the page alone.
    std::unique_ptr<pdf::Document> one =
        doc.CreateOnePageDocument(page_index, true, true, true, false);
    if (one == nullptr)
        return picture;
    return doc.RenderPageToMemory(*one, 0, nullptr, dpi, smooth, grey, pixel_limit, false, true);
}

bool PDFDocument::ExportPageImages(const std::filesystem::path& folder,
                                   std::filesystem::path* out_path, PageImageKind kind, int page,
                                   int colour_mode, bool multi_page,
                                   const std::filesystem::path* file_name, bool grey,
                                   std::int64_t pixel_limit) {
    return PageImageExport(*this).Export(folder, out_path, kind, page, colour_mode, multi_page,
                                         file_name, grey, pixel_limit);
}

bool PageImageExport::Export(const std::filesystem::path& folder,
                             std::filesystem::path* out_path, PageImageKind kind, int page,
                             int colour_mode, bool multi_page,
                             const std::filesystem::path* file_name, bool grey,
                             std::int64_t pixel_limit) {
    PDFDocument& doc = document_;
    const int page_count = doc.GetPageCount();
    const int resolution = doc.GetExportResolution();
    doc.SetLastError({});
    const auto fail = [&doc](std::string why) {
        doc.SetLastError(std::move(why));
        doc.Count("page images not written");
        return false;
    };
    if (!doc.IsOpen() || page_count <= 0)
        return fail("no document with pages is open");
    if (out_path == nullptr)
        return fail("no place for the output path");
    if (kind < kPageImageJpeg || kind > kPageImageGif)
        return fail("unknown image kind " + std::to_string(int(kind)));
    if (page < -1 || page >= page_count)
        return fail("page " + std::to_string(page + 1) + " is past the end of the document (" +
                    std::to_string(page_count) + " pages)");
    out_path->clear();
    const int first = page < 0 ? 0 : page;
    const int last = page < 0 ? page_count - 1 : page;
    const int n = last - first + 1;
    if (!doc.ReportProgress(0, n, 0))
        return fail("stopped");

    if (kind == kPageImageTiff && multi_page) {
        const std::filesystem::path target =
            file_name != nullptr ? *file_name : folder / (doc.GetBaseName() + ".tif");
        std::vector<image::Image> pages;
        pages.reserve(std::size_t(n));
        for (int p = first; p <= last; ++p) {
            image::Image picture = RenderPage(p, resolution, grey, pixel_limit);
            // A page missing from the file would pass unnoticed: the export fails instead.
            if (!picture.IsValid())
                return fail("page " + std::to_string(p + 1) + " could not be drawn");
            try {
                ReduceColours(picture, kind, colour_mode);
                const int written = WrittenResolution(picture, resolution);
                picture.SetDpi(written, written);
            } catch (const std::exception& e) {
                return fail("page " + std::to_string(p + 1) + " could not be prepared: " +
                            e.what());
            }
            pages.push_back(std::move(picture));
            if (!doc.ReportProgress(p - first + 1, n, 0))
                return fail("stopped");
        }
        try {
            std::vector<const image::Image*> list;
            for (const image::Image& picture : pages)
                list.push_back(&picture);
            const std::vector<uint8_t> bytes =
                image::EncodeMultiPageTiff(list, TiffCompressionFor(colour_mode));
            pages.clear();
            image::WriteFileAtomically(target, bytes);
        } catch (const std::exception& e) {
            return fail(target.string() + " could not be written: " + e.what());
        }
        if (file_name == nullptr)
            *out_path = target;
        return true;
    }

    for (int p = first; p <= last; ++p) {
        const std::filesystem::path target =
            file_name != nullptr ? *file_name : folder / PageFileName(doc.GetBaseName(), p + 1, kind);
        if (p == first)
            *out_path = target;
        image::Image picture;
        int dpi = resolution;
        if (pixel_limit > 0) {
            for (const int candidate : kLimitedResolutions) {
                picture = RenderPage(p, candidate, grey, pixel_limit);
                if (picture.IsValid()) {
                    dpi = candidate;
                    break;
                }
            }
        } else {
            picture = RenderPage(p, dpi, grey, 0);
        }
        if (!picture.IsValid())
            return fail("page " + std::to_string(p + 1) + " could not be drawn");
        try {
            const std::vector<uint8_t> bytes = EncodePageImage(picture, kind, colour_mode, dpi);
            picture = image::Image();
            image::WriteFileAtomically(target, bytes);
        } catch (const std::exception& e) {
            return fail(target.string() + " could not be written: " + e.what());
        }
        if (!doc.ReportProgress(p - first + 1, n, 0))
            return fail("stopped");
    }
    return true;
}

}  // namespace orvel::engine
