/*
 * Turns the argument list into a run mode, a list of files and the values of the value-taking
 * options. Parse walks the arguments in order and hands each one to ParseParam, with its leading
 * "-" or "/" removed when it is an option. A value option only sets pending_, so the next plain
 * argument becomes that option's value instead of a file. Mode options overwrite mode_, so the
 * last one given wins.
 */
#include "core/command_line.h"

#include <fstream>

namespace orvel {

namespace {
// The names that may follow "/", the same set that ParseParam acts on.
bool IsKnownOption(std::string_view text) {
    return text == "l" || text == "format" || text == "outputdir" || text == "w" ||
           text == "printerclient" || text == "preprocess";
}
}  // namespace

void CommandLineParser::Parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // argv[0] is skipped, and a null entry becomes an empty plain argument.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    Parse(args);
}

void CommandLineParser::Parse(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool last = i + 1 == args.size();
        // Any argument starting with "-" is a flag, even with an unknown name, which ParseParam
        // then drops. For example "/w" selects the Word mode while "/tmp/a.pdf" is a file.
        if (!a.empty() && a.front() == '-') {
            ParseParam(a.substr(1), true, last);
        } else if (!a.empty() && a.front() == '/' && IsKnownOption(a.substr(1))) {
            ParseParam(a.substr(1), true, last);
        } else {
            ParseParam(a, false, last);
        }
    }
}

void CommandLineParser::ParseParam(std::string_view param, bool isFlag, bool /*isLast*/) {
    // Flags never clear pending_. In "-l -w list.txt", "list.txt" is still read as the list file,
    // and the Word mode is set as well.
    if (isFlag) {
        if (param == "l") {
            pending_ = Pending::ListFile;
        } else if (param == "format") {
            pending_ = Pending::Format;
        } else if (param == "outputdir") {
            pending_ = Pending::OutputDir;
        } else if (param == "w") {
            mode_ = RunMode::Word;
        } else if (param == "printerclient") {
            mode_ = RunMode::PrinterClient;
        } else if (param == "preprocess") {
            mode_ = RunMode::Preprocess;
        }
        return;
    }
    // A plain argument is consumed by the option waiting for a value, then pending_ returns to
    // None so later arguments are files again.
    switch (pending_) {
        case Pending::ListFile:
            ReadListFile(std::string(param));
            break;
        case Pending::OutputDir:
            outputDir_ = std::string(param);
            break;
        case Pending::Format:
            format_ = std::string(param);
            break;
        case Pending::None:
            files_.emplace_back(param);
            break;
    }
    pending_ = Pending::None;
}

// One entry per line, whatever its length; a line is cut at its last carriage return, so
// CR LF files read the same as LF files. A list file that does not open adds nothing.
void CommandLineParser::ReadListFile(const std::string& path) {
    // Read in binary mode so carriage returns reach the code below unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line)) {
        size_t cr = line.rfind('\r');
        if (cr != std::string::npos)
            line.resize(cr);
        // Empty lines are kept as empty entries in files_.
        files_.push_back(line);
    }
}

}  // namespace orvel
