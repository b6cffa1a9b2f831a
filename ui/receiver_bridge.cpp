#include "ui/receiver_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <string>

namespace orvel::ui {

GuiThreadReceiver::GuiThreadReceiver(Receiver* target)
    : target_(target), context_(std::make_unique<QObject>()) {}

GuiThreadReceiver::~GuiThreadReceiver() = default;

void GuiThreadReceiver::Send(const std::function<void()>& fn) {
    if (!QCoreApplication::instance() || QThread::currentThread() == context_->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), fn, Qt::BlockingQueuedConnection);
}

void GuiThreadReceiver::Post(std::function<void()> fn) {
    if (!QCoreApplication::instance()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

int GuiThreadReceiver::OnSend(int code, Sender* sender) {
    int result = 0;
    Send([&] { result = target_->OnSend(code, sender); });
    return result;
}

void GuiThreadReceiver::OnPageProgress(int page, int count, bool ocr) {
    Post([t = target_, page, count, ocr] { t->OnPageProgress(page, count, ocr); });
}

void GuiThreadReceiver::OnProgressIndeterminate() {
    Post([t = target_] { t->OnProgressIndeterminate(); });
}

void GuiThreadReceiver::OnStatusText(const char* text) {
    Post([t = target_, copy = std::string(text ? text : "")] { t->OnStatusText(copy.c_str()); });
}

void GuiThreadReceiver::OnConvertListDone(ConvertPdfTaskList* list) {
    Send([&] { target_->OnConvertListDone(list); });
}

void GuiThreadReceiver::OnPrintListDone(PrintPdfTaskList* list) {
    Send([&] { target_->OnPrintListDone(list); });
}

void GuiThreadReceiver::OnPdfToolsDone(PdfToolsTask* task) {
    Send([&] { target_->OnPdfToolsDone(task); });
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
