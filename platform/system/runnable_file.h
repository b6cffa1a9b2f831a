// Whether handing a file to the desktop's "open" (xdg-open) could run it as a program
// instead of showing it: programs, scripts and desktop launchers are told apart by the
// execute bit, by their content's type (libmagic) and by the extensions the desktop maps
// to launchers or interpreters.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvel::system {

// The content type of a file as libmagic sees it ("text/plain", ...); "" when unknown.
std::string ContentMimeType(const std::filesystem::path& path);

// nullopt when the file is safe to open; otherwise a short reason ("it is marked
// executable", "it is a shell script", ...). A file that cannot be examined counts as
// runnable.
std::optional<std::string> WhyOpeningWouldRun(const std::filesystem::path& path);

}  // namespace orvel::system
