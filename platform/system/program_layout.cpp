/*
 * Works out, from the running program's folder, whether it runs below an installed prefix or from
 * one folder, and keeps the folders of programs, private programs, plug-ins and data to match.
 * ForProgramFolder strips the install folders off with PrefixBelow, and Current does this once.
 * Program and HelpPage only join names onto the kept folders.
 */
#include "platform/system/program_layout.h"

#include <optional>
#include <vector>

#include "platform/system/known_folders.h"

// The folders below the prefix, relative; the build passes the ones its install rules use.
#ifndef ORVEL_INSTALL_BINDIR
#define ORVEL_INSTALL_BINDIR "bin"
#endif
#ifndef ORVEL_INSTALL_PRIVATEDIR
#define ORVEL_INSTALL_PRIVATEDIR "libexec/orvel-pdf-creator-pro"
#endif
#ifndef ORVEL_INSTALL_PLUGINDIR
#define ORVEL_INSTALL_PLUGINDIR "lib/orvel-pdf-creator-pro"
#endif
#ifndef ORVEL_INSTALL_DATADIR
#define ORVEL_INSTALL_DATADIR "share/orvel-pdf-creator-pro"
#endif

namespace orvel::system {

namespace fs = std::filesystem;

namespace {

constexpr char kHelpFolder[] = "help";

// The prefix when folder ends with the relative path tail ("a/b/c" and "b/c" give "a").
std::optional<fs::path> PrefixBelow(const fs::path& folder, const fs::path& tail) {
    fs::path prefix = folder;
    std::vector<fs::path> parts(tail.begin(), tail.end());
    // Tail parts are matched from the last one back, each removing one level: "/opt/p/x/y" with
    // tail "x/y" gives "/opt/p". The root is never removed, so a tail longer than the folder gives
    // nullopt.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (prefix.filename() != *it || !prefix.has_parent_path() || prefix == prefix.root_path())
            return std::nullopt;
        prefix = prefix.parent_path();
    }
    return prefix;
}

}  // namespace

std::string_view ProgramFileName(SystemProgram program) {
    switch (program) {
        case SystemProgram::Main:
            return "orvel-pdf-creator-pro";
        case SystemProgram::Helper:
            return "orvel-pdf-helper";
        case SystemProgram::PrinterAgent:
            return "orvel-printer-agent";
        case SystemProgram::ErrorReporter:
            return "orvel-error-report";
    }
    return {};
}

ProgramLayout ProgramLayout::ForProgramFolder(const fs::path& programFolder) {
    const fs::path folder = programFolder.lexically_normal();
    // A trailing separator leaves an empty filename after lexically_normal, so "/opt/p/bin/" is
    // cut to "/opt/p/bin" before matching.
    const fs::path norm = folder.has_filename() ? folder : folder.parent_path();
    std::optional<fs::path> prefix = PrefixBelow(norm, ORVEL_INSTALL_PRIVATEDIR);
    if (!prefix) {
        std::error_code ec;
        std::optional<fs::path> binPrefix = PrefixBelow(norm, ORVEL_INSTALL_BINDIR);
        // A bin folder alone marks no prefix, since the one-folder layout runs from a bin folder
        // too; only the private folder beside it does. ec turns a failed check into false instead
        // of an exception.
        if (binPrefix && fs::is_directory(*binPrefix / ORVEL_INSTALL_PRIVATEDIR, ec))
            prefix = binPrefix;
    }
    ProgramLayout layout;
    if (prefix) {
        layout.installed_ = true;
        layout.programs_ = *prefix / ORVEL_INSTALL_BINDIR;
        layout.privatePrograms_ = *prefix / ORVEL_INSTALL_PRIVATEDIR;
        layout.plugins_ = *prefix / ORVEL_INSTALL_PLUGINDIR;
        layout.data_ = *prefix / ORVEL_INSTALL_DATADIR;
    } else {
        layout.programs_ = layout.privatePrograms_ = layout.plugins_ = norm;
        layout.data_ = norm.parent_path() / ORVEL_INSTALL_DATADIR;
    }
    return layout;
}

const ProgramLayout& ProgramLayout::Current() {
    static const ProgramLayout layout = ForProgramFolder(ProgramFolder());
    return layout;
}

fs::path ProgramLayout::Program(SystemProgram program) const {
    const fs::path& folder = program == SystemProgram::Main ? programs_ : privatePrograms_;
    return folder / ProgramFileName(program);
}

fs::path ProgramLayout::HelpPage(std::string_view page) const {
    return data_ / kHelpFolder / page;
}

}  // namespace orvel::system
