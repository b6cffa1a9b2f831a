/*
 * Builds new PDF documents from page copies of an open source document: extracting, deleting,
 * inserting, splitting, encrypting and merging. Each instance method starts with CheckSource,
 * which clears the last error and rejects a locked or empty source. It then builds page masks with
 * BuildPageMask, copies pages into a fresh document and saves it. Failures are stored through
 * Fail, which returns false so that callers can return its result directly. Progress asks the
 * caller's callback after each step and turns a refusal into the "Stopped." error. MergeFiles is
 * static and reports through its own error string rather than error_.
 */
#include "core/pdf_page_operations.h"

#include <algorithm>

#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/page_copy.h"
#include "platform/pdf/page_edit.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// A selection that keeps every page: 1..page count.
std::vector<PageRange> AllPages(int pageCount) {
    // An empty selection list would select nothing, so SetSecurity passes this to copy every page.
    return {PageRange{1, pageCount}};
}

// Opens one further input with the caller's password handling; the message on failure.
std::unique_ptr<pdf::Document> OpenInput(const fs::path& path,
                                         const pdf::Document::AuthorizeCallback& authorize,
                                         std::string& error) {
    try {
        auto doc = pdf::Document::Open(path, authorize);
        // An input with no pages is rejected here, so callers can count on at least one page.
        if (doc->pageCount() < 1) {
            error = "The PDF file " + path.string() + " has no pages.";
            return nullptr;
        }
        return doc;
    } catch (const pdf::Error& e) {
        error = "Cannot open " + path.string() + ": " + e.text();
    } catch (const std::exception& e) {
        error = "Cannot open " + path.string() + ": " + e.what();
    }
    return nullptr;
}

void Save(pdf::Document& doc, const fs::path& output, const pdf::SaveOptions& options = {}) {
    pdf::SaveDocument(doc, output, options);
}

}  // namespace

// Example: pageCount 5 with ranges {0,2} and {4,9} gives 1,1,0,1,1. The first range starts at 1,
// and the second is cut to 4..5. A range such as {3,2} leaves the inner loop without a pass and
// selects nothing.
std::vector<std::uint8_t> BuildPageMask(int pageCount, std::span<const PageRange> ranges) {
    std::vector<std::uint8_t> mask;
    if (pageCount < 1)
        return mask;
    mask.assign(size_t(pageCount), 0);
    for (const PageRange& r : ranges) {
        int first = std::max(r.from, 1);
        int last = std::min(r.to, pageCount);
        for (int p = first; p <= last; ++p)
            mask[size_t(p - 1)] = 1;
    }
    return mask;
}

PdfPageOperations::PdfPageOperations(const pdf::Document& source, fs::path sourcePath,
                                     PdfToolsProgress progress,
                                     pdf::Document::AuthorizeCallback authorize)
    : source_(source),
      sourcePath_(std::move(sourcePath)),
      progress_(std::move(progress)),
      authorize_(std::move(authorize)) {}

bool PdfPageOperations::Fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// With no callback set, every step counts as allowed.
bool PdfPageOperations::Progress(int done, int total) {
    if (progress_ && !progress_(done, total))
        return Fail("Stopped.");
    return true;
}

bool PdfPageOperations::CheckSource() {
    error_.clear();
    if (source_.isLocked() || source_.pageCount() < 1)
        return Fail("No document with pages is open.");
    return true;
}

std::unique_ptr<pdf::Document> PdfPageOperations::CreateDocFromMask(
    std::span<const PageRange> ranges, bool invert) {
    // Callers check the source first, so count is at least 1 and the mask has one byte per page.
    const int count = source_.pageCount();
    std::vector<std::uint8_t> mask = BuildPageMask(count, ranges);
    auto doc = pdf::Document::New(sourcePath_.filename().string());
    int copied = 0;
    for (int p = 0; p < count; ++p) {
        // With invert, the unselected pages are kept instead, which is how DeletePages works.
        // Example: a mask of 1,0,1 with invert copies only the second page.
        if ((mask[size_t(p)] != 0) != invert) {
            // The position given is one below the number of pages copied so far, the same pattern
            // MergeFiles uses with pageCount() - 1, so each page lands after those already copied
            // and the order is kept.
            pdf::CopyPageInto(*doc, copied - 1, source_, p);
            ++copied;
        }
        // Progress counts source pages looked at, not pages copied, so the total is always the
        // source's page count.
        if (!Progress(p + 1, count))
            return nullptr;
    }
    if (copied == 0) {
        Fail("The page ranges select no page.");
        return nullptr;
    }
    return doc;
}

bool PdfPageOperations::SavePageSelection(const fs::path& output, std::span<const PageRange> ranges,
                                          bool keepSelected) {
    if (!CheckSource())
        return false;
    try {
        auto doc = CreateDocFromMask(ranges, !keepSelected);
        if (!doc)
            return false;
        Save(*doc, output);
        return true;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

bool PdfPageOperations::ExtractPages(const fs::path& output, std::span<const PageRange> ranges) {
    return SavePageSelection(output, ranges, true);
}

bool PdfPageOperations::DeletePages(const fs::path& output, std::span<const PageRange> ranges) {
    return SavePageSelection(output, ranges, false);
}

bool PdfPageOperations::OutputStem(const fs::path& folder, fs::path& stem) {
    std::string name = sourcePath_.filename().string();
    if (name.empty())
        return Fail("The document has no file name to name the split files after.");
    size_t dot = name.rfind('.');
    // A dot at index 0 is kept, so a name like ".report" stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    stem = folder / name;
    return true;
}

void PdfPageOperations::SaveGroup(const fs::path& stem, int first, int last, bool asGroup,
                                  std::string& written) {
    auto doc = pdf::Document::New(sourcePath_.filename().string());
    for (int p = first; p <= last; ++p)
        pdf::CopyPageInto(*doc, p - first - 1, source_, p);
    // Page numbers in file names are 1-based. Example: first 0 and last 2 with asGroup give
    // "<stem>_page[1-3].pdf"; without asGroup, only "_page[1]" is written.
    std::string path = stem.string() + "_page[" + std::to_string(first + 1);
    if (asGroup)
        path += "-" + std::to_string(last + 1);
    path += "].pdf";
    Save(*doc, path);
    // The path goes on the list only after Save returns, so a failed save is not listed, while
    // files written earlier stay listed.
    written += path + "|";
}

bool PdfPageOperations::SplitByMask(const fs::path& folder, const std::vector<std::uint8_t>& mask,
                                    std::string& written) {
    fs::path stem;
    if (!OutputStem(folder, stem))
        return false;
    const int count = source_.pageCount();
    try {
        for (int p = 0; p < count; ++p) {
            // Unselected pages write nothing but still count for progress. A mask with no 1 writes
            // no file and returns true.
            if (mask[size_t(p)] != 0)
                SaveGroup(stem, p, p, false, written);
            if (!Progress(p + 1, count))
                return false;
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return true;
}

bool PdfPageOperations::SplitToSinglePages(const fs::path& folder,
                                           std::span<const PageRange> ranges,
                                           std::string& written) {
    if (!CheckSource())
        return false;
    return SplitByMask(folder, BuildPageMask(source_.pageCount(), ranges), written);
}

bool PdfPageOperations::SplitOddPages(const fs::path& folder, std::string& written) {
    if (!CheckSource())
        return false;
    std::vector<std::uint8_t> mask(size_t(source_.pageCount()));
    // Index 0 is page 1, so even indexes are the odd pages; SplitEvenPages takes the odd indexes.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = (i % 2 == 0) ? 1 : 0;
    return SplitByMask(folder, mask, written);
}

bool PdfPageOperations::SplitEvenPages(const fs::path& folder, std::string& written) {
    if (!CheckSource())
        return false;
    std::vector<std::uint8_t> mask(size_t(source_.pageCount()));
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = (i % 2 == 1) ? 1 : 0;
    return SplitByMask(folder, mask, written);
}

bool PdfPageOperations::SplitEveryNPages(const fs::path& folder, int n, std::string& written) {
    if (!CheckSource())
        return false;
    if (n < 1)
        return Fail("The number of pages per file must be at least 1.");
    fs::path stem;
    if (!OutputStem(folder, stem))
        return false;
    const int count = source_.pageCount();
    try {
        for (int first = 0; first < count; first += n) {
            // Example: 7 pages with n 3 give groups 0-2, 3-5 and 6-6, saved as [1-3], [4-6] and
            // [7-7]. The last group has the same first and last number.
            const int last = std::min(count, first + n) - 1;
            SaveGroup(stem, first, last, true, written);
            if (!Progress(last + 1, count))
                return false;
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return true;
}

bool PdfPageOperations::InsertPages(const fs::path& output, const fs::path& insertFrom,
                                    std::span<const PageRange> ranges, int position) {
    if (!CheckSource())
        return false;
    const int count = source_.pageCount();
    // A progress check before any work lets the caller stop before the other file is opened.
    if (!Progress(0, count))
        return false;
    if (position < 0)
        return Fail("The insert position must not be negative.");
    // Example: with 10 pages, a position of 25 becomes 10 and the pages are appended at the end.
    position = std::min(position, count);
    auto other = OpenInput(insertFrom, authorize_, error_);
    if (!other)
        return false;
    try {
        // A second, temporary instance over the other document reuses CreateDocFromMask without
        // progress. Its own error text is replaced by the message below.
        PdfPageOperations from(*other, insertFrom, {}, {});
        auto selection = from.CreateDocFromMask(ranges, false);
        if (!selection)
            return Fail("The page ranges select no page of " + insertFrom.string() + ".");
        const int inserted = selection->pageCount();
        // Progress runs over every page of the result: the source pages before the position, the
        // inserted pages, then the rest of the source.
        const int total = count + inserted;
        auto result = pdf::Document::New(sourcePath_.filename().string());
        int done = 0;
        auto copy = [&](const pdf::Document& doc, int page) {
            pdf::CopyPageInto(*result, done - 1, doc, page);
            ++done;
            return Progress(done, total);
        };
        for (int p = 0; p < position; ++p)
            if (!copy(source_, p))
                return false;
        for (int p = 0; p < inserted; ++p)
            if (!copy(*selection, p))
                return false;
        for (int p = position; p < count; ++p)
            if (!copy(source_, p))
                return false;
        Save(*result, output);
        return true;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

bool PdfPageOperations::SetSecurity(const fs::path& output, const std::string& userPassword,
                                    const std::string& ownerPassword, int level,
                                    const PdfToolsPermissions& allowed) {
    if (!CheckSource())
        return false;
    // Only levels 0 to 3 are accepted. Level 0 saves a plain copy with no security options.
    if (level < kEncryptionNone || level > kEncryptionAes128)
        return Fail("Unknown encryption level " + std::to_string(level) + ".");
    if (level == kEncryptionNone && (!userPassword.empty() || !ownerPassword.empty()))
        return Fail("Passwords need encryption: choose an encryption level above none.");
    pdf::SaveOptions options;
    if (level != kEncryptionNone) {
        pdf::StandardSecurity security;
        // Levels 1 and 2 map to the RC4 variants, and the check above leaves only level 3 for AES.
        security.level = level == kEncryptionRc4_40    ? pdf::SecurityLevel::kRc4_40
                         : level == kEncryptionRc4_128 ? pdf::SecurityLevel::kRc4_128
                                                       : pdf::SecurityLevel::kAes128;
        security.user_password = userPassword;
        security.owner_password = ownerPassword;
        // Each permission the user allows adds its flag; the rest stay unset.
        std::uint32_t p = 0;
        if (allowed.print)
            p |= pdf::kPermitPrint;
        if (allowed.modify)
            p |= pdf::kPermitModify;
        if (allowed.copy)
            p |= pdf::kPermitCopy;
        if (allowed.comment)
            p |= pdf::kPermitAnnotate;
        if (allowed.fillAndSign)
            p |= pdf::kPermitFillForms;
        if (allowed.assemble)
            p |= pdf::kPermitAssemble;
        security.permissions = p;
        security.encrypt_metadata = true;
        options.security = security;
    }
    try {
        auto all = AllPages(source_.pageCount());
        auto doc = CreateDocFromMask(all, false);
        if (!doc)
            return false;
        Save(*doc, output, options);
        return true;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

bool PdfPageOperations::MergeFiles(const fs::path& output, const std::vector<MergeInput>& inputs,
                                   std::string& error, const PdfToolsProgress& progress,
                                   const pdf::Document::AuthorizeCallback& authorize) {
    error.clear();
    // Progress here counts input files, not pages.
    if (inputs.empty() || output.empty()) {
        error = "Nothing to merge.";
        return false;
    }
    const int total = int(inputs.size());
    auto stopped = [&](int done) {
        if (progress && !progress(done, total)) {
            error = "Stopped.";
            return true;
        }
        return false;
    };
    // First with bookmarks and threads, then, when that fails for a reason other than a
    // stop or an input that cannot be opened, by plain page copies.
    for (bool withLinks : {true, false}) {
        if (stopped(0))
            return false;
        std::vector<std::unique_ptr<pdf::Document>> open;  // kept until the result is saved
        try {
            auto result = pdf::Document::New(output.filename().string());
            for (int i = 0; i < total; ++i) {
                auto doc = OpenInput(inputs[size_t(i)].path, authorize, error);
                if (!doc)
                    return false;
                std::vector<std::uint8_t> mask =
                    BuildPageMask(doc->pageCount(), inputs[size_t(i)].ranges);
                pdf::InsertOptions options;
                options.bookmarks = options.threads = withLinks;
                // Runs of adjacent selected pages go in one call. Example: a mask of 1,1,0,1
                // inserts pages 0-1 and then page 3-3.
                for (int p = 0; p < int(mask.size());) {
                    if (mask[size_t(p)] == 0) {
                        ++p;
                        continue;
                    }
                    int last = p;
                    while (last + 1 < int(mask.size()) && mask[size_t(last + 1)] != 0)
                        ++last;
                    pdf::InsertPages(*result, result->pageCount() - 1, *doc, p, last, options);
                    p = last + 1;
                }
                open.push_back(std::move(doc));
                if (stopped(i + 1))
                    return false;
            }
            // Each input has pages, but its ranges may select none of them; the merge fails only
            // when all inputs together give nothing.
            if (result->pageCount() == 0) {
                error = "The page ranges select no page of the files to merge.";
                return false;
            }
            Save(*result, output);
            return true;
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    return false;
}

}  // namespace orvel
