// The main program for the printer agent tests: the application object runs its real
// "-preprocess" and "-printerclient" steps; only the user's side of its dialogs is played
// from files the test writes:
//   ORVEL_TEST_SAVE_AS   a file holding the path the "Save To PDF" dialog answers with
//                        (missing or empty: the user cancels)
//   ORVEL_TEST_DIALOGS   a file that gets one line per dialog shown:
//                        "SAVE-DIALOG <proposed path>", "DONE <file>", "MESSAGE <text>"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/application.h"
#include "core/user_prompt.h"

namespace {

std::string FromEnvFile(const char* variable) {
    const char* path = std::getenv(variable);
    std::string text;
    if (path != nullptr)
        std::getline(std::ifstream(path), text);
    return text;
}

void Record(const std::string& line) {
    if (const char* path = std::getenv("ORVEL_TEST_DIALOGS"))
        std::ofstream(path, std::ios::app) << line << '\n';
}

class ScriptedPrompt : public orvel::UserPrompt {
public:
    orvel::PromptAnswer Ask(const orvel::PromptRequest& r) override {
        Record("MESSAGE " + r.text);
        return orvel::PromptAnswer::Ok;
    }
    bool EditOptionsPage(int, orvel::ConvertPdfSettings&) override { return false; }
    std::optional<std::string> SaveToPdf(const std::string& proposed,
                                         orvel::PrintPdfSettings&) override {
        Record("SAVE-DIALOG " + proposed);
        std::string chosen = FromEnvFile("ORVEL_TEST_SAVE_AS");
        if (chosen.empty())
            return std::nullopt;
        return chosen;
    }
    void ShowConversionComplete(const std::vector<std::string>& files, bool) override {
        Record("DONE " + (files.empty() ? std::string() : files.front()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    ScriptedPrompt prompt;
    orvel::SetUserPrompt(&prompt);
    orvel::COrvelPdfConverterApp app;
    return app.InitInstance(argc, const_cast<const char**>(argv));
}
