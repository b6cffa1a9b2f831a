// The graphics of one page (its paths, images and shadings, without the text) drawn into one
// PNG file, for HTML output that shows every page's graphics as one picture under the text.
//
//   if (auto picture = WritePageGraphicsPicture(*doc.GetPdf(), 0, 96, folder / "doc3.png"))
//       html.WriteImage(0, top, width, height, picture->pixel_width, picture->pixel_height, ...);
#pragma once

#include <filesystem>
#include <optional>

namespace orvel::pdf {
class Document;
}

namespace orvel::engine {

struct PagePicture {
    int pixel_width = 0;
    int pixel_height = 0;
};

// Draws the page's crop box at `dpi` on white, without its text, and writes it as a PNG file
// (through a temporary file renamed over `file`). nullopt when the page cannot be read or
// drawn, maps to less than one pixel, or the file cannot be written.
std::optional<PagePicture> WritePageGraphicsPicture(const pdf::Document& document, int page_index,
                                                    int dpi, const std::filesystem::path& file);

}  // namespace orvel::engine
