#include "tools/ocr_plugin/ocr_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace orvel::ocr_plugin {
namespace {

// A log past this size is started anew: it travels with error reports, where only its
// latest runs matter.
constexpr off_t kMaxLogBytes = 1 << 20;

}  // namespace

OcrLog::OcrLog(const std::string& data_folder) {
    if (data_folder.empty())
        return;
    std::string path = data_folder;
    if (path.back() != '/')
        path += '/';
    path += kOcrLogFileName;
    // Never through a link: the log is the user's own file in the user's own folder.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > kMaxLogBytes)
        (void)::ftruncate(fd_, 0);
}

OcrLog::~OcrLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OcrLog::Write(const char* format, ...) {
    if (fd_ < 0)
        return;
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line = stamp;
    if (length > 0) {
        const std::size_t start = line.size();
        line.resize(start + std::size_t(length) + 1);
        std::vsnprintf(line.data() + start, std::size_t(length) + 1, format, args);
        line.resize(start + std::size_t(length));
    }
    va_end(args);
    line += '\n';
    // One write per line, so that lines of two processes never interleave.
    (void)!::write(fd_, line.data(), line.size());
}

}  // namespace orvel::ocr_plugin
