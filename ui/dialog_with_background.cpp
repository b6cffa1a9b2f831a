/*
 * Draws a skinned, frameless window with three tabs, each with its own composed background
 * picture, and places skin buttons and child controls for each tab. Button places come from three
 * static tables with one point per tab, where kHidden means absent on that tab; control rectangles
 * come from LayoutRect's table with a bit mask of tabs. For each tab, every button gets its look
 * pictures painted over a copy of that tab's background at its place. SelectTab and SetBusy both
 * lead to Layout, which moves, shows and hides every button and control for the current tab;
 * buttonClicked reports a click by id.
 */
#include "ui/dialog_with_background.h"

#include <QPainter>
#include <QStyle>

#include "core/log.h"
#include "ui/skin.h"

namespace orvel::ui {

namespace {

using namespace skin_id;

// Marks a tab where the button has no place; AddSkinButton gives it an empty rectangle there,
// which Layout reads as hidden.
constexpr QPoint kHidden{-1, -1};

// One skin button: its id, its top-left on each tab in the order converter, creator, tools, and
// the base name of its pictures.
struct ButtonRow {
    int id;
    std::array<QPoint, 3> positions;  // below the header
    const char* picture;
};

QPoint Same(int x, int y) {
    return {x, y};
}

// The buttons before the tab buttons, in creation order.
const std::vector<ButtonRow>& LeadingButtons() {
    // Built on the first call and kept from then on; the order of rows is the order the buttons
    // are created in.
    static const std::vector<ButtonRow> rows = {
        {kHelp, {Same(650, 399), Same(650, 399), Same(650, 399)}, "help"},
        // Close and Minimize are placed on the header separately.
        {kFirstPage, {Same(506, 346), kHidden, Same(506, 346)}, "first_page"},
        {kPreviousPage, {Same(533, 346), kHidden, Same(533, 346)}, "previous_page"},
        {kNextPage, {Same(618, 346), kHidden, Same(618, 346)}, "next_page"},
        {kLastPage, {Same(645, 346), kHidden, Same(645, 346)}, "last_page"},
        {kZoomIn, {Same(746, 346), kHidden, Same(746, 346)}, "zoom_in"},
        {kZoomOut, {Same(688, 346), kHidden, Same(688, 346)}, "zoom_out"},
    };
    return rows;
}

const std::vector<ButtonRow>& ToolButtons() {
    // kConvert and kStop share one place; Layout shows only one of them, chosen by busy_.
    static const std::vector<ButtonRow> rows = {
        {kSplit, {kHidden, kHidden, Same(35, 75)}, "split"},
        {kMerge, {kHidden, kHidden, Same(108, 75)}, "merge"},
        {kExtract, {kHidden, kHidden, Same(193, 75)}, "extract"},
        {kInsert, {kHidden, kHidden, Same(282, 75)}, "insert"},
        {kDelete, {kHidden, kHidden, Same(374, 75)}, "delete"},
        {kSign, {kHidden, kHidden, Same(30, 215)}, "sign"},
        {kPasswords, {kHidden, kHidden, Same(102, 215)}, "passwords"},
        {kWatermark, {kHidden, kHidden, Same(35, 345)}, "watermark"},
        {kBookmark, {kHidden, kHidden, Same(116, 345)}, "bookmark"},
        {kStamp, {kHidden, kHidden, Same(207, 345)}, "stamp"},
        {kAttachment, {kHidden, kHidden, Same(291, 345)}, "attachment"},
        {kCreatorHelp, {kHidden, Same(19, 142), kHidden}, "help_convert"},
        {kRemoveFile, {Same(333, 108), Same(333, 108), kHidden}, "remove_file"},
        {kAddFile, {Same(333, 78), Same(333, 78), kHidden}, "add_file"},
        {kConvert, {Same(333, 396), Same(333, 396), kHidden}, "convert"},
        {kStop, {Same(333, 396), Same(333, 396), kHidden}, "stop"},
    };
    return rows;
}

const std::vector<ButtonRow>& TrailingButtons() {
    static const std::vector<ButtonRow> rows = {
        {kSelectFolder, {Same(333, 322), Same(333, 333), kHidden}, "select_folder"},
        {kSelectFormat, {Same(368, 217), kHidden, kHidden}, "select_format"},
        {kProfileHelp, {kHidden, Same(512, 162), kHidden}, "help_printing"},
        {kPrinterHelp, {kHidden, Same(512, 325), kHidden}, "help_right_click"},
        {kSettings, {Same(332, 168), Same(332, 183), kHidden}, "settings"},
    };
    return rows;
}

// The tab whose button is shown pressed.
int TabOfButton(int id) {
    switch (id) {
        case kTabFromPdf:
            return 0;
        case kTabToPdf:
            return 1;
        case kTabTools:
            return 2;
        default:
            return -1;
    }
}

// Any tab other than 0 and 1 is logged as the tools tab.
const char* TabLogName(int tab) {
    switch (tab) {
        case 0:
            return "[tab] converter";
        case 1:
            return "[tab] creator";
        default:
            return "[tab] pdftools";
    }
}

std::array<QPoint, 3> Everywhere(QPoint p) {
    return {p, p, p};
}

}  // namespace

CDialogWithBackground::CDialogWithBackground(QWidget* parent) : BorderlessDialog(parent) {
    const QPixmap header = SkinPicture(QStringLiteral("header"));
    const QPixmap footer = SkinPicture(QStringLiteral("footer"));
    // Table positions count y from below the header, so its height must be known before any button
    // is made.
    headerHeight_ = LogicalSize(header).height();
    SetCaptionHeight(headerHeight_);
    // One background per tab: the shared header and footer around that tab's own body picture.
    for (int tab = 0; tab < kTabs; ++tab)
        backgrounds_[size_t(tab)] =
            ComposeTabBackground(header, SkinPicture(QStringLiteral("body%1").arg(tab)), footer);
    // The window's size and shape follow the first tab's background; without that picture the size
    // stays free and no mask is set.
    if (!backgrounds_[0].isNull())
        setFixedSize(LogicalSize(backgrounds_[0]));

    CreateSkinButtons();
    if (!backgrounds_[0].isNull())
        setMask(WindowShape(backgrounds_[0]));
    for (int id : {kPageLabel, kZoomLabel, kStatus})
        controls_[id] = new CTransparentStatic(this);
    // "100%" and "800%" are wider than the zoom label's place in the font of the window.
    Label(kZoomLabel)->SetFitToWidth(true);
    Label(kZoomLabel)->setAlignment(Qt::AlignCenter);
    // laidOut_ is still false here, so this lays out even if currentTab_ already equals 0.
    SelectTab(0);
}

// Creation order decides the stacking of sibling widgets (later ones lie above earlier ones),
// which is why lists and folder labels are made between particular buttons.
void CDialogWithBackground::CreateSkinButtons() {
    for (const ButtonRow& row : LeadingButtons()) {
        AddSkinButton(row.id, row.positions, QString::fromLatin1(row.picture));
        if (row.id == kHelp) {
            // Close and Minimize stand on the header band, one pixel below the top.
            AddSkinButton(kClose, Everywhere({723, 1 - headerHeight_}), QStringLiteral("close"));
            AddSkinButton(kMinimize, Everywhere({699, 1 - headerHeight_}),
                          QStringLiteral("minimize"));
        }
    }
    // The tab buttons side by side from x = 6, one pixel apart, "Convert To PDF" first.
    int x = 6;
    for (auto [id, picture] :
         {std::pair{kTabToPdf, "tab_to_pdf"}, std::pair{kTabFromPdf, "tab_from_pdf"},
          std::pair{kTabTools, "tab_tools"}}) {
        CPngButton* b = AddSkinButton(id, Everywhere({x, 0}), QString::fromLatin1(picture));
        // Each tab button starts one pixel past the previous one's tab-0 width; a 100-pixel first
        // button puts the second at x = 6 + 100 + 1 = 107.
        x += b->TabRect(0).width() + 1;
    }
    for (const ButtonRow& row : ToolButtons()) {
        // The converter list is made just before kCreatorHelp, in the middle of the tool buttons.
        if (row.id == kCreatorHelp)
            controls_[kConverterList] = new CNiceListBox(this);
        AddSkinButton(row.id, row.positions, QString::fromLatin1(row.picture));
    }
    controls_[kConverterFolder] = new CTransparentStatic(this);
    controls_[kCreatorFolder] = new CTransparentStatic(this);
    for (const ButtonRow& row : TrailingButtons()) {
        AddSkinButton(row.id, row.positions, QString::fromLatin1(row.picture));
        if (row.id == kSelectFolder)
            controls_[kCreatorList] = new CNiceListBox(this);
    }
}

// Loads four looks (normal, hover, pressed, disabled); without the normal look the button gets no
// place on any tab.
CPngButton* CDialogWithBackground::AddSkinButton(int id, const std::array<QPoint, kTabs>& positions,
                                                 const QString& picture) {
    static constexpr const char* kLookNames[] = {"_normal", "_hover", "_pressed", "_disabled"};
    std::array<QPixmap, 4> looks;
    for (size_t i = 0; i < looks.size(); ++i)
        looks[i] = SkinPicture(picture + QLatin1String(kLookNames[i]));

    auto* button = new CPngButton(this);
    for (int tab = 0; tab < kTabs; ++tab) {
        const QPoint pos = positions[size_t(tab)];
        if (pos == kHidden || looks[0].isNull()) {
            button->SetTabPictures(tab, QRect(), {});
            continue;
        }
        // The header height is added to the table's y; the size is the normal look's logical size.
        const QRect rect(QPoint(pos.x(), pos.y() + headerHeight_), LogicalSize(looks[0]));
        const QPixmap& background = backgrounds_[size_t(tab)];
        // The background may be high-resolution, so the copied rectangle is scaled by its ratio:
        // at ratio 2 a 20 by 20 logical button at (333, 138) copies 40 by 40 pixels from (666,
        // 276).
        const qreal ratio = background.devicePixelRatio();
        std::array<QPixmap, 4> blended;
        for (size_t i = 0; i < looks.size(); ++i) {
            // A missing look leaves its slot empty in blended.
            if (looks[i].isNull())
                continue;
            // copy() takes the background's own pixels.
            blended[i] =
                background.copy(QRect(rect.topLeft() * ratio, LogicalSize(looks[i]) * ratio));
            blended[i].setDevicePixelRatio(ratio);
            // Painting the look over the copied background gives opaque pictures that match the
            // window behind the button on this tab.
            QPainter p(&blended[i]);
            p.drawPixmap(0, 0, looks[i]);
        }
        button->SetTabPictures(tab, rect, blended);
    }
    // Every button reports through the single buttonClicked signal, passing its id.
    connect(button, &QAbstractButton::clicked, this, [this, id] { emit buttonClicked(id); });
    buttons_.emplace_back(id, button);
    return button;
}

// Linear search in creation order; null for an id never added.
CPngButton* CDialogWithBackground::Button(int id) const {
    for (const auto& [bid, button] : buttons_)
        if (bid == id)
            return button;
    return nullptr;
}

CNiceListBox* CDialogWithBackground::List(int id) const {
    // Null when the id has no control or its control is of another type; Label below works the
    // same way.
    return qobject_cast<CNiceListBox*>(Control(id));
}

CTransparentStatic* CDialogWithBackground::Label(int id) const {
    return qobject_cast<CTransparentStatic*>(Control(id));
}

QWidget* CDialogWithBackground::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDialogWithBackground::SetControl(int id, QWidget* control) {
    if (!control)
        return;
    control->setParent(this);
    controls_[id] = control;
    // The control is placed for the current tab at once; later Layout calls move it on tab
    // changes.
    const QRect r = LayoutRect(id, currentTab_);
    control->setGeometry(r);
    control->setVisible(!r.isEmpty());
}

QRect CDialogWithBackground::LayoutRect(int id, int tab) const {
    // v and h: the scroll bars' thickness, three pixels thinner than the style's.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A style extent of 16 gives bars 13 pixels thick.
    const int v = extent - 3, h = extent - 3;
    struct Row {
        int id;
        // Bit n set means shown on tab n: 0b101 is tabs 0 and 2, 0b011 tabs 0 and 1.
        unsigned tabs;  // bit per tab
        QRect rect;     // y below the header
    };
    // The preview and both scroll bars share one 268 by 294 area; the preview loses the bars'
    // thickness on each side where they stand.
    const Row rows[] = {
        {kPageLabel, 0b101, {565, 352, 43, 12}},
        {kZoomLabel, 0b101, {717, 353, 24, 12}},
        {kStatus, 0b011, {19, 405, 301, 15}},
        {kProgress, 0b011, {19, 423, 301, 16}},
        {kPreview, 0b101, {505, 37, 268 - v, 294 - h}},
        {kHScroll, 0b101, {505, 331 - h, 268 - v, h}},
        {kVScroll, 0b101, {773 - v, 37, v, 294 - h}},
        {kConverterList, 0b001, {22, 79, 295, 62}},
        {kConverterFolder, 0b001, {61, 314, 248, 41}},
        {kCreatorFolder, 0b010, {61, 325, 248, 41}},
        {kFormatCombo, 0b001, {23, 202, 345, 41}},
        {kCreatorList, 0b010, {22, 79, 295, 53}},
    };
    for (const Row& row : rows)
        if (row.id == id)
            return (row.tabs >> tab) & 1u ? row.rect.translated(0, headerHeight_) : QRect();
    return {};
}

void CDialogWithBackground::SelectTab(int tab) {
    // Out-of-range tabs are ignored; after the first layout, choosing the current tab again does
    // nothing.
    if (tab < 0 || tab >= kTabs || (laidOut_ && tab == currentTab_))
        return;
    currentTab_ = tab;
    LogMessage("%s", TabLogName(tab));
    Layout();
    laidOut_ = true;
}

void CDialogWithBackground::SetBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    Layout();
}

void CDialogWithBackground::UpdateRemoveFile() {
    CPngButton* remove = Button(kRemoveFile);
    // The tools tab has no file list, so the button's enabled state is left as it is.
    if (!remove || currentTab_ == 2)
        return;
    const QListWidget* list = List(currentTab_ == 0 ? kConverterList : kCreatorList);
    remove->setEnabled(list && list->count() > 0);
}

void CDialogWithBackground::Layout() {
    // Done first, so the remove button's enabled state is current when the loop shows it.
    UpdateRemoveFile();
    // Updates stay off while many widgets move, then a single repaint follows.
    setUpdatesEnabled(false);
    for (const auto& [id, button] : buttons_) {
        const QRect r = button->TabRect(currentTab_);
        bool shown = !r.isEmpty();
        // Convert shows only while idle and Stop only while busy, in their shared place.
        if ((id == kStop && !busy_) || (id == kConvert && busy_))
            shown = false;
        button->SetCurrentTab(currentTab_);
        // Only the current tab's tab button is held down; TabOfButton gives -1 for every other
        // button, which never equals a tab.
        button->SetHeldDown(TabOfButton(id) == currentTab_);
        // An empty rectangle keeps the old geometry, and the widget is only hidden.
        if (!r.isEmpty())
            button->setGeometry(r);
        button->setVisible(shown);
    }
    for (const auto& [id, control] : controls_) {
        const QRect r = LayoutRect(id, currentTab_);
        if (!r.isEmpty())
            control->setGeometry(r);
        control->setVisible(!r.isEmpty());
    }
    setUpdatesEnabled(true);
    update();
}

void CDialogWithBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The buttons carry pictures cut from this same background, so they match it where they stand.
    p.drawPixmap(0, 0, backgrounds_[size_t(currentTab_)]);
}

}  // namespace orvel::ui
