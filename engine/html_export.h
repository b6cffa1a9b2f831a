// Pieces of the HTML export that tests and tools reach without a document.
#pragma once

#include <filesystem>

namespace orvel::engine {

// The file of the k-th page of a one-file-per-page export (k from 0): the output path itself
// for k 0, else the path with k inserted before the last '.' of its file name, or appended
// when the file name has none ("out.html" -> "out2.html", "out" -> "out2").
std::filesystem::path HtmlPageFileName(const std::filesystem::path& out_path, int k);

}  // namespace orvel::engine
