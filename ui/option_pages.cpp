/*
 * Builds the converter's per-format option pages and moves their values between plain fields,
 * on-screen controls and a settings block. Small helpers in the unnamed namespace build labelled
 * radio groups, check boxes and tick-labelled sliders, and one Exchange overload per control kind
 * copies a field in or out. The base page lays the subclass's controls out above hidden OK and
 * Cancel buttons. On first show it runs OnInitDialog and then loads the controls from the fields.
 * RunStandAlone borrows the page into a temporary modal dialog and hands it back afterwards, and
 * CreateOptionsPage picks the page class for an output format.
 */
#include "ui/option_pages.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/context_help.h"

namespace orvel::ui {

namespace {

// A group box of radio buttons numbered from 0 in the order given.
QButtonGroup* AddRadioGroup(QWidget* owner, QVBoxLayout* layout, const QString& title,
                            const QStringList& labels) {
    // The button group is not a widget, so it is only owned by the page; giving each button its
    // index as id makes checkedId report 0, 1, ... in label order, or -1 while nothing is checked.
    auto* box = new QGroupBox(title, owner);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QRadioButton(labels[i], box);
        group->addButton(button, i);
        boxLayout->addWidget(button);
    }
    layout->addWidget(box);
    return group;
}

QCheckBox* AddCheck(QWidget* owner, QVBoxLayout* layout, const QString& text) {
    auto* check = new QCheckBox(text, owner);
    layout->addWidget(check);
    return check;
}

// A slider with a label under each position.
QSlider* AddSlider(QWidget* owner, QVBoxLayout* layout, const QString& title,
                   const QStringList& ticks) {
    auto* box = new QGroupBox(title, owner);
    auto* grid = new QGridLayout(box);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setPageStep(1);
    // The slider spans every column of row 0 so that each tick label gets its own column
    // underneath; five labels give a five-column grid.
    grid->addWidget(slider, 0, 0, 1, int(ticks.size()));
    for (int i = 0; i < ticks.size(); ++i) {
        auto* label = new QLabel(ticks[i], box);
        // The first and last labels hug the edges so they line up with the slider's end positions,
        // while the inner ones are centred in their columns.
        label->setAlignment(i == 0                  ? Qt::AlignLeft
                            : i == ticks.size() - 1 ? Qt::AlignRight
                                                    : Qt::AlignHCenter);
        grid->addWidget(label, 1, i);
    }
    layout->addWidget(box);
    return slider;
}

// Selects the button whose id equals the value; any other value, such as the -1 defaults, leaves
// the group with no selection.
void SetRadio(QButtonGroup* group, int32_t id) {
    if (QAbstractButton* b = group->button(id)) {
        b->setChecked(true);
        return;
    }
    // No button for the value (-1 before the first exchange): none is checked.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

// Check boxes store 1 or 0; loading treats any nonzero value as checked, so a stored 2 is shown
// checked and is written back as 1 after OK.
void Exchange(QCheckBox* check, int32_t& field, bool save) {
    if (save) {
        field = check->isChecked() ? 1 : 0;
    } else {
        check->setChecked(field != 0);
    }
}

void Exchange(QButtonGroup* group, int32_t& field, bool save) {
    if (save) {
        // An untouched group saves -1 here, which is also what SetRadio shows as "nothing
        // selected".
        field = group->checkedId();
    } else {
        SetRadio(group, field);
    }
}

void Exchange(QSlider* slider, int32_t& field, bool save) {
    if (save) {
        field = slider->value();
    } else {
        // QSlider clamps to its range, so a stored value outside it is shown at the nearest end
        // and saved back that way after OK.
        slider->setValue(field);
    }
}

// The resolution sliders store the position 0..4, not the dots per inch; position 3 is labelled
// 300.
const QStringList kResolutions = {"72", "150", "200", "300", "600"};
const QString kShowText = "Show this window before conversion";

}  // namespace

// Red in the low byte, green in the next, blue in the third; the top byte is ignored, e.g.
// 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
QColor ColorFromRef(uint32_t ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// Inverse of ColorFromRef; alpha is dropped and the top byte is always 0.
uint32_t RefFromColor(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// ---------------------------------------------------------------------------------------

CStandAloneCapablePropertyPage::CStandAloneCapablePropertyPage(const QString& caption,
                                                               int helpContext, Setting first,
                                                               int count, QWidget* parent)
    : QWidget(parent), first_(first), count_(count) {
    // The caption is kept as the window title, which is where caption() reads it and RunStandAlone
    // takes its dialog title from.
    setWindowTitle(caption);
    SetHelpContext(this, helpContext);
    auto* outer = new QVBoxLayout(this);
    // A separate inner layout keeps every subclass control above the stretch and the button box.
    body_ = new QVBoxLayout;
    outer->addLayout(body_);
    outer->addStretch(1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    outer->addWidget(buttons_);
    // The buttons stay hidden until InitControls shows them according to the stand-alone flag.
    buttons_->setVisible(false);
    connect(buttons_, &QDialogButtonBox::accepted, this, &CStandAloneCapablePropertyPage::OnOK);
    connect(buttons_, &QDialogButtonBox::rejected, this, &CStandAloneCapablePropertyPage::OnCancel);
}

// Before the first show only the flag is recorded; InitControls applies it then.
void CStandAloneCapablePropertyPage::SetStandAlone(bool standAlone) {
    standAlone_ = standAlone;
    if (initialised_)
        buttons_->setVisible(standAlone_);
}

// Runs once per page; OnInitDialog comes before loading so ranges exist first, e.g. the PowerPoint
// spin box would otherwise clamp a stored 300 seconds to its default maximum of 99.
void CStandAloneCapablePropertyPage::InitControls() {
    if (initialised_)
        return;
    initialised_ = true;
    OnInitDialog();
    DoDataExchange(false);
    buttons_->setVisible(standAlone_);
}

// Filling the controls lazily here lets an owner set the fields or the block first; calling
// InitControls earlier makes this a no-op.
void CStandAloneCapablePropertyPage::showEvent(QShowEvent* event) {
    InitControls();
    QWidget::showEvent(event);
}

// The controls are stored into the fields before okPressed, so a caller sees the accepted values
// as soon as RunStandAlone returns true.
void CStandAloneCapablePropertyPage::OnOK() {
    if (!standAlone_)
        return;  // inside the sheet the sheet's own buttons govern
    DoDataExchange(true);
    emit okPressed();
}

// Cancel leaves the fields as they were, discarding any edits made in the controls.
void CStandAloneCapablePropertyPage::OnCancel() {
    if (!standAlone_)
        return;
    emit cancelPressed();
}

// The dialog lives on the stack, and adding the page to its layout reparents the page into it for
// the duration of the run.
bool CStandAloneCapablePropertyPage::RunStandAlone(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(caption());
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* oldParent = parentWidget();
    layout->addWidget(this);
    auto ok = connect(this, &CStandAloneCapablePropertyPage::okPressed, &dialog, &QDialog::accept);
    auto cancel =
        connect(this, &CStandAloneCapablePropertyPage::cancelPressed, &dialog, &QDialog::reject);
    // Clears any earlier explicit hide so the page appears with the dialog; its first show event
    // then fills the controls.
    show();
    // Accepted comes only from okPressed; closing the window rejects the dialog.
    int result = dialog.exec();
    // The connections are dropped so that a later run's signals do not reach this dialog once it
    // is gone.
    disconnect(ok);
    disconnect(cancel);
    // The page belongs to its creator, not to the dialog.
    layout->removeWidget(this);
    // Without reparenting back, destroying the stack dialog would also delete the page as its
    // child.
    setParent(oldParent);
    return result == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------

CHtmlPage::CHtmlPage(QWidget* parent)
    : CStandAloneCapablePropertyPage("HTML Options", kHelpContextHtmlOptions, Setting::ShowHtml, 4,
                                     parent) {
    // Controls are created in display order, while the block order is fixed separately in
    // ExchangeSettings (show first).
    exportGroup = AddRadioGroup(
        this, body(), "Conversion method",
        {"All pages in one HTML file - One long file.", "Each page in a separate HTML file."});
    bkImageCheck =
        AddCheck(this, body(), "Generate background image containing all graphics objects");
    autoRotateCheck = AddCheck(this, body(), "Auto-rotate page");
    showCheck = AddCheck(this, body(), "Show this window upon conversion");
}

// The span is the run of four values starting at Setting::ShowHtml given to the base constructor;
// index 0 is show, 1 export method, 2 background image, 3 auto-rotate.
void CHtmlPage::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(exportOption, v[1], toBlock);
    ExchangeValue(bkImage, v[2], toBlock);
    ExchangeValue(autoRotate, v[3], toBlock);
}

void CHtmlPage::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(exportGroup, exportOption, save);
    Exchange(bkImageCheck, bkImage, save);
    Exchange(autoRotateCheck, autoRotate, save);
}

// ---------------------------------------------------------------------------------------

CPageRtf::CPageRtf(QWidget* parent)
    : CStandAloneCapablePropertyPage("Word Options", kHelpContextWordOptions, Setting::ShowRtf, 4,
                                     parent) {
    methodGroup =
        AddRadioGroup(this, body(), "Conversion method",
                      {"Exact - Looks like original PDF.", "Flowing - Easy to edit.",
                       "No images - Formatted text only.", "Simple text - Non-formatted text."});
    autoRotateCheck = AddCheck(this, body(), "Auto-rotate page");
    ocrGroup = AddRadioGroup(this, body(), "Perform OCR", {"Auto", "Always", "Never"});
    showCheck = AddCheck(this, body(), kShowText);
}

// Block order for Word and RTF: show, method, auto-rotate, OCR.
void CPageRtf::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(method, v[1], toBlock);
    ExchangeValue(autoRotate, v[2], toBlock);
    ExchangeValue(ocr, v[3], toBlock);
}

void CPageRtf::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(methodGroup, method, save);
    Exchange(autoRotateCheck, autoRotate, save);
    Exchange(ocrGroup, ocr, save);
}

// ---------------------------------------------------------------------------------------

CPageJpeg::CPageJpeg(QWidget* parent)
    : CStandAloneCapablePropertyPage("JPEG Options", kHelpContextJpegOptions, Setting::ShowJpeg, 7,
                                     parent) {
    resolutionSlider = AddSlider(this, body(), "Resolution", kResolutions);
    qualitySlider =
        AddSlider(this, body(), "Quality", {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    progressiveCheck = AddCheck(this, body(), "Progressive");
    grayscaleCheck = AddCheck(this, body(), "Grayscale");
    noSubsamplingCheck = AddCheck(this, body(), "Disable color subsampling");
    optimizedCheck = AddCheck(this, body(), "Optimized");
    showCheck = AddCheck(this, body(), kShowText);
    // Setting the ranges in the constructor makes them valid before any exchange; InitControls
    // calls OnInitDialog again, which changes nothing.
    OnInitDialog();
}

// The ranges match the labels: nine quality steps 1..9 and five resolution positions 0..4.
void CPageJpeg::OnInitDialog() {
    qualitySlider->setRange(1, 9);
    resolutionSlider->setRange(0, 4);
}

// Seven values from Setting::ShowJpeg, in the order show, resolution, quality, progressive,
// grayscale, no subsampling, optimized.
void CPageJpeg::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(resolution, v[1], toBlock);
    ExchangeValue(quality, v[2], toBlock);
    ExchangeValue(progressive, v[3], toBlock);
    ExchangeValue(grayscale, v[4], toBlock);
    ExchangeValue(noSubsampling, v[5], toBlock);
    ExchangeValue(optimized, v[6], toBlock);
}

void CPageJpeg::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(resolutionSlider, resolution, save);
    Exchange(qualitySlider, quality, save);
    Exchange(progressiveCheck, progressive, save);
    Exchange(grayscaleCheck, grayscale, save);
    Exchange(noSubsamplingCheck, noSubsampling, save);
    Exchange(optimizedCheck, optimized, save);
}

// ---------------------------------------------------------------------------------------

CPageTiff::CPageTiff(QWidget* parent)
    : CStandAloneCapablePropertyPage("TIFF Options", kHelpContextTiffOptions, Setting::ShowTiff, 4,
                                     parent) {
    resolutionSlider = AddSlider(this, body(), "Resolution", kResolutions);
    // In Qt label text "&&" displays a single ampersand rather than marking a shortcut key.
    compressionGroup =
        AddRadioGroup(this, body(), "Compression",
                      {"No Compression", "Fax Compression (black && white)", "LZW Compression"});
    multiPageCheck = AddCheck(this, body(), "Multi-page TIFF");
    showCheck = AddCheck(this, body(), kShowText);
    // As on the JPEG page, the range exists before the first exchange.
    OnInitDialog();
}

void CPageTiff::OnInitDialog() {
    resolutionSlider->setRange(0, 4);
}

void CPageTiff::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(resolution, v[1], toBlock);
    ExchangeValue(compression, v[2], toBlock);
    ExchangeValue(multiPage, v[3], toBlock);
}

void CPageTiff::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(resolutionSlider, resolution, save);
    Exchange(compressionGroup, compression, save);
    Exchange(multiPageCheck, multiPage, save);
}

// ---------------------------------------------------------------------------------------

CPageExcel::CPageExcel(QWidget* parent)
    : CStandAloneCapablePropertyPage("Excel Options", kHelpContextExcelOptions, Setting::ShowExcel,
                                     4, parent) {
    sheetsGroup = AddRadioGroup(
        this, body(), "Sheets",
        {"All pages on a single Excel sheet", "Each page on a different Excel sheet"});
    methodGroup = AddRadioGroup(this, body(), "Conversion method",
                                {"Exact - Looks like original PDF.", "Flowing - Easy to edit."});
    decimalCommaCheck = AddCheck(this, body(), "Change period to comma in decimal separator");
    showCheck = AddCheck(this, body(), kShowText);
}

// Block order for Excel: show, sheets, method, decimal comma.
void CPageExcel::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(sheets, v[1], toBlock);
    ExchangeValue(method, v[2], toBlock);
    ExchangeValue(decimalComma, v[3], toBlock);
}

void CPageExcel::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(sheetsGroup, sheets, save);
    Exchange(methodGroup, method, save);
    Exchange(decimalCommaCheck, decimalComma, save);
}

// ---------------------------------------------------------------------------------------

CColorStatic::CColorStatic(QWidget* parent) : QFrame(parent) {
    setMinimumSize(40, 20);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers everything: no erasing
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    // The colour field uses the 0x00BBGGRR layout that ColorFromRef decodes.
    painter.setBrush(ColorFromRef(color));
    // Shrinking by one pixel keeps the right and bottom outline edges inside the widget; together
    // with the opaque-paint flag the rectangle covers the whole area.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

CPagePpt::CPagePpt(QWidget* parent)
    : CStandAloneCapablePropertyPage("PPT Options", kHelpContextPptOptions, Setting::PptShow, 6,
                                     parent) {
    orientationGroup = AddRadioGroup(this, body(), "Orientation:", {"Landscape", "Portrait"});

    // This group is laid out by hand because the seconds spin box shares a row with its check box.
    auto* advance = new QGroupBox("Advance slides:", this);
    auto* advanceLayout = new QVBoxLayout(advance);
    manuallyCheck = new QCheckBox("Manually", advance);
    advanceLayout->addWidget(manuallyCheck);
    auto* autoRow = new QHBoxLayout;
    automaticallyCheck = new QCheckBox("Automatically after", advance);
    secondsSpin = new QSpinBox(advance);
    autoRow->addWidget(automaticallyCheck);
    autoRow->addWidget(secondsSpin);
    autoRow->addWidget(new QLabel("seconds", advance));
    autoRow->addStretch(1);
    advanceLayout->addLayout(autoRow);
    body()->addWidget(advance);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel("Background Color:", this));
    swatch = new CColorStatic(this);
    colorRow->addWidget(swatch);
    changeColorButton = new QPushButton("Change Color", this);
    colorRow->addWidget(changeColorButton);
    colorRow->addStretch(1);
    body()->addLayout(colorRow);
    showCheck = AddCheck(this, body(), kShowText);

    // The seconds are editable only while "Automatically after" is checked.
    connect(automaticallyCheck, &QCheckBox::toggled, this,
            [this](bool on) { secondsSpin->setEnabled(on); });
    connect(changeColorButton, &QPushButton::clicked, this, &CPagePpt::OnChangeColor);
    secondsSpin->setRange(1, 10000);
    // QColorDialog returns an invalid colour on cancel, which becomes nullopt so the swatch keeps
    // its colour.
    chooseColor = [this](uint32_t current) -> std::optional<uint32_t> {
        QColor c = QColorDialog::getColor(ColorFromRef(current), this);
        if (!c.isValid())
            return std::nullopt;
        return RefFromColor(c);
    };
}

void CPagePpt::OnInitDialog() {
    secondsSpin->setRange(1, 10000);
    secondsSpin->setEnabled(automaticallyCheck->isChecked());
}

void CPagePpt::OnChangeColor() {
    if (chooseColor) {
        if (auto c = chooseColor(swatch->color))
            swatch->color = *c;
    }
    // Repaints the swatch whether or not the colour changed.
    swatch->update();
}

// Six values from Setting::PptShow: show, orientation, mouse click, auto-advance, colour, time.
void CPagePpt::ExchangeSettings(std::span<int32_t> v, bool toBlock) {
    ExchangeValue(show, v[0], toBlock);
    ExchangeValue(orientation, v[1], toBlock);
    ExchangeValue(mouseClick, v[2], toBlock);
    ExchangeValue(autoAfter, v[3], toBlock);
    // The block holds int32_t, so the colour goes through a signed temporary; the casts keep the
    // bits, e.g. 0x00FF8040 is unchanged. When loading, the swatch takes the block's value; when
    // saving, it keeps its own.
    int32_t color = int32_t(swatch->color);
    ExchangeValue(color, v[4], toBlock);
    swatch->color = uint32_t(color);
    ExchangeValue(time, v[5], toBlock);
}

// The colour is not exchanged here because the swatch itself holds it; ExchangeSettings reaches it
// directly.
void CPagePpt::DoDataExchange(bool save) {
    Exchange(showCheck, show, save);
    Exchange(orientationGroup, orientation, save);
    Exchange(manuallyCheck, mouseClick, save);
    Exchange(automaticallyCheck, autoAfter, save);
    if (save) {
        time = secondsSpin->value();
    } else {
        secondsSpin->setValue(time);
        // setChecked emits toggled only on a change, so the enabled state is refreshed explicitly
        // for the unchanged case.
        secondsSpin->setEnabled(automaticallyCheck->isChecked());
        swatch->update();
    }
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<CStandAloneCapablePropertyPage> CreateOptionsPage(int32_t format) {
    // Word and RTF share one page; TXT and unknown formats fall to the default and get null, and
    // the caller owns any page returned.
    switch (format) {
        case kFormatDoc:
        case kFormatRtf:
            return std::make_unique<CPageRtf>();
        case kFormatHtml:
            return std::make_unique<CHtmlPage>();
        case kFormatXls:
            return std::make_unique<CPageExcel>();
        case kFormatJpeg:
            return std::make_unique<CPageJpeg>();
        case kFormatTiff:
            return std::make_unique<CPageTiff>();
        case kFormatPpt:
            return std::make_unique<CPagePpt>();
        default:
            return nullptr;
    }
}

}  // namespace orvel::ui
