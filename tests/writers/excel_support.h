// Helpers of the workbook writer tests: writing a workbook through the writer interface and
// reading it back with the independent readers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "writers/excel_writer.h"

namespace orvel::test {

// Runs xls_dump.py <mode> <file> [extra]; the output lines, or one "error ..." line.
std::vector<std::string> XlsDump(std::string_view mode, const std::filesystem::path& file,
                                 const std::string& extra = {});
// Lines that start with `prefix`.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, std::string_view prefix);
bool HasLine(const std::vector<std::string>& lines, std::string_view line);

// Short-hands for feeding the writer.
void Paragraph(writers::ExcelWriter& writer, int left, int top, std::u16string_view text,
               int lineSpacing = 240, int spaceAfter = 0, int spaceWidth = 60,
               const char* face = "Arial", int color = 0, bool bold = false);
void Cell(writers::ExcelWriter& writer, std::u16string_view text,
          const writers::WRITER_TABLE_CELL& cell = {}, int alignment = 0);

// A page with a path, a picture, a text box whose text switches font once, an empty text
// box and a long Cyrillic text box, after a heading paragraph.
void WriteDrawingSheet(writers::ExcelWriter& w);

}  // namespace orvel::test
