#include "ui/screen_position.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace orvel::ui {

namespace {

// The window's client area on the X server (its pixels), or nothing off X11.
std::optional<QPoint> XServerPosition(const QWidget* window) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const QWindow* handle = window->windowHandle();
    if (!c || !handle)
        return std::nullopt;
    // The window's own id: a widget's may name a native window it had before.
    const auto id = xcb_window_t(handle->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0),
                                        nullptr),
        &std::free);
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

}  // namespace

QPoint WindowScreenPosition(const QWidget* window) {
    window = window->window();
    const std::optional<QPoint> pixels = XServerPosition(window);
    if (!pixels)
        return window->mapToGlobal(QPoint(0, 0));
    // Pixels to Qt's coordinates (a scale factor other than 1): a screen's corner is the
    // same in both.
    const QScreen* screen = window->screen();
    const QPoint corner = screen ? screen->geometry().topLeft() : QPoint();
    const qreal ratio = window->devicePixelRatioF();
    const QPointF inside = QPointF(*pixels - corner) / (ratio > 0 ? ratio : 1.0);
    return corner + QPoint(int(std::lround(inside.x())), int(std::lround(inside.y())));
}

QPoint MapToScreen(const QWidget* widget, QPoint point) {
    const QWidget* window = widget->window();
    return WindowScreenPosition(window) + widget->mapTo(window, point);
}

}  // namespace orvel::ui
