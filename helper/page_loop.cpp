/*
 * Plays a spool file page by page. PlaySpoolFile opens the spool, loads any link side file into
 * the playback context and scans for pages. For each page it checks the stop hook, sizes a PDF
 * page from the EMF header and hands every record to DispatchRecord through PlayEmfRecords. The
 * document is saved only when at least one page was played. ConvertSpoolToPdf wraps this with a
 * progress indicator and a message on failure.
 */
#include "helper/page_loop.h"

#include <filesystem>

#include "core/link_table.h"
#include "core/log.h"
#include "core/printer_protocol.h"
#include "helper/draw_bitmaps.h"
#include "helper/emf_record.h"
#include "helper/helper_log.h"
#include "helper/link_side_file.h"
#include "helper/playback_context.h"
#include "helper/progress_indicator.h"
#include "helper/record_dispatch.h"
#include "helper/spool_file.h"
#include "platform/pdf/instance.h"

namespace orvel::helper {
namespace {

// The records of one page, each read on its own and checked against the page's end.
void PlayEmfRecords(SpoolFile& spool, const SpoolPage& page, EMFPlaybackContext& ctx) {
    // Example: a page at offset 1000 with size 100 ends at 1100; a record starting at 1096 finds 4
    // bytes left and ends the page.
    const uint64_t end = page.offset + page.size;
    uint64_t pos = page.offset;
    for (int index = 0; pos < end; ++index) {
        if (end - pos < 8) {
            WriteHelperLog("EMF record(%04d): %llu bytes left at the end of the page are no "
                           "record.\n",
                           index, static_cast<unsigned long long>(end - pos));
            break;
        }
        const auto head = spool.ReadAt(pos, 8);
        // A failed read ends the page without a log line.
        if (!head)
            break;
        const uint32_t type = LoadU32(head->data());
        uint64_t size = LoadU32(head->data() + 4);
        if (type == 0) {
            // A zero word: step past it alone so the loop finds the next record.
            size = 4;
        } else if (size < 8) {
            WriteHelperLog("EMF record(%04d): %s has size %llu, below its 8-byte head; the "
                           "rest of the page is skipped.\n",
                           index, std::string(EmfRecordName(type)).c_str(),
                           static_cast<unsigned long long>(size));
            break;
        } else if (size > end - pos) {
            WriteHelperLog("EMF record(%04d): %s of size %llu runs past the end of the page; "
                           "the rest of the page is skipped.\n",
                           index, std::string(EmfRecordName(type)).c_str(),
                           static_cast<unsigned long long>(size));
            break;
        }
        // A zero word is logged as an unsupported record and still takes an index.
        if (type == 0) {
            WriteHelperLog("EMF unsupported(%04d): error (s=4)\n", index);
        } else {
            // The read starts at pos, so the bytes include the 8-byte head.
            const auto bytes = spool.ReadAt(pos, size);
            if (!bytes)
                break;
            DispatchRecord(ctx, EmfRecord(*bytes), index);
        }
        pos += size;
    }
}

}  // namespace

ConvertResult PlaySpoolFile(const std::string& spoolPath, const std::string& outputPath,
                            const PrintPdfSettings& profile,
                            const std::optional<std::string>& linkFile,
                            const ConvertHooks& hooks) {
    // The PDF layer's instance of this thread: the conversion's own unless a caller made one.
    std::optional<pdf::Instance> instance;
    // When an instance is already current, the caller's is used and none is created; a created one
    // ends when this function returns.
    if (!pdf::Instance::Current())
        instance.emplace();
    auto spool = SpoolFile::Open(spoolPath);
    EMFPlaybackContext ctx;
    if (linkFile) {
        // The link side file is the job's own: read, then gone whether or not it is used.
        if (auto records = ReadLinkSideFile(*linkFile))
            ctx.links().Load(*records);
        std::error_code ec;
        std::filesystem::remove(*linkFile, ec);
    }
    // The side file is handled first, so it is removed even when the spool cannot be opened.
    if (!spool)
        return ConvertResult::Failed;
    if (!ctx.BeginDocument())
        return ConvertResult::Failed;

    const SpoolScan scan = spool->Scan();
    const auto total = static_cast<uint32_t>(scan.pages.size());
    // Without a hook, the default stop check is used.
    const auto stopRequested = hooks.stopRequested ? hooks.stopRequested : AcknowledgeStopRequest;
    uint32_t number = 0;
    for (const SpoolPage& page : scan.pages) {
        ++number;
        if (hooks.progress)
            hooks.progress->Post(total, number);
        // Progress for a page is posted before its stop check; closing drops every page played so
        // far.
        if (stopRequested()) {
            WriteHelperLog("The job was stopped before page %u; no PDF is written.\n", number);
            ctx.CloseDocument();
            return ConvertResult::Stopped;
        }
        // Only the head of the page, at most kEmfHeaderBytes, is read to find its size; a shorter
        // page is read whole.
        const auto header = spool->ReadAt(page.offset, std::min<uint64_t>(page.size, kEmfHeaderBytes));
        const auto size = header ? PageSizeFromEmfHeader(*header, scan.xResolution,
                                                         scan.yResolution)
                                 : std::nullopt;
        if (!size) {
            WriteHelperLog("Page %u has no usable EMF header; skipped.\n", number);
            continue;
        }
        if (!ctx.BeginPage(size->width, size->height))
            continue;  // the document is closed: the save fails
        PlayEmfRecords(*spool, page, ctx);
        FlushImageBands(ctx, 0);  // a page that ends on a raster record keeps its images
        ctx.EndPage();
    }
    // A closed document also reads 0 here, so a page that BeginPage refused ends the job as
    // Failed.
    if (ctx.pageCount() == 0) {
        WriteHelperLog("Spool file %s holds no page that could be played.\n", spoolPath.c_str());
        return ConvertResult::Failed;
    }
    const bool saved = ctx.SaveDocument(outputPath, profile, spool->documentName());
    return saved ? ConvertResult::Saved : ConvertResult::Failed;
}

bool ConvertSpoolToPdf(const std::string& spoolPath, const std::string& outputPath,
                       const PrintPdfSettings& profile,
                       const std::optional<std::string>& linkFile) {
    // The indicator's scope ends before the failure message, so it is gone when the box appears; a
    // stopped job counts as success.
    ConvertResult result;
    {
        ProgressIndicator progress;
        result = PlaySpoolFile(spoolPath, outputPath, profile, linkFile, {{}, &progress});
    }
    if (result == ConvertResult::Failed)
        LogMessageBox("Orvel PDF Creator Pro could not create %s.", outputPath.c_str());
    return result != ConvertResult::Failed;
}

}  // namespace orvel::helper
