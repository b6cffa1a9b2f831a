#include "ui/context_help.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "core/application.h"

namespace orvel::ui {

namespace {

constexpr char kContextProperty[] = "orvelHelpContext";

// Set while the key press of an F1 already answered at its shortcut check is being
// delivered (the press follows the check at once, before the event loop runs again).
bool g_answeredAtShortcutCheck = false;

// Watches its window's keys. F1 is taken when the key is about to reach the control with
// the focus (the shortcut check, which goes from that control out to the window), so a
// control that keeps every key (the file name line of a file chooser) does not swallow it;
// and a key the controls leave reaches it here too (a press sent to a control). The first
// window with a help context from the focus outwards answers.
class HelpKeyWatcher : public QObject {
public:
    HelpKeyWatcher(QWidget* window, std::function<int()> context)
        : QObject(window), context_(std::move(context)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::HelpContents))
            return false;
        if (type == QEvent::KeyPress && g_answeredAtShortcutCheck) {
            // The press that follows a shortcut check already answered: nothing more.
            g_answeredAtShortcutCheck = false;
            return true;
        }
        if (type == QEvent::ShortcutOverride) {
            g_answeredAtShortcutCheck = true;
            QTimer::singleShot(0, [] { g_answeredAtShortcutCheck = false; });
        }
        ShowHelp(context_());
        // Accepted, the check goes no further out (to another window's help).
        key->accept();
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
