/*
 * Routes the core's prompts to the one UserPrompt installed for the process, held in an atomic
 * pointer. Each free function loads it once per call and forwards to it; without one, asking falls
 * back to DefaultAnswer and the other calls do nothing. It also supplies the base class's defaults
 * for the optional virtual methods.
 */
#include "core/user_prompt.h"

#include <atomic>

#include "core/text.h"

namespace orvel {

namespace {
// Atomic so that a prompt installed on one thread is read as a whole pointer from another. It does
// not keep the prompt alive.
std::atomic<UserPrompt*> g_prompt{nullptr};
}

std::optional<std::string> UserPrompt::SaveToPdf(const std::string&, PrintPdfSettings&) {
    return std::nullopt;
}

// bringToFront is ignored; the heading is followed by one path per line.
void UserPrompt::ShowConversionComplete(const std::vector<std::string>& files, bool) {
    PromptRequest r;
    r.text = ConversionCompleteMessage(files.size());
    for (const std::string& f : files)
        r.text += "\n" + f;
    r.icon = PromptIcon::Information;
    Ask(r);
}

void UserPrompt::ShowPrintProgress(int, int) {}
void UserPrompt::EndPrintProgress() {}

void ShowPrintProgress(int total, int current) {
    if (UserPrompt* prompt = g_prompt.load())
        prompt->ShowPrintProgress(total, current);
}

void EndPrintProgress() {
    if (UserPrompt* prompt = g_prompt.load())
        prompt->EndPrintProgress();
}

void SetUserPrompt(UserPrompt* prompt) {
    g_prompt = prompt;
}
UserPrompt* GetUserPrompt() {
    return g_prompt;
}

PromptAnswer AskUser(const PromptRequest& request) {
    if (UserPrompt* prompt = g_prompt.load())
        return prompt->Ask(request);
    return DefaultAnswer(request);
}

void ShowConversionComplete(const std::vector<std::string>& files, bool bringToFront) {
    if (UserPrompt* prompt = g_prompt.load())
        prompt->ShowConversionComplete(files, bringToFront);
}

std::string ConversionCompleteMessage(std::size_t count) {
    // A count of 0 takes the plural entry and gives "0 files were converted".
    return count == 1 ? FormatResourceString(313) : FormatResourceString(314, {int(count)});
}

PromptAnswer DefaultAnswer(const PromptRequest& request) {
    if (request.defaultAnswer)
        return *request.defaultAnswer;
    switch (request.buttons) {
        case PromptButtons::Ok:
            return PromptAnswer::Ok;
        case PromptButtons::OkCancel:
            return PromptAnswer::Cancel;
        case PromptButtons::YesNo:
            return PromptAnswer::No;
        case PromptButtons::RetryCancel:
            return PromptAnswer::Cancel;
    }
    // Reached only for a buttons value outside the four listed.
    return PromptAnswer::Cancel;
}

PromptAnswer AskUser(std::string text, PromptButtons buttons, PromptIcon icon) {
    PromptRequest r;
    r.text = std::move(text);
    r.buttons = buttons;
    r.icon = icon;
    return AskUser(r);
}

}  // namespace orvel
