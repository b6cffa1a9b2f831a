/*
 * Checks what CMap::Parse builds from well-formed programs. The tests cover the UTF-16 results of
 * bfchar and bfrange entries, header values, later entries overriding part of a range, byte-wise
 * cutting of codes under mixed codespaces, identity maps, and usecmap inheritance through a
 * resolver. The predefined-CMap tests read real files through CMapLibrary and skip themselves when
 * the default folder lacks the Japan1 collection.
 */
#include "platform/pdf/cmap.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvel::pdf {
namespace {

// static_cast keeps only the low eight bits of each value, so only 0 to 255 come through
// unchanged.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// A ToUnicode map in the shape pdfTeX, cairo and LibreOffice write.
constexpr std::string_view kToUnicode = R"(
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
6 beginbfchar
<0003> <0020>
<0010> <00660069>
<0011> <D835DC9C>
<0012> <0054 0068>
<0013> <00660066006C>
<0014> <FB01>
endbfchar
4 beginbfrange
<0020> <0025> <0041>
<0030> <0032> [<0078> <00660066> <D83DDE00>]
<0040> <0042> <D835DC00>
<0050> <0051> <00410100>
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

// One lookup into kToUnicode: the code, with its value and byte length, and the UTF-16 text
// expected back, which is empty when the code is unmapped.
struct UnicodeCase {
    const char* name;
    CharCode code;
    std::u16string expected;
};

class ToUnicodeTable : public ::testing::TestWithParam<UnicodeCase> {};

// Parses kToUnicode afresh for every case, so no case depends on another.
TEST_P(ToUnicodeTable, MapsCode) {
    auto cmap = CMap::Parse(kToUnicode);
    EXPECT_EQ(cmap->Unicode(GetParam().code), GetParam().expected);
}

// range_inside: 0023 is three past 0020, so 0041+3 gives 0044 'D'. range_of_unit_pairs: only the
// last unit steps, 0100+1 gives 0101, so the result is 'A' and U+0101.
// one_byte_code_finds_two_byte_entry shows that a one-byte 20 matches the entry written as <0020>.
INSTANTIATE_TEST_SUITE_P(
    CMap, ToUnicodeTable,
    ::testing::Values(UnicodeCase{"space", {0x0003, 2}, u" "},
                      UnicodeCase{"ligature_fi_two_units", {0x0010, 2}, u"fi"},
                      UnicodeCase{"surrogate_pair", {0x0011, 2}, u"\U0001D49C"},
                      UnicodeCase{"spaces_inside_hex", {0x0012, 2}, u"Th"},
                      UnicodeCase{"three_units", {0x0013, 2}, u"ffl"},
                      UnicodeCase{"presentation_form", {0x0014, 2}, u"\uFB01"},
                      UnicodeCase{"range_start", {0x0020, 2}, u"A"},
                      UnicodeCase{"range_inside", {0x0023, 2}, u"D"},
                      UnicodeCase{"range_end", {0x0025, 2}, u"F"},
                      UnicodeCase{"past_range", {0x0026, 2}, u""},
                      UnicodeCase{"array_first", {0x0030, 2}, u"x"},
                      UnicodeCase{"array_ligature", {0x0031, 2}, u"ff"},
                      UnicodeCase{"array_surrogates", {0x0032, 2}, u"\U0001F600"},
                      UnicodeCase{"range_of_supplementary_chars", {0x0042, 2}, u"\U0001D402"},
                      UnicodeCase{"range_of_unit_pairs", {0x0051, 2}, u"A\u0101"},
                      UnicodeCase{"one_byte_code_finds_two_byte_entry", {0x20, 1}, u"A"},
                      UnicodeCase{"unmapped", {0x0099, 2}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CMap, ReadsHeaderValues) {
    auto cmap = CMap::Parse(kToUnicode);
    EXPECT_EQ(cmap->name(), "Adobe-Identity-UCS");
    EXPECT_EQ(cmap->registry(), "Adobe");
    EXPECT_EQ(cmap->ordering(), "UCS");
    EXPECT_TRUE(cmap->hasUnicode());
    // The program has no cidchar or cidrange entries, so it holds no CIDs.
    EXPECT_FALSE(cmap->hasCids());
    // UnicodeBE gives the same UTF-16 units as big-endian bytes, here both halves of the surrogate
    // pair.
    EXPECT_EQ(cmap->UnicodeBE({0x0011, 2}), std::string("\xD8\x35\xDC\x9C"));
}

TEST(CMap, LaterEntryOverridesPartOfRange) {
    auto cmap = CMap::Parse(R"(
1 begincodespacerange <00> <FF> endcodespacerange
1 beginbfrange <41> <5A> <0061> endbfrange
1 beginbfchar <45> <00C9> endbfchar
)");
    // The range maps 41..5A starting from 0061: 44 is three past 41, so 0061+3 gives 'd'.
    EXPECT_EQ(cmap->Unicode({0x44, 1}), u"d");
    EXPECT_EQ(cmap->Unicode({0x45, 1}), u"\u00C9");
    EXPECT_EQ(cmap->Unicode({0x46, 1}), u"f");  // the cut range keeps its origin
    // 5A is 25 past 41, and 0061+25 gives 007A 'z', so the end of the range is kept too.
    EXPECT_EQ(cmap->Unicode({0x5A, 1}), u"z");
}

TEST(CMap, MixedCodespaceCutsCodesByteWise) {
    // Shift-JIS-like: one-byte codes 00-80, two-byte codes 81-9F x 40-FC.
    auto cmap = CMap::Parse(R"(
2 begincodespacerange
<00> <80>
<8140> <9FFC>
endcodespacerange
1 begincidrange <8140> <817E> 633 endcidrange
1 begincidchar <41> 34 endcidchar
)");
    // 41 fits the one-byte range. 81 lies outside it, so it starts a two-byte code that takes the
    // next byte whatever that byte is.
    auto codes = cmap->Decode(Bytes({0x41, 0x81, 0x41, 0x81, 0xFF, 0x42}));
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0], (CharCode{0x41, 1}));
    EXPECT_EQ(codes[1], (CharCode{0x8141, 2}));
    // 81 FF matches the first byte of the two-byte range only: still two bytes.
    EXPECT_EQ(codes[2], (CharCode{0x81FF, 2}));
    EXPECT_EQ(codes[3], (CharCode{0x42, 1}));
    EXPECT_EQ(cmap->Cid({0x41, 1}), 34u);
    // 8141 is one past the range start 8140, so its CID is 633+1 = 634.
    EXPECT_EQ(cmap->Cid({0x8141, 2}), 634u);
    // 42 is a valid one-byte code, but only 41 has a cidchar entry.
    EXPECT_EQ(cmap->Cid({0x42, 1}), std::nullopt);
}

TEST(CMap, LastCodeNeverReadsPastTheString) {
    // Identity(false) cuts two-byte codes and gives each code its own value as its CID; the
    // argument sets wmode, as the last lines show.
    auto cmap = CMap::Identity(false);
    auto codes = cmap->Decode(Bytes({0x00, 0x41, 0x07}));
    ASSERT_EQ(codes.size(), 2u);
    // Three bytes give 0041 and then a lone 07, which is cut as a one-byte code.
    EXPECT_EQ(codes[1], (CharCode{0x07, 1}));
    EXPECT_EQ(cmap->Cid({0x1234, 2}), 0x1234u);
    EXPECT_EQ(cmap->wmode(), 0);
    EXPECT_EQ(CMap::Identity(true)->wmode(), 1);
}

TEST(CMap, UseCMapInheritsAndOverrides) {
    // This CIDSystemInfo is built with dict/begin/def/end rather than a << >> literal.
    auto parent = CMap::Parse(R"(
/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Test) def /Supplement 2 def end def
1 begincodespacerange <0000> <FFFF> endcodespacerange
1 begincidrange <0000> <00FF> 100 endcidrange
)");
    int calls = 0;
    // Counts calls so the test can show that the parent is asked for only once.
    CMapResolver resolver = [&](std::string_view name) -> std::shared_ptr<const CMap> {
        ++calls;
        return name == "Parent-H" ? parent : nullptr;
    };
    auto child = CMap::Parse(R"(
/Parent-H usecmap
/CMapName /Child-V def /WMode 1 def
1 begincidchar <0010> 7 endcidchar
)",
                             resolver);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(child->name(), "Child-V");
    EXPECT_EQ(child->wmode(), 1);
    // Ordering and supplement come from the parent, because the child does not set them; the name
    // and WMode are the child's own.
    EXPECT_EQ(child->ordering(), "Test");
    EXPECT_EQ(child->supplement(), 2);
    // The parent range 0000..00FF starts at CID 100, so 0001 gives 101 and 0011 gives 100+17 =
    // 117, while the child's own entry for 0010 overrides that range with 7.
    EXPECT_EQ(child->Cid({0x0001, 2}), 101u);
    EXPECT_EQ(child->Cid({0x0010, 2}), 7u);
    EXPECT_EQ(child->Cid({0x0011, 2}), 117u);
    // The codespace also comes from the parent, so the next code takes two bytes.
    EXPECT_EQ(child->NextCode(Bytes({1, 2})).length, 2);
}

class PredefinedCMaps : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body when the collection folder is absent.
    void SetUp() override {
        if (!std::filesystem::exists(CMapLibrary::DefaultFolder() / "Adobe-Japan1")) {
            GTEST_SKIP() << "poppler-data is not installed";
        }
    }
    // The library is built from a list of folders; here the list holds only the default folder.
    CMapLibrary library_{{CMapLibrary::DefaultFolder()}};
};

TEST_F(PredefinedCMaps, UnicodeJapaneseCMapGivesCids) {
    auto cmap = library_.Find("UniJIS-UCS2-H");
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->registry(), "Adobe");
    EXPECT_EQ(cmap->ordering(), "Japan1");
    EXPECT_EQ(cmap->Cid({0x0041, 2}), 34u);           // 'A'
    EXPECT_EQ(cmap->Cid({0x3042, 2}), 843u);          // HIRAGANA LETTER A
    EXPECT_EQ(library_.Find("UniJIS-UCS2-H"), cmap);  // cached
}

TEST_F(PredefinedCMaps, VerticalCMapUsesItsHorizontalParent) {
    auto vertical = library_.Find("90ms-RKSJ-V");
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->wmode(), 1);
    // From 90ms-RKSJ-H by usecmap: one-byte ASCII and two-byte kanji codes.
    auto codes = vertical->Decode(Bytes({0x41, 0x88, 0x9F}));
    // 41 is a one-byte code; 88 9F form one two-byte code.
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(vertical->Cid(codes[0]), 264u);   // proportional Latin
    EXPECT_EQ(vertical->Cid(codes[1]), 1125u);  // the first JIS level-1 kanji
}

TEST_F(PredefinedCMaps, CidToUnicodeOfCollection) {
    auto ucs = library_.FindCidToUnicode("Adobe", "Japan1");
    ASSERT_TRUE(ucs);
    // The collection map is looked up by CID, passed as a two-byte code; CID 843 gives U+3042, the
    // reverse of the UniJIS-UCS2-H lookup above.
    EXPECT_EQ(ucs->Unicode({843, 2}), u"\u3042");
}

TEST_F(PredefinedCMaps, RejectsNamesThatAreNotPlain) {
    // A relative path, an absolute path, an empty name, a bare dot-dot, a name with a folder part
    // and an unknown name must each give null.
    for (std::string_view name : {"../Adobe-Japan1/UniJIS-UCS2-H", "/etc/passwd", "", "..",
                                  "Adobe-Japan1/UniJIS-UCS2-H", "No-Such-CMap"}) {
        EXPECT_FALSE(library_.Find(name)) << name;
    }
    // A plain name that exists still resolves.
    EXPECT_TRUE(library_.Find("Identity-H"));
}

}  // namespace
}  // namespace orvel::pdf
