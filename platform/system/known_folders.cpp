#include "platform/system/known_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace orvel::system {
namespace fs = std::filesystem;

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A base-directory variable counts only when it holds an absolute path.
fs::path XdgVariable(const char* name, const fs::path& fallback) {
    std::string v = EnvOrEmpty(name);
    if (!v.empty() && v.front() == '/')
        return fs::path(v);
    return fallback;
}

// Reads one entry of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
fs::path UserDir(const std::string& key) {
    std::ifstream in(ConfigFolder() / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        if (line.compare(start, key.size(), key) != 0)
            continue;
        size_t eq = line.find('=', start + key.size());
        if (eq == std::string::npos || line.find_first_not_of(" \t", start + key.size()) != eq)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                out += value[++i];
            } else {
                out += value[i];
            }
        }
        if (out.rfind("$HOME", 0) == 0) {
            out = HomeFolder().string() + out.substr(5);
        } else if (out.empty() || out.front() != '/') {
            continue;
        }
        return fs::path(out);
    }
    return {};
}

bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// Why a folder is not a private folder of this user, for messages: "belongs to user
// mallory (uid 1001)", "is not a folder", "is open to other users".
std::string WhatIsWrong(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "cannot be examined";
    if (!S_ISDIR(st.st_mode))
        return S_ISLNK(st.st_mode) ? "is a link, not a folder" : "is not a folder";
    if (st.st_uid != ::geteuid()) {
        const passwd* pw = ::getpwuid(st.st_uid);
        return "belongs to " + (pw ? "user " + std::string(pw->pw_name) + " " : std::string()) +
               "(uid " + std::to_string(st.st_uid) + "), not to this user";
    }
    return "is open to other users";
}

// Makes folder (and its parent, should it be missing) with mode 0700; no error when the
// result is a private folder of this user.
std::error_code MakePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    if (!IsPrivateFolder(folder))
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

}  // namespace

bool IsPrivateFolder(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

fs::path HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty())
        return fs::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path ConfigFolder() {
    return XdgVariable("XDG_CONFIG_HOME", HomeFolder() / ".config");
}

fs::path DataFolder() {
    return XdgVariable("XDG_DATA_HOME", HomeFolder() / ".local" / "share");
}

fs::path ProgramDataFolder() {
    return DataFolder() / "Orvel PDF Creator Pro";
}

fs::path DocumentsFolder() {
    fs::path p = UserDir("XDG_DOCUMENTS_DIR");
    if (IsDirectory(p))
        return p;
    p = HomeFolder() / "Documents";
    if (IsDirectory(p))
        return p;
    return HomeFolder();
}

fs::path VideosOrDocumentsFolder() {
    fs::path p = UserDir("XDG_VIDEOS_DIR");
    if (IsDirectory(p))
        return p;
    return DocumentsFolder();
}

fs::path HomeFallbackFolder(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/')
        return {};
    return fs::path(pw->pw_dir) / ".cache" / "orvel-tmp";
}

fs::path PrivateTempFolder() {
    static std::mutex mutex;
    static fs::path cachedBase, cached;
    std::lock_guard lock(mutex);
    fs::path base = XdgVariable("TMPDIR", fs::path("/tmp"));
    // Checked on every call: the folder may have been removed by a temp cleaner.
    if (base == cachedBase && !cached.empty() && IsPrivateFolder(cached))
        return cached;
    cachedBase = base;
    fs::path fixed = base / ("orvel-" + std::to_string(::geteuid()));
    if (::mkdir(fixed.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + fixed.string());
    if (IsPrivateFolder(fixed)) {
        cached = fixed;
        return cached;
    }
    // Someone else holds the name (or it has wrong rights). A folder of a random name would
    // do for this program alone, but the user's other programs and the backend would not find
    // it: the fallback is the one folder they all derive.
    const std::string problem = fixed.string() + " " + WhatIsWrong(fixed);
    fs::path fallback = HomeFallbackFolder(::geteuid());
    if (fallback.empty())
        throw std::system_error(EACCES, std::generic_category(),
                                problem + ", and this user has no home folder to fall back to");
    if (std::error_code ec = MakePrivateFolder(fallback)) {
        struct stat st {};
        const std::string why =
            ::lstat(fallback.c_str(), &st) == 0 ? WhatIsWrong(fallback) : "cannot be made";
        throw std::system_error(ec,
                                problem + ", and the fallback " + fallback.string() + " " + why);
    }
    cached = fallback;
    return cached;
}

fs::path RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == 0 || runtime[0] != '/')
        return PrivateTempFolder();
    fs::path base(runtime);
    // The runtime folder itself must be ours: a folder of another user could hand us
    // sockets of its choosing.
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        throw std::system_error(EACCES, std::generic_category(),
                                "XDG_RUNTIME_DIR " + base.string() +
                                    " is not a folder of this user's own");
    fs::path folder = base / "orvel";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    if (!IsPrivateFolder(folder))
        throw std::system_error(EACCES, std::generic_category(),
                                folder.string() + " is not a private folder of this user");
    return folder;
}

fs::path ProgramPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path ProgramFolder() {
    return ProgramPath().parent_path();
}

}  // namespace orvel::system
