// The page loader's pass order: the steps that come from elsewhere run in
// their places, and a small page comes out cut into regions and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/page_passes.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::PagePassOptions;
using layout::PagePassSteps;

// Every step records its name.
PagePassSteps TracingSteps(std::vector<std::string>* trace, bool simple_block) {
    PagePassSteps s;
    auto step = [trace](const char* name) {
        return [trace, name](PDFObjectDomain&) { trace->push_back(name); };
    };
    s.move_form_text_boxes = step("form boxes");
    s.count_objects = step("count");
    s.merge_clips = step("merge clips");
    s.process_images = step("images");
    s.apply_clip_containers = step("clip containers");
    s.collect_page_images = step("collect images");
    s.rasterise_complex_page = step("rasterise");
    s.update_margins = [trace](PDFObjectDomain&, tRect* m) {
        trace->push_back("margins");
        *m = {1000, 1000, 1000, 1000};
    };
    s.detect_tables_and_text_boxes = step("tables");
    s.underscores_to_lines = step("underscores");
    s.remove_blank_lines = [trace](PDFObjectDomain&, bool whole) {
        trace->push_back(whole ? "blank lines (whole)" : "blank lines");
        return whole;
    };
    s.split_off_drop_caps = step("drop caps");
    s.split_complex_domains = step("split complex");
    s.merge_sub_domains = step("merge sub-domains");
    s.split_graphic_lines = step("graphic lines");
    s.pick_main_flow_domain = step("main flow");
    s.trim_trailing_gaps = step("trailing gaps");
    s.remap_unmapped_text = step("remap");
    s.count_unmapped_runs = step("count unmapped");
    s.trim_leading_blank_runs = step("leading blanks");
    s.trim_trailing_blank_runs = step("trailing blanks");
    s.compute_text_box_margins = step("text box margins");
    s.is_simple_text_block = [trace, simple_block](PDFObjectDomain&) {
        trace->push_back("simple block?");
        return simple_block;
    };
    s.move_non_text_to = [trace](PDFObjectDomain&, PDFObjectDomain&) {
        trace->push_back("move non-text");
    };
    s.place_domains = [trace](PDFObjectDomain&, const tRect& area) {
        trace->push_back("place " + std::to_string(area.right));
    };
    s.merge_into_main_flow = [trace](PDFObjectDomain&) {
        trace->push_back("merge into flow");
        return false;
    };
    s.break_lines_at_area = [trace](PDFObjectDomain&, const tRect&) {
        trace->push_back("break lines");
    };
    s.build_paragraphs = [trace](PDFObjectDomain&, const tRect&) {
        trace->push_back("paragraphs");
    };
    s.anchor_objects_in_main_flow = step("anchor");
    return s;
}

void TwoColumns(PDFObjectDomain& d) {
    for (int line = 0; line < 4; ++line) {
        const int y = 2000 + line * 240;
        AddRun(d, u"left words", 1000, y, 2000, 2 * line);
        AddRun(d, u"right words", 6000, y, 2000, 2 * line + 1);
    }
}

TEST(PagePassOrderTest, DocPageRunsEveryStepInItsPlace) {
    Page page;
    TwoColumns(page.domain);
    std::vector<std::string> trace;
    PagePassOptions options;
    options.mode = kOutputDoc;
    options.remove_hidden_objects = true;
    options.collect_page_images = true;
    const auto result =
        layout::RunPassesOnPreparedPage(page.domain, options, TracingSteps(&trace, false));
    const std::vector<std::string> expected = {
        "merge clips", "images", "clip containers", "collect images", "margins", "rasterise",
        "tables",
        // regions
        "underscores", "blank lines", "drop caps", "split complex", "merge sub-domains",
        "graphic lines", "main flow", "trailing gaps", "remap",
        // blank lines once more, which removed something
        "blank lines (whole)", "merge sub-domains", "main flow",
        // the page as one region, refused
        "underscores", "blank lines", "graphic lines", "trailing gaps", "remap",
        "blank lines (whole)", "simple block?",
        // tidying and placement
        "count", "count unmapped", "leading blanks", "split complex", "trailing blanks", "margins",
        "place 10520", "merge into flow", "margins", "text box margins", "break lines",
        "paragraphs", "anchor"};
    ASSERT_EQ(trace.size(), expected.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i], expected[i]) << i;
    }
    EXPECT_FALSE(result.clone_used);
    EXPECT_EQ(result.text_area, (tRect{1000, 1000, 10520, 14840}));
    // Two regions, each holding one domain per line.
    ASSERT_EQ(CountType(page.domain, kObjectDomain), 2);
    for (int i = 0; i < page.domain.GetCount(); ++i) {
        auto* region = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(i));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->GetCount(), 4);
    }
}

TEST(PagePassOrderTest, TextOutputSkipsRegionsAndTheClone) {
    Page page;
    TwoColumns(page.domain);
    std::vector<std::string> trace;
    PagePassOptions options;
    options.mode = kOutputTxt;
    layout::RunPassesOnPreparedPage(page.domain, options, TracingSteps(&trace, true));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "simple block?"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "underscores"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "rasterise"), 0);
    EXPECT_EQ(CountType(page.domain, kObjectDomain), 0);
    // The runs of each line are chained into one line.
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 8 + 4);  // a space joins the columns
}

TEST(PagePassOrderTest, SimpleTextBlockReplacesTheRegions) {
    Page page;
    TwoColumns(page.domain);
    page.domain.AddLink(900, 1700, 3100, 2100, "https://example.org/");
    std::vector<std::string> trace;
    PagePassOptions options;
    options.mode = kOutputRtf;
    const auto result =
        layout::RunPassesOnPreparedPage(page.domain, options, TracingSteps(&trace, true));
    EXPECT_TRUE(result.clone_used);
    ASSERT_EQ(page.domain.GetCount(), 1);
    auto* block = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(0));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsMainFlow());
    // Link targets of the copied runs still point into the page's links.
    EXPECT_EQ(page.domain.GetLinkCount(), 1);
    bool linked = false;
    for (int i = 0; i < block->GetCount(); ++i) {
        if (block->GetAt(i)->link_target != nullptr) {
            EXPECT_EQ(*block->GetAt(i)->link_target, "https://example.org/");
            linked = true;
        }
    }
    EXPECT_TRUE(linked);
}

}  // namespace
}  // namespace orvel::testing_passes

namespace orvel::testing_passes {
namespace {

constexpr Fixed Pt(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

// A run as the page walk makes it: PDF user space, 16.16 values.
void AddUserSpaceRun(PDFObjectDomain& d, std::u16string text, double x, double y, double width) {
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = Pt(x);
    r->y = Pt(y);
    r->font_size = Pt(12);
    r->space_width_source = Pt(3);
    r->source_corners = {
        pdf::FixedPoint{Pt(x), Pt(y - 2)}, pdf::FixedPoint{Pt(x + width), Pt(y - 2)},
        pdf::FixedPoint{Pt(x + width), Pt(y + 9)}, pdf::FixedPoint{Pt(x), Pt(y + 9)}};
    r->style.drawn_filled = 1;
    d.Add(std::move(r));
}

TEST(PagePassOrderTest, LoadedPageIsNumberedTransformedAndChained) {
    Page page(12240, 15840);
    page.domain.SetRootFlags(false, false, false);
    page.document.page_matrix.d = -pdf::kFixedOne;
    page.document.page_matrix.v = Pt(792);
    AddUserSpaceRun(page.domain, u"Hello ", 72, 720, 30);
    AddUserSpaceRun(page.domain, u"world", 102, 720, 28);
    AddUserSpaceRun(page.domain, u"gone", 72, 2000, 20);  // above the page
    layout::PagePassOptions options;
    options.mode = kOutputTxt;
    options.shape_chaining = true;
    layout::PrepareLoadedPage(page.domain, nullptr, options, {});
    EXPECT_TRUE(page.domain.IsPageRoot());
    EXPECT_TRUE(page.domain.IsShapeChaining());
    ASSERT_EQ(page.domain.GetCount(), 2);
    auto* hello = dynamic_cast<PDFTextRun*>(page.domain.GetAt(0));
    auto* world = dynamic_cast<PDFTextRun*>(page.domain.GetAt(1));
    ASSERT_NE(hello, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(hello->x, 1440);
    EXPECT_EQ(hello->y, 1440);
    EXPECT_EQ(hello->sequence_index, 0);
    EXPECT_EQ(world->sequence_index, 1);
    EXPECT_EQ(world->x, 2040);
    const auto result = layout::RunPassesOnPreparedPage(page.domain, options, {});
    EXPECT_EQ(hello->GetNext(), world);
    EXPECT_FALSE(result.empty_page);
    EXPECT_EQ(result.margins.left, 1440);
}

}  // namespace
}  // namespace orvel::testing_passes
