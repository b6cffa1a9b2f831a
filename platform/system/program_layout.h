// Where the system's programs, plug-ins and data files lie, seen from the running program.
// Every lookup of one program by another, of a plug-in or of a data file goes through here.
//
// There are two layouts, with the same relative place for the data:
// - installed, in the GNU folders below one prefix: the user's program in <prefix>/bin, the
//   private programs (Helper, the printer agent, the error reporter) in
//   <prefix>/libexec/orvel-pdf-creator-pro, the plug-ins (the OCR plug-in, the outside PDF
//   tools library) in <prefix>/lib/orvel-pdf-creator-pro, the data (glyph database, default
//   document, help pages) in <prefix>/share/orvel-pdf-creator-pro;
// - one folder, as the build tree has it: every program and plug-in in <build>/bin, the data
//   in <build>/share/orvel-pdf-creator-pro.
// A program runs installed when its folder is the private programs' folder of a prefix, or
// a bin folder beside which that private folder exists; otherwise everything is in its own
// folder. The CUPS backend lies in CUPS' own program folder and looks nothing up.
//
//   const ProgramLayout& layout = ProgramLayout::Current();
//   layout.Program(SystemProgram::Helper);   // ".../libexec/orvel-pdf-creator-pro/orvel-pdf-helper"
//   layout.DataFile("RecData.bin");          // ".../share/orvel-pdf-creator-pro/RecData.bin"
#pragma once

#include <filesystem>
#include <string_view>

namespace orvel::system {

enum class SystemProgram {
    Main,           // "orvel-pdf-creator-pro"
    Helper,         // "orvel-pdf-helper"
    PrinterAgent,   // "orvel-printer-agent"
    ErrorReporter,  // "orvel-error-report"
};

// The file name of a program.
std::string_view ProgramFileName(SystemProgram program);

class ProgramLayout {
public:
    // The layout of a program that runs from programFolder.
    static ProgramLayout ForProgramFolder(const std::filesystem::path& programFolder);
    // The layout of the running program (worked out once).
    static const ProgramLayout& Current();

    bool installed() const { return installed_; }
    const std::filesystem::path& dataFolder() const { return data_; }
    const std::filesystem::path& pluginFolder() const { return plugins_; }

    std::filesystem::path Program(SystemProgram program) const;
    std::filesystem::path Plugin(std::string_view fileName) const { return plugins_ / fileName; }
    // A file of the data folder; relative may name a subfolder ("help/index.htm").
    std::filesystem::path DataFile(std::string_view relative) const { return data_ / relative; }
    // A page of the help ("index.htm", "ToPdf.htm", ...).
    std::filesystem::path HelpPage(std::string_view page) const;

private:
    bool installed_ = false;
    std::filesystem::path programs_, privatePrograms_, plugins_, data_;
};

}  // namespace orvel::system
