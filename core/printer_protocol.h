// The exchange between a print task of the main program (the server) and the steps of the
// virtual printer's side (the clients: the main program's "preprocess" and "printerclient"
// runs, Helper) over three named pipes and one named event:
//
//   Preprocess      server -> client: one answer byte (1 go on, 0 stopped), then, after
//                   a 1, the output path with its NUL
//   Progress        client -> server: PrintProgressRecords until the end record
//   Printer Client  the connection itself is the message: the PDF is in place
//   stop event      the server creates it when the user stops during the rendering; the
//                   client, checking before each page, drops the job and sets it
//
// Waits never hang on a dead peer: every wait also ends when the other side closes its end
// or when the caller's stop test says so.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/system/named_pipe.h"

namespace orvel {

inline constexpr char kPreprocessPipeName[] = "\\\\.\\Pipe\\OrvelSoft PDF Printer Preprocess";
inline constexpr char kProgressPipeName[] = "\\\\.\\Pipe\\OrvelSoft PDF Printer Progress";
inline constexpr char kPrinterClientPipeName[] =
    "\\\\.\\Pipe\\OrvelSoft PDF Printer Printer Client";
inline constexpr char kHelperStopEventName[] = "Orvel PDF Creator Pro Helper Stop Signal";

// One progress message: 12 bytes, three little-endian 32-bit fields.
struct PrintProgressRecord {
    static constexpr size_t kSize = 12;
    uint32_t end = 0;      // non-zero in the end record (only its first byte is tested)
    uint32_t total = 0;    // pages of the job
    uint32_t current = 0;  // page being rendered, 1-based; 0 in the end record

    static PrintProgressRecord EndRecord() { return {1, 0, 0}; }
    std::array<uint8_t, kSize> Encode() const;
    static PrintProgressRecord Decode(const uint8_t* bytes);  // kSize bytes
    bool IsEnd() const { return (end & 0xff) != 0; }
    bool operator==(const PrintProgressRecord&) const = default;
};

// ---- server side (the print task) ----

class PrintJobServer {
public:
    using StopTest = std::function<bool()>;
    using PageReport = std::function<void(uint32_t current, uint32_t total)>;

    // Creates the Preprocess, Progress and Printer Client pipes, in this order. Throws
    // std::runtime_error when one cannot be made (for instance while another print task is
    // serving them).
    PrintJobServer();
    // Closes Printer Client, Progress and Preprocess, in this order.
    ~PrintJobServer();
    PrintJobServer(const PrintJobServer&) = delete;
    PrintJobServer& operator=(const PrintJobServer&) = delete;

    // Waits for the preprocess step and answers it: 0 when stopped() is true once it has
    // connected (false returned), else 1 and the output path (true returned). A stop while
    // no one has connected yet ends the wait (false). When giveUpWaiting is given, it alone
    // ends the wait (a printer side known to come then still hears the stop).
    bool ServePreprocess(const std::string& outputPath, const StopTest& stopped,
                         const StopTest& giveUpWaiting = {});

    // Reads progress records until the end record, reporting each page. When stopped() is
    // true after a record (or while waiting for one), runs the stop handshake and throws
    // user_cancel_error. Throws std::runtime_error when the printer side goes away without
    // its end record or sends a damaged record, or when the wait for it fails.
    void ServeProgress(const PageReport& report, const StopTest& stopped);

    // Waits for the printer side's last step (the PDF is in place). False when stopped()
    // ended the wait.
    bool WaitPrinterClient(const StopTest& stopped);

    // The longest the stop handshake waits for a printer side that neither answers nor
    // closes its end.
    static constexpr std::chrono::seconds kStopHandshakeLimit{60};

private:
    [[noreturn]] void StopHandshake();
    system::NamedPipe preprocess_, progress_, printerClient_;
};

// ---- client side (the printer's steps) ----

struct PreprocessAnswer {
    enum class Kind {
        NoListener,  // no print task is waiting: the user printed from another program
        Stop,        // the task answered 0: the user stopped the job
        GoOn,        // the task answered 1; outputPath is where the PDF goes
        Failed,      // the task went away before its answer was complete
    };
    Kind kind = Kind::NoListener;
    std::string outputPath;
};
PreprocessAnswer AskPreprocess();

// Writes progress records to a waiting print task (does nothing when none is waiting).
class ProgressSender {
public:
    ProgressSender();  // opens the Progress pipe
    bool IsConnected() const { return pipe_.IsValid(); }
    bool SendPage(uint32_t current, uint32_t total);
    // The end record, then closes the pipe.
    bool SendEnd();

private:
    system::NamedPipe pipe_;
};

// Helper's check before each page: true when the print task asked to stop; the event is
// then set (the task's handshake ends) and the caller drops the job.
bool AcknowledgeStopRequest();

// The last step of a served job: opens the Printer Client pipe and closes it again. False
// when no task was waiting.
bool NotifyPrinterClient();

}  // namespace orvel
