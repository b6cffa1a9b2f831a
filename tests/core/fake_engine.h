// A scripted stand-in for the document engine: per input path it knows the password, the
// page count and what goes wrong, asks for passwords and reports pages the way the engine
// does, writes a small marker file as its output and records every call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/conversion_engine.h"
#include "core/notify.h"
#include "core/password.h"

namespace orvel::test {

// The script for one input path; a path without a script uses these defaults once its file exists.
struct FakeFile {
    std::string password;  // empty: not protected
    int pages = 2;
    bool openFails = false;     // damaged
    bool convertFails = false;  // the engine reports failure
    // Returned as it stands by WasWithinVertexLimit.
    bool withinVertexLimit = true;
    std::function<void()> onOpen;          // may throw anything
    std::function<void()> onConvert;       // may throw anything
    std::function<void(int page)> onPage;  // before each page is reported
};

class FakeEngine : public ConversionEngine {
public:
    // With install set, the engine registers itself as the global conversion engine and
    // unregisters on destruction; with install false, nothing is registered.
    explicit FakeEngine(bool install = true) : install_(install) {
        if (install_)
            SetConversionEngine(this);
    }
    ~FakeEngine() override {
        if (install_)
            SetConversionEngine(nullptr);
    }

    // Scripts by input path; a path without one opens when the file exists.
    std::map<std::string, FakeFile> files;

    // Calls from several document threads append under the mutex, and calls() returns a copy, so
    // tests can read it while work goes on.
    void Record(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int passwordCallbacks() const { return passwordCallbacks_; }

    // sessionsStarted counts StartThreadSession calls, and sessionsAlive rises and falls with each
    // Session, so a test can check that every thread session was ended.
    std::atomic<int> sessionsStarted{0};
    std::atomic<int> sessionsAlive{0};
    // Counts every password callback, including the final ERROR call; it is public because
    // FakeDocument increments it.
    std::atomic<int> passwordCallbacks_{0};

    class Session : public EngineThreadSession {
    public:
        explicit Session(FakeEngine& e) : e_(e) { ++e_.sessionsAlive; }
        ~Session() override { --e_.sessionsAlive; }

    private:
        FakeEngine& e_;
    };

    std::unique_ptr<EngineThreadSession> StartThreadSession() override {
        ++sessionsStarted;
        return std::make_unique<Session>(*this);
    }
    std::unique_ptr<ConversionDocument> CreateDocument() override;

private:
    bool install_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The output a converter's hidden staging file ("<folder>/.~<name>.<8 hex>.tmp") stands for.
inline std::string Unstaged(const std::string& path) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so folder is empty and name is
    // the whole path.
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
    // The 13 trailing characters are a dot, eight hex digits and .tmp, so 15 is the shortest
    // staged name.
    if (name.rfind(".~", 0) != 0 || name.size() < 15 || !name.ends_with(".tmp"))
        return path;
    // Example: /out/.~a.doc.1234abcd.tmp has a 20-character name, substr(2, 5) gives a.doc, and
    // the result is /out/a.doc.
    return folder + name.substr(2, name.size() - 2 - 13);
}

// One document is made per CreateDocument call; it copies its path's script on Open and records
// everything it does in the owning engine's call list.
class FakeDocument : public ConversionDocument {
public:
    explicit FakeDocument(FakeEngine& engine) : engine_(engine) {}

    void SetProgressCallback(EngineProgressCallback callback) override {
        progress_ = std::move(callback);
    }
    void SetPasswordCallback(EnginePasswordCallback callback) override {
        password_ = std::move(callback);
    }

    bool Open(const std::string& path) override {
        path_ = path;
        auto it = engine_.files.find(path);
        // Unscripted paths use the default script and open only if the file can be read; scripted
        // paths skip that check.
        if (it == engine_.files.end()) {
            script_ = FakeFile{};
            if (!std::ifstream(path).good()) {
                engine_.Record("open failed " + path);
                return false;
            }
        } else {
            script_ = it->second;
        }
        // onOpen runs before the failure and password checks, so a script can throw even for a
        // file marked damaged.
        if (script_.onOpen)
            script_.onOpen();
        if (script_.openFails) {
            engine_.Record("open failed " + path);
            return false;
        }
        // Only protected files ask for a password; a failed password round has already recorded
        // why, so no open line is written.
        if (!script_.password.empty() && !AskPasswords())
            return false;
        engine_.Record("open " + path);
        return true;
    }
    int GetPageCount() const override { return script_.pages; }

    void SetConversionOptions(const model::ConversionOptions& o) override {
        engine_.Record("options " + std::to_string(static_cast<int>(o.layout)) + " plain=" +
                       std::to_string(o.plain) + " rotate=" + std::to_string(o.auto_rotate) +
                       " ocr=" + std::to_string(static_cast<int>(o.ocr)));
    }
    void SetSingleWorksheet(bool single) override {
        engine_.Record("single worksheet=" + std::to_string(single));
    }
    // Every format goes through Convert, and the calls differ only in the kind word that is
    // recorded and written.
    bool ConvertToDoc(const std::string& out, int page) override { return Convert("doc", out); }
    bool ConvertToRtf(const std::string& out, int page) override { return Convert("rtf", out); }
    bool ConvertToXls(const std::string& out, int page) override { return Convert("xls", out); }
    bool SaveAsText(const std::string& out, int page) override { return Convert("text", out); }
    bool SaveAsHtml(const std::string& out, int page, bool filePerPage, bool graphics) override {
        return Convert("html", out);
    }
    bool WasWithinVertexLimit() const override { return script_.withinVertexLimit; }
    // Records the call and writes the first page's file, named as the engine names it.
    bool ExportPageImages(const std::string& folder, std::string& written, int kind, int colourMode,
                          bool multiPage, int resolution) override {
        engine_.Record("images " + folder + " kind=" + std::to_string(kind) + " mode=" +
                       std::to_string(colourMode) + " multi=" + std::to_string(multiPage) +
                       " dpi=" + std::to_string(resolution));
        if (script_.convertFails)
            return false;
        // Kind 0 yields doc_0001.jpg and any other kind yields doc_0001.tif, inside the given
        // folder.
        written = folder + "/doc_0001" + (kind == 0 ? ".jpg" : ".tif");
        std::ofstream(written, std::ios::binary) << "FAKE image of " << path_ << "\n";
        return true;
    }

private:
    // The engine's password loop: three tries, then the "ERROR" call.
    bool AskPasswords() {
        // Each attempt starts from an empty answer; a missing callback, or one that returns false,
        // ends the loop as refused.
        std::string answer;
        for (int attempt = 0; attempt < 3; ++attempt) {
            answer.clear();
            ++engine_.passwordCallbacks_;
            if (!password_ || !password_(answer, path_)) {
                engine_.Record("password refused " + path_);
                return false;
            }
            engine_.Record("password tried " + answer);
            if (answer == script_.password)
                return true;
        }
        // After three wrong answers, the callback is called once more with ERROR and its result is
        // ignored, so a give-up counts four callbacks.
        answer = "ERROR";
        ++engine_.passwordCallbacks_;
        if (password_)
            password_(answer, path_);
        engine_.Record("password gave up " + path_);
        return false;
    }

    bool Convert(const std::string& kind, const std::string& out) {
        // The staged name is recorded as its final output name, so expectations name the final
        // file, not the staging file.
        engine_.Record(kind + " " + Unstaged(out));
        if (script_.onConvert)
            script_.onConvert();
        // Like a real writer, the file is there from the start and complete only at the end.
        std::ofstream(out, std::ios::binary) << "PARTIAL";
        // Progress is reported for pages 0 to pages inclusive, such as 0, 1, 2 for two pages, and
        // onPage runs before each report after the first.
        for (int page = 0; page <= script_.pages; ++page) {
            if (page > 0 && script_.onPage)
                script_.onPage(page);
            if (progress_ && !progress_(page, script_.pages, false)) {
                engine_.Record("cancelled at " + std::to_string(page));
                return false;
            }
        }
        // A scripted failure comes after the full progress run and leaves the file reading
        // PARTIAL.
        if (script_.convertFails)
            return false;
        std::ofstream(out, std::ios::binary) << "FAKE " << kind << " of " << path_ << "\n";
        return true;
    }

    FakeEngine& engine_;
    FakeFile script_;
    std::string path_;
    EngineProgressCallback progress_;
    EnginePasswordCallback password_;
};

// Defined after FakeDocument because make_unique needs the complete type.
inline std::unique_ptr<ConversionDocument> FakeEngine::CreateDocument() {
    return std::make_unique<FakeDocument>(*this);
}

// Answers password questions from a script (nullopt = Cancel) and records the prompts.
class ScriptedPasswordPrompt : public PasswordPrompt {
public:
    ScriptedPasswordPrompt() { SetPasswordPrompt(this); }
    ~ScriptedPasswordPrompt() override { SetPasswordPrompt(nullptr); }
    // An empty answer queue answers nullopt, so prompts left unscripted cancel.
    std::optional<std::string> AskPassword(const std::string& promptText) override {
        std::lock_guard lock(mutex_);
        prompts.push_back(promptText);
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> prompts;

private:
    std::mutex mutex_;
};

}  // namespace orvel::test
