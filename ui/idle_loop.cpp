#include "ui/idle_loop.h"

#include <QApplication>
#include <QWidget>

namespace orvel::ui {

IdleLoop::IdleLoop(QWidget* owner, Handler handler) : owner_(owner), handler_(std::move(handler)) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &IdleLoop::OnIdle);
}

IdleLoop::~IdleLoop() {
    Stop();
}

void IdleLoop::Start() {
    if (!watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        watching_ = true;
    }
    Kick();
}

void IdleLoop::Stop() {
    if (watching_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    watching_ = false;
    timer_.stop();
}

bool IdleLoop::eventFilter(QObject* watched, QEvent* event) {
    // Every event counts but painting and timer ticks, which change nothing a step looks
    // at and come often (animations, the caret, deferred work inside the widgets).
    switch (event->type()) {
        case QEvent::Timer:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
            break;
        default:
            Kick();
            break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleLoop::Kick() {
    count_ = 0;
    if (!timer_.isActive())
        timer_.start();
}

void IdleLoop::OnIdle() {
    if (!watching_)
        return;
    // Another modal window's loop runs: the owner's idle work waits for it to close (its
    // closing is an event that starts the count again).
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != owner_)
        return;
    const int count = count_++;
    const bool more = handler_(count);
    // The handler's own events may have started the count again: the timer then runs.
    if (more && watching_ && !timer_.isActive())
        timer_.start();
}

}  // namespace orvel::ui
