#include "helper/link_side_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "helper/emf_record.h"
#include "helper/helper_log.h"

namespace orvel::helper {

std::optional<std::vector<HyperlinkRecord>> ReadLinkSideFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in)
        return std::vector<HyperlinkRecord>{};
    if (size > kMaxLinkSideFileBytes) {
        WriteHelperLog("Link file %s is refused: %llu bytes is more than a link file holds.\n",
                       path.c_str(), static_cast<unsigned long long>(size));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<uint64_t>(in.gcount()) != size || size < 4) {
        WriteHelperLog("Link file %s is refused: it could not be read or holds no count.\n",
                       path.c_str());
        return std::nullopt;
    }
    const int64_t count = LoadI32(bytes.data());
    const uint64_t held = (size - 4) / HyperlinkRecord::kBytes;
    if (count < 0 || static_cast<uint64_t>(count) != held ||
        (size - 4) % HyperlinkRecord::kBytes != 0) {
        WriteHelperLog("Link file %s is refused: its count %lld does not match its %llu bytes "
                       "(%llu records).\n",
                       path.c_str(), static_cast<long long>(count),
                       static_cast<unsigned long long>(size), static_cast<unsigned long long>(held));
        return std::nullopt;
    }
    std::vector<HyperlinkRecord> records;
    records.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        records.push_back(HyperlinkRecord::Parse(
            std::span(bytes).subspan(4 + i * HyperlinkRecord::kBytes, HyperlinkRecord::kBytes)));
    return records;
}

}  // namespace orvel::helper
