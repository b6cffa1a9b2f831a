// TIFF through libtiff on an in-memory file. Common layouts (bilevel, grey, paletted, RGB and
// RGBA in strips) are read row by row at their own depth; everything else goes through
// libtiff's RGBA reader. Errors and warnings go to a handler of this file only.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "platform/image/codec_internal.h"

namespace orvel::image::detail {

namespace {

// Every libtiff client procedure below receives a pointer to this as its handle. data holds the
// whole file, position is the one cursor shared by reads, writes and seeks, and error keeps the
// first libtiff error message so the thrown ImageError can quote it.
struct MemoryFile {
    std::vector<uint8_t> data;
    size_t position = 0;
    std::string error;
};

// Copies only what remains past position. At or past the end, or for a negative size, it returns 0
// as a short read. Example: with 100 bytes, position 90 and size 16, it copies 10 bytes, moves
// position to 100 and returns 10.
tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    if (size < 0 || f->position >= f->data.size())
        return 0;
    size_t n = std::min(size_t(size), f->data.size() - f->position);
    std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    return tsize_t(n);
}

// A write past the end grows data with resize, so any gap left by an earlier seek beyond the end
// is zero-filled. A failed allocation returns -1, which libtiff takes as a failed write.
tsize_t WriteProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    try {
        size_t end = f->position + size_t(size);
        if (end > f->data.size())
            f->data.resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(f->data.data() + f->position, buffer, size_t(size));
    f->position += size_t(size);
    return size;
}

// Any whence other than SEEK_CUR or SEEK_END counts from 0. Because toff_t is unsigned, the
// addition wraps modulo 2^64. A result that would fall below zero therefore becomes huge and is
// refused by the 2^40 limit, and position is left unchanged. Seeking past the end is allowed:
// later reads return 0 and writes extend the buffer.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    uint64_t base = whence == SEEK_CUR ? f->position : (whence == SEEK_END ? f->data.size() : 0);
    uint64_t target = base + offset;
    if (target > (uint64_t(1) << 40))
        return toff_t(-1);
    f->position = size_t(target);
    return target;
}

// Nothing is released here, because the bytes belong to the caller's MemoryFile. That object must
// outlive the TIFF handle.
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->data.size();
}
// Returning 0 refuses mapping, so libtiff keeps reading through ReadProc.
int MapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// The message is formatted into 512 bytes, so longer text is truncated. Only the first message is
// kept. Returning nonzero marks the error as handled, so libtiff's global handler is not also
// called.
int ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* f = static_cast<MemoryFile*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (f->error.empty())
        f->error = text;
    (void)module;
    return 1;
}
// Warnings are dropped; the nonzero return keeps them from reaching the global handler as well.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Frees the open options when Open returns, even though the TIFF it opened stays in use after
// that.
struct Options {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~Options() { TIFFOpenOptionsFree(options); }
};

// Closes the TIFF on scope exit, including when an ImageError is thrown part way through. Whoever
// closes it early must set tif to null to avoid a second close.
struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() {
        if (tif)
            TIFFClose(tif);
    }
};

// The handlers are installed before opening, so errors raised while the header is parsed already
// land in file->error. The single-allocation cap of Image::kMaxBitsBytes makes libtiff refuse a
// huge declared strip instead of allocating it. The "m" in the read mode turns off memory mapping.
TIFF* Open(MemoryFile* file, const char* mode) {
    Options options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.options, ErrorHandler, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.options, WarningHandler, file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.options, tmsize_t(Image::kMaxBitsBytes));
    TIFF* tif = TIFFClientOpenExt("memory", mode, file, ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, options.options);
    if (!tif)
        throw ImageError("TIFF: " + (file->error.empty() ? "cannot open" : file->error));
    return tif;
}

[[noreturn]] void Fail(const MemoryFile& file, const char* what) {
    throw ImageError(std::string("TIFF: ") + (file.error.empty() ? what : file.error));
}

// Returns 0 when the tag is missing, not positive, NaN or infinite, or when the converted value
// falls outside (0, 1e6). A missing unit defaults to inch, and any unit other than centimetre is
// treated as inch. Example: 118.11 pixels per cm gives 118.11 × 2.54 ≈ 300.0, which rounds to 300.
int DpiOf(TIFF* tif, ttag_t tag) {
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value) || !(value > 0) || !std::isfinite(value))
        return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return dpi > 0 && dpi < 1e6 ? int(std::lround(dpi)) : 0;
}

// Decodes the whole page into width × height packed 32-bit pixels. ORIENTATION_BOTLEFT puts the
// bottom row first, which matches the bottom-up rows of Image, so raster row y copies straight to
// image row y. The final 1 makes libtiff stop at the first error.
Image ReadThroughRgba(TIFF* tif, MemoryFile& file, int width, int height, bool alpha) {
    HeapBytes bytes = AllocateHeapBytes(size_t(width) * size_t(height) * 4);  // lazily zeroed
    auto* raster = reinterpret_cast<uint32_t*>(bytes.get());
    if (!TIFFReadRGBAImageOriented(tif, uint32_t(width), uint32_t(height), raster,
                                   ORIENTATION_BOTLEFT, 1)) {
        Fail(file, "cannot read the picture");
    }
    // The result is always 24-bit, with any alpha kept in the separate alpha channel.
    Image image(width, height, 24);
    if (alpha)
        image.AlphaCreate();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Row(y);
        const uint32_t* src = raster + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint32_t p = src[x];
            uint8_t a = uint8_t(TIFFGetA(p));
            uint8_t r = uint8_t(TIFFGetR(p)), g = uint8_t(TIFFGetG(p)), b = uint8_t(TIFFGetB(p));
            // Example: r = 64 with a = 128 gives 64 × 255 / 128 = 127. A zero alpha leaves the
            // colour as read, since there is nothing to divide by.
            if (alpha && a != 0 && a != 255) {  // the RGBA reader gives premultiplied colours
                r = uint8_t(std::min(255, r * 255 / a));
                g = uint8_t(std::min(255, g * 255 / a));
                b = uint8_t(std::min(255, b * 255 / a));
            }
            // Pixels are stored in blue, green, red order.
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
            if (alpha)
                image.AlphaSet(x, y, a);
        }
    }
    return image;
}

// How a page is laid out in the file.
struct PageWriteInfo {
    // samples counts the alpha channel too, so RGBA pages use 4.
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t bitsPerSample = 8;
    uint16_t samples = 3;
    bool alpha = false;
};

}  // namespace

// The bytes are copied into a MemoryFile, and libtiff walks the chain of directories. A file that
// opens but holds no directory is rejected.
int CountTiffPages(std::span<const uint8_t> bytes) {
    MemoryFile file;
    file.data.assign(bytes.begin(), bytes.end());
    TiffHandle handle;
    handle.tif = Open(&file, "rm");
    tdir_t count = TIFFNumberOfDirectories(handle.tif);
    if (count == 0)
        Fail(file, "no pages");
    return int(count);
}

// Page 0 is the directory Open already reads, so only pages above 0 need TIFFSetDirectory. A page
// that does not exist, or a negative page, throws.
Image DecodeTiff(std::span<const uint8_t> bytes, int page) {
    MemoryFile file;
    file.data.assign(bytes.begin(), bytes.end());
    TiffHandle handle;
    handle.tif = Open(&file, "rm");
    TIFF* tif = handle.tif;
    if (page < 0 || (page > 0 && !TIFFSetDirectory(tif, tdir_t(page)))) {
        throw ImageError("TIFF: no page " + std::to_string(page));
    }
    uint32_t width = 0, height = 0;
    // These values stand in wherever TIFFGetFieldDefaulted supplies nothing. Photometric has no
    // default, so it is handled separately below.
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = 1;
    uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        Fail(file, "picture size missing");
    }
    if (width == 0 || height == 0)
        throw ImageError("TIFF: empty picture");
    // The size is checked before any buffer for the picture is allocated.
    CheckDecodeSize(width, height, "TIFF");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Without the tag, three or more samples are taken as RGB and anything else as min-is-white
    // grey.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    }
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // Only the first extra sample decides whether the page has alpha.
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    bool alpha =
        extraCount > 0 && extraTypes &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);

    const int w = int(width), h = int(height);
    // Tiled, reoriented, planar multi-sample and JPEG-compressed pages all fall to
    // ReadThroughRgba.
    bool simple = !TIFFIsTiled(tif) && orientation == ORIENTATION_TOPLEFT &&
                  (planar == PLANARCONFIG_CONTIG || spp == 1) && compression != COMPRESSION_OJPEG &&
                  compression != COMPRESSION_JPEG;
    // Despite the name, this also covers 4- and 8-bit grey.
    bool bilevel =
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        spp == 1 && (bps == 1 || bps == 4 || bps == 8);
    bool paletted =
        photometric == PHOTOMETRIC_PALETTE && spp == 1 && (bps == 1 || bps == 4 || bps == 8);
    // Four 8-bit samples count only when the fourth is alpha; four samples without alpha go
    // through the RGBA reader.
    bool rgb = photometric == PHOTOMETRIC_RGB && bps == 8 && (spp == 3 || (spp == 4 && alpha));
    Image image;
    if (simple && (bilevel || paletted || rgb)) {
        tmsize_t lineSize = TIFFScanlineSize(tif);
        if (lineSize <= 0)
            Fail(file, "bad row size");
        std::vector<uint8_t> line(static_cast<size_t>(lineSize));
        // Grey and paletted pages keep their file depth, so decoded rows can be copied byte for
        // byte.
        int bits = rgb ? 24 : bps;
        image = Image(w, h, bits);
        bool invert = photometric == PHOTOMETRIC_MINISWHITE;
        if (paletted) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
                Fail(file, "colour map missing");
            // The colour map has 2^bps entries. If any entry exceeds 255, all entries are taken as
            // 16-bit and their high byte is kept; otherwise they are used as they stand. Example:
            // 65535 >> 8 gives 255, while a map that only reaches 200 keeps 200.
            int n = 1 << bps;
            bool wide = false;  // 16-bit entries, as the standard has them; some writers use 8
            for (int i = 0; i < n; ++i)
                wide |= r[i] > 255 || g[i] > 255 || b[i] > 255;
            std::vector<RgbQuad> table(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                int s = wide ? 8 : 0;
                table[size_t(i)] =
                    MakeRgb(uint8_t(r[i] >> s), uint8_t(g[i] >> s), uint8_t(b[i] >> s));
            }
            image.SetPalette(table);
        }
        if (rgb && alpha)
            image.AlphaCreate();
        // Only associated alpha is premultiplied. extraTypes is non-null whenever alpha is true.
        bool premultiplied = alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
        for (int row = 0; row < h; ++row) {
            if (TIFFReadScanline(tif, line.data(), uint32_t(row), 0) < 0)
                Fail(file, "cannot read a row");
            // File rows run top-down and Image rows bottom-up, so file row 0 lands in y = h - 1.
            int y = h - 1 - row;
            uint8_t* dst = image.Row(y);
            if (!rgb) {
                // The smaller of the libtiff row size and the Image stride is copied. Min-is-white
                // data is inverted so that 0 means black, matching the black-then-white palette
                // set below for 1-bit pages.
                size_t n = std::min(size_t(lineSize), image.RowStride());
                std::memcpy(dst, line.data(), n);
                if (invert) {
                    for (size_t i = 0; i < n; ++i)
                        dst[i] = uint8_t(~dst[i]);
                }
                continue;
            }
            for (int x = 0; x < w; ++x) {
                // Each pixel takes spp bytes, either 3 or 4.
                const uint8_t* p = line.data() + size_t(x) * spp;
                uint8_t a = spp == 4 ? p[3] : 255;
                uint8_t r = p[0], g = p[1], b = p[2];
                if (premultiplied && a != 0 && a != 255) {
                    r = uint8_t(std::min(255, r * 255 / a));
                    g = uint8_t(std::min(255, g * 255 / a));
                    b = uint8_t(std::min(255, b * 255 / a));
                }
                dst[3 * x] = b;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = r;
                if (alpha)
                    image.AlphaSet(x, y, a);
            }
        }
        if (bilevel && bps == 1) {
            // Padding bits of an inverted row would now be set; they are never read.
            image.SetPalette(std::vector<RgbQuad>{MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
        }
    } else {
        image = ReadThroughRgba(tif, file, w, h, alpha);
    }
    // Type and resolution are set on both decoding paths.
    image.SetType(Format::kTiff);
    image.SetDpi(DpiOf(tif, TIFFTAG_XRESOLUTION), DpiOf(tif, TIFFTAG_YRESOLUTION));
    return image;
}

// Null and invalid pages are skipped. Each remaining page becomes one directory in a file written
// entirely in memory.
std::vector<uint8_t> EncodeTiff(std::span<const Image* const> pages, TiffCompression compression) {
    std::vector<const Image*> list;
    for (const Image* page : pages) {
        if (page && page->IsValid())
            list.push_back(page);
    }
    if (list.empty())
        throw ImageError("TIFF: no page to write");
    MemoryFile file;
    TiffHandle handle;
    handle.tif = Open(&file, "w");
    TIFF* tif = handle.tif;
    const int count = int(list.size());
    for (int index = 0; index < count; ++index) {
        const Image& image = *list[size_t(index)];
        const int w = image.Width(), h = image.Height(), bpp = image.BitsPerPixel();
        PageWriteInfo info;
        std::vector<RgbQuad> table = image.Palette();
        // Only these two exact 1-bit palettes become min-is-black or min-is-white pages with their
        // bits written unchanged. Any other 1-bit palette becomes a palette page.
        bool blackWhite = bpp == 1 && table.size() == 2 && table[0] == MakeRgb(0, 0, 0) &&
                          table[1] == MakeRgb(255, 255, 255);
        bool whiteBlack = bpp == 1 && table.size() == 2 && table[0] == MakeRgb(255, 255, 255) &&
                          table[1] == MakeRgb(0, 0, 0);
        // Counts as grey only if entry i is exactly (i, i, i) for all 256 entries.
        bool greyRamp = bpp == 8 && table.size() == 256;
        for (int i = 0; greyRamp && i < 256; ++i)
            greyRamp = table[size_t(i)] == MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));
        // Alpha wins over everything else: any page with alpha is written as 8-bit RGBA.
        if (image.HasAlpha()) {
            info = {PHOTOMETRIC_RGB, 8, 4, true};
        } else if (blackWhite || whiteBlack) {
            info = {uint16_t(blackWhite ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE), 1, 1,
                    false};
        } else if (greyRamp) {
            info = {PHOTOMETRIC_MINISBLACK, 8, 1, false};
        } else if (bpp <= 8) {
            info = {PHOTOMETRIC_PALETTE, uint16_t(bpp), 1, false};
        } else {
            info = {PHOTOMETRIC_RGB, 8, 3, false};
        }
        // The enum's numeric value is passed as the libtiff compression scheme.
        uint16_t scheme = uint16_t(compression);
        if (compression == TiffCompression::kCcittG4 && info.bitsPerSample != 1) {
            scheme = COMPRESSION_LZW;  // Group 4 only codes black-and-white pages
        }
        // 1-bit palette pages also drop Group 4 in favour of LZW.
        if (info.bitsPerSample == 1 && info.photometric == PHOTOMETRIC_PALETTE &&
            scheme == COMPRESSION_CCITTFAX4) {
            scheme = COMPRESSION_LZW;
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, info.bitsPerSample);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, info.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, info.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // Setting a scheme that this libtiff build cannot code fails here, and the page is
        // rejected.
        if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme))
            Fail(file, "compression not available");
        if (info.alpha) {
            uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            // Alpha is marked unassociated because colours are written straight, not
            // premultiplied.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (info.photometric == PHOTOMETRIC_PALETTE) {
            // The map must hold 2^bpp entries, and slots beyond the palette stay black.
            // Multiplying by 257 widens 8 bits to 16: 255 becomes 65535 and 128 becomes 32896.
            size_t n = size_t(1) << bpp;
            std::vector<uint16_t> r(n, 0), g(n, 0), b(n, 0);
            for (size_t i = 0; i < table.size() && i < n; ++i) {
                r[i] = uint16_t(table[i].red * 257);
                g[i] = uint16_t(table[i].green * 257);
                b[i] = uint16_t(table[i].blue * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        // Passing 0 lets libtiff choose the number of rows per strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        // Resolution is written only when both values are known, and always in inches.
        if (image.XDpi() > 0 && image.YDpi() > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.XDpi()));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.YDpi()));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        // The page number is zero-based and paired with the total page count.
        if (count > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
        }
        // Single-sample rows have the same padded stride as the Image rows and are copied
        // directly. RGB and RGBA rows are packed with no padding.
        size_t lineSize =
            info.samples == 1 ? DibRowStride(w, info.bitsPerSample) : size_t(w) * info.samples;
        std::vector<uint8_t> line(lineSize);
        for (int row = 0; row < h; ++row) {
            int y = h - 1 - row;
            if (info.samples == 1) {
                std::memcpy(line.data(), image.Row(y), lineSize);
            } else {
                for (int x = 0; x < w; ++x) {
                    // GetPixelColor converts any source depth to RGB.
                    RgbQuad c = image.GetPixelColor(x, y);
                    uint8_t* p = line.data() + size_t(x) * info.samples;
                    p[0] = c.red;
                    p[1] = c.green;
                    p[2] = c.blue;
                    if (info.alpha)
                        p[3] = image.AlphaGet(x, y);
                }
            }
            if (TIFFWriteScanline(tif, line.data(), uint32_t(row), 0) < 0)
                Fail(file, "cannot write a row");
        }
        // Ends the current page; the next TIFFSetField calls start a new directory.
        if (!TIFFWriteDirectory(tif))
            Fail(file, "cannot write a page");
    }
    // Closing flushes everything still pending into file.data before it is moved out. Setting tif
    // to null stops TiffHandle from closing a second time, and errors reported during the close
    // are checked just after.
    TIFFClose(handle.tif);
    handle.tif = nullptr;
    if (!file.error.empty())
        Fail(file, "writing failed");
    return std::move(file.data);
}

}  // namespace orvel::image::detail
