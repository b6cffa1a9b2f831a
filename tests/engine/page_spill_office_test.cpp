// The pages of the Word and RTF documents as LibreOffice lays them out: each page of the PDF
// stays one page, with the text of that page, also where its last lines come right down to
// the bottom margin or the bottom edge. LibreOffice draws its lines with its own fonts a
// little lower now and then than the PDF has them; a line pushed over the bottom margin, or
// the paragraph that closes the page, would start a page of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

namespace fs = std::filesystem;

int PageCount(const fs::path& pdf) {
    const test::CommandResult info = test::RunCommand({"pdfinfo", pdf.string()});
    std::istringstream lines(info.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

std::map<std::string, int> Words(const fs::path& pdf, int page) {
    const test::CommandResult text = test::RunCommand(
        {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
    std::map<std::string, int> words;
    std::istringstream in(text.output);
    std::string word;
    while (in >> word)
        ++words[word];
    return words;
}

// The share of the source page's words that the page of LibreOffice's PDF holds.
double WordsKept(const std::map<std::string, int>& source, const std::map<std::string, int>& got) {
    int all = 0;
    int kept = 0;
    for (const auto& [word, n] : source) {
        all += n;
        const auto it = got.find(word);
        kept += std::min(n, it == got.end() ? 0 : it->second);
    }
    return all == 0 ? 1.0 : static_cast<double>(kept) / all;
}

bool Convert(const fs::path& pdf, const fs::path& out) {
    PDFDocument doc;
    if (!doc.Open(pdf))
        return false;
    doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
    return out.extension() == ".doc" ? doc.ConvertToDoc(out, -1) : doc.ConvertToRtf(out, -1);
}

struct Laid {
    fs::path source;
    fs::path drawn;  // LibreOffice's PDF of the .doc or .rtf
};

class PageSpillOffice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveOffice())
            GTEST_SKIP() << "LibreOffice is not installed";
    }

    // Each source as .doc and .rtf, all drawn to PDF by one start of LibreOffice.
    std::vector<Laid> Lay(const std::vector<fs::path>& sources) {
        std::vector<fs::path> files;
        std::vector<Laid> laid;
        for (const fs::path& source : sources) {
            for (const char* extension : {".doc", ".rtf"}) {
                fs::path file = dir_ / (source.stem().string() + "-" + (extension + 1) + extension);
                EXPECT_TRUE(Convert(source, file)) << file;
                files.push_back(file);
                laid.push_back({source, {}});
            }
        }
        const test::OfficeBatchResult r = test::OfficeConvertAll(files, "pdf", dir_ / "drawn", 600);
        EXPECT_TRUE(r.ok) << r.log;
        for (size_t i = 0; i < laid.size(); ++i)
            laid[i].drawn = r.outputs[i];
        return laid;
    }

    // The drawn document has the source's pages, each with (nearly all) the words of its
    // source page. Where LibreOffice draws more or fewer pages than the source has, the words
    // of each source page are looked for on the drawn pages its text may have moved to: from
    // as many pages before its own as were lost to as many after it as were added. A page
    // whose text was lost has its words on none of them.
    static void ExpectSamePages(const Laid& laid, int allowedPages) {
        SCOPED_TRACE(laid.drawn.filename().string());
        const int pages = PageCount(laid.source);
        const int drawn = PageCount(laid.drawn);
        EXPECT_LE(drawn, allowedPages) << "source pages: " << pages;
        ASSERT_GE(drawn, 1) << "LibreOffice drew no page";
        const int lost = std::max(0, pages - drawn);
        const int added = std::max(0, drawn - pages);
        std::vector<std::map<std::string, int>> words(static_cast<size_t>(drawn) + 1);
        for (int page = 1; page <= drawn; ++page)
            words[static_cast<size_t>(page)] = Words(laid.drawn, page);
        for (int page = 1; page <= pages; ++page) {
            const int first = std::max(1, page - lost);
            const int last = std::min(drawn, page + added);
            std::map<std::string, int> got;
            for (int d = first; d <= last; ++d)
                for (const auto& [word, n] : words[static_cast<size_t>(d)])
                    got[word] += n;
            const double kept = WordsKept(Words(laid.source, page), got);
            EXPECT_GE(kept, 0.9) << "page " << page << " of " << pages
                                 << ", looked for on drawn pages " << first << "-" << last << " of "
                                 << drawn;
        }
    }

    pdf::Instance instance_;
    test::TempDir dir_;
};

std::string Line(double y, const std::string& text, int size = 11) {
    return "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text +
           ") Tj ET\n";
}

// Two pages whose text fills the page: lines of body text down to the bottom margin, and a
// page number close to the bottom edge.
fs::path FullPages(const fs::path& dir) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Times-Roman");
    for (int page = 1; page <= 2; ++page) {
        std::string content;
        for (int line = 0; line < 50; ++line)
            content += Line(750 - line * 13.6, "Page " + std::to_string(page) + " line " +
                                                   std::to_string(line + 1) +
                                                   " of the body text that fills the page");
        content += "BT /F1 10 Tf 300 30 Td (" + std::to_string(page) + ") Tj ET\n";
        pdf.addPage(content);
    }
    const fs::path path = dir / "full-pages.pdf";
    pdf.save(path);
    return path;
}

// A page of lines set with narrow word spaces (as TeX sets a tight line), one paragraph of
// lines as wide as the column, and a page number close to the bottom edge. The substitute
// font's spaces are wider: each line is closed up again by the gaps at its spaces.
fs::path TightLines(const fs::path& dir) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica", {.withWidths = true});
    std::string content = "BT /F1 11 Tf -1.5 Tw 13.6 TL 72 764 Td\n";
    for (int line = 0; line < 50; ++line)
        content += "(of the text in any of the four parts of a page as it was set in the) '\n";
    content += "ET\nBT /F1 10 Tf 300 30 Td (1) Tj ET\n";
    pdf.addPage(content);
    const fs::path path = dir / "tight-lines.pdf";
    pdf.save(path);
    return path;
}

// Two pages of justified paragraphs whose lines hold one character more than the measure, their
// word spaces narrowed to fit as TeX narrows them, and a page number near the bottom edge. The
// office application may draw such a line a little longer than the PDF (it leaves out some
// narrowed spacing): a word wrapped to the next line would push the page's last lines over.
fs::path NarrowedSpacePages(const fs::path& dir) {
    static constexpr const char* kWords[] = {"alpha", "bravo",  "charlie", "delta", "echo",
                                             "golf",  "hotel",  "india",   "kilo",  "lima",
                                             "mike",  "oscar",  "papa",    "romeo", "sierra",
                                             "tango", "victor", "whiskey", "xray",  "zulu"};
    constexpr double kChar = 6;  // Courier at 10 points
    constexpr double kRight = 522;
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Courier");
    std::size_t next = 0;
    for (int page = 1; page <= 2; ++page) {
        std::string content;
        double y = 760;
        for (int paragraph = 0; paragraph < 16; ++paragraph, y -= 4) {
            for (int line = 0; line < 3; ++line, y -= 12) {
                const double x = line == 0 ? 90 : 72;
                const auto full = static_cast<std::size_t>((kRight - x) / kChar);
                const std::size_t length = line < 2 ? full + 1 : full - 3;
                std::string text = kWords[next++ % std::size(kWords)];
                while (text.size() + 1 + std::string(kWords[next % std::size(kWords)]).size() <=
                       length)
                    text += std::string(" ") + kWords[next++ % std::size(kWords)];
                double spacing = 0;
                if (line < 2) {
                    text.resize(length, 'x');  // the last word made longer
                    const auto spaces = std::count(text.begin(), text.end(), ' ');
                    spacing = (kRight - x - kChar * static_cast<double>(text.size())) /
                              static_cast<double>(spaces);
                }
                content += "BT /F1 10 Tf " + std::to_string(spacing) + " Tw " + std::to_string(x) +
                           " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
            }
        }
        content += "BT /F1 10 Tf 300 40 Td (" + std::to_string(page) + ") Tj ET\n";
        pdf.addPage(content);
    }
    const fs::path path = dir / "narrowed-spaces.pdf";
    pdf.save(path);
    return path;
}

TEST_F(PageSpillOffice, TextDownToTheBottomStaysOnItsPage) {
    for (const Laid& laid : Lay({FullPages(dir_.path()), TightLines(dir_.path()),
                                 NarrowedSpacePages(dir_.path())}))
        ExpectSamePages(laid, PageCount(laid.source));
}

// Installed manuals (texlive-base) whose pages spilled: TUG 2005 slides with a footer line
// and a slide number at the bottom edge (and lines of code closed up to their box's width),
// the dvipdfmx manual with page numbers at the bottom margin and raised letters anchored
// after them, the pdfTeX manual with justified lines that LibreOffice drew longer than the
// PDF. A few pages of each keep LibreOffice's run short; each case gives the pages
// LibreOffice may draw from them.
struct Manual {
    const char* path;
    const char* pages;  // qpdf's page range
    int allowedDoc;     // pages of LibreOffice's PDF of the .doc, at most
    int allowedRtf;     // and of the .rtf
};

TEST_F(PageSpillOffice, ManualsKeepTheirPageCount) {
    static constexpr Manual kManuals[] = {
        {"/usr/share/doc/texlive-doc/dvipdfmx/tug2005.pdf", "1-3,18", 4, 4},
        {"/usr/share/doc/texlive-doc/dvipdfmx/dvipdfmx.pdf", "7-14", 8, 8},
        {"/usr/share/doc/texlive-doc/pdftex/manual/pdftex-a.pdf", "5-10,18,52,55", 9, 9},
    };
    std::vector<fs::path> sources;
    std::map<fs::path, const Manual*> manuals;
    for (const Manual& manual : kManuals) {
        ASSERT_TRUE(fs::exists(manual.path)) << manual.path << " (texlive-base)";
        const fs::path part = dir_ / (fs::path(manual.path).stem().string() + ".pdf");
        const test::CommandResult cut =
            test::RunCommand({"qpdf", "--warning-exit-0", manual.path, "--pages", ".", manual.pages,
                              "--", part.string()});
        ASSERT_EQ(cut.exitCode, 0) << cut.output;
        sources.push_back(part);
        manuals[part] = &manual;
    }
    for (const Laid& laid : Lay(sources)) {
        const Manual& manual = *manuals[laid.source];
        const bool doc = laid.drawn.stem().string().ends_with("-doc");
        ExpectSamePages(laid, doc ? manual.allowedDoc : manual.allowedRtf);
    }
}

}  // namespace
}  // namespace orvel::engine
