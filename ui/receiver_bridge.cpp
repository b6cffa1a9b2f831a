#include "ui/receiver_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::ui {

// One sent call: the worker waits until it is answered or the bridge is detached.
struct GuiThreadReceiver::Call {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool running = false;  // its handler runs on the GUI thread (guarded by State::mutex)

    void Finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        answered.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return done; });
    }
};

struct GuiThreadReceiver::State {
    std::atomic<Receiver*> target = nullptr;  // used on the GUI thread, cleared by detaching
    std::mutex mutex;                         // guards the rest
    QObject* context = nullptr;               // lives on the GUI thread; null once detached
    std::vector<std::shared_ptr<Call>> waiting;

    // On the GUI thread, before a call's handler: false when the bridge was detached.
    bool Start(const std::shared_ptr<Call>& call) {
        std::lock_guard lock(mutex);
        call->running = context != nullptr;
        return call->running;
    }
    void Forget(const std::shared_ptr<Call>& call) {
        std::lock_guard lock(mutex);
        std::erase(waiting, call);
    }
};

GuiThreadReceiver::GuiThreadReceiver(Receiver* target) : state_(std::make_shared<State>()) {
    state_->target = target;
    state_->context = new QObject;
}

GuiThreadReceiver::~GuiThreadReceiver() {
    Detach();
}

void GuiThreadReceiver::Detach() {
    QObject* context = nullptr;
    std::vector<std::shared_ptr<Call>> waiting;
    {
        std::lock_guard lock(state_->mutex);
        context = std::exchange(state_->context, nullptr);
        // A handler that runs now (this is called from inside it, say through a nested
        // event loop) still uses the worker's stack: that worker goes on when it returns.
        for (const auto& call : state_->waiting)
            if (!call->running)
                waiting.push_back(call);
        state_->waiting.clear();
    }
    if (!context)
        return;
    state_->target = nullptr;
    // Calls already queued for the context find no target; it goes once they are handled
    // (deleteLater also serves when this runs inside one of them, or off the GUI thread).
    context->deleteLater();
    for (const auto& call : waiting)
        call->Finish();
}

void GuiThreadReceiver::Send(const Handler& fn) {
    auto call = std::make_shared<Call>();
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->context)
            return;
        if (!QCoreApplication::instance() ||
            QThread::currentThread() == state_->context->thread()) {
            lock.unlock();
            if (Receiver* target = state_->target)
                fn(*target);
            return;
        }
        state_->waiting.push_back(call);
        // The handler refers to the worker's stack: it runs only while this thread waits
        // (detaching clears the target before it lets a waiting worker go on).
        QMetaObject::invokeMethod(
            state_->context,
            [state = state_, call, &fn] {
                if (state->Start(call))
                    if (Receiver* target = state->target)
                        fn(*target);
                state->Forget(call);
                call->Finish();
            },
            Qt::QueuedConnection);
    }
    call->Wait();
}

void GuiThreadReceiver::Post(Handler fn) {
    std::lock_guard lock(state_->mutex);
    if (!state_->context)
        return;
    if (!QCoreApplication::instance()) {
        if (Receiver* target = state_->target)
            fn(*target);
        return;
    }
    QMetaObject::invokeMethod(
        state_->context,
        [state = state_, fn = std::move(fn)] {
            if (Receiver* target = state->target)
                fn(*target);
        },
        Qt::QueuedConnection);
}

int GuiThreadReceiver::OnSend(int code, Sender* sender) {
    int result = 0;
    Send([&](Receiver& t) { result = t.OnSend(code, sender); });
    return result;
}

void GuiThreadReceiver::OnPageProgress(int page, int count, bool ocr) {
    Post([page, count, ocr](Receiver& t) { t.OnPageProgress(page, count, ocr); });
}

void GuiThreadReceiver::OnProgressIndeterminate() {
    Post([](Receiver& t) { t.OnProgressIndeterminate(); });
}

void GuiThreadReceiver::OnStatusText(const char* text) {
    Post([copy = std::string(text ? text : "")](Receiver& t) { t.OnStatusText(copy.c_str()); });
}

void GuiThreadReceiver::OnConvertListDone(ConvertPdfTaskList* list) {
    Send([&](Receiver& t) { t.OnConvertListDone(list); });
}

void GuiThreadReceiver::OnPrintListDone(PrintPdfTaskList* list) {
    Send([&](Receiver& t) { t.OnPrintListDone(list); });
}

void GuiThreadReceiver::OnPdfToolsDone(PdfToolsTask* task) {
    Send([&](Receiver& t) { t.OnPdfToolsDone(task); });
}

void FinishWorker(WorkerThread& worker) {
    if (QCoreApplication::instance() && worker.Joinable() && !worker.Finished()) {
        QEventLoop loop;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (worker.Finished())
                loop.quit();
        });
        timer.start(10);
        if (!worker.Finished())
            loop.exec();
    }
    worker.Join();
}

}  // namespace orvel::ui
