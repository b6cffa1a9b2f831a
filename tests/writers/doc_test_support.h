// Helpers of the Word writer tests: documents written through the writer interface and read
// back by a small independent inspector (python3-olefile) and by antiword/catdoc.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "writers/doc_writer.h"

namespace orvel::test::doc {

using writers::DocWriter;
using writers::WRITER_CHAR_FORMAT;
using writers::WRITER_PARA_FORMAT;

// A character format with a face and a size in points.
WRITER_CHAR_FORMAT Font(const std::string& face = "Arial", int points = 12);
// A paragraph box at (left, top) of the given width and height (single line).
WRITER_PARA_FORMAT Para(int left, int top, int width = 8000, int height = 300);

// Letter page with the engine's default margins.
void BeginLetterPage(DocWriter& w);
// One positioned paragraph in one format.
void WriteParagraph(DocWriter& w, int top, const std::u16string& text,
                    WRITER_CHAR_FORMAT format = Font());

// Writes a document with `body` between Open and Close; fails the test when Open fails.
void WriteDocument(const std::filesystem::path& path, const std::function<void(DocWriter&)>& body);

// The inspector's findings: "key" -> value lines (see doc_dump.py), and the list values
// that it prints more than once.
struct Inspection {
    std::multimap<std::string, std::string> values;
    std::string raw;
    bool ok = false;
    std::string Get(const std::string& key) const;
    long Int(const std::string& key) const;
    std::vector<std::string> All(const std::string& key) const;
    // Lines of `key` split at tabs.
    std::vector<std::vector<std::string>> Rows(const std::string& key) const;
    // Hex of the property list of the run of `kind` ("chpx", "papx", "sep") covering `cp`.
    std::string RunAt(const std::string& kind, long cp) const;
    // A FIB field by name (-1 when missing).
    long Fib(const std::string& name) const;
    // Text of a story (control characters written as \xNN).
    std::string Story(int index) const;
};
Inspection Inspect(const std::filesystem::path& doc);

// Hex of a little-endian 16-bit sprm code followed by its operand bytes, e.g.
// Sprm(0x4A43, {24, 0}) = "434a1800".
std::string Sprm(uint16_t code, std::initializer_list<int> operand);
std::string Hex16(int value);

// Text extracted by antiword / catdoc (empty when the program is missing).
std::string Antiword(const std::filesystem::path& doc);
std::string Catdoc(const std::filesystem::path& doc);

}  // namespace orvel::test::doc

namespace orvel::test::doc {
// A small PNG image (width x height, a red/blue pattern) made by Python's zlib.
std::string MakePng(int width, int height);
// A cell from `left` to `right` with all four borders of `width` twips in `color`.
writers::WRITER_TABLE_CELL Cell(int left, int right, int color = 0, int width = 20);
}  // namespace orvel::test::doc
