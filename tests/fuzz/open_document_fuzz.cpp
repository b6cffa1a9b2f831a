// Opening a PDF and interpreting every page's content, with the images'
// samples decoded: what the reading layer does to any file it is given.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"

namespace {

using namespace orvel::pdf;

// Pages interpreted of one input: enough to reach every kind of page object.
constexpr int kMaxPages = 8;

void DecodeImages(const ElementList& list) {
    for (const auto& e : list) {
        if (!e)
            continue;
        if (e->kind() == ElementKind::kImage) {
            try {
                (void)static_cast<const ImageElement&>(*e).samples();
            } catch (const Error&) {
            }
        } else if (e->kind() == ElementKind::kForm) {
            DecodeImages(static_cast<const FormElement&>(*e).content);
        } else if (e->kind() == ElementKind::kContainer) {
            DecodeImages(static_cast<const ContainerElement&>(*e).content);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance instance;
    instance.clearWarnings();
    try {
        auto doc = Document::OpenMemory(std::string(reinterpret_cast<const char*>(data), size),
                                        "fuzz input");
        const int pages = std::min(doc->pageCount(), kMaxPages);
        for (int i = 0; i < pages; ++i) {
            try {
                InterpretReport report;
                InterpreterOptions options;
                options.report = &report;
                DecodeImages(InterpretPage(doc->page(i), options));
            } catch (const Error&) {
            }
        }
    } catch (const Error&) {
    }
    return 0;
}
