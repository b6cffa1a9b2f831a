// Sample inputs and output helpers shared by the RTF and HTML writer tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writers/rtf_writer.h"
#include "writers/writer_interface.h"

namespace orvel::test {

// A packed DIB (no file header) of width x height 24-bit pixels. The header's image-size
// field holds `headerImageSize` (0 is legal for uncompressed bitmaps).
std::vector<uint8_t> MakeDib(int width, int height, uint32_t headerImageSize);
// A baseline JPEG of width x height pixels made by libjpeg.
std::vector<uint8_t> MakeJpeg(int width, int height);

// A character format in the given face and size (half-points), black.
writers::WRITER_CHAR_FORMAT CharFormat(const std::string& face = "Times New Roman",
                                       int32_t size = 20);

// Writes a whole RTF document into `path`: Open, `body`, Close.
void WriteRtf(const std::string& path, const std::function<void(writers::RTFWriter&)>& body);
// What the body holds: the bytes after the "{\*\defchp }" line, less the final "}".
std::string RtfBody(const std::string& file);

// A page of everything the RTF writer can put on a page: formatted text with Cyrillic, CJK
// and characters above U+7FFF, a positioned paragraph, a 2 x 2 table, a DIB and a JPEG
// picture, a freeform shape with a hyperlink, a text box and WordArt.
void WriteSampleDocument(writers::RTFWriter& rtf);

}  // namespace orvel::test
