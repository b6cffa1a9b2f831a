// The main window: the skinned dialog with its three tabs (Converter, Creator, PDF Tools),
// the receiver of every job it starts on a worker thread.
//
//   COrvelPdfConverterDlg dlg;
//   dlg.AddFiles(filesFromTheCommandLine);   // queued until the window starts
//   dlg.LoadSaveState(false);
//   dlg.exec();                              // starts, converts queued files once
//   dlg.LoadSaveState(true);
//
// Closing while a conversion or a tool job runs asks, stops the jobs and closes when they
// have reported their end, or after kQuitTimeoutMs at the latest; a worker still running
// then is not waited for (it reaches nothing of the window any more).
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
#include "ui/idle_loop.h"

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
    // True while a conversion, print or tool job has not reported its end.
    bool JobsRunning() const { return runningJobs_ > 0; }
    // True until the start's idle steps have converted the command line's files (if any).
    bool AutoConvertPending() const { return autoConvertPending_; }

    // How long stopped jobs may take to report their end before the window closes anyway.
    static constexpr int kQuitTimeoutMs = 10'000;

    // Receiver: called on the GUI thread (the bridge carries the workers' calls over).
    int OnSend(int code, Sender* sender) override;
    void OnPageProgress(int page, int count, bool ocr) override;
    void OnProgressIndeterminate() override;
    void OnStatusText(const char* text) override;
    void OnConvertListDone(ConvertPdfTaskList* list) override;
    void OnPrintListDone(PrintPdfTaskList* list) override;
    void OnPdfToolsDone(PdfToolsTask* task) override;

public slots:
    // Closing: asks while a job runs, then stops the jobs and closes when they have ended
    // (or after kQuitTimeoutMs).
    void reject() override;
    // Enter does nothing.
    void accept() override {}
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The keyboard table, read before any control of the window sees a key; the focus
    // handed to the tab's list; clicks on the output folders.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Start();
    void OnButton(int id);
    // The idle steps: 0 the preview follows the selection, 1 the first balloon, 2 the files
    // of the command line converted once. False from step 3 on.
    bool IdleStep(int step);
    // A key of the keyboard table: its command runs; false for other keys.
    bool TranslateAccelerator(const QKeyEvent& key);
    // The tab's list gets the focus (tabs 0 and 1).
    void FocusTabList();
    void AddToFileList(const std::vector<std::string>& paths, FileTabState& state);
    void RemoveFileAt(size_t index, FileTabState& state);
    void ClearFileList(FileTabState& state);
    void CheckOutputFolder(FileTabState& state);
    void ShowOutputFolders();
    void ShowAddFilesBalloon();
    void ShowConvertBalloon();
    void FinishListJob(FileTabState& state, const std::vector<std::pair<std::string, bool>>& tasks);
    void ShowAbout();
    void JobStarted(WorkerThread worker, bool toolJob);
    // A job reported its end; true when the window is closing and nothing else should be done.
    bool JobEnded();
    // The window goes: workers that have ended are joined, the others let go, and the bridge
    // carries nothing to the window any more.
    void LetJobsGo();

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
    int runningJobs_ = 0;
    ConvertPdfSettings settings_;
    PrintPdfSettings printSettings_;
    COrvelProgressBar* progress_;
    OutputFormatComboCustom* combo_;
    DatalogicsPreviewCtrlWrapper* preview_;
    EPDFToolsLibrary toolsLibrary_;
    // Shared with the workers, which may outlive the window.
    std::shared_ptr<GuiThreadReceiver> bridge_;
    WorkerThread listWorker_;
    std::vector<WorkerThread> toolWorkers_;
    IdleLoop idle_;
    QTimer* quitTimer_;
};

// The GUI mode of the main program: the main window with the files, its state loaded and
// saved around the run; version is what the About box shows. Returns the exit code (0).
int RunMainWindow(const std::vector<std::string>& files, const std::string& version);

// The About box: the program icon, "Orvel PDF Creator Pro <version>" and OK.
void ShowAboutBox(QWidget* parent);

}  // namespace orvel::ui
