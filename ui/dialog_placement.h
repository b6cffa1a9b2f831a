// Where a dialog opens: centred over the window it belongs to (its parent's window), kept
// inside the free area of that window's screen. Qt's own placement estimates the window
// frame from other windows on the screen and, under a window manager, can leave a dialog
// near the screen's top-left corner instead of over its owner.
#pragma once

class QWidget;

namespace orvel::ui {

// Moves the dialog (not yet shown, or shown) so that it stands centred over its owner.
// Does nothing for a dialog without a parent.
void CentreOverOwner(QWidget* dialog);

// Centres the dialog over its owner each time it is shown (before the window appears).
void KeepCentredOverOwner(QWidget* dialog);

}  // namespace orvel::ui
