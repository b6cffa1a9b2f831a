/*
 * Converts PDF colour values and image samples into packed RGB integers, with red in the low byte.
 * A PDFColorCollector must first be given a space through SetColorSpace, SetDeviceColorSpace or
 * SetColorSpaceByName. That call resolves the space into a family, a component count,
 * per-component decode ranges, an optional colour transform taken from the shared transform
 * collection, and, for ICCBased, Indexed, Separation and DeviceN, a child collector for the
 * alternate space. ToRGB, SamplesToDib and ConvertTableToRGB then read that state, and any failed
 * setup leaves the collector in the none state. The free helpers read number arrays from Cos
 * dictionaries, unpack packed sample rows and evaluate PDF functions, handling types 2 and 3
 * themselves.
 */
#include "model/color_collector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/objects/dib.h"
#include "platform/pdf/error.h"
#include "platform/pdf/stream.h"

namespace orvel::model {
namespace {

using pdf::CosObject;
using pdf::RenderingIntent;

// Whether the first n entries of two arrays agree: a plain loop, since std::equal becomes a
// call to memcmp for each pixel's few samples.
template <typename Array>
bool SameFirst(const Array& a, const Array& b, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Searched linearly by exact name. A name not listed maps to kFamilyNone, which every setter
// treats as failure.
constexpr std::pair<std::string_view, int> kFamilies[] = {
    {"DeviceGray", kFamilyDeviceGray}, {"DeviceRGB", kFamilyDeviceRGB},
    {"DeviceCMYK", kFamilyDeviceCMYK}, {"CalGray", kFamilyCalGray},
    {"CalRGB", kFamilyCalRGB},         {"Lab", kFamilyLab},
    {"ICCBased", kFamilyICCBased},     {"Pattern", kFamilyPattern},
    {"Indexed", kFamilyIndexed},       {"Separation", kFamilySeparation},
    {"DeviceN", kFamilyDeviceN},
};

// c x 255 / 65536 with integer division, kept within a byte.
int X8(Fixed c) {
    // Takes a 16.16 fixed value where kFixedOne means full intensity. 65536 gives 255, 32768 gives
    // 32768 x 255 / 65536 = 127.5, truncated to 127, and negative values clamp to 0.
    const int64_t v = static_cast<int64_t>(c) * 255 / 65536;
    return static_cast<int>(std::clamp<int64_t>(v, 0, 255));
}

int Rgb(int r, int g, int b) {
    // Red in bits 0-7, green in 8-15, blue in 16-23. For example, Rgb(255, 0, 0) is 0xFF.
    return r | g << 8 | b << 16;
}

uint8_t ClampByte(double v) {
    // Written as !(v > 0) so that NaN falls into the zero case along with negatives. Other values
    // are truncated, not rounded.
    if (!(v > 0)) {
        return 0;
    }
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// The sRGB transfer curve of IEC 61966-2-1.
double SrgbEncode(double linear) {
    if (linear <= 0.0031308) {
        return 12.92 * linear;
    }
    return 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double LabInverse(double f) {
    const double cube = f * f * f;
    // Inverse of the CIE L*a*b* companding function: the cube above the 0.008856 threshold, the
    // linear segment below it.
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

// L*a*b* to sRGB with the D65 white, for spaces without a transform.
int LabFormula(double L, double a, double b) {
    // With L=100 and a=b=0, fy=fx=fz=1, so XYZ is the D65 white itself and each linear channel
    // comes out close to 1, giving a near-white result.
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const double X = 0.95047 * LabInverse(fx);
    const double Y = 1.0 * LabInverse(fy);
    const double Z = 1.08883 * LabInverse(fz);
    const double lin[3] = {
        3.2406 * X - 1.5372 * Y - 0.4986 * Z,
        -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
        0.0557 * X - 0.2040 * Y + 1.0570 * Z,
    };
    int out[3];
    for (int i = 0; i < 3; ++i) {
        // Clamped after encoding and then truncated, so a channel just under 1.0 gives 254 rather
        // than 255.
        const double v = std::clamp(SrgbEncode(lin[i]), 0.0, 1.0);
        out[i] = static_cast<int>(v * 255);
    }
    return Rgb(out[0], out[1], out[2]);
}

bool ReadNumbers(const CosObject& array, double* out, int n) {
    // The array must have exactly n entries, each a finite number. Entries before a failing one
    // have already been written to out.
    if (!array.isArray() || array.size() != n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        auto v = array.at(i).asNumber();
        if (!v || !std::isfinite(*v)) {
            return false;
        }
        out[i] = *v;
    }
    return true;
}

// One sample of `bits` bits at sample index i of a row of unpacked samples.
uint32_t ReadSample(const uint8_t* data, std::size_t i, int bits) {
    // Sixteen-bit samples are two big-endian bytes, so bytes {0x12, 0x34} at index 0 give 0x1234.
    // Other depths expect samples already unpacked to one byte each, as UnpackSamples produces.
    if (bits == 16) {
        return uint32_t{data[2 * i]} << 8 | data[2 * i + 1];
    }
    return data[i];
}

// A sample scaled into its decode range as a 16.16 value. Rounded up (not
// truncated) so that an 8-bit sample in the range 0 .. 1 comes back as the
// same byte from the c x 255 / 65536 conversion.
double SampleValue(uint32_t sample, double scale, double minimum) {
    // The 1e-6 keeps exact integer products from being bumped up. Worked example for an 8-bit
    // sample of 128 over 0 .. 65536: scale is 65536 / 255 = 257.0039, so 128 x scale = 32896.5,
    // which rounds up to 32897. X8 turns that back into 128, while the truncated 32896 would give
    // 127.
    return std::ceil(sample * scale - 1e-6) + minimum;
}

}  // namespace

int FindColorSpaceFamily(std::string_view name) {
    for (const auto& [entry, family] : kFamilies) {
        if (entry == name) {
            return family;
        }
    }
    return kFamilyNone;
}

std::vector<uint8_t> UnpackSamples(std::span<const uint8_t> packed, int width, int height,
                                   int components, int bits) {
    // Any other bit depth, a non-positive size, or too little input gives an empty vector.
    if (width <= 0 || height <= 0 || components <= 0 ||
        !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
        return {};
    }
    const uint64_t per_row = uint64_t(width) * uint64_t(components);
    // Rows are padded to whole bytes. For example, width 3 with one 1-bit component gives 3
    // samples per row in 1 byte.
    const uint64_t row_bytes = (per_row * bits + 7) / 8;
    // The packed data must hold every padded row, and the total sample count is capped at 2^31.
    if (row_bytes * uint64_t(height) > packed.size() || per_row * height > (uint64_t{1} << 31)) {
        return {};
    }
    const std::size_t sample_bytes = bits == 16 ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(per_row * height * sample_bytes);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = packed.data() + row_bytes * y;
        if (bits >= 8) {
            // Eight- and sixteen-bit rows are copied unchanged; sixteen-bit samples stay as two
            // big-endian bytes, as ReadSample reads them.
            out.insert(out.end(), row, row + per_row * sample_bytes);
            continue;
        }
        const int per_byte = 8 / bits;
        const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
        for (uint64_t i = 0; i < per_row; ++i) {
            // Samples are taken from the most significant bits first. With 2 bits, sample 0 of a
            // byte uses shift 6 and sample 3 uses shift 0. Each row starts on a byte boundary, so
            // i % per_byte restarts correctly every row.
            const int shift = 8 - bits * static_cast<int>(i % per_byte + 1);
            out.push_back(static_cast<uint8_t>((row[i / per_byte] >> shift) & mask));
        }
    }
    return out;
}

// ---- number arrays ----------------------------------------------------------

bool GetCosDoubleArray(const CosObject& dict, std::string_view key, double* out, int n) {
    return ReadNumbers(dict.get(key), out, n);
}

bool GetCosFixedArray(const CosObject& dict, std::string_view key, int32_t* out, int n) {
    // Sized with max(n, 0) so a negative n never becomes a huge size before it is rejected. The
    // values go through a temporary, so out is untouched when reading fails.
    std::vector<double> values(static_cast<std::size_t>(std::max(n, 0)));
    if (n < 0 || !ReadNumbers(dict.get(key), values.data(), n)) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = pdf::FixedFromDouble(values[i]);
    }
    return true;
}

bool GetCosFloatArray(const CosObject& dict, std::string_view key, float* out, int n) {
    std::vector<double> values(static_cast<std::size_t>(std::max(n, 0)));
    if (n < 0 || !ReadNumbers(dict.get(key), values.data(), n)) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<float>(values[i]);
    }
    return true;
}

// ---- functions --------------------------------------------------------------

namespace {

void ReadPdfFunctionAt(const CosObject& function, std::span<const float> inputs,
                       std::span<float> outputs, bool fallback, int depth) {
    // A stream function keeps its keys in its stream dictionary. With no integer FunctionType the
    // outputs are left as the caller set them.
    const CosObject dict = function.isStream() ? function.streamDict() : function;
    const auto type = dict.get("FunctionType").asInteger();
    if (!type) {
        return;
    }
    const int n_out = static_cast<int>(outputs.size());
    // Domain defaults to 0 .. 1, and each output's Range to 0 .. 1, when the key is absent or
    // invalid.
    double domain[2] = {0, 1};
    GetCosDoubleArray(dict, "Domain", domain, 2);
    std::vector<double> range(2 * outputs.size());
    for (int i = 0; i < n_out; ++i) {
        range[2 * i] = 0;
        range[2 * i + 1] = 1;
    }
    GetCosDoubleArray(dict, "Range", range.data(), 2 * n_out);
    // Only the first input is used; it is clamped to the domain whichever end is listed first, and
    // an empty input counts as 0.
    const double x = std::clamp(inputs.empty() ? 0.0 : static_cast<double>(inputs[0]),
                                std::min(domain[0], domain[1]), std::max(domain[0], domain[1]));
    // Type 2 (exponential interpolation) is computed here: C0 + x^N (C1 - C0), with C0 defaulting
    // to 0 and C1 to 1. For example, C0=0, C1=1, N=2 and x=0.5 give 0.25. A non-finite result is
    // replaced by the range's first bound, then clamped to the range.
    if (*type == 2) {
        std::vector<double> c0(outputs.size(), 0.0), c1(outputs.size(), 1.0);
        GetCosDoubleArray(dict, "C0", c0.data(), n_out);
        GetCosDoubleArray(dict, "C1", c1.data(), n_out);
        const auto exponent = dict.get("N").asNumber();
        if (!exponent) {
            return;
        }
        const double xn = std::pow(x, *exponent);
        for (int i = 0; i < n_out; ++i) {
            double v = c0[i] + xn * (c1[i] - c0[i]);
            if (!std::isfinite(v)) {
                v = range[2 * i];
            }
            outputs[i] = static_cast<float>(std::clamp(v, std::min(range[2 * i], range[2 * i + 1]),
                                                       std::max(range[2 * i], range[2 * i + 1])));
        }
        return;
    }
    // Type 3 (stitching) picks the first subdomain whose bound exceeds x, maps x through its
    // Encode pair, and evaluates that sub-function. For example, with Bounds {0.5}, Domain 0 .. 1
    // and Encode {0 1 0 1}, x=0.75 selects i=1, lower 0.5, upper 1, so xe = 0.25 / 0.5 = 0.5. The
    // depth limit stops cycles of nested functions.
    if (*type == 3) {
        const CosObject functions = dict.get("Functions");
        const int k = functions.size();
        if (!functions.isArray() || k < 1 || depth >= PDFColorCollector::kMaxNesting) {
            return;
        }
        std::vector<double> bounds(static_cast<std::size_t>(k - 1));
        std::vector<double> encode(static_cast<std::size_t>(2 * k));
        if (!GetCosDoubleArray(dict, "Bounds", bounds.data(), k - 1) ||
            !GetCosDoubleArray(dict, "Encode", encode.data(), 2 * k)) {
            return;
        }
        int i = 0;
        double lower = domain[0];
        while (i < k - 1 && !(x < bounds[i])) {
            lower = bounds[i];
            ++i;
        }
        const double upper = i < k - 1 ? bounds[i] : domain[1];
        double xe = encode[2 * i];
        // An empty subdomain would divide by zero, so xe then stays at the Encode start.
        if (upper != lower) {
            xe += (x - lower) / (upper - lower) * (encode[2 * i + 1] - encode[2 * i]);
        }
        const float sub_input[1] = {static_cast<float>(xe)};
        // Sub-functions are called with fallback off, so their other function types still go to
        // the library.
        ReadPdfFunctionAt(functions.at(i), sub_input, outputs, false, depth + 1);
        return;
    }
    // Function types other than 2 and 3 become all zeros in fallback mode; otherwise the library
    // evaluates them, and any pdf::Error also gives zeros.
    if (fallback) {
        std::fill(outputs.begin(), outputs.end(), 0.0f);
        return;
    }
    try {
        auto fn = pdf::PdfFunction::FromCos(function);
        std::vector<double> in(inputs.begin(), inputs.end());
        std::vector<double> out(outputs.size(), 0.0);
        fn->Evaluate(in, out);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            outputs[i] = static_cast<float>(out[i]);
        }
    } catch (const pdf::Error&) {
        std::fill(outputs.begin(), outputs.end(), 0.0f);
    }
}

}  // namespace

void ReadPdfFunction(const CosObject& function, std::span<const float> inputs,
                     std::span<float> outputs, bool fallback) {
    ReadPdfFunctionAt(function, inputs, outputs, fallback, 0);
}

// ---- collector ----------------------------------------------------------------

PDFColorCollector::PDFColorCollector(PDFColorTransformCollection* transforms)
    : transforms_(transforms) {
    // Starts in the none state. A null transform collection means no transform is ever built, so
    // conversions use the built-in formulas or fail.
    Reset();
}

PDFColorCollector::~PDFColorCollector() = default;

void PDFColorCollector::Reset() {
    // Clears everything except intent_. Decode ranges go back to 0 .. 1 for every component slot.
    alternate_.reset();
    transform_ = nullptr;
    family_ = kFamilyNone;
    tint_transform_ = CosObject();
    tint_function_.reset();
    components_ = 0;
    lookup_.clear();
    decode_min_.assign(kMaxComponents, 0);
    decode_max_.assign(kMaxComponents, pdf::kFixedOne);
}

Fixed PDFColorCollector::GetDecodeMin(int component) const {
    // An out-of-range component reads as 0 for both the minimum and the maximum.
    return component >= 0 && component < kMaxComponents ? decode_min_[component] : 0;
}

Fixed PDFColorCollector::GetDecodeMax(int component) const {
    return component >= 0 && component < kMaxComponents ? decode_max_[component] : 0;
}

bool PDFColorCollector::SetDeviceColorSpace(int family) {
    // Accepts only the three device families and sets no transform, so DeviceCMYK set this way
    // always converts by formula. Any other family returns false and leaves the collector reset.
    Reset();
    switch (family) {
        case kFamilyDeviceGray:
            components_ = 1;
            break;
        case kFamilyDeviceRGB:
            components_ = 3;
            break;
        case kFamilyDeviceCMYK:
            components_ = 4;
            break;
        default:
            return false;
    }
    family_ = family;
    return true;
}

bool PDFColorCollector::SetColorSpaceByName(std::string_view name) {
    return SetDeviceColorSpace(FindColorSpaceFamily(name));
}

bool PDFColorCollector::SetColorSpace(const CosObject& space, RenderingIntent intent) {
    return SetColorSpace(space, intent, 0);
}

bool PDFColorCollector::SetColorSpace(const CosObject& space, RenderingIntent intent, int depth) {
    // The reset comes before the depth check, so exceeding the nesting limit also leaves the none
    // state.
    Reset();
    intent_ = intent;
    if (depth > kMaxNesting) {
        return false;
    }
    bool ok = false;
    // Resolve can set the family and components before failing or throwing, so a failure resets
    // again to leave no half-configured state.
    try {
        ok = Resolve(space, depth);
    } catch (const pdf::Error&) {
        ok = false;
    }
    if (!ok) {
        Reset();
    }
    return ok;
}

void PDFColorCollector::SetDecodeRanges(const CosObject& space, int hival) {
    // Every slot is reset first; family defaults follow, and /Range entries may then replace them.
    // Lab defaults to L 0 .. 100 and a, b -100 .. 100, and its /Range gives the a and b pairs
    // only. ICCBased gives one pair per component. Indexed spans 0 .. hival.
    for (int i = 0; i < kMaxComponents; ++i) {
        decode_min_[i] = 0;
        decode_max_[i] = pdf::kFixedOne;
    }
    auto read_pairs = [&](const CosObject& range, int first, int pairs) {
        if (!range.isArray() || range.size() != 2 * pairs) {
            return;
        }
        // Stops at kMaxComponents; a non-number entry stops reading but keeps the pairs already
        // applied.
        for (int i = 0; i < 2 * pairs && first + i / 2 < kMaxComponents; ++i) {
            auto v = range.at(i).asNumber();
            if (!v) {
                return;
            }
            const Fixed f = pdf::FixedFromDouble(*v);
            (i % 2 == 0 ? decode_min_ : decode_max_)[first + i / 2] = f;
        }
    };
    switch (family_) {
        case kFamilyLab:
            decode_max_[0] = 100 * pdf::kFixedOne;
            decode_min_[1] = decode_min_[2] = -100 * pdf::kFixedOne;
            decode_max_[1] = decode_max_[2] = 100 * pdf::kFixedOne;
            read_pairs(space.at(1).get("Range"), 1, 2);
            break;
        case kFamilyICCBased:
            read_pairs(space.at(1).streamDict().get("Range"), 0, components_);
            break;
        case kFamilyIndexed:
            decode_max_[0] = pdf::FixedFromInt(hival);
            break;
        default:
            break;
    }
}

bool PDFColorCollector::Resolve(const CosObject& space, int depth) {
    std::string name;
    // The family comes from a bare name or from the first element of an array; anything else
    // fails.
    if (space.isName()) {
        name = space.nameValue();
    } else if (space.isArray() && space.size() >= 1) {
        name = space.at(0).nameValue();
    } else {
        return false;
    }
    const int family = FindColorSpaceFamily(name);
    // The family's parameter is the array's second element; a bare name leaves it an empty object.
    const CosObject param = space.isArray() ? space.at(1) : CosObject();
    // One component unless changed below, which covers gray, CalGray, Indexed, Separation and
    // Pattern.
    int components = 1;
    switch (family) {
        case kFamilyNone:
            return false;
        case kFamilyDeviceRGB:
        case kFamilyCalRGB:
        case kFamilyLab:
            components = 3;
            break;
        case kFamilyDeviceCMYK:
            components = 4;
            break;
        case kFamilyICCBased: {
            // /N must be 1 .. kMaxComponents, and the parameter must be a stream.
            const long long n = param.streamDict().get("N").intValue(0);
            if (!param.isStream() || n < 1 || n > kMaxComponents) {
                return false;
            }
            components = static_cast<int>(n);
            break;
        }
        case kFamilyDeviceN: {
            // DeviceN has one component per colourant name in its second element.
            const int n = space.at(1).size();
            if (!space.at(1).isArray() || n < 1 || n > kMaxComponents) {
                return false;
            }
            components = n;
            break;
        }
        default:
            break;
    }
    family_ = family;
    components_ = components;
    // 255 is a provisional hival; SetIndexed sets the ranges again with the space's real value.
    SetDecodeRanges(space, 255);

    switch (family) {
        case kFamilyDeviceGray:
        case kFamilyDeviceRGB:
        // Pattern needs no transform; ToRGBChecked gives it white.
        case kFamilyPattern:
            return true;
        case kFamilyDeviceCMYK:
            // The colour engine has no CMYK working profile: DeviceCMYK goes
            // by the formula.
            transform_ =
                transforms_ == nullptr
                    ? nullptr
                    : transforms_->Get(kFamilyDeviceCMYK, intent_, {}, 0, [&]() {
                          auto cmyk = pdf::ColourProfile::FromCode(pdf::kProfileCodeCMYK);
                          return cmyk ? std::make_unique<pdf::ColourTransform>(*cmyk, intent_)
                                      : nullptr;
                      });
            // Succeeds even when no CMYK transform is available, since ToRGBChecked has a formula
            // for CMYK.
            return true;
        case kFamilyCalGray:
        case kFamilyCalRGB:
        case kFamilyLab:
            // A null transform is allowed here: Lab then uses LabFormula, while CalGray and CalRGB
            // keep the plain device formulas.
            transform_ = MakeCalibrated(param);
            return true;
        case kFamilyICCBased:
            transform_ = MakeIcc(param);
            if (transform_ != nullptr && transform_->inputChannels() != components_) {
                transform_ = nullptr;  // /N and the profile disagree
            }
            // Even with a working profile the alternate is set up, so components the transform
            // cannot take still have a path.
            return SetAlternate(space, depth);
        case kFamilyIndexed:
            return SetIndexed(space, depth);
        case kFamilySeparation:
        case kFamilyDeviceN:
            return SetAlternate(space, depth);
        default:
            return false;
    }
}

const pdf::ColourTransform* PDFColorCollector::MakeCalibrated(const CosObject& dict) {
    // Needs a dictionary with a three-number WhitePoint; BlackPoint defaults to zeros. Every
    // parameter is appended to the key, so spaces with equal parameters share a transform.
    if (transforms_ == nullptr || !dict.isDictionary()) {
        return nullptr;
    }
    double white[3];
    if (!GetCosDoubleArray(dict, "WhitePoint", white, 3)) {
        return nullptr;
    }
    double black[3] = {0, 0, 0};
    GetCosDoubleArray(dict, "BlackPoint", black, 3);
    std::vector<double> key(white, white + 3);
    key.insert(key.end(), black, black + 3);
    if (family_ == kFamilyCalGray) {
        pdf::CalGrayParams p;
        std::copy_n(white, 3, p.white_point);
        std::copy_n(black, 3, p.black_point);
        // Without a numeric /Gamma, the CalGrayParams default stays and is what goes into the key.
        if (auto g = dict.get("Gamma").asNumber()) {
            p.gamma = *g;
        }
        key.push_back(p.gamma);
        return transforms_->Get(kFamilyCalGray, intent_, key, 0, [&]() {
            return std::make_unique<pdf::ColourTransform>(pdf::ColourProfile::CalGray(p), intent_);
        });
    }
    if (family_ == kFamilyCalRGB) {
        pdf::CalRGBParams p;
        std::copy_n(white, 3, p.white_point);
        std::copy_n(black, 3, p.black_point);
        // Absent Gamma or Matrix entries leave the CalRGBParams defaults, which are still added to
        // the key.
        GetCosDoubleArray(dict, "Gamma", p.gamma, 3);
        GetCosDoubleArray(dict, "Matrix", p.matrix, 9);
        key.insert(key.end(), p.gamma, p.gamma + 3);
        key.insert(key.end(), p.matrix, p.matrix + 9);
        return transforms_->Get(kFamilyCalRGB, intent_, key, 0, [&]() {
            return std::make_unique<pdf::ColourTransform>(pdf::ColourProfile::CalRGB(p), intent_);
        });
    }
    pdf::LabParams p;
    std::copy_n(white, 3, p.white_point);
    std::copy_n(black, 3, p.black_point);
    // Runs in order a-min, a-max, b-min, b-max from decode slots 1 and 2, which SetDecodeRanges
    // filled before this call, each truncated to an integer.
    for (int i = 0; i < 4; ++i) {
        const Fixed v = i % 2 == 0 ? decode_min_[1 + i / 2] : decode_max_[1 + i / 2];
        p.range[i] = pdf::FixedTruncToInt(v);
        key.push_back(p.range[i]);
    }
    return transforms_->Get(kFamilyLab, intent_, key, 0, [&]() {
        return std::make_unique<pdf::ColourTransform>(pdf::ColourProfile::Lab(p), intent_);
    });
}

const pdf::ColourTransform* PDFColorCollector::MakeIcc(const CosObject& stream) {
    if (transforms_ == nullptr || !stream.isStream()) {
        return nullptr;
    }
    auto make = [&]() {
        // The first read, without a buffer, gets the length; the second fills the buffer. An empty
        // or short read builds no transform.
        std::vector<uint8_t> bytes(pdf::ReadCosStream(stream, nullptr));
        if (bytes.empty() ||
            pdf::ReadCosStream(stream, bytes.data(), bytes.size()) != bytes.size()) {
            return std::unique_ptr<pdf::ColourTransform>();
        }
        return std::make_unique<pdf::ColourTransform>(pdf::ColourProfile::FromIcc(bytes), intent_);
    };
    int number = stream.objectNumber();
    // Indirect streams are keyed by their object number, so every use of one profile object shares
    // a transform.
    if (number <= 0) {
        // A direct stream has no object number to key it by: give it a key
        // no lookup matches.
        number = -1 - static_cast<int>(transforms_->size());
    }
    return transforms_->Get(kFamilyICCBased, intent_, {}, number, make);
}

bool PDFColorCollector::SetAlternate(const CosObject& space, int depth) {
    // Separation and DeviceN keep the alternate at index 2 and the tint transform at index 3.
    // Indexed keeps its base at index 1. ICCBased uses /Alternate, or else the device space
    // matching its component count.
    if (!space.isArray()) {
        return false;
    }
    CosObject alternate;
    if (family_ == kFamilyICCBased) {
        alternate = space.at(1).streamDict().get("Alternate");
        if (alternate.isNull()) {
            switch (components_) {
                case 1:
                    alternate = CosObject::NewName("DeviceGray");
                    break;
                case 3:
                    alternate = CosObject::NewName("DeviceRGB");
                    break;
                case 4:
                    alternate = CosObject::NewName("DeviceCMYK");
                    break;
                default:
                    return false;
            }
        }
    } else if (family_ == kFamilyIndexed) {
        alternate = space.at(1);
    } else {
        alternate = space.at(2);
        tint_transform_ = space.at(3);
        try {
            // A tint function the library cannot parse leaves a null pointer; ToRGBChecked then
            // falls back to ReadPdfFunction.
            tint_function_ = pdf::PdfFunction::FromCos(tint_transform_);
        } catch (const pdf::Error&) {
            tint_function_.reset();
        }
    }
    if (!alternate.isName() && !alternate.isArray()) {
        return false;
    }
    auto collector = std::make_unique<PDFColorCollector>(transforms_);
    // The child shares the transform collection, always uses relative colorimetric intent, and
    // goes one level deeper so nested alternates end at kMaxNesting.
    if (!collector->SetColorSpace(alternate, RenderingIntent::kRelativeColorimetric, depth + 1)) {
        return false;
    }
    alternate_ = std::move(collector);
    return true;
}

bool PDFColorCollector::SetIndexed(const CosObject& space, int depth) {
    if (!space.isArray() || space.size() < 4) {
        return false;
    }
    // hival must be 0 .. 255, giving a palette of 1 .. 256 entries.
    const long long hival = space.at(2).intValue(-1);
    if (hival < 0 || hival + 1 > 256) {
        return false;
    }
    const int size = static_cast<int>(hival) + 1;
    // The index range must be 0 .. hival before anything else reads the decode ranges.
    SetDecodeRanges(space, static_cast<int>(hival));
    if (!SetAlternate(space, depth)) {
        return false;
    }
    const CosObject table_object = space.at(3);
    std::vector<uint8_t> table;
    if (table_object.isString()) {
        const std::string bytes = table_object.stringBytes();
        table.assign(bytes.begin(), bytes.end());
    } else if (table_object.isStream()) {
        table = table_object.decodedData();
    } else {
        return false;
    }
    const int base_components = alternate_->GetComponentCount();
    // A short table is padded with zeros.
    table.resize(static_cast<std::size_t>(size) * base_components, 0);
    // Each palette entry is converted once by the base space, as 8-bit samples over the base's own
    // decode ranges; pixels then only look up lookup_.
    if (!alternate_->ConvertTableToRGB(table, size, 8, {}, &lookup_)) {
        return false;
    }
    family_ = kFamilyIndexed;
    return true;
}

bool PDFColorCollector::ApplyTransform(std::span<const uint8_t> bytes, int* rgb) const {
    // The byte count must match the transform's input channels. No transform, a mismatch or a
    // pdf::Error gives false, and the caller keeps its formula result.
    if (transform_ == nullptr || static_cast<int>(bytes.size()) != transform_->inputChannels()) {
        return false;
    }
    try {
        *rgb = static_cast<int>(transform_->ApplyOne(bytes));
        return true;
    } catch (const pdf::Error&) {
        return false;
    }
}

bool PDFColorCollector::ToRGB(std::span<const Fixed> components, int* rgb) {
    // Copying into a zeroed full-size array lets ToRGBChecked index any component: missing
    // components read as 0 and extras are dropped.
    std::array<Fixed, kMaxComponents> c{};
    std::copy_n(components.begin(), std::min<std::size_t>(components.size(), kMaxComponents),
                c.begin());
    return ToRGBChecked(std::span<const Fixed>(c.data(), c.size()), rgb);
}

// Expects c to hold kMaxComponents entries, since components are indexed without checks.
bool PDFColorCollector::ToRGBChecked(std::span<const Fixed> c, int* rgb) {
    switch (family_) {
        case kFamilyDeviceGray:
        case kFamilyCalGray: {
            // The gray formula result stands unless a transform exists; DeviceGray never has one,
            // CalGray may.
            const int v = X8(c[0]);
            *rgb = Rgb(v, v, v);
            const uint8_t in[1] = {static_cast<uint8_t>(v)};
            int converted;
            if (ApplyTransform(in, &converted)) {
                *rgb = converted;
            }
            return true;
        }
        case kFamilyDeviceRGB:
        case kFamilyCalRGB: {
            *rgb = Rgb(X8(c[0]), X8(c[1]), X8(c[2]));
            const uint8_t in[3] = {static_cast<uint8_t>(X8(c[0])), static_cast<uint8_t>(X8(c[1])),
                                   static_cast<uint8_t>(X8(c[2]))};
            int converted;
            // DeviceRGB ignores any transform; only CalRGB applies one.
            if (family_ == kFamilyCalRGB && ApplyTransform(in, &converted)) {
                *rgb = converted;
            }
            return true;
        }
        case kFamilyDeviceCMYK: {
            auto channel = [&](Fixed colour) {
                // Each channel is 255 minus the colour plus black, with the sum capped at full.
                // Cyan 0.5 (32768) with no black gives (0xFF0000 - 32768 x 255) / 65536 = 127;
                // cyan 1 with black 1 caps at 65536 and gives 0.
                const int64_t sum = std::clamp<int64_t>(int64_t{colour} + c[3], 0, 0x10000);
                return static_cast<int>((0xFF0000 - sum * 255) / 65536);
            };
            *rgb = Rgb(channel(c[0]), channel(c[1]), channel(c[2]));
            const uint8_t in[4] = {static_cast<uint8_t>(X8(c[0])), static_cast<uint8_t>(X8(c[1])),
                                   static_cast<uint8_t>(X8(c[2])), static_cast<uint8_t>(X8(c[3]))};
            int converted;
            if (ApplyTransform(in, &converted)) {
                *rgb = converted;
            }
            return true;
        }
        case kFamilyLab: {
            const double L = c[0] / 65536.0;
            const double a = c[1] / 65536.0;
            const double b = c[2] / 65536.0;
            // L 0 .. 100 maps to 0 .. 255, so L=50 gives 127; a and b are offset by 128. These
            // bytes go to the transform, and without one the exact values go through LabFormula.
            const uint8_t in[3] = {ClampByte(L * 255 * 0.01), ClampByte(a + 128),
                                   ClampByte(b + 128)};
            if (!ApplyTransform(in, rgb)) {
                *rgb = LabFormula(L, a, b);
            }
            return true;
        }
        case kFamilyICCBased: {
            // A profile is tried only for 1, 3 or 4 components; otherwise, or if the transform
            // fails, the original fixed values go to the alternate.
            if (components_ == 1 || components_ == 3 || components_ == 4) {
                uint8_t in[4];
                for (int i = 0; i < components_; ++i) {
                    in[i] = static_cast<uint8_t>(X8(c[i]));
                }
                if (ApplyTransform(std::span<const uint8_t>(in, components_), rgb)) {
                    return true;
                }
            }
            return alternate_ != nullptr && alternate_->ToRGBChecked(c, rgb);
        }
        case kFamilyPattern:
            *rgb = 0xFFFFFF;
            return true;
        case kFamilyIndexed: {
            // The index is the integer part of the value, and it must fall inside the palette
            // built by SetIndexed.
            const int i = c[0] / 65536;
            if (i < 0 || (i & 0x8000) != 0 || i >= static_cast<int>(lookup_.size())) {
                return false;
            }
            *rgb = lookup_[i];
            return true;
        }
        case kFamilySeparation:
        case kFamilyDeviceN: {
            if (alternate_ == nullptr) {
                return false;
            }
            // Tint inputs are the components as plain numbers. The parsed library function is
            // tried first; if it is missing or throws, ReadPdfFunction in fallback mode evaluates
            // types 2 and 3 and gives zeros for the rest.
            const int n_out = alternate_->GetComponentCount();
            std::vector<double> in(static_cast<std::size_t>(components_));
            for (int i = 0; i < components_; ++i) {
                in[i] = c[i] / 65536.0;
            }
            std::vector<double> out(static_cast<std::size_t>(n_out), 0.0);
            bool done = false;
            if (tint_function_ != nullptr) {
                try {
                    tint_function_->Evaluate(in, out);
                    done = true;
                } catch (const pdf::Error&) {
                    done = false;
                }
            }
            if (!done) {
                std::vector<float> fin(in.begin(), in.end());
                std::vector<float> fout(out.size(), 0.0f);
                ReadPdfFunction(tint_transform_, fin, fout, true);
                std::copy(fout.begin(), fout.end(), out.begin());
            }
            std::array<Fixed, kMaxComponents> alt{};
            for (int i = 0; i < n_out && i < kMaxComponents; ++i) {
                // Outputs are truncated to 1/65536 steps, a non-finite output becomes 0, and the
                // alternate converts the result.
                alt[i] = std::isfinite(out[i])
                             ? pdf::FixedFromDouble(std::trunc(out[i] * 65536) / 65536.0)
                             : 0;
            }
            return alternate_->ToRGBChecked(std::span<const Fixed>(alt.data(), alt.size()), rgb);
        }
        default:
            // Reached in the none state, so a colour with no space set fails.
            family_ = kFamilyNone;
            return false;
    }
}

bool PDFColorCollector::ColorToRGB(const CosObject& space, std::span<const Fixed> values, int* rgb,
                                   RenderingIntent intent) {
    // Replaces whatever space the collector held before.
    if (!SetColorSpace(space, intent)) {
        return false;
    }
    return ToRGB(values, rgb);
}

std::vector<uint8_t> PDFColorCollector::SamplesToDib(std::span<const uint8_t> samples,
                                                     std::span<const uint8_t> mask, int mask_colour,
                                                     int width, int height, int bits,
                                                     std::span<const Fixed> decode) {
    // Returns an empty vector for missing samples, non-positive sizes, no space set, or an
    // unsupported depth.
    if (samples.empty() || width <= 0 || height <= 0 || components_ < 1 ||
        !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
        return {};
    }
    const int n = components_;
    const std::size_t bytes_per_sample = bits == 16 ? 2 : 1;
    const std::size_t row_samples = static_cast<std::size_t>(width) * n;
    // Dividing rather than multiplying avoids overflow. Width 10, three components at 8 bits and
    // height 5 need 150 bytes.
    if (samples.size() / bytes_per_sample / row_samples < static_cast<std::size_t>(height)) {
        return {};  // fewer samples than the image needs
    }
    // The mask has one byte per pixel, and a non-zero byte paints mask_colour in place of the
    // sample colour.
    if (!mask.empty() &&
        mask.size() / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
        return {};
    }
    int stride = 0;
    std::vector<uint8_t> dib = CreateDib(width, height, 24, &stride);
    if (dib.empty()) {
        return {};
    }
    const std::size_t pixels = DibPixelOffset(dib);

    std::vector<double> minimum(n), scale(n);
    // The largest raw sample, such as 255 at 8 bits or 1 at 1 bit, maps to the top of the decode
    // range.
    const double max_sample = static_cast<double>((1u << bits) - 1);
    for (int i = 0; i < n; ++i) {
        double lo, hi;
        // Ranges come from an explicit decode array of 2n fixed values, else from the collector's
        // ranges. For Indexed without one, the scale makes the value the raw index: a 4-bit sample
        // of 5 gives 5 x 65536, palette entry 5.
        if (decode.size() >= static_cast<std::size_t>(2 * n)) {
            lo = decode[2 * i];
            hi = decode[2 * i + 1];
        } else if (family_ == kFamilyIndexed) {
            lo = 0;
            hi = max_sample * 65536.0;
        } else {
            lo = GetDecodeMin(i);
            hi = GetDecodeMax(i);
        }
        minimum[i] = lo;
        scale[i] = (hi - lo) / max_sample;
    }

    std::array<Fixed, kMaxComponents> values{};
    std::array<Fixed, kMaxComponents> previous{};
    // The samples of the last pixel converted (or found equal to it): a pixel with the same
    // samples has the same colour, known without working out its values again.
    std::array<uint32_t, kMaxComponents> raw{};
    std::array<uint32_t, kMaxComponents> previous_raw{};
    bool have_previous = false;
    int previous_rgb = 0;
    // One component of up to 8 bits (grey, indexed, a spot colour): each sample value is
    // converted once, the first time it occurs.
    const bool by_table = n == 1 && bits <= 8;
    std::array<int, 256> table{};
    std::array<bool, 256> known{};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row =
            samples.data() + static_cast<std::size_t>(y) * row_samples * bytes_per_sample;
        uint8_t* out = dib.data() + pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, out += 3) {
            int rgb;
            if (!mask.empty() && mask[static_cast<std::size_t>(y) * width + x] != 0) {
                rgb = mask_colour;
            } else {
                for (int i = 0; i < n; ++i)
                    raw[i] = ReadSample(row, static_cast<std::size_t>(x) * n + i, bits);
                // Samples are at most 8 bits here, so the masked byte is the whole sample.
                if (by_table && known[raw[0] & 0xFF]) {
                    rgb = table[raw[0] & 0xFF];
                    // The DIB stores blue, green, red, so the high byte of the packed value is
                    // written first.
                    out[0] = static_cast<uint8_t>(rgb >> 16);
                    out[1] = static_cast<uint8_t>(rgb >> 8);
                    out[2] = static_cast<uint8_t>(rgb);
                    continue;
                }
                // A repeat of the last raw samples skips decoding entirely.
                if (have_previous && SameFirst(raw, previous_raw, n)) {
                    rgb = previous_rgb;
                    out[0] = static_cast<uint8_t>(rgb >> 16);
                    out[1] = static_cast<uint8_t>(rgb >> 8);
                    out[2] = static_cast<uint8_t>(rgb);
                    continue;
                }
                // Recorded before conversion; a failed conversion ends the whole image anyway.
                previous_raw = raw;
                for (int i = 0; i < n; ++i) {
                    const uint32_t s = raw[i];
                    const double v = SampleValue(s, scale[i], minimum[i]);
                    values[i] = static_cast<Fixed>(std::clamp(v, -2147483648.0, 2147483647.0));
                }
                // Different raw samples can decode to equal values, for example when a decode
                // range is flat, and then reuse the last colour.
                if (have_previous && SameFirst(values, previous, n)) {
                    rgb = previous_rgb;
                } else {
                    // A single pixel the space cannot convert discards the whole image.
                    if (!ToRGBChecked(std::span<const Fixed>(values.data(), values.size()), &rgb)) {
                        return {};
                    }
                    previous = values;
                    previous_rgb = rgb;
                    have_previous = true;
                }
                if (by_table) {
                    table[raw[0] & 0xFF] = rgb;
                    known[raw[0] & 0xFF] = true;
                }
            }
            out[0] = static_cast<uint8_t>(rgb >> 16);
            out[1] = static_cast<uint8_t>(rgb >> 8);
            out[2] = static_cast<uint8_t>(rgb);
        }
    }
    return dib;
}

bool PDFColorCollector::ConvertTableToRGB(std::span<const uint8_t> entries, int count, int bits,
                                          std::span<const Fixed> decode, std::vector<int>* rgb) {
    // Only 8- or 16-bit entries are accepted; a count of 0 yields an empty result and true.
    if (count < 0 || components_ < 1 || !(bits == 8 || bits == 16)) {
        return false;
    }
    const std::size_t bytes_per_sample = bits == 16 ? 2 : 1;
    const int n = components_;
    if (entries.size() < static_cast<std::size_t>(count) * n * bytes_per_sample) {
        return false;
    }
    const double max_sample = static_cast<double>((1u << bits) - 1);
    rgb->assign(static_cast<std::size_t>(count), 0);
    std::array<Fixed, kMaxComponents> values{};
    for (int e = 0; e < count; ++e) {
        for (int i = 0; i < n; ++i) {
            // Decoded with the same ranges and rounding as SamplesToDib, so a palette entry and an
            // equal pixel sample give the same colour.
            const double lo =
                decode.size() >= static_cast<std::size_t>(2 * n) ? decode[2 * i] : GetDecodeMin(i);
            const double hi = decode.size() >= static_cast<std::size_t>(2 * n) ? decode[2 * i + 1]
                                                                               : GetDecodeMax(i);
            const uint32_t s =
                ReadSample(entries.data(), static_cast<std::size_t>(e) * n + i, bits);
            values[i] = static_cast<Fixed>(std::clamp(SampleValue(s, (hi - lo) / max_sample, lo),
                                                      -2147483648.0, 2147483647.0));
        }
        // Stops at the first entry that fails, leaving later entries at 0.
        if (!ToRGBChecked(std::span<const Fixed>(values.data(), values.size()), &(*rgb)[e])) {
            return false;
        }
    }
    return true;
}

}  // namespace orvel::model
