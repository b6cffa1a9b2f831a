/*
 * Writes an HTML document to file_. Open starts it with the DOCTYPE and HTML element, Close ends
 * it and commits the file, and Abandon discards it. Static helpers turn twips into CSS point
 * lengths, colours into hex values and face names into font-family values. They also turn UTF-16
 * or UTF-8 text into pure ASCII with entity and numeric references. Between BeginParagraph and
 * EndParagraph, WriteSpan compares each run's format with the paragraph's format kept in
 * paragraph_. It opens a SPAN only when size, spacing or colour need one, and it tracks b, i and u
 * on the open_ stack so they close innermost first, before the closing p.
 */
#include "writers/html_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/storage/text_encoding.h"

namespace orvel::writers {

namespace {

// Accepts only names that start with a letter or underscore, hold only letters, digits, spaces,
// hyphens and underscores, and do not end in a space, so they can go into CSS unquoted. For
// example, "Times New Roman" passes, while "3of9" fails on its first character and "Arial " fails
// on its trailing space.
bool IsPlainFontName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    const auto first = static_cast<unsigned char>(name.front());
    if (!(std::isalpha(first) || first == '_')) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == ' ' || c == '-' || c == '_')) {
            return false;
        }
    }
    return name.back() != ' ';
}

// Compares only the four fields a SPAN style carries; bold, italic and underline travel as tags
// and allCaps changes the text, so they do not count here.
bool SameSpanFormat(const WRITER_CHAR_FORMAT& a, const WRITER_CHAR_FORMAT& b) {
    return a.faceName == b.faceName && a.size == b.size && a.color == b.color &&
           a.spacing == b.spacing;
}

}  // namespace

HTMLWriter::~HTMLWriter() {
    // The result of Close is ignored here, so a failed commit on destruction goes unreported.
    Close();
}

void HTMLWriter::Write(std::string_view text) {
    file_.Write(text);
}

bool HTMLWriter::Open(const std::filesystem::path& path) {
    // A writer that is still open finishes and commits its previous document before the new file
    // is created.
    Close();
    if (!file_.Create(path, &lastError_)) {
        return false;
    }
    // Cleared only on success, so LastError always describes the most recent failure.
    lastError_.clear();
    Write("<!DOCTYPE HTML PUBLIC \"-//-//W3C//DTD HTML 4.0//EN\">\n<HTML>\n");
    return true;
}

bool HTMLWriter::Close() {
    // Tags still listed in open_ are dropped without closing tags being written.
    ResetParagraphState();
    // With nothing open, nothing is written and the call counts as success, so a Close after Close
    // or after Abandon returns true.
    if (!file_.IsOpen()) {
        return true;
    }
    Write("</HTML>\n");
    if (!file_.Commit(&lastError_)) {
        return false;
    }
    lastError_.clear();
    return true;
}

void HTMLWriter::Abandon() {
    ResetParagraphState();
    // Unlike Close, no closing HTML tag is written before the file is discarded.
    file_.Discard();
}

void HTMLWriter::ResetParagraphState() {
    inParagraph_ = false;
    paragraph_ = WRITER_CHAR_FORMAT{};
    span_ = WRITER_CHAR_FORMAT{};
    lastText_ = WRITER_CHAR_FORMAT{};
    spacingKind_ = 0;
    open_.clear();
}

// ---------------------------------------------------------------------------------------
// Head and body.

void HTMLWriter::BeginHead() {
    Write("<HEAD>\n");
}

void HTMLWriter::EndHead() {
    Write("</HEAD>\n");
}

void HTMLWriter::WriteAttribute(std::string_view name, std::string_view value) {
    Write(" ");
    Write(name);
    Write("=\"");
    // Going through the UTF-8 overload turns a double quote in the value into &quot;, so the value
    // cannot end the attribute early.
    Write(EscapeText(value));
    Write("\"");
}

void HTMLWriter::WriteMeta(std::string_view name, std::string_view content) {
    Write("<META");
    WriteAttribute("name", name);
    WriteAttribute("content", content);
    Write(">\n");
}

void HTMLWriter::WriteTitle(std::string_view text) {
    Write("<TITLE>");
    Write(EscapeText(text));
    Write("</TITLE>\n");
}

void HTMLWriter::BeginBody() {
    Write(
        "<BODY bgcolor=\"#ffffff\" text=\"#000000\" topmargin=0 leftmargin=0 marginheight=0 "
        "marginwidth=0>\n");
    // These rules set the defaults that BeginParagraph leaves out. Every p gets Times New Roman at
    // 10pt, so a paragraph with face "Times New Roman" and size 20 adds neither font-family nor
    // font-size.
    Write(
        "<STYLE>p{margin:0pt;border:0pt;padding:0pt;vertical-align:baseline;background-color:"
        "transparent;position:absolute;font-family:Times New Roman;font-size:10pt;z-index:3}"
        "img{color:#000000;background-color:transparent;position:absolute;z-index:2}</STYLE>\n");
}

void HTMLWriter::EndBody() {
    Write("</BODY>\n");
}

// ---------------------------------------------------------------------------------------
// Formatting helpers.

std::string HTMLWriter::FormatLength(int64_t twips) {
    // One twip is five hundredths of a point. For example, 30 twips gives 150, so whole 1 and
    // fraction 50, written "1.5pt"; 7 twips gives 35, written "0.35pt".
    const int64_t v = twips * 5;  // hundredths of a point
    const int64_t whole = v / 100;
    const int64_t fraction = (v < 0 ? -v : v) % 100;
    // Division truncates toward zero, so for -10 twips (v = -50) whole is 0 and prints without a
    // sign; the prefix restores it to give "-0.5pt". For -30 twips whole is -1 and carries its own
    // sign.
    std::string text = v < 0 && whole == 0 ? "-" : "";
    char buffer[48];
    if (fraction == 0) {
        std::snprintf(buffer, sizeof buffer, "%lldpt", static_cast<long long>(whole));
    } else if (fraction % 10 == 0) {
        std::snprintf(buffer, sizeof buffer, "%lld.%01lldpt", static_cast<long long>(whole),
                      static_cast<long long>(fraction / 10));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld.%02lldpt", static_cast<long long>(whole),
                      static_cast<long long>(fraction));
    }
    return text + buffer;
}

static std::string CssColorValue(int32_t rgb) {
    char buffer[16];
    // Each of ColorRed, ColorGreen and ColorBlue becomes two lowercase hex digits.
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", ColorRed(rgb), ColorGreen(rgb),
                  ColorBlue(rgb));
    return buffer;
}

std::string HTMLWriter::FormatColor(bool set, int32_t rgb) {
    // The result has no trailing semicolon, so both callers append it as the last declaration of a
    // style.
    return set ? "color:" + CssColorValue(rgb) : "color:transparent";
}

// Produces ASCII only. The four HTML specials become named entities and codes 32 through 127 are
// copied; every other unit, including tab and line breaks, becomes a decimal reference. For
// example, U+00E9 gives "&#233;".
std::string HTMLWriter::EscapeText(std::u16string_view text) {
    std::string out;
    // The size is only a lower bound, since each input unit yields at least one byte.
    out.reserve(text.size());
    char buffer[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
            case u'"':
                out += "&quot;";
                continue;
            case u'&':
                out += "&amp;";
                continue;
            case u'<':
                out += "&lt;";
                continue;
            case u'>':
                out += "&gt;";
                continue;
            default:
                break;
        }
        if (c >= 32 && c < 128) {
            out += static_cast<char>(c);
            continue;
        }
        uint32_t code = c;
        if (c == 0) {
            code = 0xFFFD;  // a reference to NUL means nothing to a browser
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // A surrogate pair is one character and gets one reference.
            code = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            code = 0xFFFD;
        }
        // The largest code reachable is 0x10FFFF, and "&#1114111;" fits the 16-byte buffer.
        std::snprintf(buffer, sizeof buffer, "&#%u;", static_cast<unsigned>(code));
        out += buffer;
    }
    return out;
}

std::string HTMLWriter::EscapeText(std::string_view utf8) {
    // The UTF-8 text is first converted with Utf8ToUtf16Lenient, so both overloads escape
    // identically.
    return EscapeText(std::u16string_view(storage::Utf8ToUtf16Lenient(utf8)));
}

std::string HTMLWriter::CssFontFamily(std::string_view faceName) {
    if (IsPlainFontName(faceName)) {
        return std::string(faceName);
    }
    // A quoted CSS string: quote, backslash and line breaks are escaped so that the name
    // cannot end the string or the declaration.
    std::string out = "'";
    for (char c : faceName) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\' || u < 32 || u == 127) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%x ", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

void HTMLWriter::WriteEscapedText(std::u16string_view text) {
    Write(EscapeText(text));
}

// ---------------------------------------------------------------------------------------
// Images and rectangles.

void HTMLWriter::WriteImage(int32_t left, int32_t top, int32_t width, int32_t height,
                            int32_t pixelWidth, int32_t pixelHeight, std::string_view source) {
    char buffer[64];
    // Pixel sizes go into the WIDTH and HEIGHT attributes, while the position and display size
    // come from twips as CSS points.
    std::snprintf(buffer, sizeof buffer, "<IMG WIDTH=%d HEIGHT=%d style=\"", pixelWidth,
                  pixelHeight);
    Write(buffer);
    Write("left:" + FormatLength(left) + ";top:" + FormatLength(top) +
          ";width:" + FormatLength(width) + ";height:" + FormatLength(height) + ";\" SRC=\"");
    Write(EscapeText(source));
    Write("\">\n");
}

void HTMLWriter::WriteRectangle(int32_t left, int32_t top, int32_t width, int32_t height, bool fill,
                                int32_t fillColor, bool border, int32_t borderColor,
                                int32_t borderWidth) {
    // Width and height below 10 twips are raised to 10, which is 0.5pt, so a zero or negative size
    // still produces a box.
    constexpr int32_t kMinSize = 10;
    Write("<SPAN STYLE=\"position:absolute;font-size:0;left:" + FormatLength(left) +
          ";top:" + FormatLength(top) + ";width:" + FormatLength(std::max(width, kMinSize)) +
          ";height:" + FormatLength(std::max(height, kMinSize)) + ";");
    // Without a border the width is 0 and the colour transparent, whatever borderColor and
    // borderWidth hold.
    Write("background-color:" + (fill ? CssColorValue(fillColor) : std::string("transparent")) +
          ";border-style:" + (border ? "solid" : "none") +
          ";border-width:" + FormatLength(border ? borderWidth : 0) + ";border-color:" +
          (border ? CssColorValue(borderColor) : std::string("transparent")) + ";\"></SPAN>\n");
}

// ---------------------------------------------------------------------------------------
// Paragraphs and spans.

bool HTMLWriter::BeginParagraph(int32_t x, int32_t y, int32_t writingKind,
                                const WRITER_CHAR_FORMAT& format) {
    std::string style;
    if (writingKind == 1) {
        style += "writing-mode: tb-rl;";
    } else if (writingKind == 2) {
        style += "writing-mode: bt-rl;";
    }
    style += "left:" + FormatLength(x) + ";top:" + FormatLength(y) + ";";
    if (format.faceName != "Times New Roman") {
        style += "font-family:" + CssFontFamily(format.faceName) + ";";
    }
    // Size counts half-points: the default 20 gives 200 twips, which is 10pt, and 24 gives
    // "font-size:12pt;".
    if (format.size != 20 && format.size != kCharSizeNotSet) {
        style += "font-size:" + FormatLength(static_cast<int64_t>(format.size) * 10) + ";";
    }
    // A colour of 0 is left out, so the text keeps the black set on BODY.
    if (format.color != 0) {
        style += FormatColor(true, format.color);
    }
    Write("<p style=\"");
    // Escaping keeps a double quote in a face name from ending the style attribute.
    Write(EscapeText(style));
    Write("\">");
    // The reset has to come before paragraph_ is stored, since it clears paragraph_.
    ResetParagraphState();
    inParagraph_ = true;
    paragraph_ = format;
    // The paragraph style never carries spacing, so any run with nonzero spacing differs from it
    // and gets a SPAN with letter- or word-spacing.
    paragraph_.spacing = 0;
    return true;
}

void HTMLWriter::CloseAllTags() {
    // Pops from the back, so the innermost element closes first and the nesting stays valid.
    while (!open_.empty()) {
        const Tag tag = open_.back();
        open_.pop_back();
        switch (tag) {
            case kSpan:
                Write("</SPAN>");
                break;
            case kBold:
                Write("</b>");
                break;
            case kItalic:
                Write("</i>");
                break;
            case kUnderline:
                Write("</u>");
                break;
        }
    }
}

// Does nothing when the tag is not open. Otherwise it closes from the innermost element outward up
// to and including the tag. With open_ = [S, b, i], CloseTag(kBold) writes "</i></b>" and leaves
// [S]; WriteSpan then reopens i if the run still wants it.
void HTMLWriter::CloseTag(Tag tag) {
    if (std::find(open_.begin(), open_.end(), tag) == open_.end()) {
        return;
    }
    // Elements opened inside it close first; the caller reopens those still wanted.
    while (!open_.empty()) {
        const Tag top = open_.back();
        open_.pop_back();
        // Tag values are the tag letters themselves, so kItalic yields "</i>".
        const char closing[] = {'<', '/', static_cast<char>(top), '>', '\0'};
        Write(top == kSpan ? "</SPAN>" : closing);
        if (top == tag) {
            break;
        }
    }
}

void HTMLWriter::WriteSpan(const WRITER_CHAR_FORMAT& format, std::u16string_view text) {
    // Checking only the front is enough because a SPAN can sit only at the bottom of open_.
    const bool spanOpen = !open_.empty() && open_.front() == kSpan;
    const bool startsWithSpace = !text.empty() && text.front() == u' ';
    // kind stays 0 until a spacing SPAN has set spacingKind_. After that it is 2 for text that
    // starts with a space and 1 otherwise.
    const int kind = spacingKind_ == 0 ? 0 : (startsWithSpace ? 2 : 1);

    const bool differs = format.faceName != paragraph_.faceName || format.size != paragraph_.size ||
                         format.color != paragraph_.color || format.spacing != paragraph_.spacing ||
                         kind != spacingKind_;
    if (differs) {
        // An open SPAN already carrying this run's face, size, colour and spacing is kept, so
        // consecutive runs with the same format share one SPAN.
        if (!(spanOpen && SameSpanFormat(span_, format))) {
            // b, i and u close with the SPAN they sit in and reopen below as needed.
            CloseAllTags();
            // A SPAN is opened only when size, spacing or colour differ from the paragraph.
            if (format.size != paragraph_.size || format.spacing != paragraph_.spacing ||
                format.color != paragraph_.color) {
                std::string style;
                if (format.faceName != paragraph_.faceName) {
                    style += "font-family:" + CssFontFamily(format.faceName) + ";";
                }
                if (format.size != paragraph_.size && format.size != kCharSizeNotSet) {
                    style +=
                        "font-size:" + FormatLength(static_cast<int64_t>(format.size) * 10) + ";";
                }
                // Spacing becomes word-spacing when the run starts with a space and letter-spacing
                // otherwise, and spacingKind_ records which was chosen.
                if (format.spacing != paragraph_.spacing || kind != spacingKind_) {
                    style += startsWithSpace ? "word-spacing:" : "letter-spacing:";
                    style += FormatLength(format.spacing) + ";";
                    spacingKind_ = startsWithSpace ? 2 : 1;
                }
                if (format.color != paragraph_.color) {
                    // Black too: the paragraph's colour would show otherwise.
                    style += FormatColor(true, format.color);
                }
                Write("<SPAN style=\"");
                Write(EscapeText(style));
                Write("\">");
                open_.push_back(kSpan);
                span_ = format;
            }
        }
    } else if (spanOpen) {
        // A run that matches the paragraph closes any open SPAN, together with the tags inside it,
        // so the text falls back to the paragraph style.
        CloseAllTags();
    }

    const struct {
        Tag tag;
        bool wanted;
    } styles[] = {{kBold, format.bold != 0},
                  {kItalic, format.italic != 0},
                  {kUnderline, format.underline != 0}};
    // Unwanted tags are closed first, because CloseTag also closes wanted tags nested inside them.
    // The second loop reopens those, in bold, italic, underline order.
    for (const auto& s : styles) {
        if (!s.wanted) {
            CloseTag(s.tag);
        }
    }
    for (const auto& s : styles) {
        if (s.wanted && std::find(open_.begin(), open_.end(), s.tag) == open_.end()) {
            const char opening[] = {'<', static_cast<char>(s.tag), '>', '\0'};
            Write(opening);
            open_.push_back(s.tag);
        }
    }

    std::u16string copy(text);
    if (format.allCaps) {
        // Only ASCII a to z are raised; all other characters pass unchanged.
        for (char16_t& c : copy) {
            if (c >= u'a' && c <= u'z') {
                c = static_cast<char16_t>(c - u'a' + u'A');
            }
        }
    }
    WriteEscapedText(copy);
    lastText_ = format;
}

void HTMLWriter::EndParagraph() {
    // Tags close before the state is reset, because the reset empties open_ without writing
    // anything.
    CloseAllTags();
    ResetParagraphState();
    Write("</p>\n");
}

}  // namespace orvel::writers
