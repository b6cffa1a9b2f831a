// The page builder's walk of one page: the page geometry, then the content and the
// annotations into the page model. The walk's parts live beside it: content_walk.cpp,
// shading.cpp, text_import.cpp, clip_import.cpp, annotations.cpp, form_fields.cpp.
#include "engine/page_builder.h"

#include <exception>

#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/interpreter.h"

namespace orvel::engine {

void PageModel::Clear() {
    domain.RemoveAll();
    clips = model::PDFClipList();
    clip_count = 0;
    clip_work_over_limit = false;
}

PageBuilder::PageBuilder(const PageSources& sources, PageModel& page)
    : doc_(sources.pdf),
      font_cache_(sources.font_cache),
      state_(*sources.state),
      fonts_(*sources.fonts),
      options_(*sources.options),
      page_(page),
      meanwhile_(sources.meanwhile),
      defer_text_(sources.defer_text),
      encode_images_later_(sources.encode_images_later),
      maker_(state_.output_mode, state_.statistics) {}

void PageBuilder::Meanwhile() {
    // Between every two elements: the caller makes a turn without work cheap, and the
    // writer it hands pages to waits for it.
    if (meanwhile_ != nullptr)
        (*meanwhile_)();
}

bool PageBuilder::Walk(const pdf::Page& page, const FixedMatrix& rotation, int* width_twips,
                       int* height_twips) {
    try {
        const pdf::FixedRect box = options_.use_media_box ? page.mediaBox() : page.cropBox();
        const FixedMatrix flip{pdf::kFixedOne, 0, 0, -pdf::kFixedOne, 0, 0};
        page_.matrix =
            pdf::FixedMatrixConcat(rotation, pdf::FixedMatrixConcat(flip, page.flippedMatrix()));
        page_.box = pdf::FixedMatrixTransformRect(page_.matrix, box);
        state_.page_matrix =
            FixedMatrix{pdf::kFixedOne, 0, 0, -pdf::kFixedOne, -page_.box.left, page_.box.top};
    } catch (const std::exception&) {
        Count("page boxes unreadable");
        return false;
    }
    const double width = pdf::FixedToDouble(page_.box.right - page_.box.left) * 20.0;
    const double height = pdf::FixedToDouble(page_.box.top - page_.box.bottom) * 20.0;
    state_.page_scale = model::PageScaleForBox(width, height);
    if (state_.page_scale != 1.0) {
        Count("page scaled down");
    }
    const int w = static_cast<int>(width * state_.page_scale);
    const int h = static_cast<int>(height * state_.page_scale);
    if (width_twips)
        *width_twips = w;
    if (height_twips)
        *height_twips = h;
    const model::tRect area{0, 0, w, h};
    page_.domain.SetPageGeometry(&area, w, h, state_.page_scale);

    pdf::ElementList content;
    try {
        pdf::InterpreterOptions options;
        options.fonts = font_cache_;
        if (meanwhile_ != nullptr)
            options.meanwhile = *meanwhile_;
        content = pdf::InterpretPage(page, options);
    } catch (const std::exception&) {
        Count("no page content");
        return false;
    }
    try {
        WalkState walk;
        walk.matrix = page_.matrix;
        ImportContent(content, walk);
    } catch (const std::exception&) {
        Count("content walk failed");
        return false;
    }
    // The annotations' own text is made at once; the page's deferred text waits until an
    // annotation adds objects to the page (see ProcessAnnotations).
    defer_text_ = false;
    try {
        ImportPageExtras(page, w, h);
    } catch (const std::exception&) {
        Count("page extras failed");
        return false;
    }
    return true;
}

}  // namespace orvel::engine
