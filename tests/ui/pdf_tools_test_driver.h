// Driving a PDF tools dialog in tests: the Save dialog answered from a script, OK pressed
// through the dialog's button, and the messages it showed on the way.
#pragma once

#include <QPushButton>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/core_test_env.h"
#include "ui/pdf_tools_base_dialog.h"

namespace orvel::test {

// The Save dialog's answers in order (nullopt: Cancel; Cancel too once they run out) and
// the paths it was offered.
struct SaveScript {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> offered;

    void Attach(ui::CPdfToolsBaseDialog& dialog) {
        dialog.SetSaveChooser([this](const std::string& proposed) -> std::optional<std::string> {
            offered.push_back(proposed);
            if (answers.empty())
                return std::nullopt;
            std::optional<std::string> answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
};

// Clicks OK and returns the texts of the messages shown meanwhile.
inline std::vector<std::string> PressOk(ui::CPdfToolsBaseDialog& dialog, ScriptedPrompt& prompt) {
    const std::size_t before = prompt.asked.size();
    dialog.okButton()->click();
    std::vector<std::string> texts;
    for (std::size_t i = before; i < prompt.asked.size(); ++i)
        texts.push_back(prompt.asked[i].text);
    return texts;
}

}  // namespace orvel::test
