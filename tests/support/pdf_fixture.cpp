/*
 * Builds PDF files for tests with qpdf. PdfBuilder gathers pages, fonts, images, forms,
 * annotations, named destinations and bookmarks in an Impl holding one QPDF. Most of these pieces
 * are recorded and only wired together by saveToString, in a fixed order: content filters,
 * per-page and per-form resources, destinations, outlines, caller tweaks, then QPDFWriter with
 * optional encryption. Fonts are measured through FreeType via the Face wrapper to fill widths and
 * descriptors. Free helpers build on the builder to add ready-made pages (Type 3 fonts,
 * soft-masked, large and JPEG images), and standalone helpers make ToUnicode CMaps, PDF string
 * literals and xref tables with shifted offsets.
 */
#include "tests/support/pdf_fixture.h"
#include "tests/support/tall_jpeg_fixture.h"

// Use qpdf without its deprecated PointerHolder interface.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/system/atomic_file.h"
#include "tests/support/test_support.h"

namespace orvel::test {

namespace {

using OH = QPDFObjectHandle;

std::string BufferToString(const std::shared_ptr<Buffer>& buf) {
    // The size comes from the buffer, so embedded zero bytes are kept.
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Encodes raw 8-bit samples as a JPEG through qpdf's Pl_DCT. The colour space string picks the
// component count (1, 3 or 4) and the libjpeg input space. Any other colour space, any other bit
// depth, or a sample count other than width × height × components throws invalid_argument before
// encoding. Example: a 4 × 2 DeviceRGB image needs exactly 24 bytes.
std::string EncodeJpeg(const ImageSpec& image) {
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (image.colorSpace == "DeviceGray") {
        components = 1;
        space = JCS_GRAYSCALE;
    } else if (image.colorSpace == "DeviceRGB") {
        components = 3;
        space = JCS_RGB;
    } else if (image.colorSpace == "DeviceCMYK") {
        components = 4;
        space = JCS_CMYK;
    } else {
        throw std::invalid_argument("DCT images need DeviceGray, DeviceRGB or DeviceCMYK");
    }
    if (image.bitsPerComponent != 8)
        throw std::invalid_argument("DCT images need 8 bits");
    // Widened to size_t before multiplying, so large pictures don't overflow int.
    size_t need = size_t(image.width) * image.height * components;
    if (image.samples.size() != need)
        throw std::invalid_argument("DCT image: wrong sample count");
    Pl_Buffer out("jpeg");
    Pl_DCT dct("dct", &out, image.width, image.height, components, space);
    dct.write(reinterpret_cast<const unsigned char*>(image.samples.data()), image.samples.size());
    // finish flushes both pipeline stages; `out` holds the complete JPEG only after it.
    dct.finish();
    return BufferToString(out.getBufferSharedPointer());
}

OH Rect(const PdfRect& r) {
    // Builds a PDF rectangle array [llx lly urx ury]. Each number has three decimal places with
    // trailing zeros trimmed.
    OH a = OH::newArray();
    for (double v : {r.llx, r.lly, r.urx, r.ury})
        a.appendItem(OH::newReal(v, 3, true));
    return a;
}

OH Num(double v) {
    // Same number format as Rect, for matrices and destination coordinates.
    return OH::newReal(v, 3, true);
}

// Windows-1252 code -> Unicode, the base of WinAnsiEncoding.
char32_t WinAnsiToUnicode(int code) {
    static const char32_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Only 0x80–0x9F are looked up in the table, where a zero means the code has no character and
    // SimpleFontWidths then uses glyph 0. Every other code maps to the same Unicode value.
    if (code >= 0x80 && code < 0xA0)
        return high[code - 0x80];
    return char32_t(code);
}

std::string StandardUrwFace(const std::string& baseFont) {
    // Maps a standard 14 font name to the URW base-35 face that UrwType1Font turns into a path.
    // Any other name gives an empty string, which addStandardFont rejects.
    static const std::map<std::string, std::string> faces = {
        {"Helvetica", "NimbusSans-Regular"},
        {"Helvetica-Bold", "NimbusSans-Bold"},
        {"Helvetica-Oblique", "NimbusSans-Italic"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
        {"Times-Roman", "NimbusRoman-Regular"},
        {"Times-Bold", "NimbusRoman-Bold"},
        {"Times-Italic", "NimbusRoman-Italic"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
        {"Courier", "NimbusMonoPS-Regular"},
        {"Courier-Bold", "NimbusMonoPS-Bold"},
        {"Courier-Oblique", "NimbusMonoPS-Italic"},
        {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
        {"Symbol", "StandardSymbolsPS"},
        {"ZapfDingbats", "D050000L"},
    };
    auto it = faces.find(baseFont);
    return it == faces.end() ? std::string() : it->second;
}

// A FreeType face, for metrics and glyph ids.
class Face {
public:
    // Each Face owns its own FreeType library as well as the face. If opening the face fails, the
    // library is released before throwing; the destructor frees both, and copying is deleted so no
    // handle is freed twice.
    explicit Face(const std::filesystem::path& path) {
        if (FT_Init_FreeType(&lib_) != 0)
            throw std::runtime_error("FreeType init failed");
        if (FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) {
            FT_Done_FreeType(lib_);
            throw std::runtime_error("cannot open font " + path.string());
        }
    }
    ~Face() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    FT_Face get() const { return face_; }
    // Factor from font units to the 1000-unit glyph space that PDF widths use; a face reporting 0
    // units per em is taken as 1000. Example: 2048 units per em gives 0.48828125, so an advance of
    // 1229 units becomes 600.
    double scale() const { return 1000.0 / (face_->units_per_EM ? face_->units_per_EM : 1000); }

    int width(FT_UInt glyph) const {
        // FT_LOAD_NO_SCALE keeps metrics in font units so scale() applies. A glyph that fails to
        // load counts as width 0.
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE) != 0)
            return 0;
        return int(face_->glyph->metrics.horiAdvance * scale() + 0.5);
    }
    FT_UInt glyphForUnicode(char32_t c) const {
        // Selected on every call because glyphForCode may leave another charmap selected on the
        // same face. A character without a glyph gives 0.
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        return FT_Get_Char_Index(face_, c);
    }
    FT_UInt glyphForName(const std::string& name) const {
        return FT_Get_Name_Index(face_, const_cast<char*>(name.c_str()));
    }
    // Glyph for a single-byte code under the font's built-in encoding.
    // Glyph for a single-byte code under the font's built-in encoding, or under a named
    // base encoding FreeType offers as a charmap (StandardEncoding, MacRomanEncoding).
    FT_UInt glyphForCode(const std::string& encoding, int code) const {
        // Without a named base encoding, these charmaps are tried in this order.
        std::vector<FT_Encoding> order = {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                                          FT_ENCODING_MS_SYMBOL, FT_ENCODING_APPLE_ROMAN};
        if (encoding == "StandardEncoding")
            order = {FT_ENCODING_ADOBE_STANDARD};
        if (encoding == "MacRomanEncoding")
            order = {FT_ENCODING_APPLE_ROMAN};
        for (FT_Encoding e : order) {
            // The first charmap the face has decides, and its lookup is returned even when it is
            // 0. For the Microsoft symbol charmap a miss is looked up again at 0xF000 + code, so
            // code 0x41 is tried as 0xF041.
            if (FT_Select_Charmap(face_, e) == 0) {
                FT_UInt g = FT_Get_Char_Index(face_, code);
                if (e == FT_ENCODING_MS_SYMBOL && g == 0)
                    g = FT_Get_Char_Index(face_, 0xF000 + code);
                return g;
            }
        }
        // No such charmap: the printable ASCII range is the same in all of them.
        return (code >= 32 && code < 127) ? glyphForUnicode(char32_t(code)) : 0;
    }
    std::string postscriptName() const {
        const char* n = FT_Get_Postscript_Name(face_);
        // A face without a PostScript name becomes "Unnamed" in /BaseFont and /FontName.
        return n ? n : "Unnamed";
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// Returns one width per code from firstChar to lastChar inclusive, e.g. 32..126 gives 95 entries,
// and none if lastChar < firstChar. A code named in differences uses that glyph name. Otherwise
// WinAnsiEncoding goes through Unicode and any other encoding through glyphForCode. A later
// differences run overwrites an earlier one at the same code.
std::vector<int> SimpleFontWidths(const Face& face, const FontOptions& opt) {
    std::map<int, std::string> names;
    for (const auto& [first, list] : opt.differences)
        for (size_t i = 0; i < list.size(); ++i)
            names[first + int(i)] = list[i];
    std::vector<int> widths;
    for (int code = opt.firstChar; code <= opt.lastChar; ++code) {
        FT_UInt g = 0;
        if (auto it = names.find(code); it != names.end()) {
            g = face.glyphForName(it->second);
        } else if (opt.encoding == "WinAnsiEncoding") {
            char32_t u = WinAnsiToUnicode(code);
            g = u ? face.glyphForUnicode(u) : 0;
        } else {
            g = face.glyphForCode(opt.encoding, code);
        }
        widths.push_back(face.width(g));
    }
    return widths;
}

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    // Prints upper-case hex, zero-padded to at least `digits`: Hex(0x41, 4) gives "0041". A wider
    // value prints in full.
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Writes UTF-16BE hex for each code point. Outside the BMP it writes a surrogate pair: U+1F600
// minus 0x10000 is 0xF600, the high half is D800 + 0x3D = D83D and the low half DC00 + 0x200 =
// DE00, giving "D83DDE00".
std::string Utf16Hex(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += Hex(0xD800 + (c >> 10), 4) + Hex(0xDC00 + (c & 0x3FF), 4);
        } else {
            out += Hex(c, 4);
        }
    }
    return out;
}

// Splits a Type 1 font program into cleartext, binary and trailer parts.
struct Type1Parts {
    std::string data;
    // Sizes of the cleartext, binary and trailer parts of data, in order; addType1Font writes them
    // as /Length1, /Length2 and /Length3.
    size_t len1 = 0, len2 = 0, len3 = 0;
};

// Accepts two layouts: the binary PFB form, recognised by a first byte 0x80, and the text form
// split around "eexec".
Type1Parts SplitType1(const std::string& file) {
    Type1Parts p;
    if (file.size() > 6 && uint8_t(file[0]) == 0x80) {
        // PFB: segments of 0x80 type len32le.
        size_t pos = 0;
        std::vector<std::pair<int, std::string>> segs;
        // Each PFB segment is 0x80, a type byte, a 4-byte little-endian length, then data; for
        // example 80 01 10 27 00 00 starts a 10000-byte segment. Reading stops at type 3, at a
        // byte other than 0x80 or at a header that doesn't fit. A length running past the end
        // throws.
        while (pos + 2 <= file.size() && uint8_t(file[pos]) == 0x80) {
            int type = uint8_t(file[pos + 1]);
            if (type == 3)
                break;
            if (pos + 6 > file.size())
                break;
            uint32_t len = uint8_t(file[pos + 2]) | uint8_t(file[pos + 3]) << 8 |
                           uint8_t(file[pos + 4]) << 16 | uint32_t(uint8_t(file[pos + 5])) << 24;
            pos += 6;
            if (pos + len > file.size())
                throw std::runtime_error("truncated PFB");
            segs.emplace_back(type, file.substr(pos, len));
            pos += len;
        }
        if (segs.size() < 2)
            throw std::runtime_error("unexpected PFB layout");
        // The first segment is the cleartext and the second the binary part. All later segments
        // together form the trailer, so len3 is whatever remains.
        p.data = segs[0].second + segs[1].second;
        p.len1 = segs[0].second.size();
        p.len2 = segs[1].second.size();
        for (size_t i = 2; i < segs.size(); ++i)
            p.data += segs[i].second;
        p.len3 = p.data.size() - p.len1 - p.len2;
        return p;
    }
    size_t e = file.find("eexec");
    if (e == std::string::npos)
        throw std::runtime_error("no eexec in Type 1 font");
    // In the text form the cleartext ends after "eexec" and the line breaks that follow it.
    size_t start = e + 5;
    while (start < file.size() && (file[start] == '\r' || file[start] == '\n'))
        ++start;
    size_t mark = file.rfind("cleartomark");
    // Without cleartomark, or with one before the binary part, the search for trailing zeros
    // starts at the end of the file.
    if (mark == std::string::npos || mark < start)
        mark = file.size();
    // Back over the 512 zeros (and the line breaks between them).
    size_t end = mark;
    while (end > start && (file[end - 1] == '0' || file[end - 1] == '\r' || file[end - 1] == '\n'))
        --end;
    // The file is kept whole; only the three lengths divide it.
    p.data = file;
    p.len1 = start;
    p.len2 = end - start;
    p.len3 = file.size() - end;
    return p;
}

}  // namespace

// Compresses with zlib through qpdf's Pl_Flate. It is used for content streams, image samples and
// soft masks whose dictionaries say /FlateDecode.
std::string Deflate(const std::string& data) {
    Pl_Buffer out("deflated");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return BufferToString(out.getBufferSharedPointer());
}

// Holds what the builder collects. Resources, destinations and bookmarks are recorded here and
// only turned into final PDF structures by saveToString, so they may be added in any order
// relative to pages.
struct PdfBuilder::Impl {
    QPDF q;
    OH shared;  // shared resource dictionary (indirect)
    // name -> (category, object)
    std::map<std::string, std::pair<std::string, OH>> named;
    // Pages in order; the index into this vector is the page number addPage returns and every
    // other call takes.
    std::vector<OH> pages;
    // Runs parallel to pages: the resource names each page asked for, where an empty list means
    // the page keeps the shared dictionary.
    std::vector<std::vector<std::string>> pageResourceNames;
    // saveToString rewrites each of these streams from its stored text, with or without Flate.
    std::vector<std::pair<OH, std::string>> contents;  // stream, unfiltered content
    struct PendingForm {
        OH stream;
        std::vector<std::string> names;
    };
    // Forms that listed their own resources; these are resolved at save like pages.
    std::vector<PendingForm> forms;
    struct Dest {
        std::string name;
        int page;
        double top, left;
        bool tree;
    };
    std::vector<Dest> dests;
    struct Bookmark {
        std::string title;
        int page;
        double top;
        int parent;
    };
    // Each bookmark's parent is an index into this vector, or -1 for top level.
    std::vector<Bookmark> bookmarks;
    OH info;
    // Callbacks run on the finished QPDF just before writing.
    std::vector<std::function<void(QPDF&)>> tweaks;

    Impl() {
        // emptyPDF gives a catalog with an empty page tree. The shared resources are made indirect
        // so every page refers to one object.
        q.emptyPDF();
        shared = q.makeIndirectObject(OH::newDictionary());
    }

    // "12 0 R" yields object 12, generation 0, for example one made by addObject; anything else
    // goes to qpdf's parser.
    OH parse(const std::string& text) {
        // qpdf's parser stops after "N" in a bare reference, so read "N G R" here.
        static const std::regex ref(R"(\s*(\d+)\s+(\d+)\s+R\s*)");
        std::smatch m;
        if (std::regex_match(text, m, ref))
            return q.getObjectByID(std::stoi(m[1]), std::stoi(m[2]));
        return OH::parse(&q, text, "fixture object");
    }

    void addNamed(const std::string& category, const std::string& name, OH obj) {
        // The slash is added here, so a name given with one is refused. Reusing a name replaces
        // its entry in the category and in named, so the last one wins.
        if (name.empty() || name[0] == '/')
            throw std::invalid_argument("resource names go without a slash");
        OH cat = shared.getKey("/" + category);
        if (!cat.isDictionary()) {
            cat = OH::newDictionary();
            shared.replaceKey("/" + category, cat);
        }
        cat.replaceKey("/" + name, obj);
        named[name] = {category, obj};
    }

    // Builds a fresh dictionary holding only the listed resources, grouped by category like
    // shared. It refers to the same objects as shared, and an unknown name throws.
    OH resourcesFor(const std::vector<std::string>& names) {
        OH res = OH::newDictionary();
        for (const auto& n : names) {
            auto it = named.find(n);
            if (it == named.end())
                throw std::invalid_argument("unknown resource " + n);
            OH cat = res.getKey("/" + it->second.first);
            if (!cat.isDictionary()) {
                cat = OH::newDictionary();
                res.replaceKey("/" + it->second.first, cat);
            }
            cat.replaceKey("/" + n, it->second.second);
        }
        return res;
    }

    OH page(int index) {
        // Every call that takes a page index goes through this check.
        if (index < 0 || size_t(index) >= pages.size())
            throw std::out_of_range("no such page");
        return pages[size_t(index)];
    }

    OH encodingObject(const FontOptions& opt) {
        // Without differences this returns the base encoding name, or null, which leaves out
        // /Encoding. With differences it returns a dictionary: {32: {"a", "b"}} yields
        // /Differences [32 /a /b].
        if (opt.differences.empty()) {
            return opt.encoding.empty() ? OH::newNull() : OH::newName("/" + opt.encoding);
        }
        OH enc = OH::newDictionary();
        enc.replaceKey("/Type", OH::newName("/Encoding"));
        if (!opt.encoding.empty())
            enc.replaceKey("/BaseEncoding", OH::newName("/" + opt.encoding));
        OH diffs = OH::newArray();
        for (const auto& [first, list] : opt.differences) {
            diffs.appendItem(OH::newInteger(first));
            for (const auto& n : list)
                diffs.appendItem(OH::newName("/" + n));
        }
        enc.replaceKey("/Differences", diffs);
        return enc;
    }

    void finishSimpleFont(OH font, const FontOptions& opt, const Face* face) {
        OH enc = encodingObject(opt);
        if (!enc.isNull())
            font.replaceKey("/Encoding", enc);
        if (opt.toUnicode)
            font.replaceKey("/ToUnicode", q.newStream(*opt.toUnicode));
        // FirstChar, LastChar and Widths are written only when a face is there to measure them.
        if (face) {
            font.replaceKey("/FirstChar", OH::newInteger(opt.firstChar));
            font.replaceKey("/LastChar", OH::newInteger(opt.lastChar));
            OH w = OH::newArray();
            for (int v : SimpleFontWidths(*face, opt))
                w.appendItem(OH::newInteger(v));
            font.replaceKey("/Widths", w);
        }
    }

    // Takes bbox, ascent and descent from FreeType, scaled to 1000 units. Flags start at 4
    // (symbolic) or 32 (nonsymbolic), adding 1 for fixed pitch and 64 for italic. ItalicAngle and
    // StemV are fixed values by style, and CapHeight is 90% of the ascender: with 2048 units per
    // em and ascender 1854, Ascent is 905 and CapHeight 814.
    OH descriptor(const Face& face, const std::string& fontName, bool symbolic) {
        FT_Face f = face.get();
        double s = face.scale();
        OH d = OH::newDictionary();
        d.replaceKey("/Type", OH::newName("/FontDescriptor"));
        d.replaceKey("/FontName", OH::newName("/" + fontName));
        int flags = symbolic ? 4 : 32;
        if (FT_IS_FIXED_WIDTH(f))
            flags |= 1;
        if (f->style_flags & FT_STYLE_FLAG_ITALIC)
            flags |= 64;
        d.replaceKey("/Flags", OH::newInteger(flags));
        d.replaceKey("/FontBBox", Rect({f->bbox.xMin * s, f->bbox.yMin * s, f->bbox.xMax * s,
                                        f->bbox.yMax * s}));
        d.replaceKey("/ItalicAngle",
                     OH::newInteger((f->style_flags & FT_STYLE_FLAG_ITALIC) ? -12 : 0));
        d.replaceKey("/Ascent", OH::newInteger(int(f->ascender * s)));
        d.replaceKey("/Descent", OH::newInteger(int(f->descender * s)));
        d.replaceKey("/CapHeight", OH::newInteger(int(f->ascender * s * 0.9)));
        d.replaceKey("/StemV", OH::newInteger((f->style_flags & FT_STYLE_FLAG_BOLD) ? 140 : 80));
        return d;
    }
};

PdfBuilder::PdfBuilder() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, so unique_ptr can destroy it.
PdfBuilder::~PdfBuilder() = default;

int PdfBuilder::pageCount() const {
    return int(impl_->pages.size());
}

// Stores the content as given and also records it, so its filter is chosen at save. With
// moreContents the page gets an array of streams, the main one first. /Resources points at shared
// until save replaces it. Returns the new page's 0-based index.
int PdfBuilder::addPage(const std::string& content, const PageOptions& options) {
    auto& m = *impl_;
    OH stream = m.q.newStream(content);
    m.contents.emplace_back(stream, content);
    OH contents = stream;
    if (!options.moreContents.empty()) {
        contents = OH::newArray();
        contents.appendItem(stream);
        for (const auto& more : options.moreContents) {
            OH s = m.q.newStream(more);
            m.contents.emplace_back(s, more);
            contents.appendItem(s);
        }
    }
    OH page = OH::newDictionary();
    page.replaceKey("/Type", OH::newName("/Page"));
    page.replaceKey("/MediaBox", Rect(options.mediaBox));
    if (options.cropBox)
        page.replaceKey("/CropBox", Rect(*options.cropBox));
    if (options.rotate != 0)
        page.replaceKey("/Rotate", OH::newInteger(options.rotate));
    page.replaceKey("/Resources", m.shared);
    page.replaceKey("/Contents", contents);
    // Set after the standard keys, so an extra entry can replace any of them; /Resources is still
    // rewritten at save.
    for (const auto& [key, text] : options.extra)
        page.replaceKey("/" + key, m.parse(text));
    page = m.q.makeIndirectObject(page);
    // false appends the page at the end of the page tree.
    QPDFPageDocumentHelper(m.q).addPage(QPDFPageObjectHelper(page), false);
    m.pages.push_back(page);
    m.pageResourceNames.push_back(options.resources);
    return int(m.pages.size()) - 1;
}

// Without withWidths the font has only name and encoding entries. With withWidths the matching URW
// file is opened just to measure widths; no font program is embedded either way.
PdfBuilder& PdfBuilder::addStandardFont(const std::string& name, const std::string& baseFont,
                                        const FontOptions& options) {
    auto& m = *impl_;
    OH font = OH::newDictionary();
    font.replaceKey("/Type", OH::newName("/Font"));
    font.replaceKey("/Subtype", OH::newName("/Type1"));
    font.replaceKey("/BaseFont", OH::newName("/" + baseFont));
    std::unique_ptr<Face> face;
    if (options.withWidths) {
        std::string urw = StandardUrwFace(baseFont);
        if (urw.empty())
            throw std::invalid_argument("not a standard 14 font: " + baseFont);
        face = std::make_unique<Face>(UrwType1Font(urw));
    }
    m.finishSimpleFont(font, options, face.get());
    m.addNamed("Font", name, m.q.makeIndirectObject(font));
    return *this;
}

// Embeds the whole TrueType file as /FontFile2. The font is flagged symbolic when options name no
// encoding.
PdfBuilder& PdfBuilder::addTrueTypeFont(const std::string& name, const std::filesystem::path& ttf,
                                        const FontOptions& options) {
    auto& m = *impl_;
    Face face(ttf);
    std::string ps = face.postscriptName();
    OH file = m.q.newStream(ReadFileBytes(ttf));
    OH fd = m.descriptor(face, ps, options.encoding.empty());
    fd.replaceKey("/FontFile2", file);
    OH font = OH::newDictionary();
    font.replaceKey("/Type", OH::newName("/Font"));
    font.replaceKey("/Subtype", OH::newName("/TrueType"));
    font.replaceKey("/BaseFont", OH::newName("/" + ps));
    font.replaceKey("/FontDescriptor", m.q.makeIndirectObject(fd));
    m.finishSimpleFont(font, options, &face);
    m.addNamed("Font", name, m.q.makeIndirectObject(font));
    return *this;
}

// Embeds the Type 1 program split by SplitType1, with its three lengths in the stream dictionary.
// The font is flagged symbolic when options name no encoding.
PdfBuilder& PdfBuilder::addType1Font(const std::string& name, const std::filesystem::path& path,
                                     const FontOptions& options) {
    auto& m = *impl_;
    Face face(path);
    std::string ps = face.postscriptName();
    Type1Parts parts = SplitType1(ReadFileBytes(path));
    OH file = m.q.newStream(parts.data);
    OH fdict = file.getDict();
    fdict.replaceKey("/Length1", OH::newInteger(int64_t(parts.len1)));
    fdict.replaceKey("/Length2", OH::newInteger(int64_t(parts.len2)));
    fdict.replaceKey("/Length3", OH::newInteger(int64_t(parts.len3)));
    OH fd = m.descriptor(face, ps, options.encoding.empty());
    fd.replaceKey("/FontFile", file);
    OH font = OH::newDictionary();
    font.replaceKey("/Type", OH::newName("/Font"));
    font.replaceKey("/Subtype", OH::newName("/Type1"));
    font.replaceKey("/BaseFont", OH::newName("/" + ps));
    font.replaceKey("/FontDescriptor", m.q.makeIndirectObject(fd));
    m.finishSimpleFont(font, options, &face);
    m.addNamed("Font", name, m.q.makeIndirectObject(font));
    return *this;
}

// Only the characters of textForToUnicode get /W entries and, unless options supply one, ToUnicode
// entries. Of the options, only toUnicode is read here.
PdfBuilder& PdfBuilder::addCidTrueTypeFont(const std::string& name,
                                           const std::filesystem::path& ttf,
                                           const std::u32string& textForToUnicode,
                                           const FontOptions& options) {
    auto& m = *impl_;
    Face face(ttf);
    std::string ps = face.postscriptName();
    OH fd = m.descriptor(face, ps, true);
    fd.replaceKey("/FontFile2", m.q.newStream(ReadFileBytes(ttf)));

    // Maps each glyph to the first character that reaches it, since emplace ignores later
    // characters sharing that glyph. Characters without a glyph are skipped.
    std::map<FT_UInt, char32_t> used;
    for (char32_t c : textForToUnicode) {
        FT_UInt g = face.glyphForUnicode(c);
        if (g)
            used.emplace(g, c);
    }
    // Writes /W entries in the form g [w], ordered by glyph id; every other glyph takes /DW 1000.
    OH w = OH::newArray();
    for (const auto& [g, c] : used) {
        w.appendItem(OH::newInteger(g));
        OH one = OH::newArray();
        one.appendItem(OH::newInteger(face.width(g)));
        w.appendItem(one);
    }
    OH cid = OH::newDictionary();
    cid.replaceKey("/Type", OH::newName("/Font"));
    cid.replaceKey("/Subtype", OH::newName("/CIDFontType2"));
    cid.replaceKey("/BaseFont", OH::newName("/" + ps));
    cid.replaceKey("/CIDSystemInfo",
                   OH::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    cid.replaceKey("/FontDescriptor", m.q.makeIndirectObject(fd));
    // With an Identity CIDToGIDMap and Identity-H encoding, each 2-byte code in a shown string is
    // a glyph id, as GlyphIdsHex produces.
    cid.replaceKey("/CIDToGIDMap", OH::newName("/Identity"));
    cid.replaceKey("/DW", OH::newInteger(1000));
    cid.replaceKey("/W", w);

    OH font = OH::newDictionary();
    font.replaceKey("/Type", OH::newName("/Font"));
    font.replaceKey("/Subtype", OH::newName("/Type0"));
    font.replaceKey("/BaseFont", OH::newName("/" + ps));
    font.replaceKey("/Encoding", OH::newName("/Identity-H"));
    OH desc = OH::newArray();
    desc.appendItem(m.q.makeIndirectObject(cid));
    font.replaceKey("/DescendantFonts", desc);
    // A ToUnicode from options wins; otherwise one is built from used. There is none when no
    // character found a glyph.
    if (options.toUnicode) {
        font.replaceKey("/ToUnicode", m.q.newStream(*options.toUnicode));
    } else if (!used.empty()) {
        std::map<uint32_t, std::u32string> map;
        for (const auto& [g, c] : used)
            map[g] = std::u32string(1, c);
        font.replaceKey("/ToUnicode", m.q.newStream(ToUnicodeCMap(map, 2)));
    }
    m.addNamed("Font", name, m.q.makeIndirectObject(font));
    return *this;
}

PdfBuilder& PdfBuilder::addImage(const std::string& name, const ImageSpec& image) {
    auto& m = *impl_;
    OH dict = OH::newDictionary();
    dict.replaceKey("/Type", OH::newName("/XObject"));
    dict.replaceKey("/Subtype", OH::newName("/Image"));
    dict.replaceKey("/Width", OH::newInteger(image.width));
    dict.replaceKey("/Height", OH::newInteger(image.height));
    // An image mask is always 1 bit and gets no colour space.
    if (image.imageMask) {
        dict.replaceKey("/ImageMask", OH::newBool(true));
        dict.replaceKey("/BitsPerComponent", OH::newInteger(1));
    } else {
        dict.replaceKey("/BitsPerComponent", OH::newInteger(image.bitsPerComponent));
        const std::string& cs = image.colorSpace;
        // "DeviceRGB" becomes /DeviceRGB. Text starting with [ or / is parsed as an object, e.g.
        // "[/CalGray << /WhitePoint [1 1 1] >>]".
        dict.replaceKey("/ColorSpace", (!cs.empty() && (cs[0] == '[' || cs[0] == '/'))
                                           ? m.parse(cs)
                                           : OH::newName("/" + cs));
    }
    if (!image.decode.empty())
        dict.replaceKey("/Decode", m.parse(image.decode));
    if (image.interpolate)
        dict.replaceKey("/Interpolate", OH::newBool(true));
    if (image.smask) {
        // The soft mask is written as 8-bit DeviceGray at the image's own width and height, so
        // smask is read as one byte per pixel.
        OH sm = m.q.newStream();
        sm.replaceStreamData(Deflate(*image.smask), OH::newName("/FlateDecode"), OH::newNull());
        OH sd = sm.getDict();
        sd.replaceKey("/Type", OH::newName("/XObject"));
        sd.replaceKey("/Subtype", OH::newName("/Image"));
        sd.replaceKey("/Width", OH::newInteger(image.width));
        sd.replaceKey("/Height", OH::newInteger(image.height));
        sd.replaceKey("/BitsPerComponent", OH::newInteger(8));
        sd.replaceKey("/ColorSpace", OH::newName("/DeviceGray"));
        dict.replaceKey("/SMask", sm);
    }
    OH stream = m.q.newStream();
    // replaceStreamData sets /Filter to match: samples as given (Raw), deflated, or JPEG-encoded.
    switch (image.filter) {
        case ImageFilter::Raw:
            stream.replaceStreamData(image.samples, OH::newNull(), OH::newNull());
            break;
        case ImageFilter::Flate:
            stream.replaceStreamData(Deflate(image.samples), OH::newName("/FlateDecode"),
                                     OH::newNull());
            break;
        case ImageFilter::DCT:
            stream.replaceStreamData(EncodeJpeg(image), OH::newName("/DCTDecode"), OH::newNull());
            break;
    }
    OH sd = stream.getDict();
    // Copied onto the stream after its data is set. dict has no /Filter, so the filter set above
    // stays. Image streams are not in contents, so compressContent never touches them.
    for (const auto& key : dict.getKeys())
        sd.replaceKey(key, dict.getKey(key));
    m.addNamed("XObject", name, stream);
    return *this;
}

// Forms are recorded like page content, so their filter is also chosen at save. /Resources is
// added at save only when resources names some, otherwise the form has none.
PdfBuilder& PdfBuilder::addForm(const std::string& name, const std::string& content, PdfRect bbox,
                                std::optional<std::array<double, 6>> matrix,
                                const std::vector<std::string>& resources) {
    auto& m = *impl_;
    OH stream = m.q.newStream(content);
    m.contents.emplace_back(stream, content);
    OH d = stream.getDict();
    d.replaceKey("/Type", OH::newName("/XObject"));
    d.replaceKey("/Subtype", OH::newName("/Form"));
    d.replaceKey("/BBox", Rect(bbox));
    if (matrix) {
        OH a = OH::newArray();
        for (double v : *matrix)
            a.appendItem(Num(v));
        d.replaceKey("/Matrix", a);
    }
    m.forms.push_back({stream, resources});
    m.addNamed("XObject", name, stream);
    return *this;
}

PdfBuilder& PdfBuilder::addResource(const std::string& category, const std::string& name,
                                    const std::string& objectText) {
    // objectText may be "N 0 R" to register an object made by addObject, as the page helpers below
    // do.
    impl_->addNamed(category, name, impl_->parse(objectText));
    return *this;
}

PdfBuilder& PdfBuilder::addAnnotation(int page, const std::string& dictText) {
    auto& m = *impl_;
    OH p = m.page(page);
    // The parsed dictionary gets /Type and /P forced. It is made indirect and appended to the
    // page's /Annots, which is created when absent.
    OH a = m.parse(dictText);
    if (!a.isDictionary())
        throw std::invalid_argument("annotation must be a dictionary");
    a.replaceKey("/Type", OH::newName("/Annot"));
    a.replaceKey("/P", p);
    OH annots = p.getKey("/Annots");
    if (!annots.isArray()) {
        annots = OH::newArray();
        p.replaceKey("/Annots", annots);
    }
    annots.appendItem(m.q.makeIndirectObject(a));
    return *this;
}

namespace {
std::string RectText(const PdfRect& r) {
    std::ostringstream s;
    // Uses the default stream precision of six significant digits.
    s << "[" << r.llx << " " << r.lly << " " << r.urx << " " << r.ury << "]";
    return s.str();
}
}  // namespace

PdfBuilder& PdfBuilder::addLinkUri(int page, PdfRect rect, const std::string& uri) {
    return addAnnotation(page, "<< /Subtype /Link /Border [0 0 0] /Rect " + RectText(rect) +
                                   " /A << /S /URI /URI " + PdfLiteral(uri) + " >> >>");
}

// The target page is checked before the annotation is added, so a bad target throws with nothing
// added.
PdfBuilder& PdfBuilder::addLinkGoTo(int page, PdfRect rect, int targetPage, double top,
                                    double left) {
    auto& m = *impl_;
    OH target = m.page(targetPage);
    addAnnotation(page, "<< /Subtype /Link /Border [0 0 0] /Rect " + RectText(rect) + " >>");
    OH annot = m.page(page).getKey("/Annots");
    // addAnnotation appends, so the last /Annots entry is the link just made. It gets a /Dest
    // holding the page object itself, which dictionary text could not name.
    OH a = annot.getArrayItem(annot.getArrayNItems() - 1);
    OH dest = OH::newArray();
    dest.appendItem(target);
    dest.appendItem(OH::newName("/XYZ"));
    dest.appendItem(Num(left));
    dest.appendItem(Num(top));
    // The destination is [page /XYZ left top null]; a null zoom keeps the viewer's zoom.
    dest.appendItem(OH::newNull());
    a.replaceKey("/Dest", dest);
    return *this;
}

PdfBuilder& PdfBuilder::addLinkNamed(int page, PdfRect rect, const std::string& destName) {
    // The destination is a string, looked up in the name tree or the catalog's /Dests written by
    // saveToString.
    return addAnnotation(page, "<< /Subtype /Link /Border [0 0 0] /Rect " + RectText(rect) +
                                   " /Dest " + PdfLiteral(destName) + " >>");
}

PdfBuilder& PdfBuilder::addNamedDest(const std::string& name, int page, double top, bool inNameTree,
                                     double left) {
    // Only the page index is checked now. The destination array is built at save.
    impl_->page(page);
    impl_->dests.push_back({name, page, top, left, inNameTree});
    return *this;
}

int PdfBuilder::addBookmark(const std::string& title, int page, double top, int parent) {
    impl_->page(page);
    // A parent must already exist, so parents always come before their children; any negative
    // parent becomes -1 (top level). The returned index serves as a later parent.
    if (parent >= int(impl_->bookmarks.size()))
        throw std::out_of_range("no such bookmark");
    impl_->bookmarks.push_back({title, page, top, parent < 0 ? -1 : parent});
    return int(impl_->bookmarks.size()) - 1;
}

PdfBuilder& PdfBuilder::setInfo(const std::string& key, const std::string& utf8, bool utf16) {
    auto& m = *impl_;
    // The Info dictionary is made on the first call and linked from the trailer.
    if (!m.info.isInitialized() || m.info.isNull()) {
        m.info = m.q.makeIndirectObject(OH::newDictionary());
        m.q.getTrailer().replaceKey("/Info", m.info);
    }
    std::string value;
    // With utf16 the value is written as UTF-16BE with a byte order mark, added when the
    // conversion gave none. Otherwise qpdf chooses the string's encoding.
    if (utf16) {
        value = QUtil::utf8_to_utf16(utf8);
        if (value.compare(0, 2, "\xFE\xFF") != 0)
            value.insert(0, "\xFE\xFF");
        m.info.replaceKey("/" + key, OH::newString(value));
    } else {
        m.info.replaceKey("/" + key, OH::newUnicodeString(utf8));
    }
    return *this;
}

int PdfBuilder::addObject(const std::string& objectText) {
    // Returns the object number; ObjectRef pairs it with generation 0.
    return impl_->q.makeIndirectObject(impl_->parse(objectText)).getObjectID();
}

// data is stored as given and must already be encoded as the dictionary's /Filter says, e.g. ("<<
// /Filter /FlateDecode >>", Deflate(text)). /Length is dropped because the writer computes it.
int PdfBuilder::addStreamObject(const std::string& dictText, const std::string& data) {
    auto& m = *impl_;
    OH dict = m.parse(dictText);
    if (!dict.isDictionary())
        throw std::invalid_argument("stream dictionary expected");
    OH s = m.q.newStream();
    s.replaceStreamData(data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    OH sd = s.getDict();
    for (const auto& key : dict.getKeys())
        if (key != "/Length")
            sd.replaceKey(key, dict.getKey(key));
    return s.getObjectID();
}

PdfBuilder& PdfBuilder::setCatalogEntry(const std::string& key, const std::string& objectText) {
    impl_->q.getRoot().replaceKey("/" + key, impl_->parse(objectText));
    return *this;
}

PdfBuilder& PdfBuilder::setPageEntry(int page, const std::string& key,
                                     const std::string& objectText) {
    impl_->page(page).replaceKey("/" + key, impl_->parse(objectText));
    return *this;
}

PdfBuilder& PdfBuilder::tweak(std::function<void(QPDF&)> fn) {
    // Tweaks run in the order added, after all other assembly, so they see and can change the
    // final objects.
    impl_->tweaks.push_back(std::move(fn));
    return *this;
}

// Assembles everything in a fixed order, because later steps need final page objects and
// resources. A PDF without pages throws logic_error.
std::string PdfBuilder::saveToString(const SaveOptions& options) {
    auto& m = *impl_;
    if (m.pages.empty())
        throw std::logic_error("a PDF needs at least one page");

    for (auto& [stream, content] : m.contents) {
        if (options.compressContent)
            stream.replaceStreamData(Deflate(content), OH::newName("/FlateDecode"), OH::newNull());
        else
            stream.replaceStreamData(content, OH::newNull(), OH::newNull());
    }
    for (size_t i = 0; i < m.pages.size(); ++i) {
        const auto& names = m.pageResourceNames[i];
        // A page with no names keeps the shared dictionary; others get one holding only what they
        // listed.
        m.pages[i].replaceKey("/Resources", names.empty() ? m.shared : m.resourcesFor(names));
    }
    for (auto& f : m.forms) {
        if (!f.names.empty())
            f.stream.getDict().replaceKey("/Resources", m.resourcesFor(f.names));
    }

    // Named destinations.
    OH root = m.q.getRoot();
    // std::map keeps names sorted, as a name tree needs; they go into one leaf node with only
    // /Names. A repeated name keeps its last destination.
    std::map<std::string, OH> tree;
    OH oldDests;
    for (const auto& d : m.dests) {
        OH dest = OH::newArray();
        dest.appendItem(m.page(d.page));
        dest.appendItem(OH::newName("/XYZ"));
        dest.appendItem(Num(d.left));
        dest.appendItem(Num(d.top));
        dest.appendItem(OH::newNull());
        if (d.tree) {
            tree[d.name] = dest;
        } else {
            if (!oldDests.isInitialized())
                oldDests = OH::newDictionary();
            oldDests.replaceKey("/" + d.name, dest);
        }
    }
    if (oldDests.isInitialized())
        root.replaceKey("/Dests", m.q.makeIndirectObject(oldDests));
    if (!tree.empty()) {
        OH names = OH::newArray();
        for (const auto& [n, dest] : tree) {
            names.appendItem(OH::newString(n));
            names.appendItem(dest);
        }
        OH node = OH::newDictionary();
        node.replaceKey("/Names", names);
        // An existing /Names dictionary, for example one set by setCatalogEntry, is kept and only
        // its /Dests is replaced.
        OH namesDict = root.getKey("/Names");
        if (!namesDict.isDictionary()) {
            namesDict = OH::newDictionary();
            root.replaceKey("/Names", namesDict);
        }
        namesDict.replaceKey("/Dests", m.q.makeIndirectObject(node));
    }

    // Example: bookmarks A (top), B (child of A) and C (top) give root children A, C linked by
    // /Prev and /Next, A gets /First = /Last = B and /Count 1, and the root /Count becomes 3.
    if (!m.bookmarks.empty()) {
        std::vector<OH> items;
        for (const auto& b : m.bookmarks) {
            OH item = OH::newDictionary();
            item.replaceKey("/Title", OH::newUnicodeString(b.title));
            OH dest = OH::newArray();
            dest.appendItem(m.page(b.page));
            dest.appendItem(OH::newName("/XYZ"));
            dest.appendItem(OH::newNull());
            // [page /XYZ null top null] keeps the viewer's horizontal position and zoom.
            dest.appendItem(Num(b.top));
            dest.appendItem(OH::newNull());
            item.replaceKey("/Dest", dest);
            items.push_back(m.q.makeIndirectObject(item));
        }
        OH outlines = m.q.makeIndirectObject(OH::newDictionary());
        outlines.replaceKey("/Type", OH::newName("/Outlines"));
        // Siblings keep the order they were added; the map visits parent -1 first.
        std::map<int, std::vector<size_t>> children;  // parent index (-1: root) -> items
        for (size_t i = 0; i < m.bookmarks.size(); ++i)
            children[m.bookmarks[i].parent].push_back(i);
        for (const auto& [parent, kids] : children) {
            OH parentObj = parent < 0 ? outlines : items[size_t(parent)];
            for (size_t k = 0; k < kids.size(); ++k) {
                OH item = items[kids[k]];
                item.replaceKey("/Parent", parentObj);
                if (k > 0)
                    item.replaceKey("/Prev", items[kids[k - 1]]);
                if (k + 1 < kids.size())
                    item.replaceKey("/Next", items[kids[k + 1]]);
            }
            parentObj.replaceKey("/First", items[kids.front()]);
            parentObj.replaceKey("/Last", items[kids.back()]);
            parentObj.replaceKey("/Count", OH::newInteger(int64_t(kids.size())));
        }
        // Every item is open, so the root counts them all.
        outlines.replaceKey("/Count", OH::newInteger(int64_t(items.size())));
        root.replaceKey("/Outlines", outlines);
    }

    for (auto& fn : m.tweaks)
        fn(m.q);

    QPDFWriter w(m.q);
    w.setOutputMemory();
    // Streams are written exactly as the builder set them: nothing is recompressed or decoded, so
    // uncompressed content stays readable.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.setObjectStreamMode(options.objectStreams ? qpdf_o_generate : qpdf_o_disable);
    if (options.linearize)
        w.setLinearization(true);
    if (!options.minimumVersion.empty())
        w.setMinimumPDFVersion(options.minimumVersion);
    const auto& p = options.permissions;
    const char* user = options.userPassword.c_str();
    const char* owner = options.ownerPassword.c_str();
    // No printing gives none; printing with printHighResolution gives full; otherwise low.
    qpdf_r3_print_e print =
        !p.print ? qpdf_r3p_none : (p.printHighResolution ? qpdf_r3p_full : qpdf_r3p_low);
    switch (options.encryption) {
        case Encryption::None:
            // Only the unencrypted case asks for a deterministic ID, so the same build gives the
            // same bytes.
            w.setDeterministicID(true);
            break;
        case Encryption::RC4_40:
            // R2 takes just four permission bits; the others are unused here.
            w.setR2EncryptionParametersInsecure(user, owner, p.print, p.modify, p.extract,
                                                p.annotate);
            break;
        case Encryption::RC4_128:
            w.setR3EncryptionParametersInsecure(user, owner, p.accessibility, p.extract, p.assemble,
                                                p.annotate, p.fillForms, p.modify, print);
            break;
        case Encryption::AES_128:
            // The last argument true picks AES instead of RC4.
            w.setR4EncryptionParametersInsecure(user, owner, p.accessibility, p.extract, p.assemble,
                                                p.annotate, p.fillForms, p.modify, print,
                                                options.encryptMetadata, true);
            break;
        case Encryption::AES_256:
            w.setR6EncryptionParameters(user, owner, p.accessibility, p.extract, p.assemble,
                                        p.annotate, p.fillForms, p.modify, print,
                                        options.encryptMetadata);
            break;
    }
    w.write();
    return BufferToString(w.getBufferSharedPointer());
}

void PdfBuilder::save(const std::filesystem::path& path, const SaveOptions& options) {
    std::string bytes = saveToString(options);
    // Write beside the target and rename, so a failed write never leaves half a file.
    system::AtomicFile file;
    if (!file.Create(path) || !file.Write(bytes) || !file.Commit()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void AddCapitalsType3Font(PdfBuilder& pdf, const std::string& name) {
    // Both glyphs are filled rectangles; d1 gives width 600 for A and 500 for a with their boxes,
    // in units scaled by FontMatrix 0.001.
    const int cap = pdf.addStreamObject("<< >>", "600 0 0 0 500 700 d1 0 0 500 700 re f");
    const int small = pdf.addStreamObject("<< >>", "500 0 0 0 400 450 d1 0 0 400 450 re f");
    std::string widths;
    // Codes 65 to 97 are 33 widths: 600 at A, 500 at a, 0 between.
    for (int c = 65; c <= 97; ++c)
        widths += (c == 65 ? "600 " : c == 97 ? "500 " : "0 ");
    pdf.addResource("Font", name,
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                    "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /A " +
                        std::to_string(cap) + " 0 R /a " + std::to_string(small) +
                        " 0 R >> /Encoding << /Type /Encoding /Differences [65 /A 97 /a] >> "
                        "/FirstChar 65 /LastChar 97 /Widths [" +
                        widths + "] /Resources << >> >>");
}

namespace {

std::string ObjectRef(int n) {
    return std::to_string(n) + " 0 R";
}

// Samples of a width x height RGB picture: a gradient with dark blocks of 64 x 64 pixels.
std::string PictureSamples(int width, int height) {
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks where (x/64 + y/64) is a multiple of 3 are dark: the block at (0, 0) is, the
            // one at (64, 0) is not.
            const bool stripe = (x / 64 + y / 64) % 3 == 0;
            // red follows x from 0 to 255 and green follows y; max(1, …) keeps a 1-pixel side from
            // dividing by zero.
            rgb[i++] = static_cast<char>(stripe ? 20 : x * 255 / std::max(1, width - 1));
            rgb[i++] = static_cast<char>(stripe ? 20 : y * 255 / std::max(1, height - 1));
            rgb[i++] = static_cast<char>(stripe ? 60 : 160);
        }
    }
    return rgb;
}

// extra lands inside the image dictionary, e.g. "/SMask 12 0 R".
int AddPictureObject(PdfBuilder& pdf, int width, int height, const std::string& extra) {
    return pdf.addStreamObject("<< /Type /XObject /Subtype /Image /Width " +
                                   std::to_string(width) + " /Height " + std::to_string(height) +
                                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                                   "/FlateDecode " + extra + " >>",
                               Deflate(PictureSamples(width, height)));
}

}  // namespace

// Adds two Type 3 fonts whose one glyph each draws text in the other font, so drawing either one
// leads back to itself. Returns the new page's index.
int AddType3CyclePage(PdfBuilder& pdf) {
    int fonts[2] = {0, 0};
    for (int& font : fonts) {
        const int other = &font == &fonts[0] ? 1 : 0;
        const int proc = pdf.addStreamObject(
            "<< >>", std::string("1000 0 0 0 1000 1000 d1 0 0 400 400 re f BT /") +
                         (other == 1 ? "TB" : "TA") + " 250 Tf 0 500 Td (gggg) Tj ET");
        font = pdf.addObject(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
            "0.001 0 0] /CharProcs << /g " + ObjectRef(proc) +
            " >> /Encoding << /Type /Encoding /Differences [103 /g] >> /FirstChar 103 "
            "/LastChar 103 /Widths [1000] >>");
    }
    const int a = fonts[0], b = fonts[1];
    // Run at save, when both font objects exist; one Resources dictionary naming both is given to
    // each font.
    pdf.tweak([a, b](QPDF& q) {
        const auto resources = QPDFObjectHandle::parse(
            &q, "<< /Font << /TA " + ObjectRef(a) + " /TB " + ObjectRef(b) + " >> >>");
        q.getObjectByID(a, 0).replaceKey("/Resources", resources);
        q.getObjectByID(b, 0).replaceKey("/Resources", resources);
    });
    pdf.addResource("Font", "TA", ObjectRef(a));
    pdf.addResource("Font", "TB", ObjectRef(b));
    return pdf.addPage("BT /TA 40 Tf 72 600 Td (ggg) Tj /TB 30 Tf 0 -100 Td (gg) Tj ET");
}

// Adds a page of `lines` lines of 80 bitmap Type 3 letters plus four lines of coloured path
// glyphs. Returns the page index.
int AddType3TextPage(PdfBuilder& pdf, int lines) {
    // Bitmap glyphs: 26 letters, each a 16 x 20 mask of its own bits.
    std::string procs, differences = "[97";
    for (int g = 0; g < 26; ++g) {
        std::string bits;
        for (int row = 0; row < 20; ++row) {
            const int stem = (g * 5 + row * 3) % 11;
            // Each 16-bit row has a 4-bit run shifted by stem, a full row when row % 6 equals g %
            // 6, and both edge bits. For g = 1, row 0: stem 5 gives 0x0780, plus 0x8001, is
            // 0x8781.
            const unsigned v = (0xF000u >> stem) | (row % 6 == g % 6 ? 0xFFFFu : 0u) | 0x8001u;
            bits += static_cast<char>(v >> 8);
            bits += static_cast<char>(v & 0xFF);
        }
        // Each glyph is an inline 16 × 20 1-bit image mask, 2 bytes per row; cm stretches it over
        // the 16 × 20 glyph box.
        const int proc = pdf.addStreamObject(
            "<< >>", "18 0 0 0 16 20 d1 q 16 0 0 20 0 0 cm BI /IM true /W 16 /H 20 /BPC 1 ID " +
                         bits + " EI Q");
        const std::string name = std::string(1, static_cast<char>('a' + g));
        procs += "/" + name + " " + ObjectRef(proc) + " ";
        differences += " /" + name;
    }
    differences += "]";
    std::string widths;
    for (int g = 0; g < 26; ++g)
        widths += "18 ";
    // FontMatrix 0.05 makes 20 glyph units one text unit, so each advance of 18 is 0.9 of the font
    // size.
    pdf.addResource("Font", "TX",
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 16 20] /FontMatrix [0.05 0 0 "
                    "0.05 0 0] /CharProcs << " + procs + ">> /Encoding << /Type /Encoding "
                    "/Differences " + differences + " >> /FirstChar 97 /LastChar 122 /Widths [" +
                        widths + "] /Resources << >> >>");
    // Coloured path glyphs.
    const int dot = pdf.addStreamObject("<< >>", "600 0 d0 0.8 0.1 0.1 rg 100 0 400 500 re f");
    // The path is filled even-odd, so the inner triangle stays a hole.
    const int ring = pdf.addStreamObject(
        "<< >>", "600 0 d0 0.1 0.3 0.8 rg 50 0 m 550 0 l 300 600 l h 150 50 m 300 450 l 450 50 "
                 "l h f*");
    // The widths run from code 100 to 114: 600 for d and r, 0 for the 13 codes between.
    pdf.addResource("Font", "TY",
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 600] /FontMatrix [0.001 0 "
                    "0 0.001 0 0] /CharProcs << /d " + ObjectRef(dot) + " /r " + ObjectRef(ring) +
                        " >> /Encoding << /Type /Encoding /Differences [100 /d 114 /r] >> "
                        "/FirstChar 100 /LastChar 114 /Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 600] "
                        "/Resources << >> >>");
    std::string content = "0 g\n";
    const int sizes[3] = {8, 10, 12};
    for (int line = 0; line < lines; ++line) {
        std::string text;
        for (int c = 0; c < 80; ++c)
            text += static_cast<char>('a' + (c * 7 + line * 3) % 26);
        const int size = sizes[line % 3];
        // Lines start at y = 760 and step down 12 points. Sizes cycle 8, 10, 12, and letters are
        // 'a' + (7c + 3·line) mod 26, so no parenthesis needs escaping.
        content += "BT /TX " + std::to_string(size) + " Tf 36 " +
                   std::to_string(760 - line * 12) + " Td (" + text + ") Tj ET\n";
    }
    for (int line = 0; line < 4; ++line)
        content += "BT /TY 9 Tf 36 " + std::to_string(30 + line * 10) +
                   " Td (drdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdrdr) Tj ET\n";
    return pdf.addPage(content);
}

// Adds a page with an RGB picture whose /SMask is a separate gray image, which may differ in size
// from the picture. Returns the page index.
int AddSoftMaskedImagePage(PdfBuilder& pdf, int width, int height, int mask_width,
                           int mask_height) {
    // The mask: vertical bands of alpha, and a clear circle.
    std::string alpha(static_cast<std::size_t>(mask_width) * mask_height, '\0');
    std::size_t i = 0;
    for (int y = 0; y < mask_height; ++y) {
        for (int x = 0; x < mask_width; ++x) {
            const double dx = (x - mask_width / 2.0) / mask_width,
                         dy = (y - mask_height / 2.0) / mask_height;
            // Hole: inside a circle of radius 0.2 of the mask's size around its centre.
            const bool hole = dx * dx + dy * dy < 0.04;
            // Elsewhere alpha rises in 8 vertical bands of 24, from 64 to 232: at 3/8 of the width
            // the band is 3, giving 136.
            alpha[i++] = static_cast<char>(hole ? 0 : 64 + (x * 8 / std::max(1, mask_width)) * 24);
        }
    }
    const int mask = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(mask_width) + " /Height " +
            std::to_string(mask_height) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
        Deflate(alpha));
    const int picture = AddPictureObject(pdf, width, height, "/SMask " + ObjectRef(mask));
    pdf.addResource("XObject", "Pic", ObjectRef(picture));
    // The page is first filled green, so the mask's transparency shows against it.
    return pdf.addPage("0 0.5 0 rg 0 0 612 792 re f q 540 0 0 400 36 200 cm /Pic Do Q");
}

int AddLargeImagesPage(PdfBuilder& pdf, int width, int height) {
    pdf.addResource("XObject", "Big1", ObjectRef(AddPictureObject(pdf, width, height, "")));
    pdf.addResource("XObject", "Big2", ObjectRef(AddPictureObject(pdf, width, height, "")));
    // Big2 is placed from x = -1024 with width 1600, so only its right part lands on the page.
    return pdf.addPage("q 540 0 0 340 36 420 cm /Big1 Do Q q 1600 0 0 360 -1024 40 cm /Big2 Do Q");
}

int AddLargeJpegDrawnSmallPage(PdfBuilder& pdf, int side, const std::string& colour_space) {
    // Any colour space other than gray or RGB counts as 4 components; EncodeJpeg throws unless it
    // is one of the three device spaces.
    const int components = colour_space == "DeviceGray" ? 1 : colour_space == "DeviceRGB" ? 3 : 4;
    const auto picture = [&](int n) {
        ImageSpec spec{.width = n, .height = n, .colorSpace = colour_space};
        spec.samples.reserve(static_cast<std::size_t>(n) * n * components);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const bool bar = (x * 10 / n) % 3 == 0 || (y * 7 / n) % 4 == 1;
                const int values[4] = {x * 255 / n, y * 255 / n, bar ? 200 : 30, bar ? 90 : 0};
                for (int c = 0; c < components; ++c)
                    spec.samples += char(components == 3 ? 255 - values[c] : values[c]);
            }
        }
        return EncodeJpeg(spec);
    };
    const auto add = [&](const char* name, int n) {
        const int image = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(n) + " /Height " +
                std::to_string(n) + " /ColorSpace /" + colour_space +
                " /BitsPerComponent 8 /Filter /DCTDecode >>",
            picture(n));
        pdf.addResource("XObject", name, ObjectRef(image));
    };
    add("Large", side);
    add("Small", 40);
    // The side × side JPEG is drawn 100 points square and a 40-pixel one 40 points square on a
    // 200-point page.
    return pdf.addPage("q 100 0 0 100 50 50 cm /Large Do Q q 40 0 0 40 155 155 cm /Small Do Q",
                       {.mediaBox = {0, 0, 200, 200}});
}

int AddTallJpegPage(PdfBuilder& pdf, int jpeg_width, int jpeg_height, int side) {
    ImageSpec tall{.width = jpeg_width, .height = jpeg_height, .colorSpace = "DeviceRGB"};
    tall.samples.reserve(static_cast<std::size_t>(jpeg_width) * jpeg_height * 3);
    for (int y = 0; y < jpeg_height; ++y) {
        for (int x = 0; x < jpeg_width; ++x) {
            tall.samples += {char((x * 4 + y) & 0xFF), char((y / 8) & 0xFF), char(0x60)};
        }
    }
    // The dictionary declares side × side and DeviceCMYK while the JPEG data holds jpeg_width ×
    // jpeg_height RGB samples.
    const int image = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
            std::to_string(side) +
            " /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode >>",
        EncodeJpeg(tall));
    pdf.addResource("XObject", "Tall", ObjectRef(image));
    return pdf.addPage("q 500 0 0 500 56 146 cm /Tall Do Q");
}

SaveOptions Encrypted(Encryption method, std::string user, std::string owner,
                      Permissions permissions) {
    SaveOptions o;
    o.encryption = method;
    o.userPassword = std::move(user);
    o.ownerPassword = std::move(owner);
    o.permissions = permissions;
    return o;
}

std::string ToUnicodeCMap(const std::map<uint32_t, std::u32string>& map, int codeBytes) {
    // codeBytes 1 gives 2-digit codes in a 00–FF code space; any other value gives 4 digits and
    // 0000–FFFF.
    std::string digits = codeBytes == 1 ? "2" : "4";
    std::ostringstream s;
    s << "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
         "1 begincodespacerange\n"
      << (codeBytes == 1 ? "<00> <FF>" : "<0000> <FFFF>") << "\nendcodespacerange\n";
    std::vector<std::pair<uint32_t, std::u32string>> items(map.begin(), map.end());
    // Entries go in bfchar blocks of at most 100, in code order: 250 entries make blocks of 100,
    // 100 and 50.
    for (size_t i = 0; i < items.size(); i += 100) {
        size_t n = std::min<size_t>(100, items.size() - i);
        s << n << " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k)
            s << "<" << Hex(items[k].first, codeBytes * 2) << "> <" << Utf16Hex(items[k].second)
              << ">\n";
        s << "endbfchar\n";
    }
    s << "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s.str();
}

// The CMap declares 3 bfchar entries but has a non-hex destination and one entry without a
// destination. It has no endbfchar, and its ranges include one ending past the one-byte code space
// and one ending before it starts.
std::string BrokenToUnicodeCMap() {
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CMapName /Broken-UCS def\n"
           "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
           "3 beginbfchar\n<41> <0058>\n<42> <00Z9>\n<43>\n"
           "2 beginbfrange\n<60> <1FF> <0061>\n<70> <6F> [<0041> <0042>]\n"
           "endbfrange\nendcmap\n";
}

std::string GlyphIdsHex(const std::filesystem::path& ttf, const std::u32string& text) {
    // Returns a hex string of 4 digits per character, 0000 where the font has no glyph. The font
    // is opened on each call.
    Face face(ttf);
    std::string out = "<";
    for (char32_t c : text)
        out += Hex(face.glyphForUnicode(c), 4);
    return out + ">";
}

// Shows `shown` through glyph ids while its ToUnicode maps each glyph to the matching character of
// `meant`, so extracted text reads as `meant`. Pairs stop at the shorter string.
void AddMappedGlyphsPage(PdfBuilder& pdf, const std::filesystem::path& ttf,
                         const std::u32string& shown, const std::u32string& meant) {
    std::map<uint32_t, std::u32string> map;
    for (size_t i = 0; i < shown.size() && i < meant.size(); ++i) {
        const std::string hex = GlyphIdsHex(ttf, shown.substr(i, 1));
        // The glyph id is read back from the four hex digits; when one glyph repeats, the later
        // meaning wins.
        map[uint32_t(std::stoul(hex.substr(1, 4), nullptr, 16))] = meant.substr(i, 1);
    }
    pdf.addCidTrueTypeFont("C0", ttf, shown, {.toUnicode = ToUnicodeCMap(map, 2)});
    pdf.addPage("BT /C0 14 Tf 72 700 Td " + GlyphIdsHex(ttf, shown) + " Tj ET");
}

// Copies the PDF with every in-use entry of its last classic xref table pointing 7 bytes past its
// object: "0000000015 00000 n" becomes "0000000022 00000 n". Free entries are kept. A file with no
// "\nxref" throws.
std::string ShiftXrefOffsets(const std::string& pdf) {
    size_t xref = pdf.rfind("\nxref");
    if (xref == std::string::npos)
        throw std::invalid_argument("no classic xref table");
    std::string out = pdf;
    // Entries are exactly "oooooooooo ggggg n\r\n" or "... n \n" (20 bytes).
    static const std::regex entry(R"((\d{10}) (\d{5}) n)");
    // Only the part before "trailer" is scanned, or the rest of the file when there is none.
    size_t end = out.find("trailer", xref);
    if (end == std::string::npos)
        end = out.size();
    for (size_t pos = xref; pos + 18 <= end; ++pos) {
        if (out[pos] != '\n' && out[pos] != '\r')
            continue;
        // An entry is 18 characters after a line break: 10-digit offset, space, 5-digit
        // generation, space, n.
        std::string candidate = out.substr(pos + 1, 18);
        if (!std::regex_match(candidate, entry))
            continue;
        long long offset = std::stoll(candidate.substr(0, 10)) + 7;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010lld", offset);
        out.replace(pos + 1, 10, buf);
    }
    return out;
}

// Escapes parentheses and backslash with a backslash and writes bytes below 32 or from 127 up as
// 3-digit octal: "a(b" gives (a\(b), byte 0xE9 gives \351 and a newline \012.
std::string PdfLiteral(const std::string& bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + ")";
}

std::filesystem::path LiberationFont(const std::string& style) {
    // Builds a fixed system path without checking that it exists; Face throws when it cannot be
    // opened.
    return "/usr/share/fonts/truetype/liberation2/Liberation" + style + ".ttf";
}

std::filesystem::path UrwType1Font(const std::string& name) {
    // Same for the URW base-35 Type 1 fonts, named as StandardUrwFace returns them.
    return "/usr/share/fonts/type1/urw-base35/" + name + ".t1";
}

}  // namespace orvel::test
