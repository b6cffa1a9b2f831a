// The settings sheet of the converter: the six option pages on tabs, with OK and Cancel.
#pragma once

#include <QDialog>
#include <QTabWidget>

#include "core/convert_settings.h"
#include "ui/option_pages.h"

namespace orvel::ui {

class CConvertPdfSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit CConvertPdfSettingsSheet(QWidget* parent = nullptr);

    // Moves every page's values between the block and the pages (fromPages false: block to
    // pages, and the controls of pages already shown follow).
    void ExchangeSettings(ConvertPdfSettings& block, bool fromPages);
    // Makes the format's page the current one; TXT and unknown formats leave it.
    void SelectPageForFormat(int32_t format);

    QTabWidget* tabs() const { return tabs_; }
    CPageRtf* rtfPage() const { return rtf_; }
    CHtmlPage* htmlPage() const { return html_; }
    CPageExcel* excelPage() const { return excel_; }
    CPageJpeg* jpegPage() const { return jpeg_; }
    CPageTiff* tiffPage() const { return tiff_; }
    CPagePpt* pptPage() const { return ppt_; }

    // Stores the controls of every page that was shown, then closes with OK.
    void accept() override;

    // Shows the sheet with the block's values on the page of its output format; OK stores
    // the pages back into the block. True on OK.
    static bool Edit(ConvertPdfSettings& block, QWidget* parent = nullptr);

private:
    QTabWidget* tabs_;
    CPageRtf* rtf_;
    CHtmlPage* html_;
    CPageExcel* excel_;
    CPageJpeg* jpeg_;
    CPageTiff* tiff_;
    CPagePpt* ppt_;
};

}  // namespace orvel::ui
