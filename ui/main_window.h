// The main window: the skinned dialog with its three tabs (Converter, Creator, PDF Tools),
// the receiver of every job it starts on a worker thread.
//
//   COrvelPdfConverterDlg dlg;
//   dlg.AddFiles(filesFromTheCommandLine);   // queued until the window starts
//   dlg.LoadSaveState(false);
//   dlg.exec();                              // starts, converts queued files once
//   dlg.LoadSaveState(true);
//
// Jobs never outlive the window: closing while a conversion or a tool job runs asks, stops
// the job and waits for its worker before the window goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/convert_settings.h"
#include "core/notify.h"
#include "core/pdf_tools_library.h"
#include "core/pdf_tools_task.h"
#include "core/print_pdf_settings.h"
#include "core/tasks.h"
#include "ui/dialog_with_background.h"

namespace orvel::ui {

class COrvelProgressBar;
class DatalogicsPreviewCtrlWrapper;
class GuiThreadReceiver;
class OutputFormatComboCustom;

// The files of the Converter or the Creator tab, in list order.
struct FileTabState {
    std::string inputFolder;
    std::string outputFolder;
    int listId = 0;
    int folderId = 0;
    std::vector<std::string> files;
};

// Prints documents to PDF files in outputFolder through the virtual printer and reports
// the end to the receiver (OnPrintListDone). Returns false, after telling the user why,
// when no job was started.
using PrintJobStarter = std::function<bool(const std::vector<std::string>& files,
                                           const std::string& outputFolder, Receiver* receiver)>;

class COrvelPdfConverterDlg : public CDialogWithBackground, public Receiver {
    Q_OBJECT
public:
    explicit COrvelPdfConverterDlg(QWidget* parent = nullptr);
    ~COrvelPdfConverterDlg() override;

    // Before the window started: queued. Afterwards PDF files go to the Converter tab, the
    // others to the Creator tab; a single kind selects its tab.
    void AddFiles(const std::vector<std::string>& paths);
    // The window's state in the settings store; false when the key does not open.
    bool LoadSaveState(bool save);

    void SetStatusText(const std::string& text);
    void SetBusy(bool busy);
    void ClickTabButton(int tab, bool force);
    void UpdatePreviewLabels();

    // Command handlers (the buttons and keys reach them).
    void OnAddFile();
    void OnRemoveFile();
    void OnSelectOutputFolder();
    void OnSettings();
    void OnConvert();
    void OnStop();
    void RunPdfTool(PdfTool tool);
    // The five tools of the outside tools library (their button ids); without the library
    // each says so.
    void RunLibraryTool(int id);

    // Replaces how the Creator tab prints (tests); by default it runs a PrintPdfTaskList on
    // the print worker.
    static void SetPrintJobStarter(PrintJobStarter starter);

    // State, for the owner and for tests.
    FileTabState& TabState(int tab) { return tab == 0 ? converter_ : creator_; }
    ConvertPdfSettings& settings() { return settings_; }
    DatalogicsPreviewCtrlWrapper* preview() const { return preview_; }
    COrvelProgressBar* progressBar() const { return progress_; }
    OutputFormatComboCustom* formatCombo() const { return combo_; }
    std::string& pdfToolsInputFolder() { return pdfToolsInputFolder_; }
    bool JobsRunning() const;

    // Receiver: called on the GUI thread (the bridge carries the workers' calls over).
    int OnSend(int code, Sender* sender) override;
    void OnPageProgress(int page, int count, bool ocr) override;
    void OnProgressIndeterminate() override;
    void OnStatusText(const char* text) override;
    void OnConvertListDone(ConvertPdfTaskList* list) override;
    void OnPrintListDone(PrintPdfTaskList* list) override;
    void OnPdfToolsDone(PdfToolsTask* task) override;

public slots:
    // Closing: asks while a job runs, then stops it and closes when it has ended.
    void reject() override;
    // Enter does nothing.
    void accept() override {}
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Start();
    void OnButton(int id);
    void IdleStep(int step);
    void AddToFileList(const std::vector<std::string>& paths, FileTabState& state);
    void RemoveFileAt(size_t index, FileTabState& state);
    void ClearFileList(FileTabState& state);
    void CheckOutputFolder(FileTabState& state);
    void ShowOutputFolders();
    void ShowAddFilesBalloon();
    void ShowConvertBalloon();
    void FinishListJob(FileTabState& state, const std::vector<std::pair<std::string, bool>>& tasks);
    void ShowAbout();
    // Stops every job and waits for its worker.
    void StopAndWaitForJobs();

    FileTabState converter_;
    FileTabState creator_;
    std::string previewPath_;
    std::string pdfToolsInputFolder_;
    std::vector<std::string> queuedFiles_;
    bool started_ = false;
    bool showAddFilesBalloon_ = true;
    bool showConvertBalloon_ = true;
    bool autoConvertPending_ = false;
    bool quitRequested_ = false;
    bool closing_ = false;
    ConvertPdfSettings settings_;
    PrintPdfSettings printSettings_;
    COrvelProgressBar* progress_;
    OutputFormatComboCustom* combo_;
    DatalogicsPreviewCtrlWrapper* preview_;
    EPDFToolsLibrary toolsLibrary_;
    std::unique_ptr<GuiThreadReceiver> bridge_;
    WorkerThread listWorker_;
    std::vector<WorkerThread> toolWorkers_;
};

// The GUI mode of the main program: the main window with the files, its state loaded and
// saved around the run; version is what the About box shows. Returns the exit code (0).
int RunMainWindow(const std::vector<std::string>& files, const std::string& version);

// The About box: the program icon, "Orvel PDF Creator Pro <version>" and OK.
void ShowAboutBox(QWidget* parent);

}  // namespace orvel::ui
