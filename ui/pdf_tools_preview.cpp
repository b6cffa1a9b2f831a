/*
 * Builds the page viewer widget. The preview control sits in a grid with its two scroll bars, and
 * a row below holds the page and zoom buttons around two labels. Each button calls one navigation
 * or zoom method of the control. The control's changed signal refreshes both labels, which then
 * re-emit as labelsChanged. Each load runs the pending layout first so the control has its size.
 */
#include "ui/pdf_tools_preview.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvel::ui {
namespace {

QPushButton* NavButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // The fixed width and no focus policy mean a click leaves keyboard focus where it was.
    b->setFixedWidth(32);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

CPdfToolsPreview::CPdfToolsPreview(QWidget* parent)
    : QWidget(parent),
      view_(new DatalogicsPreviewCtrlWrapper(this)),
      hScroll_(new QScrollBar(Qt::Horizontal, this)),
      vScroll_(new QScrollBar(Qt::Vertical, this)),
      pageLabel_(new QLabel(this)),
      zoomLabel_(new QLabel(this)) {
    view_->setMinimumSize(160, 200);
    // The control is handed the scroll bars to drive; they are laid out beside it in the grid, not
    // inside it.
    view_->BindScrollBars(hScroll_, vScroll_);
    connect(view_, &PDFPreviewCtrl::changed, this, &CPdfToolsPreview::UpdateLabels);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    zoomLabel_->setObjectName(QStringLiteral("zoomLabel"));

    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(0, 0, 0, 0);
    auto add = [&](const char* text, auto action) {
        QPushButton* b = NavButton(text, this);
        // The action is copied into the connection and receives view_ when the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, action] { action(view_); });
        nav->addWidget(b);
    };
    // The same signs as the main window's preview buttons.
    add("\u00ab", [](PDFPreviewCtrl* v) { v->FirstPage(); });
    add("\u2039", [](PDFPreviewCtrl* v) { v->PreviousPage(); });
    nav->addWidget(pageLabel_);
    add("\u203a", [](PDFPreviewCtrl* v) { v->NextPage(); });
    add("\u00bb", [](PDFPreviewCtrl* v) { v->LastPage(); });
    nav->addStretch(1);
    add("\u2212", [](PDFPreviewCtrl* v) { v->ZoomOut(); });
    nav->addWidget(zoomLabel_);
    add("+", [](PDFPreviewCtrl* v) { v->ZoomIn(); });

    auto* page = new QGridLayout;
    page->setSpacing(0);
    page->addWidget(view_, 0, 0);
    page->addWidget(vScroll_, 0, 1);
    page->addWidget(hScroll_, 1, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(page, 1);
    layout->addLayout(nav);
    // Fills both labels once, before the control has emitted changed.
    UpdateLabels();
}

CPdfToolsPreview::~CPdfToolsPreview() = default;

void CPdfToolsPreview::LayOutNow() {
    // A viewer not shown yet has no place until its layout runs.
    if (!isVisible() && layout())
        layout()->activate();
}

bool CPdfToolsPreview::LoadFileOrDefault(const std::string& path) {
    LayOutNow();
    return view_->LoadFileOrDefault(path);
}

void CPdfToolsPreview::LoadDefault() {
    LayOutNow();
    view_->LoadDefault();
}

void CPdfToolsPreview::UpdateLabels() {
    pageLabel_->setText(PageLabelText());
    zoomLabel_->setText(ZoomLabelText());
    // Emitted after both texts are set, so a listener reads the new ones.
    emit labelsChanged();
}

}  // namespace orvel::ui
