// One PDF tools job (extract, delete, insert, split, merge, passwords) run on a worker
// thread: opens the chosen PDF, runs the page operation with the user's values and reports
// the end to its receiver with OnPdfToolsDone, which is sent: the worker waits until the
// receiver has handled it, so the handler may read the task.
//
//   PdfToolsRequest request;
//   request.tool = PdfTool::Extract;
//   request.inputPath = "/home/me/report.pdf";
//   request.rangeText = "2-3";
//   request.outputPath = "/home/me/part.pdf";
//   WorkerThread worker = StartPdfToolsWorker(std::make_unique<PdfToolsTask>(receiver, request));
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/notify.h"
#include "core/pdf_page_operations.h"
#include "core/tasks.h"

namespace orvel {

enum class PdfTool { Delete, Extract, Insert, Split, Merge, Passwords };

// Split modes.
inline constexpr int kSplitRanges = 0;
inline constexpr int kSplitEveryN = 1;
inline constexpr int kSplitOdd = 2;
inline constexpr int kSplitEven = 3;

// Insert positions.
inline constexpr int kInsertAtBeginning = 0;
inline constexpr int kInsertAtEnd = 1;
inline constexpr int kInsertAfterPage = 2;

// The values the user entered in one of the tools' dialogs.
struct PdfToolsRequest {
    PdfTool tool = PdfTool::Extract;
    std::string inputPath;  // the document worked on (Insert: the one inserted into)
    std::string outputPath;
    // Delete, Extract, Split (mode 0): the page range text. Extract uses the from/to pages
    // instead when useRangeText is clear.
    std::string rangeText;
    bool useRangeText = true;
    int fromPage = 1;
    int toPage = 1;
    // Insert: the PDF whose pages are inserted; all its pages, or fromPage..toPage.
    std::string insertFromPath;
    bool allPages = true;
    int position = kInsertAtBeginning;
    int afterPage = 0;
    // Split: the input's own folder, or `folder`.
    bool sameFolder = true;
    std::string folder;
    int splitMode = kSplitRanges;
    int pagesPerFile = 1;
    // Merge: each input's path and page range text.
    std::vector<std::pair<std::string, std::string>> mergeInputs;
    // Passwords.
    bool useOpenPassword = false;
    std::string openPassword;
    bool usePermissionsPassword = false;
    std::string permissionsPassword;
    int encryptionLevel = kEncryptionAes128;
    PdfToolsPermissions allowed;
};

class PdfToolsTask : public Sender {
public:
    PdfToolsTask(Receiver* receiver, PdfToolsRequest request);

    // The worker-side body: the result flag, the split's output list and the error text are
    // set, then the receiver's OnPdfToolsDone is called on this thread. Never throws.
    void Run();

    bool result() const { return result_; }
    // The split's written paths, each followed by "|".
    const std::string& outputList() const { return outputList_; }
    // Why the operation failed (empty after success).
    const std::string& errorText() const { return error_; }
    const PdfToolsRequest& request() const { return request_; }

private:
    bool RunOperation();

    PdfToolsRequest request_;
    bool result_ = false;
    std::string outputList_;
    std::string error_;
};

// Starts a worker that runs the task and deletes it afterwards.
WorkerThread StartPdfToolsWorker(std::unique_ptr<PdfToolsTask> task);

}  // namespace orvel
