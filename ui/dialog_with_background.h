// The main window's skin: three tabs (0 Converter, 1 Creator, 2 PDF Tools) sharing one
// header and footer, the skinned buttons of every tab, the file lists and the labels drawn
// on the skin, and the places of the other controls per tab.
//
// The owner (the main window) adds the controls the skin does not make itself with
// SetControl (progress bar, preview, its scroll bars, format combo), handles the buttons
// through buttonClicked(id) or Button(id), sets Busy while a job runs, and switches tabs
// with SelectTab. All coordinates are window coordinates.
#pragma once

#include <QPixmap>
#include <array>
#include <map>
#include <vector>

#include "ui/skinned_controls.h"

namespace orvel::ui {

// Control ids of the main window.
namespace skin_id {
inline constexpr int kHelp = 170, kClose = 322, kMinimize = 321;
inline constexpr int kFirstPage = 130, kPreviousPage = 132, kNextPage = 135, kLastPage = 138;
inline constexpr int kZoomIn = 140, kZoomOut = 147;
inline constexpr int kTabToPdf = 181, kTabFromPdf = 180, kTabTools = 281;
inline constexpr int kSplit = 283, kMerge = 282, kExtract = 286, kInsert = 285, kDelete = 287;
inline constexpr int kSign = 331, kPasswords = 284, kWatermark = 315, kBookmark = 316;
inline constexpr int kStamp = 319, kAttachment = 332;
inline constexpr int kCreatorHelp = 179, kProfileHelp = 186, kPrinterHelp = 188;
inline constexpr int kRemoveFile = 178, kAddFile = 177, kConvert = 274, kStop = 195;
inline constexpr int kSelectFolder = 271, kSelectFormat = 194, kSettings = 277;
inline constexpr int kPageLabel = 155, kZoomLabel = 151, kStatus = 172, kProgress = 203;
inline constexpr int kPreview = 123, kHScroll = 205, kVScroll = 206;
inline constexpr int kConverterList = 176, kConverterFolder = 109, kCreatorFolder = 118;
inline constexpr int kFormatCombo = 196, kCreatorList = 192;
}  // namespace skin_id

class CDialogWithBackground : public BorderlessDialog {
    Q_OBJECT
public:
    static constexpr int kTabs = 3;

    // Loads the skin, composes the three backgrounds, sizes the window to them, makes the
    // buttons, lists and labels and cuts the window's shape; then shows tab 0's layout.
    explicit CDialogWithBackground(QWidget* parent = nullptr);

    int HeaderHeight() const { return headerHeight_; }
    int CurrentTab() const { return currentTab_; }
    const QPixmap& Background(int tab) const { return backgrounds_[size_t(tab)]; }

    // Shows a tab: every control goes to its place there or is hidden. Selecting the tab
    // already shown does nothing.
    void SelectTab(int tab);

    // While busy Stop stands where Convert stands otherwise.
    void SetBusy(bool busy);
    bool Busy() const { return busy_; }

    // Remove File is enabled when the current tab's list has entries (tabs 0 and 1).
    void UpdateRemoveFile();

    // The skinned button, list or label made here; null for other ids.
    CPngButton* Button(int id) const;
    CNiceListBox* List(int id) const;
    CTransparentStatic* Label(int id) const;
    // Places a control the owner made (progress bar, preview, scroll bars, format combo)
    // by the skin's table and reparents it to this window.
    void SetControl(int id, QWidget* control);
    QWidget* Control(int id) const;

    // A control's rectangle on a tab by the layout table; empty when it is not shown there.
    QRect LayoutRect(int id, int tab) const;

    // Makes a skinned button from the pictures "<picture>_normal", "_hover", "_pressed" and
    // "_disabled", blended onto each tab's background. positions[tab] is the picture's
    // top-left corner below the header; (-1, -1) hides it on that tab.
    CPngButton* AddSkinButton(int id, const std::array<QPoint, kTabs>& positions,
                              const QString& picture);

signals:
    void buttonClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateSkinButtons();
    void Layout();

    int currentTab_ = 0;
    bool busy_ = false;
    bool laidOut_ = false;
    int headerHeight_ = 0;
    std::array<QPixmap, kTabs> backgrounds_;
    std::vector<std::pair<int, CPngButton*>> buttons_;  // in creation order
    std::map<int, QWidget*> controls_;                  // lists, labels and the owner's
};

}  // namespace orvel::ui
