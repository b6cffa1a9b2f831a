// Password requests of protected PDF files: the per-file password cache with its two-step
// commit, the request object that carries a question from a worker to the GUI thread, and
// the callbacks handed to the document engine.
#pragma once

#include <optional>
#include <string>

#include "core/notify.h"

namespace orvel {

// The password dialog. The GUI installs one built on Qt; tests install scripted ones.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Shows the prompt text and asks for a password; nullopt when the user cancelled. The
    // answer is UTF-8 and never empty (the dialog refuses an empty password).
    virtual std::optional<std::string> AskPassword(const std::string& promptText) = 0;
};

// Installs the process's password dialog (null removes it). The caller keeps ownership.
void SetPasswordPrompt(PasswordPrompt* prompt);
PasswordPrompt* GetPasswordPrompt();

// The password of a path: the cached one without asking, else the dialog's answer with the
// given prompt (or "File "<name>" is password protected."), which becomes the pending pair.
// Empty when the user cancelled or nobody can be asked. Call on the GUI thread.
std::string AskPassword(const std::string& path, const std::string* promptText = nullptr);

// After a successful open: when the pending path equals path, the pending pair enters the
// cache (a path already there keeps its password). The pending pair is cleared in any case.
void CommitPasswordCache(const std::string& path);

// Empties the cache and the pending pair (a new run in tests).
void ClearPasswordCache();

// One password request, built on the asking thread's stack and answered on the GUI thread.
class PasswordCallbackClass : public Sender {
public:
    PasswordCallbackClass(Receiver* receiver, std::string path, std::string* answer,
                          std::string promptText = {})
        : Sender(receiver),
          promptText_(std::move(promptText)),
          path_(std::move(path)),
          answer_(answer) {}

    // Answers the request on the calling thread: the engine's "ERROR" shows "Could not open
    // file <name>" and gives false; otherwise asks (AskPassword) and, with a password,
    // stores it into the answer and gives true.
    bool Execute();

    bool result() const { return result_; }
    const std::string& path() const { return path_; }

private:
    std::string promptText_;  // empty: the standard prompt
    std::string path_;
    std::string* answer_;
    bool result_ = false;
};

// Sends a request to the receiver (the worker waits) and returns its result; false without
// a receiver.
bool RequestPasswordFromWorker(std::string& answer, const std::string& path, Receiver* receiver);
// The same, asking for the old open password of a document whose passwords change.
bool RequestOldPasswordFromWorker(std::string& answer, const std::string& path, Receiver* receiver);
// Answers at once on the calling thread (code that already runs on the GUI thread).
bool AskPasswordInPlace(std::string& answer, const std::string& path);

// The engine callbacks (EnginePasswordCallback with the context bound).
bool PasswordCallback(std::string& answer, const std::string& path, Receiver* receiver);
bool PasswordCallbackInPlace(std::string& answer, const std::string& path);
bool OldPasswordCallback(std::string& answer, const std::string& path, Receiver* receiver);

// What a receiver does with a sent request when it handles it on its own thread: runs an
// ExecuteFromMainThread's Execute with the code, answers a password request, and gives
// 0 for any other sender.
int ExecuteRequestInPlace(int code, Sender* sender);

}  // namespace orvel
