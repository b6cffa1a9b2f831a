// The application's windows as a module of their own. Everything that needs Qt's GUI
// libraries (Qt Widgets, Qt Gui and what they bring: xcb's extensions, OpenGL, ICU,
// HarfBuzz...) lives in the plug-in "OrvelWindows.so"; the programs load it with dlopen the
// first time a window must be shown, so a run that shows none (a "-w" conversion, a
// printer-side step) never maps those libraries at all.
//
// The module is not linked with the application core: its calls into the core (settings,
// tasks, the log, the conversion engine) bind to the one copy in the program that loads
// it, which exports what the module uses (orvel_windows_host in ui/CMakeLists.txt).
//
// This header is the whole contract between the two sides and includes nothing of Qt.
//
//   std::string why;
//   std::unique_ptr<WindowsModule> windows = LoadWindowsModule(&why);  // null: see why
//   windows->StartApplication(argc, argv);               // the QApplication
//   windows->Prompt().Ask(request);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/password.h"
#include "core/user_prompt.h"

namespace orvel::ui {

// The module's file name in the plug-in folder (platform/system/program_layout.h).
inline constexpr char kWindowsModuleFileName[] = "OrvelWindows.so";
// Its one exported function: `WindowsModule* OrvelWindowsModule(int interfaceVersion)`, a
// new object that the caller owns, or null when the module was built for another version
// of this contract.
inline constexpr char kWindowsModuleEntry[] = "OrvelWindowsModule";
// Raised whenever WindowsModule changes, so a stale module is refused with a reason
// instead of being called through a different table.
inline constexpr int kWindowsModuleInterfaceVersion = 1;

class WindowsModule {
public:
    virtual ~WindowsModule() = default;

    // Makes the QApplication (once; the display is known to be reachable). argc and argv
    // must outlive the module, as QApplication requires.
    virtual void StartApplication(int& argc, char** argv) = 0;

    // The windows' answers to the core's questions; only after StartApplication.
    virtual UserPrompt& Prompt() = 0;
    virtual PasswordPrompt& Passwords() = 0;

    // The main window with the files (the GUI mode); returns the exit code.
    virtual int RunMainWindow(const std::vector<std::string>& files,
                              const std::string& version) = 0;
};

using WindowsModuleEntryFunction = WindowsModule* (*)(int interfaceVersion);

// Loads the module from the plug-in folder of the running program and makes its object.
// Null when it cannot be loaded, with the reason (the loader's message) in *reason. The
// module's code stays mapped until the process ends, also after the object is gone: Qt
// leaves handlers behind that run at exit.
std::unique_ptr<WindowsModule> LoadWindowsModule(std::string* reason = nullptr);

}  // namespace orvel::ui
