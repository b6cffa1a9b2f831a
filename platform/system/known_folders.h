// The user's folders, after the XDG base-directory and user-dirs conventions.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace orvel::system {

// $HOME, or the password database's home folder.
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME or ~/.config.
std::filesystem::path ConfigFolder();

// $XDG_DATA_HOME or ~/.local/share: where the program keeps its own files (log, reports).
std::filesystem::path DataFolder();

// "Orvel PDF Creator Pro" in DataFolder(): the programs' own files - the log, the error
// reports, what a scan of the installed fonts found. Not created here.
std::filesystem::path ProgramDataFolder();

// XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents when it exists, else the home folder.
std::filesystem::path DocumentsFolder();

// XDG_VIDEOS_DIR when it exists, else the documents folder when it exists, else the home folder.
std::filesystem::path VideosOrDocumentsFolder();

// A folder that only this user may enter: "orvel-<uid>" below $TMPDIR (or /tmp), created
// with mode 0700 on first use and checked (a real folder, ours, no access for others) on
// every later one. When that name is held by something unsafe (another user's folder, a
// link), HomeFallbackFolder() of this user instead: every program of the user (and the
// print service's backend) derives the same one, and no other user can take it. Throws
// std::system_error, naming the folder and what is wrong with it, when neither can be had.
std::filesystem::path PrivateTempFolder();

// "<home>/.cache/orvel-tmp" of the user, the home folder taken from the password database
// (not $HOME, which only the user's own programs see). Empty when the user has no account
// with an absolute home folder.
std::filesystem::path HomeFallbackFolder(uid_t uid);

// The folder for the program's sockets and other per-session rendezvous points:
// "$XDG_RUNTIME_DIR/orvel" (mode 0700, created on first use), or PrivateTempFolder() when
// XDG_RUNTIME_DIR is unset. Throws std::system_error when the runtime folder is not the
// user's own or the folder found there is not a private folder of this user.
std::filesystem::path RuntimeFolder();
// True when path is a real folder (not a link) owned by this user with no access for others.
bool IsPrivateFolder(const std::filesystem::path& path);
// The running program's file and its folder.
std::filesystem::path ProgramPath();
std::filesystem::path ProgramFolder();

}  // namespace orvel::system
