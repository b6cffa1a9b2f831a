// What a scan of the installed fonts read from each font file, kept on disk between runs so
// that a run reads again only the files that are new or changed. Reading every installed
// file with FreeType is most of a scan, and most of the start-up of a short conversion.
//
// An entry belongs to one file and holds the faces ReadFontFileFaces gave for it, with the
// file's size, modification time and inode at that moment; an entry whose file no longer
// has them is not used. The whole cache belongs to one `identity` (the reading program and
// the FreeType it ran with): a cache made under another identity is not used at all, so a
// program whose reading of fonts changed never answers from what an older one read.
//
// It also keeps the last listing of the installed faces (fontconfig's) with the stamps of
// what that listing depends on (platform/fonts/installed_fonts.h): while those are as they
// were, a scan takes the listing from here and does not set fontconfig up at all, which
// reads and parses every configuration file.
//
// A damaged or foreign cache file is ignored (the scan reads every file) and replaced.
//
//   InstalledFaceCache cache(path, identity);
//   cache.Load();
//   if (auto faces = cache.Find(file)) ... else cache.Put(file, ReadFontFileFaces(file));
//   cache.KeepOnly(files);
//   if (auto listed = cache.FindListing(key)) ... else cache.PutListing(ListInstalled...());
//   cache.Save();   // only when something changed
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/fonts/font_enumerator.h"
#include "platform/fonts/installed_fonts.h"

namespace orvel::model {

// A file's state as the cache compares it.
struct FontFileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    bool operator==(const FontFileStamp&) const = default;
};
// Nothing when the file cannot be examined.
std::optional<FontFileStamp> StampOf(const std::filesystem::path& file);

class InstalledFaceCache {
public:
    InstalledFaceCache(std::filesystem::path file, std::string identity);

    // Reads the cache file; false (and an empty cache) when it is missing, damaged or of
    // another identity.
    bool Load();
    // The faces stored for `file` when its stamp is still `stamp`.
    const std::vector<WINDOWS_FONT>* Find(const std::filesystem::path& file,
                                          const FontFileStamp& stamp) const;
    void Put(const std::filesystem::path& file, const FontFileStamp& stamp,
             std::vector<WINDOWS_FONT> faces);
    // Drops the entries of files not in `files` (fonts that were removed).
    void KeepOnly(const std::vector<std::filesystem::path>& files);

    // The stored listing when it was made under `key` and every place it depends on is
    // still as it was then (a place that did not exist must still not exist).
    const std::vector<fonts::InstalledFace>* FindListing(const std::string& key) const;
    // Keeps a listing with the present stamps of its sources.
    void PutListing(const fonts::InstalledFaceListing& listing);

    // True when entries were added or dropped since Load.
    bool changed() const { return changed_; }
    std::size_t size() const { return entries_.size(); }

    // Writes the cache beside its place and renames it there, so a reader never sees a
    // half-written file; false when it could not be written (the next run scans again).
    bool Save() const;

    // The bytes of a cache and the reading of them (for Load and Save).
    std::string Encode() const;
    bool Decode(const std::string& bytes);

private:
    struct Entry {
        FontFileStamp stamp;
        std::vector<WINDOWS_FONT> faces;
    };

    struct Source {
        std::filesystem::path path;
        std::optional<FontFileStamp> stamp;  // none: it did not exist
    };
    struct Listing {
        std::string key;
        std::vector<Source> sources;
        std::vector<fonts::InstalledFace> faces;
    };

    // Paths in the order of their bytes: the cache holds every installed font file, and a
    // path's own comparison goes through it element by element.
    struct ByBytes {
        bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
            return a.native() < b.native();
        }
    };
    using Entries = std::map<std::filesystem::path, Entry, ByBytes>;

    std::filesystem::path file_;
    std::string identity_;
    Entries entries_;
    std::optional<Listing> listing_;
    bool changed_ = false;
};

}  // namespace orvel::model
