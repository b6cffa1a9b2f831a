// The content interpreter: one handler per operator behind a table. The
// interpreter keeps matrices in double precision while it runs and hands
// out 16.16 values, so long runs of text and nested transforms do not
// accumulate rounding.
#include "platform/pdf/interpreter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/pdf/content_lexer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/image_element_internal.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf {

namespace {

// Affine matrix in double precision that maps (x, y) to (a·x + c·y + e, b·x + d·y + f), the same
// form Apply uses. The default is the identity.
struct Mat {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Applies `second` first, then `first` (as FixedMatrixConcat does).
Mat Concat(const Mat& first, const Mat& s) {
    // Example: with first = translate(10, 20) and s = scale 2 (a = d = 2), the result is {2, 0, 0,
    // 2, 10, 20}, so a point is doubled and then moved by (10, 20).
    return {s.a * first.a + s.b * first.c,           s.a * first.b + s.b * first.d,
            s.c * first.a + s.d * first.c,           s.c * first.b + s.d * first.d,
            s.e * first.a + s.f * first.c + first.e, s.e * first.b + s.f * first.d + first.f};
}

// Rounding to 16.16 happens only here, when a matrix is handed to an element. The running CTM and
// text matrices keep full precision.
FixedMatrix ToFixed(const Mat& m) {
    return {FixedFromDouble(m.a), FixedFromDouble(m.b), FixedFromDouble(m.c),
            FixedFromDouble(m.d), FixedFromDouble(m.e), FixedFromDouble(m.f)};
}

// Path data within this stays clear of the 16.16 limit (32767) with room
// for the painters' arithmetic; a larger path is stored scaled down, by at
// most kMaxPathScale (2^20 brings even a damaged file's 1e10 within range
// of what matters).
constexpr double kPathCoordinateLimit = 16384;
constexpr double kMaxPathScale = 1 << 20;

// The number of coordinate words that follow each opcode in the packed path data. Close-path and
// unknown opcodes carry none. ScaledPath depends on these counts to keep each coordinate paired
// with its opcode.
int PathOperandCount(std::int32_t op) {
    switch (op) {
        case kPathMoveTo:
        case kPathLineTo:
            return 2;
        case kPathCurveTo:
            return 6;
        case kPathCurveToV:
        case kPathCurveToY:
        case kPathRect:
            return 4;
        default:
            return 0;
    }
}

// Maps a point through m in double precision and rounds only the result to 16.16. Glyph quads are
// built with it.
FixedPoint Apply(const Mat& m, double x, double y) {
    return {FixedFromDouble(m.a * x + m.c * y + m.e), FixedFromDouble(m.b * x + m.d * y + m.f)};
}

bool Finite(double v) {
    return std::isfinite(v);
}

// NaN and infinities become 0 before the fixed-point conversion, so a damaged operand never
// reaches FixedFromDouble.
Fixed ToFixed(double v) {
    return FixedFromDouble(Finite(v) ? v : 0.0);
}

// Small integer operands (caps, joins, render modes): out-of-range values
// from damaged files must not overflow the conversion.
int ToInt(double v) {
    if (!Finite(v))
        return 0;
    // Example: 1e12 is clamped to 1000000, and -5.7 is cast to -5 (the cast truncates toward
    // zero), so the int conversion only ever sees values within ±1e6.
    return static_cast<int>(std::min(std::max(v, -1e6), 1e6));
}

// A font of the resources; null when it cannot be read.
std::shared_ptr<const Font> LoadFont(FontCache& cache, const CosObject& dict) {
    // A name that does not resolve gives a null or non-dictionary object, and that returns null
    // here without asking the cache.
    if (!dict.isDictionary())
        return nullptr;
    // Exceptions from the cache are swallowed, so callers only test for null and count the font as
    // a missing resource.
    try {
        return cache.Get(dict);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Resources of one content and the things read from them, by name.
// A content stream's resources. A name a form's own resources lack is looked
// up in the resources of the content that drew the form, as viewers do: some
// writers give a form only the resources it adds.
struct Resources {
    CosObject dict;
    // The ColorSpace subdictionary of this content's own resources, read once. It is passed to the
    // colour space, pattern, shading and image constructors.
    CosObject colour_spaces;
    const Resources* outer = nullptr;  // the drawing content's, while it runs
    // Per-content caches keyed by resource name. A result is stored even when it is null, so a
    // name that failed once is not resolved again for later operators of the same content.
    std::unordered_map<std::string, std::shared_ptr<const ColourSpace>> spaces;
    std::unordered_map<std::string, std::shared_ptr<const Pattern>> patterns;

    explicit Resources(CosObject d, const Resources* o = nullptr)
        : dict(std::move(d)), colour_spaces(dict.get("ColorSpace")), outer(o) {}
    CosObject Get(std::string_view category, std::string_view name) const {
        CosObject v = dict.get(category).get(name);
        // The walk goes outward one level at a time until a value is found. The dictionary
        // comparison skips an outer level that uses the very same resources, as happens when a
        // form without its own Resources inherits them.
        if (v.isNull() && outer != nullptr && outer->dict != dict)
            return outer->Get(category, name);
        return v;
    }
};

// State shared by a call and every form below it.
struct Shared {
    InterpreterOptions options;
    InterpretReport report;
    std::shared_ptr<FontCache> fonts;
    // Counts of operators and emitted elements over this call and every nested form. They are
    // compared against max_operators and max_elements.
    std::size_t operators = 0;
    std::size_t elements = 0;
    // The chain of forms currently running, searched by Form so that a form reached again through
    // itself is not interpreted a second time.
    std::vector<CosObject> open_forms;  // forms being interpreted, outermost first
    // Decoded form streams, so that a form drawn many times is decoded once.
    std::map<std::pair<int, int>, std::shared_ptr<const std::vector<std::uint8_t>>> form_data;

    // Throws Error when the stream cannot be decoded.
    std::shared_ptr<const std::vector<std::uint8_t>> FormData(const CosObject& form) {
        // Cache entries are keyed by object number and generation. A stream with no positive
        // object number gets no key, so it is decoded again on every draw.
        const std::pair<int, int> key{form.objectNumber(), form.generation()};
        if (key.first > 0) {
            auto it = form_data.find(key);
            if (it != form_data.end())
                return it->second;
        }
        // When DecodeStream throws, nothing is cached, so a later draw of the same form tries to
        // decode it again.
        auto data = std::make_shared<const std::vector<std::uint8_t>>(DecodeStream(form));
        if (key.first > 0)
            form_data[key] = data;
        return data;
    }
};

// Everything that q saves and Q restores: the CTM, the graphic and text states, the clip and the
// current font. The text matrices and the current path live outside it, so Q leaves them alone.
struct State {
    Mat ctm;
    GraphicState gs;
    // A Clip is never changed in place. Paint and OpEndText build a new one from a copy of the old
    // entries, so states saved by q keep their own clip.
    std::shared_ptr<const Clip> clip;
    TextState ts;
    std::shared_ptr<const Font> font;
    std::string font_name;
};

class Interpreter {
public:
    // depth counts form nesting from 0. glyph is true only for a Type3 glyph procedure, where d1
    // locks colour. outer is the drawing content's resources, used for names this content lacks.
    Interpreter(Shared& shared, CosObject resources, int depth, bool glyph,
                const Resources* outer = nullptr)
        : shared_(shared), res_(std::move(resources), outer), depth_(depth), glyph_(glyph) {}

    // Starts from an inherited graphic state (forms).
    void Inherit(const State& s) {
        // Copies the graphic state, text state and font, but not the CTM or clip. The inner
        // content starts from an identity CTM and no clip, while the FormElement that the caller
        // emits carries the outer CTM and clip.
        state_.gs = s.gs;
        state_.ts = s.ts;
        state_.font = s.font;
        state_.font_name = s.font_name;
    }

    ElementList Run(std::span<const std::uint8_t> data);

private:
    using Handler = void (Interpreter::*)();
    struct OpInfo {
        Handler handler;
        int operands;  // required count; -1 any
        bool numeric;  // all its operands are numbers
    };
    static const std::unordered_map<std::string_view, OpInfo>& Table();

    // Operands -----------------------------------------------------------
    double Num(int i) const { return ops_[ops_.size() - operand_count_ + i].number; }
    // Num and Op index from the first of the last operand_count_ operands. Run sets operand_count_
    // before each handler, so Num(0) is the first operand the operator uses, not the oldest one
    // piled up.
    const Operand& Op(int i) const { return ops_[ops_.size() - operand_count_ + i]; }
    // Checks only the last n operands, which are the ones the handler will read. It returns false
    // when fewer than n operands are present.
    bool AllNumbers(int n) const {
        if (static_cast<int>(ops_.size()) < n)
            return false;
        for (std::size_t i = ops_.size() - n; i < ops_.size(); ++i) {
            if (!ops_[i].isNumber())
                return false;
        }
        return true;
    }
    // These counters feed report.total(). Note turns that total into at most one warning per call.
    void Bad() { ++shared_.report.bad_operands; }
    void Missing() { ++shared_.report.missing_resources; }

    // Output ---------------------------------------------------------------
    bool Budget() {
        // Every element counted here, including marked-content containers, uses up one of
        // max_elements, a budget shared with nested forms. Once the budget is spent, truncated is
        // set and later elements are dropped while interpretation goes on.
        if (shared_.elements >= shared_.options.max_elements) {
            shared_.report.truncated = true;
            return false;
        }
        ++shared_.elements;
        return true;
    }
    // out_ is the root list or the list of the innermost open marked-content container.
    void Emit(std::shared_ptr<Element> e) {
        if (!Budget())
            return;
        out_->push_back(std::move(e));
    }
    // Stamps a new element with the current CTM, graphic state and clip. A caller that needs a
    // different matrix, such as a scaled path, overwrites it afterwards.
    template <typename T>
    std::shared_ptr<T> Make() {
        auto e = std::make_shared<T>();
        e->matrix = ToFixed(state_.ctm);
        e->gstate = state_.gs;
        e->clip = state_.clip;
        return e;
    }

    // Handlers ---------------------------------------------------------------
    void OpSave();
    void OpRestore();
    void OpConcat();
    void OpLineWidth();
    void OpLineCap();
    void OpLineJoin();
    void OpMiterLimit();
    void OpDash();
    void OpIntent();
    void OpFlatness();
    void OpExtGState();
    void OpMoveTo();
    void OpLineTo();
    void OpCurveTo();
    void OpCurveToV();
    void OpCurveToY();
    void OpClosePath();
    void OpRect();
    void OpStroke() { Paint(kPaintStroke, false); }
    void OpCloseStroke() { Paint(kPaintStroke, true); }
    void OpFill() { Paint(kPaintFill, false); }
    void OpEoFill() { Paint(kPaintEvenOdd, false); }
    void OpFillStroke() { Paint(kPaintFill | kPaintStroke, false); }
    void OpEoFillStroke() { Paint(kPaintEvenOdd | kPaintStroke, false); }
    void OpCloseFillStroke() { Paint(kPaintFill | kPaintStroke, true); }
    void OpCloseEoFillStroke() { Paint(kPaintEvenOdd | kPaintStroke, true); }
    void OpEndPath() { Paint(0, false); }
    // W and W* only record the fill rule. The next painting operator applies the clip after it
    // paints, in Paint.
    void OpClip() { pending_clip_ = kPaintFill; }
    void OpEoClip() { pending_clip_ = kPaintEvenOdd; }
    void OpStrokeSpace() { SetSpace(state_.gs.stroke); }
    void OpFillSpace() { SetSpace(state_.gs.fill); }
    void OpStrokeColour() { SetColour(state_.gs.stroke); }
    void OpFillColour() { SetColour(state_.gs.fill); }
    void OpStrokeGray() { SetDevice(state_.gs.stroke, ColourSpace::DeviceGray(), 1); }
    void OpFillGray() { SetDevice(state_.gs.fill, ColourSpace::DeviceGray(), 1); }
    void OpStrokeRGB() { SetDevice(state_.gs.stroke, ColourSpace::DeviceRGB(), 3); }
    void OpFillRGB() { SetDevice(state_.gs.fill, ColourSpace::DeviceRGB(), 3); }
    void OpStrokeCMYK() { SetDevice(state_.gs.stroke, ColourSpace::DeviceCMYK(), 4); }
    void OpFillCMYK() { SetDevice(state_.gs.fill, ColourSpace::DeviceCMYK(), 4); }
    void OpBeginText();
    void OpEndText();
    void OpCharSpacing() { state_.ts.char_spacing = ToFixed(Num(0)); }
    void OpWordSpacing() { state_.ts.word_spacing = ToFixed(Num(0)); }
    void OpHorizontalScale() { state_.ts.horizontal_scale = ToFixed(Num(0)); }
    void OpLeading() { state_.ts.leading = ToFixed(Num(0)); }
    void OpFont();
    void OpRenderMode() { state_.ts.render_mode = ToInt(Num(0)); }
    void OpRise() { state_.ts.rise = ToFixed(Num(0)); }
    void OpTextMove();
    void OpTextMoveLeading();
    void OpTextMatrix();
    void OpNextLine();
    void OpShow();
    void OpShowArray();
    void OpNextLineShow();
    void OpNextLineShowSpaced();
    void OpGlyphWidth() {}
    // d1 marks the glyph as uncoloured. In a glyph procedure, every colour operator after it is
    // then ignored (ColourLocked).
    void OpGlyphWidthBox() { uncoloured_ = true; }
    void OpXObject();
    void OpShading();
    void OpMarkPoint() {}
    void OpBeginMarked();
    void OpBeginMarkedProps();
    void OpEndMarked();
    void OpBeginCompat() { ++compat_; }
    // The count never drops below zero, so a stray EX cannot turn a later BX into a no-op.
    void OpEndCompat() { compat_ = std::max(compat_ - 1, 0); }
    void OpPostScript();

    // Helpers ----------------------------------------------------------------
    void AddPathOp(PathOp op, int count);
    double PathScale() const;
    std::vector<std::int32_t> ScaledPath(double scale) const;
    void Paint(int paint_op, bool close);
    void SetSpace(Colour& colour);
    void SetColour(Colour& colour);
    void SetDevice(Colour& colour, std::shared_ptr<const ColourSpace> space, int n);
    bool ColourLocked() const { return glyph_ && uncoloured_; }
    void ApplyExtGState(const CosObject& gs);
    void Show(const std::string& bytes, TextRun* run);
    void ShowOne(const std::string& bytes);
    void FlushText();
    void StartRun(TextRun* run);
    void FinishRun(TextRun&& run);
    void InlineImage(ContentToken& token);
    void Form(const CosObject& xobject, const std::string& name);
    void TextLineMove(double tx, double ty);

    Shared& shared_;
    Resources res_;
    int depth_;
    bool glyph_;
    bool uncoloured_ = false;
    int compat_ = 0;  // BX ... EX nesting

    std::vector<Operand> ops_;
    int operand_count_ = 0;

    State state_;
    std::vector<State> saved_;
    // The q operators beyond max_save_depth that saved nothing. Matching Q operators consume these
    // first, so that a Q does not pop a state saved by an earlier q.
    int ignored_saves_ = 0;

    // The packed path: each opcode followed by its operands in 16.16, in the counts given by
    // PathOperandCount.
    std::vector<std::int32_t> path_;
    // The operands of path_ as read, and the largest of them: a path beyond
    // the 16.16 range is stored scaled down (PathScale).
    std::vector<double> path_values_;
    double path_extent_ = 0;
    // The fill rule of a pending W or W*, or 0 when there is none. The next Paint applies it and
    // then resets it.
    int pending_clip_ = 0;

    bool in_text_ = false;
    // The text matrix and the text line matrix, in doubles. BT resets both to the identity, and q
    // does not save them.
    Mat tm_, tlm_;
    std::shared_ptr<TextElement> text_;  // runs drawn since the last flush
    std::vector<TextRun> clip_runs_;     // runs in clipping modes of this BT .. ET

    ElementList root_;
    // Starts at root_. BMC and BDC move it into a new container's list, and EMC moves it back from
    // marked_.
    ElementList* out_ = &root_;
    std::vector<ElementList*> marked_;  // open containers' lists
};

// The table is built once, on first use. An operand count of -1 hands the handler every piled
// operand (SC, scn, …). A numeric entry rejects the operator when any of its required operands is
// not a number.
const std::unordered_map<std::string_view, Interpreter::OpInfo>& Interpreter::Table() {
    using I = Interpreter;
    static const std::unordered_map<std::string_view, OpInfo> table = {
        {"q", {&I::OpSave, 0, false}},
        {"Q", {&I::OpRestore, 0, false}},
        {"cm", {&I::OpConcat, 6, true}},
        {"w", {&I::OpLineWidth, 1, true}},
        {"J", {&I::OpLineCap, 1, true}},
        {"j", {&I::OpLineJoin, 1, true}},
        {"M", {&I::OpMiterLimit, 1, true}},
        {"d", {&I::OpDash, 2, false}},
        {"ri", {&I::OpIntent, 1, false}},
        {"i", {&I::OpFlatness, 1, true}},
        {"gs", {&I::OpExtGState, 1, false}},
        {"m", {&I::OpMoveTo, 2, true}},
        {"l", {&I::OpLineTo, 2, true}},
        {"c", {&I::OpCurveTo, 6, true}},
        {"v", {&I::OpCurveToV, 4, true}},
        {"y", {&I::OpCurveToY, 4, true}},
        {"h", {&I::OpClosePath, 0, false}},
        {"re", {&I::OpRect, 4, true}},
        {"S", {&I::OpStroke, 0, false}},
        {"s", {&I::OpCloseStroke, 0, false}},
        {"f", {&I::OpFill, 0, false}},
        {"F", {&I::OpFill, 0, false}},
        {"f*", {&I::OpEoFill, 0, false}},
        {"B", {&I::OpFillStroke, 0, false}},
        {"B*", {&I::OpEoFillStroke, 0, false}},
        {"b", {&I::OpCloseFillStroke, 0, false}},
        {"b*", {&I::OpCloseEoFillStroke, 0, false}},
        {"n", {&I::OpEndPath, 0, false}},
        {"W", {&I::OpClip, 0, false}},
        {"W*", {&I::OpEoClip, 0, false}},
        {"CS", {&I::OpStrokeSpace, 1, false}},
        {"cs", {&I::OpFillSpace, 1, false}},
        {"SC", {&I::OpStrokeColour, -1, false}},
        {"SCN", {&I::OpStrokeColour, -1, false}},
        {"sc", {&I::OpFillColour, -1, false}},
        {"scn", {&I::OpFillColour, -1, false}},
        {"G", {&I::OpStrokeGray, 1, true}},
        {"g", {&I::OpFillGray, 1, true}},
        {"RG", {&I::OpStrokeRGB, 3, true}},
        {"rg", {&I::OpFillRGB, 3, true}},
        {"K", {&I::OpStrokeCMYK, 4, true}},
        {"k", {&I::OpFillCMYK, 4, true}},
        {"BT", {&I::OpBeginText, 0, false}},
        {"ET", {&I::OpEndText, 0, false}},
        {"Tc", {&I::OpCharSpacing, 1, true}},
        {"Tw", {&I::OpWordSpacing, 1, true}},
        {"Tz", {&I::OpHorizontalScale, 1, true}},
        {"TL", {&I::OpLeading, 1, true}},
        {"Tf", {&I::OpFont, 2, false}},
        {"Tr", {&I::OpRenderMode, 1, true}},
        {"Ts", {&I::OpRise, 1, true}},
        {"Td", {&I::OpTextMove, 2, true}},
        {"TD", {&I::OpTextMoveLeading, 2, true}},
        {"Tm", {&I::OpTextMatrix, 6, true}},
        {"T*", {&I::OpNextLine, 0, false}},
        {"Tj", {&I::OpShow, 1, false}},
        {"TJ", {&I::OpShowArray, 1, false}},
        {"'", {&I::OpNextLineShow, 1, false}},
        {"\"", {&I::OpNextLineShowSpaced, 3, false}},
        {"d0", {&I::OpGlyphWidth, 2, true}},
        {"d1", {&I::OpGlyphWidthBox, 6, true}},
        {"Do", {&I::OpXObject, 1, false}},
        {"sh", {&I::OpShading, 1, false}},
        {"MP", {&I::OpMarkPoint, 1, false}},
        {"DP", {&I::OpMarkPoint, 2, false}},
        {"BMC", {&I::OpBeginMarked, 1, false}},
        {"BDC", {&I::OpBeginMarkedProps, 2, false}},
        {"EMC", {&I::OpEndMarked, 0, false}},
        {"BX", {&I::OpBeginCompat, 0, false}},
        {"EX", {&I::OpEndCompat, 0, false}},
        {"PS", {&I::OpPostScript, 1, false}},
    };
    return table;
}

ElementList Interpreter::Run(std::span<const std::uint8_t> data) {
    ContentLexer lexer(data);
    const auto& table = Table();
    // Operands pile up only in damaged content; keep the last ones.
    constexpr std::size_t kMaxOperands = 4096;
    // Nor may they hold more than this much of the stream: a pile of long
    // arrays would otherwise take a hundred times its size in memory.
    constexpr std::size_t kMaxPileBytes = std::size_t{4} << 20;
    // Lexer position where the current operand pile began. It is reset whenever the pile is empty
    // and is used to bound how much of the stream one pile may span.
    std::size_t pile_start = 0;
    while (true) {
        if (ops_.empty())
            pile_start = lexer.position();
        ContentToken token = lexer.Next();
        if (token.type == ContentToken::Type::kEnd)
            break;
        if (token.type == ContentToken::Type::kOperand) {
            // Example: once a pile has spanned more than 4 MiB of stream since its first operand,
            // the whole pile and the current operand are discarded and counted as bad. The next
            // operand then starts a fresh pile.
            if (lexer.position() - pile_start > kMaxPileBytes) {
                Bad();
                ops_.clear();
                continue;
            }
            // Example: at 4096 operands the oldest 2048 are erased, so the pile never grows past
            // 4096 and handlers still see the most recent operands.
            if (ops_.size() >= kMaxOperands) {
                // Drop the older half at once, so a stream of bare numbers
                // stays linear.
                ops_.erase(ops_.begin(), ops_.begin() + kMaxOperands / 2);
            }
            ops_.push_back(std::move(token.operand));
            continue;
        }
        // The counter is shared with nested forms. Once max_operators is passed, this content
        // stops, and each enclosing content stops at its next operator because it checks the same
        // counter.
        if (++shared_.operators > shared_.options.max_operators) {
            shared_.report.truncated = true;
            break;
        }
        // meanwhile is called once per kOperatorsBetweenTurns operators, counted across all nested
        // forms of the call.
        if (shared_.options.meanwhile != nullptr &&
            shared_.operators % InterpreterOptions::kOperatorsBetweenTurns == 0)
            shared_.options.meanwhile();
        // An inline image arrives as one token carrying its dictionary and data. Any operands
        // piled before it are discarded.
        if (token.type == ContentToken::Type::kInlineImage) {
            InlineImage(token);
            ops_.clear();
            continue;
        }
        auto it = table.find(token.keyword);
        if (it == table.end()) {
            // Inside BX ... EX, operators of later PDF versions are expected.
            if (compat_ == 0)
                ++shared_.report.unknown_operators;
            ops_.clear();
            continue;
        }
        const OpInfo& info = it->second;
        const int have = static_cast<int>(ops_.size());
        // Example: for w preceded by 3 4 5, operand_count_ is 1 and Num(0) reads 5.
        if (info.operands >= 0) {
            if (have < info.operands ||
                (info.numeric && !AllNumbers(info.operands))) {
                Bad();
                ops_.clear();
                continue;
            }
            // Extra operands in front are ignored, as viewers do.
            operand_count_ = info.operands;
        } else {
            operand_count_ = have;
        }
        try {
            (this->*info.handler)();
        } catch (const std::exception&) {
            // A resource that fails while it is read must not end the page.
            Missing();
        }
        // Every operator consumes the pile, whether or not it was handled, rejected or threw.
        ops_.clear();
    }
    // Text still pending at the end is emitted. A BT left open that has clipping runs gets its
    // text clip built by calling ET's handler.
    FlushText();
    if (in_text_ && !clip_runs_.empty())
        OpEndText();
    return std::move(root_);
}

// ---- General graphic state --------------------------------------------------

void Interpreter::OpSave() {
    // Past max_save_depth, the q is only counted, so that its matching Q is ignored and does not
    // restore an older state.
    if (static_cast<int>(saved_.size()) >= shared_.options.max_save_depth) {
        ++ignored_saves_;
        return;
    }
    saved_.push_back(state_);
}

void Interpreter::OpRestore() {
    if (ignored_saves_ > 0) {
        --ignored_saves_;
        return;
    }
    // A Q with nothing saved is counted and changes nothing.
    if (saved_.empty()) {
        ++shared_.report.unbalanced_restores;
        return;
    }
    state_ = std::move(saved_.back());
    saved_.pop_back();
}

void Interpreter::OpConcat() {
    Mat m{Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)};
    // A single non-finite entry, or one larger than 1e9, rejects the whole cm and leaves the CTM
    // unchanged.
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        if (!Finite(v) || std::fabs(v) > 1e9)
            return Bad();
    }
    // Concat applies m first and then the old CTM, which is the order cm requires.
    state_.ctm = Concat(state_.ctm, m);
}

void Interpreter::OpLineWidth() {
    state_.gs.line_width = ToFixed(Num(0));
}
void Interpreter::OpLineCap() {
    state_.gs.line_cap = ToInt(Num(0));
}
void Interpreter::OpLineJoin() {
    state_.gs.line_join = ToInt(Num(0));
}
void Interpreter::OpMiterLimit() {
    state_.gs.miter_limit = ToFixed(Num(0));
}
void Interpreter::OpFlatness() {
    state_.gs.flatness = ToFixed(Num(0));
}

void Interpreter::OpDash() {
    // Non-numeric array items are skipped and at most kMaxDashEntries are kept. If the first
    // operand is not an array or the phase is not a number, the old dashes stay.
    const Operand& array = Op(0);
    if (!array.isArray() || !Op(1).isNumber())
        return Bad();
    state_.gs.dashes.clear();
    for (const Operand& v : array.items) {
        if (!v.isNumber())
            continue;
        if (static_cast<int>(state_.gs.dashes.size()) >= kMaxDashEntries)
            break;
        state_.gs.dashes.push_back(ToFixed(v.number));
    }
    state_.gs.dash_phase = ToFixed(Op(1).number);
}

void Interpreter::OpIntent() {
    if (!Op(0).isName())
        return Bad();
    state_.gs.rendering_intent = Op(0).text;
}

void Interpreter::OpExtGState() {
    if (!Op(0).isName())
        return Bad();
    // Goes through Resources::Get, so a form can use a name defined by the content that drew it. A
    // value that is not a dictionary counts as missing.
    CosObject gs = res_.Get("ExtGState", Op(0).text);
    if (!gs.isDictionary())
        return Missing();
    ApplyExtGState(gs);
}

void Interpreter::ApplyExtGState(const CosObject& gs) {
    // Only keys present with the expected type change the state; absent keys keep their current
    // values. The dictionary itself is also kept on the graphic state.
    GraphicState& g = state_.gs;
    g.ext.dict = gs;
    if (auto v = gs.get("LW").asNumber())
        g.line_width = ToFixed(*v);
    if (auto v = gs.get("LC").asNumber())
        g.line_cap = ToInt(*v);
    if (auto v = gs.get("LJ").asNumber())
        g.line_join = ToInt(*v);
    if (auto v = gs.get("ML").asNumber())
        g.miter_limit = ToFixed(*v);
    if (auto v = gs.get("FL").asNumber())
        g.flatness = ToFixed(*v);
    if (auto v = gs.get("RI").asName())
        g.rendering_intent = *v;
    CosObject dash = gs.get("D");
    // D must be a two-element array whose first element is an array. Any other shape leaves dashes
    // and phase as they were.
    if (dash.isArray() && dash.size() == 2 && dash.at(0).isArray()) {
        g.dashes.clear();
        for (const CosObject& v : dash.at(0).elements()) {
            if (static_cast<int>(g.dashes.size()) >= kMaxDashEntries)
                break;
            if (auto n = v.asNumber())
                g.dashes.push_back(ToFixed(*n));
        }
        g.dash_phase = ToFixed(dash.at(1).numberValue(0));
    }
    // Opacities are clamped to 0..1, so CA 1.5 becomes 1 and -0.2 becomes 0.
    auto opacity = [](double v) { return ToFixed(std::min(std::max(v, 0.0), 1.0)); };
    if (auto v = gs.get("CA").asNumber())
        g.ext.stroke_opacity = opacity(*v);
    if (auto v = gs.get("ca").asNumber())
        g.ext.fill_opacity = opacity(*v);
    // OP sets stroke overprint, and also fill overprint unless op is present. When op is present,
    // the next lines set fill overprint from op.
    if (auto v = gs.get("OP").asBool()) {
        g.ext.overprint_stroke = *v;
        if (!gs.has("op"))
            g.ext.overprint_fill = *v;
    }
    if (auto v = gs.get("op").asBool())
        g.ext.overprint_fill = *v;
    if (auto v = gs.get("OPM").asNumber())
        g.ext.overprint_mode = ToInt(*v);
    if (auto v = gs.get("AIS").asBool())
        g.ext.alpha_is_shape = *v;
    CosObject bm = gs.get("BM");
    static const char* const kModes[] = {
        "Normal",    "Compatible", "Multiply",   "Screen",    "Overlay",   "Darken",
        "Lighten",   "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference",
        "Exclusion", "Hue",        "Saturation", "Color",     "Luminosity"};
    auto known = [&](const std::string& name) {
        for (const char* m : kModes) {
            if (name == m)
                return true;
        }
        return false;
    };
    // A single name is taken as it is, whether recognised or not. For an array, the first name in
    // kModes wins, and an array with none leaves the blend mode unchanged.
    if (bm.isName()) {
        g.ext.blend_mode = bm.nameValue();
    } else if (bm.isArray()) {
        for (const CosObject& n : bm.elements()) {
            if (known(n.nameValue())) {
                g.ext.blend_mode = n.nameValue();
                break;
            }
        }
    }
    CosObject smask = gs.get("SMask");
    // The mask is recorded with the CTM current when gs runs, not the CTM of later painting.
    if (smask.isDictionary()) {
        g.ext.soft_mask = smask;
        g.ext.soft_mask_matrix = ToFixed(state_.ctm);
    } else if (smask.isName("None")) {
        g.ext.soft_mask = CosObject();
    }
    CosObject font = gs.get("Font");
    // Font is [font-dictionary size]. The font name is cleared because this font came from no Font
    // resource name.
    if (font.isArray() && font.size() == 2) {
        state_.font = LoadFont(*shared_.fonts, font.at(0));
        state_.font_name.clear();
        state_.ts.font_size = ToFixed(font.at(1).numberValue(0));
    }
}

// ---- Paths ---------------------------------------------------------------

void Interpreter::AddPathOp(enum PathOp op, int count) {
    // Each operand is stored twice: rounded to 16.16 in path_ and unrounded in path_values_, so
    // ScaledPath can re-round from the value as read. Non-finite operands become 0 in both, and
    // path_extent_ tracks the largest magnitude.
    path_.push_back(op);
    for (int i = 0; i < count; ++i) {
        const double v = Finite(Num(i)) ? Num(i) : 0.0;
        path_.push_back(ToFixed(v));
        path_values_.push_back(v);
        path_extent_ = std::max(path_extent_, std::abs(v));
    }
}

// Drawings made at huge coordinates under a small scale (CAD plots of
// hundreds of thousands of units times 0.002) would be clamped at the 16.16
// limit of the path data. Such a path is stored divided by a power of two
// that brings it within kPathCoordinateLimit, and its element's matrix
// multiplied by it, so that it lands where the content put it.
double Interpreter::PathScale() const {
    // Example: an extent of 300000 divided by 16 is 18750, still above 16384; divided by 32 it is
    // 9375, so the scale is 32. The loop stops at 2^20 even if the path is still larger.
    double scale = 1;
    while (path_extent_ / scale > kPathCoordinateLimit && scale < kMaxPathScale)
        scale *= 2;
    return scale;
}

// The path's data divided by `scale`, from the operands as read.
std::vector<std::int32_t> Interpreter::ScaledPath(double scale) const {
    // Steps through the opcodes with PathOperandCount, taking each coordinate in turn from
    // path_values_. It also stops at the end of path_ when a final opcode lacks its operands.
    std::vector<std::int32_t> out;
    out.reserve(path_.size());
    std::size_t value = 0;
    for (std::size_t i = 0; i < path_.size();) {
        const std::int32_t op = path_[i++];
        out.push_back(op);
        const int count = PathOperandCount(op);
        for (int k = 0; k < count && i < path_.size(); ++k, ++i)
            out.push_back(ToFixed(path_values_[value++] / scale));
    }
    return out;
}

namespace {

// An element of the path's space scaled by `scale`: its matrix, line width
// and dashes follow.
void ScalePathElement(PathElement& path, double scale, const Mat& ctm) {
    // The matrix becomes the CTM applied after a scale by `scale`, so the divided coordinates land
    // where they were. Width and dashes are user-space lengths, so they are divided too. Example:
    // at scale 32, a width of 64 becomes 2, which the matrix draws as 64 again.
    path.matrix = ToFixed(Concat(ctm, Mat{scale, 0, 0, scale, 0, 0}));
    GraphicState& g = path.gstate;
    g.line_width = ToFixed(FixedToDouble(g.line_width) / scale);
    for (Fixed& d : g.dashes)
        d = ToFixed(FixedToDouble(d) / scale);
    g.dash_phase = ToFixed(FixedToDouble(g.dash_phase) / scale);
}

}  // namespace

void Interpreter::OpMoveTo() {
    AddPathOp(kPathMoveTo, 2);
}
void Interpreter::OpLineTo() {
    AddPathOp(kPathLineTo, 2);
}
void Interpreter::OpCurveTo() {
    AddPathOp(kPathCurveTo, 6);
}
void Interpreter::OpCurveToV() {
    AddPathOp(kPathCurveToV, 4);
}
void Interpreter::OpCurveToY() {
    AddPathOp(kPathCurveToY, 4);
}
void Interpreter::OpRect() {
    AddPathOp(kPathRect, 4);
}
void Interpreter::OpClosePath() {
    path_.push_back(kPathClosePath);
}

// Paints and/or clips the current path and then clears it. With paint_op 0 (n), nothing is drawn
// but a pending clip is still applied. An empty path only drops the pending clip.
void Interpreter::Paint(int paint_op, bool close) {
    if (close && !path_.empty())
        path_.push_back(kPathClosePath);
    if (path_.empty()) {
        pending_clip_ = 0;
        return;
    }
    // Pending text is emitted first, so elements keep the order of the content.
    FlushText();
    const double scale = PathScale();
    if (scale != 1)
        path_ = ScaledPath(scale);
    if (paint_op != 0) {
        auto path = Make<PathElement>();
        path->paint_op = paint_op;
        path->data = path_;
        if (scale != 1)
            ScalePathElement(*path, scale, state_.ctm);
        Emit(path);
    }
    // Once the clip holds max_clip_paths entries, further clip paths are counted and ignored. The
    // painted element above is still emitted.
    if (pending_clip_ != 0 && state_.clip &&
        state_.clip->entries.size() >= shared_.options.max_clip_paths) {
        ++shared_.report.skipped_clips;
    } else if (pending_clip_ != 0) {
        auto entry = std::make_shared<PathElement>();
        // The clip entry keeps the CTM of its own time, so later cm operators do not move it.
        entry->matrix = ToFixed(state_.ctm);
        entry->paint_op = pending_clip_;
        // The painted element already copied path_, so it can be moved out here. The clear below
        // resets it in either case.
        entry->data = std::move(path_);
        if (scale != 1)
            ScalePathElement(*entry, scale, state_.ctm);
        auto clip = std::make_shared<Clip>();
        if (state_.clip)
            clip->entries = state_.clip->entries;
        clip->entries.push_back(std::move(entry));
        state_.clip = std::move(clip);
    }
    path_.clear();
    path_values_.clear();
    path_extent_ = 0;
    pending_clip_ = 0;
}

// ---- Colour ------------------------------------------------------------------

void Interpreter::SetSpace(Colour& colour) {
    // Resolves the name with ColourSpace::FromCos against this content's ColorSpace dictionary and
    // caches the result by name. A usable space resets the colour to the space's initial values
    // and drops any pattern.
    if (ColourLocked())
        return;
    if (!Op(0).isName())
        return Bad();
    const std::string& name = Op(0).text;
    auto it = res_.spaces.find(name);
    std::shared_ptr<const ColourSpace> space;
    if (it != res_.spaces.end()) {
        space = it->second;
    } else {
        space = ColourSpace::FromCos(CosObject::NewName(name), res_.colour_spaces);
        res_.spaces[name] = space;
    }
    // A null space, cached or new, counts as missing and leaves the colour unchanged.
    if (!space)
        return Missing();
    colour.space = space;
    colour.pattern.reset();
    colour.pattern_name.clear();
    colour.values.clear();
    for (double v : space->InitialColour())
        colour.values.push_back(ToFixed(v));
}

void Interpreter::SetColour(Colour& colour) {
    if (ColourLocked())
        return;
    // Numbers beyond kMaxComponents are dropped. A name is accepted only as the last operand,
    // where it names a pattern; any other operand rejects the whole operator.
    std::vector<Fixed> values;
    std::string pattern_name;
    for (int i = 0; i < operand_count_; ++i) {
        const Operand& op = Op(i);
        if (op.isNumber()) {
            if (static_cast<int>(values.size()) < ColourSpace::kMaxComponents) {
                values.push_back(ToFixed(op.number));
            }
        } else if (op.isName() && i == operand_count_ - 1) {
            pattern_name = op.text;
        } else {
            return Bad();
        }
    }
    // In a pattern space the pattern name is required. Numbers before it are kept as the colour
    // values.
    if (colour.space && colour.space->family() == ColourFamily::kPattern) {
        if (pattern_name.empty())
            return Bad();
        auto it = res_.patterns.find(pattern_name);
        std::shared_ptr<const Pattern> pattern;
        if (it != res_.patterns.end()) {
            pattern = it->second;
        } else {
            pattern = Pattern::FromCos(res_.Get("Pattern", pattern_name), res_.colour_spaces);
            res_.patterns[pattern_name] = pattern;
        }
        // A pattern that fails to load is still set, as null, along with its name, and is counted
        // as missing.
        if (!pattern)
            Missing();
        colour.pattern = pattern;
        colour.pattern_name = pattern_name;
        colour.values = std::move(values);  // uncoloured tiling: the base colour
        return;
    }
    if (!pattern_name.empty())
        return Bad();
    // Example: in DeviceRGB, sc 0.1 0.2 0.3 0.4 keeps 0.1 0.2 0.3, while sc with two numbers is
    // rejected. With no space set, one component is expected.
    const int n = colour.space ? colour.space->components() : 1;
    if (static_cast<int>(values.size()) < n)
        return Bad();
    values.resize(static_cast<std::size_t>(n));
    colour.values = std::move(values);
}

void Interpreter::SetDevice(Colour& colour, std::shared_ptr<const ColourSpace> space, int n) {
    if (ColourLocked())
        return;
    colour.space = std::move(space);
    colour.pattern.reset();
    colour.pattern_name.clear();
    colour.values.clear();
    // The table already checked that all n operands are numbers, so Num(i) is valid for each i.
    for (int i = 0; i < n; ++i)
        colour.values.push_back(ToFixed(Num(i)));
}

// ---- Text ------------------------------------------------------------------

void Interpreter::OpBeginText() {
    // A BT inside an open text object first closes it through ET's handler, so that object's
    // clipping runs take effect.
    if (in_text_)
        OpEndText();
    in_text_ = true;
    tm_ = tlm_ = Mat{};
    clip_runs_.clear();
}

void Interpreter::OpEndText() {
    // An ET without a BT is counted in unbalanced_restores and changes nothing.
    if (!in_text_) {
        ++shared_.report.unbalanced_restores;
        return;
    }
    FlushText();
    in_text_ = false;
    // Runs in clipping render modes gathered since BT become one text clip entry under the current
    // CTM and graphic state.
    if (!clip_runs_.empty()) {
        auto entry = std::make_shared<TextElement>();
        entry->matrix = ToFixed(state_.ctm);
        entry->gstate = state_.gs;
        entry->runs = std::move(clip_runs_);
        auto clip = std::make_shared<Clip>();
        if (state_.clip)
            clip->entries = state_.clip->entries;
        clip->entries.push_back(std::move(entry));
        state_.clip = std::move(clip);
    }
    clip_runs_.clear();
}

void Interpreter::OpFont() {
    if (!Op(0).isName() || !Op(1).isNumber())
        return Bad();
    // Size and name are set even when the font cannot be loaded. With a null font, later show
    // operators draw nothing and count as missing.
    state_.ts.font_size = ToFixed(Op(1).number);
    state_.font_name = Op(0).text;
    CosObject dict = res_.Get("Font", Op(0).text);
    state_.font = LoadFont(*shared_.fonts, dict);
    if (!state_.font)
        Missing();
}

void Interpreter::TextLineMove(double tx, double ty) {
    // The move is made in the line's own space. Example: with tlm_ = {2, 0, 0, 2, 0, 0}, Td 10 0
    // sets e to 20. tm_ then restarts at the new line start.
    tlm_ = Concat(tlm_, Mat{1, 0, 0, 1, tx, ty});
    tm_ = tlm_;
}

void Interpreter::OpTextMove() {
    TextLineMove(Num(0), Num(1));
}
void Interpreter::OpTextMoveLeading() {
    // TD also sets the leading to -ty, so TD 0 -14 gives a leading of 14 for later T*.
    state_.ts.leading = ToFixed(-Num(1));
    TextLineMove(Num(0), Num(1));
}
void Interpreter::OpTextMatrix() {
    Mat m{Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)};
    // Same bounds as cm: any non-finite entry, or one above 1e9, rejects Tm. Otherwise both
    // matrices are set, with no concatenation.
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        if (!Finite(v) || std::fabs(v) > 1e9)
            return Bad();
    }
    tm_ = tlm_ = m;
}
void Interpreter::OpNextLine() {
    // Example: a leading of 14 makes T* the same as Td 0 -14.
    TextLineMove(0, -FixedToDouble(state_.ts.leading));
}

void Interpreter::StartRun(TextRun* run) {
    // The font and states are copied when the run starts, so the run keeps the state it began
    // with.
    run->font = state_.font;
    run->font_resource = state_.font_name;
    run->state = state_.ts;
    run->gstate = state_.gs;
}

void Interpreter::FinishRun(TextRun&& run) {
    // Empty runs are dropped. Runs in modes 4 to 7 are also copied to clip_runs_ for ET.
    // Consecutive runs share one TextElement until the CTM or clip changes.
    if (run.chars.empty())
        return;
    const int mode = run.state.render_mode;
    if (mode >= 4 && mode <= 7)
        clip_runs_.push_back(run);
    if (text_) {
        // A text element holds runs under one matrix and one clip.
        if (!(text_->matrix == ToFixed(state_.ctm)) || text_->clip != state_.clip)
            FlushText();
    }
    if (!text_)
        text_ = Make<TextElement>();
    text_->runs.push_back(std::move(run));
}

// Goes through Emit, so flushed text also uses up the element budget.
void Interpreter::FlushText() {
    if (!text_)
        return;
    auto t = std::move(text_);
    text_.reset();
    Emit(std::move(t));
}

// Width of a code in text space units per unit of font size.
double GlyphWidth(const Font& font, CharCode code) {
    if (font.isType3()) {
        // Type3 widths are glyph-space numbers, often fractional: read them
        // unrounded and scale by the font matrix.
        const CosObject widths = font.dict().get("Widths");
        // Example: FirstChar 32 and code 65 give index 33; a Widths entry of 600 times a font
        // matrix a of 0.001 gives 0.6. Codes outside the array get width 0.
        const long long first = font.dict().get("FirstChar").intValue(0);
        const long long index = static_cast<long long>(code.value) - first;
        double w = 0;
        if (index >= 0 && index < widths.size()) {
            w = widths.at(static_cast<int>(index)).numberValue(0);
        }
        const double scaled = w * font.fontMatrix()[0];
        return Finite(scaled) ? scaled : 0.0;
    }
    // Other fonts give widths in thousandths, so 500 becomes 0.5.
    return font.Width(code) / 1000.0;
}

void FontVerticalExtent(const Font& font, double* ascent, double* descent) {
    // Gives ascent and descent per unit of font size, used as the top and bottom of each glyph
    // quad. Example: ascent 800 and descent 200 give 0.8 and -0.2.
    const FontMetrics& m = font.metrics();
    if (font.isType3()) {
        const auto& fm = font.fontMatrix();
        CosObject bbox = font.dict().get("FontBBox");
        // Type3 takes the y values of FontBBox scaled by the font matrix's d, since its glyph
        // space is not in thousandths.
        double bottom = bbox.at(1).numberValue(0), top = bbox.at(3).numberValue(0);
        *ascent = top * fm[3];
        *descent = bottom * fm[3];
        if (*ascent < *descent)
            std::swap(*ascent, *descent);
    } else if (m.ascent != 0 || m.descent != 0) {
        *ascent = m.ascent / 1000.0;
        // Some writers give the descent as a positive depth.
        *descent = (m.descent > 0 && m.ascent > 0 ? -m.descent : m.descent) / 1000.0;
    } else {
        *ascent = m.bbox[3] / 1000.0;
        *descent = m.bbox[1] / 1000.0;
    }
    if (!Finite(*ascent) || !Finite(*descent) || (*ascent == 0 && *descent == 0)) {
        *ascent = 1.0;  // the usual em box when the font says nothing
        *descent = 0.0;
    }
    if (*ascent < *descent)
        std::swap(*ascent, *descent);
}

void Interpreter::Show(const std::string& bytes, TextRun* run) {
    // Called with no font, it shows nothing and moves nothing. Callers check and count the missing
    // font themselves.
    if (!state_.font)
        return;
    const Font& font = *state_.font;
    const double size = FixedToDouble(state_.ts.font_size);
    const double th = FixedToDouble(state_.ts.horizontal_scale) / 100.0;
    const double tc = FixedToDouble(state_.ts.char_spacing);
    const double tw = FixedToDouble(state_.ts.word_spacing);
    const double rise = FixedToDouble(state_.ts.rise);
    double ascent = 0, descent = 0;
    FontVerticalExtent(font, &ascent, &descent);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t pos = 0;
    const bool vertical = font.isVertical();
    // The string is decoded into codes by the font. One TextChar is appended per code, and tm_ is
    // advanced after each one.
    const std::vector<CharCode> codes = font.Decode({data, bytes.size()});
    // A TJ array shows its strings one by one into the same run: the room grows by doubling,
    // as an exact reserve for each string would move every character again each time.
    if (const std::size_t needed = run->chars.size() + codes.size();
        needed > run->chars.capacity()) {
        run->chars.reserve(std::max(needed, 2 * run->chars.capacity()));
    }
    for (const CharCode& code : codes) {
        // Each code takes at least one byte of the string, so pos always advances. substr with a
        // clamped start yields an empty string past the end.
        const std::size_t len = static_cast<std::size_t>(std::max(code.length, 1));
        TextChar ch;
        ch.code = code;
        ch.bytes = bytes.substr(std::min(pos, bytes.size()), len);
        pos += len;
        const double w = GlyphWidth(font, code);
        // Word spacing applies only to a one-byte code 32, not to a multi-byte code whose value is
        // 32.
        const bool space = code.length == 1 && code.value == 32;
        const double spacing = tc + (space ? tw : 0.0);
        // Text rendering matrix without the CTM: font size, horizontal scale and rise, then tm_.
        // The element's own matrix adds the CTM.
        const Mat trm = Concat(tm_, Mat{size * th, 0, 0, size, 0, rise});
        ch.text_matrix = ToFixed(trm);
        if (vertical) {
            // Vertical writing: the pen moves down by w1y (negative) plus
            // the spacing, without horizontal scaling; the glyph hangs from
            // its vertical origin, (vx, vy) away from its horizontal one.
            const Font::VerticalMetrics vm = font.Vertical(code);
            const double w1y = vm.w1y / 1000.0;
            const double left = -vm.vx / 1000.0;
            const double top = 0;
            const double bottom = w1y;
            // Advance is in units of font size. A size of 0 skips the division, so spacing then
            // adds nothing.
            const double advance = size != 0 ? -w1y + spacing / size : -w1y;
            ch.advance = ToFixed(advance);
            ch.quad = {Apply(trm, left, top), Apply(trm, left + w, top),
                       Apply(trm, left + w, bottom), Apply(trm, left, bottom)};
            run->chars.push_back(std::move(ch));
            const double ty = w1y * size - spacing;
            tm_ = Concat(tm_, Mat{1, 0, 0, 1, 0, Finite(ty) ? ty : 0});
            continue;
        }
        // Example: w 0.5, size 12, Tc 1 and Tz 100 give an advance of 0.5 + 1/12 per unit of size,
        // and tm_ moves by (0.5·12 + 1)·1 = 7 units.
        const double advance = size != 0 ? w + spacing / size : w;
        ch.advance = ToFixed(advance);
        ch.quad = {Apply(trm, 0, ascent), Apply(trm, advance, ascent), Apply(trm, advance, descent),
                   Apply(trm, 0, descent)};
        run->chars.push_back(std::move(ch));
        const double tx = (w * size + spacing) * th;
        tm_ = Concat(tm_, Mat{1, 0, 0, 1, Finite(tx) ? tx : 0, 0});
    }
}

void Interpreter::ShowOne(const std::string& bytes) {
    // Text outside BT is counted but still drawn from tm_ as it stands.
    if (!in_text_) {
        // Text outside BT/ET: draw it from the last text matrix, as viewers do.
        ++shared_.report.unbalanced_restores;
    }
    if (!state_.font)
        return Missing();
    TextRun run;
    StartRun(&run);
    Show(bytes, &run);
    FinishRun(std::move(run));
}

void Interpreter::OpShow() {
    if (!Op(0).isString())
        return Bad();
    ShowOne(Op(0).text);
}

void Interpreter::OpShowArray() {
    // All strings of one TJ go into a single run. Example: a number of 250 at size 10 and Tz 100
    // moves tm_ by -2.5. In a vertical font the move is along y, with no horizontal scale.
    if (!Op(0).isArray())
        return Bad();
    if (!state_.font)
        return Missing();
    TextRun run;
    StartRun(&run);
    const double size = FixedToDouble(state_.ts.font_size);
    const double th = FixedToDouble(state_.ts.horizontal_scale) / 100.0;
    for (const Operand& item : Op(0).items) {
        if (item.isString()) {
            Show(item.text, &run);
        } else if (item.isNumber()) {
            if (state_.font->isVertical()) {
                const double ty = -item.number / 1000.0 * size;
                if (Finite(ty))
                    tm_ = Concat(tm_, Mat{1, 0, 0, 1, 0, ty});
            } else {
                const double tx = -item.number / 1000.0 * size * th;
                if (Finite(tx))
                    tm_ = Concat(tm_, Mat{1, 0, 0, 1, tx, 0});
            }
        }
    }
    FinishRun(std::move(run));
}

void Interpreter::OpNextLineShow() {
    if (!Op(0).isString())
        return Bad();
    OpNextLine();
    ShowOne(Op(0).text);
}

void Interpreter::OpNextLineShowSpaced() {
    if (!Op(0).isNumber() || !Op(1).isNumber() || !Op(2).isString())
        return Bad();
    // Word spacing comes from operand 0 and character spacing from operand 1. Both stay set after
    // the operator.
    state_.ts.word_spacing = ToFixed(Op(0).number);
    state_.ts.char_spacing = ToFixed(Op(1).number);
    OpNextLine();
    ShowOne(Op(2).text);
}

// ---- XObjects, shadings, images ---------------------------------------------

void Interpreter::OpXObject() {
    if (!Op(0).isName())
        return Bad();
    const std::string name = Op(0).text;
    CosObject xobject = res_.Get("XObject", name);
    if (!xobject.isStream())
        return Missing();
    // Pending text is flushed only once the name resolves to a stream.
    FlushText();
    const CosObject dict = xobject.streamDict();
    const std::string subtype = dict.get("Subtype").nameValue();
    // Images take the current CTM, graphic state and clip. Forms are interpreted in place, PS
    // XObjects become a placeholder element, and any other subtype counts as missing.
    if (subtype == "Image") {
        auto image = BuildImageElement(xobject, res_.colour_spaces);
        if (!image) {
            ++shared_.report.skipped_images;
            return;
        }
        image->matrix = ToFixed(state_.ctm);
        image->gstate = state_.gs;
        image->clip = state_.clip;
        image->resource_name = name;
        Emit(image);
    } else if (subtype == "Form") {
        Form(xobject, name);
    } else if (subtype == "PS") {
        Emit(Make<PostScriptElement>());
    } else {
        Missing();
    }
}

void Interpreter::Form(const CosObject& xobject, const std::string& name) {
    // The FormElement is emitted before its content is interpreted, so it keeps its place in the
    // order. Its content list is filled afterwards through the same pointer.
    auto form = Make<FormElement>();
    form->xobject = xobject;
    form->resource_name = name;
    const CosObject dict = xobject.streamDict();
    form->form_matrix = MatrixFromCos(dict.get("Matrix")).value_or(kFixedIdentity);
    form->bbox = RectFromCos(dict.get("BBox"));
    CosObject group = dict.get("Group");
    if (group.isDictionary() && group.get("S").isName("Transparency")) {
        TransparencyGroup g;
        g.dict = group;
        if (!group.get("CS").isNull()) {
            g.colour_space = ColourSpace::FromCos(group.get("CS"), res_.colour_spaces);
        }
        g.isolated = group.get("I").boolValue(false);
        g.knockout = group.get("K").boolValue(false);
        form->group = g;
    }
    bool recursive = false;
    // A form already open anywhere up the chain, or one beyond max_form_depth, is emitted with
    // content_truncated and no content.
    for (const CosObject& open : shared_.open_forms) {
        if (open == xobject)
            recursive = true;
    }
    if (recursive || depth_ + 1 > shared_.options.max_form_depth) {
        ++shared_.report.skipped_forms;
        form->content_truncated = true;
        Emit(form);
        return;
    }
    Emit(form);
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    try {
        // If decoding fails, the element emitted above stays with empty content and the failure is
        // counted.
        data = shared_.FormData(xobject);
    } catch (const Error&) {
        ++shared_.report.unreadable_streams;
        return;
    }
    CosObject resources = dict.get("Resources");
    if (!resources.isDictionary())
        resources = res_.dict;  // old files inherit the page's
    shared_.open_forms.push_back(xobject);
    // The inner interpreter shares the counters, font cache and form cache. It falls back to this
    // content's resources for names its own lack, and inherits uncoloured_ so a form drawn after
    // d1 stays uncoloured.
    Interpreter inner(shared_, resources, depth_ + 1, glyph_, &res_);
    inner.Inherit(state_);
    inner.uncoloured_ = uncoloured_;
    form->content = inner.Run(*data);
    shared_.open_forms.pop_back();
}

void Interpreter::OpShading() {
    if (!Op(0).isName())
        return Bad();
    // Goes through Resources::Get, so a name this content lacks can come from the drawing content.
    // A shading that does not resolve counts as missing, and no text is flushed then.
    auto shading = Shading::FromCos(res_.Get("Shading", Op(0).text), res_.colour_spaces);
    if (!shading)
        return Missing();
    FlushText();
    auto e = Make<ShadingElement>();
    e->shading = shading;
    e->resource_name = Op(0).text;
    Emit(e);
}

void Interpreter::InlineImage(ContentToken& token) {
    // The lexer flags images too large to read. They are counted and skipped without being built.
    if (token.image_too_large) {
        ++shared_.report.skipped_images;
        return;
    }
    // The image data is moved out of the token, so the token cannot be read again.
    auto image =
        BuildInlineImageElement(token.image_dict, std::move(token.image_data), res_.colour_spaces);
    if (!image) {
        ++shared_.report.skipped_images;
        return;
    }
    FlushText();
    image->matrix = ToFixed(state_.ctm);
    image->gstate = state_.gs;
    image->clip = state_.clip;
    Emit(image);
}

void Interpreter::OpPostScript() {
    // PS operators are not run; a placeholder element keeps their place among the elements.
    FlushText();
    Emit(Make<PostScriptElement>());
}

// ---- Marked content ----------------------------------------------------------

void Interpreter::OpBeginMarked() {
    // The container is pushed into the current list and becomes the output list. marked_ remembers
    // the list to return to at EMC.
    if (!Op(0).isName())
        return Bad();
    FlushText();
    auto c = std::make_shared<ContainerElement>();
    c->tag = Op(0).text;
    ElementList* list = &c->content;
    if (!Budget())
        return;
    out_->push_back(c);
    marked_.push_back(out_);
    out_ = list;
}

void Interpreter::OpBeginMarkedProps() {
    if (!Op(0).isName())
        return Bad();
    FlushText();
    auto c = std::make_shared<ContainerElement>();
    c->tag = Op(0).text;
    // Properties given inline are converted to a dictionary. Properties given by name are looked
    // up in the Properties resources, and the name is kept too.
    if (Op(1).isDict()) {
        c->properties = Op(1).ToCos();
    } else if (Op(1).isName()) {
        c->properties_name = Op(1).text;
        c->properties = res_.Get("Properties", Op(1).text);
    }
    ElementList* list = &c->content;
    if (!Budget())
        return;
    out_->push_back(c);
    marked_.push_back(out_);
    out_ = list;
}

void Interpreter::OpEndMarked() {
    // An EMC with no open container is counted. Text is flushed before leaving, so runs stay in
    // the container they were drawn in.
    if (marked_.empty()) {
        ++shared_.report.unbalanced_restores;
        return;
    }
    FlushText();
    out_ = marked_.back();
    marked_.pop_back();
}

// ---- Entry points ---------------------------------------------------------------

void Note(const Shared& shared, const InterpreterOptions& options) {
    // Copies the report to the caller when asked. When anything was skipped, adds one warning to
    // the thread's Instance, if one exists; otherwise no warning is recorded.
    if (options.report)
        *options.report = shared.report;
    if (shared.report.total() > 0) {
        if (Instance* instance = Instance::Current()) {
            instance->addWarning("content: " + std::to_string(shared.report.total()) +
                                 " damaged or unsupported parts skipped");
        }
    }
}

Shared MakeShared(const InterpreterOptions& options) {
    Shared shared;
    shared.options = options;
    // Uses the caller's font cache when one is given; otherwise each call gets a fresh cache.
    shared.fonts = options.fonts ? options.fonts : std::make_shared<FontCache>();
    return shared;
}

}  // namespace

ElementList InterpretContent(std::span<const std::uint8_t> content, const CosObject& resources,
                             const InterpreterOptions& options) {
    Shared shared = MakeShared(options);
    // No outer resources here, so a name the given resources lack is simply missing.
    Interpreter interpreter(shared, resources, 0, false);
    ElementList out = interpreter.Run(content);
    Note(shared, options);
    return out;
}

ElementList InterpretPage(const Page& page, const InterpreterOptions& options) {
    Shared shared = MakeShared(options);
    std::vector<std::uint8_t> data;
    // The page's streams are decoded and joined with a newline between them, so a token cannot run
    // across a boundary. An unreadable stream is skipped and counted, and the others still run.
    for (const CosObject& stream : page.contentStreams()) {
        try {
            std::vector<std::uint8_t> part = DecodeStream(stream);
            data.insert(data.end(), part.begin(), part.end());
            data.push_back('\n');
        } catch (const Error&) {
            ++shared.report.unreadable_streams;
        }
    }
    Interpreter interpreter(shared, page.resources(), 0, false);
    ElementList out = interpreter.Run(data);
    Note(shared, options);
    return out;
}

ElementList InterpretForm(const CosObject& form, const CosObject& parent_resources,
                          const InterpreterOptions& options) {
    Shared shared = MakeShared(options);
    ElementList out;
    if (form.isStream()) {
        try {
            std::vector<std::uint8_t> data = DecodeStream(form);
            CosObject resources = form.streamDict().get("Resources");
            if (!resources.isDictionary())
                resources = parent_resources;
            // The form is put on open_forms, so a nested draw of itself is refused.
            // parent_resources serve both as a replacement for missing Resources and as the outer
            // level for missing names.
            shared.open_forms.push_back(form);
            const Resources parent(parent_resources);
            Interpreter interpreter(shared, resources, 0, false, &parent);
            out = interpreter.Run(data);
        } catch (const Error&) {
            ++shared.report.unreadable_streams;
        }
    }
    Note(shared, options);
    return out;
}

ElementList InterpretGlyphProcedure(const CosObject& char_proc, const CosObject& resources,
                                    const InterpreterOptions& options) {
    Shared shared = MakeShared(options);
    ElementList out;
    if (char_proc.isStream()) {
        try {
            std::vector<std::uint8_t> data = DecodeStream(char_proc);
            // glyph is true, so d1 locks colour. There are no outer resources, so only the given
            // resources are searched.
            Interpreter interpreter(shared, resources, 0, true);
            out = interpreter.Run(data);
        } catch (const Error&) {
            ++shared.report.unreadable_streams;
        }
    }
    Note(shared, options);
    return out;
}

}  // namespace orvel::pdf
