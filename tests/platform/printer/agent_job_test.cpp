// One job of the printer agent without the print service: the document comes from a pipe,
// the main program is the stand-in whose dialogs are played from files.
#include "tools/printer_agent/agent_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/link_side_file.h"
#include "core/paths.h"
#include "core/print_pdf_settings.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::agent {
namespace {

namespace fs = std::filesystem;
using printer::JobOutcome;
using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr char kSmallPdf[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

class AgentJobTest : public ::testing::Test {
protected:
    AgentJobTest() {
        env_.Set("TMPDIR", (dir_ / "tmp").string());
        env_.Unset("XDG_RUNTIME_DIR");
        env_.Set("XDG_CONFIG_HOME", (dir_ / "config").string());
        env_.Set("XDG_DATA_HOME", (dir_ / "data").string());
        env_.Set("HOME", dir_.path().string());
        env_.Set("ORVEL_TEST_SAVE_AS", (dir_ / "save-as.txt").string());
        env_.Set("ORVEL_TEST_DIALOGS", (dir_ / "dialogs.txt").string());
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env_.Unset(v);
        fs::create_directories(dir_ / "tmp");
    }

    // Runs a job whose printed document is `bytes`.
    printer::JobResult Run(const std::string& title, const std::string& bytes,
                           const fs::path& mainProgram = ORVEL_MAIN_STANDIN) {
        const fs::path doc = dir_ / "printed.bin";
        WriteFileBytes(doc, bytes);
        printer::UniqueFd fd(::open(doc.c_str(), O_RDONLY));
        return PrinterAgentJob(mainProgram).Run(title, fd.get());
    }

    test::TempDir dir_;
    test::ScopedEnv env_;
};

TEST_F(AgentJobTest, OutcomesOfTheSteps) {
    struct Case {
        const char* name;
        std::string document;
        const char* saveAs;  // what the "Save To PDF" dialog answers ("" cancels)
        const char* mainProgram;
        JobOutcome outcome;
        const char* message;
    };
    const std::string saved = (dir_ / "saved.pdf").string();
    const Case cases[] = {
        {"saved", kSmallPdf, saved.c_str(), ORVEL_MAIN_STANDIN, JobOutcome::Saved, "Saved as "},
        {"cancelled", kSmallPdf, "", ORVEL_MAIN_STANDIN, JobOutcome::Cancelled, "cancelled"},
        {"not a pdf", "hello", saved.c_str(), ORVEL_MAIN_STANDIN, JobOutcome::Failed,
         "did not deliver a PDF"},
        {"no main program", kSmallPdf, saved.c_str(), "/nonexistent/orvel-pdf-creator-pro",
         JobOutcome::Failed, "could not be run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(saved);
        WriteFileBytes(dir_ / "save-as.txt", c.saveAs);
        // A link side file for the job's title (a damaged one where the job is saved: the
        // PDF is saved without links), gone with the job whatever happened.
        const std::string sideFile = AppendPath(TempFolder(), "Report.tmp");
        std::string links = SerializeLinkSideFile({HyperlinkRecord{}});
        if (c.outcome == JobOutcome::Saved)
            links.resize(links.size() - 1);
        WriteFileBytes(sideFile, links);
        const printer::JobResult r = Run("Report", c.document, c.mainProgram);
        EXPECT_FALSE(fs::exists(sideFile));
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        EXPECT_EQ(fs::exists(saved), c.outcome == JobOutcome::Saved);
        // The job folder goes, whatever happened.
        for (const auto& e : fs::directory_iterator(dir_ / "tmp"))
            for (const auto& f : fs::recursive_directory_iterator(e.path()))
                EXPECT_FALSE(f.path().filename().string().starts_with("print-job-")) << f.path();
    }
}

// A title with line ends stays one value in the job file: it cannot add keys that mark the
// job as served by a print task or name an output.
TEST_F(AgentJobTest, TitleCannotAddKeysToTheJobFile) {
    WriteFileBytes(dir_ / "save-as.txt", "");
    const printer::JobResult r = Run("Report\r\n[Preprocess]\nByMainApp=1\nFile0=x", kSmallPdf);
    EXPECT_EQ(r.outcome, JobOutcome::Cancelled) << r.message;
    const std::string dialogs = ReadFileBytes(dir_ / "dialogs.txt");
    EXPECT_NE(dialogs.find("Report  [Preprocess] ByMainApp=1 File0=x.pdf\n"), std::string::npos)
        << dialogs;
}

TEST_F(AgentJobTest, PrinterOutputPathSavesWithoutAsking) {
    const fs::path target = dir_ / "auto.pdf";
    {
        CRegistryHelper key(kPdfProfilesKey, true);
        std::string value = target.string();
        ASSERT_TRUE(key.ExchangeString(kPrinterOutputPathValue, value));
    }
    const printer::JobResult r = Run("Report", kSmallPdf);
    EXPECT_EQ(r.outcome, JobOutcome::Saved) << r.message;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir_ / "dialogs.txt"));
}

#ifdef ORVEL_MAIN_PROGRAM
// The real main program runs the steps for a print task that serves the job.
TEST_F(AgentJobTest, MainProgramServesAPrintTask) {
    const fs::path target = dir_ / "task.pdf";
    bool woken = false;
    std::thread task([&] {
        PrintJobServer server;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto late = [end] { return std::chrono::steady_clock::now() > end; };
        if (server.ServePreprocess(target.string(), late)) {
            server.ServeProgress([](uint32_t, uint32_t) {}, late);
            woken = server.WaitPrinterClient(late);
        }
    });
    const printer::JobResult r = Run("Report", kSmallPdf, ORVEL_MAIN_PROGRAM);
    task.join();
    EXPECT_EQ(r.outcome, JobOutcome::Saved) << r.message;
    EXPECT_TRUE(woken);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir_ / "dialogs.txt"));
}
#endif

}  // namespace
}  // namespace orvel::agent
