// The compound-file storage, read back with python3-olefile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storage/byte_buffer.h"
#include "platform/storage/compound_file.h"
#include "platform/storage/hyperlink.h"
#include "platform/storage/property_set.h"
#include "platform/storage/text_encoding.h"
#include "tests/support/test_support.h"

namespace orvel::storage {
namespace {

using orvel::test::RunCommand;
using orvel::test::TempDir;

const char* kPython = "/usr/bin/python3";

// Writes each byte as two lower-case hex digits, high nibble first, so {0x3A, 0x05} gives "3a05".
// Byte streams are compared as these strings so that a mismatch prints readably.
std::string Hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// std::getline drops a trailing empty field: "a\tb\t" yields only {"a","b"} from the loop, and the
// check below adds the empty third field. "a\t\tb" already gives {"a","","b"}, and an empty line
// gives no fields at all.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    // Without this, a stream of zero bytes, whose hex field is empty and ends the line, would have
    // too few fields and be skipped by DumpOle.
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

// What the olefile dump says about a file.
struct OleDump {
    // ok is true only when the script exits with 0. output keeps the whole text so that failed
    // assertions can print it.
    bool ok = false;
    std::string output;
    // Printed without braces, as CompoundFileTest compares it.
    std::string rootClsid;
    // Keys are the names as the script prints them, with a control character spelled out as text,
    // such as "\\x01CompObj" (a real backslash).
    std::map<std::string, std::string> streamHex;              // name -> hex
    std::map<std::string, int> codePage;                       // stream -> code page
    // The value is the text the script prints, so numbers are compared as strings.
    std::map<std::pair<std::string, int>, std::string> props;  // (stream, id) -> value
    // The type is the integer variant type; the size stays text.
    std::map<std::pair<std::string, int>, std::pair<int, std::string>> raw;  // -> (vt, size)
    std::map<std::string, std::pair<int, int>> sectionSize;  // stream -> (declared, real)
    std::map<std::string, std::string> meta;
};

// Runs the dump script and sorts each tab-separated line by its first field. Lines with an unknown
// tag or too few fields are ignored, and a later line with the same key overwrites an earlier one.
// std::stoi throws on a non-numeric field, which ends the test with an exception rather than a
// failed expectation.
OleDump DumpOle(const std::filesystem::path& file) {
    OleDump dump;
    const auto result = RunCommand(
        {kPython, ORVEL_SOURCE_DIR "/tests/platform/storage/ole_dump.py", file.string()});
    dump.output = result.output;
    // The output is parsed even when the script fails, so partial results and the text stay
    // available for messages.
    dump.ok = result.exitCode == 0;
    std::stringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = SplitTabs(line);
        if (f.size() >= 2 && f[0] == "root") {
            dump.rootClsid = f[1];
        } else if (f.size() >= 4 && f[0] == "stream") {
            // The third field is not kept; only the name and the hex go into the map.
            dump.streamHex[f[1]] = f[3];
        } else if (f.size() >= 3 && f[0] == "codepage") {
            dump.codePage[f[1]] = std::stoi(f[2]);
        } else if (f.size() >= 4 && f[0] == "prop") {
            dump.props[{f[1], std::stoi(f[2])}] = f[3];
        } else if (f.size() >= 5 && f[0] == "raw") {
            dump.raw[{f[1], std::stoi(f[2])}] = {std::stoi(f[3]), f[4]};
        } else if (f.size() >= 4 && f[0] == "sectionsize") {
            dump.sectionSize[f[1]] = {std::stoi(f[2]), std::stoi(f[3])};
        } else if (f.size() >= 3 && f[0] == "meta") {
            dump.meta[f[1]] = f[2];
        }
    }
    return dump;
}

// Byte i is seed + 7i + i/256, truncated to 8 bits. With seed 3 this gives 03, 0a, 11, and at i =
// 256 it gives (3 + 1792 + 1) mod 256 = 04. Since 7 * 256 is a multiple of 256, the i >> 8 term
// keeps each 256-byte block from repeating the one before. That way a sector or mini sector stored
// in the wrong place cannot go unnoticed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return v;
}

// Counts the entries directly in the folder, files and subfolders alike, without recursing. The
// tests use it to see that nothing but the target is left beside it.
size_t FilesIn(const std::filesystem::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

// --- ByteBuffer ---------------------------------------------------------------------------

TEST(ByteBufferTest, WritesLittleEndianAndPatchesInPlace) {
    ByteBuffer b;
    // Little-endian, so 0x1234 is stored as "3412" and -2 as "feffffff". The four writes total 2 +
    // 4 + 4 + 8 = 18 bytes.
    b.WriteU16(0x1234);
    b.WriteU32(0xA1B2C3D4);
    b.WriteI32(-2);
    b.WriteU64(0x0102030405060708ULL);
    EXPECT_EQ(Hex(b.View()), "3412d4c3b2a1feffffff0807060504030201");
    // Overwrites the bytes of 0xA1B2C3D4 at offset 2. As the next check shows, the write position
    // stays at the end, 18.
    b.PatchU32(2, 0x11223344);
    EXPECT_EQ(b.Position(), 18u);
    EXPECT_EQ(b.ReadU32(2), 0x11223344u);
    // Seeking back and writing overwrites without growing.
    b.Seek(0);
    b.WriteU16(0xBEEF);
    // Overwriting two bytes at offset 0 leaves the size at 18.
    EXPECT_EQ(b.Size(), 18u);
    EXPECT_EQ(b.ReadU16(0), 0xBEEF);
}

TEST(ByteBufferTest, SeekPastEndFillsTheGapWithZeros) {
    ByteBuffer b;
    b.WriteU8(0xFF);
    // The buffer holds one byte, so seeking to 5 and writing leaves offsets 1 to 4 zero: 6 bytes
    // in all.
    b.Seek(5);
    b.WriteU8(0xEE);
    EXPECT_EQ(Hex(b.View()), "ff00000000ee");
}

// --- Compound file ------------------------------------------------------------------------

TEST(CompoundFileTest, StreamsOpenAtOnceWithSeekPatchAndDestroyReadBack) {
    TempDir dir;
    const auto path = dir / "out.doc";
    std::string error;
    auto file = CompoundFile::Create(path, &error);
    ASSERT_TRUE(file) << error;

    // The literal is split because "\x01CompObj" would let the hex escape swallow the following C,
    // and the escape would no longer be 0x01.
    Stream* compObj = file->CreateStream(
        "\x01"
        "CompObj");
    Stream* table = file->CreateStream("1Table");
    Stream* word = file->CreateStream("WordDocument");
    Stream* data = file->CreateStream("Data");
    ASSERT_TRUE(compObj && table && word && data);

    // Interleaved writes to several streams, one of them large (regular sectors), the
    // others small (mini stream).
    word->WriteZeros(1024);  // placeholder header
    // 300000 bytes in 4096-byte chunks is 73 full chunks and a last one of 992, so 74 positions go
    // into 1Table. The first is 1024 + 4096 = 5120. At 296 bytes, 1Table stays in the mini stream
    // while WordDocument goes to regular sectors.
    const auto big = Pattern(300000, 3);
    for (size_t i = 0; i < big.size(); i += 4096) {
        word->WriteBytes(big.data() + i, std::min<size_t>(4096, big.size() - i));
        table->WriteU32(static_cast<uint32_t>(word->Position()));
    }
    compObj->WriteBytes(Pattern(106, 9));
    // Seek back and patch the header, then continue at the end.
    word->Seek(0);
    // Stored as "eca5", checked after the read back.
    word->WriteU16(0xA5EC);
    // Writing resumes after the 1024 + 300000 bytes rather than after the patched header, giving
    // 301028 bytes.
    word->SeekEnd();
    word->WriteU32(0xCAFEBABE);
    // Replaces the first recorded position, 5120, in place; it reads back as "efbeadde".
    table->PatchU32(0, 0xDEADBEEF);
    EXPECT_EQ(word->Size(), 1024 + big.size() + 4);

    // "Data" stays empty and is removed.
    EXPECT_TRUE(data->Empty());
    // The second call returns false because the name no longer exists. The data pointer is not
    // used after this.
    EXPECT_TRUE(file->DestroyStream("Data"));
    EXPECT_FALSE(file->DestroyStream("Data"));
    EXPECT_EQ(file->FindStream("Data"), nullptr);

    // The expected bytes, kept before Commit empties the file object.
    const std::string expectWord = Hex(word->View());
    const std::string expectTable = Hex(table->View());
    const std::string expectCompObj = Hex(compObj->View());
    // The parsed Guid is dereferenced, so the literal must parse.
    file->SetClassId(*Guid::Parse("{00020906-0000-0000-C000-000000000046}"));
    ASSERT_TRUE(file->Commit(&error)) << error;
    // The object is released before the dump reads the file.
    file.reset();

    const OleDump dump = DumpOle(path);
    ASSERT_TRUE(dump.ok) << dump.output;
    EXPECT_EQ(dump.streamHex.size(), 3u);
    EXPECT_EQ(dump.streamHex.count("Data"), 0u);
    EXPECT_EQ(dump.streamHex.at("WordDocument"), expectWord);
    EXPECT_EQ(dump.streamHex.at("WordDocument").substr(0, 4), "eca5");
    EXPECT_EQ(dump.streamHex.at("1Table"), expectTable);
    EXPECT_EQ(dump.streamHex.at("1Table").substr(0, 8), "efbeadde");
    // The dump spells the control character as text, hence the escaped backslash.
    EXPECT_EQ(dump.streamHex.at("\\x01CompObj"), expectCompObj);
    EXPECT_EQ(dump.rootClsid, "00020906-0000-0000-C000-000000000046");
    // Only the target remains in the folder: the temporary file was renamed.
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(CompoundFileTest, StreamSizesAroundTheSectorBoundariesReadBack) {
    // Streams below 4096 bytes live in the mini stream, the others in regular sectors.
    TempDir dir;
    const auto path = dir / "sizes.doc";
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    // The sizes sit on either side of 64, 512 and 4096 bytes; the last is 7 * 512 * 128 + 3 =
    // 458755 bytes. Each seed is the size truncated to 8 bits, so neighbouring streams differ.
    const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 7 * 512 * 128 + 3};
    std::map<std::string, std::string> expect;
    for (size_t size : sizes) {
        const std::string name = "s" + std::to_string(size);
        Stream* s = file->CreateStream(name);
        ASSERT_NE(s, nullptr);
        s->WriteBytes(Pattern(size, static_cast<uint8_t>(size)));
        expect[name] = Hex(s->View());
    }
    ASSERT_TRUE(file->Commit());
    const OleDump d = DumpOle(path);
    // Only the first 2000 characters are printed, since the output holds the hex of every stream.
    ASSERT_TRUE(d.ok) << d.output.substr(0, 2000);
    for (const auto& [name, hex] : expect) {
        ASSERT_EQ(d.streamHex.count(name), 1u) << name;
        EXPECT_EQ(d.streamHex.at(name), hex) << name;
    }
}

// A stream whose bytes come from a source at Commit (a large stream kept on disk) reads back
// like one held in memory, in its place among the others; a source that fails fails the
// Commit and the file that stood at the target stays.
TEST(CompoundFileTest, StreamsFromASourceReadBackAndAFailingSourceKeepsTheTarget) {
    TempDir dir;
    const auto path = dir / "source.doc";
    // Pieces below, at and above the 1 MB that libgsf is handed at a time.
    const std::vector<uint8_t> big = Pattern(2 * (1 << 20) + 4097, 9);
    const std::vector<size_t> pieces = {1, 4095, (1 << 20) + 1, big.size() - (1 << 20) - 4097};
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    // The streams before and after check that the sourced stream takes its place without shifting
    // its neighbours. "after", at 5000 bytes, is above the 4096-byte mini stream limit.
    file->CreateStream("before")->WriteBytes(Pattern(100, 1));
    Stream* sourced = file->CreateStream("WordDocument");
    ASSERT_NE(sourced, nullptr);
    sourced->WriteBytes(Pattern(10, 2));  // ignored: the source gives the bytes
    // The source receives a write function and returns false to fail the Commit. Here it stops at
    // the first piece that write refuses.
    sourced->SetSource([&](const auto& write) {
        size_t at = 0;
        for (size_t n : pieces) {
            if (!write(std::span(big.data() + at, n)))
                return false;
            at += n;
        }
        return true;
    });
    file->CreateStream("after")->WriteBytes(Pattern(5000, 3));
    ASSERT_TRUE(file->Commit());
    const OleDump d = DumpOle(path);
    ASSERT_TRUE(d.ok) << d.output.substr(0, 2000);
    EXPECT_EQ(d.streamHex.at("WordDocument"), Hex(big));
    EXPECT_EQ(d.streamHex.at("before"), Hex(Pattern(100, 1)));
    EXPECT_EQ(d.streamHex.at("after"), Hex(Pattern(5000, 3)));

    // A second file is made for the same path, which now holds the good result of the first
    // Commit.
    auto again = CompoundFile::Create(path);
    ASSERT_TRUE(again);
    again->CreateStream("WordDocument")->SetSource([&](const auto& write) {
        // The source hands over only the first 4096 bytes before it fails.
        write(std::span(big.data(), 4096));
        return false;  // e.g. its scratch file could not be read back
    });
    std::string error;
    EXPECT_FALSE(again->Commit(&error));
    // The error message names the stream whose source failed.
    EXPECT_NE(error.find("WordDocument"), std::string::npos) << error;
    // The earlier file is still whole, with the full stream.
    EXPECT_EQ(DumpOle(path).streamHex.at("WordDocument"), Hex(big));
    // No temporary file is left after the failed Commit.
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(CompoundFileTest, RejectsBadStreamNames) {
    TempDir dir;
    auto file = CompoundFile::Create(dir / "x.xls");
    ASSERT_TRUE(file);
    // Empty names and names with a slash are refused.
    EXPECT_EQ(file->CreateStream(""), nullptr);
    EXPECT_EQ(file->CreateStream("a/b"), nullptr);
    // A directory entry of the compound file holds at most 32 UTF-16 units including the
    // terminator, so 31 characters is the longest name accepted.
    EXPECT_EQ(file->CreateStream(std::string(32, 'n')), nullptr);
    EXPECT_NE(file->CreateStream(std::string(31, 'n')), nullptr);
    // A name starting with 0x05 is refused by CreateStream. Such streams come from
    // CreatePropertySet.
    EXPECT_EQ(file->CreateStream("\x05SummaryInformation"), nullptr);
    // This format id is refused by CreatePropertySet as well.
    EXPECT_EQ(file->CreatePropertySet(*Guid::Parse("{00000000-0000-0000-0000-000000000001}")),
              nullptr);
}

TEST(CompoundFileTest, PropertySetsReadBackWithCodePageFiletimeAndNullStrings) {
    TempDir dir;
    const auto path = dir / "props.xls";
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    file->CreateStream("Workbook")->WriteU32(1);
    PropertySet* si = file->CreatePropertySet(kFmtIdSummaryInformation);
    PropertySet* dsi = file->CreatePropertySet(kFmtIdDocSummaryInformation);
    ASSERT_TRUE(si && dsi);

    const FileTime created = FileTimeFromUnixSeconds(1281630420);  // 2010-08-12 16:27 UTC
    EXPECT_TRUE(si->SetString(summary::kTitle, "Zürich – €5"));
    // A null string is stored with size 0, unlike the empty string set for kComments, which has
    // size 1.
    EXPECT_TRUE(si->SetString(summary::kSubject, std::nullopt));  // never set: null string
    EXPECT_TRUE(si->SetString(summary::kAuthor, "first"));
    // Setting the same id again replaces the value; the dump shows only "Ann".
    EXPECT_TRUE(si->SetString(summary::kAuthor, "Ann"));  // replaced in place
    EXPECT_TRUE(si->SetString(summary::kComments, ""));
    EXPECT_TRUE(si->SetString(summary::kKeywords, "漢字"));  // not in code page 1252
    EXPECT_TRUE(si->SetString(summary::kAppName, "Orvel PDF Creator Pro 1.0"));
    // An edit time of 0 reads back as "0".
    EXPECT_TRUE(si->SetFileTime(summary::kEditTime, 0));
    EXPECT_TRUE(si->SetFileTime(summary::kCreated, created));
    EXPECT_TRUE(si->SetInt(summary::kPageCount, 3));
    // Stored as a signed 4-byte integer, which olefile prints unsigned as 4294967295.
    EXPECT_TRUE(si->SetInt(summary::kSecurity, -1));
    // Id 1 is refused. The code page is still written under it, as a 2-byte integer (type 2 in the
    // dump).
    EXPECT_FALSE(si->SetInt(1, 5));  // the code page is not a property of its own
    EXPECT_TRUE(dsi->SetString(docsummary::kCompany, ""));
    EXPECT_TRUE(dsi->SetInt(docsummary::kLineCount, 0));
    ASSERT_TRUE(file->Commit());

    const OleDump d = DumpOle(path);
    ASSERT_TRUE(d.ok) << d.output;
    const std::string si_ = "\\x05SummaryInformation";
    const std::string dsi_ = "\\x05DocumentSummaryInformation";
    // Both sets use code page 1252 when none is given.
    EXPECT_EQ(d.codePage.at(si_), 1252);
    EXPECT_EQ(d.codePage.at(dsi_), 1252);
    EXPECT_EQ(d.props.at({si_, 2}), "Zürich – €5");
    EXPECT_EQ(d.props.at({si_, 4}), "Ann");
    EXPECT_EQ(d.props.at({si_, 5}), "??");
    EXPECT_EQ(d.props.at({si_, 10}), "0");
    // A FILETIME counts 100-nanosecond ticks, so dividing by 10,000,000 gives the whole seconds
    // the dump prints.
    EXPECT_EQ(d.props.at({si_, 12}), std::to_string(created / 10000000));  // olefile: seconds
    // 0x40 is VT_FILETIME, 0x1E is VT_LPSTR and 3 is VT_I4.
    EXPECT_EQ(d.raw.at({si_, 12}).first, 0x40);
    EXPECT_EQ(d.props.at({si_, 14}), "3");
    EXPECT_EQ(d.props.at({si_, 19}), "4294967295");  // olefile reads VT_I4 unsigned
    // A null string has size 0; an empty string holds its terminator.
    EXPECT_EQ(d.raw.at({si_, 3}), std::make_pair(0x1E, std::string("0")));
    EXPECT_EQ(d.raw.at({si_, 6}), std::make_pair(0x1E, std::string("1")));
    EXPECT_EQ(d.raw.at({si_, 12}).first, 0x40);
    EXPECT_EQ(d.raw.at({si_, 14}).first, 3);
    EXPECT_EQ(d.raw.at({si_, 1}).first, 2);
    EXPECT_EQ(d.raw.at({dsi_, 15}), std::make_pair(0x1E, std::string("1")));
    // The section's size word is its real size.
    EXPECT_EQ(d.sectionSize.at(si_).first, d.sectionSize.at(si_).second);
    EXPECT_EQ(d.sectionSize.at(dsi_).first, d.sectionSize.at(dsi_).second);
    // olefile's own summary reading.
    EXPECT_EQ(d.meta.at("author"), "Ann");
    EXPECT_EQ(d.meta.at("creating_application"), "Orvel PDF Creator Pro 1.0");
}

TEST(CompoundFileTest, Utf16CodePageStoresWideStrings) {
    TempDir dir;
    const auto path = dir / "wide.doc";
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    // Passing kCodePageUtf16 makes the set record code page 1200 and store strings in UTF-16.
    file->CreatePropertySet(kFmtIdSummaryInformation, kCodePageUtf16)
        ->SetString(summary::kTitle, "漢字 text");
    ASSERT_TRUE(file->Commit());
    const OleDump d = DumpOle(path);
    ASSERT_TRUE(d.ok) << d.output;
    const std::string si = "\\x05SummaryInformation";
    EXPECT_EQ(d.codePage.at(si), 1200);
    EXPECT_EQ(d.raw.at({si, 2}).second, "16");  // 7 units and the terminator
    EXPECT_EQ(d.props.at({si, 2}), "漢字 text");
}

TEST(CompoundFileTest, CreateFailsWhereNoFileCanBeMade) {
    TempDir dir;
    std::string error;
    // The parent folder does not exist, and on the next attempt the target is the folder itself.
    // Both fail with an error text.
    EXPECT_EQ(CompoundFile::Create(dir / "missing" / "out.doc", &error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(CompoundFile::Create(dir.path(), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(CompoundFileTest, UncommittedFileLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const auto path = dir / "good.doc";
    // This content must survive because the file below is never committed.
    orvel::test::WriteFileBytes(path, "good old file");
    {
        auto file = CompoundFile::Create(path);
        ASSERT_TRUE(file);
        file->CreateStream("WordDocument")->WriteU32(7);
        EXPECT_EQ(FilesIn(dir.path()), 2u);  // the target and the temporary file
    }
    // Leaving the scope without Commit keeps the old content and removes the temporary file.
    EXPECT_EQ(orvel::test::ReadFileBytes(path), "good old file");
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(CompoundFileTest, FailedCommitKeepsWhatStoodAtTheTarget) {
    TempDir dir;
    const auto path = dir / "target.doc";
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    file->CreateStream("WordDocument")->WriteU32(7);
    // Something else takes the target's place before the file is written: a non-empty
    // folder cannot be replaced, so the commit must fail and leave it alone.
    std::filesystem::create_directory(path);
    // Once the folder holds a file it cannot be replaced by a rename.
    orvel::test::WriteFileBytes(path / "keep.txt", "keep");
    std::string error;
    EXPECT_FALSE(file->Commit(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(orvel::test::ReadFileBytes(path / "keep.txt"), "keep");
    // Releasing the object after the failed Commit removes the temporary file, so only the folder
    // remains.
    file.reset();
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(CompoundFileTest, CommitReplacesAnExistingFileAndOnlyOnce) {
    TempDir dir;
    const auto path = dir / "again.xls";
    orvel::test::WriteFileBytes(path, "old");
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    file->CreateStream("Workbook")->WriteU32(0x12345678);
    ASSERT_TRUE(file->Commit());
    // A second Commit fails because the first one has already used up the object.
    EXPECT_FALSE(file->Commit());
    const OleDump d = DumpOle(path);
    ASSERT_TRUE(d.ok) << d.output;
    // The value 0x12345678 reads back little-endian.
    EXPECT_EQ(d.streamHex.at("Workbook"), "78563412");
}

TEST(CompoundFileTest, LongFileNamesStillGetATemporaryFile) {
    TempDir dir;
    // 250 characters plus ".doc" is 254 bytes, one short of the usual 255-byte limit on Linux file
    // names. The temporary file beside it still has to be created, and no extra file may remain.
    const auto path = dir / (std::string(250, 'n') + ".doc");  // 254 bytes, near the limit
    std::string error;
    auto file = CompoundFile::Create(path, &error);
    ASSERT_TRUE(file) << error;
    file->CreateStream("WordDocument")->WriteU32(1);
    ASSERT_TRUE(file->Commit(&error)) << error;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(CompoundFileTest, ReplacedFileKeepsItsPermissionsAndNewFilesAreNotPrivate) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto kept = dir / "kept.doc";
    orvel::test::WriteFileBytes(kept, "old");
    // 0640 on the old file, which must carry over to the replacement.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto file = CompoundFile::Create(kept);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Commit());
    // Masking with perms::all leaves out the set-id and sticky bits.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new file gets the usual permissions, not the temporary file's owner-only ones.
    const auto fresh = dir / "fresh.doc";
    // The umask is restored before the assertion, so an early return from a failed ASSERT cannot
    // leave the process with a changed umask.
    const mode_t saved = ::umask(022);
    file = CompoundFile::Create(fresh);
    const bool committed = file && file->Commit();
    ::umask(saved);
    ASSERT_TRUE(committed);
    // Under umask 022 a newly made file is readable by others.
    EXPECT_NE(fs::status(fresh).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST(CompoundFileTest, EmptyStreamsAndNoStreamsAreValidFiles) {
    TempDir dir;
    const auto path = dir / "empty.doc";
    auto file = CompoundFile::Create(path);
    ASSERT_TRUE(file);
    // Created but never written, so the dump prints an empty hex field at the end of the line.
    file->CreateStream("Empty");
    ASSERT_TRUE(file->Commit());
    const OleDump d = DumpOle(path);
    ASSERT_TRUE(d.ok) << d.output;
    EXPECT_EQ(d.streamHex.at("Empty"), "");
}

// --- Text encodings -----------------------------------------------------------------------

TEST(TextEncodingTest, CodePagesAndUtf16) {
    EXPECT_EQ(Utf8ToCodePage("a€ü", 1252), "a\x80\xfc");
    EXPECT_EQ(Utf8ToCodePage("Жж", 1251), "\xc6\xe6");
    // A character missing from the code page becomes '?'.
    EXPECT_EQ(Utf8ToCodePage("a漢b", 1252), "a?b");
    // A character beyond the Basic Multilingual Plane becomes a surrogate pair.
    EXPECT_EQ(Utf8ToUtf16("a𝄞"), std::u16string(u"a\xD834\xDD1E"));
    // Invalid UTF-8 fails here, while the lenient form below turns the stray byte 0xE9 into
    // U+00E9.
    EXPECT_EQ(Utf8ToUtf16("\xff"), std::nullopt);
    EXPECT_EQ(Utf8ToUtf16Lenient("A\xe9"), std::u16string(u"A\u00e9"));
    EXPECT_EQ(Utf16ToUtf8(u"x\xD834\xDD1E"), "x𝄞");
}

TEST(TextEncodingTest, CodePageEncoderGivesOneByteOrNothing) {
    struct Case {
        uint16_t code_page;
        char16_t c;
        unsigned char byte;
    };
    const Case cases[] = {
        {1251, u'\u0410', 0xC0},  // first and last letters of the contiguous Cyrillic block
        {1251, u'\u044F', 0xFF},
        {1251, u'\u0401', 0xA8},  // letters outside it
        {1251, u'\u0491', 0xB4},
        {1251, u'\u20AC', 0x88},  // punctuation of the upper half
        {1251, u'\u2116', 0xB9},
        {1251, u'\u2019', 0x92},
        {1251, u'\u00A0', 0xA0},
        {1251, u'\u00E9', 0},     // Latin letters the code page lacks
        {1251, u'\u0098', 0},     // the one byte the code page leaves unassigned
        {1251, u'\u6F22', 0},
        {1251, u'\xD834', 0},     // a lone surrogate
        {1252, u'\u00E9', 0xE9},
        {1252, u'\u20AC', 0x80},
        {1252, u'\u0416', 0},
    };
    CodePageEncoder cp1251(1251);
    CodePageEncoder cp1252(1252);
    for (const Case& c : cases) {
        CodePageEncoder& encoder = c.code_page == 1251 ? cp1251 : cp1252;
        // Byte returns 0 for any character the code page cannot hold.
        EXPECT_EQ(encoder.Byte(c.c), c.byte) << c.code_page << " U+" << std::hex << int(c.c);
    }
    // Every byte of the upper half that one character gives comes from no other character.
    int mapped = 0;
    std::set<unsigned char> seen;
    // The counter is char32_t because a char16_t counter could never pass 0xFFFF, and the loop
    // would not end.
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (const unsigned char b = cp1251.Byte(static_cast<char16_t>(c)); b != 0) {
            EXPECT_GE(b, 0x80) << std::hex << int(c);
            EXPECT_TRUE(seen.insert(b).second) << std::hex << int(c);
            ++mapped;
        }
    }
    // 127 is the 128 bytes of the upper half minus the one left unassigned.
    EXPECT_EQ(mapped, 127);
    CodePageEncoder unknown(9);  // no such code page: nothing is encoded
    EXPECT_EQ(unknown.Byte(u'A'), 0);
}

// --- Hyperlink object ---------------------------------------------------------------------

TEST(HyperlinkTest, UrlTargetGivesClassIdAndHyperlinkObject) {
    const auto bytes = MakeHyperlinkObject("http://a.b/");
    ByteBuffer expect;
    kClsidStdHyperlink.WriteTo(expect);
    expect.WriteU32(2);     // stream version
    expect.WriteU32(0x17);  // moniker, absolute, site gave display name, display name
    expect.WriteU32(12);    // display name: 11 characters and the terminator
    expect.WriteUtf16(u"http://a.b/");
    expect.WriteU16(0);
    kClsidUrlMoniker.WriteTo(expect);
    // 24 bytes: 12 UTF-16 units of 2 bytes each.
    expect.WriteU32(24);  // URL bytes with the terminator
    expect.WriteUtf16(u"http://a.b/");
    expect.WriteU16(0);
    EXPECT_EQ(Hex(bytes), Hex(expect.View()));
    // The object starts with the 16 bytes that kClsidStdHyperlink writes.
    EXPECT_EQ(Hex(std::span(bytes).first(16)), "d0c9ea79f9bace118c8200aa004ba90b");
}

TEST(HyperlinkTest, RelativePathGivesFileMoniker) {
    const auto bytes = MakeHyperlinkObject("../doc.pdf");
    ASSERT_GT(bytes.size(), 60u);
    ByteBuffer b;
    b.WriteBytes(bytes);
    // The flags sit after the 16-byte class id and the 4-byte version. 0x15 lacks the 0x02 bit
    // that the URL case marks as absolute.
    EXPECT_EQ(b.ReadU32(20), 0x15u);  // not absolute
    // The moniker starts after the class id (16), version and flags (8), display-name length (4)
    // and the display name. "../doc.pdf" is 10 characters plus the terminator, so 11 units.
    const size_t moniker = 16 + 8 + 4 + 2 * 11;
    EXPECT_EQ(Hex(std::span(bytes).subspan(moniker, 16)), "0303000000000000c000000000000046");
    EXPECT_EQ(b.ReadU16(moniker + 16), 1u);  // one parent step
    EXPECT_EQ(b.ReadU32(moniker + 18), 8u);  // "doc.pdf" and NUL
    // The path starts after the moniker's 16-byte class id, the 2-byte parent count and the 4-byte
    // length.
    EXPECT_EQ(std::string(bytes.begin() + moniker + 22, bytes.begin() + moniker + 29), "doc.pdf");
    // Folders are written the Windows way; non-ASCII paths carry their UTF-16 form too.
    const auto nested = MakeHyperlinkObject("sub/ä.pdf");
    // "sub/ä.pdf" is 9 characters plus the terminator, 10 units. at points just past the moniker's
    // class id.
    const size_t at = 16 + 8 + 4 + 2 * 10 + 16;
    ByteBuffer n;
    n.WriteBytes(nested);
    EXPECT_EQ(n.ReadU32(at + 2), 10u);  // "sub\\xe4.pdf" and NUL
    // The ANSI path starts at at + 6 and keeps one byte per character, so the separator is at
    // index 3 and ä is the single byte 0xE4.
    EXPECT_EQ(nested[at + 6 + 3], '\\');
    EXPECT_EQ(nested[at + 6 + 4], 0xE4);
    // Past the 10-byte ANSI path, the test reads 6 + 2 * 9 at offset 24, 9 being the UTF-16 units
    // of the path, and 3 at offset 32.
    EXPECT_EQ(n.ReadU32(at + 6 + 10 + 24), 6u + 2 * 9);
    EXPECT_EQ(n.ReadU16(at + 6 + 10 + 32), 3u);
    // In the UTF-16 form the separator is a backslash too, the fourth unit.
    EXPECT_EQ(n.ReadU16(at + 6 + 10 + 34 + 6), u'\\');
    // An empty target gives no bytes. A drive letter such as "C:" is not taken as a URI scheme.
    EXPECT_TRUE(MakeHyperlinkObject("").empty());
    EXPECT_TRUE(HasUriScheme("mailto:x@y"));
    EXPECT_FALSE(HasUriScheme("C:\\x"));
}

}  // namespace
}  // namespace orvel::storage
