// How work on worker threads talks to the thread that owns the windows. Every object that
// works on a worker, or needs something done on the GUI thread, is a Sender bound to one
// Receiver (the main dialog, or the application in the command-line conversion mode).
#pragma once

namespace orvel {

class ConvertPdfTaskList;
class PrintPdfTaskList;
class PdfToolsTask;
class Sender;

// Codes of Sender::Notify.
inline constexpr int kNotifyStart = 0;  // start or create
inline constexpr int kNotifyEnd = 1;    // end or destroy

class Receiver {
public:
    virtual ~Receiver() = default;
    // A request from a sender, answered on the GUI thread while the sender waits.
    virtual int OnSend(int code, Sender* sender) = 0;
    // Posted: the worker does not wait for them.
    virtual void OnPageProgress(int page, int count, bool ocr) {}
    virtual void OnProgressIndeterminate() {}
    virtual void OnStatusText(const char* text) {}
    // Sent: the worker waits, so the handler may read the list or task.
    virtual void OnConvertListDone(ConvertPdfTaskList* list) {}
    virtual void OnPrintListDone(PrintPdfTaskList* list) {}
    virtual void OnPdfToolsDone(PdfToolsTask* task) {}
};

class Sender {
public:
    explicit Sender(Receiver* receiver = nullptr) : receiver_(receiver) {}
    virtual ~Sender() = default;
    Sender(const Sender&) = default;
    Sender& operator=(const Sender&) = default;

    // Hands the request to the receiver's OnSend and returns its result; 0 without a receiver.
    virtual int Notify(int code);

    Receiver* receiver() const { return receiver_; }

protected:
    Receiver* receiver_;
};

// A sender whose request the receiver carries out by calling Execute on the GUI thread:
// code 0 creates the object's GUI-thread resource, code 1 destroys it.
class ExecuteFromMainThread : public Sender {
public:
    using Sender::Sender;
    virtual int Execute(int code) = 0;
};

}  // namespace orvel
