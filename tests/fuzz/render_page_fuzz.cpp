// Drawing a PDF's first pages into small bitmaps: Type3 glyphs, patterns,
// soft masks, images and shadings through the renderer, whatever the file
// holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"

namespace {

using namespace orvel::pdf;

// Pages drawn of one input, and their resolution: small bitmaps reach every
// drawing path as well as large ones, and many inputs a second.
constexpr int kMaxPages = 2;
constexpr double kDpi = 36;
// A page larger than this (a huge media box) is drawn through a smaller
// matrix rather than allocated.
constexpr std::size_t kMaxBitmapPixels = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance instance;
    instance.clearWarnings();
    try {
        auto doc = Document::OpenMemory(std::string(reinterpret_cast<const char*>(data), size),
                                        "fuzz input");
        RenderOptions options;
        options.annotations = true;  // as the page images and the preview draw pages
        options.reduced_jpeg_decoding = true;  // as the page images draw pages
        PageRenderer renderer(*doc, options);
        const int pages = std::min(doc->pageCount(), kMaxPages);
        for (int i = 0; i < pages; ++i) {
            try {
                const Page page = doc->page(i);
                double dpi = kDpi;
                RenderLayout layout = MeasurePage(page, PageDeviceMatrix(page, dpi));
                for (int shrink = 0; shrink < 16 && layout.bytes() > 3 * kMaxBitmapPixels;
                     ++shrink) {
                    dpi /= 4;
                    layout = MeasurePage(page, PageDeviceMatrix(page, dpi));
                }
                if (layout.empty() || layout.bytes() > 3 * kMaxBitmapPixels)
                    continue;
                std::vector<std::uint8_t> pixels(layout.bytes(), 255);
                (void)renderer.Render(page, PageDeviceMatrix(page, dpi),
                                      layout.target(pixels.data()));
            } catch (const Error&) {
            }
        }
    } catch (const Error&) {
    }
    return 0;
}
