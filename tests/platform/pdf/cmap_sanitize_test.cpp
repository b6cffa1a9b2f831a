// Damaged CMap programs: each must parse without a crash, keep what can be
// read, and answer lookups without reading outside its tables.
#include "platform/pdf/cmap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// One damaged program, the code looked up after parsing, and the UTF-16 text that lookup must
// return; an empty expected string means the probe stays unmapped.
struct DamagedCase {
    const char* name;
    const char* program;
    CharCode probe;
    std::u16string expected;  // what the probe maps to afterwards
};

// Runs the same check once for each DamagedCase given in the instantiation below.
class DamagedCMap : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCMap, SkipsBadEntriesKeepsGoodOnes) {
    const auto& c = GetParam();
    // Parse must hand back a map even for junk input; the ASSERT ends the case before a null map
    // could be used.
    auto cmap = CMap::Parse(c.program);
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->Unicode(c.probe), c.expected);
    // Whatever was parsed, cutting codes and looking them up stays in bounds.
    const uint8_t bytes[] = {0xFF, 0x00, 0x41, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // Decode cuts the fixed bytes into codes using whatever codespaces survived parsing; every
    // code must be 1 to 4 bytes long, and both lookups must accept it.
    for (const CharCode& code : cmap->Decode(bytes)) {
        EXPECT_GE(code.length, 1);
        EXPECT_LE(code.length, 4);
        (void)cmap->Unicode(code);
        (void)cmap->Cid(code);
    }
}

// Each case name becomes a test name, so names stay unique and use only letters, digits and
// underscores. Worked examples: in reversed_range_skipped the range <50>..<40> is dropped and
// <41>..<42> from 0061 maps 42 to 0062 'b'. In array_shorter_than_range code 01 takes the second
// array entry 'B', while code 05 has no entry and maps to nothing. In huge_range_with_array the
// four-byte code 0 takes the first entry 'A'.
INSTANTIATE_TEST_SUITE_P(
    CMap, DamagedCMap,
    ::testing::Values(
        DamagedCase{"empty", "", {0x41, 1}, u""},
        DamagedCase{"binary_junk", "\x01\x02\xff\xfe<<<<>>>>[[[]]]((((", {0x41, 1}, u""},
        DamagedCase{"unterminated_hex", "1 beginbfchar <41> <0042", {0x41, 1}, u"B"},
        DamagedCase{"missing_end_keyword",
                    "1 beginbfchar <41> <0042>\n1 beginbfchar <43> <0044> endbfchar",
                    {0x43, 1},
                    u"D"},
        DamagedCase{"reversed_range_skipped",
                    "2 beginbfrange <50> <40> <0041> <41> <42> <0061> endbfrange",
                    {0x42, 1},
                    u"b"},
        DamagedCase{"five_byte_source_skipped",
                    "2 beginbfchar <0102030405> <0041> <44> <0045> endbfchar",
                    {0x44, 1},
                    u"E"},
        DamagedCase{"name_destination_skipped",
                    "2 beginbfchar <41> /A <42> <0043> endbfchar",
                    {0x42, 1},
                    u"C"},
        DamagedCase{"number_where_string_expected",
                    "1 beginbfrange <41> <42> 17 endbfrange 1 beginbfchar <43> <0058> endbfchar",
                    {0x43, 1},
                    u"X"},
        DamagedCase{"array_shorter_than_range",
                    "1 beginbfrange <00> <FF> [<0041> <0042>] endbfrange",
                    {0x01, 1},
                    u"B"},
        DamagedCase{"array_past_shorter_than_range",
                    "1 beginbfrange <00> <FF> [<0041> <0042>] endbfrange",
                    {0x05, 1},
                    u""},
        DamagedCase{"unclosed_array",
                    "1 beginbfrange <00> <01> [<0041> <0042> endbfrange",
                    {0x00, 1},
                    u"A"},
        DamagedCase{"huge_range_with_array",
                    "1 beginbfrange <00000000> <FFFFFFFF> [<0041>] endbfrange",
                    {0, 4},
                    u"A"},
        DamagedCase{"range_past_last_code_point",
                    "1 beginbfrange <0000> <FFFF> <DBFFDFFF> endbfrange",
                    {0x0001, 2},
                    u""},
        DamagedCase{"odd_destination_byte", "1 beginbfchar <41> <41> endbfchar", {0x41, 1}, u"A"},
        DamagedCase{"empty_destination", "1 beginbfchar <41> <> endbfchar", {0x41, 1}, u""},
        DamagedCase{"negative_cid", "1 begincidchar <41> -5 endcidchar", {0x41, 1}, u""},
        DamagedCase{"unbalanced_dict", "/CIDSystemInfo >> >> << def", {0x41, 1}, u""},
        DamagedCase{"usecmap_without_resolver",
                    "/Other usecmap 1 beginbfchar <41> <0061> endbfchar",
                    {0x41, 1},
                    u"a"},
        DamagedCase{"escaped_string_at_end", "/Registry (abc\\", {0x41, 1}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedCMap, CodespaceWithMismatchedLengthsIsSkipped) {
    // The first range pairs a one-byte low end with a two-byte high end and is skipped; only
    // <0000>..<FFFF> remains, with two-byte codes.
    auto cmap = CMap::Parse("2 begincodespacerange <00> <FFFF> <0000> <FFFF> endcodespacerange");
    ASSERT_EQ(cmap->codespaces().size(), 1u);
    EXPECT_EQ(cmap->codespaces()[0].length, 2);
}

TEST(DamagedCMap, UseCMapCycleEnds) {
    // A resolver that keeps answering with CMaps that use another CMap.
    int depth = 0;
    // Declared before it is assigned so the lambda can capture it by reference and pass itself to
    // each nested Parse.
    CMapResolver resolver;
    resolver = [&](std::string_view) -> std::shared_ptr<const CMap> {
        // Every nested parse calls the resolver again; once depth passes kMaxUseCMapDepth it
        // answers nullptr and the chain ends, and the outer map still gets CID 5 for code 01 from
        // its parent.
        if (++depth > CMap::kMaxUseCMapDepth)
            return nullptr;
        return CMap::Parse("/Next usecmap 1 begincidchar <01> 5 endcidchar", resolver);
    };
    auto cmap = CMap::Parse("/Next usecmap", resolver);
    EXPECT_EQ(cmap->Cid({0x01, 1}), 5u);
}

// A million stray ')' in a row (found by fuzzing: each was skipped by a recursive call, and
// some ten thousand overflowed the stack) are skipped and the entries after them read.
TEST(DamagedCMap, LongRunsOfStrayDelimitersAreSkipped) {
    const std::string strays(1'000'000, ')');
    // The bfchar entry sits between the two runs, so it is read only if the parser gets through
    // the first million strays and then survives the second run.
    const std::string program = strays + " 1 beginbfchar <41> <0061> endbfchar " + strays;
    auto cmap = CMap::Parse(program);
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->Unicode({0x41, 1}), u"a");
}

// Only the first usecmap names the parent: a program of thousands of them (found by fuzzing:
// every one merged the parent's tables again) asks the resolver once.
TEST(DamagedCMap, RepeatedUseCMapTakesTheFirstParent) {
    // Counts resolver calls; the program names a parent 5001 times, but the test expects one call.
    int asked = 0;
    const CMapResolver resolver = [&](std::string_view name) -> std::shared_ptr<const CMap> {
        ++asked;
        // First maps 01 to 7; any other name maps 01 to 9 and also brings a CID for 02, so either
        // wrong value shows that a later usecmap was followed.
        return CMap::Parse(name == "First" ? "1 begincidchar <01> 7 endcidchar"
                                           : "1 begincidchar <01> 9 endcidchar <02> 2 endcidchar");
    };
    std::string program = "/First usecmap ";
    for (int i = 0; i < 5000; ++i)
        program += "/Second usecmap ";
    program += "1 begincidchar <03> 3 endcidchar";
    auto cmap = CMap::Parse(program, resolver);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cmap->Cid({0x01, 1}), 7u);
    // Only the program loaded for the Second name maps 02, so 02 must stay unmapped.
    EXPECT_FALSE(cmap->Cid({0x02, 1}));
    // Entries written after all the usecmap lines are still read.
    EXPECT_EQ(cmap->Cid({0x03, 1}), 3u);
}

TEST(DamagedCMap, LibraryFolderWithUseCMapCycle) {
    test::TempDir dir;
    // Loop-A and Loop-B name each other, so resolving either one through the library leads back to
    // the map that is still being loaded.
    test::WriteFileBytes(dir / "Loop-A", "/Loop-B usecmap 1 begincidchar <01> 1 endcidchar");
    test::WriteFileBytes(dir / "Loop-B", "/Loop-A usecmap 1 begincidchar <02> 2 endcidchar");
    std::filesystem::create_directory(dir / "Collection");
    test::WriteFileBytes(dir / "Collection" / "Nested-H",
                         "1 begincodespacerange <00> <FF> endcodespacerange "
                         "/Loop-A usecmap 1 begincidchar <03> 3 endcidchar");
    // The library searches the given folder and, as the Nested-H lookup below shows, its
    // sub-folders.
    CMapLibrary library({dir.path()});
    auto a = library.Find("Loop-A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Cid({0x01, 1}), 1u);
    EXPECT_EQ(a->Cid({0x02, 1}), 2u);        // B was read; its way back to A found nothing
    auto nested = library.Find("Nested-H");  // in a collection sub-folder
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->Cid({0x03, 1}), 3u);
    // 01 comes through Loop-A, which Nested-H names as its parent.
    EXPECT_EQ(nested->Cid({0x01, 1}), 1u);
    // A name with no file behind it gives a null result, not an error.
    EXPECT_FALSE(library.Find("Missing"));
}

TEST(DamagedCMap, RandomMutationsOfAValidProgram) {
    const std::string valid = R"(
/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar <0003> <0020> <0010> <00660069> endbfchar
2 beginbfrange <0020> <0025> <0041> <0030> <0032> [<0078> <00660066> <D83DDE00>] endbfrange
1 begincidrange <0000> <00FF> 1 endcidrange
endcmap CMapName currentdict /CMap defineresource pop end end
)";
    // A fixed seed makes every run apply the same 2000 rounds of edits.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string program = valid;
        // One to eight edits per round; each edit overwrites a byte, cuts 1 to 16 bytes, or
        // inserts one delimiter, hex digit or comment sign.
        int edits = 1 + static_cast<int>(random() % 8);
        // The emptiness check keeps random() % program.size() from dividing by zero once the cuts
        // have removed everything.
        for (int e = 0; e < edits && !program.empty(); ++e) {
            std::size_t at = random() % program.size();
            switch (random() % 3) {
                case 0:
                    program[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    program.erase(at, 1 + random() % 16);
                    break;
                default:
                    program.insert(at, 1, "<>[]()/%0F"[random() % 10]);
                    break;
            }
        }
        auto cmap = CMap::Parse(program);
        // Two-byte codes 0 to 3F reach the bfchar, bfrange and cidrange entries of the valid
        // program, whichever of them survived the edits.
        for (uint32_t code = 0; code < 0x40; ++code) {
            (void)cmap->Unicode({code, 2});
            (void)cmap->Cid({code, 2});
        }
    }
}

}  // namespace
}  // namespace orvel::pdf
