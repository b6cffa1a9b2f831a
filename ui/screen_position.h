// Where a control is on the screen, as the window system has placed its window. Qt keeps
// its own idea of a top-level window's place, learnt from the window system's notices; a
// window manager that frames the window when it is mapped may place it without such a
// notice reaching Qt, which then counts from the screen's corner. Pop-ups that must stand
// at a control (balloons, drop-down lists) take the control's place from here.
//
//   balloon->move(MapToScreen(button, button->rect().center()));
#pragma once

#include <QPoint>

class QWidget;

namespace orvel::ui {

// The top-left corner of the window's client area in screen coordinates: asked of the X
// server on X11, Qt's idea elsewhere (and where the server cannot say).
QPoint WindowScreenPosition(const QWidget* window);

// A point of widget (in its own coordinates) in screen coordinates.
QPoint MapToScreen(const QWidget* widget, QPoint point);

}  // namespace orvel::ui
