/*
 * Gives a PDFDocumentEx the folder and library that its OCR engine needs, making sure the language
 * data is installed first. GetOcrEnginePath looks for the marker folder; when it is missing,
 * OfferOcrPlugin either gives up (nobody can be asked, or nothing could be installed) or asks the
 * user, and InstallOcrPlugin then runs ocr::InstallLanguageData with an InstallReporter that
 * passes status and progress on to the receiver. The install source comes from the system's
 * Tesseract folders plus the download address and SHA-256 sum in the settings. Every refusal, stop
 * or error ends with ocr_declined_ set, so later calls for the same document return false without
 * asking again.
 */
#include "core/pdf_document_ex.h"

#include <exception>
#include <system_error>

#include "core/log.h"
#include "core/notify.h"
#include "core/registry_helper.h"
#include "core/tasks.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "platform/ocr/language_data.h"
#include "platform/system/known_folders.h"
#include "platform/system/program_layout.h"

namespace orvel {
namespace {

constexpr int kIdOfferOcr = 335;
constexpr int kIdDownloadingOcr = 336;
constexpr int kIdUnpackingOcr = 337;

// Reports the installation's steps to the receiver and polls the stop flag.
class InstallReporter final : public ocr::InstallObserver {
public:
    explicit InstallReporter(Receiver* receiver) : receiver_(receiver) {}

    void OnDownloading() override { Status(kIdDownloadingOcr); }
    void OnUnpacking() override { Status(kIdUnpackingOcr); }
    // Only a change of percent reaches the receiver, so repeated reports of the same value do not
    // reset the status text and the progress bar again; last_percent_ starts at -1 so that the
    // first report, even 0, always goes through.
    void OnProgress(std::uint64_t, int percent) override {
        if (receiver_ && percent != last_percent_) {
            last_percent_ = percent;
            const std::string text = LoadResourceString(kIdDownloadingOcr);
            receiver_->OnStatusText(text.c_str());
            receiver_->OnPageProgress(percent, 100, false);
        }
    }
    // The installer polls this; a stop ends with ocr::DownloadStopped, which InstallOcrPlugin
    // turns into user_cancel_error.
    bool StopRequested() override { return GetStopFlag().load(); }

private:
    void Status(int id) {
        if (receiver_) {
            const std::string text = LoadResourceString(id);
            receiver_->OnStatusText(text.c_str());
            receiver_->OnProgressIndeterminate();
        }
    }
    Receiver* receiver_;
    int last_percent_ = -1;
};

// The system folders are always filled in; when the settings key cannot be opened, url and sha256
// stay empty, and OfferOcrPlugin then relies on the system data alone.
ocr::LanguageDataSource ReadSource() {
    ocr::LanguageDataSource source;
    source.system_folders = ocr::SystemTesseractDataFolders();
    CRegistryHelper key(kOcrSettingsKey, false);
    if (key.IsOpen()) {
        key.ExchangeString(kOcrDataUrlValue, source.url);
        key.ExchangeString(kOcrDataSha256Value, source.sha256);
    }
    return source;
}

bool HasSystemData(const ocr::LanguageDataSource& source) {
    // The error_code overload makes a folder that cannot be read count as holding no data instead
    // of throwing.
    std::error_code ec;
    for (const auto& folder : source.system_folders) {
        if (std::filesystem::is_regular_file(folder / ocr::kLanguageDataFile, ec))
            return true;
    }
    return false;
}

}  // namespace

std::filesystem::path OcrDataFolder() {
    return system::DataFolder() / kOcrDataFolderName / "";
}

std::filesystem::path OcrMarkerFolder() {
    return system::DataFolder() / kOcrDataFolderName / "OCR_Languages" / "OCR3";
}

std::filesystem::path OcrPluginPath() {
    return system::ProgramLayout::Current().Plugin(kOcrPluginFile);
}

bool PDFDocumentEx::GetOcrEnginePath(std::string& data_folder, std::string& library_path) {
    if (ocr_declined_)
        return false;
    // A user_cancel_error is not reported, because the user already chose or saw why. Any other
    // exception is shown to the user. Every path through the handlers falls through to mark OCR as
    // declined.
    try {
        std::error_code ec;
        // When the marker folder exists, nobody is asked and the paths are returned at once.
        if (!std::filesystem::is_directory(OcrMarkerFolder(), ec))
            OfferOcrPlugin();
        data_folder = OcrDataFolder().string();
        library_path = OcrPluginPath().string();
        LogMessage("Using OrvelOCR Kernel version 2.5.3.101");
        return true;
    } catch (const user_cancel_error&) {
    } catch (const std::exception& e) {
        ReportStdException(e);
    } catch (...) {
        LogMessageBox("Unknown error.");
    }
    ocr_declined_ = true;
    return false;
}

void PDFDocumentEx::OfferOcrPlugin() {
    const ocr::LanguageDataSource source = ReadSource();
    if (GetUserPrompt() == nullptr) {
        // Nobody can be asked (no display): the offer counts as declined, and the log and
        // the status line say why this document gets no OCR.
        const std::string text =
            "The OCR plugin is not installed and no one can be asked to install it; the "
            "document is converted without OCR.";
        LogMessage("[ocr] %s", text.c_str());
        if (receiver_)
            receiver_->OnStatusText(text.c_str());
        ocr_declined_ = true;
        throw user_cancel_error();
    }
    // Installing can copy the system data or download it, so the attempt is refused only when
    // neither is possible.
    if (!HasSystemData(source) && source.url.empty()) {
        AskUser(
            "This is a scanned document, but the Optical Character Recognition (OCR) "
            "plugin cannot be installed: no download address for its language data is set "
            "in the settings, and the system's Tesseract data (tesseract-ocr-eng) is not "
            "installed.",
            PromptButtons::Ok, PromptIcon::Warning);
        ocr_declined_ = true;
        throw user_cancel_error();
    }
    PromptRequest request;
    request.text = LoadResourceString(kIdOfferOcr);
    request.buttons = PromptButtons::YesNo;
    request.icon = PromptIcon::Question;
    // Any answer other than Yes, including a closed prompt, counts as a refusal.
    if (AskUser(request) != PromptAnswer::Yes) {
        ocr_declined_ = true;
        throw user_cancel_error();
    }
    InstallOcrPlugin();
}

void PDFDocumentEx::InstallOcrPlugin() {
    InstallReporter reporter(receiver_);
    try {
        ocr::InstallLanguageData(OcrMarkerFolder(), ReadSource(), reporter);
    } catch (const ocr::DownloadStopped&) {
        throw user_cancel_error();
    }
}

}  // namespace orvel
