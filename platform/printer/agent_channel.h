// The connection between the print queue's backend and the user's printer agent.
//
// The backend runs under the print service (as root or as "lp"), with no display and no
// session; the agent runs in the user's desktop session. The agent listens on the socket
// kAgentSocketName in the user's RuntimeFolder(); the backend finds it from the job's user
// id alone (AgentFolderCandidates) and passes the printed document as a file descriptor:
//
//   backend                                    agent
//   auto c = AgentChannel::ConnectForUser(uid)  auto l = AgentListener::Listen(&why)
//   c->SendJob(jobId, title, fd)                auto c = l->Accept(stop)
//                                               auto job = c->ReceiveJob()
//   c->WaitForAgent(limit)  -> Held             c->SendHeld()   (the agent has the data)
//   c->WaitForAgent(limit)  -> Result           c->SendResult({JobOutcome::Saved, "..."})
//
// Once the agent holds the job's data the backend no longer needs to wait: the agent
// serves the job on its own and tells the user in the session how it ended. The result's
// text is for the user; the backend keeps it out of the print service, where every local
// user can read a job's state.
//
// Both ends check the other (SO_PEERCRED): the backend talks only to an agent running as
// the job's own user, and the agent takes jobs only from root, the "lp" user or its own
// user. Every message is one SOCK_SEQPACKET record of NUL-terminated fields.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::printer {

inline constexpr char kAgentSocketName[] = "OrvelSoft PDF Printer Agent";

// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A file of no name in `folder`, for this process alone (O_TMPFILE, else a unique name
// removed at once); invalid when none can be made.
UniqueFd UnlinkedFileIn(const std::string& folder);

// Copies everything `from` reads into `to`, from where each stands; false on a read or
// write error.
bool CopyAll(int from, int to);

enum class JobOutcome { Saved, Cancelled, Failed };

struct JobResult {
    JobOutcome outcome = JobOutcome::Failed;
    std::string message;  // for the user: what happened, or why it failed (may name paths)
    // Agent side only (not sent): the main program already showed the user this failure.
    bool userTold = false;
};

// What the backend hears from the agent while it waits.
struct AgentNews {
    enum class Kind {
        Held,      // the agent holds the job's data and serves the job on its own
        Result,    // the job's outcome (result)
        Ended,     // the agent went away, or sent something that is not a message
        TimedOut,  // nothing came in time
    };
    Kind kind = Kind::Ended;
    JobResult result;
};

struct JobMessage {
    std::string jobId;
    std::string title;  // the job title as the print service gives it (untrusted text)
    UniqueFd document;  // the printed PDF, open for reading
};

// The folders where the agent of a user may listen, in the order the backend tries them:
// "$TMPDIR/orvel-<uid>" below the print service's own temporary folder (where the agent of
// a private print service listens, started with that service's TMPDIR), the session's
// runtime folder "/run/user/<uid>/orvel", then "/tmp/orvel-<uid>" (the folders
// RuntimeFolder() uses), and last the user's HomeFallbackFolder() (used when another user
// holds the name in /tmp).
std::vector<std::filesystem::path> AgentFolderCandidates(uid_t uid);

// The text with every control character (line ends included) replaced by a blank, so that
// a job title or a message cannot start a line of its own in a job file or a status line.
std::string SingleLine(std::string_view text);

// Why the backend found no agent to hand a job to. The kind decides the job's state text,
// which every local user may read; the detail may name the user's folders and files and is
// for the user alone.
struct ConnectFailure {
    enum class Kind {
        NoAgent,   // no agent listens in any of the user's folders
        Refused,   // what listens there is not the user's own agent, or may not be entered
        TimedOut,  // an agent's socket took no connection within the limit
    };
    Kind kind = Kind::NoAgent;
    std::string detail;
};

// How long the backend waits for an agent to take its connection, and for each later step
// with the agent: an agent that is stopped, or a program that holds its socket and never
// accepts, must not hold up the print queue, which serves every user's jobs one at a time.
inline constexpr std::chrono::milliseconds kAgentStepLimit{5000};

class AgentChannel {
public:
    AgentChannel(AgentChannel&&) = default;
    AgentChannel& operator=(AgentChannel&&) = default;

    // Backend: connects to the agent of the user, all folders together within limit. The
    // folder must be a private folder of that user and the process listening must run as
    // that user; nullopt otherwise, with the reason in *failure.
    static std::optional<AgentChannel> ConnectForUser(uid_t uid, std::chrono::milliseconds limit,
                                                      ConnectFailure* failure);
    // The same within kAgentStepLimit, with the reason's detail in *why.
    static std::optional<AgentChannel> ConnectForUser(uid_t uid, std::string* why);

    // Backend: false when the job could not be sent within limit.
    bool SendJob(std::string_view jobId, std::string_view title, int documentFd,
                 std::chrono::milliseconds limit = kAgentStepLimit);
    // The agent's next message, waiting at most limit.
    AgentNews WaitForAgent(std::chrono::milliseconds limit);
    // The result, however long it takes (a "held" message before it is passed over);
    // nullopt when the agent went away without a result.
    std::optional<JobResult> ReceiveResult();

    // Agent: the job of this connection; nullopt when the message is not a job.
    std::optional<JobMessage> ReceiveJob();
    // Tells the backend that the agent has the job's data (it need not wait any longer).
    bool SendHeld();
    bool SendResult(const JobResult& result);

    uid_t peerUid() const { return peerUid_; }

private:
    friend class AgentListener;
    AgentChannel(UniqueFd fd, uid_t peer) : fd_(std::move(fd)), peerUid_(peer) {}
    UniqueFd fd_;
    uid_t peerUid_ = 0;
};

class AgentListener {
public:
    ~AgentListener();
    AgentListener(AgentListener&& other) noexcept;
    AgentListener& operator=(AgentListener&&) = delete;
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;

    // Listens on kAgentSocketName in RuntimeFolder(). A socket left by a dead agent is
    // replaced; when another agent of this user is listening, nullopt and *why says so.
    static std::optional<AgentListener> Listen(std::string* why);

    // The path of the agent's socket in this session (whether or not one listens).
    static std::filesystem::path SocketPath();
    // True when an agent of this user listens in this session.
    static bool AgentIsListening();

    // Waits for the next connection of a trusted peer (root, "lp" or this user); others
    // are closed at once. nullopt when stop became true (checked every 200 ms), the socket
    // failed, or its name no longer leads to it (the session's runtime folder was removed,
    // or another agent took the name over): nobody can reach this agent any more.
    std::optional<AgentChannel> Accept(const std::atomic<bool>& stop);

    // Root, the "lp" user (the print service's backend user) and this process's own user.
    static bool IsTrustedPeer(uid_t uid);

private:
    AgentListener(UniqueFd fd, std::filesystem::path path, ino_t inode)
        : fd_(std::move(fd)), path_(std::move(path)), inode_(inode) {}
    // True while the socket's name still leads to this listener's socket.
    bool StillReachable() const;
    UniqueFd fd_;
    std::filesystem::path path_;
    ino_t inode_ = 0;
};

// Starts the agent program ("orvel-printer-agent" of the program layout) when no agent
// of this user listens in this session. False when none listens and none could be started.
bool StartAgentOnDemand();

}  // namespace orvel::printer
