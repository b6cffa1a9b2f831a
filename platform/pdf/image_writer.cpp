/*
 * Creates image XObject streams in a Document: raw 8-bit grey or RGB samples are Flate-encoded,
 * while JPEG data is stored unchanged under DCTDecode. Both paths first check the size with
 * CheckSize, build the stream and its dictionary through ImageStream, then let Finish add the
 * rendering intent, interpolation and an optional soft mask, which becomes a second one-component
 * Flate image linked by /SMask.
 */
#include "platform/pdf/image_writer.h"

#include <qpdf/QPDF.hh>

#include "platform/pdf/content_ops_internal.h"
#include "platform/pdf/error.h"

namespace orvel::pdf {

namespace {

// Larger images are refused rather than allocated (as the reader limits).
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

QPDFObjectHandle Name(const char* n) { return QPDFObjectHandle::newName(n); }

// Only 1 or 3 components are allowed; the pixel product is taken in 64 bits so two large ints
// cannot overflow before the 2^28 cap.
void CheckSize(int width, int height, int components) {
    if (width <= 0 || height <= 0 || (components != 1 && components != 3)) {
        throw Error(ErrorCode::kBadObject, "image of " + std::to_string(width) + " x " +
                                               std::to_string(height) + " x " +
                                               std::to_string(components) + " cannot be made");
    }
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxPixels)
        throw Error(ErrorCode::kLimit, "image too large");
}

QPDFObjectHandle ImageStream(QPDF& q, std::string data, const char* filter, int width, int height,
                             int components) {
    QPDFObjectHandle s = q.newStream();
    // The data is stored already encoded; the filter name tells qpdf and readers how, with no
    // decode parameters.
    s.replaceStreamData(std::move(data), Name(filter), QPDFObjectHandle::newNull());
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", Name("/XObject"));
    d.replaceKey("/Subtype", Name("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    d.replaceKey("/ColorSpace", Name(components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    return s;
}

void Finish(QPDF& q, QPDFObjectHandle image, int width, int height, const ImageOptions& options) {
    QPDFObjectHandle d = image.getDict();
    if (!options.intent.empty())
        d.replaceKey("/Intent", QPDFObjectHandle::newName("/" + options.intent));
    if (options.interpolate)
        d.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
    if (options.soft_mask.empty())
        return;
    // The soft mask needs exactly one byte per pixel, e.g. 307200 for a 640 x 480 image.
    if (options.soft_mask.size() != std::size_t(width) * std::size_t(height))
        throw Error(ErrorCode::kBadObject, "soft mask does not match the image size");
    std::string alpha(options.soft_mask.begin(), options.soft_mask.end());
    QPDFObjectHandle mask =
        ImageStream(q, internal::FlateEncode(alpha), "/FlateDecode", width, height, 1);
    d.replaceKey("/SMask", mask);
}

}  // namespace

CosObject CreateImage(Document& doc, const RasterImage& image, const ImageOptions& options) {
    CheckSize(image.width, image.height, image.components);
    // CheckSize has already bounded the pixels, so this product stays small: 100 x 100 x 3 expects
    // 30000 bytes.
    const std::size_t expected =
        std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.components);
    if (image.samples.size() != expected)
        throw Error(ErrorCode::kBadObject, "image samples do not match its size");
    QPDF& q = doc.qpdf();
    std::string raw(image.samples.begin(), image.samples.end());
    QPDFObjectHandle s = ImageStream(q, internal::FlateEncode(raw), "/FlateDecode", image.width,
                                     image.height, image.components);
    Finish(q, s, image.width, image.height, options);
    return CosObject(s);
}

CosObject CreateJpegImage(Document& doc, std::string jpeg, int width, int height, int components,
                          const ImageOptions& options) {
    CheckSize(width, height, components);
    // Only the length and the leading FF D8 marker are checked; width, height and components come
    // from the caller, not from the JPEG headers.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
        static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        throw Error(ErrorCode::kBadObject, "not JPEG data");
    }
    QPDF& q = doc.qpdf();
    QPDFObjectHandle s = ImageStream(q, std::move(jpeg), "/DCTDecode", width, height, components);
    Finish(q, s, width, height, options);
    return CosObject(s);
}

}  // namespace orvel::pdf
