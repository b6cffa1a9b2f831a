#include "core/converters.h"

#include <stdexcept>

#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "core/tasks.h"
#include "core/text.h"
#include "core/user_prompt.h"

namespace orvel {

namespace {

constexpr int kIdCouldNotOpen = 18;
constexpr int kIdCouldNotConvert = 19;
constexpr int kIdConvertingPage = 52;
constexpr int kIdPerformingOcr = 53;

constexpr char kVertexLimitWarning[] =
    "This PDF contains more than 9216 vertices which could make Word 97-2003 freeze.\n"
    "Please consider converting to RTF instead of DOC.\n\n"
    "RTF is a file format similar to DOC, supported by all versions of Word.";

}  // namespace

bool PageProgressCallback(PageProgressCallbackClass* context, int page, int count, bool ocr) {
    if (context) {
        if (Receiver* receiver = context->receiver()) {
            std::string name(FindFileName(context->path()));
            receiver->OnPageProgress(page, count, ocr);
            std::string status;
            if (ocr) {
                // OCR progress comes in thousandths of the count; a count of 0 shows 0 %.
                int percent = count > 0 ? int(int64_t(page) * 100 / count) : 0;
                status = FormatResourceString(kIdPerformingOcr, {percent, name});
            } else {
                status = FormatResourceString(kIdConvertingPage, {page, count, name});
            }
            receiver->OnStatusText(status.c_str());
        }
    }
    return !GetStopFlag().load();
}

DatalogicsPdfConverter::DatalogicsPdfConverter(std::string inputPath, std::string outputPath,
                                               const ConvertPdfSettings& settings,
                                               Receiver* receiver)
    : PdfConverter(std::move(inputPath), std::move(outputPath), settings, receiver) {}

DatalogicsPdfConverter::~DatalogicsPdfConverter() = default;

void DatalogicsPdfConverter::Run() {
    ConversionEngine* engine = GetConversionEngine();
    if (engine)
        document_ = engine->CreateDocument();
    if (!document_) {
        LogMessage("[convert] %s", kEngineNotAvailable);
        throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}) + ": " +
                                 kEngineNotAvailable);
    }

    Receiver* receiver = receiver_;
    document_->SetPasswordCallback([receiver](std::string& answer, const std::string& path) {
        return PasswordCallback(answer, path, receiver);
    });
    progress_ = std::make_unique<PageProgressCallbackClass>(receiver_, inputPath_);
    PageProgressCallbackClass* progress = progress_.get();
    document_->SetProgressCallback([progress](int done, int total, bool ocr) {
        return PageProgressCallback(progress, done, total, ocr);
    });

    if (!document_->Open(inputPath_))
        throw std::runtime_error(FormatResourceString(kIdCouldNotOpen, {inputPath_}));
    CommitPasswordCache(inputPath_);

    switch (settings_.outputFormat()) {
        case kFormatDoc:
            ConvertToDoc();
            break;
        case kFormatHtml:
            ConvertToHtml();
            break;
        case kFormatRtf:
            ConvertToRtf();
            break;
        case kFormatTxt:
            ConvertToTxt();
            break;
        case kFormatXls:
            ConvertToXls();
            break;
        case kFormatJpeg:
            ConvertUnavailable("JPEG");
            break;
        case kFormatTiff:
            ConvertUnavailable("TIFF");
            break;
        case kFormatPpt:
            ConvertUnavailable("PowerPoint");
            break;
        default:
            break;
    }
}

void DatalogicsPdfConverter::ThrowConversionFailure() {
    if (GetStopFlag().load())
        throw user_cancel_error();
    throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}));
}

void DatalogicsPdfConverter::ConvertWordFormat(bool doc) {
    const int method = settings_[Setting::RtfExportOption];
    if (method == 3) {
        ConvertToTxt();  // simple text, written to the Word or RTF path as it is
        return;
    }
    if (method < 0 || method > 3)
        return;  // an unknown method writes nothing
    document_->SetConversionOptions(0, method == 2, settings_[Setting::AutoRotatePageRtf] != 0,
                                    settings_[Setting::PerformOcrRtf]);
    bool ok =
        doc ? document_->ConvertToDoc(outputPath_, -1) : document_->ConvertToRtf(outputPath_, -1);
    if (!ok)
        ThrowConversionFailure();
    if (doc && !document_->WasWithinVertexLimit()) {
        LogMessage("[convert] beyond the Word vertex limit: %s", outputPath_.c_str());
        AskUser(kVertexLimitWarning, PromptButtons::Ok, PromptIcon::Warning);
    }
}

void DatalogicsPdfConverter::ConvertToDoc() {
    ConvertWordFormat(true);
}

void DatalogicsPdfConverter::ConvertToRtf() {
    ConvertWordFormat(false);
}

void DatalogicsPdfConverter::ConvertToTxt() {
    document_->SetConversionOptions(2, true, true, 0);
    if (!document_->SaveAsText(outputPath_, -1))
        ThrowConversionFailure();
}

void DatalogicsPdfConverter::ConvertToHtml() {
    document_->SetConversionOptions(0, false, settings_[Setting::AutoRotatePageHtml] != 0, 0);
    if (!document_->SaveAsHtml(outputPath_, -1, settings_[Setting::HtmlExportOption] != 0,
                               settings_[Setting::BkImage] != 0))
        ThrowConversionFailure();
}

void DatalogicsPdfConverter::ConvertToXls() {
    document_->SetSingleWorksheet(settings_[Setting::ExcelExportOption] == 0);
    if (!document_->ConvertToXls(outputPath_, -1))
        ThrowConversionFailure();
}

void DatalogicsPdfConverter::ConvertUnavailable(const char* what) {
    throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}) + ": " + what +
                             " output is not available in this build");
}

// The other Excel path.

AmyuniPdfConverter::FromWorkerThread_CHiddenDialog::~FromWorkerThread_CHiddenDialog() {
    if (requested_)
        Notify(kNotifyEnd);
}

void AmyuniPdfConverter::FromWorkerThread_CHiddenDialog::Create() {
    if (!receiver_)
        return;
    requested_ = true;
    Notify(kNotifyStart);
}

int AmyuniPdfConverter::FromWorkerThread_CHiddenDialog::Execute(int code) {
    // The control this window would hold is a Windows component that cannot be had here:
    // nothing is created, and destroying has nothing to do.
    if (code == kNotifyStart)
        LogMessage("[convert] the flowing Excel component is not available");
    created_ = false;
    return 0;
}

int AmyuniPdfConverter::FromWorkerThread_IDIDocument::Execute(int code) {
    created_ = false;
    return 0;
}

AmyuniPdfConverter::AmyuniPdfConverter(std::string inputPath, std::string outputPath,
                                       const ConvertPdfSettings& settings, Receiver* receiver)
    : PdfConverter(std::move(inputPath), std::move(outputPath), settings, receiver),
      hiddenDialog_(receiver),
      document_(receiver) {
    hiddenDialog_.Create();
    if (receiver_)
        document_.Notify(kNotifyStart);
    OpenWithPassword(true);
    OpenWithPassword(false);
}

AmyuniPdfConverter::~AmyuniPdfConverter() = default;

bool AmyuniPdfConverter::OpenDocument(bool throughControl) {
    // Without the component there is nothing to open the file in.
    return throughControl ? hiddenDialog_.created() : document_.created();
}

void AmyuniPdfConverter::OpenWithPassword(bool throughControl) {
    if (!OpenDocument(throughControl))
        throw std::runtime_error("Flowing failed, retry with Datalogics");
}

void AmyuniPdfConverter::Run() {
    // Reached only when the component opened the file, which this build never does.
    throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}));
}

}  // namespace orvel
