/*
 * Turns the installed-face cache into one flat byte string and back. Writer appends each number as
 * its in-memory bytes and each string as a 32-bit length followed by its bytes. Reader consumes
 * them in the same order and latches a failure instead of throwing. The layout is the magic, the
 * identity, one record per font file (path, stamp, faces), then a flag byte and the optional
 * listing. Decode builds into locals and commits only when the reader ends exactly at the last
 * byte. Save writes a per-process temporary file and renames it onto the cache file.
 */
#include "model/fonts/installed_face_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace orvel::model {
namespace {

// The first bytes of a cache file; the number after it changes whenever what is stored for
// a face changes.
constexpr char kMagic[] = "orvel installed faces 2\n";
// A cache larger than this is not ours to read (a few thousand fonts take well under 2 MiB).
constexpr std::uintmax_t kMaxCacheBytes = 64u << 20;
// No font file has more faces than this (collections hold a few dozen at most).
constexpr std::uint32_t kMaxFacesPerFile = 4096;
// No face has more family names than this (one per language at most).
constexpr std::uint32_t kMaxFamiliesPerFace = 1024;

// Numbers are copied byte for byte from memory, so the file follows the host's byte order and
// integer widths; Reader reads them back the same way.
class Writer {
public:
    void U8(std::uint8_t v) { out_.push_back(char(v)); }
    void U32(std::uint32_t v) { Raw(&v, sizeof v); }
    void I32(std::int32_t v) { Raw(&v, sizeof v); }
    void U64(std::uint64_t v) { Raw(&v, sizeof v); }
    void I64(std::int64_t v) { Raw(&v, sizeof v); }
    // There is no terminator: Reader::Str reads the 32-bit length first, then exactly that many
    // bytes.
    void Str(const std::string& s) {
        U32(std::uint32_t(s.size()));
        out_ += s;
    }
    std::string Take() { return std::move(out_); }

private:
    void Raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    std::string out_;
};

// Reads what Writer wrote; every read past the end sets the failure and yields zeros.
class Reader {
public:
    // Keeps a reference, so the byte string must outlive the reader; Decode's parameter does.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }

    std::uint8_t U8() { return Number<std::uint8_t>(); }
    std::uint32_t U32() { return Number<std::uint32_t>(); }
    std::int32_t I32() { return Number<std::int32_t>(); }
    std::uint64_t U64() { return Number<std::uint64_t>(); }
    std::int64_t I64() { return Number<std::int64_t>(); }
    // The length is checked against the bytes left before anything is copied, so a damaged length
    // such as 4,000,000,000 in a 2 KiB file fails at once instead of allocating.
    std::string Str() {
        const std::uint32_t n = U32();
        if (!ok_ || n > left()) {
            ok_ = false;
            return {};
        }
        std::string s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    // The view built from kMagic stops at its terminating zero, matching Encode, which writes the
    // magic's characters without it.
    bool Expect(std::string_view text) {
        if (left() < text.size() || bytes_.compare(pos_, text.size(), text) != 0) {
            ok_ = false;
            return false;
        }
        pos_ += text.size();
        return true;
    }

private:
    template <typename T>
    T Number() {
        // Zero-initialised, so a failed read returns 0 for every number type.
        T v{};
        Raw(&v, sizeof v);
        return v;
    }
    void Raw(void* p, std::size_t n) {
        // The failure latches: after one short read, every later read also fails, so callers only
        // need to check ok() at chosen points.
        if (!ok_ || n > left()) {
            ok_ = false;
            return;
        }
        std::memcpy(p, bytes_.data() + pos_, n);
        pos_ += n;
    }
    const std::string& bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Every field of a face; the file is the entry's own.
void WriteFace(Writer& w, const WINDOWS_FONT& f) {
    w.Str(f.postscript_name);
    w.Str(f.full_name);
    w.Str(f.full_name_no_spaces);
    w.Str(f.family);
    w.Str(f.gdi_family_no_spaces);
    // Ten 32-bit values in a fixed order; ReadFace reads the same list in the same order, so the
    // two lists must change together (and the magic's number with them).
    for (int v : {f.face_index, f.ascender, f.descender, f.win_ascent, f.win_descent,
                  f.units_per_em, f.glyph_count, f.weight, f.width_class, f.charset}) {
        w.I32(v);
    }
    for (std::uint8_t b : f.panose)
        w.U8(b);
    // Three flags share one byte: bit 0 italic by angle, bit 1 italic by style, bit 2 bold by
    // style; for example 5 means italic by angle and bold.
    w.U8(std::uint8_t((f.italic_by_angle ? 1 : 0) | (f.italic_by_style ? 2 : 0) |
                      (f.bold_by_style ? 4 : 0)));
    for (std::uint32_t r : f.unicode_ranges)
        w.U32(r);
    for (std::uint32_t r : f.codepage_ranges)
        w.U32(r);
    w.I32(f.revision);
}

// The path is not stored per face: every face takes the path of the record it belongs to. A
// truncated record yields empty strings and zeros, and the caller rejects it by checking ok().
WINDOWS_FONT ReadFace(Reader& r, const std::filesystem::path& file) {
    WINDOWS_FONT f;
    f.postscript_name = r.Str();
    f.full_name = r.Str();
    f.full_name_no_spaces = r.Str();
    f.family = r.Str();
    f.gdi_family_no_spaces = r.Str();
    f.file = file;
    for (int* v : {&f.face_index, &f.ascender, &f.descender, &f.win_ascent, &f.win_descent,
                   &f.units_per_em, &f.glyph_count, &f.weight, &f.width_class, &f.charset}) {
        *v = r.I32();
    }
    for (std::uint8_t& b : f.panose)
        b = r.U8();
    const std::uint8_t flags = r.U8();
    f.italic_by_angle = (flags & 1) != 0;
    f.italic_by_style = (flags & 2) != 0;
    f.bold_by_style = (flags & 4) != 0;
    for (std::uint32_t& v : f.unicode_ranges)
        v = r.U32();
    for (std::uint32_t& v : f.codepage_ranges)
        v = r.U32();
    f.revision = r.I32();
    return f;
}

// The field order, size then modification time then inode, must match ReadStamp.
void WriteStamp(Writer& w, const FontFileStamp& stamp) {
    w.U64(stamp.size);
    w.I64(stamp.modified_ns);
    w.U64(stamp.inode);
}

FontFileStamp ReadStamp(Reader& r) {
    FontFileStamp stamp;
    stamp.size = r.U64();
    stamp.modified_ns = r.I64();
    stamp.inode = r.U64();
    return stamp;
}

void WriteListedFace(Writer& w, const fonts::InstalledFace& face) {
    w.Str(face.file.string());
    w.I32(face.face_index);
    w.U32(std::uint32_t(face.families.size()));
    for (const auto& family : face.families)
        w.Str(family);
    w.Str(face.style);
    w.Str(face.postscript_name);
    w.U8(face.scalable ? 1 : 0);
}

// The family count is bounded before the loop, so a damaged count cannot drive a huge run of
// reads. The loop also stops at the first failed read.
bool ReadListedFace(Reader& r, fonts::InstalledFace& face) {
    face.file = r.Str();
    face.face_index = r.I32();
    const std::uint32_t families = r.U32();
    if (families > kMaxFamiliesPerFace)
        return false;
    for (std::uint32_t i = 0; r.ok() && i < families; ++i)
        face.families.push_back(r.Str());
    face.style = r.Str();
    face.postscript_name = r.Str();
    face.scalable = r.U8() != 0;
    return r.ok();
}

}  // namespace

// stat follows symbolic links, so the stamp describes the file a link points to. The time is in
// nanoseconds: 12 s plus 500 ns gives 12,000,000,500.
std::optional<FontFileStamp> StampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    FontFileStamp stamp;
    stamp.size = std::uint64_t(st.st_size);
    stamp.modified_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.inode = std::uint64_t(st.st_ino);
    return stamp;
}

InstalledFaceCache::InstalledFaceCache(std::filesystem::path file, std::string identity)
    : file_(std::move(file)), identity_(std::move(identity)) {}

// Resets all state first, so a failed load leaves an empty cache with changed() false. A missing
// file shows up as a file_size error.
bool InstalledFaceCache::Load() {
    entries_.clear();
    listing_.reset();
    changed_ = false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    if (ec || size > kMaxCacheBytes)
        return false;
    std::ifstream in(file_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected; any other stream failure rejects the load.
    if (!in.good() && !in.eof())
        return false;
    return Decode(bytes);
}

bool InstalledFaceCache::Decode(const std::string& bytes) {
    entries_.clear();
    listing_.reset();
    Reader r(bytes);
    // The ok() check rejects a truncated identity field whatever string the failed read produced.
    if (!r.Expect(kMagic) || r.Str() != identity_ || !r.ok())
        return false;
    // Decoded into a local map and assigned to entries_ only at the end, so a failure partway
    // never leaves a partial cache.
    Entries entries;
    const std::uint32_t count = r.U32();
    for (std::uint32_t i = 0; r.ok() && i < count; ++i) {
        const std::filesystem::path file = r.Str();
        Entry entry;
        entry.stamp = ReadStamp(r);
        const std::uint32_t faces = r.U32();
        // Rejected before any face is read, for the same reason as the family bound in
        // ReadListedFace.
        if (faces > kMaxFacesPerFile)
            return false;
        for (std::uint32_t k = 0; r.ok() && k < faces; ++k)
            entry.faces.push_back(ReadFace(r, file));
        // An empty path, or one already seen, rejects the whole file rather than merging two
        // records.
        if (!r.ok() || file.empty() || !entries.emplace(file, std::move(entry)).second)
            return false;
    }
    std::optional<Listing> listing;
    // One flag byte: 0 means no listing follows.
    if (r.U8() != 0) {
        listing.emplace();
        listing->key = r.Str();
        const std::uint32_t sources = r.U32();
        // Every count is bounded by the bytes left: each item takes at least one byte.
        if (sources > r.left())
            return false;
        for (std::uint32_t i = 0; r.ok() && i < sources; ++i) {
            Source source;
            source.path = r.Str();
            // A zero flag means the source did not exist when the listing was made, and no stamp
            // follows.
            if (r.U8() != 0)
                source.stamp = ReadStamp(r);
            listing->sources.push_back(std::move(source));
        }
        const std::uint32_t faces = r.U32();
        if (faces > r.left())
            return false;
        for (std::uint32_t i = 0; r.ok() && i < faces; ++i) {
            fonts::InstalledFace face;
            if (!ReadListedFace(r, face))
                return false;
            listing->faces.push_back(std::move(face));
        }
    }
    // Leftover bytes after the listing also reject the file, so an appended or shifted record is
    // never half-read.
    if (!r.ok() || !r.AtEnd())
        return false;
    entries_ = std::move(entries);
    listing_ = std::move(listing);
    return true;
}

std::string InstalledFaceCache::Encode() const {
    Writer w;
    // The magic is written without its terminating zero, which is what Expect compares against.
    for (const char* c = kMagic; *c; ++c)
        w.U8(std::uint8_t(*c));
    w.Str(identity_);
    w.U32(std::uint32_t(entries_.size()));
    // The map keeps paths in byte order, so the same contents always encode to the same bytes.
    for (const auto& [file, entry] : entries_) {
        w.Str(file.string());
        WriteStamp(w, entry.stamp);
        w.U32(std::uint32_t(entry.faces.size()));
        for (const auto& face : entry.faces)
            WriteFace(w, face);
    }
    w.U8(listing_ ? 1 : 0);
    if (listing_) {
        w.Str(listing_->key);
        w.U32(std::uint32_t(listing_->sources.size()));
        for (const auto& source : listing_->sources) {
            w.Str(source.path.string());
            w.U8(source.stamp ? 1 : 0);
            if (source.stamp)
                WriteStamp(w, *source.stamp);
        }
        w.U32(std::uint32_t(listing_->faces.size()));
        for (const auto& face : listing_->faces)
            WriteListedFace(w, face);
    }
    return w.Take();
}

// An empty face list counts as no listing. Each source is stamped again now: a source stored
// without a stamp matches only while StampOf still finds nothing there.
const std::vector<fonts::InstalledFace>* InstalledFaceCache::FindListing(
    const std::string& key) const {
    if (!listing_ || listing_->key != key || listing_->faces.empty())
        return nullptr;
    for (const auto& source : listing_->sources) {
        if (StampOf(source.path) != source.stamp)
            return nullptr;
    }
    return &listing_->faces;
}

// Sources are stamped at the time of this call, not when the listing was made.
void InstalledFaceCache::PutListing(const fonts::InstalledFaceListing& listing) {
    Listing kept;
    kept.key = listing.key;
    for (const auto& path : listing.sources)
        kept.sources.push_back({path, StampOf(path)});
    kept.faces = listing.faces;
    // std::equal with four iterators also requires equal lengths. An identical listing returns
    // early without raising changed(), so the caller can skip Save.
    const bool same =
        listing_ && listing_->key == kept.key && listing_->faces == kept.faces &&
        std::equal(listing_->sources.begin(), listing_->sources.end(), kept.sources.begin(),
                   kept.sources.end(), [](const Source& a, const Source& b) {
                       return a.path == b.path && a.stamp == b.stamp;
                   });
    if (same)
        return;
    listing_ = std::move(kept);
    changed_ = true;
}

const std::vector<WINDOWS_FONT>* InstalledFaceCache::Find(const std::filesystem::path& file,
                                                          const FontFileStamp& stamp) const {
    const auto it = entries_.find(file);
    // All three stamp fields must match; a file that was replaced but kept its size and time still
    // differs by inode.
    if (it == entries_.end() || !(it->second.stamp == stamp))
        return nullptr;
    return &it->second.faces;
}

void InstalledFaceCache::Put(const std::filesystem::path& file, const FontFileStamp& stamp,
                             std::vector<WINDOWS_FONT> faces) {
    // Replaces any earlier entry for the file and raises changed() even when the faces are the
    // same.
    entries_[file] = Entry{stamp, std::move(faces)};
    changed_ = true;
}

void InstalledFaceCache::KeepOnly(const std::vector<std::filesystem::path>& files) {
    // The views point into the paths of `files`, which outlive this function call.
    std::unordered_set<std::string_view> keep;
    keep.reserve(files.size());
    for (const auto& file : files)
        keep.insert(file.native());
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const auto& item) { return !keep.contains(item.first.native()); });
    // Raised only when something was removed: with 5 entries and 3 of their files listed, 2 are
    // erased and changed() becomes true.
    changed_ = changed_ || entries_.size() != before;
}

bool InstalledFaceCache::Save() const {
    if (file_.empty())
        return false;
    std::error_code ec;
    // A failure here is ignored; it shows up when the temporary file cannot be opened.
    std::filesystem::create_directories(file_.parent_path(), ec);
    // A name of this process's own, so two programs saving at once never mix their bytes.
    std::filesystem::path temp = file_;
    // For a cache at faces.bin in process 1234 the temporary file is faces.bin.1234.new.
    temp += "." + std::to_string(::getpid()) + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const std::string bytes = Encode();
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // The stream is checked after close, so a failure to open or to write reports false and
        // the temporary file is removed.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    // The rename replaces any previous cache file; on failure the temporary file is removed and
    // the old cache stays as it was.
    std::filesystem::rename(temp, file_, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace orvel::model
