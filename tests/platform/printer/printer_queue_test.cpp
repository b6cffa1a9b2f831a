// The virtual printer end to end: a private print service (cupsd with its own folders on a
// loopback port, no system printer touched) with the queue added by the queue script, the
// printer agent of the user the tests run as, and the main program's printer steps (the
// stand-in plays only the user's side of the dialogs). Jobs go in with `lp`; what comes out
// is read back with pdfinfo, pdftotext and qpdf.
//
// The whole program is one CTest test, so that one print service serves every case.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "core/office_printing.h"
#include "core/paths.h"
#include "core/print_pdf_settings.h"
#include "core/print_queue_job.h"
#include "core/print_task.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "platform/office/office_session.h"
#include "platform/printer/agent_channel.h"
#include "tests/core/core_test_env.h"
#include "tests/platform/printer/print_service.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_user.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

using test::PrintSetup;
using test::print_service_detail::Contains;
using test::print_service_detail::kQueue;

// The profile's information and security, and the automatic output path ("" clears it).
void WriteProfile(const std::string& openPassword, const std::string& outputPath) {
    PrintPdfSettings s;
    s.description.title = "Quarterly Figures";
    s.description.author = "Ann Example";
    s.description.subject = "Printed";
    s.security.requireOpenPassword = !openPassword.empty();
    s.security.openPassword = openPassword;
    s.security.encryptLevel = openPassword.empty() ? kEncryptNone : kEncryptAesHigh;
    ASSERT_TRUE(s.LoadSave(true, false));
    CRegistryHelper key(kPdfProfilesKey, true);
    std::string path = outputPath;
    ASSERT_TRUE(key.ExchangeString("PrinterOutputPath", path));
}

std::string PdfInfo(const fs::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{"pdfinfo"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf.string());
    return RunCommand(argv).output;
}

// One field of pdfinfo's output ("Title", "Pages"), without the padding.
std::string InfoField(const std::string& info, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("(^|\n)" + key + ": *([^\n]*)")))
        return {};
    return m[2];
}

// Dark pixels of page 1 drawn in grey at 20 dpi by poppler: printed text and pictures leave
// some, a blank page none. -1 when the page could not be drawn.
int DarkPixels(const fs::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{"pdftoppm", "-r", "20", "-gray", "-f", "1", "-l", "1"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {pdf.string(), (pdf.parent_path() / "page").string()});
    if (RunCommand(argv).exitCode != 0)
        return -1;
    fs::path pgm;
    for (const auto& e : fs::directory_iterator(pdf.parent_path()))
        if (e.path().filename().string().starts_with("page") && e.path().extension() == ".pgm")
            pgm = e.path();
    const std::string bytes = ReadFileBytes(pgm);
    fs::remove(pgm);
    // "P5\n<w> <h>\n255\n" and then one byte per pixel.
    std::smatch m;
    if (!std::regex_search(bytes, m, std::regex("^P5\\s+(\\d+)\\s+(\\d+)\\s+255\\s")))
        return -1;
    int dark = 0;
    for (size_t i = static_cast<size_t>(m.length(0)); i < bytes.size(); ++i)
        dark += static_cast<unsigned char>(bytes[i]) < 160;
    return dark;
}

// The pixels of every page drawn in colour at 40 dpi by poppler, by ink (red, green and
// blue from 0 to 255): a pixel counts for the first ink whose tints (white mixed with it, as
// at the anti-aliased edges of text) it lies on, unless it is almost white; pixels on no
// ink's tints count as foreign.
struct InkCount {
    std::vector<int> tints;
    int foreign = 0;
};
InkCount CountInks(const fs::path& pdf, const std::vector<std::array<double, 3>>& inks) {
    InkCount count;
    count.tints.assign(inks.size(), 0);
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-page");
    EXPECT_EQ(RunCommand({"pdftoppm", "-r", "40", pdf.string(), prefix.string()}).exitCode, 0);
    for (int page = 1; fs::exists(prefix.string() + "-" + std::to_string(page) + ".ppm"); ++page) {
        const fs::path file = prefix.string() + "-" + std::to_string(page) + ".ppm";
        const std::string ppm = ReadFileBytes(file);
        fs::remove(file);
        std::smatch m;
        if (!std::regex_search(ppm, m, std::regex("^P6\\s+\\d+\\s+\\d+\\s+255\\s"))) {
            ADD_FAILURE() << file << " is not a picture";
            continue;
        }
        for (size_t i = size_t(m.length(0)); i + 2 < ppm.size(); i += 3) {
            const double p[3] = {double(uint8_t(ppm[i])), double(uint8_t(ppm[i + 1])),
                                 double(uint8_t(ppm[i + 2]))};
            int ink = -1;
            for (size_t k = 0; k < inks.size() && ink < 0; ++k) {
                // The closest tint: white + t (ink - white), t from 0 to 1.
                double dot = 0, length = 0;
                for (int c = 0; c < 3; ++c) {
                    dot += (255 - p[c]) * (255 - inks[k][size_t(c)]);
                    length += (255 - inks[k][size_t(c)]) * (255 - inks[k][size_t(c)]);
                }
                const double t = std::clamp(dot / length, 0.0, 1.0);
                double distance = 0;
                for (int c = 0; c < 3; ++c) {
                    const double e = 255 - t * (255 - inks[k][size_t(c)]) - p[c];
                    distance += e * e;
                }
                if (distance < 20 * 20)
                    ink = t > 0.3 ? int(k) : int(inks.size());
            }
            if (ink < 0)
                ++count.foreign;
            else if (size_t(ink) < inks.size())
                ++count.tints[size_t(ink)];
        }
    }
    return count;
}

// The job's state message as every local user may read it (Get-Job-Attributes); the
// tool's whole answer when it gives none.
std::string JobStateMessage(const PrintSetup& service, const std::string& id) {
    const fs::path request = service.dir() / "job-state.test";
    WriteFileBytes(request,
                   "{\n  OPERATION Get-Job-Attributes\n  GROUP operation-attributes-tag\n"
                   "  ATTR charset attributes-charset utf-8\n"
                   "  ATTR naturalLanguage attributes-natural-language en\n"
                   "  ATTR uri job-uri $uri\n  ATTR name requesting-user-name nobody\n"
                   "  ATTR keyword requested-attributes job-printer-state-message\n"
                   "  DISPLAY job-printer-state-message\n}\n");
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(service.port()) + "/jobs/" +
                            id.substr(id.rfind('-') + 1);
    const std::string answer = RunCommand({"ipptool", "-t", uri, request.string()}).output;
    std::smatch m;
    if (!std::regex_search(answer, m,
                           std::regex("job-printer-state-message \\([^)]*\\) = ([^\n]*)")))
        return answer;
    return m[1];
}

// A Word document with a blue web link and a green link to a bookmark on its second page.
void MakeLinkedDocument(const fs::path& document) {
    test::CommandResult made = RunCommand({"/usr/bin/python3", "-c", R"(
import sys, docx
from docx.oxml.shared import OxmlElement, qn
from docx.enum.text import WD_BREAK
def link(paragraph, text, colour, url=None, anchor=None):
    h = OxmlElement("w:hyperlink")
    if url:
        h.set(qn("r:id"), paragraph.part.relate_to(
            url, docx.opc.constants.RELATIONSHIP_TYPE.HYPERLINK, is_external=True))
    else:
        h.set(qn("w:anchor"), anchor)
    r = OxmlElement("w:r"); rpr = OxmlElement("w:rPr")
    c = OxmlElement("w:color"); c.set(qn("w:val"), colour); rpr.append(c); r.append(rpr)
    t = OxmlElement("w:t"); t.text = text; r.append(t); h.append(r)
    paragraph._p.append(h)
d = docx.Document()
p = d.add_paragraph("Read ")
link(p, "Web link", "0000FF", url="https://example.org/web")
p.add_run(" and ")
link(p, "Summary link", "008000", anchor="Summary")
p.add_run().add_break(WD_BREAK.PAGE)
p = d.add_paragraph()
start = OxmlElement("w:bookmarkStart"); start.set(qn("w:id"), "1"); start.set(qn("w:name"), "Summary")
p._p.append(start)
p.add_run("Summary section")
end = OxmlElement("w:bookmarkEnd"); end.set(qn("w:id"), "1"); p._p.append(end)
d.save(sys.argv[1])
)",
                                           document.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

// The real office suite, except that its direct export of a Word document fails: such
// documents are printed to the queue. Its folder goes first in PATH while env lives.
void OfficeWithFailingExport(const fs::path& bin, test::ScopedEnv& env) {
    const test::CommandResult real = RunCommand({"/bin/sh", "-c", "command -v soffice"});
    ASSERT_EQ(real.exitCode, 0);
    fs::create_directories(bin);
    WriteFileBytes(bin / office::kOfficeProgram,
                   "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
                   "case \"$*\" in *--convert-to*) case \"$last\" in *.docx) exit 1 ;; esac ;; "
                   "esac\nexec " +
                       real.output.substr(0, real.output.find('\n')) + " \"$@\"\n");
    fs::permissions(bin / office::kOfficeProgram, fs::perms::owner_all);
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
}

// The link side files in the private temporary folder.
std::vector<fs::path> LinkSideFiles() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(TempFolder()))
        if (e.path().extension() == ".tmp")
            found.push_back(e.path());
    return found;
}

class PrinterQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_ = new PrintSetup(
            {ORVEL_SOURCE_DIR, ORVEL_PRINTER_BACKEND, ORVEL_PRINTER_AGENT, ORVEL_MAIN_STANDIN});
        startError_ = setup_->Start();
    }
    static void TearDownTestSuite() {
        delete setup_;
        setup_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(startError_, "");
        fs::remove(setup_->dialogLog());
        fs::remove(setup_->saveAsFile());
        WriteProfile("", "");
    }
    static PrintSetup& S() { return *setup_; }

    // The command prefix that runs a command as `user`, without the test's groups.
    static std::vector<std::string> AsUser(const test::TempUser& user) {
        return {"setpriv", "--reuid=" + std::to_string(user.uid()),
                "--regid=" + std::to_string(user.gid()), "--clear-groups"};
    }

    // Sends `file` to the queue with lp, run through `as_user` (AsUser), titled `title`: the
    // request id, or empty (a failure added) when lp gave none.
    static std::string SubmitAs(const std::vector<std::string>& as_user, const fs::path& file,
                                const std::string& title) {
        std::vector<std::string> lp = as_user;
        lp.insert(lp.end(), {"lp", "-h", S().server(), "-d", kQueue, "-t", title, file.string()});
        const test::CommandResult sent = RunCommand(lp);
        std::smatch m;
        if (!std::regex_search(sent.output, m, std::regex("request id is (\\S+)"))) {
            ADD_FAILURE() << "lp gave no request id: " << sent.output;
            return {};
        }
        return m[1];
    }

    // A Word document with links, printed while `env` lives through the suite whose direct
    // export of it fails (everything else is the real suite), to the private queue.
    static void PrepareLinkedPrinting(const fs::path& document, test::ScopedEnv& env) {
        MakeLinkedDocument(document);
        if (HasFatalFailure())
            return;
        OfficeWithFailingExport(S().dir() / "failing-export", env);
        if (HasFatalFailure())
            return;
        env.Set("CUPS_SERVER", S().server());
    }

    // A small text file, a two-page PDF and a PNG image, made here.
    static fs::path TextInput() {
        fs::path p = S().dir() / "note.txt";
        WriteFileBytes(p, "Hello from the print queue\nSecond line\n");
        return p;
    }
    static fs::path PdfInput() {
        fs::path p = S().dir() / "two-pages.pdf";
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 24 Tf 72 700 Td (First printed page) Tj ET");
        pdf.addPage("BT /F1 24 Tf 72 700 Td (Second printed page) Tj ET");
        pdf.save(p);
        return p;
    }
    static fs::path ImageInput() {
        fs::path p = S().dir() / "picture.png";
        test::CommandResult r =
            RunCommand({"/usr/bin/python3", "-c",
                        "import sys; from PIL import Image; "
                        "Image.new('RGB', (300, 200), (200, 30, 30)).save(sys.argv[1])",
                        p.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return p;
    }

    static inline PrintSetup* setup_ = nullptr;
    static inline std::string startError_;
};

TEST_F(PrinterQueueTest, QueueScriptAddsQueueBackendAndAutostartEntry) {
    std::string printers = RunCommand({"lpstat", "-h", S().server(), "-l", "-p", kQueue}).output;
    EXPECT_TRUE(Contains(printers, "OrvelSoft PDF Printer")) << printers;
    std::string device = RunCommand({"lpstat", "-h", S().server(), "-v", kQueue}).output;
    EXPECT_TRUE(Contains(device, "orvel-pdf:/")) << device;

    struct stat st {};
    ASSERT_EQ(::stat((S().dir() / "serverbin/backend/orvel-pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string entry = ReadFileBytes(S().dir() / "autostart/orvel-printer-agent.desktop");
    EXPECT_TRUE(Contains(entry, "Exec=" + fs::canonical(S().queueAgent()).string())) << entry;
    // The backend lists its device when the print service asks.
    test::CommandResult list = RunCommand({ORVEL_PRINTER_BACKEND});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(Contains(list.output, "direct orvel-pdf ")) << list.output;
}

// With "PrinterOutputPath" set, every job lands there at once with the profile applied.
TEST_F(PrinterQueueTest, JobsOfEveryKindArriveAsProtectedPdfWithTheProfile) {
    struct Case {
        const char* name;
        fs::path (*input)();
        const char* text;  // expected in the output's text ("" for the image)
        int pages;
    };
    const Case cases[] = {
        {"text", &TextInput, "", 1},
        {"pdf", &PdfInput, "Second printed page", 2},
        {"image", &ImageInput, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = S().out(std::string("auto-") + c.name + ".pdf");
        WriteProfile("open-sesame", target.string());
        const std::string id = S().Submit(c.input(), std::string("Job ") + c.name);
        ASSERT_NE(id, "");
        const std::string job = S().WaitForJob(id);
        ASSERT_TRUE(fs::exists(target)) << job << ReadFileBytes(S().dir() / "log/agent.out");

        const std::string enc =
            RunCommand({"qpdf", "--show-encryption", "--password=open-sesame", target.string()})
                .output;
        EXPECT_TRUE(Contains(enc, "AESv2") || Contains(enc, "AESv3")) << enc;
        EXPECT_FALSE(Contains(PdfInfo(target), "Pages:")) << "opened without its password";
        const std::string info = PdfInfo(target, "open-sesame");
        EXPECT_EQ(InfoField(info, "Title"), "Quarterly Figures") << info;
        EXPECT_EQ(InfoField(info, "Author"), "Ann Example") << info;
        EXPECT_EQ(InfoField(info, "Pages"), std::to_string(c.pages)) << info;
        // The page shows what was printed (texttopdf's font has no text mapping, so the
        // text job is checked by its ink; the PDF job's text is read back).
        EXPECT_GT(DarkPixels(target, "open-sesame"), 5);
        if (*c.text != 0) {
            const std::string text =
                RunCommand({"pdftotext", "-upw", "open-sesame", target.string(), "-"}).output;
            EXPECT_TRUE(Contains(text, c.text)) << text;
        }
        EXPECT_FALSE(fs::exists(S().dialogLog())) << "no dialog in the automatic mode";
    }
}

// A print task of the main program serves the job over the pipes: it names the output,
// reads progress to the end record and waits for the printer client.
TEST_F(PrinterQueueTest, PrintTaskNamesTheOutputAndIsWokenWhenThePdfIsThere) {
    const fs::path target = S().out("task.pdf");
    std::promise<std::string> served;
    std::thread task([&] {
        try {
            PrintJobServer server;
            auto never = [] { return false; };
            server.ServePreprocess(target.string(), never);
            server.ServeProgress([](uint32_t, uint32_t) {}, never);
            const bool woken = server.WaitPrinterClient(never);
            served.set_value(woken && fs::exists(target) ? "woken with the PDF" : "woken without");
        } catch (const std::exception& e) {
            served.set_value(e.what());
        }
    });
    std::this_thread::sleep_for(200ms);  // the pipes exist before the job is printed
    const std::string id = S().Submit(PdfInput(), "Task job");
    std::future<std::string> result = served.get_future();
    const bool done = result.wait_for(90s) == std::future_status::ready;
    if (!done)
        NotifyPrinterClient();  // let the task's thread end
    task.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result.get(), "woken with the PDF");
    const std::string info = PdfInfo(target);
    EXPECT_EQ(InfoField(info, "Pages"), "2") << info;
    EXPECT_EQ(InfoField(info, "Title"), "Quarterly Figures") << info;
    const std::string job = S().WaitForJob(id);
    ASSERT_FALSE(job.empty());
    EXPECT_FALSE(Contains(job, "cancel") || Contains(job, "No PDF")) << job;
    EXPECT_FALSE(fs::exists(S().dialogLog())) << ReadFileBytes(S().dialogLog());
}

// Cancelled preprocess runs give no PDF: a print task that was stopped, and a user who
// cancels "Save To PDF". A user who saves gets the PDF where they chose.
TEST_F(PrinterQueueTest, PreprocessDecidesWhetherAndWhereThePdfIsSaved) {
    {
        SCOPED_TRACE("print task stopped");
        const fs::path target = S().out("stopped.pdf");
        // The task's answer when the user stopped before the printer side asked: 0.
        system::NamedPipe pipe = system::NamedPipe::CreateServer(kPreprocessPipeName);
        ASSERT_TRUE(pipe.IsValid());
        std::thread task([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            if (pipe.Connect([&] { return std::chrono::steady_clock::now() > end; })) {
                uint8_t stop = 0;
                pipe.Write(&stop, 1);
                pipe.Disconnect();
            }
        });
        std::this_thread::sleep_for(200ms);
        const std::string id = S().Submit(PdfInput(), "Stopped job");
        task.join();
        pipe.Close();
        const std::string job = S().WaitForJob(id);
        EXPECT_TRUE(Contains(job, "cancel")) << job;
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(S().dialogLog())) << "the task answered; no dialog";
    }
    {
        SCOPED_TRACE("dialog cancelled");
        const std::string id = S().Submit(TextInput(), "Cancelled job");
        const std::string job = S().WaitForJob(id);
        EXPECT_TRUE(Contains(job, "cancel")) << job;
        const std::string dialogs = ReadFileBytes(S().dialogLog());
        EXPECT_TRUE(Contains(dialogs, "SAVE-DIALOG ")) << dialogs;
        EXPECT_TRUE(Contains(dialogs, "Cancelled job.pdf")) << dialogs;
        EXPECT_FALSE(Contains(dialogs, "DONE")) << dialogs;
    }
    {
        SCOPED_TRACE("dialog saved");
        fs::remove(S().dialogLog());
        const fs::path target = S().out("chosen name.pdf");
        WriteFileBytes(S().saveAsFile(), target.string() + "\n");
        const std::string id = S().Submit(TextInput(), "Saved job");
        const std::string job = S().WaitForJob(id);
        ASSERT_TRUE(fs::exists(target)) << job << ReadFileBytes(S().dialogLog());
        EXPECT_GT(DarkPixels(target), 5);
        EXPECT_TRUE(Contains(ReadFileBytes(S().dialogLog()), "DONE " + target.string()));
        EXPECT_FALSE(Contains(job, "cancel")) << job;
    }
}

// The office suite's layout of a workbook of three sheets reaches the queue as one job.
TEST_F(PrinterQueueTest, WorkbookOfThreeSheetsPrintsAsOneJob) {
    if (!office::IsOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
    const fs::path workbook = S().dir() / "figures.xlsx";
    test::CommandResult made = RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, openpyxl\n"
         "wb = openpyxl.Workbook(); wb.active.title = 'North'; wb.active['A1'] = 'North sheet'\n"
         "for n in ('South', 'West'): wb.create_sheet(n)['A1'] = n + ' sheet'\n"
         "wb.save(sys.argv[1])",
         workbook.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path target = S().out("workbook.pdf");
    WriteProfile("", target.string());
    test::ScopedEnv env;
    env.Set("CUPS_SERVER", S().server());
    const std::string before =
        RunCommand({"lpstat", "-h", S().server(), "-W", "completed", "-o", kQueue}).output;
    ASSERT_NO_THROW(PrintWithExcel(workbook.string()));
    for (int i = 0; i < 450 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(target)) << ReadFileBytes(S().dir() / "log/agent.out");
    const std::string after =
        RunCommand({"lpstat", "-h", S().server(), "-W", "completed", "-o", kQueue}).output;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'),
              std::count(before.begin(), before.end(), '\n') + 1)
        << after;
    EXPECT_EQ(InfoField(PdfInfo(target), "Pages"), "3");
    const std::string text = RunCommand({"pdftotext", target.string(), "-"}).output;
    for (const char* sheet : {"North sheet", "South sheet", "West sheet"})
        EXPECT_TRUE(Contains(text, sheet)) << text;
}

// A Word-type document whose direct export fails is printed from its copy with the links
// in marker colours; the PDF reaches the queue as PDF, and the agent gives it its colours
// and links back from the link side file, which goes with the job.
TEST_F(PrinterQueueTest, WordDocumentPrintedAsPdfGetsItsLinksAndColoursBack) {
    if (!office::IsOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
    const fs::path document = S().dir() / "Linked.docx";
    test::ScopedEnv env;
    PrepareLinkedPrinting(document, env);
    if (HasFatalFailure())
        return;

    struct ListReceiver : Receiver {
        int OnSend(int, Sender*) override { return 1; }
        void OnPrintListDone(PrintPdfTaskList* list) override {
            for (const PrintPdfTask& t : list->tasks())
                done.push_back(t.IsDone());
        }
        std::vector<bool> done;
    } receiver;
    PrintPdfTaskList list({document.string()}, (S().dir() / "out").string(), &receiver);
    list.Run();
    ASSERT_EQ(receiver.done, std::vector<bool>{true}) << ReadFileBytes(S().dir() / "log/agent.out");
    const fs::path pdf = S().out("Linked.pdf");
    ASSERT_TRUE(fs::exists(pdf));

    // The two links: the web address, and the bookmark's page (the second).
    const test::CommandResult links = RunCommand({"/usr/bin/python3", "-c", R"(
import sys
from pdfminer.pdfparser import PDFParser
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfpage import PDFPage
from pdfminer.pdftypes import resolve1
doc = PDFDocument(PDFParser(open(sys.argv[1], "rb")))
pages = list(PDFPage.create_pages(doc))
number = {p.pageid: i for i, p in enumerate(pages)}
for i, p in enumerate(pages):
    for a in resolve1(p.annots) or []:
        a = resolve1(a)
        if "A" in a:
            print(i, "uri", resolve1(resolve1(a["A"])["URI"]).decode())
        elif "Dest" in a:
            d = resolve1(a["Dest"])
            print(i, "page", number.get(d[0].objid))
        else:
            print(i, "nowhere")
)",
                                                  pdf.string()});
    EXPECT_EQ(links.output, "0 uri https://example.org/web\n0 page 1\n");

    // Drawn in the document's own colours: every pixel is white, or a shade of black, of the
    // web link's blue or of the other link's green; both links' colours are there.
    const InkCount inks = CountInks(pdf, {{0, 0, 0}, {0, 0, 255}, {0, 128, 0}});
    EXPECT_EQ(inks.foreign, 0);
    EXPECT_GT(inks.tints[1], 5);  // blue
    EXPECT_GT(inks.tints[2], 5);  // green

    // The side file went with the job.
    EXPECT_EQ(LinkSideFiles(), std::vector<fs::path>{});
}

// The queue runs one job at a time for all users: a user's agent that takes a job and never
// answers has that job cancelled after a few seconds, and the next user's job is saved.
TEST_F(PrinterQueueTest, AgentThatNeverAnswersHoldsUpNoOtherUsersJob) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser other(accounts / "home");
    if (!other.ok())
        GTEST_SKIP() << other.error();
    const fs::path folder = fs::path("/tmp") / ("orvel-" + std::to_string(other.uid()));
    // The other user's own agent: it reads the job and keeps it without a word, until the
    // backend lets go of the connection.
    test::ChildAs standIn(other, [] {
        ::alarm(40);  // never outlives the test
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TMPDIR");
        std::string why;
        std::optional<printer::AgentListener> listener = printer::AgentListener::Listen(&why);
        if (!listener)
            return "no listener: " + why;
        std::atomic<bool> stop{false};
        while (std::optional<printer::AgentChannel> c = listener->Accept(stop)) {
            std::optional<printer::JobMessage> job = c->ReceiveJob();
            if (!job)
                continue;
            char head[5] = {};
            if (::read(job->document.get(), head, sizeof head) != 5)
                return std::string("no document");
            return std::string(c->ReceiveJob() ? "more from the backend" : "let go");
        }
        return std::string("no job");
    });
    for (int i = 0; i < 200 && !fs::exists(folder / printer::kAgentSocketName); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(folder / printer::kAgentSocketName)) << standIn.Answer();

    const fs::path target = S().out("meanwhile.pdf");
    WriteProfile("", target.string());
    const fs::path file = TextInput();
    fs::permissions(file, fs::perms(0644));
    const std::string held = SubmitAs(AsUser(other), file, "Kept waiting");
    ASSERT_FALSE(held.empty());
    const auto start = std::chrono::steady_clock::now();
    const std::string mine = S().Submit(file, "Meanwhile");
    for (int i = 0; i < 300 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(100ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_LT(waited, 20s);
    const std::string job = S().WaitForJob(held);
    EXPECT_TRUE(Contains(job, "did not take the job in time")) << job;
    EXPECT_EQ(standIn.Answer(), "let go");
    EXPECT_FALSE(S().WaitForJob(mine).empty());
    fs::remove_all(folder);
}

// Connections to the socket at path until its listener's backlog is full (the next one is
// refused at once), held open; empty when the socket takes none or no end came.
std::vector<printer::UniqueFd> FillBacklog(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    std::vector<printer::UniqueFd> held;
    for (int i = 0; i < 256; ++i) {
        printer::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return errno == EAGAIN ? std::move(held) : std::vector<printer::UniqueFd>{};
        held.push_back(std::move(fd));
    }
    return {};
}

// The file's bytes; "" when it is not there (yet).
std::string ReadIfThere(const fs::path& path) {
    return fs::exists(path) ? ReadFileBytes(path) : std::string();
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A process that is killed when the case ends, however it ends.
struct KilledAtEnd {
    pid_t pid = -1;
    ~KilledAtEnd() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The queue runs one job at a time for all users. A user's agent socket that takes no
// connection (the agent stopped with SIGSTOP, or a program that holds the socket and never
// accepts, each with its backlog full) has that user's job cancelled within seconds, with a
// fixed text that names no user or folder; the detail goes to that user's own log. The next
// user's job is saved meanwhile.
TEST_F(PrinterQueueTest, AgentSocketThatTakesNoConnectionHoldsUpNoOtherUsersJob) {
    // Not in the temporary folder: the print service keeps that one from other users.
    test::TempDir accounts(S().dir());
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser other(accounts / "home");
    if (!other.ok())
        GTEST_SKIP() << other.error();
    const fs::path folder = fs::path("/tmp") / ("orvel-" + std::to_string(other.uid()));
    const fs::path socket = folder / printer::kAgentSocketName;
    const std::vector<std::string> asOther = AsUser(other);
    std::vector<std::string> inSession = asOther;
    inSession.insert(inSession.end(),
                     {"env", "-i", "HOME=" + other.home().string(), "PATH=/usr/bin:/bin"});
    struct Case {
        const char* name;
        std::vector<std::string> program;
        bool stop;
    };
    const Case cases[] = {
        {"agent stopped", {S().queueAgent().string(), "--main-program", ORVEL_MAIN_STANDIN}, true},
        {"socket that never accepts",
         {"/usr/bin/python3", "-c",
          "import os, socket, sys, time\n"
          "os.makedirs(os.path.dirname(sys.argv[1]), 0o700, exist_ok=True)\n"
          "if os.path.lexists(sys.argv[1]): os.unlink(sys.argv[1])\n"
          "s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
          "s.bind(sys.argv[1]); s.listen(0); time.sleep(90)\n",
          socket.string()},
         false},
    };
    const fs::path file = TextInput();
    fs::permissions(file, fs::perms(0644));
    const fs::path dataFolder = other.home() / ".local/share/Orvel PDF Creator Pro";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = inSession;
        argv.insert(argv.end(), c.program.begin(), c.program.end());
        const KilledAtEnd stalled{test::Spawn(argv, S().dir() / "log/stalled.out")};
        ASSERT_GT(stalled.pid, 0);
        std::vector<printer::UniqueFd> backlog;
        for (int i = 0; i < 200 && backlog.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            // The stopped agent has opened its log (after its socket), where the user looks.
            if (!fs::exists(socket) ||
                (c.stop && !Contains(ReadIfThere(dataFolder / "orvel-printer-agent_log.txt"),
                                     "listening on")))
                continue;
            if (c.stop)
                ::kill(stalled.pid, SIGSTOP);
            backlog = FillBacklog(socket);
            if (c.stop && backlog.empty())
                ::kill(stalled.pid, SIGCONT);
        }
        ASSERT_FALSE(backlog.empty()) << ReadFileBytes(S().dir() / "log/stalled.out");

        const fs::path target = S().out("meanwhile-" + std::to_string(++number) + ".pdf");
        WriteProfile("", target.string());
        const std::string held = SubmitAs(asOther, file, "Salary review Q4");
        ASSERT_FALSE(held.empty());
        const auto start = std::chrono::steady_clock::now();
        const std::string mine = S().Submit(file, "Meanwhile");
        for (int i = 0; i < 250 && !fs::exists(target); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(fs::exists(target)) << "another user's job was held up";
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);

        const std::string job = S().WaitForJob(held, 20s);
        EXPECT_TRUE(Contains(job, "did not take the job in time")) << job;
        const std::string state = JobStateMessage(S(), held);
        EXPECT_TRUE(Contains(state, "did not take the job in time")) << state;
        EXPECT_FALSE(Contains(state, other.name()) || Contains(state, "/")) << state;
        // The print service's log keeps the backend's lines: no user or folder there either.
        std::istringstream log(ReadFileBytes(S().dir() / "log/error_log"));
        for (std::string line; std::getline(log, line);) {
            if (Contains(line, "printer agent") || Contains(line, "No PDF")) {
                EXPECT_FALSE(Contains(line, other.name()) || Contains(line, folder.string()) ||
                             Contains(line, other.home().string()))
                    << line;
            }
        }
        // The user learns the detail from the user's own log.
        const fs::path userLog = dataFolder / "orvel-pdf_log.txt";
        EXPECT_TRUE(Contains(ReadIfThere(userLog), socket.string() + " took no connection"))
            << ReadIfThere(userLog);
        EXPECT_EQ(ModeOf(userLog), 0600u);
        EXPECT_FALSE(S().WaitForJob(mine).empty());
    }
    // The stopped agent's own log: the user's alone, even where the home folder is open.
    EXPECT_EQ(ModeOf(dataFolder), 0700u);
    EXPECT_EQ(ModeOf(dataFolder / "orvel-printer-agent_log.txt"), 0600u);
    fs::remove_all(folder);
}

// The agent's log names the jobs' titles and where they were saved: it is the user's
// alone, in a folder only the user may enter, whatever the umask.
TEST_F(PrinterQueueTest, AgentLogIsTheUsersAlone) {
    const fs::path target = S().out("salary.pdf");
    WriteProfile("", target.string());
    const std::string id = S().Submit(TextInput(), "Salary review Q4");
    ASSERT_NE(S().WaitForJob(id), "");
    const fs::path folder = S().dir() / "home/data/Orvel PDF Creator Pro";
    const fs::path log = folder / "orvel-printer-agent_log.txt";
    for (int i = 0; i < 100 && !Contains(ReadIfThere(log), target.string()); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Contains(ReadIfThere(log), "Salary review Q4")) << ReadIfThere(log);
    EXPECT_EQ(ModeOf(log), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

// The agent lets go of the print service's copy of the document once it has its own: while
// the user still decides where the PDF goes, the agent holds no file of the print
// service's spool (whose space an unlinked file would keep).
TEST_F(PrinterQueueTest, AgentHoldsNoSpoolFileWhileTheUserDecides) {
    const fs::path target = S().out("decided afterwards.pdf");
    WriteFileBytes(S().saveAsFile(), target.string() + "\n6\n");  // answered after 6 s
    const std::string id = S().Submit(PdfInput(), "Spool copy");
    ASSERT_NE(S().WaitForJob(id, 30s), "");
    for (int i = 0; i < 200 && !Contains(ReadIfThere(S().dialogLog()), "SAVE-DIALOG"); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Contains(ReadIfThere(S().dialogLog()), "SAVE-DIALOG"));
    ASSERT_FALSE(fs::exists(target));
    const fs::path spool = S().dir() / "spool";
    std::string held;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator("/proc/" + std::to_string(S().agentPid()) + "/fd", ec)) {
        std::string to = fs::read_symlink(e.path(), ec).string();
        if (to.ends_with(" (deleted)"))
            to.resize(to.size() - 10);
        const fs::path parent = fs::path(to).parent_path();
        if (parent == spool || parent == S().tmp())
            held += to + "\n";
    }
    EXPECT_EQ(held, "");
    for (int i = 0; i < 200 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(target)) << ReadFileBytes(S().dir() / "log/agent.out");
}

// A Word-type document's link side file goes when its queue job ends without reaching the
// printer side: here the job is cancelled in the queue after "lp" took it.
TEST_F(PrinterQueueTest, LinkSideFileGoesWithACancelledQueueJob) {
    if (!office::IsOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
    const fs::path document = S().dir() / "Cancelled link.docx";
    test::ScopedEnv env;
    PrepareLinkedPrinting(document, env);
    if (HasFatalFailure())
        return;
    test::ScriptedPrompt prompt;
    const QueueJobWatch::Limits saved = QueueJobWatch::GetLimits();
    QueueJobWatch::SetLimits({.arrival = 60s, .grace = 100ms, .askEvery = 100ms});
    ASSERT_EQ(RunCommand({"cupsdisable", "-h", S().server(), kQueue}).exitCode, 0);
    std::atomic<bool> listDone = false;
    bool cancelled = false;
    std::thread canceller([&] {
        for (int i = 0; i < 1200 && !listDone; ++i) {
            if (Contains(RunCommand({"lpstat", "-h", S().server(), "-o", kQueue}).output, kQueue)) {
                cancelled = RunCommand({"cancel", "-h", S().server(), "-a", kQueue}).exitCode == 0;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    PrintPdfTaskList list({document.string()}, (S().dir() / "out").string(), nullptr);
    list.Run();
    listDone = true;
    canceller.join();
    RunCommand({"cupsenable", "-h", S().server(), kQueue});
    QueueJobWatch::SetLimits(saved);
    ASSERT_TRUE(cancelled);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(Contains(prompt.asked[0].text, "was cancelled by the print service"))
        << prompt.asked[0].text;
    EXPECT_EQ(LinkSideFiles(), std::vector<fs::path>{});
}

// The user's decision holds back only the user's own job: the job leaves the queue while
// "Save To PDF" is still open, and the agent goes on serving it; the PDF comes afterwards.
TEST_F(PrinterQueueTest, JobLeavesTheQueueWhileTheUserStillDecides) {
    const fs::path target = S().out("decided later.pdf");
    WriteFileBytes(S().saveAsFile(), target.string() + "\n9\n");  // answered after 9 s
    const auto start = std::chrono::steady_clock::now();
    const std::string id = S().Submit(TextInput(), "Decided later");
    const std::string job = S().WaitForJob(id, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << job;
    EXPECT_FALSE(job.empty() || Contains(job, "cancel")) << job;
    EXPECT_FALSE(fs::exists(target));
    for (int i = 0; i < 300 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(target)) << ReadFileBytes(S().dir() / "log/agent.out");
    EXPECT_GT(DarkPixels(target), 5);
    for (int i = 0; i < 50 && !Contains(ReadFileBytes(S().dialogLog()), "DONE"); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Contains(ReadFileBytes(S().dialogLog()), "DONE " + target.string()));
}

// Every local user may read a job's state: a job that failed says so there without naming
// the user's folders or files, which the agent's log holds. Saved at once to the profile's
// path, and through "Save To PDF".
TEST_F(PrinterQueueTest, JobStateKeepsTheUsersPathsToTheUser) {
    const fs::path target = S().out("private-folder/private-report.pdf");
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "Save To PDF" : "automatic");
        WriteProfile("", dialog ? "" : target.string());
        WriteFileBytes(S().saveAsFile(), target.string() + "\n");
        const fs::path agentLog = S().dir() / "log/agent.out";
        const size_t logged = ReadFileBytes(agentLog).size();
        const std::string id = S().Submit(TextInput(), "private-title");
        ASSERT_NE(S().WaitForJob(id), "");
        const std::string state = JobStateMessage(S(), id);
        EXPECT_TRUE(Contains(state, "No PDF was saved")) << state;
        EXPECT_FALSE(Contains(state, "private-") || Contains(state, S().dir().string())) << state;
        EXPECT_TRUE(Contains(ReadFileBytes(agentLog).substr(logged), "private-folder"));
    }
}

// Without an agent of the job's user, the job fails and says why; the queue goes on.
TEST_F(PrinterQueueTest, JobOfUserWithoutAgentFailsWithItsReason) {
    S().StopAgent();
    const std::string id = S().Submit(TextInput(), "Nobody listens");
    const std::string job = S().WaitForJob(id);
    const std::string restart = S().StartAgent();
    EXPECT_TRUE(Contains(job, "no printer agent is running")) << job;
    ASSERT_EQ(restart, "");
    std::string printers = RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).output;
    EXPECT_TRUE(Contains(printers, "enabled")) << printers;
    EXPECT_FALSE(Contains(printers, "disabled")) << printers;
}

// The Creator tab's office routes hand their job to the queue. When it ends there without
// the printer side coming (no agent, cancelled in the queue) or does not arrive in time,
// that file ends with the reason and the list goes on.
TEST_F(PrinterQueueTest, PrintTaskEndsTheFileWhenItsQueueJobIsLost) {
    // A stand-in office suite lays every document out as one small PDF.
    const fs::path bin = S().dir() / "stand-in-office";
    fs::create_directories(bin);
    WriteFileBytes(bin / office::kOfficeProgram, R"(#!/bin/sh
for a in "$@"; do [ "$prev" = --outdir ] && out="$a"; prev="$a"; last="$a"; done
name=$(basename "$last")
cp "$STAND_IN_PDF" "$out/${name%.*}.pdf"
)");
    fs::permissions(bin / office::kOfficeProgram, fs::perms::owner_all);
    test::ScopedEnv env;
    env.Set("STAND_IN_PDF", PdfInput().string());
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    env.Set("CUPS_SERVER", S().server());
    const QueueJobWatch::Limits saved = QueueJobWatch::GetLimits();
    test::ScriptedPrompt prompt;
    const fs::path in = S().dir() / "office-in";
    fs::create_directories(in);
    auto runList = [&](const std::vector<std::string>& names, std::chrono::milliseconds arrival) {
        QueueJobWatch::SetLimits({.arrival = arrival, .grace = 100ms, .askEvery = 100ms});
        std::vector<std::string> files;
        for (const std::string& name : names) {
            WriteFileBytes(in / name, "a document");
            files.push_back((in / name).string());
        }
        prompt.asked.clear();
        PrintPdfTaskList list(files, S().dir().string(), nullptr);
        const auto started = std::chrono::steady_clock::now();
        list.Run();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        for (const PrintPdfTask& task : list.tasks())
            EXPECT_FALSE(task.IsDone()) << task.GetInputPath();
        std::vector<std::string> texts;
        for (const PromptRequest& r : prompt.asked)
            texts.push_back(r.text);
        return texts;
    };
    const auto pdf = [&](const char* name) { return (S().dir() / name).string(); };
    auto cancelAll = [&] { RunCommand({"cancel", "-h", S().server(), "-a", kQueue}); };

    // No agent: the backend cancels each job with its reason, and the next file is printed.
    S().StopAgent();
    std::vector<std::string> texts = runList({"sheet.xls", "slides.ppt"}, 60s);
    ASSERT_EQ(S().StartAgent(), "");
    ASSERT_EQ(texts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const char* names[][2] = {{"sheet.xls", "sheet.pdf"}, {"slides.ppt", "slides.pdf"}};
        EXPECT_EQ(texts[i].rfind("The print job ", 0), 0u) << texts[i];
        EXPECT_TRUE(Contains(
            texts[i], std::string(" of ") + names[i][0] + " was cancelled by the print service: "))
            << texts[i];
        EXPECT_TRUE(Contains(texts[i], "no printer agent is running")) << texts[i];
        EXPECT_TRUE(Contains(texts[i], ". " + pdf(names[i][1]) + " was not made.")) << texts[i];
    }

    // The queue holds its jobs: the time limit from the submission ends the wait.
    ASSERT_EQ(RunCommand({"cupsdisable", "-h", S().server(), kQueue}).exitCode, 0);
    texts = runList({"held.xls"}, 1s);
    cancelAll();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0],
                         " of held.xls did not reach the virtual printer within 1 "
                         "second (is the printer agent \"orvel-printer-agent\" "
                         "running?). " +
                             pdf("held.pdf") + " was not made."))
        << texts[0];

    // Cancelled in the queue while it waits there.
    std::atomic<bool> listDone = false;
    std::thread canceller([&] {
        while (!listDone) {
            if (Contains(RunCommand({"lpstat", "-h", S().server(), "-o", kQueue}).output, kQueue)) {
                cancelAll();
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    texts = runList({"cancelled.xls"}, 60s);
    listDone = true;
    canceller.join();
    ASSERT_EQ(RunCommand({"cupsenable", "-h", S().server(), kQueue}).exitCode, 0);
    QueueJobWatch::SetLimits(saved);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], " of cancelled.xls was cancelled by the print service"))
        << texts[0];
    EXPECT_TRUE(Contains(texts[0], ". " + pdf("cancelled.pdf") + " was not made.")) << texts[0];
}

// A job the print service completed is with the user's printer agent, which serves it after
// the queue has let it go: only the arrival limit ends the wait then, and nothing once the
// printer side came. A second queue, whose device takes every job at once, completes one
// without the printer side.
TEST_F(PrinterQueueTest, CompletedQueueJobEndsTheWaitOnlyAtTheArrivalLimit) {
    const char kSink[] = "Orvel_Test_Sink";
    const fs::path backend = S().dir() / "serverbin/backend/orvel-test-sink";
    WriteFileBytes(backend, "#!/bin/sh\ncat >/dev/null\n");
    fs::permissions(backend, fs::perms(0755));
    const test::CommandResult added =
        RunCommand({"lpadmin", "-h", S().server(), "-p", kSink, "-E", "-v", "orvel-test-sink:/"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    test::ScopedEnv env;
    env.Set("CUPS_SERVER", S().server());
    const test::CommandResult sent =
        RunCommand({"lp", "-h", S().server(), "-d", kSink, TextInput().string()});
    const std::optional<int> id = ParseQueueJobId(sent.output);
    ASSERT_TRUE(id) << sent.output;
    std::optional<QueueJobStatus> status;
    for (int i = 0; i < 200 && !(status && status->Ended()); ++i) {
        std::this_thread::sleep_for(50ms);
        status = AskQueueJobStatus(*id);
    }
    ASSERT_TRUE(status && status->state == QueueJobState::kCompleted);

    // The message that ends a print task's wait on the watch within the time; "" for none.
    auto waitEnd = [](QueueJobWatch& watch, std::chrono::milliseconds time) -> std::string {
        try {
            for (const auto end = std::chrono::steady_clock::now() + time;
                 std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
                watch.ThrowIfLost();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    };
    const QueueJobWatch::Limits saved = QueueJobWatch::GetLimits();
    QueueJobWatch::SetLimits({.arrival = 1s, .grace = 100ms, .askEvery = 50ms});
    const std::string output = S().out("late.pdf").string();
    QueueJobWatch late({*id, std::chrono::steady_clock::now()}, "late.xls", output);
    QueueJobWatch came({*id, std::chrono::steady_clock::now()}, "came.xls", output);
    QueueJobWatch::SetLimits(saved);
    came.PrinterSideCame();
    EXPECT_EQ(waitEnd(late, 500ms), "");
    EXPECT_EQ(waitEnd(late, 800ms),
              "The print job " + std::to_string(*id) +
                  " of late.xls did not reach the virtual printer within 1 second (is the printer "
                  "agent \"orvel-printer-agent\" running?). " +
                  output + " was not made.");
    EXPECT_EQ(waitEnd(came, 400ms), "");
    RunCommand({"lpadmin", "-h", S().server(), "-x", kSink});
}

// A job belongs to the user who sent it: another local user who names this user ("lp -U")
// gets no document into this user's session (here, saved at once to the profile's path).
TEST_F(PrinterQueueTest, JobOfAnotherUserNeverReachesTheUserItNames) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser other(accounts / "home");
    if (!other.ok())
        GTEST_SKIP() << other.error();
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const fs::path target = S().out("not-yours.pdf");
    WriteProfile("", target.string());
    const fs::path file = TextInput();
    fs::permissions(file, fs::perms(0644));
    const test::CommandResult sent = RunCommand(
        {"setpriv", "--reuid=" + std::to_string(other.uid()),
         "--regid=" + std::to_string(other.gid()), "--clear-groups", "lp", "-h", S().server(), "-U",
         me->pw_name, "-d", kQueue, "-t", "Not yours", file.string()});
    std::smatch m;
    if (sent.exitCode == 0 &&
        std::regex_search(sent.output, m, std::regex("request id is (\\S+)"))) {
        // Taken as the sender's own job: it finds no agent of the sender's.
        const std::string job = S().WaitForJob(m[1]);
        EXPECT_TRUE(Contains(job, other.name())) << job;
        EXPECT_FALSE(Contains(job, std::string(" ") + me->pw_name + " ")) << job;
    } else {
        // Or refused: the sender could not prove to be the user named.
        EXPECT_TRUE(Contains(sent.output, "nauthorized") || Contains(sent.output, "orbidden"))
            << sent.output;
    }
    EXPECT_FALSE(fs::exists(target));
}

// Why path could be changed by someone other than root or the user running the tests: the
// first part, from "/" and with symbolic links followed, that another user owns or may write
// (by its group only when that is not root's); "" when none.
std::string ChangeableByOthers(const fs::path& path) {
    std::vector<fs::path> parts{"/"};
    for (const fs::path& part : fs::canonical(path).relative_path())
        parts.push_back(parts.back() / part);
    for (const fs::path& part : parts) {
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0)
            return part.string() + " is missing";
        if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & S_IWOTH) != 0 ||
            ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))
            return part.string() + " may be changed by another user";
    }
    return {};
}

// The backend runs as root and the autostart entry's agent in every user's session, with the
// main program and Helper it runs in turn: the queue script installs them only where nobody
// but root can change them, every folder on the way included. A build tree another user owns
// or may write (in a home folder, or under /tmp), or one such file in it, is refused with a
// message naming the part and nothing installed; an installed layout in root's folders is
// taken, and "remove" takes away what "add" installed.
TEST_F(PrinterQueueTest, QueueScriptInstallsOnlyWhatNoOtherUserCanChange) {
    test::TempUser other(S().dir() / "other-home");
    const fs::path layouts = S().dir() / "layouts";
    fs::create_directories(layouts);
    // A folder of its own under /tmp, which every user may write.
    const test::TempDir underTmp("/tmp");
    auto program = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, "#!/bin/sh\nexit 0\n");
        fs::permissions(file, fs::perms(0755));
    };
    // A source tree with its build: the queue script finds the built programs by itself.
    auto sourceTree = [&](const fs::path& top) {
        for (const char* file :
             {"scripts/orvel-printer-queue.sh", "platform/printer/orvel-pdf-printer.ppd",
              "tools/printer_agent/orvel-printer-agent.desktop"}) {
            fs::create_directories((top / file).parent_path());
            fs::copy_file(fs::path(ORVEL_SOURCE_DIR) / file, top / file);
        }
        for (const char* name :
             {"orvel-pdf", "orvel-printer-agent", "orvel-pdf-creator-pro", "orvel-pdf-helper"})
            program(top / "build/bin" / name);
    };
    // An installed layout below prefix: the agent and Helper in the private programs' folder,
    // the main program in bin.
    auto installedLayout = [&](const fs::path& prefix) {
        for (const char* name : {"orvel-printer-agent", "orvel-pdf-helper"})
            program(prefix / "libexec/orvel-pdf-creator-pro" / name);
        program(prefix / "bin/orvel-pdf-creator-pro");
        program(prefix / "lib/cups/backend/orvel-pdf");
    };
    // The source tree's script, told to install that layout's backend and agent.
    auto installedArgv = [](const fs::path& prefix) -> std::vector<std::string> {
        return {std::string(ORVEL_SOURCE_DIR) + "/scripts/orvel-printer-queue.sh", "--backend",
                (prefix / "lib/cups/backend/orvel-pdf").string(), "--agent",
                (prefix / "libexec/orvel-pdf-creator-pro/orvel-printer-agent").string()};
    };
    auto giveToOther = [&](const fs::path& path) {
        ASSERT_EQ(::chown(path.c_str(), other.uid(), other.gid()), 0) << path;
    };
    struct Case {
        const char* name;
        bool needsOtherUser;
        // Makes the case's files in folder; the script and its options, and the part the
        // refusal names ("" when the script must take it).
        std::function<void(const fs::path& folder, std::vector<std::string>& argv,
                           std::string& refused)>
            make;
    };
    const std::vector<Case> cases = {
        {"build tree writable by every user", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             fs::permissions(f / "src/build", fs::perms(0777));
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused = (f / "src/build").string() + " is writable by every user";
         }},
        {"build tree of another user", true,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             giveToOther(f / "src/build");
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused = (f / "src/build").string() + " is owned by " + other.name();
         }},
        {"Helper beside the agent writable by every user", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             sourceTree(f / "src");
             fs::permissions(f / "src/build/bin/orvel-pdf-helper", fs::perms(0777));
             argv = {(f / "src/scripts/orvel-printer-queue.sh").string()};
             refused =
                 (f / "src/build/bin/orvel-pdf-helper").string() + " is writable by every user";
         }},
        {"installed main program in a folder of another user", true,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             giveToOther(f / "usr/bin");
             argv = installedArgv(f / "usr");
             refused = (f / "usr/bin").string() + " is owned by " + other.name();
         }},
        {"backend's folder reached through /tmp", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             argv = installedArgv(f / "usr");
             fs::remove(f / "serverbin");
             fs::create_directory_symlink(underTmp.path(), f / "serverbin");
             refused = "/tmp is writable by every user";
         }},
        {"installed layout in root's folders", false,
         [&](const fs::path& f, std::vector<std::string>& argv, std::string& refused) {
             installedLayout(f / "usr");
             argv = installedArgv(f / "usr");
             refused.clear();
         }},
    };
    int number = 0;
    std::string unchecked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !other.ok()) {
            unchecked += std::string(c.name) + "; ";
            continue;
        }
        const fs::path folder = layouts / std::to_string(++number);
        fs::create_directories(folder / "serverbin");
        fs::create_directories(folder / "autostart");
        std::vector<std::string> argv;
        std::string refused;
        c.make(folder, argv, refused);
        const fs::path backend = folder / "serverbin/backend/orvel-pdf";
        const fs::path entry = folder / "autostart/orvel-printer-agent.desktop";
        std::vector<std::string> options{"--server",        S().server(),
                                         "--serverbin",     (folder / "serverbin").string(),
                                         "--autostart-dir", (folder / "autostart").string()};
        std::vector<std::string> add = argv;
        add.insert(add.begin() + 1, "add");
        add.insert(add.end(), options.begin(), options.end());
        const test::CommandResult r = RunCommand(add);
        if (!refused.empty()) {
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_TRUE(Contains(r.output, "refused")) << r.output;
            EXPECT_TRUE(Contains(r.output, refused)) << r.output;
            EXPECT_TRUE(Contains(r.output, "cmake --install")) << r.output;
            EXPECT_FALSE(fs::exists(backend));
            EXPECT_FALSE(fs::exists(entry));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string text = ReadFileBytes(entry);
        std::smatch exec;
        ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=([^\n]*)"))) << text;
        EXPECT_EQ(exec[1],
                  fs::canonical(folder / "usr/libexec/orvel-pdf-creator-pro/orvel-printer-agent")
                      .string());
        for (const fs::path& runs :
             {fs::path(exec[1].str()), backend, entry, folder / "usr/bin/orvel-pdf-creator-pro",
              folder / "usr/libexec/orvel-pdf-creator-pro/orvel-pdf-helper"})
            EXPECT_EQ(ChangeableByOthers(runs), "") << runs;

        std::vector<std::string> remove = argv;
        remove.insert(remove.begin() + 1, "remove");
        remove.insert(remove.end(), options.begin(), options.end());
        const test::CommandResult removed = RunCommand(remove);
        EXPECT_EQ(removed.exitCode, 0) << removed.output;
        EXPECT_FALSE(fs::exists(backend));
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_NE(RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).exitCode, 0);
        // The queue of the other cases again.
        const test::CommandResult again = S().QueueScript("add");
        ASSERT_EQ(again.exitCode, 0) << again.output;
    }
    if (!unchecked.empty())
        GTEST_SKIP() << "not checked (" << unchecked << "): " << other.error();
}

TEST_F(PrinterQueueTest, QueueScriptRemovesWhatItAdded) {
    ASSERT_EQ(S().QueueScript("remove").exitCode, 0);
    EXPECT_NE(RunCommand({"lpstat", "-h", S().server(), "-p", kQueue}).exitCode, 0);
    EXPECT_FALSE(fs::exists(S().dir() / "serverbin/backend/orvel-pdf"));
    EXPECT_FALSE(fs::exists(S().dir() / "autostart/orvel-printer-agent.desktop"));
    test::CommandResult again = S().QueueScript("add");
    EXPECT_EQ(again.exitCode, 0) << again.output;
}

}  // namespace
}  // namespace orvel
