// The plain-text export: UTF-16LE with a byte-order mark, CR LF after every line of the page
// model, a form feed before every page after the first.
#include "engine/text_export.h"

#include <algorithm>

#include "engine/pdf_document.h"
#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"
#include "platform/system/atomic_file.h"

namespace orvel::engine {

void AppendTextLines(const model::PDFObjectDomain& domain, std::u16string* out) {
    const int count = domain.GetCount();
    for (int i = 0; i < count; ++i) {
        const model::PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectDomain) {
            AppendTextLines(static_cast<const model::PDFObjectDomain&>(*o), out);
            continue;
        }
        // A run with a predecessor continues a line that its head writes.
        if (o->GetType() != model::kObjectTextRun || o->GetPrev() != nullptr)
            continue;
        for (const auto* run = static_cast<const model::PDFTextRun*>(o); run != nullptr;
             run = run->NextRun())
            *out += run->text;
        *out += u"\r\n";
    }
}

void AppendUtf16Le(std::u16string_view text, std::vector<std::uint8_t>* out) {
    out->reserve(out->size() + 2 * text.size());
    for (const char16_t c : text) {
        out->push_back(static_cast<std::uint8_t>(c & 0xFF));
        out->push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

namespace {

// "the output folder cannot be written: <reason>" and the like, for GetLastError.
std::string DescribeFileFailure(const system::AtomicFile& file, const std::filesystem::path& path) {
    const char* what = "the text file could not be written";
    switch (file.failed_step()) {
        case system::AtomicFile::Step::kCreate:
            what = "the output folder cannot be written";
            break;
        case system::AtomicFile::Step::kReplace:
            what = "the text file could not replace the file there";
            break;
        default:
            break;
    }
    std::string reason = std::string(what) + ": " + path.string();
    if (file.error() != 0)
        reason += " (" + std::error_code(file.error(), std::generic_category()).message() + ")";
    return reason;
}

// One page's text: the separator before every page after the first, then its lines; a
// page that could not be loaded has none.
void AppendPageText(int index, int first, const model::PDFObjectDomain* domain,
                    std::vector<std::uint8_t>* bytes) {
    std::u16string text;
    if (index != first)
        text += kTextPageSeparator;
    if (domain != nullptr)
        AppendTextLines(*domain, &text);
    AppendUtf16Le(text, bytes);
}

// The text file could not take a page's text (thrown from the writing thread).
struct TextWriteFailed {};

}  // namespace

bool PDFDocument::SaveAsText(const std::filesystem::path& out_path, int page) {
    return TextExport(*this).Save(out_path, page);
}

bool TextExport::SavePagesInTurn(system::AtomicFile& file, const std::filesystem::path& out_path,
                                 int first, int last) {
    PDFDocument& doc = document_;
    const int n = last - first + 1;
    std::vector<std::uint8_t> bytes;
    for (int i = first; i <= last; ++i) {
        const bool loaded = doc.LoadPage(i, nullptr, nullptr, nullptr, nullptr);
        if (!loaded)
            doc.Count("page written empty");
        AppendPageText(i, first, loaded ? &doc.GetPageDomain() : nullptr, &bytes);
        // Written page by page so that a long document never sits in memory whole.
        if (!file.Write(bytes)) {
            doc.SetLastError(DescribeFileFailure(file, out_path));
            return false;
        }
        bytes.clear();
        if (!doc.ReportProgress(i - first + 1, n, 0)) {
            doc.SetLastError("stopped");
            return false;
        }
    }
    return true;
}

bool TextExport::SavePagesBesideEachOther(system::AtomicFile& file,
                                          const std::filesystem::path& out_path, int first,
                                          int last, unsigned threads) {
    PDFDocument& doc = document_;
    bool whole = false;
    try {
        whole = doc.Driver().LoadPagesBesideEachOther(
            first, last, threads, {.want_margins = false},
            [&file, first](const ConversionDriver::LaidOutPage& page) {
                if (!page.loaded)
                    page.source.statistics->Count("page written empty");
                std::vector<std::uint8_t> bytes;
                AppendPageText(page.index, first, page.loaded ? page.source.domain : nullptr,
                               &bytes);
                if (!file.Write(bytes))
                    throw TextWriteFailed{};
            });
    } catch (const TextWriteFailed&) {
        doc.SetLastError(DescribeFileFailure(file, out_path));
        return false;
    }
    if (!whole)
        doc.SetLastError("stopped");
    return whole;
}

bool TextExport::Save(const std::filesystem::path& out_path, int page) {
    PDFDocument& doc = document_;
    int first = 0;
    int last = 0;
    if (!BeginExport(doc, model::kOutputTxt, page, &first, &last))
        return false;
    const int n = last - first + 1;

    // The text goes into a private file beside the target, which it replaces only once the
    // export is complete: a failed or cancelled export leaves the target as it was.
    system::AtomicFile file;
    if (!file.Create(out_path)) {
        doc.SetLastError(DescribeFileFailure(file, out_path));
        doc.Count("output not created");
        return false;
    }
    std::vector<std::uint8_t> mark;
    AppendUtf16Le(std::u16string_view(&kTextByteOrderMark, 1), &mark);
    if (!file.Write(mark)) {
        doc.SetLastError(DescribeFileFailure(file, out_path));
        return false;
    }
    if (!doc.ReportProgress(0, n, 0)) {
        doc.SetLastError("stopped");
        return false;
    }
    doc.ReleasePageModel();
    const unsigned threads =
        static_cast<unsigned>(std::min(doc.Driver().GetPageThreads(), n));
    const bool whole = threads > 1 ? SavePagesBesideEachOther(file, out_path, first, last, threads)
                                   : SavePagesInTurn(file, out_path, first, last);
    if (!whole)
        return false;
    if (!file.Commit()) {
        doc.SetLastError(DescribeFileFailure(file, out_path));
        return false;
    }
    return true;
}

bool BeginExport(PDFDocument& document, model::PDFOutputMode mode, int page, int* first,
                 int* last) {
    document.SetOutputMode(mode);
    document.SetLastError({});
    document.ResetStatistics();
    const int page_count = document.GetPageCount();
    if (!document.IsOpen() || page_count <= 0) {
        document.SetLastError(!document.IsOpen() ? "no document is open"
                                                 : "the document has no pages");
        document.Count("nothing to convert");
        return false;
    }
    *first = 0;
    *last = page_count - 1;
    if (page != -1) {
        if (page < 0 || page >= page_count) {
            document.SetLastError("the document has no page " + std::to_string(page + 1));
            document.Count("page out of range");
            return false;
        }
        *first = *last = page;
    }
    return true;
}

}  // namespace orvel::engine
