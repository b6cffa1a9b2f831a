/*
 * Reads a spool file in three steps. Open checks the header record, finds the document name and
 * sets where the records start. Scan walks the records, keeping the DEVMODE resolutions and the
 * place and size of each page. Every read goes through ReadAt, which refuses any range outside the
 * file. PageSizeFromEmfHeader turns a page's EMR_HEADER and the scanned resolutions into a 16.16
 * point size.
 */
#include "helper/spool_file.h"

#include <cmath>
#include <limits>

#include "helper/emf_record.h"
#include "helper/helper_log.h"
#include "platform/storage/text_encoding.h"

namespace orvel::helper {
namespace {

constexpr size_t kDevmodeBytes = 212;
// The largest page accepted: 200 inches a side, in 16.16 points (PDF readers refuse more).
constexpr double kMaxPageFixed = 200.0 * 72.0 * 65536.0;

// MulDiv: 64-bit product, rounded quotient; nullopt when it does not fit 32 bits.
std::optional<int32_t> MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero resolution would divide by zero, so it gives no result.
    if (c == 0)
        return std::nullopt;
    const int64_t p = a * b;  // |a| < 2^31, |b| < 2^31: no overflow
    int64_t q = (p >= 0) == (c > 0) ? (p + c / 2) / c : (p - c / 2) / c;
    if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(q);
}

}  // namespace

std::optional<SpoolFile> SpoolFile::Open(const std::filesystem::path& path) {
    SpoolFile f;
    f.in_.open(path, std::ios::binary);
    std::error_code ec;
    // The size is taken with an error code so that a missing file gives a log line instead of an
    // exception.
    const auto size = std::filesystem::file_size(path, ec);
    if (!f.in_ || ec) {
        WriteHelperLog("Spool file %s cannot be read.\n", path.c_str());
        return std::nullopt;
    }
    // fileSize_ must be set before the first ReadAt, which checks every range against it.
    f.fileSize_ = size;
    const auto head = f.ReadAt(0, 8);
    if (!head) {
        WriteHelperLog("Spool file %s: the header is truncated.\n", path.c_str());
        return std::nullopt;
    }
    const uint32_t headerSize = LoadU32(head->data() + 4);
    // The header size counts its own 8-byte head and must lie within the file; every record starts
    // after it.
    if (headerSize < 8 || headerSize > f.fileSize_) {
        WriteHelperLog("Spool file %s: header size %u is not within the file (%llu bytes).\n",
                       path.c_str(), headerSize, static_cast<unsigned long long>(f.fileSize_));
        return std::nullopt;
    }
    const auto header = f.ReadAt(0, headerSize);
    if (!header)
        return std::nullopt;
    f.recordsStart_ = headerSize;
    if (headerSize >= 12) {
        const uint32_t nameOffset = LoadU32(header->data() + 8);
        // An offset below 16 or at or past the header's end means there is no name, and the name
        // stays "".
        if (nameOffset >= 16 && nameOffset < headerSize) {
            std::u16string name;
            // Only whole UTF-16 units inside the header are read; the name ends at a NUL or at the
            // header's end.
            for (size_t i = nameOffset; i + 1 < headerSize; i += 2) {
                const char16_t c = LoadU16(header->data() + i);
                if (c == 0)
                    break;
                name += c;
            }
            // Both separators are stripped, so "C:\docs\Report.doc" becomes "Report.doc".
            const auto slash = name.find_last_of(u"\\/");
            if (slash != std::u16string::npos)
                name.erase(0, slash + 1);
            f.documentName_ = storage::Utf16ToUtf8(name);
        }
    }
    return f;
}

std::optional<std::vector<uint8_t>> SpoolFile::ReadAt(uint64_t offset, uint64_t count) {
    // The check is written as count > fileSize_ - offset so that offset + count cannot wrap. For
    // example offset 90, count 20 in a 100-byte file gives 20 > 10, so nothing is read.
    if (offset > fileSize_ || count > fileSize_ - offset)
        return std::nullopt;
    std::vector<uint8_t> bytes(count);
    // Clears the eof or fail flags an earlier short read left, which would otherwise make the seek
    // and read do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (static_cast<uint64_t>(in_.gcount()) != count)
        return std::nullopt;
    return bytes;
}

SpoolScan SpoolFile::Scan() {
    SpoolScan scan;
    uint64_t pos = recordsStart_;
    int index = 0;
    while (pos < fileSize_) {
        const auto head = ReadAt(pos, 8);
        if (!head) {
            WriteHelperLog("Spool record %d at offset %llu: the record head is truncated; the "
                           "rest of the file is skipped.\n",
                           index, static_cast<unsigned long long>(pos));
            break;
        }
        const uint32_t type = LoadU32(head->data());
        const uint64_t dataSize = LoadU32(head->data() + 4);
        // The head read succeeded, so pos + 8 <= fileSize_ and this subtraction cannot wrap.
        if (dataSize > fileSize_ - pos - 8) {
            WriteHelperLog("Spool record %d at offset %llu: data size %llu runs past the end of "
                           "the file; the rest of the file is skipped.\n",
                           index, static_cast<unsigned long long>(pos),
                           static_cast<unsigned long long>(dataSize));
            break;
        }
        if (type == kSpoolDevmode) {
            std::vector<uint8_t> devmode;
            // The dereference holds because dataSize is at least 212 and fits the file. Each
            // DEVMODE record overwrites the resolutions, so a short one resets them to {0, 0}.
            if (dataSize >= kDevmodeBytes)
                devmode = *ReadAt(pos + 8, kDevmodeBytes);
            std::tie(scan.xResolution, scan.yResolution) = ResolutionFromDevmode(devmode);
        } else if (type == kSpoolMetafile) {
            // Only the place and size of the page are kept; its data is read later.
            scan.pages.push_back({pos + 8, dataSize});
        }
        // Each step moves at least 8 bytes and never past fileSize_, so the walk always ends.
        pos += 8 + dataSize;
        ++index;
    }
    return scan;
}

std::pair<int, int> ResolutionFromDevmode(const std::vector<uint8_t>& devmode) {
    if (devmode.size() < kDevmodeBytes)
        return {0, 0};
    // The offsets are those of dmSize, dmPrintQuality and dmYResolution in a DEVMODEW.
    const uint16_t dmSize = LoadU16(devmode.data() + 68);
    const int16_t yRes = LoadI16(devmode.data() + 96);
    if (dmSize < kDevmodeBytes || yRes <= 0)
        return {0, 0};
    return {LoadI16(devmode.data() + 90), yRes};
}

std::optional<FixedSize> PageSizeFromEmfHeader(const std::vector<uint8_t>& header,
                                               int xResolution, int yResolution) {
    if (header.size() < kEmfHeaderBytes || LoadU32(header.data()) != 1)
        return std::nullopt;
    const int32_t frameRight = LoadI32(header.data() + 32);
    const int32_t frameBottom = LoadI32(header.data() + 36);
    const int32_t deviceCx = LoadI32(header.data() + 72);
    const int32_t deviceCy = LoadI32(header.data() + 76);
    // 4718592 is 72 * 65536, so the frame goes from 0.01 mm to 16.16 points. For example 21000
    // gives 595.28 points, which truncates to about 39.01 million.
    const double w = std::trunc(frameRight * 0.01 * (1 / 25.4) * 4718592.0);
    const double h = std::trunc(frameBottom * 0.01 * (1 / 25.4) * 4718592.0);
    FixedSize size;
    // kMaxPageFixed is 943,718,400, below INT32_MAX, so the casts below fit.
    if (w < 1 || h < 1 || w > kMaxPageFixed || h > kMaxPageFixed) {
        WriteHelperLog("EMF page frame %d x %d (0.01 mm) gives no usable page size.\n",
                       frameRight, frameBottom);
        return std::nullopt;
    }
    size.width = static_cast<int32_t>(w);
    size.height = static_cast<int32_t>(h);
    // A negative x resolution is a quality code, not dots per inch: the frame stays.
    if (xResolution > 0 && yResolution > 0) {
        // The device size in 0.01 mm: 2480 pixels at 300 dpi gives 20997. That is within 100 (1
        // mm) of a 21000 frame, so the device size wins.
        const auto devW = MulDiv(deviceCx, 2540, xResolution);
        const auto devH = MulDiv(deviceCy, 2540, yResolution);
        if (devW && devH && std::abs(int64_t{*devW} - frameRight) < 100 &&
            std::abs(int64_t{*devH} - frameBottom) < 100) {
            // For 2480 pixels at 300 dpi this gives 11,702,108,160 / 300, which rounds to
            // 39,007,027.
            const auto fw = MulDiv(deviceCx, 0x480000, xResolution);
            const auto fh = MulDiv(deviceCy, 0x480000, yResolution);
            // A result out of range keeps the size taken from the frame.
            if (fw && fh && *fw >= 1 && *fh >= 1 && *fw <= kMaxPageFixed && *fh <= kMaxPageFixed) {
                size.width = *fw;
                size.height = *fh;
            }
        }
    }
    return size;
}

}  // namespace orvel::helper
