/*
 * Holds the bitmap database that unknown glyph images are matched against, plus a lock-guarded
 * process-wide instance of it. A file or byte buffer must pass Check before any record is used:
 * Check tests the size, two CRC32 values, each record's bounds and the sort order, decodes the
 * fixed-size records and precomputes each bitmap's ink count. Match walks the records whose size
 * key lies within 5% of the advance, filters them by ink count and font, and compares bitmaps bit
 * by bit, returning a resume index so the caller can ask for the next candidate. The free
 * functions load the shared instance on first use and serialise every lookup.
 */
#include "model/glyphs/glyph_database.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "model/crc32.h"
#include "platform/system/program_layout.h"

namespace orvel::model {
namespace {

// Little-endian readers and writers: the record format stores every multi-byte field low byte
// first.
std::int16_t ReadI16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int32_t ReadI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                     (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}
void WriteU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void WriteU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The set bits of `a` (b null) or of `a` xor `b` over `n` bytes, eight bytes at a time: the
// whole database's ink is counted when it loads.
int CountDifferingBits(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    int count = 0;
    std::size_t i = 0;
    // Set bits are counted over 64-bit words, and the tail bytes one at a time. With b null the
    // xor is against zero, so the result is the count of a's set bits.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t wa = 0;
        std::uint64_t wb = 0;
        std::memcpy(&wa, a + i, 8);
        if (b != nullptr) {
            std::memcpy(&wb, b + i, 8);
        }
        count += std::popcount(wa ^ wb);
    }
    for (; i < n; ++i) {
        count += std::popcount(static_cast<std::uint8_t>(a[i] ^ (b != nullptr ? b[i] : 0)));
    }
    return count;
}

bool InkAt(const GlyphBitmapView& b, int x, int y) {
    // Maps grid coordinates into the bitmap, with the column counted from left and the row counted
    // down from top. A point outside reads as no ink, which lets two bitmaps of different extent
    // be compared over their union.
    const int col = x - b.left;
    const int row = b.top - y;
    if (col < 0 || col >= b.width || row < 0 || row >= b.rows) {
        return false;
    }
    const std::uint8_t byte = b.bits[std::size_t(row) * GlyphBitmapPitch(b.width) + col / 8];
    return (byte >> (7 - col % 8)) & 1;
}

}  // namespace

void GlyphDatabaseRecord::Encode(std::uint8_t out[kGlyphRecordSize]) const {
    // Bytes 0–1 hold the signed left and top, bytes 2–3 the width and height. Then come
    // little-endian size_key at 4, code at 6, font_id at 8, name_index at 10 and a 32-bit offset
    // at 12; Decode reads the same layout back.
    out[0] = static_cast<std::uint8_t>(left);
    out[1] = static_cast<std::uint8_t>(top);
    out[2] = width;
    out[3] = height;
    WriteU16(out + 4, static_cast<std::uint16_t>(size_key));
    WriteU16(out + 6, code);
    WriteU16(out + 8, static_cast<std::uint16_t>(font_id));
    WriteU16(out + 10, static_cast<std::uint16_t>(name_index));
    WriteU32(out + 12, static_cast<std::uint32_t>(offset));
}

GlyphDatabaseRecord GlyphDatabaseRecord::Decode(const std::uint8_t in[kGlyphRecordSize]) {
    GlyphDatabaseRecord r;
    r.left = static_cast<std::int8_t>(in[0]);
    r.top = static_cast<std::int8_t>(in[1]);
    r.width = in[2];
    r.height = in[3];
    r.size_key = ReadI16(in + 4);
    r.code = ReadU16(in + 6);
    r.font_id = ReadI16(in + 8);
    r.name_index = ReadI16(in + 10);
    r.offset = ReadI32(in + 12);
    return r;
}

int CountGlyphInk(std::span<const std::uint8_t> bits, int width, int rows) {
    // Capped at bits.size(), so a short buffer is counted only as far as it goes.
    const std::size_t n = std::min(std::size_t(rows) * GlyphBitmapPitch(width), bits.size());
    return CountDifferingBits(bits.data(), nullptr, n);
}

bool CompareGlyphBitmaps(const GlyphBitmapView& a, const GlyphBitmapView& b, int most_differing,
                         int& differing) {
    differing = 0;
    // A view whose bytes do not cover rows × pitch would be read past its end, so it fails the
    // compare.
    const auto covers = [](const GlyphBitmapView& b) {
        return b.width >= 0 && b.rows >= 0 &&
               b.bits.size() >= std::size_t(b.rows) * GlyphBitmapPitch(b.width);
    };
    if (!covers(a) || !covers(b)) {
        return false;
    }
    // Same placement and size: a straight xor over the whole buffers, with the limit checked only
    // after counting.
    if (a.left == b.left && a.top == b.top && a.width == b.width && a.rows == b.rows) {
        differing = CountDifferingBits(a.bits.data(), b.bits.data(),
                                       std::size_t(a.rows) * GlyphBitmapPitch(a.width));
        return differing <= most_differing;
    }
    // Bitmaps whose offsets or sizes differ by more than one pixel in any of the four values are
    // not compared at all.
    if (std::abs(a.left - b.left) > 1 || std::abs(a.top - b.top) > 1 ||
        std::abs(a.width - b.width) > 1 || std::abs(a.rows - b.rows) > 1) {
        return false;
    }
    // Glyph grid: x grows to the right, y upwards; a bitmap covers the rows
    // top - rows + 1 .. top.
    const int top = std::max(a.top, b.top);
    // Example: a.top 10 with 5 rows covers y 6..10, and b.top 11 with 5 rows covers 7..11. Bottom
    // is min(5, 6) = 5, exclusive, so the walk runs y from 11 down to 6 and stops as soon as the
    // count passes most_differing.
    const int bottom = std::min(a.top - a.rows, b.top - b.rows);
    const int left = std::min(a.left, b.left);
    const int right = std::max(a.left + a.width, b.left + b.width);
    for (int y = top; y > bottom; --y) {
        for (int x = left; x < right; ++x) {
            if (InkAt(a, x, y) != InkAt(b, x, y) && ++differing > most_differing) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<GlyphDatabase> GlyphDatabase::Load(const std::filesystem::path& path,
                                                   const GlyphDatabaseLayout& layout,
                                                   std::vector<std::string> names) {
    std::optional<system::MappedFile> file = system::MappedFile::Open(path);
    if (!file) {
        return nullptr;
    }
    std::unique_ptr<GlyphDatabase> db = Check(file->bytes(), layout, std::move(names));
    if (!db) {
        return nullptr;
    }
    // The check read every page; a search brings back only the pages of the bitmaps it
    // compares (a document with many unnamed glyphs may in the end read most of them).
    file->DropResident();
    // The database keeps the mapping so that bytes_ stays valid; moving the optional moves the
    // mapping object, not the mapped memory.
    db->mapped_ = std::move(file);  // the mapping moves, the bytes stay where they are
    return db;
}

std::unique_ptr<GlyphDatabase> GlyphDatabase::FromBytes(std::vector<std::uint8_t> bytes,
                                                        const GlyphDatabaseLayout& layout,
                                                        std::vector<std::string> names) {
    std::unique_ptr<GlyphDatabase> db = Check(bytes, layout, std::move(names));
    if (db) {
        db->owned_ = std::move(bytes);  // the vector's buffer moves with it
        // bytes_ is pointed again at the vector that the database now owns.
        db->bytes_ = db->owned_;
    }
    return db;
}

std::unique_ptr<GlyphDatabase> GlyphDatabase::Check(std::span<const std::uint8_t> bytes,
                                                    const GlyphDatabaseLayout& layout,
                                                    std::vector<std::string> names) {
    const std::size_t records_size = std::size_t{layout.record_count} * kGlyphRecordSize;
    // file_size() covers everything the layout describes, so the CRCs and record reads below stay
    // in range.
    if (bytes.empty() || bytes.size() < layout.file_size()) {
        return nullptr;
    }
    // Records and bitmaps are checked separately, each against its own CRC from the layout.
    if (Crc32(bytes.data(), records_size) != layout.records_crc ||
        Crc32(bytes.data() + records_size, layout.bitmap_bytes) != layout.bitmaps_crc) {
        return nullptr;
    }
    std::unique_ptr<GlyphDatabase> db(new GlyphDatabase);
    db->bitmaps_begin_ = records_size;
    db->records_.reserve(layout.record_count);
    db->ink_.reserve(layout.record_count);
    for (std::size_t i = 0; i < layout.record_count; ++i) {
        const auto r = GlyphDatabaseRecord::Decode(bytes.data() + i * kGlyphRecordSize);
        const std::size_t bitmap_size = std::size_t(r.height) * GlyphBitmapPitch(r.width);
        // The check values vouch for the bytes, not for their sense: a record that
        // points outside the bitmaps or the names would be read out of bounds.
        if (r.offset < 0 || std::size_t(r.offset) + bitmap_size > layout.bitmap_bytes ||
            r.name_index < 0 || std::size_t(r.name_index) >= names.size() ||
            (i > 0 && r.size_key < db->records_.back().size_key)) {
            return nullptr;
        }
        db->records_.push_back(r);
        db->ink_.push_back(
            CountGlyphInk(bytes.subspan(records_size + r.offset, bitmap_size), r.width, r.height));
    }
    db->bytes_ = bytes;
    db->names_ = std::move(names);
    return db;
}

// i must be below the record count. Check has already confirmed that this record's bitmap range
// lies inside the bitmap area.
GlyphBitmapView GlyphDatabase::bitmap(std::size_t i) const {
    const auto& r = records_[i];
    const std::size_t size = std::size_t(r.height) * GlyphBitmapPitch(r.width);
    return {bytes_.subspan(bitmaps_begin_ + r.offset, size), r.left, r.top, r.width, r.height};
}

std::optional<GlyphMatch> GlyphDatabase::Match(const GlyphBitmapView& unknown, int advance,
                                               int font_id, int& resume, int tolerance) const {
    const int count = int(records_.size());
    const std::size_t needed =
        std::size_t(std::max(unknown.rows, 0)) * GlyphBitmapPitch(std::max(unknown.width, 0));
    // The unknown must fit the record field ranges (signed-byte offsets, byte-sized dimensions),
    // have bytes for all of its rows and come with a positive tolerance. Otherwise resume becomes
    // -1, and any later call passing that resume also fails at once.
    if (unknown.bits.empty() || resume < 0 || resume >= count || unknown.left < -128 ||
        unknown.left > 127 || unknown.top < -128 || unknown.top > 127 || unknown.width < 0 ||
        unknown.width > 255 || unknown.rows < 0 || unknown.rows > 255 ||
        unknown.bits.size() < needed || tolerance <= 0) {
        resume = -1;
        return std::nullopt;
    }
    // Example: advance 1000 gives lower 950 and upper 1050; only records with size_key in that
    // range are candidates.
    const int lower = advance - advance * 5 / 100;
    const int upper = advance + advance * 5 / 100;
    int start = resume;
    // resume 0 starts a fresh search at the first record inside the window. A later resume
    // continues right after the previous match.
    if (start == 0) {
        start = int(
            std::partition_point(records_.begin(), records_.end(),
                                 [&](const GlyphDatabaseRecord& r) { return r.size_key < lower; }) -
            records_.begin());
    }
    const int ink = CountGlyphInk(unknown.bits, unknown.width, unknown.rows);
    if (ink == 0) {
        resume = -1;
        return std::nullopt;
    }
    // Example: ink 400 and tolerance 10 give a limit of 40. Only records with 360..440 set bits
    // are compared, and at most 40 bits may differ; a larger tolerance narrows both.
    const int limit = ink / tolerance;
    for (int i = start; i < count && records_[i].size_key <= upper; ++i) {
        if (ink_[i] < ink - limit || ink_[i] > ink + limit) {
            continue;
        }
        // The font filter only skips records, so it may come before the costlier compare.
        if (font_id != -1 && records_[i].font_id != font_id) {
            continue;
        }
        int differing = 0;
        if (CompareGlyphBitmaps(unknown, bitmap(i), limit, differing)) {
            // resume now points past this match, so the next call returns the next candidate; -1
            // marks an exhausted search.
            resume = i + 1;
            return GlyphMatch{name(i), records_[i].font_id, records_[i].code, differing};
        }
    }
    resume = -1;
    return std::nullopt;
}

std::optional<std::string_view> GlyphDatabase::FindNameByFontCode(int font_id, int code) const {
    // Linear scan: the first record with that font and code wins.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].font_id == font_id && records_[i].code == code) {
            return name(i);
        }
    }
    return std::nullopt;
}

int GlyphDatabase::FindCodeByName(int font_id, std::string_view glyph_name) const {
    if (font_id < 0 || glyph_name.empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].font_id == font_id && name(i) == glyph_name) {
            return records_[i].code;
        }
    }
    return -1;
}

int GlyphDatabase::SpaceGlyphSize(int font_id) const {
    if (font_id < 0) {
        return -1;
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].font_id == font_id && name(i) == "space") {
            // The size key is scaled by 1000 / kGlyphDatabaseEm.
            return records_[i].size_key * 1000 / kGlyphDatabaseEm;
        }
    }
    return -1;
}

// --- Process-wide instance ---------------------------------------------------------

namespace {

struct GlobalDatabase {
    // A recursive mutex: the same thread may lock it again without deadlocking.
    std::recursive_mutex lock;
    std::unique_ptr<GlyphDatabase> db;
    bool tried = false;  // a failed load is not repeated at every lookup
    bool testing = false;
    std::filesystem::path test_path;
    GlyphDatabaseLayout test_layout;
    std::vector<std::string> test_names;
};

GlobalDatabase& Global() {
    static GlobalDatabase g;
    return g;
}

// Under the lock: the loaded database, loading it on first use.
const GlyphDatabase* Acquire(GlobalDatabase& g) {
    // Loads at most once between resets. tried stays set after a failed load until
    // FreeGlyphDatabase or a testing call clears it.
    if (!g.db && !g.tried) {
        g.tried = true;
        if (g.testing) {
            g.db = GlyphDatabase::Load(g.test_path, g.test_layout, g.test_names);
        } else {
            // The shipped names are copied into owned strings, because the database keeps its
            // names.
            auto shipped = ShippedGlyphNames();
            g.db = GlyphDatabase::Load(DefaultGlyphDatabasePath(), ShippedGlyphDatabaseLayout(),
                                       std::vector<std::string>(shipped.begin(), shipped.end()));
        }
    }
    return g.db.get();
}

}  // namespace

std::filesystem::path DefaultGlyphDatabasePath() {
    return system::ProgramLayout::Current().DataFile(kGlyphDatabaseFileName);
}

bool LoadGlyphDatabase() {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    return Acquire(g) != nullptr;
}

void FreeGlyphDatabase() {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    g.db.reset();
    // Clearing tried lets the next lookup load the file again.
    g.tried = false;
}

std::optional<std::string> MatchGlyphBitmap(std::span<const std::uint8_t> bits, int advance,
                                            int left, int top, int width, int rows, int& font_id,
                                            int& code, int& resume, int& distance, int tolerance) {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    const GlyphDatabase* db = Acquire(g);
    if (!db) {
        // Without a database the search is marked finished, as Match does on failure.
        resume = -1;
        return std::nullopt;
    }
    auto match = db->Match({bits, left, top, width, rows}, advance, font_id, resume, tolerance);
    if (!match) {
        return std::nullopt;
    }
    // font_id is overwritten with the matched font, so a later call with the same variables and
    // resume searches only that font.
    font_id = match->font_id;
    code = match->code;
    distance = match->distance;
    return std::string(match->name);
}

std::optional<std::string> FindGlyphNameByFontCode(int font_id, int code) {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    const GlyphDatabase* db = Acquire(g);
    if (!db) {
        return std::nullopt;
    }
    auto name = db->FindNameByFontCode(font_id, code);
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

int FindGlyphCodeByName(int font_id, std::string_view name) {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    const GlyphDatabase* db = Acquire(g);
    return db ? db->FindCodeByName(font_id, name) : -1;
}

int GetSpaceGlyphSize(int font_id) {
    // Returns before taking the lock, so a negative id never triggers a load.
    if (font_id < 0) {
        return -1;
    }
    auto& g = Global();
    std::lock_guard guard(g.lock);
    const GlyphDatabase* db = Acquire(g);
    return db ? db->SpaceGlyphSize(font_id) : -1;
}

void SetGlyphDatabaseSourceForTesting(const std::filesystem::path& path,
                                      const GlyphDatabaseLayout& layout,
                                      std::vector<std::string> names) {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    g.db.reset();
    g.tried = false;
    // While testing is set, Acquire loads from these values instead of the shipped file. The
    // current database is dropped and tried is cleared, so the next use loads the test source.
    g.testing = true;
    g.test_path = path;
    g.test_layout = layout;
    g.test_names = std::move(names);
}

void ResetGlyphDatabaseSourceForTesting() {
    auto& g = Global();
    std::lock_guard guard(g.lock);
    g.db.reset();
    g.tried = false;
    g.testing = false;
}

}  // namespace orvel::model
