// The main program's command line: files to open, an optional list file, and one run mode.
// Options are written after "-" or "/"; "format" and "outputdir" take a value that is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

enum class RunMode { Gui = 0, PrinterClient = 1, Preprocess = 2, Word = 3 };

class CommandLineParser {
public:
    CommandLineParser() = default;

    // Parses argv[1..argc-1]. An argument starting with "-" is an option; one starting with
    // "/" is an option only when the rest is a known option name, since on this system "/"
    // also starts every absolute path.
    void Parse(int argc, const char* const* argv);
    void Parse(const std::vector<std::string>& args);

    // One argument, with its "-" or "/" already taken off when isFlag is set.
    void ParseParam(std::string_view param, bool isFlag, bool isLast);

    const std::vector<std::string>& files() const { return files_; }
    RunMode mode() const { return mode_; }
    const std::string& format() const { return format_; }
    const std::string& outputDir() const { return outputDir_; }

private:
    enum class Pending { None = 0, ListFile = 1, OutputDir = 2, Format = 3 };
    void ReadListFile(const std::string& path);

    std::vector<std::string> files_;
    Pending pending_ = Pending::None;
    RunMode mode_ = RunMode::Gui;
    std::string format_;
    std::string outputDir_;
};

}  // namespace orvel
