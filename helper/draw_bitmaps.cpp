/*
 * Turns the bitmap records of an EMF playback into PDF image elements or filled paths. Each
 * handler unpacks its DIB through MakeRecordDib and wraps it, with the source and destination
 * rectangles, in an EMFImageBand. DrawBitmap then usually queues the band in ctx.drawing().bands.
 * FlushImageBands drains that queue once a record that is not a raster record arrives. Before
 * drawing, it folds an XOR, AND, XOR triple at one destination into one masked copy and stacks
 * vertically adjoining strips into one image. DrawBandNow then picks, by raster operation, between
 * filling the destination, drawing the image (complemented for inverting operations) and logging.
 */
#include "helper/draw_bitmaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "helper/draw_paths.h"
#include "helper/gdi_geometry.h"
#include "helper/helper_log.h"
#include "platform/image/codec.h"
#include "platform/pdf/element.h"
#include "platform/pdf/image_writer.h"

namespace orvel::helper {
namespace {

// Complete 24-bit raster operation codes; they are compared with rasterOp & 0xFFFFFF, since the
// high byte of a record's operation carries flags such as those DrawBandNow names in its log.
constexpr uint32_t kSrcCopy = 0xCC0020, kNotSrcCopy = 0x330008, kSrcInvert = 0x660046,
                   kSrcAnd = 0x8800C6, kPatInvert = 0x5A0049, kDstInvert = 0x550009,
                   kBlackness = 0x000042, kWhiteness = 0xFF0062, kPatCopy = 0xF00021,
                   kDstAndPattern = 0xA000C9, kDstUnchanged = 0xAA0029;
// At this many pixels or more an image is stored as JPEG (quality 80), below it lossless.
constexpr int64_t kJpegFromPixels = 65536;
constexpr int kJpegQuality = 80;

// A DIB whose record carries less than 1/kShortDibMinShare of its rows' bytes (fewer scans
// than its height) is refused when it has more than kShortDibFreePixels pixels: its white
// rows would cost time and memory out of all proportion to the record (a damaged spool of
// 2 KB declared a picture of 16 million by 4 pixels with one row's start in it).
constexpr int64_t kShortDibFreePixels = int64_t{1} << 20;
constexpr size_t kShortDibMinShare = 16;

// Bytes in one DIB row, padded to whole 32-bit words: width 10 at 24 bits gives (240 + 31) / 32 =
// 8 words, 32 bytes. The width is 64-bit so width * bits cannot overflow.
size_t RowStride(int64_t width, int bits) { return size_t((width * bits + 31) / 32) * 4; }

// Logs the reason in one fixed form and yields the empty result MakeRecordDib returns.
std::optional<RecordDib> Refuse(const char* why) {
    WriteHelperLog("Bitmap skipped: %s.\n", why);
    return std::nullopt;
}

// Raster operations whose source term is inverted (the image is drawn complemented).
bool IsInvertedRop(uint32_t rop) {
    // A plain linear search of a fixed list; DrawBandNow passes the operation with its flag bits
    // already removed.
    static constexpr std::array<uint32_t, 52> kCodes = {
        0x010289, 0x0300AA, 0x060865, 0x0702C5, 0x080F08, 0x090245, 0x0C0324, 0x0D0B25,
        0x0E08A5, 0x1100A6, 0x140869, 0x1502C9, 0x1F0385, 0x230B24, 0x310B28, 0x330008,
        0x390604, 0x3B0E24, 0x3F00EA, 0x410249, 0x440328, 0x450B29, 0x4F0E25, 0x5408A9,
        0x570389, 0x5D0E29, 0x630608, 0x690145, 0x6F0C65, 0x730E28, 0x7700E6, 0x7D0C69,
        0x7F03C9, 0x8701C5, 0x8C0E08, 0x8F0CE5, 0x9501C9, 0x990066, 0x9C0704, 0x9F0345,
        0xA90189, 0xC3006A, 0xC40E04, 0xC60708, 0xCE0B08, 0xCF0224, 0xD50CE9, 0xD70349,
        0xDC0B04, 0xDD0228, 0xE10185, 0xEF0A08};
    return std::find(kCodes.begin(), kCodes.end(), rop) != kCodes.end();
}

// Names used only in the unsupported-operation log; nullptr makes the caller print the code in
// hex.
const char* RopName(uint32_t rop) {
    switch (rop) {
    case 0x1100A6: return "NOTSRCERASE";
    case 0x440328: return "SRCERASE";
    case kDstInvert: return "DSTINVERT";
    case kPatInvert: return "PATINVERT";
    case kSrcInvert: return "SRCINVERT";
    case kSrcAnd: return "SRCAND";
    case 0xBB0226: return "MERGEPAINT";
    case 0xC000CA: return "MERGECOPY";
    case 0xEE0086: return "SRCPAINT";
    case 0xFB0A09: return "PATPAINT";
    default: return nullptr;
    }
}

// Six floats read back to back from `at` into an XForm.
XForm ReadXForm(const EmfRecord& r, size_t at) {
    return {*r.F32(at), *r.F32(at + 4), *r.F32(at + 8), *r.F32(at + 12), *r.F32(at + 16),
            *r.F32(at + 20)};
}

// A mask plane (rows bottom-up, `height` rows of `width`) cut to the source rectangle
// measured from the top-left corner.
std::vector<uint8_t> CropPlane(const std::vector<uint8_t>& plane, int width, int height, int x,
                               int y, int w, int h) {
    // Both planes are bottom-up: with height 10 and y = 2, the cut's first row from the top is
    // source row 7 and lands in the cut's last row, h - 1. The rectangle must lie inside the
    // plane.
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int row = 0; row < h; ++row) {
        const int srcRow = height - 1 - (y + row);  // bottom-up index of the row from the top
        const int dstRow = h - 1 - row;
        std::memcpy(out.data() + size_t(dstRow) * w, plane.data() + size_t(srcRow) * width + x,
                    size_t(w));
    }
    return out;
}

// start + extent of a record's rectangle, held to 32 bits: a damaged record may put both
// near the ends of the range.
int32_t EdgeOf(int32_t start, int64_t extent) {
    // e.g. start INT32_MAX - 5 with extent 10 gives INT32_MAX instead of wrapping to a negative
    // edge.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} + extent, INT32_MIN, INT32_MAX));
}

// A filled rectangle of the destination in a brush of its own (the raster operations that
// paint without the source).
void FillDestination(EMFPlaybackContext& ctx, const EMFImageBand& b, uint32_t rop) {
    // The pen, brush and mix mode set below live between SaveDC and RestoreDC(-1), so later
    // records see the DC as it was.
    ctx.SaveDC();
    EMFDCState& s = ctx.state();
    s.pen = PenWords{};
    s.pen.style = 5;  // PS_NULL
    s.penKind = 1;
    DeviceBounds bounds;
    // BLACKNESS and WHITENESS paint in a solid brush of their own; PATCOPY and the masking
    // operation keep the DC's current brush.
    if (rop == kBlackness || rop == kWhiteness) {
        s.brush = BrushWords{};
        s.brush.color = rop == kBlackness ? 0 : 0xFFFFFF;
    } else if (rop == kDstAndPattern) {
        s.rop2 = 9;  // R2_MASKPEN: the mask-pair rule and the brush's opacity apply
        // Inclusive device bounds, last pixel at start + extent - 1, are passed only for the
        // masking operation; the others draw with empty bounds.
        bounds = {b.dstX, b.dstY, EdgeOf(b.dstX, int64_t{b.dstWidth} - 1),
                  EdgeOf(b.dstY, int64_t{b.dstHeight} - 1)};
    }
    PathElementArray rect;
    // The rectangle's far edges are exclusive, start + extent.
    AddRectangleToPath(s, rect, b.dstX, b.dstY, EdgeOf(b.dstX, b.dstWidth),
                       EdgeOf(b.dstY, b.dstHeight));
    DrawOrAppendPath(ctx, rect, true, bounds);
    ctx.RestoreDC(-1);
}

// The image's unit square is scaled and moved onto the destination rectangle, then taken through
// the DC's combined transform and the page matrix, and each entry becomes 16.16 by truncating
// value * 65536: a width of 100 under identity transforms gives 6553600.
pdf::FixedMatrix PlacementMatrix(EMFPlaybackContext& ctx, const EMFImageBand& b) {
    const XForm unit{float(b.dstWidth), 0, 0, float(b.dstHeight), float(b.dstX), float(b.dstY)};
    const XForm dc = Multiply(unit, CombinedTransform(ctx.state()));
    const auto& p = ctx.pageMatrix();
    const XForm page{p[0], p[1], p[2], p[3], p[4], p[5]};
    const XForm m = Multiply(dc, page);
    auto fx = [](float v) { return TruncToInt(double{v} * 65536); };
    return {fx(m.m11), fx(m.m12), fx(m.m21), fx(m.m22), fx(m.dx), fx(m.dy)};
}

void DrawImageNow(EMFPlaybackContext& ctx, EMFImageBand& b, bool inverted) {
    image::Image& im = b.dib;
    if (!im.IsValid() || !ctx.content())
        return;
    // Source rectangle in bitmap pixels, through the source transform.
    const PointD p0 = TransformPoint({double(b.srcX), double(b.srcY)}, b.srcTransform);
    const PointD p1 = TransformPoint({double(b.srcX) + b.srcWidth, double(b.srcY)}, b.srcTransform);
    const PointD p2 = TransformPoint({double(b.srcX), double(b.srcY) + b.srcHeight}, b.srcTransform);
    int x = RoundToInt(p0.x), y = RoundToInt(p0.y);
    int w = RoundToInt(p1.x - p0.x), h = RoundToInt(p2.y - p0.y);
    // A source rectangle outside the bitmap is cut to it; nothing left draws nothing.
    const int x0 = std::clamp(x, 0, im.Width()), y0 = std::clamp(y, 0, im.Height());
    const int x1 = std::clamp<int64_t>(int64_t{x} + w, 0, im.Width());
    const int y1 = std::clamp<int64_t>(int64_t{y} + h, 0, im.Height());
    if (x1 <= x0 || y1 <= y0)
        return;
    // The mask is moved out of the band, so the band carries none afterwards.
    std::vector<uint8_t> mask = std::move(b.mask);
    if (x0 != 0 || y0 != 0 || x1 != im.Width() || y1 != im.Height()) {
        // A mask is cut with the image only when it covers the whole bitmap; any other size is
        // discarded just below.
        if (mask.size() == size_t(im.Width()) * size_t(im.Height()))
            mask = CropPlane(mask, im.Width(), im.Height(), x0, y0, x1 - x0, y1 - y0);
        im.Crop(x0, y0, x1, y1);
    }
    // From here each Row holds 3 bytes a pixel; the sample loops below take them in reverse order.
    if (im.BitsPerPixel() < 24)
        im.IncreaseBpp(24);
    const int width = im.Width(), height = im.Height();
    if (mask.size() != size_t(width) * size_t(height))
        mask.clear();
    // A transparent colour builds a mask only when the band has none: each pixel, rebuilt as byte
    // 2 | byte 1 << 8 | byte 0 << 16, is compared with the key's low 24 bits, equal giving 0 and
    // anything else 255.
    if (mask.empty() && b.transparentColour >= 0) {
        const auto key = static_cast<uint32_t>(b.transparentColour);
        mask.resize(size_t(width) * size_t(height));
        for (int row = 0; row < height; ++row) {
            const uint8_t* px = im.Row(row);
            for (int col = 0; col < width; ++col, px += 3) {
                const uint32_t c = px[2] | (px[1] << 8) | (px[0] << 16);
                mask[size_t(row) * width + col] = c == (key & 0xFFFFFF) ? 0 : 255;
            }
        }
    }
    pdf::ImageOptions options;
    options.intent = "RelativeColorimetric";
    options.soft_mask = std::move(mask);
    pdf::Document& doc = *ctx.document();
    pdf::CosObject xobject;
    try {
        // A 256 x 256 image (65536 pixels) goes out as JPEG; 255 x 256 is stored losslessly.
        if (int64_t{width} * height >= kJpegFromPixels) {
            // Samples run from the destination's yDest + cyDest edge, i.e. in the DIB's
            // stored order: the encoder writes the top row first, so the rows are flipped.
            im.Flip();
            // Negative complements the samples as the XOR with 0xFF does on the lossless path.
            if (inverted)
                im.Negative();
            const std::vector<uint8_t> jpeg = image::Encode(
                im, image::Format::kJpeg,
                image::EncodeOptions::Jpeg(image::JpegOptions::FromFlags(kJpegQuality, 0)));
            xobject = pdf::CreateJpegImage(doc, std::string(jpeg.begin(), jpeg.end()), width,
                                           height, 3, options);
        } else {
            pdf::RasterImage raster;
            raster.width = width;
            raster.height = height;
            raster.samples.resize(size_t(width) * size_t(height) * 3);
            uint8_t* out = raster.samples.data();
            // The lossless path writes rows in the image's own order without a flip, each pixel's
            // bytes reversed, and complements them by XOR when the operation is inverted.
            const uint8_t flip = inverted ? 0xFF : 0;
            for (int row = 0; row < height; ++row) {
                const uint8_t* px = im.Row(row);
                for (int col = 0; col < width; ++col, px += 3) {
                    *out++ = px[2] ^ flip;
                    *out++ = px[1] ^ flip;
                    *out++ = px[0] ^ flip;
                }
            }
            xobject = pdf::CreateImage(doc, raster, options);
        }
    } catch (const std::exception& e) {
        // A failure while encoding or creating the XObject is logged and the band is dropped; no
        // element is added.
        WriteHelperLog("Exception#1 (%s) raised\n  while processing document; halting.\n",
                       e.what());
        return;
    }
    pdf::ImageElement element;
    element.xobject = xobject;
    element.width = width;
    element.height = height;
    element.matrix = PlacementMatrix(ctx, b);
    // The clip is the DC's at the time the band is drawn, which for a queued band is when the
    // queue is flushed.
    element.clip = ctx.state().clip;
    try {
        ctx.content()->add(element);
    } catch (const std::exception& e) {
        WriteHelperLog("Exception#4 (%s) raised\n  while processing document; halting.\n",
                       e.what());
    }
}

// The two flag bits are collected only to name them in the log; the operation is compared without
// them.
void DrawBandNow(EMFPlaybackContext& ctx, EMFImageBand& b) {
    std::string flags;
    if (b.rasterOp & 0x40000000u)
        flags += "CAPTUREBLT | ";
    if (b.rasterOp & 0x80000000u)
        flags += "NOMIRRORBITMAP | ";
    const uint32_t rop = b.rasterOp & 0xFFFFFF;
    const bool inverted = IsInvertedRop(rop);
    switch (rop) {
    // The destination stays as it is, so nothing is drawn.
    case kDstUnchanged: return;
    case kBlackness: case kWhiteness: case kPatCopy: case kDstAndPattern:
        FillDestination(ctx, b, rop);
        return;
    // NOTSRCCOPY is in the inverting list, so it draws the source complemented.
    case kSrcCopy: case kNotSrcCopy: DrawImageNow(ctx, b, inverted); return;
    default: break;
    }
    if (const char* name = RopName(rop))
        WriteHelperLog("dwRop not supported: %s%s\n", flags.c_str(), name);
    else
        WriteHelperLog("dwRop not supported: %s0x%08X\n", flags.c_str(), rop);
    // DSTINVERT and PATINVERT are only logged; any other unsupported operation is logged and then
    // drawn as a copy of the source, complemented when the operation inverts it.
    if (rop == kDstInvert || rop == kPatInvert)
        return;
    DrawImageNow(ctx, b, inverted);
}

// ---- merging ---------------------------------------------------------------------------

bool SameDestination(const EMFImageBand& a, const EMFImageBand& b) {
    // Bands are grouped only while their destination rectangles match exactly.
    return a.dstX == b.dstX && a.dstY == b.dstY && a.dstWidth == b.dstWidth &&
           a.dstHeight == b.dstHeight;
}

// Only two 24-bit images of one size compare, row by row over width * 3 bytes, so row padding is
// ignored.
bool SamePixels(const image::Image& a, const image::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != 24 ||
        b.BitsPerPixel() != 24)
        return false;
    const size_t rowBytes = size_t(a.Width()) * 3;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0)
            return false;
    return true;
}

// XOR, AND, XOR of one picture: one SRCCOPY image whose soft mask is the AND image's
// coverage, sampled at a quarter of its size (17 levels per pixel).
void MergeTransparencyTriple(std::vector<EMFImageBand>& group) {
    // Only a group of exactly three bands qualifies: SRCINVERT, SRCAND, SRCINVERT, none with a
    // mask, the AND bitmap 1-bit and four times the XOR size both ways, and the two XOR bitmaps
    // identical.
    if (group.size() != 3)
        return;
    EMFImageBand &x1 = group[0], &m = group[1], &x2 = group[2];
    if ((x1.rasterOp & 0xFFFFFF) != kSrcInvert || (m.rasterOp & 0xFFFFFF) != kSrcAnd ||
        (x2.rasterOp & 0xFFFFFF) != kSrcInvert || !x1.mask.empty() || !m.mask.empty() ||
        !x2.mask.empty())
        return;
    if (x1.srcWidth != x2.srcWidth || x1.srcHeight != x2.srcHeight ||
        int64_t{m.srcWidth} != 4 * int64_t{x1.srcWidth} ||
        int64_t{m.srcHeight} != 4 * int64_t{x1.srcHeight})
        return;
    if (!x1.dib.IsValid() || !m.dib.IsValid() || !x2.dib.IsValid() || m.sourceBits != 1 ||
        !SamePixels(x1.dib, x2.dib) || x2.dib.Height() == 0)
        return;
    const int w = x2.dib.Width(), h = x2.dib.Height();
    if (int64_t{m.dib.Width()} < 4 * int64_t{w} || int64_t{m.dib.Height()} < 4 * int64_t{h})
        return;
    // M's rows are bottom-up; block (x, y) counted from the top is the one whose rows from
    // the top are 4y .. 4y + 3.
    const int mh = m.dib.Height();
    std::vector<uint8_t> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // count is how many of the block's 16 pixels have a third byte other than 255; 8 of 16
            // gives 8 * 255 / 16 = 127, all 16 give 255.
            int count = 0;
            for (int dy = 0; dy < 4; ++dy) {
                const uint8_t* row = m.dib.Row(mh - 1 - (4 * y + dy));
                for (int dx = 0; dx < 4; ++dx)
                    count += row[3 * (4 * x + dx) + 2] != 255;
            }
            // The plane is bottom-up like the bitmaps, hence row h - 1 - y.
            plane[size_t(h - 1 - y) * w + x] = static_cast<uint8_t>(count * 255 / 16);
        }
    }
    // The second XOR bitmap becomes one SRCCOPY band with the coverage as its soft mask, replacing
    // all three.
    EMFImageBand merged = std::move(x2);
    merged.rasterOp = kSrcCopy;
    merged.mask = std::move(plane);
    group.clear();
    group.push_back(std::move(merged));
}

// next must start where the strips so far end (dstY summed in 64 bits) and match the first strip's
// x, width, operation and transparent colour. It must carry a mask if the first does and hold at
// least its source rectangle, and both strips start their source at 0, 0.
bool Continues(const EMFImageBand& first, int32_t extendedHeight, const EMFImageBand& next,
               bool masked) {
    return next.dib.IsValid() && first.srcX == 0 && first.srcY == 0 && next.srcX == 0 &&
           next.srcY == 0 && next.srcWidth == first.srcWidth && next.dstX == first.dstX &&
           int64_t{next.dstY} == int64_t{first.dstY} + extendedHeight &&
           next.dstWidth == first.dstWidth && next.rasterOp == first.rasterOp &&
           next.transparentColour == first.transparentColour && (!masked || !next.mask.empty()) &&
           next.srcHeight > 0 && next.dib.Width() >= next.srcWidth &&
           next.dib.Height() >= next.srcHeight;
}

// Vertically adjoining strips of one picture become one image, top strip at the top.
void StackStrips(std::vector<EMFImageBand>& bands) {
    // Strips are gathered greedily from each usable band while Continues holds; the first band
    // absorbs the rest.
    for (size_t i = 0; i < bands.size(); ++i) {
        EMFImageBand& first = bands[i];
        if (!first.dib.IsValid() || first.srcWidth <= 0 || first.srcHeight <= 0 ||
            first.dib.Width() < first.srcWidth || first.dib.Height() < first.srcHeight)
            continue;
        const bool masked = !first.mask.empty();
        int32_t dstHeight = first.dstHeight;
        int64_t total = first.srcHeight;
        size_t j = i + 1;
        for (; j < bands.size() && Continues(first, dstHeight, bands[j], masked); ++j) {
            dstHeight += bands[j].dstHeight;
            total += bands[j].srcHeight;
        }
        // A band with no following strip, or a stack of more than kMaxDibPixels pixels, is left as
        // it is.
        if (j == i + 1 || int64_t{first.srcWidth} * total > kMaxDibPixels)
            continue;
        const int width = first.srcWidth;
        image::Image merged;
        try {
            merged = image::Image(width, int(total), 24);
        } catch (const std::exception&) {
            continue;  // no memory for the merged image: the strips are drawn one by one
        }
        std::vector<uint8_t> mask;
        int fromTop = 0;
        for (size_t k = i; k < j; ++k) {
            EMFImageBand& strip = bands[k];
            const image::Image& im = strip.dib;
            // Each strip's top srcHeight rows (bottom-up index Height - 1 - row) go, srcWidth
            // pixels each, to the merged rows fromTop + row counted from the top.
            for (int row = 0; row < strip.srcHeight; ++row) {
                const uint8_t* src = im.Row(im.Height() - 1 - row);
                std::memcpy(merged.Row(int(total) - 1 - (fromTop + row)), src, size_t(width) * 3);
            }
            fromTop += strip.srcHeight;
        }
        if (masked) {
            // Planes are bottom-up: the last strip's rows come first.
            for (size_t k = j; k-- > i;) {
                const EMFImageBand& strip = bands[k];
                // CropPlane at 0, 0 takes the top srcHeight rows of the strip's plane, which must
                // be as large as its bitmap.
                const std::vector<uint8_t> part =
                    CropPlane(strip.mask, strip.dib.Width(), strip.dib.Height(), 0, 0, width,
                              strip.srcHeight);
                mask.insert(mask.end(), part.begin(), part.end());
            }
        }
        // Absorbed strips are left without a bitmap, and FlushImageBands skips those.
        for (size_t k = i + 1; k < j; ++k) {
            bands[k].dib = image::Image();
            bands[k].mask.clear();
        }
        first.dib = std::move(merged);
        first.mask = std::move(mask);
        first.srcHeight = int32_t(total);
        first.dstHeight = dstHeight;
        first.sourceBits = 24;
        // The loop resumes after the last absorbed strip.
        i = j - 1;
    }
}

// The record types that keep the band queue growing; FlushImageBands drains the queue on any
// other.
bool IsRasterRecord(uint32_t type) {
    switch (type) {
    case 76: case 77: case 78: case 80: case 81: case 114: case 116: return true;
    default: return false;
    }
}

// ---- DIBs of records -------------------------------------------------------------------

std::vector<uint8_t> AlphaBytes(std::span<const uint8_t> bits, int width, int height,
                                bool topDown) {
    // The fourth byte of each 32-bit pixel, rows returned bottom-up: for a top-down DIB of height
    // 4, output row 0 comes from stored row 3. Bytes past the record's end count as opaque.
    std::vector<uint8_t> alpha(size_t(width) * size_t(height));
    const size_t stride = RowStride(width, 32);
    for (int row = 0; row < height; ++row) {
        const size_t srcRow = size_t(topDown ? height - 1 - row : row);
        for (int col = 0; col < width; ++col) {
            const size_t at = srcRow * stride + size_t(col) * 4 + 3;
            alpha[size_t(row) * width + col] = at < bits.size() ? bits[at] : 255;
        }
    }
    return alpha;
}

// A DIB whose record carries fewer rows than its height (fewer scans than the picture):
// the missing rows are all-ones bits (white in a DIB of true colours or with the usual
// table). Only the rows carried and one missing row are decoded; the missing row's colours
// are then copied into the rest, so the work follows the record's size, not the height it
// claims. `packed` is header, table and the bits present; `headerBytes` the first two.
image::Image DecodeShortDib(std::vector<uint8_t> packed, size_t headerBytes, size_t stride,
                            int32_t width, int32_t signedHeight) {
    const int64_t height = signedHeight < 0 ? -int64_t{signedHeight} : signedHeight;
    const size_t bitsBytes = packed.size() - headerBytes;
    // Rounded up: 2050 bytes of bits with a stride of 1024 give 3 carried rows, the last partly
    // filled.
    const int64_t carried = int64_t((bitsBytes + stride - 1) / stride);  // below height
    // The carried rows (the last one filled up) and one missing row.
    packed.resize(headerBytes + size_t(carried + 1) * stride, 0xFF);
    const int32_t shortHeight = int32_t(signedHeight < 0 ? -(carried + 1) : carried + 1);
    // The height field at offset 8 of the header is overwritten so the decoder sees carried + 1
    // rows, keeping the sign that sets the row order.
    std::memcpy(packed.data() + 8, &shortHeight, 4);
    image::Image part = image::Decode(packed, image::Format::kBmp);
    if (part.BitsPerPixel() != 24)
        part.IncreaseBpp(24);
    // Bottom-up rows: a bottom-up DIB carries the bottom rows, a top-down one the top rows.
    image::Image whole(width, int(height), 24);
    whole.SetDpi(part.XDpi(), part.YDpi());
    whole.SetType(part.Type());
    // Top-down, height 100, 3 rows carried: part has 4 bottom-up rows, the missing one at 0, so
    // whole rows 97 to 99 take part rows 1 to 3 and every other row part row 0. Bottom-up, carried
    // rows are part rows 0 to 2 and the missing row is 3.
    const int missingRow = signedHeight < 0 ? 0 : int(carried);
    const int firstCarried = signedHeight < 0 ? int(height - carried) : 0;
    const int partFirstCarried = signedHeight < 0 ? 1 : 0;
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < int(height); ++y) {
        const int fromPart = y >= firstCarried && y < firstCarried + carried
                                 ? partFirstCarried + (y - firstCarried)
                                 : missingRow;
        std::memcpy(whole.Row(y), part.Row(fromPart), rowBytes);
    }
    return whole;
}

}  // namespace

// Checks the header and bits against the record before decoding and returns the image raised to 24
// bits, or nothing; each refusal except a record without any source is logged.
std::optional<RecordDib> MakeRecordDib(const EmfRecord& r, uint32_t offBmi, uint32_t cbBmi,
                                       uint32_t offBits, uint32_t cbBits) {
    if (cbBmi == 0 && cbBits == 0)
        return std::nullopt;  // a raster operation without a source bitmap
    if (cbBmi < 40 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits) || cbBits == 0)
        return Refuse("its header or bits lie outside the record");
    const uint8_t* bmi = r.bytes().data() + offBmi;
    const uint32_t headerSize = LoadU32(bmi);
    const int32_t width = LoadI32(bmi + 4), signedHeight = LoadI32(bmi + 8);
    const int bits = LoadU16(bmi + 14);
    const uint32_t compression = LoadU32(bmi + 16), clrUsed = LoadU32(bmi + 32);
    if (headerSize < 40 || headerSize > cbBmi || headerSize > 124)
        return Refuse("its header size does not fit the record");
    // INT32_MIN is refused, as a height it has no positive counterpart in 32 bits.
    if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN)
        return Refuse("it has no pixels");
    const int64_t height = signedHeight < 0 ? -int64_t{signedHeight} : signedHeight;
    // The pixel count is capped before anything is allocated.
    if (int64_t{width} * height > kMaxDibPixels)
        return Refuse("its size is out of range");
    const std::span<const uint8_t> bitsData = r.bytes().subspan(offBits, cbBits);
    RecordDib dib;
    dib.sourceBits = bits;
    try {
        if (compression == 4 || compression == 5) {
            // The bits are a whole JPEG or PNG file.
            dib.image = image::Decode(bitsData, compression == 4 ? image::Format::kJpeg
                                                                 : image::Format::kPng);
            dib.sourceBits = 24;
        } else {
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return Refuse("its bit count is not 1, 4, 8, 16, 24 or 32");
            // Compression 1 and 2 are the RLE codes, for 8 and 4 bits a pixel; 3 takes bit masks
            // and suits only 16 and 32 bits; any code above 5 is refused.
            const bool rle = compression == 1 || compression == 2;
            if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
                (compression == 3 && bits != 16 && bits != 32) || compression > 3)
                return Refuse("its compression does not suit its bit count");
            size_t tableBytes = 0;
            // clrUsed 0 means the full table, else it is capped: 4 bits with clrUsed 0 give 16
            // entries, 64 bytes; 8 bits with clrUsed 300 give 256.
            if (bits <= 8) {
                const uint32_t entries = clrUsed == 0 ? (1u << bits) : std::min(clrUsed, 1u << bits);
                tableBytes = size_t(entries) * 4;
            } else if (compression == 3 && headerSize == 40) {
                tableBytes = 12;  // the three bit masks follow the header
            }
            std::vector<uint8_t> packed(bmi, bmi + headerSize);
            // The packed BMP is header, table and bits; a table the record cuts short is filled
            // with zero bytes, except bit masks, which must be there in full.
            const size_t present = std::min<size_t>(tableBytes, cbBmi - headerSize);
            if (compression == 3 && present < tableBytes)
                return Refuse("its bit masks lie outside the record");
            packed.insert(packed.end(), bmi + headerSize, bmi + headerSize + present);
            packed.resize(headerSize + tableBytes, 0);
            if (bits == 1 && present == 0) {
                // A monochrome DIB without a colour table: black for 0, white for 1.
                std::memset(packed.data() + headerSize + 4, 0xFF, 3);
            }
            std::memcpy(packed.data() + 32, &clrUsed, 4);
            packed.insert(packed.end(), bitsData.begin(), bitsData.end());
            const size_t stride = RowStride(width, bits);
            const size_t need = stride * size_t(height);
            // A short DIB is refused only when large and mostly missing: 2048 x 1024 at 24 bits
            // needs 6291456 bytes, so 100000 bytes of bits (1600000 after the factor 16) with over
            // a million pixels is refused.
            if (!rle && cbBits < need && int64_t{width} * height > kShortDibFreePixels &&
                size_t{cbBits} * kShortDibMinShare < need) {
                WriteHelperLog("Bitmap skipped: its bits hold %u of the %zu bytes of its rows.\n",
                               cbBits, need);
                return std::nullopt;
            }
            // RLE bits are compressed, so only uncompressed DIBs are measured against the row
            // size.
            if (!rle && cbBits < need) {
                dib.image = DecodeShortDib(std::move(packed), headerSize + tableBytes, stride,
                                           width, signedHeight);
            } else {
                dib.image = image::Decode(packed, image::Format::kBmp);
            }
            // For an uncompressed 32-bit DIB the fourth byte of each pixel is kept aside from the
            // record's bits, for OnAlphaBlend's per-pixel opacity.
            if (bits == 32 && compression == 0)
                dib.alpha = AlphaBytes(bitsData, width, int(height), signedHeight < 0);
        }
        // Later code reads Row as 3 bytes a pixel, so the image is brought to 24 bits here.
        if (dib.image.BitsPerPixel() != 24)
            dib.image.IncreaseBpp(24);
    } catch (const std::exception& e) {
        WriteHelperLog("Bitmap skipped: %s.\n", e.what());
        return std::nullopt;
    }
    return dib;
}

// A source transform with rotation or shear drops the band unseen; otherwise it is queued for
// FlushImageBands or, with drawNow, drawn at once.
void DrawBitmap(EMFPlaybackContext& ctx, EMFImageBand band, bool drawNow) {
    if (band.srcTransform.m12 != 0 || band.srcTransform.m21 != 0)
        return;
    if (!drawNow) {
        ctx.drawing().bands.push_back(std::move(band));
        return;
    }
    DrawBandNow(ctx, band);
}

// A raster record leaves the queue to grow; any other record drains it. Consecutive bands with one
// destination are grouped, each group offered to MergeTransparencyTriple, then the whole output to
// StackStrips, so merged triples can still be stacked.
void FlushImageBands(EMFPlaybackContext& ctx, uint32_t recordType) {
    if (IsRasterRecord(recordType) || ctx.drawing().bands.empty())
        return;
    // Moved out and cleared first, so the context's queue is empty while the bands are drawn.
    std::vector<EMFImageBand> pending = std::move(ctx.drawing().bands);
    ctx.drawing().bands.clear();
    std::vector<EMFImageBand> output, group;
    for (EMFImageBand& b : pending) {
        if (!group.empty() && !SameDestination(group.front(), b)) {
            MergeTransparencyTriple(group);
            std::move(group.begin(), group.end(), std::back_inserter(output));
            group.clear();
        }
        group.push_back(std::move(b));
    }
    MergeTransparencyTriple(group);
    std::move(group.begin(), group.end(), std::back_inserter(output));
    StackStrips(output);
    for (EMFImageBand& b : output)
        if (b.dib.IsValid())
            DrawBandNow(ctx, b);
}

// ---- record handlers -------------------------------------------------------------------

namespace {

EMFImageBand BandOf(RecordDib dib, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                    int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, XForm xf,
                    uint32_t rop) {
    EMFImageBand b;
    b.dib = std::move(dib.image);
    b.sourceBits = dib.sourceBits;
    b.srcX = srcX, b.srcY = srcY, b.srcWidth = srcW, b.srcHeight = srcH;
    b.dstX = dstX, b.dstY = dstY, b.dstWidth = dstW, b.dstHeight = dstH;
    b.srcTransform = xf;
    b.rasterOp = rop;
    return b;
}

}  // namespace

// PATINVERT with a brush of style 0 toggles the mask pair: the first such record opens it with the
// brush colour and the record's bounds, the next closes it.
void OnBitBlt(EMFPlaybackContext& ctx, const EmfRecord& r, bool stretch) {
    const uint32_t rop = *r.U32(40);
    if ((rop & 0xFFFFFF) == kPatInvert && ctx.state().brush.style == 0) {
        MaskPair& pair = ctx.drawing().maskPair;
        if (pair.active) {
            pair.active = false;
        } else {
            pair.active = true;
            pair.brushColor = ctx.state().brush.color;
            pair.bounds = {*r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20)};
        }
    }
    const int32_t cxDest = *r.I32(32), cyDest = *r.I32(36);
    auto dib = MakeRecordDib(r, *r.U32(84), *r.U32(88), *r.U32(92), *r.U32(96));
    // A stretching record carries its own source extent; a plain one copies the destination's.
    EMFImageBand b = BandOf(dib ? std::move(*dib) : RecordDib{}, *r.I32(44), *r.I32(48),
                            stretch ? *r.I32(100) : cxDest, stretch ? *r.I32(104) : cyDest,
                            *r.I32(24), *r.I32(28), cxDest, cyDest, ReadXForm(r, 52), rop);
    // Raster operations without a source still paint (BLACKNESS, PATCOPY, ...): the band is
    // queued without a bitmap and drawn by its operation.
    const uint32_t code = rop & 0xFFFFFF;
    // Without a bitmap only operations that paint without a source go on; the rest are dropped.
    if (!dib && code != kBlackness && code != kWhiteness && code != kPatCopy &&
        code != kDstAndPattern)
        return;
    if (!dib) {
        DrawBandNow(ctx, b);  // no bitmap to merge: painted in record order
        return;
    }
    DrawBitmap(ctx, std::move(b), false);
}

void OnStretchDIBits(EMFPlaybackContext& ctx, const EmfRecord& r) {
    auto dib = MakeRecordDib(r, *r.U32(48), *r.U32(52), *r.U32(56), *r.U32(60));
    if (!dib)
        return;
    DrawBitmap(ctx,
               BandOf(std::move(*dib), *r.I32(32), *r.I32(36), *r.I32(40), *r.I32(44),
                      *r.I32(24), *r.I32(28), *r.I32(72), *r.I32(76), XForm{}, *r.U32(68)),
               false);
}

// No stretch: source and destination share one extent, and the operation is always SRCCOPY.
void OnSetDIBitsToDevice(EMFPlaybackContext& ctx, const EmfRecord& r) {
    auto dib = MakeRecordDib(r, *r.U32(48), *r.U32(52), *r.U32(56), *r.U32(60));
    if (!dib)
        return;
    const int32_t cx = *r.I32(40), cy = *r.I32(44);
    DrawBitmap(ctx,
               BandOf(std::move(*dib), *r.I32(32), *r.I32(36), cx, cy, *r.I32(24), *r.I32(28),
                      cx, cy, XForm{}, kSrcCopy),
               false);
}

void OnAlphaBlend(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const uint32_t blend = *r.U32(40);
    // op is the low byte, the constant alpha bits 16 to 23 and the format the high byte; constant
    // alpha 0 draws nothing, and an op other than 0 drops the band.
    const uint8_t op = blend & 0xFF, constantAlpha = (blend >> 16) & 0xFF, format = blend >> 24;
    if (constantAlpha == 0)
        return;
    auto dib = MakeRecordDib(r, *r.U32(84), *r.U32(88), *r.U32(92), *r.U32(96));
    if (!dib || op != 0)
        return;
    std::vector<uint8_t> mask;
    const size_t pixels = size_t(dib->image.Width()) * size_t(dib->image.Height());
    // Format 1 takes the DIB's own alpha bytes scaled by the constant, e.g. 200 at constant 128
    // gives 200 * 128 / 255 = 100; without those bytes the band has no mask. Otherwise a constant
    // below 255 becomes a uniform plane.
    if (format == 1) {
        if (dib->sourceBits == 32 && dib->alpha.size() == pixels) {
            mask = std::move(dib->alpha);
            for (uint8_t& a : mask)
                a = static_cast<uint8_t>(a * constantAlpha / 255);
        }
    } else if (constantAlpha < 255) {
        mask.assign(pixels, constantAlpha);
    }
    EMFImageBand b = BandOf(std::move(*dib), *r.I32(44), *r.I32(48), *r.I32(100), *r.I32(104),
                            *r.I32(24), *r.I32(28), *r.I32(32), *r.I32(36), ReadXForm(r, 52),
                            kSrcCopy);
    b.mask = std::move(mask);
    DrawBitmap(ctx, std::move(b), false);
}

void OnTransparentBlt(EMFPlaybackContext& ctx, const EmfRecord& r) {
    auto dib = MakeRecordDib(r, *r.U32(84), *r.U32(88), *r.U32(92), *r.U32(96));
    if (!dib)
        return;
    EMFImageBand b = BandOf(std::move(*dib), *r.I32(44), *r.I32(48), *r.I32(100), *r.I32(104),
                            *r.I32(24), *r.I32(28), *r.I32(32), *r.I32(36), ReadXForm(r, 52),
                            kSrcCopy);
    // Only the low 24 bits of the field are the transparent colour DrawImageNow keys on.
    b.transparentColour = *r.U32(40) & 0xFFFFFF;
    DrawBitmap(ctx, std::move(b), false);
}

namespace {
// One extent serves source and destination; maskX and maskY are the mask's origin, and drawNow
// draws at once instead of queueing.
struct BlitArgs {
    int32_t dstX, dstY, width, height, srcX, srcY, maskX, maskY;
    XForm srcTransform;
    uint32_t rop;
    bool drawNow;
};

// The source through a 1-bit mask: 255 where the mask bit is set. A mask that is not
// 1-bit or does not cover the source from (maskX, maskY) draws nothing. A masked blit never
// stretches.
void BlitWithMask(EMFPlaybackContext& ctx, std::optional<RecordDib> source,
                  const std::optional<RecordDib>& mask, const BlitArgs& a, bool invertMask) {
    if (!source)
        return;
    const int sw = source->image.Width(), sh = source->image.Height();
    std::vector<uint8_t> plane;
    if (mask) {
        const image::Image& m = mask->image;
        if (mask->sourceBits != 1 || a.maskX < 0 || a.maskY < 0 ||
            int64_t{m.Width()} - a.maskX < sw || int64_t{m.Height()} - a.maskY < sh)
            return;
        plane.resize(size_t(sw) * size_t(sh));
        for (int i = 0; i < sh; ++i) {
            // Source row i from the top reads mask row i + maskY from the top; only the first byte
            // of each pixel is tested, the plane is written bottom-up, and invertMask swaps 255
            // and 0.
            const uint8_t* row = m.Row(m.Height() - 1 - (i + a.maskY));
            for (int j = 0; j < sw; ++j) {
                const bool set = row[3 * (a.maskX + j)] != 0;  // white (1) in a black/white mask
                plane[size_t(sh - 1 - i) * sw + j] = (set != invertMask) ? 255 : 0;
            }
        }
    }
    EMFImageBand b = BandOf(std::move(*source), a.srcX, a.srcY, a.width, a.height, a.dstX, a.dstY,
                            a.width, a.height, a.srcTransform, a.rop);
    b.mask = std::move(plane);
    DrawBitmap(ctx, std::move(b), a.drawNow);
}

// The ternary raster operation whose index (bits 16-23) is `index`, for the background
// operation of a masked blit. Only the operations the drawing can show are listed; the
// others are passed as their index alone and logged as unsupported when drawn.
uint32_t RopFromIndex(uint32_t index) {
    // An unlisted index shifted up gives a code whose low 16 bits are zero, which matches no named
    // operation.
    switch (index) {
    case 0x00: return kBlackness;
    case 0x33: return kNotSrcCopy;
    case 0x55: return kDstInvert;
    case 0x5A: return kPatInvert;
    case 0x66: return kSrcInvert;
    case 0x88: return kSrcAnd;
    case 0xAA: return kDstUnchanged;
    case 0xCC: return kSrcCopy;
    case 0xF0: return kPatCopy;
    case 0xFF: return kWhiteness;
    default: return index << 16;
    }
}
}  // namespace

// With a mask, the background operation (top-byte index) draws through the inverted mask first,
// then the foreground (low 24 bits) through the mask; without one only the foreground draws, over
// the whole source. The source is decoded afresh per pass, since BlitWithMask consumes it.
void OnMaskBlt(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const uint32_t rop = *r.U32(40);
    auto source = [&] { return MakeRecordDib(r, *r.U32(84), *r.U32(88), *r.U32(92), *r.U32(96)); };
    const auto mask = MakeRecordDib(r, *r.U32(112), *r.U32(116), *r.U32(120), *r.U32(124));
    BlitArgs a{*r.I32(24), *r.I32(28), *r.I32(32), *r.I32(36), *r.I32(44), *r.I32(48),
               *r.I32(100), *r.I32(104), ReadXForm(r, 52), RopFromIndex(rop >> 24), false};
    if (mask)
        BlitWithMask(ctx, source(), mask, a, true);
    a.rop = rop & 0xFFFFFF;
    BlitWithMask(ctx, source(), mask, a, false);
}

void OnPlgBlt(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t xSrc = *r.I32(48), ySrc = *r.I32(52), cx = *r.I32(56), cy = *r.I32(60);
    if (cx == 0 || cy == 0)
        return;
    // The transform that takes the source rectangle's corners to the three points of the
    // parallelogram (upper-left, upper-right, lower-left).
    const double x0 = *r.I32(24), y0 = *r.I32(28), x1 = *r.I32(32), y1 = *r.I32(36),
                 x2 = *r.I32(40), y2 = *r.I32(44);
    // e.g. a 100 x 50 source at 0, 0 with corners (10, 20), (110, 20), (10, 70) gives m11 = 1, m12
    // = 0, m21 = 0, m22 = 1, dx = 10, dy = 20.
    const double m11 = (x1 - x0) / cx, m12 = (y1 - y0) / cx, m21 = (x2 - x0) / cy,
                 m22 = (y2 - y0) / cy;
    const XForm plg{float(m11), float(m12), float(m21), float(m22),
                    float(x0 - m11 * xSrc - m21 * ySrc), float(y0 - m12 * xSrc - m22 * ySrc)};
    auto source = MakeRecordDib(r, *r.U32(96), *r.U32(100), *r.U32(104), *r.U32(108));
    const auto mask = MakeRecordDib(r, *r.U32(124), *r.U32(128), *r.U32(132), *r.U32(136));
    // Drawn at once while the parallelogram's transform comes first in the DC's transform.
    EMFDCState& s = ctx.state();
    // The world transform is changed only for this blit, which draws at once (drawNow) so it sees
    // the change; the saved transform is then put back.
    const XForm world = s.worldTransform;
    s.worldTransform = Multiply(plg, world);
    // The destination is the source rectangle itself, which the parallelogram transform maps onto
    // the parallelogram.
    BlitWithMask(ctx, std::move(source), mask,
                 BlitArgs{xSrc, ySrc, cx, cy, xSrc, ySrc, *r.I32(112), *r.I32(116),
                          ReadXForm(r, 64), kSrcCopy, true},
                 false);
    ctx.state().worldTransform = world;
}

// A one-unit square filled in the record's colour with a null pen, inside SaveDC and
// RestoreDC(-1).
void OnSetPixelV(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t x = *r.I32(8), y = *r.I32(12);
    ctx.SaveDC();
    EMFDCState& s = ctx.state();
    s.pen = PenWords{};
    s.pen.style = 5;
    s.penKind = 1;
    s.brush = BrushWords{};
    s.brush.color = *r.U32(16);
    PathElementArray rect;
    AddRectangleToPath(s, rect, x, y, x + 1, y + 1);
    DrawOrAppendPath(ctx, rect, true, DeviceBounds{});
    ctx.RestoreDC(-1);
}

void OnCreatePatternBrush(EMFPlaybackContext& ctx, const EmfRecord& r, bool mono) {
    GdiObjectRecord o;
    o.handle = *r.U32(8);
    o.kind = GdiKind::Brush;
    o.brush.style = mono ? 9 : 6;
    o.brush.color = 0;
    o.brush.hasPatternColor = true;
    // 0x10000 is an opacity of 1.0 in 16.16; it is lowered only when the pattern decodes.
    o.brush.opacity = 0x10000;
    if (auto dib = MakeRecordDib(r, *r.U32(16), *r.U32(20), *r.U32(24), *r.U32(28))) {
        const image::Image& im = dib->image;
        uint64_t sum[3] = {0, 0, 0};
        auto pattern = std::make_shared<BrushPattern>();
        pattern->width = im.Width();
        pattern->height = im.Height();
        pattern->rgba.reserve(size_t(im.Width()) * im.Height() * 4);
        // Rows are bottom-up, so walking y down from Height - 1 writes the pattern's top row
        // first, as red, green, blue, 255.
        for (int y = im.Height(); y-- > 0;) {
            const uint8_t* px = im.Row(y);
            for (int x = 0; x < im.Width(); ++x, px += 3) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += px[2 - c];
                pattern->rgba.insert(pattern->rgba.end(), {px[2], px[1], px[0], 255});
            }
        }
        const uint64_t n = uint64_t(im.Width()) * uint64_t(im.Height());
        const uint32_t red = uint32_t(sum[0] / n), green = uint32_t(sum[1] / n),
                       blue = uint32_t(sum[2] / n);
        o.brush.patternColor = red | (green << 8) | (blue << 16);
        // Opacity follows the darkness of the average colour: a mean luma of 128 gives (127 *
        // 65536) / 255 = 32639, about one half; white gives 0 and black 65536.
        const uint32_t luma = (30 * red + 59 * green + 11 * blue) / 100;
        o.brush.opacity = static_cast<int32_t>(((255 - luma) * 65536) / 255);
        o.pattern = std::move(pattern);
    }
    ctx.AddObject(std::move(o));
}

}  // namespace orvel::helper
