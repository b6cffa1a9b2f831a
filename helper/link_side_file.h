// Reading the link side file (core/link_side_file.h) in Helper: a damaged file is refused
// with a line in Helper's log.
//
//   auto records = ReadLinkSideFile(path);   // nullopt: refused (a log line says why)
//   if (records) ctx.links().Load(*records);
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/link_side_file.h"

namespace orvel::helper {

// The records of the side file at `path`. A file that cannot be opened gives an empty
// list, as a job without links has none; a file whose count is negative or does not
// match its length (a truncated or damaged file) is refused: nullopt and a log line.
std::optional<std::vector<HyperlinkRecord>> ReadLinkSideFile(const std::string& path);

}  // namespace orvel::helper
