/*
 * Holds the process's password dialog and a per-path password cache behind one mutex, and routes
 * password requests from worker threads to the GUI thread. AskPassword answers from the cache, or
 * else asks the dialog and keeps the answer only as the pending pair. CommitPasswordCache moves
 * that pair into the cache, so a password is cached only through a commit for the same path. A
 * PasswordCallbackClass carries one request: a worker Notifies its receiver and waits, and a
 * receiver can answer it through ExecuteRequestInPlace.
 */
#include "core/password.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/user_prompt.h"

namespace orvel {

namespace {

// Resource string ids passed to FormatResourceString.
constexpr int kIdCouldNotOpen = 18;
constexpr int kIdPasswordProtected = 33;
constexpr int kIdOldPassword = 71;
// An answer that already holds this text makes Execute report the file as unopenable instead of
// asking.
constexpr char kEngineErrorAnswer[] = "ERROR";

std::atomic<PasswordPrompt*> g_prompt{nullptr};

// Commits come from workers while the GUI thread may ask: one lock for the cache and the
// pending pair.
struct PasswordCache {
    std::mutex mutex;
    std::map<std::string, std::string> entries;  // path -> password, paths compared bytewise
    std::string pendingPath;
    std::string pendingPassword;
};

PasswordCache& Cache() {
    // Allocated and never freed, so the mutex outlives static destruction and a worker that
    // commits during exit still finds it alive.
    static PasswordCache* cache = new PasswordCache;  // workers may still commit at exit
    return *cache;
}

}  // namespace

void SetPasswordPrompt(PasswordPrompt* prompt) {
    g_prompt = prompt;
}

PasswordPrompt* GetPasswordPrompt() {
    return g_prompt;
}

std::string AskPassword(const std::string& path, const std::string* promptText) {
    PasswordCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(path);
        // A cached password is returned without the dialog and sets no pending pair.
        if (it != cache.entries.end())
            return it->second;
    }
    std::string text =
        promptText ? *promptText
                   : FormatResourceString(kIdPasswordProtected, {std::string(FindFileName(path))});
    PasswordPrompt* prompt = g_prompt.load();
    // Without a dialog the request ends as a cancel would, with an empty password.
    if (!prompt) {
        LogMessage("No password dialog for %s", path.c_str());
        return {};
    }
    // The dialog is modal: no lock is held while it shows.
    std::optional<std::string> typed = prompt->AskPassword(text);
    // Cancelling and an empty answer both give empty, which every caller here treats as no
    // password.
    if (!typed || typed->empty())
        return {};
    std::lock_guard lock(cache.mutex);
    // Only the last asked path is pending; a second ask before a commit replaces it.
    cache.pendingPath = path;
    cache.pendingPassword = *typed;
    return *typed;
}

void CommitPasswordCache(const std::string& path) {
    PasswordCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // An empty pending path never commits, so a commit after a cache hit changes nothing.
    if (!cache.pendingPath.empty() && cache.pendingPath == path)
        cache.entries.emplace(cache.pendingPath, cache.pendingPassword);
    cache.pendingPath.clear();
    cache.pendingPassword.clear();
}

void ClearPasswordCache() {
    PasswordCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
    cache.pendingPath.clear();
    cache.pendingPassword.clear();
}

bool PasswordCallbackClass::Execute() {
    // The user is told the file could not be opened, and the request fails without asking for a
    // password.
    if (answer_ && *answer_ == kEngineErrorAnswer) {
        PromptRequest r;
        r.text = FormatResourceString(kIdCouldNotOpen, {std::string(FindFileName(path_))});
        r.buttons = PromptButtons::Ok;
        AskUser(r);
        return false;
    }
    std::string password = AskPassword(path_, promptText_.empty() ? nullptr : &promptText_);
    if (password.empty())
        return false;
    if (answer_)
        *answer_ = std::move(password);
    // The waiting worker reads this through result() once Notify returns; a failed request leaves
    // it false.
    result_ = true;
    return true;
}

bool RequestPasswordFromWorker(std::string& answer, const std::string& path, Receiver* receiver) {
    if (!receiver)
        return false;
    PasswordCallbackClass request(receiver, path, &answer);
    // Notify's int result is ignored; the request, which lives on this thread's stack, reports
    // through result().
    request.Notify(kNotifyStart);
    return request.result();
}

bool RequestOldPasswordFromWorker(std::string& answer, const std::string& path,
                                  Receiver* receiver) {
    if (!receiver)
        return false;
    PasswordCallbackClass request(receiver, path, &answer,
                                  FormatResourceString(kIdOldPassword, {path}));
    request.Notify(kNotifyStart);
    return request.result();
}

bool AskPasswordInPlace(std::string& answer, const std::string& path) {
    // Without a receiver, Execute runs right here on the calling thread.
    PasswordCallbackClass request(nullptr, path, &answer);
    return request.Execute();
}

bool PasswordCallback(std::string& answer, const std::string& path, Receiver* receiver) {
    return RequestPasswordFromWorker(answer, path, receiver);
}

bool PasswordCallbackInPlace(std::string& answer, const std::string& path) {
    return AskPasswordInPlace(answer, path);
}

bool OldPasswordCallback(std::string& answer, const std::string& path, Receiver* receiver) {
    return RequestOldPasswordFromWorker(answer, path, receiver);
}

int ExecuteRequestInPlace(int code, Sender* sender) {
    // A password request gives 1 when a password was stored and 0 otherwise.
    if (auto* exec = dynamic_cast<ExecuteFromMainThread*>(sender))
        return exec->Execute(code);
    if (auto* request = dynamic_cast<PasswordCallbackClass*>(sender))
        return request->Execute() ? 1 : 0;
    return 0;
}

}  // namespace orvel
