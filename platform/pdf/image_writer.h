// Image XObjects made from samples, for new content (Helper's bitmaps and
// the rasteriser's pages). Place one with an ImageElement whose `xobject` is
// the result and whose matrix maps the unit square onto the page (row 0 of
// the samples lands on the square's top edge, y = 1):
//
//   CosObject im = CreateImage(*doc, raster, &alpha);
//   ImageElement e;
//   e.xobject = im;
//   e.matrix = FixedMatrix{w, 0, 0, h, x, y};
//   writer.add(e);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"

namespace orvel::pdf {

// 8-bit samples, rows without padding, top row first.
struct RasterImage {
    int width = 0;
    int height = 0;
    int components = 3;  // 1: DeviceGray, 3: DeviceRGB
    std::vector<std::uint8_t> samples;  // width x height x components bytes
};

struct ImageOptions {
    // One alpha byte per pixel (0 transparent .. 255 opaque), same rows:
    // written as a DeviceGray soft mask (/SMask). Empty: no mask.
    std::vector<std::uint8_t> soft_mask;
    std::string intent;  // /Intent, e.g. "RelativeColorimetric"; empty: none
    bool interpolate = false;
};

// A Flate-compressed image. Throws Error(kBadObject) for a size that does not
// match the samples (or the mask), or a component count other than 1 and 3.
CosObject CreateImage(Document& doc, const RasterImage& image, const ImageOptions& options = {});

// A JPEG image stored as it is (DCTDecode); width, height and components
// must be those of the JPEG data (not checked against it).
CosObject CreateJpegImage(Document& doc, std::string jpeg, int width, int height, int components,
                          const ImageOptions& options = {});

}  // namespace orvel::pdf
