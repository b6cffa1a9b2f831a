// The installed font files of the process, each parsed once: every document that needs the
// program of a file (path and face index) gets the same read-only parse, on whatever thread
// it converts. A file whose size or modification time changed since it was parsed is parsed
// again. What the cache keeps is bounded by the programs' approximate memory, the least
// recently used going first; a document that holds a program keeps it alive after it left
// the cache.
//
//   std::shared_ptr<const PDFFontFile> program = InstalledFontPrograms().Find(path, 0);
//
// Two threads asking for the same file at once share one parse: the second waits for the
// first. Files that cannot be parsed are remembered as such (a null program); files that
// cannot be found are not remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace orvel::model {

class PDFFontFile;

// Reads and parses one installed font file; null when it cannot be read or parsed.
std::shared_ptr<const PDFFontFile> LoadInstalledFontProgram(const std::filesystem::path& path,
                                                            int face_index);

class InstalledFontProgramCache {
public:
    using Loader =
        std::function<std::shared_ptr<const PDFFontFile>(const std::filesystem::path&, int)>;

    // A batch of documents substitutes a few dozen installed faces, each parsing to a few
    // hundred KB (a CJK face with tens of thousands of glyphs to several MB): this keeps
    // every face such a batch uses, while thousands of files with fonts of every kind
    // cannot make the process grow without end.
    static constexpr std::size_t kDefaultByteBudget = std::size_t(64) << 20;

    explicit InstalledFontProgramCache(std::size_t byte_budget = kDefaultByteBudget,
                                       Loader loader = LoadInstalledFontProgram);
    InstalledFontProgramCache(const InstalledFontProgramCache&) = delete;
    InstalledFontProgramCache& operator=(const InstalledFontProgramCache&) = delete;

    // The parsed program of the file's face; null when it cannot be read or parsed.
    std::shared_ptr<const PDFFontFile> Find(const std::filesystem::path& path, int face_index);

    // Forgets every program (documents keep the ones they hold).
    void Clear();

    std::size_t size() const;   // files remembered, failed ones included
    std::size_t bytes() const;  // their approximate memory
    std::size_t byte_budget() const { return byte_budget_; }

private:
    // What identifies the file's contents without reading them.
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        std::filesystem::path path;
        int face_index = 0;
        Stamp stamp;
        std::shared_future<std::shared_ptr<const PDFFontFile>> program;
        std::uint64_t serial = 0;  // tells a replaced entry from its successor
        std::size_t bytes = 0;     // 0 while the file is parsed
    };
    using Entries = std::list<Entry>;  // most recently used first

    static bool ReadStamp(const std::filesystem::path& path, Stamp& stamp);
    Entries::iterator FindEntry(const std::filesystem::path& path, int face_index);
    Entries::iterator FindSerial(std::uint64_t serial);
    void Erase(Entries::iterator entry);
    void Settle(std::uint64_t serial, const PDFFontFile* program);

    const std::size_t byte_budget_;
    const Loader loader_;
    mutable std::mutex mutex_;
    Entries entries_;
    std::size_t bytes_ = 0;
    std::uint64_t next_serial_ = 1;
};

// The cache of the process.
InstalledFontProgramCache& InstalledFontPrograms();

}  // namespace orvel::model
