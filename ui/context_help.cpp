#include "ui/context_help.h"

#include <QEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

#include "core/application.h"

namespace orvel::ui {

namespace {

constexpr char kContextProperty[] = "orvelHelpContext";

// Watches its window's keys; a key the window or its controls leave reaches it here too.
class HelpKeyWatcher : public QObject {
public:
    HelpKeyWatcher(QWidget* window, std::function<int()> context)
        : QObject(window), context_(std::move(context)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::HelpContents))
            return false;
        ShowHelp(context_());
        return true;
    }

private:
    std::function<int()> context_;
};

}  // namespace

void SetHelpContext(QWidget* window, int context) {
    window->setProperty(kContextProperty, context);
    SetHelpContext(window, [context] { return context; });
}

void SetHelpContext(QWidget* window, std::function<int()> context) {
    window->installEventFilter(new HelpKeyWatcher(window, std::move(context)));
}

int HelpContextOf(const QWidget* window) {
    return window ? window->property(kContextProperty).toInt() : 0;
}

}  // namespace orvel::ui
