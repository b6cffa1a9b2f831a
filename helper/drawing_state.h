// What the drawing records keep in the playback context between records of one page: the
// path bracket, the PATINVERT pair that marks a mask brush, and the raster records waiting
// to be merged and drawn (image bands).
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "helper/xform.h"
#include "platform/image/image.h"

namespace orvel::helper {

using COLORREF = uint32_t;

// A rectangle in device units; the empty one (left = top = max, right = bottom = min) is
// what records without bounds pass.
struct DeviceBounds {
    int32_t left = std::numeric_limits<int32_t>::max();
    int32_t top = std::numeric_limits<int32_t>::max();
    int32_t right = std::numeric_limits<int32_t>::min();
    int32_t bottom = std::numeric_limits<int32_t>::min();
};

struct MaskPair {
    bool active = false;
    DeviceBounds bounds;
    COLORREF brushColor = 0;
};

// One raster drawing waiting for the next non-raster record. The bitmap is 24-bit (or
// 1-bit for the AND image of a transparency triple), rows bottom-up; the mask holds one
// alpha byte per bitmap pixel in the same row order (empty: none).
struct EMFImageBand {
    image::Image dib;  // invalid: consumed by a merge
    int sourceBits = 24;
    std::vector<uint8_t> mask;
    int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    int32_t dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
    XForm srcTransform;
    int64_t transparentColour = -1;
    uint32_t rasterOp = 0xCC0020;
};

struct DrawingState {
    bool pathBracket = false;
    MaskPair maskPair;
    std::vector<EMFImageBand> bands;
};

}  // namespace orvel::helper
