// The LibreOffice runner's one retry after a crash, on a stand-in `soffice` put first on
// PATH: a script that ends itself by a signal (or exits as LibreOffice's launcher does when
// LibreOffice crashed) as often as it is told, then converts by copying its input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/office.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

// `crashes` runs end by `how` ("kill -ABRT $$" or "exit 134"); later runs write
// <outdir>/<input stem>.pdf. Every run leaves a line in <bin>/runs.
void WriteStandIn(const std::filesystem::path& bin, int crashes, const std::string& how) {
    std::filesystem::create_directories(bin);
    const std::string script =
        "#!/bin/sh\n"
        "echo run >> '" + (bin / "runs").string() + "'\n"
        "if [ $(wc -l < '" + (bin / "runs").string() + "') -le " + std::to_string(crashes) +
        " ]; then echo 'Fatal exception: Signal 6'; " + (how.empty() ? std::string(":") : how) + "; fi\n"
        "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
        "name=$(basename \"$1\"); cp \"$1\" \"$out/${name%.*}.pdf\"\n";
    WriteFileBytes(bin / "soffice", script);
    ::chmod((bin / "soffice").c_str(), 0755);
}

int Runs(const std::filesystem::path& bin) {
    const std::string runs = ReadFileBytes(bin / "runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
}

TEST(OfficeRetry, AConversionEndedByASignalRunsOnceMoreAndSaysSo) {
    struct Case {
        const char* name;
        int crashes;
        std::string how;
        bool ok;
        int runs;
    } cases[] = {
        {"no crash", 0, "", true, 1},
        {"one abort", 1, "kill -ABRT $$", true, 2},
        {"one crash passed on by the launcher", 1, "exit 134", true, 2},
        {"two aborts", 2, "kill -ABRT $$", false, 2},
        {"an ordinary failure is not retried", 1, "exit 1", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteStandIn(dir / "bin", c.crashes, c.how);
        WriteFileBytes(dir / "in.txt", "text");
        ScopedEnv env;
        env.Set("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
        const OfficeResult r = OfficeConvert(dir / "in.txt", "pdf", dir / "out");
        EXPECT_EQ(r.ok, c.ok) << r.log;
        EXPECT_EQ(Runs(dir / "bin"), c.runs);
        const bool said = r.log.find("LibreOffice ended by signal 6 converting in.txt; "
                                     "converting it once more") != std::string::npos;
        EXPECT_EQ(said, c.runs == 2) << r.log;
        EXPECT_EQ(r.log.find("time limit"), std::string::npos) << r.log;
    }
}

}  // namespace
}  // namespace orvel::test
