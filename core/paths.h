// Path helpers of the program. Paths are UTF-8 strings with "/" separators throughout;
// every operation returns a new string, and there is no length limit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace orvel {

// The file name part (after the last "/"); the whole text when there is no "/".
std::string_view FindFileName(std::string_view path);
// The extension of the file name with its dot ("" when none). A name that starts with its
// only dot (".profile") has no extension.
std::string_view FindExtension(std::string_view path);

std::string RenameExtension(std::string_view path, std::string_view ext);  // ext with its dot
std::string AddExtension(std::string_view path, std::string_view ext);     // only when none
std::string RemoveExtension(std::string_view path);
std::string RemoveFileSpec(std::string_view path);  // the folder part; "/" stays "/"
std::string AddTrailingSlash(std::string_view path);
std::string RemoveTrailingSlash(std::string_view path);  // never below "/"
std::string AppendPath(std::string_view folder, std::string_view more);
std::string QuoteSpaces(std::string_view path);  // in double quotes when it holds a blank
bool IsRoot(std::string_view path);
std::string ToParentFolder(std::string_view path);  // unchanged for the root

struct SplitPathResult {
    std::string folder;  // without trailing "/" (except the root)
    std::string name;    // file name without extension
    std::string ext;     // with its dot
};
SplitPathResult SplitPath(std::string_view path);
std::string MakePath(std::string_view folder, std::string_view name, std::string_view ext);

// True when anything stands at that path: a file, a folder, or a symbolic link (also one
// whose target is missing).
bool PathExists(std::string_view path);

// The path unchanged when nothing stands there (PathExists), else the first
// "<stem>(n)<ext>" (n = 1, 2, ...) that names nothing yet.
std::string MakeUnique(std::string_view path);

// Replaces characters that file names should not hold: '"' becomes an apostrophe;
// '*', '/', ':', '<', '>', '?', '\' and '|' become '_'.
std::string MakeValidFileName(std::string_view name);

// True when the path exists, is not a folder and its extension is ".pdf" in any case.
bool IsExistingPdfFile(std::string_view path);

// Known folders (see platform/system/known_folders.h for the Linux choices).
std::string ProgramFolder();
std::string ProgramFile(std::string_view name);  // a file of the program folder
// A file of the data folder, and a help page, where the program layout keeps them
// (platform/system/program_layout.h).
std::string DataFile(std::string_view name);
std::string HelpPage(std::string_view page);
std::string DocumentsFolder();
std::string VideosOrDocumentsFolder();
std::string TempFolder();     // the private per-user temporary folder
std::string AppDataFolder();  // the folder of the program's own files, created on demand

// Creates a new empty file "__XXXXXXXX__" (eight random upper-case hexadecimal digits) in
// the temporary folder, exclusively, and returns its path. Throws std::system_error when no
// file can be made.
std::string CreateUniqueTempFile();

// Deletes the file when it ends (errors ignored).
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path = {}) : path_(std::move(path)) {}
    ~TempFileGuard();
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    const std::string& path() const { return path_; }
    void Reset(std::string path = {}) { path_ = std::move(path); }
    std::string Release() { return std::exchange(path_, {}); }

private:
    std::string path_;
};

// Checks that the file can be opened for reading; on failure asks "Could not open file
// <path> for reading. <reason>" with Retry and Cancel until it opens or the user cancels.
bool CheckFileReadable(const std::string& path);
// The same for writing (opened for appending), with a single OK button and no retry.
bool CheckFileWritable(const std::string& path);

}  // namespace orvel
