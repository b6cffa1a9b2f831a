// The document class of conversions: a PDFDocument that knows where the OCR plug-in and
// its language data are, and offers to install the language data the first time a
// document needs OCR.
//
// The plug-in ("OrvelOCRConsole.so") is built and installed with the program and lies in
// the plug-in folder of the program layout (platform/system/program_layout.h). Its data folder is "OrvelSoftOCRHelper/" in the user's data folder
// ($XDG_DATA_HOME); the language data lies in "OCR_Languages/OCR3" below it, and that
// folder existing is the mark of an installed plug-in. Installing never fetches code: the
// language data is copied from the system's Tesseract data, or else downloaded from the
// address in the settings and checked against the settings' SHA-256 sum.
#pragma once

#include <filesystem>
#include <string>

#include "engine/pdf_document.h"

namespace orvel {

class Receiver;

inline constexpr char kOcrPluginFile[] = "OrvelOCRConsole.so";
inline constexpr char kOcrDataFolderName[] = "OrvelSoftOCRHelper";
// The settings key of the language data's download, and its two values.
inline constexpr char kOcrSettingsKey[] = "Software\\Orvel Soft\\Orvel PDF Creator Pro\\OCR";
inline constexpr char kOcrDataUrlValue[] = "LanguageDataUrl";
inline constexpr char kOcrDataSha256Value[] = "LanguageDataSha256";

// "OrvelSoftOCRHelper/" in the user's data folder (with its trailing slash).
std::filesystem::path OcrDataFolder();
// The folder whose existence marks an installed plug-in.
std::filesystem::path OcrMarkerFolder();
// The plug-in library: in the program folder, or where the installation puts libraries.
std::filesystem::path OcrPluginPath();

class PDFDocumentEx : public engine::PDFDocument {
public:
    // Status, progress and the question's answer go through the receiver (may be null).
    void SetReceiver(Receiver* receiver) { receiver_ = receiver; }
    bool IsOcrDeclined() const { return ocr_declined_; }

    // False when OCR was declined for this document, or the plug-in is not installed and
    // the user does not install it now; otherwise both paths (UTF-8).
    bool GetOcrEnginePath(std::string& data_folder, std::string& library_path) override;

private:
    // Asks, then installs; throws user_cancel_error when the user says no or stops, and the
    // install's error otherwise.
    void OfferOcrPlugin();
    void InstallOcrPlugin();

    Receiver* receiver_ = nullptr;
    bool ocr_declined_ = false;
};

}  // namespace orvel
