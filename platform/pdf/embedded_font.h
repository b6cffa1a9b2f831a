// Fonts made from a font file for new content (Helper's text): a Type0 font
// with the Identity-H encoding over a CIDFontType2 (TrueType outlines) or
// CIDFontType0 (CFF outlines, embedded as an OpenType program) descendant.
// Codes are the font's glyph ids, two bytes big-endian; the embedded program
// is a subset holding the glyphs used, with their ids unchanged; /W holds
// their widths and a ToUnicode CMap the text each glyph stands for.
//
//   auto font = EmbeddedFont::FromFile(*doc, "/usr/share/fonts/.../LiberationSans-Regular.ttf");
//   std::string codes;
//   for (char32_t ch : U"Hello")
//       codes += font->use(font->glyphForChar(ch), std::u32string(1, ch));
//   writer.addGlyphText({..., {GlyphRun{font->dict(), codes, matrix}}});
//   ...
//   font->finish();            // before the document is saved
//   SaveDocument(*doc, path);
//
// dict() is valid at once and stays the same object, so content can name the
// font before it is finished; finish() may be called again after more glyphs
// were used (it rewrites the program, widths and CMap).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {

class EmbeddedFont {
public:
    // A font file larger than this is refused (real faces, even large CJK
    // ones, stay well below it).
    static constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

    // Reads face `face_index` of the file. `base_name` names the font in the
    // PDF (empty: the face's PostScript name). Throws Error: kFileOpen for a
    // file that cannot be read, kBadObject for one that is no scalable
    // TrueType or OpenType face.
    static std::unique_ptr<EmbeddedFont> FromFile(Document& doc, const std::filesystem::path& path,
                                                  int face_index = 0, std::string base_name = {});
    ~EmbeddedFont();
    EmbeddedFont(const EmbeddedFont&) = delete;
    EmbeddedFont& operator=(const EmbeddedFont&) = delete;

    // The Type0 font dictionary (indirect, in the document).
    const CosObject& dict() const { return dict_; }
    // True for CFF outlines (CIDFontType0), false for TrueType (CIDFontType2).
    bool isCff() const { return cff_; }

    int glyphCount() const { return glyph_count_; }
    int unitsPerEm() const { return units_per_em_; }
    // The glyph of a Unicode character through the face's Unicode map; 0
    // (.notdef) when it has none.
    std::uint16_t glyphForChar(char32_t ch) const;
    // Advance width in em units (advance / units per em); 0 outside the face.
    double advance(std::uint16_t glyph) const;

    // Notes that `glyph` is shown, standing for `text` (may be empty: the
    // glyph then gets no ToUnicode entry unless an earlier use gave one; the
    // first non-empty text wins). Returns the glyph's two code bytes.
    // Glyphs outside the face are shown as glyph 0.
    std::string use(std::uint16_t glyph, std::u32string_view text = {});
    std::size_t usedGlyphCount() const { return used_.size(); }

    // Writes the subset program (when `embed`), /W and the ToUnicode CMap.
    // Without embedding the font names the face only and readers substitute
    // it. Throws Error when the subsetter fails.
    void finish(bool embed = true);

private:
    EmbeddedFont() = default;
    void BuildDictionaries(Document& doc, const std::string& base_name);

    QPDF* qpdf_ = nullptr;
    std::string file_;  // the whole font file
    int face_index_ = 0;
    bool cff_ = false;
    int glyph_count_ = 0;
    int units_per_em_ = 1000;
    std::map<char32_t, std::uint16_t> cmap_;
    std::vector<std::uint16_t> advances_;  // font units
    FixedRect bbox_;                        // 1000 units per em
    int ascent_ = 0, descent_ = 0, cap_height_ = 0;
    double italic_angle_ = 0;
    int flags_ = 4;
    std::string base_name_;
    std::map<std::uint16_t, std::u32string> used_;
    CosObject dict_;
    CosObject cid_font_;
    CosObject descriptor_;
};

// A ToUnicode CMap for 2-byte codes: code -> text (UTF-32, written as
// UTF-16BE). Entries with empty text are left out.
std::string ToUnicodeCMapFor(const std::map<std::uint16_t, std::u32string>& map);

}  // namespace orvel::pdf
