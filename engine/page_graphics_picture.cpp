// The page's graphics without its text: the page is interpreted, its text elements are taken
// out (also inside forms, marked-content containers and groups), what is left is written into
// a page of a new in-memory document with the same boxes and drawn there.
#include "engine/page_graphics_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/objects/image_record.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/pdf/content_writer.h"
#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/page_edit.h"
#include "platform/pdf/render/page_render.h"

namespace orvel::engine {

namespace {

// Removes the text elements of the list and of every list nested in it.
void RemoveText(pdf::ElementList& elements) {
    std::erase_if(elements, [](const std::shared_ptr<pdf::Element>& e) {
        return e == nullptr || e->kind() == pdf::ElementKind::kText;
    });
    for (const auto& e : elements) {
        switch (e->kind()) {
            case pdf::ElementKind::kForm:
                RemoveText(static_cast<pdf::FormElement&>(*e).content);
                break;
            case pdf::ElementKind::kContainer:
                RemoveText(static_cast<pdf::ContainerElement&>(*e).content);
                break;
            case pdf::ElementKind::kGroup:
                RemoveText(static_cast<pdf::GroupElement&>(*e).content);
                break;
            default:
                break;
        }
    }
}

// The RGB rows (top row first, R G B) as a 24-bit picture (bottom row first, B G R).
image::Image ToPicture(const std::vector<std::uint8_t>& pixels, const pdf::RenderLayout& layout) {
    image::Image picture(layout.width, layout.height, 24);
    for (int y = 0; y < layout.height; ++y) {
        const std::uint8_t* from = pixels.data() + static_cast<std::size_t>(y) * layout.stride;
        std::uint8_t* to = picture.Row(layout.height - 1 - y);
        for (int x = 0; x < layout.width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return picture;
}

}  // namespace

std::optional<PagePicture> WritePageGraphicsPicture(const pdf::Document& document, int page_index,
                                                    int dpi, const std::filesystem::path& file) {
    try {
        const pdf::Page source = document.page(page_index);
        const pdf::FixedMatrix device = pdf::PageDeviceMatrix(source, dpi);
        const pdf::RenderLayout layout = pdf::MeasurePage(source, device, pdf::RenderColour::kRGB);
        if (layout.empty())
            return std::nullopt;

        pdf::ElementList content = pdf::InterpretPage(source);
        RemoveText(content);
        // The copy's media box is the source's crop box, so that user space and the device
        // matrix stay those of the source page.
        auto copy = pdf::Document::New("page graphics");
        const pdf::Page target = pdf::CreatePage(*copy, -1, source.cropBox(), source.rotation());
        pdf::ContentWriter writer(*copy, pdf::ContentWriter::Options{.rewrite_forms = true});
        writer.addAll(content);
        writer.writeToPage(target);

        std::vector<std::uint8_t> pixels(layout.bytes(), 255);
        pdf::PageRenderer renderer(*copy);
        renderer.Render(copy->page(0), device, layout.target(pixels.data()));
        const std::vector<std::uint8_t> png =
            image::Encode(ToPicture(pixels, layout), image::Format::kPng);
        if (png.empty() || !model::WriteBytesToFile(file, png.data(), static_cast<int>(png.size())))
            return std::nullopt;
        return PagePicture{layout.width, layout.height};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace orvel::engine
