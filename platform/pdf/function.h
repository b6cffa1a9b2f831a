// PDF functions (types 0 sampled, 2 exponential, 3 stitching, 4 PostScript
// calculator), read from their Cos objects and evaluated.
//
// Inputs are clipped to the Domain and outputs to the Range, as PDF asks.
// Building a function throws Error(kBadObject) for a dictionary that does
// not make one, or Error(kLimit) for sizes beyond the limits below; a
// calculator program that fails while it runs (stack underflow, a wrong
// operand type) makes Evaluate throw Error(kBadObject), so callers can fall
// back as they would for any other failed call.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pdf/cos.h"

namespace orvel::pdf {

class PdfFunction {
public:
    // Limits against hostile input.
    static constexpr int kMaxInputs = 8;                     // sampled: 2^m corners per call
    static constexpr int kMaxOutputs = 32;                   // DeviceN has at most 32 colourants
    static constexpr std::size_t kMaxSamples = 1 << 24;      // values of one sampled table
    static constexpr int kMaxStitchDepth = 8;                // type 3 inside type 3
    static constexpr std::size_t kMaxStitched = 1024;        // functions of one type 3
    static constexpr std::size_t kMaxProgramSize = 1 << 20;  // bytes of a type 4 program
    static constexpr int kMaxBlockDepth = 64;                // nested { } of a type 4 program
    static constexpr std::size_t kMaxStack = 100;            // operand stack of a type 4 run

    virtual ~PdfFunction() = default;

    // From a function dictionary (types 2, 3) or stream (types 0, 4).
    static std::unique_ptr<PdfFunction> FromCos(const CosObject& object);

    // Built directly, for the layer's own code and tests.
    static std::unique_ptr<PdfFunction> Exponential(std::vector<double> domain,
                                                    std::vector<double> c0, std::vector<double> c1,
                                                    double n, std::vector<double> range = {});
    static std::unique_ptr<PdfFunction> Calculator(std::vector<double> domain,
                                                   std::vector<double> range,
                                                   std::string_view program);
    static std::unique_ptr<PdfFunction> Sampled(std::vector<double> domain,
                                                std::vector<double> range, std::vector<int> size,
                                                int bits_per_sample,
                                                std::span<const uint8_t> samples,
                                                std::vector<double> encode = {},
                                                std::vector<double> decode = {});
    static std::unique_ptr<PdfFunction> Stitching(std::vector<double> domain,
                                                  std::vector<std::unique_ptr<PdfFunction>> parts,
                                                  std::vector<double> bounds,
                                                  std::vector<double> encode,
                                                  std::vector<double> range = {});

    int inputs() const { return static_cast<int>(domain_.size() / 2); }
    int outputs() const { return outputs_; }
    int type() const { return type_; }

    // `in` needs inputs() values (missing ones count as 0, extra ones are
    // ignored); `out` receives min(out.size(), outputs()) values.
    void Evaluate(std::span<const double> in, std::span<double> out) const;
    std::vector<double> Evaluate(std::span<const double> in) const;

protected:
    PdfFunction(int type, std::vector<double> domain, std::vector<double> range, int outputs);
    // x holds inputs() clipped values; y gets outputs() values.
    virtual void Compute(const double* x, double* y) const = 0;

    static std::unique_ptr<PdfFunction> FromCos(const CosObject& object, int depth);

    int type_;
    std::vector<double> domain_;
    std::vector<double> range_;  // empty when the function has none (types 2, 3)
    int outputs_;

    friend class StitchingFunction;
};

}  // namespace orvel::pdf
