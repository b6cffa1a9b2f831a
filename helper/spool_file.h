// The spooler's EMF spool file: a header record, then records of (type, data size, data).
// Type 3 holds a DEVMODEW, type 12 one page as a complete EMF; other types are skipped.
// Every size is checked against the file before anything is read or allocated, so a
// damaged file ends with a log line (helper_log.h) and never reads past its end, loops or
// allocates what the file does not hold. Only the record being read is held in memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orvel::helper {

inline constexpr uint32_t kSpoolDevmode = 3;
inline constexpr uint32_t kSpoolMetafile = 12;
inline constexpr size_t kEmfHeaderBytes = 100;  // what a page's EMR_HEADER is read for

// One page: the EMF data of a type-12 record.
struct SpoolPage {
    uint64_t offset = 0;  // first byte of the EMF data
    uint64_t size = 0;    // bytes of EMF data
};

// What the first walk finds.
struct SpoolScan {
    int xResolution = 0;  // dpi from the last qualifying DEVMODE; 0 when unknown
    int yResolution = 0;
    std::vector<SpoolPage> pages;
};

class SpoolFile {
public:
    // Opens the file and reads its header record. nullopt (with a log line) when the file
    // cannot be read or its header is damaged.
    static std::optional<SpoolFile> Open(const std::filesystem::path& path);

    // The document name of the header, folder part removed, as UTF-8; "" when none.
    const std::string& documentName() const { return documentName_; }

    // The first walk: resolutions and pages. A damaged record ends the walk with a log
    // line; the pages before it are kept.
    SpoolScan Scan();

    // `count` bytes at `offset`; nullopt when they are not all in the file.
    std::optional<std::vector<uint8_t>> ReadAt(uint64_t offset, uint64_t count);

    uint64_t fileSize() const { return fileSize_; }

private:
    SpoolFile() = default;
    std::ifstream in_;
    uint64_t fileSize_ = 0;
    uint64_t recordsStart_ = 0;
    std::string documentName_;
};

// A DEVMODEW's resolutions: {x, y} from dmPrintQuality and dmYResolution when dmSize is at
// least 212 and dmYResolution is positive, else {0, 0}.
std::pair<int, int> ResolutionFromDevmode(const std::vector<uint8_t>& devmode);

// The PDF page size (16.16 points) of a page from its EMR_HEADER: the frame's right and
// bottom, or the device size at the resolution when it agrees with the frame within 1 mm.
// nullopt when the header is no EMR_HEADER or gives no usable size.
struct FixedSize {
    int32_t width = 0, height = 0;
};
std::optional<FixedSize> PageSizeFromEmfHeader(const std::vector<uint8_t>& header, int xResolution,
                                               int yResolution);

}  // namespace orvel::helper
