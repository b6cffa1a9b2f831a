// The office suite behind the Creator tab: Word-type documents saved as PDF by the suite
// itself or printed to the virtual printer, workbooks printed sheet by sheet, and the
// other office formats printed through the suite. Everything runs hidden on the print
// worker thread; every instance of the suite started here is ended again, also when a
// call fails. Failures are thrown as std::runtime_error with a text for the user.
#pragma once
#include <memory>
#include <string>

#include "core/print_queue_job.h"

namespace orvel {

// One Word-type document opened read-only by the office suite.
class WordPrinter {
public:
    // Starts the suite and opens the document; throws when either fails.
    explicit WordPrinter(const std::string& path);
    ~WordPrinter();  // closes the document without saving and ends the suite
    WordPrinter(const WordPrinter&) = delete;
    WordPrinter& operator=(const WordPrinter&) = delete;

    // Saves the document as PDF at `output`, with the printer's PDF profile applied
    // (security, document information, layout) before the PDF takes the output's place.
    // True only when `output` then begins with "%PDF"; a failed save by the suite is logged
    // and gives false (the caller then prints instead). A profile that cannot be applied
    // throws (ProfilePasswordError before the suite starts, else std::runtime_error) with
    // the reason for the user, and `output` is left as it was.
    bool TrySaveAsPdf(const std::string& output);
    // Prints the whole document to the virtual printer "OrvelSoft PDF Printer" and returns
    // the queue's job once the suite has handed it over.
    QueueJob PrintOut();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Prints every sheet of the workbook at `path` to the virtual printer in one job.
QueueJob PrintWithExcel(const std::string& path);

// Prints a document of the suite's other formats (presentations, publications, ...) to the
// virtual printer; throws std::runtime_error("Unexpected error: could not print file").
QueueJob PrintThroughOfficeSuite(const std::string& path);

}  // namespace orvel
