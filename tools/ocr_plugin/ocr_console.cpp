// The OCR plug-in: Tesseract behind the entry points the program finds by name. It reads
// single glyph bitmaps for the font code and whole scanned pages for the conversion, and
// writes the pages it reads as a Word (.doc) or RTF document through the program's own
// writers. Its language data lies in "OCR_Languages/OCR3" below the data folder the
// program gives, its log ("OrvelOCRLog.txt") in that data folder. With the document's
// auto-rotate option, pages that lie on their side or upside down are read upright.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/ocr/ocr_plugin.h"
#include "platform/storage/text_encoding.h"
#include "tools/ocr_plugin/ocr_log.h"
#include "tools/ocr_plugin/tesseract_reader.h"
#include "writers/doc_writer.h"
#include "writers/rtf_writer.h"

#define ORVEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvel::ocr_plugin {
namespace {

// Answers of the entry points.
enum : int {
    kOk = 0,
    kBadBlock = 1,        // a block of an unknown size or without its fields
    kNoLanguageData = 2,  // the language data cannot be loaded
    kNoOutput = 3,        // the output document cannot be created
    kNoPageImage = 4,     // the host gave no image of a page
    kStopped = 5,         // the host asked to stop
    kFailed = 6,          // anything else
};

// Statistics slots of a page run.
enum { kPagesRead, kParagraphs, kLines, kCharacters, kMeanConfidence, kEmptyPages };

// The page layout of the output when the page's text does not come closer to an edge:
// left, top, right, bottom in twips.
constexpr int kMargins[4] = {1417, 1417, 720, 1417};
// Resolution assumed for a page image that does not state its own.
constexpr int kDefaultDpi = 300;
// Room for a page image path the host writes.
constexpr int kPathChars = 4096;

std::string Utf8(const uint16_t* text) {
    if (!text)
        return {};
    const auto* p = reinterpret_cast<const char16_t*>(text);
    return storage::Utf16ToUtf8(std::u16string_view(p));
}

std::string LanguageFolder(const uint16_t* data_path) {
    std::string folder = Utf8(data_path);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "OCR_Languages/OCR3/";
}

int Twips(int pixels, int dpi) {
    return int(std::lround(double(pixels) * 1440.0 / dpi));
}

// Writes one read page: margins narrowed to the text, paragraphs at their vertical places.
void WritePage(writers::MSWordWriter& writer, const std::vector<PageParagraph>& paragraphs,
               int width_px, int height_px, int dpi, bool last) {
    const int width = Twips(width_px, dpi);
    const int height = Twips(height_px, dpi);
    int left = kMargins[0], top = kMargins[1], right = kMargins[2], bottom = kMargins[3];
    for (const PageParagraph& p : paragraphs) {
        left = std::clamp(Twips(p.left, dpi), 0, left);
        top = std::clamp(Twips(p.top, dpi), 0, top);
        right = std::clamp(width - Twips(p.right, dpi), 0, right);
        bottom = std::clamp(height - Twips(p.bottom, dpi), 0, bottom);
    }
    writer.BeginPage(width, height, left, top, right, bottom);
    int y = top;
    for (const PageParagraph& p : paragraphs) {
        writers::WRITER_PARA_FORMAT para;
        para.left = Twips(p.left, dpi);
        para.top = Twips(p.top, dpi);
        para.right = Twips(p.right, dpi);
        para.bottom = Twips(p.bottom, dpi);
        para.leftIndent = std::max(0, para.left - left);
        para.spaceBefore = std::max(0, para.top - y);
        y = para.bottom;
        if (!writer.BeginParagraph(para))
            continue;
        // Line boxes run from the capitals' tops to the descenders' bottoms, about 0.9 of
        // the font size; the median line gives the paragraph's size in half-points.
        std::vector<int> heights;
        for (const PageLine& line : p.lines)
            heights.push_back(line.bottom - line.top);
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const double points = heights[heights.size() / 2] * 72.0 / dpi / 0.9;
        writers::WRITER_CHAR_FORMAT format;
        format.size = std::clamp(int(std::lround(points * 2)), 12, 144);
        format.faceName = "Times New Roman";
        format.familyClass = 1;
        writer.SetCharFormat(format);
        std::u16string text;
        for (const PageLine& line : p.lines) {
            if (!text.empty())
                text += u' ';
            text += storage::Utf8ToUtf16Lenient(line.text);
        }
        writer.WriteText(text);
        writer.EndParagraph(false);
    }
    writer.EndPage(last);
}

// Reads a page; with auto-rotate, a page whose text lies on its side or upside down is
// first turned upright. Orientation detection proposes the turn; the turned page is kept
// only when Tesseract reads it with more confidence than the page as it lies, so a wrong
// guess on a page with little text cannot spoil the reading.
std::vector<PageParagraph> ReadPageUpright(TesseractReader& reader, PixPtr& image, int dpi,
                                           bool auto_rotate, int page, OcrLog& log) {
    std::vector<PageParagraph> paragraphs = reader.ReadPage(image.get(), dpi);
    if (!auto_rotate)
        return paragraphs;
    const int turns = reader.UprightTurns(image.get(), dpi);
    if (turns == 0)
        return paragraphs;
    PixPtr turned(pixRotateOrth(image.get(), turns));
    if (!turned)
        return paragraphs;
    std::vector<PageParagraph> upright = reader.ReadPage(turned.get(), dpi);
    const PageConfidence before = MeasureConfidence(paragraphs);
    const PageConfidence after = MeasureConfidence(upright);
    if (after.characters == 0 || after.mean <= before.mean) {
        log.Write("Page %d: a turn by %d degrees was read less surely (%.0f against %.0f); "
                  "the page is read as it lies",
                  page + 1, turns * 90, after.mean, before.mean);
        return paragraphs;
    }
    log.Write("Page %d: turned by %d degrees clockwise to read it upright", page + 1, turns * 90);
    image = std::move(turned);
    return upright;
}

int RunPages(OrvelOcrJob& job) {
    if (job.size != sizeof(OrvelOcrJob) || !job.output_path || !job.page_image ||
        job.first_page < 0 || job.end_page <= job.first_page)
        return kBadBlock;
    OcrLog log(Utf8(job.data_path));
    log.Write("Reading pages %d to %d of \"%s\"%s", job.first_page + 1, job.end_page,
              Utf8(job.source_path).c_str(), job.auto_rotate ? " with auto-rotate" : "");
    const std::string language_folder = LanguageFolder(job.data_path);
    TesseractReader* reader = ReaderFor(language_folder);
    if (!reader) {
        log.Write("The language data cannot be loaded from %s", language_folder.c_str());
        return kNoLanguageData;
    }
    if (job.auto_rotate && !reader->CanFindOrientation())
        log.Write("No page orientation data in %s: pages are read as they lie",
                  language_folder.c_str());
    const std::string output = Utf8(job.output_path);
    std::unique_ptr<writers::MSWordWriter> writer;
    if (job.output_kind == ORVEL_OCR_OUTPUT_RTF)
        writer = std::make_unique<writers::RTFWriter>();
    else
        writer = std::make_unique<writers::DocWriter>();
    if (!writer->Open(output)) {
        log.Write("The output cannot be created: %s", output.c_str());
        job.failed_output = 1;
        return kNoOutput;
    }
    writer->SetCreator("Orvel PDF Creator Pro OCR");
    // A stopped or failed run leaves no document behind.
    auto give_up = [&](int answer) {
        log.Write("Stopped without a document (answer %d)", answer);
        writer->Close();
        ::unlink(output.c_str());
        return answer;
    };
    const int pages = job.end_page - job.first_page;
    double confidence_sum = 0;
    int lines = 0;
    for (int page = job.first_page; page < job.end_page; ++page) {
        const int done = page - job.first_page;
        if (job.progress && !job.progress(done * 1000 / pages, job.user_data))
            return give_up(kStopped);
        std::u16string path(kPathChars, u'\0');
        if (!job.page_image(job.user_data, reinterpret_cast<uint16_t*>(path.data()), kPathChars,
                            page, job.grey_scan)) {
            job.failed_image = 1;
            return give_up(kNoPageImage);
        }
        path.resize(std::min(path.find(u'\0'), path.size()));
        const std::string image_path = storage::Utf16ToUtf8(path);
        PixPtr image(pixRead(image_path.c_str()));
        ::unlink(image_path.c_str());
        if (!image) {
            log.Write("Page %d: the page image cannot be read", page + 1);
            job.failed_image = 1;
            return give_up(kNoPageImage);
        }
        int dpi = pixGetXRes(image.get());
        if (dpi < 50 || dpi > 2400)
            dpi = kDefaultDpi;
        const std::vector<PageParagraph> paragraphs =
            ReadPageUpright(*reader, image, dpi, job.auto_rotate != 0, page, log);
        WritePage(*writer, paragraphs, pixGetWidth(image.get()), pixGetHeight(image.get()), dpi,
                  page + 1 == job.end_page);
        ++job.statistics[kPagesRead];
        if (paragraphs.empty())
            ++job.statistics[kEmptyPages];
        job.statistics[kParagraphs] += int(paragraphs.size());
        for (const PageParagraph& p : paragraphs) {
            for (const PageLine& line : p.lines) {
                ++lines;
                confidence_sum += line.confidence;
                job.statistics[kLines] += 1;
                job.statistics[kCharacters] += int(line.text.size());
            }
        }
    }
    job.statistics[kMeanConfidence] = lines ? int(confidence_sum / lines) : 0;
    writer->Close();
    if (::access(output.c_str(), F_OK) != 0) {
        log.Write("The output was not written: %s", output.c_str());
        job.failed_output = 1;
        return kNoOutput;
    }
    log.Write("%d pages read: %d lines, mean confidence %d", job.statistics[kPagesRead], lines,
              job.statistics[kMeanConfidence]);
    if (job.progress)
        job.progress(1000, job.user_data);
    return kOk;
}

int RecognizeGlyph(OrvelOcrRequest& request) {
    if (request.size != sizeof(OrvelOcrRequest) || !request.bits || request.width <= 0 ||
        request.height <= 0 || request.bytes_per_row * 8 < request.width)
        return kBadBlock;
    TesseractReader* reader = ReaderFor(LanguageFolder(request.data_path));
    if (!reader)
        return kNoLanguageData;
    const std::vector<GlyphChoice> choices =
        reader->ReadGlyph(request.bits, request.width, request.height, request.bytes_per_row);
    request.result.count = 0;
    for (const GlyphChoice& choice : choices) {
        if (request.result.count == ORVEL_OCR_MAX_ENTRIES)
            break;
        if (choice.character == 0 || choice.character > 0xFFFF)
            continue;
        OrvelOcrResultEntry& entry = request.result.entries[request.result.count++];
        entry.distance = std::max(0.0, (100.0 - choice.confidence) / 100.0);
        entry.character = uint16_t(choice.character);
        entry.flagged = choice.confidence < 50 ? 1 : 0;
    }
    return kOk;
}

}  // namespace
}  // namespace orvel::ocr_plugin

ORVEL_EXPORT int OrvelOcrInitialize(void) {
    return 0;
}

ORVEL_EXPORT int OrvelOcrRecognizeGlyph(OrvelOcrRequest* request) {
    if (!request)
        return orvel::ocr_plugin::kBadBlock;
    try {
        return orvel::ocr_plugin::RecognizeGlyph(*request);
    } catch (const std::exception&) {
        return orvel::ocr_plugin::kFailed;
    }
}

ORVEL_EXPORT int OrvelOcrRunPages(OrvelOcrJob* job) {
    if (!job)
        return orvel::ocr_plugin::kBadBlock;
    try {
        return orvel::ocr_plugin::RunPages(*job);
    } catch (const std::exception&) {
        return orvel::ocr_plugin::kFailed;
    }
}
