// Pages drawn by our renderer and by poppler's pdftoppm, as rasters that
// can be compared pixel by pixel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pdf/render/page_render.h"

namespace orvel::test {

struct Raster {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 RGB, 1 grey
    std::vector<std::uint8_t> pixels;  // rows packed, no padding

    std::uint8_t at(int x, int y, int c = 0) const {
        return pixels[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
    // Share of pixels that are not white.
    double inkShare() const;
};

// A PPM (P6) or PGM (P5) file; empty on failure.
Raster ReadPnm(const std::filesystem::path& path);

// A page drawn by our renderer at `dpi` on white, padding removed.
Raster DrawPage(const std::filesystem::path& pdf, int page, double dpi,
                pdf::RenderColour colour = pdf::RenderColour::kRGB,
                int smoothing = pdf::kSmoothAll, pdf::RenderReport* report = nullptr);

// The same page drawn by pdftoppm (its crop box, as we draw it); empty
// when it fails.
Raster PopplerPage(const std::filesystem::path& pdf, int page, double dpi, bool gray = false);

struct Difference {
    double mean = 0;         // mean absolute difference of all channels, 0 .. 255
    double far_share = 0;    // share of pixels with a channel off by more than 96
    int size_mismatch = 0;   // largest difference of width or height in pixels
};

// Compared over the area both cover.
Difference Compare(const Raster& a, const Raster& b);
std::string Describe(const Difference& d);

}  // namespace orvel::test
