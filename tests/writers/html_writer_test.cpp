// The HTML writer: lengths, colours, escaping, positioned paragraphs and spans, images and
// rectangles, checked as exact text and read back by python3's html.parser.
#include "writers/html_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_support.h"
#include "tests/writers/samples.h"

namespace orvel::test {
namespace {

using namespace orvel::writers;

// Every file the writer produces must begin with exactly these bytes, the doctype and the opening
// HTML tag with CRLF endings. Document checks this prefix and strips it.
const std::string kHead = "<!DOCTYPE HTML PUBLIC \"-//-//W3C//DTD HTML 4.0//EN\">\r\n<HTML>\r\n";

// Writes a document of `steps` and returns the file's text between the doctype line and
// "</HTML>".
std::string Document(const std::function<void(HTMLWriter&)>& steps, std::string* path = nullptr,
                     TempDir* keep = nullptr) {
    // The local TempDir is used only when no `keep` is passed, and it is removed on return. A
    // caller that reads `path` afterwards, as Check does, must pass its own TempDir.
    TempDir local;
    TempDir& dir = keep ? *keep : local;
    const auto file = dir / "page.html";
    HTMLWriter html;
    // Open, then the steps, then Close. If Close fails, LastError is attached to the failure, so a
    // write error is reported rather than leaving a short file behind.
    EXPECT_TRUE(html.Open(file));
    steps(html);
    EXPECT_TRUE(html.Close()) << html.LastError();
    if (path) {
        *path = file.string();
    }
    std::string text = ReadFileBytes(file);
    // rfind from position 0 can only match at the very start, so this checks that the file begins
    // with kHead, not merely that kHead occurs in it.
    EXPECT_EQ(text.rfind(kHead, 0), 0u);
    const std::string tail = "</HTML>\r\n";
    // Checks that the file is long enough to hold both the head and the tail before the tail is
    // compared and the middle cut out.
    EXPECT_GE(text.size(), kHead.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The middle is what lies between kHead and the closing tag; for a file of exactly head plus
    // tail it is the empty string.
    return text.substr(kHead.size(), text.size() - kHead.size() - tail.size());
}

// The findings of html_check.py for a file.
std::string Check(const std::string& path) {
    // ORVEL_SOURCE_DIR is a string macro, so the script is found in the source tree whatever the
    // test's working directory.
    const std::string script =
        std::string(ORVEL_SOURCE_DIR) + "/tests/writers/html_check.py";
    // The script prints one finding per line, each starting with a tag such as START, TITLE, P,
    // NEST or CRLF. A non-zero exit fails the test and shows the script's output.
    const CommandResult r = RunCommand({"/usr/bin/python3", script, path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Keeps the lines of `text` that start with `prefix` and drops the prefix, so a line "START meta
// name=x" with prefix "START meta" gives " name=x", leading space included. A short prefix such as
// "START p" would also match longer tag names that start with p.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

// Lengths are twips printed as points, twips divided by 20 with trailing zeros dropped: 30 gives
// 1.5pt, 7 gives 0.35pt, -1450 gives -72.5pt, and 0 gives plain 0pt.
TEST(HtmlWriter, Lengths) {
    const std::pair<int, const char*> cases[] = {
        {0, "0pt"},      {20, "1pt"},     {30, "1.5pt"},  {7, "0.35pt"},      {1, "0.05pt"},
        {-30, "-1.5pt"}, {-7, "-0.35pt"}, {1440, "72pt"}, {-1450, "-72.5pt"}, {10, "0.5pt"},
    };
    for (auto [twips, text] : cases) {
        EXPECT_EQ(HTMLWriter::FormatLength(twips), text) << twips;
    }
}

// When the first argument is false, the colour value is ignored and transparent is written. When
// it is true, the colour is six lowercase hex digits.
TEST(HtmlWriter, Colours) {
    EXPECT_EQ(HTMLWriter::FormatColor(true, MakeColor(0x12, 0xAB, 0xEF)), "color:#12abef");
    EXPECT_EQ(HTMLWriter::FormatColor(false, 0x123456), "color:transparent");
}

// Non-ASCII characters become decimal references of their code point. U+1F600 gives 128512, not
// two surrogate references, and a lone high surrogate becomes U+FFFD, 65533. A tab is also
// referenced, while slash and colon pass through unchanged.
TEST(HtmlWriter, Escapes) {
    const std::pair<std::u16string, const char*> cases[] = {
        {u"a<b & \"c\"/d", "a&lt;b &amp; &quot;c&quot;/d"},
        {u"\u00E9", "&#233;"},
        {u"\u4E2D>", "&#20013;&gt;"},
        {u"\U0001F600", "&#128512;"},  // a surrogate pair is one character
        {std::u16string(1, char16_t(0xD800)) + u"x", "&#65533;x"},
        {u"a\tb", "a&#9;b"},
        {u"http://example.org/a/b", "http://example.org/a/b"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(HTMLWriter::EscapeText(std::u16string_view(text)), escaped) << escaped;
    }
}

// This is the exact output, each line ending in CRLF. BeginBody writes the body tag with a white
// background and zero margins, followed by one STYLE block. Its p and img rules hold the defaults
// that paragraphs later leave out.
TEST(HtmlWriter, HeadAndBody) {
    std::string path;
    const std::string doc = Document(
        [](HTMLWriter& html) {
            html.BeginHead();
            html.WriteMeta("generator", "Orvel PDF Creator Pro 1.0");
            html.WriteMeta("creation-date", "12/12/2026 15:02:29");
            html.WriteTitle("Report 2026/12");
            html.EndHead();
            html.BeginBody();
            html.EndBody();
        },
        &path);
    EXPECT_EQ(doc,
              "<HEAD>\r\n<META name=\"generator\" content=\"Orvel PDF Creator Pro 1.0\">\r\n"
              "<META name=\"creation-date\" content=\"12/12/2026 15:02:29\">\r\n"
              "<TITLE>Report 2026/12</TITLE>\r\n</HEAD>\r\n"
              "<BODY bgcolor=\"#ffffff\" text=\"#000000\" topmargin=0 leftmargin=0 "
              "marginheight=0 marginwidth=0>\r\n"
              "<STYLE>p{margin:0pt;border:0pt;padding:0pt;vertical-align:baseline;"
              "background-color:transparent;position:absolute;font-family:Times New Roman;"
              "font-size:10pt;z-index:3}img{color:#000000;background-color:transparent;"
              "position:absolute;z-index:2}</STYLE>\r\n</BODY>\r\n");
}

// The python check reads the file back with an HTML parser. If escaping holds, no script element
// or bad nesting appears, and every attribute and text value decodes to exactly the string passed
// in, including the non-ASCII bytes that end the title.
TEST(HtmlWriter, TitleMetaSourceAndFontCannotInjectMarkup) {
    TempDir dir;
    std::string path;
    const std::string doc = Document(
        [](HTMLWriter& html) {
            html.BeginHead();
            html.WriteMeta("generator", "x\" http-equiv=\"refresh");
            html.WriteTitle("</title><script>alert(1)</script> \xD0\x96");
            html.EndHead();
            html.BeginBody();
            html.WriteImage(0, 0, 100, 100, 5, 5, "a\"><script>b</script>.png");
            WRITER_CHAR_FORMAT evil = CharFormat("X\"><script>c</script>;}{", 20);
            html.BeginParagraph(0, 0, 0, evil);
            WRITER_CHAR_FORMAT other = evil;
            other.faceName = "Y';color:red";
            other.size = 24;
            html.WriteSpan(other, u"<script>d</script>");
            html.EndParagraph();
            html.EndBody();
        },
        &path, &dir);
    const std::string found = Check(path);
    EXPECT_TRUE(Lines(found, "START script").empty()) << found;
    EXPECT_TRUE(Lines(found, "NEST").empty()) << found;
    EXPECT_EQ(Lines(found, "TITLE "),
              std::vector<std::string>{"</title><script>alert(1)</script> \xD0\x96"})
        << found;
    EXPECT_EQ(Lines(found, "START meta"),
              std::vector<std::string>{" name=generator content=x\" http-equiv=\"refresh"})
        << found;
    EXPECT_EQ(Lines(found, "START img"),
              std::vector<std::string>{" width=5 height=5 style=left:0pt;top:0pt;width:5pt;"
                                       "height:5pt; src=a\"><script>b</script>.png"})
        << found;
    // This face name holds no single quote, so its double quote and angle brackets stay inside the
    // single-quoted family once the attribute is decoded.
    EXPECT_EQ(Lines(found, "START p"),
              std::vector<std::string>{" style=left:0pt;top:0pt;font-family:'X\"><script>c"
                                       "</script>;}{';"})
        << found;
    // The face name's single quote is written as the CSS escape \27 followed by a space, so the
    // quoted font-family cannot be closed early. Size 24 comes out as 12pt, so sizes are
    // half-points.
    EXPECT_EQ(Lines(found, "START span"),
              std::vector<std::string>{" style=font-family:'Y\\27 ;color:red';font-size:12pt;"})
        << found;
    EXPECT_EQ(Lines(found, "P "), std::vector<std::string>{"<script>d</script>"}) << found;
}

// The third argument picks the writing mode, 1 for tb-rl and 2 for bt-rl. Properties equal to the
// STYLE defaults are left out: CharFormat() and an unset size write only the position, while size
// 21 gives 10.5pt.
TEST(HtmlWriter, ParagraphStyles) {
    WRITER_CHAR_FORMAT arial = CharFormat("Arial", 24);
    arial.color = MakeColor(0xFF, 0, 0);
    const std::string doc = Document([&](HTMLWriter& html) {
        // The position 1440, 720 twips becomes left 72pt, top 36pt.
        EXPECT_TRUE(html.BeginParagraph(1440, 720, 0, CharFormat()));
        html.EndParagraph();
        html.BeginParagraph(20, -30, 1, arial);
        html.EndParagraph();
        html.BeginParagraph(0, 0, 2, CharFormat("Times New Roman", 21));
        html.EndParagraph();
        html.BeginParagraph(0, 0, 0, CharFormat("Times New Roman", kCharSizeNotSet));
        html.EndParagraph();
    });
    EXPECT_EQ(doc,
              "<p style=\"left:72pt;top:36pt;\"></p>\r\n"
              "<p style=\"writing-mode: tb-rl;left:1pt;top:-1.5pt;font-family:Arial;"
              "font-size:12pt;color:#ff0000\"></p>\r\n"
              "<p style=\"writing-mode: bt-rl;left:0pt;top:0pt;font-size:10.5pt;\"></p>\r\n"
              "<p style=\"left:0pt;top:0pt;\"></p>\r\n");
}

// Spacing of 20 twips becomes letter-spacing:1pt. Runs are compared with the paragraph's format,
// not the previous run's, which is why "e" after the face run is written bare.
TEST(HtmlWriter, SpansOpenOnlyForFormatChanges) {
    WRITER_CHAR_FORMAT base = CharFormat();
    WRITER_CHAR_FORMAT spaced = base;
    spaced.spacing = 20;
    WRITER_CHAR_FORMAT face = base;
    face.faceName = "Arial";
    WRITER_CHAR_FORMAT red = CharFormat();
    red.color = MakeColor(0xFF, 0, 0);
    const std::string doc = Document([&](HTMLWriter& html) {
        html.BeginParagraph(0, 0, 0, base);
        html.WriteSpan(base, u"a");
        html.WriteSpan(spaced, u"b");
        html.WriteSpan(spaced, u"c");  // same format: the SPAN stays open
        html.WriteSpan(face, u"d");    // only the face differs: no SPAN, the open one closes
        html.WriteSpan(base, u"e");
        html.EndParagraph();
        // Black text in a red paragraph gets its own colour.
        html.BeginParagraph(0, 0, 0, red);
        html.WriteSpan(base, u"f");
        html.EndParagraph();
    });
    EXPECT_EQ(doc,
              "<p style=\"left:0pt;top:0pt;\">a<SPAN style=\"letter-spacing:1pt;\">bc</SPAN>de"
              "</p>\r\n"
              "<p style=\"left:0pt;top:0pt;color:#ff0000\"><SPAN style=\"color:#000000\">f"
              "</SPAN></p>\r\n");
}

// Bold, italic and underline become b, i and u tags that close innermost first, so bold, then
// bold-italic, then italic writes <b>1<i>2</i></b><i>3</i> without overlapping tags. allCaps
// uppercases the text itself, and with a spacing change the u tag sits inside the SPAN.
TEST(HtmlWriter, BoldItalicUnderlineNestProperly) {
    WRITER_CHAR_FORMAT plain = CharFormat();
    WRITER_CHAR_FORMAT bold = plain;
    bold.bold = 1;
    WRITER_CHAR_FORMAT boldItalic = bold;
    boldItalic.italic = 1;
    WRITER_CHAR_FORMAT italic = plain;
    italic.italic = 1;
    WRITER_CHAR_FORMAT underSpaced = plain;
    underSpaced.underline = 1;
    underSpaced.spacing = 10;
    underSpaced.allCaps = 1;
    TempDir dir;
    std::string path;
    const std::string doc = Document(
        [&](HTMLWriter& html) {
            html.BeginBody();
            html.BeginParagraph(0, 0, 0, plain);
            html.WriteSpan(bold, u"1");
            html.WriteSpan(boldItalic, u"2");
            html.WriteSpan(italic, u"3");
            html.WriteSpan(plain, u"4");
            html.WriteSpan(underSpaced, u"five");
            html.WriteSpan(bold, u"6");
            html.EndParagraph();
            html.BeginParagraph(0, 0, 0, plain);
            html.WriteSpan(underSpaced, u"x");
            html.WriteSpan(underSpaced, u"y");
            html.EndParagraph();  // closes u inside the SPAN, then the SPAN
            html.EndBody();
        },
        &path, &dir);
    EXPECT_NE(doc.find("<b>1<i>2</i></b><i>3</i>4<SPAN style=\"letter-spacing:0.5pt;\"><u>FIVE"
                       "</u></SPAN><b>6</b></p>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<SPAN style=\"letter-spacing:0.5pt;\"><u>XY</u></SPAN></p>"),
              std::string::npos)
        << doc;
    // The parser's findings confirm the nesting, the CRLF line endings and each paragraph's text
    // with its tags removed.
    const std::string found = Check(path);
    EXPECT_TRUE(Lines(found, "NEST").empty()) << found;
    EXPECT_TRUE(Lines(found, "CRLF").empty()) << found;
    EXPECT_EQ(Lines(found, "P "), (std::vector<std::string>{"1234FIVE6", "XY"})) << found;
}

// A span of more than 10000 characters must be written whole, with the reference for U+0416, 1046,
// right after the last x.
TEST(HtmlWriter, LongTextIsWrittenWhole) {
    std::u16string text(10000, u'x');
    text += u"\u0416end";
    const std::string doc = Document([&](HTMLWriter& html) {
        html.BeginParagraph(0, 0, 0, CharFormat());
        html.WriteSpan(CharFormat(), text);
        html.EndParagraph();
    });
    EXPECT_NE(doc.find(std::string(10000, 'x') + "&#1046;end</p>"), std::string::npos);
}

TEST(HtmlWriter, ImagesAndRectangles) {
    const std::string doc = Document([](HTMLWriter& html) {
        html.WriteImage(1440, 20, 2880, 30, 200, 100, "page1_img1.jpg");
        html.WriteRectangle(100, 200, 5, 3, true, MakeColor(0xAA, 0xBB, 0xCC), false, 0, 40);
        html.WriteRectangle(0, 0, 400, 20, false, 0, true, MakeColor(0, 0, 0xFF), 20);
    });
    EXPECT_EQ(doc,
              "<IMG WIDTH=200 HEIGHT=100 style=\"left:72pt;top:1pt;width:144pt;height:1.5pt;\" "
              "SRC=\"page1_img1.jpg\">\r\n"
              "<SPAN STYLE=\"position:absolute;font-size:0;left:5pt;top:10pt;width:0.5pt;"
              "height:0.5pt;background-color:#aabbcc;border-style:none;border-width:0pt;"
              "border-color:transparent;\"></SPAN>\r\n"
              "<SPAN STYLE=\"position:absolute;font-size:0;left:0pt;top:0pt;width:20pt;"
              "height:1pt;background-color:transparent;border-style:solid;border-width:1pt;"
              "border-color:#0000ff;\"></SPAN>\r\n");
}

// A failed Open leaves nothing open, so the Close after it returns true. Abandon after a
// successful Open keeps the existing file's bytes.
TEST(HtmlWriter, FailedOpenAndAbandonLeaveTheTarget) {
    TempDir dir;
    HTMLWriter html;
    EXPECT_FALSE(html.Open(dir / "no" / "such" / "folder.html"));
    EXPECT_TRUE(html.Close());  // nothing open
    WriteFileBytes(dir / "old.html", "old");
    ASSERT_TRUE(html.Open(dir / "old.html"));
    html.BeginBody();
    html.Abandon();
    EXPECT_EQ(ReadFileBytes(dir / "old.html"), "old");
    // Counting entries rather than looking for names catches a leftover file whatever it is
    // called.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// Open succeeds while the folder exists. Once the folder is removed, Close must return false with
// a message, and a second Close returns true because the failed one left nothing open.
TEST(HtmlWriter, CloseReportsAFileThatCouldNotBeWritten) {
    TempDir dir;
    std::filesystem::create_directory(dir / "gone");
    HTMLWriter html;
    ASSERT_TRUE(html.Open(dir / "gone" / "x.html"));
    std::filesystem::remove_all(dir / "gone");
    EXPECT_FALSE(html.Close());
    EXPECT_FALSE(html.LastError().empty());
    EXPECT_TRUE(html.Close());  // nothing open any more
}

}  // namespace
}  // namespace orvel::test
