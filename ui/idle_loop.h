// A window's idle work, as a message loop hands it out: once the events that reached the
// program have been handled and the event queue is empty, the handler is called with the
// idle count 0, then 1, 2, ... (one call per pass of the loop) until it answers false.
// Any further event (painting and timer ticks aside) starts the count at 0 again, so the
// handler's step 0 follows whatever the last event changed (a click on a list, a key, a
// worker's message).
//
// The work runs only in the owner's own loop: while another modal window is up, it waits
// until that window has gone.
//
//   IdleLoop idle(window, [&](int count) { return Step(count); });
//   idle.Start();   // from now on, after every event
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace orvel::ui {

class IdleLoop : public QObject {
    Q_OBJECT
public:
    // count: 0 after an event, then one more per call. True: more idle calls wanted.
    using Handler = std::function<bool(int count)>;

    IdleLoop(QWidget* owner, Handler handler);
    ~IdleLoop() override;

    // Watches every event of the program from now on; the first idle pass follows at once.
    void Start();
    // No more idle calls.
    void Stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Kick();
    void OnIdle();

    QWidget* owner_;
    Handler handler_;
    QTimer timer_;  // zero interval: fires once the queue is empty
    int count_ = 0;
    bool watching_ = false;
};

}  // namespace orvel::ui
