/*
 * Builds and evaluates PDF functions of types 0, 2, 3 and 4: a sampled table, an exponential
 * interpolation, a stitching of subfunctions and a PostScript calculator program. FromCos reads a
 * function dictionary or stream, checks its entries and hands them to a factory that constructs
 * one of four PdfFunction subclasses. Each constructor validates its data and throws Error on
 * anything it cannot use. Callers go through Evaluate, which clamps inputs to the Domain, calls
 * the subclass's Compute on fixed-size buffers and clamps results to the Range. The calculator
 * program is compiled once into a flat instruction list with jumps, then run on a fresh value
 * stack per call.
 */
#include "platform/pdf/function.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/pdf/error.h"

namespace orvel::pdf {

namespace {

// Every validation failure in this file goes through here as kBadObject, while limit breaches
// throw kLimit directly.
[[noreturn]] void Bad(const std::string& text) {
    throw Error(ErrorCode::kBadObject, text);
}

// A number array of a dictionary; empty when missing. Any element that is
// not a number makes the array unusable.
std::vector<double> Numbers(const CosObject& dict, std::string_view key) {
    // A missing key and a non-array value both give an empty vector, which callers treat as
    // absent; an element that is a number but not finite also throws.
    CosObject value = dict.get(key);
    std::vector<double> out;
    if (!value.isArray())
        return out;
    for (const CosObject& e : value.elements()) {
        auto v = e.asNumber();
        if (!v || !std::isfinite(*v))
            Bad("function entry /" + std::string(key) + " is not numeric");
        out.push_back(*v);
    }
    return out;
}

// Checks a flat list of [low high] pairs: the length must be even and each low must not exceed its
// high, so equal ends are allowed.
void CheckPairs(const std::vector<double>& pairs, const char* what) {
    if (pairs.size() % 2 != 0)
        Bad(std::string("function ") + what + " has an odd length");
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] > pairs[i + 1])
            Bad(std::string("function ") + what + " is reversed");
    }
}

// Linear map of x from [x0, x1] onto [y0, y1]; a zero-width source returns y0 instead of dividing
// by zero. Example: x = 0.25 mapped from [0, 1] onto [10, 20] gives 12.5.
double Interpolate(double x, double x0, double x1, double y0, double y1) {
    if (x1 == x0)
        return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// ---------------------------------------------------------------------------

class ExponentialFunction : public PdfFunction {
public:
    // The output count is the length of C0, and Exponential has already checked that C1 has the
    // same length.
    ExponentialFunction(std::vector<double> domain, std::vector<double> c0, std::vector<double> c1,
                        double n, std::vector<double> range)
        : PdfFunction(2, std::move(domain), std::move(range), static_cast<int>(c0.size())),
          c0_(std::move(c0)),
          c1_(std::move(c1)),
          n_(n) {}

protected:
    void Compute(const double* x, double* y) const override {
        // Each output is C0 + x^N * (C1 - C0). Example: x = 0.5, N = 2, C0 = 0, C1 = 1 gives 0.25.
        // A non-finite result, such as x = 0 with a negative N, falls back to C0.
        double p = std::pow(x[0], n_);
        for (int i = 0; i < outputs_; ++i) {
            double v = c0_[i] + p * (c1_[i] - c0_[i]);
            y[i] = std::isfinite(v) ? v : c0_[i];
        }
    }

private:
    std::vector<double> c0_, c1_;
    double n_;
};

// Type 0: a table of samples over a grid with one dimension per input, blended by multilinear
// interpolation.
class SampledFunction : public PdfFunction {
public:
    // Takes its output count from the Range, which is required here, then checks the table's shape
    // against the data and unpacks it once.
    SampledFunction(std::vector<double> domain, std::vector<double> range, std::vector<int> size,
                    int bps, std::span<const uint8_t> data, std::vector<double> encode,
                    std::vector<double> decode)
        : PdfFunction(0, std::move(domain), std::move(range), 0),
          size_(std::move(size)),
          encode_(std::move(encode)),
          decode_(std::move(decode)) {
        outputs_ = static_cast<int>(range_.size() / 2);
        int m = inputs();
        if (m < 1 || m > kMaxInputs)
            throw Error(ErrorCode::kLimit, "sampled function inputs");
        if (outputs_ < 1 || outputs_ > kMaxOutputs)
            Bad("sampled function needs a Range");
        if (static_cast<int>(size_.size()) != m)
            Bad("sampled function /Size does not fit");
        // These are the allowed BitsPerSample values; 0, which FromCos passes when the entry is
        // missing, is rejected here.
        static constexpr int kBits[] = {1, 2, 4, 8, 12, 16, 24, 32};
        if (std::find(std::begin(kBits), std::end(kBits), bps) == std::end(kBits)) {
            Bad("sampled function /BitsPerSample");
        }
        // The total sample count is outputs times the product of /Size, and the division test
        // stops the product before it can pass kMaxSamples or wrap.
        std::size_t count = static_cast<std::size_t>(outputs_);
        for (int s : size_) {
            if (s < 1)
                Bad("sampled function /Size");
            if (count > kMaxSamples / static_cast<std::size_t>(s)) {
                throw Error(ErrorCode::kLimit, "sampled function has too many samples");
            }
            count *= static_cast<std::size_t>(s);
        }
        // The default Encode maps each input onto the full index range 0..Size-1 of its dimension.
        if (encode_.empty()) {
            for (int s : size_) {
                encode_.push_back(0);
                encode_.push_back(s - 1);
            }
        }
        // The default Decode is the Range, so samples scaled to 0..1 land across the whole output
        // range.
        if (decode_.empty())
            decode_ = range_;
        if (encode_.size() != 2 * size_.size() || decode_.size() != range_.size()) {
            Bad("sampled function /Encode or /Decode does not fit");
        }
        // The bits needed are rounded up to whole bytes and computed in 64 bits, and extra
        // trailing data is allowed. Example: 3 samples of 12 bits need (36 + 7) / 8 = 5 bytes.
        if ((uint64_t{count} * static_cast<uint64_t>(bps) + 7) / 8 > data.size()) {
            Bad("sampled function has fewer samples than its /Size asks");
        }
        // Unpack once into doubles 0..1 of the full scale.
        samples_.resize(count);
        // Samples are read bit by bit, most significant first, starting in the high bits of the
        // first byte, then divided by 2^bps - 1. Example: with bps = 4 and a first byte of binary
        // 1010 0011, the first two samples are 10/15 and 3/15.
        double scale = std::ldexp(1.0, bps) - 1;
        uint64_t bit = 0;
        for (std::size_t i = 0; i < count; ++i, bit += static_cast<uint64_t>(bps)) {
            uint64_t v = 0;
            for (int b = 0; b < bps; ++b) {
                uint64_t at = bit + static_cast<uint64_t>(b);
                v = v << 1 | ((data[at >> 3] >> (7 - (at & 7))) & 1);
            }
            samples_[i] = static_cast<double>(v) / scale;
        }
    }

protected:
    // Maps each input through Domain and Encode to a fractional table position, then blends the
    // samples around it.
    void Compute(const double* x, double* y) const override {
        int m = inputs();
        // Position of each input in the table, split into cell and fraction.
        std::size_t base[kMaxInputs];
        double frac[kMaxInputs];
        std::size_t stride[kMaxInputs];
        std::size_t s = static_cast<std::size_t>(outputs_);
        for (int i = 0; i < m; ++i) {
            double e = Interpolate(x[i], domain_[2 * i], domain_[2 * i + 1], encode_[2 * i],
                                   encode_[2 * i + 1]);
            // Positions outside the table are held at its first or last index.
            e = std::clamp(e, 0.0, static_cast<double>(size_[i] - 1));
            double f = std::floor(e);
            base[i] = static_cast<std::size_t>(f);
            frac[i] = e - f;
            // At the last index there is no next sample, so the fraction is dropped and that input
            // sits exactly on the end value.
            if (base[i] + 1 >= static_cast<std::size_t>(size_[i])) {
                base[i] = static_cast<std::size_t>(size_[i] - 1);
                frac[i] = 0;
            }
            // The output index varies fastest, then input 0, then input 1 and so on. Example: 2
            // outputs and /Size [3 4] give strides 2 and 6.
            stride[i] = s;
            s *= static_cast<std::size_t>(size_[i]);
        }
        for (int o = 0; o < outputs_; ++o) {
            // Multilinear interpolation over the 2^m corners of the cell.
            double sum = 0;
            // Bit i of corner picks the lower or upper sample along input i, weighted by 1 - frac
            // or frac. Example: one input, /Size [3], Encode [0 2] and x = 0.75 in Domain [0 1]
            // give position 1.5, so the result is half of sample 1 plus half of sample 2.
            for (unsigned corner = 0; corner < (1u << m); ++corner) {
                double weight = 1;
                std::size_t index = static_cast<std::size_t>(o);
                for (int i = 0; i < m; ++i) {
                    bool up = corner >> i & 1;
                    // An upper corner with zero fraction adds nothing, and skipping it also keeps
                    // base + 1 from pointing past the table at the last index.
                    if (up && frac[i] == 0) {
                        weight = 0;
                        break;
                    }
                    weight *= up ? frac[i] : 1 - frac[i];
                    index += (base[i] + (up ? 1 : 0)) * stride[i];
                }
                if (weight != 0)
                    sum += weight * samples_[index];
            }
            // The blended 0..1 value is spread over this output's Decode pair.
            y[o] = decode_[2 * o] + sum * (decode_[2 * o + 1] - decode_[2 * o]);
        }
    }

private:
    std::vector<int> size_;
    std::vector<double> encode_, decode_;
    std::vector<double> samples_;
};

}  // namespace

// Type 3 splits a one-input Domain at the Bounds into intervals and hands each interval,
// re-encoded, to its own subfunction.
class StitchingFunction : public PdfFunction {
public:
    // There must be one bound fewer than there are parts and one Encode pair per part, and the
    // bounds must be non-decreasing and lie within the Domain.
    StitchingFunction(std::vector<double> domain, std::vector<std::unique_ptr<PdfFunction>> parts,
                      std::vector<double> bounds, std::vector<double> encode,
                      std::vector<double> range)
        : PdfFunction(3, std::move(domain), std::move(range), 0),
          parts_(std::move(parts)),
          bounds_(std::move(bounds)),
          encode_(std::move(encode)) {
        if (inputs() != 1)
            Bad("stitching function needs one input");
        if (parts_.empty() || parts_.size() > kMaxStitched)
            Bad("stitching function /Functions");
        if (bounds_.size() + 1 != parts_.size() || encode_.size() != 2 * parts_.size()) {
            Bad("stitching function /Bounds or /Encode does not fit");
        }
        for (std::size_t i = 0; i < bounds_.size(); ++i) {
            double low = i == 0 ? domain_[0] : bounds_[i - 1];
            if (bounds_[i] < low || bounds_[i] > domain_[1])
                Bad("stitching function /Bounds");
        }
        // All parts must take one input and give the same number of outputs, so any of them can
        // write into the caller's buffer.
        outputs_ = parts_[0]->outputs();
        for (const auto& p : parts_) {
            if (p->inputs() != 1 || p->outputs() != outputs_) {
                Bad("stitching function parts differ");
            }
        }
    }

protected:
    void Compute(const double* x, double* y) const override {
        double v = x[0];
        std::size_t k = 0;
        // Picks the first interval whose upper bound exceeds v, so a value equal to a bound goes
        // to the part on its right. Example: Domain [0 1], Bounds [0.5], Encode [0 1 0 1] and v =
        // 0.75 pick part 1 over [0.5, 1] and pass it 0.5.
        while (k < bounds_.size() && v >= bounds_[k])
            ++k;
        double low = k == 0 ? domain_[0] : bounds_[k - 1];
        double high = k == bounds_.size() ? domain_[1] : bounds_[k];
        double e = Interpolate(v, low, high, encode_[2 * k], encode_[2 * k + 1]);
        // The part runs through Evaluate, so its own Domain and Range clamps apply to the
        // re-encoded value.
        parts_[k]->Evaluate(std::span<const double>(&e, 1),
                            std::span<double>(y, static_cast<std::size_t>(outputs_)));
    }

private:
    std::vector<std::unique_ptr<PdfFunction>> parts_;
    std::vector<double> bounds_;
    std::vector<double> encode_;
};

// ---------------------------------------------------------------------------
// Type 4: a PostScript calculator program, compiled into a flat list of
// operations; `if` and `ifelse` jump over the blocks they skip.

namespace {

// Push and the two jumps are produced only by the compiler, and every other opcode has one entry
// in kOperators.
enum class Op : uint8_t {
    kPush,
    kJumpIfFalse,
    kJump,
    kAbs,
    kAdd,
    kAtan,
    kCeiling,
    kCos,
    kCvi,
    kCvr,
    kDiv,
    kExp,
    kFloor,
    kIdiv,
    kLn,
    kLog,
    kMod,
    kMul,
    kNeg,
    kRound,
    kSin,
    kSqrt,
    kSub,
    kTruncate,
    kAnd,
    kBitshift,
    kEq,
    kFalse,
    kGe,
    kGt,
    kLe,
    kLt,
    kNe,
    kNot,
    kOr,
    kTrue,
    kXor,
    kCopy,
    kDup,
    kExch,
    kIndex,
    kPop,
    kRoll,
};

// Numbers and booleans share one double, and kind decides which operators accept the value; a
// boolean is stored as 1 or 0.
struct Value {
    double v = 0;
    enum Kind : uint8_t { kInt, kReal, kBool } kind = kReal;
};

// `value` is read only for kPush, and `target` only for jumps, where it is an index into the
// instruction list.
struct Instruction {
    Op op;
    Value value;         // kPush
    std::size_t target;  // jumps
};

struct Named {
    const char* name;
    Op op;
};

// Emit scans this list before trying a word as a number, so a name listed here always wins.
constexpr Named kOperators[] = {
    {"abs", Op::kAbs},
    {"add", Op::kAdd},
    {"atan", Op::kAtan},
    {"ceiling", Op::kCeiling},
    {"cos", Op::kCos},
    {"cvi", Op::kCvi},
    {"cvr", Op::kCvr},
    {"div", Op::kDiv},
    {"exp", Op::kExp},
    {"floor", Op::kFloor},
    {"idiv", Op::kIdiv},
    {"ln", Op::kLn},
    {"log", Op::kLog},
    {"mod", Op::kMod},
    {"mul", Op::kMul},
    {"neg", Op::kNeg},
    {"round", Op::kRound},
    {"sin", Op::kSin},
    {"sqrt", Op::kSqrt},
    {"sub", Op::kSub},
    {"truncate", Op::kTruncate},
    {"and", Op::kAnd},
    {"bitshift", Op::kBitshift},
    {"eq", Op::kEq},
    {"false", Op::kFalse},
    {"ge", Op::kGe},
    {"gt", Op::kGt},
    {"le", Op::kLe},
    {"lt", Op::kLt},
    {"ne", Op::kNe},
    {"not", Op::kNot},
    {"or", Op::kOr},
    {"true", Op::kTrue},
    {"xor", Op::kXor},
    {"copy", Op::kCopy},
    {"dup", Op::kDup},
    {"exch", Op::kExch},
    {"index", Op::kIndex},
    {"pop", Op::kPop},
    {"roll", Op::kRoll},
};

// Compiles in a single pass: pos_ advances through text_ and instructions are appended to code_,
// whose indices the jump targets refer to.
class CalculatorCompiler {
public:
    explicit CalculatorCompiler(std::string_view text) : text_(text) {}

    // The whole program must be one braced block, followed only by space or comments.
    std::vector<Instruction> Compile() {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '{')
            Bad("calculator program must start with {");
        ++pos_;
        Block(1);
        SkipSpace();
        if (pos_ < text_.size())
            Bad("calculator program goes on after its end");
        return std::move(code_);
    }

private:
    // Compiles up to the closing brace of the current block.
    void Block(int depth) {
        // Recursion depth follows brace nesting, so this limit bounds native stack use on deeply
        // nested programs.
        if (depth > PdfFunction::kMaxBlockDepth) {
            throw Error(ErrorCode::kLimit, "calculator program nests too deep");
        }
        // Start offsets of the (at most two) blocks just compiled and not
        // yet taken by if/ifelse.
        std::vector<std::pair<std::size_t, std::size_t>> pending;
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size())
                Bad("calculator program ends inside a block");
            char c = text_[pos_];
            if (c == '}') {
                ++pos_;
                if (!pending.empty())
                    Bad("calculator block without if or ifelse");
                return;
            }
            // A nested block is compiled inline between two placeholder jumps, and the pair of
            // their indices waits in pending until if or ifelse claims it.
            if (c == '{') {
                ++pos_;
                // Placeholder jump over the block; if/ifelse rewrite it.
                std::size_t jump = code_.size();
                code_.push_back({Op::kJump, {}, 0});
                Block(depth + 1);
                code_.push_back({Op::kJump, {}, 0});  // the block's end (patched later)
                pending.emplace_back(jump, code_.size() - 1);
                // Three blocks in a row cannot belong to one if or ifelse.
                if (pending.size() > 2)
                    Bad("calculator program has a stray block");
                continue;
            }
            std::string word = Word();
            // if needs exactly one pending block and ifelse exactly two, and the boolean they test
            // must already be on the stack when the first placeholder runs.
            if (word == "if" || word == "ifelse") {
                std::size_t need = word == "if" ? 1 : 2;
                if (pending.size() != need)
                    Bad("calculator " + word + " without its blocks");
                Patch(pending, word == "ifelse");
                pending.clear();
                continue;
            }
            // A block followed by any word other than if or ifelse is an error, so every
            // placeholder is patched before compiling finishes.
            if (!pending.empty())
                Bad("calculator block without if or ifelse");
            Emit(word);
        }
    }

    // Blocks are laid out as: J1 <then> E1 [J2 <else> E2]. For `if`, J1
    // becomes "jump to after E1 when false" and E1 a no-op jump; for
    // `ifelse`, J1 jumps to the else block when false, E1 jumps past E2, J2
    // and E2 become no-op jumps.
    void Patch(const std::vector<std::pair<std::size_t, std::size_t>>& blocks, bool has_else) {
        // Example: "0 gt {1} {2} ifelse" compiles to push 0, gt, J1 at 2, push 1, E1 at 4, J2 at
        // 5, push 2, E2 at 7; J1 jumps to 6 when false, and E1 jumps to 8, the end.
        auto [j1, e1] = blocks[0];
        code_[j1].op = Op::kJumpIfFalse;
        code_[e1].target = e1 + 1;
        if (!has_else) {
            code_[j1].target = e1 + 1;
            return;
        }
        auto [j2, e2] = blocks[1];
        code_[j1].target = j2 + 1;
        code_[e1].target = e2 + 1;
        code_[j2].target = j2 + 1;
        code_[e2].target = e2 + 1;
    }

    // Operator names are tried first; anything else must parse completely as a finite number.
    void Emit(const std::string& word) {
        for (const auto& named : kOperators) {
            if (word == named.name) {
                code_.push_back({named.op, {}, 0});
                return;
            }
        }
        char* end = nullptr;
        double v = std::strtod(word.c_str(), &end);
        if (word.empty() || *end != '\0' || !std::isfinite(v)) {
            Bad("calculator program has an unknown word: " + word.substr(0, 32));
        }
        // A number counts as an integer only if it has no point or exponent, so 3 pushes an
        // integer and 3.0 a real, and only the former is accepted by idiv, mod and the bitwise
        // operators.
        bool integer = word.find_first_of(".eE") == std::string::npos;
        code_.push_back({Op::kPush, {v, integer ? Value::kInt : Value::kReal}, 0});
    }

    // Reads up to whitespace, a brace or a comment start; an empty word means an unexpected
    // character sits at pos_.
    std::string Word() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
               text_[pos_] != '{' && text_[pos_] != '}' && text_[pos_] != '%') {
            ++pos_;
        }
        if (pos_ == start)
            Bad("calculator program has a stray character");
        return std::string(text_.substr(start, pos_ - start));
    }

    void SkipSpace() {
        while (pos_ < text_.size()) {
            // NUL bytes count as space, and % starts a comment that runs to the end of the line.
            if (std::isspace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '\0') {
                ++pos_;
            } else if (text_[pos_] == '%') {
                while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Instruction> code_;
};

// Type 4: a calculator program compiled once and run on each evaluation.
class CalculatorFunction : public PdfFunction {
public:
    // The output count comes from the Range, which is required here; the program length is checked
    // before compiling, and compile errors throw out of this constructor.
    CalculatorFunction(std::vector<double> domain, std::vector<double> range,
                       std::string_view program)
        : PdfFunction(4, std::move(domain), std::move(range), 0) {
        outputs_ = static_cast<int>(range_.size() / 2);
        if (outputs_ < 1 || outputs_ > kMaxOutputs)
            Bad("calculator function needs a Range");
        if (inputs() < 1 || inputs() > kMaxOutputs)
            Bad("calculator function needs a Domain");
        if (program.size() > kMaxProgramSize) {
            throw Error(ErrorCode::kLimit, "calculator program is too long");
        }
        code_ = CalculatorCompiler(program).Compile();
    }

protected:
    void Compute(const double* x, double* y) const override {
        // Each call starts a fresh stack holding the inputs as reals, with the first input
        // deepest.
        std::vector<Value> stack;
        stack.reserve(kMaxStack);
        for (int i = 0; i < inputs(); ++i)
            stack.push_back({x[i], Value::kReal});
        Run(stack);
        if (stack.size() < static_cast<std::size_t>(outputs_)) {
            Bad("calculator program left too few results");
        }
        // The outputs are the top outputs_ values, the deepest of them first, and any values below
        // them are ignored.
        std::size_t first = stack.size() - static_cast<std::size_t>(outputs_);
        for (int i = 0; i < outputs_; ++i)
            y[i] = stack[first + static_cast<std::size_t>(i)].v;
    }

private:
    static void Need(const std::vector<Value>& s, std::size_t n) {
        if (s.size() < n)
            Bad("calculator stack underflow");
    }
    static void Push(std::vector<Value>& s, Value v) {
        if (s.size() >= kMaxStack)
            Bad("calculator stack overflow");
        // Every pushed number must be finite, so operations such as exp or mul whose result
        // becomes inf or NaN throw here.
        if (v.kind != Value::kBool && !std::isfinite(v.v))
            Bad("calculator result is not finite");
        s.push_back(v);
    }
    static Value Pop(std::vector<Value>& s) {
        Need(s, 1);
        Value v = s.back();
        s.pop_back();
        return v;
    }
    static long long Int(const Value& v) {
        if (v.kind != Value::kInt)
            Bad("calculator operand is not an integer");
        return static_cast<long long>(v.v);
    }
    static bool Bool(const Value& v) {
        if (v.kind != Value::kBool)
            Bad("calculator operand is not a boolean");
        return v.v != 0;
    }
    // Example: 2147483647 1 add gives 2147483648 as a real. The integer kind is kept only when the
    // caller says both operands were integers and the value fits.
    static Value Num(double v, bool integer) {
        // An integer result that leaves the 32-bit range becomes a real.
        if (integer && std::fabs(v) <= 2147483647.0)
            return {v, Value::kInt};
        return {v, Value::kReal};
    }
    static Value Boolean(bool b) { return {b ? 1.0 : 0.0, Value::kBool}; }

    // Runs until pc passes the end; patched jump targets are at most one past the last
    // instruction, so a jump there finishes the run.
    void Run(std::vector<Value>& s) const {
        for (std::size_t pc = 0; pc < code_.size();) {
            const Instruction& in = code_[pc++];
            switch (in.op) {
                case Op::kPush:
                    Push(s, in.value);
                    break;
                case Op::kJump:
                    pc = in.target;
                    break;
                case Op::kJumpIfFalse:
                    // The jump pops its condition itself, and a non-boolean throws.
                    if (!Bool(Pop(s)))
                        pc = in.target;
                    break;
                case Op::kAbs: {
                    Value a = Pop(s);
                    Push(s, Num(std::fabs(a.v), a.kind == Value::kInt));
                    break;
                }
                case Op::kNeg: {
                    Value a = Pop(s);
                    Push(s, Num(-a.v, a.kind == Value::kInt));
                    break;
                }
                case Op::kAdd:
                case Op::kSub:
                case Op::kMul: {
                    Value b = Pop(s), a = Pop(s);
                    // add, sub and mul take integers or reals, and the result is an integer only
                    // when both operands were integers and the result fits 32 bits.
                    if (a.kind == Value::kBool || b.kind == Value::kBool)
                        Bad("calculator operand is a boolean");
                    double r = in.op == Op::kAdd   ? a.v + b.v
                               : in.op == Op::kSub ? a.v - b.v
                                                   : a.v * b.v;
                    Push(s, Num(r, a.kind == Value::kInt && b.kind == Value::kInt));
                    break;
                }
                case Op::kDiv: {
                    Value b = Pop(s), a = Pop(s);
                    // div always gives a real, even for two integers: 4 2 div is 2.0.
                    if (b.v == 0)
                        Bad("calculator division by zero");
                    Push(s, {a.v / b.v, Value::kReal});
                    break;
                }
                case Op::kIdiv:
                case Op::kMod: {
                    // idiv and mod need integer operands and truncate toward zero as C++ does: -7
                    // 2 idiv is -3 and -7 2 mod is -1.
                    long long b = Int(Pop(s)), a = Int(Pop(s));
                    if (b == 0)
                        Bad("calculator division by zero");
                    Push(s, Num(static_cast<double>(in.op == Op::kIdiv ? a / b : a % b), true));
                    break;
                }
                case Op::kAtan: {
                    double b = Pop(s).v, a = Pop(s).v;
                    // Gives the angle of num/den in degrees, moved into [0, 360): 0 -1 atan is 180
                    // and -1 0 atan is 270.
                    double deg = std::atan2(a, b) * 180.0 / M_PI;
                    if (deg < 0)
                        deg += 360;
                    Push(s, {deg, Value::kReal});
                    break;
                }
                case Op::kCeiling:
                case Op::kFloor:
                case Op::kRound:
                case Op::kTruncate: {
                    Value a = Pop(s);
                    double r = in.op == Op::kCeiling ? std::ceil(a.v)
                               : in.op == Op::kFloor ? std::floor(a.v)
                               : in.op == Op::kRound ? std::floor(a.v + 0.5)
                                                     : std::trunc(a.v);
                    Push(s, {r, a.kind});
                    break;
                }
                case Op::kCos:
                    // sin and cos take their argument in degrees.
                    Push(s, {std::cos(Pop(s).v * M_PI / 180.0), Value::kReal});
                    break;
                case Op::kSin:
                    Push(s, {std::sin(Pop(s).v * M_PI / 180.0), Value::kReal});
                    break;
                case Op::kCvi: {
                    // cvi truncates toward zero and rejects values outside the 32-bit range.
                    double v = std::trunc(Pop(s).v);
                    if (std::fabs(v) > 2147483647.0)
                        Bad("calculator cvi out of range");
                    Push(s, {v, Value::kInt});
                    break;
                }
                case Op::kCvr: {
                    Value a = Pop(s);
                    Push(s, {a.v, Value::kReal});
                    break;
                }
                case Op::kExp: {
                    double e = Pop(s).v, b = Pop(s).v;
                    Push(s, {std::pow(b, e), Value::kReal});
                    break;
                }
                case Op::kLn:
                case Op::kLog: {
                    double a = Pop(s).v;
                    if (a <= 0)
                        Bad("calculator logarithm of a non-positive number");
                    Push(s, {in.op == Op::kLn ? std::log(a) : std::log10(a), Value::kReal});
                    break;
                }
                case Op::kSqrt: {
                    double a = Pop(s).v;
                    if (a < 0)
                        Bad("calculator square root of a negative number");
                    Push(s, {std::sqrt(a), Value::kReal});
                    break;
                }
                case Op::kAnd:
                case Op::kOr:
                case Op::kXor: {
                    Value b = Pop(s), a = Pop(s);
                    // Two booleans give a logical result; otherwise both operands must be integers
                    // and the bitwise result is pushed.
                    if (a.kind == Value::kBool && b.kind == Value::kBool) {
                        bool x = a.v != 0, y = b.v != 0;
                        Push(s, Boolean(in.op == Op::kAnd  ? (x && y)
                                        : in.op == Op::kOr ? (x || y)
                                                           : (x != y)));
                    } else {
                        long long x = Int(a), y = Int(b);
                        Push(s, Num(static_cast<double>(in.op == Op::kAnd  ? (x & y)
                                                        : in.op == Op::kOr ? (x | y)
                                                                           : (x ^ y)),
                                    true));
                    }
                    break;
                }
                case Op::kNot: {
                    Value a = Pop(s);
                    if (a.kind == Value::kBool) {
                        Push(s, Boolean(a.v == 0));
                    } else {
                        // On an integer, not is a 32-bit complement: 5 not is -6.
                        Push(s, Num(static_cast<double>(~static_cast<int32_t>(Int(a))), true));
                    }
                    break;
                }
                case Op::kBitshift: {
                    long long shift = Int(Pop(s));
                    uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(Int(Pop(s))));
                    // Shifts of 32 or more in either direction give 0, and a negative shift moves
                    // right with zeros filling; the result is read back as a signed 32-bit value.
                    // Example: 1 3 bitshift is 8, and -8 -1 bitshift is 2147483644.
                    uint32_t r = shift >= 32 || shift <= -32 ? 0
                                 : shift >= 0                ? a << shift
                                                             : a >> -shift;
                    Push(s, Num(static_cast<double>(static_cast<int32_t>(r)), true));
                    break;
                }
                case Op::kEq:
                case Op::kNe:
                case Op::kGe:
                case Op::kGt:
                case Op::kLe:
                case Op::kLt: {
                    // Comparisons use the stored doubles whatever the kinds, so a boolean compares
                    // as 1 or 0.
                    double b = Pop(s).v, a = Pop(s).v;
                    bool r = in.op == Op::kEq   ? a == b
                             : in.op == Op::kNe ? a != b
                             : in.op == Op::kGe ? a >= b
                             : in.op == Op::kGt ? a > b
                             : in.op == Op::kLe ? a <= b
                                                : a < b;
                    Push(s, Boolean(r));
                    break;
                }
                case Op::kTrue:
                    Push(s, Boolean(true));
                    break;
                case Op::kFalse:
                    Push(s, Boolean(false));
                    break;
                case Op::kDup:
                    Need(s, 1);
                    Push(s, s.back());
                    break;
                case Op::kPop:
                    Pop(s);
                    break;
                case Op::kExch:
                    Need(s, 2);
                    std::swap(s[s.size() - 1], s[s.size() - 2]);
                    break;
                case Op::kCopy: {
                    // n copy duplicates the top n values in order, and 0 copy does nothing.
                    long long n = Int(Pop(s));
                    if (n < 0)
                        Bad("calculator copy of a negative count");
                    Need(s, static_cast<std::size_t>(n));
                    std::size_t from = s.size() - static_cast<std::size_t>(n);
                    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                        Push(s, s[from + i]);
                    break;
                }
                case Op::kIndex: {
                    long long n = Int(Pop(s));
                    if (n < 0)
                        Bad("calculator index of a negative position");
                    Need(s, static_cast<std::size_t>(n) + 1);
                    // 0 index acts as dup; n index copies the value n places below the top.
                    Push(s, s[s.size() - 1 - static_cast<std::size_t>(n)]);
                    break;
                }
                case Op::kRoll: {
                    long long j = Int(Pop(s));
                    long long n = Int(Pop(s));
                    if (n < 0)
                        Bad("calculator roll of a negative count");
                    Need(s, static_cast<std::size_t>(n));
                    if (n > 0) {
                        // j is reduced to 0..n-1, so a negative count rolls the other way, and the
                        // top n values are rotated by that amount. Example: a b c 3 1 roll gives c
                        // a b, and a b c 3 -1 roll gives b c a.
                        long long shift = ((j % n) + n) % n;
                        auto first = s.end() - n;
                        std::rotate(first, s.end() - shift, s.end());
                    }
                    break;
                }
            }
        }
    }

    std::vector<Instruction> code_;
};

}  // namespace

// ---------------------------------------------------------------------------

PdfFunction::PdfFunction(int type, std::vector<double> domain, std::vector<double> range,
                         int outputs)
    : type_(type), domain_(std::move(domain)), range_(std::move(range)), outputs_(outputs) {
    // Domain and Range must each be ordered pairs; an empty Range passes here, and each subclass
    // decides whether it needs one.
    CheckPairs(domain_, "Domain");
    CheckPairs(range_, "Range");
    if (domain_.empty())
        Bad("function has no Domain");
    // Evaluate's fixed input buffer holds kMaxOutputs values, so more inputs than that are
    // refused.
    if (inputs() > kMaxOutputs)
        throw Error(ErrorCode::kLimit, "function has too many inputs");
}

void PdfFunction::Evaluate(std::span<const double> in, std::span<double> out) const {
    // Both fixed buffers hold kMaxOutputs values; the base constructor bounds the input count, and
    // each subclass constructor bounds its output count.
    double x[kMaxOutputs] = {};
    double y[kMaxOutputs] = {};
    for (int i = 0; i < inputs(); ++i) {
        // Missing inputs read as 0 and non-finite ones as the Domain's low end, then every input
        // is clamped into its Domain pair. Example: with Domain [0 1], 1.5 becomes 1 and NaN
        // becomes 0.
        double v = static_cast<std::size_t>(i) < in.size() ? in[i] : 0.0;
        if (!std::isfinite(v))
            v = domain_[2 * i];
        x[i] = std::clamp(v, domain_[2 * i], domain_[2 * i + 1]);
    }
    Compute(x, y);
    // Only as many outputs as both sides hold are written, and an output is clamped only when the
    // Range has a pair for it, so a type 2 or 3 function without a Range passes its values
    // through.
    std::size_t n = std::min(out.size(), static_cast<std::size_t>(outputs_));
    for (std::size_t o = 0; o < n; ++o) {
        double v = y[o];
        if (2 * o + 1 < range_.size())
            v = std::clamp(v, range_[2 * o], range_[2 * o + 1]);
        out[o] = v;
    }
}

// This form returns a vector sized to the function's output count.
std::vector<double> PdfFunction::Evaluate(std::span<const double> in) const {
    std::vector<double> out(static_cast<std::size_t>(outputs_));
    Evaluate(in, out);
    return out;
}

std::unique_ptr<PdfFunction> PdfFunction::Exponential(std::vector<double> domain,
                                                      std::vector<double> c0,
                                                      std::vector<double> c1, double n,
                                                      std::vector<double> range) {
    // C0 and C1 must be equal in length, non-empty and within kMaxOutputs, the Domain must be a
    // single pair and N must be finite; the Range is optional but must cover every output when
    // present.
    if (c0.size() != c1.size() || c0.empty() || c0.size() > kMaxOutputs) {
        Bad("exponential function /C0 and /C1 do not fit");
    }
    if (domain.size() != 2)
        Bad("exponential function needs one input");
    if (!std::isfinite(n))
        Bad("exponential function /N");
    if (!range.empty() && range.size() != 2 * c0.size())
        Bad("exponential function /Range");
    return std::make_unique<ExponentialFunction>(std::move(domain), std::move(c0), std::move(c1), n,
                                                 std::move(range));
}

std::unique_ptr<PdfFunction> PdfFunction::Calculator(std::vector<double> domain,
                                                     std::vector<double> range,
                                                     std::string_view program) {
    return std::make_unique<CalculatorFunction>(std::move(domain), std::move(range), program);
}

// Sampled, Calculator and Stitching leave all checking to their constructors.
std::unique_ptr<PdfFunction> PdfFunction::Sampled(std::vector<double> domain,
                                                  std::vector<double> range, std::vector<int> size,
                                                  int bits_per_sample,
                                                  std::span<const uint8_t> samples,
                                                  std::vector<double> encode,
                                                  std::vector<double> decode) {
    return std::make_unique<SampledFunction>(std::move(domain), std::move(range), std::move(size),
                                             bits_per_sample, samples, std::move(encode),
                                             std::move(decode));
}

std::unique_ptr<PdfFunction> PdfFunction::Stitching(std::vector<double> domain,
                                                    std::vector<std::unique_ptr<PdfFunction>> parts,
                                                    std::vector<double> bounds,
                                                    std::vector<double> encode,
                                                    std::vector<double> range) {
    return std::make_unique<StitchingFunction>(std::move(domain), std::move(parts),
                                               std::move(bounds), std::move(encode),
                                               std::move(range));
}

std::unique_ptr<PdfFunction> PdfFunction::FromCos(const CosObject& object) {
    return FromCos(object, 0);
}

// depth counts stitching levels, so nested /Functions arrays cannot recurse without end.
std::unique_ptr<PdfFunction> PdfFunction::FromCos(const CosObject& object, int depth) {
    if (depth > kMaxStitchDepth)
        throw Error(ErrorCode::kLimit, "functions nest too deep");
    // A stream's parameters live in its dictionary, and types 0 and 4 also need the stream data,
    // so they check isStream again.
    CosObject dict = object.isStream() ? object.streamDict() : object;
    if (!dict.isDictionary())
        Bad("function is not a dictionary or stream");
    auto type = dict.get("FunctionType").asInteger();
    if (!type)
        Bad("function has no /FunctionType");
    std::vector<double> domain = Numbers(dict, "Domain");
    std::vector<double> range = Numbers(dict, "Range");
    switch (*type) {
        case 0: {
            if (!object.isStream())
                Bad("sampled function is not a stream");
            std::vector<int> size;
            for (double s : Numbers(dict, "Size")) {
                // Size entries are range-checked as doubles before the int cast, and fractional
                // values are truncated.
                if (s < 1 || s > 1e9)
                    Bad("sampled function /Size");
                size.push_back(static_cast<int>(s));
            }
            // A missing BitsPerSample becomes 0, which the sampled constructor rejects.
            int bps = static_cast<int>(dict.get("BitsPerSample").intValue(0));
            std::vector<uint8_t> data = object.decodedData();
            return Sampled(std::move(domain), std::move(range), std::move(size), bps, data,
                           Numbers(dict, "Encode"), Numbers(dict, "Decode"));
        }
        case 2: {
            std::vector<double> c0 = Numbers(dict, "C0");
            std::vector<double> c1 = Numbers(dict, "C1");
            // A missing C0 or C1 defaults to 0 or 1 respectively, each a single output.
            if (c0.empty())
                c0 = {0.0};
            if (c1.empty())
                c1 = {1.0};
            auto n = dict.get("N").asNumber();
            if (!n)
                Bad("exponential function has no /N");
            return Exponential(std::move(domain), std::move(c0), std::move(c1), *n,
                               std::move(range));
        }
        case 3: {
            CosObject list = dict.get("Functions");
            // The part count is checked before any part is built, and the stitching constructor
            // checks it again.
            if (!list.isArray() || list.size() == 0 ||
                static_cast<std::size_t>(list.size()) > kMaxStitched) {
                Bad("stitching function /Functions");
            }
            std::vector<std::unique_ptr<PdfFunction>> parts;
            for (const CosObject& part : list.elements())
                parts.push_back(FromCos(part, depth + 1));
            return Stitching(std::move(domain), std::move(parts), Numbers(dict, "Bounds"),
                             Numbers(dict, "Encode"), std::move(range));
        }
        case 4: {
            if (!object.isStream())
                Bad("calculator function is not a stream");
            // The raw length is checked first, so an oversized stream is refused without being
            // decoded; the decoded size is checked again because filters can make the data longer.
            if (object.rawLength() > kMaxProgramSize) {
                throw Error(ErrorCode::kLimit, "calculator program is too long");
            }
            std::vector<uint8_t> data = object.decodedData();
            if (data.size() > kMaxProgramSize) {
                throw Error(ErrorCode::kLimit, "calculator program is too long");
            }
            std::string_view program(reinterpret_cast<const char*>(data.data()), data.size());
            return Calculator(std::move(domain), std::move(range), program);
        }
        default:
            // Bad throws, so every case either returns or throws.
            Bad("function type " + std::to_string(*type) + " is unknown");
    }
}

}  // namespace orvel::pdf
