// The page-image export: pages drawn into memory and written as JPEG, TIFF, PNG, BMP or GIF
// files (PageImageExport, behind PDFDocument::ExportPageImages), with the kinds and colour
// modes the callers name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/image/image.h"

namespace orvel::engine {

class PDFDocument;

// Page image kinds of ExportPageImages, with their file extensions.
enum PageImageKind : int {
    kPageImageJpeg = 0,
    kPageImageTiff = 1,
    kPageImagePng = 2,
    kPageImageBmp = 3,
    kPageImageGif = 4,
};
inline constexpr std::array<std::string_view, 5> kPageImageExtensions = {".jpg", ".tif", ".png",
                                                                         ".bmp", ".gif"};
// Colour-mode bits of JPEG page images (the low four bits are the quality level 1 to 9,
// written as quality level x 10 + 5).
inline constexpr int kJpegNoSubsampling = 0x10;
inline constexpr int kJpegOptimized = 0x20;
inline constexpr int kJpegGrayscale = 0x40;
inline constexpr int kJpegProgressive = 0x80;
// Colour modes of TIFF page images.
inline constexpr int kTiffNoCompression = 0;
inline constexpr int kTiffFax = 1;
inline constexpr int kTiffLzw = 2;

// Writes pages of a document as image files: see PDFDocument::ExportPageImages.
class PageImageExport {
public:
    explicit PageImageExport(PDFDocument& document) : document_(document) {}
    bool Export(const std::filesystem::path& folder, std::filesystem::path* out_path,
                PageImageKind kind, int page, int colour_mode, bool multi_page,
                const std::filesystem::path* file_name, bool grey, std::int64_t pixel_limit);

private:
    // One page drawn for the page images: from the document, else from a one-page copy.
    image::Image RenderPage(int page_index, int dpi, bool grey, std::int64_t pixel_limit);

    PDFDocument& document_;
};

}  // namespace orvel::engine
