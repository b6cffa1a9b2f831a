// The print progress window: while a printed job is made into a PDF, a small 200 x 60
// window at the bottom-right corner of the screen's work area (2 pixels in) says
// "Converting..." over a bar that moves to the page being drawn. It stays above other
// windows and never takes the focus; a raised frame stands for the dialog frame.
#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

namespace orvel::ui {

class CPrintProgressWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 200, kHeight = 60;

    explicit CPrintProgressWindow(QWidget* parent = nullptr);

    // Shows the window (placing it the first time) with the bar at current of total.
    void SetProgress(int total, int current);

    QProgressBar* bar() const { return bar_; }
    QLabel* text() const { return text_; }

private:
    QLabel* text_;
    QProgressBar* bar_;
};

}  // namespace orvel::ui
