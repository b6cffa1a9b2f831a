/*
 * Converts one PDF into the chosen output format through the installed conversion engine.
 * DatalogicsPdfConverter::Run creates an engine document, wires its password and progress
 * callbacks to the receiver, opens the input and dispatches on the output format. Every failure
 * leaves by an exception built from a resource string and the engine's reason, or by
 * user_cancel_error when the stop flag is set. Single-file formats are written through
 * StagedOutput, a hidden temporary file beside the target that is renamed over it on success and
 * removed otherwise. AmyuniPdfConverter stands for the other Excel path and throws from its
 * constructor when its component objects report that they were not created.
 */
#include "core/converters.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "core/log.h"
#include "core/password.h"
#include "core/ppt_manager.h"
#include "core/paths.h"
#include "core/tasks.h"
#include "core/text.h"
#include "core/user_prompt.h"

namespace orvel {

namespace {

// Resource string numbers for the open and convert failures and for the page and OCR status texts.
constexpr int kIdCouldNotOpen = 18;
constexpr int kIdCouldNotConvert = 19;
constexpr int kIdConvertingPage = 52;
constexpr int kIdPerformingOcr = 53;

constexpr char kVertexLimitWarning[] =
    "This PDF contains more than 9216 vertices which could make Word 97-2003 freeze.\n"
    "Please consider converting to RTF instead of DOC.\n\n"
    "RTF is a file format similar to DOC, supported by all versions of Word.";

// The engine writes into a hidden file beside the output, which takes the output's place
// only when the conversion succeeded: a failed or stopped conversion leaves a file that was
// there before as it was, and no half-written file behind.
class StagedOutput {
public:
    explicit StagedOutput(std::string target) : target_(std::move(target)) {
        // The name is ".~" plus the target's name and extension, a dot, eight random hex digits
        // and ".tmp", in the target's folder. For example "out.doc" gives
        // ".~out.doc.1A2B3C4D.tmp". The loop draws again while that name already exists.
        SplitPathResult parts = SplitPath(target_);
        std::random_device random;
        std::uniform_int_distribution<int> digit(0, 15);
        do {
            std::string tag;
            for (int i = 0; i < 8; ++i)
                tag += "0123456789ABCDEF"[digit(random)];
            path_ = AppendPath(parts.folder, ".~" + parts.name + parts.ext + "." + tag + ".tmp");
        } while (PathExists(path_));
    }
    ~StagedOutput() {
        // Any error from remove is ignored: the temporary may never have been written.
        if (!committed_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    const std::string& path() const { return path_; }
    // Why Commit failed.
    const std::string& error() const { return error_; }
    // False when the finished file could not take the output's place.
    bool Commit() {
        std::error_code ec;
        // Because the temporary sits in the target's own folder, rename replaces an existing
        // target in a single step.
        std::filesystem::rename(path_, target_, ec);
        if (ec) {
            LogMessage("[convert] could not move %s to %s: %s", path_.c_str(), target_.c_str(),
                       ec.message().c_str());
            error_ = "the output could not replace " + target_ + ": " + ec.message();
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    std::string target_;
    std::string path_;
    std::string error_;
    bool committed_ = false;
};

// "<message>: <reason>", or the message alone when the reason is not known.
std::string WithReason(std::string message, const std::string& reason) {
    if (!reason.empty())
        message += ": " + reason;
    return message;
}

}  // namespace

// Forwards the raw counts to the receiver, then a formatted status text. The result tells the
// engine to go on unless the shared stop flag is set, and that check is made even without a
// context.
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
    // Without an engine or a document there is nothing to convert with, so the failure names both
    // the input and the missing engine.
    if (!document_) {
        LogMessage("[convert] %s", kEngineNotAvailable);
        throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}) + ": " +
                                 kEngineNotAvailable);
    }

    // Whatever way the conversion ends, the reading layer's warnings are logged.
    struct WarningsToLog {
        DatalogicsPdfConverter& converter;
        ~WarningsToLog() {
            try {
                converter.LogReadingWarnings();
            } catch (...) {
            }
        }
    } warnings_to_log{*this};

    // The callbacks capture plain pointers. progress_ keeps the progress object alive as long as
    // the converter itself.
    Receiver* receiver = receiver_;
    document_->SetReceiver(receiver_);
    document_->SetPasswordCallback([receiver](std::string& answer, const std::string& path) {
        return PasswordCallback(answer, path, receiver);
    });
    progress_ = std::make_unique<PageProgressCallbackClass>(receiver_, inputPath_);
    PageProgressCallbackClass* progress = progress_.get();
    document_->SetProgressCallback([progress](int done, int total, bool ocr) {
        return PageProgressCallback(progress, done, total, ocr);
    });

    if (!document_->Open(inputPath_))
        throw std::runtime_error(WithReason(FormatResourceString(kIdCouldNotOpen, {inputPath_}),
                                            document_->GetLastError()));
    // The password cache is committed only after the open has succeeded.
    CommitPasswordCache(inputPath_);

    // An unknown format falls to the default branch and writes nothing, without an error.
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
            ConvertToJpeg();
            break;
        case kFormatTiff:
            ConvertToTiff();
            break;
        case kFormatPpt:
            ConvertToPpt();
            break;
        default:
            break;
    }
}

// The repairs and refusals of the reading layer go to the log, so a page that
// came out incomplete says why.
void DatalogicsPdfConverter::LogReadingWarnings() {
    // At most 20 warnings are logged one by one, then a count of the rest. For example 25 warnings
    // give 20 lines plus "5 more warnings".
    constexpr std::size_t kMaxLogged = 20;
    std::vector<std::string> warnings = document_->TakeWarnings();
    for (std::size_t i = 0; i < warnings.size() && i < kMaxLogged; ++i)
        LogMessage("[convert] %s: %s", inputPath_.c_str(), warnings[i].c_str());
    if (warnings.size() > kMaxLogged)
        LogMessage("[convert] %s: %zu more warnings", inputPath_.c_str(),
                   warnings.size() - kMaxLogged);
}

void DatalogicsPdfConverter::ThrowConversionFailure(const std::string& reason) {
    // The stop flag is checked first, so a failure caused by stopping is reported as a cancel. An
    // empty reason falls back to the engine's last error.
    if (GetStopFlag().load())
        throw user_cancel_error();
    throw std::runtime_error(WithReason(FormatResourceString(kIdCouldNotConvert, {inputPath_}),
                                        reason.empty() ? document_->GetLastError() : reason));
}

void DatalogicsPdfConverter::ConvertWordFormat(bool doc) {
    // Method 3 writes plain text, 2 plain layout, and 0 or 1 the flowing layout with default
    // options.
    const int method = settings_[Setting::RtfExportOption];
    if (method == 3) {
        ConvertToTxt();  // simple text, written to the Word or RTF path as it is
        return;
    }
    if (method < 0 || method > 3)
        return;  // an unknown method writes nothing
    model::ConversionOptions options;
    options.plain = method == 2;
    options.auto_rotate = settings_[Setting::AutoRotatePageRtf] != 0;
    // The stored OCR value is cast directly to the engine's OCR mode.
    options.ocr = static_cast<model::OcrMode>(settings_[Setting::PerformOcrRtf]);
    document_->SetConversionOptions(options);
    StagedOutput staged(outputPath_);
    bool ok = doc ? document_->ConvertToDoc(staged.path(), -1)
                  : document_->ConvertToRtf(staged.path(), -1);
    if (!ok)
        ThrowConversionFailure();
    if (!staged.Commit())
        ThrowConversionFailure(staged.error());
    // Checked after the commit, so the file is kept and the user only gets a warning.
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
    model::ConversionOptions options;
    options.layout = model::LayoutKind::kTextOnly;
    options.plain = true;
    document_->SetConversionOptions(options);
    StagedOutput staged(outputPath_);
    if (!document_->SaveAsText(staged.path(), -1))
        ThrowConversionFailure();
    if (!staged.Commit())
        ThrowConversionFailure(staged.error());
}

// HTML is written in place: its pictures are named after the page file's own name.
void DatalogicsPdfConverter::ConvertToHtml() {
    model::ConversionOptions options;
    options.auto_rotate = settings_[Setting::AutoRotatePageHtml] != 0;
    document_->SetConversionOptions(options);
    // HtmlExportOption nonzero asks for one file per page, and BkImage nonzero asks for page
    // graphics drawn as an image.
    if (!document_->SaveAsHtml(outputPath_, -1, settings_[Setting::HtmlExportOption] != 0,
                               settings_[Setting::BkImage] != 0))
        ThrowConversionFailure();
}

void DatalogicsPdfConverter::ConvertToXls() {
    // ExcelExportOption 0, the default, puts all pages on one worksheet.
    document_->SetSingleWorksheet(settings_[Setting::ExcelExportOption] == 0);
    StagedOutput staged(outputPath_);
    if (!document_->ConvertToXls(staged.path(), -1))
        ThrowConversionFailure();
    if (!staged.Commit())
        ThrowConversionFailure(staged.error());
}

// The page-image resolutions of the JPEG and TIFF option pages, by index (600 beyond).
static int PageImageResolution(int index) {
    static constexpr int kResolutions[] = {72, 150, 200, 300};
    // For example the default index 2 gives 200 dpi, while 4 or any negative index gives 600.
    return index >= 0 && index < 4 ? kResolutions[index] : 600;
}

void DatalogicsPdfConverter::ExportImages(int kind, int colourMode, bool multiPage,
                                          int resolutionIndex) {
    std::string folder = SplitPath(outputPath_).folder;
    // An output path without a folder writes the images into the current directory.
    if (folder.empty())
        folder = ".";
    std::string written;
    if (!document_->ExportPageImages(folder, written, kind, colourMode, multiPage,
                                     PageImageResolution(resolutionIndex)))
        ThrowConversionFailure();
    // The output path becomes the first file actually written, so later steps use the real image
    // name.
    if (!written.empty())
        outputPath_ = written;
}

void DatalogicsPdfConverter::ConvertToJpeg() {
    // The quality level fills the low four bits and each switch adds one bit. For example level 6
    // with Grayscale on gives 0x46, and the defaults give 6.
    const int mode = (settings_[Setting::JpegLevel] & 0x0F) |
                     (settings_[Setting::DisableColorSubsampling] != 0 ? 0x10 : 0) |
                     (settings_[Setting::Optimized] != 0 ? 0x20 : 0) |
                     (settings_[Setting::Grayscale] != 0 ? 0x40 : 0) |
                     (settings_[Setting::Progressive] != 0 ? 0x80 : 0);
    ExportImages(0, mode, false, settings_[Setting::JpegResolution]);
}

void DatalogicsPdfConverter::ConvertToTiff() {
    // TiffLevel goes through as the compression mode (0 none, 1 fax, 2 LZW), and the default 2
    // gives LZW.
    ExportImages(1, settings_[Setting::TiffLevel], settings_[Setting::MultiPageTiff] != 0,
                 settings_[Setting::TiffResolution]);
}

// Page images at 150 dpi into the export's private folder, one slide each.
void DatalogicsPdfConverter::ConvertToPpt() {
    constexpr int kPptImageResolution = 150;
    constexpr int kPngPageImages = 2;  // the page-image kind PNG
    CPptManager manager;
    std::string first;
    if (!document_->ExportPageImages(manager.GetWorkFolder(), first, kPngPageImages, 0, false,
                                     kPptImageResolution))
        ThrowConversionFailure();
    std::vector<std::string> images;
    // Every PNG in the work folder is collected, in whatever order the directory lists them,
    // before sorting.
    for (const auto& entry : std::filesystem::directory_iterator(manager.GetWorkFolder())) {
        if (entry.path().extension() == ".png")
            images.push_back(entry.path().string());
    }
    SortPageImagesByNumber(images);  // "<name>_0001.png" ... "<name>_9999.png", "<name>_10000.png"

    PptExportJob job;
    job.outputPath = outputPath_;
    job.pageCount = document_->GetPageCount();
    // Pages are 1-based. A page beyond the images, or a set stop flag, returns false.
    job.pageImage = [&images](int page, std::string& path) {
        if (page < 1 || size_t(page) > images.size() || GetStopFlag().load())
            return false;
        path = images[size_t(page) - 1];
        return true;
    };
    // The stored orientation is zero-based and the job's is one-based: 0 becomes 1.
    job.orientation = uint32_t(settings_[Setting::PptOrientation] + 1);
    job.backgroundColour = uint32_t(settings_[Setting::PptColor]);
    const bool click = settings_[Setting::PptMouseClick] != 0;
    const bool timed = settings_[Setting::PptAutoAfter] != 0;
    // Click and timed give 4, timed alone 2, click alone 1, neither 3. With the defaults (click 1,
    // timed 0) the mode is 1.
    job.transitionMode = click && timed ? 4 : timed ? 2 : click ? 1 : 3;
    job.advanceTime = settings_[Setting::PptTime];
    if (!manager.ImagesToPpt(job))
        ThrowConversionFailure(manager.GetLastError());
}

// The other Excel path.

AmyuniPdfConverter::FromWorkerThread_CHiddenDialog::~FromWorkerThread_CHiddenDialog() {
    // The end notification is sent only when Create sent the start.
    if (requested_)
        Notify(kNotifyEnd);
}

void AmyuniPdfConverter::FromWorkerThread_CHiddenDialog::Create() {
    // Without a receiver nothing is requested, and the destructor then sends nothing.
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
    // Every code leaves created_ false, so OpenDocument reports that no dialog exists.
    created_ = false;
    return 0;
}

int AmyuniPdfConverter::FromWorkerThread_IDIDocument::Execute(int code) {
    // Every code leaves created_ false, so the document object never reports that it was created.
    created_ = false;
    return 0;
}

AmyuniPdfConverter::AmyuniPdfConverter(std::string inputPath, std::string outputPath,
                                       const ConvertPdfSettings& settings, Receiver* receiver)
    : PdfConverter(std::move(inputPath), std::move(outputPath), settings, receiver),
      hiddenDialog_(receiver),
      document_(receiver) {
    // The start notifications come before the open attempts. OpenWithPassword(true) throws when
    // the dialog is not created, so the second attempt is then never reached.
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
    // The message asks the caller to retry with the other converter.
    if (!OpenDocument(throughControl))
        throw std::runtime_error("Flowing failed, retry with Datalogics");
}

void AmyuniPdfConverter::Run() {
    // Reached only when the component opened the file, which this build never does.
    throw std::runtime_error(FormatResourceString(kIdCouldNotConvert, {inputPath_}));
}

}  // namespace orvel
