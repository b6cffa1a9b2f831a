/*
 * Wraps the core reader so that a refused file's reason, returned through why, becomes one line in
 * Helper's log.
 */
#include "helper/link_side_file.h"

#include "helper/helper_log.h"

namespace orvel::helper {

std::optional<std::vector<HyperlinkRecord>> ReadLinkSideFile(const std::string& path) {
    std::string why;
    std::optional<std::vector<HyperlinkRecord>> records = orvel::ReadLinkSideFile(path, &why);
    if (!records)
        WriteHelperLog("%s\n", why.c_str());
    return records;
}

}  // namespace orvel::helper
