// JBIG2 data made in code, for tests of JBIG2Decode: an MQ arithmetic coder
// and the segments of an embedded stream (PDF's form: no file header, one
// page).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel::test {

// A bilevel picture: 1 black, rows top first.
struct Bilevel {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // one byte (0 or 1) a pixel

    Bilevel() = default;
    Bilevel(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    // 0 outside the picture, as the coding contexts read it.
    int at(int x, int y) const {
        return (x < 0 || y < 0 || x >= width || y >= height)
                   ? 0
                   : pixels[static_cast<std::size_t>(y) * width + x];
    }
    void set(int x, int y, int v) { pixels[static_cast<std::size_t>(y) * width + x] = v ? 1 : 0; }
    void fill(int x0, int y0, int x1, int y1) {  // x0..x1-1, y0..y1-1 black
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                set(x, y, 1);
    }
};

// The MQ coder's encoder with its 47 probability states.
class MqEncoder {
public:
    explicit MqEncoder(std::size_t contexts) : index_(contexts, 0), mps_(contexts, 0) {}
    void Encode(std::size_t context, int bit);
    // Ends the data (with the 0xFF 0xAC marker) and returns it.
    std::string Finish();
    // Starts new data after Finish, the contexts kept.
    void Restart();

private:
    void Renormalise();
    void ByteOut();

    std::vector<std::uint8_t> index_;
    std::vector<std::uint8_t> mps_;
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int ct_ = 12;
    std::string out_ = std::string(1, '\0');  // a byte before the data, taken off at the end
};

// How a refinement region is coded.
struct RefineOptions {
    int refinement_template = 0;
    bool typical_prediction = false;  // TPGRON: rows that follow the reference are skipped
    // Template 0's adaptive pixels: (x, y) in the region, then (x, y) in the reference.
    std::array<int, 4> at{-1, -1, -1, -1};
    int combination = 4;  // OR 0, AND 1, XOR 2, XNOR 3, REPLACE 4
    bool lossless = true;
};

// One symbol placed by a text region: its top-left corner at (x, y) of the region, drawn
// as the symbol refined into `refined` (of the symbol's size) when that is given.
struct TextInstance {
    int symbol = 0;
    int x = 0;
    int y = 0;
    const Bilevel* refined = nullptr;
};

// A symbol of a symbol dictionary made by aggregation: a text region of its size placing
// `parts` (numbered among the dictionary's input symbols, then its new symbols before it).
struct AggregateSymbol {
    int width = 0;
    int height = 0;
    std::vector<TextInstance> parts;
};

// Combination operators of region segments.
enum Jbig2Combination { kJbig2Or = 0, kJbig2And = 1, kJbig2Xor = 2, kJbig2Xnor = 3, kJbig2Replace = 4 };

// Segments of an embedded JBIG2 stream, numbered in the order they are added.
class Jbig2Stream {
public:
    // The page information segment: a page of that size, white.
    explicit Jbig2Stream(int width, int height);
    // An immediate generic region (template 0, nominal adaptive pixels) at
    // (x, y), combined with OR.
    Jbig2Stream& Generic(const Bilevel& region, int x, int y, int combination = kJbig2Or);
    // An intermediate generic region: kept for a refinement that refers to it.
    Jbig2Stream& IntermediateGeneric(const Bilevel& region);
    // An immediate refinement region at (x, y) whose reference is the page
    // as drawn so far (no referred segment), replacing that part of it.
    Jbig2Stream& Refine(const Bilevel& region, int x, int y, int refinement_template);
    Jbig2Stream& Refine(const Bilevel& region, int x, int y, const RefineOptions& options);
    // A refinement of the region of the last segment added (an intermediate one):
    // intermediate itself (kept for the next), or immediate at (x, y).
    Jbig2Stream& RefineLast(const Bilevel& region, const RefineOptions& options,
                            bool intermediate, int x = 0, int y = 0);
    // A symbol dictionary (arithmetic, generic template 0, no refinement) exporting
    // `symbols`, which the next text region refers to.
    Jbig2Stream& SymbolDictionary(const std::vector<Bilevel>& symbols);
    // A symbol dictionary with refinement and aggregation that refers to the last one:
    // each new symbol (`refined[k]`, of the size of input symbol `from[k]`) is that input
    // symbol refined; it exports the new symbols alone.
    Jbig2Stream& RefinedSymbolDictionary(const std::vector<int>& from,
                                         const std::vector<Bilevel>& refined,
                                         int refinement_template = 0);
    // RefinedSymbolDictionary coded with Huffman codes (custom tables for the height class
    // deltas, widths and numbers of instances); the refinements' arithmetic data goes on
    // with the contexts of the one before.
    Jbig2Stream& HuffmanRefinedSymbolDictionary(const std::vector<int>& from,
                                                const std::vector<Bilevel>& refined,
                                                int refinement_template = 0);
    // A symbol dictionary with refinement and aggregation that refers to the last one, each
    // new symbol an aggregate of more than one instance; it exports the new symbols alone.
    Jbig2Stream& AggregateSymbolDictionary(const std::vector<AggregateSymbol>& symbols,
                                           int refinement_template = 0);
    // An immediate text region (arithmetic, one strip, top-left corners) of the last
    // dictionary's symbols at (x, y), combined by the operator; `refine` codes each instance's
    // refinement flag (template `refinement_template`, nominal adaptive pixels).
    Jbig2Stream& TextRegion(int width, int height, int x, int y,
                            const std::vector<TextInstance>& instances, bool refine,
                            int refinement_template = 0, int combination = kJbig2Or);
    // An immediate text region coded with Huffman codes, every table custom (in table
    // segments written before it, so that its header refers to nine segments) or, with
    // `standard_tables`, the standard tables B.6, B.8, B.11, B.14 and B.1, of the last
    // dictionary's symbols (at most three) at (x, y); `refine` codes each instance's
    // refinement flag. Each refinement's arithmetic data starts a new coder, whose contexts
    // go on from the last refinement's.
    Jbig2Stream& HuffmanTextRegion(int width, int height, int x, int y,
                                   const std::vector<TextInstance>& instances, bool refine,
                                   int refinement_template = 0, bool standard_tables = false);
    // AggregateSymbolDictionary coded with Huffman codes (custom tables for the height class
    // deltas, widths and numbers of instances; the aggregates' text regions with the standard
    // tables and symbol numbers of fixed length).
    Jbig2Stream& HuffmanAggregateSymbolDictionary(const std::vector<AggregateSymbol>& symbols,
                                                  int refinement_template = 0);
    // A pattern dictionary (arithmetic, template 0) of `count` white patterns of `cell` x
    // `cell` pixels, which the next halftone region refers to.
    Jbig2Stream& PatternDictionary(int cell, int count);
    // An immediate halftone region (arithmetic, template 0, combined with OR) at (x, y) of
    // `grid_width` x `grid_height` cells of the last pattern dictionary side by side, each
    // showing its first pattern: a white region of the grid's size.
    Jbig2Stream& HalftoneRegion(int grid_width, int grid_height, int x, int y);
    // The last segment added claims `width` x `height` pixels (its region's, or the page's
    // right after the constructor), its data coded as it was: a damaged header.
    Jbig2Stream& ClaimSize(std::uint32_t width, std::uint32_t height);
    // The last segment's data from byte `at` on overwritten by `bytes`: another damaged field.
    Jbig2Stream& Overwrite(std::size_t at, const std::string& bytes);
    Jbig2Stream& EndOfPage();
    const std::string& data() const { return data_; }

private:
    void Segment(int type, const std::string& body, int referred = -1);
    void Segment(int type, const std::string& body, const std::vector<int>& referred);
    // The coded data of a refinement of `reference` (0 outside what it holds).
    static std::string RefinementData(const Bilevel& region,
                                      const std::function<int(int, int)>& reference,
                                      const RefineOptions& options);
    static std::string GenericData(const Bilevel& region);
    void Draw(const Bilevel& region, int x, int y, int combination);
    // The region segment information field.
    static std::string RegionInfo(const Bilevel& region, int x, int y, int combination);

    int next_ = 0;
    std::string data_;
    std::size_t last_data_ = 0;  // where the last segment's data begins
    Bilevel page_;  // what a decoder holds after the segments so far
    Bilevel last_;  // the region of the last intermediate segment
    std::vector<Bilevel> symbols_;  // of the last symbol dictionary
    int dictionary_ = -1;           // its segment number
    int patterns_ = -1;             // the last pattern dictionary's segment number
    int pattern_count_ = 0;         // and its patterns
    int cell_ = 0;                  // of that size
};

}  // namespace orvel::test
