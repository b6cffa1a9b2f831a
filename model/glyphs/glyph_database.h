// The glyph database "RecData.bin": 1-bit bitmaps of the glyphs of the known fonts,
// rendered at 48-pixel ems, searched by advance, ink and pixel distance to name the
// glyphs of font programs whose own glyph names mean nothing.
//
// File layout (little-endian): the record block is `record_count` records of 16 bytes sorted by
// size key; the bitmap block, right behind it, holds the bitmaps. A bitmap is `rows` rows of
// ((width + 15) / 16) * 2 bytes, most significant bit first, a set bit meaning ink.
// The layout and the two check values of the shipped file, and its glyph-name list,
// are constants of the program (ShippedGlyphDatabaseLayout / ShippedGlyphNames).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/mapped_file.h"

namespace orvel::model {

inline constexpr int kGlyphRecordSize = 16;
// Size key of one em: advances are in 1/64 pixel at 48 pixels per em.
inline constexpr int kGlyphDatabaseEm = 3072;
inline constexpr const char* kGlyphDatabaseFileName = "RecData.bin";

// Bytes per bitmap row: rows are padded to 16 bits, as FreeType pads monochrome rows.
constexpr int GlyphBitmapPitch(int width) {
    return ((width + 15) / 16) * 2;
}

// One 16-byte record of the record block, decoded.
struct GlyphDatabaseRecord {
    std::int8_t left = 0;       // bitmap offset from the glyph origin, pixels
    std::int8_t top = 0;        // row of the bitmap's top edge above the baseline
    std::uint8_t width = 0;     // pixels
    std::uint8_t height = 0;    // rows
    std::int16_t size_key = 0;  // advance in 1/64 pixel at 48 pixels per em
    std::uint16_t code = 0;     // character code of the glyph in its font
    std::int16_t font_id = 0;   // row of the known-font table
    std::int16_t name_index = 0;
    std::int32_t offset = 0;  // byte offset of the bitmap within the bitmap block

    void Encode(std::uint8_t out[kGlyphRecordSize]) const;
    static GlyphDatabaseRecord Decode(const std::uint8_t in[kGlyphRecordSize]);
};

// What identifies one database file: its size, its check values and its names.
struct GlyphDatabaseLayout {
    std::uint32_t record_count = 0;
    std::uint32_t bitmap_bytes = 0;  // size of the bitmap block
    std::uint32_t records_crc = 0;   // Crc32 of the record block
    std::uint32_t bitmaps_crc = 0;   // Crc32 of the bitmap block

    std::size_t file_size() const {
        return std::size_t{record_count} * kGlyphRecordSize + bitmap_bytes;
    }
    bool operator==(const GlyphDatabaseLayout&) const = default;
};

// A 1-bit glyph bitmap laid out like the database's (rows padded to 16 bits).
struct GlyphBitmapView {
    std::span<const std::uint8_t> bits;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
};

struct GlyphMatch {
    std::string_view name;  // valid while the database lives
    int font_id = -1;
    int code = 0;
    int distance = 0;
};

// Compares two bitmaps pixel by pixel. With equal offsets and sizes the differing pixels
// are counted over the whole bitmap; otherwise offsets and sizes may differ by at most
// one pixel each and the bitmaps are laid over each other on the glyph grid. True when
// the differing pixels do not exceed `most_differing`; `differing` gets the count (the
// overlay stops counting once the limit is passed).
bool CompareGlyphBitmaps(const GlyphBitmapView& unknown, const GlyphBitmapView& known,
                         int most_differing, int& differing);

// Number of set bits of `rows` rows of a bitmap `width` pixels wide.
int CountGlyphInk(std::span<const std::uint8_t> bits, int width, int rows);

// One loaded, checked database. Immutable after loading, so it can be read by several
// threads at once; the process-wide instance below adds the lock and the loading.
class GlyphDatabase {
public:
    // Reads and checks the file; null when it is missing, empty, shorter than the two
    // parts, unreadable, fails either check value, or holds a record that points outside
    // its bitmaps or names. The file is mapped, not copied: once checked, its bitmaps stay
    // out of the process's memory until a search reads them.
    static std::unique_ptr<GlyphDatabase> Load(const std::filesystem::path& path,
                                               const GlyphDatabaseLayout& layout,
                                               std::vector<std::string> names);
    static std::unique_ptr<GlyphDatabase> FromBytes(std::vector<std::uint8_t> bytes,
                                                    const GlyphDatabaseLayout& layout,
                                                    std::vector<std::string> names);

    // Searches for the unknown bitmap among the records whose size key lies within 5 % of
    // `advance`. `resume` is 0 for a new search, or the value a previous call left; it is
    // set to the next record to visit, or -1 when nothing more can be found. `font_id` -1
    // accepts every font. At most unknown-ink / tolerance pixels may differ.
    std::optional<GlyphMatch> Match(const GlyphBitmapView& unknown, int advance, int font_id,
                                    int& resume, int tolerance) const;

    // Name of the first record with this font and code.
    std::optional<std::string_view> FindNameByFontCode(int font_id, int code) const;
    // Code of the first record of the font named exactly `name`; -1 when none.
    int FindCodeByName(int font_id, std::string_view name) const;
    // Width of the font's first "space" record in 1/1000 em; -1 when none.
    int SpaceGlyphSize(int font_id) const;

    std::size_t record_count() const { return records_.size(); }
    const GlyphDatabaseRecord& record(std::size_t i) const { return records_[i]; }
    GlyphBitmapView bitmap(std::size_t i) const;
    std::string_view name(std::size_t i) const { return names_[records_[i].name_index]; }
    int ink(std::size_t i) const { return ink_[i]; }

private:
    GlyphDatabase() = default;
    // Decodes and checks the records of `bytes` (the whole file) into a new database that
    // reads its bitmaps from them; null as Load says. The caller keeps the bytes alive.
    static std::unique_ptr<GlyphDatabase> Check(std::span<const std::uint8_t> bytes,
                                                const GlyphDatabaseLayout& layout,
                                                std::vector<std::string> names);

    // The whole file: owned_ (FromBytes) or mapped_ (Load).
    std::span<const std::uint8_t> bytes_;
    std::vector<std::uint8_t> owned_;
    std::optional<system::MappedFile> mapped_;
    std::vector<GlyphDatabaseRecord> records_;
    std::vector<int> ink_;  // set bits of each record's bitmap
    std::vector<std::string> names_;
    std::size_t bitmaps_begin_ = 0;  // offset of the bitmap block in bytes_
};

// The layout, check values and names of the RecData.bin that the build ships.
const GlyphDatabaseLayout& ShippedGlyphDatabaseLayout();
std::span<const char* const> ShippedGlyphNames();

// --- The process-wide database, guarded by one lock. -------------------------------
// It is read from "RecData.bin" in the data folder of the program layout, at the first
// lookup or LoadGlyphDatabase. A file that is missing or fails its checks is tried once;
// every lookup then answers "none" until FreeGlyphDatabase resets it.

std::filesystem::path DefaultGlyphDatabasePath();
bool LoadGlyphDatabase();
void FreeGlyphDatabase();

std::optional<std::string> MatchGlyphBitmap(std::span<const std::uint8_t> bits, int advance,
                                            int left, int top, int width, int rows, int& font_id,
                                            int& code, int& resume, int& distance, int tolerance);
std::optional<std::string> FindGlyphNameByFontCode(int font_id, int code);
int FindGlyphCodeByName(int font_id, std::string_view name);
int GetSpaceGlyphSize(int font_id);

// Points the process-wide database at another file (tests); frees what was loaded.
void SetGlyphDatabaseSourceForTesting(const std::filesystem::path& path,
                                      const GlyphDatabaseLayout& layout,
                                      std::vector<std::string> names);
// Back to the shipped file next to the program.
void ResetGlyphDatabaseSourceForTesting();

}  // namespace orvel::model
