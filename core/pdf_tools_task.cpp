/*
 * Runs one PDF tools request on a worker thread. Run resets its outputs, makes sure a PDF library
 * instance exists for the whole job, and hands off to RunOperation. RunOperation either merges
 * files directly or opens the input document and calls one PdfPageOperations method chosen by the
 * tool. Password prompts go through Authorizer, which asks the receiver's user up to three times
 * per document, and page progress goes to the receiver while the stop flag comes back to the
 * operation. Run reports to OnPdfToolsDone last, and StartPdfToolsWorker keeps the task alive
 * until then and destroys it on the worker.
 */
#include "core/pdf_tools_task.h"

#include <optional>

#include "core/log.h"
#include "core/password.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Wrong passwords asked for before the open gives up.
constexpr int kMaxPasswordTries = 3;

using PasswordAsk = bool (*)(std::string& answer, const std::string& path, Receiver* receiver);

// Opens documents by asking the receiver's user for passwords.
pdf::Document::AuthorizeCallback Authorizer(Receiver* receiver, std::string path, PasswordAsk ask) {
    // The lambda keeps its own copy of the path, so the callback stays valid after Authorizer
    // returns.
    return [receiver, path = std::move(path), ask](pdf::Document& doc) {
        // With no receiver there is nobody to ask, so a locked document stays locked.
        if (receiver == nullptr)
            return false;
        // Only wrong answers use up tries: with kMaxPasswordTries at 3, a fourth answer is never
        // asked for and the open fails.
        for (int attempt = 0; attempt < kMaxPasswordTries; ++attempt) {
            std::string answer;
            // ask returning false means the user declined, which ends the loop at once whatever
            // tries are left.
            if (!ask(answer, path, receiver))
                return false;
            if (doc.requestOpenPermission(answer))
                return true;
        }
        return false;
    };
}

// Copies the parsed ranges out of the list so the caller gets a plain vector it owns.
std::vector<PageRange> Parsed(const std::string& text) {
    PageRangeList list;
    list.Parse(text);  // an invalid text selects no page
    return {list.ranges().begin(), list.ranges().end()};
}

}  // namespace

PdfToolsTask::PdfToolsTask(Receiver* receiver, PdfToolsRequest request)
    : Sender(receiver), request_(std::move(request)) {}

void PdfToolsTask::Run() {
    // Clearing all three outputs first keeps a rerun from reporting the previous run's split list
    // or error.
    result_ = false;
    outputList_.clear();
    error_.clear();
    try {
        // An instance is made only when none is current, and it is destroyed at the end of the try
        // block, before the receiver is told.
        std::optional<pdf::Instance> instance;
        if (pdf::Instance::Current() == nullptr)
            instance.emplace();
        result_ = RunOperation();
    } catch (const user_cancel_error&) {
        error_ = "Stopped.";
    } catch (const std::exception& e) {
        error_ = e.what();
    } catch (...) {
        error_ = "Unknown error.";
    }
    // A success clears any text an operation wrote along the way; a failure is logged with
    // whatever text was gathered, which may be empty.
    if (result_)
        error_.clear();
    else
        LogMessage("[pdf tools] failed: %s", error_.c_str());
    // The receiver is told last, after every field is final, so its handler can read result,
    // outputList and errorText.
    if (receiver_)
        receiver_->OnPdfToolsDone(this);
}

bool PdfToolsTask::RunOperation() {
    const PdfToolsRequest& r = request_;
    Receiver* receiver = receiver_;
    // Returning false once the stop flag is set tells the operation to stop early.
    PdfToolsProgress progress = [receiver](int done, int total) {
        if (receiver)
            receiver->OnPageProgress(done, total, false);
        return !GetStopFlag().load();
    };

    // Merge is handled before any document is opened because it has no single input document.
    if (r.tool == PdfTool::Merge) {
        std::vector<MergeInput> inputs;
        for (const auto& [path, ranges] : r.mergeInputs)
            inputs.push_back(MergeInput{path, Parsed(ranges)});
        // Each input asks for its own password under its own name.
        pdf::Document::AuthorizeCallback authorize;
        if (receiver) {
            // A fresh Authorizer is made inside the callback so each prompt names the document
            // actually being opened.
            authorize = [receiver](pdf::Document& doc) {
                return Authorizer(receiver, doc.name(), PasswordCallback)(doc);
            };
        }
        return PdfPageOperations::MergeFiles(r.outputPath, inputs, error_, progress, authorize);
    }

    // The Passwords tool asks for the document's existing password through OldPasswordCallback;
    // every other tool uses PasswordCallback.
    PasswordAsk ask = r.tool == PdfTool::Passwords ? OldPasswordCallback : PasswordCallback;
    std::unique_ptr<pdf::Document> doc;
    try {
        doc = pdf::Document::Open(r.inputPath, Authorizer(receiver, r.inputPath, ask));
    } catch (const pdf::Error& e) {
        error_ = "Cannot open " + r.inputPath + ": " + e.text();
        return false;
    }
    pdf::Document::AuthorizeCallback insertAuthorize;
    // Only Insert opens a second document, so only it gets an authorizer for insertFromPath; the
    // other tools pass an empty callback.
    if (r.tool == PdfTool::Insert)
        insertAuthorize = Authorizer(receiver, r.insertFromPath, PasswordCallback);
    PdfPageOperations ops(*doc, r.inputPath, progress, insertAuthorize);

    bool ok = false;
    switch (r.tool) {
        case PdfTool::Delete:
            ok = ops.DeletePages(r.outputPath, Parsed(r.rangeText));
            break;
        case PdfTool::Extract: {
            std::vector<PageRange> ranges = r.useRangeText
                                                ? Parsed(r.rangeText)
                                                : std::vector<PageRange>{{r.fromPage, r.toPage}};
            ok = ops.ExtractPages(r.outputPath, ranges);
            break;
        }
        case PdfTool::Insert: {
            std::vector<PageRange> ranges = r.allPages
                                                ? std::vector<PageRange>{{1, INT32_MAX}}
                                                : std::vector<PageRange>{{r.fromPage, r.toPage}};
            // The position is the number of pages to insert after: 0 puts the new pages first and
            // pageCount puts them after the last page (10 for a 10-page document);
            // kInsertAfterPage and any other value use afterPage.
            int position = r.position == kInsertAtBeginning ? 0
                           : r.position == kInsertAtEnd     ? doc->pageCount()
                                                            : r.afterPage;
            ok = ops.InsertPages(r.outputPath, r.insertFromPath, ranges, position);
            break;
        }
        case PdfTool::Split: {
            // sameFolder writes the pieces beside the input, so /home/me/report.pdf gives the
            // folder /home/me.
            fs::path folder =
                r.sameFolder ? fs::path(r.inputPath).parent_path() : fs::path(r.folder);
            // An unknown mode writes its own error so the lastError fallback below does not
            // replace it.
            if (r.splitMode == kSplitRanges)
                ok = ops.SplitToSinglePages(folder, Parsed(r.rangeText), outputList_);
            else if (r.splitMode == kSplitEveryN)
                ok = ops.SplitEveryNPages(folder, r.pagesPerFile, outputList_);
            else if (r.splitMode == kSplitOdd)
                ok = ops.SplitOddPages(folder, outputList_);
            else if (r.splitMode == kSplitEven)
                ok = ops.SplitEvenPages(folder, outputList_);
            else
                error_ = "Unknown split mode.";
            break;
        }
        case PdfTool::Passwords:
            ok = ops.SetSecurity(r.outputPath, r.useOpenPassword ? r.openPassword : std::string(),
                                 r.usePermissionsPassword ? r.permissionsPassword : std::string(),
                                 r.encryptionLevel, r.allowed);
            break;
        // Merge has already returned above; this case only keeps the switch covering every tool.
        case PdfTool::Merge:
            break;
    }
    // The operation's own error is used only when no earlier step has written one.
    if (!ok && error_.empty())
        error_ = ops.lastError();
    return ok;
}

WorkerThread StartPdfToolsWorker(std::unique_ptr<PdfToolsTask> task) {
    // The task sits in a shared holder so the copyable lambda can own it; the reset after Run
    // destroys the task on the worker, once the receiver has handled OnPdfToolsDone.
    auto holder = std::make_shared<std::unique_ptr<PdfToolsTask>>(std::move(task));
    return WorkerThread([holder] {
        if (*holder)
            (*holder)->Run();
        holder->reset();
    });
}

}  // namespace orvel
