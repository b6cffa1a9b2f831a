/*
 * Installs the English language data into a target folder. When the target already holds it, only
 * the orientation file is added. Otherwise the data is copied from the first system folder that
 * has it, or downloaded and compared with the configured SHA-256 sum. The new folder is assembled
 * in a StagingFolder beside the target and renamed into place by CommitTo; any exception before
 * that leaves the StagingFolder destructor to delete what it holds.
 */
#include "platform/ocr/language_data.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace orvel::ocr {
namespace {

namespace fs = std::filesystem;

// A private folder beside the target that is removed again unless it became the target.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& target) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        // A target /x/tessdata gives /x/.tessdata.partial-XXXXXX, whose X are replaced by mkdtemp;
        // sharing the target's parent lets CommitTo move it with a plain rename.
        std::string pattern =
            (target.parent_path() / ("." + target.filename().string() + ".partial-XXXXXX"))
                .string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw DownloadError("The OCR data folder cannot be created: " +
                                target.parent_path().string());
        path_ = pattern;
    }
    // Runs on every exit path, so a throw anywhere after construction removes the partial folder;
    // after a successful CommitTo path_ is empty and nothing is removed.
    ~StagingFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const { return path_; }
    // Renames the folder to `target`; afterwards nothing is removed.
    void CommitTo(const fs::path& target) {
        std::error_code ec;
        // mkdtemp creates the folder for its owner only; these permissions let other users read
        // and enter the installed folder.
        fs::permissions(path_,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
        fs::rename(path_, target, ec);
        // When the rename fails but the target now holds the language data, that installation is
        // kept; path_ stays set, so the destructor deletes this copy.
        if (ec) {
            // Another installation may have finished first.
            if (fs::is_directory(target / kLanguageDataFile))
                return;
            throw DownloadError("Could not unpack the OCR plugin.");
        }
        path_.clear();
    }

private:
    fs::path path_;
};

// Lower-cases the text and drops all whitespace, so a sum given in capitals or with a trailing
// newline compares equal to Sha256OfFile's lower-case digits.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    return text;
}

// Exactly 64 hexadecimal digits; an empty or shortened sum fails, so no download starts without a
// sum to check it against.
bool IsSha256Text(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The first of `folders` that holds `name`; empty when none does.
fs::path FindInFolders(const std::vector<fs::path>& folders, const char* name) {
    std::error_code ec;
    for (const fs::path& folder : folders) {
        if (fs::is_regular_file(folder / name, ec))
            return folder / name;
    }
    return {};
}

// Copies `from` into `folder` under its own name through a temporary name and a rename, so
// that the plug-in never sees half a file. False when it could not be copied.
bool CopyInto(const fs::path& from, const fs::path& folder) {
    std::error_code ec;
    // The part file sits in the destination folder, so only the rename makes the finished file
    // appear there; on failure the part file is removed.
    const fs::path part = folder / (from.filename().string() + ".part");
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(part, folder / from.filename(), ec);
    if (ec)
        fs::remove(part, ec);
    return !ec;
}

}  // namespace

// TESSDATA_PREFIX, when set and not empty, is searched first, then the fixed paths in the order
// listed; folders are listed whether or not they exist.
std::vector<fs::path> SystemTesseractDataFolders() {
    std::vector<fs::path> folders;
    if (const char* prefix = ::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        folders.emplace_back(prefix);
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata",
                               "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"})
        folders.emplace_back(folder);
    return folders;
}

void InstallLanguageData(const fs::path& target, const LanguageDataSource& source,
                         InstallObserver& observer) {
    std::error_code ec;
    const fs::path orientation = FindInFolders(source.system_folders, kOrientationDataFile);
    // An existing installation is not checked against the sum again; only the missing orientation
    // file may be added.
    if (fs::is_regular_file(target / kLanguageDataFile, ec)) {
        // Optional: an installation without it still reads upright pages.
        if (!orientation.empty() && !fs::exists(target / kOrientationDataFile, ec))
            CopyInto(orientation, target);
        return;
    }
    const fs::path system_file = FindInFolders(source.system_folders, kLanguageDataFile);
    const std::string expected = Lower(source.sha256);
    // Address and sum are required only when no system copy exists; a system copy is used without
    // a sum check.
    if (system_file.empty()) {
        if (source.url.empty())
            throw DownloadError(
                "No download address for the OCR language data is set, and the system's "
                "Tesseract data (tesseract-ocr-eng) is not installed.");
        if (!IsSha256Text(expected))
            throw DownloadError(
                "The settings give no valid SHA-256 sum for the OCR language data.");
    }
    if (fs::exists(target, ec)) {
        // A folder without its data (an older or damaged install) is replaced.
        fs::remove_all(target, ec);
        if (ec)
            throw DownloadError("The OCR data folder cannot be replaced: " + target.string());
    }

    StagingFolder staging(target);
    const fs::path data = staging.path() / kLanguageDataFile;
    if (!system_file.empty()) {
        observer.OnUnpacking();
        fs::copy_file(system_file, data, ec);
        if (ec)
            throw DownloadError("Could not unpack the OCR plugin.");
    } else {
        observer.OnDownloading();
        const fs::path part = staging.path() / "download.part";
        // The download lands inside the staging folder, so a stop or failure here is cleaned up
        // with it.
        DownloadToFile(source.url, part, observer);
        if (Sha256OfFile(part) != expected)
            throw DownloadError(
                "The downloaded OCR language data does not match its SHA-256 sum; nothing was "
                "installed.");
        observer.OnUnpacking();
        fs::rename(part, data, ec);
        if (ec)
            throw DownloadError("Could not unpack the OCR plugin.");
    }
    // Added before the commit, so the orientation file arrives with the same single rename as the
    // language data.
    if (!orientation.empty())
        CopyInto(orientation, staging.path());
    staging.CommitTo(target);
}

}  // namespace orvel::ocr
