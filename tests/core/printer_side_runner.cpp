// A stand-in for the virtual printer's side of one job, for the protocol tests: runs the
// main program's "preprocess" step, renders pages as Helper does (progress records, the
// stop check before each page), writes a PDF and runs the "printerclient" step.
//
//   printer_side_runner JOB --pages N [--page-ms MS] [--die-after K] [--save-as PATH]
//
// It prints what the user would see: "SAVE-DIALOG <default path>", "DONE <heading> <file>",
// "MESSAGE <text>", and its own steps: "CANCELLED", "STOPPED <page>", "PREPROCESS <rc>",
// "PRINTERCLIENT <rc>". --die-after ends the process after page K without its end record.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/application.h"
#include "core/print_job.h"
#include "core/printer_protocol.h"
#include "core/user_prompt.h"
#include "tests/support/test_support.h"

namespace {

class RunnerPrompt : public orvel::UserPrompt {
public:
    std::string saveAs;
    orvel::PromptAnswer Ask(const orvel::PromptRequest& r) override {
        std::printf("MESSAGE %s\n", r.text.c_str());
        return orvel::PromptAnswer::Ok;
    }
    bool EditOptionsPage(int, orvel::ConvertPdfSettings&) override { return false; }
    std::optional<std::string> SaveToPdf(const std::string& defaultPath,
                                         orvel::PrintPdfSettings&) override {
        std::printf("SAVE-DIALOG %s\n", defaultPath.c_str());
        if (saveAs.empty())
            return std::nullopt;
        return saveAs;
    }
    void ShowConversionComplete(const std::vector<std::string>& files, bool) override {
        const std::string heading = orvel::ConversionCompleteMessage(files.size());
        std::printf("DONE %s %s\n", heading.c_str(), files.empty() ? "" : files[0].c_str());
    }
};

int RunStep(const char* mode, const std::string& job) {
    orvel::COrvelPdfConverterApp app;
    const char* argv[] = {"orvel-pdf-creator-pro", mode, job.c_str()};
    return app.InitInstance(3, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string job = argv[1];
    int pages = 1, pageMs = 0, dieAfter = -1;
    RunnerPrompt prompt;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--pages")
            pages = std::atoi(argv[i + 1]);
        else if (opt == "--page-ms")
            pageMs = std::atoi(argv[i + 1]);
        else if (opt == "--die-after")
            dieAfter = std::atoi(argv[i + 1]);
        else if (opt == "--save-as")
            prompt.saveAs = argv[i + 1];
    }
    orvel::SetUserPrompt(&prompt);

    std::printf("PREPROCESS %d\n", RunStep("-preprocess", job));
    orvel::PrintJobIni ini(job);
    if (!ini.IsPreprocessOk()) {
        std::printf("CANCELLED\n");
        return 0;
    }
    orvel::ProgressSender progress;
    for (int page = 1; page <= pages; ++page) {
        if (orvel::AcknowledgeStopRequest()) {
            std::printf("STOPPED %d\n", page);
            return 0;
        }
        progress.SendPage(static_cast<uint32_t>(page), static_cast<uint32_t>(pages));
        if (page == dieAfter)
            ::_exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(pageMs));
    }
    progress.SendEnd();

    const std::string rendered = job + ".rendered.pdf";
    orvel::test::WriteFileBytes(rendered, "%PDF-1.4\n% rendered by the test runner\n%%EOF\n");
    ini.SetPdfFile(rendered);
    std::printf("PRINTERCLIENT %d\n", RunStep("-printerclient", job));
    return 0;
}
