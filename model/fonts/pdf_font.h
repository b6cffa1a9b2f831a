// One font resource of a document as the converter sees it: the Unicode text of every
// character code, glyph widths and boxes, and the installed font (family, weight,
// italic, pitch, PANOSE) that best stands in for it in an editable document.
//
// A font is created and loaded by the document's font collection (font_collection.h),
// read from its PDF dictionaries through the PDF layer; its font program (embedded, or
// the installed file of its name) comes from the document's font-file collection.
//
//   PDFFont font(&document_state);
//   font.SetFontFileCollection(&programs);
//   font.SetFontEnumerator(&InstalledFonts());
//   font.SetPage(&page);  // Type3 glyph procedures may use the page's resources
//   if (font.Load(font_dict)) { auto text = font.GetCharCodeText(code, unmapped); }
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/objects/text_run_font.h"
#include "model/unicode_text.h"
#include "model/fonts/font_enumerator.h"
#include "model/fonts/font_file.h"
#include "model/font_file_ocr.h"
#include "model/fonts/type3_glyph.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {
class Font;
class Page;
}  // namespace orvel::pdf

namespace orvel::model {

class PDFDocumentState;
class PDFStatistics;
class PDFFontFileCollection;

// Encoding kinds of a font.
enum PDFEncodingKind {
    kEncodingStandard = 0,
    kEncodingMacRomanKind = 1,
    kEncodingWinAnsiKind = 2,
    kEncodingPdfDoc = 3,
    kEncodingMacExpert = 4,
    kEncodingSymbol = 5,
    kEncodingZapfDingbats = 6,
    kEncodingBuiltInKind = 7,
};

// Family classes.
enum PDFFamilyClass {
    kFamilyUnknown = 0,
    kFamilySerif = 1,
    kFamilySansSerif = 2,
    kFamilyFixedPitch = 3,
    kFamilyScript = 4,
    kFamilySymbol = 6,
};

// Font descriptor flags and the same facts read from the font's name.
struct FontStyleFlags {
    bool fixed_pitch = false;
    bool serif = false;
    bool sans_serif = false;  // name flags only
    bool script = false;
    bool italic = false;
    bool all_caps = false;  // descriptor only
    bool small_caps = false;
    bool bold = false;  // ForceBold for the descriptor
};

// What a font asks of the installed fonts: the best face for a family and the file of a
// PostScript name. CFontEnumerator answers through SetFontEnumerator; tests may give
// their own catalogue.
class InstalledFontSource {
public:
    virtual ~InstalledFontSource() = default;
    virtual std::optional<std::string> FindBestFont(std::string_view name, int weight, int stretch,
                                                    bool italic, bool non_regular, bool& matched,
                                                    WINDOWS_FONT& font) const = 0;
    virtual std::optional<FontFileRef> FindFontFileByName(std::string_view name) const = 0;
};

// The installed-font catalogue as an InstalledFontSource.
class EnumeratorFontSource : public InstalledFontSource {
public:
    explicit EnumeratorFontSource(const CFontEnumerator& fonts) : fonts_(fonts) {}
    std::optional<std::string> FindBestFont(std::string_view name, int weight, int stretch,
                                            bool italic, bool non_regular, bool& matched,
                                            WINDOWS_FONT& font) const override {
        return fonts_.FindBestFont(name, weight, stretch, italic, non_regular, matched, font);
    }
    std::optional<FontFileRef> FindFontFileByName(std::string_view name) const override {
        return fonts_.FindFontFileByName(name);
    }

private:
    const CFontEnumerator& fonts_;
};

class PDFFont : public TextRunFont {
public:
    static constexpr int kKindType3 = 3;
    static constexpr int kKindOther = 4;

    explicit PDFFont(PDFDocumentState* document);
    virtual ~PDFFont();
    PDFFont(const PDFFont&) = delete;
    PDFFont& operator=(const PDFFont&) = delete;

    // --- Life cycle --------------------------------------------------------------------
    // The page being loaded; its resources serve Type3 glyph procedures without their
    // own. Null: no page (Type3 glyphs are then not read).
    void SetPage(const pdf::Page* page);
    // The same with the page's resource dictionary given directly.
    void SetPageResources(const pdf::CosObject& resources);
    void SetFontFileCollection(PDFFontFileCollection* collection) { programs_ = collection; }
    // The installed-font catalogue the font is matched against; null: none (the font then
    // keeps a fallback family and has no matched programs).
    void SetFontEnumerator(const CFontEnumerator* fonts) {
        enumerator_source_ = fonts ? std::make_unique<EnumeratorFontSource>(*fonts) : nullptr;
        installed_ = enumerator_source_.get();
    }
    // Any other source of installed fonts (not owned; null: none).
    void SetInstalledFonts(const InstalledFontSource* fonts) {
        enumerator_source_.reset();
        installed_ = fonts;
    }
    // Reads the whole font; false when the object is no font the layer can read.
    // `parsed` is the layer's reading of the same dictionary when the caller has one (the
    // content interpreter's font cache); null: the font reads the dictionary itself.
    bool Load(const pdf::CosObject& font, std::shared_ptr<const pdf::Font> parsed = nullptr);

    // --- Identity ------------------------------------------------------------------------
    int GetCosId() const { return cos_id_; }
    bool IsSameFont(const pdf::CosObject& font, int id) const;

    // --- Text ----------------------------------------------------------------------------
    // The queries below count what they fell back on into `counts`, or into the
    // document's statistics when it is null (a thread that reads the font beside the one
    // that owns the document's statistics gives its own).
    //
    // The text of one code (one or two UTF-16 units); nothing for an unknown code or one
    // outside the code table. `unmapped` tells that the text is only a stand-in space.
    std::optional<std::u16string> GetCharCodeText(int code, bool& unmapped,
                                                  PDFStatistics* counts = nullptr) const;
    std::u16string NormalizeText(std::u16string_view text, bool& small_caps,
                                 PDFStatistics* counts = nullptr) const;

    // --- Metrics -------------------------------------------------------------------------
    int GetGlyphMetrics(int code, GlyphBox* box = nullptr, PDFStatistics* counts = nullptr) const;
    int GetSpaceWidth() const;
    int GetMatchedSpaceWidth() const override { return matched_space_width_; }
    int GetAscent(bool from_box) const { return from_box ? box_top_ : ascent_; }
    int GetDescent(bool from_box) const { return from_box ? box_bottom_ : descent_; }
    pdf::FixedMatrix GetFontMatrix() const { return font_matrix_; }
    bool GetMatchedFontAscentDescent(int& ascent, int& descent) const override;
    double MeasureText(std::u16string_view text, bool bold, bool italic) const override;
    double MeasureTextTallyingMissing(std::u16string_view text, bool bold, bool italic,
                                      int* missing) const override;
    void CountMissingCharacters(int count) const override;
    int GetSubscriptScale() const override;
    int GetSuperscriptScale() const override;
    double GetWidthScale() const override { return 1.0; }

    // --- Style ---------------------------------------------------------------------------
    bool IsBold() const override;
    bool IsItalic() const override;
    bool IsFixedPitch() const override;
    bool IsSmallCaps() const override { return name_flags_.small_caps || descriptor_flags_.small_caps; }
    bool IsAllCaps() const override { return measured_all_caps_ || descriptor_flags_.all_caps; }
    bool HasRealBoldVariant() const override;
    int GetFamilyClass() const override { return family_class_; }
    const std::string& GetFamilyName() const override { return family_; }
    const std::string& GetNormalizedName() const { return normalized_name_; }
    std::array<std::uint8_t, 10> GetPanose() const override;
    bool GetMatchedFontSignature(std::array<std::uint8_t, 24>& signature) const override;
    bool IsType3() const { return kind_ == kKindType3; }
    bool IsEmbedded() const { return embedded_; }
    void Trace() const {}

    // --- Type3 ---------------------------------------------------------------------------
    const Type3Glyph* GetType3Glyph(int code) const;
    void AddSizeSample(double size);
    bool GetSizeSampleAverage(double& average) const;

    // --- OCR -----------------------------------------------------------------------------
    bool LoadOcrEngine();
    bool RecognizeGlyph(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries);

    // --- Facts (for the engine's passes and the tests) ----------------------------------
    const std::string& base_name() const { return base_name_; }
    const std::vector<int>& code_table() const { return code_table_; }
    const std::array<std::int16_t, 256>& widths() const { return widths_; }
    bool multibyte() const { return multibyte_; }
    bool type0() const { return type0_; }
    int weight() const { return weight_; }
    int stretch() const { return stretch_; }
    int encoding_kind() const { return encoding_kind_; }
    const std::string& encoding_name() const { return encoding_name_; }
    int known_font_index() const { return known_font_; }
    bool glyph_shape_flag() const { return glyph_shape_flag_; }
    bool identity_h() const { return identity_h_; }
    const std::vector<int>& cid_to_gid() const { return cid_to_gid_; }
    int space_width() const { return space_width_; }
    const FontStyleFlags& name_flags() const { return name_flags_; }
    const FontStyleFlags& descriptor_flags() const { return descriptor_flags_; }
    const PDFFontFile* program() const { return program_; }
    const PDFFontFile* matched_program(int variant) const { return matched_programs_.at(variant); }
    bool matched(int variant) const { return matched_.at(variant); }
    const WINDOWS_FONT& matched_font(int variant) const { return matched_fonts_.at(variant); }
    const std::string& encoding_glyph_name(int code) const;

    // --- Loading steps (public for the font collection and the tests) -----------------
    // The value of one glyph name (through the program's guessed names).
    int GlyphNameToUnicode(std::string_view name) const;
    bool IsToUnicodeUsable() const;

private:
    void Reset();
    void Count(std::string_view event, PDFStatistics* counts = nullptr) const;
    void ParseBaseName();
    void LoadWidths();
    void LoadEncoding();
    void LoadFontProgram(const pdf::CosObject& dict);
    // The program of a font dictionary without descendants (a simple font or a CIDFont).
    void LoadOwnFontProgram(const pdf::CosObject& dict);
    void ResolveEncodingNames(std::vector<int>& overrides) const;
    void ApplyEncodingTable(const std::vector<int>& overrides);
    int ResolveName(std::string name) const;
    void FillFromFontProgram();
    std::size_t ToUnicodeCodeCount() const;
    // The texts of the font's ToUnicode map; null without a readable map.
    std::unique_ptr<const ToUnicodeTexts> TranslateToUnicode() const;
    bool ReadToUnicode(std::vector<int>& values, bool& has_map) const;
    // What the ToUnicode map says of one code (empty without a map or an entry).
    std::u16string ToUnicodeText(int code) const;
    void LoadToUnicode();
    // The program named the glyphs from their shapes (the glyph database, the OCR plug-in):
    // its guesses are blind to the case of letters such as o, s and v.
    bool GlyphsNamedFromShapes() const;
    // Finds the codes the font shows (the CIDs of its W array, the codes of its Widths or
    // encoding) that no source but their glyph's shape gives text, and so the glyphs that
    // the OCR plug-in may read (text_covered_, ocr_glyphs_, OcrGlyphs).
    void FindCodesWithoutText();
    // Whether the ToUnicode map's values (`to_unicode`, empty without a usable map), the
    // character collection of a CID font or the encoding's glyph names give a code text.
    bool CodeHasText(int code, const std::vector<int>& to_unicode) const;
    OcrGlyphFilter OcrGlyphs() const;
    std::vector<int> ShownCodes() const;
    // The glyph a CID font draws for a code, through its CIDToGIDMap.
    int CidGlyph(int code) const;
    // The dictionary that holds the program and CIDToGIDMap: the first descendant of a
    // Type0 font (null when it is not a dictionary), else the font's own.
    pdf::CosObject ProgramDictionary() const;
    void ReadCidToGidMap(const pdf::CosObject& dict);
    void RepairCase();
    void LoadCharProcs(const pdf::CosObject& char_procs);
    void LoadCharProc(const std::string& key, const pdf::CosObject& value);
    void LoadType3Glyph(const pdf::CosObject& procedure, int code);
    void ApplyKnownFontRow();
    void ReadMetrics();
    void ClassifyFamily();
    void DetectAllCaps();
    void SettleWeightAndStretch();
    void MatchVariants();
    void ReencodeDingbats();
    void MeasureSpaceWidth();
    void SetValue(int code, int value, bool keep_on_reencode);

    PDFDocumentState* document_ = nullptr;
    // Events of the queries a text run makes (measuring, bold variant). The layout passes
    // of several pages may make them at once, so they are counted here and added to the
    // document's statistics when the font goes.
    mutable std::atomic<int> measured_characters_missing_{0};
    mutable std::atomic<int> bold_variants_without_face_{0};
    PDFFontFileCollection* programs_ = nullptr;
    std::unique_ptr<EnumeratorFontSource> enumerator_source_;
    const InstalledFontSource* installed_ = nullptr;
    std::shared_ptr<const pdf::Font> font_;
    // The ToUnicode map's texts while Load runs: the map is analysed twice (whether it is
    // usable, then its values) and read once.
    std::unique_ptr<const ToUnicodeTexts> loading_texts_;
    pdf::CosObject dict_;

    std::array<std::int16_t, 256> widths_{};
    bool multibyte_ = false;
    bool type0_ = false;
    std::string base_name_;
    std::string normalized_name_;
    std::string family_;
    FontStyleFlags descriptor_flags_;
    FontStyleFlags name_flags_;
    bool measured_all_caps_ = false;
    std::array<std::uint8_t, 10> panose_{};
    int family_class_ = kFamilyUnknown;
    pdf::FixedMatrix font_matrix_;
    int kind_ = kKindOther;
    int cos_id_ = -1;
    int space_width_ = -1;
    int matched_space_width_ = 0;
    int weight_ = 0;
    int stretch_ = 0;
    int encoding_kind_ = kEncodingBuiltInKind;
    std::string encoding_name_;
    int known_font_ = -1;
    const PDFFontFile* program_ = nullptr;
    std::array<const PDFFontFile*, 4> matched_programs_{};
    bool glyph_shape_flag_ = false;
    // Every code shown has text without its glyph's shape: the program asks no OCR.
    bool text_covered_ = false;
    // For a CID font with codes that have no text: the glyphs below 256 that those codes
    // draw, the only ones the OCR plug-in may read. Empty: every glyph, unless text_covered_.
    std::vector<bool> ocr_glyphs_;
    // Codes whose value the ToUnicode map gave (the OCR plug-in does not read them again).
    std::vector<bool> to_unicode_values_;
    int ascent_ = 0;
    int descent_ = 0;
    int box_top_ = 0;
    int box_bottom_ = 0;
    bool has_page_ = false;
    pdf::CosObject page_resources_;
    std::array<std::string, 256> encoding_names_;
    std::array<Type3Glyph, 256> type3_glyphs_{};
    double size_sum_ = 0;
    int size_count_ = 0;
    std::array<WINDOWS_FONT, 4> matched_fonts_;
    std::array<bool, 4> matched_{};
    bool embedded_ = false;
    std::vector<int> cid_to_gid_;
    bool identity_h_ = false;
    std::vector<int> code_table_;
    // Codes whose value came from a source the dingbat re-encoding must not undo
    // (ToUnicode, the case repair, Type3 glyphs and the OCR plug-in).
    std::vector<bool> kept_values_;
    // OCR engine state.
    std::shared_ptr<GlyphOcrEngine> ocr_engine_;
    std::u16string ocr_data_path_;
    bool ocr_loaded_ = false;
};

}  // namespace orvel::model
