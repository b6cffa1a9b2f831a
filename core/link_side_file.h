// The link side file that the print path leaves for a printed Word document: a 32-bit
// record count, then that many 3024-byte records, one per hyperlink (or per character of a
// link whose text has several colours). Each record names the link's target and the
// marker colour its text was printed in; Helper finds that colour while drawing text.
// The print path writes it (SerializeLinkSideFile); the printer side reads it
// (ReadLinkSideFile): Helper while it plays a job, the printer agent for a job that reaches
// the queue as PDF.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel {
// One record of the side file. Colours are 24-bit 0x00BBGGRR values.
struct HyperlinkRecord {
    static constexpr size_t kBytes = 3024;
    static constexpr size_t kTextBytes = 1000;  // each of text, address and name

    std::string text;     // the link's display text
    std::string address;  // the link's target (empty for a link inside the document)
    std::string name;     // the bookmark a link inside the document points to
    int32_t originalColour = 0xFF0000;
    int32_t markerColour = 0xFF0000;
    int32_t internal = 0;
    int32_t targetOwner = 1;
    int32_t targetOriginalColour = 0;
    int32_t targetMarkerColour = 0;

    // The 3024 bytes of the record, as the print path writes them (a string field is
    // cut to 999 bytes so that its NUL fits).
    std::string Serialize() const;
    // The record from its bytes (exactly kBytes). A string field without a NUL ends at its
    // field's end; nothing is read past the record.
    static HyperlinkRecord Parse(std::span<const uint8_t> bytes);
};

// The whole side file, count and records. Larger side files are refused (a document
// would need hundreds of thousands of links to reach it).
inline constexpr uint64_t kMaxLinkSideFileBytes = 64u << 20;

// The bytes of a side file holding `records` (for the print path and the tests).
std::string SerializeLinkSideFile(const std::vector<HyperlinkRecord>& records);

// The records of the side file at `path`. A file that cannot be opened gives an empty
// list, as a job without links has none; a file whose count is negative or does not
// match its length (a truncated or damaged file) is refused: nullopt, and *why says why.
std::optional<std::vector<HyperlinkRecord>> ReadLinkSideFile(const std::string& path,
                                                             std::string* why);

// The side file of a print job: "<document name's file part>.tmp" in the private temporary
// folder; "" when the name has no usable file part (nothing may escape that folder).
std::string LinkSideFilePath(const std::string& documentName);
// The job's side file when it is there as a regular file of this user (not a link to
// something else): only such a file is read and deleted as the job's side file. "" else.
std::string FindLinkSideFile(const std::string& documentName);

}  // namespace orvel
