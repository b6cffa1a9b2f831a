#include "platform/system/spill_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

using orvel::test::TempDir;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return v;
}

std::vector<uint8_t> ReadBack(SpillFile& spill, size_t* pieces = nullptr) {
    std::vector<uint8_t> all;
    size_t n = 0;
    EXPECT_TRUE(spill.ReadAll([&](std::span<const uint8_t> piece) {
        EXPECT_LE(piece.size(), SpillFile::kBufferSize);
        all.insert(all.end(), piece.begin(), piece.end());
        ++n;
        return true;
    }));
    if (pieces)
        *pieces = n;
    return all;
}

// Bytes appended in pieces of any size, across the buffer's edge, come back in order;
// patches land where they are aimed, in bytes still buffered and in bytes on disk.
TEST(SpillFile, AppendsPatchesAndReadsBackAcrossTheBuffer) {
    constexpr size_t kBuf = SpillFile::kBufferSize;
    struct Case {
        size_t total;
        size_t piece;
    };
    const Case cases[] = {{0, 1},       {1, 1},           {kBuf - 1, 4096},
                          {kBuf, kBuf}, {kBuf + 1, 7777}, {3 * kBuf + 5, kBuf + 3},
                          {2 * kBuf, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " bytes in pieces of " << c.piece);
        TempDir dir;
        SpillFile spill;
        ASSERT_TRUE(spill.Open(dir.path())) << spill.error();
        const std::vector<uint8_t> data = Pattern(c.total, static_cast<uint8_t>(c.piece));
        for (size_t at = 0; at < data.size(); at += c.piece) {
            const size_t n = std::min(c.piece, data.size() - at);
            ASSERT_TRUE(spill.Append(std::span(data.data() + at, n)));
        }
        EXPECT_EQ(spill.Size(), c.total);
        std::vector<uint8_t> expect = data;
        if (c.total >= 4) {
            const uint8_t head[2] = {0xAB, 0xCD};
            const uint8_t tail[2] = {0x12, 0x34};
            ASSERT_TRUE(spill.PatchAt(0, head));
            ASSERT_TRUE(spill.PatchAt(c.total - 2, tail));
            std::copy(std::begin(head), std::end(head), expect.begin());
            std::copy(std::begin(tail), std::end(tail), expect.end() - 2);
        }
        size_t pieces = 0;
        EXPECT_EQ(ReadBack(spill, &pieces), expect);
        EXPECT_EQ(pieces, (c.total + kBuf - 1) / kBuf);
        // Appending goes on after a read.
        const uint8_t more[3] = {1, 2, 3};
        ASSERT_TRUE(spill.Append(more));
        expect.insert(expect.end(), std::begin(more), std::end(more));
        EXPECT_EQ(ReadBack(spill), expect);
    }
}

// The file has no name in its folder and nothing is left behind; a folder that cannot take
// it fails with the reason; a patch beyond the end and a sink that stops are refused.
TEST(SpillFile, LeavesNoNameAndRefusesWhatItCannotDo) {
    TempDir dir;
    {
        SpillFile spill;
        ASSERT_TRUE(spill.Open(dir.path()));
        ASSERT_TRUE(spill.Append(Pattern(SpillFile::kBufferSize + 10, 1)));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

        const uint8_t two[2] = {0, 0};
        EXPECT_FALSE(spill.PatchAt(SpillFile::kBufferSize + 9, two));
        EXPECT_TRUE(spill.failed());
        EXPECT_FALSE(spill.ReadAll([](auto) { return true; }));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    SpillFile stopped;
    ASSERT_TRUE(stopped.Open(dir.path()));
    ASSERT_TRUE(stopped.Append(Pattern(3 * SpillFile::kBufferSize, 2)));
    int calls = 0;
    EXPECT_FALSE(stopped.ReadAll([&](auto) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);

    SpillFile missing;
    EXPECT_FALSE(missing.Open(dir / "no such folder"));
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.IsOpen());
    const uint8_t one[1] = {0};
    EXPECT_FALSE(missing.Append(one));
}

}  // namespace
}  // namespace orvel::system
