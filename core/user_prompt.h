// Questions the core puts to the user. The core never shows anything itself: message boxes
// and the option page shown before a conversion go through the one UserPrompt installed
// for the process (the GUI installs one built on Qt, tests install scripted ones).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ConvertPdfSettings;
class PrintPdfSettings;

enum class PromptButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class PromptIcon { None, Information, Question, Warning, Error };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

struct PromptRequest {
    std::string caption;  // empty: the product name
    std::string text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    // The button that has the focus; also the answer when nobody can be asked.
    std::optional<PromptAnswer> defaultAnswer;
};

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // Shows a message and returns the button pressed. May be called from any thread.
    virtual PromptAnswer Ask(const PromptRequest& request) = 0;
    // Shows the option page of an output format on its own (OK and Cancel buttons) with
    // the settings' values; OK stores the page back into settings and gives true, Cancel
    // leaves settings as they were and gives false.
    virtual bool EditOptionsPage(int format, ConvertPdfSettings& settings) = 0;
    // The "Save To PDF" dialog of a job printed from another program: the path offered
    // and the printer's PDF profile on its sheet. OK gives the chosen path with the sheet's
    // values in settings; Cancel (and the default, when nobody can be asked) gives nullopt.
    virtual std::optional<std::string> SaveToPdf(const std::string& defaultPath,
                                                 PrintPdfSettings& settings);
    // The completion dialog ("Conversion complete") with the files a job made (UTF-8 paths),
    // headed by ConversionCompleteMessage; returns when the user closed it. bringToFront
    // raises it above other programs' windows once. The default shows the heading and the
    // files as an information message.
    virtual void ShowConversionComplete(const std::vector<std::string>& files, bool bringToFront);
    // The small "Converting..." window of a printed job being made into a PDF: page current
    // of total, at the bottom-right corner of the screen, above other windows and never
    // taking the focus. Called once per page before the page is drawn; returns at once. The
    // default shows nothing.
    virtual void ShowPrintProgress(int total, int current);
    // Takes the window away (nothing when it is not shown).
    virtual void EndPrintProgress();
};

// Installs the process's prompt (null removes it). The caller keeps ownership.
void SetUserPrompt(UserPrompt* prompt);
UserPrompt* GetUserPrompt();

// Asks through the installed prompt. Without one the request's default answer is given,
// or when it has none the answer that goes on least: Ok, Cancel, No, Cancel.
PromptAnswer AskUser(const PromptRequest& request);
// The answer given when nobody can be asked.
PromptAnswer DefaultAnswer(const PromptRequest& request);
// Shows the completion dialog through the installed prompt; nothing without one.
void ShowConversionComplete(const std::vector<std::string>& files, bool bringToFront = false);
// The print progress window through the installed prompt; nothing without one.
void ShowPrintProgress(int total, int current);
void EndPrintProgress();
// The completion dialog's heading: "1 file was converted" or "<n> files were converted".
std::string ConversionCompleteMessage(std::size_t count);
PromptAnswer AskUser(std::string text, PromptButtons buttons = PromptButtons::Ok,
                     PromptIcon icon = PromptIcon::None);

}  // namespace orvel
