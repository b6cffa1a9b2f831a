// The output option pages of the converter: one per output format (Word and RTF share
// one, TXT has none). Each page serves twice: inside the settings sheet, and alone as a
// modal dialog with its own OK and Cancel before a conversion.
//
// A page keeps its values in plain fields. ExchangeSettings moves them between the fields
// and the page's run of values in a ConvertPdfSettings block; DoDataExchange moves them
// between the fields and the controls (done when the page is first shown and on OK).
#pragma once

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/convert_settings.h"

class QButtonGroup;
class QVBoxLayout;

namespace orvel::ui {

class CStandAloneCapablePropertyPage : public QWidget {
    Q_OBJECT
public:
    // helpContext: the page's help (F1), ui/context_help.h.
    CStandAloneCapablePropertyPage(const QString& caption, int helpContext, Setting first,
                                   int count, QWidget* parent = nullptr);

    // Shows the page's own OK and Cancel buttons; set before the page is run alone.
    void SetStandAlone(bool standAlone);
    bool IsStandAlone() const { return standAlone_; }
    QString caption() const { return windowTitle(); }

    // Fields <-> the page's run of values in the block (block to page when toBlock is false).
    virtual void ExchangeSettings(std::span<int32_t> values, bool toBlock) = 0;
    void ExchangeSettings(ConvertPdfSettings& block, bool toBlock) {
        ExchangeSettings(block.Group(first_, count_), toBlock);
    }
    // Fields <-> controls: save true reads the controls into the fields.
    virtual void DoDataExchange(bool save) = 0;
    // The controls are filled from the fields when the page is first shown (or now).
    void InitControls();
    bool IsInitialised() const { return initialised_; }

    // Runs the page alone as a modal dialog; true when the user pressed OK (the controls
    // are then stored in the fields).
    bool RunStandAlone(QWidget* parent = nullptr);

    QDialogButtonBox* standAloneButtons() const { return buttons_; }

signals:
    void okPressed();
    void cancelPressed();

protected:
    void showEvent(QShowEvent* event) override;
    // Where a subclass puts its controls (above the OK and Cancel buttons).
    QVBoxLayout* body() const { return body_; }
    virtual void OnInitDialog() {}

private:
    void OnOK();
    void OnCancel();

    bool standAlone_ = false;
    bool initialised_ = false;
    Setting first_;
    int count_;
    QVBoxLayout* body_;
    QDialogButtonBox* buttons_;
};

// The HTML page: values Show Html .. Auto Rotate Page Html.
class CHtmlPage : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CHtmlPage(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    int32_t show = 0, exportOption = -1, bkImage = 0, autoRotate = 0;

    QCheckBox* showCheck;
    QButtonGroup* exportGroup;  // "All pages in one HTML file" 0, "Each page ..." 1
    QCheckBox* bkImageCheck;
    QCheckBox* autoRotateCheck;
};

// The Word and RTF page: Show Rtf .. Perform OCR Rtf.
class CPageRtf : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CPageRtf(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    int32_t show = 0, method = -1, autoRotate = 0, ocr = -1;

    QCheckBox* showCheck;
    QButtonGroup* methodGroup;  // Exact 0, Flowing 1, No images 2, Simple text 3
    QCheckBox* autoRotateCheck;
    QButtonGroup* ocrGroup;  // Auto 0, Always 1, Never 2
};

// The JPEG page: Show Jpeg .. Optimized.
class CPageJpeg : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CPageJpeg(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    int32_t show = 0, resolution = 0, quality = 0, progressive = 0, grayscale = 0,
            noSubsampling = 0, optimized = 0;

    QCheckBox* showCheck;
    QSlider* resolutionSlider;  // 0..4: 72, 150, 200, 300, 600 dots per inch
    QSlider* qualitySlider;     // 1..9
    QCheckBox* progressiveCheck;
    QCheckBox* grayscaleCheck;
    QCheckBox* noSubsamplingCheck;
    QCheckBox* optimizedCheck;

protected:
    void OnInitDialog() override;
};

// The TIFF page: Show Tiff .. Multi-Page TIFF.
class CPageTiff : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CPageTiff(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    int32_t show = 0, resolution = 0, compression = -1, multiPage = 0;

    QCheckBox* showCheck;
    QSlider* resolutionSlider;
    QButtonGroup* compressionGroup;  // none 0, fax 1, LZW 2
    QCheckBox* multiPageCheck;

protected:
    void OnInitDialog() override;
};

// The Excel page: Show Excel .. Excel Export Decimal Separator Comma.
class CPageExcel : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CPageExcel(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    int32_t show = 0, sheets = -1, method = -1, decimalComma = 0;

    QCheckBox* showCheck;
    QButtonGroup* sheetsGroup;  // one sheet 0, a sheet per page 1
    QButtonGroup* methodGroup;  // Exact 0, Flowing 1
    QCheckBox* decimalCommaCheck;
};

// The colour swatch of the PowerPoint page: the colour inside a one-pixel black outline.
class CColorStatic : public QFrame {
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    uint32_t color = 0;  // 0x00BBGGRR

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The PowerPoint page: Ppt Show .. Ppt Time.
class CPagePpt : public CStandAloneCapablePropertyPage {
    Q_OBJECT
public:
    explicit CPagePpt(QWidget* parent = nullptr);
    void ExchangeSettings(std::span<int32_t> values, bool toBlock) override;
    using CStandAloneCapablePropertyPage::ExchangeSettings;
    void DoDataExchange(bool save) override;

    // Asks for a colour, starting from the current one; nullopt when cancelled. Tests put
    // a script here; by default the colour dialog is shown.
    std::function<std::optional<uint32_t>(uint32_t)> chooseColor;

    int32_t show = 0, orientation = -1, mouseClick = 0, autoAfter = 0, time = 0;

    QCheckBox* showCheck;
    QButtonGroup* orientationGroup;  // Landscape 0, Portrait 1
    QCheckBox* manuallyCheck;
    QCheckBox* automaticallyCheck;
    CColorStatic* swatch;
    QPushButton* changeColorButton;
    QSpinBox* secondsSpin;

protected:
    void OnInitDialog() override;

private:
    void OnChangeColor();
};

// A new page for an output format; null for TXT and unknown formats.
std::unique_ptr<CStandAloneCapablePropertyPage> CreateOptionsPage(int32_t format);

// 0x00BBGGRR <-> QColor.
QColor ColorFromRef(uint32_t ref);
uint32_t RefFromColor(const QColor& color);

}  // namespace orvel::ui
