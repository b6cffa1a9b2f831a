/*
 * The main converter window, with three tabs: 0 holds a list of PDF files (converter_), 1 a list
 * of other files (creator_), 2 the PDF tools. Files from drops, the add dialog or the command line
 * are split by extension into the two lists. A conversion copies its list into a job that runs on
 * a WorkerThread, and the job reports back through bridge_ to OnSend, the progress handlers and
 * OnConvertListDone, OnPrintListDone or OnPdfToolsDone. idle_ syncs the preview, shows the first
 * balloon and runs the one automatic conversion after events. Closing goes through reject, done
 * and LetJobsGo, which use runningJobs_, quitRequested_, quitTimer_ and closing_ to decide when
 * the window may go and which workers are left running.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/application.h"
#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "core/print_task.h"
#include "core/registry_helper.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "ui/balloon.h"
#include "ui/context_help.h"
#include "ui/convert_settings_sheet.h"
#include "ui/dialog_placement.h"
#include "ui/file_dialogs.h"
#include "ui/format_combo.h"
#include "ui/pdf_preview_ctrl.h"
#include "ui/pdf_tools_base_dialog.h"
#include "ui/print_pdf_pages.h"
#include "ui/progress_bar.h"
#include "ui/receiver_bridge.h"
#include "ui/skin.h"

namespace orvel::ui {

using namespace skin_id;

namespace {

// Ids of resource strings, looked up through LoadResourceString and FormatResourceString.
constexpr int kIdAbout = 4, kIdAboutCaption = 22, kIdReallyQuit = 29, kIdConvertingFile = 38;
constexpr int kIdNotStarted = 40, kIdReady = 42, kIdStep1Title = 45, kIdStep1Text = 46;
constexpr int kIdStep2Title = 47, kIdStep2Text = 48, kIdSelectOutputFolder = 49;
// The last idle step that asks for another idle call.
constexpr int kLastIdleStep = 2;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Only the last extension counts, in any case: "Report.PDF" gives true, "a.pdf.bak" gives ".bak"
// and false, and a name with no extension gives "" and false.
bool IsPdfPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".pdf";
}

// For "/docs/a.pdf" this gives "a.pdf", which is the text the lists show.
std::string FileNamePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// For "/docs/a.pdf" this gives "/docs"; a bare file name gives an empty folder.
std::string FolderPart(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// One starter for the whole process, built on first use. It stays an empty std::function until
// SetPrintJobStarter sets it, and OnConvert tests it as a bool to choose its path.
PrintJobStarter& PrintStarter() {
    static PrintJobStarter starter;
    return starter;
}

// Runs the job on a worker that owns it and keeps the bridge alive: the worker may outlive
// the window (a stopped job that does not end is not waited for).
template <class Job, class Proc>
WorkerThread StartJobWorker(std::shared_ptr<GuiThreadReceiver> bridge, std::unique_ptr<Job> job,
                            Proc proc) {
    // std::function needs a copyable callable: the job travels in a shared holder.
    auto holder = std::make_shared<std::unique_ptr<Job>>(std::move(job));
    // The bridge is moved into the callable, so its shared_ptr lives as long as the worker's
    // callable does. proc takes the job out of the holder and owns it from then on.
    return WorkerThread([bridge = std::move(bridge), holder, proc] { proc(std::move(*holder)); });
}

// A null task does nothing. The task is destroyed when this returns, because the parameter owns
// it.
void RunToolTask(std::unique_ptr<PdfToolsTask> task) {
    if (task)
        task->Run();
}

// The keyboard table: the command of a key, 0 for keys it does not hold. Plain keys
// (Shift and the keypad flag aside); Home and End also with Ctrl+Left and Ctrl+Right.
int CommandForKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    const auto others = modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // Ctrl, with or without Shift, maps only the two arrows: Ctrl+Shift+Left gives kFirstPage and
    // Ctrl+A gives 0. Alt or Meta in any mix also gives 0.
    if (others == Qt::ControlModifier) {
        if (key == Qt::Key_Left)
            return kFirstPage;
        if (key == Qt::Key_Right)
            return kLastPage;
        return 0;
    }
    if (others != Qt::NoModifier)
        return 0;
    switch (key) {
        case Qt::Key_A:
        case Qt::Key_Insert:
            return kAddFile;
        case Qt::Key_C:
            return kConvert;
        case Qt::Key_F:
            return kSelectFolder;
        case Qt::Key_R:
        case Qt::Key_Delete:
            return kRemoveFile;
        case Qt::Key_S:
            return kStop;
        // Plus and minus count only from the keypad. The main keyboard's '+' gives 0 and falls
        // through to the control that has the focus.
        case Qt::Key_Plus:
            return keypad ? kZoomIn : 0;
        case Qt::Key_Minus:
            return keypad ? kZoomOut : 0;
        case Qt::Key_Home:
            return kFirstPage;
        case Qt::Key_End:
            return kLastPage;
        case Qt::Key_Left:
            return kPreviousPage;
        case Qt::Key_Right:
            return kNextPage;
        default:
            return 0;
    }
}

// The printer profile's three pages in a sheet with OK and Cancel; true on OK, with the
// pages moved back into the profile.
bool EditPrintProfile(PrintPdfSettings& profile, QWidget* parent) {
    // The sheet lives on the stack, and pages, buttons and layout are its children, so they go
    // when the function returns.
    QDialog sheet(parent);
    sheet.setWindowTitle(QStringLiteral("Output PDF Settings"));
    KeepCentredOverOwner(&sheet);
    auto* pages = new CPrintPdfSettingsPages(&sheet);
    // false fills the pages from the profile; the true call below writes them back.
    pages->ExchangeSettings(profile, false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&] {
        // OK closes the sheet only when the pages accept their values. Otherwise the sheet stays
        // open.
        if (pages->OnOK())
            sheet.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    // Help, and F1 on the sheet's buttons: the current page's help.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &sheet,
                     [pages] { ShowHelp(pages->CurrentHelpContext()); });
    // The context is asked for on each F1, so it follows the page that is showing at that moment.
    SetHelpContext(&sheet, [pages] { return pages->CurrentHelpContext(); });
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    // Cancel, or closing the sheet, leaves the profile as it was.
    if (sheet.exec() != QDialog::Accepted)
        return false;
    pages->ExchangeSettings(profile, true);
    return true;
}

}  // namespace

// This replaces the starter for every window and every later conversion on the Creator tab.
void COrvelPdfConverterDlg::SetPrintJobStarter(PrintJobStarter starter) {
    PrintStarter() = std::move(starter);
}

COrvelPdfConverterDlg::COrvelPdfConverterDlg(QWidget* parent)
    : CDialogWithBackground(parent),
      progress_(new COrvelProgressBar(this)),
      combo_(new OutputFormatComboCustom(this)),
      preview_(new DatalogicsPreviewCtrlWrapper(this)),
      bridge_(std::make_shared<GuiThreadReceiver>(this)),
      idle_(this, [this](int count) { return IdleStep(count); }),
      quitTimer_(new QTimer(this)) {
    // Both tabs start from the documents folder. In RunMainWindow, LoadSaveState(false) then loads
    // the stored folders over these, when the key opens.
    const std::string documents = DocumentsFolder();
    converter_ = {documents, documents, kConverterList, kConverterFolder, {}};
    creator_ = {documents, documents, kCreatorList, kCreatorFolder, {}};
    pdfToolsInputFolder_ = documents;

    SetControl(kProgress, progress_);
    SetControl(kFormatCombo, combo_);
    SetControl(kPreview, preview_);
    auto* hScroll = new QScrollBar(Qt::Horizontal, this);
    auto* vScroll = new QScrollBar(Qt::Vertical, this);
    SetControl(kHScroll, hScroll);
    SetControl(kVScroll, vScroll);
    // The preview drives both bars; they are placed as controls of their own above.
    preview_->BindScrollBars(hScroll, vScroll);
    connect(preview_, &PDFPreviewCtrl::changed, this, &COrvelPdfConverterDlg::UpdatePreviewLabels);
    connect(this, &CDialogWithBackground::buttonClicked, this, &COrvelPdfConverterDlg::OnButton);
    // A choice in the combo is written into settings_ at once, so the next conversion and the next
    // saved state use it.
    connect(combo_, &CCustomComboBox::itemChosen, this,
            [this](int index) { settings_[Setting::OutputFormat] = index; });
    // Armed only by reject while jobs run. If JobEnded sees the last job end first, it closes the
    // window before the timer fires.
    quitTimer_->setSingleShot(true);
    quitTimer_->setInterval(kQuitTimeoutMs);
    // Stopped jobs that did not report their end in time: the window closes anyway.
    connect(quitTimer_, &QTimer::timeout, this, [this] { done(QDialog::Rejected); });
    // The About entry sits in the window's system menu, next to the platform's own entries.
    connect(SystemMenu()->addAction(Q(FormatResourceString(kIdAbout, {kProductName}))),
            &QAction::triggered, this, &COrvelPdfConverterDlg::ShowAbout);

    // The outside tools library is not part of this system: without it the window still
    // starts, and its five tool buttons say why they do nothing.
    try {
        // Load reports failure by throwing. RunLibraryTool then checks IsLoaded before any tool
        // runs.
        toolsLibrary_.Load();
    } catch (const std::exception& e) {
        LogMessage("%s", e.what());
    }

    setAcceptDrops(true);
    setWindowTitle(QString::fromUtf8(kProductName));
    // The Creator tab comes up first unless files say otherwise.
    SelectTab(1);
}

// The idle loop stops first so its handler never runs on a window being destroyed. LetJobsGo then
// runs again after the call from done, and by then the workers have already been joined or
// detached.
COrvelPdfConverterDlg::~COrvelPdfConverterDlg() {
    idle_.Stop();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    LetJobsGo();
    try {
        toolsLibrary_.Unload();
    } catch (const std::exception& e) {
        LogMessage("%s", e.what());
    }
}

// Each started job adds one to runningJobs_, and each JobEnded takes one off.
void COrvelPdfConverterDlg::JobStarted(WorkerThread worker, bool toolJob) {
    ++runningJobs_;
    if (!toolJob) {
        listWorker_ = std::move(worker);  // the previous list job has reported its end
        return;
    }
    // Finished tool workers are joined and dropped before a new one is added, so the vector holds
    // no more than the running workers and the new one. With three workers of which two have
    // finished, it ends up with two.
    std::erase_if(toolWorkers_, [](WorkerThread& w) {
        if (!w.Finished())
            return false;
        w.Join();
        return true;
    });
    toolWorkers_.push_back(std::move(worker));
}

// A true result tells the caller to do nothing more. The max keeps the count from going below 0.
bool COrvelPdfConverterDlg::JobEnded() {
    runningJobs_ = std::max(0, runningJobs_ - 1);
    if (closing_)
        return true;
    // With a quit pending, the last job's end closes the window at once. With two jobs, the first
    // end leaves 1 and the window open; the second leaves 0 and calls done.
    if (!quitRequested_)
        return false;
    if (!JobsRunning())
        done(QDialog::Rejected);
    return true;
}

// closing_ is set first so that JobEnded, IdleStep and eventFilter all stand down from here on.
void COrvelPdfConverterDlg::LetJobsGo() {
    closing_ = true;
    quitTimer_->stop();
    if (JobsRunning())
        GetStopFlag() = true;
    bridge_->Detach();
    // Finished workers are joined. Unfinished ones are detached and counted for the log; their
    // callables keep the bridge alive.
    int left = 0;
    auto release = [&left](WorkerThread& w) {
        if (!w.Joinable())
            return;
        if (w.Finished()) {
            w.Join();
        } else {
            w.Detach();
            ++left;
        }
    };
    release(listWorker_);
    for (WorkerThread& w : toolWorkers_)
        release(w);
    toolWorkers_.clear();
    if (left > 0)
        LogMessage("%d job(s) still running when the window closed: not waited for", left);
}

// Only the first show starts the window. Showing it again after it was minimised does not repeat
// Start.
void COrvelPdfConverterDlg::showEvent(QShowEvent* event) {
    CDialogWithBackground::showEvent(event);
    if (!started_)
        Start();
}

void COrvelPdfConverterDlg::Start() {
    // Set first so that the AddFiles call below adds the files instead of queueing them again.
    started_ = true;
    // force clicks the button of the current tab, so the tab goes through its full selection once.
    ClickTabButton(CurrentTab(), true);
    combo_->FillFormats(settings_.outputFormat());
    // Set before the queued files are added, so idle step 2 converts the command line's files
    // once.
    autoConvertPending_ = true;
    AddFiles(std::exchange(queuedFiles_, {}));
    ShowOutputFolders();
    UpdatePreviewLabels();
    SetStatusText(LoadResourceString(kIdNotStarted));
    LogMessage("dialog successfully shown");
    // Keys reach the keyboard table before any control; the folders take clicks.
    QCoreApplication::instance()->installEventFilter(this);
    FocusTabList();
    // After every event, once the queue is empty: the preview follows the selection, the
    // first balloon, the files of the command line converted once.
    idle_.Start();
}

// Step 0 syncs the preview, step 1 shows the add-files balloon, step 2 runs the pending
// conversion. Steps 0 and 1 return true and step 2 returns false, so the loop rests until the next
// event. Other methods also call IdleStep(0) directly to sync the preview at once.
bool COrvelPdfConverterDlg::IdleStep(int step) {
    if (closing_)
        return false;
    const int tab = CurrentTab();
    if (step == 0) {
        // The Creator tab has no preview to sync, but the later steps still run.
        if (tab == 1)
            return true;
        // Tab 0 shows its selected file: with row 2 of three files, converter_.files[2]. No
        // selection, and tab 2, show the default document.
        std::string target = DatalogicsPreviewCtrlWrapper::DefaultPdfPath();
        if (tab == 0) {
            const int row = List(kConverterList)->currentRow();
            if (row >= 0 && size_t(row) < converter_.files.size())
                target = converter_.files[size_t(row)];
        }
        // The preview reloads only when the target changes, so idle passes after every event cost
        // nothing while the selection stays the same.
        if (target != previewPath_) {
            previewPath_ = target;
            preview_->LoadFileOrDefault(target);
            UpdatePreviewLabels();
        }
    } else if (step == 1) {
        ShowAddFilesBalloon();
    } else if (step == 2) {
        // Cleared first: the conversion's own dialogs run idle passes too.
        const bool pending = std::exchange(autoConvertPending_, false);
        // On tab 2 the pending conversion is used up, and nothing is converted.
        if (pending && tab <= 1 && !TabState(tab).files.empty())
            OnConvert();
    }
    return step < kLastIdleStep;
}

void COrvelPdfConverterDlg::FocusTabList() {
    const int tab = CurrentTab();
    // Tab 2 has no list to focus.
    if (tab > 1)
        return;
    if (CNiceListBox* list = List(TabState(tab).listId))
        list->setFocus(Qt::OtherFocusReason);
}

void COrvelPdfConverterDlg::OnButton(int id) {
    // Any command, whether a click or a key from the table, hides a balloon that is showing.
    HideBalloonMsg();
    switch (id) {
        case kTabFromPdf:
            SelectTab(0);
            // The preview follows the new tab at once, without waiting for an idle pass.
            IdleStep(0);
            break;
        case kTabToPdf:
            SelectTab(1);
            break;
        case kTabTools:
            SelectTab(2);
            IdleStep(0);
            break;
        case kClose:
            reject();
            break;
        case kMinimize:
            showMinimized();
            break;
        case kAddFile:
            OnAddFile();
            break;
        case kRemoveFile:
            OnRemoveFile();
            break;
        case kSelectFolder:
            OnSelectOutputFolder();
            break;
        case kSettings:
            OnSettings();
            break;
        case kConvert:
            OnConvert();
            break;
        case kStop:
            OnStop();
            break;
        case kSelectFormat:
            combo_->OnButtonClicked();
            break;
        case kFirstPage:
            preview_->FirstPage();
            break;
        case kPreviousPage:
            preview_->PreviousPage();
            break;
        case kNextPage:
            preview_->NextPage();
            break;
        case kLastPage:
            preview_->LastPage();
            break;
        case kZoomIn:
            preview_->ZoomIn();
            break;
        case kZoomOut:
            preview_->ZoomOut();
            break;
        case kHelp:
            OpenWithDefaultApplication(HelpPage(kMainHelpPage));
            break;
        case kCreatorHelp:
            OpenWithDefaultApplication(HelpPage(kPrintingHelpPage));
            break;
        case kProfileHelp:  // "Learn more about printing", under "Print to PDF" from any program
        case kPrinterHelp:
            OpenWithDefaultApplication(HelpPage(kPrinterHelpPage));
            break;
        case kMerge:
            RunPdfTool(PdfTool::Merge);
            break;
        case kSplit:
            RunPdfTool(PdfTool::Split);
            break;
        case kPasswords:
            RunPdfTool(PdfTool::Passwords);
            break;
        case kInsert:
            RunPdfTool(PdfTool::Insert);
            break;
        case kExtract:
            RunPdfTool(PdfTool::Extract);
            break;
        case kDelete:
            RunPdfTool(PdfTool::Delete);
            break;
        case kSign:
        case kWatermark:
        case kBookmark:
        case kStamp:
        case kAttachment:
            RunLibraryTool(id);
            break;
        default:
            break;
    }
    // Runs after every command, so page and zoom moves show in the labels.
    UpdatePreviewLabels();
}

void COrvelPdfConverterDlg::ClickTabButton(int tab, bool force) {
    if (tab == CurrentTab() && !force)
        return;
    // The tab is clamped to 0..2: -1 clicks kTabFromPdf and 5 clicks kTabTools.
    static constexpr int kTabButtons[] = {kTabFromPdf, kTabToPdf, kTabTools};
    if (CPngButton* b = Button(kTabButtons[std::clamp(tab, 0, 2)]))
        b->click();
}

void COrvelPdfConverterDlg::UpdatePreviewLabels() {
    if (CTransparentStatic* zoom = Label(kZoomLabel))
        zoom->setText(preview_->ZoomLabelText());
    // Nothing shown (no default document either): "0/0" rather than a page count of -1.
    if (CTransparentStatic* page = Label(kPageLabel))
        page->setText(preview_->GetPageCount() < 0 ? QStringLiteral("0/0")
                                                   : preview_->PageLabelText());
}

void COrvelPdfConverterDlg::SetStatusText(const std::string& text) {
    if (CTransparentStatic* status = Label(kStatus))
        status->setText(Q(text));
}

// The stop flag is cleared when a job starts and when it ends, so a Stop aimed at one job does not
// reach the next.
void COrvelPdfConverterDlg::SetBusy(bool busy) {
    CDialogWithBackground::SetBusy(busy);
    GetStopFlag() = false;
    if (!busy)
        progress_->Reset();
}

void COrvelPdfConverterDlg::AddFiles(const std::vector<std::string>& paths) {
    // Before the first show, files are only queued, and Start adds them.
    if (!started_) {
        queuedFiles_.insert(queuedFiles_.end(), paths.begin(), paths.end());
        return;
    }
    if (paths.empty())
        return;
    // {"a.pdf", "b.docx"} puts a.pdf on tab 0 and b.docx on tab 1 and leaves the tab as it was.
    // Only PDFs switch to tab 0, and no PDFs switch to tab 1.
    std::vector<std::string> pdfs, others;
    for (const std::string& p : paths)
        (IsPdfPath(p) ? pdfs : others).push_back(p);
    AddToFileList(pdfs, converter_);
    AddToFileList(others, creator_);
    if (others.empty())
        ClickTabButton(0, false);
    else if (pdfs.empty())
        ClickTabButton(1, false);
    IdleStep(0);
}

// Files that cannot be read are skipped. The first file added becomes the current row, and the
// input folder ends at the last added file's folder. Adding x, y, z with y unreadable appends x
// and z, selects x and takes the folder of z.
void COrvelPdfConverterDlg::AddToFileList(const std::vector<std::string>& paths,
                                          FileTabState& state) {
    CNiceListBox* list = List(state.listId);
    bool first = true;
    for (const std::string& path : paths) {
        if (!CheckFileReadable(path))
            continue;
        state.files.push_back(path);
        list->addItem(Q(FileNamePart(path)));
        if (first)
            list->setCurrentRow(list->count() - 1);
        first = false;
        state.inputFolder = FolderPart(path);
    }
    UpdateRemoveFile();
}

// state.files and the list rows share indices. Removing index 2 of three selects 1; removing index
// 0 selects the new row 0.
void COrvelPdfConverterDlg::RemoveFileAt(size_t index, FileTabState& state) {
    if (index >= state.files.size())
        return;
    CNiceListBox* list = List(state.listId);
    state.files.erase(state.files.begin() + std::ptrdiff_t(index));
    // takeItem hands the item over, so it is deleted here.
    delete list->takeItem(int(index));
    if (!state.files.empty())
        list->setCurrentRow(int(std::min(index, state.files.size() - 1)));
    UpdateRemoveFile();
}

void COrvelPdfConverterDlg::ClearFileList(FileTabState& state) {
    state.files.clear();
    List(state.listId)->clear();
    UpdateRemoveFile();
}

void COrvelPdfConverterDlg::OnAddFile() {
    const int tab = CurrentTab();
    if (tab > 1)
        return;
    FileTabState& state = TabState(tab);
    std::vector<std::string> chosen;
    if (SelectFilesDialog(tab == 0, true, this, state.inputFolder, {}, chosen))
        AddFiles(chosen);
    // Runs even when the dialog was cancelled; the balloon shows only if the list has files.
    ShowConvertBalloon();
}

void COrvelPdfConverterDlg::OnRemoveFile() {
    const int tab = CurrentTab();
    if (tab > 1)
        return;
    FileTabState& state = TabState(tab);
    const int row = List(state.listId)->currentRow();
    if (row >= 0)
        RemoveFileAt(size_t(row), state);
    // The preview follows the selection that the removal left.
    IdleStep(0);
}

void COrvelPdfConverterDlg::OnSelectOutputFolder() {
    const int tab = CurrentTab();
    if (tab > 1)
        return;
    if (BrowseForFolder(TabState(tab).outputFolder, Q(LoadResourceString(kIdSelectOutputFolder)),
                        this))
        ShowOutputFolders();
}

void COrvelPdfConverterDlg::ShowOutputFolders() {
    for (FileTabState* state : {&converter_, &creator_})
        if (CTransparentStatic* label = Label(state->folderId))
            label->setText(Q(state->outputFolder));
}

void COrvelPdfConverterDlg::CheckOutputFolder(FileTabState& state) {
    // The error_code overloads report failure through ec instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(state.outputFolder, ec))
        return;
    PromptRequest ask;
    ask.text = "The " + state.outputFolder +
               " folder does not exist. The folder may have been moved or deleted.\n\nDo you "
               "want to create it?";
    ask.buttons = PromptButtons::YesNo;
    ask.icon = PromptIcon::Warning;
    if (AskUser(ask) == PromptAnswer::Yes) {
        // Only the last folder level is made. If its parent is gone too, this fails and the
        // documents folder is used.
        if (!std::filesystem::create_directory(state.outputFolder, ec) || ec) {
            AskUser("Could not create the folder. Reverting to default output folder.");
            state.outputFolder = DocumentsFolder();
        }
    } else {
        AskUser("Reverting to default output directory.");
        state.outputFolder = DocumentsFolder();
    }
    ShowOutputFolders();
}

void COrvelPdfConverterDlg::OnSettings() {
    const int tab = CurrentTab();
    if (tab == 0) {
        CConvertPdfSettingsSheet::Edit(settings_, this);
        combo_->SetCurSel(settings_.outputFormat());
    } else if (tab == 1) {
        // The profile is saved only on OK.
        if (EditPrintProfile(printSettings_, this))
            printSettings_.LoadSave(true, false);
    }
}

void COrvelPdfConverterDlg::OnConvert() {
    const int tab = CurrentTab();
    if (tab > 1 || Busy())
        return;
    // The convert balloon is no longer wanted once a conversion is tried.
    showConvertBalloon_ = false;
    FileTabState& state = TabState(tab);
    CheckOutputFolder(state);
    // With an empty list the add dialog opens, and the files chosen there are converted right
    // away.
    if (state.files.empty()) {
        OnAddFile();
        if (state.files.empty())
            return;
        IdleStep(0);
    }
    // On tab 0 the options page can still cancel the conversion.
    if (tab == 0 && !settings_.ShowOptionsPage())
        return;
    SetBusy(true);
    SetStatusText("Converting file:");
    // Walking backwards keeps the indices not yet checked valid while files are removed.
    for (size_t i = state.files.size(); i-- > 0;)
        if (!CheckFileReadable(state.files[i]))
            RemoveFileAt(i, state);
    // Every file had become unreadable: the window goes back to rest.
    if (state.files.empty()) {
        SetBusy(false);
        SetStatusText(LoadResourceString(kIdReady));
        return;
    }
    if (tab == 0) {
        ConvertPdfTaskList list(state.files, state.outputFolder, false, settings_, bridge_.get());
        JobStarted(StartJobWorker(bridge_, list.CopyToHeap(), &ConvertThreadProc), false);
        return;
    }
    // A set starter takes the files itself and leaves no worker, so only the count goes up; its
    // end still has to come through JobEnded.
    if (const PrintJobStarter& starter = PrintStarter()) {
        if (starter(state.files, state.outputFolder, bridge_.get())) {
            ++runningJobs_;
        } else {
            SetBusy(false);
            SetStatusText(LoadResourceString(kIdReady));
        }
        return;
    }
    PrintPdfTaskList list(state.files, state.outputFolder, bridge_.get());
    JobStarted(StartJobWorker(bridge_, list.CopyTasks(), &PrintThreadProc), false);
}

void COrvelPdfConverterDlg::RunLibraryTool(int id) {
    // Library tools run only on the tools tab; the keyboard table never yields their ids.
    if (CurrentTab() != 2)
        return;
    if (!toolsLibrary_.IsLoaded()) {
        AskUser(PdfToolsLibraryMissingText(), PromptButtons::Ok, PromptIcon::Information);
        return;
    }
    switch (id) {
        case kWatermark:
            toolsLibrary_.RunWatermarkTool();
            break;
        case kBookmark:
            toolsLibrary_.RunBookmarkTool();
            break;
        case kStamp:
            toolsLibrary_.RunStampTool();
            break;
        case kSign:
            toolsLibrary_.RunSignTool();
            break;
        case kAttachment:
            toolsLibrary_.RunAttachmentTool();
            break;
        default:
            break;
    }
}

void COrvelPdfConverterDlg::OnStop() {
    // Only raises the shared flag. The job decides when to stop, and SetBusy clears the flag
    // again.
    GetStopFlag() = true;
}

void COrvelPdfConverterDlg::RunPdfTool(PdfTool tool) {
    if (CurrentTab() != 2)
        return;
    std::optional<PdfToolsRequest> request = RunPdfToolsDialog(tool, pdfToolsInputFolder_, this);
    // The tool's dialog is modal, and the window may have started closing while it was open (the
    // quit timer). In that case no job starts.
    if (!request || closing_)
        return;
    JobStarted(
        StartJobWorker(bridge_, std::make_unique<PdfToolsTask>(bridge_.get(), std::move(*request)),
                       &RunToolTask),
        true);
}

void COrvelPdfConverterDlg::ShowAddFilesBalloon() {
    const int tab = CurrentTab();
    // Shown once, and only over an empty list. The flag is saved by LoadSaveState, so once shown
    // it is not shown on later runs either.
    if (!showAddFilesBalloon_ || tab > 1 || !TabState(tab).files.empty())
        return;
    showAddFilesBalloon_ = false;
    ShowBalloonMsgAtWindow(Q(LoadResourceString(kIdStep1Title)),
                           Q(LoadResourceString(kIdStep1Text)), Button(kAddFile),
                           BalloonIcon::Information);
}

void COrvelPdfConverterDlg::ShowConvertBalloon() {
    const int tab = CurrentTab();
    // Shown once, and only when the current list has files.
    if (!showConvertBalloon_ || tab > 1 || TabState(tab).files.empty())
        return;
    showConvertBalloon_ = false;
    ShowBalloonMsgAtWindow(Q(LoadResourceString(kIdStep2Title)),
                           Q(LoadResourceString(kIdStep2Text)), Button(kConvert),
                           BalloonIcon::Information);
}

int COrvelPdfConverterDlg::OnSend(int code, Sender* sender) {
    // Password and main-thread requests run in place, so the worker gets their answer as the
    // result.
    if (dynamic_cast<PasswordCallbackClass*>(sender) ||
        dynamic_cast<ExecuteFromMainThread*>(sender))
        return ExecuteRequestInPlace(code, sender);
    // Each task of a list announces its file here; the bar restarts per file and animates when its
    // progress cannot be counted.
    if (auto* task = dynamic_cast<ConvertTask*>(sender)) {
        SetStatusText(
            FormatResourceString(kIdConvertingFile, {FileNamePart(task->GetInputPath())}));
        progress_->Reset();
        if (task->IsProgressIndeterminate())
            progress_->StartAnimation();
    }
    return 0;
}

void COrvelPdfConverterDlg::OnPageProgress(int page, int count, bool ocr) {
    progress_->SetProgress(page, count, ocr);
}

void COrvelPdfConverterDlg::OnProgressIndeterminate() {
    progress_->StartAnimation();
}

void COrvelPdfConverterDlg::OnStatusText(const char* text) {
    SetStatusText(text ? text : "");
}

void COrvelPdfConverterDlg::FinishListJob(FileTabState& state,
                                          const std::vector<std::pair<std::string, bool>>& tasks) {
    // This also runs when the window is closing or quitting, so the count is kept right.
    if (JobEnded())
        return;  // closing: nothing else happens
    SetStatusText(LoadResourceString(kIdReady));
    SetBusy(false);
    // The list is rebuilt from the failed inputs only. With three tasks of which two are done, one
    // input comes back and two outputs go to the completion dialog. Failed files that have become
    // unreadable are skipped again.
    ClearFileList(state);
    std::vector<std::string> failed, outputs;
    for (const auto& [path, done] : tasks)
        (done ? outputs : failed).push_back(path);
    AddToFileList(failed, state);
    // The preview follows the list the job left (the default document when it is empty)
    // now: under the completion dialog the idle steps wait.
    IdleStep(0);
    ShowConversionComplete(outputs);
}

void COrvelPdfConverterDlg::OnConvertListDone(ConvertPdfTaskList* list) {
    std::vector<std::pair<std::string, bool>> tasks;
    for (const ConvertPdfTask& t : list->tasks())
        tasks.emplace_back(t.IsDone() ? t.GetOutputPath() : t.GetInputPath(), t.IsDone());
    FinishListJob(converter_, tasks);
}

void COrvelPdfConverterDlg::OnPrintListDone(PrintPdfTaskList* list) {
    std::vector<std::pair<std::string, bool>> tasks;
    for (const PrintPdfTask& t : list->tasks())
        tasks.emplace_back(t.IsDone() ? t.GetOutputPath() : t.GetInputPath(), t.IsDone());
    FinishListJob(creator_, tasks);
}

void COrvelPdfConverterDlg::OnPdfToolsDone(PdfToolsTask* task) {
    if (JobEnded())
        return;  // closing: nothing else happens
    // The tool's pages moved the bar of the file tabs; unless a conversion runs, it goes back
    // to rest beside their "Not started." or "Ready.".
    if (!Busy())
        progress_->Reset();
    if (!task->result()) {
        std::string text = "Failed.";
        if (!task->errorText().empty())
            text += "\n\n" + task->errorText();
        AskUser(text, PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    std::vector<std::string> outputs;
    // Split returns several files, each followed by '|': "a.pdf|b.pdf|" gives a.pdf and b.pdf.
    if (task->request().tool == PdfTool::Split) {
        const std::string& list = task->outputList();
        size_t start = 0;
        for (size_t bar; (bar = list.find('|', start)) != std::string::npos; start = bar + 1)
            outputs.push_back(list.substr(start, bar - start));
    } else {
        outputs.push_back(task->request().outputPath);
    }
    ShowConversionComplete(outputs);
}

void COrvelPdfConverterDlg::reject() {
    // With no jobs running, the window closes without a question.
    if (!JobsRunning()) {
        done(QDialog::Rejected);
        return;
    }
    PromptRequest ask;
    ask.text = LoadResourceString(kIdReallyQuit);
    ask.buttons = PromptButtons::YesNo;
    ask.icon = PromptIcon::Question;
    if (AskUser(ask) != PromptAnswer::Yes)
        return;
    if (!JobsRunning()) {  // ended while the question was up
        done(QDialog::Rejected);
        return;
    }
    // The window now closes when JobEnded sees the last job end, or when quitTimer_ fires,
    // whichever comes first.
    quitRequested_ = true;
    GetStopFlag() = true;
    quitTimer_->start();
}

void COrvelPdfConverterDlg::done(int result) {
    // The quit timer and JobEnded can both reach this; only the first call goes on.
    if (closing_)
        return;
    idle_.Stop();
    HideBalloonMsg();
    // Jobs are let go before the base class ends the dialog's loop.
    LetJobsGo();
    CDialogWithBackground::done(result);
}

void COrvelPdfConverterDlg::keyPressEvent(QKeyEvent* event) {
    // The base dialog would take Enter as its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;  // Enter never closes the window
    CDialogWithBackground::keyPressEvent(event);
}

bool COrvelPdfConverterDlg::TranslateAccelerator(const QKeyEvent& key) {
    const int id = CommandForKey(key.key(), key.modifiers());
    if (id == 0)
        return false;
    OnButton(id);
    return true;
}

bool COrvelPdfConverterDlg::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf holds only within the same window, so keys in the window's own modal dialogs
    // skip the table.
    const bool mine = widget && (widget == this || isAncestorOf(widget));
    if (!mine || closing_)
        return CDialogWithBackground::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress:
            // The keyboard table comes first, whichever control has the focus; then F1, the
            // window's help.
            if (TranslateAccelerator(*static_cast<QKeyEvent*>(event)))
                return true;
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::HelpContents)) {
                ShowHelp(kHelpContextMainWindow);
                return true;
            }
            break;
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            // The window itself gets the focus: its tab's list takes it.
            if (widget == this && (!focusWidget() || focusWidget() == this))
                FocusTabList();
            break;
        case QEvent::MouseButtonRelease:
            // Clicking the output folder chooses another one.
            if (widget == Label(kConverterFolder) || widget == Label(kCreatorFolder)) {
                OnSelectOutputFolder();
                return true;
            }
            break;
        default:
            break;
    }
    return CDialogWithBackground::eventFilter(watched, event);
}

void COrvelPdfConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL drag is accepted; the drop keeps only local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void COrvelPdfConverterDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    // Remote URLs are accepted but ignored, so dropping only those adds nothing.
    event->acceptProposedAction();
    AddFiles(paths);
}

bool COrvelPdfConverterDlg::LoadSaveState(bool save) {
    // The same calls load or save, depending on save. If the key does not open, nothing is
    // exchanged.
    CRegistryHelper key(kProgramKey, save);
    if (!key.IsOpen())
        return false;
    settings_.LoadSave(save);
    key.ExchangeString("ConverterInputFolder", converter_.inputFolder);
    key.ExchangeString("ConverterOutputFolder", converter_.outputFolder);
    printSettings_.LoadSave(save, false);
    key.ExchangeString("CreatorInputFolder", creator_.inputFolder);
    key.ExchangeString("CreatorOutputFolder", creator_.outputFolder);
    key.ExchangeString("PdfToolsInputFolder", pdfToolsInputFolder_);
    key.ExchangeBool("ShowAddFilesTooltipBalloon", showAddFilesBalloon_);
    key.ExchangeBool("ShowConvertTooltipBalloon", showConvertBalloon_);
    // Before the first show, Start fills the combo and the folders itself.
    if (started_) {
        combo_->SetCurSel(settings_.outputFormat());
        ShowOutputFolders();
    }
    return true;
}

void COrvelPdfConverterDlg::ShowAbout() {
    ShowAboutBox(this);
}

void ShowAboutBox(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(Q(FormatResourceString(kIdAboutCaption, {kProductName})));
    box.setIcon(QMessageBox::Information);
    // The version is the one RunMainWindow set on the application.
    box.setText(QString::fromUtf8(kProductName) + QLatin1Char(' ') +
                QCoreApplication::applicationVersion());
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int RunMainWindow(const std::vector<std::string>& files, const std::string& version) {
    QCoreApplication::setApplicationVersion(Q(version));
    COrvelPdfConverterDlg dialog;
    // The window is not started yet, so the files are queued. LoadSaveState then runs before exec
    // shows the window, so Start sees the stored folders and format. The state is saved after the
    // window closes, and the result is 0 on every path.
    dialog.AddFiles(files);
    dialog.LoadSaveState(false);
    dialog.exec();
    dialog.LoadSaveState(true);
    return 0;
}

}  // namespace orvel::ui
