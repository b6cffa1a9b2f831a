// Replacing a file in one step. AtomicFile writes into a private temporary file beside the
// target (made like mkstemp, so no one else can open it) and Commit flushes it to disk, gives
// it the permissions a plain create would and renames it over the target. Until then the
// target is left as it was; what was not committed is removed when the object goes.
//
//   AtomicFile file;
//   if (!file.Create(path) || !file.Write(bytes) || !file.Commit())
//       report(file.failed_step(), file.error());
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

namespace orvel::system {

class AtomicFile {
public:
    // The step that failed, for callers that word their errors per step.
    enum class Step {
        kNone,
        kCreate,   // the temporary file could not be made in the target's folder
        kWrite,    // writing, flushing or closing the temporary file failed
        kReplace,  // the rename over the target failed
    };

    // The permissions the finished file gets.
    enum class Mode {
        kNormal,   // those of the file it replaces, else 0666 less the umask
        kPrivate,  // 0600, readable by the owner only (for settings and other private data)
    };

    AtomicFile() = default;
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file in the target's folder (discarding anything still open).
    // False with failed_step() kCreate and error() set when the folder cannot take it.
    bool Create(const std::filesystem::path& target, Mode mode = Mode::kNormal);
    bool IsOpen() const { return fd_ >= 0 || stream_ != nullptr; }

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return tempPath_; }

    // Writes all the bytes. A failure is remembered (Commit then fails with kWrite).
    bool Write(std::span<const std::uint8_t> bytes);
    bool Write(std::string_view text);

    // A stdio stream over the temporary file for code that writes through one; the file keeps
    // owning it (do not fclose it). Null with error() set when it cannot be made.
    std::FILE* Stream();

    // Flushes and syncs the temporary file, sets its permissions (see Mode), closes it and renames
    // it over the target. On any failure (or an earlier failed write) the temporary file is
    // removed, the target is untouched, and failed_step() and error() say why. Closed afterwards
    // either way.
    bool Commit();

    // Removes the temporary file and leaves the target untouched.
    void Discard();

    Step failed_step() const { return failedStep_; }
    int error() const { return error_; }  // the errno of the failure, 0 when none was given

private:
    void Fail(Step step, int err);

    std::filesystem::path target_;
    std::filesystem::path tempPath_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    Mode mode_ = Mode::kNormal;
    Step failedStep_ = Step::kNone;
    int error_ = 0;
};

// The permission bits a newly created file at `target` gets: those of the file it replaces,
// else 0666 less the process umask (read without changing it, so other threads are not
// disturbed).
unsigned NewFileMode(const std::filesystem::path& target);

}  // namespace orvel::system
