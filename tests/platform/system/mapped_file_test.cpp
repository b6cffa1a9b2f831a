#include "platform/system/mapped_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

using orvel::test::TempDir;

// The kilobytes of the process's memory that the mapping starting at `data` takes, from
// /proc/self/smaps; -1 when the mapping is not listed.
long ResidentKilobytes(const void* data) {
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(data));
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind(start, 0) == 0) {
            inside = true;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long kilobytes = -1;
            fields >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

// The bytes read through the mapping are the file's, before and after the pages are
// dropped and after the mapping moves; dropping takes them out of the process's memory.
TEST(MappedFile, ReadsTheFileAndDropsItsPages) {
    TempDir dir;
    std::vector<std::uint8_t> content(3 << 20);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    std::ofstream(dir / "data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));

    std::optional<MappedFile> file = MappedFile::Open(dir / "data.bin");
    ASSERT_TRUE(file);
    const auto same = [&](std::span<const std::uint8_t> bytes) {
        return std::equal(bytes.begin(), bytes.end(), content.begin(), content.end());
    };
    EXPECT_TRUE(same(file->bytes()));
    const std::uint8_t* data = file->bytes().data();
    EXPECT_GE(ResidentKilobytes(data), 3 << 10);  // read in whole when mapped

    file->DropResident();
    EXPECT_LT(ResidentKilobytes(data), 64);
    EXPECT_TRUE(same(file->bytes()));

    MappedFile moved = std::move(*file);
    file.reset();  // the moved-from object unmaps nothing
    EXPECT_EQ(moved.bytes().data(), data);
    EXPECT_TRUE(same(moved.bytes()));
}

TEST(MappedFile, OpensNoMissingEmptyOrNonRegularFile) {
    TempDir dir;
    std::ofstream(dir / "empty.bin").close();
    EXPECT_FALSE(MappedFile::Open(dir / "missing.bin"));
    EXPECT_FALSE(MappedFile::Open(dir / "empty.bin"));
    EXPECT_FALSE(MappedFile::Open(dir.path()));
}

}  // namespace
}  // namespace orvel::system
