// Stories, character/paragraph/section properties, the font table and the packing of the
// property runs into 512-byte formatted disk pages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/storage/text_encoding.h"
#include "writers/doc_sprm.h"
#include "writers/doc_writer.h"

namespace orvel::writers {

using doc::ByteBuffer;
using namespace doc;

namespace {

struct WordColor {
    int index;
    int r, g, b;
};
constexpr WordColor kWordColors[16] = {
    {1, 0, 0, 0},     {2, 0, 0, 255},    {3, 0, 255, 255},    {4, 0, 255, 0},
    {5, 255, 0, 255}, {6, 255, 0, 0},    {7, 255, 255, 0},    {8, 255, 255, 255},
    {9, 0, 0, 128},   {10, 0, 128, 128}, {11, 0, 128, 0},     {12, 128, 0, 128},
    {13, 128, 0, 0},  {14, 128, 128, 0}, {15, 128, 128, 128}, {16, 192, 192, 192},
};

constexpr int kPageSize = 512;
// FFN names hold at most 65 characters and a terminator.
constexpr size_t kMaxFontName = 65;

}  // namespace

int DocWriter::NearestWordColorIndex(int32_t rgb, bool* exact) {
    const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    for (const auto& c : kWordColors) {
        if (c.r == r && c.g == g && c.b == b) {
            if (exact)
                *exact = true;
            return c.index;
        }
    }
    if (exact)
        *exact = false;
    for (const auto& c : kWordColors) {
        if (std::abs(c.r - r) < 64 && std::abs(c.g - g) < 64 && std::abs(c.b - b) < 64)
            return c.index;
    }
    return 0;
}

ByteBuffer DocWriter::CharSprms(const WRITER_CHAR_FORMAT& f, int fontIndex) {
    ByteBuffer b;
    b.reserve(64);  // room for the usual lists without growing
    if (f.bold)
        Sprm8(b, sprmCFBold, 0x81);
    if (f.italic)
        Sprm8(b, sprmCFItalic, 0x81);
    if (f.underline)
        Sprm8(b, sprmCKul, f.underline & 0xFF);
    if (f.strike)
        Sprm8(b, sprmCFStrike, 0x81);
    if (f.shadow)
        Sprm8(b, sprmCFShadow, 0x81);
    if (f.smallCaps)
        Sprm8(b, sprmCFSmallCaps, 0x81);
    if (f.allCaps)
        Sprm8(b, sprmCFCaps, 0x81);
    if (f.spacing)
        SprmTwips(b, sprmCDxaSpace, f.spacing);
    // -1 is "no colour": the text keeps Word's automatic colour.
    const bool hasColor = f.color != -1;
    if (hasColor) {
        if (int ico = NearestWordColorIndex(f.color, nullptr); ico > 0)
            Sprm8(b, sprmCIco, ico);
    }
    // Font sizes run from 1 to 1638 points in the format.
    const bool hasSize = f.size != kCharSizeNotSet;
    const uint32_t size = static_cast<uint32_t>(std::clamp<int32_t>(f.size, 2, 3276));
    if (hasSize)
        Sprm16(b, sprmCHps, size);
    if (f.verticalOffset)
        Sprm16(b, sprmCHpsPos, static_cast<uint32_t>(ClampI16(f.verticalOffset)));
    if (f.subscript)
        Sprm8(b, sprmCIss, 2);
    else if (f.superscript)
        Sprm8(b, sprmCIss, 1);
    if (f.bold)
        Sprm8(b, sprmCFBoldBi, 0x81);
    if (f.italic)
        Sprm8(b, sprmCFItalicBi, 0x81);
    if (hasSize)
        Sprm16(b, sprmCHpsBi, size);
    Sprm16(b, sprmCRgFtc0, static_cast<uint32_t>(fontIndex));
    Sprm16(b, sprmCRgFtc2, static_cast<uint32_t>(fontIndex));
    if (f.scale != 100)
        Sprm16(b, sprmCCharScale, static_cast<uint32_t>(std::clamp<int32_t>(f.scale, 1, 600)));
    if (hasColor)
        Sprm32(b, sprmCCv, static_cast<uint32_t>(f.color) & 0x00FFFFFF);
    return b;
}

ByteBuffer DocWriter::CurrentCharSprms() const {
    return formatSet_ ? charSprms_ : ByteBuffer{};
}

namespace {

// No widow control, no adjusting of the right edge to a grid, no automatic spacing between
// Asian and Latin text or numbers: every paragraph list ends with these.
void AppendNoAutoAdjust(ByteBuffer& b) {
    Sprm8(b, sprmPFWidowControl, 0);
    Sprm8(b, sprmPFAdjustRight, 0);
    Sprm8(b, sprmPFAutoSpaceDE, 0);
    Sprm8(b, sprmPFAutoSpaceDN, 0);
}

// The paragraph list that opens every paragraph, with its line spacing (sprmPDyaLine).
ByteBuffer PlainParagraphSprms(uint32_t lineSpacing) {
    ByteBuffer b;
    Sprm32(b, sprmPDyaLine, lineSpacing);
    Sprm16(b, sprmPDyaAfter, 0);
    AppendNoAutoAdjust(b);
    return b;
}

}  // namespace

const ByteBuffer& DocWriter::DefaultParagraphSprms() {
    static const ByteBuffer list = PlainParagraphSprms(0x000100F0);  // 240, single
    return list;
}

const ByteBuffer& DocWriter::PageEndParagraphSprms() {
    static const ByteBuffer list =
        PlainParagraphSprms(static_cast<uint16_t>(-kPageEndLineHeight));  // exact
    return list;
}

ByteBuffer DocWriter::SectionSprms(int32_t width, int32_t height, int32_t leftMargin,
                                   int32_t topMargin, int32_t rightMargin, int32_t bottomMargin) {
    ByteBuffer b;
    Sprm8(b, sprmSFEndnote, 0);
    bool landscape = false;
    const int32_t paper = FindPaperSize(width, height, landscape);
    if (paper != -1) {
        Sprm16(b, sprmSDmPaperReq, static_cast<uint32_t>(paper));
        if (landscape)
            Sprm8(b, sprmSBOrientation, 2);
    }
    Sprm16(b, sprmSPgnStart, 1);
    SprmTwips(b, sprmSXaPage, width);
    SprmTwips(b, sprmSYaPage, height);
    SprmTwips(b, sprmSDxaLeft, leftMargin);
    SprmTwips(b, sprmSDxaRight, rightMargin);
    SprmTwips(b, sprmSDyaTop, topMargin);
    SprmTwips(b, sprmSDyaBottom, bottomMargin);
    Sprm16(b, sprmSDzaGutter, 0);
    return b;
}

void DocWriter::SetCharFormat(WRITER_CHAR_FORMAT& format) {
    // Text runs of one line mostly share their format.
    if (formatSet_ && format == format_)
        return;
    fontIndex_ = FindOrAddFont(format);
    format_ = format;
    formatSet_ = true;
    charSprms_ = CharSprms(format_, fontIndex_);
}

int DocWriter::FindOrAddFont(WRITER_CHAR_FORMAT& format) {
    // A face is looked up by its name alone, and the table only grows: a face found once
    // keeps its index.
    if (lastFont_.index >= 0 && format.faceName == lastFont_.given) {
        format.faceName = lastFont_.entered;
        return lastFont_.index;
    }
    lastFont_.given = format.faceName;
    lastFont_.index = EnterFont(format);
    lastFont_.entered = format.faceName;
    return lastFont_.index;
}

int DocWriter::EnterFont(WRITER_CHAR_FORMAT& format) {
    Ffn ffn;
    ffn.panose = format.panose;
    ffn.fs = format.fontSignature;
    ffn.fs[4] &= 0x3FFFFFFF;
    ffn.fs[5] = 0;
    const uint8_t prq = format.fixedPitch ? 1 : 0;
    uint8_t family = 0;
    std::string face = format.faceName;
    if (face == "Times New Roman") {
        family = 1;
    } else if (face == "Arial") {
        family = 2;
    } else if (face == "Webdings" || face.starts_with("Wingdings")) {
        family = 2;
        ffn.fs[0] = 3;
        ffn.weight = 400;
        face.insert(face.begin(), ' ');
        format.faceName = face;
    }
    ffn.ffid = static_cast<uint8_t>(prq | (family << 4));
    ffn.name = storage::Utf8ToUtf16Lenient(face);
    if (ffn.name.size() > kMaxFontName)
        ffn.name.resize(kMaxFontName);
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i].name == ffn.name)
            return static_cast<int>(i);
    }
    fonts_.push_back(std::move(ffn));
    return static_cast<int>(fonts_.size() - 1);
}

void DocWriter::WriteText(std::u16string_view view) {
    if (!open_ || view.empty())
        return;
    AddHyperlinkField(formatSet_ ? std::string_view(format_.hyperlink) : std::string_view{});
    DocWriterText& story = Story();
    static const ByteBuffer kNoFormat;
    const ByteBuffer& sprms = formatSet_ ? charSprms_ : kNoFormat;
    const int32_t start = story.Length();
    story.Append(view, true);
    if (!linkTarget_) {
        story.AddChpx(start, story.Length(), sprms);
        return;
    }
    // A link shows its text as the PDF draws it: readers give the result of a link field
    // their link style (blue, underlined) unless the run says its own underline and
    // colour, so text that is neither underlined nor coloured says so.
    ByteBuffer linked = sprms;
    if (!formatSet_ || !format_.underline)
        Sprm8(linked, sprmCKul, 0);
    if (!formatSet_ || format_.color == -1)
        Sprm8(linked, sprmCIco, 0);
    story.AddChpx(start, story.Length(), linked);
}

bool DocWriter::BeginParagraph(const WRITER_PARA_FORMAT& para) {
    if (!open_)
        return false;
    const WRITER_PARA_FORMAT* p = &para;
    static constexpr int32_t kAngles[3] = {0, 90, 270};
    if (p->direction < 0 || p->direction > 2)
        return false;
    if (!IsInPageArea(p->left, p->top, p->right, p->bottom, kAngles[p->direction]))
        return false;
    // The text of a paragraph that went on continues here.
    if (!inTextBox_) {
        paragraphGoesOn_ = false;
        paragraphTop_ = p->top;
    }
    DocRun* papx = Story().OpenPapx();
    if (!papx)
        return true;
    ByteBuffer& b = papx->sprms;
    // A paragraph inside a table cell belongs to the cell.
    const bool inCell = tableOpen_ && cellOpen_;
    auto inTable = [&] {
        if (tableOpen_ && !papx->flag) {
            Sprm8(b, sprmPFInTable, 1);
            papx->flag = true;
        }
    };
    // The paragraphs of an open frame flow, and so do those of a text box, which opens a
    // frame of its own; every other paragraph is placed on the page.
    if (!frameOpen_) {
        if (inCell) {
            inTable();
        } else {
            Sprm32(b, sprmPDyaLine, 0x000100F0);
            Sprm16(b, sprmPDyaAfter, 0);
            SprmTwips(b, sprmPDxaAbs, p->left < 0 ? 1 : p->left + 1);
            SprmTwips(b, sprmPDyaAbs, p->top < 0 ? 1 : p->top + 1);
            Sprm8(b, sprmPPc, 0x90);
            Sprm16(b, sprmPDxaFromText, 144);
        }
        AppendNoAutoAdjust(b);
        return true;
    }
    if (!frameFirstSeen_) {
        frameRef_ = frameTop_;
        frameFirstSeen_ = true;
    } else {
        frameRef_ = p->top;
    }
    const bool hasJc = p->alignment >= 0 && p->alignment <= 3;
    // A negative right indent lets the line run into the right margin, never past the page's
    // edge.
    const int32_t right = inCell ? std::max(0, ClampTwips(p->rightIndent))
                                 : std::max(ClampTwips(p->rightIndent), -rightMargin_);
    const int32_t left = ClampTwips(p->leftIndent);
    const int32_t first = ClampTwips(p->firstIndent);
    if (hasJc)
        Sprm8(b, sprmPJc80, static_cast<uint32_t>(p->alignment));
    if (right != 0)
        Sprm16(b, sprmPDxaRight80, static_cast<uint32_t>(right));
    if (left > 0)
        Sprm16(b, sprmPDxaLeft80, static_cast<uint32_t>(left));
    if (first != 0)
        Sprm16(b, sprmPDxaLeft180, static_cast<uint32_t>(first));
    if (p->lineSpacing != 0) {
        b.U16(sprmPDyaLine);
        b.U16(static_cast<uint32_t>(-ClampTwips(p->lineSpacing)));
        b.U16(0);
    }
    if (p->spaceBefore > 0)
        SprmTwips(b, sprmPDyaBefore, p->spaceBefore);
    if (p->spaceAfter > 0)
        SprmTwips(b, sprmPDyaAfter, p->spaceAfter);
    inTable();
    AppendNoAutoAdjust(b);
    if (right != 0)
        Sprm16(b, sprmPDxaRight, static_cast<uint32_t>(right));
    if (left > 0)
        Sprm16(b, sprmPDxaLeft, static_cast<uint32_t>(left));
    if (first != 0)
        Sprm16(b, sprmPDxaLeft1, static_cast<uint32_t>(first));
    if (hasJc)
        Sprm8(b, sprmPJc, static_cast<uint32_t>(p->alignment));
    return true;
}

void DocWriter::EndParagraph(bool continued) {
    if (!open_)
        return;
    EndHyperlink();
    if (continued && frameOpen_ && (!inTextBox_ || tableOpen_)) {
        if (!inTextBox_)
            paragraphGoesOn_ = true;
        return;
    }
    AddParagraphMark();
}

void DocWriter::AddParagraphMark() {
    if (!inTextBox_)
        paragraphGoesOn_ = false;
    DocWriterText& story = Story();
    DocRun run;
    run.start = story.Length();
    story.Append(u"\r", false);
    story.ClosePapx(DefaultParagraphSprms());
    run.end = story.Length();
    run.sprms = CurrentCharSprms();
    run.flag = true;
    story.AddChpx(std::move(run));
}

void DocWriter::BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                          int32_t rightMargin, int32_t bottomMargin) {
    if (!open_)
        return;
    pageWidth_ = width;
    pageHeight_ = height;
    rightMargin_ = std::max(0, rightMargin);
    DocWriterText& story = Story();
    story.NewPapx();
    story.SetSection(SectionSprms(width, height, leftMargin, topMargin, rightMargin, bottomMargin));
    AddBookmarkStart(u"bkmpage" + storage::Utf8ToUtf16Lenient(std::to_string(pageCount_)));
    ++pageCount_;
}

void DocWriter::EndPage(bool lastPage) {
    if (!open_)
        return;
    EndHyperlink();
    if (currentStory_ == kMainStory)
        mainEndsInPageBreak_ = !lastPage;
    paragraphGoesOn_ = false;
    DocWriterText& story = Story();
    // The paragraph that this mark ends starts before it when none is open. When no
    // paragraph was begun there, it holds nothing but the mark and the anchors of shapes
    // drawn after the page's last paragraph: it gets the least height a line can have, as
    // the page's last line may end right at the bottom of the page, where a line of the
    // mark's own size would no longer fit and carry the section break (with the shapes
    // anchored there) over to a page of its own.
    DocRun* open = story.OpenPapx();
    if (!open)
        open = &story.NewPapx();
    if (open->sprms.empty())
        open->sprms = PageEndParagraphSprms();
    DocRun run;
    run.start = story.Length();
    story.Append(lastPage ? u"\r" : u"\f", false);
    run.end = story.Length();
    if (currentStory_ != kClosingStory)
        story.CloseSepx();
    Sprm16(run.sprms, sprmCHps, 24);
    Sprm16(run.sprms, sprmCHpsBi, 24);
    story.AddChpx(std::move(run));
    story.ClosePapx(DefaultParagraphSprms());
    AddBookmarkEnd(u"bkmpage" + storage::Utf8ToUtf16Lenient(std::to_string(pageCount_ - 1)));
    pageWidth_ = 0;
    pageHeight_ = 0;
}

void DocWriter::WriteStoriesText() {
    if (stories_[kTextBoxStory].Length() > 0)
        CloseTextBoxStory();
    int32_t total = 0;
    for (const auto& s : stories_)
        total += s.Length();
    if (stories_[kMainStory].Length() < total) {
        currentStory_ = kClosingStory;
        stories_[kClosingStory].NewPapx();
        EndPage(true);
        currentStory_ = kMainStory;
    }
    // The main text is in place already, right after the FIB; the other stories follow it.
    // The text-box story's runs are all final now, with story-relative CPs.
    stories_[kTextBoxStory].FlushRuns();
    static constexpr size_t kCcpOffsets[7] = {0x4C, 0x50, 0x54, 0x5C, 0x60, 0x64, 0x68};
    int32_t start = 0;
    for (int i = 0; i < kStoryCount; ++i) {
        DocWriterText& s = stories_[i];
        if (i < 7)
            SetFib32(kCcpOffsets[i], static_cast<uint32_t>(s.Length()));
        s.ShiftCps(start);
        s.WriteText(wordDocument_);
        if (i == kTextBoxStory) {
            textBoxText_.WriteTo([&](std::span<const uint8_t> piece) {
                wordDocument_.Bytes(piece);
                return true;
            });
        }
        start += s.Length();
    }
    totalCps_ = start;
    SetFib32(0x1C, static_cast<uint32_t>(wordDocument_.size()));  // fcMac
    wordDocument_.PadTo(kPageSize);
}

std::optional<ByteBuffer> DocWriter::PackPapx(const ByteBuffer& sprms) {
    return DocFkpPacker::PackPapx(sprms);
}

void DocWriter::SendTextBoxRuns(bool sent) {
    if (sent)
        return;
    std::string error = textBoxRuns_.Error();
    throw std::runtime_error(error.empty() ? "the text boxes' runs could not be read back" : error);
}

// The pages of the main story's runs are packed already; those of the other stories follow
// in story order on the same pages.
void DocWriter::WriteChpxFkps() {
    stories_[kMainStory].FlushRuns();
    for (int i = kMainStory + 1; i < kStoryCount; ++i) {
        if (i == kTextBoxStory)
            SendTextBoxRuns(textBoxRuns_.SendChpxs(runs_, stories_[i].StartCp()));
        for (const DocRun& run : stories_[i].Chpxs())
            runs_.FinalChpx(run);
    }
    WriteFkpPages(runs_.Chpx(), chpxBins_);
}

void DocWriter::WritePapxFkps() {
    stories_[kMainStory].FlushRuns();
    for (int i = kMainStory + 1; i < kStoryCount; ++i) {
        if (i == kTextBoxStory)
            SendTextBoxRuns(textBoxRuns_.SendPapxs(runs_, stories_[i].StartCp()));
        for (const DocRun& run : stories_[i].Papxs())
            runs_.FinalPapx(run);
    }
    WriteFkpPages(runs_.Papx(), papxBins_);
}

void DocWriter::WriteFkpPages(DocFkpPacker& packer, std::vector<BinTableEntry>& bins) {
    packer.Flush();
    const int32_t firstPage = static_cast<int32_t>(wordDocument_.size() / kPageSize);
    for (const DocFkpPacker::Bin& bin : packer.Bins())
        AddBinTableEntry(bins, bin.firstFc, bin.limitFc, firstPage + bin.page);
    packer.Pages().WriteTo([&](std::span<const uint8_t> piece) {
        wordDocument_.Bytes(piece);
        return true;
    });
}

void DocWriter::AddBinTableEntry(std::vector<BinTableEntry>& table, int32_t first, int32_t limit,
                                 int32_t third) {
    if (!table.empty() && table.back().third == third) {
        table.back().limit = limit;
        return;
    }
    table.push_back({first, limit, third});
}

void DocWriter::WriteStorySepxs() {
    wordDocument_.PadTo(kPageSize);
    for (auto& story : stories_) {
        for (const DocRun& run : story.Sepxs()) {
            AddBinTableEntry(sections_, run.start, run.end,
                             static_cast<int32_t>(wordDocument_.size()));
            wordDocument_.U16(static_cast<uint32_t>(run.sprms.size()));
            wordDocument_.Bytes(run.sprms);
        }
    }
}

void DocWriter::WritePlcfSed() {
    const size_t fc = table_.size();
    if (!sections_.empty()) {
        for (const auto& e : sections_)
            table_.I32(e.first);
        table_.I32(totalCps_);
        for (const auto& e : sections_) {
            table_.U16(5);
            table_.I32(e.third);
            table_.U16(0);
            table_.U32(0xFFFFFFFF);
        }
    }
    SetFcLcb(0xCA, fc, table_.size() - fc);
}

void DocWriter::WriteBinTable(const std::vector<BinTableEntry>& bins, size_t fcOffset) {
    const size_t fc = table_.size();
    if (!bins.empty()) {
        for (const auto& e : bins)
            table_.I32(e.first);
        table_.I32(bins.back().limit);
        for (const auto& e : bins)
            table_.I32(e.third);
    }
    SetFcLcb(fcOffset, fc, table_.size() - fc);
}

void DocWriter::WriteSttbfFfn() {
    const size_t fc = table_.size();
    table_.U16(static_cast<uint32_t>(fonts_.size()));
    table_.U16(0);
    for (const Ffn& f : fonts_) {
        table_.U8(static_cast<uint32_t>(2 * f.name.size() + 41));
        table_.U8(f.ffid);
        table_.U16(f.weight);
        table_.U8(f.chs);
        table_.U8(0);
        table_.Bytes(f.panose);
        for (uint32_t w : f.fs)
            table_.U32(w);
        table_.Utf16(f.name);
        table_.U16(0);
    }
    SetFcLcb(0x112, fc, table_.size() - fc);
}

}  // namespace orvel::writers
