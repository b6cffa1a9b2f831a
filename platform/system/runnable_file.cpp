/*
 * Decides whether opening a file with the desktop's default handler would run code rather than
 * show a document, and returns a short reason or nullopt. WhyOpeningWouldRun tries the cheap tests
 * first: stat for the file kind and execute bits, then the lowercased extension, then the first 64
 * bytes for a shebang or desktop-entry header. Last comes the libmagic content type, checked
 * against a list in which a trailing '*' matches a prefix.
 */
#include "platform/system/runnable_file.h"

#include <magic.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <string_view>

namespace orvel::system {
namespace {

struct MagicCloser {
    void operator()(magic_t m) const { magic_close(m); }
};

// Content types that are programs, scripts or launchers (a trailing '*' matches a prefix).
constexpr std::array<std::string_view, 16> kRunnableTypes = {
    "application/x-executable",   "application/x-pie-executable", "application/x-sharedlib",
    "application/x-dosexec",      "application/x-msdownload",     "application/x-msi",
    "application/x-mach-binary",  "application/java-archive",     "application/x-java-archive",
    "application/x-desktop",      "application/x-shellscript",    "text/x-shellscript",
    "text/x-script*",             "text/x-msdos-batch",           "application/x-bat",
    "application/vnd.microsoft.portable-executable",
};

// Extensions the desktop hands to a launcher, an interpreter or a package runner.
constexpr std::array<std::string_view, 26> kRunnableExtensions = {
    ".desktop", ".kdelnk", ".sh",  ".bash", ".csh", ".ksh", ".zsh", ".fish", ".command",
    ".py",      ".pyw",    ".pl",  ".rb",   ".php", ".jar", ".exe", ".com",  ".bat",
    ".cmd",     ".msi",    ".run", ".appimage", ".ps1", ".vbs", ".wsf", ".scr",
};

// A pattern ending in '*' compares only the bytes before it, so "text/x-script*" matches
// "text/x-scriptpython". A shorter type comes out of substr whole and so differs.
bool MatchesType(std::string_view type, std::string_view pattern) {
    if (!pattern.empty() && pattern.back() == '*')
        return type.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return type == pattern;
}

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

// Empty when the magic database cannot be opened or loaded, or gives no answer. MAGIC_SYMLINK
// follows links and MAGIC_ERROR makes read errors fail. MagicCloser closes the cookie on every
// return.
std::string ContentMimeType(const std::filesystem::path& path) {
    std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser> cookie(
        magic_open(MAGIC_MIME_TYPE | MAGIC_SYMLINK | MAGIC_ERROR));
    if (!cookie || magic_load(cookie.get(), nullptr) != 0)
        return {};
    const char* type = magic_file(cookie.get(), path.c_str());
    return type ? type : "";
}

std::optional<std::string> WhyOpeningWouldRun(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link is judged by its target; a missing file, or anything other
    // than a regular file, is itself a reason.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "it is not a regular file that can be read";
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return "it is marked executable";
    const std::string ext = LowerExtension(path);
    if (std::find(kRunnableExtensions.begin(), kRunnableExtensions.end(), ext) !=
        kRunnableExtensions.end())
        return ext == ".desktop" || ext == ".kdelnk" ? "it is a desktop launcher"
                                                     : "its type (" + ext + ") is a program or script";
    std::ifstream in(path, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // gcount is what was actually read, so a short or unreadable file gives a shorter or empty
    // head.
    head.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    if (head.rfind("#!", 0) == 0)
        return "it is a script";
    if (head.rfind("[Desktop Entry]", 0) == 0)
        return "it is a desktop launcher";
    const std::string type = ContentMimeType(path);
    for (std::string_view pattern : kRunnableTypes)
        if (MatchesType(type, pattern))
            return "its content is a program or script (" + type + ")";
    return std::nullopt;
}

}  // namespace orvel::system
