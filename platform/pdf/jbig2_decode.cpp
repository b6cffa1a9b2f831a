// JBIG2Decode through jbig2dec, with the JBIG2Globals stream as the global
// context. Memory is taken through an allocator that enforces a limit, since
// a damaged page header can ask for an enormous bitmap.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// Before jbig2.h, whose macros upset the standard headers it pulls in.
#include "platform/pdf/instance.h"

extern "C" {
#include <jbig2.h>
}

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"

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

}  // namespace

std::vector<std::uint8_t> DecodeJbig2(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms) {
    LimitedAllocator allocator;
    allocator.base = {Alloc, Free, Realloc};
    Messages messages;

    Jbig2GlobalCtx* globals = nullptr;
    CosObject globals_stream = parms.get("JBIG2Globals");
    if (globals_stream.isStream()) {
        std::vector<std::uint8_t> gdata = globals_stream.decodedData();
        Jbig2Ctx* gctx =
            jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, OnMessage, &messages);
        if (gctx == nullptr)
            throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: out of memory");
        if (jbig2_data_in(gctx, gdata.data(), gdata.size()) < 0) {
            jbig2_ctx_free(gctx);
            throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: bad globals: " + messages.fatal);
        }
        globals = jbig2_make_global_ctx(gctx);
    }
    struct GlobalsFree {
        void operator()(Jbig2GlobalCtx* g) const { jbig2_global_ctx_free(g); }
    };
    std::unique_ptr<Jbig2GlobalCtx, GlobalsFree> globals_owner(globals);

    Jbig2Ctx* ctx =
        jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, globals, OnMessage, &messages);
    if (ctx == nullptr)
        throw Error(ErrorCode::kStreamDecode, "JBIG2Decode: out of memory");
    struct CtxFree {
        void operator()(Jbig2Ctx* c) const { jbig2_ctx_free(c); }
    };
    std::unique_ptr<Jbig2Ctx, CtxFree> ctx_owner(ctx);

    // A segment the decoder cannot read (refinement coding it takes for
    // damaged, a region cut short) ends the data, but the page keeps the
    // regions decoded before it, as other readers show them: the page is
    // taken whenever there is one.
    const bool damaged = jbig2_data_in(ctx, data.data(), data.size()) < 0;
    jbig2_complete_page(ctx);  // a page without end-of-page segment
    Jbig2Image* page = jbig2_page_out(ctx);
    if (page == nullptr) {
        throw Error(ErrorCode::kStreamDecode,
                    "JBIG2Decode: no page" + (messages.fatal.empty() ? "" : ": " + messages.fatal));
    }
    if (damaged) {
        if (Instance* instance = Instance::Current())
            instance->addWarning("JBIG2Decode: " + messages.fatal +
                                 "; the page kept as far as it was decoded");
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(page->width) + 7) / 8;
    std::vector<std::uint8_t> out;
    if (row_bytes <= page->stride) {
        out.reserve(row_bytes * page->height);
        for (std::uint32_t y = 0; y < page->height; ++y) {
            const std::uint8_t* src = page->data + static_cast<std::size_t>(y) * page->stride;
            // JBIG2 has 1 for black; the filter's output, like DeviceGray, 0.
            for (std::size_t x = 0; x < row_bytes; ++x)
                out.push_back(static_cast<std::uint8_t>(~src[x]));
        }
    }
    jbig2_release_page(ctx, page);
    return out;
}

}  // namespace orvel::pdf::detail
