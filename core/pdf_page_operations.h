// The page operations of the PDF tools: extract, delete, insert, split, merge and set
// passwords. Each builds a new document from page copies of the open source, saves it
// under a new name and leaves the source as it was. Saves are atomic: a failed operation
// leaves no half-written output (files a split wrote before it failed stay, and stay
// listed).
//
//   PdfPageOperations ops(*doc, "/home/me/report.pdf");
//   PageRangeList ranges;
//   ranges.Parse("2-3");
//   if (!ops.ExtractPages("/home/me/part.pdf", ranges.ranges()))
//       Log(ops.lastError());
//
// Ranges are 1-based and inclusive (PageRangeList): a first page below 1 counts as 1, a
// last page beyond the document is cut to its page count, a range that then ends before
// it starts selects nothing. Operations return true when the output was saved; on false,
// lastError() says why. Runs on the thread that owns the PDF layer's Instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/page_range_list.h"
#include "platform/pdf/document.h"

namespace orvel {

// Asked after each step with the steps done and the total; false stops the operation.
using PdfToolsProgress = std::function<bool(int done, int total)>;

// One byte per page, 1 for a page the ranges select. Empty for a page count below 1.
std::vector<std::uint8_t> BuildPageMask(int pageCount, std::span<const PageRange> ranges);

// One input of a merge: a PDF file and the ranges of its pages to take.
struct MergeInput {
    std::string path;
    std::vector<PageRange> ranges;
};

// The user's choices of SetSecurity: what readers without the owner password may do.
struct PdfToolsPermissions {
    bool print = true;
    bool modify = true;
    bool copy = true;
    bool comment = true;
    bool fillAndSign = true;
    bool assemble = true;
};

// Encryption levels of SetSecurity.
inline constexpr int kEncryptionNone = 0;
inline constexpr int kEncryptionRc4_40 = 1;
inline constexpr int kEncryptionRc4_128 = 2;
inline constexpr int kEncryptionAes128 = 3;

class PdfPageOperations {
public:
    // `source` stays owned by the caller and must outlive the operations; `sourcePath` names
    // the split outputs. `authorize` opens further inputs (insert, merge) that need a
    // password; `progress` may be empty.
    PdfPageOperations(const pdf::Document& source, std::filesystem::path sourcePath,
                      PdfToolsProgress progress = {},
                      pdf::Document::AuthorizeCallback authorize = {});

    // A document of the selected pages (ExtractPages) or of the others (DeletePages).
    bool ExtractPages(const std::filesystem::path& output, std::span<const PageRange> ranges);
    bool DeletePages(const std::filesystem::path& output, std::span<const PageRange> ranges);

    // One file per selected page, "<folder>/<name>_page[<n>].pdf" (name: the source's file
    // name without its extension). Every written path followed by "|" is appended to
    // `written`. Selecting no page writes nothing and succeeds.
    bool SplitToSinglePages(const std::filesystem::path& folder, std::span<const PageRange> ranges,
                            std::string& written);
    bool SplitOddPages(const std::filesystem::path& folder, std::string& written);
    bool SplitEvenPages(const std::filesystem::path& folder, std::string& written);
    // One file per group of n pages (the last may be shorter),
    // "<folder>/<name>_page[<first>-<last>].pdf". n below 1 fails.
    bool SplitEveryNPages(const std::filesystem::path& folder, int n, std::string& written);

    // The source with the selected pages of `insertFrom` after page `position` (0: before
    // the first page; beyond the page count: at the end). A negative position fails.
    bool InsertPages(const std::filesystem::path& output, const std::filesystem::path& insertFrom,
                     std::span<const PageRange> ranges, int position);

    // A copy of every page, encrypted. Level 0 with a password is refused (it could not
    // protect anything). Without an owner password the user password doubles as the owner
    // password and the permissions asked for are kept.
    bool SetSecurity(const std::filesystem::path& output, const std::string& userPassword,
                     const std::string& ownerPassword, int level,
                     const PdfToolsPermissions& allowed);

    // The selected pages of every input, in order, into one file. Bookmarks and article
    // threads of the inserted pages come along; when that fails the pages are copied
    // without them.
    static bool MergeFiles(const std::filesystem::path& output,
                           const std::vector<MergeInput>& inputs, std::string& error,
                           const PdfToolsProgress& progress = {},
                           const pdf::Document::AuthorizeCallback& authorize = {});

    const std::string& lastError() const { return error_; }

private:
    std::unique_ptr<pdf::Document> CreateDocFromMask(std::span<const PageRange> ranges,
                                                     bool invert);
    bool SavePageSelection(const std::filesystem::path& output, std::span<const PageRange> ranges,
                           bool keepSelected);
    bool SplitByMask(const std::filesystem::path& folder, const std::vector<std::uint8_t>& mask,
                     std::string& written);
    // Pages first..last (0-based) saved as "<stem>_page[<first>].pdf", or with asGroup
    // "<stem>_page[<first>-<last>].pdf" (1-based), the path listed in `written`. Throws.
    void SaveGroup(const std::filesystem::path& stem, int first, int last, bool asGroup,
                   std::string& written);
    bool OutputStem(const std::filesystem::path& folder, std::filesystem::path& stem);
    bool Progress(int done, int total);
    bool CheckSource();
    bool Fail(std::string message);

    const pdf::Document& source_;
    std::filesystem::path sourcePath_;
    PdfToolsProgress progress_;
    pdf::Document::AuthorizeCallback authorize_;
    std::string error_;
};

}  // namespace orvel
