// The main program for the printer agent tests: the application object runs its real
// "-preprocess" and "-printerclient" steps; only the user's side of its dialogs is played
// from files the test writes:
//   ORVEL_TEST_SAVE_AS   a file holding the path the "Save To PDF" dialog answers with
//                        (missing or empty: the user cancels); a second line, when there,
//                        gives the seconds the user takes to answer
//   ORVEL_TEST_DIALOGS   a file that gets one line per dialog shown:
//                        "SAVE-DIALOG <proposed path>", "DONE <file>", "MESSAGE <text>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/application.h"
#include "core/user_prompt.h"

namespace {

// The first lines of the file the variable names.
std::vector<std::string> FromEnvFile(const char* variable) {
    const char* path = std::getenv(variable);
    std::vector<std::string> lines;
    std::ifstream in(path != nullptr ? path : "");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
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
        const std::vector<std::string> answer = FromEnvFile("ORVEL_TEST_SAVE_AS");
        if (answer.size() > 1)
            std::this_thread::sleep_for(std::chrono::seconds(std::stoi(answer[1])));
        if (answer.empty() || answer[0].empty())
            return std::nullopt;
        return answer[0];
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
