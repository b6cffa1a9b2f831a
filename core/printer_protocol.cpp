/*
 * Implements both ends of the print-job exchange. PrintJobServer owns the three server pipes for
 * its whole life, while the printer side's free functions and ProgressSender open client ends only
 * briefly. A served job goes through ServePreprocess, then ServeProgress, then WaitPrinterClient,
 * which match the client's AskPreprocess, SendPage/SendEnd and NotifyPrinterClient. A stop seen
 * while progress is served runs StopHandshake. It waits for the event set by
 * AcknowledgeStopRequest, for an end record or for the peer to leave, and then throws
 * user_cancel_error. Progress records travel as fixed 12-byte little-endian frames, built by
 * Encode and read by Decode.
 */
#include "core/printer_protocol.h"

#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "core/tasks.h"
#include "platform/system/named_event.h"

namespace orvel {
namespace {

// Turns a failed pipe creation into std::runtime_error, naming the pipe and the system's error
// text, so the constructor throws before any job is served.
system::NamedPipe MakeServer(const char* name) {
    system::NamedPipe pipe = system::NamedPipe::CreateServer(name);
    if (!pipe.IsValid())
        throw std::runtime_error(std::string("Could not open the printer pipe \"") + name +
                                 "\": " + std::strerror(pipe.error()));
    return pipe;
}

// Writes v low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Inverse of PutLE32; the uint32_t casts keep p[3] shifted by 24 out of signed int arithmetic.
uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The field order end, total, current fixes the wire layout at byte offsets 0, 4 and 8; the end
// record {1,0,0} encodes as 01 followed by eleven zero bytes.
std::array<uint8_t, PrintProgressRecord::kSize> PrintProgressRecord::Encode() const {
    std::array<uint8_t, kSize> b{};
    PutLE32(b.data(), end);
    PutLE32(b.data() + 4, total);
    PutLE32(b.data() + 8, current);
    return b;
}

PrintProgressRecord PrintProgressRecord::Decode(const uint8_t* bytes) {
    return {GetLE32(bytes), GetLE32(bytes + 4), GetLE32(bytes + 8)};
}

// ---- server ----

PrintJobServer::PrintJobServer()
    : preprocess_(MakeServer(kPreprocessPipeName)),
      progress_(MakeServer(kProgressPipeName)),
      printerClient_(MakeServer(kPrinterClientPipeName)) {}

PrintJobServer::~PrintJobServer() {
    printerClient_.Close();
    progress_.Close();
    preprocess_.Close();
}

bool PrintJobServer::ServePreprocess(const std::string& outputPath, const StopTest& stopped,
                                     const StopTest& giveUpWaiting) {
    // When giveUpWaiting is given, stopped() no longer ends the wait, so a printer side known to
    // come still connects and is then told 0 below.
    if (!preprocess_.Connect(giveUpWaiting ? giveUpWaiting : stopped)) {
        LogMessage("print task: stopped before the printer side connected");
        return false;
    }
    // A stop seen after the connection is answered with a single 0 byte and no path, which
    // AskPreprocess turns into Kind::Stop.
    if (stopped && stopped()) {
        uint8_t no = 0;
        preprocess_.Write(&no, 1);
        preprocess_.Disconnect();
        return false;
    }
    uint8_t yes = 1;
    preprocess_.Write(&yes, 1);
    preprocess_.WriteString(outputPath);
    preprocess_.Disconnect();
    return true;
}

void PrintJobServer::ServeProgress(const PageReport& report, const StopTest& stopped) {
    if (!progress_.Connect(stopped)) {
        // Only a stop is the user's: any other failure ends this job alone.
        if (stopped && stopped())
            StopHandshake();
        const std::string why = std::strerror(progress_.error());
        LogMessage("print task: waiting for the printer's progress failed: %s", why.c_str());
        throw std::runtime_error("The connection with the virtual printer failed (" + why +
                                 "): no PDF was made.");
    }
    for (;;) {
        // Polls in kPollStep slices so that a stop is noticed even while the printer is between
        // pages.
        auto wait = progress_.WaitReadable(system::NamedPipe::kPollStep);
        if (wait == system::NamedPipe::WaitResult::TimedOut) {
            if (stopped && stopped())
                StopHandshake();
            continue;
        }
        // One byte larger than a record, so a read of more than kSize bytes is seen and rejected
        // as damaged instead of being cut at 12.
        uint8_t buffer[PrintProgressRecord::kSize + 1];
        int got = progress_.Read(buffer, sizeof buffer);
        if (got <= 0)
            throw std::runtime_error(
                "The printer stopped before the job was finished: no PDF was made.");
        if (got != static_cast<int>(PrintProgressRecord::kSize))
            throw std::runtime_error("The printer sent a damaged progress message.");
        PrintProgressRecord record = PrintProgressRecord::Decode(buffer);
        if (record.IsEnd())
            return;
        // report may be empty; the stop test runs after the report, so the page just announced is
        // still shown.
        if (report)
            report(record.current, record.total);
        if (stopped && stopped())
            StopHandshake();
    }
}

void PrintJobServer::StopHandshake() {
    // Create may fail; the loop then watches the pipe alone and sleeps kPollStep per round.
    std::optional<system::NamedEvent> event = system::NamedEvent::Create(kHelperStopEventName);
    if (!event)
        LogMessage("print task: the stop event could not be created");
    // The printer side sets the event before its next page. It may also finish its last
    // page first (the end record comes instead) or go away: either ends the wait too.
    const auto limit = std::chrono::steady_clock::now() + kStopHandshakeLimit;
    while (std::chrono::steady_clock::now() < limit) {
        if (event && event->Wait(system::NamedPipe::kPollStep))
            break;
        if (!progress_.IsConnected())
            break;
        // A zero timeout only looks for data already waiting, so the event wait above paces the
        // loop.
        if (progress_.WaitReadable(std::chrono::milliseconds(0)) ==
            system::NamedPipe::WaitResult::Readable) {
            uint8_t buffer[PrintProgressRecord::kSize + 1];
            int got = progress_.Read(buffer, sizeof buffer);
            // A closed pipe or an end record ends the wait; a page record read here is dropped and
            // the wait goes on.
            if (got <= 0 || (got == static_cast<int>(PrintProgressRecord::kSize) && buffer[0] != 0))
                break;
        } else if (!event) {
            std::this_thread::sleep_for(system::NamedPipe::kPollStep);
        }
    }
    // Reached whether the client acknowledged, finished, left or let kStopHandshakeLimit pass, so
    // every case reports the stop the same way.
    throw user_cancel_error();
}

bool PrintJobServer::WaitPrinterClient(const StopTest& stopped) {
    return printerClient_.Connect(stopped);
}

// ---- client ----

PreprocessAnswer AskPreprocess() {
    PreprocessAnswer answer;
    system::NamedPipe pipe = system::NamedPipe::OpenClient(kPreprocessPipeName);
    // No server end to open means no print task is waiting; answer keeps its default NoListener.
    if (!pipe.IsValid())
        return answer;  // NoListener
    uint8_t byte = 0;
    if (pipe.Read(&byte, 1) != 1) {
        answer.kind = PreprocessAnswer::Kind::Failed;
        return answer;
    }
    if (byte == 0) {
        answer.kind = PreprocessAnswer::Kind::Stop;
        return answer;
    }
    // Read only after a 1 byte; a missing or empty path counts as Failed, so GoOn always carries a
    // non-empty path.
    std::optional<std::string> path = pipe.ReadString();
    if (!path || path->empty()) {
        answer.kind = PreprocessAnswer::Kind::Failed;
        return answer;
    }
    answer.kind = PreprocessAnswer::Kind::GoOn;
    answer.outputPath = std::move(*path);
    return answer;
}

ProgressSender::ProgressSender() : pipe_(system::NamedPipe::OpenClient(kProgressPipeName)) {}

bool ProgressSender::SendPage(uint32_t current, uint32_t total) {
    if (!pipe_.IsValid())
        return false;
    // Fields go in record order: end 0, then total, then current.
    auto bytes = PrintProgressRecord{0, total, current}.Encode();
    return pipe_.Write(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

bool ProgressSender::SendEnd() {
    if (!pipe_.IsValid())
        return false;
    auto bytes = PrintProgressRecord::EndRecord().Encode();
    bool ok = pipe_.Write(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
    // Closed even when the write failed, so the server's next read sees the pipe end.
    pipe_.Close();
    return ok;
}

bool AcknowledgeStopRequest() {
    std::optional<system::NamedEvent> event = system::NamedEvent::Open(kHelperStopEventName);
    if (!event)
        return false;
    // Setting the event is what lets the server's StopHandshake stop waiting before its limit.
    event->Set();
    return true;
}

bool NotifyPrinterClient() {
    system::NamedPipe pipe = system::NamedPipe::OpenClient(kPrinterClientPipeName);
    // Opening the client end is the whole message; nothing is written.
    return pipe.IsValid();
}

}  // namespace orvel
