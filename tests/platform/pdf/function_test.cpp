/*
 * Tests PdfFunction in its forms: exponential and stitching functions built from dictionaries,
 * sampled and calculator functions built from streams in a scratch QPDF document, and calculator
 * functions built straight from program text. Each test compares computed outputs with hand-worked
 * numbers, or expects Error from malformed dictionaries, sample data and programs, either at
 * construction or at evaluation. A parameterized suite runs one calculator program per case on a
 * single input.
 */
#include "platform/pdf/function.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cmath>

#include "platform/pdf/error.h"

namespace orvel::pdf {
namespace {

// A function stream made in a scratch document.
class FunctionStreams : public ::testing::Test {
protected:
    // Each test gets a fresh empty document, which is where its streams are created.
    void SetUp() override { pdf_.emptyPDF(); }
    // The stream is created with the raw data, and then every key of the parsed dictionary is
    // copied into the stream's own dictionary. This way FromCos sees both the entries and the
    // bytes.
    CosObject Stream(const std::string& dict, const std::string& data) {
        auto stream = QPDFObjectHandle::newStream(&pdf_, data);
        auto d = QPDFObjectHandle::parse(dict);
        for (const auto& key : d.getKeys())
            stream.getDict().replaceKey(key, d.getKey(key));
        return CosObject(stream);
    }
    QPDF pdf_;
};

// Feeds a single input and picks one output; `at` throws std::out_of_range when `output` is past
// the end.
double Eval1(const PdfFunction& f, double x, int output = 0) {
    return f.Evaluate(std::vector<double>{x}).at(static_cast<std::size_t>(output));
}

TEST(PdfFunctionTest, ExponentialInterpolatesAndClamps) {
    auto f = PdfFunction::FromCos(
        CosObject::Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 2 >>"));
    EXPECT_EQ(f->outputs(), 2);
    // With N 2 each output is C0 + x^2 (C1 - C0): 0 + 0.25 * 1 = 0.25 and 1 + 0.25 * (-1) = 0.75.
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.5, 0), 0.25);
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.5, 1), 0.75);
    // The input 7 is clipped to 1, giving C1[0] = 1.
    EXPECT_DOUBLE_EQ(Eval1(*f, 7.0, 0), 1.0);  // input clipped to the domain
    auto defaults =
        PdfFunction::FromCos(CosObject::Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    // Without C0 and C1 the defaults 0 and 1 apply, so with N 1 the result is x itself, 0.3.
    EXPECT_DOUBLE_EQ(Eval1(*defaults, 0.3), 0.3);
}

TEST(PdfFunctionTest, StitchingSendsBoundToSecondFunction) {
    auto f = PdfFunction::FromCos(CosObject::Parse(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.25] /N 1 >>"
        "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>"));
    // 0.25 lies in [0, 0.5) and is encoded from [0, 0.5] onto [0, 1], giving 0.5. The first
    // function then yields 0.5 * 0.25 = 0.125.
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.25), 0.125);
    // At the bound itself, the second function receives 0 and yields its C0, 10.
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.5), 10.0);
    // 0.75 encodes to 0.5, and 10 + 0.5 * 10 = 15.
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.75), 15.0);
    EXPECT_DOUBLE_EQ(Eval1(*f, 1.0), 20.0);
}

TEST(PdfFunctionTest, BadDictionariesAreRejected) {
    const char* bad[] = {
        "<< /Domain [0 1] /N 1 >>",                                    // no type
        "<< /FunctionType 7 /Domain [0 1] >>",                         // unknown type
        "<< /FunctionType 2 /Domain [1 0] /N 1 >>",                    // reversed domain
        "<< /FunctionType 2 /Domain [0 1] >>",                         // no N
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>",  // C0/C1 differ
        "<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>",
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5 0.7] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >> ] >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",  // no stream
        "42",
    };
    // Every entry must be refused by FromCos itself, before any evaluation.
    for (const char* text : bad) {
        EXPECT_THROW(PdfFunction::FromCos(CosObject::Parse(text)), Error) << text;
    }
}

TEST(PdfFunctionTest, StitchingNestedTooDeepIsRefused) {
    std::string text = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    // Wraps kMaxStitchDepth + 2 stitching levels around one exponential. Each level has no bounds
    // and one Encode pair, so the depth alone is the reason for refusal.
    for (int i = 0; i < PdfFunction::kMaxStitchDepth + 2; ++i) {
        text = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + text +
               "] >>";
    }
    EXPECT_THROW(PdfFunction::FromCos(CosObject::Parse(text)), Error);
}

TEST_F(FunctionStreams, SampledInterpolatesLinearly) {
    // Two outputs, three samples each, 8 bits: (0,255) (128,0) (255,255).
    std::string data = {'\x00', '\xff', '\x80', '\x00', '\xff', '\xff'};
    auto f = PdfFunction::FromCos(Stream(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 2] /Size [3] /BitsPerSample 8 >>", data));
    // Range has two pairs, so two outputs are read, interleaved per sample.
    EXPECT_EQ(f->outputs(), 2);
    EXPECT_NEAR(Eval1(*f, 0.0, 0), 0.0, 1e-9);
    // Output 1 has range [0, 2], so the sample 255 maps to 2.
    EXPECT_NEAR(Eval1(*f, 0.0, 1), 2.0, 1e-9);
    // 0.25 lies halfway between the first two samples of output 0: (0 + 128) / 2 = 64, then
    // divided by 255.
    EXPECT_NEAR(Eval1(*f, 0.25, 0), 64.0 / 255, 1e-9);
    EXPECT_NEAR(Eval1(*f, 1.0, 0), 1.0, 1e-9);
    // 0.75 lies halfway between 0 and 255 of output 1: 127.5 / 255 * 2 = 1.
    EXPECT_NEAR(Eval1(*f, 0.75, 1), 1.0, 1e-9);
}

TEST_F(FunctionStreams, SampledTwoInputsAndSmallSamples) {
    // 2 x 2 table of 4-bit samples 0, 15 / 15, 0 (first input varies fastest).
    std::string data = {'\x0f', '\xf0'};
    // The bytes give the nibbles 0, 15, 15, 0. The first row (second input 0) is 0, 15 and the
    // second row is 15, 0.
    auto f = PdfFunction::FromCos(Stream(
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 4 >>", data));
    // (1, 0) picks the second sample of the first row, 15, which maps to 1.
    EXPECT_NEAR(f->Evaluate(std::vector<double>{1, 0})[0], 1.0, 1e-9);
    EXPECT_NEAR(f->Evaluate(std::vector<double>{0, 1})[0], 1.0, 1e-9);
    // The centre averages 0, 15, 15 and 0 to 7.5, and 7.5 / 15 = 0.5.
    EXPECT_NEAR(f->Evaluate(std::vector<double>{0.5, 0.5})[0], 0.5, 1e-9);
}

TEST_F(FunctionStreams, SampledShortDataOrHugeSizeIsRefused) {
    // 300 eight-bit samples need 300 bytes, but only 3 are given.
    EXPECT_THROW(
        PdfFunction::FromCos(
            Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [300] /BitsPerSample 8 >>",
                   "abc")),
        Error);
    // 100000 cubed is 10^15 samples, far past the data and past 32-bit range as a product.
    EXPECT_THROW(
        PdfFunction::FromCos(Stream("<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] "
                                    "/Size [100000 100000 100000] /BitsPerSample 8 >>",
                                    "abc")),
        Error);
    // A width of 7 is not among the bit widths the sanitize test tries, and here it must be
    // refused.
    EXPECT_THROW(
        PdfFunction::FromCos(Stream(
            "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7 >>", "abc")),
        Error);
}

struct CalcCase {
    const char* name;
    const char* program;
    double input;
    double expected;
};

class CalculatorCase : public ::testing::TestWithParam<CalcCase> {};

TEST_P(CalculatorCase, Computes) {
    // A domain and range of [-1000, 1000] leave every listed result unclamped.
    auto f = PdfFunction::Calculator({-1000, 1000}, {-1000, 1000}, GetParam().program);
    EXPECT_NEAR(Eval1(*f, GetParam().input), GetParam().expected, 1e-9);
}

// Traces of two cases. In stack_ops, input 10 with 1 2 3 gives 10 1 2 3; 3 -1 roll gives 10 2 3 1;
// pop gives 10 2 3; exch gives 10 3 2; pop gives 10 3; add gives 13. In integer_ops, 100 cvi 7
// idiv gives 14, 3 mod gives 2, 1 2 bitshift pushes 4, and add gives 6.
INSTANTIATE_TEST_SUITE_P(
    PdfFunctionTest, CalculatorCase,
    ::testing::Values(CalcCase{"identity", "{ }", 3, 3},
                      CalcCase{"arithmetic", "{ 2 mul 1 add }", 3, 7},
                      CalcCase{"if_taken", "{ dup 0 gt { 10 add } if }", 1, 11},
                      CalcCase{"if_skipped", "{ dup 0 gt { 10 add } if }", -1, -1},
                      CalcCase{"ifelse_then", "{ 0 gt { 1 } { 2 } ifelse }", 5, 1},
                      CalcCase{"ifelse_else", "{ 0 gt { 1 } { 2 } ifelse }", -5, 2},
                      CalcCase{"nested_ifelse",
                               "{ dup 0 lt { pop -1 } { 10 gt { 1 } { 0 } ifelse } ifelse }", 5, 0},
                      CalcCase{"stack_ops", "{ 1 2 3 3 -1 roll pop exch pop add }", 10, 13},
                      CalcCase{"index_copy", "{ 5 1 index 2 copy pop pop pop }", 4, 5},
                      CalcCase{"integer_ops", "{ cvi 7 idiv 3 mod 1 2 bitshift add }", 100, 6},
                      CalcCase{"trig_degrees", "{ 90 sin add }", 1, 2},
                      CalcCase{"atan_degrees", "{ pop 1 1 atan }", 0, 45},
                      CalcCase{"boolean_logic", "{ 0 gt true and { 1 } { 0 } ifelse }", 2, 1},
                      CalcCase{"sqrt_exp", "{ sqrt 2 exp }", 9, 9},
                      CalcCase{"comment", "{ % double it\n 2 mul }", 4, 8},
                      CalcCase{"round_floor", "{ 0.5 add round }", 1.2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdfFunctionTest, CalculatorClampsToRangeAndChecksOperands) {
    // For input 0.75 the stack becomes 1.5 and -0.75. Clamping to the two [0, 1] ranges gives 1
    // and 0.
    auto f = PdfFunction::Calculator({0, 1}, {0, 1, 0, 1}, "{ dup 2 mul exch -1 mul }");
    auto out = f->Evaluate(std::vector<double>{0.75});
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);

    // Failures while running.
    for (const char* program : {"{ pop pop }", "{ 0 div }", "{ 1.5 3 idiv }", "{ 1 { 2 } if }",
                                "{ -1 sqrt }", "{ 200 copy }", "{ -3 index }", "{ 3 1 roll }"}) {
        // Each program compiles but fails on input 1: stack underflow, division by zero, a
        // non-integer idiv operand, if on a number, a negative square root, an oversized copy
        // count, a negative index, and roll with too few operands.
        auto g = PdfFunction::Calculator({-10, 10}, {-10, 10}, program);
        EXPECT_THROW(g->Evaluate(std::vector<double>{1}), Error) << program;
    }
    // A program that pushes without end overflows its stack.
    std::string pushes = "{";
    // 200 pushes on top of the input must overflow, so the stack limit the test expects is below
    // 201 entries.
    for (int i = 0; i < 200; ++i)
        pushes += " 1";
    pushes += " }";
    EXPECT_THROW(PdfFunction::Calculator({0, 1}, {0, 1}, pushes)->Evaluate(std::vector<double>{0}),
                 Error);
}

TEST(PdfFunctionTest, CalculatorProgramsThatDoNotCompile) {
    // 200 opening braces with no closing ones.
    std::string deep(200, '{');
    // The cases are empty text, no braces, a missing closing brace, an unknown operator, a
    // procedure not followed by if or ifelse, three procedures before ifelse, and a surplus
    // closing brace.
    for (const char* program : {"", "1 2 add", "{ 1 2 add", "{ foo }", "{ { 1 } }",
                                "{ { 1 } { 2 } { 3 } ifelse }", "{ 1 } }", deep.c_str()}) {
        EXPECT_THROW(PdfFunction::Calculator({0, 1}, {0, 1}, program), Error) << program;
    }
}

TEST_F(FunctionStreams, CalculatorFromStream) {
    // The stream data is the program, and the two domain pairs give two inputs: (0.2 + 0.6) / 2 =
    // 0.4.
    auto f = PdfFunction::FromCos(
        Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add 2 div }"));
    EXPECT_EQ(f->inputs(), 2);
    EXPECT_DOUBLE_EQ(f->Evaluate(std::vector<double>{0.2, 0.6})[0], 0.4);
}

}  // namespace
}  // namespace orvel::pdf
