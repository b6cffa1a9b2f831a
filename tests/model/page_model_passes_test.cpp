// The page model passes: duplicate and hidden text, shape chains, margins
// and the text merge with its spaces, scripts, underlines and
// strike-throughs.
#include "model/passes/page_model_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/passes/line_chaining.h"
#include "tests/layout/passes_fixtures.h"
#include "model/statistics_keys.h"

namespace orvel::testing_passes {
namespace {

// ---- duplicate text ----

TEST(RemoveDuplicateTextTest, ExactRepeatKeepsTheCopyDrawnLast) {
    Page page;
    AddRun(page.domain, u"Twice", 1000, 1000, 600, 1);
    PDFTextRun* second = AddRun(page.domain, u"Twice", 1003, 1000, 600, 2);
    AddRun(page.domain, u"Other", 1000, 1000, 600, 3);
    RemoveDuplicateText(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 2);
    EXPECT_EQ(page.domain.GetAt(0), second);
    EXPECT_EQ(second->style.shadow, 0);
    EXPECT_EQ(second->style.fake_bold, 0);
    EXPECT_EQ(page.Stat(model::events::kDuplicateTextExactRepeat), 1);
}

// A copy removed while the first run of a block is tested stays out of the later runs'
// tests: the second run (skewed, so never the first's copy) overlaps the removed one.
TEST(RemoveDuplicateTextTest, ACopyRemovedEarlierIsNotTestedAgain) {
    Page page;
    PDFTextRun* first = AddRun(page.domain, u"Thrice", 1000, 1000, 600, 1);
    PDFTextRun* skewed = AddRun(page.domain, u"Thrice", 1020, 1000, 600, 2);
    skewed->text_matrix.c = 1 << 14;
    AddRun(page.domain, u"Thrice", 1009, 1000, 600, 3);  // the first's copy, 9 twips on
    RemoveDuplicateText(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 2);
    EXPECT_EQ(page.domain.GetAt(0), first);
    EXPECT_EQ(page.domain.GetAt(1), skewed);
    EXPECT_EQ(page.Stat("duplicate text: same position"), 1);
}

TEST(RemoveDuplicateTextTest, ShiftedCopyIsAShadowOrFakeBold) {
    struct Case {
        int second_colour;
        bool shadow;
    } cases[] = {{0x808080, true}, {0x000000, false}};
    for (const Case& c : cases) {
        Page page;
        PDFTextRun* black = AddRun(page.domain, u"Shadow", 1000, 1000, 900, 1);
        black->style.colour = 0;
        PDFTextRun* grey = AddRun(page.domain, u"Shadow", 1040, 1040, 900, 2);
        grey->style.colour = c.second_colour;
        RemoveDuplicateText(page.domain);
        ASSERT_EQ(page.domain.GetCount(), 1);
        EXPECT_EQ(page.domain.GetAt(0), grey);
        EXPECT_EQ(grey->style.shadow, c.shadow ? 1 : 0);
        EXPECT_EQ(grey->style.fake_bold, c.shadow ? 0 : 1);
        EXPECT_EQ(grey->style.shadow_colour, 0);
        EXPECT_EQ(grey->style.shadow_offset_x, -25400);
        EXPECT_EQ(grey->style.shadow_offset_y, -25400);
    }
}

TEST(RemoveDuplicateTextTest, CopiesAmongManyEqualWordsAreFoundWhereverTheyStand) {
    // 10 rows of 12 equal words that do not touch, then (drawn last) an exact repeat of one
    // word and a copy of another shifted up and to the left (its top above the word's).
    Page page;
    std::vector<PDFTextRun*> words;
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 12; ++col) {
            words.push_back(AddRun(page.domain, u"the", 1000 + 400 * col, 1000 + 300 * row, 300,
                                   row * 12 + col));
        }
    }
    PDFTextRun* repeat = AddRun(page.domain, u"the", 1000 + 400 * 3, 1000 + 300 * 2, 300, 500);
    PDFTextRun* bold = AddRun(page.domain, u"the", 1000 + 400 * 7 - 30, 1000 + 300 * 5 - 30, 300,
                              501);
    RemoveDuplicateText(page.domain);
    EXPECT_EQ(page.Stat(model::events::kDuplicateTextExactRepeat), 1);
    EXPECT_EQ(page.Stat("duplicate text: fake bold"), 1);
    EXPECT_EQ(bold->style.fake_bold, 1);
    EXPECT_EQ(bold->style.shadow_offset_x, 30 * 635);
    EXPECT_EQ(bold->style.shadow_offset_y, 30 * 635);
    std::vector<PDFObject*> left;
    for (int i = 0; i < page.domain.GetCount(); ++i) {
        left.push_back(page.domain.GetAt(i));
    }
    std::vector<PDFObject*> expected(words.begin(), words.end());
    std::erase(expected, words[2 * 12 + 3]);
    std::erase(expected, words[5 * 12 + 7]);
    expected.push_back(repeat);
    expected.push_back(bold);
    auto by_address = std::less<const PDFObject*>();
    std::sort(left.begin(), left.end(), by_address);
    std::sort(expected.begin(), expected.end(), by_address);
    EXPECT_EQ(left, expected);
}

TEST(RemoveDuplicateTextTest, CopyBeyondAFifthOfTheSizeStays) {
    Page page;
    AddRun(page.domain, u"Apart", 1000, 1000, 900, 1);
    AddRun(page.domain, u"Apart", 1048, 1048, 900, 2);  // t = 240 / 5 = 48
    RemoveDuplicateText(page.domain);
    EXPECT_EQ(page.domain.GetCount(), 2);
}

TEST(RemoveDuplicateTextTest, StrokedThenFilledBecomesOneFilledRun) {
    Page page;
    PDFTextRun* stroked = AddRun(page.domain, u"Outline", 1000, 1000, 900, 1);
    stroked->style.drawn_filled = 0;
    stroked->style.drawn_stroked = 1;
    PDFTextRun* filled = AddRun(page.domain, u"Outline", 1005, 1000, 900, 2);
    filled->fill_colour = 0x0000FF;
    RemoveDuplicateText(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 1);
    EXPECT_EQ(page.domain.GetAt(0), stroked);
    EXPECT_EQ(stroked->style.drawn_filled, 1);
    EXPECT_EQ(stroked->style.positioned_as_graphic, 1);
    EXPECT_EQ(stroked->fill_colour, 0x0000FF);
    EXPECT_EQ(page.Stat(model::events::kDuplicateTextStrokedAndFilled), 1);
}

TEST(RemoveDuplicateTextTest, ShadowsAndUnmappedRunsAreNotCompared) {
    Page page;
    AddRun(page.domain, u"Same", 1000, 1000, 600, 1)->unmapped = true;
    AddRun(page.domain, u"Same", 1000, 1000, 600, 2)->unmapped = true;
    RemoveDuplicateText(page.domain);
    EXPECT_EQ(page.domain.GetCount(), 2);
}

// ---- hidden objects ----

TEST(RemoveHiddenObjectsTest, OpaqueRectangleOfAtLeast150TwipsHidesWhatLiesUnder) {
    for (int side : {149, 150}) {
        Page page;
        AddRun(page.domain, u"x", 1040, 1100, 60, 1, 240, 60, 50, 10);
        AddFilledRect(page.domain, {1000, 1000, 1000 + side, 1000 + side}, 2, 0xFFFFFF);
        AddRun(page.domain, u"y", 1040, 1100, 60, 3, 240, 60, 50, 10);  // drawn after
        RemoveHiddenObjects(page.domain);
        EXPECT_EQ(CountType(page.domain, kObjectTextRun), side >= 150 ? 1 : 2) << side;
    }
}

TEST(RemoveHiddenObjectsTest, ImagesHideAndTextOnlyPagesKeepAll) {
    for (bool text_only : {false, true}) {
        Page page;
        page.domain.SetRootFlags(true, false, text_only);
        AddRun(page.domain, u"under", 2000, 2000, 500, 1);
        AddFilledRect(page.domain, {1900, 1900, 2100, 2100}, 2, 0x00FF00);
        AddImage(page.domain, {1000, 1000, 5000, 5000}, 3);
        AddRun(page.domain, u"over", 2000, 3000, 500, 4);
        RemoveHiddenObjects(page.domain);
        if (text_only) {
            EXPECT_EQ(page.domain.GetCount(), 4);
        } else {
            ASSERT_EQ(page.domain.GetCount(), 2);
            EXPECT_EQ(page.domain.GetAt(0)->GetType(), kObjectImage);
            EXPECT_EQ(page.domain.GetAt(1)->sequence_index, 4);
        }
    }
}

// ---- faded text ----

// Text at a quarter of its strength beside and under a diamond filled opaque: a run whose
// middle the diamond covers is hidden when the diamond is drawn after it and takes the
// diamond's colour under it when drawn before; a run inside the diamond's box but outside
// its outline lies on the white page either way.
TEST(BlendFadedTextTest, OpaqueOutlinesHideOrTintFadedTextByTheirShape) {
    const tRect box{2000, 2000, 4000, 4000};  // the diamond's corners touch its box's sides
    struct Case {
        const char* name;
        int x, y;             // the run's left and baseline; its middle is (x + 50, y - 50)
        bool diamond_later;   // the diamond is drawn after the run
        bool kept;
        int32_t colour;       // 0x00BBGGRR once blended
    } cases[] = {
        {"middle under a later diamond", 2950, 3050, true, false, 0},
        {"middle under an earlier diamond", 2950, 3050, false, true, 0x000090},
        {"corner of the box, off the outline", 2010, 2200, true, true, 0xBFBFBF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        const int run_seq = c.diamond_later ? 1 : 2;
        PDFTextRun* run = AddRun(page.domain, u"x", c.x, c.y, 100, run_seq, 240, 60, 125, 25);
        run->style.colour = 0;
        run->fill_opacity = pdf::kFixedOne / 4;
        AddShape(page.domain,
                 {tPathSegment::TwipsMoveTo(3000, box.top), tPathSegment::TwipsLineTo(box.right, 3000),
                  tPathSegment::TwipsLineTo(3000, box.bottom), tPathSegment::TwipsLineTo(box.left, 3000),
                  tPathSegment::ClosePath(false)},
                 kPaintFill, c.diamond_later ? 2 : 1, 0x0000C0, -1, 0);
        BlendFadedText(page.domain);
        // A removed run is gone from the domain, and so is its object.
        ASSERT_EQ(CountType(page.domain, kObjectTextRun), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(run->style.colour, c.colour);
        }
    }
}

// ---- shape chains ----

TEST(ChainSimilarShapesTest, EqualStrokesChainUntilSomethingElseComes) {
    Page page;
    PDFShape* a = AddStrokeLine(page.domain, 0, 0, 100, 0, 1);
    PDFShape* b = AddStrokeLine(page.domain, 100, 0, 200, 0, 2);
    PDFShape* c = AddStrokeLine(page.domain, 200, 0, 300, 0, 3, 0x0000FF);  // other colour
    PDFShape* d = AddStrokeLine(page.domain, 300, 0, 400, 0, 4, 0x0000FF);
    AddRun(page.domain, u"t", 0, 1000, 100, 5);
    PDFShape* e = AddStrokeLine(page.domain, 400, 0, 500, 0, 6, 0x0000FF);
    ChainSimilarShapes(page.domain);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), nullptr);
    EXPECT_EQ(c->GetNext(), d);
    EXPECT_EQ(d->GetNext(), nullptr);
    EXPECT_EQ(e->GetPrev(), nullptr);

    Page off;
    off.domain.SetRootFlags(true, false, false);
    PDFShape* f = AddStrokeLine(off.domain, 0, 0, 100, 0, 1);
    AddStrokeLine(off.domain, 100, 0, 200, 0, 2);
    ChainSimilarShapes(off.domain);
    EXPECT_EQ(f->GetNext(), nullptr);
}

TEST(ChainSimilarShapesTest, ChainsStopAt8000Points) {
    Page page;
    std::vector<tPathSegment> path;
    for (int i = 0; i < 4000; ++i) {
        path.push_back(i % 2 == 0 ? tPathSegment::TwipsMoveTo(i, 0)
                                  : tPathSegment::TwipsLineTo(i, 0));
    }
    PDFShape* a = AddShape(page.domain, path, kPaintStroke, 1, -1, 0);
    PDFShape* b = AddShape(page.domain, path, kPaintStroke, 2, -1, 0);
    PDFShape* c = AddShape(page.domain, path, kPaintStroke, 3, -1, 0);
    ASSERT_EQ(a->GetPointCount(), 4000);
    ChainSimilarShapes(page.domain);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), nullptr);
    EXPECT_EQ(c->GetPrev(), nullptr);
}

// ---- margins ----

TEST(ComputePageMarginsTest, MarginsOfTheText) {
    const tRect page_rect{0, 0, 11520, 15840};
    {
        Page page;
        tRect m{1, 1, 1, 1};
        ComputePageMargins(page.domain, page_rect, &m, nullptr);
        EXPECT_EQ(m, (tRect{0, 0, 0, 0}));
    }
    {
        Page page;
        AddRun(page.domain, u"text", 1440, 2000, 5000, 1);
        tRect m{};
        ComputePageMargins(page.domain, page_rect, &m, nullptr);
        // Right grows by 5 twips, bottom by 20.
        EXPECT_EQ(m, (tRect{1440, 1800, 11520 - 6445, 15840 - 2070}));
        const tRect largest{1000, 1000, 1000, 1000};
        ComputePageMargins(page.domain, page_rect, &m, &largest);
        EXPECT_EQ(m, (tRect{1000, 1000, 1000, 1000}));
    }
}

// ---- text merge ----

TEST(BuildTextLinesTest, GapWiderThanHalfASpaceGetsASpaceRun) {
    struct Case {
        int gap;
        int runs;
    } cases[] = {{20, 2}, {60, 3}, {-10, 2}};
    for (const Case& c : cases) {
        Page page;
        PDFTextRun* a = AddRun(page.domain, u"abc", 0, 1000, 1000, 1, 240, 50);
        PDFTextRun* b = AddRun(page.domain, u"def", 1000 + c.gap, 1000, 1000, 5, 240, 50);
        BuildTextLines(page.domain);
        EXPECT_EQ(page.domain.GetCount(), c.runs) << c.gap;
        PDFObject* next = a->GetNext();
        ASSERT_NE(next, nullptr);
        if (c.runs == 3) {
            auto* space = dynamic_cast<PDFTextRun*>(next);
            ASSERT_NE(space, nullptr);
            EXPECT_EQ(space->text, u" ");
            EXPECT_EQ(space->GetNext(), b);
        } else {
            EXPECT_EQ(next, b);
            EXPECT_EQ(a->gap_after, c.gap);
        }
    }
}

TEST(BuildTextLinesTest, SmallerRunAboveOrBelowBecomesAScript) {
    struct Case {
        int dy;
        bool super;
    } cases[] = {{-40, true}, {40, false}};
    for (const Case& c : cases) {
        Page page;
        PDFTextRun* base = AddRun(page.domain, u"x", 0, 1000, 200, 1, 200, 50);
        PDFTextRun* script = AddRun(page.domain, u"2", 200, 1000 + c.dy, 100, 2, 140, 35);
        BuildTextLines(page.domain);
        EXPECT_EQ(base->GetNext(), script);
        EXPECT_EQ(script->style.superscript, c.super ? 1 : 0);
        EXPECT_EQ(script->style.subscript, c.super ? 0 : 1);
        EXPECT_EQ(script->font_size_twips, 200);
        EXPECT_EQ(script->y, 1000);
    }
}

// A smaller run beside faded text is no script of it: a label drawn at a constant opacity
// only stands beside the text that starts where its hidden part was.
TEST(BuildTextLinesTest, TextAtAnotherOpacityIsNoScript) {
    Page page;
    PDFTextRun* base = AddRun(page.domain, u"x", 0, 1000, 200, 1, 200, 50);
    base->fill_opacity = pdf::kFixedOne / 4;
    PDFTextRun* other = AddRun(page.domain, u"2", 200, 960, 100, 2, 140, 35);
    BuildTextLines(page.domain);
    EXPECT_EQ(base->GetNext(), nullptr);
    EXPECT_EQ(other->style.superscript, 0);
    EXPECT_EQ(other->y, 960);
}

TEST(BuildTextLinesTest, OtherBaselinesStayApart) {
    Page page;
    PDFTextRun* a = AddRun(page.domain, u"abc", 0, 1000, 1000, 1);
    AddRun(page.domain, u"def", 1000, 1300, 1000, 2);
    BuildTextLines(page.domain);
    EXPECT_EQ(a->GetNext(), nullptr);
}

// A vertical run at baseline x, starting at y and running `length` twips
// down (direction 1) or up (direction 2).
PDFTextRun* AddVerticalRun(PDFObjectDomain& d, std::u16string text, int x, int y, int length,
                           int direction, int seq) {
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = x;
    r->y = y;
    r->direction = direction;
    r->sequence_index = seq;
    r->font_size_twips = 240;
    r->space_width = 50;
    const int end = direction == 1 ? y + length : y - length;
    r->quad = {{{x, y}, {x, end}, {x - 200, end}, {x - 200, y}}};
    r->UpdateBoundsFromQuad();
    PDFTextRun* raw = r.get();
    EXPECT_TRUE(d.Add(std::move(r)));
    return raw;
}

// A run too far from a line's end for the line's narrow space, past another one just as far,
// still joins when its own space is wide enough to reach back: whether a later run can join
// depends on each run's space, not only on the line's.
TEST(BuildTextLinesTest, ARunWithAWideSpaceJoinsPastNearerRunsOutOfReach) {
    for (const int direction : {0, 1, 2}) {
        Page page;
        // Along the direction: the line from 0 to 1000, a short run 800 past its end (beyond
        // the 720 twips of a narrow space), a run 1500 past it with a space of 600 (reach
        // 3000).
        const auto add = [&](int along, int length, int seq, int space) {
            PDFTextRun* r = nullptr;
            if (direction == 0) {
                r = AddRun(page.domain, u"abc", along, 1000, length, seq, 240, space);
            } else {
                const int y = direction == 1 ? along : 5000 - along;
                r = AddVerticalRun(page.domain, u"abc", 1000, y, length, direction, seq);
                r->space_width = space;
            }
            return r;
        };
        PDFTextRun* line = add(0, 1000, 1, 60);
        PDFTextRun* near = add(1800, 100, 2, 60);
        PDFTextRun* wide = add(2500, 500, 3, 600);
        BuildTextLines(page.domain);
        ASSERT_NE(line->GetNext(), nullptr) << direction;
        EXPECT_EQ(line->GetNext()->GetNext(), wide) << direction;
        EXPECT_EQ(near->GetNext(), nullptr) << direction;
        EXPECT_EQ(near->GetPrev(), nullptr) << direction;
    }
}

TEST(BuildTextLinesTest, VerticalRunsChainAlongTheirDirection) {
    struct Case {
        int direction;
        int gap;
        bool space;
    } cases[] = {{1, 20, false}, {1, 60, true}, {2, 10, false}, {2, 60, true}};
    for (const Case& c : cases) {
        Page page;
        const int start = c.direction == 1 ? 0 : 2000;
        PDFTextRun* a = AddVerticalRun(page.domain, u"abc", 1000, start, 1000, c.direction, 1);
        const int next = c.direction == 1 ? start + 1000 + c.gap : start - 1000 - c.gap;
        PDFTextRun* b = AddVerticalRun(page.domain, u"def", 1000, next, 1000, c.direction, 2);
        BuildTextLines(page.domain);
        ASSERT_NE(a->GetNext(), nullptr) << c.direction << " " << c.gap;
        if (c.space) {
            EXPECT_EQ(page.domain.GetCount(), 3);
            EXPECT_EQ(a->GetNext()->GetNext(), b);
        } else {
            EXPECT_EQ(a->GetNext(), b);
            EXPECT_EQ(a->gap_after, c.gap);
        }
    }
}

// Random runs on a few baselines (scripts, bullets, hyphens, spaces, sizes) build the same
// lines near the page and moved far across it, where the line passes pass over every later
// run instead of looking up those near a line's end: the line building and the joining of
// line fragments.
TEST(BuildTextLinesTest, LinesAreTheSameWhereverTheyStandAcross) {
    struct Pass {
        const char* name;
        void (*run)(PDFObjectDomain&);
        int min_linked;
        int min_scripts;
    } passes[] = {{"line building", &BuildTextLines, 1000, 20},
                  {"fragment joining", &JoinLineFragments, 300, 0}};
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        constexpr int kFar = 600'000'000;
        const std::u16string texts[] = {u"word", u" ", u"-", u"\u2022", u"2", u"a\u2013", u"@"};
        std::mt19937 rng(61);
        std::uniform_int_distribution<int> pick(0, 6);
        std::uniform_int_distribution<int> along(0, 9000);
        std::uniform_int_distribution<int> width(0, 900);
        std::uniform_int_distribution<int> offset(-150, 150);
        std::uniform_int_distribution<int> size(60, 600);
        int linked = 0;
        int scripts = 0;
        for (int round = 0; round < 300; ++round) {
            const int direction = round % 3;
            const int count = 5 + round % 40;
            // Each run: text, place along, width, baseline (one of four, sometimes a little off),
            // size, space.
            struct Spec {
                std::u16string text;
                int along;
                int width;
                int across;
                int size;
                int space;
            };
            std::vector<Spec> specs;
            for (int k = 0; k < count; ++k) {
                const int base = 1000 + 300 * (pick(rng) % 4);
                const int off = pick(rng) < 3 ? 0 : offset(rng);
                specs.push_back({texts[pick(rng)], along(rng), width(rng), base + off, size(rng),
                                 20 + width(rng) / 4});
            }
            std::string described[2];
            for (int far = 0; far < 2; ++far) {
                Page page;
                std::vector<PDFTextRun*> runs;
                const int shift = far == 1 ? kFar : 0;
                for (std::size_t k = 0; k < specs.size(); ++k) {
                    const Spec& sp = specs[k];
                    const int seq = static_cast<int>(k) + 1;
                    PDFTextRun* r =
                        direction == 0
                            ? AddRun(page.domain, sp.text, sp.along, sp.across + shift, sp.width, seq,
                                     sp.size, sp.space)
                            : AddVerticalRun(page.domain, sp.text, sp.across + shift,
                                             direction == 1 ? sp.along : 10000 - sp.along, sp.width,
                                             direction, seq);
                    r->font_size_twips = sp.size;
                    r->space_width = sp.space;
                    runs.push_back(r);
                }
                pass.run(page.domain);
                std::string& out = described[far];
                for (PDFTextRun* r : runs) {
                    out += "|";
                    for (PDFObject* n = r->GetNext(); n != nullptr; n = n->GetNext()) {
                        const auto found = std::find(runs.begin(), runs.end(), n);
                        if (found == runs.end()) {
                            out += "s";  // a space run put between
                            continue;
                        }
                        out += std::to_string(found - runs.begin());
                        break;
                    }
                    const int across = direction == 0 ? r->y : r->x;
                    out += " " + std::to_string(across - shift) + " " +
                           std::to_string(r->font_size_twips) + " " +
                           std::to_string(r->style.superscript) + std::to_string(r->style.subscript) +
                           " " + std::to_string(r->gap_after);
                    linked += r->GetNext() != nullptr ? 1 : 0;
                    scripts += far == 0 && (r->style.superscript || r->style.subscript) ? 1 : 0;
                }
            }
            ASSERT_EQ(described[0], described[1]) << "round " << round;
        }
        // The pages did build lines and scripts, or the comparison checks little.
        EXPECT_GT(linked, pass.min_linked);
        EXPECT_GE(scripts, pass.min_scripts);
    }
}

TEST(MergeTextTest, SubDomainsAreMergedOnTheirOwn) {
    Page page;
    auto sub = std::make_unique<PDFObjectDomain>();
    PDFTextRun* a = AddRun(*sub, u"inner", 1000, 1000, 1000, 1, 240, 50);
    PDFTextRun* b = AddRun(*sub, u"words", 2150, 1000, 1000, 2, 240, 50);
    PDFTextRun* outside = AddRun(page.domain, u"outer", 3200, 1000, 1000, 3, 240, 50);
    PDFObjectDomain* inner = sub.get();
    page.domain.Add(std::move(sub));
    MergeText(page.domain);
    EXPECT_EQ(inner->GetCount(), 3);  // a space run joins the two
    EXPECT_EQ(a->GetNext()->GetNext(), b);
    EXPECT_EQ(b->GetNext(), nullptr);
    EXPECT_EQ(outside->GetPrev(), nullptr);
}

TEST(JoinLineFragmentsTest, FragmentsOnOneBaselineJoinWithASpace) {
    Page page;
    PDFTextRun* a = AddRun(page.domain, u"left", 0, 1000, 1000, 1);
    PDFTextRun* b = AddRun(page.domain, u"right", 5000, 1005, 1000, 2);
    PDFTextRun* c = AddRun(page.domain, u"far ", 8000, 1000, 1000, 3);
    PDFTextRun* d = AddRun(page.domain, u"end", 9500, 1000, 1000, 4);
    JoinLineFragments(page.domain);
    auto* space = dynamic_cast<PDFTextRun*>(a->GetNext());
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GetNext(), b);
    EXPECT_EQ(c->GetPrev() != nullptr, true);
    EXPECT_EQ(c->GetNext(), d);  // ends with a space: linked directly
    EXPECT_EQ(c->gap_after, 500);
}

// The index across the runs finds what a look at every run finds, for few runs and for
// many, with places near the ends of the range it takes and many runs on one line.
TEST(RunsAcrossIndexTest, FindsWhatAScanFinds) {
    std::mt19937 random(11);
    for (const int count : {5, 63, 64, 700}) {
        std::vector<std::unique_ptr<PDFTextRun>> owned;
        std::vector<PDFTextRun*> runs;
        for (int i = 0; i < count; ++i) {
            auto r = std::make_unique<PDFTextRun>();
            const int kind = static_cast<int>(random() % 4);
            r->y = kind == 0   ? 1000 + 240 * static_cast<int>(random() % 5)
                   : kind == 1 ? static_cast<int>(random() % 2) == 0 ? -(1 << 29) : (1 << 29)
                               : static_cast<int>(random() % 40000) - 20000;
            r->font_size_twips = 240;
            runs.push_back(r.get());
            owned.push_back(std::move(r));
        }
        const RunsAcrossIndex index(runs, 0);
        ASSERT_TRUE(index.Usable());
        std::vector<std::size_t> near;
        for (int probe = 0; probe < 200; ++probe) {
            const int64_t at = runs[random() % runs.size()]->y + static_cast<int>(random() % 50);
            const int64_t reach = random() % 600;
            const std::size_t after = random() % runs.size();
            index.Near(at, reach, after, &near);
            std::vector<std::size_t> scanned;
            for (std::size_t j = after + 1; j < runs.size(); ++j) {
                if (runs[j]->y >= at - reach && runs[j]->y <= at + reach)
                    scanned.push_back(j);
            }
            EXPECT_EQ(near, scanned) << count;
        }
    }
}

struct UnderlineCase {
    int line_y;
    int colour;
    bool underline;
    bool strike;
};

TEST(DetectUnderlinesTest, RulingLinesUnderAndThroughText) {
    const UnderlineCase cases[] = {
        {2030, 0x000000, true, false},   // 30 twips under the baseline
        {2030, 0x0000FF, false, false},  // another colour
        {1930, 0x000000, false, true},   // through the middle
        {2400, 0x000000, false, false},  // too far below
    };
    for (const UnderlineCase& c : cases) {
        Page page;
        PDFTextRun* a = AddRun(page.domain, u"Underlined ", 1000, 2000, 1200, 1);
        PDFTextRun* b = AddRun(page.domain, u"text", 2200, 2000, 800, 2);
        a->LinkNext(b);
        AddStrokeLine(page.domain, 1000, c.line_y, 3000, c.line_y, 3, c.colour, 10);
        MergeText(page.domain);
        EXPECT_EQ(a->style.underline, c.underline ? 1 : 0) << c.line_y << " " << c.colour;
        EXPECT_EQ(b->style.underline, c.underline ? 1 : 0);
        EXPECT_EQ(a->style.strikethrough, c.strike ? 1 : 0);
        // The consumed line's drawing is erased and its shape removed.
        EXPECT_EQ(CountType(page.domain, kObjectShape), (c.underline || c.strike) ? 0 : 1);
    }
}

TEST(SpansRectTest, PointsAtBothEndsOfTheRectangle) {
    const tPoint both[2] = {{105, 50}, {995, 50}};
    const tPoint left_only[2] = {{105, 50}, {500, 50}};
    const tPoint outside[2] = {{105, 50}, {1100, 50}};
    EXPECT_TRUE(SpansRect(100, 0, 1000, 100, both, 2, 20));
    EXPECT_FALSE(SpansRect(100, 0, 1000, 100, left_only, 2, 20));
    EXPECT_FALSE(SpansRect(100, 0, 1000, 100, outside, 2, 20));
    EXPECT_TRUE(SpansRect(100, 0, 1000, 100, left_only, 1, 20));
}

TEST(MarkAllImagesTest, ImagesSortAfterEverythingElse) {
    Page page;
    PDFImage* image = AddImage(page.domain, {0, 0, 100, 100}, 1);
    AddRun(page.domain, u"text", 100, 1000, 400, 2);
    MarkAllImages(page.domain);
    EXPECT_TRUE(image->sort_last);
    EXPECT_EQ(image->sequence_index, 1000001);
    MarkAllImages(page.domain);
    EXPECT_EQ(image->sequence_index, 1000001);
}

}  // namespace
}  // namespace orvel::testing_passes
