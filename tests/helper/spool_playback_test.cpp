// The spool file reader, the page loop and the record handlers: real PDFs checked with
// pdfinfo and qpdf, damaged spools, the state stack and the object table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <regex>

#include "helper/emf_record.h"
#include "helper/helper_log.h"
#include "helper/page_loop.h"
#include "helper/playback_context.h"
#include "helper/record_dispatch.h"
#include "helper/spool_file.h"
#include "platform/pdf/instance.h"
#include "tests/core/core_test_env.h"
#include "tests/helper/log_lines.h"
#include "tests/helper/spool_builder.h"

namespace orvel::helper {
namespace {

namespace fs = std::filesystem;
using test::EmfPage;
using test::LogLines;
using test::SpoolBuilder;

// What pdfinfo reports of a PDF: the page count, each page's size in points, and the whole output
// for failure messages.
struct PdfPages {
    int count = 0;
    std::vector<std::pair<double, double>> sizes;
    std::string info;
};

// Asks pdfinfo for pages 1 to 99 so that it prints a size line per page, and also requires qpdf
// --check to pass, so every PDF read here must be structurally sound; count stays 0 and sizes
// empty when the lines are missing.
PdfPages ReadPdf(const fs::path& pdf) {
    auto r = test::RunCommand({"pdfinfo", "-f", "1", "-l", "99", pdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    PdfPages p;
    p.info = r.output;
    std::smatch m;
    if (std::regex_search(r.output, m, std::regex("Pages: +(\\d+)")))
        p.count = std::stoi(m[1]);
    const std::regex size("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), size);
         it != std::sregex_iterator(); ++it)
        p.sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    auto check = test::RunCommand({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    return p;
}

// Each test gets its own home holding job.spl and out.pdf, and log_ collects the log lines from
// construction on.
class SpoolTest : public ::testing::Test {
protected:
    fs::path Write(const SpoolBuilder& spool) {
        const fs::path path = home_.path() / "job.spl";
        test::WriteFileBytes(path, spool.bytes());
        return path;
    }
    // Fills in a stop hook that never stops when the caller gave none, so PlaySpoolFile is never
    // handed an empty one from here.
    ConvertResult Convert(const SpoolBuilder& spool, ConvertHooks hooks = {}) {
        if (!hooks.stopRequested)
            hooks.stopRequested = [] { return false; };
        return PlaySpoolFile(Write(spool).string(), out_.string(), PrintPdfSettings{}, std::nullopt,
                             hooks);
    }
    test::IsolatedHome home_;
    fs::path out_ = home_.path() / "out.pdf";
    LogLines log_;
};

TEST_F(SpoolTest, EachPageBecomesAPdfPageOfTheDevmodeSize) {
    SpoolBuilder spool;
    // Record 53 with four parameters is 8 + 16 = 24 bytes, the size in the expected log line for
    // EMR_EXTFLOODFILL; 33 and 34 are the save and restore pair, and 37 selects a stock object.
    spool.Devmode(600, 600)
        .Page(test::LetterPage().Add(33).Add(18, {1}).Add(53, {0, 0, 100, 100}).Add(34, {0xFFFFFFFF}).Eof())
        .Page(test::A4Page().Add(37, {0x80000005}).Eof())
        .Page(test::LandscapeLetterPage().Eof());
    ASSERT_EQ(Convert(spool), ConvertResult::Saved) << log_.text;
    const PdfPages pdf = ReadPdf(out_);
    EXPECT_EQ(pdf.count, 3);
    ASSERT_EQ(pdf.sizes.size(), 3u) << pdf.info;
    // Letter at 600 dpi: 5100 by 6600 pixels are 8.5 by 11 inches, 612 by 792 points; A4's 4960 by
    // 7016 pixels give 595.2 by 841.92, the device size rather than the frame's 595.27 by 841.88.
    const std::pair<double, double> expected[] = {{612, 792}, {595.2, 841.92}, {792, 612}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(pdf.sizes[i].first, expected[i].first, 0.01) << "page " << i + 1;
        EXPECT_NEAR(pdf.sizes[i].second, expected[i].second, 0.01) << "page " << i + 1;
    }
    EXPECT_NE(pdf.info.find("Creator:         Report.doc"), std::string::npos) << pdf.info;
    EXPECT_NE(pdf.info.find("OrvelSoft PDF Printer 6.3.0.467"), std::string::npos);
    // A record without a handler is logged; the page is still made.
    EXPECT_NE(log_.text.find("EMF unsupported(0003): EMR_EXTFLOODFILL (s=24)"), std::string::npos)
        << log_.text;
}

// The page size: the frame, unless the device size at the DEVMODE's resolution agrees
// with it within 1 mm.
TEST(PageSize, FrameOrDeviceSize) {
    // The result is in 16.16 fixed point, hence the division by 65536; 4912 pixels at 600 dpi are
    // about 207.9 mm against a 210 mm frame, over the 1 mm limit, so that case keeps the frame, as
    // do a resolution of 0 and a negative one.
    struct Case {
        const char* name;
        EmfPage page;
        int xRes, yRes;
        double width, height;  // points
    } cases[] = {
        {"no resolution: frame", test::A4Page(), 0, 0, 595.27, 841.88},
        {"600 dpi: device", test::A4Page(), 600, 600, 595.2, 841.92},
        {"quality code: frame", test::A4Page(), -3, 600, 595.27, 841.88},
        {"device 2 mm off: frame", EmfPage(21000, 29700, 4912, 7016), 600, 600, 595.27, 841.88},
    };
    for (const auto& c : cases) {
        const std::string& b = c.page.bytes();
        // A page's bytes begin with its header record, so the first kEmfHeaderBytes are the header
        // alone.
        const std::vector<uint8_t> header(b.begin(), b.begin() + kEmfHeaderBytes);
        const auto size = PageSizeFromEmfHeader(header, c.xRes, c.yRes);
        ASSERT_TRUE(size) << c.name;
        EXPECT_NEAR(size->width / 65536.0, c.width, 0.01) << c.name;
        EXPECT_NEAR(size->height / 65536.0, c.height, 0.01) << c.name;
    }
}

// The hook answers true on its stopAt-th call; the count shows it is asked once per page, and the
// folder scan shows no file named after out is left behind.
TEST_F(SpoolTest, StopBeforeAPageLeavesNoPdf) {
    for (int stopAt : {1, 2}) {
        SCOPED_TRACE(stopAt);
        SpoolBuilder spool;
        spool.Page(test::LetterPage().Eof()).Page(test::LetterPage().Eof());
        int checks = 0;
        ConvertHooks hooks;
        hooks.stopRequested = [&] { return ++checks == stopAt; };
        EXPECT_EQ(Convert(spool, hooks), ConvertResult::Stopped);
        EXPECT_EQ(checks, stopAt);
        EXPECT_FALSE(fs::exists(out_));
        for (const auto& e : fs::directory_iterator(out_.parent_path()))
            EXPECT_EQ(e.path().filename().string().find("out"), std::string::npos) << e.path();
    }
}

// Damaged spools end with a clear log line, never read past the data and never loop.
TEST_F(SpoolTest, DamagedSpools) {
    // Sixteen zero bytes, used as a rectangle record's parameters.
    const std::string rect(16, '\0');
    struct Case {
        const char* name;
        SpoolBuilder spool;
        int pages;  // pages of the PDF; 0: no PDF
        const char* log;
    } cases[] = {
        {"truncated second page",
         [] {
             SpoolBuilder s;
             // The second record claims 100000 bytes, far more than follow, and its page has no
             // end record; only the first page reaches the PDF.
             s.Page(test::LetterPage().Eof()).Record(12, test::LetterPage().bytes(), 100000);
             return s;
         }(),
         1, "runs past the end of the file"},
        {"record size 0", SpoolBuilder().Page(test::LetterPage().Raw(18, "", 0).Eof()), 1,
         "EMR_SETBKMODE has size 0, below its 8-byte head"},
        {"record size 4", SpoolBuilder().Page(test::LetterPage().Raw(43, rect, 4).Eof()), 1,
         "EMR_RECTANGLE has size 4"},
        {"record past the page", SpoolBuilder().Page(test::LetterPage().Raw(43, rect, 4000)), 1,
         "runs past the end of the page"},
        {"record too short for its parameters",
         SpoolBuilder().Page(test::LetterPage().Raw(37, "", 8).Eof()), 1,
         "EMR_SELECTOBJECT of 8 bytes is shorter than its 12 bytes"},
        {"huge style count of an extended pen",
         SpoolBuilder().Page(
             test::LetterPage().Add(95, {1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xFFFFFFFF}).Add(37, {1}).Eof()),
         1, ""},
        {"zero word between records",
         SpoolBuilder().Page(test::LetterPage().Raw(0, "").Add(18, {1}).Eof()), 1,
         "EMF unsupported(0001): error (s=4)"},
        {"huge header size", SpoolBuilder(u"x", 0x7FFFFFFF).Page(test::LetterPage()), 0,
         "header size 2147483647 is not within the file"},
        {"header size 0", SpoolBuilder(u"x", 0).Page(test::LetterPage()), 0, "header size 0"},
        {"page without a usable frame", SpoolBuilder().Page(EmfPage(0, 0, 0, 0).Eof()), 0,
         "gives no usable page size"},
        {"no page at all", SpoolBuilder().Devmode(600, 600), 0, "holds no page"},
    };
    // Every case reuses out_ and the log, so both are cleared first.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out_);
        log_.text.clear();
        const ConvertResult result = Convert(c.spool);
        // An empty expected text matches any log, so the extended-pen case checks only the result
        // and the page count.
        EXPECT_NE(log_.text.find(c.log), std::string::npos) << log_.text;
        if (c.pages == 0) {
            EXPECT_EQ(result, ConvertResult::Failed);
            EXPECT_FALSE(fs::exists(out_));
        } else {
            ASSERT_EQ(result, ConvertResult::Saved) << log_.text;
            EXPECT_EQ(ReadPdf(out_).count, c.pages);
        }
    }
}

// The hooks are given as a stop hook that never stops and a null second member.
TEST_F(SpoolTest, MissingSpoolFileFails) {
    EXPECT_EQ(PlaySpoolFile((home_.path() / "none.spl").string(), out_.string(), {}, std::nullopt,
                            {[] { return false; }, nullptr}),
              ConvertResult::Failed);
    EXPECT_NE(log_.text.find("cannot be read"), std::string::npos);
}

// ---- the state and object handlers ----

class Records {
public:
    // Builds one record with its true size, 8 header bytes plus 4 per parameter, and plays it at
    // once on ctx; last keeps that record's outcome, and calls chain in playing order.
    Records& Add(uint32_t type, std::initializer_list<uint32_t> params) {
        std::string s;
        test::PutU32(s, type);
        test::PutU32(s, static_cast<uint32_t>(8 + 4 * params.size()));
        for (uint32_t v : params)
            test::PutU32(s, v);
        const std::vector<uint8_t> bytes(s.begin(), s.end());
        last = DispatchRecord(ctx, EmfRecord(bytes), 0);
        return *this;
    }
    EMFPlaybackContext ctx;
    RecordOutcome last = RecordOutcome::Played;
};

constexpr uint32_t kCreatePen = 38, kCreateBrush = 39, kSelect = 37, kDelete = 40,
                   kSaveDc = 33, kRestoreDc = 34, kSetBkColor = 25, kModifyXform = 36;

// Two create-pen records with the same handle: the second replaces the first in the table rather
// than adding an entry, and selecting handle 1 gives width 7 and the second colour.
TEST(RecordHandlers, AReusedHandleSelectsTheNewObject) {
    Records r;
    r.Add(kCreatePen, {1, 0, 3, 0, 0x0000FF}).Add(kCreatePen, {1, 0, 7, 0, 0xFF0000}).Add(kSelect, {1});
    EXPECT_EQ(r.ctx.state().pen.color, 0xFF0000u);
    EXPECT_EQ(r.ctx.state().pen.width, 7);
    EXPECT_EQ(r.ctx.objectCount(), 1u);
}

// The state holds the pattern only weakly, so deleting the object that owns it expires the
// selected pattern, while the brush values copied at selection stay.
TEST(RecordHandlers, ADeletedPatternBrushLeavesNoPatternInTheState) {
    EMFPlaybackContext ctx;
    GdiObjectRecord brush;
    brush.handle = 4;
    brush.kind = GdiKind::Brush;
    brush.brush.style = 3;
    brush.pattern = std::make_shared<BrushPattern>(BrushPattern{2, 2, std::vector<uint8_t>(16)});
    ctx.AddObject(std::move(brush));
    ctx.SelectObject(4);
    EXPECT_FALSE(ctx.state().brushPattern.expired());
    ctx.DeleteObject(4);
    EXPECT_TRUE(ctx.state().brushPattern.expired());
    EXPECT_EQ(ctx.state().brush.style, 3);  // copied values stay
}

// Each stock handle changes only the pen or brush the expectations trace here; 0x80000012 leaves
// the brush selected before it.
TEST(RecordHandlers, StockObjects) {
    Records r;
    r.Add(kCreateBrush, {2, 0, 0x00FF00, 0}).Add(kSelect, {2}).Add(kSelect, {0x80000012});
    EXPECT_EQ(r.ctx.state().brush.color, 0x00FF00u) << "DC_BRUSH is ignored";
    r.Add(kSelect, {0x80000005});
    EXPECT_EQ(r.ctx.state().brush.style, 1);
    r.Add(kSelect, {0x80000008});
    EXPECT_EQ(r.ctx.state().pen.style, 5u);
    r.Add(kSelect, {0x80000003});
    EXPECT_EQ(r.ctx.state().brush.color, 0x404040u);
}

// After bk 1, save, bk 2, save, bk 3: -2 gives 1, -1 gives 2, two -1s give 1, 1 and 0 leave 3, and
// -5 or INT_MIN, deeper than the stack, end with 0xFFFFFF while the depth never drops below one.
TEST(RecordHandlers, SaveAndRestore) {
    struct Case {
        std::vector<int32_t> restores;  // after: bk 1, save, bk 2, save, bk 3
        uint32_t expected;
    } cases[] = {{{-2}, 1}, {{-1}, 2}, {{1}, 3}, {{0}, 3}, {{-1, -1}, 1},
                 {{-5}, 0xFFFFFF}, {{INT_MIN}, 0xFFFFFF}};
    for (const auto& c : cases) {
        Records r;
        r.Add(kSetBkColor, {1}).Add(kSaveDc, {}).Add(kSetBkColor, {2}).Add(kSaveDc, {}).Add(kSetBkColor, {3});
        for (int32_t n : c.restores)
            r.Add(kRestoreDc, {static_cast<uint32_t>(n)});
        EXPECT_EQ(r.ctx.state().backgroundColor, c.expected) << c.restores.front();
        EXPECT_GE(r.ctx.stateDepth(), 1u);
    }
}

TEST(RecordHandlers, ModifyWorldTransform) {
    // Passes a float's bit pattern as a 32-bit record parameter.
    auto f = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    Records r;
    const uint32_t scale2[] = {f(2), 0, 0, f(2), 0, 0};
    const uint32_t move10[] = {f(1), 0, 0, f(1), f(10), 0};
    auto modify = [&](const uint32_t* x, uint32_t mode) {
        r.Add(kModifyXform, {x[0], x[1], x[2], x[3], x[4], x[5], mode});
    };
    // Mode 4 sets the matrix to a scale by 2.
    modify(scale2, 4);
    modify(move10, 2);  // applied first: (x + 10) * 2
    EXPECT_FLOAT_EQ(r.ctx.state().worldTransform.dx, 20);
    // With the move applied after the scale, dx becomes 20 + 10 = 30.
    modify(move10, 3);  // applied after
    EXPECT_FLOAT_EQ(r.ctx.state().worldTransform.dx, 30);
    modify(scale2, 5);  // unknown mode: no change
    EXPECT_FLOAT_EQ(r.ctx.state().worldTransform.m11, 2);
    // Mode 1 resets the matrix to the identity.
    modify(scale2, 1);
    EXPECT_EQ(r.ctx.state().worldTransform, XForm{});
}

// Playing the A4 header maps device pixels 0..4960 by 0..7016 onto the page with y flipped: pixel
// 0,0 lands at the top left, y 841.92, and the far corner at about 595.3, 0.
TEST(RecordHandlers, HeaderMapsDevicePixelsOntoThePage) {
    pdf::Instance instance;
    EMFPlaybackContext ctx;
    ASSERT_TRUE(ctx.BeginDocument());
    const int32_t height = static_cast<int32_t>(841.92 * 65536);
    // The page size is passed in 16.16 fixed point, 595.2 by 841.92 points.
    ASSERT_TRUE(ctx.BeginPage(static_cast<int32_t>(595.2 * 65536), height));
    const EmfPage page = test::A4Page();
    const std::vector<uint8_t> header(page.bytes().begin(), page.bytes().end());
    EXPECT_EQ(DispatchRecord(ctx, EmfRecord(header), 0), RecordOutcome::Played);
    const auto [x0, y0] = ctx.DeviceToPage(0, 0);
    EXPECT_NEAR(x0, 0, 1e-3);
    EXPECT_NEAR(y0, 841.92, 1e-2);
    const auto [x1, y1] = ctx.DeviceToPage(4960, 7016);
    EXPECT_NEAR(x1, 595.3, 0.05);
    EXPECT_NEAR(y1, 841.92 - 841.9, 0.05);
    // An object added on this page is gone after EndPage.
    ctx.AddObject(GdiObjectRecord{});
    ctx.EndPage();
    EXPECT_EQ(ctx.objectCount(), 0u) << "objects do not leak into the next page";
}

}  // namespace
}  // namespace orvel::helper
