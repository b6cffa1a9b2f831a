// The printer-side runs of the main program ("preprocess" and "printerclient") for one job
// printed to the virtual printer, and the job's INI file they share with the printer side.
//
//   preprocess     decides where the PDF goes: from the print task waiting on the pipes,
//                  or from the user through the "Save To PDF" dialog (UserPrompt::SaveToPdf)
//   printerclient  moves the finished PDF into place, then wakes the waiting task or shows
//                  the completion dialog (UserPrompt::ShowConversionComplete)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "platform/system/ini_file.h"

namespace orvel {

// The Creator output folder, in the program's key (kProgramKey).
inline constexpr char kCreatorOutputFolderValue[] = "CreatorOutputFolder";

// The job file. The printer side creates it as a private file of the user (mode 0600):
// the runs refuse a job file that is not the user's own or that others could change.
//
// The keys:
//   [Document]   Name (the document title), PreprocessingResult ("" go on, "Cancel")
//   [Preprocess] ByMainApp ("1" when a print task served the job), File0 (the PDF's path)
//   [PDF]        File0 (the PDF the renderer produced)
class PrintJobIni {
public:
    explicit PrintJobIni(std::string path) : file_(std::move(path)) {}

    const std::filesystem::path& path() const { return file_.path(); }

    std::string GetDocumentName() const;
    bool SetDocumentName(std::string_view name);
    bool IsByMainApp() const;
    bool SetByMainApp();
    // True unless PreprocessingResult is "Cancel" (case-sensitive).
    bool IsPreprocessOk() const;
    bool SetPreprocessingResult(bool goOn);
    // The path is written in double quotes when it holds a blank; reading drops them.
    bool SetOutputFile(std::string_view path);
    std::string GetOutputFile() const;
    std::string GetPdfFile() const;
    bool SetPdfFile(std::string_view path);

private:
    system::IniFile file_;
};

// The PDF file name (no folder) for a document title, e.g. "Microsoft Word - Report_1_.doc"
// gives "Report(1).pdf" and "C:\Data\budget.xls" gives "budget.pdf".
std::string MakeOutputNameFromTitle(std::string_view title);

// Moves the rendered PDF onto the target path, replacing a file there, in one step (a copy
// beside the target renamed over it when the two are on different file systems). Refuses
// a target that is not an absolute ".pdf" path, whose folder is missing, or where something
// other than a regular file (a link, a folder) stands; and a source that is not a regular
// file of this user. Returns "" on success, else the reason for the user.
std::string MovePdfIntoPlace(const std::string& source, const std::string& target);

class PrintJob {
public:
    // folder starts as the documents folder.
    explicit PrintJob(std::string jobFile);

    // The runs; each returns the exit code: 0 done (also when the user cancelled), 1 when
    // the job failed (the user was told why).
    int RunPreprocess();
    int RunPrinterClient();

    // Reads (save false) or writes the Creator output folder; a missing value leaves folder.
    void LoadSaveCreatorOutputFolder(bool save);

    std::string folder;
    PrintJobIni ini;

private:
    // The job file must be a regular file of this user that others cannot change: its
    // content decides where a PDF is written. "" when it is, else the reason.
    std::string CheckJobFile() const;
};

// The entry of the main program's "preprocess" and "printerclient" modes: files[0] is the
// job file. Exit code as PrintJob's runs; 2 when no job file is given.
int RunPrinterStep(RunMode mode, const std::vector<std::string>& files);

}  // namespace orvel
