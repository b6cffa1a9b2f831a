// DCTDecode through libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"

namespace orvel::pdf::detail {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated stream, say) are not errors: libjpeg fills the rest.
void OnJpegMessage(j_common_ptr, int) {}

// Scans a progressive JPEG may have: far more than any encoder writes (ten or so), few enough
// that data repeating a scan of a few bytes, each of which costs a pass over every block of
// the picture, ends within a second or two.
constexpr int kMaxScans = 1000;

// Ends decoding, as an error, once the data has more scans than that.
void OnJpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor ||
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans)
        return;
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
}

struct Output {
    std::vector<std::uint8_t> bytes;
    long long transform = -1;
};

}  // namespace

namespace {

// What one decode is asked for: everything, the first `wanted` bytes, or the whole picture
// reduced (denominator > 1) when it has the expected size.
struct DctRequest {
    std::size_t wanted = 0;
    int denominator = 1;
    int width = 0;
    int height = 0;
    int components = 0;
};

std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& data, const CosObject& parms,
                                 const DctRequest& request) {
    if (data.empty())
        throw Error(ErrorCode::kStreamDecode, "DCTDecode: no data");
    // Everything that lives across setjmp is set up before it and reached
    // through pointers that do not change afterwards.
    auto out = std::make_unique<Output>();
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto err = std::make_unique<JpegErrorManager>();
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = OnJpegError;
    err->pub.emit_message = OnJpegMessage;
    err->message[0] = 0;
    auto progress = std::make_unique<jpeg_progress_mgr>();
    progress->progress_monitor = OnJpegProgress;
    out->transform = parms.get("ColorTransform").intValue(-1);
    if (setjmp(err->jump) != 0) {
        jpeg_destroy_decompress(cinfo.get());
        throw Error(ErrorCode::kStreamDecode, std::string("DCTDecode: ") + err->message);
    }
    jpeg_create_decompress(cinfo.get());
    cinfo->progress = progress.get();
    jpeg_mem_src(cinfo.get(), data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(cinfo.get(), TRUE);
    switch (cinfo->num_components) {
        case 1:
            cinfo->out_color_space = JCS_GRAYSCALE;
            break;
        case 3:
            if (out->transform == 0)
                cinfo->jpeg_color_space = JCS_RGB;
            if (out->transform == 1)
                cinfo->jpeg_color_space = JCS_YCbCr;
            cinfo->out_color_space = JCS_RGB;
            break;
        case 4:
            if (out->transform == 0)
                cinfo->jpeg_color_space = JCS_CMYK;
            if (out->transform == 1)
                cinfo->jpeg_color_space = JCS_YCCK;
            cinfo->out_color_space = JCS_CMYK;
            break;
        default:
            break;  // libjpeg refuses other counts itself
    }
    if (request.denominator > 1) {
        if (cinfo->image_width != static_cast<JDIMENSION>(request.width) ||
            cinfo->image_height != static_cast<JDIMENSION>(request.height) ||
            cinfo->num_components != request.components) {
            jpeg_destroy_decompress(cinfo.get());
            return {};
        }
        cinfo->scale_num = 1;
        cinfo->scale_denom = static_cast<unsigned int>(request.denominator);
    }
    jpeg_start_decompress(cinfo.get());
    const std::size_t row_bytes =
        static_cast<std::size_t>(cinfo->output_width) * cinfo->output_components;
    const std::size_t total = row_bytes * cinfo->output_height;
    if (total > kMaxDecodedImageBytes || total == 0) {
        jpeg_destroy_decompress(cinfo.get());
        throw Error(ErrorCode::kLimit, "DCTDecode: image too large");
    }
    // The rows the caller reads, all of them when it reads everything.
    const std::size_t wanted = request.wanted;
    const JDIMENSION rows = wanted > 0 && wanted < total
                                ? static_cast<JDIMENSION>((wanted + row_bytes - 1) / row_bytes)
                                : cinfo->output_height;
    out->bytes.resize(row_bytes * rows);
    while (cinfo->output_scanline < rows) {
        JSAMPROW row = out->bytes.data() + row_bytes * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo.get(), &row, 1);
    }
    if (rows == cinfo->output_height)
        jpeg_finish_decompress(cinfo.get());
    jpeg_destroy_decompress(cinfo.get());
    return std::move(out->bytes);
}

}  // namespace

std::vector<std::uint8_t> DecodeDct(const std::vector<std::uint8_t>& data, const CosObject& parms,
                                    std::size_t wanted) {
    DctRequest request;
    request.wanted = wanted;
    return Decode(data, parms, request);
}

std::vector<std::uint8_t> DecodeDctReduced(const std::vector<std::uint8_t>& data,
                                           const CosObject& parms, int denominator, int width,
                                           int height, int components) {
    if (denominator != 2 && denominator != 4 && denominator != 8)
        return {};
    DctRequest request;
    request.denominator = denominator;
    request.width = width;
    request.height = height;
    request.components = components;
    return Decode(data, parms, request);
}

}  // namespace orvel::pdf::detail
