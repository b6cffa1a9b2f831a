// The Word document file: writer lifecycle, File Information Block, fixed templates and the
// order in which the streams are completed when the document is closed.
#include "writers/doc_writer.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/storage/text_encoding.h"
#include "writers/doc_drawing.h"
#include "writers/doc_sprm.h"

namespace orvel::writers {

using namespace doc;

namespace {

constexpr size_t kFibBlockSize = 1024;
constexpr size_t kFibSize = 898;

// Style sheet: "Normal" (style 0) and "Default Paragraph Font" (style 10) among 15 slots.
constexpr uint8_t kStylesheet[158] = {
    0x12, 0x00, 0x0f, 0x00, 0x0a, 0x00, 0x01, 0x00, 0x5b, 0x00, 0x0f, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x40, 0xf1, 0xff, 0x02, 0x00, 0x30, 0x00, 0x0c, 0x14,
    0x06, 0x00, 0x4e, 0x00, 0x6f, 0x00, 0x72, 0x00, 0x6d, 0x00, 0x61, 0x00, 0x6c, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x5f, 0x48, 0x01, 0x04, 0x6d, 0x48, 0x09, 0x04, 0x73, 0x48,
    0x09, 0x04, 0x74, 0x48, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x41, 0x40, 0xf2, 0xff, 0xa1, 0x00,
    0x3c, 0x00, 0x0c, 0x0d, 0x16, 0x00, 0x44, 0x00, 0x65, 0x00, 0x66, 0x00, 0x61, 0x00, 0x75, 0x00,
    0x6c, 0x00, 0x74, 0x00, 0x20, 0x00, 0x50, 0x00, 0x61, 0x00, 0x72, 0x00, 0x61, 0x00, 0x67, 0x00,
    0x72, 0x00, 0x61, 0x00, 0x70, 0x00, 0x68, 0x00, 0x20, 0x00, 0x46, 0x00, 0x6f, 0x00, 0x6e, 0x00,
    0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

struct DopPatch {
    size_t offset;
    std::initializer_list<uint8_t> bytes;
};

std::vector<uint8_t> BuildDop() {
    std::vector<uint8_t> dop(500, 0);
    const DopPatch patches[] = {
        {0x000,
         {0x22, 0x00, 0x04, 0x00, 0x00, 0x08, 0x88, 0x18, 0x00, 0xf0, 0xd0, 0x02, 0x00, 0x00, 0x68,
          0x01}},
        {0x014, {0x1b, 0x64, 0xe8, 0x86, 0x1b, 0x64, 0xe8, 0x86}},
        {0x020, {0x02}},
        {0x02A,
         {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00,
          0x01}},
        {0x040, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {0x052, {0x21, 0x03, 0x00, 0xf0, 0x10, 0x00, 0x00, 0x00, 0x03}},
        {0x190, {0xa5, 0x06, 0xc0, 0x07, 0x78, 0x00, 0x78, 0x00, 0x83, 0x00, 0x12}},
        {0x1AA, {0x03, 0x00, 0x00, 0x00, 0x03}},
        {0x1EE, {0x02}},
    };
    for (const auto& p : patches)
        std::copy(p.bytes.begin(), p.bytes.end(), dop.begin() + p.offset);
    return dop;
}

// The property sets declare the ANSI code page when every text fits it, else UTF-16, so
// that titles in other scripts survive.
uint16_t SummaryCodePage(std::initializer_list<const std::optional<std::string>*> texts) {
    for (const auto* t : texts) {
        if (!*t)
            continue;
        const std::string ansi = storage::Utf8ToCodePage(**t, storage::kCodePageWindowsLatin1);
        if (std::count(ansi.begin(), ansi.end(), '?') !=
            std::count((*t)->begin(), (*t)->end(), '?'))
            return storage::kCodePageUtf16;
    }
    return storage::kCodePageWindowsLatin1;
}

}  // namespace

std::vector<uint8_t> DocWriter::CompObjStream() {
    ByteBuffer b;
    for (uint8_t v : {0x01, 0x00, 0xfe, 0xff, 0x03, 0x0a, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff})
        b.U8(v);
    // {00020906-0000-0000-C000-000000000046}
    b.U32(0x00020906);
    b.U16(0);
    b.U16(0);
    for (uint8_t v : {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
        b.U8(v);
    for (std::string_view s : {"Microsoft Word Document", "MSWordDoc", "Word.Document.8"}) {
        b.U32(static_cast<uint32_t>(s.size() + 1));
        b.Bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        b.U8(0);
    }
    b.U32(0x71B239F4);
    b.Zeros(12);
    return b.vector();
}

DocWriter::DocWriter() : drawing_(std::make_unique<Drawing>()) {
    InitFib();
}

DocWriter::~DocWriter() {
    Close();
}

void DocWriter::InitFib() {
    fib_.assign(kFibBlockSize, 0);
    auto u16 = [&](size_t off, uint16_t v) {
        fib_[off] = static_cast<uint8_t>(v);
        fib_[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    u16(0x00, 0xA5EC);
    u16(0x02, 193);
    u16(0x04, 0x0047);
    u16(0x06, 0x0409);
    fib_[0x0B] = 0x12;
    u16(0x0C, 191);
    fib_[0x13] = 0x10;
    SetFib32(0x18, 1024);
    u16(0x20, 14);
    u16(0x22, 0x6A62);
    u16(0x24, 0x6A62);
    u16(0x26, 0xD98E);
    u16(0x28, 0xD98E);
    u16(0x3C, 0x0409);
    u16(0x3E, 22);
    SetFib32(0x44, 0x0001B3EC);
    SetFib32(0x48, 0x0001B3EC);
    SetFib32(0x6C, 0x000FFFFF);
    SetFib32(0x78, 0x000FFFFF);
    SetFib32(0x84, 0x000FFFFF);
    u16(0x98, 93);
}

void DocWriter::SetFib32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        fib_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void DocWriter::SetFcLcb(size_t offset, size_t fc, size_t lcb) {
    SetFib32(offset, static_cast<uint32_t>(fc));
    SetFib32(offset + 4, static_cast<uint32_t>(lcb));
}

void DocWriter::ResetDocument() {
    InitFib();
    wordDocument_.Clear();
    table_.Clear();
    runs_.Clear();
    textBoxText_.Clear();
    textBoxRuns_.Clear();
    papxBins_.clear();
    chpxBins_.clear();
    sections_.clear();
    anchors_.clear();
    mainFields_.clear();
    textBoxFields_.clear();
    bookmarks_.clear();
    bookmarkIndex_.clear();
    bookmarkEnds_.clear();
    textBoxes_.clear();
    fonts_.clear();
    lastFont_ = LastFont{};
    format_ = WRITER_CHAR_FORMAT{};
    fontIndex_ = 0;
    formatSet_ = false;
    charSprms_ = doc::ByteBuffer{};
    pageWidth_ = pageHeight_ = 0;
    EndFrame();
    inTextBox_ = false;
    paragraphGoesOn_ = false;
    openBox_ = TextBoxEntry{};
    tableOpen_ = rowOpen_ = cellOpen_ = false;
    tableX_ = tableY_ = 0;
    rowCount_ = 0;
    rowCells_.clear();
    fieldOpen_ = fieldSeparated_ = false;
    linkTarget_.reset();
    for (auto& s : stories_)
        s.Clear();
    currentStory_ = kMainStory;
    totalCps_ = 0;
    pageCount_ = 0;
    mainEndsInPageBreak_ = false;
    title_.reset();
    subject_.reset();
    keywords_.reset();
    author_.reset();
    creator_.reset();
    created_ = 0;
    // Each document starts with a drawing of its own: shapes, pictures and shape ids of an
    // earlier document are not carried over.
    drawing_ = std::make_unique<Drawing>();
}

bool DocWriter::Open(const std::filesystem::path& path) {
    Close();
    if (path.empty())
        return false;
    // The file is made in a private temporary file beside the target and moved over it only
    // when it was written completely.
    try {
        file_ = storage::CompoundFile::Create(path, &lastError_);
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    if (!file_)
        return false;
    lastError_.clear();
    open_ = true;
    created_ = storage::FileTimeNow();
    // The style sheet opens the table stream.
    SetFcLcb(0x9A, table_.size(), sizeof(kStylesheet));
    SetFcLcb(0xA2, table_.size(), sizeof(kStylesheet));
    table_.Bytes(kStylesheet);
    // Placeholder FIB: the text starts at 1024. The main text follows it as it is written,
    // in a scratch file beside the output (in memory where none can be made there).
    wordDocument_.Bytes(fib_);
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    wordDocument_.SpillTo(folder);
    table_.SpillTo(folder);
    runs_.SpillTo(folder);
    stories_[kMainStory].StreamTo(wordDocument_, runs_);
    textBoxText_.SpillTo(folder);
    textBoxRuns_.SpillTo(folder);
    if (drawing_)
        drawing_->SpillTo(folder);
    stories_[kTextBoxStory].StreamTo(textBoxText_, textBoxRuns_);
    // Default fonts.
    fonts_.clear();
    Ffn times;
    times.ffid = 0x16;
    times.weight = 400;
    times.chs = 204;
    times.panose = {0x02, 0x02, 0x06, 0x03, 0x05, 0x04, 0x05, 0x02, 0x03, 0x04};
    times.fs = {0x00007A87, 0x80000000, 0x00000008, 0, 0x000000FF, 0};
    times.name = u"Times New Roman";
    Ffn symbol;
    symbol.ffid = 0x10;
    symbol.weight = 400;
    symbol.chs = 2;
    symbol.fs = {0, 0x10000000, 0, 0, 0x80000000, 0};
    symbol.name = u"Symbol";
    Ffn arial;
    arial.ffid = 0x26;
    arial.weight = 400;
    arial.chs = 204;
    arial.panose = {0x02, 0x0b, 0x06, 0x04, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04};
    arial.fs = {0x00007A87, 0x80000000, 0x00000008, 0, 0x000000FF, 0};
    arial.name = u"Arial";
    fonts_ = {times, symbol, arial};
    return true;
}

void DocWriter::Close() {
    if (open_) {
        // Nothing escapes from here (the destructor closes too): a document that cannot be
        // completed is reported as not written.
        try {
            Finish();
            lastCloseOk_ = SaveOutput();
        } catch (const std::exception& e) {
            lastCloseOk_ = false;
            lastError_ = e.what();
        }
    }
    open_ = false;
    file_.reset();
    ResetDocument();
}

void DocWriter::SetCreator(std::string_view text) {
    creator_ = std::string(text);
}
void DocWriter::SetKeywords(std::string_view text) {
    keywords_ = std::string(text);
}
void DocWriter::SetAuthor(std::string_view text) {
    author_ = std::string(text);
}
void DocWriter::SetSubject(std::string_view text) {
    subject_ = std::string(text);
}
void DocWriter::SetTitle(std::string_view text) {
    title_ = std::string(text);
}

void DocWriter::Finish() {
    // Whatever the engine left open is closed, so that the document stays well formed even
    // when a conversion was stopped in the middle of a page.
    EndHyperlink();
    if (tableOpen_) {
        // A table row left open is completed, so that no table paragraph lacks its row.
        if (cellOpen_) {
            WRITER_TABLE_CELL cell;
            cell.left = rowCells_.empty() ? 0 : rowCells_.back().right;
            cell.right = cell.left + kTwipsPerInch;
            EndCell(cell);
        }
        EndRow(0, true);
        EndTable();
    }
    if (inTextBox_)
        EndTextBox();
    EndFrame();
    if (stories_[kMainStory].HasOpenSepx())
        EndPage(true);
    // The main text of a Word document ends with a paragraph mark, also when the conversion
    // stopped after a page whose last paragraph went on into its page break.
    if (mainEndsInPageBreak_) {
        currentStory_ = kMainStory;
        AddBoxEndParagraph();
        mainEndsInPageBreak_ = false;
    }

    bool anyText = false;
    for (const auto& s : stories_)
        anyText = anyText || s.Length() > 0;
    if (!anyText) {
        // A document needs a section: a document that never had a page gets the default
        // page (11520 x 15840 twips with the default margins) around its one paragraph mark.
        if (!stories_[kMainStory].HasOpenSepx() && pageCount_ == 0) {
            stories_[kMainStory].NewPapx();
            stories_[kMainStory].SetSection(SectionSprms(11520, 15840, 1417, 1417, 720, 1417));
        }
        EndPage(true);
    }
    WriteStoriesText();
    WriteChpxFkps();
    WritePapxFkps();
    WriteStorySepxs();
    if (drawing_)
        drawing_->WritePictureData(wordDocument_);
    SetFib32(0x40, static_cast<uint32_t>(wordDocument_.size()));  // cbMac

    WritePlcftxbxTxt();
    WritePlcfTxbxBkd();
    WritePlcfFldMom();
    WriteBookmarks();
    WritePlcfSed();
    WriteBinTable(chpxBins_, 0xFA);
    WriteBinTable(papxBins_, 0x102);
    WriteDggInfo();
    WritePlcSpaMom();
    WriteClx();
    WriteSttbfFfn();
    WriteDop();
    WriteSttbfAssoc();
    wordDocument_.OverwriteAt(0, fib_);
    for (const DocStream* stream :
         {&wordDocument_, &table_, &textBoxText_, &runs_.Chpx().Pages(), &runs_.Papx().Pages()}) {
        if (std::string error = stream->Error(); !error.empty())
            throw std::runtime_error(error);
    }
    if (std::string error = textBoxRuns_.Error(); !error.empty())
        throw std::runtime_error(error);
}

void DocWriter::WriteClx() {
    const size_t fc = table_.size();
    table_.U8(2);
    table_.I32(16);
    table_.I32(0);
    table_.I32(totalCps_);
    table_.U16(0x0050);
    table_.I32(kTextStartFc);
    table_.U16(0);
    SetFcLcb(0x1A2, fc, table_.size() - fc);
}

void DocWriter::WriteDop() {
    const size_t fc = table_.size();
    table_.Bytes(BuildDop());
    SetFcLcb(0x192, fc, table_.size() - fc);
}

void DocWriter::WriteSttbfAssoc() {
    const size_t fc = table_.size();
    table_.U16(0xFFFF);
    table_.U16(18);
    table_.U16(0);
    for (int i = 0; i < 18; ++i) {
        const std::optional<std::string>* text = nullptr;
        if (i == 2)
            text = &title_;
        if (i == 3)
            text = &subject_;
        if (i == 4)
            text = &keywords_;
        if (i == 6)
            text = &author_;
        std::u16string wide =
            text && *text ? storage::Utf8ToUtf16Lenient(**text) : std::u16string{};
        // The count is 16 bits.
        if (wide.size() > 0xFFFF)
            wide.resize(0xFFFF);
        table_.U16(static_cast<uint32_t>(wide.size()));
        table_.Utf16(wide);
    }
    SetFcLcb(0x19A, fc, table_.size() - fc);
}

bool DocWriter::SaveOutput() {
    if (!file_)
        return false;
    auto put = [&](std::string_view name, std::span<const uint8_t> bytes) {
        storage::Stream* stream = file_->CreateStream(name);
        if (!stream)
            return false;
        stream->WriteBytes(bytes);
        return true;
    };
    const std::vector<uint8_t> compObj = CompObjStream();
    // A compound file keeps streams under 4096 bytes in its small-block area; Word never
    // stores the main stream there and some readers refuse such a file, so a short document
    // is padded with zeros past its last piece (nothing in the FIB points there).
    constexpr size_t kRegularStreamMinimum = 4096;
    if (wordDocument_.size() < kRegularStreamMinimum)
        wordDocument_.Zeros(kRegularStreamMinimum - wordDocument_.size());
    // The two large streams are read from their scratch files while the file is written.
    auto put_stream = [&](std::string_view name, DocStream& source) {
        storage::Stream* stream = file_->CreateStream(name);
        if (!stream)
            return false;
        stream->SetSource([&source](const auto& write) { return source.WriteTo(write); });
        return true;
    };
    bool ok = put(std::string("\x01"
                              "CompObj"),
                  compObj) &&
              put_stream("1Table", table_) && put_stream("WordDocument", wordDocument_);
    // "Data" holds only paragraph lists too large for their page; it is left out when empty.
    const ByteBuffer& data = runs_.Papx().Data();
    if (ok && !data.empty())
        ok = put("Data", data.span());

    const uint16_t codePage =
        SummaryCodePage({&title_, &subject_, &author_, &keywords_, &creator_});
    storage::PropertySet* si =
        file_->CreatePropertySet(storage::kFmtIdSummaryInformation, codePage);
    storage::PropertySet* dsi =
        file_->CreatePropertySet(storage::kFmtIdDocSummaryInformation, codePage);
    if (!si || !dsi)
        ok = false;
    if (ok) {
        auto text = [](const std::optional<std::string>& t) {
            return t ? std::optional<std::string_view>(*t) : std::nullopt;
        };
        namespace s = storage::summary;
        si->SetString(s::kTitle, text(title_));
        si->SetString(s::kSubject, text(subject_));
        si->SetString(s::kAuthor, text(author_));
        si->SetString(s::kKeywords, text(keywords_));
        si->SetString(s::kComments, "");
        si->SetString(s::kTemplate, "");
        si->SetString(s::kLastAuthor, "");
        si->SetString(s::kRevisionNumber, "1");
        si->SetString(s::kAppName, text(creator_));
        si->SetFileTime(s::kEditTime, 0);
        si->SetFileTime(s::kCreated, created_);
        si->SetFileTime(s::kLastSaved, created_);
        si->SetInt(s::kPageCount, pageCount_);
        si->SetInt(s::kWordCount, 0);
        si->SetInt(s::kCharCount, 0);
        si->SetInt(s::kSecurity, 0);
        dsi->SetString(storage::docsummary::kCompany, "");
        dsi->SetInt(storage::docsummary::kLineCount, 0);
        dsi->SetInt(storage::docsummary::kParagraphCount, 0);
    }
    if (!ok) {
        lastError_ = "the document's streams could not be made";
        return false;
    }
    if (file_->Commit(&lastError_))
        return true;
    for (const DocStream* stream : {&wordDocument_, &table_}) {
        if (std::string error = stream->Error(); !error.empty())
            lastError_ = error;
    }
    return false;
}

}  // namespace orvel::writers
