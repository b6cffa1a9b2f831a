// HTMLWriter: the tag emitter of the HTML export. It writes an HTML 4.0 document in which
// every paragraph, image and rectangle is absolutely positioned in points, turns character
// formats into inline styles with as few SPAN elements as the format changes need, and
// writes text escaped. It knows nothing of pages or layout: the export calls it directly.
//
//   HTMLWriter html;
//   if (!html.Open(path)) ...                  // the target is untouched until Close
//   html.BeginHead(); html.WriteMeta("generator", "..."); html.WriteTitle(title);
//   html.EndHead(); html.BeginBody();
//   html.BeginParagraph(x, y, 0, paragraphFormat);
//   html.WriteSpan(runFormat, u"text"); ...; html.EndParagraph();
//   html.WriteImage(...); html.WriteRectangle(...);
//   html.EndBody();
//   if (!html.Close()) ... html.LastError()    // Abandon() drops the document instead
//
// Positions and sizes are twips. Narrow texts (title, META values, image sources, face
// names) are UTF-8; document text is UTF-16. Everything written is escaped for where it
// goes, and the file holds only ASCII (other characters become numeric references), so it
// reads the same whatever character set a browser assumes. Line ends are CR LF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "writers/rtf_output_file.h"
#include "writers/writer_interface.h"

namespace orvel::writers {

class HTMLWriter {
public:
    HTMLWriter() = default;
    ~HTMLWriter();  // closes (and so writes) a document still open
    HTMLWriter(const HTMLWriter&) = delete;
    HTMLWriter& operator=(const HTMLWriter&) = delete;

    // Closes what is open, then starts the document. False when the file cannot be made.
    bool Open(const std::filesystem::path& path);
    // Ends the document and moves it over the target. True on success and when nothing was
    // open; false (target untouched, reason in LastError) when the file could not be written.
    bool Close();
    // Drops the open document; the target stays as it was.
    void Abandon();
    const std::string& LastError() const { return lastError_; }

    void BeginHead();
    void EndHead();
    void WriteMeta(std::string_view name, std::string_view content);
    // " name=\"value\"" with the value escaped.
    void WriteAttribute(std::string_view name, std::string_view value);
    void WriteTitle(std::string_view text);
    void BeginBody();
    void EndBody();

    void WriteImage(int32_t left, int32_t top, int32_t width, int32_t height, int32_t pixelWidth,
                    int32_t pixelHeight, std::string_view source);

    // writingKind: 1 top to bottom (turned by 90 degrees), 2 bottom to top, other horizontal.
    bool BeginParagraph(int32_t x, int32_t y, int32_t writingKind,
                        const WRITER_CHAR_FORMAT& format);
    void WriteSpan(const WRITER_CHAR_FORMAT& format, std::u16string_view text);
    void EndParagraph();

    void WriteRectangle(int32_t left, int32_t top, int32_t width, int32_t height, bool fill,
                        int32_t fillColor, bool border, int32_t borderColor, int32_t borderWidth);

    // A CSS length in points: 20 twips = 1pt, with up to two decimals ("1.5pt", "0.35pt").
    static std::string FormatLength(int64_t twips);
    // "color:#rrggbb" from 0x00BBGGRR when set, else "color:transparent".
    static std::string FormatColor(bool set, int32_t rgb);
    // Text escaped for HTML content and quoted attribute values.
    static std::string EscapeText(std::u16string_view text);
    static std::string EscapeText(std::string_view utf8);
    // A face name as a CSS font-family value (quoted when it is not a plain name).
    static std::string CssFontFamily(std::string_view faceName);

    void WriteEscapedText(std::u16string_view text);

private:
    enum Tag : char { kBold = 'b', kItalic = 'i', kUnderline = 'u', kSpan = 'S' };

    void Write(std::string_view text);
    void CloseAllTags();
    void CloseTag(Tag tag);
    void ResetParagraphState();

    TextModeFile file_;
    std::string lastError_;

    bool inParagraph_ = false;
    WRITER_CHAR_FORMAT paragraph_;
    WRITER_CHAR_FORMAT span_;
    WRITER_CHAR_FORMAT lastText_;
    int spacingKind_ = 0;  // 0 none yet, 1 letter spacing, 2 word spacing
    // Open inline elements, outermost first; a SPAN is only ever at the bottom, so b, i and
    // u can close and reopen inside it and every element is closed in the right order.
    std::vector<Tag> open_;
};

}  // namespace orvel::writers
