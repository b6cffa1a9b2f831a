// The workbook file: storage, record framing, workbook globals, fonts, formats, XFs, the
// shared-string table and the record sequence of each worksheet.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/storage/text_encoding.h"
#include "writers/excel_locale.h"
#include "writers/excel_writer.h"

namespace orvel::writers {

using storage::ByteBuffer;

namespace {

// Empties a container and gives its memory back.
template <class Container>
void FreeAll(Container& c) {
    // Swapping with an empty temporary releases the capacity as well, which clear() would keep;
    // the writer relies on this to shed each sheet's memory once the sheet is written.
    Container().swap(c);
}

// Entry i stands for palette index 8 + i, which is how NearestPaletteIndex numbers its result, and
// DefaultPalette exposes the same 56 entries. Some entries repeat; the nearest-colour search then
// keeps the lower index.
constexpr std::array<std::array<uint8_t, 3>, 56> kPalette = {{
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x80, 0x80, 0x00},
    {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80},
    {0x99, 0x99, 0xFF}, {0x99, 0x33, 0x66}, {0xFF, 0xFF, 0xCC}, {0xCC, 0xFF, 0xFF},
    {0x66, 0x00, 0x66}, {0xFF, 0x80, 0x80}, {0x00, 0x66, 0xCC}, {0xCC, 0xCC, 0xFF},
    {0x00, 0x00, 0x80}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x80}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF},
    {0x00, 0xCC, 0xFF}, {0xCC, 0xFF, 0xFF}, {0xCC, 0xFF, 0xCC}, {0xFF, 0xFF, 0x99},
    {0x99, 0xCC, 0xFF}, {0xFF, 0x99, 0xCC}, {0xCC, 0x99, 0xFF}, {0xFF, 0xCC, 0x99},
    {0x33, 0x66, 0xFF}, {0x33, 0xCC, 0xCC}, {0x99, 0xCC, 0x00}, {0xFF, 0xCC, 0x00},
    {0xFF, 0x99, 0x00}, {0xFF, 0x66, 0x00}, {0x66, 0x66, 0x99}, {0x96, 0x96, 0x96},
    {0x00, 0x33, 0x66}, {0x33, 0x99, 0x66}, {0x00, 0x33, 0x00}, {0x33, 0x33, 0x00},
    {0x99, 0x33, 0x00}, {0x99, 0x33, 0x66}, {0x33, 0x33, 0x99}, {0x33, 0x33, 0x33},
}};

// The Bulgarian lev sign of the currency formats.
constexpr char16_t kLev[] = u"\u043B\u0432";

// memcpy moves the double's bit pattern into an integer without breaking aliasing rules, so the
// value is written as one 64-bit field with no conversion.
void WriteDouble(ByteBuffer& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.WriteU64(bits);
}

// A Unicode string with 16-bit count: 8-bit when allowed and possible, else UTF-16LE.
void WriteUnicodeString(ByteBuffer& out, std::u16string_view text, bool allow8Bit) {
    // The 16-bit character count cannot hold more than 0xFFFF, so longer text is cut before the
    // count is taken.
    text = text.substr(0, 0xFFFF);
    // One character above 0xFF forces the whole string to UTF-16, because the single flag byte
    // covers every character.
    const bool wide =
        !allow8Bit || std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    out.WriteU16(static_cast<uint16_t>(text.size()));
    out.WriteU8(wide ? 1 : 0);
    if (wide) {
        out.WriteUtf16(text);
    } else {
        // Narrow form: every character is known to be at most 0xFF here, so keeping the low byte
        // loses nothing.
        for (char16_t c : text)
            out.WriteU8(static_cast<uint8_t>(c));
    }
}

// The count is one byte, so the text is cut to 255 bytes; the flag byte 0 marks 8-bit characters.
// Used for the BOUNDSHEET sheet names.
void WriteShortString(ByteBuffer& out, std::string_view narrow) {
    narrow = narrow.substr(0, 255);
    out.WriteU8(static_cast<uint8_t>(narrow.size()));
    out.WriteU8(0);
    out.WriteBytes(narrow.data(), narrow.size());
}

std::u16string Join(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (auto p : parts)
        out += p;
    return out;
}

}  // namespace

// --- Model pieces --------------------------------------------------------------------------

void tBiffFONT::SetName(std::string_view faceName) {
    // The cut is in UTF-16 code units because the count byte counts characters of the stored form.
    // For example, "Arial" gives name = {5, 0, 'A', 'r', 'i', 'a', 'l'}.
    std::u16string text = storage::Utf8ToUtf16Lenient(faceName);
    if (text.size() > 255)
        text.resize(255);
    const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    name.clear();
    name.push_back(static_cast<uint8_t>(text.size()));
    name.push_back(wide ? 1 : 0);
    for (char16_t c : text) {
        // In the wide form each character is stored low byte first, which is UTF-16LE.
        name.push_back(static_cast<uint8_t>(c & 0xFF));
        if (wide)
            name.push_back(static_cast<uint8_t>(c >> 8));
    }
}

std::vector<uint8_t> tBiffFONT::RecordData() const {
    ByteBuffer out;
    out.WriteU16(height);
    out.WriteU16(options);
    out.WriteU16(colorIndex);
    out.WriteU16(weight);
    out.WriteU16(escapement);
    out.WriteU8(underline);
    out.WriteU8(family);
    out.WriteU8(charSet);
    out.WriteU8(reserved);
    // An empty name still yields a valid empty short string: a zero count byte and a zero flag
    // byte.
    if (name.empty()) {
        out.WriteU16(0);
    } else {
        out.WriteBytes(name);
    }
    return out.Bytes();
}

bool ExcelWorksheetRichTextString::Append(std::u16string_view text, uint16_t font) {
    // The length is checked before anything changes, so a refused append leaves both the text and
    // the fonts untouched.
    if (text_.size() + text.size() > kMaxLength)
        return false;
    text_ += text;
    // One font entry is added per character, which keeps fonts_.size() equal to text_.size(). Runs
    // and the shared-string key depend on this.
    fonts_.insert(fonts_.end(), text.size(), font);
    return true;
}

bool ExcelWorksheetRichTextString::IsWide() const {
    return std::any_of(text_.begin(), text_.end(), [](char16_t c) { return c > 0xFF; });
}

// Scans the per-character fonts and opens a run at index 0 and at every change. For example, fonts
// {0, 0, 5, 5, 0} give (0,0), (2,5), (4,0). A non-empty string always has at least one run, and
// positions fit 16 bits because the length is capped at 65535.
std::vector<std::pair<uint16_t, uint16_t>> ExcelWorksheetRichTextString::Runs() const {
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (i == 0 || fonts_[i] != fonts_[i - 1])
            runs.emplace_back(static_cast<uint16_t>(i), fonts_[i]);
    }
    return runs;
}

bool ExcelWorksheetRow::AddCell(const ExcelWorksheetCell& cell) {
    // A row holds at most 256 cells, the BIFF8 column count; the caller gets false and must place
    // the text some other way.
    if (Full())
        return false;
    cells.push_back(cell);
    return true;
}

std::array<uint8_t, 18> ExcelClientAnchor::Bytes() const {
    std::array<uint8_t, 18> out{};
    const uint16_t fields[9] = {flags,       leftColumn,  leftOffset, topRow,      topOffset,
                                rightColumn, rightOffset, bottomRow,  bottomOffset};
    // The nine fields go out in declaration order, each as two little-endian bytes, giving the 18
    // bytes of the anchor.
    for (int i = 0; i < 9; ++i) {
        out[2 * i] = static_cast<uint8_t>(fields[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
    }
    return out;
}

// --- Life cycle ----------------------------------------------------------------------------

ExcelWriter::ExcelWriter() = default;

ExcelWriter::~ExcelWriter() {
    // Destroying a writer that is still open writes and commits the file, just as an explicit
    // Close would.
    Close();
}

bool ExcelWriter::Open(const std::filesystem::path& path) {
    // Opening again first finishes the previous file, so two files are never in progress at once.
    Close();
    lastError_.clear();
    drawing_.Reset();
    file_ = storage::CompoundFile::Create(path, &lastError_);
    if (!file_)
        return false;
    stream_ = file_->CreateStream("Workbook");
    // If any of the three streams cannot be made, the compound file is dropped and the document
    // state reset, leaving the writer closed with lastError_ set.
    if (stream_ == nullptr ||
        file_->CreatePropertySet(storage::kFmtIdSummaryInformation) == nullptr ||
        file_->CreatePropertySet(storage::kFmtIdDocSummaryInformation) == nullptr) {
        lastError_ = "cannot create the workbook streams";
        file_.reset();
        stream_ = nullptr;
        ResetDocument();
        return false;
    }
    // A bare file name has no parent path, so the current directory is used for the scratch data.
    workbook_.SpillTo(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    // The stream's bytes come from workbook_ through this callback. The callback captures this
    // writer, so the writer must outlive any use of it by file_; Close resets file_ before the
    // writer goes away.
    stream_->SetSource([this](const auto& write) { return workbook_.WriteTo(write); });
    created_ = storage::FileTimeNow();

    // Seeds the four base fonts: i = 0 regular, 1 bold (weight 700), 2 italic (option 0x0002), 3
    // bold italic. All are 10 pt (200 twentieths). AddFont never searches these positions, so each
    // seed gets its own entry.
    for (int i = 0; i < 4; ++i) {
        tBiffFONT font;
        font.SetName("Arial");
        font.height = 200;
        font.colorIndex = 0x7FFF;
        font.charSet = 204;
        font.weight = (i & 1) ? 700 : 400;
        font.options = (i & 2) ? 0x0002 : 0;
        AddFont(font);
    }
    currentFont_ = 0;
    // The 15 style XFs come first, followed by XF 15, the default cell XF. AddXf does not merge
    // entries until 16 exist, so these stay 16 separate records even where their bytes match.
    const uint16_t styleFonts[15] = {0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t font : styleFonts)
        AddXf(font, 0, 0, true, nullptr);
    AddXf(0, 0, 0, false, nullptr);
    return true;
}

void ExcelWriter::Close() {
    // Closing writes every record, then commits. A failure reported by the scratch stream is
    // preferred over the commit's own message.
    if (file_) {
        WriteWorkbook();
        std::string error;
        if (!file_->Commit(&error))
            lastError_ = workbook_.Error().empty() ? error : workbook_.Error();
    }
    // State is reset even when the commit failed, so Close leaves the writer reusable. On a writer
    // that is already closed it only resets.
    file_.reset();
    stream_ = nullptr;
    ResetDocument();
}

void ExcelWriter::ResetDocument() {
    fonts_.clear();
    xfs_.clear();
    sheets_.clear();
    strings_.clear();
    stringIndex_.clear();
    totalStrings_ = 0;
    currentFont_ = 0;
    title_.clear();
    subject_.clear();
    author_.clear();
    keywords_.clear();
    creator_.clear();
    // The defaults are the same values the page fields start with, so a reused writer behaves like
    // a new one until BeginPage sets the page.
    pageWidth_ = 11520;
    pageHeight_ = 15840;
    marginLeft_ = marginRight_ = marginTop_ = marginBottom_ = 1440;
    paragraph_.reset();
    textBox_.reset();
    inTable_ = false;
    tableX_ = tableY_ = 0;
    cellString_.reset();
    cellAlignment_ = -1;
    pendingIndent_ = 0;
    spaceWidth_ = 0;
    drawing_.Reset();
    workbook_.Clear();
}

// --- Tables --------------------------------------------------------------------------------

uint16_t ExcelWriter::AddFont(const tBiffFONT& font) {
    // The four seeded fonts are never shared; FONT index 4 does not exist in BIFF, so list
    // position k from 4 on is FONT index k + 1.
    for (size_t k = 4; k < fonts_.size(); ++k) {
        // The defaulted == compares every field and the name bytes, so fonts differing in any
        // attribute get separate entries.
        if (fonts_[k] == font)
            return static_cast<uint16_t>(k + 1);
    }
    fonts_.push_back(font);
    return static_cast<uint16_t>(fonts_.size());
}

int ExcelWriter::BorderStyleFromWidth(int32_t width) {
    // Widths map to BIFF border line styles by thresholds. For example, 20 gives 1, 40 gives 2,
    // and 50 or more gives 5.
    if (width < 30)
        return 1;
    if (width < 50)
        return 2;
    return 5;
}

uint16_t ExcelWriter::AddXf(uint16_t font, uint16_t format, int alignment, bool styleXf,
                            const WRITER_TABLE_CELL* cell) {
    tBiffXF xf{};
    // Writes the low 16 bits of v little-endian at byte offset at; wider values such as colors2
    // are split across two calls.
    auto put16 = [&xf](size_t at, uint32_t v) {
        xf[at] = static_cast<uint8_t>(v & 0xFF);
        xf[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    put16(0, font);
    put16(2, format);
    // In the BIFF8 type field, 0xFFF5 sets locked, the style bit and parent 0xFFF for a style XF.
    // 0x0001 is a locked cell XF whose parent is style XF 0.
    put16(4, styleXf ? 0xFFF5 : 0x0001);
    uint8_t align = static_cast<uint8_t>(alignment & 7);
    // Bits 0-2 hold the horizontal alignment. Table cells add wrap (bit 3) and vertical value 1;
    // other XFs get vertical value 2.
    align |= cell ? (1 << 3) | (1 << 4) : (2 << 4);
    xf[6] = align;
    uint8_t used = 0;
    if (styleXf)
        used = format == 0 ? 0xF4 : 0xF8;
    // The first XF ever added gets no used-attribute flags, even though it is a style XF.
    if (xfs_.empty())
        used = 0;
    xf[9] = used;

    uint32_t styles = 0, colors1 = 0, colors2 = 0;
    // The pattern field packs two 7-bit colour indexes; by default they are 64 and 65, outside the
    // 8..63 range that NearestPaletteIndex returns.
    uint32_t pattern = (64u) | (65u << 7);
    // Each border takes a 4-bit style nibble (left, right, top, bottom) and a 7-bit colour index.
    // Left and right colours go in colors1; top and bottom go in the low half of colors2. For
    // example, a left border of width 40 gives styles = 2.
    if (cell) {
        if (cell->hasLeft) {
            styles |= BorderStyleFromWidth(cell->leftWidth);
            colors1 |= NearestPaletteIndex(cell->leftColor);
        }
        if (cell->hasRight) {
            styles |= BorderStyleFromWidth(cell->rightWidth) << 4;
            colors1 |= NearestPaletteIndex(cell->rightColor) << 7;
        }
        if (cell->hasTop) {
            styles |= BorderStyleFromWidth(cell->topWidth) << 8;
            colors2 |= NearestPaletteIndex(cell->topColor);
        }
        if (cell->hasBottom) {
            styles |= BorderStyleFromWidth(cell->bottomWidth) << 12;
            colors2 |= NearestPaletteIndex(cell->bottomColor) << 7;
        }
        // Bit 26 of colors2 sets fill pattern 1. Only the pattern colour is replaced by the
        // shading's palette index; the background index 65 stays.
        if (cell->shading != kNoColor) {
            colors2 |= 1u << 26;
            pattern = (pattern & ~0x7Fu) | NearestPaletteIndex(cell->shading);
        }
    }
    put16(10, styles);
    put16(12, colors1);
    put16(14, colors2 & 0xFFFF);
    put16(16, colors2 >> 16);
    put16(18, pattern);

    // Only XFs added after the 16 seeds are merged: an identical earlier record is reused by a
    // linear search, so equal formatting shares one index.
    if (xfs_.size() >= 16) {
        for (size_t i = 0; i < xfs_.size(); ++i) {
            if (xfs_[i] == xf)
                return static_cast<uint16_t>(i);
        }
    }
    xfs_.push_back(xf);
    return static_cast<uint16_t>(xfs_.size() - 1);
}

int32_t ExcelWriter::AddSharedString(std::unique_ptr<ExcelWorksheetRichTextString> text) {
    // A missing or empty string gets -1 and is not counted, so cells without text write no
    // LABELSST.
    if (!text || text->Empty())
        return -1;
    // Every accepted call is counted, duplicates included, because the SST header carries both
    // this total and the unique count.
    ++totalStrings_;
    // The key is the text, a NUL, then one char16_t per character's font. For example, "ab" with
    // fonts {0, 5} gives "ab\0\0\x05", so the same text in other fonts is a separate entry.
    std::u16string key = text->Text();
    key.push_back(u'\0');
    for (uint16_t f : text->Fonts())
        key.push_back(static_cast<char16_t>(f));
    auto [it, inserted] =
        stringIndex_.try_emplace(std::move(key), static_cast<int32_t>(strings_.size()));
    // On a duplicate the new string is dropped when it goes out of scope, and the earlier entry's
    // index is returned.
    if (inserted)
        strings_.push_back(std::move(text));
    return it->second;
}

std::span<const std::array<uint8_t, 3>> ExcelWriter::DefaultPalette() {
    return kPalette;
}

uint16_t ExcelWriter::NearestPaletteIndex(int32_t color) {
    // Picks the entry with the smallest squared RGB distance. The largest possible sum, 3 × 255²,
    // fits in an int, and strict < keeps the earliest entry on ties.
    const int r = ColorRed(color), g = ColorGreen(color), b = ColorBlue(color);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < kPalette.size(); ++i) {
        const int dr = r - kPalette[i][0], dg = g - kPalette[i][1], db = b - kPalette[i][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    // The table starts at palette index 8, so entry 0 is returned as 8.
    return static_cast<uint16_t>(8 + best);
}

// --- Records -------------------------------------------------------------------------------

uint32_t ExcelWriter::GetStreamPosition() const {
    // Gives the offset where the next record will start, which is what BOUNDSHEET, INDEX, DBCELL
    // and EXTSST record and later patch or refer to.
    return stream_ ? static_cast<uint32_t>(workbook_.size()) : 0;
}

void ExcelWriter::WriteRecord(uint16_t type, std::span<const uint8_t> data) {
    if (!stream_)
        return;
    size_t offset = 0;
    // Data longer than one record is split: the first piece carries the real type, later pieces
    // are CONTINUE records. For example, 10000 bytes become 8224 plus a CONTINUE of 1776. The
    // do-while still writes a bare 4-byte header for empty data, which EOF and similar records
    // need.
    do {
        const size_t piece = std::min(data.size() - offset, biff::kMaxRecordData);
        workbook_.U16(offset == 0 ? type : biff::kContinue);
        workbook_.U16(static_cast<uint16_t>(piece));
        if (piece)
            workbook_.Bytes(data.subspan(offset, piece));
        offset += piece;
    } while (offset < data.size());
}

void ExcelWriter::WriteBof(uint16_t type) {
    ByteBuffer d;
    // 0x0600 marks BIFF8; type is 0x0005 for the workbook globals or 0x0010 for a worksheet. The
    // remaining fields are fixed build and compatibility values.
    d.WriteU16(0x0600);
    d.WriteU16(type);
    d.WriteU16(3515);
    d.WriteU16(1996);
    d.WriteU32(0xC9);
    d.WriteU32(6);
    WriteRecord(biff::kBof, d);
}

void ExcelWriter::WriteFormats() {
    // Replaces the built-in currency formats 5-8 and accounting formats 41-44. In q the lev sign
    // is quoted; in u each "_x" reserves the width of x without printing it, so the 41 and 43
    // forms line up with 42 and 44.
    const std::u16string lev = kLev;
    const std::u16string q = u"\"" + lev + u"\"";  // "лв" with its quotes
    const std::u16string u = u"_\u043B_\u0432";    // padding as wide as "лв"
    const std::pair<uint16_t, std::u16string> formats[] = {
        {5, Join({u"#,##0\\ ", q, u";\\-#,##0\\ ", q})},
        {6, Join({u"#,##0\\ ", q, u";[Red]\\-#,##0\\ ", q})},
        {7, Join({u"#,##0.00\\ ", q, u";\\-#,##0.00\\ ", q})},
        {8, Join({u"#,##0.00\\ ", q, u";[Red]\\-#,##0.00\\ ", q})},
        {42,
         Join({u"_-* #,##0\\ ", q, u"_-;\\-* #,##0\\ ", q, u"_-;_-* \"-\"\\ ", q, u"_-;_-@_-"})},
        {41,
         Join({u"_-* #,##0\\ ", u, u"_-;\\-* #,##0\\ ", u, u"_-;_-* \"-\"\\ ", u, u"_-;_-@_-"})},
        {44, Join({u"_-* #,##0.00\\ ", q, u"_-;\\-* #,##0.00\\ ", q, u"_-;_-* \"-\"??\\ ", q,
                   u"_-;_-@_-"})},
        {43, Join({u"_-* #,##0.00\\ ", u, u"_-;\\-* #,##0.00\\ ", u, u"_-;_-* \"-\"??\\ ", u,
                   u"_-;_-@_-"})},
    };
    for (const auto& [index, text] : formats) {
        ByteBuffer d;
        d.WriteU16(index);
        // 8-bit output is not allowed, so these strings are always stored as UTF-16; the lev
        // characters would force that anyway.
        WriteUnicodeString(d, text, false);
        WriteRecord(biff::kFormat, d);
    }
}

void ExcelWriter::WriteWorkbook() {
    if (!stream_)
        return;
    auto u16 = [this](uint16_t type, uint16_t value) {
        ByteBuffer d;
        d.WriteU16(value);
        WriteRecord(type, d);
    };
    WriteBof(0x0005);
    // 1200 is the UTF-16LE code page, matching the CODEPAGE record written below.
    u16(biff::kInterfaceHdr, 1200);
    u16(biff::kMms, 0);
    WriteRecord(biff::kInterfaceEnd, std::span<const uint8_t>{});
    {
        ByteBuffer d;
        WriteUnicodeString(d, u"Name01", true);
        // WRITEACCESS has a fixed size of 112 bytes, so the user name is padded with spaces.
        while (d.Size() < 112)
            d.WriteU8(0x20);
        WriteRecord(biff::kWriteAccess, d);
    }
    u16(biff::kCodePage, 1200);
    u16(biff::kDsf, 0);
    // TABID carries one id per sheet, numbered from 1, and is left out when there are no sheets.
    if (!sheets_.empty()) {
        ByteBuffer d;
        for (size_t i = 0; i < sheets_.size(); ++i)
            d.WriteU16(static_cast<uint16_t>(i + 1));
        WriteRecord(biff::kTabId, d);
    }
    u16(biff::kFnGroupCount, 14);
    u16(biff::kWindowProtect, 0);
    u16(biff::kProtect, 0);
    u16(biff::kPassword, 0);
    u16(biff::kProt4Rev, 0);
    u16(biff::kProt4RevPass, 0);
    {
        ByteBuffer d;
        for (uint16_t v : {120, 60, 19020, 13170, 0x0038, 0, 0})
            d.WriteU16(v);
        // The selected-tab count is the number of sheets, so all sheets start selected.
        d.WriteU16(static_cast<uint16_t>(sheets_.size()));
        d.WriteU16(600);
        WriteRecord(biff::kWindow1, d);
    }
    u16(biff::kBackup, 0);
    u16(biff::kHideObj, 0);
    u16(biff::kDateMode, 0);
    u16(biff::kPrecision, 1);
    u16(biff::kRefreshAll, 0);
    u16(biff::kBookBool, 0);
    // FONT and XF records go out in list order, so a record's index is its list position. For
    // fonts, BIFF skips index 4, which is why AddFont returns k + 1 from position 4 on.
    for (const tBiffFONT& font : fonts_)
        WriteRecord(biff::kFont, font.RecordData());
    WriteFormats();
    for (const tBiffXF& xf : xfs_)
        WriteRecord(biff::kXf, xf);
    {
        ByteBuffer d;
        // The built-in flag with XF 0, built-in style 0 and outline level 0xFF.
        d.WriteU16(0x8000);
        d.WriteU8(0);
        d.WriteU8(0xFF);
        WriteRecord(biff::kStyle, d);
    }
    u16(biff::kUsesElfs, 1);
    for (size_t i = 0; i < sheets_.size(); ++i) {
        ByteBuffer d;
        // The offset of the sheet's BOF is not known until the sheet is written, so zero is
        // written here and patched at the end. The saved position skips the 4-byte record header.
        d.WriteU32(0);
        d.WriteU16(0);
        WriteShortString(d, "Sheet" + std::to_string(i + 1));
        sheets_[i]->boundSheetFieldPosition = GetStreamPosition() + 4;
        WriteRecord(biff::kBoundSheet, d);
    }
    {
        ByteBuffer d;
        d.WriteU16(1);
        d.WriteU16(ExcelCountryFromText(UserDefaultCountryText()));
        WriteRecord(biff::kCountry, d);
    }
    // The drawing group is only written for a workbook that has drawings.
    const bool hasDrawings = std::any_of(sheets_.begin(), sheets_.end(),
                                         [](const auto& s) { return !s->drawings.empty(); });
    if (hasDrawings) {
        ByteBuffer group;
        drawing_.WriteExcelDrawingGroup(group);
        if (!group.Empty())
            WriteRecord(biff::kMsoDrawingGroup, group);
    }
    // EXTSST must follow WriteSst because it reads the stream positions that WriteSst records for
    // each string.
    WriteSst();
    WriteExtSst();
    WriteRecord(biff::kEof, std::span<const uint8_t>{});
    // The sheets refer to the strings by index from here on.
    FreeAll(strings_);
    FreeAll(stringIndex_);

    // Each sheet is written after the globals' EOF, and its contents are freed at once. This keeps
    // memory bounded by one sheet's records rather than the whole workbook.
    for (auto& sheet : sheets_) {
        WriteWorksheet(*sheet);
        // Only where its BOF record went is needed any more.
        FreeAll(sheet->rows);
        FreeAll(sheet->drawings);
        FreeAll(sheet->merged);
        FreeAll(sheet->dbCellPositions);
    }
    // Now that every BOF position is known, each BOUNDSHEET offset field is overwritten in the
    // workbook stream.
    for (auto& sheet : sheets_) {
        if (sheet->boundSheetFieldPosition != 0 && sheet->bofPosition != 0)
            workbook_.PatchU32(sheet->boundSheetFieldPosition, sheet->bofPosition);
    }
    WritePropertySets();
}

void ExcelWriter::WritePropertySets() {
    // Latin-1 texts keep the Windows Latin-1 code page; others are stored as UTF-8 so that
    // no character is lost.
    uint16_t codePage = storage::kCodePageWindowsLatin1;
    // A single character above 0xFF in any of the five texts switches the whole summary set to
    // UTF-8.
    for (const std::string* text : {&title_, &subject_, &author_, &keywords_, &creator_}) {
        const std::u16string wide = storage::Utf8ToUtf16Lenient(*text);
        if (std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c > 0xFF; }))
            codePage = storage::kCodePageUtf8;
    }
    if (auto* si = file_->CreatePropertySet(storage::kFmtIdSummaryInformation, codePage)) {
        si->SetString(storage::summary::kTitle, title_);
        si->SetString(storage::summary::kSubject, subject_);
        si->SetString(storage::summary::kAuthor, author_);
        si->SetString(storage::summary::kKeywords, keywords_);
        si->SetString(storage::summary::kLastAuthor, "");
        si->SetString(storage::summary::kAppName, creator_);
        // The edit time is zero, and both the creation and last-saved times are the time captured
        // at Open.
        si->SetFileTime(storage::summary::kEditTime, 0);
        si->SetFileTime(storage::summary::kCreated, created_);
        si->SetFileTime(storage::summary::kLastSaved, created_);
        si->SetInt(storage::summary::kSecurity, 0);
    }
    if (auto* dsi = file_->FindPropertySet(storage::kFmtIdDocSummaryInformation)) {
        dsi->SetString(storage::docsummary::kCompany, "");
    }
}

// Strings are kept whole in one record when they fit; a string too long for any record is
// continued by the BIFF8 rule: characters go on in CONTINUE records that begin with their
// own flag byte, runs go on at whole-run boundaries.
void ExcelWriter::WriteSst() {
    ByteBuffer rec;
    // The header holds the total count, duplicates included, followed by the number of unique
    // strings written below.
    rec.WriteU32(totalStrings_);
    rec.WriteU32(static_cast<uint32_t>(strings_.size()));
    bool first = true;
    // The first flush produces the SST record itself and every later one a CONTINUE. rec never
    // exceeds one record's data, so WriteRecord does not split it further.
    auto flush = [&] {
        WriteRecord(first ? biff::kSst : biff::kContinue, rec);
        first = false;
        rec.Clear();
    };
    for (auto& s : strings_) {
        const bool wide = s->IsWide();
        const auto runs = s->Runs();
        const size_t unit = wide ? 2 : 1;
        // The header is a 2-byte count and a flag byte, plus a 2-byte run count when there are
        // runs. Every stored string is non-empty and so has at least one run, making the header 5
        // bytes in practice.
        const size_t headerSize = 3 + (runs.empty() ? 0 : 2);
        const size_t size = headerSize + s->Length() * unit + runs.size() * 4;
        // For example, with rec at 8000 bytes, a 300-byte string is flushed to start a new record.
        // A 10000-byte string starts here instead, since 8000 + 5 + 1 fits, and spills into
        // CONTINUE records.
        if (rec.Size() + size > biff::kMaxRecordData) {
            // A string that fits a record of its own starts one; a longer string starts
            // here when its header and first character still fit.
            if (size <= biff::kMaxRecordData ||
                rec.Size() + headerSize + unit > biff::kMaxRecordData)
                flush();
        }
        // Records the position of the record this string starts in and its offset within that
        // record's data; EXTSST reads both.
        s->streamPosition = GetStreamPosition();
        s->recordOffset = static_cast<uint16_t>(rec.Size());
        rec.WriteU16(static_cast<uint16_t>(s->Length()));
        // 0x01 marks UTF-16 characters and 0x08 marks rich text with a run list.
        rec.WriteU8(static_cast<uint8_t>((wide ? 0x01 : 0) | (runs.empty() ? 0 : 0x08)));
        if (!runs.empty())
            rec.WriteU16(static_cast<uint16_t>(runs.size()));
        const std::u16string& text = s->Text();
        size_t done = 0;
        while (done < text.size()) {
            // Room is counted in whole characters, so a UTF-16 character is never split across
            // records. For example, a wide string with 8223 bytes used has room 0 and flushes.
            size_t room = (biff::kMaxRecordData - rec.Size()) / unit;
            if (room == 0) {
                flush();
                // Each CONTINUE that resumes the characters starts with its own flag byte,
                // repeating the string's width flag.
                rec.WriteU8(wide ? 1 : 0);
                continue;
            }
            const size_t n = std::min(room, text.size() - done);
            for (size_t i = done; i < done + n; ++i) {
                if (wide) {
                    rec.WriteU16(text[i]);
                } else {
                    rec.WriteU8(static_cast<uint8_t>(text[i]));
                }
            }
            done += n;
        }
        // Runs go on in whole 4-byte units, and their CONTINUE records carry no flag byte.
        for (const auto& [position, font] : runs) {
            if (rec.Size() + 4 > biff::kMaxRecordData)
                flush();
            rec.WriteU16(position);
            rec.WriteU16(font);
        }
    }
    // Writes the last partly filled record. The first check also guarantees that an SST record is
    // written even if nothing else was flushed.
    if (!rec.Empty() || first)
        flush();
}

void ExcelWriter::WriteExtSst() {
    const size_t count = strings_.size();
    // A bucket is the number of strings per EXTSST entry: at least 8, and large enough to keep
    // about 128 entries. For example, 1000 strings give 8 per bucket and 125 entries; 20000 give
    // 157 per bucket and 128 entries.
    const uint16_t bucket = static_cast<uint16_t>(std::max<size_t>(8, count / 128 + 1));
    ByteBuffer d;
    d.WriteU16(bucket);
    for (size_t i = 0; i < count; i += bucket) {
        // Each entry points at the first string of its bucket; the trailing zero is the reserved
        // field.
        d.WriteU32(strings_[i]->streamPosition);
        d.WriteU16(strings_[i]->recordOffset);
        d.WriteU16(0);
    }
    WriteRecord(biff::kExtSst, d);
}

// --- Worksheets ----------------------------------------------------------------------------

void ExcelWriter::WriteWorksheet(ExcelWorksheet& sheet) {
    auto u16 = [this](uint16_t type, uint16_t value) {
        ByteBuffer d;
        d.WriteU16(value);
        WriteRecord(type, d);
    };
    auto dbl = [this](uint16_t type, double value) {
        ByteBuffer d;
        WriteDouble(d, value);
        WriteRecord(type, d);
    };
    // Rows past the BIFF8 limit cannot be addressed and are not written.
    const size_t rowCount = std::min<size_t>(sheet.rows.size(), biff::kMaxRows);
    // Rows are written in blocks of 32, each ending in one DBCELL. For example, 70 rows make 3
    // blocks.
    const size_t blocks = (rowCount + 31) / 32;

    sheet.bofPosition = GetStreamPosition();
    WriteBof(0x0010);
    {
        // INDEX data: a reserved field, first row 0, rows past the last, then a DEFCOLWIDTH
        // position at data offset 12 and one DBCELL slot per block from offset 16. Both positions
        // are zero until patched after the sheet is written.
        ByteBuffer d;
        d.WriteU32(0);
        d.WriteU32(0);
        d.WriteU32(static_cast<uint32_t>(rowCount));
        d.WriteU32(0);
        d.WriteZeros(4 * blocks);
        sheet.indexPosition = GetStreamPosition();
        WriteRecord(biff::kIndex, d);
    }
    u16(biff::kCalcMode, 1);
    u16(biff::kCalcCount, 100);
    u16(biff::kRefMode, 1);
    u16(biff::kIteration, 0);
    dbl(biff::kDelta, 0.001);
    u16(biff::kSaveRecalc, 1);
    u16(biff::kPrintHeaders, 0);
    u16(biff::kPrintGridlines, 0);
    u16(biff::kGridSet, 1);
    {
        ByteBuffer d;
        d.WriteZeros(8);
        WriteRecord(biff::kGuts, d);
    }
    {
        // The default height is 300 twips, matching ExcelWorksheetRow's default height.
        ByteBuffer d;
        d.WriteU16(0x0001);
        d.WriteU16(300);
        WriteRecord(biff::kDefaultRowHeight, d);
    }
    u16(biff::kWsBool, 0x04C1);
    WriteRecord(biff::kHeader, std::span<const uint8_t>{});
    WriteRecord(biff::kFooter, std::span<const uint8_t>{});
    u16(biff::kHCenter, 0);
    u16(biff::kVCenter, 0);
    // Margins are kept in twips and written in inches; 1440 twips gives 1.0.
    dbl(biff::kLeftMargin, sheet.marginLeft / 1440.0);
    dbl(biff::kRightMargin, sheet.marginRight / 1440.0);
    dbl(biff::kTopMargin, sheet.marginTop / 1440.0);
    dbl(biff::kBottomMargin, sheet.marginBottom / 1440.0);
    // This position is patched into INDEX once the sheet is done.
    sheet.defColWidthPosition = GetStreamPosition();
    u16(biff::kDefColWidth, 8);
    for (int c = 0; c < biff::kMaxColumns; ++c) {
        const int32_t twips = sheet.columnWidths[c];
        if (twips <= 0)
            continue;
        // 64-bit arithmetic keeps large widths from overflowing before the clamp to 16 bits. For
        // example, the default 1015 twips gives 1015 × 256 / 111 = 2340.
        const int64_t width = std::min<int64_t>(int64_t{twips} * 256 / 111, 65535);
        if (width == 0)
            continue;
        ByteBuffer d;
        // Each COLINFO covers the single column c, with XF 0 and fixed option flags.
        d.WriteU16(static_cast<uint16_t>(c));
        d.WriteU16(static_cast<uint16_t>(c));
        d.WriteU16(static_cast<uint16_t>(width));
        d.WriteU16(0);
        d.WriteU16(0x0002);
        d.WriteU16(0);
        WriteRecord(biff::kColInfo, d);
    }
    {
        // The used area: every row written and as many columns as the widest row has.
        size_t columns = 0;
        // Only the rows actually written count, so rows past the row limit do not widen the area.
        // For example, rows with 3 and 5 cells give 5 columns, and an empty sheet gives zero rows
        // and zero columns.
        for (size_t r = 0; r < rowCount; ++r)
            columns = std::max(columns, sheet.rows[r].cells.size());
        ByteBuffer d;
        d.WriteU32(0);
        d.WriteU32(columns ? static_cast<uint32_t>(rowCount) : 0);
        d.WriteU16(0);
        d.WriteU16(static_cast<uint16_t>(columns));
        d.WriteU16(0);
        WriteRecord(biff::kDimensions, d);
    }
    WriteSheetDrawings(sheet);
    WriteRowBlocks(sheet);
    // MERGEDCELLS takes at most 1026 ranges; more go into further records.
    for (size_t start = 0; start < sheet.merged.size(); start += biff::kMaxMergedPerRecord) {
        const size_t n = std::min(biff::kMaxMergedPerRecord, sheet.merged.size() - start);
        ByteBuffer d;
        d.WriteU16(static_cast<uint16_t>(n));
        for (size_t i = start; i < start + n; ++i) {
            const Ref8& r = sheet.merged[i];
            d.WriteU16(r.firstRow);
            d.WriteU16(r.lastRow);
            d.WriteU16(r.firstColumn);
            d.WriteU16(r.lastColumn);
        }
        WriteRecord(biff::kMergedCells, d);
    }
    {
        ByteBuffer d;
        d.WriteU16(0x0696);
        d.WriteU16(0);
        d.WriteU16(0);
        // After the option flags and the first visible row and column, 64 is the gridline colour
        // index, followed by zero zoom fields.
        d.WriteU32(64);
        d.WriteU16(0);
        d.WriteU16(0);
        d.WriteU32(0);
        WriteRecord(biff::kWindow2, d);
    }
    {
        ByteBuffer d;
        // Pane 3, active cell A1, and one range covering only A1.
        d.WriteU8(3);
        d.WriteU16(0);
        d.WriteU16(0);
        d.WriteU16(0);
        d.WriteU16(1);
        d.WriteU16(0);
        d.WriteU16(0);
        d.WriteU8(0);
        d.WriteU8(0);
        WriteRecord(biff::kSelection, d);
    }
    WriteRecord(biff::kEof, std::span<const uint8_t>{});

    // Complete INDEX in place: DEFCOLWIDTH position and the DBCELL positions.
    workbook_.PatchU32(sheet.indexPosition + 4 + 12, sheet.defColWidthPosition);
    for (size_t i = 0; i < sheet.dbCellPositions.size() && i < blocks; ++i)
        workbook_.PatchU32(sheet.indexPosition + 4 + 16 + 4 * i, sheet.dbCellPositions[i]);
}

void ExcelWriter::WriteRowBlocks(ExcelWorksheet& sheet) {
    const size_t rowCount = std::min<size_t>(sheet.rows.size(), biff::kMaxRows);
    sheet.dbCellPositions.clear();
    // Within each block, every ROW record comes first, then the cells of those rows, then one
    // DBCELL pointing back into the block.
    for (size_t start = 0; start < rowCount; start += 32) {
        const size_t end = std::min(rowCount, start + 32);
        const uint32_t firstRowPosition = GetStreamPosition();
        for (size_t r = start; r < end; ++r) {
            ExcelWorksheetRow& row = sheet.rows[r];
            row.rowPosition = GetStreamPosition();
            ByteBuffer d;
            d.WriteU16(static_cast<uint16_t>(r));
            d.WriteU16(0);
            d.WriteU16(static_cast<uint16_t>(row.cells.size()));
            d.WriteU16(row.height);
            d.WriteU16(0);
            d.WriteU16(0);
            // The ROW data is 16 bytes; with its header it is 20, which the DBCELL offsets below
            // depend on.
            d.WriteU16(0x0040);
            d.WriteU16(0);
            WriteRecord(biff::kRow, d);
        }
        for (size_t r = start; r < end; ++r) {
            ExcelWorksheetRow& row = sheet.rows[r];
            row.firstCellPosition = GetStreamPosition();
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const ExcelWorksheetCell& cell = row.cells[c];
                ByteBuffer d;
                d.WriteU16(static_cast<uint16_t>(r));
                d.WriteU16(static_cast<uint16_t>(c));
                d.WriteU16(cell.xf);
                // A cell with text becomes LABELSST with its 4-byte SST index. A cell with only
                // formatting becomes BLANK so its borders and shading remain. A cell with neither
                // is written as nothing, though it still counts toward the row's column range.
                if (cell.string >= 0) {
                    d.WriteU32(static_cast<uint32_t>(cell.string));
                    WriteRecord(biff::kLabelSst, d);
                } else if (cell.xf != 0) {
                    WriteRecord(biff::kBlank, d);
                }
            }
        }
        const uint32_t dbCell = GetStreamPosition();
        sheet.dbCellPositions.push_back(dbCell);
        ByteBuffer d;
        // Distance from this DBCELL back to the block's first ROW record.
        d.WriteU32(dbCell - firstRowPosition);
        // The first offset counts from the end of the block's first ROW record.
        uint32_t previous = firstRowPosition + 20;
        for (size_t r = start; r < end; ++r) {
            // Each offset is measured from the previous row's first cell. For example, two ROWs at
            // P and P + 20 with row 0's cells starting at P + 40 give a first offset of 20. A row
            // with no written cells shares the next row's position, giving 0.
            d.WriteU16(static_cast<uint16_t>(sheet.rows[r].firstCellPosition - previous));
            previous = sheet.rows[r].firstCellPosition;
        }
        WriteRecord(biff::kDbCell, d);
    }
}

}  // namespace orvel::writers
