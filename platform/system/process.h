// Starting outside programs.
#pragma once

#include <string>
#include <vector>

namespace orvel::system {

// Starts argv[0] (looked up on PATH when it has no slash) with the given arguments, without
// a shell and without waiting for it; the child is reaped in the background. False when the
// program could not be started.
bool StartDetached(const std::vector<std::string>& argv);

// Runs argv[0] (looked up on PATH when it has no slash) with the given arguments, without a
// shell, and waits for it. Its exit code; -1 when it could not be started or was killed by
// a signal.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace orvel::system
