// What the content model, the engine and the writers use of the imaging kit around their
// picture records: the picture format codes, encoding into memory by code, and the two quick
// tests run on freshly made 24-bit DIBs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace orvel::image {

// Picture format codes of the image records and the writer interface.
inline constexpr int kPictureDib = 0;
inline constexpr int kPictureJpeg = 1;
inline constexpr int kPicturePng = 2;
inline constexpr int kPictureGif = 3;

// Picture format code -> the kit's format id: 0 DIB -> 1 (BMP), 1 JPEG -> 3, 2 PNG -> 4,
// 3 GIF -> 2; any other code -> 0 (unknown).
int PictureFormatToCxImageType(int pictureFormat);

// The picture in a record's format: code 0 a copy of the packed DIB (header, biClrUsed colour
// entries, biSizeImage bytes of rows), codes 1 to 3 a complete JPEG, PNG or GIF file. nullopt
// for another code or when encoding fails. Counting the encodings is the caller's business.
std::optional<std::vector<uint8_t>> EncodeImageToMemory(const Image& image, int pictureFormat,
                                                        const EncodeOptions& options = {});

// Colours of a packed DIB (meant for 24-bit ones; other depths are read through their colour
// table): 0 without rows or columns, 1 or 2 for that many distinct colours, where colours whose
// blue, green and red each differ by at most 1 count as one; -1 for a third colour, for an
// empty span or for bytes that are not a complete DIB.
int CountDibColors(std::span<const uint8_t> packedDib);

// True when every pixel of the packed DIB has red = green = blue. *blackAndWhite (when given)
// starts true and turns false at a grey pixel that is neither 0 nor 255. False for an empty
// span or bytes that are not a complete DIB.
bool IsGrayDib(std::span<const uint8_t> packedDib, bool* blackAndWhite);

}  // namespace orvel::image
