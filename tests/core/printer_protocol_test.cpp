// The print protocol end to end: this process serves the job as a print task does, and the
// printer's side runs in another process (tests/core/printer_side_runner.cpp), which runs
// the main program's "preprocess" and "printerclient" steps.
#include "core/printer_protocol.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/paths.h"
#include "core/print_job.h"
#include "core/tasks.h"
#include "platform/system/known_folders.h"
#include "platform/system/named_event.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests that need a second user drop a forked child to these ids. They must differ from the
// root user those tests run as, so that the peer checks see another user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Each test has its own home and runtime folder, so parallel tests never share pipes.
class PrinterProtocolTest : public ::testing::Test {
protected:
    // Points XDG_RUNTIME_DIR at this test's own folder, so every socket and event path under
    // RuntimeFolder lands there. It also clears the process-wide stop flag, which an earlier test
    // may have left set.
    PrinterProtocolTest() {
        env_.Set("XDG_RUNTIME_DIR", run_.path().string());
        GetStopFlag() = false;
    }
    // Clears the stop flag again, so a stop raised during this test cannot reach the next one.
    ~PrinterProtocolTest() override { GetStopFlag() = false; }

    // Writes job.ini in dir_ with the given document name and returns its path. JobsEndToEnd wipes
    // dir_ before each case, so each case gets a fresh job file.
    std::string MakeJob(const std::string& title) {
        std::string job = (dir_ / "job.ini").string();
        PrintJobIni(job).SetDocumentName(title);
        return job;
    }

    test::IsolatedHome home_;
    test::TempDir run_;
    test::ScopedEnv env_;
    test::TempDir dir_;
};

// Each field is encoded as four little-endian bytes. {0, 5, 2} gives zeros in bytes 0–3, 5 in byte
// 4 and 2 in byte 8. Decode must give back the same record, and the end record must still read as
// the end after a round trip.
TEST(PrintProgressRecord, TwelveLittleEndianBytes) {
    auto bytes = PrintProgressRecord{0, 5, 2}.Encode();
    const std::array<uint8_t, 12> expected{0, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(PrintProgressRecord::Decode(bytes.data()), (PrintProgressRecord{0, 5, 2}));
    EXPECT_TRUE(
        PrintProgressRecord::Decode(PrintProgressRecord::EndRecord().Encode().data()).IsEnd());
}

// One row per job. The fields before "expected" shape how the task and the runner behave, and the
// fields after it are checked once both have finished. The designated initializers in the table
// must follow this field order.
struct ProtocolCase {
    const char* name;
    int pages = 3;
    int pageMs = 0;
    bool listener = true;   // a print task serves the job
    int serverDelayMs = 0;  // the task reaches its first Connect late (the client is early)
    // Sets the stop flag before anything runs, so the task's stop predicate is true from its first
    // check.
    bool stopBeforePreprocess = false;
    // The progress callback raises the stop flag when this page number arrives. The value 0 never
    // matches, because pages count from 1.
    int stopAfterPage = 0;
    // Passed to the runner as --die-after; the value 0 leaves the option out.
    int dieAfterPage = 0;
    // expected
    bool served = true;  // the task answered "go on"
    // The page numbers the task's progress callback must receive, in order.
    std::vector<uint32_t> pagesSeen;
    // Done: WaitPrinterClient returns true. Cancelled: user_cancel_error is thrown. Failed:
    // another exception is thrown. NotServed: ServePreprocess returns false.
    enum End { Done, Cancelled, Failed, NotServed } end = Done;
    // A substring expected in the runner's output. The empty default is found in any output.
    const char* runnerSays = "";
    // Whether the PDF exists at the end. The path checked is the task's output with a listener, or
    // the --save-as file without one.
    bool pdfInPlace = true;
};

// Filled by the task thread. pages is appended under the mutex, and the other fields are read only
// after the join.
struct ServerOutcome {
    bool served = false;
    bool printerClient = false;
    bool cancelled = false;
    std::string error;
    std::vector<uint32_t> pages;
};

TEST_F(PrinterProtocolTest, JobsEndToEnd) {
    const ProtocolCase cases[] = {
        {.name = "three pages", .pagesSeen = {1, 2, 3}, .runnerSays = "PRINTERCLIENT 0"},
        {.name = "client early",
         .pages = 2,
         .serverDelayMs = 700,
         .pagesSeen = {1, 2},
         .runnerSays = "PRINTERCLIENT 0"},
        {.name = "stop before preprocess",
         .serverDelayMs = 1500,
         .stopBeforePreprocess = true,
         .served = false,
         .end = ProtocolCase::NotServed,
         .runnerSays = "CANCELLED",
         .pdfInPlace = false},
        {.name = "stop after page 1",
         .pageMs = 300,
         .stopAfterPage = 1,
         .pagesSeen = {1},
         .end = ProtocolCase::Cancelled,
         .runnerSays = "STOPPED 2",
         .pdfInPlace = false},
        // The last page is rendered before the stop event exists: the end record must end
        // the task's wait.
        {.name = "stop after the last page",
         .pages = 2,
         .stopAfterPage = 2,
         .pagesSeen = {1, 2},
         .end = ProtocolCase::Cancelled,
         .runnerSays = "PRINTERCLIENT 0"},
        {.name = "printer side dies without its end record",
         .dieAfterPage = 2,
         .pagesSeen = {1, 2},
         .end = ProtocolCase::Failed,
         .pdfInPlace = false},
        {.name = "no listener",
         .pages = 2,
         .listener = false,
         .served = false,
         .end = ProtocolCase::NotServed,
         .runnerSays = "DONE 1 file was converted"},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the flag here makes the stopped predicate true at once, so the task gives up
        // before it serves the preprocess step.
        GetStopFlag() = c.stopBeforePreprocess;
        // Each case starts with an empty folder, so job.ini and any PDF left by the previous case
        // cannot sway the existence checks.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        // In the no-listener case, this title must become the default name Report(1).pdf in the
        // documents folder, as checked below.
        const std::string job = MakeJob("Microsoft Word - Report_1_.doc");
        const std::string output = (dir_ / "out dir" / "Report.pdf").string();
        fs::create_directories(dir_ / "out dir");

        ServerOutcome out;
        std::mutex mutex;
        std::unique_ptr<PrintJobServer> server;
        std::thread task;
        // The deadline bounds every wait of the task, so a hung side ends the thread instead of
        // the test run.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        auto stopped = [&] {
            return GetStopFlag().load() || std::chrono::steady_clock::now() > deadline;
        };
        if (c.listener) {
            server = std::make_unique<PrintJobServer>();
            task = std::thread([&] {
                // The delay lets the runner's client reach the pipe before the task starts serving
                // it.
                std::this_thread::sleep_for(std::chrono::milliseconds(c.serverDelayMs));
                // The task's pipes go when it ends, as they do in a print task.
                struct CloseAtEnd {
                    // Resets the server at every exit from the lambda, including the early return
                    // and thrown exceptions. This is why the socket is gone by the checks at the
                    // end.
                    std::unique_ptr<PrintJobServer>& s;
                    ~CloseAtEnd() { s.reset(); }
                } closeAtEnd{server};
                out.served = server->ServePreprocess(output, stopped);
                if (!out.served)
                    return;
                try {
                    // When the callback raises the stop flag, the next stopped() check inside the
                    // server sees it and ends with user_cancel_error.
                    server->ServeProgress(
                        [&](uint32_t current, uint32_t total) {
                            std::lock_guard lock(mutex);
                            EXPECT_EQ(total, static_cast<uint32_t>(c.pages));
                            out.pages.push_back(current);
                            if (static_cast<int>(current) == c.stopAfterPage)
                                GetStopFlag() = true;
                        },
                        stopped);
                    out.printerClient = server->WaitPrinterClient(stopped);
                } catch (const user_cancel_error&) {
                    out.cancelled = true;
                } catch (const std::exception& e) {
                    out.error = e.what();
                }
            });
        }
        // The runner gets the job file, the page count and a delay per page.
        std::vector<std::string> argv = {PRINTER_SIDE_RUNNER, job,
                                         "--pages",           std::to_string(c.pages),
                                         "--page-ms",         std::to_string(c.pageMs)};
        if (c.dieAfterPage) {
            argv.push_back("--die-after");
            argv.push_back(std::to_string(c.dieAfterPage));
        }
        const std::string chosen = (dir_ / "chosen.pdf").string();
        // The runner answers a save dialog with this path, which is used only when no task serves
        // the job.
        argv.push_back("--save-as");
        argv.push_back(chosen);
        const auto started = std::chrono::steady_clock::now();
        test::CommandResult runner = test::RunCommand(argv, 60);
        // Joined after the runner exits, so out is complete before the checks read it.
        if (task.joinable())
            task.join();
        // Twenty seconds is well under the thirty-second deadline, so a case that ends only
        // through the deadline fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "a side waited too long";

        EXPECT_NE(runner.output.find(c.runnerSays), std::string::npos) << runner.output;
        EXPECT_EQ(out.served, c.served) << runner.output;
        EXPECT_EQ(out.pages, c.pagesSeen);
        EXPECT_EQ(out.cancelled, c.end == ProtocolCase::Cancelled) << out.error;
        // The no-listener case ends as Done but has no server, so printerClient stays false.
        EXPECT_EQ(out.printerClient, c.end == ProtocolCase::Done && c.listener);
        if (c.end == ProtocolCase::Failed) {
            EXPECT_EQ(runner.exitCode, 3);
            EXPECT_NE(out.error.find("stopped before the job was finished"), std::string::npos)
                << out.error;
        } else {
            EXPECT_EQ(runner.exitCode, 0) << runner.output;
            EXPECT_EQ(out.error, "");
        }
        PrintJobIni ini(job);
        const std::string target = c.listener ? output : chosen;
        EXPECT_EQ(fs::exists(target), c.pdfInPlace) << target;
        // A served job records the main program and the dictated output in the ini file, and no
        // save dialog is shown.
        if (c.listener && c.served) {
            EXPECT_TRUE(ini.IsByMainApp());
            EXPECT_EQ(ini.GetOutputFile(), output);
            EXPECT_EQ(runner.output.find("SAVE-DIALOG"), std::string::npos);
        }
        if (!c.listener) {
            EXPECT_FALSE(ini.IsByMainApp());
            EXPECT_NE(
                runner.output.find("SAVE-DIALOG " + AppendPath(DocumentsFolder(), "Report(1).pdf")),
                std::string::npos)
                << runner.output;
        }
        if (c.stopBeforePreprocess)
            EXPECT_FALSE(ini.IsPreprocessOk());
        // Nothing is left behind: no socket names, no stop event.
        EXPECT_FALSE(fs::exists(system::RuntimeFolder() / "OrvelSoft PDF Printer Preprocess"));
        EXPECT_FALSE(fs::exists(system::NamedEvent::SocketPath(kHelperStopEventName)));
    }
}

// Runs fn in a child process as the user nobody; its exit status is the result.
int RunAsNobody(const std::function<int()>& fn, pid_t* running = nullptr) {
    // The child drops supplementary groups first, then the gid, then the uid. Once the uid is
    // gone, setgid and setgroups would be refused. _exit keeps the child from running the parent's
    // exit handlers.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        ::_exit(fn());
    }
    // With running set, the caller gets the pid at once and must kill and reap the child itself.
    if (running) {
        *running = pid;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the connected descriptor, or -1 when the connect fails.
int ConnectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd;
}

TEST_F(PrinterProtocolTest, ServerIgnoresAClientOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a side as another user needs root";
    PrintJobServer server;
    // Open the folder and the socket to everybody, as a careless setup might: the user
    // check must still keep the other user out.
    const std::string socket = system::NamedPipe::SocketPath(kPreprocessPipeName);
    // Opens the folders and the socket so that the file permissions alone would let the other user
    // in.
    fs::permissions(home_.path(), fs::perms(0711));
    fs::permissions(run_.path(), fs::perms(0755));
    fs::permissions(system::RuntimeFolder(), fs::perms(0755));
    fs::permissions(socket, fs::perms(0777));
    std::atomic<bool> childDone = false;
    std::thread child([&] {
        int rc = RunAsNobody([&] {
            int fd = ConnectTo(socket);
            if (fd < 0)
                return 10;
            // Gives a five-second receive timeout. recv returns 0 when the server closes the
            // connection and -1 on timeout; both give 20.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buffer[256];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            return n > 0 ? 0 : 20;  // 20: the server dropped us without an answer
        });
        EXPECT_EQ(rc, 20);
        childDone = true;
    });
    // The predicate turns true once the child has finished, which ends the wait. The only client
    // was refused, so nothing may be served.
    bool served = server.ServePreprocess("/tmp/x.pdf", [&] { return childDone.load(); });
    child.join();
    EXPECT_FALSE(served);
}

// The task cannot take the printer side's progress connection (here: no descriptor left):
// that job fails with the reason, and nothing reads as the user's stop.
TEST_F(PrinterProtocolTest, FailedProgressConnectionIsAnErrorNotAStop) {
    PrintJobServer server;
    // The printer side must be told to go on before the progress connection is made.
    std::thread printerSide([] { EXPECT_EQ(AskPreprocess().kind, PreprocessAnswer::Kind::GoOn); });
    ASSERT_TRUE(server.ServePreprocess("/tmp/x.pdf", [] { return false; }));
    printerSide.join();
    // This connection waits in the listen queue until the task accepts it.
    ProgressSender progress;  // waits in the pipe's queue
    ASSERT_TRUE(progress.IsConnected());
    // The lowest free descriptor becomes the limit: the task's accept finds none.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. If 0–6 are open it returns 7, and a limit of 7 then
    // leaves no free number for accept.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string error;
    bool cancelled = false;
    // The limit is restored before the checks below, since a failed check must not leave it tight.
    try {
        server.ServeProgress([](uint32_t, uint32_t) {}, [] { return false; });
    } catch (const user_cancel_error&) {
        cancelled = true;
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(cancelled);
    // The message carries the system's reason for the failed accept.
    EXPECT_EQ(error,
              "The connection with the virtual printer failed (Too many open files): no "
              "PDF was made.");
}

TEST_F(PrinterProtocolTest, ClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a side as another user needs root";
    // The other user's server listens in a folder of its own; the socket is then put where
    // our client looks: with its owner kept, and given to us (only the peer check is left).
    for (bool chownToUs : {false, true}) {
        // Runs once with the socket still owned by the other user, and once owned by root, so that
        // only the peer check can refuse it.
        SCOPED_TRACE(chownToUs ? "socket owned by us" : "socket of the other user");
        test::TempDir open;
        fs::permissions(home_.path(), fs::perms(0711));
        fs::permissions(open.path(), fs::perms(0777));
        const std::string theirs = (open / "s").string();
        pid_t pid = 0;
        // The other user's server accepts forever. It sends each client one byte, then a path in a
        // second packet, then closes.
        RunAsNobody(
            [&] {
                int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::strncpy(addr.sun_path, theirs.c_str(), sizeof addr.sun_path - 1);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                    ::listen(fd, 4) != 0)
                    return 10;
                for (;;) {
                    int c = ::accept(fd, nullptr, nullptr);
                    const char answer[] = "\x01/tmp/dictated.pdf";
                    ::send(c, answer, 1, 0);
                    ::send(c, answer + 1, sizeof answer - 1, 0);
                    ::close(c);
                }
            },
            &pid);
        // Waits up to 100 × 20 ms for the socket to appear.
        for (int i = 0; i < 100 && !fs::exists(theirs); ++i)
            std::this_thread::sleep_for(20ms);
        const std::string ours = system::NamedPipe::SocketPath(kPreprocessPipeName);
        // The socket is moved to the name our client looks for and keeps its owner.
        fs::rename(theirs, ours);
        if (chownToUs)
            ASSERT_EQ(::lchown(ours.c_str(), 0, 0), 0);

        // A server of another user must be treated as no server at all.
        EXPECT_EQ(AskPreprocess().kind, PreprocessAnswer::Kind::NoListener);
        // The preprocess step then takes the stand-alone path.
        const std::string job = MakeJob("Report");
        test::ScriptedPrompt prompt;
        const std::string chosen = (dir_ / "chosen.pdf").string();
        // The scripted save dialog answers with chosen. The ini file then records chosen as the
        // output and no main program.
        prompt.saveToPdf = [&](const std::string&, PrintPdfSettings&) { return chosen; };
        EXPECT_EQ(PrintJob(job).RunPreprocess(), 0);
        PrintJobIni ini(job);
        EXPECT_EQ(ini.GetOutputFile(), chosen);
        EXPECT_FALSE(ini.IsByMainApp());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fs::remove(ours);
    }
}

}  // namespace
}  // namespace orvel
