// Damaged and hostile content streams: the interpreter skips what it cannot
// read, keeps the rest, and never crashes or runs away. Run under ASan and
// UBSan in the sanitizer build.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "platform/pdf/content_lexer.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/platform/pdf/damaged_content_cases.h"
#include "tests/support/pdf_fixture.h"

namespace orvel::pdf {
namespace {

using test::PdfBuilder;

// Decodes every image below `list`; failures must be Error, nothing else.
void DecodeImages(const ElementList& list) {
    // Walks the tree depth first: images are decoded, forms and containers are entered, and other
    // kinds are passed over. Any exception other than Error escapes and fails the test.
    for (const auto& e : list) {
        if (e->kind() == ElementKind::kImage) {
            try {
                (void)static_cast<const ImageElement&>(*e).samples();
            } catch (const Error&) {
            }
        } else if (e->kind() == ElementKind::kForm) {
            DecodeImages(static_cast<const FormElement&>(*e).content);
        } else if (e->kind() == ElementKind::kContainer) {
            DecodeImages(static_cast<const ContainerElement&>(*e).content);
        }
    }
}

// Each test gets its own Instance, which lives for the whole test.
class DamagedContent : public ::testing::Test {
protected:
    Instance instance_;
};

TEST_F(DamagedContent, SkipsWhatItCannotReadAndKeepsTheRest) {
    // The rows, with their expected dumps and checks, come from damaged_content_cases.h.
    for (const Damaged& row : DamagedContentRows()) {
        // SCOPED_TRACE adds the row name to any failure message below.
        SCOPED_TRACE(row.name);
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(row.content);
        // The content is left uncompressed so each damaged byte reaches the interpreter as
        // written.
        auto doc = Document::OpenMemory(pdf.saveToString({.compressContent = false}), row.name);
        InterpretReport report;
        InterpreterOptions options;
        options.report = &report;
        ElementList list = InterpretPage(doc->page(0), options);
        // A row without a dump only has to read without crashing.
        if (row.dump) {
            EXPECT_EQ(DumpElements(list), row.dump);
        }
        // check inspects the report counters for the row.
        if (row.check)
            row.check(report);
        // No row may end with a truncated report.
        EXPECT_FALSE(report.truncated);
    }
}

// A page whose second content stream cannot be decoded keeps the others.
TEST_F(DamagedContent, UndecodableContentStreamIsSkipped) {
    PdfBuilder pdf;
    pdf.addPage("");
    // Three stream objects; the middle one names Flate but holds plain text, so decoding it fails.
    const int good = pdf.addStreamObject("<< >>", "0 0 m 1 1 l S");
    const int bad = pdf.addStreamObject("<< /Filter /FlateDecode >>", "not flate at all");
    const int more = pdf.addStreamObject("<< >>", "0 0 m 2 2 l S");
    // Contents becomes an array of all three streams, in order.
    pdf.setPageEntry(0, "Contents",
                     "[" + std::to_string(good) + " 0 R " + std::to_string(bad) + " 0 R " +
                         std::to_string(more) + " 0 R]");
    auto doc = Document::OpenMemory(pdf.saveToString(), "bad-stream");
    InterpretReport report;
    InterpreterOptions options;
    options.report = &report;
    ElementList list = InterpretPage(doc->page(0), options);
    // Only the bad stream is counted, and the two line paths around it give one element each.
    EXPECT_EQ(report.unreadable_streams, 1);
    EXPECT_EQ(list.size(), 2u) << DumpElements(list);
}

TEST_F(DamagedContent, HugeInlineImageIsRefusedWhenDecoded) {
    // 100000 by 100000 RGB samples at 8 bits come to 3 x 10^10 bytes.
    const std::string content = "BI /W 100000 /H 100000 /BPC 8 /CS /RGB ID abc EI";
    // Interpreting keeps the image as one element; the limit shows only when samples are asked
    // for, as an Error with ErrorCode::kLimit.
    ElementList list = InterpretContent(
        {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, {});
    ASSERT_EQ(list.size(), 1u);
    const auto& image = static_cast<const ImageElement&>(*list[0]);
    try {
        (void)image.samples();
        ADD_FAILURE() << "samples of 30 GB decoded";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kLimit);
    }
}

// A form that draws itself, and two forms that draw each other.
TEST_F(DamagedContent, RecursiveFormsAreEnteredOnce) {
    PdfBuilder pdf;
    const int a = pdf.addStreamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>",
                                      "0 0 m 1 1 l S /A Do");
    const int b =
        pdf.addStreamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "/C Do");
    const int c =
        pdf.addStreamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "/B Do");
    // Resources refer to object numbers, so they are set through QPDF after all three streams
    // exist: A lists itself, B lists C, and C lists B.
    pdf.tweak([=](QPDF& q) {
        auto res = [&](int number, const std::string& text) {
            q.getObjectByID(number, 0).getDict().replaceKey("/Resources",
                                                            QPDFObjectHandle::parse(&q, text));
        };
        res(a, "<< /XObject << /A " + std::to_string(a) + " 0 R >> >>");
        res(b, "<< /XObject << /C " + std::to_string(c) + " 0 R >> >>");
        res(c, "<< /XObject << /B " + std::to_string(b) + " 0 R >> >>");
    });
    // The page sees A and B; C is reached only through B.
    pdf.addResource("XObject", "A", std::to_string(a) + " 0 R");
    pdf.addResource("XObject", "B", std::to_string(b) + " 0 R");
    pdf.addPage("/A Do /B Do");
    auto doc = Document::OpenMemory(pdf.saveToString(), "recursive");
    InterpretReport report;
    InterpreterOptions options;
    options.report = &report;
    ElementList list = InterpretPage(doc->page(0), options);
    // A form already being drawn is not entered again: the inner A and the B below C appear marked
    // truncated with nothing inside, which makes 2 skipped forms.
    EXPECT_EQ(DumpElements(list, {.path_ops = false}),
              "form /A fm=[1 0 0 1 0 0] bbox=[0 0 10 10] m=[1 0 0 1 0 0] clip=-\n"
              "  path op=1 crc=ea2364ab m=[1 0 0 1 0 0] clip=-\n"
              "  form /A fm=[1 0 0 1 0 0] bbox=[0 0 10 10] truncated m=[1 0 0 1 0 0] clip=-\n"
              "form /B fm=[1 0 0 1 0 0] bbox=[0 0 10 10] m=[1 0 0 1 0 0] clip=-\n"
              "  form /C fm=[1 0 0 1 0 0] bbox=[0 0 10 10] m=[1 0 0 1 0 0] clip=-\n"
              "    form /B fm=[1 0 0 1 0 0] bbox=[0 0 10 10] truncated m=[1 0 0 1 0 0] clip=-\n");
    EXPECT_EQ(report.skipped_forms, 2);
}

// Forms nested deeper than the limit, and forms that each draw the next ten
// times (10^12 elements if expanded): both end within the limits.
TEST_F(DamagedContent, FormDepthAndExpansionAreBounded) {
    PdfBuilder pdf;
    constexpr int kLevels = 12;
    std::vector<int> forms;
    for (int i = 0; i < kLevels; ++i) {
        // Form 0 draws a line, and each higher form draws /N ten times; below, /N is bound to the
        // form one level down.
        const std::string body = i == 0 ? "0 0 m 1 1 l S" : Repeat("/N Do ", 10);
        forms.push_back(
            pdf.addStreamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", body));
    }
    pdf.tweak([=](QPDF& q) {
        for (int i = 1; i < kLevels; ++i) {
            q.getObjectByID(forms[i], 0)
                .getDict()
                .replaceKey("/Resources", QPDFObjectHandle::parse(
                                              &q, "<< /XObject << /N " +
                                                      std::to_string(forms[i - 1]) + " 0 R >> >>"));
        }
    });
    // The page draws only the top form, level 11.
    pdf.addResource("XObject", "Top", std::to_string(forms.back()) + " 0 R");
    pdf.addPage("/Top Do");
    auto doc = Document::OpenMemory(pdf.saveToString(), "bomb");

    InterpretReport report;
    InterpreterOptions options;
    options.report = &report;
    // Low caps on elements and operators stop the expansion long before it finishes; the report
    // says truncated, and the page keeps just the top form.
    options.max_elements = 50000;
    options.max_operators = 100000;
    ElementList list = InterpretPage(doc->page(0), options);
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(list.size(), 1u);

    InterpretReport shallow;
    options.report = &shallow;
    // With depth 3 the chain stops early: the top form is at depth 1, its 10 children at 2 and
    // their 100 children at 3, and the 1000 calls to depth 4 are skipped without reaching the
    // caps.
    options.max_form_depth = 3;
    list = InterpretPage(doc->page(0), options);
    EXPECT_FALSE(shallow.truncated);
    EXPECT_EQ(shallow.skipped_forms, 1000);  // 10 x 10 x 10 forms at depth 4
}

// A page of 200,000 nested clipping paths (six kilobytes of Flate) reads in a moment:
// the paths past the limit are left out and counted, the painting after them kept.
TEST_F(DamagedContent, NestedClipPathsAreBounded) {
    PdfBuilder pdf;
    // Each line sets one clip path with W n, and the last line fills a rectangle under all of
    // them.
    pdf.addPage(Repeat("1 1 m 2 2 l 3 1 l h W n\n", 200000) + "0 0 5 5 re f");
    auto doc = Document::OpenMemory(pdf.saveToString(), "clips");
    InterpretReport report;
    InterpreterOptions options;
    options.report = &report;
    options.max_clip_paths = 100;
    ElementList list = InterpretPage(doc->page(0), options);
    // 200000 - 100 = 199900 clip paths past the limit are counted as skipped.
    EXPECT_EQ(report.skipped_clips, 200000 - 100);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_NE(list[0]->clip, nullptr);
    // The fill is the only element, and it carries the 100 clip paths that were kept.
    EXPECT_EQ(list[0]->clip->entries.size(), 100u);
}

// Every prefix of a busy content stream: cut anywhere, it still reads.
TEST_F(DamagedContent, EveryTruncationReads) {
    const std::string content =
        "q 1 0 0 1 5 5 cm BT /F1 12 Tf 0 0 Td [(ab) -20 (c)] TJ ET 0 0 10 10 re W n "
        "/Sp << /MCID 3 >> BDC 0 0 m 1 1 l 2 2 3 3 4 4 c h B* EMC "
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI [3 1] 0 d Q";
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("");
    auto doc = Document::OpenMemory(pdf.saveToString(), "prefix");
    // The page's resources let /F1 resolve in every prefix.
    const CosObject resources = doc->page(0).resources();
    // n runs from 0 to the full length, so both the empty stream and the whole stream are read,
    // and DumpElements walks every element built from each prefix.
    for (std::size_t n = 0; n <= content.size(); ++n) {
        ElementList list =
            InterpretContent({reinterpret_cast<const std::uint8_t*>(content.data()), n}, resources);
        (void)DumpElements(list);
    }
}

// Random damage to a busy stream that uses every kind of resource: bytes
// flipped, dropped and duplicated, with a fixed seed so runs repeat.
TEST_F(DamagedContent, RandomMutationsRead) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec image;
    image.width = 2;
    image.height = 2;
    // Twelve sample bytes, all the same value, for the 2 by 2 image.
    image.samples = std::string(12, '\x40');
    pdf.addImage("Im1", image);
    // The form draws with F1 and Im1, so both are listed for its resources.
    pdf.addForm("Fm1", "0 0 m 5 5 l S /Im1 Do BT /F1 9 Tf (in form) Tj ET", {0, 0, 10, 10},
                std::nullopt, {"F1", "Im1"});
    pdf.addResource("Shading", "Sh1",
                    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
                    "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>");
    pdf.addResource("ColorSpace", "CS1", "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    // An ExtGState with fill opacity, a blend-mode array and a dash pattern.
    pdf.addResource("ExtGState", "GS1", "<< /ca 0.5 /BM [/Foo /Screen] /D [[1 1] 0] >>");
    pdf.addPage("");
    auto doc = Document::OpenMemory(pdf.saveToString(), "mutations");
    const CosObject resources = doc->page(0).resources();
    // The base stream uses every resource above, along with several text operators, marked content
    // and an inline image, so edits can land in each part.
    const std::string base =
        "q 1 0 0 1 5 5 cm /GS1 gs /CS1 cs 1 sc BT /F1 12 Tf 3 Tr 2 Tc 0 0 Td [(ab) -20 (c)] TJ "
        "T* (d) ' 1 2 (e) \" ET 0 0 10 10 re W* n /Sp << /MCID 3 >> BDC 0 0 m 1 1 l 2 2 3 3 4 4 "
        "c h B* EMC /Fm1 Do /Sh1 sh BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI [3 1] 0 d Q";
    // A fixed seed gives the same 2000 rounds on every run.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        std::string content = base;
        // Each edit overwrites a byte, cuts 1 to 4 bytes, or copies 1 to 16 bytes from the edit
        // point back in at that point; substr stops at the end of the string.
        const int edits = 1 + static_cast<int>(random() % 8);
        // The emptiness check keeps random() % content.size() from dividing by zero.
        for (int e = 0; e < edits && !content.empty(); ++e) {
            const std::size_t at = random() % content.size();
            switch (random() % 3) {
                case 0:
                    content[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    content.erase(at, 1 + random() % 4);
                    break;
                default:
                    content.insert(at, content.substr(at, 1 + random() % 16));
                    break;
            }
        }
        // The dump with graphic state and quads walks more of each element than the default dump.
        ElementList list = InterpretContent(
            {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, resources);
        (void)DumpElements(list, {.graphic_state = true, .quads = true});
        // Images are decoded too, so damaged inline and resource images reach the decoder.
        DecodeImages(list);
    }
}

// Numbers as written, well or badly: their values are what strtod makes of their digits,
// whichever way the lexer gets there.
TEST(ContentLexerNumbers, ReadAsStrtodReadsTheirDigits) {
    // Returns the operand of the first token only.
    const auto read = [](const std::string& text) {
        ContentLexer lexer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return lexer.Next().operand;
    };
    // Each case gives the text, the value expected and whether it counts as an integer: --5 reads
    // as -5, 1.2.3 stops at 1.2 and 4-2 stops at 4. 2147483648, one past the largest 32-bit int,
    // is not marked as an integer.
    const struct {
        const char* text;
        double value;
        bool integer;
    } cases[] = {
        {"0", 0, true},
        {"17", 17, true},
        {"-3.25", -3.25, false},
        {"+.5", 0.5, false},
        {"--5", -5, true},
        {"1.2.3", 1.2, false},
        {"5.", 5, false},
        {".", 0, false},
        {"4-2", 4, true},
        {"2147483648", 2147483648.0, false},
        {"0.1", 0.1, false},
        {"612.0000", 612, false},
        {"12345678901234567890", 12345678901234567890.0, false},
        {"0.00000000000000000000001234", 1.234e-23, false},
    };
    for (const auto& c : cases) {
        const Operand op = read(c.text);
        EXPECT_EQ(op.type, Operand::Type::kNumber) << c.text;
        EXPECT_EQ(op.number, c.value) << c.text;
        EXPECT_EQ(op.integer, c.integer) << c.text;
    }
    // A negative zero keeps its sign.
    EXPECT_TRUE(std::signbit(read("-0").number));
    EXPECT_EQ(read(std::string(400, '9')).number, 0);  // out of range: nothing read
    // Digits of every length around the exact range, with and without a point.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string digits;
        // Lengths run from 1 to 24 digits.
        const int length = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k)
            digits.push_back(static_cast<char>('0' + random() % 10));
        // In three rounds of four a point is inserted at any place, the ends included; the value
        // must equal strtod's exactly, so the lexer must round the way strtod does.
        if (random() % 4 != 0)
            digits.insert(random() % (digits.size() + 1), 1, '.');
        EXPECT_EQ(read(digits).number, std::strtod(digits.c_str(), nullptr)) << digits;
    }
}

TEST_F(DamagedContent, LexerAlwaysMovesForward) {
    // Open delimiters, backslashes, broken names, cut hex, inline images without data, stray
    // closers, 1000 open brackets, a lone comment and bare keywords.
    const std::string nasty[] = {
        "<<<<<<",
        "((((((",
        "\\\\\\",
        "/##/#",
        "<00 11 2",
        "BI BI BI",
        "BI /W ID",
        "1 2 3 ]]]",
        std::string(1000, '['),
        "%comment only",
        "true false null T*",
    };
    for (const std::string& s : nasty) {
        ContentLexer lexer({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        std::size_t last = 0;
        int tokens = 0;
        // Each token must leave the position where it was or further on; reaching 10000 tokens on
        // inputs this short means the lexer is looping, and the ASSERT stops that input.
        while (lexer.Next().type != ContentToken::Type::kEnd) {
            EXPECT_GE(lexer.position(), last);
            last = lexer.position();
            ASSERT_LT(++tokens, 10000) << s;
        }
    }
}

}  // namespace
}  // namespace orvel::pdf
