/*
 * Reads one font program with FreeType, from a PDF stream, from a byte vector or from a file on
 * disk, into a PDFFontFile that later answers name, code, advance and metric queries without
 * FreeType. Each Load method sets the naming and encoding flags and then calls ParseFontProgram.
 * That method opens a FreeTypeFace and runs the readers in a fixed order: face facts, advances and
 * boxes, char maps, glyph names, fixed pitch, straight glyphs, G-names, code list, shape guesses,
 * space width. Glyph names live in two parallel vectors: glyph_names_ from the program and
 * guessed_names_ filled by guessing, and GetGlyphName prefers the guess.
 */
#include "model/fonts/font_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include FT_TYPE1_TABLES_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include "model/glyphs/glyph_bitmap.h"
#include "model/glyphs/glyph_database.h"
#include "model/glyphs/glyph_names.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/stream.h"

namespace orvel::model {
namespace {

// A code list covers at most the Unicode range: a map that claims higher codes does not
// get a list of billions of entries.
constexpr std::size_t kMaxCodeListSize = 0x110000;
// IsSameStream reads the candidate stream in blocks of this many bytes, so it does not need a
// second whole decoded copy.
constexpr std::size_t kStreamCompareBlock = 4096;
// Loading every glyph for its advance and box is most of parsing a large face (an installed
// font of thousands of glyphs, a CJK font). A face of at least twice this many glyphs has them
// read in ranges of at least this size beside each other, each range through a face of its
// own: a thread is worth starting for that much work, and the ranges give the same values as
// one pass (a glyph's metrics do not depend on the glyphs loaded before it).
constexpr int kGlyphsPerRange = 1024;
// The number of ranges counts the one read on the calling thread, and it is also capped by the
// hardware thread count.
constexpr int kMaxGlyphRanges = 4;

// A style word as it appears in a PostScript weight string, and its weight on the 100 to 1000
// scale.
struct WeightWord {
    const char* word;
    int weight;
};
// The last matching row wins.
constexpr WeightWord kWeightWords[] = {
    {"Thin", 100},   {"UltraLight", 200},  {"ExtraLight", 200}, {"Light", 300},
    {"Book", 400},   {"405", 400},         {"Regular", 400},    {"Normal", 400},
    {"Medium", 500}, {"Demi", 600},        {"DemiBold", 600},   {"SemiBold", 600},
    {"Bold", 700},   {"ExtraBold", 800},   {"Extra Bold", 800}, {"UltraBold", 800},
    {"Heavy", 900},  {"Black", 900},       {"Ultra", 900},      {"UltraBlack", 900},
    {"Fat", 1000},   {"ExtraBlack", 1000},
};

// Glyphs drawn with straight segments only in a face without curved strokes; TestStraightGlyphs
// checks the outlines of these names.
constexpr const char* kStraightGlyphs[] = {"period", "colon", "A", "E", "F", "H", "I", "K", "L",
                                           "M",      "N",     "T", "V", "W", "X", "Y", "Z"};

// Symbol-encoding names of codes 32 to 63 other than the digits.
constexpr const char* kSymbolPunctuation[] = {
    "space",     "exclam",   "universal", "numbersign", "existential",  "percent",
    "ampersand", "suchthat", "parenleft", "parenright", "asteriskmath", "plus",
    "comma",     "minus",    "period",    "slash",      "colon",        "semicolon",
    "less",      "equal",    "greater",   "question"};

// Glyph names of the ten digits; DetectFixedPitch counts them as one kind of glyph.
constexpr const char* kDigitNames[] = {"zero", "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight", "nine"};

// ASCII case-insensitive equality; strings of different lengths are unequal without comparing any
// byte.
bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives 0 when no row matches, and callers treat 0 as an unknown weight. Example: " Bold\n" is
// trimmed to "Bold" and gives 700; "semibold" matches "SemiBold" and gives 600.
int WeightOfWord(std::string_view word) {
    // Strips leading bytes that are spaces, control characters or outside ASCII, then the same at
    // the end.
    while (!word.empty() && (static_cast<unsigned char>(word.front()) < '!' ||
                             static_cast<unsigned char>(word.front()) > 127)) {
        word.remove_prefix(1);
    }
    while (!word.empty() && (static_cast<unsigned char>(word.back()) < '!' ||
                             static_cast<unsigned char>(word.back()) > 127)) {
        word.remove_suffix(1);
    }
    int weight = 0;
    for (const auto& row : kWeightWords) {
        if (IEquals(word, row.word)) {
            weight = row.weight;
        }
    }
    return weight;
}

// A null pointer gives an empty string. Longer text is cut to `limit` bytes, so a 200-byte name
// keeps its first 127.
std::string Truncated(const char* text, std::size_t limit = 127) {
    if (!text) {
        return {};
    }
    std::string s(text);
    if (s.size() > limit) {
        s.resize(limit);
    }
    return s;
}

// FreeType's library and face for the length of one parse.
class FreeTypeFace {
public:
    // FreeType reads the face from the caller's buffer, so `bytes` must outlive this object. A
    // negative index opens face 0. On any failure get() returns null and the destructor frees only
    // what was created.
    FreeTypeFace(std::span<const std::uint8_t> bytes, int face_index) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (FT_New_Memory_Face(library_, bytes.data(), FT_Long(bytes.size()),
                               FT_Long(std::max(face_index, 0)), &face_) != 0) {
            face_ = nullptr;
        }
    }
    // The face is freed before the library that owns it.
    ~FreeTypeFace() {
        if (face_) {
            FT_Done_Face(face_);
        }
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// True only for "G" followed by one or more decimal digits: "G12" passes, while "G", "G1A" and
// "G1.alt" fail.
bool IsGNameOfDecimalDigits(const char* name) {
    if (!name || name[0] != 'G' || name[1] == '\0') {
        return false;
    }
    for (const char* p = name + 1; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads a name of the form "G" plus hex digits, with anything from the first dot dropped, and
// gives both a hex and a decimal reading. "G12" gives hex 18 and decimal 12. "G1F.sc" gives hex 31
// and decimal -1, because F is not a decimal digit. "G.x" and "Gz" give nothing.
std::optional<GNameValue> ParseGName(std::string_view name) {
    if (name.size() < 2 || name[0] != 'G') {
        return std::nullopt;
    }
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    const std::string_view digits = name.substr(1);
    if (digits.empty()) {
        return std::nullopt;
    }
    GNameValue value;
    long long hex = 0;
    long long decimal = 0;
    bool all_decimal = true;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const int d = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Both readings saturate at 0x7FFFFFFF, so a long digit string cannot overflow.
        hex = std::min<long long>(hex * 16 + d, 0x7FFFFFFF);
        if (std::isdigit(static_cast<unsigned char>(c))) {
            decimal = std::min<long long>(decimal * 10 + d, 0x7FFFFFFF);
        } else {
            all_decimal = false;
        }
    }
    value.hex = int(hex);
    value.decimal = all_decimal ? int(decimal) : -1;
    return value;
}

// --- Loading -------------------------------------------------------------------

bool PDFFontFile::LoadFromStream(const pdf::CosObject& stream, int known_font, bool shape_naming,
                                 int encoding_kind) {
    // An indirect stream's object number is recorded, so later references to the same object can
    // be recognised with HasCosId.
    if (stream.isIndirect()) {
        AddCosId(std::uint32_t(stream.objectNumber()));
    }
    known_font_ = known_font;
    shape_naming_ = shape_naming;
    names_say_nothing_ = shape_naming;
    encoding_kind_ = encoding_kind;
    return ReadStream(stream);
}

// A decoding exception gives false with no bytes kept. A parse failure also drops the bytes, so
// IsSameStream is false for a stream that failed to load.
bool PDFFontFile::ReadStream(const pdf::CosObject& stream) {
    if (!stream.isStream()) {
        return false;
    }
    try {
        // The encoded length is kept as the cheap first test of IsSameStream.
        raw_length_ = stream.rawLength();
        // One decoding, so the length and the bytes cannot disagree.
        stream_bytes_ = stream.decodedData();
    } catch (const std::exception&) {
        stream_bytes_.clear();
        return false;
    }
    if (stream_bytes_.empty() || !ParseFontProgram(stream_bytes_)) {
        stream_bytes_ = {};
        return false;
    }
    return true;
}

// With no encoded stream, the raw length is the byte count itself.
bool PDFFontFile::LoadFromBytes(std::vector<std::uint8_t> bytes, int known_font, bool shape_naming,
                                int encoding_kind) {
    known_font_ = known_font;
    shape_naming_ = shape_naming;
    names_say_nothing_ = shape_naming;
    encoding_kind_ = encoding_kind;
    raw_length_ = bytes.size();
    stream_bytes_ = std::move(bytes);
    if (stream_bytes_.empty() || !ParseFontProgram(stream_bytes_)) {
        stream_bytes_ = {};
        return false;
    }
    return true;
}

// known_font_ is reset so that parsing may identify the face itself. face_index_ is set before
// parsing because ParseFontProgram opens that face. The file's bytes are not kept in
// stream_bytes_, so such an object is matched with IsSameFile, not IsSameStream. The path and
// index stay recorded even when loading fails.
bool PDFFontFile::LoadFromFile(const std::filesystem::path& path, int face_index) {
    known_font_ = -1;
    shape_naming_ = false;
    file_path_ = path;
    face_index_ = face_index;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // One read of the whole file: font files run to megabytes.
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, so a failed seek and an empty file both end at the next test.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return false;
    }
    return ParseFontProgram(bytes);
}

// The id list stays free of duplicates; HasCosId searches it linearly.
void PDFFontFile::AddCosId(std::uint32_t id) {
    if (!HasCosId(id)) {
        cos_ids_.push_back(id);
    }
}

bool PDFFontFile::HasCosId(std::uint32_t id) const {
    return std::find(cos_ids_.begin(), cos_ids_.end(), id) != cos_ids_.end();
}

// Compares the encoded length first, then the decoded bytes block by block against the stored
// copy. Any read exception counts as a different stream.
bool PDFFontFile::IsSameStream(const pdf::CosObject& stream) const {
    if (stream_bytes_.empty() || !stream.isStream()) {
        return false;
    }
    try {
        if (stream.rawLength() != raw_length_) {
            return false;
        }
        pdf::StreamReader reader(stream);
        std::vector<std::uint8_t> block(kStreamCompareBlock);
        std::size_t offset = 0;
        for (;;) {
            const std::size_t n = reader.read(block);
            if (n == 0) {
                break;
            }
            // A stream that decodes longer than the stored copy is rejected here, before the
            // comparison could read past the stored bytes.
            if (offset + n > stream_bytes_.size() ||
                !std::equal(block.begin(), block.begin() + std::ptrdiff_t(n),
                            stream_bytes_.begin() + std::ptrdiff_t(offset))) {
                return false;
            }
            offset += n;
        }
        // A stream that decodes shorter than the stored copy fails here.
        return offset == stream_bytes_.size();
    } catch (const std::exception&) {
        return false;
    }
}

// An object whose face_index_ is negative never matches any file.
bool PDFFontFile::IsSameFile(const std::filesystem::path& path, int face_index) const {
    return face_index_ >= 0 && face_index_ == face_index && file_path_ == path;
}

// --- Parsing -------------------------------------------------------------------

bool PDFFontFile::ParseFontProgram(std::span<const std::uint8_t> bytes) {
    // The order of the steps matters. units_per_em_ must be set before advances are scaled. Char
    // maps must be read before SelectCharMap, and glyph names before DetectFixedPitch,
    // TestStraightGlyphs and MeasureSpace. SelectCharMap sets standard_order_symbol_ and may turn
    // shape naming on before the steps below read them. The face exists only inside this call.
    FreeTypeFace holder(bytes, face_index_);
    const FT_Face face = holder.get();
    if (!face) {
        return false;
    }
    // A negative glyph count from FreeType is treated as zero, so every per-glyph reader below
    // does nothing.
    glyph_count_ = int(std::max<FT_Long>(face->num_glyphs, 0));
    units_per_em_ = face->units_per_EM;
    // FreeType's family name; ReadFaceFacts replaces it when the face has PostScript font info
    // with a family.
    family_name_ = Truncated(face->family_name);

    ReadFaceFacts(face);
    ReadAdvancesAndBoxes(face, bytes);
    ReadCharMaps(face);
    ReadGlyphNames(face);
    DetectFixedPitch();
    TestStraightGlyphs(face);

    // Two faces recognised by their full name get a fixed weight, and one also a width class,
    // whatever the font declares.
    if (full_name_ == "Franklin Gothic No. 2 Roman") {
        weight_ = 900;
    } else if (full_name_ == "Franklin Gothic Extra Condensed") {
        weight_ = 900;
        width_class_ = 2;
    }

    NameGlyphsFromGNames(face);
    SelectCharMap();

    // A standard-order symbol map and no guesses: each glyph that codes 0 to 255 reach gets the
    // WinAnsi name of its code, and the encoding becomes WinAnsi. Glyphs that no code reaches keep
    // an absent slot.
    if (guessed_names_.empty() && standard_order_symbol_) {
        guessed_names_.resize(std::size_t(glyph_count_));
        for (int code = 0; code < 256; ++code) {
            const char* name = WinAnsiGlyphName(code);
            const int glyph = GlyphOfCode(code);
            if (name && glyph >= 0 && glyph < glyph_count_) {
                guessed_names_[std::size_t(glyph)] = {true, name};
            }
        }
        encoding_kind_ = kEncodingWinAnsi;
    }

    // The same preference as SelectCharMap (symbol range map, then Adobe custom map, then default
    // map) finds the map the codes came from. If that map is Mac Roman, built-in codes are read as
    // Mac Roman.
    if (encoding_kind_ == kEncodingBuiltIn && has_glyph_names()) {
        // The map the code list was built from decides what the codes are.
        const PDFFontCharMap* selected = nullptr;
        for (const auto& map : char_maps_) {
            if (map->IsSymbolRangeMap()) {
                selected = map.get();
                break;
            }
        }
        if (!selected) {
            for (const auto& map : char_maps_) {
                if (map->IsAdobeCustomMap()) {
                    selected = map.get();
                    break;
                }
            }
        }
        if (!selected) {
            for (const auto& map : char_maps_) {
                if (map->is_default()) {
                    selected = map.get();
                    break;
                }
            }
        }
        if (selected && selected->IsMacRomanMap()) {
            encoding_kind_ = kEncodingMacRoman;
        }
    }

    // No char maps at all, or a built-in encoding on an identified font, calls for naming glyphs
    // by shape. A face opened by index from a file (face_index_ >= 0) never does.
    if (char_maps_.empty() || (encoding_kind_ == kEncodingBuiltIn && known_font_ >= 0)) {
        shape_naming_ = true;
    }
    if (face_index_ >= 0) {
        shape_naming_ = false;
    }

    // Without shape naming every guess would be empty: skip rendering the whole face.
    if (guessed_names_.empty() && shape_naming_ && SetGlyphMatchingSize(face)) {
        if (known_font_ == -1) {
            known_font_ = IdentifyFont(face);
        }
        GuessAllGlyphNames(face);
    }
    // An identified font always ends with the built-in encoding.
    if (known_font_ >= 0) {
        encoding_kind_ = kEncodingBuiltIn;
    }
    MeasureSpace(face);
    return true;
}

// PostScript font info, present for Type 1 faces, is read first and then the OS/2 table of SFNT
// faces. weight_ is only filled while it is 0, so a weight word from the font info wins over
// usWeightClass.
void PDFFontFile::ReadFaceFacts(FT_Face face) {
    PS_FontInfoRec info{};
    if (FT_Get_PS_Font_Info(face, &info) == 0) {
        fixed_pitch_ = info.is_fixed_pitch != 0;
        if (info.full_name) {
            full_name_ = Truncated(info.full_name);
        }
        if (info.family_name) {
            family_name_ = Truncated(info.family_name);
        }
        if (weight_ == 0 && info.weight) {
            weight_ = WeightOfWord(info.weight);
        }
        if (info.italic_angle != 0) {
            italic_ = true;
        }
    }
    if (!FT_IS_SFNT(face)) {
        return;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a face without an OS/2 table by version 0xFFFF.
    if (!os2 || os2->version == 0xFFFF) {
        return;
    }
    if (weight_ == 0 && os2->usWeightClass != 0) {
        weight_ = os2->usWeightClass;
    }
    // An all-zero PANOSE is not copied, so GetPanose keeps reporting none.
    if (std::any_of(std::begin(os2->panose), std::end(os2->panose), [](auto b) { return b; })) {
        std::copy(std::begin(os2->panose), std::end(os2->panose), panose_.begin());
    }
    // The OS/2 width class replaces any earlier value; only the full-name special case in
    // ParseFontProgram comes after it.
    width_class_ = os2->usWidthClass;
    // Heights are scaled to 1000 units per em. sxHeight and sCapHeight exist only from OS/2
    // version 2 on. Example: sCapHeight 1434 at 2048 units per em gives 700.
    if (units_per_em_ > 0) {
        if (os2->version >= 2) {
            x_height_ = os2->sxHeight * 1000 / units_per_em_;
            cap_height_ = os2->sCapHeight * 1000 / units_per_em_;
        }
        if (os2->ySubscriptXSize > 0) {
            subscript_size_ = os2->ySubscriptXSize * 1000 / units_per_em_;
        }
        if (os2->ySuperscriptXSize > 0) {
            superscript_size_ = os2->ySuperscriptXSize * 1000 / units_per_em_;
        }
    }
}

// Example: 5000 glyphs on 8 hardware threads gives 5000 / 1024 = 4, within the cap of min(4, 8),
// so 4 ranges of 1250 glyphs each. 1500 glyphs gives 1 range, and no thread is started.
// hardware_concurrency may report 0, which is raised to 1.
void PDFFontFile::ReadAdvancesAndBoxes(FT_Face face, std::span<const std::uint8_t> bytes) {
    if (glyph_count_ <= 0 || units_per_em_ <= 0) {
        return;
    }
    advances_.assign(std::size_t(glyph_count_), 0.0);
    boxes_.assign(std::size_t(glyph_count_), GlyphBox{});
    const int ranges = std::clamp(
        glyph_count_ / kGlyphsPerRange, 1,
        std::min<int>(kMaxGlyphRanges, int(std::max(1u, std::thread::hardware_concurrency()))));
    // Rounded-up division, so the ranges cover every glyph; the last range is clipped to
    // glyph_count_.
    const int per_range = (glyph_count_ + ranges - 1) / ranges;
    // The ranges after the first, each on a thread with a face of its own (a face is used by
    // one thread at a time); the first on this thread with the face being parsed. A range
    // whose face or thread cannot be had is read on this thread afterwards.
    struct Range {
        int begin;
        int end;
        std::future<bool> read;
    };
    std::vector<Range> others;
    for (int r = 1; r < ranges; ++r) {
        const int begin = r * per_range;
        const int end = std::min(glyph_count_, begin + per_range);
        std::future<bool> read;
        try {
            // Both vectors are sized before any thread starts, and each thread writes only its own
            // indices. The lambda holds a view of `bytes`, and every future is waited on before
            // this function returns.
            read = std::async(std::launch::async, [this, bytes, begin, end] {
                FreeTypeFace own(bytes, face_index_);
                if (!own.get())
                    return false;
                ReadGlyphMetrics(own.get(), begin, end);
                return true;
            });
        } catch (const std::system_error&) {
        }
        others.push_back({begin, end, std::move(read)});
    }
    // The first range uses the face already opened for parsing.
    ReadGlyphMetrics(face, 0, std::min(glyph_count_, per_range));
    // get() waits for each thread. A range whose own face failed to open (false), or which never
    // got a thread, is read again with this face.
    for (Range& other : others) {
        if (!other.read.valid() || !other.read.get())
            ReadGlyphMetrics(face, other.begin, other.end);
    }
}

// Glyphs are loaded unscaled, in font units. Advances are stored as fractions of the em, and boxes
// in thousandths of the em as left, top, right, bottom. A glyph that fails to load keeps advance 0
// and the default box.
void PDFFontFile::ReadGlyphMetrics(FT_Face face, int begin, int end) {
    for (int g = begin; g < end; ++g) {
        if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE) != 0) {
            continue;
        }
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        advances_[std::size_t(g)] = double(m.horiAdvance) / units_per_em_;
        long long left = m.horiBearingX;
        const long long top = m.horiBearingY;
        long long right = m.horiBearingX + m.width;
        const long long bottom = m.horiBearingY - m.height;
        // A box of zero width, such as a space, spans the advance instead. Example: at 2048 units
        // per em, advance 1024 and width 0 give a box from 0 to 500.
        if (left == right) {
            left = 0;
            right = m.horiAdvance;
        }
        auto scale = [this](long long v) { return int(v * 1000 / units_per_em_); };
        boxes_[std::size_t(g)] = {scale(left), scale(top), scale(right), scale(bottom)};
    }
}

// Keeps one PDFFontCharMap per FreeType charmap, marked default when FreeType had it selected or
// when it is the only one. The selected index is taken before the loop, because FT_Set_Charmap
// changes the face's active charmap on each pass.
void PDFFontFile::ReadCharMaps(FT_Face face) {
    const int selected = face->charmap ? FT_Get_Charmap_Index(face->charmap) : -1;
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap cm = face->charmaps[i];
        auto map = std::make_unique<PDFFontCharMap>(std::uint32_t(cm->encoding), cm->platform_id,
                                                    cm->encoding_id,
                                                    i == selected || face->num_charmaps == 1);
        if (FT_Set_Charmap(face, cm) == 0) {
            FT_UInt glyph = 0;
            FT_ULong code = FT_Get_First_Char(face, &glyph);
            // A damaged map may claim ranges over the whole 32-bit code space: codes end
            // with Unicode's, and so does the number of pairs.
            while (glyph != 0 && code < kMaxCodeListSize &&
                   std::size_t(map->count()) < kMaxCodeListSize) {
                map->AddPair(std::uint32_t(code), int(glyph));
                code = FT_Get_Next_Char(face, code, &glyph);
            }
        }
        char_maps_.push_back(std::move(map));
    }
    // The first Unicode map and the first symbol range map are found after every map is stored.
    // They point into the owned maps, which do not move when the vector grows.
    for (const auto& map : char_maps_) {
        if (first_unicode_map_ == nullptr && map->IsUnicodeMap()) {
            first_unicode_map_ = map.get();
        }
        if (first_symbol_range_map_ == nullptr && map->IsSymbolRangeMap()) {
            first_symbol_range_map_ = map.get();
        }
    }
}

// Glyphs whose name cannot be read keep an absent slot. The last buffer byte is forced to a
// terminator.
void PDFFontFile::ReadGlyphNames(FT_Face face) {
    if (!FT_HAS_GLYPH_NAMES(face) || glyph_count_ <= 0) {
        return;
    }
    glyph_names_.resize(std::size_t(glyph_count_));
    char buffer[256];
    for (int g = 0; g < glyph_count_; ++g) {
        if (FT_Get_Glyph_Name(face, FT_UInt(g), buffer, sizeof buffer) == 0) {
            buffer[sizeof buffer - 1] = '\0';
            glyph_names_[std::size_t(g)] = {true, buffer};
        }
    }
}

// Sets fixed pitch only when the program has glyph names and does not already declare it. Every
// nonzero advance, in truncated thousandths, must be equal, and the names must cover at least two
// of these kinds: capital letters, small letters, digits, the listed punctuation. A face of
// equal-width capitals only stays proportional.
void PDFFontFile::DetectFixedPitch() {
    if (glyph_names_.empty() || advances_.empty() || fixed_pitch_) {
        return;
    }
    // Glyphs without an advance (marks, control glyphs) do not make a program proportional.
    int width = 0;
    for (double a : advances_) {
        const int w = int(a * 1000);
        if (w == 0) {
            continue;
        }
        if (width != 0 && w != width) {
            return;
        }
        width = w;
    }
    // A face whose advances are all zero is not called fixed pitch.
    if (width == 0) {
        return;
    }
    bool capital = false, small = false, digit = false, punctuation = false;
    for (const auto& slot : glyph_names_) {
        if (!slot.present) {
            continue;
        }
        const std::string& n = slot.name;
        if (n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z') {
            capital = true;
        } else if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') {
            small = true;
        } else if (std::find(std::begin(kDigitNames), std::end(kDigitNames), n) !=
                   std::end(kDigitNames)) {
            digit = true;
        } else if (std::find(std::begin(kSymbolPunctuation), std::end(kSymbolPunctuation), n) !=
                   std::end(kSymbolPunctuation)) {
            punctuation = true;
        }
    }
    if (int(capital) + int(small) + int(digit) + int(punctuation) >= 2) {
        fixed_pitch_ = true;
    }
}

// At this step guessed names do not exist yet (later steps fill them), so program names decide
// which glyphs are tested. A single off-curve point in any tested outline returns with sans_serif_
// unchanged, and at least one glyph must be tested.
void PDFFontFile::TestStraightGlyphs(FT_Face face) {
    int tested = 0;
    for (int g = 0; g < glyph_count_; ++g) {
        const char* name = GetGlyphName(g);
        if (!name || std::find_if(std::begin(kStraightGlyphs), std::end(kStraightGlyphs),
                                  [name](const char* s) { return std::string_view(s) == name; }) ==
                         std::end(kStraightGlyphs)) {
            continue;
        }
        if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            continue;
        }
        const FT_Outline& outline = face->glyph->outline;
        if (outline.n_contours <= 0) {
            continue;
        }
        ++tested;
        for (int p = 0; p < outline.n_points; ++p) {
            if (FT_CURVE_TAG(outline.tags[p]) != FT_CURVE_TAG_ON) {
                return;
            }
        }
    }
    if (tested > 0) {
        sans_serif_ = true;
    }
}

// Without char maps, code g maps to glyph g. Otherwise the preference is a symbol range map, then
// an Adobe custom map, then the default map. Choosing a symbol map also records whether it is in
// standard order and turns shape naming on.
void PDFFontFile::SelectCharMap() {
    code_list_ = CodeGlyphTable();
    if (char_maps_.empty()) {
        std::vector<int> identity(static_cast<std::size_t>(glyph_count_));
        for (int g = 0; g < glyph_count_; ++g) {
            identity[std::size_t(g)] = g;
        }
        code_list_ = CodeGlyphTable(identity, kNoGlyph);
        return;
    }
    const PDFFontCharMap* chosen = nullptr;
    bool symbol = false;
    for (const auto& map : char_maps_) {
        if (map->IsSymbolRangeMap()) {
            chosen = map.get();
            symbol = true;
            standard_order_symbol_ = map->IsStandardOrderSymbolMap();
            shape_naming_ = true;
            break;
        }
    }
    if (!chosen) {
        for (const auto& map : char_maps_) {
            if (map->IsAdobeCustomMap()) {
                chosen = map.get();
                break;
            }
        }
    }
    if (!chosen) {
        for (const auto& map : char_maps_) {
            if (map->is_default()) {
                chosen = map.get();
                break;
            }
        }
    }
    // With no map chosen, or an empty one, the code list stays empty and GlyphOfCode gives
    // kNoGlyph for every code.
    if (!chosen || chosen->count() == 0) {
        return;
    }
    if (symbol) {
        code_list_ = CodeGlyphTable(chosen->CopyToArray(256, 0xFF), kNoGlyph);
    } else {
        // Other maps get one entry per code up to their highest code, capped at kMaxCodeListSize.
        // Example: highest code 0x41 gives 0x42 entries, and 0x10FFFF gives 0x110000.
        const std::size_t size =
            std::min<std::size_t>(std::size_t(chosen->GetMaxCode()) + 1, kMaxCodeListSize);
        code_list_ = CodeGlyphTable(chosen->CopyToArray(size, 0xFFFFFFFFu), kNoGlyph);
    }
}

// With program glyph names, the glyph named "space" is used; without them, the glyph of U+0020 in
// the first Unicode map. Names without a "space" glyph get no Unicode fallback. The width is taken
// only when the glyph has no contours. Example: advance 512 at 2048 units per em gives 250.
void PDFFontFile::MeasureSpace(FT_Face face) {
    int glyph = -1;
    if (!glyph_names_.empty()) {
        for (int g = 0; g < glyph_count_; ++g) {
            if (glyph_names_[std::size_t(g)].present &&
                glyph_names_[std::size_t(g)].name == "space") {
                glyph = g;
                break;
            }
        }
    } else if (const PDFFontCharMap* unicode = FirstUnicodeMap()) {
        glyph = unicode->Lookup(0x20);
    }
    if (glyph < 0 || units_per_em_ <= 0) {
        return;
    }
    if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_SCALE) == 0 &&
        (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours == 0)) {
        space_width_ = int(face->glyph->metrics.horiAdvance * 1000 / units_per_em_);
    }
}

// Applies only when every glyph after glyph 0 has a name of "G" and decimal digits. The face is
// first prepared for shape naming. The WinAnsi naming below is skipped when any of hex_database_,
// decimal_database_ or hex_winansi_ is set.
void PDFFontFile::NameGlyphsFromGNames(FT_Face face) {
    if (!guessed_names_.empty() || glyph_names_.empty() || glyph_count_ < 2) {
        return;
    }
    for (int g = 1; g < glyph_count_; ++g) {
        if (!IsGNameOfDecimalDigits(program_glyph_name(g))) {
            return;
        }
    }
    if (SetGlyphMatchingSize(face)) {
        shape_naming_ = true;
        if (known_font_ == -1) {
            known_font_ = IdentifyFont(face);
        }
    }
    if (hex_database_ || decimal_database_ || hex_winansi_) {
        return;
    }
    guessed_names_.resize(std::size_t(glyph_count_));
    // A name whose decimal value is 0 to 255 takes the WinAnsi name of that code, when one exists
    // (e.g. "G65" takes the name of code 65); any other glyph keeps its program name. Glyph 0
    // stays absent.
    for (int g = 1; g < glyph_count_; ++g) {
        const std::string& name = glyph_names_[std::size_t(g)].name;
        const auto value = ParseGName(name);
        const char* winansi = value && value->decimal >= 0 && value->decimal <= 255
                                  ? WinAnsiGlyphName(value->decimal)
                                  : nullptr;
        guessed_names_[std::size_t(g)] = {true, winansi ? std::string(winansi) : name};
    }
    encoding_kind_ = kEncodingWinAnsi;
}

// --- Queries -------------------------------------------------------------------

const char* PDFFontFile::program_glyph_name(int glyph) const {
    if (glyph < 0 || std::size_t(glyph) >= glyph_names_.size() ||
        !glyph_names_[std::size_t(glyph)].present) {
        return nullptr;
    }
    return glyph_names_[std::size_t(glyph)].name.c_str();
}

const char* PDFFontFile::guessed_glyph_name(int glyph) const {
    if (glyph < 0 || std::size_t(glyph) >= guessed_names_.size() ||
        !guessed_names_[std::size_t(glyph)].present) {
        return nullptr;
    }
    return guessed_names_[std::size_t(glyph)].name.c_str();
}

// The guessed name wins over the program's name; null when the glyph has neither.
const char* PDFFontFile::GetGlyphName(int glyph) const {
    if (const char* guessed = guessed_glyph_name(glyph)) {
        return guessed;
    }
    return program_glyph_name(glyph);
}

const char* PDFFontFile::GetCodeGlyphName(int code) const {
    return GetGlyphName(GlyphOfCode(code));
}

// Maps a program glyph name to the name the first glyph carrying it is known by, guessed or its
// own.
const char* PDFFontFile::MapGlyphName(std::string_view name) const {
    for (int g = 0; g < int(glyph_names_.size()); ++g) {
        const char* own = program_glyph_name(g);
        if (own && name == own) {
            return GetGlyphName(g);
        }
    }
    return nullptr;
}

// Matches the first glyph whose program name equals `name` or is `name` plus a dot and at least
// one more character. That first glyph decides: a guess equal to `name`, or no guess, gives null.
// Example: asking "a" where "a.sc" is guessed "b" gives "b".
const char* PDFFontFile::FindGuessedName(std::string_view name) const {
    for (int g = 0; g < int(glyph_names_.size()); ++g) {
        const char* own = program_glyph_name(g);
        if (!own) {
            continue;
        }
        const std::string_view o(own);
        if (o == name ||
            (o.size() > name.size() + 1 && o.starts_with(name) && o[name.size()] == '.')) {
            const char* guessed = guessed_glyph_name(g);
            return guessed && name != guessed ? guessed : nullptr;
        }
    }
    return nullptr;
}

// Gives the code of the first stored glyph whose program name is `name`, else kNoGlyph.
int PDFFontFile::FindCodeOfGlyphName(std::string_view name) const {
    // Codes without a glyph have no name: only the stored pages are searched.
    int found = kNoGlyph;
    code_list_.ForEachStored([&](std::size_t code, int glyph) {
        const char* own = program_glyph_name(glyph);
        if (own && name == own) {
            found = int(code);
            return true;
        }
        return false;
    });
    return found;
}

// Codes outside the code list give kNoGlyph.
int PDFFontFile::GlyphOfCode(int code) const {
    if (code < 0 || std::size_t(code) >= code_list_.size()) {
        return kNoGlyph;
    }
    return code_list_[std::size_t(code)];
}

const PDFFontCharMap* PDFFontFile::FirstUnicodeMap() const {
    return first_unicode_map_;
}

const PDFFontCharMap* PDFFontFile::FirstSymbolRangeMap() const {
    return first_symbol_range_map_;
}

// kNoMap tells the caller the face has no symbol range map, unlike kNoGlyph for a code outside 0
// to 255. Codes are looked up at 0xF000 plus the code: 0x41 becomes 0xF041.
int PDFFontFile::GlyphOfSymbolCode(int code) const {
    const PDFFontCharMap* map = FirstSymbolRangeMap();
    if (!map) {
        return kNoMap;
    }
    if (code < 0 || code > 255) {
        return kNoGlyph;
    }
    return map->Lookup(0xF000u + std::uint32_t(code));
}

// kNoMap when the face has no Unicode map; negative values give kNoGlyph; values beyond 32 bits
// give -1.
int PDFFontFile::GlyphOfUnicode(long long value) const {
    const PDFFontCharMap* map = FirstUnicodeMap();
    if (!map) {
        return kNoMap;
    }
    if (value < 0) {
        return kNoGlyph;
    }
    if (value > 0xFFFFFFFFLL) {
        return -1;
    }
    return map->Lookup(std::uint32_t(value));
}

// Returns the advance in truncated thousandths of the em, and fills `box` only when asked. An
// index outside the measured glyphs gives 0 and leaves `box` unchanged.
int PDFFontFile::GetGlyphAdvance(int glyph, GlyphBox* box) const {
    if (glyph < 0 || std::size_t(glyph) >= advances_.size()) {
        return 0;
    }
    if (box && std::size_t(glyph) < boxes_.size()) {
        *box = boxes_[std::size_t(glyph)];
    }
    return int(advances_[std::size_t(glyph)] * 1000);
}

int PDFFontFile::GetCodeAdvance(int code) const {
    const int glyph = GlyphOfCode(code);
    return glyph < 0 ? 0 : GetGlyphAdvance(glyph);
}

// Codes are read through the symbol range map, as in GlyphOfSymbolCode; -1 when no glyph is found.
int PDFFontFile::GetCodeMetrics(int code, GlyphBox* box) const {
    const int glyph = GlyphOfSymbolCode(code);
    if (glyph < 0 || std::size_t(glyph) >= advances_.size()) {
        return -1;
    }
    return GetGlyphAdvance(glyph, box);
}

// The glyph is first found through the Adobe glyph list's Unicode value in the first Unicode map,
// then by program name, exact or with a dot suffix (here the suffix may be empty).
// `by_program_name` is set only on the second path. -1 when nothing matches or nothing was
// measured.
int PDFFontFile::GetNamedGlyphMetrics(std::string_view name, GlyphBox* box,
                                      bool* by_program_name) const {
    if (advances_.empty()) {
        return -1;
    }
    if (const AdobeGlyph* agl = FindAdobeGlyph(name)) {
        if (const PDFFontCharMap* unicode = FirstUnicodeMap()) {
            const int glyph = unicode->Lookup(agl->values[0]);
            if (glyph >= 0 && std::size_t(glyph) < advances_.size()) {
                return GetGlyphAdvance(glyph, box);
            }
        }
    }
    for (int g = 0; g < int(glyph_names_.size()); ++g) {
        const char* own = program_glyph_name(g);
        if (!own) {
            continue;
        }
        const std::string_view o(own);
        if (o == name || (o.size() > name.size() && o.starts_with(name) && o[name.size()] == '.')) {
            if (by_program_name) {
                *by_program_name = true;
            }
            return GetGlyphAdvance(g, box);
        }
    }
    return -1;
}

// In strict mode a character absent from the font gives -1; otherwise the advance of glyph 0
// stands in.
double PDFFontFile::GetCharAdvance(int character, bool strict) const {
    bool in_font = false;
    const double advance = GetCharAdvance(character, &in_font);
    return strict && !in_font ? -1.0 : advance;
}

// Tries the symbol range map at 0xF000 plus the character, then the Unicode map. An absent
// character falls back to glyph 0 with `in_font` false. Returns -1 when the face has neither map,
// 0 when the glyph was never measured, and otherwise the advance as a fraction of the em, not in
// thousandths.
double PDFFontFile::GetCharAdvance(int character, bool* in_font) const {
    *in_font = false;
    const PDFFontCharMap* symbol = FirstSymbolRangeMap();
    const PDFFontCharMap* unicode = FirstUnicodeMap();
    if (!symbol && !unicode) {
        return -1.0;
    }
    int glyph = -1;
    if (symbol && character >= 0) {
        glyph = symbol->Lookup(0xF000u + std::uint32_t(character));
    }
    if (glyph < 0 && unicode && character >= 0) {
        glyph = unicode->Lookup(std::uint32_t(character));
    }
    const bool found = glyph >= 0;
    if (!found) {
        glyph = 0;
    }
    if (std::size_t(glyph) >= advances_.size()) {
        return 0.0;
    }
    *in_font = found;
    return advances_[std::size_t(glyph)];
}

// A negative measured width on an identified font is replaced by that font's table size when that
// size is positive.
int PDFFontFile::GetSpaceWidth() const {
    if (space_width_ < 0 && known_font_ >= 0) {
        const int size = GetSpaceGlyphSize(known_font_);
        if (size > 0) {
            return size;
        }
    }
    return space_width_;
}

// An estimate built from capacities, not sizes. A name short enough to fit inside its string
// object adds nothing beyond its slot.
std::size_t PDFFontFile::ApproximateBytes() const {
    // Short names live inside the string object.
    const std::size_t inline_capacity = std::string().capacity();
    auto names = [inline_capacity](const std::vector<NameSlot>& slots) {
        std::size_t bytes = slots.capacity() * sizeof(NameSlot);
        for (const auto& slot : slots) {
            if (slot.name.capacity() > inline_capacity) {
                bytes += slot.name.capacity() + 1;
            }
        }
        return bytes;
    };
    std::size_t bytes =
        sizeof(*this) + full_name_.capacity() + family_name_.capacity() + names(glyph_names_) +
        names(guessed_names_) + advances_.capacity() * sizeof(double) +
        boxes_.capacity() * sizeof(GlyphBox) + code_list_.MemoryBytes() +
        font_votes_.capacity() * sizeof(FontVote) + cos_ids_.capacity() * sizeof(std::uint32_t) +
        stream_bytes_.capacity() + file_path_.native().capacity();
    for (const auto& map : char_maps_) {
        bytes += sizeof(PDFFontCharMap) +
                 map->pairs().capacity() * sizeof(std::pair<std::uint32_t, int>);
    }
    return bytes;
}

// Always copies the stored PANOSE; the result says whether any byte of it is nonzero.
bool PDFFontFile::GetPanose(std::array<std::uint8_t, 10>& out) const {
    out = panose_;
    return std::any_of(panose_.begin(), panose_.end(), [](auto b) { return b != 0; });
}

}  // namespace orvel::model
