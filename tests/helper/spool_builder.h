// Spool files for the Helper tests, written record by record: an EMF page is a list of
// records (EmfPage), a spool file a header and a list of spool records (SpoolBuilder).
// Every size can be given wrong on purpose, for the damaged-file cases.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvel::test {

inline void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutU16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

class EmfPage {
public:
    // EMR_HEADER with the frame (0.01 mm) and device size (pixels).
    EmfPage(int32_t frameRight, int32_t frameBottom, int32_t deviceCx, int32_t deviceCy) {
        std::string p;
        for (int32_t v : {0, 0, deviceCx, deviceCy, 0, 0, frameRight, frameBottom})
            PutU32(p, static_cast<uint32_t>(v));
        PutU32(p, 0x464D4520);  // " EMF"
        PutU32(p, 0x10000);
        PutU32(p, 0);           // bytes (not read)
        PutU32(p, 0);           // records (not read)
        PutU16(p, 1);
        PutU16(p, 0);
        PutU32(p, 0);
        PutU32(p, 0);
        PutU32(p, 0);
        PutU32(p, static_cast<uint32_t>(deviceCx));
        PutU32(p, static_cast<uint32_t>(deviceCy));
        PutU32(p, static_cast<uint32_t>(frameRight / 100));
        PutU32(p, static_cast<uint32_t>(frameBottom / 100));
        for (int i = 0; i < 3; ++i)  // pixel format size and offset, OpenGL flag: 108 bytes
            PutU32(p, 0);
        Raw(1, p);
    }
    // A record of 32-bit parameters with its true size.
    EmfPage& Add(uint32_t type, std::initializer_list<uint32_t> params = {}) {
        std::string p;
        for (uint32_t v : params)
            PutU32(p, v);
        return Raw(type, p);
    }
    // A record whose size field is `size` whatever the parameters' length.
    EmfPage& Raw(uint32_t type, const std::string& params, int64_t size = -1) {
        PutU32(bytes_, type);
        PutU32(bytes_, static_cast<uint32_t>(size < 0 ? 8 + params.size() : size));
        bytes_ += params;
        return *this;
    }
    EmfPage& Eof() { return Add(14, {0, 16, 20}); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class SpoolBuilder {
public:
    explicit SpoolBuilder(const std::u16string& documentName = u"C:\\Docs\\Report.doc",
                          int64_t headerSize = -1) {
        std::string name;
        for (char16_t c : documentName)
            PutU16(name, c);
        PutU16(name, 0);
        while (name.size() % 4)
            name += '\0';
        PutU32(bytes_, 0x10000);
        PutU32(bytes_, static_cast<uint32_t>(headerSize < 0 ? 16 + name.size() : headerSize));
        PutU32(bytes_, 16);
        PutU32(bytes_, 0);
        bytes_ += name;
    }
    // A DEVMODEW record (220 bytes) with the resolutions.
    SpoolBuilder& Devmode(int16_t printQuality, int16_t yResolution, uint16_t dmSize = 220) {
        std::string d(220, '\0');
        std::memcpy(&d[68], &dmSize, 2);
        std::memcpy(&d[90], &printQuality, 2);
        std::memcpy(&d[96], &yResolution, 2);
        return Record(3, d);
    }
    SpoolBuilder& Page(const EmfPage& page) { return Record(12, page.bytes()); }
    SpoolBuilder& Record(uint32_t type, const std::string& data, int64_t size = -1) {
        PutU32(bytes_, type);
        PutU32(bytes_, static_cast<uint32_t>(size < 0 ? data.size() : size));
        bytes_ += data;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Paper at 600 dpi whose device size agrees with the frame.
inline EmfPage LetterPage() { return EmfPage(21590, 27940, 5100, 6600); }
inline EmfPage A4Page() { return EmfPage(21000, 29700, 4960, 7016); }
inline EmfPage LandscapeLetterPage() { return EmfPage(27940, 21590, 6600, 5100); }

}  // namespace orvel::test
