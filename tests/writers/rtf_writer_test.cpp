// The RTF writer's document frame, formatting, text escaping and tables: exact bytes where
// the format is fixed, and read-back by unrtf.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include "tests/support/test_support.h"
#include "tests/writers/samples.h"
#include "writers/rtf_writer.h"

namespace orvel::test {
namespace {

using namespace orvel::writers;

// The creation and revision times vary: each group must hold the six time words with
// numbers, and is then replaced by "<time>".
std::string MaskTimes(std::string file) {
    // Each group is masked only at its first occurrence; a missing group or a missing closing
    // brace leaves the file unchanged, so the exact comparison in the test fails instead of the
    // helper throwing.
    for (const std::string group : {"{\\creatim", "{\\revtim"}) {
        const size_t start = file.find(group);
        if (start == std::string::npos) {
            continue;
        }
        // The checked span runs from just after the group name to the first closing brace, so only
        // the time words and their numbers can be replaced.
        const size_t from = start + group.size();
        const size_t end = file.find('}', from);
        if (end == std::string::npos) {
            continue;
        }
        const std::string time = file.substr(from, end - from);
        size_t at = 0;
        bool ok = true;
        for (const std::string word : {"\\yr", "\\mo", "\\dy", "\\hr", "\\min", "\\sec"}) {
            // Each word must sit exactly where the previous number ended, in this fixed order; the
            // short-circuit keeps compare from running once a word has failed, when at may already
            // lie past the end of the span.
            ok = ok && time.compare(at, word.size(), word) == 0;
            at += word.size();
            const size_t digits = at;
            while (at < time.size() && std::isdigit(static_cast<unsigned char>(time[at]))) {
                ++at;
            }
            // A word with no digits after it makes the whole group unmaskable.
            ok = ok && at > digits;
        }
        // The span must be used up entirely, so anything after the seconds leaves the group as
        // written.
        if (ok && at == time.size()) {
            file.replace(from, end - from, "<time>");
        }
    }
    return file;
}

// Writes the steps into a fresh temporary folder and returns what RtfBody takes from the file; the
// tests below compare this against only the output of their own steps, without the header or the
// closing brace.
std::string Body(const std::function<void(RTFWriter&)>& steps) {
    TempDir dir;
    const std::string path = (dir / "body.rtf").string();
    WriteRtf(path, steps);
    return RtfBody(ReadFileBytes(path));
}

// Text is written only while fill or line is visible (see TextWithoutFillOrLineIsNotWritten); this
// style turns the fill on and the line off, so the WriteText calls that follow produce output.
void TextStyle(RTFWriter& rtf) {
    rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
    rtf.SetFillStyle(true, 0, 0x10000, 0, 0, kPicturePng, {});
}

// Even with no steps, the font table holds font 0 and the colour table holds its empty automatic
// entry; only the two time groups vary, and MaskTimes replaces them.
TEST(RtfWriter, EmptyDocumentHasHeaderInfoTablesAndClosingBrace) {
    TempDir dir;
    const std::string path = (dir / "empty.rtf").string();
    WriteRtf(path, [](RTFWriter&) {});
    const std::string file = ReadFileBytes(path);
    EXPECT_EQ(MaskTimes(file),
              "{\\rtf1\\ansi\\ansicpg1251\\uc1 {\\info{\\version1}{\\creatim<time>}"
              "{\\revtim<time>}}{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n"
              "{\\colortbl;}\r\n{\\*\\defchp }\r\n}");
}

// The calls come in the order keywords, title, author, creator, but the info group is written as
// title, author, keywords, and the creator is never written.
TEST(RtfWriter, InfoGroupEscapesTextAndKeepsOrder) {
    TempDir dir;
    const std::string path = (dir / "info.rtf").string();
    WriteRtf(path, [](RTFWriter& rtf) {
        rtf.SetKeywords("k");
        rtf.SetTitle("A {b} \\c \xD0\x96");  // Ж
        rtf.SetAuthor("me");
        rtf.SetCreator("not written");
    });
    const std::string file = ReadFileBytes(path);
    EXPECT_NE(file.find("{\\info{\\version1}{\\title A \\{b\\} \\\\c \\u1046 \\'c6}{\\author me}"
                        "{\\keywords k}{\\creatim"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("not written"), std::string::npos);
}

// One WriteText input with a readable name and the body expected after the format codes.
struct TextCase {
    const char* name;
    std::u16string text;
    const char* expected;
};

TEST(RtfWriter, TextIsEscapedAsciiWithUnicodeAndCodePageFallbacks) {
    const TextCase cases[] = {
        {"latin small e acute has no cp1251 byte", u"\u00E9", "\\u233 ?"},
        {"CJK", u"\u4E2D", "\\u20013 ?"},
        {"above U+7FFF is negative", u"\uFF21\uAC00", "\\u-223 ?\\u-21504 ?"},
        {"cyrillic falls back to its cp1251 byte", u"\u0416\u0451", "\\u1046 \\'c6\\u1105 \\'b8"},
        {"euro sign", u"\u20AC", "\\u8364 \\'88"},
        {"tab becomes a space", u"a\tb", "a b"},
        {"braces and backslash", u"{x}\\", "\\{x\\}\\\\"},
        {"surrogate pair", u"\U0001F600", "\\u-10179 ?\\u-8704 ?"},
    };
    for (const TextCase& c : cases) {
        const std::string body = Body([&](RTFWriter& rtf) {
            TextStyle(rtf);
            WRITER_CHAR_FORMAT format = CharFormat();
            rtf.SetCharFormat(format);
            rtf.WriteText(c.text);
        });
        // Each body starts with the codes from the first SetCharFormat, which are font 0, size 20
        // half-points and colour 1, followed by a space.
        EXPECT_EQ(body, std::string("\\f0\\fs20\\cf1 ") + c.expected) << c.name;
    }
}

TEST(RtfWriter, CharacterFormatWritesOnlyChanges) {
    const std::string body = Body([](RTFWriter& rtf) {
        TextStyle(rtf);
        WRITER_CHAR_FORMAT format = CharFormat();
        rtf.SetCharFormat(format);  // black: colour 1, entry 0 is automatic
        rtf.SetCharFormat(format);  // nothing changed: nothing written
        format.bold = 1;
        format.verticalOffset = 6;
        rtf.SetCharFormat(format);
        format.bold = 0;
        format.verticalOffset = -4;
        format.superscript = 1;
        format.scale = 80;
        rtf.SetCharFormat(format);
        format.size = kCharSizeNotSet;  // never written as a number
        format.faceName = "Arial";
        rtf.SetCharFormat(format);
    });
    EXPECT_EQ(body, "\\f0\\fs20\\cf1 \\b\\up6 \\charscalex80\\b0\\super\\up0\\dn4 \\f1 ");
}

// The spacing code goes just before the last character of each WriteText, so "ab" with spacing 20
// becomes a\expndtw20 b, and the next text with spacing 0 resets it before its only character.
TEST(RtfWriter, SpacingGoesOnTheLastCharacterOfEachText) {
    const std::string body = Body([](RTFWriter& rtf) {
        TextStyle(rtf);
        WRITER_CHAR_FORMAT format = CharFormat();
        format.spacing = 20;
        rtf.SetCharFormat(format);
        rtf.WriteText(u"ab");
        format.spacing = 0;
        rtf.SetCharFormat(format);
        rtf.WriteText(u"c");
    });
    EXPECT_EQ(body, "\\f0\\fs20\\cf1 a\\expndtw20 b\\expndtw0 c");
}

// With neither fill nor line visible, "hidden" is dropped. Turning the line on is enough for
// "stroked" to be written, and with no SetCharFormat no format codes come before it.
TEST(RtfWriter, TextWithoutFillOrLineIsNotWritten) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
        rtf.SetFillStyle(false, kNoColor, 0x10000, 0, 0, kPicturePng, {});
        rtf.WriteText(u"hidden");
        rtf.SetLineStyle(0, 0, 2, 2, 0x80000, true, 0, 0x10000);
        rtf.WriteText(u"stroked");
    });
    EXPECT_EQ(body, "stroked");
}

// Font 0 is always first. Family class 3 with fixed pitch gives \fmodern\fprq1, and the ten panose
// bytes are written as two hex digits each. In the second name, ';' (which ends a table entry) is
// written as \'3b and the braces get a backslash. 0x12, 0x34, 0x56 becomes red18 green52 blue86 in
// colour 1, black follows as colour 2, and reusing mono adds nothing.
TEST(RtfWriter, FontTableAndColourTableCollectFormats) {
    TempDir dir;
    const std::string path = (dir / "tables.rtf").string();
    WriteRtf(path, [](RTFWriter& rtf) {
        WRITER_CHAR_FORMAT mono = CharFormat("Liberation Mono", 20);
        mono.familyClass = 3;
        mono.fixedPitch = 1;
        mono.panose = {2, 7, 3, 9, 2, 2, 5, 2, 4, 4};
        mono.color = MakeColor(0x12, 0x34, 0x56);
        rtf.SetCharFormat(mono);
        WRITER_CHAR_FORMAT odd = CharFormat("Odd;Name {x}", 20);
        rtf.SetCharFormat(odd);
        rtf.SetCharFormat(mono);  // reused
    });
    const std::string file = ReadFileBytes(path);
    EXPECT_NE(file.find("{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern\\fprq1"
                        "{\\*\\panose 02070309020205020404} Liberation Mono;}"
                        "{\\f2\\fswiss Odd\\'3bName \\{x\\};}}\r\n"
                        "{\\colortbl;\\red18\\green52\\blue86;\\red0\\green0\\blue0;}\r\n"),
              std::string::npos)
        << file;
}

// BeginPage takes width, height, then the left, top, right and bottom margins: 1417, 720, 1417,
// 1417 gives margl1417 margt720 margr1417 margb1417. The first page uses the document-level
// keywords, the second the section ones, and its width of 30000 comes out as 23820. Each page gets
// bookmarks bkmpageN counted from 0, and only EndPage(false) writes \sect.
TEST(RtfWriter, SectionsCarryPageSizeMarginsAndPaperCode) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginPage(12240, 15840, 1417, 720, 1417, 1417);
        rtf.EndPage(false);
        rtf.BeginPage(30000, 12240, 100, 200, 300, 400);
        rtf.EndPage(true);
    });
    EXPECT_EQ(body,
              "\\sectd\\paperw12240\\paperh15840\\margl1417\\margr1417\\margt720\\margb1417"
              "\\psz1\r\n\\plain\r\n\\pard\\sl-20\\slmult0 {\\*\\bkmstart bkmpage0}"
              "\\pard \\sl-20\\slmult0 {\\*\\bkmend bkmpage0}\\sect\r\n\\plain\r\n"
              "\\sectd\\pgwsxn23820\\pghsxn12240\\marglsxn100\\margrsxn300\\margtsxn200"
              "\\margbsxn400\r\n\\plain\r\n\\pard\\sl-20\\slmult0 {\\*\\bkmstart bkmpage1}"
              "\\sl-20\\slmult0 {\\*\\bkmend bkmpage1}\r\n\\plain\r\n");
}

TEST(RtfWriter, LandscapePaperIsMarked) {
    // The page is wider than tall, so its section is marked landscape along with paper code 9.
    const std::string body = Body([](RTFWriter& rtf) { rtf.BeginPage(16839, 11907, 0, 0, 0, 0); });
    EXPECT_NE(body.find("\\psz9\\lndscpsxn\r\n"), std::string::npos) << body;
}

// A paragraph format, whether BeginParagraph should accept it, and what it should write after the
// page's bookmark start.
struct ParagraphCase {
    const char* name;
    WRITER_PARA_FORMAT format;
    bool accepted;
    const char* expected;
};

// An accepted paragraph is placed on the page at posx = left and posy = top. Direction 1 turns the
// text and fits it to bottom - top, for example 2200 - 200 = 2000. A box left of the page, one
// starting at the page height 15840, or direction 3 is refused and writes only \pard.
TEST(RtfWriter, PositionedParagraphs) {
    auto para = [](int32_t l, int32_t t, int32_t r, int32_t b, int32_t direction) {
        WRITER_PARA_FORMAT p;
        p.left = l;
        p.top = t;
        p.right = r;
        p.bottom = b;
        p.direction = direction;
        return p;
    };
    const ParagraphCase cases[] = {
        {"horizontal", para(1440, 720, 5000, 1000, 0), true,
         "\\pard \\pvpg\\phpg\\posx1440\\posy720\\dxfrtext144\\dfrmtxtx144\\dfrmtxty0"
         "\\frmtxlrtb "},
        {"turned by 90", para(100, 200, 400, 2200, 1), true,
         "\\pard \\pvpg\\phpg\\posx100\\posy200\\dxfrtext144\\dfrmtxtx144\\dfrmtxty0"
         "\\frmtxtbrl\\fittext2000 "},
        {"left of the page", para(-500, 720, -10, 1000, 0), false, "\\pard "},
        {"below the page", para(100, 15840, 400, 16000, 0), false, "\\pard "},
        {"unknown direction", para(100, 100, 400, 400, 3), false, "\\pard "},
    };
    for (const ParagraphCase& c : cases) {
        bool accepted = false;
        const std::string body = Body([&](RTFWriter& rtf) {
            rtf.BeginPage(12240, 15840, 0, 0, 0, 0);
            rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);  // no output
            accepted = rtf.BeginParagraph(c.format);
        });
        EXPECT_EQ(accepted, c.accepted) << c.name;
        const std::string head = "{\\*\\bkmstart bkmpage0}";
        // Cutting at the bookmark start leaves just what BeginParagraph wrote.
        EXPECT_EQ(body.substr(body.find(head) + head.size()), c.expected) << c.name;
    }
}

// Alignment 3 is written as \qj, and the indents and space after are written as given. Line
// spacing 240 is written as \sl-240\slmult0, which RTF reads as exactly 240 twips. The second
// paragraph has alignment 9 and all zeros, so it writes no property codes.
TEST(RtfWriter, FlowingParagraphInFrame) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginFrame(0, 0, 1000, 1000);
        WRITER_PARA_FORMAT p;
        p.alignment = 3;
        p.firstIndent = -200;
        p.leftIndent = 200;
        p.lineSpacing = 240;
        p.spaceAfter = 60;
        rtf.BeginParagraph(p);
        rtf.EndParagraph(true);  // continued in a frame: no paragraph mark
        p.alignment = 9;
        p.firstIndent = p.leftIndent = p.lineSpacing = p.spaceAfter = 0;
        rtf.BeginParagraph(p);
        rtf.EndParagraph(false);
        rtf.EndFrame();
    });
    EXPECT_EQ(body, "\\pard \\qj\\fi-200\\li200\\sl-240\\slmult0\\sa60 \\pard \\par\r\n");
}

// A page whose last paragraph goes on is closed by the section break with that paragraph's
// own properties; a page whose last paragraph ended resets them before the break, whose own
// paragraph is one point high.
TEST(RtfWriter, APageEndKeepsTheParagraphThatGoesOn) {
    // Both cases set alignment 1, which is written as \qc; only the paragraph that ended adds \par
    // and the reset before the closing bookmark.
    for (const bool goes_on : {true, false}) {
        const std::string body = Body([goes_on](RTFWriter& rtf) {
            rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
            rtf.BeginFrame(0, 0, 1000, 1000);
            WRITER_PARA_FORMAT p;
            p.alignment = 1;
            rtf.BeginParagraph(p);
            rtf.EndParagraph(goes_on);
            rtf.EndFrame();
            rtf.EndPage(false);
        });
        const std::string end = "\\qc " +
                                std::string(goes_on ? "" : "\\par\r\n\\pard \\sl-20\\slmult0 ") +
                                "{\\*\\bkmend bkmpage0}\\sect";
        EXPECT_NE(body.find(end), std::string::npos) << goes_on << ": " << body;
    }
}

// A negative right indent lets a line run into the right margin, never past the page's edge.
TEST(RtfWriter, ANegativeRightIndentStaysOnThePage) {
    struct Case {
        int32_t indent;
        const char* written;
    };
    // The page's right margin is 720 (the fifth BeginPage argument), so -300 is kept while -1440
    // is limited to -720.
    for (const Case& c : {Case{-300, "\\ri-300 "}, Case{-1440, "\\ri-720 "}}) {
        const std::string body = Body([&c](RTFWriter& rtf) {
            rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
            rtf.BeginFrame(0, 0, 1000, 1000);
            WRITER_PARA_FORMAT p;
            p.alignment = 0;
            p.rightIndent = c.indent;
            rtf.BeginParagraph(p);
            rtf.EndParagraph(false);
            rtf.EndFrame();
            rtf.EndPage(true);
        });
        EXPECT_NE(body.find(c.written), std::string::npos) << c.indent << ": " << body;
    }
}

// A picture shape leaves a tiny character size behind it, so the paragraph LibreOffice anchors
// it in stays low; the next run writes its size again, also one the reader takes by default.
TEST(RtfWriter, APictureLeavesATinySizeTheNextRunReplaces) {
    // After the picture \fs2 is in effect. Size 20 writes \fs20 again, and an unset size writes
    // \fs24, the 12-point size an RTF reader assumes by default.
    for (const int32_t size : {20, kCharSizeNotSet}) {
        const std::string body = Body([size](RTFWriter& rtf) {
            TextStyle(rtf);
            WRITER_CHAR_FORMAT format = CharFormat();
            rtf.SetCharFormat(format);
            const uint8_t bytes[] = {0x42, 0x4d};
            WRITER_PICTURE picture;
            picture.right = picture.bottom = 100;
            picture.pixelWidth = picture.pixelHeight = 1;
            picture.data = bytes;
            rtf.AddPicture(picture, {});
            format.size = size;
            rtf.SetCharFormat(format);
            rtf.WriteText(u"x");
        });
        const std::string after = size == 20 ? "\\fs2 \\fs20 x" : "\\fs2 \\fs24 x";
        EXPECT_NE(body.find(after), std::string::npos) << size << ": " << body;
    }
}

// The empty row writes nothing. Padding and each \cell come first, and the row definition follows
// the cells. The row gets the exact height -400 and the position given to BeginTable. Red becomes
// colour 1 for the border and green colour 2 for the shading. rowSpan 2 starts a vertical merge
// (\clvmgf), mergedAbove continues it (\clvmrg), and \cellx is each cell's right edge. The last
// row is marked because EndRow got true.
TEST(RtfWriter, TableRowsFollowTheirCells) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginTable(1000, 2000);
        rtf.BeginRow();
        rtf.EndRow(300, false);  // no cells: nothing
        rtf.BeginRow();
        rtf.BeginCell();
        rtf.SetCellPadding(10, 20, 30, 40);
        WRITER_TABLE_CELL first;
        first.left = 0;
        first.right = 1500;
        first.rowSpan = 2;
        first.hasLeft = true;
        first.leftWidth = 15;
        first.leftColor = MakeColor(0xFF, 0, 0);
        first.shading = MakeColor(0, 0xFF, 0);
        rtf.EndCell(first);
        rtf.BeginCell();
        WRITER_TABLE_CELL second;
        second.left = 1500;
        second.right = 3000;
        second.mergedAbove = true;
        rtf.EndCell(second);
        rtf.EndRow(400, true);
        rtf.EndTable();
    });
    EXPECT_EQ(body,
              "\\clftsWidth0\\clpadl10\\clpadt20\\clpadr30\\clpadb40\r\n"
              "\\cell\r\n\\cell\r\n"
              "\\pard\\plain\\intbl\\trowd\\trgaph0\\tphpg\\tpvpg"
              "\\irow0\\irowband0\\trrh-400\\tposx1000\\tposy2000\\trleft0\r\n"
              "\\clbrdrl\\brdrs\\brdrcf1\\brdrw15\r\n\\clbrdrt\\brdrnone\r\n"
              "\\clbrdrr\\brdrnone\r\n\\clbrdrb\\brdrnone\r\n"
              "\\clcbpat2\\clcbpatraw2\\clvmgf\\cellx1500\r\n"
              "\\clbrdrl\\brdrnone\r\n\\clbrdrt\\brdrnone\r\n"
              "\\clbrdrr\\brdrnone\r\n\\clbrdrb\\brdrnone\r\n"
              "\\clshdrawnil\\clvmrg\\cellx3000\r\n"
              "\\lastrow\\row\\pard\r\n\\plain\r\n");
}

TEST(RtfWriter, FileIsAsciiWithCrLfLineEnds) {
    TempDir dir;
    const std::string path = (dir / "sample.rtf").string();
    WriteRtf(path, WriteSampleDocument);
    const std::string file = ReadFileBytes(path);
    ASSERT_GT(file.size(), 1000u);
    // Every byte must be 7-bit, and CR and LF may appear only together as a pair.
    for (size_t i = 0; i < file.size(); ++i) {
        const auto c = static_cast<unsigned char>(file[i]);
        ASSERT_LT(c, 128u) << "byte " << i;
        if (c == '\n') {
            ASSERT_TRUE(i > 0 && file[i - 1] == '\r') << "bare line feed at " << i;
        }
        if (c == '\r') {
            ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    // Balanced groups.
    int depth = 0;
    // The character after a backslash is skipped, so escaped braces and an escaped backslash do
    // not count towards the depth.
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\\') {
            ++i;
        } else if (file[i] == '{') {
            ++depth;
        } else if (file[i] == '}') {
            --depth;
            ASSERT_GE(depth, 0) << "at " << i;
        }
    }
    EXPECT_EQ(depth, 0);
}

// unrtf's HTML output: ASCII as it is, other characters as numeric references.
std::string UnrtfForm(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 128 ? std::string(1, static_cast<char>(c))
                       : "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
    }
    return out;
}

TEST(RtfWriter, UnrtfReadsTextFontsAndTables) {
    // The writing checks need unrtf, so the test is skipped where it is missing rather than
    // failing.
    if (!HaveProgram("unrtf")) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    TempDir dir;
    const std::string path = (dir / "plain.rtf").string();
    WriteRtf(path, [](RTFWriter& rtf) {
        rtf.SetTitle("Title \xD0\x96 <x>");
        rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
        WRITER_PARA_FORMAT para;
        para.left = para.top = 1440;
        para.right = para.bottom = 3000;
        rtf.BeginParagraph(para);
        TextStyle(rtf);
        WRITER_CHAR_FORMAT arial = CharFormat("Liberation Sans", 24);
        rtf.SetCharFormat(arial);
        rtf.WriteText(u"Hello \u041F\u0440\u0438\u0432\u0435\u0442 \u4E2D\u6587 \uFF21\uAC00 {x}");
        rtf.EndParagraph(false);
        rtf.BeginTable(1440, 4000);
        for (int r = 0; r < 2; ++r) {
            rtf.BeginRow();
            for (int c = 0; c < 2; ++c) {
                rtf.BeginCell();
                rtf.BeginFrame(0, 0, 100, 100);
                rtf.BeginParagraph(WRITER_PARA_FORMAT{});
                WRITER_CHAR_FORMAT format = CharFormat();
                rtf.SetCharFormat(format);
                rtf.WriteText(r == 0 ? (c == 0 ? u"North" : u"1200")
                                     : (c == 0 ? u"South" : u"950"));
                rtf.EndParagraph(true);
                rtf.EndFrame();
                WRITER_TABLE_CELL cell;
                cell.left = c * 2000;
                cell.right = (c + 1) * 2000;
                rtf.EndCell(cell);
            }
            rtf.EndRow(400, r == 1);
        }
        rtf.EndTable();
        rtf.EndPage(true);
    });
    const CommandResult result = RunCommand({"unrtf", "--html", path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string& out = result.output;
    EXPECT_NE(out.find("<title>Title &#1046; &lt;x&gt;</title>"), std::string::npos) << out;
    // The two fonts are font 0, which is always present, and Liberation Sans.
    EXPECT_NE(out.find("font table contains 2 fonts total"), std::string::npos) << out;
    EXPECT_NE(out.find("<font face=\"Liberation Sans\">"), std::string::npos) << out;
    EXPECT_NE(out.find(UnrtfForm(u"Hello \u041F\u0440\u0438\u0432\u0435\u0442 \u4E2D\u6587 "
                                 u"\uFF21\uAC00 {x}")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<table"), std::string::npos) << out;
    size_t cells = 0;
    // Each "<td" counts as a cell, and the 2 by 2 table must give exactly four.
    for (size_t at = out.find("<td"); at != std::string::npos; at = out.find("<td", at + 1)) {
        ++cells;
    }
    EXPECT_EQ(cells, 4u) << out;
    for (const char* text : {"North", "1200", "South", "950"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

TEST(RtfWriter, LinkedTextBecomesHyperlinkFieldsThatEndWithTheLink) {
    const auto steps = [](RTFWriter& rtf) {
        rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
        rtf.BeginParagraph(WRITER_PARA_FORMAT{});
        TextStyle(rtf);
        WRITER_CHAR_FORMAT format = CharFormat();
        rtf.SetCharFormat(format);
        rtf.WriteText(u"See ");
        format.hyperlink = "https://example.org/a?b=\"c\"";
        rtf.SetCharFormat(format);
        rtf.WriteText(u"the site");
        format.bold = 1;  // a change inside the link stays inside its field
        rtf.SetCharFormat(format);
        rtf.WriteText(u" now");
        format.hyperlink = "bkm://bkmpage1";
        rtf.SetCharFormat(format);
        rtf.WriteText(u"page two");
        format.hyperlink.clear();
        rtf.SetCharFormat(format);
        rtf.WriteText(u" after");
        format.hyperlink = "https://example.org/open";
        rtf.SetCharFormat(format);
        rtf.WriteText(u"open at the end");
        rtf.EndParagraph(false);
        rtf.EndPage(true);
    };
    const std::string body = Body(steps);
    EXPECT_NE(
        body.find("{\\field{\\*\\fldinst HYPERLINK \"https://example.org/a?b=\\\\\"c\\\\\"\" }"
                  "{\\fldrslt the site\\b  now}}"),
        std::string::npos)
        << body;
    // The state inside the first field is restored when it closes: bold is written again
    // for the page link.
    EXPECT_NE(
        body.find("{\\field{\\*\\fldinst HYPERLINK \\\\l \"bkmpage1\" }{\\fldrslt \\b page two}}"),
        std::string::npos)
        << body;
    // The last link ends before the paragraph mark.
    EXPECT_NE(body.find("open at the end}}\\par"), std::string::npos) << body;
    // The same depth count as in FileIsAsciiWithCrLfLineEnds, applied to the body, so every field
    // group opened here is closed.
    int depth = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\\') {
            ++i;
            continue;
        }
        depth += body[i] == '{' ? 1 : body[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);

    // The byte checks above run first, so they still count where unrtf is missing.
    if (!HaveProgram("unrtf")) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    TempDir dir;
    const std::string path = (dir / "links.rtf").string();
    WriteRtf(path, steps);
    const CommandResult result = RunCommand({"unrtf", "--html", path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* text : {"See ", "the site", "page two", " after", "open at the end"}) {
        EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
}

TEST(RtfWriter, OpenFailsOnFolderAndMissingFolder) {
    TempDir dir;
    RTFWriter rtf;
    // Opening a folder fails and leaves a message in LastError; calling Close after the failed
    // opens is expected not to fail.
    EXPECT_FALSE(rtf.Open(dir.path()));
    EXPECT_FALSE(rtf.LastError().empty());
    EXPECT_FALSE(rtf.Open(dir / "missing" / "x.rtf"));
    rtf.Close();  // harmless
}

// While the document is open the target keeps its old bytes. Abandon leaves them in place and
// removes the temporary file, so the folder holds exactly one entry. A writer that goes out of
// scope after Open replaces the target with a finished document.
TEST(RtfWriter, TargetIsReplacedOnlyByAFinishedDocument) {
    TempDir dir;
    const auto path = dir / "keep.rtf";
    WriteFileBytes(path, "good old file");
    {
        RTFWriter rtf;
        ASSERT_TRUE(rtf.Open(path));
        rtf.BeginPage(12240, 15840, 0, 0, 0, 0);
        EXPECT_EQ(ReadFileBytes(path), "good old file");  // nothing written yet
        rtf.Abandon();
    }
    EXPECT_EQ(ReadFileBytes(path), "good old file");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "temporary file left behind";
    {
        RTFWriter rtf;
        ASSERT_TRUE(rtf.Open(path));
    }  // the destructor finishes the document
    EXPECT_EQ(ReadFileBytes(path).rfind("{\\rtf1", 0), 0u);
}

// Opening succeeds while the folder exists. Removing it before Close makes placing the document
// fail, which is reported through LastError, and the folder is not created again.
TEST(RtfWriter, CloseReportsAFileThatCouldNotBeWritten) {
    TempDir dir;
    std::filesystem::create_directory(dir / "gone");
    RTFWriter rtf;
    ASSERT_TRUE(rtf.Open(dir / "gone" / "x.rtf"));
    std::filesystem::remove_all(dir / "gone");
    rtf.Close();
    EXPECT_FALSE(rtf.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

// A body longer than the scratch file's buffer comes back whole and in order; whether the
// document is closed or abandoned, the folder holds no more than the document.
TEST(RtfWriter, LongBodyComesBackWholeAndLeavesNoScratchFile) {
    // Pieces "item0;" to "item39999;" are appended both to the writer and to the expected string,
    // so the body must match byte for byte. A closed document leaves one entry in the folder and
    // an abandoned one leaves none.
    constexpr int kPieces = 40000;  // about 400 KB of body
    for (const bool abandon : {false, true}) {
        TempDir dir;
        const auto path = dir / "long.rtf";
        RTFWriter rtf;
        ASSERT_TRUE(rtf.Open(path));
        TextStyle(rtf);
        WRITER_CHAR_FORMAT format = CharFormat();
        rtf.SetCharFormat(format);
        std::string expected = "\\f0\\fs20\\cf1 ";
        for (int i = 0; i < kPieces; ++i) {
            const std::string piece = "item" + std::to_string(i) + ";";
            rtf.WriteText(std::u16string(piece.begin(), piece.end()));
            expected += piece;
        }
        if (abandon) {
            rtf.Abandon();
        } else {
            rtf.Close();
            EXPECT_TRUE(rtf.LastError().empty()) << rtf.LastError();
        }
        const auto left = std::distance(std::filesystem::directory_iterator(dir.path()),
                                        std::filesystem::directory_iterator());
        EXPECT_EQ(left, abandon ? 0 : 1) << (abandon ? "abandoned" : "closed");
        if (!abandon) {
            const std::string body = RtfBody(ReadFileBytes(path));
            EXPECT_EQ(body.size(), expected.size());
            EXPECT_TRUE(body == expected) << body.substr(0, 200);
        }
    }
}

TEST(RtfWriter, FinishedFileGetsNormalPermissions) {
    // The temporary file is private while it is written; the result is not.
    TempDir dir;
    // The umask is fixed at 022 so a new file's mode is predictable, and it is restored
    // afterwards. A new document comes out as 0644, while replacing a file that had 0600 keeps
    // 0600.
    const mode_t old = ::umask(022);
    WriteRtf((dir / "new.rtf").string(), [](RTFWriter&) {});
    WriteFileBytes(dir / "private.rtf", "x");
    std::filesystem::permissions(dir / "private.rtf", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    WriteRtf((dir / "private.rtf").string(), [](RTFWriter&) {});
    ::umask(old);
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(dir / "new.rtf").permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    EXPECT_EQ(std::filesystem::status(dir / "private.rtf").permissions() & perms::all,
              perms::owner_read | perms::owner_write);
}

}  // namespace
}  // namespace orvel::test
