#include "writers/rtf_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orvel::writers {

namespace {

void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

std::string ErrnoText(const char* what, const std::filesystem::path& path, int err) {
    return std::string(what) + " \"" + path.string() + "\": " + std::strerror(err);
}

// The permission bits the finished file gets: those of the file it replaces, else 0666 less
// the process umask (read without changing it, so other threads are not disturbed).
mode_t NewFileMode(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        return st.st_mode & 0777;
    }
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

}  // namespace

TextModeFile::~TextModeFile() {
    Discard();
}

bool TextModeFile::Create(const std::filesystem::path& path, std::string* error) {
    Discard();
    if (path.empty() || !path.has_filename()) {
        SetError(error, "no file name given");
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        SetError(error, "\"" + path.string() + "\" is a folder");
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // A short name of our own: the target's name may already be as long as a name can be.
    std::string templ = (folder / ".orvel-XXXXXX").string();
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create a file in", folder, errno));
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        SetError(error, ErrnoText("cannot write", templ, err));
        return false;
    }
    path_ = path;
    tempPath_ = templ;
    failed_ = false;
    return true;
}

void TextModeFile::Write(std::string_view text) {
    if (!file_ || failed_) {
        return;
    }
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end > start && std::fwrite(text.data() + start, 1, end - start, file_) != end - start) {
            failed_ = true;
            return;
        }
        if (lf == std::string_view::npos) {
            break;
        }
        if (std::fwrite("\r\n", 1, 2, file_) != 2) {
            failed_ = true;
            return;
        }
        start = lf + 1;
    }
}

bool TextModeFile::Commit(std::string* error) {
    if (!file_) {
        SetError(error, "no file is open");
        return false;
    }
    bool ok = !failed_;
    if (!ok) {
        SetError(error, "cannot write \"" + tempPath_.string() + "\"");
    }
    if (ok && (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)) {
        SetError(error, ErrnoText("cannot write", tempPath_, errno));
        ok = false;
    }
    if (ok) {
        ::fchmod(::fileno(file_), NewFileMode(path_));
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && ok) {
        SetError(error, ErrnoText("cannot write", tempPath_, errno));
        ok = false;
    }
    if (ok && ::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        SetError(error, ErrnoText("cannot replace", path_, errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(tempPath_.c_str());
    }
    tempPath_.clear();
    path_.clear();
    failed_ = false;
    return ok;
}

void TextModeFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    path_.clear();
    failed_ = false;
}

}  // namespace orvel::writers
