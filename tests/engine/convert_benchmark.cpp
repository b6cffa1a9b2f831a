// Conversion benchmark (not a test, a Google Benchmark program): converts generated PDFs to
// .doc, .rtf and .xls and reports pages per second and the peak memory of the process.
//
//   build/tests/engine/orvel-convert-benchmark [benchmark flags]
//       BM_Convert/<format>/<pages>: a long PDF of text and ruled tables (a heading, ten
//           lines and a 6x4 ruled table a page);
//       BM_ClipPathPage: one page clipped by a path of 60,000 segments;
//       BM_AnchoredObjectsPage: one page of text with 4,000 small shapes among its lines;
//       BM_LargeOneColourPicturePage: one page with a 5000 x 5000 CMYK picture of one
//           colour drawn 64 points wide (pdftoppm -r 300 takes about 1-2 s on such a page);
//       BM_ImageStripsPage: one page of 415 stacked picture strips 4,810 x 16 pixels (some of
//           one colour), as PCLm printers' files are made, joined back into pictures;
//       BM_LargeIndexedPicturePage: one page with a 5100 x 6600 4-bit indexed picture, written
//           as PNG into the document;
//       BM_ClipGridPage/<covering>: one page clipped by a grid of 3,000 squares (a sub-path
//           each) over 3,000 small rectangles, and that many more rectangles over the whole
//           grid (400: more clipping than a page gets, so the page is drawn as a picture);
//       BM_SmallDocument: a 1-page PDF of the long PDF's page (fonts not embedded, so each
//           conversion looks up installed files for them), as a folder of small files costs;
//       BM_ConvertThreads/<pages>/<threads>: the long PDF to .doc with its pages laid out
//           on that many threads (1, 2, 4, 8), beside
//       BM_Pdftotext/<pages> and BM_OfficeImport/<pages>: poppler's pdftotext and
//           LibreOffice's PDF import to .doc (each a process of its own; child_peak_KiB is
//           the largest child's peak memory) on the same file.
//       Without a thread count the conversion takes one thread per core.
//       BM_WalkPages/<pages>: only the walk of the long PDF's pages into page models, the
//           conversion's one serial step, which bounds how fast many threads can go.
//   build/tests/engine/orvel-convert-benchmark --write-pdf PAGES FILE
//       only writes the long PDF, e.g. to time the program's "-w" mode or peers on it;
//       --write-clip-pdf FILE, --write-anchors-pdf FILE and --write-clip-grid-pdf FILE
//       [COLUMNS ROWS SHAPES] write the hostile pages.
//
// The peak memory of one size is best read from a process of its own, e.g. with
// --benchmark_filter=BM_Convert/doc/2000 or with orvel-convert on a written PDF.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engine/pdf_document.h"
#include "model/fonts/font_enumerator.h"
#include "platform/pdf/instance.h"
#include "tests/engine/clip_grid_page.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One page: a heading, a paragraph of ten lines and a ruled table of 6 rows and 4 columns.
std::string PageContent(int page) {
    std::string s = "BT /F2 16 Tf 72 740 Td (Report page " + std::to_string(page + 1) + ") Tj ET\n";
    for (int line = 0; line < 10; ++line)
        s += "BT /F1 11 Tf 72 " + std::to_string(710 - 14 * line) + " Td (Line " +
             std::to_string(line + 1) +
             " of the running text, with words enough to fill the measure of a page.) Tj ET\n";
    const int top = 540;
    const int row_height = 20;
    const int col_width = 110;
    s += "0.5 w\n";
    for (int r = 0; r <= 6; ++r)
        s += "72 " + std::to_string(top - r * row_height) + " m " +
             std::to_string(72 + 4 * col_width) + " " + std::to_string(top - r * row_height) +
             " l S\n";
    for (int c = 0; c <= 4; ++c)
        s += std::to_string(72 + c * col_width) + " " + std::to_string(top) + " m " +
             std::to_string(72 + c * col_width) + " " + std::to_string(top - 6 * row_height) +
             " l S\n";
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            s += "BT /F1 10 Tf " + std::to_string(76 + c * col_width) + " " +
                 std::to_string(top - r * row_height - 14) + " Td (R" + std::to_string(r + 1) +
                 "C" + std::to_string(c + 1) + " " +
                 std::to_string((page + 1) * (r + 3) * (c + 7)) + ") Tj ET\n";
    return s;
}

void AddFonts(orvel::test::PdfBuilder& builder) {
    builder.addStandardFont("F1", "Helvetica", {.withWidths = true});
    builder.addStandardFont("F2", "Helvetica-Bold", {.withWidths = true});
}

void WriteLongPdf(int pages, const fs::path& file) {
    orvel::test::PdfBuilder builder;
    AddFonts(builder);
    for (int p = 0; p < pages; ++p)
        builder.addPage(PageContent(p));
    builder.save(file);
}

// A page clipped by a star-shaped polygon of 60,000 line segments, with text inside.
void WriteClipPathPdf(const fs::path& file) {
    constexpr int kSegments = 60000;
    std::string s = "q\n";
    char buffer[64];
    for (int i = 0; i < kSegments; ++i) {
        const double angle = 2.0 * M_PI * i / kSegments;
        const double radius = (i % 2 == 0) ? 250.0 : 240.0;
        std::snprintf(buffer, sizeof buffer, "%.2f %.2f %s\n", 306 + radius * std::cos(angle),
                      396 + radius * std::sin(angle), i == 0 ? "m" : "l");
        s += buffer;
    }
    s += "h W n\n";
    for (int line = 0; line < 20; ++line)
        s += "BT /F1 11 Tf 120 " + std::to_string(560 - 16 * line) + " Td (Clipped text line " +
             std::to_string(line + 1) + " inside the star.) Tj ET\n";
    s += "Q\n";
    orvel::test::PdfBuilder builder;
    AddFonts(builder);
    builder.addPage(s);
    builder.save(file);
}

// A page of 40 text lines with 100 small filled squares after each line: 4,000 shapes that
// the layout anchors in the main flow of text.
// A 5000 x 5000 CMYK picture of one colour drawn 64 points wide over a line of text.
void WriteLargeOneColourPicturePdf(const fs::path& file) {
    constexpr int kSide = 5000;
    orvel::test::ImageSpec spec;
    spec.width = kSide;
    spec.height = kSide;
    spec.colorSpace = "DeviceCMYK";
    spec.samples.reserve(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int i = 0; i < kSide * kSide; ++i)
        spec.samples.append({'\x00', '\x00', '\x00', '\x00'});
    orvel::test::PdfBuilder builder;
    AddFonts(builder);
    builder.addImage("Im1", spec);
    builder.addPage("BT /F1 11 Tf 72 700 Td (A large picture drawn small.) Tj ET\n"
                    "q 64 0 0 64 72 600 cm /Im1 Do Q\n");
    builder.save(file);
}

// 415 strips of 4,810 x 16 pixels stacked into a page, each its own picture: most carry text
// lines and a band, every fourth one is white (a strip of one colour).
void WriteImageStripsPdf(const fs::path& file) {
    constexpr int kStrips = 415, kWidth = 4810, kHeight = 16;
    orvel::test::PdfBuilder builder;
    std::string content;
    const double step = 792.0 / kStrips;
    for (int i = 0; i < kStrips; ++i) {
        orvel::test::ImageSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.samples.reserve(static_cast<std::size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool ink = i % 4 != 3 && ((x / 7 + y + i) % 11 == 0 || (x / 300) % 5 == i % 5);
                const char v = ink ? char(20 + (x + i) % 60) : '\xFF';
                spec.samples.append({v, ink ? char(x % 256) : '\xFF', v});
            }
        }
        const std::string name = "S" + std::to_string(i);
        builder.addImage(name, spec);
        content += "q 612 0 0 " + std::to_string(step) + " 0 " +
                   std::to_string(792.0 - step * (i + 1)) + " cm /" + name + " Do Q\n";
    }
    builder.addPage(content);
    builder.save(file);
}

// A 5100 x 6600 picture of 4-bit indices into 16 colours (a scanned form: ruled lines,
// blocks of text-like marks on white) over the whole page.
void WriteLargeIndexedPicturePdf(const fs::path& file) {
    constexpr int kWidth = 5100, kHeight = 6600;
    orvel::test::ImageSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bitsPerComponent = 4;
    std::string table;
    for (int i = 0; i < 16; ++i)
        table += {char(255 - i * 16), char(255 - i * 9), char(255 - i * 4)};
    spec.colorSpace = "[/Indexed /DeviceRGB 15 <";
    for (unsigned char c : table) {
        static const char* kHex = "0123456789ABCDEF";
        spec.colorSpace += {kHex[c >> 4], kHex[c & 15]};
    }
    spec.colorSpace += ">]";
    spec.samples.reserve(static_cast<std::size_t>(kWidth / 2) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            const auto at = [&](int px) {
                if (y % 300 < 4 || px % 850 < 3)
                    return 12;
                return (y / 40) % 3 == 0 && (px / 9 + y / 13) % 7 == 0 ? 9 : 0;
            };
            spec.samples += char(at(x) << 4 | at(x + 1));
        }
    }
    orvel::test::PdfBuilder builder;
    builder.addImage("Im1", spec);
    builder.addPage("q 612 0 0 792 0 0 cm /Im1 Do Q\n");
    builder.save(file);
}

void WriteAnchoredObjectsPdf(const fs::path& file) {
    std::string s;
    for (int line = 0; line < 40; ++line) {
        const int y = 760 - 18 * line;
        s += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (Line " + std::to_string(line + 1) +
             " of text with marks below it.) Tj ET\n";
        for (int k = 0; k < 100; ++k) {
            s += std::to_string(0.1 * (k % 10)) + " g " + std::to_string(72 + 4.5 * k) + " " +
                 std::to_string(y - 6) + " 3 3 re f\n";
        }
    }
    orvel::test::PdfBuilder builder;
    AddFonts(builder);
    builder.addPage(s);
    builder.save(file);
}

void WriteClipGridPdf(const orvel::test::ClipGridPage& grid, const fs::path& file) {
    orvel::test::PdfBuilder builder;
    AddFonts(builder);
    builder.addPage(grid.Content());
    builder.save(file);
}

long PeakMemoryKiB(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// threads 0: the driver's default (one per core).
bool Convert(const fs::path& pdf, const std::string& format, const fs::path& out, int threads = 0) {
    orvel::engine::PDFDocument doc;
    if (!doc.Open(pdf))
        return false;
    doc.SetConversionOptions({.ocr = orvel::model::OcrMode::kNever});
    doc.Driver().SetPageThreads(threads);
    return format == "doc"   ? doc.ConvertToDoc(out, -1)
           : format == "rtf" ? doc.ConvertToRtf(out, -1)
                             : doc.ConvertToXls(out, -1);
}

// The generated inputs, made once per process in one temporary folder.
class Inputs {
public:
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    fs::path LongPdf(int pages) {
        auto it = long_.find(pages);
        if (it == long_.end()) {
            const fs::path file = dir_.path() / ("long-" + std::to_string(pages) + ".pdf");
            WriteLongPdf(pages, file);
            it = long_.emplace(pages, file).first;
        }
        return it->second;
    }
    fs::path ClipPathPdf() { return Once(clip_, "clip.pdf", WriteClipPathPdf); }
    fs::path AnchoredObjectsPdf() { return Once(anchors_, "anchors.pdf", WriteAnchoredObjectsPdf); }
    fs::path ImageStripsPdf() { return Once(strips_, "image-strips.pdf", WriteImageStripsPdf); }
    fs::path LargeIndexedPicturePdf() {
        return Once(indexed_, "large-indexed-picture.pdf", WriteLargeIndexedPicturePdf);
    }
    fs::path LargeOneColourPicturePdf() {
        return Once(large_picture_, "large-picture.pdf", WriteLargeOneColourPicturePdf);
    }
    fs::path ClipGridPdf(int covering) {
        auto it = clip_grid_.find(covering);
        if (it == clip_grid_.end()) {
            const fs::path file = dir_.path() / ("clip-grid-" + std::to_string(covering) + ".pdf");
            WriteClipGridPdf(orvel::test::ClipGridPage{.covering = covering}, file);
            it = clip_grid_.emplace(covering, file).first;
        }
        return it->second;
    }
    fs::path Output(const std::string& format) { return dir_.path() / ("out." + format); }

private:
    fs::path Once(fs::path& file, const char* name, void (*write)(const fs::path&)) {
        if (file.empty()) {
            file = dir_.path() / name;
            write(file);
        }
        return file;
    }
    orvel::pdf::Instance instance_;
    orvel::test::TempDir dir_;
    std::map<int, fs::path> long_;
    std::map<int, fs::path> clip_grid_;
    fs::path clip_;
    fs::path anchors_;
    fs::path large_picture_;
    fs::path strips_;
    fs::path indexed_;
};

void RunConversions(benchmark::State& state, const fs::path& pdf, const std::string& format,
                    int pages, int threads = 0) {
    auto& inputs = Inputs::Get();
    for (auto _ : state) {
        if (!Convert(pdf, format, inputs.Output(format), threads)) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_KiB"] = static_cast<double>(PeakMemoryKiB());
}

void BM_Convert(benchmark::State& state, const std::string& format) {
    const int pages = static_cast<int>(state.range(0));
    RunConversions(state, Inputs::Get().LongPdf(pages), format, pages);
}

void BM_ClipPathPage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().ClipPathPdf(), "doc", 1);
}

void BM_AnchoredObjectsPage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().AnchoredObjectsPdf(), "doc", 1);
}

void BM_LargeOneColourPicturePage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().LargeOneColourPicturePdf(), "rtf", 1);
}

void BM_ImageStripsPage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().ImageStripsPdf(), "doc", 1);
}

void BM_LargeIndexedPicturePage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().LargeIndexedPicturePdf(), "doc", 1);
}

void BM_ClipGridPage(benchmark::State& state) {
    RunConversions(state, Inputs::Get().ClipGridPdf(static_cast<int>(state.range(0))), "rtf", 1);
}

void BM_SmallDocument(benchmark::State& state) {
    RunConversions(state, Inputs::Get().LongPdf(1), "doc", 1);
}

void BM_ConvertThreads(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    RunConversions(state, Inputs::Get().LongPdf(pages), "doc", pages,
                   static_cast<int>(state.range(1)));
}

void BM_WalkPages(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    orvel::engine::PDFDocument doc;
    if (!doc.Open(Inputs::Get().LongPdf(pages))) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    doc.SetConversionOptions({.ocr = orvel::model::OcrMode::kNever});
    doc.SetOutputMode(orvel::model::kOutputDoc);
    orvel::model::InstalledFonts().ScanInstalledFonts();
    for (auto _ : state) {
        for (int i = 0; i < pages; ++i) {
            orvel::engine::PDFDocument::PageLoad load;
            load.index = i;
            load.prepare_later = true;
            load.defer_text = true;
            if (!doc.BeginLoad(load)) {
                state.SkipWithError("a page was not walked");
                return;
            }
            state.PauseTiming();
            doc.OwnPage().Clear();
            state.ResumeTiming();
        }
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void SetChildCounters(benchmark::State& state, int pages) {
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["child_peak_KiB"] = static_cast<double>(PeakMemoryKiB(RUSAGE_CHILDREN));
}

void BM_Pdftotext(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    auto& inputs = Inputs::Get();
    const fs::path pdf = inputs.LongPdf(pages);
    for (auto _ : state) {
        const auto r = orvel::test::RunCommand(
            {"pdftotext", "-enc", "UTF-8", pdf.string(), inputs.Output("txt").string()});
        if (r.exitCode != 0) {
            state.SkipWithError("pdftotext failed");
            return;
        }
    }
    SetChildCounters(state, pages);
}

// soffice --headless --infilter=writer_pdf_import --convert-to doc, with a profile of its own.
void BM_OfficeImport(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    auto& inputs = Inputs::Get();
    const fs::path pdf = inputs.LongPdf(pages);
    if (!orvel::test::HaveOffice()) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    for (auto _ : state) {
        const auto r = orvel::test::OfficeConvert(pdf, "doc", inputs.Output("office").parent_path(),
                                                  3600, "writer_pdf_import");
        if (!r.ok) {
            state.SkipWithError("LibreOffice failed");
            return;
        }
    }
    SetChildCounters(state, pages);
}

BENCHMARK(BM_ConvertThreads)
    ->ArgsProduct({{100, 2000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WalkPages)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdftotext)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfficeImport)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(BM_Convert, doc, std::string("doc"))
    ->Arg(50)
    ->Arg(100)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Convert, rtf, std::string("rtf"))
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Convert, xls, std::string("xls"))
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClipPathPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnchoredObjectsPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeOneColourPicturePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageStripsPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeIndexedPicturePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipGridPage)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-pdf") == 0) {
        WriteLongPdf(std::max(1, std::atoi(argv[2])), argv[3]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-clip-pdf") == 0) {
        WriteClipPathPdf(argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-anchors-pdf") == 0) {
        WriteAnchoredObjectsPdf(argv[2]);
        return 0;
    }
    if ((argc == 3 || argc == 6) && std::strcmp(argv[1], "--write-clip-grid-pdf") == 0) {
        orvel::test::ClipGridPage grid;
        if (argc == 6) {
            grid.columns = std::max(1, std::atoi(argv[3]));
            grid.rows = std::max(1, std::atoi(argv[4]));
            grid.shapes = std::max(0, std::atoi(argv[5]));
        }
        WriteClipGridPdf(grid, argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
