// Page-image export: file names, kinds, colour reductions, resolutions, multi-page TIFF and
// the failures that must leave nothing behind, with every file read back by PIL and tiffinfo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/pdf_document.h"
#include "tests/engine/engine_test_util.h"

namespace orvel::engine {
namespace {

using ::testing::HasSubstr;
using testing::EngineTest;

// Prints, for every file given, one line: name, format, mode, size, dpi, frames and, for
// JPEG, the first luminance quantisation values (to tell the quality).
constexpr char kDescribe[] = R"(
import sys, os
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    dpi = im.info.get('dpi', (0, 0))
    frames = getattr(im, 'n_frames', 1)
    q = ''
    if im.format == 'JPEG':
        q = ','.join(str(v) for v in list(im.quantization[0])[:4])
    colours = len(im.getcolors(1 << 16) or []) if im.mode == 'P' else 0
    print(os.path.basename(path), im.format, im.mode, '%dx%d' % im.size,
          '%d' % round(dpi[0]), frames, q or '-', colours)
)";

// One line of the script's output, split on whitespace into eight fields; quant is "-" for
// anything but JPEG, and colours stays 0 unless the mode is P.
struct Described {
    std::string format, mode, size, dpi, quant;
    int frames = 0;
    int colours = 0;
};

// The first luminance values of libjpeg's standard table at `quality`.
std::string StandardQuant(int quality) {
    // Scales the first four luminance entries of the standard table the way libjpeg turns a
    // quality into a scale factor.
    const int base[4] = {16, 11, 10, 16};
    // Quality 85 gives 200 - 170 = 30; quality 35 gives 5000 / 35 = 142 by integer division.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        // Adding 50 before dividing by 100 rounds to nearest: at scale 30, 16 gives 530 / 100 = 5
        // and 11 gives 380 / 100 = 3, so quality 85 reads "5,3,3,5"; at scale 142 the result is
        // "23,16,14,23".
        int v = (base[i] * scale + 50) / 100;
        // The clamp keeps each value in 1..255, so quality 1 (scale 5000) yields 255 rather than
        // 800 for the first entry.
        v = std::clamp(v, 1, 255);
        out += (i ? "," : "") + std::to_string(v);
    }
    return out;
}

// Builds documents in dir_ and opens them in doc_, both from EngineTest, and reads back what an
// export wrote through PIL and directory listings.
class PageImagesTest : public EngineTest {
protected:
    // A document of `pages` pages: odd pages coloured, even pages black and white.
    void Open(int pages, test::PdfRect box = {}) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        for (int p = 1; p <= pages; ++p) {
            const std::string text = "BT /F1 30 Tf 72 600 Td (Page " + std::to_string(p) + ") Tj ET\n";
            // Page 1 is coloured and page 2 black and white, so in a multi-page export report_0001
            // is the colour case and report_0002 the two-tone one.
            const std::string art = p % 2 == 1 ? "1 0 0 rg 72 72 200 200 re f 0 0 1 rg 300 300 100 50 re f\n"
                                              : "0 g 72 72 200 200 re f\n";
            pdf.addPage(art + text, test::PageOptions{.mediaBox = box});
        }
        const auto path = dir_ / "report.pdf";
        pdf.save(path);
        // A failed ASSERT here leaves only this helper; the calling test keeps running with the
        // failure recorded.
        ASSERT_TRUE(doc_.Open(path));
        // Smoothing would add grey edges to the black-and-white pages.
        doc_.SetSmoothRendering(false);
    }
    std::map<std::string, Described> Describe(const std::vector<std::filesystem::path>& files) {
        // The script goes in as the -c program and each path lands in its sys.argv[1:].
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", kDescribe};
        for (const auto& f : files)
            argv.push_back(f.string());
        const test::CommandResult r = test::RunCommand(argv);
        // EXPECT rather than ASSERT, so a failed run still yields a map (then empty), and lookups
        // give default Described values whose checks fail visibly.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::map<std::string, Described> out;
        std::istringstream lines(r.output);
        std::string name;
        Described d;
        // Eight fields per line, read in the script's print order; the loop ends at the first line
        // that does not parse, and a repeated base name keeps the last line.
        while (lines >> name >> d.format >> d.mode >> d.size >> d.dpi >> d.frames >> d.quant >>
               d.colours)
            out[name] = d;
        return out;
    }
    std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Sorted so comparisons against expected vectors do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path Folder(const std::string& name) {
        const auto folder = dir_ / name;
        // Creates parents as needed and succeeds if the folder already exists.
        std::filesystem::create_directories(folder);
        return folder;
    }
};

TEST_F(PageImagesTest, OneFilePerPageInEveryKind) {
    Open(3);
    // At 72 dpi one pixel is one point, so the default page reads as 612x792.
    doc_.SetExportResolution(72);
    struct Case {
        PageImageKind kind;
        int colour_mode;
        const char* ext;
        const char* format;
        const char* colour_mode_read;  // PIL mode of the coloured page
        const char* bw_mode_read;      // PIL mode of the black-and-white page
    };
    // JPEG stores a two-tone page as grey (L) while TIFF, PNG and BMP keep it 1-bit; GIF is a
    // palette image either way.
    const Case cases[] = {
        {kPageImageJpeg, 8, ".jpg", "JPEG", "RGB", "L"},
        {kPageImageTiff, kTiffLzw, ".tif", "TIFF", "RGB", "1"},
        {kPageImagePng, 0, ".png", "PNG", "RGB", "1"},
        {kPageImageBmp, 0, ".bmp", "BMP", "RGB", "1"},
        {kPageImageGif, 0, ".gif", "GIF", "P", "P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // A fresh folder per kind so FolderNames sees only that kind's files.
        const auto folder = Folder(std::string("all") + c.ext);
        std::filesystem::path first;
        ASSERT_TRUE(doc_.ExportPageImages(folder, &first, c.kind, -1, c.colour_mode, false,
                                          nullptr, false, 0))
            << doc_.GetLastError();
        // The name is the PDF's stem, an underscore, the 1-based page in four digits and the
        // extension.
        EXPECT_EQ(first, folder / (std::string("report_0001") + c.ext));
        const std::vector<std::string> expected = {std::string("report_0001") + c.ext,
                                                   std::string("report_0002") + c.ext,
                                                   std::string("report_0003") + c.ext};
        ASSERT_EQ(FolderNames(folder), expected);
        auto read = Describe({folder / expected[0], folder / expected[1]});
        const Described& colour = read[expected[0]];
        const Described& bw = read[expected[1]];
        EXPECT_EQ(colour.format, c.format);
        EXPECT_EQ(colour.size, "612x792");
        EXPECT_EQ(colour.mode, c.colour_mode_read);
        EXPECT_EQ(bw.mode, c.bw_mode_read);
        // GIF carries no resolution, so the script's 0 fallback would be printed.
        if (c.kind != kPageImageGif) {
            EXPECT_EQ(colour.dpi, "72");
        }
        if (c.kind == kPageImageJpeg) {
            EXPECT_EQ(colour.quant, StandardQuant(85)) << "level 8 is quality 85";
        }
        if (c.kind == kPageImageGif) {
            // More than two palette entries shows the red and blue survived the reduction; 256 is
            // a palette's ceiling.
            EXPECT_GT(colour.colours, 2);
            EXPECT_LE(colour.colours, 256);
        }
    }
}

TEST_F(PageImagesTest, OnePageTheJpegOptionsAndTheResolutionLadder) {
    // At 150 dpi the A4 width of 595.276 points is 1240.16 pixels, kept as 1240.
    Open(12, test::PdfRect{0, 0, 595.276, 841.89});  // A4
    {
        SCOPED_TRACE("page index 4, quality level 3, grey");
        doc_.SetExportResolution(150);
        const auto folder = Folder("one");
        std::filesystem::path first;
        // Page index 4 is 0-based, so the file is report_0005; the low bits are the quality level
        // and the flags are OR'ed above them.
        ASSERT_TRUE(doc_.ExportPageImages(folder, &first, kPageImageJpeg, 4,
                                          3 | kJpegGrayscale | kJpegProgressive, false, nullptr,
                                          false, 0));
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"report_0005.jpg"});
        auto read = Describe({first});
        EXPECT_EQ(read["report_0005.jpg"].mode, "L");
        EXPECT_EQ(read["report_0005.jpg"].dpi, "150");
        // 841.89 points at 150 dpi is 1753.9 pixels, cut to whole pixels.
        EXPECT_EQ(read["report_0005.jpg"].size, "1240x1753");
        EXPECT_EQ(read["report_0005.jpg"].quant, StandardQuant(35));
    }
    {
        // Resolution 150 from the block above still holds; 1240 x 1753 is 2,173,720 pixels, under
        // the 2,500,000 limit.
        SCOPED_TRACE("a pixel limit of 2500000 on A4 gives 150 dpi");
        const auto folder = Folder("limited");
        const auto name = folder / "named.png";
        std::filesystem::path first;
        // Passing a name writes to that path instead of the numbered one and reports it back
        // through first.
        ASSERT_TRUE(doc_.ExportPageImages(folder, &first, kPageImagePng, 0, 0, false, &name,
                                          false, 2500000));
        EXPECT_EQ(first, name);
        auto read = Describe({name});
        EXPECT_EQ(read["named.png"].dpi, "150");
        EXPECT_EQ(read["named.png"].size, "1240x1753");
    }
}

// Pages as viewers show them: a stamp's appearance is drawn over the content, a hidden
// annotation is not.
TEST_F(PageImagesTest, PagesShowTheirVisibleAnnotations) {
    test::PdfBuilder pdf;
    pdf.addPage("0 0 1 rg 10 10 50 50 re f", test::PageOptions{.mediaBox = {0, 0, 200, 200}});
    // A 10 x 10 red form, stretched by each annotation's Rect to 80 x 80.
    const int red = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> >>",
        "1 0 0 rg 0 0 10 10 re f");
    const std::string ap = " /AP << /N " + std::to_string(red) + " 0 R >> >>";
    // Flag 4 is Print, so this stamp is drawn; flag 2 on the next one is Hidden, so it is not.
    pdf.addAnnotation(0, "<< /Subtype /Stamp /F 4 /Rect [100 100 180 180]" + ap);
    pdf.addAnnotation(0, "<< /Subtype /Stamp /F 2 /Rect [100 10 180 90]" + ap);
    const auto path = dir_ / "stamped.pdf";
    pdf.save(path);
    ASSERT_TRUE(doc_.Open(path));
    doc_.SetExportResolution(72);
    const auto folder = Folder("stamped");
    std::filesystem::path first;
    ASSERT_TRUE(doc_.ExportPageImages(folder, &first, kPageImagePng, 0, 0, false, nullptr, false,
                                      0));
    // PIL counts y from the top of the 200-pixel picture: (140, 60) is PDF y 140 inside the first
    // stamp, (140, 150) is y 50 inside the hidden one, and (30, 165) is y 35 inside the blue
    // square at 10..60.
    const test::CommandResult r = test::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
         "print(*(im.getpixel(p) for p in ((140, 60), (140, 150), (30, 165))))",
         first.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The stamp (y 20..100 of the picture), the hidden one (110..190), the content.
    EXPECT_EQ(r.output, "(255, 0, 0) (255, 255, 255) (0, 0, 255)\n");
}

TEST_F(PageImagesTest, MultiPageAndFaxTiffReadBackWithTiffinfo) {
    Open(5);
    doc_.SetExportResolution(72);
    const auto folder = Folder("tiff");
    std::filesystem::path first;
    ASSERT_TRUE(
        doc_.ExportPageImages(folder, &first, kPageImageTiff, -1, kTiffFax, true, nullptr, false, 0))
        << doc_.GetLastError();
    EXPECT_EQ(first, folder / "report.tif");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"report.tif"});
    const test::CommandResult info = test::RunCommand({"tiffinfo", first.string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    int directories = 0;
    int group4 = 0;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);) {
        // tiffinfo prints one directory header per page and one compression line each, so both
        // counts should equal the page count.
        directories += line.find("TIFF Directory") != std::string::npos;
        group4 += line.find("CCITT Group 4") != std::string::npos;
    }
    EXPECT_EQ(directories, 5);
    EXPECT_EQ(group4, 5) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Bits/Sample: 1"));
    EXPECT_EQ(Describe({first})["report.tif"].frames, 5);
}

TEST_F(PageImagesTest, FailuresSayWhyAndLeaveNoFile) {
    Open(3);
    doc_.SetExportResolution(72);
    {
        SCOPED_TRACE("a page past the end");
        const auto folder = Folder("past");
        std::filesystem::path first;
        // With three pages, 0-based index 3 is one past the last.
        EXPECT_FALSE(doc_.ExportPageImages(folder, &first, kPageImagePng, 3, 0, false, nullptr,
                                           false, 0));
        EXPECT_THAT(doc_.GetLastError(), HasSubstr("past the end"));
        EXPECT_TRUE(FolderNames(folder).empty());
    }
    // A folder below a regular file cannot be made even by root.
    const auto blocker = dir_ / "a-file";
    test::WriteFileBytes(blocker, "not a folder");
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-page TIFF" : "one file per page");
        std::filesystem::path first;
        // out would have to be created beneath a regular file, which fails for either TIFF layout.
        EXPECT_FALSE(doc_.ExportPageImages(blocker / "out", &first, kPageImageTiff, -1, kTiffLzw,
                                           multi, nullptr, false, 0));
        EXPECT_THAT(doc_.GetLastError(), HasSubstr("could not be written"));
        EXPECT_EQ(test::ReadFileBytes(blocker), "not a folder");
    }
    // Only the fixture's PDF, the blocker and the empty past folder exist, so neither failed
    // export left a folder or file behind.
    EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"a-file", "past", "report.pdf"}));
    {
        SCOPED_TRACE("a stop from the progress callback");
        const auto folder = Folder("stopped");
        int calls = 0;
        doc_.SetProgressCallback(
            [](void* user, int done, int, int) { return ++*static_cast<int*>(user) < 2 || done == 0; },
            &calls);
        std::filesystem::path first;
        EXPECT_FALSE(doc_.ExportPageImages(folder, &first, kPageImagePng, -1, 0, false, nullptr,
                                           false, 0));
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"report_0001.png"});
    }
}

}  // namespace
}  // namespace orvel::engine
