// The output file of the RTF and HTML writers. It writes the way a Windows text-mode stream
// does (every line feed becomes CR LF), into a private temporary file beside the target that
// Commit moves over the target. Until then the target is left as it was, so a failed or
// abandoned conversion never replaces a good file with half a document.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system/atomic_file.h"

namespace orvel::writers {

class TextModeFile {
public:
    TextModeFile() = default;
    ~TextModeFile();  // discards what was not committed
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    // Makes the temporary file in the target's folder now, so a folder that cannot take the
    // file (or a target that is a folder) fails here. Discards anything still open first.
    bool Create(const std::filesystem::path& path, std::string* error = nullptr);
    bool IsOpen() const { return file_.IsOpen(); }

    // Writes text with every "\n" turned into "\r\n". A failed write is remembered and
    // makes Commit fail.
    void Write(std::string_view text);

    // Flushes, syncs and renames the file over the target. False with a reason when any
    // step (or an earlier write) failed; the target is then untouched. Closed afterwards.
    bool Commit(std::string* error = nullptr);
    // Removes the temporary file and leaves the target untouched.
    void Discard();

private:
    system::AtomicFile file_;
    std::FILE* stream_ = nullptr;  // owned by file_
    bool failed_ = false;
};

}  // namespace orvel::writers
