// The module side of the windows (ui/windows_module.h): the QApplication, the Qt prompts
// and the main window behind the contract's table.
#include "ui/windows_module.h"

#include <QApplication>
#include <memory>

#include "ui/main_window.h"
#include "ui/password_dialog.h"
#include "ui/qt_user_prompt.h"

namespace orvel::ui {
namespace {

class QtWindows : public WindowsModule {
public:
    ~QtWindows() override {
        // The prompts' windows go before the application that owns their screens.
        prompt_.reset();
        passwords_.reset();
        app_.reset();
    }

    void StartApplication(int& argc, char** argv) override {
        if (app_)
            return;
        app_ = std::make_unique<QApplication>(argc, argv);
        InstallDisplayInfoSource();
        prompt_ = std::make_unique<QtUserPrompt>();
        passwords_ = std::make_unique<QtPasswordPrompt>();
    }

    UserPrompt& Prompt() override { return *prompt_; }
    PasswordPrompt& Passwords() override { return *passwords_; }

    int RunMainWindow(const std::vector<std::string>& files, const std::string& version) override {
        return ui::RunMainWindow(files, version);
    }

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QtUserPrompt> prompt_;
    std::unique_ptr<QtPasswordPrompt> passwords_;
};

}  // namespace
}  // namespace orvel::ui

extern "C" __attribute__((visibility("default"))) orvel::ui::WindowsModule* OrvelWindowsModule(
    int interfaceVersion) {
    if (interfaceVersion != orvel::ui::kWindowsModuleInterfaceVersion)
        return nullptr;
    return new orvel::ui::QtWindows();
}
