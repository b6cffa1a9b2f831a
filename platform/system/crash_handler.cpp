/*
 * Writes a crash report from a signal handler using only data prepared beforehand.
 * InstallCrashHandler builds the report header and configuration into a heap object and publishes
 * it through an atomic pointer, SetCrashReportFiles publishes the reporter's extra arguments the
 * same way, and Handler reads both at crash time. Output goes through raw write calls and
 * hand-made number and date formatting instead of stdio. Published objects are never freed, so a
 * handler that loaded an older pointer keeps reading valid memory. The first thread to fault
 * writes the report and ends the process; later ones wait.
 */
#include "platform/system/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace orvel::system {

namespace {

// An immutable set of C strings, swapped in whole; old sets are kept alive (a crash may be
// reading one), which costs a few bytes per change.
struct StringSet {
    std::vector<std::string> strings;
    std::vector<const char*> pointers;  // null-terminated
};

struct Prepared {
    std::string reportPath, reporter, appName, programName, header;
};

// Null until the first install; a crash before then ends the process without a report.
std::atomic<const Prepared*> g_prepared{nullptr};
std::atomic<const StringSet*> g_files{nullptr};
// Set by the first thread to enter the handler and never cleared, since that thread ends the
// process.
std::atomic_flag g_reporting = ATOMIC_FLAG_INIT;
// Serializes InstallCrashHandler; SetCrashReportFiles does not take it and relies only on the
// atomic store.
std::mutex g_installMutex;

// The pointers are taken only after the strings have moved into the set, and the set is never
// changed afterwards, so they stay valid.
const StringSet* MakeSet(std::vector<std::string> strings) {
    auto* set = new StringSet{std::move(strings), {}};
    for (const std::string& s : set->strings)
        set->pointers.push_back(s.c_str());
    set->pointers.push_back(nullptr);
    return set;
}

// --- async-signal-safe output ---------------------------------------------------------

void Put(int fd, const char* text) {
    // Continues after partial writes and retries on EINTR; any other error or a zero-byte write
    // drops the rest silently, since the handler has nowhere to report it.
    size_t len = std::strlen(text);
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        len -= size_t(n);
    }
}

// Digits fill buf from its end backwards, and width is a minimum digit count padded with leading
// zeros. Example: v=7 with width 2 gives "07"; base 16 with width 16 prints 0x1a2b as
// 0000000000001a2b. The i > 0 test keeps writes inside buf.
void PutNumber(int fd, unsigned long long v, unsigned base = 10, int width = 0) {
    char buf[32];
    int i = sizeof buf;
    buf[--i] = '\0';
    do {
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
        --width;
    } while ((v != 0 || width > 0) && i > 0);
    Put(fd, buf + i);
}

// "YYYY-MM-DD hh:mm:ss UTC" without the time zone machinery (not signal-safe).
void PutTime(int fd) {
    long long t = (long long)::time(nullptr);
    long long days = t / 86400, secs = t % 86400;
    // Civil date from days since 1970-01-01.
    long long z = days + 719468, era = z / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // following year; hence the increment below.
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    PutNumber(fd, (unsigned long long)y, 10, 4);
    Put(fd, "-");
    PutNumber(fd, (unsigned long long)m, 10, 2);
    Put(fd, "-");
    PutNumber(fd, (unsigned long long)d, 10, 2);
    Put(fd, " ");
    PutNumber(fd, (unsigned long long)(secs / 3600), 10, 2);
    Put(fd, ":");
    PutNumber(fd, (unsigned long long)(secs / 60 % 60), 10, 2);
    Put(fd, ":");
    PutNumber(fd, (unsigned long long)(secs % 60), 10, 2);
    Put(fd, " UTC");
}

// Streams the file into the report in fixed chunks without allocating. A file that cannot be
// opened adds nothing, and a failed write drops the rest of that chunk while reading goes on.
void CopyFile(int out, const char* path) {
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w <= 0)
                break;
            done += w;
        }
    }
    ::close(in);
}

// Treats any TracerPid value not starting with '0' as an attached tracer. Only the first 4095
// bytes are searched, and any open or read failure counts as no debugger.
bool UnderDebugger() {
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    const char* p = std::strstr(buf, "TracerPid:");
    if (!p)
        return false;
    // Skips the 10 characters of "TracerPid:".
    p += 10;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '0';
}

void Handler(int sig, siginfo_t* info, void*) {
    // test_and_set returns the previous value, so only the first crashing thread gets past here,
    // and it alone calls _exit.
    if (g_reporting.test_and_set()) {
        // Another thread is writing the report: it ends the process.
        for (;;)
            ::pause();
    }
    const Prepared* p = g_prepared.load();
    if (p) {
        // Mode 0600 keeps the report readable by its owner only, and O_TRUNC replaces a report
        // left by an earlier crash.
        int fd = ::open(p->reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            Put(STDERR_FILENO, "Error creating exception report\n");
        } else {
            Put(fd, p->programName.c_str());
            Put(fd, " caused ");
            Put(fd, CrashSignalName(sig));
            Put(fd, " (signal ");
            PutNumber(fd, unsigned(sig));
            Put(fd, ") \nat address 0x");
            // Printed as 16 zero-padded hex digits, or as zeros when no siginfo was passed.
            PutNumber(fd, info ? (unsigned long long)(uintptr_t)info->si_addr : 0, 16, 16);
            Put(fd, ".\n\nError occurred at ");
            PutTime(fd);
            Put(fd, ".\n");
            Put(fd, p->header.c_str());
            // Code addresses only: the stack's contents may hold passwords and are not dumped.
            Put(fd, "\nBacktrace:\n");
            void* frames[64];
            // At most 64 frames are recorded; deeper frames are left out of the report.
            int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            Put(fd, "\nModules:\n");
            CopyFile(fd, "/proc/self/maps");
            Put(fd, "\n===== [end of ");
            Put(fd, p->reportPath.c_str());
            Put(fd, "] =====\n");
            ::fsync(fd);
            ::close(fd);

            // Under a debugger only the report file is written.
            if (!p->reporter.empty() && !UnderDebugger()) {
                const StringSet* files = g_files.load();
                // argv holds the reporter, appName, at most 60 registered files (indexes 2 to 61,
                // since n < 62 stops the loop), the report path and the closing null: 64 slots at
                // most. Any further files are dropped.
                const char* argv[64];
                int n = 0;
                argv[n++] = p->reporter.c_str();
                argv[n++] = p->appName.c_str();
                for (const char* const* f = files ? files->pointers.data() : nullptr;
                     f && *f && n < 62; ++f)
                    argv[n++] = *f;
                argv[n++] = p->reportPath.c_str();
                argv[n] = nullptr;
                pid_t pid = ::fork();
                // The child starts a session of its own and exits with 127 if execv fails; the
                // parent does not wait for it and ends below.
                if (pid == 0) {
                    ::setsid();
                    ::execv(argv[0], const_cast<char* const*>(argv));
                    ::_exit(127);
                }
            }
        }
    }
    ::_exit(255);
}

}  // namespace

const char* CrashSignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "a Segmentation Fault";
        case SIGBUS:
            return "a Bus Error";
        case SIGFPE:
            return "an Arithmetic Error";
        case SIGILL:
            return "an Illegal Instruction";
        case SIGABRT:
            return "an Abort";
        default:
            return "an Unknown exception type";
    }
}

// Builds everything the report needs with ordinary allocating calls, which the handler may not
// make, and then publishes the new Prepared. The signal setup further down runs only once per
// process.
bool InstallCrashHandler(const CrashHandlerConfig& config) {
    std::lock_guard lock(g_installMutex);
    auto* p =
        new Prepared{config.reportPath, config.reporter, config.appName, config.programName, {}};
    std::string user = "Unknown";
    if (const char* u = std::getenv("USER"); u && *u)
        user = u;
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, size_t(n)) : "Unknown";
    p->header = program + ", run by " + user + ".\n";
    struct utsname un {};
    if (::uname(&un) == 0) {
        p->header += std::string("Operating system:  ") + un.sysname + " " + un.release + " (" +
                     un.version + ", " + un.machine + ").\n";
    }
    // sysconf returns -1 when the count is unknown, which shows as "-1 processor(s)".
    p->header += std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " processor(s).\n";
    g_prepared = p;  // the previous configuration is kept alive (see StringSet)

    // backtrace() loads its unwinder on first use, which is not safe inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);

    // Later calls only change the configuration, so the alternate stack belongs to the first
    // thread whose install succeeded. A failed sigaltstack or sigaction leaves installed false, so
    // a later call tries again, though g_prepared has already been replaced.
    static bool installed = false;
    if (installed)
        return true;
    // Static so it outlives this call; it must hold the handler's locals, which include a 64-entry
    // frame array, argv and 4096-byte read buffers.
    static std::vector<char> altStack(size_t(64) * 1024 + SIGSTKSZ);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    if (::sigaltstack(&ss, nullptr) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the handler, with every crash signal blocked, ends the process at once;
    // another thread crashing meanwhile waits in the handler until the report is done.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        if (::sigaction(sig, &sa, nullptr) != 0)
            return false;
    installed = true;
    return true;
}

void SetCrashReportFiles(const std::vector<std::string>& files) {
    // Copies the list into a new set, so the handler sees either the old set or the new one, never
    // a half-built one.
    g_files = MakeSet(files);  // the previous set is kept alive (see StringSet)
}

}  // namespace orvel::system
