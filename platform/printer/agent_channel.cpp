#include "platform/printer/agent_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/system/known_folders.h"
#include "platform/system/process.h"
#include "platform/system/program_layout.h"
#include "platform/system/unix_address.h"

namespace orvel::printer {
namespace {

// Largest message either end takes: a job id, a title and a status text (the print
// service limits job names to a few hundred bytes).
constexpr size_t kMaxMessage = 64 * 1024;
constexpr int kAcceptPollMs = 200;
// How often a connection is tried again while the listener's backlog is full.
constexpr int kConnectRetryMs = 20;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kJobTag = "job";
constexpr std::string_view kHeld = "held";
constexpr std::string_view kSaved = "saved";
constexpr std::string_view kCancelled = "cancelled";
constexpr std::string_view kFailed = "failed";

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    return system::FillUnixAddress(path.native(), addr);
}

std::optional<uid_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

std::string Encode(std::initializer_list<std::string_view> fields) {
    std::string m;
    for (std::string_view f : fields) {
        m.append(f);
        m.push_back('\0');
    }
    return m;
}

// The NUL-terminated fields of a message; nullopt when the last one is not terminated.
std::optional<std::vector<std::string>> Decode(std::string_view m) {
    if (m.empty() || m.back() != '\0')
        return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < m.size()) {
        size_t end = m.find('\0', start);
        fields.emplace_back(m.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Milliseconds until deadline, for poll(); 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// Waits until fd is ready for events or deadline passes; false when it did not become so.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// connect() of a non-blocking socket, waiting until deadline at most: 0, or the error
// (ETIMEDOUT when the time ran out). A local listener whose backlog is full (it accepts
// nothing: stopped, or a program that only holds the name) refuses at once with EAGAIN
// instead of letting the caller wait; the connection is tried again until the deadline.
int ConnectBefore(int fd, const sockaddr_un& addr, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EINPROGRESS) {
            if (!WaitReady(fd, POLLOUT, deadline))
                return ETIMEDOUT;
            int result = 0;
            socklen_t length = sizeof result;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
                return errno;
            return result;
        }
        if (error != EAGAIN)
            return error;
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return ETIMEDOUT;
        ::poll(nullptr, 0, std::min(left, kConnectRetryMs));
    }
}

// Sends one message, with passFd when it is valid. With a deadline the socket may be
// non-blocking: a full socket is waited for until then.
bool SendAll(int fd, const std::string& message, int passFd,
             std::optional<Clock::time_point> deadline = std::nullopt) {
    iovec iov{const_cast<char*>(message.data()), message.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n >= 0)
            return n == static_cast<ssize_t>(message.size());
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !deadline ||
            !WaitReady(fd, POLLOUT, *deadline))
            return false;
    }
}

// One message and the descriptor that came with it (every further one is closed).
std::optional<std::string> ReceiveOne(int fd, UniqueFd* passed) {
    std::string buffer(kMaxMessage, '\0');
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int got = -1;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (passed != nullptr && !passed->valid())
                passed->Reset(got);
            else
                ::close(got);
        }
    }
    if (n <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

// A folder (opened without following a link) owned by uid that nobody else may enter.
bool IsPrivateFolderOf(int folderFd, uid_t uid) {
    struct stat st {};
    return ::fstat(folderFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

}  // namespace

// ---- UniqueFd ----

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    return std::exchange(fd_, -1);
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// ---- helpers ----

std::vector<std::filesystem::path> AgentFolderCandidates(uid_t uid) {
    const std::string id = std::to_string(uid);
    std::vector<std::filesystem::path> folders;
    // The print service's own temporary folder first: an agent there was started with this
    // very service (a private print service of the user's own), and must win over the
    // session's agent, which serves the system's print service. The system's folder
    // (/var/spool/cups/tmp) holds no user's folder.
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        folders.push_back(std::filesystem::path(tmp) / ("orvel-" + id));
    for (std::filesystem::path folder : {std::filesystem::path("/run/user") / id / "orvel",
                                         std::filesystem::path("/tmp") / ("orvel-" + id)}) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    if (std::filesystem::path home = system::HomeFallbackFolder(uid); !home.empty())
        folders.push_back(std::move(home));
    return folders;
}

std::string SingleLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return out;
}

// ---- AgentChannel ----

std::optional<AgentChannel> AgentChannel::ConnectForUser(uid_t uid,
                                                        std::chrono::milliseconds limit,
                                                        ConnectFailure* failure) {
    using Kind = ConnectFailure::Kind;
    const auto deadline = Clock::now() + limit;
    ConnectFailure reason{Kind::NoAgent, "no printer agent is running in the user's session"};
    const ConnectFailure cannotEnter{
        Kind::Refused, "the backend may not enter the user's session folder (it must run as root)"};
    for (const std::filesystem::path& folder : AgentFolderCandidates(uid)) {
        // The user owns the folder and may swap what is in it at any time: the folder and
        // the socket are opened without following links, checked through their descriptors,
        // and the connection goes to the very socket checked (connect() itself would follow
        // a link at the name).
        UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid() || !IsPrivateFolderOf(dir.get(), uid)) {
            if (!dir.valid() && errno == EACCES)
                reason = cannotEnter;
            continue;
        }
        UniqueFd node(::openat(dir.get(), kAgentSocketName, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node.valid()) {
            if (errno == EACCES)
                reason = cannotEnter;
            continue;
        }
        struct stat st {};
        if (::fstat(node.get(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid) {
            reason = {Kind::Refused,
                      (folder / kAgentSocketName).string() + " is not a socket of the job's user"};
            continue;
        }
        // Non-blocking, so that an agent that takes no connection cannot hold the backend
        // (and with it the whole print queue) for longer than the limit.
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid())
            continue;
        sockaddr_un addr{};
        FillAddress("/proc/self/fd/" + std::to_string(node.get()), addr);
        int error = ConnectBefore(fd.get(), addr, deadline);
        if (error == ENOENT && FillAddress(folder / kAgentSocketName, addr)) {
            // No /proc: the name itself, checked a moment ago (the peer check below stays).
            error = ConnectBefore(fd.get(), addr, deadline);
        }
        if (error == ETIMEDOUT) {
            reason = {Kind::TimedOut, (folder / kAgentSocketName).string() +
                                          " took no connection within " +
                                          std::to_string(limit.count()) + " ms"};
            break;  // the time is up for every other folder too
        }
        if (error != 0) {
            if (error == EACCES)
                reason = cannotEnter;
            continue;
        }
        // What counts in the end is who listens.
        std::optional<uid_t> peer = PeerUid(fd.get());
        if (!peer || *peer != uid) {
            reason = {Kind::Refused, "the agent found does not run as the job's user"};
            continue;
        }
        return AgentChannel(std::move(fd), *peer);
    }
    if (failure != nullptr)
        *failure = std::move(reason);
    return std::nullopt;
}

std::optional<AgentChannel> AgentChannel::ConnectForUser(uid_t uid, std::string* why) {
    ConnectFailure failure;
    std::optional<AgentChannel> channel = ConnectForUser(uid, kAgentStepLimit, &failure);
    if (!channel && why != nullptr)
        *why = std::move(failure.detail);
    return channel;
}

bool AgentChannel::SendJob(std::string_view jobId, std::string_view title, int documentFd,
                           std::chrono::milliseconds limit) {
    return SendAll(fd_.get(), Encode({kJobTag, jobId, title}), documentFd, Clock::now() + limit);
}

AgentNews AgentChannel::WaitForAgent(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {AgentNews::Kind::TimedOut, {}};
        pollfd p{fd_.get(), POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (rc > 0 || (rc < 0 && errno != EINTR))
            break;
    }
    AgentNews ended{AgentNews::Kind::Ended, {}};
    std::optional<std::string> m = ReceiveOne(fd_.get(), nullptr);
    if (!m)
        return ended;
    std::optional<std::vector<std::string>> f = Decode(*m);
    if (f && f->size() == 1 && (*f)[0] == kHeld)
        return {AgentNews::Kind::Held, {}};
    if (!f || f->size() != 2)
        return ended;
    JobResult r;
    if ((*f)[0] == kSaved)
        r.outcome = JobOutcome::Saved;
    else if ((*f)[0] == kCancelled)
        r.outcome = JobOutcome::Cancelled;
    else if ((*f)[0] == kFailed)
        r.outcome = JobOutcome::Failed;
    else
        return ended;
    r.message = SingleLine((*f)[1]);
    return {AgentNews::Kind::Result, std::move(r)};
}

std::optional<JobResult> AgentChannel::ReceiveResult() {
    for (;;) {
        AgentNews news = WaitForAgent(std::chrono::hours(24 * 365));
        if (news.kind == AgentNews::Kind::Result)
            return std::move(news.result);
        if (news.kind == AgentNews::Kind::Ended)
            return std::nullopt;
    }
}

std::optional<JobMessage> AgentChannel::ReceiveJob() {
    UniqueFd document;
    std::optional<std::string> m = ReceiveOne(fd_.get(), &document);
    if (!m || !document.valid())
        return std::nullopt;
    std::optional<std::vector<std::string>> f = Decode(*m);
    if (!f || f->size() != 3 || (*f)[0] != kJobTag)
        return std::nullopt;
    return JobMessage{(*f)[1], (*f)[2], std::move(document)};
}

bool AgentChannel::SendHeld() {
    return SendAll(fd_.get(), Encode({kHeld}), -1);
}

bool AgentChannel::SendResult(const JobResult& result) {
    std::string_view tag = result.outcome == JobOutcome::Saved       ? kSaved
                           : result.outcome == JobOutcome::Cancelled ? kCancelled
                                                                     : kFailed;
    return SendAll(fd_.get(), Encode({tag, result.message}), -1);
}

// ---- AgentListener ----

AgentListener::AgentListener(AgentListener&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), inode_(other.inode_) {
    other.path_.clear();
}

AgentListener::~AgentListener() {
    // Only our own socket is removed: a later agent may have taken the name over.
    struct stat st {};
    if (fd_.valid() && !path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_)
        ::unlink(path_.c_str());
}

bool AgentListener::StillReachable() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_;
}

std::filesystem::path AgentListener::SocketPath() {
    return system::RuntimeFolder() / kAgentSocketName;
}

bool AgentListener::AgentIsListening() {
    std::filesystem::path path;
    try {
        path = SocketPath();
    } catch (const std::exception&) {
        return false;
    }
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    return fd.valid() &&
           ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           PeerUid(fd.get()) == ::geteuid();
}

std::optional<AgentListener> AgentListener::Listen(std::string* why) {
    auto fail = [why](std::string text) -> std::optional<AgentListener> {
        if (why != nullptr)
            *why = std::move(text);
        return std::nullopt;
    };
    std::filesystem::path path;
    try {
        path = SocketPath();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return fail("the socket path " + path.string() + " is too long");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(path.string() + " exists and is not a socket");
        UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (probe.valid() &&
            ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fail("another printer agent is already running in this session");
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return fail(std::strerror(errno));
    // The backend runs as another user (root or lp): it must be able to connect. The folder
    // is private (root enters it regardless); the peer checks decide who is served.
    mode_t old = ::umask(0);
    int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd.get(), 8) != 0)
        return fail(std::string("cannot listen on ") + path.string() + ": " + std::strerror(errno));
    ::lstat(path.c_str(), &st);
    return AgentListener(std::move(fd), path, st.st_ino);
}

bool AgentListener::IsTrustedPeer(uid_t uid) {
    if (uid == 0 || uid == ::geteuid())
        return true;
    const passwd* lp = ::getpwnam("lp");
    return lp != nullptr && lp->pw_uid == uid;
}

std::optional<AgentChannel> AgentListener::Accept(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd p{fd_.get(), POLLIN, 0};
        int rc = ::poll(&p, 1, kAcceptPollMs);
        if (rc < 0 && errno != EINTR)
            return std::nullopt;
        if (rc == 0 && !StillReachable())
            return std::nullopt;
        if (rc <= 0)
            continue;
        UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid())
            continue;
        std::optional<uid_t> peer = PeerUid(client.get());
        if (peer && IsTrustedPeer(*peer))
            return AgentChannel(std::move(client), *peer);
    }
    return std::nullopt;
}

// ---- starting the agent ----

bool StartAgentOnDemand() {
    if (AgentListener::AgentIsListening())
        return true;
    const std::filesystem::path agent =
        system::ProgramLayout::Current().Program(system::SystemProgram::PrinterAgent);
    if (::access(agent.c_str(), X_OK) != 0)
        return false;
    return system::StartBackground({agent.string()});
}

UniqueFd UnlinkedFileIn(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid())
        return fd;
    std::string name = folder + "/orvel-pdf-XXXXXX";
    fd.Reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.valid())
        ::unlink(name.c_str());
    return fd;
}

bool CopyAll(int from, int to) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
}

}  // namespace orvel::printer
