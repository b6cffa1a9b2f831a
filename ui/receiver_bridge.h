// Carries the notifications of worker threads to a receiver that lives on the GUI thread.
// Requests (OnSend) and the end-of-job calls are sent: the worker waits until the GUI thread
// has handled them, so the handler may use objects on the worker's stack or read the list
// the worker frees afterwards. Page progress, status texts and the unknown-length notice
// are posted: the worker goes on at once (a status text travels as a copy).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/notify.h"
#include "core/tasks.h"

namespace orvel::ui {

class GuiThreadReceiver : public Receiver {
public:
    // Make it on the GUI thread. The target must outlive it; calls posted but not yet
    // handled when it is destroyed are dropped.
    explicit GuiThreadReceiver(Receiver* target);
    ~GuiThreadReceiver() override;

    int OnSend(int code, Sender* sender) override;
    void OnPageProgress(int page, int count, bool ocr) override;
    void OnProgressIndeterminate() override;
    void OnStatusText(const char* text) override;
    void OnConvertListDone(ConvertPdfTaskList* list) override;
    void OnPrintListDone(PrintPdfTaskList* list) override;
    void OnPdfToolsDone(PdfToolsTask* task) override;

private:
    void Send(const std::function<void()>& fn);
    void Post(std::function<void()> fn);

    Receiver* target_;
    std::unique_ptr<QObject> context_;  // lives on the GUI thread
};

// Waits on the GUI thread for a worker to end while events go on being handled (so the
// worker's sent requests are answered), then joins it. Use before the receiver goes away.
void FinishWorker(WorkerThread& worker);

}  // namespace orvel::ui
