/*
 * Builds ImageElement values from image XObject streams and from inline image dictionaries.
 * ReadAttributes fills the size, flags, Decode array, bit depth and colour space from a dictionary
 * and rejects one that cannot give an image. For a JPXDecode image that is not a mask,
 * FitJpxSamples then decodes the stream at once and takes the depth and, when absent, the colour
 * space from the decoded data. BuildImageElement calls itself, without masks, for /SMask and /Mask
 * streams; BuildInlineImageElement first rewrites the abbreviated inline keys and colour space
 * names into a full dictionary so the same ReadAttributes applies.
 */
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/pdf/error.h"
#include "platform/pdf/image_element_internal.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf {
namespace {

// Sizes beyond this are damage, not images (PDF's own limit is 2^31, but no
// producer writes a side of a million pixels).
constexpr long long kMaxImageSide = 1 << 20;

// A single name matches only itself; otherwise the filter is walked as an array, so [/FlateDecode
// /JPXDecode] matches "JPXDecode" too.
bool FilterIs(const CosObject& filter, std::string_view name) {
    if (filter.isName())
        return filter.isName(name);
    for (const CosObject& f : filter.elements()) {
        if (f.isName(name))
            return true;
    }
    return false;
}

// Fills everything but the data from an image dictionary.
bool ReadAttributes(ImageElement& image, const CosObject& dict, const CosObject& cs_dict) {
    image.dict = dict;
    auto w = dict.get("Width").asNumber();
    auto h = dict.get("Height").asNumber();
    // The range is checked before the narrowing cast below, so the cast to int always fits.
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxImageSide || *h > kMaxImageSide)
        return false;
    image.width = static_cast<int>(*w);
    image.height = static_cast<int>(*h);
    image.image_mask = dict.get("ImageMask").boolValue(false);
    image.interpolate = dict.get("Interpolate").boolValue(false);
    image.intent = dict.get("Intent").nameValue();
    // Entries are read with a default of 0.
    for (const CosObject& v : dict.get("Decode").elements()) {
        image.decode.push_back(v.numberValue(0));
    }
    const bool jpx = FilterIs(dict.get("Filter"), "JPXDecode");
    // A stencil mask is always 1 bit and carries no colour space, so neither BitsPerComponent nor
    // ColorSpace is read.
    if (image.image_mask) {
        image.bits_per_component = 1;
        return true;
    }
    // JPX may omit BitsPerComponent, so it defaults to 8 there; elsewhere the default 0 fails the
    // check below.
    image.bits_per_component = dict.get("BitsPerComponent").intValueClamped(jpx ? 8 : 0);
    const int bpc = image.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return false;
    CosObject cs = dict.get("ColorSpace");
    if (!cs.isNull()) {
        image.colour_space = ColourSpace::FromCos(cs, cs_dict);
        // A colour space that cannot be built, or a Pattern space, leaves the image unusable.
        if (!image.colour_space || image.colour_space->family() == ColourFamily::kPattern) {
            return false;
        }
    } else if (!jpx) {
        // PDF requires a colour space here; readers take grey.
        image.colour_space = ColourSpace::DeviceGray();
    }
    return true;
}

// A JPX image's samples are what its codestream holds, whatever the
// dictionary says: 8 bits a component (16 for deeper ones), however many
// components it has. So the image is decoded now and its depth taken from
// the data; components beyond those of the colour space (an alpha channel
// under DeviceRGB) are left out, and an image without /ColorSpace takes the
// space its component count calls for.
void FitJpxSamples(ImageElement& image, const CosObject& stream) {
    std::vector<std::uint8_t> data;
    try {
        // On a decode failure the image still gets grey, so colour_space is never null afterwards,
        // and the depth stays as the dictionary gave it.
        data = DecodeStream(stream);
    } catch (const Error&) {
        if (!image.colour_space)
            image.colour_space = ColourSpace::DeviceGray();
        return;  // samples() reports the failure again
    }
    // The header is only read when JPXDecode is the sole filter (a name or a one-element array);
    // otherwise 8 bits a sample is assumed.
    const bool only_filter = stream.streamDict().get("Filter").isName() ||
                             stream.streamDict().get("Filter").size() == 1;
    std::optional<detail::JpxLayout> layout;
    if (only_filter)
        layout = detail::ReadJpxLayout(stream.rawData());
    const std::size_t bytes = layout && layout->bits == 16 ? 2 : 1;
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    // Components per pixel are inferred from the decoded length: a 100 x 50 image at 8 bits with
    // 20000 bytes gives 20000 / 5000 = 4, so DeviceCMYK when no space was given.
    const std::size_t found = pixels ? data.size() / (pixels * bytes) : 0;
    if (!image.colour_space) {
        image.colour_space = found >= 4   ? ColourSpace::DeviceCMYK()
                             : found == 3 ? ColourSpace::DeviceRGB()
                                          : ColourSpace::DeviceGray();
    }
    image.bits_per_component = static_cast<int>(8 * bytes);
    const std::size_t wanted = static_cast<std::size_t>(image.colour_space->components());
    // Extra components are dropped in place: with found 4 and wanted 3, pixel p moves from byte 4p
    // to 3p; going forward works because each write lands at or before its source. When fewer
    // components are found than wanted the data is left as it is.
    if (found > wanted && wanted > 0) {
        const std::size_t in = found * bytes, out = wanted * bytes;
        for (std::size_t p = 0; p < pixels; ++p)
            std::memmove(data.data() + p * out, data.data() + p * in, out);
        data.resize(pixels * out);
    }
    image.SetDecodedSamples(std::move(data));
}

}  // namespace

std::shared_ptr<ImageElement> BuildImageElement(const CosObject& stream,
                                                const CosObject& colour_space_dict,
                                                bool with_masks) {
    if (!stream.isStream())
        return nullptr;
    auto image = std::make_shared<ImageElement>();
    image->xobject = stream;
    image->object_number = stream.objectNumber();
    if (!ReadAttributes(*image, stream.streamDict(), colour_space_dict))
        return nullptr;
    if (FilterIs(image->dict.get("Filter"), "JPXDecode") && !image->image_mask)
        FitJpxSamples(*image, stream);
    // Masks are built with with_masks false, so a mask's own /SMask or /Mask is never followed and
    // the recursion stops after one level.
    if (!with_masks || image->image_mask)
        return image;

    CosObject smask = image->dict.get("SMask");
    if (smask.isStream())
        image->smask = BuildImageElement(smask, colour_space_dict, false);
    CosObject mask = image->dict.get("Mask");
    if (mask.isStream()) {
        auto m = BuildImageElement(mask, colour_space_dict, false);
        // A /Mask stream is kept only when it builds as a stencil mask; any other result is
        // dropped.
        if (m && m->image_mask)
            image->mask = m;
    } else if (mask.isArray() && mask.size() == 2 * image->components()) {
        for (const CosObject& v : mask.elements()) {
            image->colour_key.push_back(v.intValueClamped(0));
        }
    }
    return image;
}

std::shared_ptr<ImageElement> BuildInlineImageElement(const Operand& dict,
                                                      std::vector<std::uint8_t> data,
                                                      const CosObject& colour_space_dict) {
    // Keys and colour space names use separate tables because one abbreviation differs by place:
    // "I" is Interpolate as a key but Indexed as a colour space.
    static const std::pair<std::string_view, std::string_view> kKeys[] = {
        {"BPC", "BitsPerComponent"},
        {"CS", "ColorSpace"},
        {"D", "Decode"},
        {"DP", "DecodeParms"},
        {"F", "Filter"},
        {"H", "Height"},
        {"IM", "ImageMask"},
        {"I", "Interpolate"},
        {"W", "Width"},
        {"L", "Length"},
    };
    static const std::pair<std::string_view, std::string_view> kSpaces[] = {
        {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
    CosObject full = CosObject::NewDictionary();
    for (const auto& [key, value] : dict.dict) {
        std::string name = key;
        for (const auto& [abbr, word] : kKeys) {
            if (key == abbr)
                name = word;
        }
        Operand v = value;
        // Only ColorSpace values are expanded, either a bare name or the elements of an array, so
        // [/I /RGB 255 ...] becomes [/Indexed /DeviceRGB 255 ...]; unknown keys and names keep
        // their text.
        if (name == "ColorSpace") {
            auto expand = [&](Operand& op) {
                for (const auto& [abbr, word] : kSpaces) {
                    if (op.isName() && op.text == abbr)
                        op.text = word;
                }
            };
            expand(v);
            if (v.isArray()) {
                for (Operand& item : v.items)
                    expand(item);
            }
        }
        full.qpdf().replaceKey("/" + name, v.ToCos().qpdf());
    }
    auto image = std::make_shared<ImageElement>();
    // The data stays encoded in inline_data; unlike an XObject, no stream, object number or mask
    // is set.
    if (!ReadAttributes(*image, full, colour_space_dict))
        return nullptr;
    image->inline_data = std::move(data);
    return image;
}

}  // namespace orvel::pdf
