// Installing the OCR plug-in's language data. No code is ever fetched: the plug-in is
// built and installed with the program, and this step provides only Tesseract's English
// data ("eng.traineddata"). It is copied from the system's Tesseract data when that is
// installed, else downloaded from the address the settings give and checked against the
// SHA-256 sum the settings give before it is used. Everything is put together in a
// private folder beside the target, which becomes the target by one rename: a failed or
// stopped installation leaves nothing behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ocr/download.h"

namespace orvel::ocr {

// The language every installation provides.
inline constexpr char kLanguageDataFile[] = "eng.traineddata";
// Tesseract's page orientation data, which turns scanned pages upright. It is taken from
// the system's Tesseract data (tesseract-ocr-osd) when that has it; it is never downloaded,
// and an installation without it reads pages as they lie.
inline constexpr char kOrientationDataFile[] = "osd.traineddata";

// Where the language data may come from.
struct LanguageDataSource {
    // Folders searched for the system's installed data, in order (empty: none).
    std::vector<std::filesystem::path> system_folders;
    std::string url;     // the download address; empty: no download
    std::string sha256;  // the download's SHA-256 sum (hexadecimal)
};

// The system's Tesseract data folders of Debian and its relatives.
std::vector<std::filesystem::path> SystemTesseractDataFolders();

// What the installation is doing, for the status line.
class InstallObserver : public DownloadObserver {
public:
    virtual void OnDownloading() {}
    virtual void OnUnpacking() {}
};

// Creates `target` (the folder the plug-in reads its data from) holding the language data,
// unless it exists already; the orientation data is added when the system has it (also to
// an existing installation that lacks it). Throws DownloadError (with the reason in the
// user's words) or DownloadStopped; `target` then does not exist.
void InstallLanguageData(const std::filesystem::path& target, const LanguageDataSource& source,
                         InstallObserver& observer);

}  // namespace orvel::ocr
