// The spooler's EMF spool format, as the program writes it for what it prints itself:
//
//   header     version 0x10000, header size, offset of the document name (UTF-16, NUL)
//   record 3   the job's DEVMODE (220 bytes)
//   record 12  one page: a complete EMF (EMR_HEADER ... EMR_EOF)
//   record 13  after each page: the distance back to its record 12
//
// Every record is (type, data size, data), little-endian; Helper reads records 3 and 12.
//
//   EmfPageBuilder page(deviceSize, frame);
//   page.StretchDib(dest, bitmapInfo, bits);
//   EmfSpoolWriter spool(path, "Scan", devmode);
//   spool.AddPage(page.Finish());
//   spool.Close();
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace orvel::printer {

inline constexpr uint32_t kSpoolRecordDevmode = 3;
inline constexpr uint32_t kSpoolRecordPage = 12;
inline constexpr uint32_t kSpoolRecordPageOffset = 13;
inline constexpr size_t kDevmodeSize = 220;

// Integer rectangle, inclusive as EMF bounds are.
struct DeviceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One EMF page recorded in device units (MM_TEXT: one logical unit is one device pixel).
class EmfPageBuilder {
public:
    // devicePixels: the page in pixels; frameHundredthsMm: the page in 0.01 mm.
    EmfPageBuilder(int32_t deviceWidth, int32_t deviceHeight, int32_t frameWidth,
                   int32_t frameHeight);

    // EMR_STRETCHDIBITS with SRCCOPY: the whole bitmap (a 40-byte BITMAPINFOHEADER plus
    // its colour table in `info`, rows in `bits`) into the destination rectangle.
    void StretchDib(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceWidth,
                    int32_t sourceHeight, std::span<const uint8_t> info,
                    std::span<const uint8_t> bits);

    // The page's bytes: EMR_EOF appended, the header's size, record count and bounds set.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> bytes_;
    uint32_t records_ = 1;
    DeviceRect bounds_{0, 0, -1, -1};
    bool empty_ = true;
};

// Writes a spool file record by record. Failures throw std::runtime_error.
class EmfSpoolWriter {
public:
    EmfSpoolWriter(const std::filesystem::path& path, const std::string& documentName,
                   std::span<const uint8_t> devmode);
    void AddPage(std::span<const uint8_t> emf);
    // Flushes and closes; throws when the file could not be written completely.
    void Close();
    int pageCount() const { return pages_; }

private:
    void Record(uint32_t type, std::span<const uint8_t> data);
    std::ofstream out_;
    uint64_t position_ = 0;
    int pages_ = 0;
};

}  // namespace orvel::printer
