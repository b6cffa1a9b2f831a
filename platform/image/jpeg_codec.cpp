// JPEG through libjpeg-turbo. Library errors come back through longjmp into small functions
// that hold only plain locals; the C++ side owns every buffer.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/image/codec_internal.h"

namespace orvel::image::detail {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    jpeg_progress_mgr progress;  // of a decompressor: ends it past kMaxScans
};

// Scans a progressive JPEG may have: far more than any encoder writes (ten or so), few enough
// that a file repeating a scan of a few bytes, each of which costs a pass over every block of
// the picture, ends within a second or two.
constexpr int kMaxScans = 1000;

void OnProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor ||
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are quiet, except that data ending early is an error: a truncated file must not
// come back as a picture padded with grey, nor a progressive one without its last scans.
// Running into the end of a sequential file alone is not: the decoder reads ahead, and a
// file that lacks only its end marker is whole.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    int code = cinfo->err->msg_code;
    bool progressive =
        cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->progressive_mode;
    if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && progressive))
        ErrorExit(cinfo);
}

void InitErrors(ErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->message[0] = '\0';
}

struct DecompressGuard {
    jpeg_decompress_struct* cinfo;
    ~DecompressGuard() { jpeg_destroy_decompress(cinfo); }
};

bool BeginDecompress(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* data,
                     size_t size) {
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    err->progress.progress_monitor = OnProgress;
    cinfo->progress = &err->progress;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo->out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo->out_color_space = JCS_CMYK;
            break;
        default:
            cinfo->out_color_space = JCS_EXT_BGR;
            break;
    }
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool ReadRows(jpeg_decompress_struct* cinfo, ErrorManager* err, uint8_t* buffer, size_t rowBytes) {
    if (setjmp(err->jump))
        return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = buffer + size_t(cinfo->output_scanline) * rowBytes;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // No jpeg_finish_decompress: every row is in, and a file that lacks only its end marker
    // is still a whole picture. The guard releases the decompressor.
    return true;
}

struct CompressGuard {
    jpeg_compress_struct* cinfo;
    unsigned char* out = nullptr;
    ~CompressGuard() {
        jpeg_destroy_compress(cinfo);
        std::free(out);
    }
};

struct CompressJob {
    const uint8_t* top;   // the top row
    std::ptrdiff_t step;  // bytes from one row to the one below it

    int width;
    int height;
    bool grey;
    const JpegOptions* options;
    int xDpi;
    int yDpi;
};

bool Compress(jpeg_compress_struct* cinfo, ErrorManager* err, const CompressJob* job,
              unsigned char** out, unsigned long* outSize) {
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = JDIMENSION(job->width);
    cinfo->image_height = JDIMENSION(job->height);
    cinfo->input_components = job->grey ? 1 : 3;
    cinfo->in_color_space = job->grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    int quality =
        job->options->quality < 1 ? 1 : (job->options->quality > 100 ? 100 : job->options->quality);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->optimize_coding = job->options->optimize ? TRUE : FALSE;
    if (!job->grey && job->options->noSubsampling) {
        for (int i = 0; i < cinfo->num_components; ++i) {
            cinfo->comp_info[i].h_samp_factor = 1;
            cinfo->comp_info[i].v_samp_factor = 1;
        }
    }
    if (job->options->progressive)
        jpeg_simple_progression(cinfo);
    if (job->xDpi > 0 && job->yDpi > 0) {
        cinfo->density_unit = 1;
        cinfo->X_density = UINT16(job->xDpi > 65535 ? 65535 : job->xDpi);
        cinfo->Y_density = UINT16(job->yDpi > 65535 ? 65535 : job->yDpi);
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(job->top) + std::ptrdiff_t(cinfo->next_scanline) * job->step;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

int Luma(RgbQuad c) {
    return (c.red * 306 + c.green * 601 + c.blue * 117 + 512) >> 10;
}

}  // namespace

Image DecodeJpeg(std::span<const uint8_t> bytes) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    InitErrors(&err);
    cinfo.err = &err.pub;
    DecompressGuard guard{&cinfo};
    if (!BeginDecompress(&cinfo, &err, bytes.data(), bytes.size())) {
        throw ImageError(std::string("JPEG: ") + err.message);
    }
    int width = int(cinfo.output_width), height = int(cinfo.output_height);
    int components = cinfo.output_components;
    if (width <= 0 || height <= 0)
        throw ImageError("JPEG: empty picture");
    CheckDecodeSize(width, height, "JPEG");
    size_t rowBytes = size_t(width) * size_t(components);
    // From calloc: a damaged header claiming a huge picture costs no memory until rows arrive.
    HeapBytes buffer = AllocateHeapBytes(rowBytes * size_t(height));
    if (!ReadRows(&cinfo, &err, buffer.get(), rowBytes)) {
        throw ImageError(std::string("JPEG: ") + err.message);
    }
    bool grey = components == 1;
    Image image(width, height, grey ? 8 : 24);
    image.SetType(Format::kJpeg);
    bool adobeInverted = cinfo.saw_Adobe_marker;
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = buffer.get() + size_t(row) * rowBytes;
        uint8_t* dst = image.Row(height - 1 - row);
        if (grey || components == 3) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x) {  // CMYK
            int c = src[4 * x], m = src[4 * x + 1], y = src[4 * x + 2], k = src[4 * x + 3];
            if (!adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            dst[3 * x] = uint8_t(y * k / 255);
            dst[3 * x + 1] = uint8_t(m * k / 255);
            dst[3 * x + 2] = uint8_t(c * k / 255);
        }
    }
    if (cinfo.density_unit == 1) {
        image.SetDpi(cinfo.X_density, cinfo.Y_density);
    } else if (cinfo.density_unit == 2) {
        image.SetDpi(int(cinfo.X_density * 2.54 + 0.5), int(cinfo.Y_density * 2.54 + 0.5));
    }
    return image;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, const JpegOptions& options) {
    if (!image.IsValid())
        throw ImageError("JPEG: no image");
    const int width = image.Width(), height = image.Height();
    bool grey = options.grayscale || (image.BitsPerPixel() <= 8 && image.IsPaletteGrey());
    size_t rowBytes = size_t(width) * (grey ? 1 : 3);
    // 24-bit rows are read where they are (blue first, as the compressor is told); others are
    // converted into a copy first.
    const bool asStored = !grey && image.BitsPerPixel() == 24;
    std::vector<uint8_t> rows(asStored ? 0 : rowBytes * size_t(height));
    for (int row = 0; row < height && !asStored; ++row) {
        int y = height - 1 - row;
        uint8_t* dst = rows.data() + size_t(row) * rowBytes;
        for (int x = 0; x < width; ++x) {
            RgbQuad c = image.GetPixelColor(x, y);
            if (grey) {
                dst[x] = uint8_t(Luma(c));
            } else {
                dst[3 * x] = c.blue;
                dst[3 * x + 1] = c.green;
                dst[3 * x + 2] = c.red;
            }
        }
    }
    const uint8_t* top = asStored ? image.Row(height - 1) : rows.data();
    const std::ptrdiff_t step =
        asStored ? -std::ptrdiff_t(image.RowStride()) : std::ptrdiff_t(rowBytes);
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    InitErrors(&err);
    cinfo.err = &err.pub;
    CompressGuard guard{&cinfo};
    unsigned long outSize = 0;
    CompressJob job{top, step, width, height, grey, &options, image.XDpi(), image.YDpi()};
    if (!Compress(&cinfo, &err, &job, &guard.out, &outSize)) {
        throw ImageError(std::string("JPEG: ") + err.message);
    }
    return std::vector<uint8_t>(guard.out, guard.out + outSize);
}

}  // namespace orvel::image::detail
