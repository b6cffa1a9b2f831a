// PNG through libpng. Library errors longjmp back into small functions that hold only plain
// locals; the C++ side owns every buffer.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <png.h>

#include "platform/image/codec_internal.h"

namespace orvel::image::detail {

namespace {

// Shared by decoding and encoding through libpng's error and io pointers. Reading uses input and
// position, writing appends to output, and message keeps the text of the last error for the
// ImageError.
struct PngState {
    std::span<const uint8_t> input;
    size_t position = 0;
    std::vector<uint8_t>* output = nullptr;
    char message[256] = "";
};

// Stores the error text, then png_longjmp returns to the setjmp of whichever helper is running
// (ReadHeader, ReadRows or WritePng).
[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state)
        std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}
// Warnings are ignored; only errors end decoding or encoding.
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // position never exceeds input.size(), so the subtraction cannot wrap. A request past the end
    // raises a libpng error and the decode fails.
    if (length > state->input.size() - state->position)
        png_error(png, "file is truncated");
    std::memcpy(out, state->input.data() + state->position, length);
    state->position += length;
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // png_error is raised after the handler has finished, so the longjmp never leaves from inside
    // a catch block.
    bool failed = false;
    try {
        state->output->insert(state->output->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed)
        png_error(png, "out of memory");
}
// The output is a vector in memory, so there is nothing to flush.
void FlushData(png_structp) {}

// What the header says and which transformations were asked for.
struct PngInfo {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    // Counted after the transformations ReadHeader requests: 16-bit RGB with alpha gives 4
    // one-byte channels.
    int channels = 0;  // bytes per pixel after the transformations
    size_t rowBytes = 0;
    int paletteCount = 0;
    png_color palette[256];
    int transCount = 0;
    uint8_t transAlpha[256];
    bool hasTransColour = false;
    png_color_16 transColour;
    png_uint_32 xPpm = 0, yPpm = 0;
    int physUnit = 0;
};

bool ReadHeader(png_structp png, png_infop info, PngInfo* out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Pictures wider or taller than 2^20 pixels are refused by libpng inside png_read_info.
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colourType, nullptr,
                 nullptr, nullptr);
    if (out->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) && count > 0) {
            // The count is capped at 256 so the copy fits the fixed palette array.
            out->paletteCount = std::min(count, 256);
            std::memcpy(out->palette, palette, sizeof(png_color) * size_t(out->paletteCount));
        }
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        png_get_tRNS(png, info, &alpha, &count, &colour);
        // A palette picture's tRNS gives one alpha per entry; grey and RGB pictures give a single
        // transparent colour instead.
        if (out->colourType == PNG_COLOR_TYPE_PALETTE && alpha) {
            out->transCount = std::min(count, 256);
            std::memcpy(out->transAlpha, alpha, size_t(out->transCount));
        } else if (colour) {
            out->hasTransColour = true;
            out->transColour = *colour;
        }
    }
    int unit = 0;
    if (png_get_pHYs(png, info, &out->xPpm, &out->yPpm, &unit))
        out->physUnit = unit;

    // 16-bit samples are cut to 8 bits, so every later step works on bytes. The tRNS colour stays
    // 16-bit, and FinishDecodedPng shifts it to match.
    if (out->bitDepth == 16)
        png_set_strip_16(png);
    if (out->colourType == PNG_COLOR_TYPE_PALETTE || out->colourType == PNG_COLOR_TYPE_GRAY) {
        if (out->bitDepth < 8)
            png_set_packing(png);  // one byte per index or grey level
    }
    // Colour samples arrive blue first, in the DIB's byte order.
    if (out->colourType == PNG_COLOR_TYPE_RGB || out->colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_bgr(png);
    }
    // libpng then de-interlaces Adam7 pictures, so png_read_image hands back whole rows.
    png_set_interlace_handling(png);
    // Updating the info makes rowBytes and channels describe the transformed rows. For example,
    // 16-bit RGB becomes 3 channels and width x 3 bytes per row.
    png_read_update_info(png, info);
    out->rowBytes = png_get_rowbytes(png, info);
    out->channels = png_get_channels(png, info);
    return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    // Row data errors, including truncation reported by ReadData, land here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every exit, including the throws after a failed helper. info may still be null if
    // its creation failed.
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Plain data, zeroed with memset by EncodePng and only read inside WritePng. The rows and the
// palette point into vectors that EncodePng keeps alive until WritePng returns.
struct WriteJob {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colourType;
    int paletteCount;
    const png_color* palette;
    int transCount;
    const uint8_t* transAlpha;
    bool hasTransColour;
    png_color_16 transColour;
    png_uint_32 xPpm;
    png_uint_32 yPpm;
    const uint8_t* const* rows;
    bool bgr;
    size_t bytesPerPixel;  // of the rows as given, for the filter choice
    size_t rowBytes;       // bytes of one row as libpng reads it
    bool ownFilterChoice;
    int compressionLevel;  // -1: libpng's default
};

// libpng's filters by their number in the row's filter byte, as png_set_filter takes them.
constexpr int kFilterMasks[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                 PNG_FILTER_PAETH};

}  // namespace

// Returns the filter number (0 None to 4 Paeth) for row, given the row above it. Both spans are
// rowBytes long, and bytesPerPixel is the distance Sub, Average and Paeth look back.
int ChoosePngFilter(const uint8_t* row, const uint8_t* previous, size_t rowBytes,
                    size_t bytesPerPixel) {
    // Each filtered byte counts as its distance from zero, bytes of 128 and more as negative
    // numbers: the sum libpng minimises. Ties go to the filter tried first (None, Sub, Up,
    // Average, Paeth), as in libpng, which takes a filter only when its sum is smaller.
    const auto cost = [](int v) -> uint64_t { return uint64_t(std::abs(int(int8_t(uint8_t(v))))); };
    // At least one byte back, so a lookback of 0 bytes never occurs.
    const size_t bpp = std::max<size_t>(bytesPerPixel, 1);
    // A row that repeats the one above: Up's sum is 0, which only an all-zero row ties first
    // (with None).
    if (std::memcmp(row, previous, rowBytes) == 0) {
        // A row equal to itself shifted by one byte has all bytes equal, and with row[0] == 0 they
        // are all zero. Only then does None tie with Up at 0 and win by coming first.
        const bool zero = rowBytes == 0 || (row[0] == 0 && std::memcmp(row, row + 1, rowBytes - 1) == 0);
        return zero ? 0 : 2;
    }
    // The distance from zero of a byte d is min(d, 256 - d): in 8-bit arithmetic, so that
    // the compiler works on many bytes at once.
    const auto distance = [](uint8_t d) -> uint32_t { return std::min<uint8_t>(d, uint8_t(-d)); };
    uint64_t none = 0, sub = 0, up = 0;
    // The first bpp bytes have no left neighbour, so Sub equals None there.
    const size_t head = std::min(bpp, rowBytes);
    for (size_t i = 0; i < head; ++i) {
        none += distance(row[i]);
        sub += distance(row[i]);
        up += distance(uint8_t(row[i] - previous[i]));
    }
    // Sums are built in 32-bit blocks of 32 bytes and then added to the 64-bit totals. A block can
    // reach at most 32 x 128.
    constexpr size_t kRun = 32;
    size_t i = head;
    for (; i + kRun <= rowBytes; i += kRun) {
        uint32_t n = 0, s = 0, u = 0;
        for (size_t k = 0; k < kRun; ++k) {
            const uint8_t r = row[i + k];
            n += distance(r);
            // i starts at head, which equals bpp whenever this loop runs, so i + k - bpp never
            // goes below 0.
            s += distance(uint8_t(r - row[i + k - bpp]));
            u += distance(uint8_t(r - previous[i + k]));
        }
        none += n;
        sub += s;
        up += u;
    }
    for (; i < rowBytes; ++i) {
        none += distance(row[i]);
        sub += distance(uint8_t(row[i] - row[i - bpp]));
        up += distance(uint8_t(row[i] - previous[i]));
    }
    int best = 0;
    uint64_t least = none;
    // A strict comparison, so a tie keeps the filter tried earlier.
    if (sub < least) {
        best = 1;
        least = sub;
    }
    if (up < least) {
        best = 2;
        least = up;
    }
    // Average and Paeth are given up as soon as they cannot be smaller, checked a block
    // at a time: on flat pictures Up's sum is often 0 and neither is worked out at all.
    constexpr size_t kBlock = 256;
    uint64_t average = 0;
    // Once the running sum reaches least, Average can no longer win, and the remaining blocks are
    // skipped. The partial sum is then not below least, so the test after the loop rejects it.
    for (size_t start = 0; start < rowBytes && average < least; start += kBlock) {
        const size_t end = std::min(rowBytes, start + kBlock);
        for (size_t i = start; i < end; ++i) {
            // A missing left byte counts as 0, as in PNG's own filter definition.
            const int a = i >= bpp ? row[i - bpp] : 0;
            average += cost(row[i] - ((a + previous[i]) >> 1));
        }
    }
    if (average < least) {
        best = 3;
        least = average;
    }
    uint64_t paeth = 0;
    for (size_t start = 0; start < rowBytes && paeth < least; start += kBlock) {
        const size_t end = std::min(rowBytes, start + kBlock);
        for (size_t i = start; i < end; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = previous[i];
            const int c = i >= bpp ? previous[i - bpp] : 0;
            // Paeth predicts with a, b or c, whichever is nearest to a + b - c, preferring a, then
            // b, then c. For a = 10, b = 20, c = 15 the distances are 5, 5 and 0, so the predictor
            // is c = 15.
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            paeth += cost(row[i] - predictor);
        }
    }
    // Paeth wins only when strictly smaller than every sum before it.
    if (paeth < least)
        best = 4;
    return best;
}

namespace {

bool WritePng(png_structp png, png_infop info, const WriteJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // A negative level leaves libpng's default, and anything above 9 is cut to 9.
    if (job->compressionLevel >= 0)
        png_set_compression_level(png, std::min(job->compressionLevel, 9));
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->paletteCount > 0)
        png_set_PLTE(png, info, job->palette, job->paletteCount);
    // Per-entry alphas take precedence; a single colour is written only without them.
    if (job->transCount > 0) {
        png_set_tRNS(png, info, job->transAlpha, job->transCount, nullptr);
    } else if (job->hasTransColour) {
        png_set_tRNS(png, info, nullptr, 0, &job->transColour);
    }
    if (job->xPpm > 0 && job->yPpm > 0) {
        png_set_pHYs(png, info, job->xPpm, job->yPpm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // Applied here, the swap makes libpng take the blue-first rows as RGB.
    if (job->bgr)
        png_set_bgr(png);
    // libpng filters the rows of 8-bit grey and colour pictures with whichever of its five
    // filters gives the smallest sum for each row; other pictures go unfiltered. Where that
    // search runs, it is made here instead (the same choice, found in one pass without
    // writing out every trial row) and libpng is told the one filter a row takes. The first
    // row is left to libpng's own search, so that the compressor is set up exactly as it
    // would be for the whole search; 1-pixel-wide or high pictures keep it throughout.
    const bool choose = job->ownFilterChoice && job->bitDepth == 8 &&
                        job->colourType != PNG_COLOR_TYPE_PALETTE && job->width > 1 &&
                        job->height > 1;
    for (png_uint_32 row = 0; row < job->height; ++row) {
        if (choose && row > 0) {
            const int filter = ChoosePngFilter(job->rows[row], job->rows[row - 1], job->rowBytes,
                                               job->bytesPerPixel);
            // A single mask makes libpng use exactly this filter for the row written next.
            png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilterMasks[filter]);
        }
        // The row order is top to bottom; EncodePng has already reversed the DIB's bottom-up rows.
        png_write_row(png, job->rows[row]);
    }
    png_write_end(png, info);
    return true;
}

// True only for a colour table of exactly 2^bits entries where entry i is grey i x 255 / (n - 1).
// For 4 bits entry 1 is 17; for 8 bits entry i is i.
bool IsGreyRamp(const Image& image) {
    int n = image.PaletteSize();
    if (n != (1 << image.BitsPerPixel()))
        return false;
    for (int i = 0; i < n; ++i) {
        uint8_t v = uint8_t(i * 255 / (n - 1));
        if (!(image.GetPaletteColor(i) == MakeRgb(v, v, v)))
            return false;
    }
    return true;
}

int DpiFromPpm(png_uint_32 ppm) {
    // Pixels per metre to dots per inch, rounded: 11811 x 0.0254 = 299.99 gives 300.
    return int(std::lround(ppm * 0.0254));
}

// The transparent colour of a picture without a colour table (greyScale brings grey levels
// to 0..255; 0 for a 1-bit grey picture) and the resolution.
void FinishDecodedPng(Image& image, const PngInfo& info, int greyScale) {
    if (info.hasTransColour) {
        const png_color_16& c = info.transColour;
        // 16-bit samples were cut to their high byte, so the tRNS value is shifted the same way.
        const int shift = info.bitDepth == 16 ? 8 : 0;
        if (info.colourType == PNG_COLOR_TYPE_GRAY) {
            // greyScale 0 marks a 1-bit grey picture, where any non-zero grey level is white. At 2
            // bits, level 2 times 85 gives 170.
            const int v = greyScale == 0 ? (c.gray ? 255 : 0) : (c.gray >> shift) * greyScale;
            image.SetTransparentColor(ToColorRef(MakeRgb(uint8_t(v), uint8_t(v), uint8_t(v))));
        } else {
            image.SetTransparentColor(ToColorRef(MakeRgb(
                uint8_t(c.red >> shift), uint8_t(c.green >> shift), uint8_t(c.blue >> shift))));
        }
    }
    // pHYs with an unknown unit only gives an aspect ratio and sets no resolution.
    if (info.physUnit == PNG_RESOLUTION_METER) {
        image.SetDpi(DpiFromPpm(info.xPpm), DpiFromPpm(info.yPpm));
    }
}

}  // namespace

Image DecodePng(std::span<const uint8_t> bytes) {
    // The signature is checked before libpng is involved, so other files fail with a clear
    // message.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw ImageError("PNG: not a PNG file");
    }
    PngState state;
    state.input = bytes;
    ReadGuard guard;
    // &state serves as both the error pointer here and the io pointer below, so OnError and
    // ReadData share it.
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!guard.png)
        throw ImageError("PNG: out of memory");
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        throw ImageError("PNG: out of memory");
    png_set_read_fn(guard.png, &state, ReadData);
    auto info = std::make_unique<PngInfo>();
    if (!ReadHeader(guard.png, guard.info, info.get())) {
        throw ImageError(std::string("PNG: ") + state.message);
    }
    const int width = int(info->width), height = int(info->height);
    // Checked before any row buffer is allocated.
    CheckDecodeSize(width, height, "PNG");
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // Opaque 8-bit colour rows, already in blue-green-red order, are the picture's own rows:
    // libpng writes them in place, the first row at the top.
    if (info->colourType == PNG_COLOR_TYPE_RGB && info->channels == 3 &&
        info->rowBytes == size_t(width) * 3) {
        Image image(width, height, 24);
        image.SetType(Format::kPng);
        for (int i = 0; i < height; ++i)
            rows[size_t(i)] = image.Row(height - 1 - i);
        if (!ReadRows(guard.png, rows.data()))
            throw ImageError(std::string("PNG: ") + state.message);
        // greyScale 1: an RGB transparent colour needs no scaling.
        FinishDecodedPng(image, *info, 1);
        return image;
    }
    // Packed rows of any other type are read here first, then converted pixel by pixel into the
    // image.
    HeapBytes buffer = AllocateHeapBytes(info->rowBytes * size_t(height));  // lazily zeroed
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = buffer.get() + size_t(i) * info->rowBytes;
    if (!ReadRows(guard.png, rows.data()))
        throw ImageError(std::string("PNG: ") + state.message);

    const int type = info->colourType;
    const int ch = info->channels;
    int bits = 24;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // Palette depths map to DIB depths: 1 stays 1, 2 and 4 become 4 (packing gives one index
        // per byte), and 8 stays 8. Grey with alpha and grey of 2 bits and up become 8; colour
        // becomes 24.
        bits = info->bitDepth == 1 ? 1 : (info->bitDepth <= 4 ? 4 : 8);
    } else if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        bits = (type == PNG_COLOR_TYPE_GRAY && info->bitDepth == 1) ? 1 : 8;
    }
    Image image(width, height, bits);
    image.SetType(Format::kPng);
    int greyScale = 1;  // multiplier bringing 1, 2 and 4-bit grey levels to 0..255
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // A palette picture without PLTE cannot be coloured, so it is refused.
        if (info->paletteCount == 0)
            throw ImageError("PNG: palette missing");
        std::vector<RgbQuad> table(static_cast<size_t>(info->paletteCount));
        for (int i = 0; i < info->paletteCount; ++i) {
            const png_color& c = info->palette[i];
            table[size_t(i)] = MakeRgb(c.red, c.green, c.blue);
        }
        // The table is cut to what the DIB depth holds: a 1-bit PNG with three PLTE entries keeps
        // two.
        if (table.size() > (size_t(1) << bits))
            table.resize(size_t(1) << bits);
        image.SetPalette(table);
    } else if (bits == 1) {
        // A 1-bit grey picture becomes 1-bit paletted, black then white.
        image.SetPalette(std::vector<RgbQuad>{MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
    } else if (type == PNG_COLOR_TYPE_GRAY && info->bitDepth < 8) {
        // Grey levels are stretched to 0..255: 2 bits give a factor of 85, 4 bits a factor of 17.
        greyScale = 255 / ((1 << info->bitDepth) - 1);
    }
    bool alpha = type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_GRAY_ALPHA;
    // Palette transparency: one fully transparent entry becomes the transparent colour, any
    // other mix of levels an alpha plane.
    int transparentIndex = -1;
    if (type == PNG_COLOR_TYPE_PALETTE && info->transCount > 0) {
        // For example, alphas {255, 0, 255} make entry 1 the transparent colour. Alphas {0, 0} or
        // any level between 0 and 255 make an alpha plane instead.
        int zero = 0, partial = 0;
        for (int i = 0; i < info->transCount; ++i) {
            if (info->transAlpha[i] == 0) {
                ++zero;
                transparentIndex = i;
            } else if (info->transAlpha[i] != 255) {
                ++partial;
            }
        }
        if (partial > 0 || zero > 1) {
            alpha = true;
            transparentIndex = -1;
        }
    }
    if (alpha)
        image.AlphaCreate();
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = rows[size_t(row)];
        int y = height - 1 - row;
        uint8_t* dst = image.Row(y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = src + size_t(x) * size_t(ch);
            // Indices go through SetPixelIndex because the DIB rows are packed while libpng's rows
            // hold one index per byte. A 1-bit grey value is masked to 0 or 1.
            if (type == PNG_COLOR_TYPE_PALETTE || bits == 1) {
                uint8_t index = p[0];
                if (bits == 1 && type != PNG_COLOR_TYPE_PALETTE)
                    index &= 1;
                image.SetPixelIndex(x, y, index);
                if (alpha) {
                    // Entries past the tRNS count are opaque.
                    image.AlphaSet(x, y, index < info->transCount ? info->transAlpha[index] : 255);
                }
            } else if (bits == 8) {
                // Grey levels are scaled by greyScale, and the second byte of grey with alpha is
                // the alpha.
                dst[x] = uint8_t(p[0] * greyScale);
                if (alpha)
                    image.AlphaSet(x, y, p[1]);
            } else {
                // Already blue first from png_set_bgr; with alpha, the fourth byte is the alpha.
                dst[3 * x] = p[0];
                dst[3 * x + 1] = p[1];
                dst[3 * x + 2] = p[2];
                if (alpha)
                    image.AlphaSet(x, y, p[3]);
            }
        }
    }
    // A palette's transparency is its table's (a transparent colour comes only without one).
    if (transparentIndex >= 0)
        image.SetTransparentColor(ToColorRef(image.GetPaletteColor(transparentIndex)));
    // 1-bit grey passes 0 so its transparent grey is read as black or white.
    FinishDecodedPng(image, *info, bits == 1 ? 0 : greyScale);
    return image;
}

std::vector<uint8_t> EncodePng(const Image& image, PngFilterSearch search, int level) {
    if (!image.IsValid())
        throw ImageError("PNG: no image");
    const int width = image.Width(), height = image.Height(), bpp = image.BitsPerPixel();
    auto job = std::make_unique<WriteJob>();
    // Every field not set below is zero or null: no palette, no tRNS, no resolution, no BGR swap.
    std::memset(job.get(), 0, sizeof(WriteJob));
    job->width = png_uint_32(width);
    job->height = png_uint_32(height);
    std::vector<png_color> palette;
    std::vector<uint8_t> transAlpha;
    size_t rowBytes = 0;
    bool rgba = image.HasAlpha();
    enum { kGreyRamp, kBlackWhite, kPalette, kRgb } kind = kRgb;
    // An alpha plane always forces RGBA, even for a paletted picture.
    if (!rgba && bpp <= 8) {
        std::vector<RgbQuad> table = image.Palette();
        // Only an 8-bit grey ramp is written as grey. A 4-bit ramp, or any other table, goes out
        // as a palette.
        if (bpp == 8 && IsGreyRamp(image)) {
            kind = kGreyRamp;
        } else if (bpp == 1 && table.size() == 2 && table[0] == MakeRgb(0, 0, 0) &&
                   table[1] == MakeRgb(255, 255, 255)) {
            kind = kBlackWhite;
        } else {
            kind = kPalette;
        }
    }
    int64_t transparent = image.TransparentColor();
    switch (kind) {
        case kGreyRamp:
        case kBlackWhite:
            job->colourType = PNG_COLOR_TYPE_GRAY;
            job->bitDepth = bpp;
            rowBytes = DibRowStride(width, bpp);
            if (transparent >= 0) {
                RgbQuad c = FromColorRef(uint32_t(transparent));
                // A transparent colour is written for a grey picture only when it is grey itself,
                // and for black and white only when it is 0 or 255, which becomes grey level 0 or
                // 1.
                if (c.red == c.green && c.green == c.blue &&
                    (kind == kGreyRamp || c.red == 0 || c.red == 255)) {
                    job->hasTransColour = true;
                    job->transColour.gray =
                        png_uint_16(kind == kGreyRamp ? c.red : (c.red ? 1 : 0));
                }
            }
            break;
        case kPalette: {
            job->colourType = PNG_COLOR_TYPE_PALETTE;
            job->bitDepth = bpp;
            rowBytes = DibRowStride(width, bpp);
            int used = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    used = std::max(used, int(image.GetPixelIndex(x, y)) + 1);
            }
            // The written palette covers both the table and the largest index any pixel uses, so
            // every index in the rows has a PLTE entry.
            int count = std::max(image.PaletteSize(), used);
            palette.resize(size_t(count));
            for (int i = 0; i < count; ++i) {
                RgbQuad c = image.GetPaletteColor(i);
                palette[size_t(i)] = png_color{c.red, c.green, c.blue};
            }
            int index = TransparentIndex(image);
            if (index >= 0) {
                // Entries before the transparent one get alpha 255, and entries after it have no
                // tRNS value, which makes them opaque.
                transAlpha.assign(size_t(index) + 1, 255);
                transAlpha[size_t(index)] = 0;
            }
            break;
        }
        case kRgb:
            job->colourType = rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
            job->bitDepth = 8;
            job->bgr = true;
            rowBytes = size_t(width) * (rgba ? 4 : 3);
            // With an alpha plane the transparent colour is not written; the alpha carries the
            // transparency.
            if (!rgba && transparent >= 0) {
                RgbQuad c = FromColorRef(uint32_t(transparent));
                job->hasTransColour = true;
                job->transColour.red = c.red;
                job->transColour.green = c.green;
                job->transColour.blue = c.blue;
            }
            break;
    }
    job->paletteCount = int(palette.size());
    job->palette = palette.data();
    job->transCount = int(transAlpha.size());
    job->transAlpha = transAlpha.data();
    // Dots per inch to pixels per metre: 300 / 0.0254 = 11811.02 gives 11811.
    if (image.XDpi() > 0 && image.YDpi() > 0) {
        job->xPpm = png_uint_32(std::lround(image.XDpi() / 0.0254));
        job->yPpm = png_uint_32(std::lround(image.YDpi() / 0.0254));
    }

    // Rows packed as in the DIB are read where they are; the others are packed here.
    const bool asStored = kind != kRgb || (bpp == 24 && !rgba);
    std::vector<uint8_t> buffer(asStored ? 0 : rowBytes * size_t(height));
    std::vector<const uint8_t*> rows(static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        int y = height - 1 - row;
        if (asStored) {
            rows[size_t(row)] = image.Row(y);
            continue;
        }
        uint8_t* dst = buffer.data() + size_t(row) * rowBytes;
        rows[size_t(row)] = dst;
        for (int x = 0; x < width; ++x) {
            RgbQuad c = image.GetPixelColor(x, y);
            uint8_t* p = dst + size_t(x) * (rgba ? 4 : 3);
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            if (rgba)
                p[3] = image.AlphaGet(x, y);
        }
    }
    job->rows = rows.data();
    // The bytes libpng reads from each row, not the DIB stride: width 10 at 1 bit gives 2 bytes.
    job->rowBytes = job->colourType == PNG_COLOR_TYPE_RGB_ALPHA ? size_t(width) * 4
                    : job->colourType == PNG_COLOR_TYPE_RGB     ? size_t(width) * 3
                                                                : (size_t(width) * size_t(job->bitDepth) + 7) / 8;
    // One byte for grey and palette rows; the filter search runs only for 8-bit grey, where this
    // is exact.
    job->bytesPerPixel = job->colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : job->colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                     : 1;
    // Only kOwn enables the search in WritePng; otherwise libpng filters every row itself.
    job->ownFilterChoice = search == PngFilterSearch::kOwn;
    job->compressionLevel = level;

    std::vector<uint8_t> out;
    PngState state;
    state.output = &out;
    WriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!guard.png)
        throw ImageError("PNG: out of memory");
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        throw ImageError("PNG: out of memory");
    png_set_write_fn(guard.png, &state, WriteData, FlushData);
    // out is filled by WriteData as libpng writes, and it is returned only when the whole write
    // succeeded.
    if (!WritePng(guard.png, guard.info, job.get())) {
        throw ImageError(std::string("PNG: ") + state.message);
    }
    return out;
}

}  // namespace orvel::image::detail
