// Office documents through the real office suite: a Word document and a workbook saved as
// PDF (pdfinfo, pdftotext), a Word document's hyperlinks recoloured in a copy (read back by
// the suite) and turned into link annotations by Helper from a spool drawn in the marker
// colours (pdfminer), and a PDF exported as a presentation (read back by the suite).
// Every run of the suite costs seconds, so each case makes few.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/convert_settings.h"
#include "core/doc_hyperlinks.h"
#include "core/document_engine.h"
#include "core/office_printing.h"
#include "core/paths.h"
#include "core/print_pdf_output.h"
#include "core/print_pdf_writer.h"
#include "core/print_task.h"
#include "core/tasks.h"
#include "helper/page_loop.h"
#include "platform/office/office_session.h"
#include "tests/core/core_test_env.h"
#include "tests/core/test_receivers.h"
#include "tests/helper/spool_builder.h"
#include "tests/helper/text_records.h"
#include "tests/support/pdf_fixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;

constexpr char kPython[] = "/usr/bin/python3";

// A Word document: red plain text, two hyperlinks (one blue, one without a colour of its
// own), a page break and a second page.
constexpr char kMakeDocx[] = R"(
import sys, docx
from docx.oxml.shared import OxmlElement, qn
from docx.shared import RGBColor
from docx.enum.text import WD_BREAK
def link(paragraph, url, text, colour=None):
    rid = paragraph.part.relate_to(url, docx.opc.constants.RELATIONSHIP_TYPE.HYPERLINK,
                                   is_external=True)
    h = OxmlElement("w:hyperlink"); h.set(qn("r:id"), rid)
    r = OxmlElement("w:r"); rpr = OxmlElement("w:rPr")
    if colour:
        c = OxmlElement("w:color"); c.set(qn("w:val"), colour); rpr.append(c)
    r.append(rpr); t = OxmlElement("w:t"); t.text = text; r.append(t); h.append(r)
    paragraph._p.append(h)
d = docx.Document()
p = d.add_paragraph("Plain text in red.")
p.runs[0].font.color.rgb = RGBColor(0xC0, 0x10, 0x10)
p = d.add_paragraph("Visit ")
link(p, "https://example.org/first", "First link", "0000FF")
p.add_run(" and ")
link(p, "https://example.com/second", "Second link")
p.add_run(" today.")
p.add_run().add_break(WD_BREAK.PAGE)
d.add_paragraph("Second page words")
d.save(sys.argv[1])
)";

// An OpenDocument text of two paragraphs.
constexpr char kMakeOdt[] = R"(
import sys, zipfile
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s '
           'office:version="1.2"><office:body><office:text><text:p>Minutes of the meeting'
           '</text:p><text:p>Second item</text:p></office:text></office:body>'
           '</office:document-content>' % ns)
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
            '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type='
            '"application/vnd.oasis.opendocument.text"/><manifest:file-entry '
            'manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text",
               compress_type=zipfile.ZIP_STORED)
    z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
)";

// A workbook of three sheets, one line of text each.
constexpr char kMakeXlsx[] = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "North"
wb.active["A1"] = "Northern figures"
for name in ("South", "West"):
    wb.create_sheet(name)["A1"] = name + "ern figures"
wb.save(sys.argv[1])
)";

// "<colour>\t<text>" for every run of text that has a colour of its own in a flat text
// document (the colour of the innermost styled span or paragraph).
constexpr char kColouredRuns[] = R"(
import sys, xml.etree.ElementTree as ET
ns = {"style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
      "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
root = ET.parse(sys.argv[1]).getroot()
colour = {}
for s in root.iter("{%s}style" % ns["style"]):
    tp = s.find("style:text-properties", ns)
    if tp is not None and tp.get("{%s}color" % ns["fo"]):
        colour[s.get("{%s}name" % ns["style"])] = tp.get("{%s}color" % ns["fo"])
def walk(e, current):
    c = colour.get(e.get("{%s}style-name" % ns["text"]), current)
    if e.text and c:
        print(c, e.text, sep="\t")
    for child in e:
        walk(child, c)
        if child.tail and current:
            print(current, child.tail, sep="\t")
for body in root.iter("{urn:oasis:names:tc:opendocument:xmlns:office:1.0}text"):
    walk(body, None)
)";

// The URI of every link annotation, page by page.
constexpr char kLinkUris[] = R"(
import sys
from pdfminer.pdfparser import PDFParser
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfpage import PDFPage
from pdfminer.pdftypes import resolve1
doc = PDFDocument(PDFParser(open(sys.argv[1], "rb")))
for i, p in enumerate(PDFPage.create_pages(doc)):
    for a in resolve1(p.annots) or []:
        a = resolve1(a)
        print(i, resolve1(resolve1(a["A"])["URI"]).decode(), sep="\t")
)";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int PdfPages(const fs::path& pdf) {
    const auto info = RunCommand({"pdfinfo", pdf.string()});
    std::smatch m;
    return std::regex_search(info.output, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1])
                                                                               : -1;
}

std::string PdfText(const fs::path& pdf) {
    return RunCommand({"pdftotext", "-q", "-enc", "UTF-8", pdf.string(), "-"}).output;
}

// "#rrggbb" of a 0x00BBGGRR colour.
std::string HexOfBgr(int32_t bgr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF,
                  (bgr >> 16) & 0xFF);
    return buf;
}

// Converts documents with the suite in one run (files land in `outDir`, named by stem).
void ConvertAll(const std::vector<fs::path>& inputs, const std::string& format,
                const fs::path& outDir) {
    office::OfficeSession session(std::chrono::seconds(240));
    std::vector<std::string> args = {"--convert-to", format, "--outdir", outDir.string()};
    for (const fs::path& in : inputs)
        args.push_back(in.string());
    const office::OfficeRun run = session.Run(session.OfficeCommand(args));
    ASSERT_TRUE(run.ok()) << run.Describe() << "\n" << run.output;
}

class OfficeDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!office::IsOfficeInstalled())
            GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
    }
    fs::path Make(const char* script, const std::string& name) {
        const fs::path path = home_.path() / name;
        const auto made = RunCommand({kPython, "-c", script, path.string()});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return path;
    }
    test::IsolatedHome home_;
};

TEST_F(OfficeDocumentsTest, WordDocumentAndWorkbookAreSavedAsPdf) {
    const struct {
        const char* script;
        const char* name;
        int pages;
        std::vector<std::string> texts;
    } cases[] = {
        {kMakeDocx, "letter.docx", 2, {"Plain text in red.", "First link", "Second page words"}},
        {kMakeXlsx, "figures.xlsx", 3, {"Northern figures", "Southern figures", "Western figures"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path document = Make(c.script, c.name);
        const fs::path pdf = home_.path() / (std::string(c.name) + ".pdf");
        test::WriteFileBytes(pdf, "an older file");
        WordPrinter printer(document.string());
        ASSERT_TRUE(printer.TrySaveAsPdf(pdf.string()));
        EXPECT_EQ(PdfPages(pdf), c.pages);
        const std::string text = PdfText(pdf);
        for (const std::string& t : c.texts)
            EXPECT_TRUE(Contains(text, t)) << t << " in\n" << text;
    }
}

// The Creator tab's road for a Word-type document: the print task asks the suite to save
// the PDF itself, which ends the task without a printer job.
TEST_F(OfficeDocumentsTest, PrintTaskSavesAWordDocumentAsPdfItself) {
    struct ListReceiver : Receiver {
        int OnSend(int, Sender*) override { return 1; }
        void OnPrintListDone(PrintPdfTaskList* list) override {
            for (const PrintPdfTask& t : list->tasks())
                done.push_back(t.IsDone());
        }
        std::vector<bool> done;
    } receiver;
    const fs::path document = Make(kMakeDocx, "Letter.DOCX");
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    PrintPdfTaskList list({document.string()}, out.string(), &receiver);
    list.Run();
    ASSERT_EQ(receiver.done, std::vector<bool>{true});
    const fs::path pdf = out / "Letter.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(PdfPages(pdf), 2);
    EXPECT_TRUE(Contains(PdfText(pdf), "Second page words"));
    // Nothing of the suite's run is left beside the PDF.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 1);
}

// The suite's own PDF of a Word-type document gets the printer's profile as a printed job
// does, before it is put in place: encrypted with AES behind the open password, the
// profile's title and author, the virtual printer as producer (qpdf and poppler). A profile
// that asks for a password it does not have fails the task and leaves the file that was
// there as it was, with nothing beside it.
TEST_F(OfficeDocumentsTest, PrintTaskAppliesThePrinterProfileToTheSuitesPdf) {
    InstallPrintPdfProfileWriter();  // as the main program does at start-up
    struct Unset {
        ~Unset() { SetPrintPdfProfileWriter({}); }
    } unsetWriter;
    test::ScriptedPrompt prompt;
    struct ListReceiver : Receiver {
        int OnSend(int, Sender*) override { return 1; }
        void OnPrintListDone(PrintPdfTaskList* list) override {
            done.clear();
            for (const PrintPdfTask& t : list->tasks())
                done.push_back(t.IsDone());
        }
        std::vector<bool> done;
    } receiver;
    PrintPdfSettings profile;
    profile.description.title = "Quarterly letter";
    profile.description.author = "Ann Author";
    profile.security.requireOpenPassword = true;
    profile.security.openPassword = "open-secret";
    profile.security.encryptLevel = kEncryptAesHigh;
    ASSERT_TRUE(profile.LoadSave(true, false));

    const fs::path docx = Make(kMakeDocx, "letter.docx");
    const fs::path odt = Make(kMakeOdt, "minutes.odt");
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);
    PrintPdfTaskList list({docx.string(), odt.string()}, out.string(), &receiver);
    list.Run();
    ASSERT_EQ(receiver.done, (std::vector<bool>{true, true}));
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked[0].text;
    const std::pair<const char*, const char*> made[] = {{"letter.pdf", "Second page words"},
                                                        {"minutes.pdf", "Second item"}};
    for (const auto& [name, text] : made) {
        SCOPED_TRACE(name);
        const std::string pdf = (out / name).string();
        // qpdf: 0 when a password is needed to open the file.
        EXPECT_EQ(RunCommand({"qpdf", "--requires-password", pdf}).exitCode, 0);
        const auto encryption =
            RunCommand({"qpdf", "--show-encryption", "--password=open-secret", pdf});
        EXPECT_EQ(encryption.exitCode, 0) << encryption.output;
        EXPECT_TRUE(Contains(encryption.output, "R = 4")) << encryption.output;
        EXPECT_TRUE(Contains(encryption.output, "stream encryption method: AESv2"))
            << encryption.output;
        EXPECT_NE(RunCommand({"pdfinfo", pdf}).exitCode, 0);
        const auto info = RunCommand({"pdfinfo", "-upw", "open-secret", pdf});
        EXPECT_TRUE(std::regex_search(info.output, std::regex("(^|\n)Title: +Quarterly letter\n")))
            << info.output;
        EXPECT_TRUE(std::regex_search(info.output, std::regex("(^|\n)Author: +Ann Author\n")))
            << info.output;
        EXPECT_TRUE(std::regex_search(
            info.output, std::regex("(^|\n)Producer: +OrvelSoft PDF Printer 6\\.3\\.0\\.467\n")))
            << info.output;
        EXPECT_TRUE(std::regex_search(info.output, std::regex("(^|\n)Encrypted: +yes.*AES")))
            << info.output;
        EXPECT_TRUE(Contains(
            RunCommand({"pdftotext", "-q", "-upw", "open-secret", pdf, "-"}).output, text));
    }

    // The open password is asked for but not set: the task fails with the profile's reason.
    profile.security.openPassword.clear();
    ASSERT_TRUE(profile.LoadSave(true, false));
    const fs::path older = out / "letter.pdf";
    test::WriteFileBytes(older, "an older file");
    prompt.answers = {PromptAnswer::Yes};  // replace the older file
    PrintPdfTaskList failing({docx.string()}, out.string(), &receiver);
    failing.Run();
    EXPECT_EQ(receiver.done, std::vector<bool>{false});
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(Contains(prompt.asked[1].text, "The PDF profile asks for a password, but none "
                                               "is set. No PDF was written."))
        << prompt.asked[1].text;
    EXPECT_EQ(test::ReadFileBytes(older), "an older file");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 2);
}

TEST_F(OfficeDocumentsTest, HyperlinksGetMarkerColoursThatHelperTurnsIntoLinks) {
    const fs::path document = Make(kMakeDocx, "links.docx");
    CDocHyperlinksManager manager;
    const std::string copy = manager.GetHyperlinksFromDoc(document.string());
    ASSERT_FALSE(copy.empty());
    TempFileGuard removeCopy(copy);
    EXPECT_EQ(fs::path(copy).extension(), ".doc");
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(TempFolder()));
    ASSERT_EQ(manager.GetCount(), 2);
    const std::vector<HyperlinkRecord> records = manager.GetHyperlinksInfo();
    ASSERT_EQ(records.size(), 2u);
    const struct {
        const char* text;
        const char* address;
    } expected[] = {{"First link", "https://example.org/first"},
                    {"Second link", "https://example.com/second"}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].text, expected[i].text);
        EXPECT_EQ(records[i].address, expected[i].address);
        EXPECT_EQ(records[i].originalColour, 0xFF0000);  // blue, given or by default
        EXPECT_EQ(records[i].internal, 0);
        const int32_t m = records[i].markerColour;
        EXPECT_FALSE((m & 0xFF) == ((m >> 8) & 0xFF) && (m & 0xFF) == ((m >> 16) & 0xFF))
            << "a grey marker " << m;
    }
    EXPECT_NE(records[0].markerColour, records[1].markerColour);

    // Read back by the suite: each marker colour colours exactly its link's text in the
    // copy, and no colour of the original document is a marker.
    const fs::path back = home_.path() / "back";
    const fs::path copyHere = home_.path() / "copy.doc";
    fs::copy_file(copy, copyHere);
    ConvertAll({copyHere, document}, "fodt", back);
    std::map<std::string, std::string> textByColour;
    std::set<std::string> originalColours;
    for (const auto& [file, isCopy] : {std::pair{back / "copy.fodt", true},
                                       std::pair{back / "links.fodt", false}}) {
        const auto runs = RunCommand({kPython, "-c", kColouredRuns, file.string()});
        ASSERT_EQ(runs.exitCode, 0) << runs.output;
        std::istringstream lines(runs.output);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            if (isCopy)
                textByColour[line.substr(0, tab)] += line.substr(tab + 1);
            else
                originalColours.insert(line.substr(0, tab));
        }
    }
    EXPECT_TRUE(originalColours.count("#c01010"));
    for (const HyperlinkRecord& r : records) {
        EXPECT_EQ(textByColour[HexOfBgr(r.markerColour)], r.text);
        EXPECT_FALSE(originalColours.count(HexOfBgr(r.markerColour)));
    }

    // The side file where Helper looks, and a spool drawing the links in their markers.
    const std::string side = WriteLinkSideFile(copy, records);
    ASSERT_EQ(side, RenameExtension(copy, ".tmp"));
    EXPECT_EQ(test::ReadFileBytes(side), SerializeLinkSideFile(records));
    test::EmfPage page = test::LetterPage();
    test::TextAlign(page, 24);
    test::SelectFont(page, 1, {u"Arial", -100});
    const struct {
        uint32_t colour;
        std::u16string text;
    } runs[] = {{0x1010C0, u"Plain text in red."},
                {uint32_t(records[0].markerColour), u"First link"},
                {uint32_t(records[1].markerColour), u"Second link"}};
    int32_t y = 600;
    for (const auto& r : runs) {
        test::TextColour(page, r.colour);
        test::TextSpec text;
        text.x = 600;
        text.y = y += 300;
        text.text = r.text;
        test::ExtTextOut(page, text);
    }
    const fs::path spool = home_.path() / "job.spl";
    test::WriteFileBytes(spool, test::SpoolBuilder().Page(page.Eof()).bytes());
    const fs::path pdf = home_.path() / "printed.pdf";
    helper::ConvertHooks hooks;
    hooks.stopRequested = [] { return false; };
    ASSERT_EQ(helper::PlaySpoolFile(spool.string(), pdf.string(), PrintPdfSettings{}, side, hooks),
              helper::ConvertResult::Saved);
    EXPECT_FALSE(fs::exists(side));
    const auto links = RunCommand({kPython, "-c", kLinkUris, pdf.string()});
    EXPECT_EQ(links.output, "0\thttps://example.org/first\n0\thttps://example.com/second\n");
}

TEST_F(OfficeDocumentsTest, PdfBecomesAPresentationWithOneSlidePerPage) {
    SetConversionEngine(&engine::DocumentEngine());
    auto session = engine::DocumentEngine().StartThreadSession();
    test::PdfBuilder builder;
    builder.addStandardFont("F1", "Helvetica");
    for (const char* word : {"One", "Two", "Three"})
        builder.addPage(std::string("BT /F1 48 Tf 72 600 Td (") + word + ") Tj ET");
    const fs::path input = home_.path() / "slides.pdf";
    builder.save(input);

    ConvertPdfSettings s;
    s[Setting::OutputFormat] = kFormatPpt;
    s[Setting::PptOrientation] = 1;  // portrait
    s[Setting::PptMouseClick] = 0;
    s[Setting::PptAutoAfter] = 1;
    s[Setting::PptTime] = 5;
    s[Setting::PptColor] = 0x996633;  // #336699
    const fs::path output = home_.path() / "slides.ppt";
    test::InPlaceReceiver receiver;
    ConvertPdfTask task(input.string(), output.string(), s, &receiver);
    ASSERT_NO_THROW(task.Run());
    SetConversionEngine(nullptr);
    EXPECT_TRUE(task.IsDone());
    ASSERT_EQ(test::ReadFileBytes(output).rfind("\xD0\xCF\x11\xE0", 0), 0u);

    const fs::path back = home_.path() / "back";
    ConvertAll({output}, "fodp", back);
    const std::string xml = test::ReadFileBytes(back / "slides.fodp");
    std::smatch m;
    std::vector<std::string> pageStyles;
    const std::regex pageRe(R"re(<draw:page [^>]*draw:style-name="([^"]+)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pageRe); it != std::sregex_iterator();
         ++it)
        pageStyles.push_back((*it)[1]);
    ASSERT_EQ(pageStyles.size(), 3u);
    for (const std::string& style : pageStyles) {
        SCOPED_TRACE(style);
        const std::regex styleRe("style:name=\"" + style +
                                 "\" style:family=\"drawing-page\">\\s*<style:drawing-page-"
                                 "properties([^>]*)>");
        ASSERT_TRUE(std::regex_search(xml, m, styleRe));
        const std::string props = m[1];
        EXPECT_TRUE(Contains(props, "presentation:transition-type=\"automatic\"")) << props;
        EXPECT_TRUE(std::regex_search(props, m, std::regex(R"(presentation:duration="PT([0-9.]+)S")")))
            << props;
        EXPECT_NEAR(std::stod(m[1]), 5.0, 0.5);
        EXPECT_TRUE(Contains(props, "draw:fill-color=\"#336699\"")) << props;
    }
    // One picture per slide, and the slides stand upright.
    const std::string body = xml.substr(xml.find("<office:presentation>"));
    size_t images = 0;
    for (size_t at = 0; (at = body.find("<draw:image", at)) != std::string::npos; ++at)
        ++images;
    EXPECT_EQ(images, 3u);
    EXPECT_TRUE(Contains(xml, "fo:page-width=\"19.05cm\" fo:page-height=\"25.4cm\""));
}

}  // namespace
}  // namespace orvel
