// The conversion driver: a whole PDF (or one page) into one of the paged writers, with
// page progress, cancel from the progress callback, and the automatic OCR redo of
// documents that look scanned.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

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

void PDFDocument::WritePageObjects(writers::MSWordWriter* writer, model::PDFObjectDomain* domain,
                                   bool as_text_box, bool as_frame, const tRect* area) {
    EmitContext context;
    context.mode = state_.output_mode;
    context.page_scale = state_.page_scale;
    context.sheet_offset = sheet_offset_;
    context.statistics = &state_.statistics;
    engine::WritePageObjects(writer, domain, as_text_box, as_frame, area, context);
}

bool PDFDocument::ConvertDocument(writers::MSWordWriter* writer,
                                  const std::filesystem::path& out_path, int page) {
    sheet_offset_ = 0;
    within_vertex_limit_ = true;
    text_blocks_ = 0;
    // Every counter, the scanned-document test's page counts among them, covers this
    // conversion only.
    ResetStatistics();
    if (writer == nullptr || doc_ == nullptr || page_count_ <= 0) {
        last_error_ = doc_ == nullptr ? "no document is open" : "the document has no pages";
        Count("nothing to convert");
        return false;
    }
    int first = 0;
    int last = page_count_ - 1;
    if (page != -1) {
        if (page < 0 || page >= page_count_) {
            last_error_ = "the document has no page " + std::to_string(page + 1);
            Count("page out of range");
            return false;
        }
        first = last = page;
    }
    const bool xls = state_.output_mode == model::kOutputXls;
    if (options_.ocr_mode == kOcrAlways && !xls)
        return RunOcrEngine(out_path, page, false);

    const int n = last - first + 1;
    if (!writer->Open(out_path)) {
        Count("output not created");
        return false;
    }
    if (options_.import_text)
        model::InstalledFonts().ScanInstalledFonts();
    if (const std::string* v = GetInfo("Title"))
        writer->SetTitle(*v);
    if (const std::string* v = GetInfo("Subject"))
        writer->SetSubject(*v);
    if (const std::string* v = GetInfo("Author"))
        writer->SetAuthor(*v);
    if (const std::string* v = GetInfo("Keywords"))
        writer->SetKeywords(*v);
    writer->SetCreator(kCreator);

    if (!ReportProgress(0, n, 0)) {
        writer->Close();
        last_error_ = "stopped";
        return false;
    }
    const bool single_sheet = xls && single_worksheet_;
    bool page_begun = false;
    for (int i = first; i <= last; ++i) {
        int width = 0;
        int height = 0;
        tRect margins = kDefaultMargins;
        const bool loaded = LoadPage(i, &width, &height, &kDefaultMargins, &margins);
        if (!loaded) {
            margins = kDefaultMargins;
            Count("page written empty");
        }
        if (width > 0 && height > 0) {
            if (!single_sheet || !page_begun) {
                writer->BeginPage(width, height, margins.left, margins.top, margins.right,
                                  margins.bottom);
                page_begun = true;
            }
            if (loaded) {
                int simple = 0;
                const int all = layout::CountSubDomains(page_.domain, &simple);
                sub_domains_ += all;
                simple_blocks_ += simple;
                text_blocks_ += all;
                Count("sub-domains", all);
                Count("simple text blocks", simple);
                Count("other sub-domains", all - simple);
                const tRect area{margins.left, margins.top, width - margins.right,
                                 height - margins.bottom};
                WritePageObjects(writer, &page_.domain, false, false, &area);
            }
            if (!single_sheet || i == last)
                writer->EndPage(i == last);
            if (single_sheet)
                sheet_offset_ += height;
        }
        if (i == last) {
            within_vertex_limit_ = writer->IsWithinVertexLimit();
            if (!within_vertex_limit_)
                Count("vertex limit exceeded");
            writer->Close();
        }
        if (!ReportProgress(i - first + 1, n, 0)) {
            writer->Close();
            last_error_ = "stopped";
            return false;
        }
    }

    // A document that looks scanned is converted again through the OCR engine, which
    // replaces the output only with a complete document of its own.
    if (options_.ocr_mode == kOcrAutomatic && !xls && LooksScanned(n)) {
        const bool grey = LooksGrayScanned(n);
        Count("OCR retry");
        RunOcrEngine(out_path, page, grey);
    }
    return true;
}

// The writers say why the output could not be made (or written at Close) in their last
// error, which stays empty when all went well.
bool PDFDocument::FinishConversion(bool converted, const std::string& writer_error) {
    // A reason of the driver's own comes first: the writer may not have been opened and
    // still hold the reason of an earlier conversion.
    if (last_error_.empty())
        last_error_ = !writer_error.empty() ? writer_error
                      : converted           ? std::string()
                                            : "the document could not be converted";
    return converted && writer_error.empty();
}

bool PDFDocument::ConvertToDoc(const std::filesystem::path& out_path, int page) {
    state_.output_mode = model::kOutputDoc;
    last_error_.clear();
    const bool converted = ConvertDocument(&doc_writer_, out_path, page);
    return FinishConversion(converted, doc_writer_.LastError());
}

bool PDFDocument::ConvertToRtf(const std::filesystem::path& out_path, int page) {
    state_.output_mode = model::kOutputRtf;
    last_error_.clear();
    const bool converted = ConvertDocument(&rtf_writer_, out_path, page);
    return FinishConversion(converted, rtf_writer_.LastError());
}

bool PDFDocument::ConvertToXls(const std::filesystem::path& out_path, int page) {
    state_.output_mode = model::kOutputXls;
    last_error_.clear();
    const bool converted = ConvertDocument(&excel_writer_, out_path, page);
    return FinishConversion(converted, excel_writer_.LastError());
}

}  // namespace orvel::engine
