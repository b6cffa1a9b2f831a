// The conversion driver: a whole PDF (or one page) into one of the paged writers, with
// page progress, cancel from the progress callback, and the automatic OCR redo of
// documents that look scanned.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "engine/conversion_driver.h"

#include "engine/page_emit.h"
#include "engine/pdf_document.h"
#include "layout/page_passes.h"
#include "layout/regions_flow.h"
#include "model/fonts/font_enumerator.h"
#include "model/objects/object_domain.h"

namespace orvel::engine {

using model::tRect;

namespace {

constexpr char kCreator[] = "Orvel PDF Creator Pro 6.3.0.467";

}  // namespace

void ConversionDriver::WritePageObjects(writers::MSWordWriter* writer,
                                        model::PDFObjectDomain* domain, bool as_text_box,
                                        bool as_frame, const tRect* area) {
    model::PDFDocumentState& state = document_.State();
    EmitContext context;
    context.mode = state.output_mode;
    context.page_scale = state.page_scale;
    context.sheet_offset = sheet_offset_;
    context.statistics = &state.statistics;
    engine::WritePageObjects(writer, domain, as_text_box, as_frame, area, context);
}

bool ConversionDriver::ConvertDocument(writers::MSWordWriter* writer,
                                       const std::filesystem::path& out_path, int page) {
    PDFDocument& doc = document_;
    const int page_count = doc.GetPageCount();
    sheet_offset_ = 0;
    within_vertex_limit_ = true;
    text_blocks_ = 0;
    // Every counter, the scanned-document test's page counts among them, covers this
    // conversion only.
    doc.ResetStatistics();
    if (writer == nullptr || !doc.IsOpen() || page_count <= 0) {
        doc.SetLastError(!doc.IsOpen() ? "no document is open" : "the document has no pages");
        doc.Count("nothing to convert");
        return false;
    }
    int first = 0;
    int last = page_count - 1;
    if (page != -1) {
        if (page < 0 || page >= page_count) {
            doc.SetLastError("the document has no page " + std::to_string(page + 1));
            doc.Count("page out of range");
            return false;
        }
        first = last = page;
    }
    const PDFConversionOptions& options = doc.GetOptions();
    const bool xls = doc.GetOutputMode() == model::kOutputXls;
    if (options.ocr_mode == kOcrAlways && !xls)
        return doc.RunOcrEngine(out_path, page, false);

    const int n = last - first + 1;
    if (!writer->Open(out_path)) {
        doc.Count("output not created");
        return false;
    }
    if (options.import_text)
        model::InstalledFonts().ScanInstalledFonts();
    if (const std::string* v = doc.GetInfo("Title"))
        writer->SetTitle(*v);
    if (const std::string* v = doc.GetInfo("Subject"))
        writer->SetSubject(*v);
    if (const std::string* v = doc.GetInfo("Author"))
        writer->SetAuthor(*v);
    if (const std::string* v = doc.GetInfo("Keywords"))
        writer->SetKeywords(*v);
    writer->SetCreator(kCreator);

    if (!doc.ReportProgress(0, n, 0)) {
        writer->Close();
        doc.SetLastError("stopped");
        return false;
    }
    const bool single_sheet = xls && doc.IsSingleWorksheet();
    bool page_begun = false;
    for (int i = first; i <= last; ++i) {
        int width = 0;
        int height = 0;
        tRect margins = kDefaultMargins;
        const bool loaded = doc.LoadPage(i, &width, &height, &kDefaultMargins, &margins);
        if (!loaded) {
            margins = kDefaultMargins;
            doc.Count("page written empty");
        }
        if (width > 0 && height > 0) {
            if (!single_sheet || !page_begun) {
                writer->BeginPage(width, height, margins.left, margins.top, margins.right,
                                  margins.bottom);
                page_begun = true;
            }
            if (loaded) {
                int simple = 0;
                const int all = layout::CountSubDomains(doc.GetPageDomain(), &simple);
                text_blocks_ += all;
                doc.Count("sub-domains", all);
                doc.Count("simple text blocks", simple);
                doc.Count("other sub-domains", all - simple);
                const tRect area{margins.left, margins.top, width - margins.right,
                                 height - margins.bottom};
                WritePageObjects(writer, &doc.GetPageDomain(), false, false, &area);
            }
            if (!single_sheet || i == last)
                writer->EndPage(i == last);
            if (single_sheet)
                sheet_offset_ += height;
        }
        if (i == last) {
            within_vertex_limit_ = writer->IsWithinVertexLimit();
            if (!within_vertex_limit_)
                doc.Count("vertex limit exceeded");
            writer->Close();
        }
        if (!doc.ReportProgress(i - first + 1, n, 0)) {
            writer->Close();
            doc.SetLastError("stopped");
            return false;
        }
    }

    // A document that looks scanned is converted again through the OCR engine, which
    // replaces the output only with a complete document of its own.
    if (options.ocr_mode == kOcrAutomatic && !xls && doc.LooksScanned(n)) {
        const bool grey = doc.LooksGrayScanned(n);
        doc.Count("OCR retry");
        doc.RunOcrEngine(out_path, page, grey);
    }
    return true;
}

// The writers say why the output could not be made (or written at Close) in their last
// error, which stays empty when all went well.
bool ConversionDriver::FinishConversion(bool converted, const std::string& writer_error) {
    // A reason of the driver's own comes first: the writer may not have been opened and
    // still hold the reason of an earlier conversion.
    if (document_.GetLastError().empty())
        document_.SetLastError(!writer_error.empty() ? writer_error
                               : converted           ? std::string()
                                                     : "the document could not be converted");
    return converted && writer_error.empty();
}

template <class Writer>
bool ConversionDriver::ConvertWith(Writer& writer, model::PDFOutputMode mode,
                                   const std::filesystem::path& out_path, int page) {
    document_.SetOutputMode(mode);
    document_.SetLastError(std::string());
    const bool converted = ConvertDocument(&writer, out_path, page);
    return FinishConversion(converted, writer.LastError());
}

bool ConversionDriver::ConvertToDoc(const std::filesystem::path& out_path, int page) {
    return ConvertWith(doc_writer_, model::kOutputDoc, out_path, page);
}

bool ConversionDriver::ConvertToRtf(const std::filesystem::path& out_path, int page) {
    return ConvertWith(rtf_writer_, model::kOutputRtf, out_path, page);
}

bool ConversionDriver::ConvertToXls(const std::filesystem::path& out_path, int page) {
    return ConvertWith(excel_writer_, model::kOutputXls, out_path, page);
}

}  // namespace orvel::engine
