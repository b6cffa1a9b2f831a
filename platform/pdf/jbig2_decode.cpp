// JBIG2Decode through jbig2dec, with the JBIG2Globals stream as the global
// context, except for symbol dictionaries, text regions and some refinement
// regions, decoded here (jbig2_text.h, jbig2_refine.h) where jbig2dec draws
// them otherwise than coded. Memory is taken through an allocator that
// enforces a limit, since a damaged page header can ask for an enormous bitmap.
// The work of the whole image, whichever decoder does it, is charged to one
// budget that the pixels the image shows set (jbig2::WorkBudget): what
// jbig2dec allocates as it allocates, what it decodes segment by segment
// before it is given the segment; the page is no taller than the rows the
// image reads.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <map>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Before jbig2.h, whose macros upset the standard headers it pulls in.
#include "platform/pdf/instance.h"

extern "C" {
#include <jbig2.h>
}

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/jbig2_refine.h"
#include "platform/pdf/jbig2_text.h"

namespace orvel::pdf::detail {

namespace {

// A byte of a bitmap holds eight pixels.
constexpr std::uint64_t kPixelsPerByte = 8;

// What a pixel of a symbol jbig2dec decodes costs: it reads every pixel of the
// context through a general path, several times as slow as a region's.
constexpr std::uint64_t kSymbolPixelCost = 4 * jbig2::kDecodedPixelCost;

// Every block jbig2dec holds is on the allocator's list, so that a run abandoned in the
// middle of a segment (see OnMessage) can give its memory back without the library.
struct BlockHeader {
    std::size_t size;
    BlockHeader* prev;
    BlockHeader* next;
    std::size_t unused;  // keeps the block 16-byte aligned
};
constexpr std::size_t kHeader = sizeof(BlockHeader);
static_assert(kHeader % 16 == 0);

struct LimitedAllocator {
    Jbig2Allocator base;  // first, so the library's pointer converts back
    std::size_t used = 0;
    jbig2::WorkBudget* budget = nullptr;
    // What each byte taken costs: its pixels, or their decoding where jbig2dec decodes a
    // bitmap as soon as it allocates it (the symbols of a dictionary).
    std::uint64_t byte_cost = kPixelsPerByte;
    bool decoding = false;       // byte_cost is the decoding's
    std::size_t largest = 0;     // bytes of the largest block taken while decoding
    BlockHeader* live = nullptr;  // the blocks taken and not given back

    void Link(BlockHeader* b) {
        b->prev = nullptr;
        b->next = live;
        if (live != nullptr)
            live->prev = b;
        live = b;
    }
    void Unlink(BlockHeader* b) {
        (b->prev != nullptr ? b->prev->next : live) = b->next;
        if (b->next != nullptr)
            b->next->prev = b->prev;
    }
    // Gives back every block: for a run whose library state was abandoned.
    void FreeAll() {
        while (live != nullptr) {
            BlockHeader* b = live;
            live = b->next;
            std::free(b);
        }
        used = 0;
    }
};

void* Alloc(Jbig2Allocator* a, size_t size) {
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    if (size > kMaxDecodedImageBytes || self->used + size > kMaxDecodedImageBytes ||
        !self->budget->Charge(size * self->byte_cost))
        return nullptr;
    if (self->decoding)
        self->largest = std::max(self->largest, size);
    auto* b = static_cast<BlockHeader*>(std::malloc(size + kHeader));
    if (b == nullptr)
        return nullptr;
    b->size = size;
    self->Link(b);
    self->used += size;
    return reinterpret_cast<unsigned char*>(b) + kHeader;
}

void Free(Jbig2Allocator* a, void* q) {
    if (q == nullptr)
        return;
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    auto* b = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(q) - kHeader);
    self->Unlink(b);
    self->used -= b->size;
    std::free(b);
}

void* Realloc(Jbig2Allocator* a, void* q, size_t size) {
    if (q == nullptr)
        return Alloc(a, size);
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    auto* b = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(q) - kHeader);
    const std::size_t old = b->size;
    if (size > kMaxDecodedImageBytes || self->used - old + size > kMaxDecodedImageBytes ||
        (size > old && !self->budget->Charge((size - old) * self->byte_cost))) {
        return nullptr;
    }
    self->Unlink(b);
    auto* n = static_cast<BlockHeader*>(std::realloc(b, size + kHeader));
    if (n == nullptr) {
        self->Link(b);  // the old block stands as it was
        return nullptr;
    }
    n->size = size;
    self->Link(n);
    self->used = self->used - old + size;
    return reinterpret_cast<unsigned char*>(n) + kHeader;
}

// What a message of jbig2dec costs: the library formats each one before it calls
// OnMessage, which takes far longer than a decoding step. Damaged data can make it warn at
// every step of a loop it does not bound (a dictionary's height classes that end at once,
// one after another): the messages then spend the budget.
constexpr std::uint64_t kMessageWork = 2048;

struct Messages {
    std::string fatal;
    jbig2::WorkBudget* budget = nullptr;
    bool armed = false;   // inside jbig2_data_in: `abandon` may be jumped to
    std::jmp_buf abandon;
};

// Keeps the first fatal message, and charges each one. When they spend the budget while
// jbig2dec reads a segment, the read is abandoned: the library is in C, and this frame
// holds nothing to destroy.
void OnMessage(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    auto* m = static_cast<Messages*>(data);
    if (severity == JBIG2_SEVERITY_FATAL && m->fatal.empty() && msg != nullptr)
        m->fatal = msg;
    if (!m->budget->Charge(kMessageWork) && m->armed) {
        m->armed = false;
        std::longjmp(m->abandon, 1);
    }
}

enum class Read { kOk, kUnreadable, kAbandoned };

// jbig2_data_in, or kAbandoned when its messages spent the budget: the context is then
// left in the middle of a segment and must not be used again, not even freed.
Read DataIn(Jbig2Ctx* ctx, const std::uint8_t* data, std::size_t size, Messages& m) {
    if (setjmp(m.abandon) != 0)
        return Read::kAbandoned;
    m.armed = true;
    const int read = jbig2_data_in(ctx, data, size);
    m.armed = false;
    return read < 0 ? Read::kUnreadable : Read::kOk;
}

std::uint32_t Be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// A pattern dictionary's patterns: how many, of what size.
struct Patterns {
    std::uint64_t count = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

constexpr std::size_t kRegionInfo = 17;

// The work jbig2dec does decoding segment `s` (`body`: its data) beyond what
// it allocates: every pixel of a region it decodes, every symbol and placed
// symbol (each drawing up to `largest_symbol` pixels, the largest bitmap its
// dictionaries made, or the region), every halftone cell with its grey-scale
// bits and the pattern drawn there. `patterns`: the pattern dictionaries
// seen, by number.
std::uint64_t SegmentWork(const jbig2::Segment& s, std::span<const std::uint8_t> body,
                          std::map<std::uint32_t, Patterns>& patterns,
                          std::uint64_t largest_symbol) {
    using jbig2::SaturatingProduct;
    std::uint64_t work = jbig2::kStepPixels;
    auto add = [&work](std::uint64_t more) {
        work = more > std::numeric_limits<std::uint64_t>::max() - work
                   ? std::numeric_limits<std::uint64_t>::max()
                   : work + more;
    };
    auto decoded_area = [&] {
        if (body.size() < 8)
            return std::uint64_t{0};
        std::uint32_t height = Be32(body, 4);
        // An immediate generic region of unknown height gives its rows at the end.
        if (height == 0xFFFFFFFF && body.size() >= kRegionInfo + 4)
            height = Be32(body, body.size() - 4);
        return SaturatingProduct(SaturatingProduct(std::uint64_t{Be32(body, 0)} + 1, height),
                                 jbig2::kDecodedPixelCost);
    };
    switch (s.type) {
    case 36: case 38: case 39:  // generic regions
    case 40: case 42: case 43:  // refinement regions
        add(decoded_area());
        break;
    case 4: case 6: case 7: {  // text regions: every symbol placed
        if (body.size() < kRegionInfo + 2)
            break;
        const unsigned flags = std::uint32_t{body[kRegionInfo]} << 8 | body[kRegionInfo + 1];
        std::size_t at = kRegionInfo + 2 + ((flags & 1) ? 2 : 0) +
                         ((flags & 2) && !(flags & 0x8000) ? 4 : 0);
        if (body.size() < at + 4)
            break;
        const std::uint64_t drawn =
            std::min(SaturatingProduct(Be32(body, 0), Be32(body, 4)), largest_symbol);
        add(SaturatingProduct(Be32(body, at), jbig2::kStepPixels + drawn / kPixelsPerByte));
        break;
    }
    case 0: {  // a symbol dictionary: every new symbol
        if (body.size() < 2)
            break;
        const unsigned flags = std::uint32_t{body[0]} << 8 | body[1];
        const bool huffman = flags & 1, refagg = flags & 2;
        const std::size_t at = 2 + (huffman ? 0 : ((flags >> 10) & 3) == 0 ? 8 : 2) +
                               (refagg && !((flags >> 12) & 1) ? 4 : 0);
        if (body.size() >= at + 8)
            add(SaturatingProduct(Be32(body, at + 4), jbig2::kStepPixels));
        break;
    }
    case jbig2::kPatternDictionary: {  // the patterns side by side, decoded
        constexpr std::size_t kSize = 7;
        if (body.size() < kSize)
            break;
        const Patterns p{std::uint64_t{Be32(body, 3)} + 1, body[1], body[2]};
        patterns[s.number] = p;
        add(SaturatingProduct(
            p.count, p.width * p.height * jbig2::kDecodedPixelCost + jbig2::kStepPixels));
        break;
    }
    case 20: case 22: case 23: {  // halftone regions: every cell
        constexpr std::size_t kGridAt = kRegionInfo + 1, kSize = kGridAt + 20;
        if (body.size() < kSize)
            break;
        const std::uint64_t cells = std::uint64_t{Be32(body, kGridAt)} * Be32(body, kGridAt + 4);
        // Unknown patterns: the largest there can be.
        Patterns p{std::uint64_t{1} << 32, 255, 255};
        for (std::uint32_t n : s.referred_numbers) {
            if (auto found = patterns.find(n); found != patterns.end()) {
                p = found->second;
                break;
            }
        }
        std::uint64_t bits = 0;
        while (bits < 32 && (std::uint64_t{1} << bits) < p.count)
            ++bits;
        add(SaturatingProduct(cells, jbig2::kStepPixels + bits * jbig2::kDecodedPixelCost +
                                         p.width * p.height));
        break;
    }
    default:
        break;
    }
    return work;
}

// One run of jbig2dec over the global segments and `data`: the page it
// puts out. The runs of one image share its budget.
class Jbig2Run {
public:
    Jbig2Run(const std::vector<std::uint8_t>* globals, jbig2::WorkBudget& budget)
        : globals_(globals), budget_(budget) {
        allocator_.base = {Alloc, Free, Realloc};
        allocator_.budget = &budget;
        messages_.budget = &budget;
    }
    ~Jbig2Run() { allocator_.FreeAll(); }
    Jbig2Run(const Jbig2Run&) = delete;
    Jbig2Run& operator=(const Jbig2Run&) = delete;

    jbig2::Bitmap Decode(std::span<const std::uint8_t> stream) {
        Jbig2GlobalCtx* globals = nullptr;
        if (globals_ != nullptr) {
            Jbig2Ctx* gctx = jbig2_ctx_new(&allocator_.base, JBIG2_OPTIONS_EMBEDDED, nullptr,
                                           OnMessage, &messages_);
            if (gctx == nullptr)
                throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: out of memory");
            const Read read = Feed(gctx, *globals_);
            if (read == Read::kAbandoned)
                Abandon();
            if (read == Read::kUnreadable) {
                jbig2_ctx_free(gctx);
                throw Error(ErrorCode::kStreamDecode,
                            "JBIG2Decode: bad globals: " + messages_.fatal);
            }
            globals = jbig2_make_global_ctx(gctx);
        }
        struct GlobalsFree {
            void operator()(Jbig2GlobalCtx* g) const { jbig2_global_ctx_free(g); }
        };
        std::unique_ptr<Jbig2GlobalCtx, GlobalsFree> globals_owner(globals);

        Jbig2Ctx* ctx = jbig2_ctx_new(&allocator_.base, JBIG2_OPTIONS_EMBEDDED, globals,
                                      OnMessage, &messages_);
        if (ctx == nullptr)
            throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: out of memory");
        struct CtxFree {
            void operator()(Jbig2Ctx* c) const { jbig2_ctx_free(c); }
        };
        std::unique_ptr<Jbig2Ctx, CtxFree> ctx_owner(ctx);

        // A segment the decoder cannot read (a region cut short) ends the
        // data, but the page keeps the regions decoded before it, as other
        // readers show them: the page is taken whenever there is one.
        const Read read = Feed(ctx, stream);
        if (read == Read::kAbandoned) {
            ctx_owner.release();
            globals_owner.release();
            Abandon();
        }
        if (read == Read::kUnreadable)
            damaged_ = true;
        jbig2_complete_page(ctx);  // a page without end-of-page segment
        Jbig2Image* page = jbig2_page_out(ctx);
        if (page == nullptr) {
            if (budget_.exhausted())
                throw Error(ErrorCode::kLimit, std::string("JBIG2Decode: ") + kTooMuchWork);
            throw Error(ErrorCode::kStreamDecode,
                        "JBIG2Decode: no page" +
                            (messages_.fatal.empty() ? "" : ": " + messages_.fatal));
        }
        jbig2::Bitmap out{page->width, page->height, jbig2::Bitmap::StrideOf(page->width), {}};
        if (out.stride <= page->stride) {
            out.data.reserve(out.stride * page->height);
            for (std::uint32_t y = 0; y < page->height; ++y) {
                const std::uint8_t* src = page->data + static_cast<std::size_t>(y) * page->stride;
                out.data.insert(out.data.end(), src, src + out.stride);
            }
        } else {
            out.height = 0;
        }
        jbig2_release_page(ctx, page);
        return out;
    }

    // Warns once when some segment could not be read or was beyond the budget.
    void Report() const {
        Instance* instance = Instance::Current();
        if (instance == nullptr)
            return;
        if (budget_.exhausted())
            instance->addWarning(std::string("JBIG2Decode: ") + kTooMuchWork +
                                 "; the page kept as far as it was decoded");
        else if (damaged_)
            instance->addWarning("JBIG2Decode: " + messages_.fatal +
                                 "; the page kept as far as it was decoded");
    }

    static constexpr const char* kTooMuchWork =
        "the stream asks for more decoding work than an image of its size needs";

private:
    // After a read abandoned in the middle of a segment: the library's contexts are lost
    // (their owners released), their memory goes back here, and the image is refused.
    [[noreturn]] void Abandon() {
        allocator_.FreeAll();
        throw Error(ErrorCode::kLimit, std::string("JBIG2Decode: ") + kTooMuchWork);
    }

    // Gives jbig2dec `data` segment by segment (each as it reads it), the work
    // of each charged first: up to the first whose work does not fit the
    // budget. kUnreadable when jbig2dec could not read one; kAbandoned when its
    // messages spent the budget.
    Read Feed(Jbig2Ctx* ctx, std::span<const std::uint8_t> data) {
        std::size_t fed = 0;
        for (const jbig2::Segment& s : jbig2::ScanSegments(data)) {
            const auto body = data.subspan(s.data_begin, s.end - s.data_begin);
            const std::uint64_t largest_symbol = allocator_.largest * kPixelsPerByte;
            if (!budget_.Charge(SegmentWork(s, body, patterns_, largest_symbol)))
                return Read::kOk;
            // A dictionary's symbols and a text region's refinements are decoded
            // into the bitmaps as they are allocated.
            allocator_.decoding = s.type == jbig2::kSymbolDictionary || s.type == 4 ||
                                  s.type == 6 || s.type == 7;
            allocator_.byte_cost = allocator_.decoding ? kPixelsPerByte * kSymbolPixelCost
                                                       : kPixelsPerByte;
            const std::vector<std::uint8_t> segment =
                jbig2::AsJbig2decReads(data.subspan(s.begin, s.end - s.begin));
            const Read read = DataIn(ctx, segment.data(), segment.size(), messages_);
            allocator_.decoding = false;
            allocator_.byte_cost = kPixelsPerByte;
            if (read != Read::kOk)
                return read;
            fed = s.end;
        }
        // A header cut short: jbig2dec reads it as far as it can.
        return fed == data.size() ? Read::kOk
                                  : DataIn(ctx, data.data() + fed, data.size() - fed, messages_);
    }

    const std::vector<std::uint8_t>* globals_;
    jbig2::WorkBudget& budget_;
    LimitedAllocator allocator_;
    Messages messages_;
    std::map<std::uint32_t, Patterns> patterns_;
    bool damaged_ = false;
};

constexpr int kIntermediateGeneric = 36;
constexpr int kIntermediateRefinement = 40;

bool IsRefinement(int type) {
    return type == kIntermediateRefinement || type == jbig2::kImmediateRefinement ||
           type == jbig2::kImmediateLosslessRefinement;
}

// Whether the page holds a refinement region decoded here: one whose
// reference is the page (jbig2dec takes the whole page from its corner), or
// the result of an intermediate generic region or refinement (which jbig2dec
// does not keep for it).
bool HasOwnRefinements(const std::vector<jbig2::Segment>& segments) {
    std::vector<std::uint32_t> intermediates;
    for (const auto& s : segments) {
        if (s.type == kIntermediateGeneric || s.type == kIntermediateRefinement)
            intermediates.push_back(s.number);
        if (!IsRefinement(s.type))
            continue;
        if (s.type != kIntermediateRefinement && s.referred == 0)
            return true;
        for (std::uint32_t n : s.referred_numbers)
            if (std::find(intermediates.begin(), intermediates.end(), n) != intermediates.end())
                return true;
    }
    return false;
}

bool IsText(int type) {
    return type == jbig2::kSymbolDictionary || type == jbig2::kIntermediateTextRegion ||
           type == jbig2::kImmediateTextRegion || type == jbig2::kImmediateLosslessTextRegion;
}

bool HasText(const std::vector<jbig2::Segment>& segments) {
    return std::any_of(segments.begin(), segments.end(),
                       [](const jbig2::Segment& s) { return IsText(s.type); });
}

// `data` without its symbol dictionaries and tables, which are decoded here.
std::vector<std::uint8_t> WithoutDictionaries(std::span<const std::uint8_t> data,
                                              const std::vector<jbig2::Segment>& segments) {
    std::vector<std::uint8_t> out;
    for (const auto& s : segments) {
        if (s.type != jbig2::kSymbolDictionary && s.type != jbig2::kTables)
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(s.begin),
                       data.begin() + static_cast<std::ptrdiff_t>(s.end));
    }
    return out;
}

// Combines `region`, a region's own bitmap, into `page` at its place with its
// operator: whole bytes where the region starts on a byte of the page (a text
// region is often the whole page), else pixel by pixel.
void CombineAt(const jbig2::Bitmap& region, const jbig2::RegionPlacement& placement,
               jbig2::Bitmap& page) {
    if (placement.x >= page.width || placement.y >= page.height)
        return;
    const std::uint32_t width = std::min(region.width, page.width - placement.x);
    const std::uint32_t height = std::min(region.height, page.height - placement.y);
    auto combine = [op = placement.op](std::uint8_t p, std::uint8_t r) -> std::uint8_t {
        switch (op) {
        case 1: return p & r;
        case 2: return p ^ r;
        case 3: return static_cast<std::uint8_t>(~(p ^ r));
        case 4: return r;
        default: return p | r;
        }
    };
    for (std::uint32_t j = 0; j < height; ++j) {
        const std::uint8_t* src = region.data.data() + static_cast<std::size_t>(j) * region.stride;
        std::uint8_t* dst = page.data.data() +
                            static_cast<std::size_t>(placement.y + j) * page.stride;
        if (placement.x % 8 != 0) {
            for (std::uint32_t i = 0; i < width; ++i) {
                const auto bit = static_cast<std::uint8_t>(0x80 >> ((placement.x + i) & 7));
                std::uint8_t& byte = dst[(placement.x + i) >> 3];
                const std::uint8_t r = region.at(i, j) ? 0xFF : 0;
                byte = static_cast<std::uint8_t>((byte & ~bit) | (combine(byte, r) & bit));
            }
            continue;
        }
        dst += placement.x / 8;
        for (std::uint32_t k = 0; k < width / 8; ++k)
            dst[k] = combine(dst[k], src[k]);
        if (const std::uint32_t rest = width % 8; rest != 0) {
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
            std::uint8_t& byte = dst[width / 8];
            byte = static_cast<std::uint8_t>((byte & ~mask) | (combine(byte, src[width / 8]) & mask));
        }
    }
}

bool IsIntermediateRegion(int type) {
    return type == 4 || type == 20 || type == 36 || type == 40;
}

bool IsImmediateRegion(int type) {
    switch (type) {
    case 6: case 7: case 22: case 23: case 38: case 39: case 42: case 43:
        return true;
    default:
        return false;
    }
}

// The page decoded in runs: jbig2dec decodes the segments up to a
// refinement region of the page or a text region, which is decoded here on
// its result; the segments after it are decoded by new runs (with the page
// information, every pattern dictionary and intermediate region so far) on a
// white page. Symbol dictionaries and tables (`text` holds those of the
// globals) are decoded here alone. Regions combined with OR are drawn
// together and their black added; any other region is drawn alone, with OR
// on the white page, and combined here with its own operator. nullopt when
// the stream does not fit that (a page that starts black or has no height
// yet, a refinement decoded only by jbig2dec, a dictionary or text region
// damaged or beyond the limits): jbig2dec alone then.
std::optional<jbig2::Bitmap> DecodeInRuns(std::span<const std::uint8_t> data,
                                          const std::vector<jbig2::Segment>& segments,
                                          jbig2::TextDecoder& text, Jbig2Run& run,
                                          jbig2::WorkBudget& budget) {
    std::vector<std::uint8_t> kept;     // page information, pattern dictionaries, intermediate regions
    std::vector<std::uint8_t> pending;  // the next run's segments
    bool regions_pending = false;
    std::optional<jbig2::Bitmap> page;
    std::map<std::uint32_t, jbig2::Bitmap> results;  // of intermediate regions, by number
    auto add_run = [&] {
        jbig2::Bitmap drawn = run.Decode(pending);
        if (!page) {
            page = std::move(drawn);
        } else if (drawn.width == page->width && drawn.height == page->height) {
            for (std::size_t i = 0; i < page->data.size(); ++i)
                page->data[i] |= drawn.data[i];
        }
        pending = kept;
        regions_pending = false;
    };
    // A segment decoded here that fails: jbig2dec tries the whole stream,
    // unless the budget was spent; then the page is what the segments
    // before it draw, as far as the budget lets them.
    auto failed = [&]() -> std::optional<jbig2::Bitmap> {
        if (!budget.exhausted())
            return std::nullopt;
        if (regions_pending || !page)
            add_run();
        return page;
    };
    for (const auto& s : segments) {
        const auto bytes = data.subspan(s.begin, s.end - s.begin);
        const auto body = data.subspan(s.data_begin, s.end - s.data_begin);
        switch (s.type) {
        case jbig2::kSymbolDictionary:
            if (!text.AddSymbolDictionary(s, body))
                return failed();
            break;
        case jbig2::kTables:
            if (!text.AddTable(s, body))
                return failed();
            break;
        case jbig2::kIntermediateTextRegion:
        case jbig2::kImmediateTextRegion:
        case jbig2::kImmediateLosslessTextRegion: {
            std::optional<jbig2::Bitmap> region = text.DecodeTextRegion(s, body);
            if (!region)
                return failed();
            if (s.type == jbig2::kIntermediateTextRegion) {
                results[s.number] = std::move(*region);
                break;
            }
            if (regions_pending || !page)
                add_run();
            CombineAt(*region, *jbig2::ReadPlacement(body), *page);
            break;
        }
        case jbig2::kPageInformation: {
            constexpr std::size_t kFlags = 16;
            constexpr std::uint8_t kDefaultBlack = 4;
            if (body.size() <= kFlags || (body[kFlags] & kDefaultBlack) ||
                (body[4] == 0xFF && body[5] == 0xFF && body[6] == 0xFF && body[7] == 0xFF))
                return std::nullopt;
            [[fallthrough]];
        }
        case jbig2::kPatternDictionary:
            kept.insert(kept.end(), bytes.begin(), bytes.end());
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            break;
        case kIntermediateGeneric: {
            // Drawn alone by jbig2dec, as an immediate region on a page of its size.
            const auto placement = jbig2::ReadPlacement(body);
            if (!placement)
                return failed();
            std::vector<std::uint8_t> alone = jbig2::WhitePageSegment(placement->width,
                                                                      placement->height);
            const auto region = jbig2::AsImmediateAtOrigin(bytes, s);
            alone.insert(alone.end(), region.begin(), region.end());
            results[s.number] = run.Decode(alone);
            break;
        }
        case kIntermediateRefinement:
        case jbig2::kImmediateRefinement:
        case jbig2::kImmediateLosslessRefinement: {
            // The reference: the first referred intermediate result (used once).
            auto reference = results.end();
            for (std::uint32_t n : s.referred_numbers) {
                if ((reference = results.find(n)) != results.end())
                    break;
            }
            if (reference != results.end()) {
                std::optional<jbig2::Bitmap> refined =
                    jbig2::RefineBitmap(body, reference->second, budget);
                results.erase(reference);
                if (!refined)
                    return failed();
                if (s.type == kIntermediateRefinement) {
                    results[s.number] = std::move(*refined);
                    break;
                }
                if (regions_pending || !page)
                    add_run();
                CombineAt(*refined, *jbig2::ReadPlacement(body), *page);
                break;
            }
            if (s.type == kIntermediateRefinement) {
                pending.insert(pending.end(), bytes.begin(), bytes.end());
                regions_pending = true;
                break;
            }
            if (s.referred == 0) {
                if (regions_pending || !page)
                    add_run();
                if (!jbig2::RefinePageRegion(body, *page, budget))
                    return failed();
                break;
            }
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            regions_pending = true;
            break;
        }
        default: {
            if (IsIntermediateRegion(s.type))
                kept.insert(kept.end(), bytes.begin(), bytes.end());
            const auto placement = jbig2::ReadPlacement(body);
            if (page && IsImmediateRegion(s.type) && placement && placement->op != 0) {
                if (regions_pending)
                    add_run();
                // Drawn alone with OR, then combined here.
                std::vector<std::uint8_t> alone = kept;
                const std::size_t op_at = alone.size() + (s.data_begin - s.begin) + 16;
                alone.insert(alone.end(), bytes.begin(), bytes.end());
                alone[op_at] &= 0xF8;
                jbig2::CombineRegion(run.Decode(alone), *placement, *page);
                break;
            }
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            regions_pending = true;
            break;
        }
        }
    }
    if (regions_pending || !page)
        add_run();
    return page;
}

}  // namespace

namespace {

// Rows of the page below those the image reads that are still decoded: a
// refinement of the page reads its reference up to 128 rows below the pixel
// it decodes.
constexpr std::uint64_t kRowsBelowImage = 128;
// The pixels an image of unknown size is taken to show, at most.
constexpr std::uint64_t kUnknownImagePixels = std::uint64_t{1} << 27;

// The first page information segment of `data`, if any.
std::optional<jbig2::Segment> PageInformation(std::span<const std::uint8_t> data) {
    for (const jbig2::Segment& s : jbig2::ScanSegments(data)) {
        if (s.type == jbig2::kPageInformation && s.end - s.data_begin >= 8)
            return s;
    }
    return std::nullopt;
}

// `data` with a page no taller than the rows that give the `wanted` bytes the
// image reads (and kRowsBelowImage more): the rows below are never shown,
// and a damaged page header may claim millions. A page of unknown height
// (striped) stays as it is: it grows only as its stripes are decoded.
std::vector<std::uint8_t> WithPageClipped(const std::vector<std::uint8_t>& data,
                                          std::size_t wanted) {
    std::vector<std::uint8_t> out = data;
    const auto info = PageInformation(data);
    if (wanted == 0 || !info)
        return out;
    const std::uint32_t width = Be32(data, info->data_begin);
    const std::uint32_t height = Be32(data, info->data_begin + 4);
    if (width == 0 || height == 0xFFFFFFFF)
        return out;
    const std::uint64_t stride = jbig2::Bitmap::StrideOf(width);
    const std::uint64_t rows = (wanted + stride - 1) / stride + kRowsBelowImage;
    if (height <= rows)
        return out;
    for (int k = 0; k < 4; ++k)
        out[info->data_begin + 4 + k] = static_cast<std::uint8_t>(rows >> (24 - 8 * k));
    return out;
}

// The work an image may take: the allowance and so much for each pixel it
// shows (`wanted` bytes of one bit a pixel; when unknown, its page, up to a
// limit).
std::uint64_t WorkLimit(std::span<const std::uint8_t> data, std::size_t wanted) {
    std::uint64_t pixels = jbig2::SaturatingProduct(wanted, 8);
    if (wanted == 0) {
        pixels = kUnknownImagePixels;
        if (const auto info = PageInformation(data)) {
            pixels = std::min(pixels, jbig2::SaturatingProduct(Be32(data, info->data_begin),
                                                               Be32(data, info->data_begin + 4)));
        }
    }
    pixels = std::min<std::uint64_t>(pixels, std::uint64_t{kMaxDecodedImageBytes} * 8);
    return jbig2::kWorkAllowance + pixels * jbig2::kWorkPerImagePixel;
}

}  // namespace

std::vector<std::uint8_t> DecodeJbig2(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms, std::size_t wanted) {
    const CosObject globals_stream = parms.get("JBIG2Globals");
    if (!globals_stream.isStream())
        return DecodeJbig2Data(data, nullptr, wanted);
    const std::vector<std::uint8_t> globals = globals_stream.decodedData();
    return DecodeJbig2Data(data, &globals, wanted);
}

std::vector<std::uint8_t> DecodeJbig2Data(const std::vector<std::uint8_t>& stream,
                                          const std::vector<std::uint8_t>* globals_data,
                                          std::size_t wanted, Jbig2Work* work) {
    const std::vector<std::uint8_t> data = WithPageClipped(stream, wanted);
    jbig2::WorkBudget budget(WorkLimit(data, wanted));
    struct Account {  // the work taken, however decoding ends
        const jbig2::WorkBudget& budget;
        Jbig2Work* work;
        ~Account() {
            if (work != nullptr)
                *work = {budget.used(), budget.limit(), budget.exhausted()};
        }
    } account{budget, work};
    static const std::vector<std::uint8_t> kNoGlobals;
    const std::vector<std::uint8_t>& globals = globals_data != nullptr ? *globals_data : kNoGlobals;
    Jbig2Run run(globals_data, budget);

    std::optional<jbig2::Bitmap> page;
    const auto segments = jbig2::ParseSegments(data);
    const auto global_segments =
        globals_data != nullptr ? jbig2::ParseSegments(globals)
                                : std::optional<std::vector<jbig2::Segment>>(std::in_place);
    if (segments && global_segments &&
        (HasOwnRefinements(*segments) || HasText(*segments) || HasText(*global_segments))) {
        // Symbol dictionaries, tables and text regions decoded here, the
        // global ones first; jbig2dec decodes the rest.
        jbig2::TextDecoder text(budget);
        bool globals_read = true;
        for (const auto& s : *global_segments) {
            const auto body = std::span<const std::uint8_t>(globals).subspan(
                s.data_begin, s.end - s.data_begin);
            if ((s.type == jbig2::kSymbolDictionary && !text.AddSymbolDictionary(s, body)) ||
                (s.type == jbig2::kTables && !text.AddTable(s, body)))
                globals_read = false;
        }
        const std::vector<std::uint8_t> other_globals =
            WithoutDictionaries(globals, *global_segments);
        Jbig2Run own_run(other_globals.empty() ? nullptr : &other_globals, budget);
        if (globals_read)
            page = DecodeInRuns(data, *segments, text, own_run, budget);
        if (page)
            own_run.Report();
    }
    if (!page) {
        page = run.Decode(data);
        run.Report();
    }

    std::vector<std::uint8_t> out;
    out.reserve(page->data.size());
    // JBIG2 has 1 for black; the filter's output, like DeviceGray, 0.
    for (std::uint8_t byte : page->data)
        out.push_back(static_cast<std::uint8_t>(~byte));
    return out;
}

}  // namespace orvel::pdf::detail
