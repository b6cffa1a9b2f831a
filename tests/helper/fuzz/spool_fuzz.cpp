// libFuzzer target: the spool reader and the page player, spool file in, PDF out. Seeded
// with the spools helper_spool_seeds writes (scripts/fuzz.sh, which points TMPDIR at a
// memory-backed folder: the player writes and syncs a PDF per input).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "helper/page_loop.h"
#include "platform/pdf/instance.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the spool, the PDF and the player's log, removed at exit.
struct Workspace {
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "orvel-spool-fuzz-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) {
            std::perror("spool fuzz target: no work folder");
            std::abort();
        }
        dir = made;
        fs::create_directories(dir / "home");
        // The player's log goes to the program's folder of files under HOME.
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        instance = std::make_unique<orvel::pdf::Instance>();
    }
    ~Workspace() {
        instance.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::unique_ptr<orvel::pdf::Instance> instance;
};

Workspace& Space() {
    static Workspace w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Workspace& w = Space();
    const fs::path spool = w.dir / "job.spl", out = w.dir / "out.pdf";
    {
        std::ofstream f(spool, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orvel::helper::ConvertHooks hooks;
    hooks.stopRequested = [] { return false; };
    orvel::helper::PlaySpoolFile(spool.string(), out.string(), orvel::PrintPdfSettings{},
                                 std::nullopt, hooks);
    // Keep the log from growing over a long run.
    static unsigned runs = 0;
    if (++runs % 512 == 0)
        fs::remove_all(w.dir / "home"), fs::create_directories(w.dir / "home");
    return 0;
}
