// The user's own files that name documents (logs, error reports): readable by the user
// alone, whatever the umask and whatever mode an older file or folder was left with. Home
// folders are often open to every local user (mode 0755), so the file's own mode and its
// folder's are what keep job titles and saved paths to the user.
#pragma once

#include <cstdio>
#include <filesystem>

namespace orvel::system {

// Makes folder (and the parents it lacks) and gives folder itself mode 0700. False when it
// is not a real folder of this user afterwards.
bool MakePrivateFolder(const std::filesystem::path& folder);

// Opens path for writing, from its start (truncated) or appending, creating it with mode
// 0600; a file that is already there is given mode 0600 too. nullptr when it cannot be
// opened (errno says why).
std::FILE* OpenPrivateFile(const std::filesystem::path& path, bool append);

}  // namespace orvel::system
