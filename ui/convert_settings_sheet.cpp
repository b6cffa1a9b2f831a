/*
 * Builds a tabbed dialog of six option pages and moves a ConvertPdfSettings block into and out of
 * it. Edit is the usual path: a sheet on the stack gets the block's values, shows the page of the
 * block's output format, runs modally, and on OK copies the pages back into the block. Values
 * travel in two steps. ExchangeSettings moves the block to or from each page's own store, and
 * DoDataExchange moves that store to or from the page's controls, only for pages whose
 * IsInitialised is true.
 */
#include "ui/convert_settings_sheet.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "core/application.h"
#include "core/text.h"
#include "ui/context_help.h"
#include "ui/dialog_placement.h"

namespace orvel::ui {

CConvertPdfSettingsSheet::CConvertPdfSettingsSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadResourceString(303)));
    // The sheet is centred over its owner's window on every show, not placed by Qt's own rules.
    KeepCentredOverOwner(this);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // All six page tabs in view: the sheet grows to them rather than hiding some behind arrows.
    tabs_->setUsesScrollButtons(false);
    rtf_ = new CPageRtf;
    html_ = new CHtmlPage;
    excel_ = new CPageExcel;
    jpeg_ = new CPageJpeg;
    tiff_ = new CPageTiff;
    ppt_ = new CPagePpt;
    for (CStandAloneCapablePropertyPage* page :
         std::initializer_list<CStandAloneCapablePropertyPage*>{rtf_, html_, excel_, jpeg_, tiff_,
                                                                ppt_})
        tabs_->addTab(page, page->caption());
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CConvertPdfSettingsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConvertPdfSettingsSheet::reject);
    // Help, and F1 outside the pages (on the tabs, on the buttons): the current page's help.
    const auto currentContext = [this] { return HelpContextOf(tabs_->currentWidget()); };
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [currentContext] { ShowHelp(currentContext()); });
    SetHelpContext(this, currentContext);
    layout->addWidget(buttons);
}

void CConvertPdfSettingsSheet::ExchangeSettings(ConvertPdfSettings& block, bool fromPages) {
    for (CStandAloneCapablePropertyPage* page :
         std::initializer_list<CStandAloneCapablePropertyPage*>{html_, rtf_, jpeg_, tiff_, excel_,
                                                                ppt_}) {
        page->ExchangeSettings(block, fromPages);
        // On the way to the pages, a page whose controls already exist must refresh them now;
        // pages not yet initialised are left to their store alone.
        if (!fromPages && page->IsInitialised())
            page->DoDataExchange(false);
    }
}

void CConvertPdfSettingsSheet::SelectPageForFormat(int32_t format) {
    QWidget* page = nullptr;
    switch (format) {
        case kFormatDoc:
        case kFormatRtf:
            page = rtf_;
            break;
        case kFormatHtml:
            page = html_;
            break;
        case kFormatXls:
            page = excel_;
            break;
        case kFormatJpeg:
            page = jpeg_;
            break;
        case kFormatTiff:
            page = tiff_;
            break;
        case kFormatPpt:
            page = ppt_;
            break;
        // Any other format returns without touching the current tab, so the first tab added, the
        // RTF page, stays selected.
        default:
            return;
    }
    tabs_->setCurrentWidget(page);
}

void CConvertPdfSettingsSheet::accept() {
    // Only pages whose controls exist are read back; the others keep the values ExchangeSettings
    // put into them.
    for (CStandAloneCapablePropertyPage* page :
         std::initializer_list<CStandAloneCapablePropertyPage*>{rtf_, html_, excel_, jpeg_, tiff_,
                                                                ppt_})
        if (page->IsInitialised())
            page->DoDataExchange(true);
    QDialog::accept();
}

bool CConvertPdfSettingsSheet::Edit(ConvertPdfSettings& block, QWidget* parent) {
    CConvertPdfSettingsSheet sheet(parent);
    sheet.ExchangeSettings(block, false);
    sheet.SelectPageForFormat(block.outputFormat());
    if (sheet.exec() != QDialog::Accepted)
        return false;
    // This runs after accept has pulled the controls into the pages; on Cancel the block is never
    // written.
    sheet.ExchangeSettings(block, true);
    return true;
}

}  // namespace orvel::ui
