// Pages laid out on several threads give what one thread gives: the same .doc, .rtf and
// .xls bytes (time stamps aside), the same statistics, image serial numbers and counters,
// progress in page order from the calling thread, and the same cut output when the host
// stops the conversion. The input reaches every engine step that shares state with the
// document: images drawn turned, mirrored and coarse, image strips, an image shared by
// several pages, pictures drawn inline in the content (among text, and under a page drawn
// as one picture), a page of a single image, a page drawn as one picture, clipped shapes,
// a page loaded upright, tables and plain text. Several documents converting at once share
// the installed fonts they substitute.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>

#include "engine/pdf_document.h"
#include "model/fonts/installed_font_programs.h"
#include "model/objects/image_record.h"
#include "platform/pdf/instance.h"
#include "platform/storage/property_set.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/run_times.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kPages = 12;

std::string Text(int x, int y, int size, const std::string& text) {
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) +
           " Td (" + text + ") Tj ET\n";
}

std::string Lines(int page, int count, int top) {
    std::string s = "BT /F2 16 Tf 72 " + std::to_string(top + 30) + " Td (Page " +
                    std::to_string(page + 1) + " heading) Tj ET\n";
    for (int line = 0; line < count; ++line)
        s += Text(72, top - 14 * line, 11,
                  "Page " + std::to_string(page + 1) + " line " + std::to_string(line + 1) +
                      " of running text, words enough.");
    return s;
}

std::string Table(int page) {
    std::string s = "0.5 w\n";
    for (int r = 0; r <= 4; ++r)
        s += "72 " + std::to_string(460 - 20 * r) + " m 512 " + std::to_string(460 - 20 * r) +
             " l S\n";
    for (int c = 0; c <= 4; ++c)
        s += std::to_string(72 + 110 * c) + " 460 m " + std::to_string(72 + 110 * c) + " 380 l S\n";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s += Text(76 + 110 * c, 446 - 20 * r, 10,
                      "P" + std::to_string(page + 1) + "R" + std::to_string(r + 1) + "C" +
                          std::to_string(c + 1));
    return s;
}

// Samples of a width x height RGB picture that differs from page to page.
std::string Picture(int width, int height, int seed) {
    std::string samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            samples += static_cast<char>((x * 37 + seed * 50) & 0xFF);
            samples += static_cast<char>((y * 53 + seed * 20) & 0xFF);
            samples += static_cast<char>((x * y + seed * 90) & 0xFF);
        }
    return samples;
}

// A small picture drawn inline in the content (BI ... ID ... EI), its samples in hex: a
// different one for each seed, grey or colour.
std::string InlineImage(int x, int y, int seed) {
    const bool grey = seed % 2 == 0;
    const int width = 3 + seed % 4;
    const int height = 2 + seed % 3;
    std::string hex;
    for (int i = 0; i < width * height * (grey ? 1 : 3); ++i) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const int v = (i * 41 + seed * 67) & 0xFF;
        hex += kDigits[v >> 4];
        hex += kDigits[v & 0xF];
    }
    return "q " + std::to_string(6 * width) + " 0 0 " + std::to_string(6 * height) + " " +
           std::to_string(x) + " " + std::to_string(y) + " cm BI /W " + std::to_string(width) +
           " /H " + std::to_string(height) + " /CS /" + (grey ? "G" : "RGB") +
           " /BPC 8 /F /AHx ID " + hex + "> EI Q\n";
}

void WriteInput(const fs::path& file) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica", {.withWidths = true});
    pdf.addStandardFont("F2", "Helvetica-Bold", {.withWidths = true});
    // One picture drawn on several pages, and pictures of their own.
    pdf.addImage("Shared", {.width = 16, .height = 12, .samples = Picture(16, 12, 1)});
    for (int k = 0; k < 6; ++k)
        pdf.addImage("Own" + std::to_string(k),
                     {.width = 24, .height = 16, .samples = Picture(24, 16, k + 2)});
    pdf.addImage("Coarse", {.width = 2, .height = 2, .samples = Picture(2, 2, 9)});
    pdf.addImage("Left", {.width = 20, .height = 30, .samples = Picture(20, 30, 10)});
    pdf.addImage("Right", {.width = 20, .height = 30, .samples = Picture(20, 30, 11)});
    // A Type3 font, whose sizes come from the capitals seen so far in the document.
    test::AddCapitalsType3Font(pdf, "T3");

    for (int page = 0; page < kPages; ++page) {
        std::string s;
        switch (page) {
            case 2:  // turned and mirrored pictures
                s = Lines(page, 10, 700);
                s += "q 0 120 -90 0 300 300 cm /Own0 Do Q\n";
                s += "q -120 0 0 90 450 200 cm /Own1 Do Q\n";
                break;
            case 4:  // a coarse picture enlarged, and two strips of one picture side by side
                s = Lines(page, 8, 700);
                s += "q 200 0 0 200 72 250 cm /Coarse Do Q\n";
                s += "q 100 0 0 150 300 250 cm /Left Do Q\n";
                s += "q 100 0 0 150 400 250 cm /Right Do Q\n";
                break;
            case 6:  // a page that is one picture
                s = "q 612 0 0 792 0 0 cm /Own2 Do Q\n";
                break;
            case 7: {  // many shapes: drawn as one picture under its text
                s = Lines(page, 6, 700);
                for (int k = 0; k < 80; ++k)
                    s += std::to_string(0.01 * k) + " g " + std::to_string(72 + 5 * (k % 40)) +
                         " " + std::to_string(300 + 20 * (k / 40)) + " 4 4 re f\n";
                // Inline pictures under the page's picture too.
                for (int k = 0; k < 12; ++k)
                    s += InlineImage(72 + 40 * (k % 6), 200 + 40 * (k / 6), k);
                break;
            }
            case 8: {  // shapes and a picture under a clip path
                s = "q 100 200 m 500 200 l 300 600 l h W n\n";
                s += "0 0 1 rg 50 150 500 500 re f\n";
                s += "q 300 0 0 300 150 250 cm /Own3 Do Q\n";
                s += Text(200, 400, 12, "Text inside the clip");
                s += "Q\n" + Lines(page, 4, 150);
                break;
            }
            case 10:  // text running upwards: loaded a second time, upright
                for (int line = 0; line < 12; ++line)
                    s += "BT /F1 11 Tf 0 1 -1 0 " + std::to_string(100 + 16 * line) +
                         " 100 Tm (Turned line " + std::to_string(line + 1) +
                         " of this page, read upwards.) Tj ET\n";
                break;
            case 1:  // Type3 text, alone and in one text object with other text
            case 3:
                s = Lines(page, 10, 700);
                s += "BT /T3 1 Tf 20 0 0 20 100 300 Tm (aAa) Tj ET\n";
                s += "BT /T3 1 Tf 16 0 0 16 100 260 Tm (aaA) Tj /F1 11 Tf 1 0 0 1 200 260 Tm "
                     "(After the Type3 text) Tj ET\n";
                s += Lines(page, 4, 200);
                break;
            default:
                s = Lines(page, 12, 700);
                if (page % 3 == 0)
                    s += Table(page);
                if (page % 2 == 1)
                    s += "q 120 90 380 120 cm /Shared Do Q\n";
                if (page == 5 || page == 11)
                    s += "q 150 100 72 120 cm /Own" + std::to_string(page == 5 ? 4 : 5) + " Do Q\n";
                if (page == 11) {  // a row of small inline pictures among the text
                    for (int k = 0; k < 24; ++k)
                        s += InlineImage(72 + 20 * (k % 12), 120 + 40 * (k / 12), k + 3);
                }
                break;
        }
        pdf.addPage(s);
    }
    // A link over a line of text, and a text field whose appearance shows text: both read
    // the objects the page's content made.
    pdf.addLinkUri(5, {70, 570, 400, 585}, "https://example.com/five");
    const int appearance = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 250 20] /Resources << /Font << /Helv "
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "/Tx BMC BT /Helv 10 Tf 2 6 Td (Field text) Tj ET EMC");
    pdf.addAnnotation(9, "<< /Subtype /Widget /FT /Tx /T (name) /V (Field text) /Rect [100 260 "
                         "350 280] /DA (/Helv 10 Tf 0 g) /AP << /N " +
                             std::to_string(appearance) + " 0 R >> >>");
    pdf.save(file);
}

struct Conversion {
    std::string bytes;  // time stamps blanked
    std::map<std::string, int, std::less<>> counters;
    int empty_pages = 0;
    int single_image_pages = 0;
    int unmapped_runs = 0;
    int text_blocks = 0;
    int sheet_offset = 0;
    int most_in_flight = 0;
    int image_serial = 0;
    std::vector<int> last_page_serials;
    std::vector<int> progress;
    bool progress_on_caller = true;
    bool finished = false;
    std::string error;
};

struct ProgressLog {
    std::vector<int>* done = nullptr;
    bool* on_caller = nullptr;
    std::thread::id caller;
    int stop_at = -1;
};

bool OnProgress(void* user, int done, int /*total*/, int /*reserved*/) {
    auto* log = static_cast<ProgressLog*>(user);
    log->done->push_back(done);
    if (std::this_thread::get_id() != log->caller)
        *log->on_caller = false;
    return done != log->stop_at;
}

// Every file of an HTML export's folder (the page and its pictures) by name, the creation
// date blanked.
std::string FolderBytes(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    static const std::regex kDate(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    std::string all;
    for (const fs::path& file : files) {
        std::string bytes = test::ReadFileBytes(file);
        if (file.extension() == ".html")
            bytes = std::regex_replace(bytes, kDate, "(date)");
        all += file.filename().string() + "\n" + bytes + "\n";
    }
    return all;
}

Conversion Convert(const fs::path& pdf, const std::string& format, int threads, int stop_at,
                   const fs::path& out, std::chrono::milliseconds worker_delay = {},
                   PageHeapBudget::Meter heap_meter = {}) {
    PDFDocument doc;
    Conversion c;
    EXPECT_TRUE(doc.Open(pdf));
    doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
    // A page of many shapes is drawn as one picture at this threshold.
    doc.SetComplexPageThresholds(1500, 60);
    doc.SetSingleWorksheet(format == "xls-single");
    doc.Driver().SetPageThreads(threads);
    doc.Driver().SetWorkerDelayForTests(worker_delay);
    if (heap_meter)
        doc.Driver().SetHeapMeterForTests(std::move(heap_meter));
    ProgressLog log{&c.progress, &c.progress_on_caller, std::this_thread::get_id(), stop_at};
    doc.SetProgressCallback(OnProgress, &log);
    const storage::FileTime from = storage::FileTimeNow();
    const bool html = format.starts_with("html");
    c.finished = format == "doc"   ? doc.ConvertToDoc(out, -1)
                 : format == "rtf" ? doc.ConvertToRtf(out, -1)
                 : format == "txt" ? doc.SaveAsText(out, -1)
                 : html            ? doc.SaveAsHtml(out, -1, false, format == "html-graphics")
                                   : doc.ConvertToXls(out, -1);
    const storage::FileTime to = storage::FileTimeNow();
    c.error = doc.GetLastError();
    if (html)
        c.bytes = FolderBytes(out.parent_path());
    else if (format == "txt")
        c.bytes = test::ReadFileBytes(out);
    else
        c.bytes = testing::WithoutTimeStamps(test::ReadFileBytes(out),
                                             format == "rtf" ? "rtf" : "ole", from, to);
    c.counters = doc.Statistics().All();
    c.empty_pages = doc.Statistics().empty_pages;
    c.single_image_pages = doc.Statistics().single_image_pages;
    c.unmapped_runs = doc.GetUnmappedRunCount();
    c.text_blocks = doc.Driver().GetTextBlockCount();
    c.most_in_flight = doc.Driver().GetMostPagesInFlight();
    c.sheet_offset = doc.GetSheetOffset();
    c.image_serial = doc.State().image_serial;
    for (const auto& record : doc.State().image_records)
        c.last_page_serials.push_back(record->serial);
    return c;
}

void ExpectSame(const Conversion& one, const Conversion& many) {
    EXPECT_EQ(one.finished, many.finished);
    EXPECT_EQ(one.error, many.error);
    EXPECT_TRUE(one.bytes == many.bytes) << "the outputs differ";
    EXPECT_EQ(one.bytes.size(), many.bytes.size());
    EXPECT_EQ(test::WithoutRunTimes(one.counters), test::WithoutRunTimes(many.counters));
    EXPECT_EQ(one.empty_pages, many.empty_pages);
    EXPECT_EQ(one.single_image_pages, many.single_image_pages);
    EXPECT_EQ(one.unmapped_runs, many.unmapped_runs);
    EXPECT_EQ(one.text_blocks, many.text_blocks);
    EXPECT_EQ(one.sheet_offset, many.sheet_offset);
    EXPECT_EQ(one.image_serial, many.image_serial);
    EXPECT_EQ(one.last_page_serials, many.last_page_serials);
    EXPECT_EQ(one.progress, many.progress);
    EXPECT_TRUE(many.progress_on_caller);
}

class ParallelPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        WriteInput(Input());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path Input() { return dir_->path() / "pages.pdf"; }
    static fs::path Out(const std::string& name) { return dir_->path() / name; }

    pdf::Instance instance_;
    static test::TempDir* dir_;
};

test::TempDir* ParallelPagesTest::dir_ = nullptr;

TEST_F(ParallelPagesTest, FourThreadsWriteWhatOneThreadWrites) {
    for (const std::string format : {"doc", "rtf", "xls", "xls-single"}) {
        SCOPED_TRACE(format);
        const std::string ext = format == "xls-single" ? "xls" : format;
        const Conversion one = Convert(Input(), format, 1, -1, Out("one." + ext));
        const Conversion four = Convert(Input(), format, 4, -1, Out("four." + ext));
        ASSERT_TRUE(one.finished) << one.error;
        ExpectSame(one, four);
        std::vector<int> all(kPages + 1);
        for (int i = 0; i <= kPages; ++i)
            all[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(four.progress, all);
        // The input reached the steps that share the document's state.
        const auto count = [&](const char* key) {
            const auto it = one.counters.find(key);
            return it == one.counters.end() ? 0 : it->second;
        };
        EXPECT_GE(count("images before layout"), 8 + 36);  // 36 of them inline
        EXPECT_GE(count("image turned left") + count("image turned right"), 1);
        EXPECT_GE(count("image flipped"), 1);
        EXPECT_GE(count("image upscaled"), 1);
        EXPECT_GE(count("complex page"), 1);
        EXPECT_GE(count("page drawn as one picture"), 1);
        EXPECT_GE(count("page loaded turned"), 1);
        EXPECT_GE(count("Type3 size sample"), 2);
        EXPECT_GE(count("external link"), 1);
        EXPECT_GE(one.single_image_pages, 1);
        EXPECT_GT(one.image_serial, 8);
        if (format == "doc" || format == "rtf") {
            EXPECT_GE(count("filled shape cut") + count("shape replaced by its clip") +
                          count("filled and stroked shape clipped") + count("image clipped away") +
                          count("image cropped to its clip") + count("image filled into its clip") +
                          count("image under a rectangular clip"),
                      1);
        }
    }
}

// Every thread count from 2 up gives the same file; a window of pages smaller than the
// document and one larger than it.
TEST_F(ParallelPagesTest, AnyThreadCountWritesTheSameFile) {
    const Conversion one = Convert(Input(), "rtf", 1, -1, Out("t1.rtf"));
    for (int threads : {2, 16}) {
        SCOPED_TRACE(threads);
        ExpectSame(one, Convert(Input(), "rtf", threads, -1, Out("tn.rtf")));
    }
}

// Workers slowed as on a loaded machine, later pages overtaking earlier ones: the same
// files as one thread writes, in every format.
TEST_F(ParallelPagesTest, SlowedWorkersWriteWhatOneThreadWrites) {
    for (const std::string format : {"rtf", "doc", "xls"}) {
        SCOPED_TRACE(format);
        const Conversion one = Convert(Input(), format, 1, -1, Out("d1." + format));
        ExpectSame(one, Convert(Input(), format, 8, -1, Out("d8." + format),
                                std::chrono::milliseconds(40)));
    }
}

// The budget counts what the heap grew by since the pages began and what it holds in all,
// and never holds back the walk of a page when none is in flight; without a count of the
// heap it holds back none.
TEST(PageHeapBudget, HoldsBackTheWalkWhileTheHeapHasGrownPastItOrIsFull) {
    constexpr std::size_t kMB = std::size_t{1} << 20;
    struct Case {
        const char* what;
        std::optional<std::size_t> base, now;
        int in_flight;
        bool may_walk;
    };
    const Case cases[] = {
        {"grown less than the budget", 40 * kMB, 59 * kMB, 6, true},
        {"grown by the budget", 40 * kMB, 60 * kMB, 6, false},
        {"grown past it", 40 * kMB, 90 * kMB, 6, false},
        {"grown past it, nothing in flight", 40 * kMB, 90 * kMB, 0, true},
        {"shrunk below the start", 40 * kMB, 10 * kMB, 6, true},
        {"no count at the start", std::nullopt, 90 * kMB, 6, true},
        {"no count any more", 40 * kMB, std::nullopt, 6, true},
        {"grown less than the budget, up to the ceiling", 85 * kMB, 100 * kMB, 6, false},
        {"grown less than the budget, just below the ceiling", 85 * kMB, 100 * kMB - 1, 6, true},
        {"at the ceiling, nothing in flight", 85 * kMB, 100 * kMB, 0, true},
        {"over the ceiling from the start", 120 * kMB, 121 * kMB, 1, false},
        {"shrunk below the start, over the ceiling", 150 * kMB, 120 * kMB, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool first = true;
        const PageHeapBudget budget(20 * kMB, 100 * kMB, [&]() -> std::optional<std::size_t> {
            const bool at_start = first;
            first = false;
            return at_start ? c.base : c.now;
        });
        EXPECT_EQ(budget.MayWalk(c.in_flight), c.may_walk);
    }
    EXPECT_TRUE(PageHeapBudget(0, 0, {}).MayWalk(6));
}

// A heap that stays over the budget of the pages in flight holds the walk back to one page
// at a time, where without it several are in flight: every page is still converted, to the
// same file as one thread writes, and a stop still cuts it where one thread does.
TEST_F(ParallelPagesTest, AHeapOverItsBudgetHoldsTheWalkBackAndTheFileIsTheSame) {
    for (const std::string format : {"doc", "txt"}) {
        for (const int stop_at : {-1, 5}) {
            SCOPED_TRACE(format + " stopped at " + std::to_string(stop_at));
            std::atomic<int> asked{0};
            // The heap is empty when the pages begin and full ever after.
            PageHeapBudget::Meter over = [&asked]() -> std::optional<std::size_t> {
                return asked++ == 0 ? 0 : std::numeric_limits<std::size_t>::max();
            };
            const Conversion one = Convert(Input(), format, 1, stop_at, Out("h1." + format));
            const Conversion eight = Convert(Input(), format, 8, stop_at, Out("h8." + format),
                                             std::chrono::milliseconds(10), over);
            if (stop_at < 0) {
                ExpectSame(one, eight);
            } else {  // what a stop leaves, as AStopLeavesTheSameCutFile compares it
                EXPECT_EQ(eight.error, "stopped");
                EXPECT_TRUE(one.bytes == eight.bytes) << "the cut outputs differ";
                EXPECT_EQ(one.progress, eight.progress);
            }
            EXPECT_GT(asked.load(), 1);  // the walk asked before the pages after the first
            EXPECT_EQ(eight.most_in_flight, 1);
            // Without the budget's hold, the slowed workers keep several pages in flight.
            const Conversion free = Convert(Input(), format, 8, stop_at, Out("f8." + format),
                                            std::chrono::milliseconds(10));
            EXPECT_GT(free.most_in_flight, 1);
        }
    }
}

// A document whose own objects fill the heap before its pages begin holds the walk back
// through the ceiling alone: the heap does not grow, and still one page at a time is in
// flight, to the same file as one thread writes.
TEST_F(ParallelPagesTest, AHeapFullBeforeThePagesBeginHoldsTheWalkBack) {
    std::atomic<int> asked{0};
    PageHeapBudget::Meter full = [&asked]() -> std::optional<std::size_t> {
        ++asked;
        return std::size_t{1} << 40;  // far over the ceiling, and never more
    };
    const Conversion one = Convert(Input(), "doc", 1, -1, Out("c1.doc"));
    const Conversion eight =
        Convert(Input(), "doc", 8, -1, Out("c8.doc"), std::chrono::milliseconds(10), full);
    ExpectSame(one, eight);
    EXPECT_GT(asked.load(), 1);
    EXPECT_EQ(eight.most_in_flight, 1);
}

// A stop from the progress callback ends the conversion with the same closed file as with
// one thread: the pages before the stop, nothing after.
TEST_F(ParallelPagesTest, AStopLeavesTheSameCutFile) {
    for (const int stop_at : {1, 5, kPages}) {
        for (const std::string format : {"doc", "rtf"}) {
            SCOPED_TRACE(format + " stopped at " + std::to_string(stop_at));
            const Conversion one = Convert(Input(), format, 1, stop_at, Out("s1." + format));
            const Conversion four = Convert(Input(), format, 4, stop_at, Out("s4." + format));
            EXPECT_FALSE(four.finished);
            EXPECT_EQ(four.error, "stopped");
            EXPECT_EQ(four.progress.back(), stop_at);
            EXPECT_TRUE(one.bytes == four.bytes) << "the cut outputs differ";
            EXPECT_EQ(one.progress, four.progress);
        }
    }
}

// The text and HTML exports lay their pages out on the workers as the paged writers do:
// the same files as one thread writes (the HTML page with its picture files, numbered in
// page order, and with the page graphics drawn as pictures through the calling thread),
// the same counters and progress, with workers fast and slowed.
TEST_F(ParallelPagesTest, TextAndHtmlOnWorkersWriteWhatOneThreadWrites) {
    for (const std::string format : {"txt", "html", "html-graphics"}) {
        const std::string ext = format == "txt" ? "txt" : "html";
        const fs::path folder = Out(format);
        const auto out = [&](const std::string& run) {
            fs::create_directories(folder / run);
            return folder / run / ("pages." + ext);
        };
        const Conversion one = Convert(Input(), format, 1, -1, out("one"));
        ASSERT_TRUE(one.finished) << format << ": " << one.error;
        ASSERT_GT(one.bytes.size(), 1000u) << format;
        const auto count = [&](const char* key) {
            const auto it = one.counters.find(key);
            return it == one.counters.end() ? 0 : it->second;
        };
        if (format != "txt")
            EXPECT_GT(count("picture file written"), 4) << format;
        // Every page with graphics drawn as one picture, through the calling thread.
        if (format == "html-graphics")
            EXPECT_GT(count("complex page"), 4);
        for (const auto& [threads, delay] :
             {std::pair{8, std::chrono::milliseconds(0)}, std::pair{8, std::chrono::milliseconds(40)},
              std::pair{3, std::chrono::milliseconds(0)}}) {
            SCOPED_TRACE(format + " on " + std::to_string(threads) + " threads, delay " +
                         std::to_string(delay.count()));
            const fs::path file = out(std::to_string(threads) + "-" + std::to_string(delay.count()));
            ExpectSame(one, Convert(Input(), format, threads, -1, file, delay));
        }
    }
}

// A stop from the progress callback ends a text or HTML export on several threads as on
// one: the same progress, "stopped", and the file that stood at the target untouched.
TEST_F(ParallelPagesTest, AStoppedTextOrHtmlExportLeavesTheFileThatStood) {
    for (const std::string format : {"txt", "html"}) {
        for (const int stop_at : {1, 5, kPages}) {
            SCOPED_TRACE(format + " stopped at " + std::to_string(stop_at));
            std::vector<std::vector<int>> progress;
            for (const int threads : {1, 4}) {
                const fs::path folder = Out(format + "-stop-" + std::to_string(stop_at) + "-" +
                                            std::to_string(threads));
                fs::create_directories(folder);
                const fs::path file = folder / ("pages." + format);
                test::WriteFileBytes(file, "the file that stood here");
                const Conversion c = Convert(Input(), format, threads, stop_at, file);
                EXPECT_FALSE(c.finished);
                EXPECT_EQ(c.error, "stopped");
                EXPECT_EQ(test::ReadFileBytes(file), "the file that stood here");
                if (format == "txt")
                    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1)
                        << "a temporary file was left";
                progress.push_back(c.progress);
            }
            EXPECT_EQ(progress[0], progress[1]);
            EXPECT_EQ(progress[1].back(), stop_at);
        }
    }
}

// A document converted on several threads is left as one thread leaves it: the last page
// is its page, and a page loaded afterwards counts into the document as on a fresh one.
TEST_F(ParallelPagesTest, APageLoadAfterAConversionCountsIntoTheDocument) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        PDFDocument doc;
        ASSERT_TRUE(doc.Open(Input()));
        doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
        doc.Driver().SetPageThreads(threads);
        ASSERT_TRUE(doc.ConvertToDoc(Out("again.doc"), -1));
        EXPECT_GT(doc.GetPageDomain().GetCount(), 0);  // the last page
        doc.ResetStatistics();
        ASSERT_TRUE(doc.LoadPage(3, nullptr, nullptr, nullptr, nullptr));

        // The same page loaded again by a document that converted nothing (the first load
        // counts the installed font files it opens).
        PDFDocument fresh;
        ASSERT_TRUE(fresh.Open(Input()));
        fresh.SetConversionOptions({.ocr = model::OcrMode::kNever});
        fresh.SetOutputMode(model::kOutputDoc);
        ASSERT_TRUE(fresh.LoadPage(3, nullptr, nullptr, nullptr, nullptr));
        fresh.ResetStatistics();
        ASSERT_TRUE(fresh.LoadPage(3, nullptr, nullptr, nullptr, nullptr));
        ASSERT_FALSE(fresh.Statistics().All().empty());
        EXPECT_EQ(doc.Statistics().All(), fresh.Statistics().All());
    }
}

// Documents converting at once share the parsed installed fonts of the process, the first
// ones racing to parse them: each writes what it writes alone.
TEST_F(ParallelPagesTest, DocumentsConvertingAtOnceWriteWhatOneWritesAlone) {
    const Conversion alone = Convert(Input(), "doc", 2, -1, Out("alone.doc"));
    ASSERT_TRUE(alone.finished) << alone.error;
    model::InstalledFontPrograms().Clear();
    constexpr int kDocuments = 3;
    std::vector<Conversion> together(kDocuments);
    std::vector<std::thread> threads;
    for (int d = 0; d < kDocuments; ++d) {
        threads.emplace_back([&together, d] {
            pdf::Instance instance;
            together[static_cast<std::size_t>(d)] =
                Convert(Input(), "doc", 2, -1, Out("together" + std::to_string(d) + ".doc"));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(model::InstalledFontPrograms().size(), 0u);
    for (const auto& conversion : together)
        ExpectSame(alone, conversion);
}

}  // namespace
}  // namespace orvel::engine
