// EMF pages for the Helper tests written record by record with libuemf, an EMF writer of
// its own, so the records the player reads are laid out by someone else's reading of the
// format. A page is 720 x 720 device pixels on a 254 mm frame: at 72 dpi one logical unit
// of MM_TEXT is one PDF point.
//
//   UemfPage page;
//   page.Add(U_EMRSETPOLYFILLMODE_set(U_WINDING));
//   page.Select(page.Brush(0x0000FF));
//   page.Add(U_EMRRECTANGLE_set(Rect(10, 10, 100, 50)));
//   std::string spool = SpoolOf({page.Finish()});
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <uemf.h>
}

namespace orvel::test {

inline U_RECTL Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return U_RECTL{l, t, r, b}; }
inline U_POINTL Pt(int32_t x, int32_t y) { return U_POINTL{x, y}; }

class UemfPage {
public:
    static constexpr int kDevice = 720;  // pixels (= points at 72 dpi)
    UemfPage();
    ~UemfPage();
    UemfPage(const UemfPage&) = delete;
    UemfPage& operator=(const UemfPage&) = delete;

    // Appends a record made by one of libuemf's *_set functions (and frees it).
    UemfPage& Add(char* record);
    uint32_t Pen(uint32_t style, int32_t width, uint32_t colour);       // created, not selected
    uint32_t ExtPen(uint32_t style, uint32_t width, uint32_t colour);   // geometric solid brush
    uint32_t Brush(uint32_t colour, uint32_t style = U_BS_SOLID, int32_t hatch = 0);
    UemfPage& Select(uint32_t handle);
    // The EMF bytes, EMR_EOF appended and the header's byte and record counts set.
    std::string Finish();

private:
    EMFTRACK* et_ = nullptr;
    EMFHANDLES* eht_ = nullptr;
};

// A packed DIB split as the raster records carry it: the BITMAPINFO (header and colour
// table or bit masks) and the bits.
struct TestDib {
    std::string info;
    std::string bits;
    PU_BITMAPINFO bmi() { return reinterpret_cast<PU_BITMAPINFO>(info.data()); }
    char* px() { return bits.data(); }
    uint32_t cbPx() const { return static_cast<uint32_t>(bits.size()); }
};
// 40-byte header with the given fields and table (4 bytes per entry or mask).
TestDib MakeDib(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                const std::vector<uint32_t>& table, std::string bits, uint32_t clrUsed = 0);

// A spool file (72 dpi devmode) holding the pages.
std::string SpoolOf(const std::vector<std::string>& emfPages);

}  // namespace orvel::test
