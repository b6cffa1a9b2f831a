/*
 * Runs one spooled job through Helper and gathers what Helper reports. Run deletes any old status
 * file, creates the Ready event, and notes the start time. It then blocks in RunAndWait until
 * Helper exits. Afterwards it accepts the status file only if its timestamp is at or after the
 * start time, and checks the event without waiting.
 */
#include "platform/printer/spool_runner.h"

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/system/known_folders.h"
#include "platform/system/named_event.h"
#include "platform/system/program_layout.h"
#include "platform/system/process.h"

namespace orvel::printer {

std::filesystem::path SpoolRunner::DefaultHelperProgram() {
    return system::ProgramLayout::Current().Program(system::SystemProgram::Helper);
}

std::filesystem::path SpoolRunner::StatusFilePath() {
    return system::PrivateTempFolder() / kStatusFileName;
}

std::optional<bool> SpoolRunner::ReadStatusFile(const std::filesystem::path& path,
                                                std::time_t notBefore) {
    std::ifstream in(path);
    int result = -1;
    long long written = -1;
    // Stream extraction skips whitespace, so the two-line form reads as two numbers. A missing
    // file, a result other than 0 or 1, or a timestamp earlier than notBefore gives nullopt; for
    // example, "1 95" read with notBefore 100 is stale.
    if (!(in >> result >> written) || (result != 0 && result != 1) || written < notBefore)
        return std::nullopt;
    return result == 1;
}

SpoolJobResult SpoolRunner::Run(const std::string& spoolPath, const std::string& title) const {
    SpoolJobResult r;
    const std::filesystem::path status = StatusFilePath();
    std::error_code ec;
    std::filesystem::remove(status, ec);
    // The event exists exactly while Helper may set it.
    std::optional<system::NamedEvent> ready = system::NamedEvent::Create(kPrinterReadyEventName);
    const std::time_t start = std::time(nullptr);

    r.exitCode = system::RunAndWait({helper_.string(), spoolPath, title});
    r.autoSaved = ReadStatusFile(status, start);
    // Helper has already ended here, so a zero timeout just checks whether the event was set.
    r.readySignalled = ready && ready->Wait(std::chrono::milliseconds(0));
    return r;
}

}  // namespace orvel::printer
