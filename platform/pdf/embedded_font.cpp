/*
 * Loads a TrueType or CFF-flavoured OpenType face from a file, reads its metrics, advances and
 * Unicode map through FreeType, and turns them into a Type0 font in a qpdf document. FromFile
 * validates and reads the file, then BuildDictionaries creates the Type0, CID font and descriptor
 * dictionaries at once, so content can name dict() before any glyph is used. use() records each
 * shown glyph and its text in used_. finish() rebuilds the subset-tagged names, the /W widths, the
 * ToUnicode CMap and, when embedding, the subset program, all from used_. The whole file stays in
 * file_ because finish() hands it to the subsetter again.
 */
#include "platform/pdf/embedded_font.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <qpdf/QPDF.hh>

#include "platform/pdf/content_ops_internal.h"
#include "platform/pdf/error.h"
#include "platform/pdf/font_subset.h"

namespace orvel::pdf {

namespace {

// Owns a FreeType library and face for the length of FromFile, releasing the face before the
// library on every exit, thrown errors included.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Scales font units to 1000 per em, with lround rounding halves away from zero. For example, 1536
// units in a 2048-unit em give 750. upem must not be zero; FromFile never lets units_per_em_ be
// zero.
int To1000(long v, int upem) {
    return static_cast<int>(std::lround(static_cast<double>(v) * 1000.0 / upem));
}

// A PDF name may not hold spaces or delimiters; PostScript names never do,
// family names may.
std::string CleanName(std::string name) {
    // Keeps only printable ASCII outside the listed delimiters, so "Noto Sans (Bold)" becomes
    // "NotoSansBold". A name with nothing left becomes "Font", so the PDF name is never empty.
    std::string out;
    for (char c : name) {
        if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos)
            out += c;
    }
    return out.empty() ? "Font" : out;
}

// The six-letter tag of a subset, from the glyphs it holds.
std::string SubsetTag(const std::map<std::uint16_t, std::u32string>& used) {
    // Hashes the used glyph ids in the map's ascending order, so the same glyph set always gives
    // the same tag whatever order use() saw them in. The texts do not enter the hash.
    std::uint32_t h = 2166136261u;
    for (const auto& [g, text] : used) {
        h = (h ^ g) * 16777619u;
        h = (h ^ (g >> 8)) * 16777619u;
    }
    std::string tag;
    // Takes six base-26 digits of the hash as letters A to Z. If the hash runs out of digits, it
    // is reseeded so that the later letters are still defined.
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + h % 26);
        h /= 26;
        if (h == 0)
            h = 2166136261u + static_cast<std::uint32_t>(i);
    }
    return tag;
}

// Writes text as big-endian UTF-16 in hex between angle brackets, with four uppercase digits per
// code unit.
void AppendUtf16Hex(std::string& out, std::u32string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    auto unit = [&out](std::uint16_t u) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(u >> shift) & 15];
    };
    out += '<';
    for (char32_t c : text) {
        // Values beyond U+10FFFF and lone surrogates become U+FFFD, so the output is always
        // well-formed UTF-16.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // A supplementary character becomes a surrogate pair. For example, U+1F600 minus 0x10000
        // is 0xF600, which gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(c));
        }
    }
    out += '>';
}

// qpdf's newName wants the leading slash, which this adds.
QPDFObjectHandle Name(const std::string& n) { return QPDFObjectHandle::newName("/" + n); }

}  // namespace

// Builds a CMap with one two-byte codespace covering all codes, and maps each code to its text
// with bfchar entries.
std::string ToUnicodeCMapFor(const std::map<std::uint16_t, std::u32string>& map) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Empty texts are dropped before the blocks are cut, so each block's count matches the lines
    // written in it.
    std::vector<std::pair<std::uint16_t, const std::u32string*>> entries;
    for (const auto& [code, text] : map) {
        if (!text.empty())
            entries.emplace_back(code, &text);
    }
    // At most 100 entries per block, as the CMap format asks.
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        // For example, 250 entries give blocks of 100, 100 and 50.
        const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
        out += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            // The code goes through the UTF-16 writer as a one-character string. It is below
            // 0x10000, so it always yields exactly four hex digits.
            AppendUtf16Hex(out, std::u32string(1, entries[k].first));
            out += ' ';
            AppendUtf16Hex(out, *entries[k].second);
            out += '\n';
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

std::unique_ptr<EmbeddedFont> EmbeddedFont::FromFile(Document& doc,
                                                     const std::filesystem::path& path,
                                                     int face_index, std::string base_name) {
    // The error_code overload reports a missing file as kFileOpen instead of a filesystem_error.
    // The size limit is checked before anything is read into memory.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        throw Error(ErrorCode::kFileOpen, path.string() + ": font file not found");
    if (size > kMaxFontFileBytes)
        throw Error(ErrorCode::kLimit, path.string() + ": font file too large");
    std::unique_ptr<EmbeddedFont> font(new EmbeddedFont());
    {
        std::ifstream in(path, std::ios::binary);
        font->file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The read counts as failed only when the stream is in a failed state without having
        // reached end of file.
        if (!in && !in.eof())
            throw Error(ErrorCode::kFileOpen, path.string() + ": font file cannot be read");
    }
    font->face_index_ = face_index;

    // The guard frees FreeType on the throws below as well.
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0)
        throw Error(ErrorCode::kGeneral, "FreeType could not start");
    // FreeType parses straight from file_, which outlives the face. Faces that are not scalable or
    // not SFNT are refused here.
    if (FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(font->file_.data()),
                           static_cast<FT_Long>(font->file_.size()), face_index, &ft.face) != 0 ||
        !FT_IS_SCALABLE(ft.face) || !FT_IS_SFNT(ft.face)) {
        throw Error(ErrorCode::kBadObject,
                    path.string() + ": not a TrueType or OpenType font face");
    }
    FT_Face face = ft.face;
    // FT_Get_Font_Format may return null; it is then treated as an empty format and refused below.
    const std::string format = FT_Get_Font_Format(face) ? FT_Get_Font_Format(face) : "";
    font->cff_ = format == "CFF";
    if (!font->cff_ && format != "TrueType")
        throw Error(ErrorCode::kBadObject, path.string() + ": font format " + format + " is not embedded");
    // Glyph ids are two-byte codes: a face beyond that cannot be addressed.
    font->glyph_count_ = static_cast<int>(std::min<FT_Long>(face->num_glyphs, 65536));
    // A zero units-per-em falls back to 1000, so To1000 and advance() never divide by zero.
    font->units_per_em_ = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    const int upem = font->units_per_em_;

    font->advances_.resize(static_cast<std::size_t>(font->glyph_count_));
    for (int g = 0; g < font->glyph_count_; ++g) {
        FT_Fixed adv = 0;
        // Advances are unscaled font units. A glyph whose advance cannot be read keeps 0, and
        // values are clamped into 16 bits.
        if (FT_Get_Advance(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &adv) == 0)
            font->advances_[static_cast<std::size_t>(g)] = static_cast<std::uint16_t>(std::clamp<FT_Fixed>(adv, 0, 65535));
    }
    // Without a Unicode charmap, cmap_ stays empty and glyphForChar returns 0 for every character.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FT_UInt gid = 0;
        // FreeType's iteration ends when it returns glyph 0. Glyph ids of 65536 or more are
        // skipped because two-byte codes cannot reach them.
        for (FT_ULong ch = FT_Get_First_Char(face, &gid); gid != 0; ch = FT_Get_Next_Char(face, ch, &gid)) {
            if (gid < 65536)
                font->cmap_.emplace(static_cast<char32_t>(ch), static_cast<std::uint16_t>(gid));
        }
    }
    // Clamping to ±32000 before scaling keeps the 16.16 value in range: 32000 × 65536 is below
    // 2^31.
    auto fx = [](int v) { return static_cast<Fixed>(std::clamp(v, -32000, 32000)) * kFixedOne; };
    // FixedRect's order is left, top, right, bottom, so yMax goes to top and yMin to bottom.
    font->bbox_ = FixedRect{fx(To1000(face->bbox.xMin, upem)), fx(To1000(face->bbox.yMax, upem)),
                            fx(To1000(face->bbox.xMax, upem)), fx(To1000(face->bbox.yMin, upem))};
    font->ascent_ = To1000(face->ascender, upem);
    font->descent_ = To1000(face->descender, upem);
    // The face's ascender and descender are kept unless the OS/2 win metrics are set. usWinDescent
    // counts downward, so it is negated.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent != 0 || os2->usWinDescent != 0) {
            font->ascent_ = To1000(os2->usWinAscent, upem);
            font->descent_ = -To1000(os2->usWinDescent, upem);
        }
        // sCapHeight is present only from OS/2 version 2; otherwise the cap height falls back to
        // 700.
        if (os2->version >= 2 && os2->sCapHeight > 0)
            font->cap_height_ = To1000(os2->sCapHeight, upem);
    }
    if (font->cap_height_ <= 0)
        font->cap_height_ = 700;
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        // The post table's italicAngle is 16.16 fixed point. Flag 1 is set for a fixed-pitch face
        // and flag 64 for a non-zero angle, on top of the initial 4.
        font->italic_angle_ = static_cast<double>(post->italicAngle) / 65536.0;
        if (post->isFixedPitch)
            font->flags_ |= 1;
    }
    if (font->italic_angle_ != 0)
        font->flags_ |= 64;
    // The name comes from the caller, else the PostScript name, else the family name. An empty
    // result turns into "Font" in CleanName.
    if (base_name.empty()) {
        const char* ps = FT_Get_Postscript_Name(face);
        base_name = ps ? ps : (face->family_name ? face->family_name : "");
    }
    font->BuildDictionaries(doc, CleanName(base_name));
    return font;
}

EmbeddedFont::~EmbeddedFont() = default;

void EmbeddedFont::BuildDictionaries(Document& doc, const std::string& base_name) {
    QPDF& q = doc.qpdf();
    // finish() needs the document again to create streams, so it is kept here.
    qpdf_ = &q;
    base_name_ = base_name;
    QPDFObjectHandle fd = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    fd.replaceKey("/Type", Name("FontDescriptor"));
    fd.replaceKey("/FontName", Name(base_name));
    fd.replaceKey("/Flags", QPDFObjectHandle::newInteger(flags_));
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    // /FontBBox is written as left, bottom, right, top in whole units, truncated toward zero.
    for (Fixed v : {bbox_.left, bbox_.bottom, bbox_.right, bbox_.top})
        box.appendItem(QPDFObjectHandle::newInteger(v / kFixedOne));
    fd.replaceKey("/FontBBox", box);
    fd.replaceKey("/ItalicAngle", QPDFObjectHandle::newReal(italic_angle_, 2, true));
    fd.replaceKey("/Ascent", QPDFObjectHandle::newInteger(ascent_));
    fd.replaceKey("/Descent", QPDFObjectHandle::newInteger(descent_));
    fd.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(cap_height_));
    fd.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));

    QPDFObjectHandle cid = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    cid.replaceKey("/Type", Name("Font"));
    // With the Identity-H encoding, codes are CIDs and CIDs are glyph ids. /CIDToGIDMap Identity
    // states this for TrueType; a CIDFontType0 carries no such key.
    cid.replaceKey("/Subtype", Name(cff_ ? "CIDFontType0" : "CIDFontType2"));
    cid.replaceKey("/BaseFont", Name(base_name));
    cid.replaceKey("/CIDSystemInfo", QPDFObjectHandle::parse(
                                         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    cid.replaceKey("/FontDescriptor", fd);
    // Glyphs missing from /W fall back to this width of 1000.
    cid.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    if (!cff_)
        cid.replaceKey("/CIDToGIDMap", Name("Identity"));

    QPDFObjectHandle type0 = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    type0.replaceKey("/Type", Name("Font"));
    type0.replaceKey("/Subtype", Name("Type0"));
    type0.replaceKey("/BaseFont", Name(base_name));
    type0.replaceKey("/Encoding", Name("Identity-H"));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    kids.appendItem(cid);
    type0.replaceKey("/DescendantFonts", kids);

    // These handles stay the same objects for the font's life. finish() updates them in place, so
    // references already written in content stay valid.
    dict_ = CosObject(type0);
    cid_font_ = CosObject(cid);
    descriptor_ = CosObject(fd);
}

std::uint16_t EmbeddedFont::glyphForChar(char32_t ch) const {
    // A character without a mapping gives glyph 0.
    auto it = cmap_.find(ch);
    return it == cmap_.end() ? 0 : it->second;
}

double EmbeddedFont::advance(std::uint16_t glyph) const {
    if (glyph >= advances_.size())
        return 0;
    // For example, an advance of 1229 in a 2048-unit em gives about 0.6.
    return static_cast<double>(advances_[glyph]) / units_per_em_;
}

std::string EmbeddedFont::use(std::uint16_t glyph, std::u32string_view text) {
    // An id outside the face becomes 0, so codes never name a glyph that has no width.
    if (glyph >= glyph_count_)
        glyph = 0;
    // try_emplace keeps the first entry. A later non-empty text replaces only an empty one.
    auto [it, fresh] = used_.try_emplace(glyph, text);
    if (!fresh && it->second.empty())
        it->second = text;
    // Two bytes, high byte first: glyph 0x0123 gives 0x01, 0x23.
    return std::string{static_cast<char>(glyph >> 8), static_cast<char>(glyph & 0xFF)};
}

void EmbeddedFont::finish(bool embed) {
    QPDF& q = *qpdf_;
    // The tag follows the glyph set, so a later finish() after more use() calls renames all three
    // dictionaries together.
    const std::string name = embed ? SubsetTag(used_) + "+" + base_name_ : base_name_;
    dict_.qpdf().replaceKey("/BaseFont", Name(name));
    cid_font_.qpdf().replaceKey("/BaseFont", Name(name));
    descriptor_.qpdf().replaceKey("/FontName", Name(name));

    // /W: runs of consecutive glyphs share one array.
    QPDFObjectHandle w = QPDFObjectHandle::newArray();
    QPDFObjectHandle run;
    // -1 matches no glyph, so the first used glyph always opens a run.
    int next = -1;
    for (const auto& [g, text] : used_) {
        // A new run starts at each gap. For example, glyphs 3, 4, 5 and 9 give [3 [w3 w4 w5] 9
        // [w9]].
        if (g != next) {
            w.appendItem(QPDFObjectHandle::newInteger(g));
            run = QPDFObjectHandle::newArray();
            w.appendItem(run);
        }
        run.appendItem(QPDFObjectHandle::newInteger(To1000(advances_.at(g), units_per_em_)));
        next = g + 1;
    }
    cid_font_.qpdf().replaceKey("/W", w);

    // The CMap is rebuilt from the whole of used_ on each call and compressed.
    QPDFObjectHandle cmap = q.newStream();
    cmap.replaceStreamData(internal::FlateEncode(ToUnicodeCMapFor(used_)), Name("FlateDecode"),
                           QPDFObjectHandle::newNull());
    dict_.qpdf().replaceKey("/ToUnicode", cmap);

    QPDFObjectHandle fd = descriptor_.qpdf();
    // Any program from an earlier call is removed first, so a call without embedding leaves none.
    fd.removeKey("/FontFile2");
    fd.removeKey("/FontFile3");
    if (!embed)
        return;
    std::set<std::uint16_t> glyphs;
    for (const auto& [g, text] : used_)
        glyphs.insert(g);
    // The subset keeps glyph ids unchanged, so the codes already written stay valid.
    const std::string program = SubsetFontProgram(file_, face_index_, glyphs);
    QPDFObjectHandle stream = q.newStream();
    stream.replaceStreamData(internal::FlateEncode(program), Name("FlateDecode"),
                             QPDFObjectHandle::newNull());
    if (cff_) {
        // CFF outlines go in as an OpenType program under /FontFile3. TrueType goes under
        // /FontFile2, with /Length1 set to the uncompressed size.
        stream.getDict().replaceKey("/Subtype", Name("OpenType"));
        fd.replaceKey("/FontFile3", stream);
    } else {
        stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(
                                                    static_cast<long long>(program.size())));
        fd.replaceKey("/FontFile2", stream);
    }
}

}  // namespace orvel::pdf
