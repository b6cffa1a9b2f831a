/*
 * Builds the catalogue of installed scalable faces and answers name searches over it.
 * BuildCatalogue takes the listing of installed faces, from the on-disk face cache when it still
 * holds, and reads every font file with FreeType on all cores. Files the cache knows unchanged are
 * skipped. It then keeps the faces whose family the system lists, drops repeated PostScript names
 * in favour of the newest revision, and adds Windows-named aliases. Each catalogue is immutable
 * behind a shared_ptr: scan_lock_ lets one scan run at a time, data_lock_ guards only the swap,
 * and readers search a snapshot. FindBest runs ranked name searches, first restricted to faces
 * matching weight, width and italic, then over every face.
 */
#include "model/fonts/font_enumerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include "model/fonts/installed_face_cache.h"
#include "platform/fonts/installed_fonts.h"
#include "platform/system/known_folders.h"
#include "platform/system/parallel_for.h"

namespace orvel::model {
namespace {

// A row is matched case-insensitively against the whole Type 1 weight string, after its trailing
// spaces are trimmed.
struct WeightWord {
    const char* word;
    int weight;
};
// The first matching row wins.
constexpr WeightWord kInstalledWeightWords[] = {
    {"Thin", 100},        {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},
    {"Book", 400},        {"Regular", 400},    {"Normal", 400},     {"Medium", 500},
    {"Demi", 600},        {"DemiBold", 600},   {"SemiBold", 600},   {"Bold", 700},
    {"ExtraBold", 800},   {"Extra Bold", 800}, {"UltraBold", 800},  {"Heavy", 900},
    {"Black", 900},       {"Ultra", 900},      {"UltraBlack", 900}, {"Fat", 1000},
    {"ExtraBlack", 1000},
};

// Windows charsets of the OS/2 code-page bits (what TranslateCharsetInfo gives for a
// font signature); -1 where Windows has none.
int CharsetOfCodePageBit(int bit) {
    switch (bit) {
        case 0:
            return 0;  // ANSI, 1252
        case 1:
            return 238;  // Central European, 1250
        case 2:
            return 204;  // Cyrillic, 1251
        case 3:
            return 161;  // Greek, 1253
        case 4:
            return 162;  // Turkish, 1254
        case 5:
            return 177;  // Hebrew, 1255
        case 6:
            return 178;  // Arabic, 1256
        case 7:
            return 186;  // Baltic, 1257
        case 8:
            return 163;  // Vietnamese, 1258
        case 16:
            return 222;  // Thai, 874
        case 17:
            return 128;  // Shift-JIS, 932
        case 18:
            return 134;  // GB 2312, 936
        case 19:
            return 129;  // Hangul, 949
        case 20:
            return 136;  // Big5, 950
        case 21:
            return 130;  // Johab, 1361
        case 29:
            return 77;  // Macintosh
        case 31:
            return 2;  // symbol
        // Bits 9 to 15, 22 to 28, 30 and 32 to 63 have no charset.
        default:
            return -1;
    }
}

bool IEquals(std::string_view a, std::string_view b) {
    // tolower is given unsigned char values, because a negative char is undefined for it. The
    // comparison is therefore byte-wise and folds only the current locale's letters.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

std::string WithoutSpaces(std::string_view text) {
    std::string s(text);
    std::erase(s, ' ');
    return s;
}

std::string TrimTrailingSpaces(std::string s) {
    // Only spaces are trimmed, not other whitespace.
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// Name id `id` from the last Windows US-English record whose characters are all printable
// ASCII, else (when `mac_too`) from the last Macintosh Roman record, copied as bytes.
std::string GetSfntName(FT_Face face, int id, bool mac_too) {
    std::string windows, mac;
    // Flags, not emptiness, mark a found record: an empty Windows record (length 0) still wins
    // over any Macintosh one.
    bool have_windows = false, have_mac = false;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName rec{};
        // Records longer than 255 bytes are skipped, as are those that FreeType fails to return.
        if (FT_Get_Sfnt_Name(face, i, &rec) != 0 || rec.name_id != id || rec.string_len > 255) {
            continue;
        }
        if (rec.platform_id == TT_PLATFORM_MICROSOFT && rec.language_id == 0x409 &&
            (rec.encoding_id == 0 || rec.encoding_id == 1) && rec.string_len % 2 == 0) {
            std::string text;
            bool printable = true;
            for (FT_UInt k = 0; k + 1 < rec.string_len; k += 2) {
                const unsigned c = (unsigned(rec.string[k]) << 8) | rec.string[k + 1];
                if (c < 32 || c > 127) {
                    printable = false;
                    break;
                }
                text.push_back(char(c));
            }
            if (printable) {
                // A later matching record replaces an earlier one, so the last one wins.
                windows = std::move(text);
                have_windows = true;
            }
        } else if (mac_too && rec.platform_id == TT_PLATFORM_MACINTOSH && rec.encoding_id == 0 &&
                   rec.language_id == 0) {
            // Macintosh bytes are copied as they are, with no conversion.
            mac.assign(reinterpret_cast<const char*>(rec.string), rec.string_len);
            have_mac = true;
        }
    }
    if (have_windows) {
        return windows;
    }
    return have_mac ? mac : std::string();
}

std::string GetSfntMacFullName(FT_Face face) {
    // Unlike GetSfntName, the first Macintosh Roman record wins and there is no Windows fallback;
    // the result is empty when there is none.
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName rec{};
        if (FT_Get_Sfnt_Name(face, i, &rec) == 0 && rec.name_id == TT_NAME_ID_FULL_NAME &&
            rec.platform_id == TT_PLATFORM_MACINTOSH && rec.encoding_id == 0 &&
            rec.language_id == 0) {
            return std::string(reinterpret_cast<const char*>(rec.string), rec.string_len);
        }
    }
    return {};
}

// FreeType's library for the length of one scan or file.
class FreeTypeLibrary {
public:
    FreeTypeLibrary() {
        // After a failed init, get() returns null and every caller checks it.
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
    }
    ~FreeTypeLibrary() {
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

// A font file that FreeType reads with pread, as it asks for bytes. A scan reads a few
// tables of hundreds of files: mapping each file (FreeType's default) costs more, above all
// the unmapping, which reaches every core the process runs on.
class FontFileStream {
public:
    explicit FontFileStream(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        // The stream is set up only when open and fstat succeed and the file is not empty.
        // Otherwise get() returns null and ReadFace reports the face as not opened.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) {
            stream_.size = static_cast<unsigned long>(st.st_size);
            stream_.descriptor.value = fd_;
            stream_.read = &Read;
        }
    }
    ~FontFileStream() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FontFileStream(const FontFileStream&) = delete;
    FontFileStream& operator=(const FontFileStream&) = delete;
    FT_Stream get() { return stream_.read != nullptr ? &stream_ : nullptr; }

private:
    // FreeType's read function; a count of 0 is a seek, which answers 0 when it succeeds.
    static unsigned long Read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                              unsigned long count) {
        if (count == 0) {
            // FreeType treats a nonzero answer to a seek as an error, so seeking past the end
            // fails.
            return offset > stream->size ? 1 : 0;
        }
        unsigned long done = 0;
        // Short reads are repeated until `count` bytes arrive, and EINTR is retried. An error or
        // end of file stops the loop and returns the shorter count.
        while (done < count) {
            const ssize_t n = ::pread(static_cast<int>(stream->descriptor.value), buffer + done,
                                      count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<unsigned long>(n);
        }
        return done;
    }

    int fd_ = -1;
    FT_StreamRec stream_{};
};

// Reads one face; `opened` tells a face FreeType cannot open from one that is skipped.
std::optional<WINDOWS_FONT> ReadFace(FT_Library library, const std::filesystem::path& file,
                                     int index, FT_Long* face_count, bool& opened) {
    // The stream is declared before the face's closer, so it is destroyed after it: the face is
    // done before the descriptor closes.
    FontFileStream stream(file);
    FT_Face face = nullptr;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream.get();
    opened = args.stream != nullptr && FT_Open_Face(library, &args, index, &face) == 0;
    if (!opened) {
        return std::nullopt;
    }
    struct Closer {
        FT_Face f;
        ~Closer() { FT_Done_Face(f); }
    } closer{face};
    // Only the caller reading face 0 asks for the count.
    if (face_count) {
        *face_count = face->num_faces;
    }
    if (!FT_IS_SCALABLE(face)) {
        // A bitmap-only face counts as opened but gives no entry, so ReadFontFileFaces goes on to
        // the next index.
        return std::nullopt;
    }
    WINDOWS_FONT font;
    font.file = file;
    font.face_index = index;
    font.ascender = face->ascender;
    font.descender = face->descender;
    font.units_per_em = face->units_per_EM;
    font.glyph_count = int(face->num_glyphs);
    font.width_class = 0;
    if (const char* ps = FT_Get_Postscript_Name(face)) {
        font.postscript_name = ps;
    }

    int word_weight = 0;
    long angle = 0;
    PS_FontInfoRec info{};
    // The Type 1 info supplies a weight word and an italic angle; the sfnt tables below may
    // override both.
    if (FT_Get_PS_Font_Info(face, &info) == 0) {
        if (info.weight) {
            const std::string word = TrimTrailingSpaces(info.weight);
            for (const auto& row : kInstalledWeightWords) {
                if (IEquals(word, row.word)) {
                    word_weight = row.weight;
                    break;
                }
            }
        }
        angle = info.italic_angle;
    }

    int os2_weight = 0;
    bool have_os2_metrics = false;
    if (FT_IS_SFNT(face)) {
        font.family = GetSfntName(face, TT_NAME_ID_FONT_FAMILY, true);
        font.full_name = GetSfntMacFullName(face);
        // Only the Windows record is read here (mac_too is false). Styles other than these four
        // leave the flags as they were.
        const std::string style = GetSfntName(face, TT_NAME_ID_FONT_SUBFAMILY, false);
        if (IEquals(style, "Bold")) {
            font.bold_by_style = true;
        } else if (IEquals(style, "Bold Italic")) {
            font.bold_by_style = font.italic_by_style = true;
        } else if (IEquals(style, "Italic")) {
            font.italic_by_style = true;
        } else if (IEquals(style, "Regular")) {
            font.bold_by_style = font.italic_by_style = false;
        }
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF.
        if (os2 && os2->version != 0xFFFF) {
            font.win_ascent = os2->usWinAscent;
            // The descent is negated to match the sign of FreeType's descender.
            font.win_descent = -int(os2->usWinDescent);
            have_os2_metrics = true;
            std::copy(std::begin(os2->panose), std::end(os2->panose), font.panose.begin());
            os2_weight = os2->usWeightClass;
            font.width_class = os2->usWidthClass;
            font.unicode_ranges = {
                std::uint32_t(os2->ulUnicodeRange1), std::uint32_t(os2->ulUnicodeRange2),
                std::uint32_t(os2->ulUnicodeRange3), std::uint32_t(os2->ulUnicodeRange4)};
            font.codepage_ranges = {std::uint32_t(os2->ulCodePageRange1),
                                    std::uint32_t(os2->ulCodePageRange2)};
            // A version 0 table has no code-page ranges. Bit 31 is set when the first mapped code
            // is above 255, else bit 0: a first code of U+F020 gives bit 31 and so charset 2.
            if (os2->version == 0) {
                FT_UInt glyph = 0;
                const FT_ULong first = FT_Get_First_Char(face, &glyph);
                font.codepage_ranges[0] |= first > 255 ? 0x80000000u : 1u;
            }
        }
        if (const auto* head =
                static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))) {
            font.revision = std::int32_t(head->Font_Revision);
        }
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
        // A nonzero post angle replaces the Type 1 one.
        if (post && post->italicAngle != 0) {
            angle = post->italicAngle;
        }
    }
    // A 16.16 angle of at least one degree is taken in whole degrees.
    if (angle >= 0x10000 || angle <= -0x10000) {
        // For example, a post angle of -12.0 in 16.16 (-0xC0000) becomes -12, which is italic.
        angle /= 0x10000;
    }
    // An angle under one degree in 16.16 is not divided. For example, 0.5 degrees stays 32768 and,
    // being above 45, is not italic.
    font.italic_by_angle = angle != 0 && angle >= -45 && angle <= 45;
    if (font.family.empty() && face->family_name) {
        font.family = face->family_name;
    }
    if (!have_os2_metrics) {
        font.win_ascent = face->ascender;
        font.win_descent = face->descender;
    }
    // Bits are scanned low to high, and the last bit with a charset wins: bits 0 and 17 give 128.
    for (int bit = 0; bit < 64; ++bit) {
        if (!(font.codepage_ranges[std::size_t(bit / 32)] & (1u << (bit % 32)))) {
            continue;
        }
        const int charset = CharsetOfCodePageBit(bit);
        if (charset >= 0 && charset != 1) {
            font.charset = charset;
        }
    }

    // The OS/2 weight is preferred; a face without it takes the Type 1 word's weight, and 0 when
    // that is missing too.
    font.weight = os2_weight != 0 ? os2_weight : word_weight;
    ParseFontStyleName(font.postscript_name, font.weight, font.width_class, font.italic_by_angle);
    if (font.width_class == 0) {
        // A width still 0 after ParseFontStyleName becomes 5, the OS/2 normal width.
        font.width_class = 5;
    }
    font.full_name_no_spaces = WithoutSpaces(font.full_name);
    return font;
}

// One search step: the entries that `is_candidate` picks, and how many of them count.
template <typename Pred, typename Filter>
std::vector<const WINDOWS_FONT*> Counted(const std::vector<WINDOWS_FONT>& fonts, Pred is_candidate,
                                         Filter counts) {
    std::vector<const WINDOWS_FONT*> found;
    // Entries stay in catalogue order, which the later tie-breaking relies on.
    for (const auto& f : fonts) {
        if (is_candidate(f) && counts(f)) {
            found.push_back(&f);
        }
    }
    return found;
}

// What the faces read from a file depend on besides the file: this program's reading of
// them and FreeType's. A rebuilt or updated program, or another FreeType, starts a new cache.
std::string FaceCacheIdentity() {
    // The cache compares this string whole. When FreeType cannot start, its version reads 0.0.0.
    std::string identity = "program:";
    const std::filesystem::path program = system::ProgramPath();
    identity += program.string();
    if (const auto stamp = StampOf(program)) {
        identity += ":" + std::to_string(stamp->size) + ":" + std::to_string(stamp->modified_ns) +
                    ":" + std::to_string(stamp->inode);
    }
    FreeTypeLibrary library;
    FT_Int major = 0, minor = 0, patch = 0;
    if (library.get())
        FT_Library_Version(library.get(), &major, &minor, &patch);
    identity += " freetype:" + std::to_string(major) + "." + std::to_string(minor) + "." +
                std::to_string(patch);
    return identity;
}

}  // namespace

CFontEnumerator::CFontEnumerator(std::filesystem::path fontconfig_file,
                                 std::filesystem::path face_cache_file)
    : fontconfig_file_(std::move(fontconfig_file)),
      face_cache_file_(std::move(face_cache_file)),
      catalogue_(std::make_shared<const Catalogue>()) {}

CFontEnumerator::~CFontEnumerator() = default;

std::shared_ptr<const CFontEnumerator::Catalogue> CFontEnumerator::Snapshot() const {
    std::shared_lock guard(data_lock_);
    return catalogue_;
}

std::vector<WINDOWS_FONT> CFontEnumerator::ReadFontFileFaces(const std::filesystem::path& file) {
    std::vector<WINDOWS_FONT> faces;
    FreeTypeLibrary library;
    if (!library.get()) {
        return faces;
    }
    // The count starts at 1 and is replaced by face 0's face count. When face 0 cannot be opened,
    // the file gives no faces.
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index) {
        bool opened = false;
        if (auto font =
                ReadFace(library.get(), file, int(index), index == 0 ? &count : nullptr, opened)) {
            faces.push_back(std::move(*font));
        } else if (!opened) {
            // A face that cannot be opened ends the file: a damaged collection header may
            // claim any number of faces.
            break;
        }
    }
    return faces;
}

CFontEnumerator::Catalogue CFontEnumerator::BuildCatalogue() const {
    Catalogue cat;
    std::optional<InstalledFaceCache> cache;
    // Without a cache file, the listing and every file are read afresh on each scan.
    if (!face_cache_file_.empty()) {
        cache.emplace(face_cache_file_, FaceCacheIdentity());
        cache->Load();
    }
    // The listing of the installed faces: the cache's while nothing it came from changed.
    std::vector<fonts::InstalledFace> faces;
    const auto* listed =
        cache ? cache->FindListing(fonts::InstalledFaceListingKey(fontconfig_file_)) : nullptr;
    // True whenever the listing did not come from the cache.
    listed_by_fontconfig_ = listed == nullptr;
    if (listed) {
        faces = *listed;
    } else if (cache) {
        auto listing = fonts::ListInstalledFacesWithSources(fontconfig_file_);
        // An empty listing is not cached, so the next scan lists again.
        if (!listing.faces.empty())
            cache->PutListing(listing);
        faces = std::move(listing.faces);
    } else {
        faces = fonts::ListInstalledFaces(fontconfig_file_);
    }
    // Opening every font file is most of a scan: the files are read on all cores, each
    // with its own FreeType library, and their faces joined in file order.
    const auto files = fonts::FontFilesOf(faces);
    std::vector<std::vector<WINDOWS_FONT>> read(files.size());
    // The files the face cache knows in their present state are not opened again.
    std::vector<std::optional<FontFileStamp>> stamps(files.size());
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (cache) {
            stamps[i] = StampOf(files[i]);
            // A file whose stamp cannot be taken is never looked up, and so is read.
            if (const auto* known = stamps[i] ? cache->Find(files[i], *stamps[i]) : nullptr) {
                read[i] = *known;
                continue;
            }
        }
        to_read.push_back(i);
    }
    // Each worker writes only its own slot of `read`, and ReadFontFileFaces makes its own FreeType
    // library, so nothing is shared between threads.
    system::ParallelFor(to_read.size(), [&](std::size_t k) {
        read[to_read[k]] = ReadFontFileFaces(files[to_read[k]]);
    });
    files_read_ = to_read.size();
    if (cache) {
        for (std::size_t i : to_read) {
            // A file that changed while it was read is read again by the next scan.
            if (stamps[i] && StampOf(files[i]) == stamps[i])
                cache->Put(files[i], *stamps[i], read[i]);
        }
        // Entries for files no longer listed are dropped, and the cache is written only when
        // something changed.
        cache->KeepOnly(files);
        if (cache->changed())
            cache->Save();
    }
    for (auto& file_faces : read) {
        std::move(file_faces.begin(), file_faces.end(), std::back_inserter(cat.fonts));
    }
    for (const auto& family : fonts::FamiliesOf(faces)) {
        cat.families.push_back({family, WithoutSpaces(family)});
    }
    // Keep the faces whose family the system offers, with its space-less name (moved up in
    // one pass: erasing a face at a time would move every face after it).
    std::size_t kept = 0;
    for (auto& font : cat.fonts) {
        const auto family =
            std::find_if(cat.families.begin(), cat.families.end(),
                         [&](const FONTNAME& f) { return f.face_name == font.family; });
        // Faces with an empty family, or a family the listing does not offer, are dropped. A
        // space-less family name already set is kept.
        if (font.family.empty() || family == cat.families.end())
            continue;
        if (font.gdi_family_no_spaces.empty())
            font.gdi_family_no_spaces = family->face_name_no_spaces;
        // The address check avoids moving a face onto itself.
        if (&font != &cat.fonts[kept])
            cat.fonts[kept] = std::move(font);
        ++kept;
    }
    cat.fonts.erase(cat.fonts.begin() + std::ptrdiff_t(kept), cat.fonts.end());
    // A face installed twice (two packages of the same fonts, or two versions) would make
    // every name search ambiguous: keep the newest revision of each PostScript name.
    for (std::size_t i = 0; i < cat.fonts.size(); ++i) {
        if (cat.fonts[i].postscript_name.empty()) {
            continue;
        }
        // j runs from the end, so an erase never skips an entry. A newer revision at j is swapped
        // into i before the older copy is erased: with revision 1 at i and 2 at j, i ends up
        // holding 2. On equal revisions the earlier face stays.
        for (std::size_t j = cat.fonts.size(); j-- > i + 1;) {
            if (cat.fonts[j].postscript_name != cat.fonts[i].postscript_name) {
                continue;
            }
            if (cat.fonts[j].revision > cat.fonts[i].revision) {
                std::swap(cat.fonts[i], cat.fonts[j]);
            }
            cat.fonts.erase(cat.fonts.begin() + std::ptrdiff_t(j));
        }
    }
    // The Windows faces, under their own names, where a metric-compatible face stands in
    // and the Windows family itself is not installed.
    std::vector<WINDOWS_FONT> windows_faces;
    for (const auto& font : cat.fonts) {
        const auto names =
            fonts::WindowsFaceFor(font.family, font.bold_by_style, font.italic_by_style);
        if (!names || std::any_of(cat.fonts.begin(), cat.fonts.end(), [&](const WINDOWS_FONT& f) {
                return IEquals(f.family, names->family);
            })) {
            continue;
        }
        WINDOWS_FONT alias = font;
        alias.postscript_name = names->postscript_name;
        alias.full_name = names->full_name;
        alias.full_name_no_spaces = WithoutSpaces(names->full_name);
        alias.family = names->family;
        alias.gdi_family_no_spaces = WithoutSpaces(names->family);
        windows_faces.push_back(std::move(alias));
    }
    for (auto& alias : windows_faces) {
        // A family gets one entry however many aliases share it.
        if (std::none_of(cat.families.begin(), cat.families.end(),
                         [&](const FONTNAME& f) { return f.face_name == alias.family; })) {
            cat.families.push_back({alias.family, alias.gdi_family_no_spaces});
        }
        cat.fonts.push_back(std::move(alias));
    }
    return cat;
}

std::size_t CFontEnumerator::ScanInstalledFonts() {
    std::lock_guard scan(scan_lock_);
    // A filled catalogue is returned without scanning. A scan that finds nothing leaves the
    // catalogue empty, so the next call scans again.
    if (const auto current = Snapshot(); !current->fonts.empty()) {
        return current->fonts.size();
    }
    // The catalogue is built outside data_lock_, so readers keep searching the old snapshot during
    // the scan; the lock is held only for the swap.
    auto built = std::make_shared<const Catalogue>(BuildCatalogue());
    const std::size_t count = built->fonts.size();
    std::unique_lock guard(data_lock_);
    catalogue_ = std::move(built);
    return count;
}

std::size_t CFontEnumerator::Rescan() {
    std::lock_guard scan(scan_lock_);
    auto built = std::make_shared<const Catalogue>(BuildCatalogue());
    const std::size_t count = built->fonts.size();
    std::unique_lock guard(data_lock_);
    catalogue_ = std::move(built);
    return count;
}

void CFontEnumerator::ClearFonts() {
    // Snapshots taken before keep their catalogue, since it is only released when the last of them
    // goes.
    auto empty = std::make_shared<const Catalogue>();
    std::unique_lock guard(data_lock_);
    catalogue_ = std::move(empty);
}

std::vector<WINDOWS_FONT> CFontEnumerator::fonts() const {
    return Snapshot()->fonts;
}

std::vector<FONTNAME> CFontEnumerator::families() const {
    return Snapshot()->families;
}

std::size_t CFontEnumerator::font_count() const {
    return Snapshot()->fonts.size();
}

std::optional<FontFileRef> CFontEnumerator::FindFontFileByName(
    std::string_view postscript_name) const {
    const auto cat = Snapshot();
    for (const auto& font : cat->fonts) {
        // The first face in catalogue order wins, compared case-sensitively.
        if (!font.postscript_name.empty() && font.postscript_name == postscript_name) {
            return FontFileRef{font.file, font.face_index};
        }
    }
    return std::nullopt;
}

std::optional<std::string> CFontEnumerator::FindBestFont(std::string_view name, int weight,
                                                         int stretch, bool italic, bool non_regular,
                                                         bool& matched, WINDOWS_FONT& out) const {
    const auto cat = Snapshot();
    const WINDOWS_FONT* answer = FindBest(*cat, name, weight, stretch, italic, non_regular);
    if (!answer) {
        return std::nullopt;
    }
    out = *answer;
    // `matched` and `out` are written only on success; on failure they keep the caller's values.
    matched = true;
    return answer->family;
}

const WINDOWS_FONT* CFontEnumerator::FindBest(const Catalogue& cat, std::string_view name,
                                              int weight, int stretch, bool italic,
                                              bool non_regular) {
    // Each pass tries, in order: a unique PostScript-name prefix equal to the name, a unique
    // full-name prefix equal to it, a unique PostScript name continued by "-" or "MT", then the
    // family. When `non_regular` is set, the first two steps are skipped.
    const auto& fonts = cat.fonts;
    const bool regular = !non_regular;
    auto passes_filter = [&](const WINDOWS_FONT& f) {
        // A weight or stretch of 0 accepts any value, but italic must always match exactly.
        return (weight == 0 || weight == f.weight) && (stretch == 0 || stretch == f.width_class) &&
               italic == f.italic_by_angle;
    };
    auto everything = [](const WINDOWS_FONT&) { return true; };
    auto ps_begins = [&](const WINDOWS_FONT& f) { return IStartsWith(f.postscript_name, name); };
    auto full_begins = [&](const WINDOWS_FONT& f) {
        return IStartsWith(f.full_name, name) || IStartsWith(f.full_name_no_spaces, name);
    };
    auto ps_continues = [&](const WINDOWS_FONT& f) {
        if (!ps_begins(f)) {
            return false;
        }
        const std::string_view rest = std::string_view(f.postscript_name).substr(name.size());
        // For the name "Arial", both "Arial-BoldMT" and "ArialMT" continue it, but "ArialNarrow"
        // does not.
        return rest.starts_with("-") || rest.starts_with("MT");
    };
    auto family_is = [&](const WINDOWS_FONT& f) {
        return IEquals(f.family, name) || IEquals(f.gdi_family_no_spaces, name);
    };

    const WINDOWS_FONT* answer = nullptr;
    for (int pass = 0; pass < 2 && !answer; ++pass) {
        const bool filtered = pass == 0;
        auto search = [&](auto pred) {
            return filtered ? Counted(fonts, pred, passes_filter)
                            : Counted(fonts, pred, everything);
        };
        bool skip_full_names = false;
        if (regular) {
            const auto by_ps = search(ps_begins);
            if (by_ps.size() == 1 && IEquals(by_ps[0]->postscript_name, name)) {
                answer = by_ps[0];
                break;
            }
            // Any PostScript-prefix hit skips the full names. For example, "Arial" with ArialMT
            // and Arial-BoldMT installed gives two hits, no answer, and goes on to the styled
            // PostScript step.
            skip_full_names = !by_ps.empty();
        }
        if (regular && !skip_full_names) {
            const auto by_full = search(full_begins);
            if (by_full.size() == 1 && (IEquals(by_full[0]->full_name, name) ||
                                        IEquals(by_full[0]->full_name_no_spaces, name))) {
                answer = by_full[0];
                break;
            }
        }
        if (const auto by_ps_style = search(ps_continues); by_ps_style.size() == 1) {
            answer = by_ps_style[0];
            break;
        }
        auto by_family = search(family_is);
        if (by_family.size() == 1) {
            answer = by_family[0];
            break;
        }
        // Only the unfiltered pass narrows several family faces: by nearest weight, then width,
        // then italic. Each step keeps at least one face, and the first face left in catalogue
        // order is the answer. In the filtered pass several family faces fall through to the next
        // pass.
        if (!filtered && by_family.size() > 1) {
            auto keep_nearest = [&by_family](auto distance) {
                int best = -1;
                for (const auto* f : by_family) {
                    const int d = distance(*f);
                    best = best < 0 ? d : std::min(best, d);
                }
                std::erase_if(by_family,
                              [&](const WINDOWS_FONT* f) { return distance(*f) != best; });
            };
            if (weight != 0) {
                // For example, weight 600 with faces of 400 and 700 gives distances 200 and 100,
                // so only the 700 face is kept.
                keep_nearest(
                    [weight](const WINDOWS_FONT& f) { return std::abs(f.weight - weight); });
            }
            if (stretch != 0) {
                keep_nearest(
                    [stretch](const WINDOWS_FONT& f) { return std::abs(f.width_class - stretch); });
            }
            if (std::any_of(by_family.begin(), by_family.end(), [italic](const WINDOWS_FONT* f) {
                    return f->italic_by_angle == italic;
                })) {
                std::erase_if(by_family, [italic](const WINDOWS_FONT* f) {
                    return f->italic_by_angle != italic;
                });
            }
            answer = by_family.front();
        }
    }
    return answer;
}

std::optional<InstalledFontMatch> CFontEnumerator::FindBestFont(std::string_view family, int weight,
                                                                int stretch, bool italic,
                                                                bool non_regular) const {
    const auto cat = Snapshot();
    const WINDOWS_FONT* font = FindBest(*cat, family, weight, stretch, italic, non_regular);
    if (!font) {
        return std::nullopt;
    }
    InstalledFontMatch match;
    match.family = font->family;
    match.matched = true;
    // The index points into the snapshot searched here; a later rescan replaces the catalogue it
    // refers to.
    match.face = std::size_t(font - cat->fonts.data());
    match.face_family = font->family;
    return match;
}

std::filesystem::path DefaultFaceCacheFile() {
    // Kept with the programs' other files (the log), so that everything a program leaves
    // between runs is in one folder. One cache per program: a cache belongs to the program
    // that made it, and programs that run in turn (the main program, Helper, the printer's
    // side) must not replace each other's at every start.
    std::string name = "installed-faces";
    // The program's file name is appended, so each program keeps its own cache.
    if (const auto program = system::ProgramPath().filename(); !program.empty())
        name += "-" + program.string();
    return system::ProgramDataFolder() / name;
}

CFontEnumerator& InstalledFonts() {
    // Built on first call, with thread-safe initialisation, and with no configuration file. The
    // catalogue stays empty until ScanInstalledFonts runs.
    static CFontEnumerator instance({}, DefaultFaceCacheFile());
    return instance;
}

}  // namespace orvel::model
