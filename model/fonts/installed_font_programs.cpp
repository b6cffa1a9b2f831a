/*
 * Keeps parsed installed font programs in memory, keyed by path and face index and checked against
 * the file's size and last write time. Entries form a most-recent-first list limited by a byte
 * budget, all under one mutex. Find inserts a placeholder holding a shared future and parses
 * outside the lock, so concurrent callers for the same face wait for that one parse. Settle then
 * records the size and evicts. A serial number finds the entry again, because it may have been
 * replaced or cleared while the file was being parsed.
 */
#include "model/fonts/installed_font_programs.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "model/fonts/font_file.h"

namespace orvel::model {

// Null when the file or face cannot be loaded.
std::shared_ptr<const PDFFontFile> LoadInstalledFontProgram(const std::filesystem::path& path,
                                                            int face_index) {
    auto program = std::make_shared<PDFFontFile>();
    if (!program->LoadFromFile(path, face_index)) {
        return nullptr;
    }
    return program;
}

InstalledFontProgramCache::InstalledFontProgramCache(std::size_t byte_budget, Loader loader)
    : byte_budget_(byte_budget), loader_(std::move(loader)) {}

bool InstalledFontProgramCache::ReadStamp(const std::filesystem::path& path, Stamp& stamp) {
    std::error_code error;
    stamp.size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    stamp.time = std::filesystem::last_write_time(path, error);
    return !error;
}

std::shared_ptr<const PDFFontFile> InstalledFontProgramCache::Find(
    const std::filesystem::path& path, int face_index) {
    Stamp stamp;
    // A file that cannot be examined is loaded every time and never cached.
    if (!ReadStamp(path, stamp)) {
        return loader_(path, face_index);
    }
    std::promise<std::shared_ptr<const PDFFontFile>> promise;
    std::shared_future<std::shared_ptr<const PDFFontFile>> known;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = FindEntry(path, face_index);
        if (found != entries_.end() && found->stamp == stamp) {
            entries_.splice(entries_.begin(), entries_, found);
            known = found->program;
        } else {
            if (found != entries_.end()) {
                // Erasing the stale entry lets the new placeholder take its place under the new
                // stamp.
                Erase(found);  // the file changed
            }
            serial = next_serial_++;
            // The placeholder's size is 0 until Settle, which keeps eviction away from it.
            entries_.push_front({path, face_index, stamp, promise.get_future().share(), serial, 0});
        }
    }
    if (known.valid()) {
        return known.get();  // waits while another thread parses the file
    }
    std::shared_ptr<const PDFFontFile> program;
    try {
        program = loader_(path, face_index);
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard lock(mutex_);
        if (auto entry = FindSerial(serial); entry != entries_.end()) {
            Erase(entry);
        }
        throw;
    }
    promise.set_value(program);
    Settle(serial, program.get());
    return program;
}

// A null program is cached too, costing only the entry and its path, until the file's stamp
// changes.
void InstalledFontProgramCache::Settle(std::uint64_t serial, const PDFFontFile* program) {
    std::lock_guard lock(mutex_);
    const auto entry = FindSerial(serial);
    if (entry == entries_.end()) {
        return;  // replaced or cleared meanwhile
    }
    entry->bytes = sizeof(Entry) + entry->path.native().size() +
                   (program ? program->ApproximateBytes() : 0);
    bytes_ += entry->bytes;
    // A program larger than the whole budget is not kept, but the caller still receives it.
    if (entry->bytes > byte_budget_) {
        Erase(entry);
        return;
    }
    // The least recently used go first; files still being parsed have no size yet.
    auto it = entries_.end();
    // For example, with a budget of 100 and 130 bytes held, the oldest sized entry of 50 is
    // dropped and the loop stops at 80.
    while (bytes_ > byte_budget_ && it != entries_.begin()) {
        --it;
        if (it != entry && it->bytes != 0) {
            bytes_ -= it->bytes;
            it = entries_.erase(it);
        }
    }
}

InstalledFontProgramCache::Entries::iterator InstalledFontProgramCache::FindEntry(
    const std::filesystem::path& path, int face_index) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.face_index == face_index && e.path == path;
    });
}

InstalledFontProgramCache::Entries::iterator InstalledFontProgramCache::FindSerial(
    std::uint64_t serial) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [serial](const Entry& e) { return e.serial == serial; });
}

// Placeholders add 0, so erasing one leaves bytes_ unchanged.
void InstalledFontProgramCache::Erase(Entries::iterator entry) {
    bytes_ -= entry->bytes;
    entries_.erase(entry);
}

// Parses still running at this point find no entry in Settle and keep nothing.
void InstalledFontProgramCache::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

std::size_t InstalledFontProgramCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t InstalledFontProgramCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

InstalledFontProgramCache& InstalledFontPrograms() {
    // A single process-wide cache, created on first use.
    static InstalledFontProgramCache cache;
    return cache;
}

}  // namespace orvel::model
