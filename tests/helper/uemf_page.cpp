/*
 * Builds EMF pages for the Helper tests through libuemf. The constructor opens a track and a
 * handle table and writes the header. Add appends each record the *_set functions make, and the
 * pen, brush and select helpers draw their object handles from the shared handle table. Finish
 * appends EMR_EOF and patches the header's totals in the returned copy. MakeDib and SpoolOf
 * package bitmaps and finished pages for the raster records and the spool.
 */
#include "tests/helper/uemf_page.h"

#include <cstring>
#include <stdexcept>

#include "tests/helper/spool_builder.h"

namespace orvel::test {

UemfPage::UemfPage() {
    // libuemf opens the file it would write at the end; the page is taken from memory
    // instead, so the file is the null device.
    if (emf_start("/dev/null", 1 << 16, 1 << 16, &et_) != 0 ||
        emf_htable_create(128, 128, &eht_) != 0)
        throw std::runtime_error("libuemf: cannot start an EMF");
    // 254 mm x 254 mm at 720 x 720 pixels: 72 dpi.
    const U_RECTL bounds = Rect(0, 0, kDevice - 1, kDevice - 1);
    const U_RECTL frame = Rect(0, 0, 25400, 25400);
    Add(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, U_SIZEL{kDevice, kDevice},
                        U_SIZEL{254, 254}, 0));
}

UemfPage::~UemfPage() {
    emf_free(&et_);
    emf_htable_free(&eht_);
}

UemfPage& UemfPage::Add(char* record) {
    // A null record means the *_set call failed; the last argument 1 has libuemf free the record,
    // as the header promises.
    if (!record || emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), et_, 1) != 0)
        throw std::runtime_error("libuemf: cannot append a record");
    return *this;
}

uint32_t UemfPage::Pen(uint32_t style, int32_t width, uint32_t colour) {
    uint32_t handle = 0;
    // Colour is 0x00BBGGRR, low byte first: 0x0000FF gives red 255, green 0, blue 0.
    const U_LOGPEN pen = logpen_set(style, U_POINT{width, 0}, U_COLORREF{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0});
    Add(createpen_set(&handle, eht_, pen));
    return handle;
}

uint32_t UemfPage::ExtPen(uint32_t style, uint32_t width, uint32_t colour) {
    uint32_t handle = 0;
    const U_COLORREF c{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
    PU_EXTLOGPEN pen = extlogpen_set(style | U_PS_GEOMETRIC, width, U_BS_SOLID, c, 0, 0, nullptr);
    Add(extcreatepen_set(&handle, eht_, nullptr, 0, nullptr, pen));
    // The pen from extlogpen_set is heap-allocated and is freed here once its record is appended.
    free(pen);
    return handle;
}

uint32_t UemfPage::Brush(uint32_t colour, uint32_t style, int32_t hatch) {
    uint32_t handle = 0;
    const U_COLORREF c{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
    Add(createbrushindirect_set(&handle, eht_, logbrush_set(style, c, hatch)));
    return handle;
}

UemfPage& UemfPage::Select(uint32_t handle) { return Add(selectobject_set(handle, eht_)); }

std::string UemfPage::Finish() {
    Add(U_EMREOF_set(0, nullptr, et_));
    // Bytes 48 and 52 of the header hold its total size and record count, now final with EMR_EOF
    // included.
    std::string bytes(et_->buf, et_->used);
    const uint32_t size = static_cast<uint32_t>(bytes.size()), records = et_->records;
    std::memcpy(&bytes[48], &size, 4);
    std::memcpy(&bytes[52], &records, 4);
    return bytes;
}

TestDib MakeDib(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                const std::vector<uint32_t>& table, std::string bits, uint32_t clrUsed) {
    TestDib d;
    std::string& h = d.info;
    PutU32(h, 40);
    PutU32(h, static_cast<uint32_t>(width));
    PutU32(h, static_cast<uint32_t>(height));
    PutU16(h, 1);
    PutU16(h, bitCount);
    PutU32(h, compression);
    PutU32(h, static_cast<uint32_t>(bits.size()));
    // 2835 pixels per metre times 0.0254 m per inch is 72 dpi, matching the page.
    PutU32(h, 2835);
    PutU32(h, 2835);
    PutU32(h, clrUsed);
    PutU32(h, 0);
    for (uint32_t v : table)
        PutU32(h, v);
    d.bits = std::move(bits);
    return d;
}

std::string SpoolOf(const std::vector<std::string>& emfPages) {
    SpoolBuilder spool;
    spool.Devmode(72, 72);
    // Each page becomes one record of type 12, in the order given.
    for (const std::string& page : emfPages)
        spool.Record(12, page);
    return spool.bytes();
}

}  // namespace orvel::test
