/*
 * Writes an RTF or HTML document to a temporary file held by an AtomicFile, converting line ends
 * on the way. Create opens that file and borrows its stdio stream. Write appends through the
 * stream and latches the first failed write, after which it does nothing. Commit first checks that
 * latch, then asks the AtomicFile to put the file in place, and picks its error message from the
 * step that failed. Discard, which the destructor and Create also call, drops any uncommitted file
 * and clears the stream and the latch.
 */
#include "writers/rtf_output_file.h"

#include <cstring>

namespace orvel::writers {

namespace {

// The error text is optional; a null pointer just drops the message.
void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// Builds messages such as: cannot write "path": followed by the system's text for err.
std::string ErrnoText(const char* what, const std::filesystem::path& path, int err) {
    return std::string(what) + " \"" + path.string() + "\": " + std::strerror(err);
}

}  // namespace

TextModeFile::~TextModeFile() {
    Discard();
}

bool TextModeFile::Create(const std::filesystem::path& path, std::string* error) {
    // Reusing the object for a new file first throws away any earlier uncommitted temporary file.
    Discard();
    if (path.empty() || !path.has_filename()) {
        SetError(error, "no file name given");
        return false;
    }
    std::error_code ec;
    // The error_code form does not throw. When the check itself fails, it counts as not a folder
    // and creation is tried anyway.
    if (std::filesystem::is_directory(path, ec)) {
        SetError(error, "\"" + path.string() + "\" is a folder");
        return false;
    }
    if (!file_.Create(path)) {
        // The temporary file lives in the target's folder, so that folder is what the message
        // names; "." stands for a bare relative file name.
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        SetError(error, ErrnoText("cannot create a file in", folder, file_.error()));
        return false;
    }
    stream_ = file_.Stream();
    // Without a stream nothing could be written, so the file just made is removed again.
    if (!stream_) {
        SetError(error, ErrnoText("cannot write", file_.temp_path(), file_.error()));
        file_.Discard();
        return false;
    }
    failed_ = false;
    return true;
}

// For example, "a\nb" writes "a", then CR LF, then "b". "\n\n" writes two CR LF pairs, since empty
// pieces are skipped. Text that already holds "\r\n" comes out as CR CR LF.
void TextModeFile::Write(std::string_view text) {
    if (!stream_ || failed_) {
        return;
    }
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end > start &&
            std::fwrite(text.data() + start, 1, end - start, stream_) != end - start) {
            failed_ = true;
            return;
        }
        if (lf == std::string_view::npos) {
            break;
        }
        if (std::fwrite("\r\n", 1, 2, stream_) != 2) {
            failed_ = true;
            return;
        }
        start = lf + 1;
    }
}

bool TextModeFile::Commit(std::string* error) {
    if (!stream_) {
        SetError(error, "no file is open");
        return false;
    }
    const std::filesystem::path tempPath = file_.temp_path();
    const std::filesystem::path path = file_.target();
    // The stream is dropped before any check, so the object is closed whatever the outcome.
    stream_ = nullptr;
    bool ok = !failed_;
    failed_ = false;
    if (!ok) {
        SetError(error, "cannot write \"" + tempPath.string() + "\"");
        file_.Discard();
        return false;
    }
    if (!file_.Commit()) {
        // A failure in the replace step names the target; any earlier step names the temporary
        // file.
        if (file_.failed_step() == system::AtomicFile::Step::kReplace) {
            SetError(error, ErrnoText("cannot replace", path, file_.error()));
        } else {
            SetError(error, ErrnoText("cannot write", tempPath, file_.error()));
        }
        return false;
    }
    return true;
}

void TextModeFile::Discard() {
    file_.Discard();
    stream_ = nullptr;
    failed_ = false;
}

}  // namespace orvel::writers
