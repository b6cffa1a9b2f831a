// The whole conversion of a file's first page to a Word document: reading,
// the page model, layout and the writer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/pdf_document.h"
#include "model/conversion_options.h"
#include "platform/pdf/instance.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the input and output files, removed at exit.
struct WorkFolder {
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "orvel-fuzz-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            path = made;
    }
    ~WorkFolder() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    fs::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WorkFolder folder;
    static orvel::pdf::Instance instance;
    if (folder.path.empty())
        return 0;
    instance.clearWarnings();
    const fs::path in = folder.path / "in.pdf";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orvel::engine::PDFDocument doc;
    // Never the OCR engine: it is another program, and image-like pages would start it.
    orvel::model::ConversionOptions options;
    options.ocr = orvel::model::OcrMode::kNever;
    doc.SetConversionOptions(options);
    if (doc.Open(in) && doc.GetPageCount() > 0)
        (void)doc.ConvertToDoc(folder.path / "out.doc", 0);
    return 0;
}
