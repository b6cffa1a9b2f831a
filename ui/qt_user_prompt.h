// The user interface's answer to the core's questions: Qt message boxes and the option
// pages, shown on the GUI thread whichever thread asks (a worker waits for the answer).
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/user_prompt.h"
#include "ui/print_progress_window.h"

namespace orvel::ui {

class QtUserPrompt : public UserPrompt {
public:
    // owner: the window that message boxes belong to (may be null or go away).
    explicit QtUserPrompt(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    PromptAnswer Ask(const PromptRequest& request) override;
    bool EditOptionsPage(int format, ConvertPdfSettings& settings) override;
    // The "Save To PDF" dialog (CCreatorSaveAsDlg), brought to the front: the job comes
    // from another program.
    std::optional<std::string> SaveToPdf(const std::string& defaultPath,
                                         PrintPdfSettings& settings) override;
    // CSuccessDlg with the files and the message for their count.
    void ShowConversionComplete(const std::vector<std::string>& files, bool bringToFront) override;
    // CPrintProgressWindow. On the GUI thread the window is updated and drawn at once (the
    // caller is the thread that makes the PDF); from other threads the update is posted.
    void ShowPrintProgress(int total, int current) override;
    void EndPrintProgress() override;
    // The window while it is shown (tests).
    CPrintProgressWindow* progressWindow() const { return progress_; }

private:
    QPointer<QWidget> owner_;
    QPointer<CPrintProgressWindow> progress_;
};

// Runs fn on the GUI thread and waits for it (in place when already there).
void RunOnGuiThread(const std::function<void()>& fn);

// Lets the log's system information ask Qt about the screens.
void InstallDisplayInfoSource();

}  // namespace orvel::ui
