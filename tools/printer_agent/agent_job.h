// One job of the printer agent: turns the PDF the print queue produced into the user's PDF,
// in the user's session and as the user, through the main program's printer-side steps:
//
//   1. the printed PDF is copied into a private job folder; when the print path left a
//      link side file for the job (a Word-type document printed with its hyperlinks in
//      marker colours), the PDF gets its link colours and links back from it;
//   2. automatic save: when the profile's "PrinterOutputPath" is set, the profile is
//      applied and the PDF is put at that path, without asking (steps 3-6 do not run);
//   3. the job file is written ([Document] Name = the job title) and the main program runs
//      with "-preprocess" (it asks the print task waiting on the pipes, or the user);
//   4. PreprocessingResult "Cancel" ends the job: no PDF;
//   5. the printer's PDF profile (document information, security, compression, version,
//      page layout and mode) is applied with ApplyPrintPdfSettings, the routine Helper's
//      save uses too, and [PDF] File0 names the result;
//   6. the main program runs with "-printerclient", which puts the PDF in place.
//
// The job folder and the job's link side file are removed afterwards, whatever happened.
#pragma once

#include <filesystem>
#include <string>

#include "platform/printer/agent_channel.h"

namespace orvel::agent {

inline constexpr char kPrinterOutputPathValue[] = "PrinterOutputPath";

class PrinterAgentJob {
public:
    explicit PrinterAgentJob(std::filesystem::path mainProgram)
        : mainProgram_(std::move(mainProgram)) {}

    // title: the job title as printed (untrusted); document: the printed PDF.
    printer::JobResult Run(const std::string& title, int document) const;

    // "orvel-pdf-creator-pro" where the program layout keeps it.
    static std::filesystem::path DefaultMainProgram();

private:
    printer::JobResult RunInFolder(const std::string& title, int document,
                                   const std::filesystem::path& folder,
                                   const std::string& linkFile) const;
    printer::JobResult RunSteps(const std::string& title, const std::string& printed,
                                const std::filesystem::path& folder) const;

    std::filesystem::path mainProgram_;
};

}  // namespace orvel::agent
