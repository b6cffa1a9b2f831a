// Text, character, paragraph and section properties of the Word writer, read back by the
// test inspector, antiword and catdoc.
#include <gtest/gtest.h>

#include <functional>

#include "doc_test_support.h"
#include "tests/support/test_support.h"

namespace orvel::test::doc {
namespace {

using writers::MakeColor;

// The CP of the first occurrence of `needle` in the main text (text without control chars).
long CpOf(const Inspection& in, const std::string& needle) {
    // Works on the inspector's escaped text of story 0, where each control character is printed as
    // four bytes. For "Kept\x0dEdge" the search finds "Edge" at byte 8, and the loop counts 4 + 1
    // characters, so the result is CP 5.
    const std::string story = in.Story(0);
    const size_t at = story.find(needle);
    if (at == std::string::npos)
        return -1;
    // Count characters before it: "\xNN" escapes are one character.
    long cp = 0;
    for (size_t i = 0; i < at;) {
        i += story.compare(i, 2, "\\x") == 0 ? 4 : 1;
        ++cp;
    }
    return cp;
}

// One character-format case: change edits a base format, present lists hex strings the first run's
// property list must contain, and absent lists ones it must not. Sprm(code, {}) gives only the
// code, so an absent entry rejects that code with any operand.
struct CharCase {
    const char* name;
    std::function<void(WRITER_CHAR_FORMAT&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(DocText, CharacterFormatsBecomeTheirSprms) {
    // Operands are little-endian: verticalOffset -6 becomes FA FF and spacing -20 becomes EC FF.
    // Subscript and superscript set together must yield operand 2. Arial is expected at font index
    // 2, while Courier New, not yet in the table, takes the next index, 3.
    const std::vector<CharCase> cases = {
        {"bold", [](auto& f) { f.bold = 1; }, {Sprm(0x0835, {0x81}), Sprm(0x085C, {0x81})}, {}},
        {"italic", [](auto& f) { f.italic = 1; }, {Sprm(0x0836, {0x81}), Sprm(0x085D, {0x81})}, {}},
        {"underline", [](auto& f) { f.underline = 0x101; }, {Sprm(0x2A3E, {1})}, {}},
        {"strike", [](auto& f) { f.strike = 1; }, {Sprm(0x0837, {0x81})}, {}},
        {"caps",
         [](auto& f) {
             f.allCaps = 1;
             f.smallCaps = 1;
         },
         {Sprm(0x083B, {0x81}), Sprm(0x083A, {0x81})},
         {}},
        {"size", [](auto& f) { f.size = 36; }, {Sprm(0x4A43, {36, 0}), Sprm(0x4A61, {36, 0})}, {}},
        {"no size",
         [](auto& f) { f.size = writers::kCharSizeNotSet; },
         {},
         {Sprm(0x4A43, {}), Sprm(0x4A61, {})}},
        {"red",
         [](auto& f) { f.color = MakeColor(255, 0, 0); },
         {Sprm(0x2A42, {6}), Sprm(0x6870, {255, 0, 0, 0})},
         {}},
        {"dark grey is no Word colour",
         [](auto& f) { f.color = MakeColor(64, 64, 64); },
         {Sprm(0x6870, {64, 64, 64, 0})},
         {Sprm(0x2A42, {})}},
        {"no colour keeps the automatic colour",
         [](auto& f) { f.color = -1; },
         {},
         {Sprm(0x2A42, {}), Sprm(0x6870, {})}},
        {"superscript", [](auto& f) { f.superscript = 1; }, {Sprm(0x2A48, {1})}, {}},
        {"subscript wins",
         [](auto& f) { f.subscript = f.superscript = 1; },
         {Sprm(0x2A48, {2})},
         {}},
        {"raised", [](auto& f) { f.verticalOffset = -6; }, {Sprm(0x4845, {0xFA, 0xFF})}, {}},
        {"spacing", [](auto& f) { f.spacing = -20; }, {Sprm(0x8840, {0xEC, 0xFF})}, {}},
        {"scale", [](auto& f) { f.scale = 80; }, {Sprm(0x4852, {80, 0})}, {}},
        {"font index",
         [](auto& f) { f.faceName = "Courier New"; },
         {Sprm(0x4A4F, {3, 0}), Sprm(0x4A51, {3, 0})},
         {}},
        {"known font", [](auto& f) { f.faceName = "Arial"; }, {Sprm(0x4A4F, {2, 0})}, {}},
    };
    TempDir dir;
    // Every case rewrites the same file in one directory, so each inspection sees only that case's
    // document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "chars.doc";
        WRITER_CHAR_FORMAT f = Font("Times New Roman", 12);
        // A set colour gives every case the same base; the colour cases override it.
        f.color = 0;
        c.change(f);
        WriteDocument(path, [&](DocWriter& w) {
            BeginLetterPage(w);
            WriteParagraph(w, 1500, u"Formatted", f);
            w.EndPage(true);
        });
        Inspection in = Inspect(path);
        ASSERT_TRUE(in.All("error").empty()) << in.raw;
        // CP 0 is the first letter of "Formatted", so this is the run holding the case's
        // properties.
        const std::string run = in.RunAt("chpx", 0);
        for (const auto& p : c.present)
            EXPECT_NE(run.find(p), std::string::npos) << p << " in " << run;
        for (const auto& a : c.absent)
            EXPECT_EQ(run.find(a), std::string::npos) << a << " in " << run;
    }
}

TEST(DocText, WordColourIndex) {
    struct Case {
        int r, g, b, index;
        bool exact;
    } const cases[] = {
        {0, 0, 0, 1, true},         {200, 10, 10, 6, false},  {96, 96, 96, 15, false},
        {100, 100, 100, 15, false}, {40, 40, 40, 1, false},   {64, 64, 64, 0, false},
        {192, 192, 192, 16, true},  {255, 255, 255, 8, true},
    };
    for (const auto& c : cases) {
        // exact starts as the opposite of the expected value, so a pass shows the call wrote it;
        // for index 0 it is not checked.
        bool exact = !c.exact;
        EXPECT_EQ(DocWriter::NearestWordColorIndex(MakeColor(c.r, c.g, c.b), &exact), c.index)
            << c.r << "," << c.g << "," << c.b;
        if (c.index) {
            EXPECT_EQ(exact, c.exact);
        }
    }
}

TEST(DocText, RunsMergeButNeverIntoAParagraphMark) {
    using writers::DocRun;
    writers::DocWriterText story;
    // Each call appends text with control characters turned to spaces, then adds a run spanning
    // exactly that text, with one sprm byte per character of list, flagged when it ends a
    // paragraph.
    auto add = [&](std::u16string_view text, std::string list, bool mark) {
        DocRun run;
        run.start = story.Length();
        story.Append(text, true);
        run.end = story.Length();
        for (char c : list)
            run.sprms.U8(static_cast<uint8_t>(c));
        run.flag = mark;
        story.AddChpx(std::move(run));
    };
    add(u"one ", "A", false);
    add(u"two", "A", false);    // same list, adjacent: one run
    add(u"\r", "A", true);      // the mark joins and flags it
    add(u"three", "A", false);  // never merged into a mark
    add(u"four", "B", false);
    // Expected merges: "one ", "two" and the mark form CP 0 to 8, flagged; "three" starts a new
    // run from 8 to 13; "four" has a different list and ends at 17.
    ASSERT_EQ(story.Chpxs().size(), 3u);
    EXPECT_EQ(story.Chpxs()[0].start, 0);
    EXPECT_EQ(story.Chpxs()[0].end, 8);
    EXPECT_TRUE(story.Chpxs()[0].flag);
    EXPECT_EQ(story.Chpxs()[1].start, 8);
    EXPECT_EQ(story.Chpxs()[1].end, 13);
    EXPECT_EQ(story.Chpxs()[2].end, 17);

    // Text lives in 256-character blocks; control characters become spaces on request.
    std::u16string longText(700, u'x');
    longText[300] = u'\t';
    // 700 characters after the first 17 give 717, and the tab at offset 300 is read back at CP 317
    // as a space.
    story.Append(longText, true);
    EXPECT_EQ(story.Length(), 717);
    EXPECT_EQ(story.CharAt(17 + 300), u' ');
    writers::DocStream out;
    story.WriteText(out);
    // Text is written as 16-bit units, so 2 × 717 bytes.
    EXPECT_EQ(out.size(), 2u * 717u);
    // The second shift replaces the first rather than adding to it: start 8 becomes 108, then 58,
    // not 158.
    story.ShiftCps(100);
    EXPECT_EQ(story.Chpxs()[1].start, 108);
    story.ShiftCps(50);
    EXPECT_EQ(story.Chpxs()[1].start, 58);
}

TEST(DocText, ControlCharactersBecomeSpacesAndUnicodeStays16Bit) {
    TempDir dir;
    const auto path = dir / "unicode.doc";
    // The text mixes scripts, a tab and a character outside the 16-bit range, which UTF-16 holds
    // as a surrogate pair.
    const std::u16string text =
        u"Latin \u00E9\u00DF Cyrillic \u0416\u0438\u0437\u043D\u044C Greek \u03A9\u03BB "
        u"CJK \u4E2D\u6587 tab\there \U0001F600 end";
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1500, text);
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    // The inspector prints the story as UTF-8, so the expected strings are UTF-8 bytes, and the
    // tab must come back as a space between "tab" and "here".
    EXPECT_NE(in.Story(0).find("Cyrillic \xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C Greek"),
              std::string::npos)
        << in.Story(0);
    EXPECT_NE(in.Story(0).find("\xE4\xB8\xAD\xE6\x96\x87 tab here \xF0\x9F\x98\x80 end"),
              std::string::npos)
        << in.Story(0);
    // catdoc is asked for UTF-8 output and is checked only when installed.
    const std::string catdoc = Catdoc(path);
    if (!catdoc.empty()) {
        EXPECT_NE(catdoc.find("\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"), std::string::npos)
            << catdoc;
        EXPECT_NE(catdoc.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << catdoc;
    }
}

TEST(DocText, ParagraphFormatsInsideAFrame) {
    TempDir dir;
    const auto path = dir / "para.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginFrame(1417, 1500, 10000, 9000);
        auto p = Para(1417, 1500);
        p.alignment = 3;
        p.leftIndent = 360;
        p.rightIndent = 240;
        p.firstIndent = -180;
        p.spaceBefore = 120;
        p.spaceAfter = 60;
        p.lineSpacing = 280;
        ASSERT_TRUE(w.BeginParagraph(p));
        auto f = Font();
        w.SetCharFormat(f);
        w.WriteText(u"Indented justified paragraph");
        w.EndParagraph(false);
        p.alignment = 7;         // no alignment
        p.leftIndent = 0x10000;  // cut to 16 bits this would vanish
        ASSERT_TRUE(w.BeginParagraph(p));
        w.WriteText(u"Second");
        w.EndParagraph(false);
        w.EndFrame();
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const std::string first = in.RunAt("papx", 0);
    // Each indent appears under two codes. leftIndent 360 is 68 01 and firstIndent -180 is 4C FF,
    // while lineSpacing 280 is written negated as E8 FE followed by a zero word.
    for (const std::string& s :
         {Sprm(0x2403, {3}), Sprm(0x840E, {240, 0}), Sprm(0x840F, {0x68, 0x01}),
          Sprm(0x8411, {0x4C, 0xFF}), Sprm(0x6412, {0xE8, 0xFE, 0, 0}), Sprm(0xA413, {120, 0}),
          Sprm(0xA414, {60, 0}), Sprm(0x845D, {240, 0}), Sprm(0x845E, {0x68, 0x01}),
          Sprm(0x8460, {0x4C, 0xFF}), Sprm(0x2461, {3})})
        EXPECT_NE(first.find(s), std::string::npos) << s << " in " << first;
    // Flowing paragraphs are not positioned.
    EXPECT_EQ(first.find(Hex16(0x8418)), std::string::npos);
    // CpOf places the second paragraph after the first paragraph's mark.
    const std::string second = in.RunAt("papx", CpOf(in, "Second"));
    // Alignment 7 yields no alignment code at all.
    EXPECT_EQ(second.find(Hex16(0x2403)), std::string::npos) << second;
    EXPECT_NE(second.find(Sprm(0x840F, {0xC0, 0x7B})), std::string::npos) << second;  // 31680
}

TEST(DocText, PositionedParagraphsAndRefusedOnes) {
    TempDir dir;
    const auto path = dir / "pos.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        // A paragraph that is turned or lies fully off the page is refused: BeginParagraph returns
        // false, and the test writes no text for it.
        EXPECT_TRUE(w.BeginParagraph(Para(1417, 2000)));
        w.WriteText(u"Kept");
        w.EndParagraph(false);
        auto turned = Para(1417, 2500);
        turned.direction = 3;
        EXPECT_FALSE(w.BeginParagraph(turned));
        EXPECT_FALSE(w.BeginParagraph(Para(-5000, 2500, 1000)));  // left of the page
        EXPECT_FALSE(w.BeginParagraph(Para(13000, 2500)));        // right of the page
        EXPECT_TRUE(w.BeginParagraph(Para(-100, -50)));           // partly on the page
        w.WriteText(u"Edge");
        w.EndParagraph(false);
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const std::string kept = in.RunAt("papx", 0);
    // The stored position is one more than the box: left 1417 gives 1418 and top 2000 gives 2001.
    EXPECT_NE(kept.find(Sprm(0x8418, {0x8A, 0x05})), std::string::npos) << kept;  // 1418
    EXPECT_NE(kept.find(Sprm(0x8419, {0xD1, 0x07})), std::string::npos) << kept;  // 2001
    EXPECT_NE(kept.find(Sprm(0x261B, {0x90})), std::string::npos) << kept;
    EXPECT_NE(kept.find(Sprm(0x842F, {144, 0})), std::string::npos) << kept;
    const std::string edge = in.RunAt("papx", CpOf(in, "Edge"));
    // The box at (-100, -50), partly off the page, is stored at 1 and 1, so negative edges are not
    // kept.
    EXPECT_NE(edge.find(Sprm(0x8418, {1, 0})), std::string::npos) << edge;
    EXPECT_NE(edge.find(Sprm(0x8419, {1, 0})), std::string::npos) << edge;
    // Refused paragraphs leave no text; after Edge's own mark, one more mark ends the story.
    EXPECT_EQ(in.Story(0), "Kept\\x0dEdge\\x0d\\x0d");
}

TEST(DocText, SectionsCarryPageSizeOrientationAndMargins) {
    TempDir dir;
    const auto path = dir / "sections.doc";
    WriteDocument(path, [](DocWriter& w) {
        // Three sections are written: letter portrait, the same size turned, and a page wider than
        // the maximum. Only the last EndPage passes true.
        w.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
        WriteParagraph(w, 1500, u"Letter portrait");
        w.EndPage(false);
        w.BeginPage(15840, 12240, 1000, 1100, 1200, 1300);
        WriteParagraph(w, 1500, u"Letter landscape");
        w.EndPage(false);
        w.BeginPage(40000, 9000, 500, 500, 500, 500);  // wider than Word allows
        WriteParagraph(w, 1500, u"Odd size");
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto seps = in.Rows("sep");
    // Each sep row starts with its first CP and holds the section's property hex in its third
    // field.
    ASSERT_EQ(seps.size(), 3u);
    EXPECT_EQ(seps[0][0], "0");
    // Sixteen bytes are the 15 characters of "Letter portrait" plus the backslash of the escape
    // that follows.
    EXPECT_EQ(in.Story(0).substr(0, 16), "Letter portrait\\");
    // Between sections the text holds the paragraph mark and then a page-break character.
    EXPECT_NE(in.Story(0).find("portrait\\x0d\\x0cLetter"), std::string::npos);
    const std::string& a = seps[0][2];
    EXPECT_NE(a.find(Sprm(0x5026, {1, 0})), std::string::npos) << a;
    EXPECT_EQ(a.find(Hex16(0x301D)), std::string::npos) << a;
    // Width 12240 is D0 2F and margin 720 is D0 02.
    EXPECT_NE(a.find(Sprm(0xB01F, {0xD0, 0x2F})), std::string::npos) << a;
    EXPECT_NE(a.find(Sprm(0xB022, {0xD0, 0x02})), std::string::npos) << a;
    const std::string& b = seps[1][2];
    // The landscape section has 0x301D right after 0x5026, and its margins 1000, 1100 and 1300
    // show as E8 03, 4C 04 and 14 05.
    EXPECT_NE(b.find(Sprm(0x5026, {1, 0}) + Sprm(0x301D, {2})), std::string::npos) << b;
    EXPECT_NE(b.find(Sprm(0xB021, {0xE8, 0x03})), std::string::npos) << b;
    EXPECT_NE(b.find(Sprm(0x9023, {0x4C, 0x04})), std::string::npos) << b;
    EXPECT_NE(b.find(Sprm(0x9024, {0x14, 0x05})), std::string::npos) << b;
    // 40000 twips is held at Word's largest page width (31680) instead of wrapping to 7232.
    const std::string& c = seps[2][2];
    EXPECT_NE(c.find(Sprm(0xB01F, {0xC0, 0x7B})), std::string::npos) << c;
    // The oversized section carries no 0x5026 code at all.
    EXPECT_EQ(c.find(Hex16(0x5026)), std::string::npos) << c;
    // The page-break character carries 12-point properties.
    EXPECT_NE(in.RunAt("chpx", CpOf(in, "\\x0cLetter")).find(Sprm(0x4A43, {24, 0})),
              std::string::npos);
}

TEST(DocText, FontTable) {
    TempDir dir;
    const auto path = dir / "fonts.doc";
    const std::string longName(80, 'F');
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WRITER_CHAR_FORMAT webdings = Font("Webdings");
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 1500)));
        w.SetCharFormat(webdings);
        EXPECT_EQ(webdings.faceName, " Webdings");  // the caller's record changes too
        w.WriteText(u"abc");
        WRITER_CHAR_FORMAT bold_webdings = Font("Webdings");
        bold_webdings.bold = 1;
        w.SetCharFormat(bold_webdings);
        EXPECT_EQ(bold_webdings.faceName, " Webdings");  // the same face again, in a row
        w.WriteText(u"ab2");
        WRITER_CHAR_FORMAT wing = Font("Wingdings 2");
        w.SetCharFormat(wing);
        w.WriteText(u"def");
        WRITER_CHAR_FORMAT mono = Font("DejaVu Sans Mono");
        mono.fixedPitch = 1;
        w.SetCharFormat(mono);
        w.WriteText(u"ghi");
        WRITER_CHAR_FORMAT again = Font("DejaVu Sans Mono");
        // A second format with the same name but no fixedPitch still maps to entry 5, which keeps
        // the values set by the first.
        w.SetCharFormat(again);
        w.WriteText(u"jkl");
        WRITER_CHAR_FORMAT cyr = Font("\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82");  // Шрифт
        w.SetCharFormat(cyr);
        w.WriteText(u"mno");
        WRITER_CHAR_FORMAT big = Font(longName);
        w.SetCharFormat(big);
        w.WriteText(u"pqr");
        w.EndParagraph(false);
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto fonts = in.All("font");
    // Entries 0 to 2 exist before any text. The five distinct faces add entries 3 to 7, while the
    // bold Webdings and the repeated DejaVu Sans Mono add none.
    ASSERT_EQ(fonts.size(), 8u) << in.raw;
    EXPECT_EQ(fonts[3], "3\t Webdings\t32\t400\t0");
    EXPECT_EQ(fonts[4], "4\t Wingdings 2\t32\t400\t0");
    EXPECT_EQ(fonts[5], "5\tDejaVu Sans Mono\t1\t0\t0");
    // Only the index, the tab and the first six bytes of the name are compared.
    EXPECT_EQ(fonts[6].substr(0, 8), "6\t\xD0\xA8\xD1\x80\xD0\xB8");
    // Equal names share one entry.
    EXPECT_NE(in.RunAt("chpx", CpOf(in, "jkl")).find(Sprm(0x4A4F, {5, 0})), std::string::npos);
    const std::string bold_run = in.RunAt("chpx", CpOf(in, "ab2"));
    EXPECT_NE(bold_run.find(Sprm(0x4A4F, {3, 0})), std::string::npos) << bold_run;
    EXPECT_NE(bold_run.find(Sprm(0x0835, {0x81})), std::string::npos) << bold_run;
    // The earlier plain Webdings run must carry no bold code, so the later bold format did not
    // change it.
    EXPECT_EQ(in.RunAt("chpx", CpOf(in, "abc")).find(Sprm(0x0835, {0x81})), std::string::npos);
}

TEST(DocText, LongFontNameIsCut) {
    TempDir dir;
    const auto path = dir / "longfont.doc";
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"x", Font(std::string(80, 'F')));
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto fonts = in.Rows("font");
    // Three built-in entries plus one for the long name, which is held to 65 of its 80 characters.
    ASSERT_EQ(fonts.size(), 4u);
    EXPECT_EQ(fonts[3][1], std::string(65, 'F'));
}

// Thousands of runs in changing formats fill many 512-byte pages; every page must keep its
// records clear of its header and the runs must join up.
TEST(DocText, ManyRunsFillSeveralFormattingPages) {
    TempDir dir;
    const auto path = dir / "runs.doc";
    std::u16string expected;
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        // Sixty paragraphs of thirty runs each, every paragraph in its own frame. Tops cycle
        // through 40 slots of 300 twips, from 1500 to 13200, and sizes run from 8 to 37 points.
        for (int p = 0; p < 60; ++p) {
            auto para = Para(1417, 1500 + (p % 40) * 300);
            para.alignment = p % 4;
            w.BeginFrame(1417, 1500, 10000, 14000);
            ASSERT_TRUE(w.BeginParagraph(para));
            for (int r = 0; r < 30; ++r) {
                WRITER_CHAR_FORMAT f =
                    Font(r % 3 ? "Arial" : "Times New Roman", 8 + (p * 7 + r) % 30);
                f.bold = r % 2;
                f.italic = (r / 2) % 2;
                // Colour, bold, italic, face and size change from run to run, and the count below
                // expects every word to be a run of its own.
                f.color = MakeColor((r * 37) % 256, (p * 11) % 256, (r * p) % 256);
                w.SetCharFormat(f);
                std::u16string word = u"w" + std::u16string(1, u'a' + r % 26) + u" ";
                w.WriteText(word);
                expected += word;
            }
            w.EndParagraph(false);
            w.EndFrame();
            expected += u"\r";
        }
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_GT(std::stol(in.Get("chpxpages")), 3);
    EXPECT_GT(std::stol(in.Get("papxpages")), 1);
    // Each paragraph mark shares its last word's list, so a page holds them as one run.
    EXPECT_EQ(in.Rows("chpx").size(), 60u * 30u + 1u);
    const std::string text = Antiword(path);
    if (!text.empty()) {
        // Letters come from r % 26, so each paragraph begins "wa wb wc wd".
        EXPECT_NE(text.find("wa wb wc wd"), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("wb wc wd we"), std::string::npos);
    }
}

// A plain document of a few thousand characters, as antiword and catdoc read it.
TEST(DocText, PlainTextReadersSeeEveryParagraph) {
    TempDir dir;
    const auto path = dir / "long.doc";
    WriteDocument(path, [](DocWriter& w) {
        int top = 1500;
        BeginLetterPage(w);
        for (int i = 0; i < 80; ++i) {
            // Tops grow by 400 from 1500, so a page holds 32 paragraphs before the next would
            // start at 14300. Paragraphs 0 to 31, 32 to 63 and 64 to 79 land on three pages.
            if (top > 14000) {
                w.EndPage(false);
                BeginLetterPage(w);
                top = 1500;
            }
            std::string line = "Paragraph number " + std::to_string(i) +
                               " of the plain reading test, with enough words to be counted.";
            WriteParagraph(w, top, std::u16string(line.begin(), line.end()));
            top += 400;
        }
        // A small table after the text.
        w.BeginTable(1440, top + 400);
        for (int row = 0; row < 2; ++row) {
            w.BeginRow();
            for (int col = 0; col < 3; ++col) {
                w.BeginCell();
                ASSERT_TRUE(w.BeginParagraph(Para(1500, top + 400)));
                auto f = Font();
                w.SetCharFormat(f);
                std::string t = "Cell" + std::to_string(row) + std::to_string(col);
                w.WriteText(std::u16string(t.begin(), t.end()));
                // Cells are 1500 twips wide: 0 to 1500, 1500 to 3000 and 3000 to 4500.
                w.EndCell(Cell(col * 1500, (col + 1) * 1500));
            }
            // Only the second row is ended with true.
            w.EndRow(300, row == 1);
        }
        w.EndTable();
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    const std::string antiword = Antiword(path);
    for (const std::string& text : {antiword, Catdoc(path)}) {
        if (text.empty())
            continue;
        // These indices cover both ends of the text, a page boundary (31/32) and two paragraphs on
        // the second page.
        for (int i : {0, 1, 39, 40, 79}) {
            EXPECT_NE(text.find("Paragraph number " + std::to_string(i) + " of the"),
                      std::string::npos)
                << i << "\n"
                << text.substr(0, 300);
        }
        EXPECT_NE(text.find("Cell12"), std::string::npos);
    }
    // antiword lays the rows out as a table.
    if (!antiword.empty()) {
        EXPECT_NE(antiword.find("|Cell00"), std::string::npos) << antiword;
        EXPECT_NE(antiword.find("|Cell10"), std::string::npos) << antiword;
    }
}

// A one-line document: its main stream would fit the compound file's small-block area, where
// antiword refuses to look for the text ("text stream of this file is too small").
TEST(DocText, OneLineDocumentOpensInPlainTextReaders) {
    // Unlike the other tests, this one fails instead of skipping when antiword is missing.
    ASSERT_TRUE(HaveProgram("antiword")) << "scripts/install-deps.sh installs antiword";
    TempDir dir;
    const auto path = dir / "short.doc";
    // The body calls no EndPage, so the document is closed with its page still open.
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Short note");
    });
    EXPECT_NE(Antiword(path).find("Short note"), std::string::npos) << Antiword(path);
    EXPECT_NE(Catdoc(path).find("Short note"), std::string::npos);
}

}  // namespace
}  // namespace orvel::test::doc

namespace orvel::test::doc {
namespace {

// Two formats taking turns: every page stores both lists once and packs runs until its
// header meets the lists.
TEST(DocText, AlternatingFormatsPackPagesToTheirLimit) {
    TempDir dir;
    const auto path = dir / "alternate.doc";
    constexpr int kRuns = 2000;
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 1500)));
        WRITER_CHAR_FORMAT plain = Font("Arial", 10);
        WRITER_CHAR_FORMAT bold = Font("Arial", 10);
        bold.bold = 1;
        for (int i = 0; i < kRuns; ++i) {
            // Adjacent runs always differ in their list, so no two of them merge.
            w.SetCharFormat(i % 2 ? bold : plain);
            w.WriteText(i % 2 ? u"B" : u"p");
        }
        w.EndParagraph(false);
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    const long pages = std::stol(in.Get("chpxpages"));
    // The two records (26 and 32 bytes with their count byte) lie at 484 and 452; a run
    // is added while its offset byte and FCs stay below them (5n + 9 <= 452): 89 runs a
    // page. The paragraph mark shares the last run's list and extends it; the closing mark
    // of the page has a list of its own.
    EXPECT_EQ(pages, (kRuns + 1 + 88) / 89) << in.raw.substr(0, 200);
    // 2000 runs plus the closing mark's run; the paragraph mark after the last run joins that run.
    EXPECT_EQ(in.Rows("chpx").size(), static_cast<size_t>(kRuns + 1));
}

}  // namespace
}  // namespace orvel::test::doc
