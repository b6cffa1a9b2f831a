/*
 * Treats paths as slash-separated text: the part after the last "/" is the file name, and a dot
 * inside it, not at its start, opens the extension. On top of these text helpers sit file system
 * checks, name making that avoids taken names, the program's folders from the platform layer,
 * private temporary files, and read and write checks that tell the user why a file cannot be used.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "core/text.h"
#include "core/user_prompt.h"
#include "platform/system/known_folders.h"
#include "platform/system/private_file.h"
#include "platform/system/program_layout.h"

namespace orvel {

namespace {
// Offset just past the last "/", or 0 without one; "a/b.txt" gives 2.
size_t FileNameStart(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Offset of the extension's dot, or npos.
size_t ExtensionStart(std::string_view path) {
    size_t start = FileNameStart(path);
    size_t dot = path.rfind('.');
    // Rejects a dot in a folder name ("a.b/c") and a leading dot (".bashrc" has no extension).
    if (dot == std::string_view::npos || dot <= start)
        return std::string_view::npos;
    return dot;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
}  // namespace

std::string_view FindFileName(std::string_view path) {
    return path.substr(FileNameStart(path));
}

std::string_view FindExtension(std::string_view path) {
    size_t dot = ExtensionStart(path);
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

std::string RemoveExtension(std::string_view path) {
    size_t dot = ExtensionStart(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string RenameExtension(std::string_view path, std::string_view ext) {
    return RemoveExtension(path) + std::string(ext);
}

std::string AddExtension(std::string_view path, std::string_view ext) {
    // A name that already has any extension is kept as is: ("a.txt", ".pdf") stays "a.txt".
    if (!FindExtension(path).empty())
        return std::string(path);
    return std::string(path) + std::string(ext);
}

std::string RemoveFileSpec(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A file directly under the root keeps "/" as its folder; "/a" gives "/", and "a" gives "".
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string AddTrailingSlash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string RemoveTrailingSlash(std::string_view path) {
    std::string out(path);
    // Stops at one character, so "/" stays "/" and "//" becomes "/".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string AppendPath(std::string_view folder, std::string_view more) {
    // Leading slashes of more are dropped so that it is always joined below folder: ("/x", "/y")
    // gives "/x/y".
    while (!more.empty() && more.front() == '/')
        more.remove_prefix(1);
    if (folder.empty())
        return std::string(more);
    if (more.empty())
        return std::string(folder);
    return AddTrailingSlash(folder) + std::string(more);
}

std::string QuoteSpaces(std::string_view path) {
    if (path.find(' ') == std::string_view::npos)
        return std::string(path);
    return "\"" + std::string(path) + "\"";
}

bool IsRoot(std::string_view path) {
    // Only slashes, such as "/" or "//"; the empty path is not a root.
    return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

std::string ToParentFolder(std::string_view path) {
    if (IsRoot(path))
        return std::string(path);
    // "/a/b/" loses its trailing slash and then its last part, giving "/a".
    return RemoveFileSpec(RemoveTrailingSlash(path));
}

SplitPathResult SplitPath(std::string_view path) {
    SplitPathResult r;
    size_t start = FileNameStart(path);
    // A start of 1 means the file sits directly under the root, so the folder is "/"; otherwise
    // the separating slash is left out. "/a/b.c" gives folder "/a", name "b" and ext ".c".
    if (start > 0)
        r.folder = start == 1 ? "/" : std::string(path.substr(0, start - 1));
    std::string_view file = path.substr(start);
    r.ext = std::string(FindExtension(file));
    r.name = std::string(file.substr(0, file.size() - r.ext.size()));
    return r;
}

std::string MakePath(std::string_view folder, std::string_view name, std::string_view ext) {
    std::string out = AppendPath(folder, name);
    // ext may come with or without its dot: ("d", "n", "pdf") and ("d", "n", ".pdf") both give
    // "d/n.pdf".
    if (!ext.empty() && ext.front() != '.')
        out += '.';
    return out + std::string(ext);
}

bool PathExists(std::string_view path) {
    // lstat: a link counts by itself, even one that leads nowhere. A name taken by a link is
    // not free: another user may have planted it in a shared folder, and a file cannot take
    // its place there.
    struct stat st {};
    return !path.empty() && ::lstat(std::string(path).c_str(), &st) == 0;
}

std::string MakeUnique(std::string_view path) {
    if (!PathExists(path))
        return std::string(path);
    // The counter goes before the extension: with "a.pdf" taken, "a(1).pdf" is tried, then
    // "a(2).pdf", and so on.
    size_t dot = ExtensionStart(path);
    std::string stem(dot == std::string_view::npos ? path : path.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view() : path.substr(dot));
    for (unsigned n = 1;; ++n) {
        std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
        if (!PathExists(candidate))
            return candidate;
    }
}

std::string MakeValidFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Double quotes become single quotes and the other listed characters become "_"; "/" is
        // among them, so the result stays one path component.
        if (c == '"') {
            c = '\'';
        } else if (c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
                   c == '\\' || c == '|') {
            c = '_';
        }
    }
    return out;
}

bool IsExistingPdfFile(std::string_view path) {
    struct stat st {};
    if (path.empty() || ::stat(std::string(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::string_view ext = FindExtension(path);
    // Only a four-character extension equal to ".pdf" in any ASCII case passes, so "A.PDF" does.
    // stat follows links, and directories fail.
    if (ext.size() != 4)
        return false;
    std::string lower;
    for (char c : ext)
        lower += LowerAscii(c);
    return lower == ".pdf";
}

std::string ProgramFolder() {
    return system::ProgramFolder().string();
}
std::string ProgramFile(std::string_view name) {
    return AppendPath(ProgramFolder(), name);
}
std::string DataFile(std::string_view name) {
    return system::ProgramLayout::Current().DataFile(name).string();
}
std::string HelpPage(std::string_view page) {
    return system::ProgramLayout::Current().HelpPage(page).string();
}
std::string DocumentsFolder() {
    return system::DocumentsFolder().string();
}
std::string VideosOrDocumentsFolder() {
    return system::VideosOrDocumentsFolder().string();
}
std::string TempFolder() {
    return system::PrivateTempFolder().string();
}

std::string AppDataFolder() {
    // The logs and error reports in it name the user's documents.
    std::filesystem::path p = system::ProgramDataFolder();
    system::MakePrivateFolder(p);
    return p.string();
}

std::string CreateUniqueTempFile() {
    static const char hex[] = "0123456789ABCDEF";
    std::random_device rd;
    std::string folder = TempFolder();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The name has twelve characters, "__", eight hex digits and "__". The digits fill
        // positions 2 to 9, lowest nibble first: r = 0x1A gives "__A1000000__".
        std::string name = "__00000000__";
        uint32_t r = rd();
        for (int i = 0; i < 8; ++i)
            name[2 + i] = hex[(r >> (4 * i)) & 15];
        std::string path = AppendPath(folder, name);
        // O_EXCL makes creating and claiming the name one step, so an existing file or link is
        // never opened; mode 0600 limits the file to its owner.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a name clash retries, and any other error is thrown at once; after 1000 clashes it
        // gives up.
        if (errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), path);
    }
    throw std::system_error(EEXIST, std::generic_category(), "no free temporary name");
}

TempFileGuard::~TempFileGuard() {
    // An empty path means there is nothing to remove.
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool CheckFileReadable(const std::string& path) {
    if (!PathExists(path)) {
        // errno is read right after PathExists, so the reason shown is lstat's.
        int error = errno;
        AskUser(SystemErrorText(error), PromptButtons::Ok, PromptIcon::None);
        return false;
    }
    // Keeps trying to open for as long as the user answers Retry; any other answer gives false.
    for (;;) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return true;
        }
        int error = errno;
        PromptRequest r;
        r.text = "Could not open file " + path + " for reading. " + SystemErrorText(error);
        r.buttons = PromptButtons::RetryCancel;
        r.icon = PromptIcon::Warning;
        if (AskUser(r) != PromptAnswer::Retry)
            return false;
    }
}

bool CheckFileWritable(const std::string& path) {
    if (!PathExists(path)) {
        int error = errno;
        AskUser(SystemErrorText(error), PromptButtons::Ok, PromptIcon::None);
        return false;
    }
    // Append mode opens the file for writing without truncating it; unlike the read check, a
    // failure here is not retried.
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fclose(f);
        return true;
    }
    int error = errno;
    PromptRequest r;
    r.text = "Could not open file " + path + " for writing. " + SystemErrorText(error);
    r.buttons = PromptButtons::Ok;
    r.icon = PromptIcon::Warning;
    AskUser(r);
    return false;
}

}  // namespace orvel
