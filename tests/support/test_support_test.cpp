/*
 * Checks RunCommand's captured output and exit code, its time limit, its report of a program that
 * cannot start, and that TempDir removes its folder.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvel::test {
namespace {

TEST(RunCommand, CapturesOutputAndExitCode) {
    auto ok = RunCommand({"sh", "-c", "printf hello; exit 3"});
    EXPECT_EQ(ok.exitCode, 3);
    EXPECT_EQ(ok.output, "hello");
}

TEST(RunCommand, KillsAtTheTimeLimit) {
    auto slow = RunCommand({"sleep", "30"}, 1);
    // The one-second limit ends the 30-second sleep; a killed program reports -1.
    EXPECT_EQ(slow.exitCode, -1);
}

TEST(RunCommand, ReportsAMissingProgram) {
    auto missing = RunCommand({"orvel-no-such-program"});
    EXPECT_EQ(missing.exitCode, -1);
}

TEST(TempDir, RemovesItsFolder) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        // A NUL followed by 'x' checks that bytes are written and read back unaltered.
        WriteFileBytes(dir / "a.bin", std::string("\0x", 2));
        EXPECT_EQ(ReadFileBytes(dir / "a.bin"), std::string("\0x", 2));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace orvel::test
