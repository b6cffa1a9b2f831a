// Starting outside programs.
#pragma once

#include <string>
#include <vector>

namespace orvel::system {

// Starts argv[0] (looked up on PATH when it has no slash) with the given arguments, without
// a shell and without waiting for it; the child is reaped in the background. False when the
// program could not be started.
bool StartDetached(const std::vector<std::string>& argv);

// Starts a program that outlives the one starting it (a background agent): like
// StartDetached, in a session of its own and with its standard streams on /dev/null, so
// that it holds no terminal or pipe of the caller's open.
bool StartBackground(const std::vector<std::string>& argv);

// Runs argv[0] (looked up on PATH when it has no slash) with the given arguments, without a
// shell, and waits for it. Its exit code; -1 when it could not be started or was killed by
// a signal.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace orvel::system
