// Page image records: every picture the content model shows is stored once,
// encoded, in a record the document owns. Images and shapes with a fill
// image point to it and count their references; records with a source key
// are made once per key, records without one are shared when their
// pictures are identical.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace orvel::model {

class PDFDocumentState;
class PDFStatistics;

// Picture format codes shared with the writers and the exports.
enum PictureFormat : int {
    kPictureDib = 0,
    kPictureJpeg = 1,
    kPicturePng = 2,
    kPictureGif = 3,
};

struct PDF_IMAGE_DATA {
    int key = -1;  // source key (object number in the PDF); -1 none
    int width = 0;
    int height = 0;
    int transparent_colour = -1;  // 0x00BBGGRR, -1 none
    int single_colour = -1;       // the colour of a one-colour picture; -1 otherwise
    bool transparent = false;     // a mask or a transparent colour
    // The encoded picture: a packed DIB for format 0, else a whole file.
    std::vector<uint8_t> bytes;
    int format = kPictureDib;
    int serial = 0;
    bool grey = false;
    int references = 0;
    // The picture of a record whose encoding was left for later (EncodePendingImages):
    // its bytes are empty until then.
    std::shared_ptr<const image::Image> pending;

    int size() const { return static_cast<int>(bytes.size()); }
};

// ---- references ----
bool ImageRecordAddRef(PDF_IMAGE_DATA* record);
void ImageRecordRelease(PDF_IMAGE_DATA* record);

// ---- the document's records ----
// The first record with the key; null for -1 or none.
PDF_IMAGE_DATA* FindImageRecord(PDFDocumentState& document, int key);
// Registers the record, or returns the registered twin of a record
// without key (same size, format, transparent colour and bytes).
std::shared_ptr<PDF_IMAGE_DATA> AddImageRecord(PDFDocumentState& document,
                                               std::shared_ptr<PDF_IMAGE_DATA> record);
// A PNG record without key, registered.
PDF_IMAGE_DATA* NewImageRecord(PDFDocumentState& document, std::vector<uint8_t> bytes, int width,
                               int height, int transparent_colour, bool grey);
void RemoveAllImageRecords(PDFDocumentState& document);
// path + prefix + serial + "." + extension; empty for no record or a
// format other than 0 to 3.
std::string MakeImageFileName(const PDFDocumentState& document, const PDF_IMAGE_DATA* record,
                              int format, const std::string& path);
// Writes through a temporary file renamed over the target; false when the
// bytes are missing or the file cannot be written (the target is then left
// as it was).
bool WriteBytesToFile(const std::filesystem::path& path, const uint8_t* bytes, int count);

// ---- making records (imaging kit) ----
struct ImageRecordSource {
    int key = -1;
    image::HeapBytes dib;  // packed DIB on the C heap, adopted without a copy
    std::size_t dib_size = 0;
    int width = 0;
    int height = 0;
    int bits_per_pixel = 24;
    int transparent_colour = -1;
    // One alpha byte a pixel, rows in the picture's own order (bottom row
    // first); empty for none.
    std::vector<uint8_t> mask;
    int mask_width = 0;
    int mask_height = 0;
    bool force_png = false;
    int dpi = 72;
    // The transparent colour becomes an alpha channel (HTML output) instead of being named
    // to the encoder.
    bool transparent_colour_as_alpha = false;
    // The caller draws an opaque one-colour picture as a filled rectangle of its colour and
    // never writes the picture itself: such a record is kept without encoded bytes.
    bool one_colour_drawn_as_rectangle = false;
    // A keyed picture's PNG encoding, the larger part of making its record, is left for
    // EncodePendingImages: a page walked beside others has its pictures encoded on its
    // layout worker. Records without a key are encoded at once: they are matched with
    // their twins by their bytes.
    bool encode_later = false;
};
// The record of a decoded picture: the document's record with the same key
// when there is one; otherwise a new one, registered with the document
// when one is given (without a document it has serial 0 and only the
// caller holds it). Null when the picture cannot be encoded. A record
// made with one_colour_drawn_as_rectangle for an opaque one-colour picture
// has no bytes; its single_colour stands for the picture.
std::shared_ptr<PDF_IMAGE_DATA> CreateImageRecord(ImageRecordSource source,
                                                  PDFDocumentState* document);
// The record of an opaque picture of width x height pixels all of one
// colour (0x00BBGGRR), drawn as a rectangle of that colour: no bytes. The
// document's record with the same key when there is one.
std::shared_ptr<PDF_IMAGE_DATA> CreateOneColourRecord(int key, int width, int height, int colour,
                                                      PDFDocumentState* document);
// Encodes the pictures of the records whose encoding was left for later, counting into
// `statistics`. A picture that cannot be encoded leaves its record without bytes, as a
// picture the writers cannot show.
void EncodePendingImages(std::span<const std::shared_ptr<PDF_IMAGE_DATA>> records,
                         PDFStatistics& statistics);
// The record's picture: its pixels while their encoding is left for later, else its bytes
// decoded. Throws as the decoders do, for a record without bytes or with damaged ones.
image::Image DecodeImageRecord(const PDF_IMAGE_DATA& record);
// The picture in one format: for DIB a copy of the packed DIB, else a file
// of that format. Empty when encoding fails.
std::vector<uint8_t> EncodeImageToMemory(const image::Image& picture, int format, bool count,
                                         PDFDocumentState* document);
// Glues side-by-side and stacked strips of one picture on the page domain
// back together. False when the page has no children.
bool JoinImageStrips(PDFDocumentState& document);

}  // namespace orvel::model
