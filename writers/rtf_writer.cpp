// RTFWriter: document frame, font and colour tables, sections, character and paragraph
// formatting, text escaping and tables. Shapes and pictures are in rtf_shapes.cpp.
#include "writers/rtf_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/storage/text_encoding.h"

namespace orvel::writers {

namespace {

// Maps a font family class from 0 to 7 to the control word used in a font-table entry. Any other
// value yields an empty string, so the entry gets no family word; for example, 2 gives \fswiss and
// 9 gives nothing.
const char* FamilyWord(int32_t familyClass) {
    static constexpr const char* kWords[] = {"\\fnil",    "\\froman", "\\fswiss", "\\fmodern",
                                             "\\fscript", "\\fdecor", "\\ftech",  "\\fbidi"};
    return familyClass >= 0 && familyClass <= 7 ? kWords[familyClass] : "";
}

// printf into a string.
std::string VFormat(const char* format, va_list args) {
    // Formats into a 256-byte stack buffer first, so only output longer than that needs a heap
    // allocation.
    char small[256];
    va_list copy;
    // vsnprintf consumes the va_list, so a copy is kept for the second pass in case the first
    // buffer was too small.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(copy);
        return {};
    }
    // n does not count the terminating NUL. For example, 255 characters fit in the first pass,
    // while 256 need a 257-byte string and the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        return std::string(small, static_cast<size_t>(n));
    }
    // The extra byte takes the NUL that vsnprintf writes. It is popped afterwards so the string's
    // size equals n.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.pop_back();
    return big;
}

// The attribute lets the compiler check the format string against arguments 3 onward.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    out += VFormat(format, args);
    va_end(args);
}

// Suffix for an RTF toggle word. A nonzero flag writes the bare word (\b), which turns the
// property on, and zero writes \b0, which turns it off.
const char* FlagWord(int32_t flag) {
    return flag ? "" : "0";
}

}  // namespace

RTFWriter::RTFWriter() = default;

// Because the destructor calls Close, a writer that is dropped without an explicit Close still
// flushes and commits its open document.
RTFWriter::~RTFWriter() {
    Close();
}

// ---------------------------------------------------------------------------------------
// Output.

void RTFWriter::Write(std::string_view text) {
    // Before Open and after Close, output is dropped without any error.
    if (!file_.IsOpen()) {
        return;
    }
    // directWrite_ is true only while FlushDocument writes the info, font and colour tables. Those
    // must reach the file ahead of the body, which is already buffered.
    if (directWrite_) {
        file_.Write(text);
    } else if (target_ == Target::kDocument) {
        AppendToBody(text);
    } else {
        // Between BeginPage and FlushPage, output goes to per-page buffers: to the background
        // buffer after EnterPageBackground, otherwise to the page body. FlushPage later moves both
        // buffers into the document body.
        std::string& page = target_ == Target::kPageBackground ? pageBackground_ : pageBody_;
        try {
            page.append(text);
        } catch (const std::bad_alloc&) {
            bodyLost_ = true;  // the document fails when it is written, not with a piece missing
        } catch (const std::length_error&) {
            bodyLost_ = true;
        }
    }
}

void RTFWriter::WriteF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    Write(text);
}

// Body bytes go to the scratch spill file when it opened, otherwise to body_ in memory. Once
// memory has failed, later bytes are dropped, since FlushDocument fails the whole document anyway.
void RTFWriter::AppendToBody(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    // The spill takes bytes even after bodyLost_ is set by a page buffer. FlushDocument checks
    // that flag before it reads the spill back.
    if (bodySpill_.IsOpen()) {
        bodySpill_.Append(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return;
    }
    if (bodyLost_) {
        return;
    }
    try {
        body_.append(bytes);
    } catch (const std::bad_alloc&) {
        bodyLost_ = true;  // the document fails when it is written, not with a piece missing
    } catch (const std::length_error&) {
        bodyLost_ = true;
    }
}

// Close runs first, so any document still open is committed before the new one starts. If Create
// fails, lastError_ holds the reason and nothing else is set up.
bool RTFWriter::Open(const std::filesystem::path& path) {
    Close();
    if (!file_.Create(path, &lastError_)) {
        return false;
    }
    lastError_.clear();
    // The scratch file is placed beside the target, or in "." for a bare file name. Whether it
    // opened is only checked later through IsOpen; without it the body stays in memory.
    bodySpill_.Open(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    // Entry 0 of each table is reserved here. AddFont and AddColor fall back to index 0, and the
    // kNoColor entry is written as a bare semicolon.
    fonts_.push_back(RTFFont{"Times New Roman", {}, 1, false});
    colors_.push_back(kNoColor);
    file_.Write("{\\rtf1\\ansi\\ansicpg" + std::to_string(kAnsiCodePage) + "\\uc1 ");
    return true;
}

void RTFWriter::Close() {
    if (file_.IsOpen()) {
        // On failure lastError_ holds the reason and the target was left as it was.
        if (FlushDocument() && file_.Commit(&lastError_)) {
            lastError_.clear();
        }
    }
    // Abandon runs whether the flush and commit succeeded or not, so the writer ends in its
    // unopened state either way.
    Abandon();
}

// Resets every member to its state before Open. Swapping with empty containers releases their
// memory, which clear() would keep.
void RTFWriter::Abandon() {
    file_.Discard();
    bodySpill_.Close();
    std::string().swap(body_);
    std::string().swap(pageBackground_);
    std::string().swap(pageBody_);
    target_ = Target::kDocument;
    bodyLost_ = false;
    directWrite_ = false;
    fonts_.clear();
    colors_.clear();
    ResetCharState();
    spacing_ = 0;
    pageWidth_ = pageHeight_ = kMaxPageSize;
    firstSection_ = true;
    pageCounter_ = 0;
    inTable_ = false;
    tableX_ = tableY_ = 0;
    cellCount_ = rowIndex_ = 0;
    rowCells_.clear();
    frameMode_ = false;
    std::fill(std::begin(frame_), std::end(frame_), 0);
    inTextBox_ = false;
    noParagraphYet_ = true;
    paragraphGoesOn_ = false;
    openLink_.clear();
    ResetStyles();
    std::vector<PathPoint>().swap(path_);
    pathMode_ = false;
    currentX_ = currentY_ = 0;
    title_.clear();
    subject_.clear();
    author_.clear();
    keywords_.clear();
    creator_.clear();
    hasTitle_ = hasSubject_ = hasAuthor_ = hasKeywords_ = false;
}

// Order matters here. The field and text box are closed while output still goes to the page, and
// FlushPage moves the last page into the body. Only then are the tables written directly to the
// file, ahead of the copied body.
bool RTFWriter::FlushDocument() {
    // A conversion stopped inside a text box leaves its shape group open; close it so the
    // file stays readable.
    EndHyperlinkField();
    if (inTextBox_) {
        EndTextBox();
    }
    FlushPage();
    // FlushPage appends the page buffers to the body, and a failure there sets bodyLost_, so the
    // check comes after it.
    if (bodyLost_) {
        lastError_ = "not enough memory to hold the document";
        return false;
    }
    directWrite_ = true;
    WritePrologue();
    WriteFontTable();
    WriteColorTable();
    directWrite_ = false;
    // The brace closing the \rtf1 group from Open goes at the body's end, whether the body is in
    // the spill or in memory.
    AppendToBody("}");
    if (bodySpill_.IsOpen()) {
        // The spill is read back in pieces, and each piece is copied to the file. Returning true
        // keeps the read going.
        const bool read = bodySpill_.ReadAll([&](std::span<const uint8_t> piece) {
            file_.Write(
                std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
            return true;
        });
        // The error code is read before the spill is closed.
        const int error = bodySpill_.error();
        bodySpill_.Close();
        if (!read) {
            lastError_ = std::string("the document's scratch file failed: ") + std::strerror(error);
            return false;
        }
        return true;
    }
    // Appending the final brace can itself fail in memory, so the flag is checked again.
    if (bodyLost_) {
        lastError_ = "not enough memory to hold the document";
        return false;
    }
    file_.Write(body_);
    // Swapping with an empty string frees the body's memory now that it is written.
    std::string().swap(body_);
    return true;
}

// Only fields set through their setters are written, which is why the has-flags exist. A title set
// to an empty string still yields an empty {\title } group.
void RTFWriter::WritePrologue() {
    Write("{\\info{\\version1}");
    const struct {
        const char* keyword;
        bool set;
        const std::string& text;
    } entries[] = {{"title", hasTitle_, title_},
                   {"author", hasAuthor_, author_},
                   {"subject", hasSubject_, subject_},
                   {"keywords", hasKeywords_, keywords_}};
    for (const auto& entry : entries) {
        if (entry.set) {
            WriteF("{\\%s ", entry.keyword);
            WriteNarrowText(entry.text);
            Write("}");
        }
    }
    // The creation and revision times both take the local time at the moment of writing. struct tm
    // counts years from 1900 and months from 0, hence the +1900 and +1 offsets.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (const char* group : {"{\\creatim", "{\\revtim"}) {
        Write(group);
        WriteF("\\yr%d\\mo%d\\dy%d\\hr%d\\min%d\\sec%d", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        Write("}");
    }
    Write("}");
}

// Each font is written under its index in fonts_, which is the N that \fN in the body refers to.
void RTFWriter::WriteFontTable() {
    Write("{\\fonttbl");
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const RTFFont& font = fonts_[i];
        // A panose of all zero bytes counts as unknown, and its group is left out.
        bool hasPanose = false;
        for (uint8_t b : font.panose) {
            hasPanose = hasPanose || b != 0;
        }
        WriteF("{\\f%d%s%s", static_cast<int>(i), FamilyWord(font.familyClass),
               font.fixedPitch ? "\\fprq1" : "");
        if (hasPanose) {
            const auto& p = font.panose;
            // The ten panose bytes are written as twenty uppercase hex digits.
            WriteF("{\\*\\panose %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X}", p[0], p[1], p[2], p[3],
                   p[4], p[5], p[6], p[7], p[8], p[9]);
        }
        Write(" ");
        WriteNarrowText(font.faceName, true);
        Write(";}");
    }
    Write("}\n");
}

// Colour indices in the body are positions in colors_. An entry equal to kNoColor writes only the
// separating semicolon.
void RTFWriter::WriteColorTable() {
    Write("{\\colortbl");
    for (int32_t rgb : colors_) {
        if (rgb == kNoColor) {
            Write(";");
        } else {
            WriteF("\\red%d\\green%d\\blue%d;", ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
        }
    }
    Write("}\n");
    Write("{\\*\\defchp }\n");
}

// ---------------------------------------------------------------------------------------
// Document information.

void RTFWriter::SetCreator(std::string_view text) {
    creator_ = text;  // kept; RTF has no place for it
}
void RTFWriter::SetKeywords(std::string_view text) {
    keywords_ = text;
    hasKeywords_ = true;
}
void RTFWriter::SetAuthor(std::string_view text) {
    author_ = text;
    hasAuthor_ = true;
}
void RTFWriter::SetSubject(std::string_view text) {
    subject_ = text;
    hasSubject_ = true;
}
void RTFWriter::SetTitle(std::string_view text) {
    title_ = text;
    hasTitle_ = true;
}

// ---------------------------------------------------------------------------------------
// Fonts and colours.

int RTFWriter::AddFont(std::string_view faceName, const std::array<uint8_t, 10>& panose,
                       int32_t familyClass, bool fixedPitch) {
    // Before Open or after Close, fonts_ is empty, so 0 is returned. An empty face name also maps
    // to the default font 0.
    if (faceName.empty() || fonts_.empty()) {
        return 0;
    }
    // This is a linear search. A match needs all four fields equal, so the same face with a
    // different pitch or family gets its own entry.
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const RTFFont& font = fonts_[i];
        if (font.faceName == faceName && font.panose == panose && font.familyClass == familyClass &&
            font.fixedPitch == fixedPitch) {
            return static_cast<int>(i);
        }
    }
    try {
        fonts_.push_back(RTFFont{std::string(faceName), panose, familyClass, fixedPitch});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int>(fonts_.size() - 1);
}

// Returns the index of an existing equal colour, or appends a new one. A kNoColor value finds the
// entry Open placed at index 0, and on allocation failure 0 is returned.
int RTFWriter::AddColor(int32_t rgb) {
    for (size_t i = 0; i < colors_.size(); ++i) {
        if (colors_[i] == rgb) {
            return static_cast<int>(i);
        }
    }
    try {
        colors_.push_back(rgb);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int>(colors_.size() - 1);
}

// ---------------------------------------------------------------------------------------
// Text escaping.

void RTFWriter::WriteEscapedChar(char c) {
    // Only backslash and the two braces are special in RTF text; every other byte is written as it
    // is.
    switch (c) {
        case '\\':
            Write("\\\\");
            break;
        case '{':
            Write("\\{");
            break;
        case '}':
            Write("\\}");
            break;
        default:
            Write(std::string_view(&c, 1));
            break;
    }
}

void RTFWriter::WriteUnicodeChar(char16_t c) {
    // RTF reads N as a signed 16-bit number: characters above U+7FFF are written negative.
    const int n = c > 0x7FFF ? static_cast<int>(c) - 0x10000 : static_cast<int>(c);
    const unsigned char fallback = ansi_.Byte(c);
    if (fallback != 0) {
        WriteF("\\u%d \\'%02x", n, fallback);
    } else {
        WriteF("\\u%d ?", n);
    }
}

void RTFWriter::WriteNarrowText(std::string_view utf8, bool fontName) {
    for (char16_t c : storage::Utf8ToUtf16Lenient(utf8)) {
        if (c < 32) {
            Write(" ");
        } else if (c < 128) {
            // Only font names need this, because WriteFontTable ends each entry with ";}".
            if (fontName && c == ';') {
                Write("\\'3b");  // a semicolon would end the font-table entry
            } else {
                WriteEscapedChar(static_cast<char>(c));
            }
        } else {
            WriteUnicodeChar(c);
        }
    }
}

// With shapeText false, spacing_ from the last SetCharFormat goes only on the final character, and
// every other character gets 0. \expndtw is written only when the value differs from last_.expand.
// For example, with "ab" and spacing 20, 'b' gets \expndtw20, and 'a' gets \expndtw0 unless
// last_.expand was already 0.
void RTFWriter::WriteUnicodeText(std::u16string_view text, bool shapeText) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!shapeText) {
            // The gap follows the last character, which is two units (a surrogate pair,
            // written as two \u values) when it lies outside the Basic Multilingual Plane.
            const bool last =
                i + 1 == text.size() || (i + 2 == text.size() && c >= 0xD800 && c <= 0xDBFF &&
                                         text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
            const int32_t expand = last ? spacing_ : 0;
            if (expand != last_.expand) {
                WriteF("\\expndtw%d ", expand);
                last_.expand = expand;
            }
        }
        if (c < 32) {
            Write(" ");
        } else if (c < 128) {
            WriteEscapedChar(static_cast<char>(c));
        } else {
            WriteUnicodeChar(c);
        }
    }
}

// After a reset, the next SetCharFormat writes every property that differs from CharState's
// defaults, matching the reader's state after \plain.
void RTFWriter::ResetCharState() {
    last_ = CharState{};
}

// \plain resets character formatting in the reader, so last_ is reset with it. Inside a table the
// line break is left out.
void RTFWriter::WritePlain(bool inTable) {
    Write(inTable ? "\\plain" : "\\plain\n");
    ResetCharState();
}

// ---------------------------------------------------------------------------------------
// Sections.

void RTFWriter::BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                          int32_t rightMargin, int32_t bottomMargin) {
    // Page sizes are capped at kMaxPageSize. rightMargin_ is kept non-negative for BeginParagraph,
    // which uses it to limit negative right indents.
    pageWidth_ = std::min(width, kMaxPageSize);
    pageHeight_ = std::min(height, kMaxPageSize);
    rightMargin_ = std::max(0, rightMargin);
    // The first section uses the document-level paper and margin words; later sections use the
    // section-level ones.
    if (firstSection_) {
        WriteF("\\sectd\\paperw%d\\paperh%d\\margl%d\\margr%d\\margt%d\\margb%d", pageWidth_,
               pageHeight_, leftMargin, rightMargin, topMargin, bottomMargin);
        firstSection_ = false;
    } else {
        WriteF("\\sectd\\pgwsxn%d\\pghsxn%d\\marglsxn%d\\margrsxn%d\\margtsxn%d\\margbsxn%d",
               pageWidth_, pageHeight_, leftMargin, rightMargin, topMargin, bottomMargin);
    }
    bool landscape = false;
    // FindPaperSize gets the uncapped size and reports orientation through its out parameter. A
    // paper number is written only when it returns something other than -1.
    const int32_t paper = FindPaperSize(width, height, landscape);
    if (paper != -1) {
        WriteF("\\psz%d", paper);
        if (landscape) {
            Write("\\lndscpsxn");
        }
    }
    Write("\n");
    // From here, output goes to the page buffers until FlushPage.
    target_ = Target::kPageBody;
    // The background is written as a first-page header, which needs room in the top margin. When
    // the margin is smaller than kMinBackgroundTopMargin, EnterPageBackground refuses.
    backgroundAllowed_ = topMargin >= kMinBackgroundTopMargin;
    WritePlain(false);
    // Shapes written before the page's first paragraph are anchored in a paragraph LibreOffice
    // lays out of its own: one exact point high, not with the properties of the paragraph
    // that ended the page before, it keeps the page's text where the PDF has it.
    Write("\\pard\\sl-20\\slmult0 ");
    WriteF("{\\*\\bkmstart bkmpage%d}", pageCounter_);
}

void RTFWriter::EndPage(bool lastPage) {
    EndHyperlinkField();
    // A page whose last paragraph goes on keeps that paragraph's properties up to the section
    // break, which ends it. Otherwise the break closes a paragraph of its own, which gets the
    // least height a line can have: the page's last line may end right at the bottom margin,
    // where a line of the default size would no longer fit and carry the break over to a page
    // of its own.
    if (!paragraphGoesOn_) {
        if (!lastPage)
            Write("\\pard ");
        WriteF("\\sl-%d\\slmult0 ", kPageEndLineHeight);
    }
    paragraphGoesOn_ = false;
    WriteF("{\\*\\bkmend bkmpage%d}", pageCounter_);
    // The last section ends with the document: a break after it would open one more section,
    // which readers show as an empty page at the end.
    Write(lastPage ? "\n" : "\\sect\n");
    // FlushPage moves the buffered page into the body and switches the target back to the
    // document, so the \plain that follows goes to the body.
    FlushPage();
    WritePlain(false);
    ++pageCounter_;
}

bool RTFWriter::EnterPageBackground() {
    // Switching is refused outside a page, when the margin is too small, and inside a text box or
    // table. A true result is meant to be paired with LeavePageBackground.
    if (target_ != Target::kPageBody || !backgroundAllowed_ || inTextBox_ || inTable_) {
        return false;
    }
    target_ = Target::kPageBackground;
    return true;
}

void RTFWriter::LeavePageBackground() {
    if (target_ == Target::kPageBackground) {
        target_ = Target::kPageBody;
    }
}

// Does nothing when no page is open. It is called by EndPage and by FlushDocument for a page left
// unfinished.
void RTFWriter::FlushPage() {
    if (target_ == Target::kDocument) {
        return;
    }
    target_ = Target::kDocument;
    // A page without background writes no header words at all, so its section keeps only the body
    // text.
    if (!pageBackground_.empty()) {
        // The first-page header of the page's section: it begins at the page's top edge and
        // is one point high, which the top margin holds.
        AppendToBody("\\titlepg\\headery0{\\headerf\\pard\\plain\\sl-20\\slmult0\\fs2 ");
        AppendToBody(pageBackground_);
        AppendToBody("\\par}\n");
    }
    AppendToBody(pageBody_);
    // clear() keeps the buffers' capacity for the next page.
    pageBackground_.clear();
    pageBody_.clear();
}

// ---------------------------------------------------------------------------------------
// Character and paragraph formatting.

void RTFWriter::BeginHyperlinkField(std::string_view target) {
    // Any open field is closed first, so fields never nest. An empty target only closes the
    // current field.
    EndHyperlinkField();
    if (target.empty()) {
        return;
    }
    Write("{\\field{\\*\\fldinst HYPERLINK ");
    std::string_view shown = target;
    if (target.starts_with("bkm://")) {
        Write("\\\\l ");
        shown = target.substr(6);
    }
    // Quotes and backslashes are escaped inside the quoted argument, braces for RTF.
    Write("\"");
    for (char c : shown) {
        if (c == '"' || c == '\\') {
            Write("\\\\");
        }
        WriteEscapedChar(c);
    }
    Write("\" }{\\fldrslt ");
    // The full target, prefix included, is kept so that SetCharFormat can compare it with
    // format.hyperlink unchanged.
    openLink_ = std::string(target);
    linkStartState_ = last_;
}

void RTFWriter::EndHyperlinkField() {
    if (openLink_.empty()) {
        return;
    }
    Write("}}");
    openLink_.clear();
    // Closing the groups restores the character state the field began with.
    last_ = linkStartState_;
}

// The reader's character size where none is set (half points).
constexpr int32_t kDefaultCharSize = 24;

// Only properties that differ from last_ are written. They are collected into one string and ended
// with a space, so the first text character cannot join the last control word.
void RTFWriter::SetCharFormat(WRITER_CHAR_FORMAT& format) {
    // The field opens before any formatting words, so those words fall inside \fldrslt.
    if (format.hyperlink != openLink_) {
        BeginHyperlinkField(format.hyperlink);
    }
    const int font =
        AddFont(format.faceName, format.panose, format.familyClass, format.fixedPitch != 0);
    const int color = AddColor(format.color);
    std::string words;

    if (format.scale != last_.scale) {
        Append(words, "\\charscalex%d", format.scale);
    }
    if (font != last_.font) {
        Append(words, "\\f%d", font);
    }
    // A size that was never set is left to the reader's default.
    const bool sizeSet = format.size != kCharSizeNotSet;
    if (sizeSet && format.size != last_.size) {
        Append(words, "\\fs%d", format.size);
    } else if (!sizeSet && last_.size == kPictureAnchorSize) {
        Append(words, "\\fs%d", kDefaultCharSize);
        last_.size = kDefaultCharSize;
    }
    if (color != last_.color) {
        Append(words, "\\cf%d", color);
    }
    const struct {
        const char* word;
        int32_t value;
        int32_t last;
    } flags[] = {{"\\b%s", format.bold, last_.bold},
                 {"\\i%s", format.italic, last_.italic},
                 {"\\ul%s", format.underline, last_.underline},
                 {"\\strike%s", format.strike, last_.strike},
                 {"\\scaps%s", format.smallCaps, last_.smallCaps},
                 {"\\caps%s", format.allCaps, last_.allCaps},
                 {"\\shad%s", format.shadow, last_.shadow}};
    // Each toggle is written only when it changes. For example, bold going from 1 to 0 appends
    // \b0.
    for (const auto& flag : flags) {
        if (flag.value != flag.last) {
            Append(words, flag.word, FlagWord(flag.value));
        }
    }
    if (format.superscript != last_.superscript) {
        // The word written depends on both new flags, so turning superscript off while subscript
        // stays off writes \nosupersub.
        words += format.superscript ? "\\super" : format.subscript ? "\\sub" : "\\nosupersub";
    }
    if (format.subscript != last_.subscript) {
        words += format.subscript ? "\\sub" : format.superscript ? "\\super" : "\\nosupersub";
    }
    const int32_t raised = format.verticalOffset > 0 ? format.verticalOffset : 0;
    const int32_t lowered = format.verticalOffset <= 0 ? -format.verticalOffset : 0;
    if (raised != last_.raised) {
        Append(words, "\\up%d", raised);
    }
    if (lowered != last_.lowered) {
        Append(words, "\\dn%d", lowered);
    }

    // last_ is updated only after the words are built. The size is left alone when unset, so the
    // next set size is compared with the last real one.
    last_.scale = format.scale;
    last_.font = font;
    if (sizeSet) {
        last_.size = format.size;
    }
    last_.color = color;
    last_.bold = format.bold;
    last_.italic = format.italic;
    last_.underline = format.underline;
    last_.strike = format.strike;
    last_.smallCaps = format.smallCaps;
    last_.allCaps = format.allCaps;
    last_.shadow = format.shadow;
    last_.superscript = format.superscript;
    last_.subscript = format.subscript;
    last_.raised = raised;
    last_.lowered = lowered;
    // The spacing is not written here; WriteUnicodeText applies it to the last character of each
    // run.
    spacing_ = format.spacing;
    if (!words.empty()) {
        words += ' ';
        Write(words);
    }
}

// A box counts as off the page only when both of its edges lie beyond the same page edge. For
// example, with pageWidth_ 12240, left 13000 and right 14000 are off the page. A rotation other
// than 0, 90 or 270 always counts as on the page.
bool RTFWriter::IsOnPage(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t rotation) const {
    if (rotation != 0 && rotation != 90 && rotation != 270) {
        return true;
    }
    if (left < 0 && right < 0) {
        return false;
    }
    if (top < 0 && bottom < 0) {
        return false;
    }
    if (left >= pageWidth_ && right >= pageWidth_) {
        return false;
    }
    if (top >= pageHeight_ && bottom >= pageHeight_) {
        return false;
    }
    return true;
}

bool RTFWriter::BeginParagraph(const WRITER_PARA_FORMAT& format) {
    EndHyperlinkField();
    noParagraphYet_ = false;
    // In a table, \plain also resets last_, so each cell paragraph restates its character
    // formatting.
    if (inTable_) {
        WritePlain(true);
        Write("\\pard\\intbl ");
    } else {
        Write("\\pard ");
    }
    // In frame mode the paragraph flows with alignment, indents and spacing. Otherwise it becomes
    // a frame positioned on the page by its own coordinates.
    if (frameMode_) {
        static constexpr const char* kAlign[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
        bool any = false;
        // An alignment outside 0 to 3 writes no alignment word, so the reader's default applies.
        if (format.alignment >= 0 && format.alignment <= 3) {
            Write(kAlign[format.alignment]);
            any = true;
        }
        if (format.firstIndent != 0) {
            WriteF("\\fi%d", format.firstIndent);
            any = true;
        }
        if (format.leftIndent > 0) {
            WriteF("\\li%d", format.leftIndent);
            any = true;
        }
        // A negative right indent lets the line run into the right margin, never past the
        // page's edge.
        const int32_t right = std::max(format.rightIndent, -rightMargin_);
        if (right != 0 && !inTable_) {
            WriteF("\\ri%d", right);
            any = true;
        }
        if (format.lineSpacing != 0) {
            // A negative \sl together with \slmult0 means an exact line height. For example,
            // lineSpacing 240 writes \sl-240, which is exactly 12 pt.
            WriteF("\\sl%d\\slmult0", -format.lineSpacing);
            any = true;
        }
        if (format.spaceBefore > 0) {
            WriteF("\\sb%d", format.spaceBefore);
            any = true;
        }
        if (format.spaceAfter > 0) {
            WriteF("\\sa%d", format.spaceAfter);
            any = true;
        }
        // The space ends the last control word before any text follows.
        if (any) {
            Write(" ");
        }
        return true;
    }
    static constexpr const char* kFlow[] = {"lrtb", "tbrl", "btlr"};
    static constexpr int32_t kRotation[] = {0, 90, 270};
    // A false return comes after \pard has already been written. The direction selects both the
    // text flow word and the rotation used for the page test.
    if (format.direction < 0 || format.direction > 2) {
        return false;
    }
    const int32_t rotation = kRotation[format.direction];
    if (!IsOnPage(format.left, format.top, format.right, format.bottom, rotation)) {
        return false;
    }
    std::string fit;
    if (rotation != 0) {
        // Rotated text is fitted to the box's height. For example, top 1000 and bottom 3000 give
        // \fittext2000.
        fit = "\\fittext" + std::to_string(format.bottom - format.top);
    }
    // \pvpg and \phpg measure the frame's position from the page. The frame keeps 144 twips of
    // horizontal distance from surrounding text and none vertically.
    WriteF("\\pvpg\\phpg\\posx%d\\posy%d\\dxfrtext144\\dfrmtxtx144\\dfrmtxty0\\frmtx%s%s ",
           format.left, format.top, kFlow[format.direction], fit.c_str());
    return true;
}

void RTFWriter::WriteText(std::u16string_view text) {
    if (text.empty()) {
        return;
    }
    // Text that is neither filled nor stroked is invisible in the PDF.
    if (!fill_.hasFill && !line_.hasLine) {
        return;
    }
    WriteUnicodeText(text, false);
}

// \par is written unless a continued paragraph is in frame mode outside a text box; a text box
// that is not in a table always closes its paragraph. paragraphGoesOn_ records this only for
// page-level paragraphs, for EndPage.
void RTFWriter::EndParagraph(bool continued) {
    EndHyperlinkField();
    if ((inTextBox_ && !inTable_) || !frameMode_ || !continued) {
        Write("\\par\n");
        if (!inTextBox_) {
            paragraphGoesOn_ = false;
        }
    } else if (!inTextBox_ && !inTable_) {
        paragraphGoesOn_ = true;
    }
}

// ---------------------------------------------------------------------------------------
// Frames.

void RTFWriter::BeginFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The frame bounds are stored here; within these functions only frameMode_ is read.
    frame_[0] = left;
    frame_[1] = top;
    frame_[2] = right;
    frame_[3] = bottom;
    frameMode_ = true;
}

void RTFWriter::EndFrame() {
    std::fill(std::begin(frame_), std::end(frame_), 0);
    frameMode_ = false;
}

// ---------------------------------------------------------------------------------------
// Tables.

void RTFWriter::BeginTable(int32_t x, int32_t y) {
    // The table's position is reused for every row's \tposx and \tposy words.
    inTable_ = true;
    tableX_ = x;
    tableY_ = y;
    cellCount_ = 0;
    rowIndex_ = 0;
    rowCells_.clear();
}

void RTFWriter::EndTable() {
    inTable_ = false;
    rowCells_.clear();
}

void RTFWriter::BeginRow() {
    rowCells_.clear();
}

void RTFWriter::BeginCell() {}

// The cell is counted even if storing it fails. EndRow, however, describes only the cells that
// were stored.
void RTFWriter::EndCell(const WRITER_TABLE_CELL& cell) {
    EndHyperlinkField();
    ++cellCount_;
    try {
        rowCells_.push_back(cell);
    } catch (const std::bad_alloc&) {
    }
    Write("\\cell\n");
}

void RTFWriter::SetCellPadding(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Sets the cell's padding on all four sides, each value written as given.
    WriteF("\\clftsWidth0\\clpadl%d\\clpadt%d\\clpadr%d\\clpadb%d\n", left, top, right, bottom);
}

void RTFWriter::EndRow(int32_t height, bool lastRow) {
    // A row with no stored cells writes nothing, not even \row.
    if (rowCells_.empty()) {
        return;
    }
    Write("\\pard\\plain\\intbl\\trowd\\trgaph0\\tphpg\\tpvpg");
    // A negative \trrh fixes the row height exactly, so height 300 writes \trrh-300. The row's
    // left edge is taken from the first cell.
    WriteF("\\irow%d\\irowband%d\\trrh%d\\tposx%d\\tposy%d\\trleft%d\n", rowIndex_, rowIndex_,
           -height, tableX_, tableY_, rowCells_.front().left);
    for (const MSWordTableCell& cell : rowCells_) {
        const struct {
            const char* side;
            bool has;
            int32_t width;
            int32_t color;
        } borders[] = {{"l", cell.hasLeft, cell.leftWidth, cell.leftColor},
                       {"t", cell.hasTop, cell.topWidth, cell.topColor},
                       {"r", cell.hasRight, cell.rightWidth, cell.rightColor},
                       {"b", cell.hasBottom, cell.bottomWidth, cell.bottomColor}};
        for (const auto& border : borders) {
            // An absent border has the width 0.
            if (border.width > 0) {
                // The border's colour goes into the colour table, and its index is written with
                // the width.
                WriteF("\\clbrdr%s\\brdrs\\brdrcf%d\\brdrw%d\n", border.side,
                       std::max(AddColor(border.color), 0), border.width);
            } else {
                WriteF("\\clbrdr%s\\brdrnone\n", border.side);
            }
        }
        // A cell shaded with kNoColor writes \clshdrawnil; any other colour writes its
        // colour-table index as the cell's background pattern colour.
        if (cell.shading == kNoColor) {
            Write("\\clshdrawnil");
        } else {
            const int shading = AddColor(cell.shading);
            WriteF("\\clcbpat%d\\clcbpatraw%d", shading, shading);
        }
        // The first cell of a vertical span starts the merge, and each cell merged with the one
        // above continues it.
        if (cell.rowSpan > 1) {
            Write("\\clvmgf");
        } else if (cell.mergedAbove) {
            Write("\\clvmrg");
        }
        // \cellx gives the cell's right boundary, and cells are written in the order they were
        // stored.
        WriteF("\\cellx%d\n", cell.right);
    }
    if (lastRow) {
        // After the last row, a new paragraph and \plain keep text after the table from inheriting
        // the table's properties.
        Write("\\lastrow\\row\\pard\n");
        WritePlain(false);
    } else {
        Write("\\row\n");
    }
    // rowIndex_ numbers the rows for \irow and \irowband, and is reset only by BeginTable.
    ++rowIndex_;
    rowCells_.clear();
}

}  // namespace orvel::writers
