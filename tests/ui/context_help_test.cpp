// The help of the output option pages and the printer profile pages: F1 on a page (on one of
// its controls, or on the sheet around it) and the sheets' Help buttons open the help page
// that the page's help context names, in the desktop's browser (a stand-in xdg-open here).
#include "ui/context_help.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>

#include "tests/ui/stubbed_desktop.h"
#include "tests/ui/ui_test_app.h"
#include "ui/convert_settings_sheet.h"
#include "ui/option_pages.h"
#include "ui/print_pdf_pages.h"

namespace orvel::ui {
namespace {

void PressF1(QWidget* on) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(on, &press);
}

QAbstractButton* HelpButtonOf(QWidget* sheet) {
    for (auto* box : sheet->findChildren<QDialogButtonBox*>())
        if (QAbstractButton* help = box->button(QDialogButtonBox::Help))
            return help;
    return nullptr;
}

class ContextHelpTest : public ::testing::Test {
protected:
    ContextHelpTest() { test::TestApp(); }
    // The page the browser was asked to open by the action (one call each).
    std::string Opened(const std::function<void()>& action) {
        action();
        const std::vector<std::string> calls = desktop_.Calls(++calls_);
        if (calls.size() != calls_)
            return "(nothing opened)";
        return std::filesystem::path(calls.back()).filename().string();
    }

    test::StubbedDesktop desktop_;
    size_t calls_ = 0;
};

TEST_F(ContextHelpTest, OptionPagesOpenTheOptionsHelpAndPowerPointTheMainPage) {
    CConvertPdfSettingsSheet sheet;
    sheet.show();
    QAbstractButton* help = HelpButtonOf(&sheet);
    ASSERT_NE(help, nullptr);
    struct Case {
        CStandAloneCapablePropertyPage* page;
        QWidget* control;
        const char* opens;
    } cases[] = {
        {sheet.rtfPage(), sheet.rtfPage()->showCheck, "advanced.htm"},
        {sheet.htmlPage(), sheet.htmlPage()->bkImageCheck, "advanced.htm"},
        {sheet.excelPage(), sheet.excelPage()->decimalCommaCheck, "advanced.htm"},
        {sheet.jpegPage(), sheet.jpegPage()->qualitySlider, "advanced.htm"},
        {sheet.tiffPage(), sheet.tiffPage()->multiPageCheck, "advanced.htm"},
        {sheet.pptPage(), sheet.pptPage()->secondsSpin, "index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->caption().toStdString());
        sheet.tabs()->setCurrentWidget(c.page);
        EXPECT_EQ(Opened([&] { PressF1(c.control); }), c.opens);
        EXPECT_EQ(Opened([&] { help->click(); }), c.opens);
        EXPECT_EQ(Opened([&] { PressF1(sheet.tabs()->tabBar()); }), c.opens);
    }

    // A page shown alone before a conversion has no Help button; F1 opens its help.
    CPageExcel excel;
    excel.SetStandAlone(true);
    std::string alone;
    test::WhenModal([&](QWidget* dialog) {
        alone = Opened([&] { PressF1(excel.standAloneButtons()->button(QDialogButtonBox::Ok)); });
        EXPECT_EQ(HelpButtonOf(dialog), nullptr);
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(excel.RunStandAlone());
    EXPECT_EQ(alone, "advanced.htm");
}

TEST_F(ContextHelpTest, ProfilePagesOpenTheProfileHelp) {
    CPrintPdfSettingsPages pages;
    pages.show();
    struct Case {
        QWidget* page;
        QWidget* control;
    } cases[] = {
        {pages.description(), pages.description()->keywordsEdit},
        {pages.security(), pages.security()->requireOpenCheck},
        {pages.advanced(), pages.advanced()->alternateEmfCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->windowTitle().toStdString());
        pages.setCurrentWidget(c.page);
        EXPECT_EQ(Opened([&] { PressF1(c.control); }), "pdfprops.htm");
        EXPECT_EQ(Opened([&] { PressF1(pages.tabBar()); }), "pdfprops.htm");
    }
}

}  // namespace
}  // namespace orvel::ui
