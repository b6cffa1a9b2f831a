// Real-document benchmark (not a test, a Google Benchmark program): times whole processes
// on the documents of a folder made by tests/fixtures/make-real-set.sh, side by side with
// poppler's pdftotext on the same file, and reports pages per second and each process's
// peak memory.
//
//   tests/fixtures/make-real-set.sh /tmp/real-set
//   build/tests/engine/orvel-real-set-benchmark --real-set /tmp/real-set [benchmark flags]
//   scripts/bench-real-set.sh /tmp/real-set       # the same, printed as one Markdown table
//
// For every PDF of the folder, in this order (so that each is measured beside its peers):
//   BM_RealSet/<name>/doc/8 and /doc/1: orvel-convert --format doc with its pages laid out
//       on 8 threads and on 1 (ORVEL_PAGE_THREADS);
//   BM_RealSet/<name>/pdftotext/1: pdftotext -enc UTF-8 on the same file;
//   BM_RealSet/<name>/txt/8, /txt/1, /html/8 and /html/1: orvel-convert --format txt|html.
// For the file named letter.pdf also
//   BM_RealSet/letter/w/0: the main program's "-w" conversion of the letter, the whole
//       process from its start to its end (its own HOME and XDG folders, no display, a stub
//       xdg-open that opens nothing; one run before the timed ones, so that its settings
//       exist as on a machine that has run it before).
// Counters: pages, pages/s, peak_KiB (the largest peak resident size of the processes run,
// as GNU time reads it) and cpu_s (user + system time a run).
// The programs are the build's; ORVEL_CONVERT and ORVEL_MAIN_PROGRAM name others (e.g. a
// copy built before a change).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/support/real_set.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one finished child process cost.
struct ChildRun {
    int exit_code = -1;  // -1: did not start or was killed by a signal
    long peak_kib = 0;
    double cpu_seconds = 0;
};

// GNU time (package "time"): it reports a command's peak resident size and CPU time.
constexpr const char* kTimeProgram = "/usr/bin/time";

// Environment changes of a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.contains(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env.push_back(name + "=" + *value);
    }
    return env;
}

// Runs argv under GNU time (stdin, stdout and stderr on /dev/null) and waits for it. The
// peak memory is read by time, whose small process starts the command: a child started
// straight from this process would count this process's own peak as its start (the kernel
// carries the high-water mark over an exec).
ChildRun RunChild(const std::vector<std::string>& argv, const EnvChanges& changes = {}) {
    static int serial = 0;
    const fs::path figures =
        fs::temp_directory_path() /
        ("orvel-real-set-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".time");
    std::vector<std::string> command = {kTimeProgram, "-f", "%M %U %S", "-o", figures.string()};
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& a : command)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_strings = ChildEnvironment(changes);
    std::vector<char*> env;
    for (auto& e : env_strings)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (failed != 0)
        return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The last line holds the figures ("Command exited with non-zero status" may come first).
    std::ifstream in(figures);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    double user = 0;
    double system = 0;
    if (std::sscanf(last.c_str(), "%ld %lf %lf", &run.peak_kib, &user, &system) != 3)
        run.exit_code = -1;
    run.cpu_seconds = user + system;
    std::error_code ignored;
    fs::remove(figures, ignored);
    return run;
}

std::string Program(const char* variable, const char* built) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : built;
}

// A private home for the main program: XDG folders, a documents folder and a stub
// xdg-open first on PATH, so that a run neither touches the user's files nor opens the
// result.
class ProgramHome {
public:
    ProgramHome() {
        for (const char* sub : {"home/Documents", "home/.config", "home/.local/share",
                                "home/.cache", "home/.local/state", "runtime", "bin", "tmp"})
            fs::create_directories(dir_.path() / sub);
        fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
        std::ofstream(dir_.path() / "home/.config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
        for (const char* stub : {"xdg-open", "gio", "kde-open", "gnome-open"}) {
            const fs::path file = dir_.path() / "bin" / stub;
            std::ofstream(file) << "#!/bin/sh\nexit 0\n";
            fs::permissions(file, fs::perms::owner_all);
        }
    }
    EnvChanges Environment() const {
        const fs::path home = dir_.path() / "home";
        const char* path = std::getenv("PATH");
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()},
                {"XDG_STATE_HOME", (home / ".local/state").string()},
                {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
                {"TMPDIR", (dir_.path() / "tmp").string()},
                {"PATH", (dir_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }
    // Removes what the last run wrote to the documents folder.
    void ClearDocuments() const {
        for (const auto& entry : fs::directory_iterator(dir_.path() / "home/Documents"))
            fs::remove_all(entry.path());
    }

private:
    orvel::test::TempDir dir_;
};

// One document of the set.
struct Document {
    std::string name;  // file name without ".pdf"
    fs::path file;
    int pages = 0;
};

struct Setup {
    std::string convert = Program("ORVEL_CONVERT", ORVEL_CONVERT_PROGRAM);
    std::string main_program = Program("ORVEL_MAIN_PROGRAM", ORVEL_MAIN_PROGRAM);
    orvel::test::TempDir out;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Runs one command per iteration (in a fresh output folder, removed untimed) and sets the
// counters.
template <typename Command>
void RunTimed(benchmark::State& state, const Document& doc, Command command) {
    long peak = 0;
    double cpu = 0;
    const fs::path folder = TheSetup().out.path() / "run";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        const ChildRun run = command(folder);
        if (run.exit_code != 0) {
            const std::string error =
                "the process failed (exit " + std::to_string(run.exit_code) + ")";
            state.SkipWithError(error.c_str());
            return;
        }
        peak = std::max(peak, run.peak_kib);
        cpu += run.cpu_seconds;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pages"] = doc.pages;
    state.counters["pages/s"] =
        benchmark::Counter(doc.pages * iterations, benchmark::Counter::kIsRate);
    state.counters["peak_KiB"] = static_cast<double>(peak);
    state.counters["cpu_s"] = cpu / iterations;
}

void BM_Convert(benchmark::State& state, const Document& doc, const std::string& format,
                int threads) {
    RunTimed(state, doc, [&](const fs::path& folder) {
        return RunChild({TheSetup().convert, "--format", format, doc.file.string(),
                         (folder / ("out." + format)).string()},
                        {{"ORVEL_PAGE_THREADS", std::to_string(threads)},
                         {"ORVEL_TEST_WORKER_DELAY_MS", std::nullopt}});
    });
}

void BM_Pdftotext(benchmark::State& state, const Document& doc) {
    RunTimed(state, doc, [&](const fs::path& folder) {
        return RunChild(
            {"pdftotext", "-enc", "UTF-8", doc.file.string(), (folder / "out.txt").string()});
    });
}

void BM_MainProgramW(benchmark::State& state, const Document& doc) {
    ProgramHome home;
    const EnvChanges env = home.Environment();
    const std::vector<std::string> argv = {TheSetup().main_program, "-w", doc.file.string()};
    if (RunChild(argv, env).exit_code != 0) {
        state.SkipWithError("the main program's -w run failed");
        return;
    }
    RunTimed(state, doc, [&](const fs::path&) {
        home.ClearDocuments();
        return RunChild(argv, env);
    });
}

std::vector<Document> ReadSet(const fs::path& folder) {
    std::vector<Document> set;
    for (const fs::path& file : orvel::test::PdfFilesIn(folder)) {
        orvel::engine::PDFDocument pdf;
        if (!pdf.Open(file)) {
            std::fprintf(stderr, "orvel-real-set-benchmark: cannot open %s\n", file.c_str());
            continue;
        }
        set.push_back({file.stem().string(), file, pdf.GetPageCount()});
    }
    return set;
}

void Register(const std::vector<Document>& set) {
    auto timed = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    for (const Document& doc : set) {
        const std::string prefix = "BM_RealSet/" + doc.name + "/";
        for (int threads : {8, 1})
            timed(benchmark::RegisterBenchmark((prefix + "doc/" + std::to_string(threads)).c_str(),
                                               BM_Convert, doc, std::string("doc"), threads));
        timed(benchmark::RegisterBenchmark((prefix + "pdftotext/1").c_str(), BM_Pdftotext, doc));
        for (const char* format : {"txt", "html"})
            for (int threads : {8, 1})
                timed(benchmark::RegisterBenchmark(
                    (prefix + format + "/" + std::to_string(threads)).c_str(), BM_Convert, doc,
                    std::string(format), threads));
        if (doc.name == "letter")
            timed(benchmark::RegisterBenchmark((prefix + "w/0").c_str(), BM_MainProgramW, doc));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const fs::path folder = orvel::test::TakeRealSetFolder(args);
    if (folder.empty() || !fs::is_directory(folder)) {
        orvel::test::PrintRealSetUsage("orvel-real-set-benchmark");
        return 2;
    }
    orvel::pdf::Instance instance;
    const std::vector<Document> set = ReadSet(folder);
    if (set.empty()) {
        std::fprintf(stderr, "orvel-real-set-benchmark: no PDF in %s\n", folder.c_str());
        return 2;
    }
    Register(set);
    return orvel::test::RunRegisteredBenchmarks(args);
}
