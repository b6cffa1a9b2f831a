// libFuzzer target: the spool reader and the page player, spool file in, PDF out. Seeded
// with the spools helper_spool_seeds writes (scripts/fuzz.sh).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "helper/page_loop.h"
#include "platform/pdf/instance.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
    fs::path dir;
    std::unique_ptr<orvel::pdf::Instance> instance;
};

Workspace& Space() {
    static Workspace w = [] {
        Workspace s;
        s.dir = fs::temp_directory_path() / ("orvel-spool-fuzz-" + std::to_string(getpid()));
        fs::create_directories(s.dir / "home");
        // The player's log goes to the program's folder of files under HOME.
        setenv("HOME", (s.dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (s.dir / "home").c_str(), 1);
        s.instance = std::make_unique<orvel::pdf::Instance>();
        return s;
    }();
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
