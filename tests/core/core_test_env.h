// Test helpers of the application core: environment overrides and a scripted UserPrompt.
#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/convert_settings.h"
#include "core/print_pdf_settings.h"
#include "core/user_prompt.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::test {

// A private configuration, data and cache home, so settings, logs and caches of a test
// stay in it.
class IsolatedHome {
public:
    IsolatedHome() {
        env_.Set("HOME", dir_.path().string());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        env_.Set("XDG_DATA_HOME", (dir_.path() / "data").string());
        env_.Set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
        env_.Set("TMPDIR", (dir_.path()).string());
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// A printer profile with every value changed from its default: permissions all denied,
// both passwords required and set, AES.
inline PrintPdfSettings ChangedProfile() {
    PrintPdfSettings s;
    s.description = {"Ann Author", "k1, k2", "Subject", "Title"};
    s.security.commenting = false;
    s.security.contentCopying = false;
    s.security.documentAssembly = false;
    s.security.modify = false;
    s.security.printing = false;
    s.security.formFill = false;
    s.security.requireOpenPassword = true;
    s.security.requirePermissionsPassword = true;
    s.security.openPassword = "open-secret";
    s.security.permissionsPassword = "owner-secret";
    s.security.encryptLevel = kEncryptAesHigh;
    s.advanced = {true, 0, 1, 50, 3, 2, 1};
    return s;
}

// Answers questions from a script and records them; installs itself while it lives.
class ScriptedPrompt : public UserPrompt {
public:
    ScriptedPrompt() { SetUserPrompt(this); }
    ~ScriptedPrompt() override { SetUserPrompt(nullptr); }

    PromptAnswer Ask(const PromptRequest& request) override {
        std::lock_guard lock(mutex_);
        asked.push_back(request);
        if (onAsk)
            onAsk(request);
        if (answers.empty())
            return PromptAnswer::Cancel;
        PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool EditOptionsPage(int format, ConvertPdfSettings& settings) override {
        std::lock_guard lock(mutex_);
        pagesShown.push_back(format);
        return editPage ? editPage(settings) : false;
    }

    std::optional<std::string> SaveToPdf(const std::string& defaultPath,
                                         PrintPdfSettings& settings) override {
        std::lock_guard lock(mutex_);
        saveDialogPaths.push_back(defaultPath);
        return saveToPdf ? saveToPdf(defaultPath, settings) : std::nullopt;
    }
    void ShowConversionComplete(const std::vector<std::string>& files, bool) override {
        const std::string heading = ConversionCompleteMessage(files.size());
        std::lock_guard lock(mutex_);
        completions.emplace_back(heading, files);
    }
    void ShowPrintProgress(int total, int current) override {
        std::lock_guard lock(mutex_);
        progressShown.emplace_back(total, current);
    }
    void EndPrintProgress() override {
        std::lock_guard lock(mutex_);
        ++progressEnded;
    }

    std::deque<PromptAnswer> answers;
    std::vector<PromptRequest> asked;
    std::vector<int> pagesShown;
    std::function<bool(ConvertPdfSettings&)> editPage;
    std::function<void(const PromptRequest&)> onAsk;  // runs before the answer is taken
    // The "Save To PDF" dialog: the default paths it was shown with, and its answer.
    std::vector<std::string> saveDialogPaths;
    std::function<std::optional<std::string>(const std::string&, PrintPdfSettings&)> saveToPdf;
    // Completion dialogs shown: heading and files.
    std::vector<std::pair<std::string, std::vector<std::string>>> completions;
    // The print progress window: (total, current) of each step, and how often it ended.
    std::vector<std::pair<int, int>> progressShown;
    int progressEnded = 0;

private:
    std::mutex mutex_;
};

}  // namespace orvel::test
