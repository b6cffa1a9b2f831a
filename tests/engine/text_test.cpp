// Text runs: one run per character code, chained per show operation, with Unicode
// text, colours and render flags, size, scale, rotation and direction.
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/statistics_keys.h"

namespace orvel::engine::testing {
namespace {

using model::PDFTextRun;

class TextTest : public EngineTest {
protected:
    std::vector<PDFTextRun*> WalkText(const std::string& text_object) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        if (!WalkContent(text_object, &pdf))
            return {};
        return Runs(Page());
    }
};

TEST_F(TextTest, RunsOfOneShowAreChained) {
    auto runs = WalkText("BT /F1 12 Tf 72 700 Td (Hello) Tj (ab) Tj ET");
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(RunText(runs), "Helloab");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(runs[i]->sequence_index, i);
        EXPECT_EQ(runs[i]->Length(), 1);
    }
    EXPECT_EQ(runs[0]->GetPrev(), nullptr);
    EXPECT_EQ(runs[0]->GetNext(), runs[1]);
    EXPECT_EQ(runs[3]->GetNext(), runs[4]);
    EXPECT_EQ(runs[4]->GetNext(), nullptr);  // the second show starts a chain of its own
    EXPECT_EQ(runs[5]->GetPrev(), nullptr);
    // A show operation's characters hold one graphic state; the next show holds its own.
    ASSERT_NE(runs[0]->GetGraphicState(), nullptr);
    EXPECT_EQ(runs[4]->GetGraphicState(), runs[0]->GetGraphicState());
    EXPECT_NE(runs[5]->GetGraphicState(), runs[0]->GetGraphicState());
    EXPECT_EQ(*runs[5]->GetGraphicState(), *runs[0]->GetGraphicState());
    EXPECT_EQ(runs[6]->GetGraphicState(), runs[5]->GetGraphicState());
    const PDFTextRun& h = *runs[0];
    EXPECT_EQ(h.x, F(72));
    EXPECT_EQ(h.y, F(700 - 792));
    EXPECT_EQ(h.font_size, F(12));
    EXPECT_EQ(h.horizontal_size, F(12));
    EXPECT_EQ(h.horizontal_scale, F(100));
    EXPECT_EQ(h.direction, 0);
    EXPECT_EQ(h.rotation, 0);
    EXPECT_EQ(h.fill_colour, 0);
    EXPECT_EQ(h.stroke_colour, -1);
    EXPECT_EQ(h.style.drawn_filled, 1);
    EXPECT_EQ(h.style.positioned_as_graphic, 0);
    EXPECT_EQ(h.source_text_ref, 'H');
    EXPECT_FALSE(h.unmapped);
    ASSERT_NE(h.font, nullptr);
    // Helvetica's H is 722 units wide: the quad spans the advance from descent to ascent.
    EXPECT_NEAR(pdf::FixedToDouble(h.SourceCorners()[1].h - h.SourceCorners()[0].h), 8.664, 0.01);
    EXPECT_GT(h.SourceCorners()[0].v, h.y);
    EXPECT_LT(h.SourceCorners()[3].v, h.y);
    // The next character starts where this one ends.
    EXPECT_NEAR(pdf::FixedToDouble(runs[1]->x - h.x), 8.664, 0.01);
}

TEST_F(TextTest, RenderModesAndColours) {
    struct Case {
        const char* ops;
        int runs;
        int fill;
        int stroke;
        bool bold;
        bool graphic;
    } cases[] = {
        {"1 0 0 rg 0 Tr", 1, 0x0000FF, -1, false, false},
        {"3 Tr", 0, 0, 0, false, false},  // invisible, as over scanned pages
        {"7 Tr", 0, 0, 0, false, false},
        {"0 0 1 RG 1 Tr", 1, -1, 0xFF0000, false, true},
        {"1 0 0 rg 0 0 1 RG 2 Tr", 1, 0x0000FF, 0xFF0000, false, true},
        // Filled and stroked in one colour: a bold fill.
        {"0 1 0 rg 0 1 0 RG 2 Tr", 1, 0x00FF00, -1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        auto runs = WalkText(std::string("BT /F1 12 Tf 72 700 Td ") + c.ops + " (A) Tj ET");
        ASSERT_EQ(static_cast<int>(runs.size()), c.runs);
        if (c.runs == 0)
            continue;
        const PDFTextRun& r = *runs[0];
        EXPECT_EQ(r.fill_colour, c.fill);
        EXPECT_EQ(r.stroke_colour, c.stroke);
        EXPECT_EQ(r.style.colour, c.fill != -1 ? c.fill : c.stroke);
        EXPECT_EQ(r.style.fake_bold, c.bold ? 1 : 0);
        EXPECT_EQ(r.IsStroked(), c.stroke != -1);
        EXPECT_EQ(r.IsFilled(), c.fill != -1);
        EXPECT_EQ(r.IsPositionedAsGraphic(), c.graphic);
    }
}

TEST_F(TextTest, TextOutputIsBlack) {
    doc_.SetOutputMode(model::kOutputTxt);
    auto runs = WalkText("BT /F1 12 Tf 72 700 Td 1 0 0 rg (A) Tj ET");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->fill_colour, 0);
}

TEST_F(TextTest, DirectionsAndRotation) {
    struct Case {
        const char* matrix;
        int direction;
        double rotation;
        double size;
        double horizontal;
        bool italic;
    } cases[] = {
        {"1 0 0 1 100 100", 0, 0, 12, 12, false},
        {"0 1 -1 0 100 100", 2, 270, 12, 12, false},  // reads upwards
        {"0 -1 1 0 100 100", 1, 90, 12, 12, false},   // reads downwards
        {"0.7071 0.7071 -0.7071 0.7071 100 100", 3, 315, 12, 12, false},
        {"-1 0 0 -1 100 100", 3, 180, 12, 12, false},
        {"0.5 0 0 1 100 100", 0, 0, 12, 6, false},
        {"1 0 0.3 1 100 100", 0, 0, 12, 12, true},  // skewed: italic
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrix);
        auto runs = WalkText(std::string("BT /F1 12 Tf ") + c.matrix + " Tm (A) Tj ET");
        ASSERT_EQ(runs.size(), 1u);
        const PDFTextRun& r = *runs[0];
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_NEAR(pdf::FixedToDouble(r.rotation), c.rotation, 0.01);
        EXPECT_NEAR(pdf::FixedToDouble(r.font_size), c.size, 0.01);
        EXPECT_NEAR(pdf::FixedToDouble(r.horizontal_size), c.horizontal, 0.01);
        EXPECT_NEAR(pdf::FixedToDouble(r.horizontal_scale), c.horizontal / c.size * 100, 0.01);
        EXPECT_EQ(r.style.italic, c.italic ? 1 : 0);
        EXPECT_EQ(r.IsPositionedAsGraphic(), c.direction != 0);
    }
    // Skewed text whose quad is not horizontal is dropped.
    EXPECT_TRUE(WalkText("BT /F1 12 Tf 1 0.2 0.5 1 100 100 Tm (A) Tj ET").empty());

    // The same matrices one after another on one page, each changing one entry of the one
    // before, and back to the first: every character gets its own matrix's values, not the
    // last one worked out.
    std::string content = "BT /F1 12 Tf ";
    for (const auto& c : cases)
        content += std::string(c.matrix) + " Tm (A) Tj ";
    content += std::string(cases[0].matrix) + " Tm (A) Tj ET";
    auto runs = WalkText(content);
    ASSERT_EQ(runs.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i % std::size(cases)];
        SCOPED_TRACE(c.matrix);
        EXPECT_EQ(runs[i]->direction, c.direction);
        EXPECT_NEAR(pdf::FixedToDouble(runs[i]->rotation), c.rotation, 0.01);
        EXPECT_NEAR(pdf::FixedToDouble(runs[i]->horizontal_size), c.horizontal, 0.01);
        EXPECT_EQ(runs[i]->style.italic, c.italic ? 1 : 0);
    }
}

TEST_F(TextTest, UnmappedCodesBecomeSpaces) {
    test::PdfBuilder pdf;
    test::FontOptions smiley;
    smiley.toUnicode = test::ToUnicodeCMap({{'A', U"\U0001F600"}, {'B', U"B"}});
    pdf.addStandardFont("F2", "Helvetica", smiley);
    test::FontOptions sparse;
    sparse.toUnicode = test::ToUnicodeCMap({{0x0024, U"A"}}, 2);
    pdf.addCidTrueTypeFont("F3", test::LiberationFont(), U"", sparse);
    ASSERT_TRUE(WalkContent("BT /F2 12 Tf 72 700 Td (AB) Tj /F3 12 Tf <0024FFF0> Tj ET", &pdf));
    auto runs = Runs(Page());
    ASSERT_EQ(runs.size(), 4u);
    // A character beyond U+FFFF from the ToUnicode map reaches its run whole, as a
    // surrogate pair.
    EXPECT_EQ(runs[0]->text, u"\U0001F600");
    EXPECT_FALSE(runs[0]->unmapped);
    EXPECT_EQ(runs[1]->text, u"B");
    EXPECT_FALSE(runs[1]->unmapped);
    EXPECT_EQ(runs[2]->text, u"A");
    EXPECT_EQ(runs[2]->source_text_ref, 0x24);
    // A two-byte code nothing maps.
    EXPECT_EQ(runs[3]->text, u" ");
    EXPECT_TRUE(runs[3]->unmapped);
    EXPECT_EQ(runs[3]->source_text_ref, 0xFFF0);
    EXPECT_GE(doc_.Statistics().Get(model::events::kUnmappedRun), 1);
}

TEST_F(TextTest, Type3SizesComeFromCapitals) {
    test::PdfBuilder pdf;
    test::AddCapitalsType3Font(pdf, "T3");
    ASSERT_TRUE(WalkContent("BT /T3 1 Tf 20 0 0 20 100 100 Tm (aAa) Tj ET", &pdf));
    auto runs = Runs(Page());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(RunText(runs), "aAa");
    // Before any capital: 7 points.
    EXPECT_NEAR(pdf::FixedToDouble(runs[0]->font_size), 7.0, 0.01);
    // A capital 0.7 units high: 4/3 x 0.7 x the vertical scale 20 (within the precision
    // of a 0.001 font matrix in 16.16 values).
    EXPECT_NEAR(pdf::FixedToDouble(runs[1]->font_size), 20 * 0.7 * 4 / 3, 0.2);
    EXPECT_EQ(runs[2]->font_size, runs[1]->font_size);
    // The quad is the glyph's box.
    EXPECT_TRUE(runs[1]->has_second_box);
    EXPECT_NEAR(pdf::FixedToDouble(runs[1]->SourceCorners()[0].v - runs[1]->SourceCorners()[3].v),
                14.0, 0.15);
}

}  // namespace
}  // namespace orvel::engine::testing
