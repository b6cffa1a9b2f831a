/*
 * Checks the per-format option pages and the settings sheet that hosts them. A page carries a
 * settings block in four steps: ExchangeSettings with false copies the block into the page's
 * fields, InitControls puts the fields into the widgets, DoDataExchange with true reads the
 * widgets back into the fields, and ExchangeSettings with true writes the fields out. The tests
 * run that cycle for every page and check slider and spin ranges, the PowerPoint check boxes and
 * colour button, stand-alone OK and Cancel, and the sheet's tabs, page choice by format and
 * whole-block exchange.
 */
#include "ui/option_pages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QPushButton>
#include <vector>

#include "tests/ui/ui_test_app.h"
#include "ui/convert_settings_sheet.h"

namespace orvel::ui {
namespace {

class OptionPagesTest : public ::testing::Test {
protected:
    // Every test builds widgets, so the shared test application must exist first.
    void SetUp() override { test::TestApp(); }
};

// One row per page: its format code, the first setting of its run, the run length, and one value
// per setting in run order. values needs at least count entries, since both loops index it by
// position.
struct PageCase {
    int32_t format;
    Setting first;
    int count;
    std::vector<int32_t> values;  // valid values for the page's controls
    const char* caption;
};

const std::vector<PageCase>& PageCases() {
    // Each value has to lie within its control's range, or the control would hold a different
    // value and the round trip would fail.
    static const std::vector<PageCase> cases = {
        {kFormatHtml, Setting::ShowHtml, 4, {0, 1, 0, 0}, "HTML Options"},
        {kFormatRtf, Setting::ShowRtf, 4, {1, 3, 0, 2}, "Word Options"},
        {kFormatJpeg, Setting::ShowJpeg, 7, {0, 4, 9, 1, 1, 1, 1}, "JPEG Options"},
        {kFormatTiff, Setting::ShowTiff, 4, {0, 0, 1, 1}, "TIFF Options"},
        {kFormatXls, Setting::ShowExcel, 4, {0, 1, 0, 1}, "Excel Options"},
        {kFormatPpt, Setting::PptShow, 6, {0, 1, 0, 1, 0x00336699, 250}, "PPT Options"},
    };
    return cases;
}

// Block -> page -> controls -> page -> block keeps each page's run and touches nothing else.
TEST_F(OptionPagesTest, EveryPageCarriesItsValuesThroughItsControls) {
    for (const PageCase& c : PageCases()) {
        // The block starts at defaults and only the page's run is overwritten through
        // Setting(int(first) + i), so a page's settings must be consecutive in the enum.
        ConvertPdfSettings in;
        for (int i = 0; i < c.count; ++i)
            in[Setting(int(c.first) + i)] = c.values[size_t(i)];
        // Formats without a page give a null pointer, which the checks after the loop rely on.
        auto page = CreateOptionsPage(c.format);
        ASSERT_TRUE(page) << c.format;
        EXPECT_EQ(page->caption(), c.caption);
        page->ExchangeSettings(in, false);
        page->InitControls();
        page->DoDataExchange(true);  // controls back into the fields

        // A fresh default block, so a page that wrote anything outside its run would leave a
        // non-default value and fail below.
        ConvertPdfSettings out;
        page->ExchangeSettings(out, true);
        for (int i = 0; i < kSettingCount; ++i) {
            // For HTML, first is ShowHtml and count is 4, so ShowHtml through ShowHtml + 3 must
            // come back as written and every other index must equal the default.
            bool inGroup = i >= int(c.first) && i < int(c.first) + c.count;
            EXPECT_EQ(out.values[size_t(i)],
                      inGroup ? in.values[size_t(i)] : ConvertPdfSettings().values[size_t(i)])
                << c.caption << " value " << GetSettingInfo(Setting(i)).registryName;
        }
    }
    // Plain text has no options page and 99 is no format, so neither gives a page.
    EXPECT_FALSE(CreateOptionsPage(kFormatTxt));
    EXPECT_FALSE(CreateOptionsPage(99));
}

TEST_F(OptionPagesTest, ControlsShowTheBlock) {
    ConvertPdfSettings s;  // defaults
    CPageJpeg jpeg;
    jpeg.ExchangeSettings(s, false);
    jpeg.InitControls();
    // The slider holds a step position, not the resolution itself.
    EXPECT_EQ(jpeg.resolutionSlider->value(), 2);  // 200 dots per inch
    EXPECT_EQ(jpeg.qualitySlider->value(), 6);
    EXPECT_EQ(jpeg.qualitySlider->minimum(), 1);
    EXPECT_EQ(jpeg.qualitySlider->maximum(), 9);
    EXPECT_TRUE(jpeg.showCheck->isChecked());

    CPageRtf rtf;
    rtf.ExchangeSettings(s, false);
    rtf.InitControls();
    EXPECT_FALSE(rtf.showCheck->isChecked());
    EXPECT_EQ(rtf.methodGroup->checkedId(), 1);  // flowing
    EXPECT_EQ(rtf.ocrGroup->checkedId(), 0);     // auto

    // Before any exchange no radio button is checked.
    CPageTiff fresh;
    // Without an exchange the field still holds -1, so no button has that id and none is checked.
    fresh.InitControls();
    EXPECT_EQ(fresh.compressionGroup->checkedId(), -1);
    // checkedId is -1 when nothing is checked, so the field reads back -1.
    fresh.DoDataExchange(true);
    EXPECT_EQ(fresh.compression, -1);
}

TEST_F(OptionPagesTest, PowerPointSecondsFollowAutomaticallyAfter) {
    ConvertPdfSettings s;
    CPagePpt ppt;
    ppt.ExchangeSettings(s, false);
    ppt.InitControls();
    EXPECT_FALSE(ppt.automaticallyCheck->isChecked());
    EXPECT_FALSE(ppt.secondsSpin->isEnabled());
    // Ticking the automatic box is what enables the seconds box.
    ppt.automaticallyCheck->click();
    EXPECT_TRUE(ppt.secondsSpin->isEnabled());
    // Both boxes may be ticked together, or both clear.
    EXPECT_TRUE(ppt.manuallyCheck->isChecked());
    ppt.DoDataExchange(true);
    EXPECT_EQ(ppt.mouseClick, 1);
    EXPECT_EQ(ppt.autoAfter, 1);
    // Clearing both boxes is allowed too: both fields read 0 and the seconds box is disabled
    // again.
    ppt.manuallyCheck->click();
    ppt.automaticallyCheck->click();
    ppt.DoDataExchange(true);
    EXPECT_EQ(ppt.mouseClick, 0);
    EXPECT_EQ(ppt.autoAfter, 0);
    EXPECT_FALSE(ppt.secondsSpin->isEnabled());
    EXPECT_EQ(ppt.secondsSpin->minimum(), 1);
    EXPECT_EQ(ppt.secondsSpin->maximum(), 10000);
}

TEST_F(OptionPagesTest, PowerPointColourKeptOnlyWhenChosen) {
    ConvertPdfSettings s;
    CPagePpt ppt;
    ppt.ExchangeSettings(s, false);
    EXPECT_EQ(ppt.swatch->color, 0u);  // black by default
    std::vector<uint32_t> offered;
    // chooseColor receives the current colour and returns nullopt when no colour is picked. Here
    // the first call picks 0x00112233 and the second picks nothing.
    ppt.chooseColor = [&](uint32_t current) -> std::optional<uint32_t> {
        offered.push_back(current);
        return offered.size() == 1 ? std::optional<uint32_t>(0x00112233) : std::nullopt;
    };
    ppt.changeColorButton->click();
    EXPECT_EQ(ppt.swatch->color, 0x00112233u);
    ppt.changeColorButton->click();  // cancelled: stays
    EXPECT_EQ(ppt.swatch->color, 0x00112233u);
    EXPECT_EQ(offered, (std::vector<uint32_t>{0, 0x00112233}));
    ppt.ExchangeSettings(s, true);
    EXPECT_EQ(s[Setting::PptColor], 0x00112233);
    // ColorFromRef keeps red in the low byte, so 0x000000FF is pure red, and RefFromColor reverses
    // it.
    EXPECT_EQ(RefFromColor(ColorFromRef(0x00336699)), 0x00336699u);
    EXPECT_EQ(ColorFromRef(0x000000FF), QColor(255, 0, 0));
}

TEST_F(OptionPagesTest, StandAloneOkStoresControlsAndCancelStoresNothing) {
    ConvertPdfSettings s;
    CPageJpeg page;
    page.SetStandAlone(true);
    page.ExchangeSettings(s, false);
    // RunStandAlone blocks in a modal dialog, so the clicks are scheduled before it is called and
    // run once the dialog is shown.
    test::WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "JPEG Options");
        EXPECT_TRUE(page.standAloneButtons()->isVisible());
        page.showCheck->click();  // untick "Show this window before conversion"
        page.qualitySlider->setValue(9);
        page.standAloneButtons()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(page.RunStandAlone());
    // OK stored the controls into the fields, so the block now holds the unticked box and quality
    // 9.
    page.ExchangeSettings(s, true);
    EXPECT_EQ(s[Setting::ShowJpeg], 0);
    EXPECT_EQ(s[Setting::JpegLevel], 9);
    EXPECT_EQ(page.parentWidget(), nullptr);  // the page is the caller's again

    CPageTiff tiff;
    tiff.SetStandAlone(true);
    tiff.ExchangeSettings(s, false);
    test::WhenModal([&](QWidget*) {
        tiff.multiPageCheck->click();
        tiff.standAloneButtons()->button(QDialogButtonBox::Cancel)->click();
    });
    // Cancel keeps the field as the block gave it, so the ticked box is not stored.
    EXPECT_FALSE(tiff.RunStandAlone());
    EXPECT_EQ(tiff.multiPage, 0);
}

TEST_F(OptionPagesTest, SheetHidesPageButtonsAndExchangesTheWholeBlock) {
    CConvertPdfSettingsSheet sheet;
    QStringList captions;
    for (int i = 0; i < sheet.tabs()->count(); ++i)
        captions << sheet.tabs()->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Word Options", "HTML Options", "Excel Options",
                                     "JPEG Options", "TIFF Options", "PPT Options"}));
    EXPECT_EQ(sheet.windowTitle(), "Output file format settings");

    ConvertPdfSettings in;
    for (const PageCase& c : PageCases())
        for (int i = 0; i < c.count; ++i)
            in[Setting(int(c.first) + i)] = c.values[size_t(i)];
    // Sets TIFF in the block the sheet loads, before any page is selected.
    in[Setting::OutputFormat] = kFormatTiff;
    sheet.ExchangeSettings(in, false);

    // Rows run in order. Doc and Rtf both show the Word page, while Txt and the unknown 42 leave
    // the tab chosen by the row before.
    const std::pair<int32_t, QWidget*> selects[] = {
        {kFormatDoc, sheet.rtfPage()},   {kFormatHtml, sheet.htmlPage()},
        {kFormatRtf, sheet.rtfPage()},   {kFormatTxt, sheet.rtfPage()},  // stays
        {kFormatXls, sheet.excelPage()}, {kFormatJpeg, sheet.jpegPage()},
        {kFormatTiff, sheet.tiffPage()}, {kFormatPpt, sheet.pptPage()},
        {42, sheet.pptPage()},
    };
    for (const auto& [format, page] : selects) {
        sheet.SelectPageForFormat(format);
        EXPECT_EQ(sheet.tabs()->currentWidget(), page) << format;
    }

    sheet.SelectPageForFormat(kFormatJpeg);
    test::WhenModal([&](QWidget*) {
        EXPECT_FALSE(sheet.jpegPage()->standAloneButtons()->isVisible());
        // The page's own OK does nothing inside the sheet.
        sheet.jpegPage()->standAloneButtons()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(sheet.isVisible());
        sheet.jpegPage()->grayscaleCheck->click();
        // accept closes the sheet as Accepted, which exec then returns.
        sheet.accept();
    });
    ASSERT_EQ(sheet.exec(), QDialog::Accepted);
    ConvertPdfSettings out;
    // out gets the same OutputFormat as in, so the equality below holds whether or not the sheet
    // writes that setting.
    out[Setting::OutputFormat] = kFormatTiff;
    sheet.ExchangeSettings(out, true);
    ConvertPdfSettings expected = in;
    // The grayscale box was clicked once, so only that setting flips; every other value must match
    // in.
    expected[Setting::Grayscale] = in[Setting::Grayscale] ? 0 : 1;
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace orvel::ui
