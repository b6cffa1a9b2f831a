// A settings file in the INI format, read and written the way the Windows profile calls
// (GetPrivateProfileString, GetPrivateProfileInt, WritePrivateProfileString) do, since print
// jobs exchange such files with the printer side:
//
// - Section and key names compare without regard to ASCII letter case; surrounding blanks
//   of names and values are ignored. The first matching section and key count.
// - A value enclosed in a matching pair of double quotes or apostrophes reads without them
//   ("C:\My Files\a.pdf" reads as C:\My Files\a.pdf); writing stores the text as given.
// - Lines starting with ";" are comments; lines without "=" inside a section are ignored.
// - Writing changes the first matching key in place, adds a missing key at the end of its
//   section and a missing section at the end of the file; lines end with CR LF. Every call
//   reads the file anew, and every change replaces the file in one step (AtomicFile).
//
// There is no length limit on values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::system {

class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The value, or nullopt when the file, the section or the key is missing.
    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // The value's leading decimal number (an optional sign, then digits; none gives 0), or
    // fallback when the key is missing.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // Sets a key (nullopt removes it). False when the file cannot be written, or when the
    // section, the key or the value holds a control character (line ends, tabs included):
    // such text could not be read back as it was written. The file is then left as it was.
    bool WriteString(std::string_view section, std::string_view key,
                     std::optional<std::string_view> value);

    // The same rules on text held in memory (used by the methods above; exposed for tests).
    static std::optional<std::string> Find(std::string_view text, std::string_view section,
                                           std::string_view key);
    static std::string Update(std::string_view text, std::string_view section, std::string_view key,
                              std::optional<std::string_view> value);

private:
    std::filesystem::path path_;
};

}  // namespace orvel::system
