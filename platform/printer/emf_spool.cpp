/*
 * Builds single-page EMF files in memory and writes them, with the job's DEVMODE, into a spool
 * file of length-prefixed records. EmfPageBuilder lays down the 108-byte EMR_HEADER at once, with
 * zeros where the bounds, byte size and record count go. It then appends one EMR_STRETCHDIBITS per
 * picture and keeps the union of their bounds, and Finish patches those fields into a copy that
 * has EMR_EOF added. EmfSpoolWriter writes the file header and the DEVMODE record when it is
 * constructed, then each page followed by its back-distance record. Close must follow the last
 * page to learn whether the file was written completely.
 */
#include "platform/printer/emf_spool.h"

#include <algorithm>
#include <stdexcept>

#include "platform/storage/text_encoding.h"

namespace orvel::printer {
namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrStretchDiBits = 81;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kSrcCopy = 0x00CC0020;
// The header this size covers: type and size 8 bytes, bounds 16, frame 16, then signature at 40,
// version at 44, byte count at 48 and record count at 52 (the offsets Finish patches), handles at
// 56, description 60 to 67, palette at 68, device at 72, millimetres at 80, pixel format at 88,
// OpenGL at 96 and micrometres 100 to 107.
constexpr size_t kHeaderRecordSize = 108;
// The fixed part of EMR_STRETCHDIBITS, up to and including cyDest. The bitmap info starts at this
// offset in the record, and the bits follow the info once it is padded to four bytes.
constexpr size_t kStretchDiBitsFixedSize = 80;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutI32(std::vector<uint8_t>& b, int32_t v) { Put32(b, static_cast<uint32_t>(v)); }
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

}  // namespace

EmfPageBuilder::EmfPageBuilder(int32_t deviceWidth, int32_t deviceHeight, int32_t frameWidth,
                               int32_t frameHeight) {
    Put32(bytes_, kEmrHeader);
    Put32(bytes_, kHeaderRecordSize);
    for (int i = 0; i < 4; ++i)  // bounds: set by Finish
        Put32(bytes_, 0);
    // The frame is inclusive and in hundredths of a millimetre, so a 21000-wide frame (210 mm)
    // runs from 0 to 20999.
    for (int32_t v : {0, 0, frameWidth - 1, frameHeight - 1})
        PutI32(bytes_, v);
    Put32(bytes_, kEmfSignature);
    Put32(bytes_, 0x10000);
    Put32(bytes_, 0);  // bytes: set by Finish
    Put32(bytes_, 0);  // records: set by Finish
    Put16(bytes_, 1);  // handles: the stock ones only
    Put16(bytes_, 0);
    Put32(bytes_, 0);  // no description
    Put32(bytes_, 0);
    Put32(bytes_, 0);  // no palette
    PutI32(bytes_, deviceWidth);
    PutI32(bytes_, deviceHeight);
    // Integer division truncates, so 21000 and 21099 both give 210 mm; the micrometre fields below
    // are exact (21000 gives 210000).
    PutI32(bytes_, frameWidth / 100);  // millimetres
    PutI32(bytes_, frameHeight / 100);
    Put32(bytes_, 0);  // no pixel format
    Put32(bytes_, 0);
    Put32(bytes_, 0);                  // not OpenGL
    PutI32(bytes_, frameWidth * 10);   // micrometres
    PutI32(bytes_, frameHeight * 10);
}

void EmfPageBuilder::StretchDib(int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t sourceWidth, int32_t sourceHeight,
                                std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    // Each part is rounded up to four bytes, as the record's parts are padded: a 41-byte info
    // takes 44. The size check runs before any byte is appended, so a throw leaves the page as it
    // was.
    const size_t infoSize = (info.size() + 3) / 4 * 4;
    const size_t bitsSize = (bits.size() + 3) / 4 * 4;
    const uint64_t size = kStretchDiBitsFixedSize + infoSize + bitsSize;
    if (size > UINT32_MAX)
        throw std::runtime_error("The picture is too large for one printed page.");
    // The destination as an inclusive rectangle: x 10 with width 5 gives left 10 and right 14.
    const DeviceRect r{x, y, x + width - 1, y + height - 1};
    Put32(bytes_, kEmrStretchDiBits);
    Put32(bytes_, static_cast<uint32_t>(size));
    for (int32_t v : {r.left, r.top, r.right, r.bottom})
        PutI32(bytes_, v);
    // xDest and yDest, then a source origin of 0,0 and the whole source size, so the entire bitmap
    // is drawn.
    for (int32_t v : {x, y, 0, 0, sourceWidth, sourceHeight})
        PutI32(bytes_, v);
    Put32(bytes_, kStretchDiBitsFixedSize);
    // The size fields carry the unpadded lengths, while the offsets (counted from the record's
    // start) step over the padding.
    Put32(bytes_, static_cast<uint32_t>(info.size()));
    Put32(bytes_, static_cast<uint32_t>(kStretchDiBitsFixedSize + infoSize));
    Put32(bytes_, static_cast<uint32_t>(bits.size()));
    Put32(bytes_, 0);  // DIB_RGB_COLORS
    Put32(bytes_, kSrcCopy);
    PutI32(bytes_, width);
    PutI32(bytes_, height);
    bytes_.insert(bytes_.end(), info.begin(), info.end());
    Pad4(bytes_);
    bytes_.insert(bytes_.end(), bits.begin(), bits.end());
    Pad4(bytes_);
    // Counts this drawing record alongside the header, which records_ already counts from its
    // start value of 1.
    ++records_;
    // The first picture sets the bounds outright, replacing the empty {0,0,-1,-1}; later pictures
    // only widen them.
    if (empty_) {
        bounds_ = r;
        empty_ = false;
    } else {
        bounds_.left = std::min(bounds_.left, r.left);
        bounds_.top = std::min(bounds_.top, r.top);
        bounds_.right = std::max(bounds_.right, r.right);
        bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    }
}

std::vector<uint8_t> EmfPageBuilder::Finish() {
    // Works on a copy, so bytes_ never holds the EOF and further pictures or another Finish stay
    // possible. A page with no pictures keeps the empty bounds 0,0,-1,-1.
    std::vector<uint8_t> out = bytes_;
    Put32(out, kEmrEof);
    Put32(out, 20);
    Put32(out, 0);   // no palette entries
    Put32(out, 16);  // offset of the (absent) palette
    Put32(out, 20);  // the record's size again
    // Patched after EOF is appended, so the byte count at 48 includes it. records_ + 1 counts the
    // EOF too: a header, one picture and EOF give 3.
    Set32(out, 8, static_cast<uint32_t>(bounds_.left));
    Set32(out, 12, static_cast<uint32_t>(bounds_.top));
    Set32(out, 16, static_cast<uint32_t>(bounds_.right));
    Set32(out, 20, static_cast<uint32_t>(bounds_.bottom));
    Set32(out, 48, static_cast<uint32_t>(out.size()));
    Set32(out, 52, records_ + 1);
    return out;
}

EmfSpoolWriter::EmfSpoolWriter(const std::filesystem::path& path,
                               const std::string& documentName,
                               std::span<const uint8_t> devmode) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw std::runtime_error("The print job file " + path.string() + " cannot be written.");
    // The document name as UTF-16LE with a terminating NUL, padded to four bytes: "Scan" takes 10
    // bytes, padded to 12, so the header size is 28.
    std::vector<uint8_t> name;
    for (char16_t c : storage::Utf8ToUtf16Lenient(documentName))
        Put16(name, static_cast<uint16_t>(c));
    Put16(name, 0);
    Pad4(name);
    std::vector<uint8_t> header;
    Put32(header, 0x10000);
    Put32(header, static_cast<uint32_t>(16 + name.size()));
    Put32(header, 16);  // the document name follows
    Put32(header, 0);   // no output name
    header.insert(header.end(), name.begin(), name.end());
    // This write is not checked here. A failure leaves the stream in a failed state, and the check
    // in the devmode Record call below then throws.
    out_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    position_ = header.size();
    Record(kSpoolRecordDevmode, devmode);
}

void EmfSpoolWriter::Record(uint32_t type, std::span<const uint8_t> data) {
    // Each record is an 8-byte head (type, size) followed by its data, unpadded. position_ follows
    // every byte written, so AddPage can measure distances.
    if (data.size() > UINT32_MAX)
        throw std::runtime_error("A printed page is too large for the print job file.");
    std::vector<uint8_t> head;
    Put32(head, type);
    Put32(head, static_cast<uint32_t>(data.size()));
    out_.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    out_.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out_)
        throw std::runtime_error("The print job file could not be written.");
    position_ += head.size() + data.size();
}

void EmfSpoolWriter::AddPage(std::span<const uint8_t> emf) {
    const uint64_t pageStart = position_;
    Record(kSpoolRecordPage, emf);
    std::vector<uint8_t> back;
    // The distance covers the page record's head and data, so it is 8 plus the EMF's size: a
    // 1000-byte page gives 1008, the step back from the start of record 13 to the start of record
    // 12. It is stored as two 32-bit halves, low half first.
    const uint64_t distance = position_ - pageStart;
    Put32(back, static_cast<uint32_t>(distance));
    Put32(back, static_cast<uint32_t>(distance >> 32));
    Record(kSpoolRecordPageOffset, back);
    ++pages_;
}

void EmfSpoolWriter::Close() {
    out_.flush();
    // The state is taken after flush and before close, so a write failure found only by flush is
    // caught. Close can also fail and set failbit, which the second test catches.
    const bool good = bool(out_);
    out_.close();
    if (!good || out_.fail())
        throw std::runtime_error("The print job file could not be written.");
}

}  // namespace orvel::printer
