// JPXDecode through OpenJPEG, reading the codestream (or JP2 file) from
// memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <openjpeg.h>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"

namespace orvel::pdf::detail {

namespace {

// Reading position over the caller's bytes; `data` is borrowed, so the vector must outlive any
// stream that reads through it.
struct Source {
    const std::vector<std::uint8_t>* data;
    std::size_t pos = 0;
};

// OpenJPEG's read callback copies up to `n` bytes from the current position and advances it. Once
// the position has reached the end it returns (OPJ_SIZE_T)-1, the library's end-of-stream answer,
// rather than 0.
OPJ_SIZE_T Read(void* buf, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    if (s->pos >= s->data->size())
        return static_cast<OPJ_SIZE_T>(-1);
    OPJ_SIZE_T k = std::min<OPJ_SIZE_T>(n, s->data->size() - s->pos);
    std::memcpy(buf, s->data->data() + s->pos, k);
    s->pos += k;
    return k;
}

// A backward skip past the start fails with -1 and leaves the position unchanged. A forward one
// stops at the end of the data and returns how far it went, e.g. 100 bytes left and n = 300 gives
// 100.
OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    if (n < 0) {
        if (static_cast<std::size_t>(-n) > s->pos)
            return -1;
        s->pos -= static_cast<std::size_t>(-n);
        return n;
    }
    std::size_t left = s->data->size() - std::min(s->pos, s->data->size());
    OPJ_OFF_T k = std::min<OPJ_OFF_T>(n, static_cast<OPJ_OFF_T>(left));
    s->pos += static_cast<std::size_t>(k);
    return k;
}

// Absolute seek; a position equal to the size, the very end, is allowed, while a negative position
// or one beyond the end fails.
OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    if (n < 0 || static_cast<std::size_t>(n) > s->data->size())
        return OPJ_FALSE;
    s->pos = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

// Keeps only the first error text, with trailing newlines stripped, so the thrown Error names the
// complaint that started the failure rather than later ones.
void OnError(const char* msg, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty() && msg != nullptr) {
        *text = msg;
        while (!text->empty() && text->back() == '\n')
            text->pop_back();
    }
}
void OnQuiet(const char*, void*) {}

struct CodecFree {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamFree {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageFree {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// The decoder over the data, its header read; throws Error when the data
// is no JPX or its header is damaged.
struct Reader {
    // Declared first so it is destroyed last, because the codec's error handler writes into it for
    // as long as the codec lives; the pointers below are destroyed in the order image, stream,
    // codec.
    std::string error;
    // The stream's user data points at this member, so a Reader must stay at its address once
    // built.
    Source source;
    std::unique_ptr<opj_codec_t, CodecFree> codec;
    std::unique_ptr<opj_stream_t, StreamFree> stream;
    std::unique_ptr<opj_image_t, ImageFree> image;

    explicit Reader(const std::vector<std::uint8_t>& data) : source{&data} {
        static const std::uint8_t kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
        static const std::uint8_t kJ2kSignature[] = {0xFF, 0x4F, 0xFF, 0x51};
        OPJ_CODEC_FORMAT format;
        // Only these two leading signatures are accepted; anything else throws before a codec is
        // made.
        if (data.size() >= 8 && std::memcmp(data.data(), kJp2Signature, 8) == 0) {
            format = OPJ_CODEC_JP2;
        } else if (data.size() >= 4 && std::memcmp(data.data(), kJ2kSignature, 4) == 0) {
            format = OPJ_CODEC_J2K;
        } else {
            throw Error(ErrorCode::kStreamDecode,
                        "JPXDecode: neither a JP2 file nor a codestream");
        }
        codec.reset(opj_create_decompress(format));
        if (!codec)
            throw Error(ErrorCode::kStreamDecode, "JPXDecode: no decoder");
        opj_set_error_handler(codec.get(), OnError, &error);
        // Warnings and info messages are dropped; only errors reach `error`.
        opj_set_warning_handler(codec.get(), OnQuiet, nullptr);
        opj_set_info_handler(codec.get(), OnQuiet, nullptr);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (!opj_setup_decoder(codec.get(), &params))
            throw Error(ErrorCode::kStreamDecode, "JPXDecode: " + error);
        // A 64 KiB input stream whose callbacks work on `source`; the declared length tells the
        // library where the data ends.
        stream.reset(opj_stream_create(1 << 16, OPJ_TRUE));
        opj_stream_set_user_data(stream.get(), &source, nullptr);
        opj_stream_set_user_data_length(stream.get(), data.size());
        opj_stream_set_read_function(stream.get(), Read);
        opj_stream_set_skip_function(stream.get(), Skip);
        opj_stream_set_seek_function(stream.get(), Seek);
        opj_image_t* raw = nullptr;
        // Only the header is read here; the pixels are decoded later by whoever holds the Reader.
        if (!opj_read_header(stream.get(), codec.get(), &raw)) {
            opj_image_destroy(raw);
            throw Error(ErrorCode::kStreamDecode, "JPXDecode: bad header: " + error);
        }
        image.reset(raw);
    }
};

}  // namespace

// Reads only the header: the component count, and 16 bits when any component has more than 8 bits
// of precision. An Error from the header, or an image without components, becomes nullopt.
std::optional<JpxLayout> ReadJpxLayout(const std::vector<std::uint8_t>& data) {
    try {
        Reader reader(data);
        const opj_image_t& image = *reader.image;
        if (image.numcomps == 0 || image.comps == nullptr)
            return std::nullopt;
        JpxLayout layout;
        layout.components = static_cast<int>(image.numcomps);
        for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
            if (image.comps[c].prec > 8)
                layout.bits = 16;
        }
        return layout;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> DecodeJpx(const std::vector<std::uint8_t>& data, const CosObject&) {
    Reader reader(data);
    std::string& error = reader.error;
    opj_codec_t* codec = reader.codec.get();
    opj_stream_t* stream = reader.stream.get();
    std::unique_ptr<opj_image_t, ImageFree>& image = reader.image;
    // Extent on the image grid. The limit allows two bytes per sample, so 16-bit output cannot
    // exceed kMaxDecodedImageBytes, and it is checked before the costly decode.
    const std::size_t width = image->x1 - image->x0;
    const std::size_t height = image->y1 - image->y0;
    const std::size_t comps = image->numcomps;
    if (width == 0 || height == 0 || comps == 0 || comps > 16 ||
        width * height > kMaxDecodedImageBytes / (2 * comps)) {
        throw Error(ErrorCode::kLimit, "JPXDecode: image size out of range");
    }
    if (!opj_decode(codec, stream, image.get()) || !opj_end_decompress(codec, stream)) {
        throw Error(ErrorCode::kStreamDecode, "JPXDecode: " + error);
    }

    // One depth for the whole output: a single component above 8 bits makes every component
    // 16-bit.
    bool wide = false;
    for (std::size_t c = 0; c < comps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.data == nullptr || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
            comp.prec > 16) {
            throw Error(ErrorCode::kStreamDecode, "JPXDecode: component not decoded");
        }
        if (comp.prec > 8)
            wide = true;
    }
    const std::size_t bytes = wide ? 2 : 1;
    const int out_bits = wide ? 16 : 8;
    // Samples are interleaved per pixel in component order; 16-bit ones are big-endian, high byte
    // first.
    std::vector<std::uint8_t> out(width * height * comps * bytes);
    for (std::size_t c = 0; c < comps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        const std::size_t cw = comp.w, ch = comp.h;
        const std::uint32_t max = (1u << comp.prec) - 1;
        const std::uint32_t out_max = (1u << out_bits) - 1;
        // Signed samples are shifted to unsigned, e.g. 8-bit -128..127 becomes 0..255, and then
        // clamped to 0..max.
        const long long offset = comp.sgnd ? 1LL << (comp.prec - 1) : 0;
        for (std::size_t y = 0; y < height; ++y) {
            // Component sample i covers image coordinates from (x0 + i) * dx.
            long long sy = static_cast<long long>((y + image->y0) / comp.dy) - comp.y0;
            sy = std::clamp<long long>(sy, 0, static_cast<long long>(ch) - 1);
            for (std::size_t x = 0; x < width; ++x) {
                long long sx = static_cast<long long>((x + image->x0) / comp.dx) - comp.x0;
                sx = std::clamp<long long>(sx, 0, static_cast<long long>(cw) - 1);
                long long v = static_cast<long long>(comp.data[sy * cw + sx]) + offset;
                // Example of the rounding scale: a 4-bit value 7 with max 15 gives (7 * 255 + 7) /
                // 15 = 119 in 8 bits.
                std::uint32_t u = static_cast<std::uint32_t>(std::clamp<long long>(v, 0, max));
                // Scale to the output depth, rounding: 1-bit 1 becomes 255.
                std::uint32_t s = (u * out_max + max / 2) / max;
                std::size_t at = ((y * width + x) * comps + c) * bytes;
                if (wide) {
                    out[at] = static_cast<std::uint8_t>(s >> 8);
                    out[at + 1] = static_cast<std::uint8_t>(s);
                } else {
                    out[at] = static_cast<std::uint8_t>(s);
                }
            }
        }
    }
    return out;
}

}  // namespace orvel::pdf::detail
