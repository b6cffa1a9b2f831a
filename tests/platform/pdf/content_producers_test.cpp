// Text elements of PDFs made by real producers (checked in under
// tests/fixtures): cairo, LibreOffice, Ghostscript and pdfTeX cut runs and
// place characters in their own ways; the runs must give back the text, and
// each character's origin, advance and quad must agree with the next one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text of a run: ToUnicode where the font has it, else single-letter
// glyph names (Ghostscript's subsets carry no ToUnicode).
std::string RunText(const TextRun& run) {
    std::string out;
    for (const TextChar& ch : run.chars) {
        std::u16string u = run.font->Unicode(ch.code);
        if (!u.empty()) {
            out += Utf8(u);
            continue;
        }
        const std::string& name = run.font->glyphNames()[ch.code.value & 0xFF];
        out += name == "space" ? " " : name.size() == 1 ? name : "[" + name + "]";
    }
    return out;
}

void ForEachText(const ElementList& list, const std::function<void(const TextElement&)>& fn) {
    for (const auto& e : list) {
        if (const auto* text = e->as<TextElement>()) {
            fn(*text);
        } else if (const auto* form = e->as<FormElement>()) {
            ForEachText(form->content, fn);
        } else if (const auto* container = e->as<ContainerElement>()) {
            ForEachText(container->content, fn);
        }
        EXPECT_EQ(e->as<GroupElement>(), nullptr);
    }
}

std::vector<std::string> Runs(const ElementList& list) {
    std::vector<std::string> runs;
    ForEachText(list, [&](const TextElement& t) {
        for (const TextRun& run : t.runs)
            runs.push_back(RunText(run));
    });
    return runs;
}

std::string Joined(const std::vector<std::string>& runs) {
    std::string all;
    for (const auto& r : runs)
        all += r + "|";
    return all;
}

double Dist(const FixedPoint& p, const FixedPoint& q) {
    return std::hypot(FixedToDouble(p.h - q.h), FixedToDouble(p.v - q.v));
}

// Within a run, the next character starts where this one's advance ends,
// plus any TJ offset: with no offsets (`exact`), the step equals the
// advance scaled by the text matrix, and the quad's baseline edge is as
// long as the step.
void CheckPlacement(const ElementList& list, bool exact) {
    int checked = 0;
    ForEachText(list, [&](const TextElement& t) {
        for (const TextRun& run : t.runs) {
            for (std::size_t i = 0; i + 1 < run.chars.size(); ++i) {
                const TextChar& a = run.chars[i];
                const TextChar& b = run.chars[i + 1];
                const double scale =
                    std::hypot(FixedToDouble(a.text_matrix.a), FixedToDouble(a.text_matrix.b));
                const double advance = FixedToDouble(a.advance) * scale;
                const double step =
                    Dist({a.text_matrix.h, a.text_matrix.v}, {b.text_matrix.h, b.text_matrix.v});
                EXPECT_NEAR(Dist(a.quad[0], a.quad[1]), advance, 0.01);
                if (exact) {
                    EXPECT_NEAR(step, advance, 0.01);
                } else {
                    EXPECT_GT(step, 0);
                }
                ++checked;
            }
        }
    });
    EXPECT_GT(checked, 10);
}

class ProducedContent : public ::testing::Test {
protected:
    ElementList Page(const char* file, int index) {
        doc_ = Document::Open(test::FixturesDir() / file);
        InterpretReport report;
        InterpreterOptions options;
        options.report = &report;
        ElementList list = InterpretPage(doc_->page(index), options);
        EXPECT_EQ(report.total(), 0) << file;
        return list;
    }

    Instance instance_;
    std::unique_ptr<Document> doc_;
};

// cairo: one text object per page, a run per line and per font subset
// (Greek and Cyrillic letters switch between two subsets mid-line), a flip
// in the CTM and size-1 fonts scaled by the text matrix.
TEST_F(ProducedContent, CairoRunsPerSubsetWithFlippedMatrix) {
    ElementList page = Page("cairo-cid.pdf", 0);
    const std::string all = Joined(Runs(page));
    EXPECT_NE(all.find("Cairo CID text|"), std::string::npos) << all;
    EXPECT_NE(all.find("café, naïve, Zürich."), std::string::npos) << all;
    EXPECT_NE(all.find("Greek: |Καλημέρα| |κόσμε|"), std::string::npos) << all;
    EXPECT_NE(all.find("Добрый"), std::string::npos) << all;
    CheckPlacement(page, true);

    ElementList landscape = Page("cairo-cid.pdf", 1);
    bool turned = false;
    ForEachText(landscape, [&](const TextElement& t) {
        for (const TextRun& run : t.runs) {
            if (RunText(run) != "Turned line")
                continue;
            turned = true;
            // Full matrix = element matrix x text matrix: reads upwards.
            FixedMatrix full = FixedMatrixConcat(t.matrix, run.chars[0].text_matrix);
            EXPECT_NEAR(FixedToDouble(full.a), 0, 1e-4);
            EXPECT_NEAR(FixedToDouble(full.b), 12, 1e-4);
        }
    });
    EXPECT_TRUE(turned);
    CheckPlacement(landscape, true);
}

// LibreOffice: a text object per table cell, one clip set once for the
// whole page (the same Clip object on every element), table rules as
// stroked two-point paths.
TEST_F(ProducedContent, LibreOfficeCellsShareOnePageClip) {
    ElementList page = Page("office-table.pdf", 0);
    const std::vector<std::string> runs = Runs(page);
    const std::string all = Joined(runs);
    EXPECT_NE(all.find("Zürich"), std::string::npos) << all;
    EXPECT_NE(all.find("€"), std::string::npos) << all;
    std::set<const Clip*> clips;
    int rules = 0;
    for (const auto& e : page) {
        clips.insert(e->clip.get());
        if (e->kind() == ElementKind::kPath) {
            const auto& p = static_cast<const PathElement&>(*e);
            EXPECT_EQ(p.paint_op, kPaintStroke);
            ASSERT_EQ(p.data.size(), 6u);
            EXPECT_EQ(p.data[0], kPathMoveTo);
            EXPECT_EQ(p.data[3], kPathLineTo);
            ++rules;
        }
    }
    EXPECT_EQ(clips.size(), 1u);
    EXPECT_NE(*clips.begin(), nullptr);
    EXPECT_EQ(rules, 9);  // 5 rows of rules and 4 columns
    CheckPlacement(page, false);
}

// Ghostscript: one run per shown line, glyph names only (no ToUnicode);
// both images between the two lines, in drawing order.
TEST_F(ProducedContent, GhostscriptLinesAndImagesInOrder) {
    ElementList page = Page("gs-images.pdf", 0);
    std::vector<ElementKind> kinds;
    for (const auto& e : page)
        kinds.push_back(e->kind());
    EXPECT_EQ(kinds, (std::vector<ElementKind>{ElementKind::kText, ElementKind::kImage,
                                               ElementKind::kImage, ElementKind::kText}));
    const std::vector<std::string> runs = Runs(page);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], "Ghostscript page with a JPEG and a fax image");
    EXPECT_EQ(runs[1], "Left[colon] colour gradient[period] Right[colon] checkerboard[period]");
    CheckPlacement(page, false);
}

// pdfTeX: TJ arrays with kerning, one run per line; ligatures are single
// codes whose glyphs are named after the letters they join.
TEST_F(ProducedContent, PdfTexLigaturesAreSingleCodes) {
    ElementList page = Page("latex-ligatures.pdf", 0);
    const std::string all = Joined(Runs(page));
    EXPECT_NE(all.find("ffi"), std::string::npos) << all;
    CheckPlacement(page, false);
}

}  // namespace
}  // namespace orvel::pdf
