// The core's conversion-engine interface over PDFDocument.
#include "core/document_engine.h"

#include <filesystem>
#include <mutex>

#include "core/pdf_document_ex.h"
#include "model/font_file_ocr.h"
#include "platform/pdf/instance.h"

namespace orvel::engine {

namespace {

// It holds a pdf::Instance for as long as the session lives and does nothing else.
class InstanceSession final : public EngineThreadSession {
public:
    InstanceSession() = default;

private:
    pdf::Instance instance_;
};

// Forwards each ConversionDocument call to a PDFDocumentEx. Its std::function callbacks are turned
// into the document's function-pointer form, with this object as the user pointer.
class DocumentAdapter final : public ConversionDocument {
public:
    void SetProgressCallback(EngineProgressCallback callback) override {
        progress_ = std::move(callback);
        // An empty callback installs nullptr, so the document never calls the trampoline.
        doc_.SetProgressCallback(progress_ ? &DocumentAdapter::OnProgress : nullptr, this);
    }
    void SetReceiver(Receiver* receiver) override { doc_.SetReceiver(receiver); }
    void SetPasswordCallback(EnginePasswordCallback callback) override {
        password_ = std::move(callback);
        doc_.SetPasswordCallback(password_ ? &DocumentAdapter::OnPassword : nullptr, this);
    }
    bool Open(const std::string& path) override { return doc_.Open(path); }
    int GetPageCount() const override { return doc_.GetPageCount(); }
    void SetConversionOptions(const model::ConversionOptions& options) override {
        doc_.SetConversionOptions(options);
    }
    void SetSingleWorksheet(bool single) override { doc_.SetSingleWorksheet(single); }
    bool ConvertToDoc(const std::string& out_path, int page) override {
        return doc_.ConvertToDoc(out_path, page);
    }
    bool ConvertToRtf(const std::string& out_path, int page) override {
        return doc_.ConvertToRtf(out_path, page);
    }
    bool ConvertToXls(const std::string& out_path, int page) override {
        return doc_.ConvertToXls(out_path, page);
    }
    bool SaveAsText(const std::string& out_path, int page) override {
        return doc_.SaveAsText(out_path, page);
    }
    bool SaveAsHtml(const std::string& out_path, int page, bool file_per_page,
                    bool page_graphics_as_image) override {
        return doc_.SaveAsHtml(out_path, page, file_per_page, page_graphics_as_image);
    }
    bool ExportPageImages(const std::string& folder, std::string& written, int kind,
                          int colour_mode, bool multi_page, int resolution) override {
        // The resolution has to be set on the document before the export call reads it.
        doc_.SetExportResolution(resolution);
        std::filesystem::path out;
        const bool ok = doc_.ExportPageImages(folder, &out, PageImageKind(kind), -1, colour_mode,
                                              multi_page, nullptr, false, 0);
        // The written path is handed back even when the export failed.
        written = out.string();
        return ok;
    }
    bool WasWithinVertexLimit() const override { return doc_.WasWithinVertexLimit(); }
    std::string GetLastError() const override { return doc_.GetLastError(); }
    std::vector<std::string> TakeWarnings() override {
        // Warnings come from the calling thread's current instance. Without one there are none to
        // report.
        pdf::Instance* instance = pdf::Instance::Current();
        if (instance == nullptr)
            return {};
        std::vector<std::string> warnings = instance->warnings();
        // Clearing after copying means each call returns only the warnings collected since the
        // previous call.
        instance->clearWarnings();
        return warnings;
    }

private:
    static bool OnProgress(void* user, int done, int total, int reserved) {
        auto* self = static_cast<DocumentAdapter*>(user);
        // Without a callback the engine is told to go on. A nonzero reserved argument is passed on
        // as the OCR flag.
        return !self->progress_ || self->progress_(done, total, reserved != 0);
    }
    static bool OnPassword(std::string* password, const std::string& path, void* user) {
        auto* self = static_cast<DocumentAdapter*>(user);
        // Without a callback the password request fails.
        return self->password_ && self->password_(*password, path);
    }

    // Members are destroyed in reverse order, so doc_ goes before the callbacks it may still call
    // through this object.
    EngineProgressCallback progress_;
    EnginePasswordCallback password_;
    PDFDocumentEx doc_;
};

}  // namespace

std::unique_ptr<EngineThreadSession> EngineAdapter::StartThreadSession() {
    // A thread that already has an instance gets nullptr and keeps using the instance it has.
    if (pdf::Instance::Current() != nullptr)
        return nullptr;
    return std::make_unique<InstanceSession>();
}

std::unique_ptr<ConversionDocument> EngineAdapter::CreateDocument() {
    // Glyphs without a Unicode value go to the OCR plug-in once a document finds it.
    static std::once_flag ocr_loader;
    // call_once installs the loader once per process, even when several threads create documents
    // at the same time.
    std::call_once(ocr_loader, [] { model::InstallOcrPluginLoader(); });
    return std::make_unique<DocumentAdapter>();
}

EngineAdapter& DocumentEngine() {
    // A function-local static gives one engine for the whole process, and its initialisation is
    // thread-safe.
    static EngineAdapter engine;
    return engine;
}

}  // namespace orvel::engine
