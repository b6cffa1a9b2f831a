// A private print service for tests: cupsd with its own folders on a local socket of its
// own and a loopback port (no system printer touched), the queue "OrvelSoft_PDF_Printer"
// added by the queue script, and the printer agent of the user the tests run as. The
// environment of the test program is set for the agent, the main program's printer steps
// and Helper (private config, temporary and home folders) while the service lives; programs
// the test starts inherit it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/printer/agent_channel.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace orvel::test {

namespace print_service_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr char kQueue[] = "OrvelSoft_PDF_Printer";

// The "authenticated" operation policy of the print service's stock configuration: jobs
// are made and handled only by an authenticated user, queues changed only by the system
// group.
inline constexpr char kAuthenticatedPolicy[] =
    "<Policy authenticated>\n"
    "  JobPrivateAccess default\n  JobPrivateValues default\n"
    "  SubscriptionPrivateAccess default\n  SubscriptionPrivateValues default\n"
    "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
    "    AuthType Default\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs "
    "Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription "
    "Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job "
    "Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>\n"
    "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class "
    "CUPS-Delete-Class CUPS-Set-Default>\n"
    "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer "
    "Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer "
    "Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job "
    "Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>\n"
    "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Cancel-Job CUPS-Authenticate-Job>\n"
    "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
    "</Policy>\n";

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Starts a program with its output going to log; with ownGroup in a process group of its
// own, so that StopProcess ends the programs it starts too. -1 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log,
                   bool ownGroup = false) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a program started by Spawn (its whole group with ownGroup): SIGTERM, then SIGKILL
// after five seconds.
inline void StopProcess(pid_t& pid, bool ownGroup = false) {
    if (pid <= 0)
        return;
    const pid_t target = ownGroup ? -pid : pid;
    ::kill(target, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(target, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (ownGroup) {
        ::kill(target, SIGKILL);  // what the program left running in its group
    }
    pid = -1;
}

inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Where a print service's folders go: the queue script installs only programs that no other
// user can change, all the way from "/", and the system's temporary folder is writable by
// every user. So in root's runtime folder (/run), or in the user's own.
inline fs::path PrivateBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (::geteuid() != 0 && runtime != nullptr && *runtime != 0)
        return runtime;
    return ::geteuid() == 0 ? fs::path("/run") : fs::temp_directory_path();
}

// The programs a print service runs: the built backend and agent, the main program the
// agent starts, and the source tree (the queue script and the printer description).
// With installedQueueScript the programs are an installed layout's: the backend is linked
// into the service's program folder, that queue script adds only the queue, and the agent is
// left to the main program to start.
struct PrintServicePrograms {
    std::string sourceDir, backend, agent, mainProgram;
    std::string installedQueueScript;
};

// The print service, the queue and the user's agent, for all cases of a test program.
class PrintSetup {
public:
    explicit PrintSetup(PrintServicePrograms programs) : programs_(std::move(programs)) {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        for (const char* d : {"conf", "serverbin/backend", "serverbin/filter", "spool/tmp", "cache",
                              "state", "log", "out", "config", "home", "autostart"})
            fs::create_directories(dir_ / d);
        for (const char* d : {"daemon", "notifier", "driver", "cgi-bin", "monitor"})
            if (fs::exists(fs::path("/usr/lib/cups") / d))
                fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, dir_ / "serverbin" / d);
        for (const auto& f : fs::directory_iterator("/usr/lib/cups/filter"))
            fs::create_symlink(f.path(), dir_ / "serverbin/filter" / f.path().filename());
        if (!programs_.installedQueueScript.empty()) {
            fs::create_symlink(programs_.backend, dir_ / "serverbin/backend/orvel-pdf");
        } else {
            // The queue script takes its backend and agent from a folder of the service's
            // own, as it would from an installed layout (the build tree may lie anywhere).
            fs::create_directory(dir_ / "bin");
            fs::copy_file(programs_.backend, dir_ / "bin/orvel-pdf");
            fs::copy_file(programs_.agent, queueAgent());
        }

        port_ = FreeLoopbackPort();
        std::string files = "ServerRoot " + (dir_ / "conf").string() + "\nServerBin " +
                            (dir_ / "serverbin").string() + "\nRequestRoot " +
                            (dir_ / "spool").string() + "\nTempDir " + tmp().string() +
                            "\nCacheDir " + (dir_ / "cache").string() + "\nStateDir " +
                            (dir_ / "state").string() + "\nErrorLog " +
                            (dir_ / "log/error_log").string() + "\nAccessLog " +
                            (dir_ / "log/access_log").string() + "\nPageLog " +
                            (dir_ / "log/page_log").string() + "\n";
        if (::geteuid() == 0)
            files += "User lp\nGroup lp\nSystemGroup root\n";
        WriteFileBytes(dir_ / "conf/cups-files.conf", files);
        // The queue's jobs go through the "authenticated" policy as on a system print
        // service: on the local socket the service knows the user from its credentials.
        WriteFileBytes(dir_ / "conf/cupsd.conf",
                       "Listen 127.0.0.1:" + std::to_string(port_) + "\nListen " +
                           socket().string() +
                           "\nBrowsing No\nWebInterface No\nLogLevel info\n"
                           "DefaultAuthType Basic\nMaxJobs 0\n"
                           "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                           "</Policy>\n" +
                           kAuthenticatedPolicy);

        // The agent, the main program's steps and Helper run with these.
        env_.Set("TMPDIR", tmp().string());
        env_.Unset("XDG_RUNTIME_DIR");
        env_.Set("XDG_CONFIG_HOME", (dir_ / "config").string());
        env_.Set("XDG_DATA_HOME", (dir_ / "home/data").string());
        env_.Set("HOME", (dir_ / "home").string());
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env_.Unset(v);
        env_.Set("ORVEL_TEST_SAVE_AS", (dir_ / "save-as.txt").string());
        env_.Set("ORVEL_TEST_DIALOGS", dialogLog().string());
    }
    ~PrintSetup() {
        StopAgent();
        StopProcess(cupsd_);
    }

    // "" when the service runs with the queue added, else what went wrong.
    std::string Start() {
        cupsd_ = Spawn({"/usr/sbin/cupsd", "-f", "-c", (dir_ / "conf/cupsd.conf").string(), "-s",
                        (dir_ / "conf/cups-files.conf").string()},
                       dir_ / "log/cupsd.out");
        if (cupsd_ < 0)
            return "cupsd could not be started";
        bool running = false;
        for (int i = 0; i < 100 && !running; ++i) {
            running = Contains(RunCommand({"lpstat", "-h", server(), "-r"}).output,
                               "scheduler is running");
            if (!running)
                std::this_thread::sleep_for(100ms);
        }
        if (!running)
            return "cupsd did not start: " + ReadFileBytes(dir_ / "log/cupsd.out") +
                   ReadFileBytes(dir_ / "log/error_log");
        CommandResult add = QueueScript("add");
        if (add.exitCode != 0)
            return "the queue script failed: " + add.output;
        return programs_.installedQueueScript.empty() ? StartAgent() : std::string();
    }

    CommandResult QueueScript(const std::string& action) {
        if (!programs_.installedQueueScript.empty())
            return RunCommand({programs_.installedQueueScript, action, "--server", server(),
                               "--serverbin", (dir_ / "serverbin").string()});
        return RunCommand({programs_.sourceDir + "/scripts/orvel-printer-queue.sh", action,
                           "--server", server(), "--serverbin", (dir_ / "serverbin").string(),
                           "--backend", (dir_ / "bin/orvel-pdf").string(), "--ppd",
                           programs_.sourceDir + "/platform/printer/orvel-pdf-printer.ppd",
                           "--agent", queueAgent().string(), "--autostart-dir",
                           (dir_ / "autostart").string()});
    }

    std::string StartAgent() {
        agent_ = Spawn({programs_.agent, "--main-program", programs_.mainProgram},
                       dir_ / "log/agent.out");
        for (int i = 0; i < 100; ++i) {
            if (printer::AgentListener::AgentIsListening())
                return {};
            std::this_thread::sleep_for(50ms);
        }
        return "the agent did not start: " + ReadFileBytes(dir_ / "log/agent.out");
    }
    void StopAgent() { StopProcess(agent_); }
    // The user's agent's process (-1 when none was started).
    pid_t agentPid() const { return agent_; }

    // Submits a file; the job's id ("OrvelSoft_PDF_Printer-3"), or "" when lp refused it.
    std::string Submit(const fs::path& file, const std::string& title) {
        CommandResult r =
            RunCommand({"lp", "-h", server(), "-d", kQueue, "-t", title, file.string()});
        std::smatch m;
        if (r.exitCode != 0 || !std::regex_search(r.output, m, std::regex("request id is (\\S+)")))
            return {};
        return m[1];
    }

    // Waits until the job has left the queue; then its lines of the completed-jobs listing
    // (the job line and its status), or "" on time-out.
    std::string WaitForJob(const std::string& id, std::chrono::seconds limit = 90s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!Contains(RunCommand({"lpstat", "-h", server(), "-o", kQueue}).output, id + " ")) {
                std::string listing =
                    RunCommand({"lpstat", "-h", server(), "-W", "completed", "-l", "-o", kQueue})
                        .output;
                size_t at = listing.find(id + " ");
                if (at == std::string::npos)
                    return {};
                size_t next = listing.find('\n' + std::string(kQueue) + "-", at);
                return listing.substr(at, next == std::string::npos ? next : next - at);
            }
            std::this_thread::sleep_for(200ms);
        }
        return {};
    }

    // The service's local socket: every user may connect, and the service takes the user
    // from the connection's credentials.
    std::string server() const { return socket().string(); }
    // The service's loopback port.
    int port() const { return port_; }
    fs::path socket() const { return dir_ / "cups.sock"; }
    fs::path tmp() const { return dir_ / "spool/tmp"; }
    fs::path dir() const { return dir_.path(); }
    // The agent the queue script's autostart entry starts (a copy of the built one).
    fs::path queueAgent() const { return dir_ / "bin/orvel-printer-agent"; }
    fs::path out(const std::string& name) const { return dir_ / "out" / name; }
    fs::path dialogLog() const { return dir_ / "dialogs.txt"; }
    fs::path saveAsFile() const { return dir_ / "save-as.txt"; }

private:
    PrintServicePrograms programs_;
    TempDir dir_{PrivateBase()};
    ScopedEnv env_;
    int port_ = 0;
    pid_t cupsd_ = -1, agent_ = -1;
};

}  // namespace print_service_detail

using print_service_detail::PrintServicePrograms;
using print_service_detail::PrintSetup;
using print_service_detail::Spawn;
using print_service_detail::StopProcess;

}  // namespace orvel::test
