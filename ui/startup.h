// The main program's run: the user interface's side of start-up. Windows are made only when
// one must be shown (a question, a password, an option page); without a display those
// requests are answered on the terminal instead of aborting the program.
#pragma once

#include <string>

namespace orvel::ui {

// True when a window can be shown: the Qt platform in use has its display server. Otherwise
// false, with the reason.
bool DisplayAvailable(std::string* reason = nullptr);

// The whole run of the main program; returns the exit code.
int RunMainProgram(int argc, char** argv, const std::string& version);

}  // namespace orvel::ui
