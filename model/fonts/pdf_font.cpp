/*
 * Builds the model's view of one PDF font from its COS dictionary. Load resets every field, then
 * reads the encoding's glyph names, the descriptor, base name and widths, and finds a font program
 * (embedded, or an installed file found by name). It then fills a code table that maps each
 * character code to a Unicode value or a negative marker, and matches installed faces for the
 * regular, bold, italic and bold italic variants. Later const calls answer from that state: text
 * of a code, glyph advances, measured text width and style flags, preferring the matched regular
 * face where one exists. Counters bumped by const calls are atomics, added to the document's
 * statistics in the destructor.
 */
#include "model/fonts/pdf_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/fonts/font_names.h"
#include "model/glyphs/glyph_content.h"
#include "model/glyphs/glyph_names.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/interpreter.h"

namespace orvel::model {
namespace {

// Simple fonts index one-byte codes 0..255. Multi-byte fonts index two-byte codes 0..65535, so
// their code table has 65536 entries.
constexpr std::size_t kSimpleCodes = 256;
constexpr std::size_t kMultiByteCodes = 65536;
// A CIDToGIDMap stream is cut to this many bytes: 65536 two-byte glyph ids, one per two-byte code.
constexpr std::size_t kMaxCidToGidBytes = 131072;
// Only this many decoded bytes from the start of a Type3 procedure are passed to ParseType3Header.
constexpr std::size_t kType3HeaderBytes = 255;

// Descriptor flag bits.
constexpr int kFlagFixedPitch = 1 << 0;
constexpr int kFlagSerif = 1 << 1;
constexpr int kFlagScript = 1 << 3;
constexpr int kFlagItalic = 1 << 6;
constexpr int kFlagAllCap = 1 << 16;
constexpr int kFlagSmallCap = 1 << 17;
// ReadMetrics reads this bit as the descriptor's bold flag. SettleWeightAndStretch then raises a
// weight of 500 or less to 700.
constexpr int kFlagForceBold = 1 << 18;

// A FontStretch name at index i gives stretch_ = i + 1: UltraCondensed is 1, Normal 5,
// UltraExpanded 9. stretch_ stays 0 for a name not listed, and SettleWeightAndStretch fills that
// in later.
constexpr const char* kStretchNames[] = {"UltraCondensed", "ExtraCondensed", "Condensed",
                                         "SemiCondensed",  "Normal",         "SemiExpanded",
                                         "Expanded",       "ExtraExpanded",  "UltraExpanded"};

// When one of these base names is not embedded and has no encoding of its own, LoadEncoding gives
// it the PDFDocEncoding kind.
constexpr const char* kStandardLatinBaseNames[] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};

// Strings of different length never match. Bytes go through unsigned char before std::tolower, so
// values above 127 do not reach it as negative numbers.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The installed-font catalogue as family mapping sees it, keeping the whole record of
// the face each answer chose.
class RecordingCatalogue : public FontFamilyCatalogue {
public:
    // Adapts the installed-font source to the catalogue interface MapFontFamily uses. It also
    // keeps in last the whole record of the face chosen by the most recent successful lookup.
    explicit RecordingCatalogue(const InstalledFontSource& fonts) : fonts_(fonts) {}
    // MatchVariants reads last right after each variant's mapping. A lookup that finds nothing
    // leaves last as it was, and MatchVariants only reads it when the variant matched.
    std::optional<InstalledFontMatch> FindBestFont(std::string_view family, int weight, int stretch,
                                                   bool italic, bool non_regular) const override {
        bool matched = false;
        WINDOWS_FONT font;
        const auto name =
            fonts_.FindBestFont(family, weight, stretch, italic, non_regular, matched, font);
        if (!name) {
            return std::nullopt;
        }
        last = font;
        InstalledFontMatch match;
        match.family = *name;
        match.matched = matched;
        match.face = std::size_t(font.face_index);
        match.face_family = font.family;
        return match;
    }
    // Mutable because FindBestFont is const: recording the chosen face is the only state a lookup
    // changes.
    mutable WINDOWS_FONT last;

private:
    const InstalledFontSource& fonts_;
};

}  // namespace

// document_ may be null. Statistics then go only to a PDFStatistics object a caller passes, and
// are dropped otherwise.
PDFFont::PDFFont(PDFDocumentState* document) : document_(document) {
    Reset();
}

// The two counters below are raised from const calls, possibly concurrently, so they are atomics
// and reach the document's statistics here as one total each. Without a document they are dropped.
PDFFont::~PDFFont() {
    if (document_ == nullptr) {
        return;
    }
    if (const int n = measured_characters_missing_.load(std::memory_order_relaxed); n > 0) {
        document_->statistics.Count("measured character missing from the matched font", n);
    }
    if (const int n = bold_variants_without_face_.load(std::memory_order_relaxed); n > 0) {
        document_->statistics.Count("bold variant without a bold face", n);
    }
}

// A caller's statistics take precedence over the document's. With neither, the event is not
// counted.
void PDFFont::Count(std::string_view event, PDFStatistics* counts) const {
    if (counts != nullptr) {
        counts->Count(event);
    } else if (document_) {
        document_->statistics.Count(event);
    }
}

// Returns every field that Load fills to its value before a load, so the same PDFFont can be
// loaded again. Page resources, the installed-font source, the program cache, the document and the
// OCR engine are not touched. font_ and dict_ are replaced by Load right after this call.
void PDFFont::Reset() {
    widths_.fill(0);
    multibyte_ = false;
    type0_ = false;
    base_name_.clear();
    normalized_name_.clear();
    family_.clear();
    descriptor_flags_ = {};
    name_flags_ = {};
    measured_all_caps_ = false;
    panose_.fill(0);
    family_class_ = kFamilyUnknown;
    font_matrix_ = pdf::kFixedIdentity;
    kind_ = kKindOther;
    cos_id_ = -1;
    space_width_ = -1;
    matched_space_width_ = 0;
    weight_ = 0;
    stretch_ = 0;
    encoding_kind_ = kEncodingBuiltInKind;
    encoding_name_.clear();
    known_font_ = -1;
    program_ = nullptr;
    matched_programs_.fill(nullptr);
    glyph_shape_flag_ = false;
    text_covered_ = false;
    ocr_glyphs_.clear();
    to_unicode_values_.clear();
    ascent_ = descent_ = box_top_ = box_bottom_ = 0;
    for (auto& name : encoding_names_) {
        name.clear();
    }
    type3_glyphs_.fill(Type3Glyph{});
    size_sum_ = 0;
    size_count_ = 0;
    matched_fonts_.fill(WINDOWS_FONT{});
    matched_.fill(false);
    embedded_ = false;
    cid_to_gid_.clear();
    identity_h_ = false;
    code_table_.clear();
    kept_values_.clear();
}

// The page's resources are what Type3 glyph procedures fall back on. Call this before Load:
// without a page, LoadCharProc interprets no glyph at all, so Type3 glyphs get neither box nor
// OCR.
void PDFFont::SetPage(const pdf::Page* page) {
    has_page_ = page != nullptr;
    page_resources_ = page ? page->resources() : pdf::CosObject();
}

// Marks the font as having a page even when the resources given are a null object.
void PDFFont::SetPageResources(const pdf::CosObject& resources) {
    has_page_ = true;
    page_resources_ = resources;
}

// Indirect fonts compare by object number. For example, cos_id_ 12 and id 12 give true, while
// cos_id_ -1 and id 12 give false at the first test.
bool PDFFont::IsSameFont(const pdf::CosObject& font, int id) const {
    if (id != cos_id_) {
        return false;
    }
    // Equal ids other than -1 are the same indirect object; two -1 ids both belong to direct
    // dictionaries and must be compared further.
    if (id != -1) {
        return true;
    }
    // A direct dictionary is read as the font layer names fonts (a Type3 font by its
    // Name, any other by its BaseFont), so that it compares with the stored name. Without
    // a name nothing tells two direct fonts apart: only the same dictionary is the font.
    const bool type3 = font.get("Subtype").nameValue() == "Type3";
    const std::string name = font.get(type3 ? "Name" : "BaseFont").nameValue();
    if (name.empty()) {
        return base_name_.empty() && font == dict_;
    }
    return name == base_name_;
}

// Codes outside 0..255 get a static empty string, returned by reference so it outlives the call.
const std::string& PDFFont::encoding_glyph_name(int code) const {
    static const std::string kNone;
    return code >= 0 && code < 256 ? encoding_names_[std::size_t(code)] : kNone;
}

// Codes outside the table are ignored. keep_on_reencode marks the value as one that
// ReencodeDingbats must put back after it rebuilds the table. This applies to values from
// ToUnicode, the case repair, blank Type3 glyphs and OCR.
void PDFFont::SetValue(int code, int value, bool keep_on_reencode) {
    if (code < 0 || std::size_t(code) >= code_table_.size()) {
        return;
    }
    code_table_[std::size_t(code)] = value;
    if (keep_on_reencode && std::size_t(code) < kept_values_.size()) {
        kept_values_[std::size_t(code)] = true;
    }
}

// --- Load -------------------------------------------------------------------------------

bool PDFFont::Load(const pdf::CosObject& font_object, std::shared_ptr<const pdf::Font> parsed) {
    // 1. The layer's view of the font.
    std::shared_ptr<const pdf::Font> font = std::move(parsed);
    // A parsed font is used only when it wraps this very dictionary; otherwise the font is parsed
    // again here. An exception from parsing counts as failure.
    if (!font || !(font->dict() == font_object)) {
        try {
            font = pdf::Font::FromCos(font_object);
        } catch (const std::exception&) {
            font = nullptr;
        }
    }
    // Failure returns before Reset, so a font loaded earlier keeps all of its state.
    if (!font) {
        Count("font could not be opened");
        return false;
    }
    // 2. Reset, then the glyph names of the encoding with its Differences.
    Reset();
    font_ = font;
    dict_ = font_object;
    // The names come first: LoadCharProc looks glyph procedures up by them, and the encoding and
    // ToUnicode steps read them.
    for (std::size_t code = 0; code < 256; ++code) {
        encoding_names_[code] = font->glyphNames()[code];
    }
    // 3. FontStretch and FontWeight of the descriptor.
    const pdf::CosObject descriptor = font->descriptor();
    // Each listed name is compared, so the last equal entry decides. The names are distinct, so at
    // most one matches.
    if (const auto stretch = descriptor.get("FontStretch").asName()) {
        for (int i = 0; i < 9; ++i) {
            if (*stretch == kStretchNames[i]) {
                stretch_ = i + 1;
            }
        }
    }
    if (const auto weight = descriptor.get("FontWeight").asInteger()) {
        // Clamped into 0..1000: a FontWeight of 1200 becomes 1000, and -5 becomes 0.
        weight_ = int(std::clamp<long long>(*weight, 0, 1000));
    }
    // 4. Type0 and the object id.
    if (EqualsNoCase(font_object.get("Subtype").nameValue(), "Type0")) {
        type0_ = true;
        Count("Type0 font");
    }
    // Direct dictionaries get -1, which IsSameFont treats as "compare by name".
    cos_id_ = font_object.isIndirect() ? font_object.objectNumber() : -1;
    // 5. Multi-byte codes and the code table.
    multibyte_ = font->isMultiByte();
    // Every code starts as kCodeUnknown. kept_values_ has one flag per code, so SetValue's bounds
    // check covers both vectors.
    code_table_.assign(multibyte_ ? kMultiByteCodes : kSimpleCodes, kCodeUnknown);
    kept_values_.assign(code_table_.size(), false);
    // 6. The base name and what it says.
    base_name_ = font->baseName();
    // ParseBaseName starts from the descriptor's weight and stretch read above, and the name
    // parser may replace them.
    ParseBaseName();
    // 7. Fonts whose glyph names say nothing about their glyphs.
    loading_texts_ = TranslateToUnicode();
    // glyph_shape_flag_ is handed to the embedded program's loader in LoadOwnFontProgram.
    if (family_.starts_with("TT") || family_.starts_with("MSTT") || !IsToUnicodeUsable()) {
        glyph_shape_flag_ = true;
    }
    // 8. The program: embedded, or the installed file of the font's name.
    if (font->isEmbedded()) {
        embedded_ = true;
    } else if (installed_ && programs_) {
        // Suffixes are tried in order and the first file found is the only one loaded. A base name
        // X tries X, XMT, XPS and XPSMT. program_ stays null if that file cannot be parsed.
        for (const char* suffix : {"", "MT", "PS", "PSMT"}) {
            if (const auto file = installed_->FindFontFileByName(base_name_ + suffix)) {
                program_ = programs_->FindOrLoadFile(file->file, file->face_index);
                break;
            }
        }
    }
    // 9. Widths, then the code table (which also loads the embedded program). Only the
    // glyphs of codes that nothing but their shape gives text may need OCR.
    LoadWidths();
    // Order matters here. ShownCodes reads widths_, and CidGlyph reads cid_to_gid_, so both come
    // before FindCodesWithoutText. That step must come before LoadEncoding, because OcrGlyphs
    // reads its result when LoadEncoding loads the embedded program.
    ReadCidToGidMap(ProgramDictionary());
    FindCodesWithoutText();
    if (text_covered_) {
        Count("every code shown has text without its glyph's shape");
    }
    // Fills the code table, and through LoadFontProgram loads the embedded program unless an
    // installed one was found.
    LoadEncoding();
    loading_texts_.reset();
    // 10. Type3 glyph procedures; glyphs that draw nothing are spaces.
    const pdf::CosObject char_procs = font_object.get("CharProcs");
    if (char_procs.isDictionary()) {
        Count("Type3 font");
        kind_ = kKindType3;
        LoadCharProcs(char_procs);
        // Codes whose Type3 procedure drew nothing become spaces and are kept if the table is
        // rebuilt. type3_glyphs_ has 256 entries, hence the bound.
        for (std::size_t code = 0; code < 256 && code < code_table_.size(); ++code) {
            if (type3_glyphs_[code].empty) {
                SetValue(int(code), ' ', true);
            }
        }
    }
    // 11. The known font the program was identified as.
    ApplyKnownFontRow();
    // 12-15. Descriptor metrics, family class, capitals, weight and stretch.
    ReadMetrics();
    // A sans-serif program sets the name flag even when the name said nothing. ClassifyFamily
    // below reads this flag.
    if (program_ && program_->IsSansSerif()) {
        name_flags_.sans_serif = true;
    }
    // This one family is forced to serif whatever its name or descriptor said.
    if (family_ == "Clearface") {
        name_flags_.serif = true;
    }
    // ClassifyFamily needs encoding_kind_ from LoadEncoding and the descriptor flags from
    // ReadMetrics. SettleWeightAndStretch must finish before MatchVariants, which derives each
    // variant's weight from weight_.
    ClassifyFamily();
    DetectAllCaps();
    SettleWeightAndStretch();
    // 16. Installed fonts for the four variants.
    MatchVariants();
    // 17. Fonts shown with Wingdings or Webdings are encoded through that program.
    ReencodeDingbats();
    // 18. The width of a space.
    MeasureSpaceWidth();
    // 19. The font matrix.
    font_matrix_ = font->fixedFontMatrix();
    // Returns true even when no program was found and no variant matched.
    return true;
}

// The descriptor's weight and stretch seed the parser, so the name can keep or override them.
void PDFFont::ParseBaseName() {
    FontNameInfo info;
    info.weight = weight_;
    info.stretch = stretch_;
    ParseFontBaseName(base_name_, info);
    normalized_name_ = info.normalized_name;
    family_ = info.family;
    weight_ = info.weight;
    stretch_ = info.stretch;
    name_flags_.bold = info.bold;
    name_flags_.italic = info.italic;
    name_flags_.script = info.script;
    name_flags_.small_caps = info.small_caps;
    name_flags_.serif = info.serif;
    name_flags_.sans_serif = info.sans_serif;
    name_flags_.fixed_pitch = info.fixed_pitch;
    // The parser reports how many small-caps events it saw, and each one is counted separately.
    for (int i = 0; i < info.small_caps_events; ++i) {
        Count("small caps font name");
    }
}

// Widths are clamped into int16: 40000 becomes 32767.
void PDFFont::LoadWidths() {
    const auto& widths = font_->widths();
    for (std::size_t code = 0; code < 256; ++code) {
        widths_[code] = std::int16_t(std::clamp(widths[code], -32768, 32767));
    }
    // Codes below FirstChar get width 0. A FirstChar of 300 clears all 256 entries, and a negative
    // one clears none.
    if (const auto first = dict_.get("FirstChar").asInteger()) {
        const long long limit = std::min<long long>(*first, 256);
        for (long long code = 0; code < limit; ++code) {
            widths_[std::size_t(code)] = 0;
        }
    }
}

// The program's own identification is taken only when no known font is set yet. ApplyKnownFont may
// replace weight, PANOSE and family, but can only add italic, never take it away.
void PDFFont::ApplyKnownFontRow() {
    if (known_font_ < 0 && program_) {
        known_font_ = program_->GetKnownFontIndex();
    }
    if (known_font_ >= 0) {
        KnownFontStyle style;
        style.weight = weight_;
        style.italic = name_flags_.italic;
        style.panose = panose_;
        style.family = family_;
        if (ApplyKnownFont(known_font_, style)) {
            weight_ = style.weight;
            name_flags_.italic = name_flags_.italic || style.italic;
            panose_ = style.panose;
            family_ = style.family;
        }
    }
    // A weight of 900 falls back to 400 when the program itself reports 400.
    if (weight_ == 900 && program_ && program_->GetWeight() == 400) {
        weight_ = 400;
    }
}

// bbox values are clamped to plus or minus 1e9 before truncation, so the conversion to int stays
// in range: a top of 5e12 becomes 1000000000.
void PDFFont::ReadMetrics() {
    const pdf::FontMetrics& m = font_->metrics();
    ascent_ = m.ascent;
    descent_ = m.descent;
    box_top_ = int(std::trunc(std::clamp(m.bbox[3], -1e9, 1e9)));
    box_bottom_ = int(std::trunc(std::clamp(m.bbox[1], -1e9, 1e9)));
    descriptor_flags_.fixed_pitch = m.flags & kFlagFixedPitch;
    descriptor_flags_.serif = m.flags & kFlagSerif;
    descriptor_flags_.script = m.flags & kFlagScript;
    descriptor_flags_.italic = m.flags & kFlagItalic;
    descriptor_flags_.all_caps = m.flags & kFlagAllCap;
    descriptor_flags_.small_caps = m.flags & kFlagSmallCap;
    descriptor_flags_.bold = m.flags & kFlagForceBold;
    if (descriptor_flags_.all_caps) {
        Count("font descriptor AllCap");
    }
    if (descriptor_flags_.small_caps) {
        Count("font descriptor SmallCap");
    }
    // Only the first four PANOSE bytes come from the descriptor, and only where the known-font row
    // left a 0.
    for (std::size_t i = 0; i < 4; ++i) {
        if (panose_[i] == 0) {
            panose_[i] = m.panose[i];
        }
    }
}

// Precedence is script, then fixed pitch, then serif, then sans serif. A descriptor serif flag
// counts only when the name did not say sans serif, and a symbol encoding or family overrides
// every class.
void PDFFont::ClassifyFamily() {
    if (name_flags_.script || descriptor_flags_.script) {
        family_class_ = kFamilyScript;
    } else if (IsFixedPitch()) {
        family_class_ = kFamilyFixedPitch;
    } else if (name_flags_.serif || (!name_flags_.sans_serif && descriptor_flags_.serif)) {
        family_class_ = kFamilySerif;
    } else {
        family_class_ = kFamilySansSerif;
    }
    if (encoding_kind_ == kEncodingSymbol || family_ == "Symbol") {
        family_class_ = kFamilySymbol;
    }
}

// Only embedded fonts outside the Wingdings families are judged. The program's heights are used
// first and the descriptor's only when the program gives no cap height. A font is all caps when
// its x-height equals its cap height, for example 700 and 700.
void PDFFont::DetectAllCaps() {
    if (!embedded_ || family_.starts_with("Wingdings")) {
        return;
    }
    if (program_ && program_->GetCapHeight() != 0) {
        Count("all caps from the font program");
        measured_all_caps_ = program_->GetXHeight() == program_->GetCapHeight();
        return;
    }
    const pdf::FontMetrics& m = font_->metrics();
    if (m.cap_height != 0) {
        Count("all caps from the font descriptor");
        measured_all_caps_ = m.ascent >= m.cap_height && m.cap_height == m.x_height;
    }
}

// A program weight replaces weight_ only when weight_ is 0 or above 400 and the program's weight
// is higher. So 0 becomes 700 from a 700 program, while 400 stays 400.
void PDFFont::SettleWeightAndStretch() {
    if (stretch_ == 0 && program_) {
        stretch_ = program_->GetWidthClass();
    }
    if (stretch_ == 0) {
        stretch_ = 5;
    }
    if (program_ && (weight_ == 0 || weight_ > 400) && program_->GetWeight() > weight_) {
        weight_ = program_->GetWeight();
    }
    // A bold name or descriptor flag lifts 500 or less to 700. A weight of 600 is kept.
    if ((name_flags_.bold || descriptor_flags_.bold) && weight_ <= 500) {
        weight_ = 700;
    }
    if (weight_ == 0) {
        weight_ = 400;
    }
}

// Without an installed-font catalogue nothing is matched: only the family is replaced by a
// fallback chosen by family class, and no matched faces or programs are set.
void PDFFont::MatchVariants() {
    if (!installed_) {
        // Without a catalogue nothing matches: the family becomes the fallback.
        family_ = family_class_ == kFamilySerif || family_class_ == kFamilySymbol ? "TimesNewRoman"
                  : family_class_ == kFamilyFixedPitch                            ? "CourierNew"
                                                                                  : "Arial";
        return;
    }
    RecordingCatalogue catalogue(*installed_);
    FontVariantMatches matches;
    // Bold variants use 700 for weights up to 500, else the font's own weight: 400 gives 700, 900
    // stays 900.
    const int bold_weight = weight_ <= 500 ? 700 : weight_;
    const bool italic = IsItalic();
    const struct {
        int weight;
        bool italic;
    } variants[4] = {{weight_, italic}, {bold_weight, false}, {weight_, true}, {bold_weight, true}};
    for (int v = 0; v < 4; ++v) {
        MapFontFamily(v, variants[v].weight, variants[v].italic, stretch_, family_, matches,
                      catalogue);
        // family_ is changed in place, so the variants that follow are mapped in the fallback
        // family as well.
        if (!matches.matched[v] && v == kRegularVariant) {
            // Only an unmatched regular variant gives the font a fallback family; a
            // missing bold or italic face leaves the matched family alone.
            family_ = family_class_ == kFamilySerif || family_class_ == kFamilySymbol
                          ? "TimesNewRoman"
                      : family_class_ == kFamilyFixedPitch ? "CourierNew"
                                                           : "Arial";
            MapFontFamily(v, variants[v].weight, variants[v].italic, stretch_, family_, matches,
                          catalogue);
        }
        if (matches.matched[v]) {
            matched_[std::size_t(v)] = true;
            matched_fonts_[std::size_t(v)] = catalogue.last;
        } else {
            Count("font variant not matched");
        }
    }
    // Without a program cache, faces are matched but never parsed. matched_programs_ stays null,
    // and MeasureText then returns -1.
    if (!programs_)
        return;
    // The matched faces are parsed beside each other, then taken in variant order.
    std::vector<PDFFontFileCollection::InstalledFile> files;
    for (std::size_t v = 0; v < matched_.size(); ++v) {
        if (matched_[v])
            files.push_back({matched_fonts_[v].file, matched_fonts_[v].face_index});
    }
    // All matched files are handed over at once first. The per-variant lookups below then fill
    // matched_programs_ in variant order.
    programs_->PreloadFiles(files);
    for (std::size_t v = 0; v < matched_.size(); ++v) {
        if (matched_[v]) {
            matched_programs_[v] =
                programs_->FindOrLoadFile(matched_fonts_[v].file, matched_fonts_[v].face_index);
        }
    }
}

// Runs only when the matched regular face belongs to a dingbat family. The table is rebuilt from
// the encoding names and the Latin tables, now resolved through the matched face by ResolveName.
void PDFFont::ReencodeDingbats() {
    if (!matched_[kRegularVariant]) {
        return;
    }
    const std::string& family = matched_fonts_[kRegularVariant].family;
    if (!IsDingbatFamily(family)) {
        return;
    }
    Count(events::kFontMatchedToDingbat);
    // What ToUnicode, the case repair and Type3 glyphs gave is not the encoding's to
    // undo: keep it over the re-encoded values.
    const std::vector<int> before = code_table_;
    encoding_name_.clear();
    std::vector<int> overrides(256, kCodeNotSet);
    ResolveEncodingNames(overrides);
    ApplyEncodingTable(overrides);
    auto restore = [&] {
        for (std::size_t code = 0; code < code_table_.size() && code < before.size(); ++code) {
            if (kept_values_[code]) {
                code_table_[code] = before[code];
            }
        }
    };
    restore();
    // When the rebuilt table maps nothing, LoadEncoding builds the ordinary table again and the
    // kept values are restored once more. That LoadEncoding translates ToUnicode anew, since the
    // shared translation was dropped after step 9.
    if (std::none_of(code_table_.begin(), code_table_.end(), [](int v) { return v >= 0; })) {
        Count("dingbat re-encoding mapped nothing");
        LoadEncoding();
        restore();
    }
}

// The embedded or installed program's space width comes first. A non-embedded font without a
// program uses the matched regular face. Otherwise the PDF width of the single code mapped to a
// space is used.
void PDFFont::MeasureSpaceWidth() {
    const PDFFontFile* regular = matched_programs_[kRegularVariant];
    if (program_) {
        space_width_ = program_->GetSpaceWidth();
    } else if (!embedded_ && regular) {
        space_width_ = regular->GetSpaceWidth();
    } else {
        int found = -1;
        int spaces = 0;
        for (std::size_t code = 0; code < code_table_.size(); ++code) {
            if (code_table_[code] == ' ') {
                ++spaces;
                found = int(code);
            }
        }
        // Two codes mapped to a space, such as 32 and 160, leave the width unknown. found must be
        // below 256 because widths_ holds only simple codes.
        if (spaces == 1 && found < 256 && widths_[std::size_t(found)] > 0) {
            space_width_ = widths_[std::size_t(found)];
        } else {
            space_width_ = -1;
            Count("space width unknown");
        }
    }
    if (space_width_ < 0 && regular) {
        Count("space width from the matched font");
        space_width_ = regular->GetSpaceWidth();
    }
    // Kept separately from space_width_, and 0 when no regular face is parsed.
    matched_space_width_ = regular ? regular->GetSpaceWidth() : 0;
}

// --- Font program ----------------------------------------------------------------------

void PDFFont::LoadFontProgram(const pdf::CosObject& dict) {
    // A program found in step 8 or by an earlier call is kept.
    if (program_) {
        return;
    }
    // Only the first descendant is read, even when several are listed.
    const pdf::CosObject descendants = dict.get("DescendantFonts");
    if (descendants.isArray()) {
        if (descendants.size() > 1) {
            Count("several descendant fonts");
        }
        // A descendant is a CIDFont, which has no descendants of its own: one that names
        // some (a damaged file's, or the font itself) is read for its program only.
        const pdf::CosObject first = descendants.at(0);
        if (first.isDictionary()) {
            LoadOwnFontProgram(first);
        }
        return;
    }
    LoadOwnFontProgram(dict);
}

// Makes the same choice as LoadFontProgram. When the first descendant is not a dictionary the
// result is a null object, which reads as having no CIDToGIDMap.
pdf::CosObject PDFFont::ProgramDictionary() const {
    const pdf::CosObject descendants = dict_.get("DescendantFonts");
    if (descendants.isArray()) {
        const pdf::CosObject first = descendants.at(0);
        return first.isDictionary() ? first : pdf::CosObject();
    }
    return dict_;
}

// A name, such as Identity, leaves cid_to_gid_ empty, so CidGlyph and GetGlyphMetrics use each
// code as its own glyph.
void PDFFont::ReadCidToGidMap(const pdf::CosObject& dict) {
    const pdf::CosObject map = dict.get("CIDToGIDMap");
    if (map.isName()) {
        Count("CIDToGIDMap name");
    } else if (map.isStream()) {
        Count("CIDToGIDMap stream");
        try {
            std::vector<std::uint8_t> bytes = map.decodedData();
            if (bytes.size() > kMaxCidToGidBytes) {
                bytes.resize(kMaxCidToGidBytes);
            }
            // Pairs are big-endian: bytes 00 05 01 02 map CID 0 to glyph 5 and CID 1 to glyph 258.
            // An odd or empty byte count leaves the map empty.
            if (!bytes.empty() && bytes.size() % 2 == 0) {
                cid_to_gid_.resize(bytes.size() / 2);
                for (std::size_t i = 0; i < cid_to_gid_.size(); ++i) {
                    cid_to_gid_[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
                }
            }
        } catch (const std::exception&) {
            Count("CIDToGIDMap unreadable");
        }
    }
}

// Without a program cache no embedded program is loaded, and program_ stays null.
void PDFFont::LoadOwnFontProgram(const pdf::CosObject& dict) {
    // The CIDToGIDMap was read with the widths (ReadCidToGidMap).
    if (!programs_) {
        return;
    }
    const pdf::CosObject descriptor = dict.get("FontDescriptor");
    // The keys are tried in this order, and each stream present is loaded, so the last one present
    // gives program_.
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        const pdf::CosObject stream = descriptor.get(key);
        if (stream.isStream()) {
            program_ = programs_->FindOrLoadEmbedded(stream, known_font_, glyph_shape_flag_,
                                                     encoding_kind_, OcrGlyphs());
        }
    }
}

// Three answers are possible. If every shown code has text, no glyph needs reading. An empty
// filter means every glyph. Otherwise only glyphs below 256 that FindCodesWithoutText marked are
// read. The filter holds a copy of the mask, so later loads do not change it.
OcrGlyphFilter PDFFont::OcrGlyphs() const {
    if (text_covered_) {
        return [](int) { return false; };
    }
    if (ocr_glyphs_.empty()) {
        return {};  // every glyph
    }
    return [glyphs = ocr_glyphs_](int glyph) {
        return glyph >= 0 && std::size_t(glyph) < glyphs.size() && glyphs[std::size_t(glyph)];
    };
}

// --- Encoding ---------------------------------------------------------------------------

void PDFFont::LoadEncoding() {
    // kCodeNotSet marks codes the encoding names leave alone; ApplyEncodingTable writes only the
    // others over its table.
    std::vector<int> overrides(256, kCodeNotSet);
    // 1. The encoding's name and kind.
    encoding_name_.clear();
    encoding_kind_ = kEncodingBuiltInKind;
    const pdf::CosObject encoding = dict_.get("Encoding");
    if (encoding.isName()) {
        encoding_name_ = encoding.nameValue();
    } else if (encoding.isDictionary()) {
        encoding_name_ = encoding.get("BaseEncoding").nameValue();
    }
    static constexpr const char* kKinds[] = {"StandardEncoding", "MacRomanEncoding",
                                             "WinAnsiEncoding", "PDFDocEncoding",
                                             "MacExpertEncoding"};
    // The position in this list is taken as the encoding kind. Any other name, or no name, keeps
    // the built-in kind.
    for (int i = 0; i < 5; ++i) {
        if (encoding_name_ == kKinds[i]) {
            encoding_kind_ = i;
        }
    }
    // Only this name sets identity_h_. FillFromFontProgram then walks glyphs through the
    // CIDToGIDMap, and GetGlyphMetrics takes codes as glyphs.
    if (encoding_name_ == "Identity-H") {
        identity_h_ = true;
    }
    // 2. The standard fonts without an encoding of their own.
    if (!embedded_ && encoding_kind_ == kEncodingBuiltInKind) {
        // A standard Latin font is recognised by family or exact base name; only a non-embedded
        // font with no encoding of its own gets here.
        const bool latin =
            family_ == "Times" || family_ == "Helvetica" || family_ == "Courier" ||
            std::any_of(std::begin(kStandardLatinBaseNames), std::end(kStandardLatinBaseNames),
                        [&](const char* n) { return base_name_ == n; });
        if (latin) {
            encoding_kind_ = kEncodingPdfDoc;
        } else if (base_name_ == "Symbol") {
            encoding_kind_ = kEncodingSymbol;
        } else if (base_name_ == "ZapfDingbats") {
            encoding_kind_ = kEncodingZapfDingbats;
        }
    }
    // 3-5. The program, the names of the encoding and the base encoding.
    LoadFontProgram(dict_);
    // The program is loaded first because ResolveName maps names through program_.
    ResolveEncodingNames(overrides);
    ApplyEncodingTable(overrides);
    // 6. ToUnicode.
    LoadToUnicode();
    // 7. Cyrillic letters at Macintosh Roman positions.
    const auto families = MacCyrillicFamilies();
    // Only values 0..0xFFFF are looked up; negative markers are left as they are.
    if (std::any_of(families.begin(), families.end(),
                    [&](const char* f) { return family_ == f; })) {
        for (int& value : code_table_) {
            if (value >= 0 && value <= 0xFFFF) {
                if (const auto cyrillic = MacCyrillicValue(char16_t(value))) {
                    value = *cyrillic;
                }
            }
        }
    }
    // 8. Nothing known at all: the program's own encoding.
    if (std::all_of(code_table_.begin(), code_table_.end(),
                    [](int v) { return v == kCodeUnknown; })) {
        // With nothing known from encoding or ToUnicode, the program's own code-to-glyph names
        // decide, and the case repair is skipped.
        FillFromFontProgram();
        return;
    }
    // 9. Capitals mapped to their small letters.
    if (!type0_) {
        // The case repair runs only for simple fonts.
        RepairCase();
    }
}

int PDFFont::GlyphNameToUnicode(std::string_view name) const {
    return model::GlyphNameToUnicode(name, program_);
}

// The program may rename the glyph first. When a regular face is matched, its answer is taken as
// it is. That happens only in ReencodeDingbats, since LoadEncoding runs before MatchVariants.
int PDFFont::ResolveName(std::string name) const {
    if (program_) {
        if (const char* mapped = program_->MapGlyphName(name)) {
            name = mapped;
        }
    }
    if (const PDFFontFile* regular = matched_programs_[kRegularVariant]) {
        return regular->FindCodeOfGlyphName(name);
    }
    return GlyphNameToUnicode(name);
}

// Only codes that carry a glyph name get an override.
void PDFFont::ResolveEncodingNames(std::vector<int>& overrides) const {
    for (std::size_t code = 0; code < 256; ++code) {
        if (!encoding_names_[code].empty()) {
            overrides[code] = ResolveName(encoding_names_[code]);
        }
    }
}

// The Latin and Symbol kinds first fill every code with kCodeSpace, so codes the tables do not
// list read as spaces. Any other kind takes the program's own encoding.
void PDFFont::ApplyEncodingTable(const std::vector<int>& overrides) {
    const int size = int(code_table_.size());
    if (encoding_kind_ >= kEncodingStandard && encoding_kind_ <= kEncodingPdfDoc) {
        std::fill(code_table_.begin(), code_table_.end(), kCodeSpace);
        if (IsDingbatFamily(family_)) {
            for (int code = 32; code < size; ++code) {
                // A dingbat family maps code c to 0xF000 + c from 32 up, so code 65 gives 0xF041.
                code_table_[std::size_t(code)] = 0xF000 + code;
            }
        } else {
            const auto column = static_cast<LatinEncoding>(encoding_kind_);
            for (const LatinGlyph& row : LatinCharacterSet()) {
                const int code = row.code(column);
                if (code >= 0 && code < size) {
                    code_table_[std::size_t(code)] = ResolveName(row.name);
                }
            }
        }
    } else if (encoding_kind_ == kEncodingSymbol) {
        std::fill(code_table_.begin(), code_table_.end(), kCodeSpace);
        for (int code = 0; code < 256 && code < size; ++code) {
            if (const char* name = SymbolGlyphName(code)) {
                code_table_[std::size_t(code)] = GlyphNameToUnicode(name);
            }
        }
    } else {
        FillFromFontProgram();
    }
    // Names from the encoding's Differences override the base table, and only for codes 0..255.
    for (int code = 0; code < 256 && code < size; ++code) {
        if (overrides[std::size_t(code)] != kCodeNotSet) {
            code_table_[std::size_t(code)] = overrides[std::size_t(code)];
        }
    }
}

// Without a program nothing changes. Every code visited is reset to kCodeUnknown before its glyph
// name is resolved, and its width is replaced by the program's advance.
void PDFFont::FillFromFontProgram() {
    if (!program_) {
        return;
    }
    if (identity_h_) {
        for (std::size_t code = 0; code < code_table_.size(); ++code) {
            code_table_[code] = kCodeUnknown;
            // With no CIDToGIDMap entry, the code is its own glyph id. Widths are set only for
            // codes below 256.
            const int glyph = code < cid_to_gid_.size() ? cid_to_gid_[code] : int(code);
            if (const char* name = program_->GetGlyphName(glyph)) {
                code_table_[code] = ResolveName(name);
            }
            if (code < 256) {
                widths_[code] =
                    std::int16_t(std::clamp(program_->GetGlyphAdvance(glyph), -32768, 32767));
            }
        }
        return;
    }
    for (std::size_t code = 0; code < 256 && code < code_table_.size(); ++code) {
        code_table_[code] = kCodeUnknown;
        if (const char* name = program_->GetCodeGlyphName(int(code))) {
            code_table_[code] = ResolveName(name);
        }
        widths_[code] =
            std::int16_t(std::clamp(program_->GetCodeAdvance(int(code)), -32768, 32767));
    }
}

// The table must reach 'z' (122), hence at least 123 entries. Each capital must map to itself, to
// a negative value or to its small letter, and each small letter to itself, a negative value or
// its capital. At least one capital must be lowered, or nothing changes.
void PDFFont::RepairCase() {
    if (code_table_.size() < 123) {
        return;
    }
    int lowered = 0;
    for (int code = 'A'; code <= 'Z'; ++code) {
        const int value = code_table_[std::size_t(code)];
        if (value == code || value < 0) {
            continue;
        }
        if (value != code + 32) {
            return;
        }
        ++lowered;
    }
    for (int code = 'a'; code <= 'z'; ++code) {
        const int value = code_table_[std::size_t(code)];
        if (value != code && value >= 0 && value != code - 32) {
            return;
        }
    }
    if (lowered == 0) {
        return;
    }
    Count("capitals mapped to small letters repaired");
    // Capitals with a positive value are set back to themselves and kept. 'A' mapped to 'a'
    // becomes 'A', and a negative marker stays.
    for (int code = 'A'; code <= 'Z'; ++code) {
        if (code_table_[std::size_t(code)] > 0) {
            SetValue(code, code, true);
        }
    }
}

// --- ToUnicode --------------------------------------------------------------------------

std::size_t PDFFont::ToUnicodeCodeCount() const {
    // Before Load sizes the table, it gives the size the table will have.
    return code_table_.empty() ? (multibyte_ ? kMultiByteCodes : kSimpleCodes)
                               : code_table_.size();
}

// Returns null when there is no ToUnicode stream or the layer could not parse one. The result
// calls back into this object and into *font_, so it must not outlive either; Load drops its copy
// before returning.
std::unique_ptr<const ToUnicodeTexts> PDFFont::TranslateToUnicode() const {
    if (!font_ || !dict_.get("ToUnicode").isStream() || !font_->toUnicode()) {
        return nullptr;
    }
    const pdf::Font& font = *font_;
    const int bytes = multibyte_ ? 2 : 1;
    return std::make_unique<const ToUnicodeTexts>(
        ToUnicodeCodeCount(), [this](int code) { return ToUnicodeText(code); },
        [&font, bytes](int code) {
            return font.ToUnicodeMapsToNothing(pdf::CharCode{std::uint32_t(code), bytes});
        });
}

std::u16string PDFFont::ToUnicodeText(int code) const {
    if (!font_) {
        return {};
    }
    const int bytes = multibyte_ ? 2 : 1;
    std::u16string text = font_->ToUnicodeOnly(pdf::CharCode{std::uint32_t(code), bytes});
    if (text.empty() && bytes == 1) {
        // Some producers write the one-byte codes of simple fonts as two bytes.
        text = font_->ToUnicodeOnly(pdf::CharCode{std::uint32_t(code), 2});
    }
    return text;
}

// values become all kCodeUnknown when there is no readable map. The result is true when no stream
// exists at all, and false when a stream exists but the layer could not read it. Otherwise
// AnalyseToUnicode judges the map.
bool PDFFont::ReadToUnicode(std::vector<int>& values, bool& has_map) const {
    has_map = font_ && dict_.get("ToUnicode").isStream();
    if (!has_map || !font_->toUnicode()) {
        // A ToUnicode stream the layer could not read maps nothing.
        values.assign(code_table_.size(), kCodeUnknown);
        return has_map ? false : true;
    }
    ToUnicodeInput input;
    input.code_count = ToUnicodeCodeCount();
    std::unique_ptr<const ToUnicodeTexts> translated;
    // The translation made at the start of Load is reused while it exists; after that each call
    // translates again.
    input.texts = loading_texts_.get();
    if (!input.texts) {
        translated = TranslateToUnicode();
        input.texts = translated.get();
    }
    input.family = family_;
    // A flat glyph has a positive advance, zero height and positive width: a horizontal stroke.
    input.is_flat_glyph = [this](int code) {
        if (!program_) {
            return false;
        }
        GlyphBox box;
        const int advance = GetGlyphMetrics(code, &box);
        return advance > 0 && box.top == box.bottom && box.right > box.left;
    };
    // Capitals the table holds are kept against small letters of the map only when they
    // came from the font's names: a guess from shapes cannot tell o from O.
    if (!GlyphsNamedFromShapes()) {
        input.code_table = code_table_;
    }
    input.statistics = document_ ? &document_->statistics : nullptr;
    ToUnicodeResult result = AnalyseToUnicode(input);
    values = std::move(result.values);
    return result.usable;
}

// A font without a ToUnicode stream counts as usable, so step 7 then does not set the shape flag
// for it.
bool PDFFont::IsToUnicodeUsable() const {
    if (!dict_.get("ToUnicode").isStream()) {
        return true;
    }
    std::vector<int> values;
    bool has_map = false;
    return ReadToUnicode(values, has_map);
}

// Only a usable map that exists changes the table. Values below 32 are skipped unless they are one
// of the listed markers.
void PDFFont::LoadToUnicode() {
    if (code_table_.empty()) {
        return;
    }
    std::vector<int> values;
    bool has_map = false;
    if (!ReadToUnicode(values, has_map) || !has_map) {
        return;
    }
    const bool from_shapes = GlyphsNamedFromShapes();
    to_unicode_values_.assign(code_table_.size(), false);
    for (std::size_t code = 0; code < code_table_.size() && code < values.size(); ++code) {
        const int value = values[code];
        if (!(value >= 32 || value == kCodeLigatureTh || value == kCodeLigatureFj ||
              value == kCodeLigatureFt || value == kCodeNoText || value == kCodeMapText)) {
            continue;
        }
        const int current = code_table_[code];
        // A private-use small-capital glyph is kept over the map's letter. For example, map value
        // 'a' with current 0xF761, or 'A' with the same 0xF761, leaves the table alone.
        if (!from_shapes && ((value >= 'a' && value <= 'z' && current == 0xF700 + value) ||
                             (value >= 'A' && value <= 'Z' && current == 0xF720 + value))) {
            continue;  // small-capital glyphs of the private use area
        }
        SetValue(int(code), value, true);
        to_unicode_values_[code] = true;
    }
}

// True only when the program names its glyphs from their shapes and has guessed at least one name.
bool PDFFont::GlyphsNamedFromShapes() const {
    return program_ && program_->shape_naming() && program_->has_guessed_names();
}

// For CID fonts the W array lists ranges in two forms. c [w1 w2] covers c..c+1, and c1 c2 w covers
// c1..c2: [10 [500 600]] gives 10 and 11, and [20 25 500] gives 20 through 25. Codes are clipped
// to 0..65535.
std::vector<int> PDFFont::ShownCodes() const {
    std::vector<int> codes;
    if (multibyte_) {
        // A CID font lists the widths of the glyphs it shows; with an identity encoding
        // the codes are those CIDs. Other encodings leave the shown codes unknown.
        const pdf::CosObject descendant = dict_.get("DescendantFonts").at(0);
        const std::string encoding = dict_.get("Encoding").nameValue();
        if (encoding != "Identity-H" && encoding != "Identity-V") {
            return codes;
        }
        const pdf::CosObject w = descendant.get("W");
        const int size = w.isArray() ? int(w.size()) : 0;
        for (int i = 0; i + 1 < size && codes.size() < kMultiByteCodes;) {
            const long long first = w.at(i).intValue(-1);
            const pdf::CosObject next = w.at(i + 1);
            long long last = first;
            if (next.isArray()) {
                last = first + (long long)(next.size()) - 1;
                i += 2;
            } else {
                last = next.intValue(-1);
                i += 3;
            }
            for (long long c = std::max(first, 0LL);
                 c <= std::min<long long>(last, kMultiByteCodes - 1); ++c) {
                codes.push_back(int(c));
            }
        }
        return codes;
    }
    // Simple fonts take FirstChar..LastChar where the width is positive. A missing LastChar reads
    // as -1 and gives no range, and then every code with a glyph name counts as shown.
    const long long first = dict_.get("FirstChar").intValue(0);
    const long long last = dict_.get("LastChar").intValue(-1);
    for (long long c = std::max(first, 0LL); c <= std::min(last, 255LL); ++c) {
        if (widths_[std::size_t(c)] > 0) {
            codes.push_back(int(c));
        }
    }
    if (codes.empty()) {
        for (int c = 0; c < 256; ++c) {
            if (!encoding_names_[std::size_t(c)].empty()) {
                codes.push_back(c);
            }
        }
    }
    return codes;
}

// A negative code converts to a huge size_t and so is returned unchanged.
int PDFFont::CidGlyph(int code) const {
    return std::size_t(code) < cid_to_gid_.size() ? cid_to_gid_[std::size_t(code)] : code;
}

// A code has text from ToUnicode, from other Unicode sources of the layer, or from a glyph name
// that maps to a value of 0x20 or more or to a ligature marker. Fonts of the TT and MSTT families,
// and Type3 fonts, get text only from ToUnicode.
bool PDFFont::CodeHasText(int code, const std::vector<int>& to_unicode) const {
    if (std::size_t(code) < to_unicode.size() && to_unicode[std::size_t(code)] != kCodeUnknown) {
        return true;
    }
    // The names of fonts made by printer drivers ("TT", "MSTT") say nothing about their
    // glyphs, and neither do the encodings those fonts carry. A Type3 font's bitmap glyphs
    // are read whatever their names say.
    if (family_.starts_with("TT") || family_.starts_with("MSTT") ||
        dict_.get("CharProcs").isDictionary()) {
        return false;
    }
    const int bytes = multibyte_ ? 2 : 1;
    if (font_ &&
        !font_->UnicodeBesidesToUnicode(pdf::CharCode{std::uint32_t(code), bytes}).empty()) {
        return true;  // a CID font's character collection, a Unicode CMap, a uniXXXX name
    }
    if (!multibyte_ && code >= 0 && code < 256 && !encoding_names_[std::size_t(code)].empty()) {
        const int value = model::GlyphNameToUnicode(encoding_names_[std::size_t(code)]);
        return value >= 0x20 || value == kCodeLigatureTh || value == kCodeLigatureFj ||
               value == kCodeLigatureFt;
    }
    return false;
}

// Sets text_covered_ when every shown code has text, and otherwise may set ocr_glyphs_ to the
// glyphs that need reading. An unreadable or absent map counts as giving no text.
void PDFFont::FindCodesWithoutText() {
    text_covered_ = false;
    ocr_glyphs_.clear();
    std::vector<int> to_unicode;
    bool has_map = false;
    if (!ReadToUnicode(to_unicode, has_map) || !has_map) {
        to_unicode.clear();
    }
    const std::string encoding = dict_.get("Encoding").nameValue();
    const bool cids = multibyte_ && (encoding == "Identity-H" || encoding == "Identity-V");
    std::vector<int> shown = ShownCodes();
    if (shown.empty()) {
        // What the font shows is not known: a map that gives any text stands for it.
        if (std::any_of(to_unicode.begin(), to_unicode.end(),
                        [](int value) { return value != kCodeUnknown; })) {
            text_covered_ = true;
            return;
        }
        // Non-CID fonts with unknown shown codes leave ocr_glyphs_ empty, so OcrGlyphs reads every
        // glyph.
        if (!cids) {
            return;  // any glyph may need reading
        }
        // Only glyphs below 256 are ever read, so only the CIDs that draw them count.
        for (int code = 0; code < int(kMultiByteCodes); ++code) {
            const int glyph = CidGlyph(code);
            if (glyph > 0 && glyph < 256) {
                shown.push_back(code);
            }
        }
    }
    std::vector<int> missing;
    for (int code : shown) {
        if (!CodeHasText(code, to_unicode)) {
            missing.push_back(code);
        }
    }
    // Only CID fonts get a mask, of 256 glyphs. If no missing code draws a glyph in 1..255,
    // nothing needs reading and the font counts as covered.
    if (cids && !missing.empty()) {
        // A CID font draws a code's glyph by its CID: the glyphs to read are known.
        ocr_glyphs_.assign(256, false);
        bool any = false;
        for (int code : missing) {
            const int glyph = CidGlyph(code);
            if (glyph > 0 && glyph < 256) {
                ocr_glyphs_[std::size_t(glyph)] = true;
                any = true;
            }
        }
        if (!any) {
            ocr_glyphs_.clear();
            missing.clear();
        }
    }
    text_covered_ = missing.empty();
}

// --- Type3 ------------------------------------------------------------------------------

void PDFFont::LoadCharProcs(const pdf::CosObject& char_procs) {
    // Returning true keeps enumerating, so every procedure in CharProcs is visited.
    char_procs.enumerate([this](const std::string& key, const pdf::CosObject& value) {
        LoadCharProc(key, value);
        return true;
    });
}

// The procedure goes to the first code whose encoding name equals the key; other codes with the
// same name get no glyph.
void PDFFont::LoadCharProc(const std::string& key, const pdf::CosObject& value) {
    if (!has_page_ || value.isNull()) {
        return;
    }
    for (int code = 0; code < 256; ++code) {
        if (encoding_names_[std::size_t(code)] == key) {
            LoadType3Glyph(value, code);
            return;
        }
    }
}

// The header fixes advance and box. Measured bounds then replace the box, and bounds with no area
// mark the glyph empty, which Load turns into a space. OCR runs only for glyphs drawn by images
// and without text from ToUnicode.
void PDFFont::LoadType3Glyph(const pdf::CosObject& procedure, int code) {
    if (code < 0 || code > 255 || !procedure.isStream()) {
        Count("Type3 glyph procedure unusable");
        return;
    }
    Type3Glyph& glyph = type3_glyphs_[std::size_t(code)];
    // The header, from the start of the procedure.
    std::string head;
    try {
        const std::vector<std::uint8_t> data = procedure.decodedData();
        head.assign(data.begin(),
                    data.begin() + std::ptrdiff_t(std::min(data.size(), kType3HeaderBytes)));
    } catch (const std::exception&) {
        Count("Type3 glyph procedure unreadable");
    }
    // The content, with the font's resources, else the page's.
    pdf::ElementList content;
    pdf::InterpretReport report;
    pdf::InterpreterOptions options;
    options.report = &report;
    const pdf::CosObject own = dict_.get("Resources");
    content = pdf::InterpretGlyphProcedure(procedure, own.isDictionary() ? own : page_resources_,
                                           options);
    // If the font's own resources lack something, the procedure is interpreted again with the
    // page's resources, and that content replaces the first.
    if (report.missing_resources > 0 && own.isDictionary() && !page_resources_.isNull()) {
        Count("Type3 glyph procedure uses the page's resources");
        pdf::InterpretReport again;
        options.report = &again;
        content = pdf::InterpretGlyphProcedure(procedure, page_resources_, options);
    }
    pdf::FixedRect bounds{0, 0, 0, 0};
    const bool measured = MeasureGlyphBounds(content, bounds);
    Count(measured ? "Type3 glyph measured" : "Type3 glyph not measured");

    const Type3Header header = ParseType3Header(head);
    switch (header.kind) {
        case Type3Header::kD1:
            Count("Type3 glyph d1");
            glyph.advance_x = header.advance_x;
            glyph.advance_y = header.advance_y;
            glyph.box_left = header.left;
            glyph.box_bottom = header.bottom;
            glyph.box_right = header.right;
            glyph.box_top = header.top;
            break;
        case Type3Header::kD0:
            Count("Type3 glyph d0");
            glyph.advance_x = header.advance_x;
            glyph.advance_y = header.advance_y;
            break;
        case Type3Header::kNone:
            Count("Type3 glyph without header");
            break;
    }
    if (measured) {
        if (bounds.left < bounds.right && bounds.bottom < bounds.top) {
            glyph.box_left = bounds.left;
            glyph.box_bottom = bounds.bottom;
            glyph.box_right = bounds.right;
            glyph.box_top = bounds.top;
        } else {
            glyph.empty = true;
        }
    }
    switch (ClassifyGlyphContent(content)) {
        case kGlyphContentEmpty:
            Count(events::kType3GlyphEmpty);
            break;
        case kGlyphContentPaths:
            Count("Type3 glyph paths");
            break;
        case kGlyphContentOther:
            Count("Type3 glyph other content");
            break;
        case kGlyphContentImages: {
            Count(events::kType3GlyphImagesOnly);
            // The glyph is skipped when the code is outside the table, when every code already has
            // text, or when ToUnicode set this code.
            if (std::size_t(code) >= code_table_.size() || text_covered_ ||
                (std::size_t(code) < to_unicode_values_.size() &&
                 to_unicode_values_[std::size_t(code)])) {
                break;  // the ToUnicode map says what the glyph is
            }
            int width = 0;
            int height = 0;
            const std::vector<std::uint8_t> bits = GetSingleImageMaskBits(content, &width, &height);
            if (bits.empty()) {
                Count("Type3 glyph without a single image mask");
                break;
            }
            OcrGlyphRequest request;
            request.bits = bits;
            request.width = width;
            request.rows = height;
            // Rows are packed one bit per pixel: a width of 13 takes 2 bytes.
            request.bytes_per_row = (width + 7) / 8;
            request.kind = 1;
            request.count = 1;
            request.top = 0;
            std::vector<OcrGlyphEntry> entries;
            // Only the first candidate is used, and it is kept if the table is rebuilt.
            if (RecognizeGlyph(request, entries) && !entries.empty()) {
                Count(events::kType3GlyphRecognised);
                SetValue(code, entries.front().character, true);
            }
            break;
        }
    }
}

const Type3Glyph* PDFFont::GetType3Glyph(int code) const {
    return code >= 0 && code < 256 ? &type3_glyphs_[std::size_t(code)] : nullptr;
}

// AddSizeSample and GetSizeSampleAverage share a running sum and count.
void PDFFont::AddSizeSample(double size) {
    size_sum_ += size;
    ++size_count_;
}

// With no sample, average is left untouched and the result is false.
bool PDFFont::GetSizeSampleAverage(double& average) const {
    if (size_count_ == 0) {
        return false;
    }
    average = size_sum_ / size_count_;
    return true;
}

// Any engine loaded before is dropped first. A failed load leaves ocr_loaded_ false, so the next
// recognition tries again.
bool PDFFont::LoadOcrEngine() {
    std::lock_guard guard(GlyphOcrLock());
    std::string data, library;
    if (!OcrPathsCallback(data, library, document_)) {
        return false;
    }
    ocr_engine_.reset();
    ocr_loaded_ = false;
    ocr_data_path_ = Utf8ToUtf16(data);
    if (const GlyphOcrLoader loader = GetGlyphOcrLoader()) {
        ocr_engine_ = loader(data, library);
    }
    ocr_loaded_ = ocr_engine_ != nullptr;
    return ocr_loaded_;
}

bool PDFFont::RecognizeGlyph(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) {
    std::lock_guard guard(GlyphOcrLock());
    if (!ocr_loaded_ && !LoadOcrEngine()) {
        return false;
    }
    return ocr_engine_->Recognize(request, entries);
}

// --- Text -------------------------------------------------------------------------------

std::optional<std::u16string> PDFFont::GetCharCodeText(int code, bool& unmapped,
                                                       PDFStatistics* counts) const {
    // unmapped stays true until text is found. Codes outside the table give no text.
    unmapped = true;
    if (code < 0 || std::size_t(code) >= code_table_.size()) {
        Count("character code outside the code table", counts);
        return std::nullopt;
    }
    const int value = code_table_[std::size_t(code)];
    // kCodeMapText marks a code whose ToUnicode entry has several characters, which are read again
    // here.
    if (value == kCodeMapText) {
        // Several characters the ToUnicode entry gives one glyph (a shaped cluster, a word).
        std::u16string text = ToUnicodeText(code);
        if (text.empty()) {
            return std::nullopt;
        }
        unmapped = false;
        return text;
    }
    bool blank = false;
    // For other negative values, a glyph with a positive advance but a zero-size box is reported
    // as blank to CodeValueText.
    if (value < 0 && value != kCodeUnknown && value != kCodeSpace && value != kCodeLigatureTh &&
        value != kCodeLigatureFj && value != kCodeLigatureFt && value != kCodeNoText) {
        GlyphBox box;
        blank = GetGlyphMetrics(code, &box, counts) > 0 && box.left == box.right && box.top == box.bottom;
    }
    return CodeValueText(value, blank, unmapped);
}

// The callback tells the normaliser whether the matched regular face has a character; with no
// face, no character counts as present.
std::u16string PDFFont::NormalizeText(std::u16string_view text, bool& small_caps,
                                      PDFStatistics* counts) const {
    const PDFFontFile* regular = matched_programs_[kRegularVariant];
    return model::NormalizeText(
        text, small_caps,
        [regular](char16_t c) { return regular && regular->GetCharAdvance(c, true) >= 0; },
        counts != nullptr ? counts : (document_ ? &document_->statistics : nullptr));
}

// --- Metrics ----------------------------------------------------------------------------

int PDFFont::GetGlyphMetrics(int code, GlyphBox* box, PDFStatistics* counts) const {
    // Tried in order: the CIDToGIDMap, then the code as glyph for Identity-H or Type0 fonts, then
    // 0 for other multi-byte or large codes. After that come the encoding's glyph name and the
    // program's code, and last the PDF widths.
    if (box) {
        *box = GlyphBox{};
    }
    if (code < 0) {
        return 0;
    }
    if (program_) {
        if (!cid_to_gid_.empty() && std::size_t(code) < cid_to_gid_.size()) {
            return program_->GetGlyphAdvance(cid_to_gid_[std::size_t(code)], box);
        }
        if (identity_h_ || type0_) {
            return program_->GetGlyphAdvance(code, box);
        }
    }
    if (multibyte_ || code >= 256) {
        return 0;
    }
    const std::string& name = encoding_names_[std::size_t(code)];
    if (program_ && !name.empty()) {
        bool by_program_name = false;
        const int advance = program_->GetNamedGlyphMetrics(name, box, &by_program_name);
        if (advance >= 0) {
            Count(by_program_name ? "glyph metrics by program glyph name"
                                  : "glyph metrics by glyph name",
                  counts);
            return advance;
        }
    }
    if (program_) {
        const int advance = program_->GetCodeMetrics(code, box);
        if (advance >= 0) {
            Count("glyph metrics by code", counts);
            return advance;
        }
    }
    Count("glyph metrics from the PDF widths", counts);
    return widths_[std::size_t(code)];
}

// An unknown or zero space width falls back to 1000 for fixed-pitch fonts and 250 otherwise.
int PDFFont::GetSpaceWidth() const {
    if (space_width_ > 0) {
        return space_width_;
    }
    return IsFixedPitch() ? 1000 : 250;
}

// Values are scaled to 16.16 fixed point per em. win_ascent 1854 at 2048 units gives (1854 << 16)
// / 2048 = 59328. The descent must be below -1.
bool PDFFont::GetMatchedFontAscentDescent(int& ascent, int& descent) const {
    if (!matched_[kRegularVariant]) {
        return false;
    }
    const WINDOWS_FONT& f = matched_fonts_[kRegularVariant];
    if (f.win_ascent <= 0 || f.win_descent >= -1 || f.units_per_em <= 0) {
        return false;
    }
    ascent = int((std::int64_t(f.win_ascent) << 16) / f.units_per_em);
    descent = int((std::int64_t(f.win_descent) << 16) / f.units_per_em);
    return true;
}

// The result is -1 when no face for the variant is parsed, or when a character has no advance;
// characters missing from the face are counted.
double PDFFont::MeasureText(std::u16string_view text, bool bold, bool italic) const {
    int missing = 0;
    const double advance = MeasureTextTallyingMissing(text, bold, italic, &missing);
    CountMissingCharacters(missing);
    return advance;
}

void PDFFont::CountMissingCharacters(int count) const {
    if (count > 0) {
        measured_characters_missing_.fetch_add(count, std::memory_order_relaxed);
    }
}

// A bold request on a non-bold font takes bold italic when italic is also asked for and that
// program exists, else the matched bold variant. A bold variant that was matched but never parsed
// makes the result -1. Text stops at the first NUL.
double PDFFont::MeasureTextTallyingMissing(std::u16string_view text, bool bold, bool italic,
                                           int* missing) const {
    int variant = kRegularVariant;
    if (bold && !IsBold()) {
        if (italic && !IsItalic() && matched_programs_[kBoldItalicVariant]) {
            variant = kBoldItalicVariant;
        } else if (matched_[kBoldVariant]) {
            variant = kBoldVariant;
        }
    } else if (!bold && italic && !IsItalic() && matched_programs_[kItalicVariant]) {
        variant = kItalicVariant;
    }
    const PDFFontFile* program = matched_programs_[std::size_t(variant)];
    if (!program) {
        return -1.0;
    }
    double sum = 0;
    for (char16_t c : text) {
        if (c == 0) {
            break;
        }
        bool in_font = false;
        const double advance = program->GetCharAdvance(c, &in_font);
        if (advance < 0) {
            return -1.0;
        }
        if (!in_font) {
            ++*missing;
        }
        sum += advance;
    }
    return sum;
}

// GetSubscriptScale and GetSuperscriptScale use the regular face's size when it is positive, else
// 700.
int PDFFont::GetSubscriptScale() const {
    const PDFFontFile* regular = matched_programs_[kRegularVariant];
    const int size = regular ? regular->GetSubscriptSize() : 0;
    return size > 0 ? size : 700;
}

int PDFFont::GetSuperscriptScale() const {
    const PDFFontFile* regular = matched_programs_[kRegularVariant];
    const int size = regular ? regular->GetSuperscriptSize() : 0;
    return size > 0 ? size : 700;
}

// --- Style ------------------------------------------------------------------------------

bool PDFFont::IsBold() const {
    // A matched regular face decides alone, even against the font's own name, flags or weight.
    if (matched_[kRegularVariant]) {
        return matched_fonts_[kRegularVariant].bold_by_style;
    }
    return name_flags_.bold || descriptor_flags_.bold || weight_ >= 600;
}

bool PDFFont::IsItalic() const {
    if (matched_[kRegularVariant] && matched_fonts_[kRegularVariant].italic_by_style) {
        return true;
    }
    return (program_ && program_->IsItalic()) || name_flags_.italic || descriptor_flags_.italic;
}

bool PDFFont::IsFixedPitch() const {
    return name_flags_.fixed_pitch || descriptor_flags_.fixed_pitch ||
           (program_ && program_->IsFixedPitch());
}

// False only when a bold face was matched and parsed but is not bold by style. That case is
// counted, and every other case answers true.
bool PDFFont::HasRealBoldVariant() const {
    if (matched_[kBoldVariant] && matched_programs_[kBoldVariant] &&
        !matched_fonts_[kBoldVariant].bold_by_style) {
        bold_variants_without_face_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// The matched regular face comes first, then the program's PANOSE, then the font's own. A
// fixed-pitch font with an unknown fourth byte gets 9 there.
std::array<std::uint8_t, 10> PDFFont::GetPanose() const {
    std::array<std::uint8_t, 10> panose{};
    if (matched_[kRegularVariant]) {
        panose = matched_fonts_[kRegularVariant].panose;
    } else if (!(program_ && program_->GetPanose(panose))) {
        panose = panose_;
        if (panose[3] == 0 && IsFixedPitch()) {
            panose[3] = 9;
        }
    }
    return panose;
}

// Each range value is written as four bytes, lowest first: unicode ranges, then code-page ranges.
// 0x00000287 becomes 87 02 00 00.
bool PDFFont::GetMatchedFontSignature(std::array<std::uint8_t, 24>& signature) const {
    signature.fill(0);
    if (!matched_[kRegularVariant]) {
        return false;
    }
    const WINDOWS_FONT& f = matched_fonts_[kRegularVariant];
    std::size_t at = 0;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            signature[at++] = std::uint8_t(v >> (8 * i));
        }
    };
    for (std::uint32_t v : f.unicode_ranges) {
        put(v);
    }
    for (std::uint32_t v : f.codepage_ranges) {
        put(v);
    }
    return true;
}

}  // namespace orvel::model
