// Carries the notifications of worker threads to a receiver that lives on the GUI thread.
// Requests (OnSend) and the end-of-job calls are sent: the worker waits until the GUI thread
// has handled them, so the handler may use objects on the worker's stack or read the list
// the worker frees afterwards. Page progress, status texts and the unknown-length notice
// are posted: the worker goes on at once (a status text travels as a copy).
//
// When the receiver goes while a worker still runs (a stopped job that does not end), the
// bridge is detached: the worker's later calls reach nothing (a send returns 0 at once, a
// worker waiting on a send goes on), so the worker never touches the receiver again. The
// worker keeps the bridge itself alive by holding a shared pointer to it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/notify.h"
#include "core/tasks.h"

namespace orvel::ui {

class GuiThreadReceiver : public Receiver {
public:
    // Make it on the GUI thread. Until Detach, the target must stay alive; calls posted but
    // not yet handled when it is detached are dropped.
    explicit GuiThreadReceiver(Receiver* target);
    // Detaches (the last owner may be a worker thread).
    ~GuiThreadReceiver() override;

    // On the GUI thread: no call reaches the target from now on, and workers waiting on a
    // send go on (with the answer 0).
    void Detach();

    int OnSend(int code, Sender* sender) override;
    void OnPageProgress(int page, int count, bool ocr) override;
    void OnProgressIndeterminate() override;
    void OnStatusText(const char* text) override;
    void OnConvertListDone(ConvertPdfTaskList* list) override;
    void OnPrintListDone(PrintPdfTaskList* list) override;
    void OnPdfToolsDone(PdfToolsTask* task) override;

private:
    struct State;
    struct Call;
    using Handler = std::function<void(Receiver&)>;
    // Runs the handler on the GUI thread and waits for it; nothing once detached.
    void Send(const Handler& fn);
    void Post(Handler fn);

    std::shared_ptr<State> state_;  // shared with the calls queued on the GUI thread
};

// Waits on the GUI thread for a worker to end while events go on being handled (so the
// worker's sent requests are answered), then joins it. Use before the receiver goes away.
void FinishWorker(WorkerThread& worker);

}  // namespace orvel::ui
