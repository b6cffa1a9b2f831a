// The main program's run: the user interface's side of start-up. Windows are made only when
// one must be shown (a question, a password, an option page), by the windows module that is
// loaded at that moment (ui/windows_module.h); without a display those requests are answered
// on the terminal instead of aborting the program. Nothing here needs Qt.
#pragma once

#include <memory>
#include <string>

namespace orvel::ui {

class WindowsModule;

// True when a window can be shown: the Qt platform in use has its display server. Otherwise
// false, with the reason.
bool DisplayAvailable(std::string* reason = nullptr);

// Installs the process's prompts (questions, passwords, "Save To PDF", the completion dialog)
// for as long as it lives: windows are made on the first request that needs one, and
// without a display the request is answered on the terminal. The main program and Helper
// both run under it.
class OnDemandPrompts {
public:
    OnDemandPrompts(int argc, char** argv);
    ~OnDemandPrompts();
    OnDemandPrompts(const OnDemandPrompts&) = delete;
    OnDemandPrompts& operator=(const OnDemandPrompts&) = delete;

    // Makes the application's windows possible (the QApplication) for the main window; false,
    // after telling why on the terminal, when no display can be reached.
    bool EnsureWindows();
    // The windows; only after EnsureWindows returned true.
    WindowsModule& windows();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The whole run of the main program; returns the exit code.
int RunMainProgram(int argc, char** argv, const std::string& version);

}  // namespace orvel::ui
