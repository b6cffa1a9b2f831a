// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::test {

// A private temporary folder, removed with everything in it when it goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string output;  // standard output and standard error together
    int signal = 0;      // the signal that ended the program (0: it exited, or hit the limit)
};

// Runs a program (looked up on PATH) with the given arguments, no shell involved.
// The call is ended after timeoutSeconds.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// True when the program is found on PATH.
bool HaveProgram(std::string_view name);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// Base64 text of bytes (for data: URIs in generated documents).
std::string Base64(std::span<const std::uint8_t> bytes);

// 1 - (edit distance / length of the longer text), byte by byte: how closely a text read
// back by an outside reader matches what was written (1 for equal texts).
double SimilarityRatio(std::string_view a, std::string_view b);

// The folder of checked-in fixtures (tests/fixtures).
std::filesystem::path FixturesDir();

}  // namespace orvel::test
