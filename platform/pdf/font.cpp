/*
 * Builds a Font from a PDF font dictionary and answers per-code questions about it. Font::FromCos
 * runs the Read steps in a fixed order: descriptor, then embedded program, then either the CMap
 * and CID widths (Type0) or the encoding and one-byte widths (other subtypes), then a Type3
 * matrix, and last the ToUnicode map. Each step reads fields the earlier ones filled. After
 * construction the font is only queried through const methods: Decode cuts shown bytes into codes,
 * and Cid, Width, Vertical and Unicode look those codes up in the tables built here. FontCache
 * reads each dictionary once per document, and SharedCMapLibrary keeps one CMap library per folder
 * for the whole process.
 */
#include "platform/pdf/font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/pdf/encoding.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/standard14.h"

namespace orvel::pdf {

namespace {

int RoundWidth(double w) {
    if (!std::isfinite(w))
        return 0;
    return static_cast<int>(std::lround(std::clamp(w, -1e6, 1e6)));
}

// Uses `fallback` only when the object is not a number; a number that is not finite still gives 0
// through RoundWidth.
int IntOf(const CosObject& o, int fallback = 0) {
    auto v = o.asNumber();
    return v ? RoundWidth(*v) : fallback;
}

// Writes each UTF-16 unit as two bytes, high byte first. Surrogate pairs are already two units, so
// they need no special case: U+0041 gives 00 41.
std::string BEOf(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}

// Encodes one code point as UTF-16. For U+1F600: 0x1F600 - 0x10000 = 0xF600; 0xD800 + (0xF600 >>
// 10) = 0xD83D; 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// "uniXXXX" (one or more groups of four) and "uXXXX" to "uXXXXXX" glyph names.
std::u16string UnicodeOfGlyphName(std::string_view name) {
    // Accepts only the digits and uppercase A–F, so any lowercase hex digit rejects the whole
    // name.
    auto hex = [](std::string_view s, uint32_t* out) {
        uint32_t v = 0;
        for (char c : s) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        *out = v;
        return true;
    };
    // A suffix after the first dot is dropped, so "uni0041.sc" is read as "uni0041".
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    std::u16string out;
    // Each group of four hex digits becomes one UTF-16 unit: "uni00410042" gives "AB". A group in
    // the surrogate range rejects the whole name and gives empty text.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        for (std::size_t i = 3; i < name.size(); i += 4) {
            uint32_t v = 0;
            if (!hex(name.substr(i, 4), &v) || (v >= 0xD800 && v <= 0xDFFF))
                return {};
            out.push_back(static_cast<char16_t>(v));
        }
        return out;
    }
    // One code point of 4 to 6 hex digits after the 'u'. "u1F600" becomes a surrogate pair, and
    // values above 0x10FFFF give empty text.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        uint32_t v = 0;
        if (!hex(name.substr(1), &v) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return {};
        AppendCodePoint(out, v);
    }
    return out;
}

FontSubtype SubtypeOf(const std::string& name) {
    if (name == "Type1")
        return FontSubtype::kType1;
    if (name == "MMType1")
        return FontSubtype::kMMType1;
    if (name == "TrueType")
        return FontSubtype::kTrueType;
    if (name == "Type3")
        return FontSubtype::kType3;
    if (name == "Type0")
        return FontSubtype::kType0;
    return FontSubtype::kUnknown;
}

}  // namespace

// Gives one CMapLibrary per folder for the life of the process. An empty folder is keyed as the
// default folder, so it shares the entry of a caller that names that folder. The mutex guards only
// the map. The returned reference stays valid because each library is held by a unique_ptr that
// the map never frees.
CMapLibrary& SharedCMapLibrary(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::unique_ptr<CMapLibrary>> libraries;
    std::filesystem::path key = folder.empty() ? CMapLibrary::DefaultFolder() : folder;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty slot on first use, and the slot is filled just below while the
    // lock is still held.
    auto& slot = libraries[key];
    if (!slot)
        slot = std::make_unique<CMapLibrary>(std::vector<std::filesystem::path>{key});
    return *slot;
}

// The order of the Read calls below matters. ReadProgram needs descriptor_. ReadEncoding needs
// program_kind_ and the flags. ReadWidths needs the glyph names and MissingWidth. Any other damage
// in the dictionary leaves defaults rather than throwing.
std::unique_ptr<Font> Font::FromCos(const CosObject& dict, const FontResources& res) {
    if (!dict.isDictionary())
        throw Error(ErrorCode::kBadObject, "font is not a dictionary");
    std::unique_ptr<Font> font(new Font());
    font->dict_ = dict;
    font->subtype_name_ = dict.get("Subtype").nameValue();
    font->subtype_ = SubtypeOf(font->subtype_name_);
    font->base_name_ = dict.get("BaseFont").nameValue();
    // A Type3 font is named by /Name instead of /BaseFont.
    if (font->subtype_ == FontSubtype::kType3)
        font->base_name_ = dict.get("Name").nameValue();
    if (font->subtype_ == FontSubtype::kType0) {
        CosObject descendants = dict.get("DescendantFonts");
        // The first element of /DescendantFonts is used; a bare dictionary in place of the array
        // is accepted as well.
        CosObject first = descendants.isArray() ? descendants.at(0) : descendants;
        if (first.isDictionary())
            font->descendant_ = first;
    }

    // Resources: the caller's, else this thread's instance folders, else
    // where Debian installs them.
    Instance* instance = Instance::Current();
    CMapLibrary* cmaps = res.cmaps;
    if (!cmaps) {
        std::filesystem::path folder;
        if (instance && !instance->cmapFolder().empty())
            folder = instance->cmapFolder();
        cmaps = &SharedCMapLibrary(folder);
    }
    font->standard_folder_ = res.standard_fonts;
    // The instance's font folder is only taken when it holds the expected AFM file; otherwise the
    // folder stays empty and FindStandardFont gets that.
    if (font->standard_folder_.empty() && instance && !instance->fontFolder().empty() &&
        std::filesystem::exists(instance->fontFolder() / "NimbusSans-Regular.afm")) {
        font->standard_folder_ = instance->fontFolder();
    }
    // Type0 and Type3 fonts never stand for a standard-14 font, so standard_ stays null for them.
    if (font->subtype_ != FontSubtype::kType0 && font->subtype_ != FontSubtype::kType3) {
        font->standard_ = FindStandardFont(font->base_name_, font->standard_folder_);
    }

    font->ReadDescriptor();
    font->ReadProgram();
    if (font->subtype_ == FontSubtype::kType0) {
        font->ReadCMap(*cmaps);
        font->ReadCidWidths();
        if (font->descendant_.isDictionary())
            font->ReadCidVertical();
    } else {
        font->ReadEncoding();
        font->ReadWidths();
    }
    // The matrix is used only when all six entries are finite numbers; otherwise the identity set
    // in the header is kept.
    if (font->subtype_ == FontSubtype::kType3) {
        CosObject m = dict.get("FontMatrix");
        if (m.isArray() && m.size() == 6) {
            std::array<double, 6> values{};
            bool ok = true;
            for (int i = 0; i < 6; ++i) {
                auto v = m.at(i).asNumber();
                ok = ok && v && std::isfinite(*v);
                if (ok)
                    values[static_cast<std::size_t>(i)] = *v;
            }
            if (ok)
                font->font_matrix_ = values;
        }
    }
    font->ReadToUnicode(*cmaps);
    return font;
}

// Reads the descendant's descriptor for Type0 fonts. Without a descriptor, a standard font's
// values fill the metrics; then missing_width stays 0, stretch stays empty and from_descriptor
// stays false.
void Font::ReadDescriptor() {
    CosObject owner = subtype_ == FontSubtype::kType0 ? descendant_ : dict_;
    CosObject d = owner.get("FontDescriptor");
    if (!d.isDictionary()) {
        if (standard_) {
            metrics_.flags = standard_->flags();
            metrics_.ascent = standard_->ascent();
            metrics_.descent = standard_->descent();
            for (std::size_t i = 0; i < 4; ++i)
                metrics_.bbox[i] = standard_->bbox()[i];
            metrics_.cap_height = standard_->capHeight();
            metrics_.x_height = standard_->xHeight();
            metrics_.italic_angle = standard_->italicAngle();
            metrics_.weight = standard_->weight();
        }
        return;
    }
    descriptor_ = d;
    metrics_.from_descriptor = true;
    metrics_.flags = static_cast<int>(d.get("Flags").intValue(0));
    metrics_.ascent = IntOf(d.get("Ascent"));
    metrics_.descent = IntOf(d.get("Descent"));
    metrics_.cap_height = IntOf(d.get("CapHeight"));
    metrics_.x_height = IntOf(d.get("XHeight"));
    metrics_.italic_angle = d.get("ItalicAngle").numberValue(0);
    metrics_.weight = IntOf(d.get("FontWeight"));
    metrics_.stretch = d.get("FontStretch").nameValue();
    metrics_.missing_width = IntOf(d.get("MissingWidth"));
    CosObject box = d.get("FontBBox");
    if (box.isArray() && box.size() == 4) {
        for (int i = 0; i < 4; ++i) {
            double v = box.at(i).numberValue(0);
            metrics_.bbox[static_cast<std::size_t>(i)] = std::isfinite(v) ? v : 0;
        }
    }
    // Only strings of at least 12 bytes are read; bytes 2 to 11 become the ten PANOSE values.
    std::string panose = d.get("Style").get("Panose").stringBytes();
    if (panose.size() >= 12) {
        for (std::size_t i = 0; i < 10; ++i)
            metrics_.panose[i] = static_cast<uint8_t>(panose[i + 2]);
    }
}

// Does nothing without a descriptor, so program_ stays null and isEmbedded() is false.
void Font::ReadProgram() {
    if (!descriptor_.isDictionary())
        return;
    // The last of FontFile, FontFile2, FontFile3 present wins.
    const std::pair<const char*, FontProgramKind> keys[] = {
        {"FontFile", FontProgramKind::kType1},
        {"FontFile2", FontProgramKind::kTrueType},
        {"FontFile3", FontProgramKind::kOther},
    };
    for (const auto& [key, kind] : keys) {
        CosObject stream = descriptor_.get(key);
        if (!stream.isStream())
            continue;
        program_ = stream;
        program_kind_ = kind;
        // A FontFile3 subtype other than the three listed keeps kOther.
        if (kind == FontProgramKind::kOther) {
            std::string sub = stream.get("Subtype").nameValue();
            if (sub == "Type1C")
                program_kind_ = FontProgramKind::kCFF;
            if (sub == "CIDFontType0C")
                program_kind_ = FontProgramKind::kCIDCFF;
            if (sub == "OpenType")
                program_kind_ = FontProgramKind::kOpenType;
        }
    }
}

void Font::ReadEncoding() {
    // The built-in encoding: the embedded Type1/CFF program's own, the
    // standard font's, or Standard for a font that says it is not symbolic.
    if (program_kind_ == FontProgramKind::kType1 || program_kind_ == FontProgramKind::kCFF) {
        try {
            std::vector<uint8_t> data = program_.decodedData();
            program_encoding_ = ReadBuiltinEncoding(data);
        } catch (const Error&) {
            // An unreadable program leaves the other sources.
        }
    }
    if (program_encoding_) {
        glyph_names_ = *program_encoding_;
    } else if (standard_ && !isEmbedded()) {
        glyph_names_ = standard_->builtinEncoding();
    } else if (subtype_ != FontSubtype::kType3 &&
               ((metrics_.flags & 32) || (!(metrics_.flags & 4) && !isEmbedded()))) {
        const EncodingTable& standard = EncodingGlyphNames(BaseEncoding::kStandard);
        for (int code = 0; code < 256; ++code) {
            if (standard[code])
                glyph_names_[static_cast<std::size_t>(code)] = standard[code];
        }
    }

    CosObject encoding = dict_.get("Encoding");
    CosObject differences;
    std::string base;
    if (encoding.isName()) {
        base = encoding.nameValue();
    } else if (encoding.isDictionary()) {
        base = encoding.get("BaseEncoding").nameValue();
        differences = encoding.get("Differences");
    }
    encoding_name_ = base;
    // A known base encoding replaces all 256 names, including codes it leaves unnamed (set to
    // empty), so it overrides the built-in one. An unknown name keeps the built-in encoding but is
    // still recorded in encoding_name_.
    if (auto named = BaseEncodingFromName(base)) {
        const EncodingTable& table = EncodingGlyphNames(*named);
        for (int code = 0; code < 256; ++code) {
            glyph_names_[static_cast<std::size_t>(code)] = table[code] ? table[code] : "";
        }
    }
    // An integer sets the next code and each name takes a code and advances it: [32 /space /exclam
    // 65 /A] names 32, 33 and 65. Names before the first integer are ignored. Codes past 255 are
    // skipped but still counted.
    if (differences.isArray()) {
        has_differences_ = true;
        long long code = -1;
        for (const CosObject& item : differences.elements()) {
            if (auto n = item.asInteger()) {
                code = *n;
            } else if (item.isName()) {
                if (code >= 0 && code < 256) {
                    glyph_names_[static_cast<std::size_t>(code)] = item.nameValue();
                }
                if (code >= 0)
                    ++code;
            }
        }
    }
}

// Every code starts at MissingWidth, so codes not covered by /Widths, and entries that are not
// numbers, keep it.
void Font::ReadWidths() {
    for (int& w : widths_)
        w = metrics_.missing_width;
    CosObject widths = dict_.get("Widths");
    if (widths.isArray()) {
        has_widths_ = true;
        // With FirstChar 32 and three widths, codes 32, 33 and 34 are set. Codes outside 0..255
        // are dropped. A /Widths array sets has_widths_ even when it is empty.
        long long first = dict_.get("FirstChar").intValue(0);
        int count = widths.size();
        for (int i = 0; i < count; ++i) {
            long long code = first + i;
            if (code < 0 || code > 255)
                continue;
            widths_[static_cast<std::size_t>(code)] = IntOf(widths.at(i), metrics_.missing_width);
        }
        return;
    }
    // Codes with no glyph name, or with a glyph the standard font lacks, keep MissingWidth.
    if (!standard_)
        return;
    // A standard font without /Widths: its standard metrics, by the glyph
    // each code selects.
    has_widths_ = true;
    for (std::size_t code = 0; code < 256; ++code) {
        const std::string& name = glyph_names_[code];
        if (name.empty())
            continue;
        if (auto w = standard_->Width(name))
            widths_[code] = *w;
    }
}

// Parses /W into single-CID widths (a map) and ranges (cid_runs_). For example, [1 [500 600] 10 20
// 300] gives CID 1 → 500, CID 2 → 600 and CIDs 10–20 → 300. The first malformed entry stops
// parsing and keeps what was read. Together, the two forms store at most kMaxWidthEntries widths.
void Font::ReadCidWidths() {
    if (!descendant_.isDictionary())
        return;
    if (auto dw = descendant_.get("DW").asNumber())
        default_width_ = RoundWidth(*dw);
    CosObject w = descendant_.get("W");
    if (!w.isArray())
        return;
    std::size_t entries = 0;
    int n = w.size();
    for (int i = 0; i < n && entries < kMaxWidthEntries;) {
        auto first = w.at(i).asNumber();
        if (!first || *first < 0 || *first > 0xFFFFFFFFu)
            break;  // damaged: keep what we have
        CosObject next = w.at(i + 1);
        if (next.isArray()) {
            // c [w1 w2 ...]
            uint32_t cid = static_cast<uint32_t>(*first);
            for (const CosObject& width : next.elements()) {
                if (entries++ >= kMaxWidthEntries)
                    break;
                // A CID named twice keeps the later width, since the map entry is overwritten.
                cid_widths_[cid++] = IntOf(width, default_width_);
            }
            i += 2;
        } else {
            // first last w
            auto last = next.asNumber();
            auto width = w.at(i + 2).asNumber();
            if (!last || !width || *last < *first || *last > 0xFFFFFFFFu)
                break;
            cid_runs_.push_back(
                {static_cast<uint32_t>(*first), static_cast<uint32_t>(*last), RoundWidth(*width)});
            ++entries;
            i += 3;
        }
    }
}

// Parses /DW2 and /W2. An entry that is not a number in /DW2 keeps 880 or -1000, and entries that
// are not numbers in /W2 become 0.
void Font::ReadCidVertical() {
    CosObject dw2 = descendant_.get("DW2");
    if (dw2.isArray() && dw2.size() == 2) {
        default_vy_ = IntOf(dw2.at(0), 880);
        default_w1y_ = IntOf(dw2.at(1), -1000);
    }
    CosObject w2 = descendant_.get("W2");
    if (!w2.isArray())
        return;
    int n = w2.size();
    std::size_t entries = 0;
    for (int i = 0; i < n && entries < kMaxWidthEntries;) {
        auto first = w2.at(i).asNumber();
        if (!first || *first < 0 || *first > 0xFFFFFFFFu)
            break;
        CosObject next = w2.at(i + 1);
        if (next.isArray()) {
            // c [w1y vx vy w1y vx vy ...]
            uint32_t cid = static_cast<uint32_t>(*first);
            // Reads triples of w1y, vx and vy; elements left over after the last full triple are
            // ignored. Each single CID is stored as a run from that CID to itself: [5 [-1000 500
            // 880]] gives CID 5 → w1y -1000, vx 500, vy 880.
            for (int k = 0; k + 2 < next.size() && entries < kMaxWidthEntries; k += 3) {
                cid_vertical_.push_back(
                    {cid, cid, IntOf(next.at(k)), IntOf(next.at(k + 1)), IntOf(next.at(k + 2))});
                ++cid;
                ++entries;
            }
            i += 2;
        } else {
            // first last w1y vx vy
            auto last = next.asNumber();
            // The range form needs all five elements, so an entry cut short ends parsing.
            if (!last || *last < *first || *last > 0xFFFFFFFFu || i + 4 >= n)
                break;
            cid_vertical_.push_back({static_cast<uint32_t>(*first), static_cast<uint32_t>(*last),
                                     IntOf(w2.at(i + 2)), IntOf(w2.at(i + 3)),
                                     IntOf(w2.at(i + 4))});
            ++entries;
            i += 5;
        }
    }
}

// Starts from the /DW2 defaults, with vx set to half the advance width, truncated: a width of 1000
// gives 500 and 999 gives 499. Simple fonts always get these defaults. For Type0, an unmapped code
// is looked up as CID 0, and the search runs from the back so a later /W2 entry wins.
Font::VerticalMetrics Font::Vertical(CharCode code) const {
    VerticalMetrics m;
    m.w1y = default_w1y_;
    m.vy = default_vy_;
    m.vx = Width(code) / 2;
    if (!isMultiByte())
        return m;
    uint32_t cid = Cid(code).value_or(0);
    for (auto it = cid_vertical_.rbegin(); it != cid_vertical_.rend(); ++it) {
        if (cid >= it->first && cid <= it->last) {
            m.w1y = it->w1y;
            m.vx = it->vx;
            m.vy = it->vy;
            break;
        }
    }
    return m;
}

// Reads each dictionary at most once. If FromCos throws, nothing is stored, so a failing
// dictionary is read again on every call.
std::shared_ptr<const Font> FontCache::Get(const CosObject& dict) {
    if (dict.isIndirect()) {
        // Packs the object number above the generation: object 12, generation 0 gives 12 << 16 =
        // 786432.
        long long key = static_cast<long long>(dict.objectNumber()) << 16 | dict.generation();
        if (auto it = indirect_.find(key); it != indirect_.end())
            return it->second;
        std::shared_ptr<const Font> font = Font::FromCos(dict, resources_);
        indirect_.emplace(key, font);
        return font;
    }
    // Direct dictionaries are found by a linear search comparing with ==.
    for (const auto& [object, font] : direct_) {
        if (object == dict)
            return font;
    }
    std::shared_ptr<const Font> font = Font::FromCos(dict, resources_);
    direct_.emplace_back(dict, font);
    return font;
}

// Sets encoding_cmap_ from a predefined name or an embedded stream. A name is recorded even when
// the library cannot find it. A stream over kMaxCMapStream raw bytes, or one that fails to decode
// or parse, leaves encoding_cmap_ null; Decode then cuts two-byte codes and Cid reads them as
// Identity.
void Font::ReadCMap(CMapLibrary& library) {
    CosObject encoding = dict_.get("Encoding");
    if (encoding.isName()) {
        encoding_name_ = encoding.nameValue();
        encoding_cmap_ = library.Find(encoding_name_);
    } else if (encoding.isStream()) {
        try {
            if (encoding.rawLength() <= kMaxCMapStream) {
                std::vector<uint8_t> data = encoding.decodedData();
                std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
                CMapResolver resolver = [&library](std::string_view name) {
                    return library.Find(name);
                };
                auto cmap = CMap::Parse(text, resolver);
                // /UseCMap in the stream's dictionary names its parent.
                CosObject use = encoding.get("UseCMap");
                // When /UseCMap is present, the stream is parsed again with a usecmap operator
                // placed in front, and that second result replaces the first.
                if (use.isName()) {
                    std::string program = "/" + use.nameValue() + " usecmap\n";
                    program.append(text);
                    cmap = CMap::Parse(program, resolver);
                }
                encoding_cmap_ = cmap;
                encoding_name_ = encoding.get("CMapName").nameValue();
                if (encoding_name_.empty())
                    encoding_name_ = cmap->name();
            }
        } catch (const Error&) {
            // An unreadable CMap stream: the codes fall back to two bytes.
        }
    }
    // What the codes stand for without a ToUnicode map.
    const std::string& name = encoding_name_;
    // True for names such as "UniJIS-UCS2-H" or "UniGB-UTF16-V", whose codes are Unicode
    // themselves; false for "Identity-H".
    code_is_unicode_ = name.rfind("Uni", 0) == 0 && (name.find("-UCS2-") != std::string::npos ||
                                                     name.find("-UTF16-") != std::string::npos);
    std::string registry, ordering;
    CosObject info = descendant_.get("CIDSystemInfo");
    // /CIDSystemInfo of the descendant is preferred over the registry and ordering that the CMap
    // carries.
    if (info.isDictionary()) {
        registry = info.get("Registry").stringBytes();
        ordering = info.get("Ordering").stringBytes();
    } else if (encoding_cmap_) {
        registry = encoding_cmap_->registry();
        ordering = encoding_cmap_->ordering();
    }
    // Only these Adobe collections get a CID-to-Unicode map from the library.
    if (registry == "Adobe" && (ordering == "Japan1" || ordering == "GB1" || ordering == "CNS1" ||
                                ordering == "Korea1" || ordering == "KR")) {
        cid_to_unicode_ = library.FindCidToUnicode(registry, ordering);
    }
}

// Keeps the ToUnicode map only when it parses and holds Unicode entries. A stream that is too
// large or unreadable leaves to_unicode_ null.
void Font::ReadToUnicode(CMapLibrary& library) {
    CosObject stream = dict_.get("ToUnicode");
    if (!stream.isStream())
        return;
    try {
        if (stream.rawLength() > kMaxCMapStream)
            return;
        std::vector<uint8_t> data = stream.decodedData();
        // The decoded size is checked as well as the raw length, since decoding can make the data
        // larger than the stored stream.
        if (data.size() > kMaxCMapStream)
            return;
        std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        CMapResolver resolver = [&library](std::string_view name) { return library.Find(name); };
        auto cmap = CMap::Parse(text, resolver);
        if (cmap->hasUnicode())
            to_unicode_ = std::move(cmap);
    } catch (const Error&) {
        // A ToUnicode stream that cannot be decoded is skipped.
    }
}

// Converts the six entries one by one; fonts other than Type3 give the identity.
FixedMatrix Font::fixedFontMatrix() const {
    const auto& m = font_matrix_;
    return FixedMatrix{FixedFromDouble(m[0]), FixedFromDouble(m[1]), FixedFromDouble(m[2]),
                       FixedFromDouble(m[3]), FixedFromDouble(m[4]), FixedFromDouble(m[5])};
}

// Reads up to four bytes big-endian and ignores any beyond: {0x12, 0x34} gives value 0x1234 with
// length 2. An empty span gives value 0 with length 0.
CharCode Font::CodeOfBytes(std::span<const uint8_t> bytes) {
    CharCode code{0, static_cast<int>(std::min<std::size_t>(bytes.size(), 4))};
    for (int i = 0; i < code.length; ++i)
        code.value = code.value << 8 | bytes[static_cast<std::size_t>(i)];
    return code;
}

std::vector<CharCode> Font::Decode(std::span<const uint8_t> bytes) const {
    if (!isMultiByte()) {
        std::vector<CharCode> codes;
        codes.reserve(bytes.size());
        for (uint8_t b : bytes)
            codes.push_back({b, 1});
        return codes;
    }
    if (encoding_cmap_)
        return encoding_cmap_->Decode(bytes);
    std::vector<CharCode> codes;
    // Without a CMap, bytes are taken in pairs. An odd trailing byte becomes a one-byte code: 01
    // 02 03 gives 0x0102 (length 2) and 0x03 (length 1).
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        codes.push_back(CodeOfBytes(bytes.subspan(i, std::min<std::size_t>(2, bytes.size() - i))));
    }
    return codes;
}

std::optional<uint32_t> Font::Cid(CharCode code) const {
    if (!isMultiByte())
        return std::nullopt;
    if (encoding_cmap_)
        return encoding_cmap_->Cid(code);
    return code.value;  // no usable CMap: read the codes as Identity
}

// A simple-font code of 256 or more has width 0. For Type0 fonts, a single-CID /W entry is checked
// before any run, runs are checked from last to first, and /DW (1000 when absent) is the last
// resort.
int Font::Width(CharCode code) const {
    if (!isMultiByte())
        return code.value < 256 ? widths_[code.value] : 0;
    auto cid = Cid(code);
    if (!cid)
        cid = 0;  // an unmapped code shows CID 0
    if (auto it = cid_widths_.find(*cid); it != cid_widths_.end())
        return it->second;
    // Later runs override earlier ones, as later /W entries do.
    for (auto it = cid_runs_.rbegin(); it != cid_runs_.rend(); ++it) {
        if (*cid >= it->first && *cid <= it->last)
            return it->width;
    }
    return default_width_;
}

// The ToUnicode map's result is final when it gives text or maps the code to nothing on purpose;
// only a code it does not cover falls through.
std::u16string Font::Unicode(CharCode code) const {
    if (to_unicode_) {
        std::u16string text = to_unicode_->Unicode(code);
        if (!text.empty() || to_unicode_->MapsToNothing(code))
            return text;
    }
    return UnicodeBesidesToUnicode(code);
}

std::u16string Font::UnicodeBesidesToUnicode(CharCode code) const {
    if (isMultiByte()) {
        if (code_is_unicode_) {
            std::u16string text;
            // A two-byte code is one UTF-16 unit. A four-byte code is two units, high half first:
            // 0xD83DDE00 gives D83D DE00. Other lengths give empty text.
            if (code.length == 2)
                text.push_back(static_cast<char16_t>(code.value));
            if (code.length == 4) {
                text.push_back(static_cast<char16_t>(code.value >> 16));
                text.push_back(static_cast<char16_t>(code.value & 0xFFFF));
            }
            return text;
        }
        if (cid_to_unicode_) {
            if (auto cid = Cid(code))
                return cid_to_unicode_->Unicode({*cid, 2});
        }
        return {};
    }
    if (code.value < 256)
        return UnicodeOfGlyphName(glyph_names_[code.value]);
    return {};
}

// Combines Unicode with BEOf, so one UTF-16 unit gives two bytes and a surrogate pair gives four.
std::string Font::UnicodeBE(CharCode code) const {
    return BEOf(Unicode(code));
}

}  // namespace orvel::pdf
