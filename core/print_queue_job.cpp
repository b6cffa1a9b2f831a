/*
 * Watches a job that was handed to the print service's queue. ParseQueueJobId takes the job id
 * from what lp printed. AskQueueJobStatus fetches the job's state and the printer's last message
 * over IPP, and never prompts for a password. QueueJobWatch copies the process-wide limits when it
 * is built. Each ThrowIfLost call then checks the arrival deadline, asks the service at most once
 * per askEvery, keeps the first ended state it sees, and throws through Lost once a cancelled or
 * aborted job has stayed ended for the grace period. PrinterSideCame turns the arrival check off.
 */
#include "core/print_queue_job.h"

#include <cups/cups.h>

#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"

namespace orvel {
namespace {

using Clock = std::chrono::steady_clock;

// Guards the shared limits. Each watch copies them in its constructor, so SetLimits reaches only
// the watches made after it.
std::mutex limitsMutex;
QueueJobWatch::Limits limits;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The print task runs without a terminal: a service that wants a password is not asked.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    // A null password makes a request that needs authentication fail instead of waiting for input.
    return nullptr;
}

// "5 minutes", "1 second", "300 ms".
std::string DurationText(std::chrono::milliseconds d) {
    const auto plural = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // For example, 300000 ms gives "5 minutes", 5000 gives "5 seconds" and 1500 gives "1500 ms";
    // zero gives "0 minutes".
    if (d.count() % 60000 == 0)
        return plural(d.count() / 60000, "minute");
    if (d.count() % 1000 == 0)
        return plural(d.count() / 1000, "second");
    return std::to_string(d.count()) + " ms";
}

}  // namespace

std::optional<int> ParseQueueJobId(std::string_view lpOutput) {
    // The greedy \S+ ends at the last hyphen before the digits, so "request id is Printer-12 (1
    // file(s))" gives 12. At most nine digits keep stoi from overflowing; ten or more digits find
    // no match.
    static const std::regex kRequest(R"(request id is \S+-(\d{1,9})\b)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(lpOutput.begin(), lpOutput.end(), m, kRequest))
        return std::nullopt;
    const int id = std::stoi(m[1].str());
    // Zero is not a job id, so it gives nullopt like a missing one.
    return id > 0 ? std::optional<int>(id) : std::nullopt;
}

std::optional<QueueJobStatus> AskQueueJobStatus(int id) {
    if (id <= 0)
        return std::nullopt;
    // The password callback belongs to this thread's print service connection only.
    cupsSetPasswordCB2(NoPassword, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const kWanted[] = {"job-state", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kWanted)), nullptr, kWanted);
    // cupsDoRequest frees the request, so only the response is owned here.
    IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // Every status up to successful-ok-conflicting-attributes counts as an answer; anything above
    // it is treated as not knowing the job.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return std::nullopt;
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (!state)
        return std::nullopt;
    QueueJobStatus status;
    // The raw IPP enum value is cast as it is; values 3 to 9 line up with QueueJobState.
    status.state = static_cast<QueueJobState>(ippGetInteger(state, 0));
    if (ipp_attribute_t* message =
            ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT)) {
        if (const char* text = ippGetString(message, 0, nullptr))
            status.message = text;
    }
    return status;
}

void QueueJobWatch::SetLimits(const Limits& l) {
    std::lock_guard lock(limitsMutex);
    limits = l;
}

QueueJobWatch::Limits QueueJobWatch::GetLimits() {
    std::lock_guard lock(limitsMutex);
    return limits;
}

QueueJobWatch::QueueJobWatch(QueueJob job, std::string document, std::string output)
    : job_(job), document_(std::move(document)), output_(std::move(output)), limits_(GetLimits()) {}

void QueueJobWatch::ThrowIfLost() {
    const auto now = Clock::now();
    // Arrival is measured from the submission and does not depend on the queue state;
    // PrinterSideCame is the only thing that stops this check.
    if (!arrived_ && now - job_.submitted >= limits_.arrival)
        Lost("did not reach the virtual printer within " + DurationText(limits_.arrival) +
             " (is the printer agent \"orvel-printer-agent\" running?)");
    // With id 0 the service is never asked, so only the arrival limit applies. nextAsk_ starts at
    // the clock's epoch, so the first call asks at once. Once ended_ is set, asking stops.
    if (!ended_ && job_.id > 0 && now >= nextAsk_) {
        nextAsk_ = now + limits_.askEvery;
        std::optional<QueueJobStatus> status = AskQueueJobStatus(job_.id);
        if (status && status->Ended()) {
            ended_ = std::move(status);
            endSeen_ = now;
            LogMessage("[print task] print job %d ended in the queue (state %d): %s", job_.id,
                       int(ended_->state), ended_->message.c_str());
        }
    }
    // A completed job went to the user's printer agent, which serves it on its own after the
    // queue has let it go: only the arrival limit counts then.
    if (!ended_ || ended_->state == QueueJobState::kCompleted || now - endSeen_ < limits_.grace)
        return;
    std::string what = ended_->state == QueueJobState::kCanceled ? "was cancelled" : "was aborted";
    what += " by the print service";
    if (!ended_->message.empty())
        what += ": " + ended_->message;
    Lost(what);
}

void QueueJobWatch::Lost(std::string what) const {
    // Without an id, the job is named only as "print job".
    const std::string job = job_.id > 0 ? "print job " + std::to_string(job_.id) : "print job";
    LogMessage("[print task] %s of %s %s", job.c_str(), document_.c_str(), what.c_str());
    // Lost is never called with an empty reason, so back() has a character to read. The period
    // ends the reason's sentence before the output path's sentence.
    if (what.back() != '.')
        what += '.';
    // The log line keeps the full document path, while the user's message shows only its file
    // name.
    throw std::runtime_error("The " + job + " of " + std::string(FindFileName(document_)) + " " +
                             what + " " + output_ + " was not made.");
}

}  // namespace orvel
