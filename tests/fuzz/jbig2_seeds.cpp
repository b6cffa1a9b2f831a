// Writes the seeds of the JBIG2 fuzz target into a folder: embedded streams made by the
// tests' encoder with every kind of segment (generic, intermediate generic and
// refinement regions of every template, symbol dictionaries plain, refined, aggregated and
// Huffman coded, text regions arithmetic and Huffman coded, tables, pattern dictionaries
// and halftone regions, end of page), some with their dictionaries in the globals, some
// whose headers claim huge regions or pages; and the files of the other folders named
// (inputs the fuzzer once found), copied.
//   fuzz_jbig2_seeds <folder> [<folder of more seeds>...]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/jbig2_fixture.h"

namespace {

using namespace orvel::test;

// Width and height in pixels of every seed's page; the square, the text regions and the claimed
// sizes below are laid out within it.
constexpr int kSize = 64;
// Must equal the marker the fuzz target splits on: the bytes before it become the JBIG2Globals
// data and the bytes after it the embedded stream.
constexpr const char* kGlobalsEnd = "%EndGlobals\n";

// Four small shapes for the symbol dictionaries: a T, an L, a solid block and a dot, in that
// order.
std::vector<Bilevel> Glyphs() {
    Bilevel t(9, 10), l(7, 10), block(8, 8), dot(3, 3);
    t.fill(0, 0, 9, 2);
    t.fill(3, 0, 6, 10);
    l.fill(0, 0, 2, 10);
    l.fill(0, 8, 7, 10);
    block.fill(0, 0, 8, 8);
    dot.fill(0, 0, 3, 3);
    return {t, l, block, dot};
}

// The stream's segments one by one (the encoder's headers: page association of one byte).
std::vector<std::string> Segments(const std::string& data) {
    // Each element holds one whole segment, header and data, in stream order.
    std::vector<std::string> out;
    std::size_t p = 0;
    // Reads the big-endian 32-bit value at `at`, as JBIG2 stores its header fields and data
    // lengths.
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
               static_cast<unsigned char>(data[at + 3]);
    };
    // Relies on `data` being a run of complete segments; each pass moves `p` to the next header.
    while (p < data.size()) {
        // Skips the four-byte segment number and the flags byte to reach the referred-to segment
        // count byte.
        std::size_t q = p + 5;
        // The short form keeps the count of referred segments in the top three bits.
        std::size_t count = static_cast<unsigned char>(data[q]) >> 5;
        // A count of 7 marks the long form, where the count and retention flags take more bytes.
        if (count == 7) {
            // The long form's count is the low 29 bits of the four bytes that start at that same
            // byte.
            count = be32(q) & 0x1FFFFFFF;
            // Those four bytes plus one retention bit per referred segment and one for this
            // segment, rounded up to bytes: a count of 9 gives 10 bits, so 4 + 17 / 8 = 6 bytes.
            q += 4 + (count + 8) / 8;
        } else {
            q += 1;
        }
        q += count + 1;  // one byte a referred number, the page's number
        // `q` points at the data length; the segment ends 4 bytes later plus that length. A
        // short-form header with no referred segments is 11 bytes, so its data starts at p + 11.
        const std::size_t end = q + 4 + be32(q);
        out.push_back(data.substr(p, end - p));
        p = end;
    }
    return out;
}

// `data` with the segments of the types in `global` moved to the globals before the marker.
std::string WithGlobals(const std::string& data, const std::vector<int>& global) {
    std::string globals, page;
    for (const std::string& s : Segments(data)) {
        // The segment type is the flags byte's low six bits.
        const int type = static_cast<unsigned char>(s[4]) & 0x3F;
        bool is_global = false;
        for (int g : global)
            is_global = is_global || g == type;
        (is_global ? globals : page) += s;
    }
    // Segments keep their relative order within each part, laid out as the fuzz target expects its
    // input.
    return globals + kGlobalsEnd + page;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an output folder nothing is written and the exit status is 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_jbig2_seeds <folder> [<folder of more seeds>...]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Creates the folder and any missing parents; an existing folder is kept as it is.
    std::filesystem::create_directories(folder);
    const std::vector<Bilevel> glyphs = Glyphs();
    // Bitmaps the seeds draw and refine; `square` fills the page's inner area and `part` covers
    // its left half.
    Bilevel square(kSize, kSize), part(32, 32), hollow(8, 8), cross(9, 10);
    square.fill(8, 8, 40, 40);
    part.fill(0, 0, 16, 32);
    hollow.fill(0, 0, 8, 8);
    // Clears a 4 x 4 hole in the solid 8 x 8 block, so refining toward `hollow` has pixels to
    // change.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            hollow.set(x, y, 0);
    cross.fill(3, 0, 6, 10);
    cross.fill(0, 4, 9, 6);
    // Four placements, one for each glyph.
    const std::vector<TextInstance> placed = {{0, 4, 4}, {1, 14, 4}, {2, 25, 5}, {3, 40, 50}};
    const std::vector<TextInstance> refined = {
        {0, 4, 4}, {1, 14, 4}, {2, 25, 5, &hollow}, {0, 40, 4, &cross}};
    const std::vector<AggregateSymbol> aggregates = {
        {18, 10, {{0, 0, 0}, {1, 10, 0}}}, {38, 14, {{3, 0, 0}, {2, 19, 0, &hollow}}}};
    const std::vector<TextInstance> from_aggregates = {{0, 4, 4}, {1, 2, 30}};
    // Each call starts a new 64 x 64 stream, so every seed is built from its own fresh stream.
    auto page = [] { return Jbig2Stream(kSize, kSize); };
    // A page whose first segment is a symbol dictionary of the four glyphs.
    auto dictionary = [&] { return page().SymbolDictionary(glyphs); };
    // Huffman-coded text regions know at most three symbols.
    const std::vector<Bilevel> three(glyphs.begin(), glyphs.begin() + 3);
    auto three_symbols = [&] { return page().SymbolDictionary(three); };
    // The first three placements only: the fourth uses the dot, which the three-symbol dictionary
    // lacks.
    const std::vector<TextInstance> placed_three(placed.begin(), placed.begin() + 3);
    // Fields left out of the designated initializers keep their defaults.
    RefineOptions typical{.typical_prediction = true};
    RefineOptions xored{.refinement_template = 1, .combination = kJbig2Xor, .lossless = false};
    // Each pair is a seed's file name, without extension, and its bytes. The globals seeds move
    // symbol dictionaries (type 0), tables (type 53) and pattern dictionaries (type 16) into the
    // globals.
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"generic", page().Generic(square, 0, 0).EndOfPage().data()},
        {"generic-combined", page().Generic(square, 0, 0).Generic(part, 16, 16, kJbig2Xor)
                                 .Generic(part, 40, 8, kJbig2Replace).data()},
        {"refine-page-template0", page().Generic(square, 0, 0).Refine(part, 32, 0, 0).data()},
        {"refine-page-template1", page().Generic(square, 0, 0).Refine(part, 32, 0, 1).data()},
        {"refine-page-typical", page().Generic(square, 0, 0).Refine(part, 0, 0, typical).data()},
        {"refine-page-xor", page().Generic(square, 0, 0).Refine(part, 8, 8, xored).data()},
        {"refine-intermediate", page().IntermediateGeneric(part)
                                    .RefineLast(hollow, RefineOptions{}, true)
                                    .RefineLast(part, xored, false, 4, 4).data()},
        {"text", dictionary().TextRegion(kSize, kSize, 0, 0, placed, false).EndOfPage().data()},
        {"text-refined-template0",
         dictionary().TextRegion(kSize, kSize, 0, 0, refined, true, 0).data()},
        {"text-refined-template1-xor",
         page().Generic(square, 0, 0).SymbolDictionary(glyphs)
             .TextRegion(kSize, kSize, 0, 0, refined, true, 1, kJbig2Xor).data()},
        {"dictionary-refined", dictionary().RefinedSymbolDictionary({2, 0}, {hollow, cross}, 0)
                                   .TextRegion(kSize, kSize, 0, 0, from_aggregates, false)
                                   .data()},
        {"dictionary-aggregated", dictionary().AggregateSymbolDictionary(aggregates, 1)
                                      .TextRegion(kSize, kSize, 0, 0, from_aggregates, false)
                                      .data()},
        {"huffman-text-custom-tables",
         three_symbols().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 0).data()},
        {"huffman-text-standard-tables",
         three_symbols().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 1, true).data()},
        {"huffman-dictionary-refined",
         dictionary().HuffmanRefinedSymbolDictionary({2, 0}, {hollow, cross}, 1)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).data()},
        {"huffman-dictionary-aggregated",
         dictionary().HuffmanAggregateSymbolDictionary(aggregates, 0)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).data()},
        {"halftone", page().PatternDictionary(8, 4).HalftoneRegion(8, 8, 0, 0).EndOfPage()
                         .data()},
        {"globals-dictionary",
         WithGlobals(dictionary().TextRegion(kSize, kSize, 0, 0, placed, false).data(), {0})},
        {"globals-tables-and-dictionary",
         WithGlobals(three_symbols().HuffmanTextRegion(kSize, kSize, 0, 0, placed_three, false)
                         .data(),
                     {0, 53})},
        {"globals-patterns",
         WithGlobals(page().PatternDictionary(8, 2).HalftoneRegion(8, 8, 0, 0).data(), {16})},
        // Damaged headers: sizes near 2^32, work far beyond the page.
        {"claim-refinement-width",
         page().Generic(square, 0, 0).Refine(part, 0, 0, 0).ClaimSize(0xFFFFFFF9, 1).data()},
        {"claim-refinement-area",
         page().Generic(square, 0, 0).Refine(part, 0, 0, 1).ClaimSize(0x80000000u, 4).data()},
        {"claim-halftone-height", page().PatternDictionary(8, 2).HalftoneRegion(8, 8, 0, 0)
                                      .ClaimSize(232, 4294967289u).data()},
        {"claim-page-height", page().ClaimSize(255, 1u << 25).SymbolDictionary(glyphs)
                                  .TextRegion(kSize, kSize, 0, 0, placed, false)
                                  .ClaimSize(255, 0xFFFFFFFF).data()},
    };
    // Each seed is written as <name>.jb2, replacing any file of that name.
    for (const auto& [name, data] : seeds) {
        std::ofstream out(folder / (name + ".jb2"), std::ios::binary);
        out << data;
        // A failed write stops the program with status 1, leaving the later seeds unwritten.
        if (!out) {
            std::fprintf(stderr, "fuzz_jbig2_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    // Files are copied flat into the output folder. A later folder's file replaces an earlier one
    // of the same name, and a copied file can replace a seed written above.
    for (int k = 2; k < argc; ++k) {
        // With an error code, a folder that cannot be opened yields no entries instead of
        // throwing, and its error is never reported.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(argv[k], error)) {
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }
    // Status 0 once every seed is written and the extra folders copied.
    return 0;
}
