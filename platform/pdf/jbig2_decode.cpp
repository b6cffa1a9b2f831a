// JBIG2Decode through jbig2dec, with the JBIG2Globals stream as the global
// context. Memory is taken through an allocator that enforces a limit, since
// a damaged page header can ask for an enormous bitmap.
#include <cstdlib>
#include <cstring>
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

namespace orvel::pdf::detail {

namespace {

struct LimitedAllocator {
    Jbig2Allocator base;  // first, so the library's pointer converts back
    std::size_t used = 0;
};

constexpr std::size_t kHeader = 16;  // keeps the block's size, and alignment

void* Alloc(Jbig2Allocator* a, size_t size) {
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    if (size > kMaxDecodedImageBytes || self->used + size > kMaxDecodedImageBytes)
        return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &size, sizeof size);
    self->used += size;
    return p + kHeader;
}

void Free(Jbig2Allocator* a, void* q) {
    if (q == nullptr)
        return;
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    std::size_t size;
    std::memcpy(&size, p, sizeof size);
    self->used -= size;
    std::free(p);
}

void* Realloc(Jbig2Allocator* a, void* q, size_t size) {
    if (q == nullptr)
        return Alloc(a, size);
    auto* self = reinterpret_cast<LimitedAllocator*>(a);
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    std::size_t old;
    std::memcpy(&old, p, sizeof old);
    if (size > kMaxDecodedImageBytes || self->used - old + size > kMaxDecodedImageBytes) {
        return nullptr;
    }
    auto* n = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
    if (n == nullptr)
        return nullptr;
    std::memcpy(n, &size, sizeof size);
    self->used = self->used - old + size;
    return n + kHeader;
}

struct Messages {
    std::string fatal;
};

void OnMessage(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    auto* m = static_cast<Messages*>(data);
    if (severity == JBIG2_SEVERITY_FATAL && m->fatal.empty() && msg != nullptr)
        m->fatal = msg;
}

// One run of jbig2dec over the global segments and `data`: the page it
// puts out.
class Jbig2Run {
public:
    explicit Jbig2Run(const std::vector<std::uint8_t>* globals) : globals_(globals) {
        allocator_.base = {Alloc, Free, Realloc};
    }

    jbig2::Bitmap Decode(std::span<const std::uint8_t> data) {
        Jbig2GlobalCtx* globals = nullptr;
        if (globals_ != nullptr) {
            Jbig2Ctx* gctx = jbig2_ctx_new(&allocator_.base, JBIG2_OPTIONS_EMBEDDED, nullptr,
                                           OnMessage, &messages_);
            if (gctx == nullptr)
                throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: out of memory");
            if (jbig2_data_in(gctx, globals_->data(), globals_->size()) < 0) {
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
        if (jbig2_data_in(ctx, data.data(), data.size()) < 0)
            damaged_ = true;
        jbig2_complete_page(ctx);  // a page without end-of-page segment
        Jbig2Image* page = jbig2_page_out(ctx);
        if (page == nullptr) {
            throw Error(ErrorCode::kStreamDecode,
                        "JBIG2Decode: no page" +
                            (messages_.fatal.empty() ? "" : ": " + messages_.fatal));
        }
        jbig2::Bitmap out{page->width, page->height, (page->width + 7) / 8, {}};
        if (out.stride <= page->stride) {
            out.data.reserve(static_cast<std::size_t>(out.stride) * page->height);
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

    // Warns once when some segment could not be read.
    void Report() const {
        if (!damaged_)
            return;
        if (Instance* instance = Instance::Current())
            instance->addWarning("JBIG2Decode: " + messages_.fatal +
                                 "; the page kept as far as it was decoded");
    }

private:
    const std::vector<std::uint8_t>* globals_;
    LimitedAllocator allocator_;
    Messages messages_;
    bool damaged_ = false;
};

// Whether the page holds a refinement region whose reference is the page:
// those are decoded here, the rest by jbig2dec around them.
bool RefinesThePage(const std::vector<jbig2::Segment>& segments) {
    for (const auto& s : segments) {
        if ((s.type == jbig2::kImmediateRefinement ||
             s.type == jbig2::kImmediateLosslessRefinement) &&
            s.referred == 0)
            return true;
    }
    return false;
}

// The page decoded in runs: jbig2dec decodes the segments up to a
// refinement region of the page, which is decoded here on its result; the
// segments after it are decoded by a new run (with the page information and
// every dictionary so far) on a white page, whose black is added. nullopt
// when the stream does not fit that (a page that starts black or has no
// height yet, a refinement decoded only by jbig2dec): jbig2dec alone then.
std::optional<jbig2::Bitmap> DecodeInRuns(std::span<const std::uint8_t> data,
                                          const std::vector<jbig2::Segment>& segments,
                                          Jbig2Run& run) {
    std::vector<std::uint8_t> kept;     // page information and dictionaries
    std::vector<std::uint8_t> pending;  // the next run's segments
    bool regions_pending = false;
    std::optional<jbig2::Bitmap> page;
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
    for (const auto& s : segments) {
        const auto bytes = data.subspan(s.begin, s.end - s.begin);
        const auto body = data.subspan(s.data_begin, s.end - s.data_begin);
        switch (s.type) {
        case jbig2::kPageInformation: {
            constexpr std::size_t kFlags = 16;
            constexpr std::uint8_t kDefaultBlack = 4;
            if (body.size() <= kFlags || (body[kFlags] & kDefaultBlack) ||
                (body[4] == 0xFF && body[5] == 0xFF && body[6] == 0xFF && body[7] == 0xFF))
                return std::nullopt;
            [[fallthrough]];
        }
        case jbig2::kSymbolDictionary:
        case jbig2::kPatternDictionary:
        case jbig2::kTables:
            kept.insert(kept.end(), bytes.begin(), bytes.end());
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            break;
        case jbig2::kImmediateRefinement:
        case jbig2::kImmediateLosslessRefinement:
            if (s.referred == 0) {
                if (regions_pending || !page)
                    add_run();
                if (!jbig2::RefinePageRegion(body, *page))
                    return std::nullopt;
                break;
            }
            [[fallthrough]];
        default:
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            regions_pending = true;
            break;
        }
    }
    if (regions_pending || !page)
        add_run();
    return page;
}

}  // namespace

std::vector<std::uint8_t> DecodeJbig2(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms) {
    std::vector<std::uint8_t> globals;
    const CosObject globals_stream = parms.get("JBIG2Globals");
    if (globals_stream.isStream())
        globals = globals_stream.decodedData();
    Jbig2Run run(globals_stream.isStream() ? &globals : nullptr);

    std::optional<jbig2::Bitmap> page;
    const auto segments = jbig2::ParseSegments(data);
    if (segments && RefinesThePage(*segments))
        page = DecodeInRuns(data, *segments, run);
    if (!page)
        page = run.Decode(data);
    run.Report();

    std::vector<std::uint8_t> out;
    out.reserve(page->data.size());
    // JBIG2 has 1 for black; the filter's output, like DeviceGray, 0.
    for (std::uint8_t byte : page->data)
        out.push_back(static_cast<std::uint8_t>(~byte));
    return out;
}

}  // namespace orvel::pdf::detail
