// A font program: the bytes of a font stream embedded in a PDF, or an installed font file.
// It is parsed once with FreeType; everything the fonts need (names, maps, advances,
// boxes, style facts, the code list of the program's own encoding) is copied into plain
// arrays and the face is closed again, so queries never touch FreeType.
//
// Programs whose glyph names mean nothing (no names, or "G" followed by a number) have
// their glyphs rendered at 48-pixel ems and named by matching the bitmaps against the
// glyph database; the same matching identifies the known font a subset was cut from.
//
// Once loaded, a program is only read: the program of an installed file is parsed once per
// process and shared, const, by every document and thread (installed_font_programs.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "model/font_file_ocr.h"
#include "model/fonts/font_char_map.h"

namespace orvel::pdf {
class CosObject;
}

namespace orvel::model {

// What the program's own glyph names say about its codes.
enum FontEncodingKind { kEncodingMacRoman = 1, kEncodingWinAnsi = 2, kEncodingBuiltIn = 7 };

// Glyph box in 1/1000 em, y up.
struct GlyphBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const GlyphBox&) const = default;
};

// Tally of the glyph database fonts that the rendered glyphs matched.
struct FontVote {
    int font_id = -1;
    int hits = 0;
    long long distance_sum = 0;
    int exact_hits = 0;
};

// The hex and decimal readings of a "G" glyph name ("G41" -> 0x41 and 41).
struct GNameValue {
    int hex = -1;
    int decimal = -1;  // -1 when the number has hexadecimal letters
};
std::optional<GNameValue> ParseGName(std::string_view name);

class PDFFontFile {
public:
    static constexpr int kNoGlyph = -2;
    static constexpr int kNoMap = -3;
    static constexpr int kMaxFontVotes = 256;
    static constexpr int kMaxCandidates = 2048;

    PDFFontFile() = default;
    virtual ~PDFFontFile() = default;
    PDFFontFile(const PDFFontFile&) = delete;
    PDFFontFile& operator=(const PDFFontFile&) = delete;

    // --- Loading ---------------------------------------------------------------
    // An embedded program: records the stream's object id, the PDF font's known-font
    // index, glyph-shape flag and encoding kind, and reads the stream.
    bool LoadFromStream(const pdf::CosObject& stream, int known_font, bool shape_naming,
                        int encoding_kind);
    bool ReadStream(const pdf::CosObject& stream);
    // An installed font file.
    bool LoadFromFile(const std::filesystem::path& path, int face_index);
    // An embedded program given as bytes (tests and callers that decoded the stream).
    bool LoadFromBytes(std::vector<std::uint8_t> bytes, int known_font, bool shape_naming,
                       int encoding_kind);

    void SetOcrPathCallback(OcrPathCallback callback) { ocr_paths_ = std::move(callback); }
    // The glyphs that the OCR plug-in may read (null: every glyph): those that the PDF font
    // shows with codes no other source gives text (its ToUnicode map, its encoding's glyph
    // names, the character collection of a CID font). Other glyphs are matched against the
    // glyph database only (to identify the font); when no glyph is left for it the plug-in
    // is neither loaded nor offered. Whatever the filter says, .notdef (glyph 0) is never
    // read, nor are glyphs whose own name in the program gives their text, unless the PDF
    // font said that the program's names say nothing (the shape-naming flag at load).
    void SetOcrGlyphs(OcrGlyphFilter glyphs) { ocr_glyphs_ = std::move(glyphs); }

    void AddCosId(std::uint32_t id);
    bool HasCosId(std::uint32_t id) const;
    bool IsSameStream(const pdf::CosObject& stream) const;
    bool IsSameFile(const std::filesystem::path& path, int face_index) const;

    // --- Names -----------------------------------------------------------------
    // The guessed name, else the program's name, else null.
    const char* GetGlyphName(int glyph) const;
    const char* GetCodeGlyphName(int code) const;
    const char* MapGlyphName(std::string_view name) const;
    const char* FindGuessedName(std::string_view name) const;
    int FindCodeOfGlyphName(std::string_view name) const;

    // --- Glyph lookup ----------------------------------------------------------
    int GlyphOfCode(int code) const;
    int GlyphOfSymbolCode(int code) const;
    int GlyphOfUnicode(long long value) const;

    // --- Metrics (1/1000 em unless said otherwise) -----------------------------
    int GetGlyphAdvance(int glyph, GlyphBox* box = nullptr) const;
    int GetCodeAdvance(int code) const;
    int GetCodeMetrics(int code, GlyphBox* box) const;
    int GetNamedGlyphMetrics(std::string_view name, GlyphBox* box, bool* by_program_name) const;
    // Em fraction; -1.0 when unknown (see the definition).
    double GetCharAdvance(int character, bool strict) const;
    // Both at once, from one look-up: the advance GetCharAdvance(character, false) gives,
    // and in *in_font whether the font has the character (then the strict advance is the
    // same; otherwise it is -1.0).
    double GetCharAdvance(int character, bool* in_font) const;
    int GetSpaceWidth() const;

    // --- Style -----------------------------------------------------------------
    int GetWeight() const { return weight_; }
    int GetWidthClass() const { return width_class_; }
    bool IsItalic() const { return italic_; }
    bool IsFixedPitch() const { return fixed_pitch_; }
    bool IsSansSerif() const { return sans_serif_; }
    int GetXHeight() const { return x_height_; }
    int GetCapHeight() const { return cap_height_; }
    int GetSubscriptSize() const { return subscript_size_; }
    int GetSuperscriptSize() const { return superscript_size_; }
    bool GetPanose(std::array<std::uint8_t, 10>& out) const;
    int GetKnownFontIndex() const { return known_font_; }

    // --- Facts, mostly for the fonts and the tests ---------------------------------
    const std::string& full_name() const { return full_name_; }
    const std::string& family_name() const { return family_name_; }
    int glyph_count() const { return glyph_count_; }
    int encoding_kind() const { return encoding_kind_; }
    bool shape_naming() const { return shape_naming_; }
    bool standard_order_symbol_map() const { return standard_order_symbol_; }
    bool has_glyph_names() const { return !glyph_names_.empty(); }
    bool has_guessed_names() const { return !guessed_names_.empty(); }
    // The program's own name of a glyph; null when none.
    const char* program_glyph_name(int glyph) const;
    const char* guessed_glyph_name(int glyph) const;
    const CodeGlyphTable& code_list() const { return code_list_; }
    const std::vector<std::unique_ptr<PDFFontCharMap>>& char_maps() const { return char_maps_; }
    const std::vector<FontVote>& font_votes() const { return font_votes_; }
    int rendered_glyphs() const { return rendered_glyphs_; }
    bool hex_database() const { return hex_database_; }
    bool decimal_database() const { return decimal_database_; }
    bool hex_winansi() const { return hex_winansi_; }
    bool decimal_winansi() const { return decimal_winansi_; }
    const std::filesystem::path& file_path() const { return file_path_; }
    int face_index() const { return face_index_; }
    const std::vector<std::uint32_t>& cos_ids() const { return cos_ids_; }
    // The memory the parsed program takes, roughly (for bounding caches of programs).
    std::size_t ApproximateBytes() const;

private:
    struct Candidate {
        std::string name;
        int font_id = -1;
        int distance = 0;
        int code = -1;
        bool excluded = false;
    };
    struct NameSlot {
        bool present = false;
        std::string name;
    };

    bool ParseFontProgram(std::span<const std::uint8_t> bytes);
    void ReadFaceFacts(FT_Face face);
    // Every glyph's advance and box; `bytes` are the program's, for the faces of the threads
    // that read a large face's glyphs beside this one.
    void ReadAdvancesAndBoxes(FT_Face face, std::span<const std::uint8_t> bytes);
    void ReadGlyphMetrics(FT_Face face, int begin, int end);
    void ReadCharMaps(FT_Face face);
    void ReadGlyphNames(FT_Face face);
    void DetectFixedPitch();
    void TestStraightGlyphs(FT_Face face);
    void SelectCharMap();
    void MeasureSpace(FT_Face face);
    void NameGlyphsFromGNames(FT_Face face);
    int IdentifyFont(FT_Face face);
    void GuessAllGlyphNames(FT_Face face);
    std::optional<std::string> GuessGlyphName(FT_Face face, int glyph, int known_font, bool vote);
    void AddFontVote(int font_id, int distance);
    bool RecognizeGlyph(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries);
    // Whether a glyph that the glyph database cannot name goes to the OCR plug-in.
    bool MayReadWithOcr(int glyph) const;
    bool LoadOcrEngine();
    const PDFFontCharMap* FirstUnicodeMap() const;
    const PDFFontCharMap* FirstSymbolRangeMap() const;

    std::string full_name_;
    std::string family_name_;
    std::vector<std::unique_ptr<PDFFontCharMap>> char_maps_;
    // FirstUnicodeMap's and FirstSymbolRangeMap's maps, found once the maps are read: every
    // measured character asks for them.
    const PDFFontCharMap* first_unicode_map_ = nullptr;
    const PDFFontCharMap* first_symbol_range_map_ = nullptr;
    std::vector<NameSlot> glyph_names_;    // empty when the face has no glyph names
    std::vector<NameSlot> guessed_names_;  // empty when none were made
    std::vector<double> advances_;         // em fractions
    std::vector<GlyphBox> boxes_;
    int glyph_count_ = 0;
    int units_per_em_ = 0;
    CodeGlyphTable code_list_;
    std::array<std::uint8_t, 10> panose_{};
    bool sans_serif_ = false;
    bool italic_ = false;
    int space_width_ = -1;
    int weight_ = 0;
    int width_class_ = 0;
    int x_height_ = 0;
    int cap_height_ = 0;
    int encoding_kind_ = kEncodingBuiltIn;
    std::vector<FontVote> font_votes_;
    int rendered_glyphs_ = 0;
    int known_font_ = -1;
    bool shape_naming_ = true;
    bool fixed_pitch_ = false;
    bool standard_order_symbol_ = false;
    bool hex_database_ = false;
    bool decimal_database_ = false;
    bool hex_winansi_ = false;
    bool decimal_winansi_ = false;
    std::filesystem::path file_path_;
    int face_index_ = -1;
    int subscript_size_ = 0;
    int superscript_size_ = 0;
    // OCR engine state.
    std::shared_ptr<GlyphOcrEngine> ocr_engine_;
    std::string ocr_data_path_;  // UTF-8
    bool ocr_loaded_ = false;
    OcrPathCallback ocr_paths_;
    OcrGlyphFilter ocr_glyphs_;
    // The PDF font asked for its glyphs to be named from their shapes: the program's own
    // names say nothing about them (printer drivers' fonts, a rejected ToUnicode map).
    bool names_say_nothing_ = false;
    int ocr_candidates_ = 0;
    int ocr_flagged_ = 0;
    int ocr_mode_ = 0;
    // Finding the program again.
    std::vector<std::uint32_t> cos_ids_;
    std::vector<std::uint8_t> stream_bytes_;
    std::size_t raw_length_ = 0;
};

}  // namespace orvel::model
