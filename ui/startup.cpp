/*
 * Starts the main program and lets it run without any window until one is needed. GuiOnDemand
 * checks for a reachable display, then loads the windows module and starts the application on the
 * first request, and it remembers a refusal together with its reason. The two prompt classes route
 * every question through it; without windows they print to standard error and fall back to a
 * default answer. OnDemandPrompts installs those prompts for the whole of RunMainProgram, which
 * also hands the application a callback that opens the main window on demand.
 */
#include "ui/startup.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/convert_settings.h"
#include "core/log.h"
#include "core/password.h"
#include "core/print_pdf_settings.h"
#include "core/print_pdf_writer.h"
#include "core/tasks.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "ui/windows_module.h"

namespace orvel::ui {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool XServerReachable(const std::string& display) {
    // This is a real connection attempt, closed again at once, so a DISPLAY whose server is gone
    // counts as unreachable.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool ok = c && xcb_connection_has_error(c) == 0;
    // xcb_connect returns an object even when it fails, and that object must still be freed.
    if (c)
        xcb_disconnect(c);
    return ok;
}

bool WaylandReachable(const std::string& display) {
    std::string path = display;
    // A relative name such as wayland-0 is looked up under XDG_RUNTIME_DIR; an absolute path is
    // used as it stands.
    if (path.empty() || path[0] != '/')
        path = Env("XDG_RUNTIME_DIR") + "/" + display;
    struct stat st {};
    // This only checks that a socket exists at the path; no connection is made.
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Loads the windows module and makes the QApplication the first time a window must be
// shown; until then the process has none of Qt's GUI libraries mapped.
class GuiOnDemand {
public:
    GuiOnDemand(int argc, char** argv) : argc_(argc), argv_(argv) {}
    ~GuiOnDemand() { windows_.reset(); }

    // True when windows can be shown; otherwise the reason is in reason().
    bool Ensure() {
        if (windows_)
            return true;
        // A refusal is remembered, so later prompts neither probe the display nor log again, and
        // reason() keeps the cause.
        if (refused_)
            return false;
        if (!DisplayAvailable(&reason_)) {
            refused_ = true;
            LogMessage("No display: %s", reason_.c_str());
            return false;
        }
        windows_ = LoadWindowsModule(&reason_);
        if (!windows_) {
            refused_ = true;
            return false;
        }
        // This is reached once at most, because every later Ensure returns at the first check.
        windows_->StartApplication(argc_, argv_);
        return true;
    }
    // The windows; only after Ensure returned true.
    WindowsModule& windows() { return *windows_; }
    bool started() const { return windows_ != nullptr; }
    const std::string& reason() const { return reason_; }

private:
    int argc_;
    char** argv_;
    bool refused_ = false;
    std::string reason_;
    std::unique_ptr<WindowsModule> windows_;
};

void Say(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str());
    std::fflush(stderr);
}

// Questions: a message box when windows can be shown, else the text on the terminal and
// the answer that goes on least.
class OnDemandUserPrompt : public UserPrompt {
public:
    explicit OnDemandUserPrompt(GuiOnDemand& gui) : gui_(gui) {}
    PromptAnswer Ask(const PromptRequest& request) override {
        if (gui_.Ensure())
            return gui_.windows().Prompt().Ask(request);
        Say(request.text);
        return DefaultAnswer(request);
    }
    bool EditOptionsPage(int format, ConvertPdfSettings& settings) override {
        if (gui_.Ensure())
            return gui_.windows().Prompt().EditOptionsPage(format, settings);
        Say("The settings ask for the options page of the output format to be shown before "
            "converting, but no window can be shown (" +
            gui_.reason() + "). Switch the page off in the settings to convert without it.");
        return false;
    }
    std::optional<std::string> SaveToPdf(const std::string& defaultPath,
                                         PrintPdfSettings& settings) override {
        if (gui_.Ensure())
            return gui_.windows().Prompt().SaveToPdf(defaultPath, settings);
        Say("A printed document waits for the \"Save To PDF\" dialog, but no window can be "
            "shown (" +
            gui_.reason() + "). The job was not saved.");
        return std::nullopt;
    }
    void ShowConversionComplete(const std::vector<std::string>& files, bool bringToFront) override {
        if (gui_.Ensure()) {
            gui_.windows().Prompt().ShowConversionComplete(files, bringToFront);
            return;
        }
        std::string text = ConversionCompleteMessage(files.size());
        for (const std::string& f : files)
            text += "\n  " + f;
        Say(text);
    }

    void ShowPrintProgress(int total, int current) override {
        // Showing progress may itself open the GUI; without a display the progress is simply not
        // shown.
        if (gui_.Ensure())
            gui_.windows().Prompt().ShowPrintProgress(total, current);
    }
    void EndPrintProgress() override {
        // started() is used rather than Ensure, so ending progress never loads the module when no
        // progress was shown.
        if (gui_.started())
            gui_.windows().Prompt().EndPrintProgress();
    }

private:
    GuiOnDemand& gui_;
};

class OnDemandPasswordPrompt : public PasswordPrompt {
public:
    explicit OnDemandPasswordPrompt(GuiOnDemand& gui) : gui_(gui) {}
    std::optional<std::string> AskPassword(const std::string& promptText) override {
        if (gui_.Ensure())
            return gui_.windows().Passwords().AskPassword(promptText);
        Say(promptText + " No window can be shown to ask for its password (" + gui_.reason() +
            ").");
        return std::nullopt;
    }

private:
    GuiOnDemand& gui_;
};

}  // namespace

bool DisplayAvailable(std::string* reason) {
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    std::string platform = Env("QT_QPA_PLATFORM");
    const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
    if (!platform.empty()) {
        // Only the first entry of a semicolon-separated list such as wayland;xcb is checked.
        std::string_view first = std::string_view(platform).substr(0, platform.find(';'));
        if (first.starts_with("xcb")) {
            if (x.empty())
                return fail("QT_QPA_PLATFORM is xcb but DISPLAY is not set");
            if (!XServerReachable(x))
                return fail("the X display " + x + " cannot be reached");
        } else if (first.starts_with("wayland")) {
            if (wayland.empty() || !WaylandReachable(wayland))
                return fail("QT_QPA_PLATFORM is wayland but no Wayland display can be reached");
        }
        return true;  // offscreen, minimal, vnc, eglfs ...: Qt needs no display server
    }
    // With no platform forced, a reachable Wayland display wins; an unreachable one falls through
    // to the X check.
    if (!wayland.empty() && WaylandReachable(wayland))
        return true;
    if (!x.empty()) {
        if (XServerReachable(x))
            return true;
        return fail("the X display " + x + " cannot be reached");
    }
    return fail("neither DISPLAY nor WAYLAND_DISPLAY is set");
}

struct OnDemandPrompts::Parts {
    // Members are built in declaration order, so gui exists before the prompts that hold a
    // reference to it and is destroyed after them.
    Parts(int argc, char** argv) : gui(argc, argv), prompt(gui), passwords(gui) {}
    GuiOnDemand gui;
    OnDemandUserPrompt prompt;
    OnDemandPasswordPrompt passwords;
};

OnDemandPrompts::OnDemandPrompts(int argc, char** argv)
    : parts_(std::make_unique<Parts>(argc, argv)) {
    // These are global registrations; the destructor clears them before parts_ is destroyed, so
    // neither pointer is left dangling.
    SetUserPrompt(&parts_->prompt);
    SetPasswordPrompt(&parts_->passwords);
}

WindowsModule& OnDemandPrompts::windows() {
    return parts_->gui.windows();
}

bool OnDemandPrompts::EnsureWindows() {
    if (parts_->gui.Ensure())
        return true;
    Say("The main window cannot be shown: " + parts_->gui.reason() +
        ". Convert PDF files to Word without it with: orvel-pdf-creator-pro -w file.pdf ...");
    return false;
}

OnDemandPrompts::~OnDemandPrompts() {
    SetPasswordPrompt(nullptr);
    SetUserPrompt(nullptr);
}

int RunMainProgram(int argc, char** argv, const std::string& version) {
    InstallPrintPdfProfileWriter();
    // It is declared before app, so the prompts are still installed while app is being destroyed.
    OnDemandPrompts prompts(argc, argv);

    COrvelPdfConverterApp app;
    COrvelPdfConverterApp::Options options;
    options.version = version;
    options.runDialog = [&prompts, &version](const std::vector<std::string>& files) {
        // Exit code 2 when no window can be shown; EnsureWindows has already printed the reason.
        if (!prompts.EnsureWindows())
            return 2;
        return prompts.windows().RunMainWindow(files, version);
    };
    const int exitCode = app.InitInstance(argc, argv, options);
    if (WorkerThread::DetachedRunning() > 0) {
        // A stopped job that did not end is not waited for: the process ends here, without
        // running the destructors of what that worker still uses.
        std::fflush(nullptr);
        // _Exit runs no atexit handlers or static destructors and does not flush stdio, hence the
        // flush of every stream just before it.
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace orvel::ui
