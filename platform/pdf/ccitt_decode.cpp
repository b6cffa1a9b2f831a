// CCITTFaxDecode: the encoded rows are wrapped into a one-strip TIFF held in
// memory and decoded row by row by libtiff's Group 3/4 decoder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/instance.h"

namespace orvel::pdf::detail {

namespace {

// Widest row we accept; wider ones come only from damaged parameters.
constexpr long kMaxColumns = 1 << 20;

struct MemoryFile {
    std::string bytes;
    toff_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->pos >= f->bytes.size()) return 0;
    tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(f->bytes.size() - f->pos));
    std::memcpy(buf, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int QuietHandler(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* last = static_cast<std::string*>(user);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *last = buf;
    return 1;  // handled: keep libtiff from printing
}

void Put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A little-endian TIFF: header, one IFD, then the strip.
std::string BuildTiff(const std::vector<std::uint8_t>& data, std::uint32_t columns,
                      std::uint32_t rows, unsigned compression, std::uint32_t t4options) {
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
    };
    const unsigned kShort = 3, kLong = 4;
    std::vector<Entry> entries = {
        {256, kLong, columns},
        {257, kLong, rows},
        {258, kShort, 1},
        {259, kShort, compression},
        {262, kShort, 0},  // white is zero
        {273, kLong, 0},   // strip offset, filled below
        {277, kShort, 1},
        {278, kLong, rows},
        {279, kLong, static_cast<std::uint32_t>(data.size())},
    };
    if (compression == COMPRESSION_CCITTFAX3) entries.push_back({292, kLong, t4options});
    if (compression == COMPRESSION_CCITTFAX4) entries.push_back({293, kLong, 0});
    const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    const std::uint32_t strip_offset = 8 + ifd_size;
    std::string s = "II";
    Put16(s, 42);
    Put32(s, 8);
    Put16(s, static_cast<unsigned>(entries.size()));
    for (const Entry& e : entries) {
        Put16(s, e.tag);
        Put16(s, e.type);
        Put32(s, 1);
        std::uint32_t v = e.tag == 273 ? strip_offset : e.value;
        if (e.type == kShort) {
            Put16(s, v);
            Put16(s, 0);
        } else {
            Put32(s, v);
        }
    }
    Put32(s, 0);  // no next IFD
    s.append(reinterpret_cast<const char*>(data.data()), data.size());
    return s;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

std::vector<std::uint8_t> DecodeCcitt(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms) {
    const long long k = parms.get("K").intValue(0);
    const bool end_of_line = parms.get("EndOfLine").boolValue(false);
    const bool byte_align = parms.get("EncodedByteAlign").boolValue(false);
    const long long columns = parms.get("Columns").intValue(1728);
    const long long rows_given = parms.get("Rows").intValue(0);
    const bool black_is_1 = parms.get("BlackIs1").boolValue(false);
    if (columns <= 0 || columns > kMaxColumns || rows_given < 0) {
        throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: bad Columns or Rows");
    }
    const std::size_t row_bytes = static_cast<std::size_t>((columns + 7) / 8);
    // Without Rows the data says where it ends; a row takes at least one bit.
    const std::size_t max_rows = std::min<std::size_t>(
        kMaxDecodedImageBytes / row_bytes,
        rows_given > 0 ? static_cast<std::size_t>(rows_given) : data.size() * 8 + 1);
    if (rows_given > 0 && static_cast<std::size_t>(rows_given) > max_rows) {
        throw Error(ErrorCode::kLimit, "CCITTFaxDecode: image too large");
    }
    if (max_rows == 0 || max_rows > 0xFFFFFFFFu) {
        throw Error(ErrorCode::kLimit, "CCITTFaxDecode: image too large");
    }

    unsigned compression = COMPRESSION_CCITTFAX3;
    std::uint32_t t4 = 0;
    int mode = FAXMODE_NORTC;
    if (k < 0) {
        compression = COMPRESSION_CCITTFAX4;
    } else if (k == 0 && !end_of_line) {
        // Modified Huffman rows without EOL codes.
        compression = COMPRESSION_CCITTRLE;
        if (!byte_align) mode |= FAXMODE_NOEOL;
    } else if (k > 0) {
        t4 = GROUP3OPT_2DENCODING;
    }
    if (byte_align) mode |= FAXMODE_BYTEALIGN;

    MemoryFile file{BuildTiff(data, static_cast<std::uint32_t>(columns),
                              static_cast<std::uint32_t>(max_rows), compression, t4)};
    std::string last_error;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietHandler, &last_error);
    std::string last_warning;
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietHandler, &last_warning);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(
        "ccitt", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
        UnmapProc, options.get()));
    if (!tif) throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: " + last_error);
    if (compression != COMPRESSION_CCITTRLE || (mode & ~FAXMODE_NORTC) != 0) {
        TIFFSetField(tif.get(), TIFFTAG_FAXMODE, mode);
    }

    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(std::max<std::size_t>(row_bytes, TIFFScanlineSize(tif.get())));
    std::size_t decoded = 0;
    for (; decoded < max_rows; ++decoded) {
        if (TIFFReadScanline(tif.get(), row.data(), static_cast<std::uint32_t>(decoded), 0) < 0) {
            break;
        }
        out.insert(out.end(), row.begin(), row.begin() + static_cast<long>(row_bytes));
    }
    if (rows_given > 0 && decoded < static_cast<std::size_t>(rows_given)) {
        if (decoded == 0) {
            throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: " + last_error);
        }
        // A damaged tail: keep the rows we have, the rest white.
        if (Instance* inst = Instance::Current()) {
            inst->addWarning("CCITTFaxDecode: " + std::to_string(decoded) + " of " +
                             std::to_string(rows_given) + " rows decoded");
        }
        out.resize(row_bytes * static_cast<std::size_t>(rows_given), 0);
    }
    // libtiff gives 1 for black; PDF's default has 0 for black.
    if (!black_is_1) {
        for (auto& b : out) b = static_cast<std::uint8_t>(~b);
        // Bits past the last column stay zero-padded as PDF rows are.
        if (columns % 8 != 0) {
            const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - columns % 8));
            for (std::size_t r = row_bytes - 1; r < out.size(); r += row_bytes) out[r] &= mask;
        }
    }
    return out;
}

}  // namespace orvel::pdf::detail
