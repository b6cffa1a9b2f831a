// The HTML export of a document (HtmlExport, behind PDFDocument::SaveAsHtml), and the
// pieces of it that tests and tools reach without a document.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace orvel::writers {
class HTMLWriter;
}

namespace orvel::model {
class PDFDocumentState;
}

namespace orvel::engine {

class PDFDocument;
struct PageModel;

// Writes a document as HTML through the writer: see PDFDocument::SaveAsHtml.
class HtmlExport {
public:
    HtmlExport(PDFDocument& document, writers::HTMLWriter& html)
        : document_(document), html_(html) {}
    bool Save(const std::filesystem::path& out_path, int page, bool file_per_page,
              bool page_graphics_as_image);

private:
    // What every page body of one export shares: the folder of the picture files, the
    // pictures written so far, whether page graphics become one picture, and how the
    // drawing of that picture runs on the thread that holds the PDF layer.
    struct PageBody {
        const std::string& folder;
        std::map<int, std::string>& written;
        bool page_graphics_as_image = false;
        std::function<void(const std::function<void()>& work)> draw;
    };
    void WriteHead();
    void WritePageBody(PageModel& page, model::PDFDocumentState& state, int index, int width,
                       int height, int offset, const PageBody& body);

    PDFDocument& document_;
    writers::HTMLWriter& html_;
};

// The file of the k-th page of a one-file-per-page export (k from 0): the output path itself
// for k 0, else the path with k inserted before the last '.' of its file name, or appended
// when the file name has none ("out.html" -> "out2.html", "out" -> "out2").
std::filesystem::path HtmlPageFileName(const std::filesystem::path& out_path, int k);

}  // namespace orvel::engine
