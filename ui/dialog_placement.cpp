#include "ui/dialog_placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "ui/screen_position.h"

namespace orvel::ui {

namespace {

class CentreOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            CentreOverOwner(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void CentreOverOwner(QWidget* dialog) {
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    if (!parent)
        return;
    const QWidget* owner = parent->window();
    // Client areas: the frames are not known before the window manager has framed them.
    // The owner's place as the window system has it (Qt's idea may lag behind).
    const QRect over(WindowScreenPosition(owner), owner->size());
    const QSize size = dialog->size().expandedTo(dialog->minimumSizeHint());
    QPoint at = over.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = owner->screen()) {
        const QRect free = screen->availableGeometry();
        at.setX(std::clamp(at.x(), free.left(),
                           std::max(free.left(), free.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), free.top(),
                           std::max(free.top(), free.bottom() + 1 - size.height())));
    }
    dialog->move(at);
}

void KeepCentredOverOwner(QWidget* dialog) {
    if (dialog)
        dialog->installEventFilter(new CentreOnShow(dialog));
}

}  // namespace orvel::ui
