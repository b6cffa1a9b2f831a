// Colour conversion: colours given in any PDF colour space become RGB values
// 0x00BBGGRR (red in the low byte). Device spaces go by fixed formulas;
// CalGray, CalRGB, Lab and ICCBased through colour-engine transforms to sRGB,
// cached per document; Indexed through a lookup table made once; Separation
// and DeviceN through their tint transform into the alternate space.
//
// Components arrive as 16.16 values within the space's decode range.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pdf/colour.h"
#include "platform/pdf/colour_space.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/function.h"

namespace orvel::model {

using pdf::Fixed;

enum ColorFamily : int {
    kFamilyNone = 0,
    kFamilyDeviceGray = 1,
    kFamilyDeviceRGB = 2,
    kFamilyDeviceCMYK = 3,
    kFamilyCalGray = 4,
    kFamilyCalRGB = 5,
    kFamilyLab = 6,
    kFamilyICCBased = 7,
    kFamilyPattern = 8,
    kFamilyIndexed = 9,
    kFamilySeparation = 10,
    kFamilyDeviceN = 11,
};

// The family of a colour-space name (exact compare); 0 when unknown.
int FindColorSpaceFamily(std::string_view name);

// The document's cache of transforms to sRGB, keyed by kind (the family),
// rendering intent and parameters (the calibrated spaces' numbers, or the
// object number of an ICC profile stream). A transform that could not be
// made is cached as null too, so a broken profile is read once.
class PDFColorTransformCollection {
public:
    struct Entry {
        int kind = 0;
        pdf::RenderingIntent intent = pdf::RenderingIntent::kRelativeColorimetric;
        std::vector<double> params;
        int icc_object = 0;
        std::unique_ptr<pdf::ColourTransform> transform;
    };

    // The cached transform, or the one `make` gives (which may throw or give
    // null: then null is cached).
    template <typename Make>
    const pdf::ColourTransform* Get(int kind, pdf::RenderingIntent intent,
                                    const std::vector<double>& params, int icc_object, Make make);

    std::size_t size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

class PDFColorCollector {
public:
    // Colour spaces with more components than this are refused.
    static constexpr int kMaxComponents = 32;
    // Indexed over Separation over ICCBased...: deeper nesting is refused.
    static constexpr int kMaxNesting = 8;

    explicit PDFColorCollector(PDFColorTransformCollection* transforms);
    virtual ~PDFColorCollector();
    PDFColorCollector(const PDFColorCollector&) = delete;
    PDFColorCollector& operator=(const PDFColorCollector&) = delete;

    void Reset();
    // A colour space as a name ("DeviceRGB", "Pattern") or an array
    // ([/ICCBased stream], [/Indexed base hival table], ...). Resource names
    // must be resolved by the caller. False, with family 0, when unusable.
    bool SetColorSpace(const pdf::CosObject& space,
                       pdf::RenderingIntent intent = pdf::RenderingIntent::kRelativeColorimetric);
    // A space of the content interpreter (its Cos object).
    bool SetColorSpace(const pdf::ColourSpace& space,
                       pdf::RenderingIntent intent = pdf::RenderingIntent::kRelativeColorimetric) {
        return SetColorSpace(space.cos(), intent);
    }
    // Families 1, 2 and 3 only.
    bool SetDeviceColorSpace(int family);
    bool SetColorSpaceByName(std::string_view name);

    int GetFamily() const { return family_; }
    int GetComponentCount() const { return components_; }
    bool HasTransform() const { return transform_ != nullptr; }
    const PDFColorCollector* GetAlternate() const { return alternate_.get(); }
    Fixed GetDecodeMin(int component) const;
    Fixed GetDecodeMax(int component) const;

    // One colour; false when it cannot be converted. Missing components
    // count as 0.
    bool ToRGB(std::span<const Fixed> components, int* rgb);
    // SetColorSpace(space, intent), then ToRGB(values).
    bool ColorToRGB(const pdf::CosObject& space, std::span<const Fixed> values, int* rgb,
                    pdf::RenderingIntent intent = pdf::RenderingIntent::kRelativeColorimetric);

    // A 24-bit packed DIB (see dib.h) of the image. Samples: components
    // interleaved, one byte per sample up to 8 bits (samples of fewer bits
    // unpacked, one per byte), two bytes big-endian for 16 bits; rows not
    // padded. `mask`: one byte per pixel, non-zero pixels get mask_colour.
    // `decode`: (minimum, maximum) 16.16 pairs per component, or empty.
    // Sample row r fills stored row r. Empty on failure.
    std::vector<uint8_t> SamplesToDib(std::span<const uint8_t> samples,
                                      std::span<const uint8_t> mask, int mask_colour, int width,
                                      int height, int bits_per_component,
                                      std::span<const Fixed> decode = {});
    // `count` entries of GetComponentCount() samples each, laid out as for
    // SamplesToDib, to one RGB value each.
    bool ConvertTableToRGB(std::span<const uint8_t> entries, int count, int bits_per_component,
                           std::span<const Fixed> decode, std::vector<int>* rgb);

private:
    bool SetColorSpace(const pdf::CosObject& space, pdf::RenderingIntent intent, int depth);
    bool Resolve(const pdf::CosObject& space, int depth);
    bool SetAlternate(const pdf::CosObject& space, int depth);
    bool SetIndexed(const pdf::CosObject& space, int depth);
    void SetDecodeRanges(const pdf::CosObject& space, int hival);
    bool ToRGBChecked(std::span<const Fixed> c, int* rgb);
    const pdf::ColourTransform* MakeCalibrated(const pdf::CosObject& dict);
    const pdf::ColourTransform* MakeIcc(const pdf::CosObject& stream);
    bool ApplyTransform(std::span<const uint8_t> bytes, int* rgb) const;

    PDFColorTransformCollection* transforms_;
    int family_ = 0;
    pdf::RenderingIntent intent_ = pdf::RenderingIntent::kRelativeColorimetric;
    std::vector<int> lookup_;  // Indexed: RGB of each index
    std::unique_ptr<pdf::PdfFunction> tint_function_;
    pdf::CosObject tint_transform_;
    int components_ = 0;
    std::vector<Fixed> decode_min_;
    std::vector<Fixed> decode_max_;
    std::unique_ptr<PDFColorCollector> alternate_;
    const pdf::ColourTransform* transform_ = nullptr;  // owned by the collection
};

// Packed image rows (each starting on a byte, most significant bit first)
// of 1, 2 or 4 bits per sample to one sample per byte, as SamplesToDib
// reads them; 8- and 16-bit rows are copied without their padding. Empty
// when the packed data is too short.
std::vector<uint8_t> UnpackSamples(std::span<const uint8_t> packed, int width, int height,
                                   int components, int bits_per_component);

// Evaluates a PDF function for the colour code:
// types 2 and 3 by their formulas, others through the PDF layer. With
// `fallback` set, types other than 2 and 3 are not evaluated and their
// outputs are 0.
void ReadPdfFunction(const pdf::CosObject& function, std::span<const float> inputs,
                     std::span<float> outputs, bool fallback);

// The key's value, when it is an array of exactly n numbers, as 16.16
// values (saturated to the 16.16 range).
bool GetCosFixedArray(const pdf::CosObject& dict, std::string_view key, int32_t* out, int n);
bool GetCosFloatArray(const pdf::CosObject& dict, std::string_view key, float* out, int n);
bool GetCosDoubleArray(const pdf::CosObject& dict, std::string_view key, double* out, int n);

// ---- template --------------------------------------------------------------

template <typename Make>
const pdf::ColourTransform* PDFColorTransformCollection::Get(int kind, pdf::RenderingIntent intent,
                                                             const std::vector<double>& params,
                                                             int icc_object, Make make) {
    for (const Entry& e : entries_) {
        if (e.kind == kind && e.intent == intent && e.params == params &&
            e.icc_object == icc_object) {
            return e.transform.get();
        }
    }
    Entry entry{kind, intent, params, icc_object, nullptr};
    try {
        entry.transform = make();
    } catch (const std::exception&) {
        entry.transform.reset();
    }
    entries_.push_back(std::move(entry));
    return entries_.back().transform.get();
}

}  // namespace orvel::model
