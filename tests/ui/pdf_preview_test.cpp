// The PDF preview: its zoom list with the fit entries, where the page sits on the canvas,
// the scroll arithmetic, and the control on real files (offscreen): navigation, the zoom
// reset on resize, the bound scroll bars, three wrong passwords.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <filesystem>

#include "core/password.h"
#include "tests/core/core_test_env.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/ui/ui_test_app.h"
#include "ui/pdf_preview_ctrl.h"
#include "ui/preview_zoom.h"

namespace orvel::ui {
namespace {

std::vector<double> Factors(const PreviewZoomList& list) {
    std::vector<double> out;
    for (const ZoomDesc& z : list.entries())
        out.push_back(z.factor);
    return out;
}

TEST(PreviewZoomList, FitEntriesJoinTheFixedOnesAndFitPageIsSelected) {
    struct Case {
        const char* name;
        double pageW, pageH;
        QSize client;
        size_t entries;
        int index;          // the fit-page entry
        ZoomDesc selected;  // its factor and flags
        int otherFitIndex;  // the other fit entry, -1 when none was added
        ZoomDesc otherFit;
    } cases[] = {
        // Letter page in 400 x 500: fit width (366/612) is larger, fit height (466/792) is
        // the fit page, after 0.01 .. 0.5.
        {"portrait",
         612,
         792,
         {400, 500},
         17,
         6,
         {466.0 / 792, true, true},
         7,
         {366.0 / 612, true, false}},
        // A landscape page: fit width is the fit page, fit height only fits the height.
        {"landscape",
         792,
         612,
         {500, 400},
         17,
         6,
         {466.0 / 792, true, true},
         7,
         {366.0 / 612, false, true}},
        // Fit width exactly 1: the fixed entry (no flags) is the fit page, not added twice.
        {"equal to a fixed factor",
         366,
         100,
         {400, 500},
         16,
         7,
         {1.0, false, false},
         13,
         {466.0 / 100, false, true}},
        // No page size: the fixed factors only, at the first.
        {"no page size", 0, 792, {400, 500}, 15, 0, {0.01, false, false}, -1, {}},
        // A client narrower than its margins: no fit factor at all.
        {"tiny client", 612, 792, {30, 30}, 15, 0, {0.01, false, false}, -1, {}},
    };
    for (const Case& c : cases) {
        PreviewZoomList list;
        list.Build(c.pageW, c.pageH, c.client);
        const std::vector<double> f = Factors(list);
        EXPECT_EQ(f.size(), c.entries) << c.name;
        EXPECT_TRUE(std::is_sorted(f.begin(), f.end())) << c.name;
        EXPECT_EQ(std::adjacent_find(f.begin(), f.end()), f.end()) << c.name << ": a duplicate";
        ASSERT_EQ(list.index(), c.index) << c.name;
        EXPECT_EQ(list.current(), c.selected) << c.name;
        if (c.otherFitIndex >= 0) {
            EXPECT_EQ(list.entries()[size_t(c.otherFitIndex)], c.otherFit) << c.name;
        }
    }
}

TEST(PreviewZoomList, ZoomStopsAtBothEnds) {
    PreviewZoomList list;
    list.Build(612, 792, {400, 500});
    while (list.ZoomOut()) {
    }
    EXPECT_EQ(list.index(), 0);
    EXPECT_FALSE(list.ZoomOut());
    while (list.ZoomIn()) {
    }
    EXPECT_EQ(list.current().factor, 8.0);
    EXPECT_FALSE(list.ZoomIn());
    EXPECT_EQ(list.index(), 16);
}

TEST(PreviewCanvas, PageIsCentredAndTheCanvasGrowsWhereItDoesNotFit) {
    // Fitting entries keep the client as the canvas.
    PreviewCanvas fit = LayOutPreview({0.5, true, true}, {306, 396}, {400, 500});
    EXPECT_EQ(QSize(fit.width, fit.height), QSize(400, 500));
    EXPECT_EQ(fit.pageOffset, QPoint(47, 52));
    // Fit width on a page taller than the client: only the height grows, by the margins.
    PreviewCanvas tall = LayOutPreview({0.6, true, false}, {367, 476}, {400, 300});
    EXPECT_EQ(QSize(tall.width, tall.height), QSize(400, 476 + 34));
    EXPECT_EQ(tall.pageOffset, QPoint(16, 17));
    // A fixed zoom larger than the client in both directions.
    PreviewCanvas big = LayOutPreview({2.0, false, false}, {1224, 1584}, {400, 500});
    EXPECT_EQ(QSize(big.width, big.height), QSize(1258, 1618));
    EXPECT_EQ(big.pageOffset, QPoint(17, 17));
}

TEST(PreviewScroll, EachCodeMovesWithinTheCanvas) {
    struct Case {
        ScrollCode code;
        int position, client, canvas, thumb, expected;
    } cases[] = {
        {ScrollCode::kLineUp, 50, 100, 400, 0, 30},
        {ScrollCode::kLineUp, 10, 100, 400, 0, 0},
        {ScrollCode::kLineDown, 50, 100, 400, 0, 70},
        {ScrollCode::kLineDown, 290, 100, 400, 0, 300},  // limit: canvas - client
        {ScrollCode::kPageUp, 10, 100, 400, 0, 0},       // p < s - 20
        {ScrollCode::kPageUp, 200, 100, 400, 0, 120},    // p - s + 20
        {ScrollCode::kPageDown, 0, 100, 400, 0, 80},     // p + s - 20
        {ScrollCode::kPageDown, 250, 100, 400, 0, 300},
        {ScrollCode::kThumbTrack, 0, 100, 400, 123, 123},
        {ScrollCode::kThumbTrack, 0, 100, 400, 999, 300},  // never past the limit
        {ScrollCode::kOther, 42, 100, 400, 7, 42},
        {ScrollCode::kLineDown, 0, 100, 100, 0, 0},  // nothing to scroll
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollPosition(c.code, c.position, c.client, c.canvas, c.thumb), c.expected)
            << int(c.code) << " from " << c.position;
}

class PdfPreviewCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        test::WriteNumberedPdf(dir_ / "three.pdf", "T", 3);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    test::TempDir dir_;
};

TEST_F(PdfPreviewCtrlTest, NavigationZoomAndScrollBars) {
    PDFPreviewCtrl preview;
    QScrollBar h(Qt::Horizontal), v(Qt::Vertical);
    preview.SetScrollBars(&h, &v);
    EXPECT_FALSE(h.isEnabled());
    preview.resize(400, 500);
    preview.show();  // resizes reach a shown control at once
    ASSERT_TRUE(preview.Open(Path("three.pdf"), 2));
    EXPECT_EQ(preview.GetCurrentPage(), 1);
    EXPECT_EQ(preview.GetPageCount(), 3);
    EXPECT_EQ(preview.zooms().index(), 6);  // letter page: fit height
    EXPECT_EQ(preview.PagePixels(), QSize(361, 466));
    EXPECT_FALSE(h.isEnabled());
    EXPECT_FALSE(v.isEnabled());

    EXPECT_TRUE(preview.LastPage());
    EXPECT_FALSE(preview.NextPage());
    EXPECT_FALSE(preview.LastPage());
    EXPECT_TRUE(preview.FirstPage());
    EXPECT_FALSE(preview.PreviousPage());

    // Up to 200 %: both bars scroll the page, by the client less 20 pixels a page.
    while (preview.zooms().current().factor < 2.0)
        preview.ZoomIn();
    EXPECT_EQ(preview.PagePixels(), QSize(1224, 1584));
    EXPECT_EQ(preview.CanvasSize(), QSize(1258, 1618));
    ASSERT_TRUE(v.isEnabled());
    EXPECT_EQ(v.maximum(), 1618 - 500);
    EXPECT_EQ(v.pageStep(), 500);
    preview.OnVScroll(ScrollCode::kPageDown, 0);
    EXPECT_EQ(preview.ScrollPos(), QPoint(0, 480));
    EXPECT_EQ(v.value(), 480);
    // The bar's own actions go through the same arithmetic.
    v.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(preview.ScrollPos().y(), 460);
    h.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(preview.ScrollPos().x(), 380);
    EXPECT_EQ(preview.PageRect().topLeft(), QPoint(17 - 380, 17 - 460));
    // Only the visible part is drawn.
    EXPECT_EQ(preview.PageImage().size(), QSize(400, 500));

    // A resize goes back to fit page with both positions at 0.
    preview.resize(600, 500);
    EXPECT_EQ(preview.ScrollPos(), QPoint(0, 0));
    EXPECT_FALSE(v.isEnabled());
    EXPECT_EQ(preview.zooms().current().factor, 466.0 / 792);
}

TEST_F(PdfPreviewCtrlTest, ThreeWrongPasswordsThenErrorLeaveItClosed) {
    test::WriteNumberedPdf(dir_ / "locked.pdf", "L", 1,
                           test::Encrypted(test::Encryption::AES_128, "sesame", "owner"));
    PDFPreviewCtrl preview;
    preview.resize(300, 300);
    std::vector<std::string> asked;
    preview.SetPasswordCallback([&](std::string& answer, const std::string&) {
        asked.push_back(answer);
        answer = "wrong";
        return true;
    });
    EXPECT_FALSE(preview.Open(Path("locked.pdf"), 1));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "", "", "ERROR"}));
    EXPECT_EQ(preview.GetPageCount(), -1);
    EXPECT_TRUE(preview.PageRect().isEmpty());

    // The right one opens it; a cancelled question refuses at once.
    preview.SetPasswordCallback([](std::string& answer, const std::string&) {
        answer = "sesame";
        return true;
    });
    EXPECT_TRUE(preview.Open(Path("locked.pdf"), 1));
    int calls = 0;
    preview.SetPasswordCallback([&](std::string&, const std::string&) { return ++calls, false; });
    EXPECT_FALSE(preview.Open(Path("locked.pdf"), 1));
    EXPECT_EQ(calls, 1);
}

TEST_F(PdfPreviewCtrlTest, WrapperFallsBackToTheDefaultAndReportsClosedValues) {
    DatalogicsPreviewCtrlWrapper preview;
    preview.resize(400, 500);
    EXPECT_TRUE(preview.LoadFileOrDefault(Path("three.pdf")));
    EXPECT_EQ(preview.PageLabelText(), "1/3");
    EXPECT_EQ(preview.ZoomLabelText(), "58%");
    // A missing file: the default document is tried (not present here), the path is kept
    // as the one asked for, and the labels read the closed values.
    EXPECT_FALSE(preview.LoadFileOrDefault(Path("missing.pdf")));
    EXPECT_TRUE(preview.IsDefaultShown());
    EXPECT_EQ(preview.GetCurrentPageNumber(), 0);
    EXPECT_EQ(preview.GetZoomPercent(), 100);
    EXPECT_TRUE(preview.PageImage().isNull());
}

}  // namespace
}  // namespace orvel::ui
