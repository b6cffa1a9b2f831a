// Making image records from decoded pictures, and the strip-joining pass,
// on the imaging kit.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "model/objects/dib.h"
#include "model/document_state.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "platform/image/picture_format.h"

namespace orvel::model {
namespace {

// The picture formats the writers use store each side in 16 bits.
constexpr int kLargestPictureSide = 65535;

// Forwards to the document's statistics; with no document nothing is counted, so records made
// without a document leave no events.
void Count(PDFDocumentState* document, std::string_view event, int by = 1) {
    if (document != nullptr) {
        document->statistics.Count(event, by);
    }
}

// Turns a raw record pointer (as FindImageRecord returns it) back into the document's owning
// pointer by a linear search of image_records. Null when the pointer is not registered there.
std::shared_ptr<PDF_IMAGE_DATA> SharedRecord(PDFDocumentState& document, const PDF_IMAGE_DATA* r) {
    for (const auto& p : document.image_records) {
        if (p.get() == r) {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

// Any exception from the imaging kit, or no result from it, gives an empty vector, which every
// caller treats as failure. The kEncodedImage event is counted only when `count` is set and the
// kit returned a result.
std::vector<uint8_t> EncodeImageToMemory(const image::Image& picture, int format, bool count,
                                         PDFDocumentState* document) {
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = image::EncodeImageToMemory(picture, format);
    } catch (const std::exception&) {
        bytes.reset();
    }
    if (!bytes) {
        return {};
    }
    if (count) {
        Count(document, events::kEncodedImage);
    }
    return std::move(*bytes);
}

// Records may be passed in any mix: null entries and records with nothing pending are skipped.
// Each pending picture is encoded in the format already stored on its record. CreateImageRecord
// leaves only keyed PNG pictures pending.
void EncodePendingImages(std::span<const std::shared_ptr<PDF_IMAGE_DATA>> records,
                         PDFStatistics& statistics) {
    for (const auto& record : records) {
        if (record == nullptr || record->pending == nullptr) {
            continue;
        }
        std::optional<std::vector<uint8_t>> bytes;
        try {
            bytes = image::EncodeImageToMemory(*record->pending, record->format);
        } catch (const std::exception&) {
            bytes.reset();
        }
        // The picture is dropped before the result is checked, so each record is encoded at most
        // once. A failed record keeps empty bytes and no picture, and DecodeImageRecord then
        // throws for it.
        record->pending.reset();
        if (!bytes || bytes->empty()) {
            statistics.Count("image record failed");
            continue;
        }
        statistics.Count(events::kEncodedImage);
        record->bytes = std::move(*bytes);
    }
}

// The pending picture is tried first because its bytes stay empty until EncodePendingImages runs.
// Format 0 is read as a packed DIB; every other format code is mapped to the kit's own type for
// decoding.
image::Image DecodeImageRecord(const PDF_IMAGE_DATA& record) {
    if (record.pending != nullptr) {
        return *record.pending;
    }
    if (record.format == kPictureDib) {
        return image::Image::FromPackedDib(record.bytes);
    }
    return image::Decode(record.bytes, static_cast<image::Format>(
                                           image::PictureFormatToCxImageType(record.format)));
}

// FindImageRecord gives null for key -1, so only keyed pictures are reused. When one is found, the
// source's DIB is dropped without being read.
std::shared_ptr<PDF_IMAGE_DATA> CreateImageRecord(ImageRecordSource src,
                                                  PDFDocumentState* document) {
    if (document != nullptr) {
        if (const PDF_IMAGE_DATA* existing = FindImageRecord(*document, src.key)) {
            return SharedRecord(*document, existing);
        }
    }
    auto record = std::make_shared<PDF_IMAGE_DATA>();
    record->key = src.key;
    // Set from the source before any processing; the one-colour test below may clear it again.
    record->transparent = !src.mask.empty() || src.transparent_colour != -1;
    record->single_colour = -1;
    record->transparent_colour = src.transparent_colour;
    try {
        // AttachDib adopts the heap bytes. Every exception from here to the encoding makes the
        // whole call return null, and nothing is registered.
        image::Image picture = image::Image::AttachDib(std::move(src.dib), src.dib_size);
        bool has_mask = !src.mask.empty();
        // On a size mismatch, each side grows to the larger of picture and mask. For example, a
        // 100x50 picture with a 200x100 mask becomes 200x100. A 100x200 picture with a 200x100
        // mask becomes 200x200, still mismatches, and the mask is then dropped below.
        if (has_mask &&
            (src.mask_width != picture.Width() || src.mask_height != picture.Height())) {
            Count(document, events::kImageMaskOfAnotherSize);
            picture.Resample(std::max(picture.Width(), src.mask_width),
                             std::max(picture.Height(), src.mask_height),
                             image::ResampleMode::kNearest);
        }
        picture.SetDpi(src.dpi, src.dpi);
        // Each side is clamped separately with nearest sampling. A 70000x10 picture becomes
        // 65535x10, which also unmatches a mask that was 70000 wide.
        if (picture.Width() > kLargestPictureSide || picture.Height() > kLargestPictureSide) {
            Count(document, "image larger than 65535 pixels");
            picture.Resample(std::min(picture.Width(), kLargestPictureSide),
                             std::min(picture.Height(), kLargestPictureSide),
                             image::ResampleMode::kNearest);
        }
        // The mask survives only when its size now matches exactly and it holds at least
        // width*height bytes. Otherwise the picture is kept without it, and only the transparent
        // colour (if any) remains.
        if (has_mask && (src.mask_width != picture.Width() || src.mask_height != picture.Height() ||
                         src.mask.size() < static_cast<std::size_t>(picture.Width()) *
                                               static_cast<std::size_t>(picture.Height()))) {
            Count(document, "image mask dropped");
            src.mask.clear();
            has_mask = false;
        }
        record->width = picture.Width();
        record->height = picture.Height();

        // One colour.
        bool single = false;
        // A 1-bit picture is one-colour when every palette index equals the one at (0,0). The
        // `break` leaves only the inner loop; the `single` test ends the outer one.
        if (picture.BitsPerPixel() == 1) {
            const uint8_t first = picture.GetPixelIndex(0, 0);
            single = true;
            for (int y = 0; y < picture.Height() && single; ++y) {
                for (int x = 0; x < picture.Width(); ++x) {
                    if (picture.GetPixelIndex(x, y) != first) {
                        single = false;
                        break;
                    }
                }
            }
            if (single) {
                Count(document, "one-colour 1-bit image");
            }
        } else if (picture.BitsPerPixel() == 24) {
            // A 24-bit picture is tested by counting the distinct colours of its DIB. Pictures of
            // any other depth are never treated as one-colour.
            single = image::CountDibColors(picture.PackedDib()) == 1;
        }
        if (single) {
            // Stored as 0x00BBGGRR, like transparent_colour, so the two can be compared directly.
            record->single_colour =
                static_cast<int>(image::ToColorRef(picture.GetPixelColor(0, 0)));
            // Without a mask, a one-colour picture whose transparent colour differs from its
            // colour has no pixel that would be see-through, so it is made opaque. When the two
            // colours are equal, the picture stays transparent.
            if (!has_mask && record->transparent &&
                record->transparent_colour != record->single_colour) {
                record->transparent_colour = -1;
                record->transparent = false;
                if (picture.BitsPerPixel() == 1) {
                    Count(document, "transparency of a one-colour image dropped");
                }
            }
        }

        // Grey.
        if (picture.BitsPerPixel() == 24) {
            bool black_and_white = true;
            if (image::IsGrayDib(picture.PackedDib(), &black_and_white)) {
                record->grey = true;
                Count(document, events::kGreyImage);
                if (black_and_white && !has_mask) {
                    picture.DecreaseBpp(1, false);
                } else {
                    picture.GrayScale();
                }
            }
        }
        // Palette pictures, including those just reduced, also count as grey when they have 1 to
        // 255 entries and a grey palette.
        if (picture.PaletteSize() >= 1 && picture.PaletteSize() <= 255 && picture.IsPaletteGrey()) {
            record->grey = true;
        }

        // The format is chosen once the transparency is known for good, so
        // that a picture which lost its transparent colour is kept as a DIB
        // when it is small.
        int format = kPicturePng;
        // This tests the source's bit depth, not the picture's current depth. For example, a 40x20
        // picture is stored as a DIB, while a 24-bit 300x200 picture becomes PNG.
        if (picture.Width() <= 32 || picture.Height() <= 32 || src.bits_per_pixel < 8) {
            format = kPictureDib;
        }
        if (src.force_png || record->transparent) {
            format = kPicturePng;
        }

        if (format == kPicturePng) {
            // A mask needs an alpha channel, so pictures below 24 bits are raised first. The mask
            // byte at y*width+x becomes the alpha of pixel (x,y). A mask takes precedence over a
            // transparent colour, which is then not applied.
            if (has_mask) {
                if (picture.BitsPerPixel() < 24) {
                    picture.IncreaseBpp(24);
                }
                picture.AlphaCreate();
                const int w = picture.Width();
                for (int y = 0; y < picture.Height(); ++y) {
                    for (int x = 0; x < w; ++x) {
                        picture.AlphaSet(x, y, src.mask[static_cast<std::size_t>(y) * w + x]);
                    }
                }
            } else if (record->transparent_colour != -1) {
                // With colour-as-alpha, each pixel exactly equal to the transparent colour gets
                // alpha 0 and every other pixel gets 255. Otherwise the colour is handed to the
                // encoder as the PNG's transparent colour.
                if (src.transparent_colour_as_alpha) {
                    if (picture.BitsPerPixel() < 24) {
                        picture.IncreaseBpp(24);
                    }
                    picture.AlphaCreate();
                    const image::RgbQuad key =
                        image::FromColorRef(static_cast<uint32_t>(record->transparent_colour));
                    for (int y = 0; y < picture.Height(); ++y) {
                        for (int x = 0; x < picture.Width(); ++x) {
                            picture.AlphaSet(x, y, picture.GetPixelColor(x, y) == key ? 0 : 255);
                        }
                    }
                } else {
                    picture.SetTransparentColor(record->transparent_colour);
                }
            }
        }
        src.mask.clear();
        record->format = format;
        // Only opaque one-colour pictures qualify. Such a record gets neither bytes nor a pending
        // picture, but it is still given a serial and registered like the others.
        const bool drawn_as_rectangle = src.one_colour_drawn_as_rectangle &&
                                        record->single_colour != -1 && !record->transparent &&
                                        record->transparent_colour == -1;
        if (drawn_as_rectangle) {
            Count(document, "one-colour image not encoded");
        } else if (src.encode_later && format == kPicturePng && record->key != -1) {
            record->pending = std::make_shared<const image::Image>(std::move(picture));
        } else {
            record->bytes = EncodeImageToMemory(picture, format, true, document);
            if (record->bytes.empty()) {
                // An encoding failure returns before the serial is taken, so no serial number is
                // used up and nothing is registered.
                return nullptr;
            }
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    if (document == nullptr) {
        record->serial = 0;
        return record;
    }
    // The document's counter is post-incremented, so serials go 0, 1, 2 in order of making.
    // AddImageRecord may hand back an existing twin instead of this record.
    record->serial = document->image_serial++;
    return AddImageRecord(*document, std::move(record));
}

// Mirrors CreateImageRecord for a picture already known to be one colour: keyed reuse first, sides
// clamped to 65535, format PNG, and no bytes or pending picture. Such a record is never
// transparent.
std::shared_ptr<PDF_IMAGE_DATA> CreateOneColourRecord(int key, int width, int height, int colour,
                                                      PDFDocumentState* document) {
    if (document != nullptr) {
        if (const PDF_IMAGE_DATA* existing = FindImageRecord(*document, key)) {
            return SharedRecord(*document, existing);
        }
    }
    auto record = std::make_shared<PDF_IMAGE_DATA>();
    record->key = key;
    record->width = std::min(width, kLargestPictureSide);
    record->height = std::min(height, kLargestPictureSide);
    record->single_colour = colour;
    record->format = kPicturePng;
    Count(document, "one-colour image not encoded");
    if (document == nullptr) {
        record->serial = 0;
        return record;
    }
    record->serial = document->image_serial++;
    return AddImageRecord(*document, std::move(record));
}

namespace {

// Corners of an upright image: p0 bottom left, p1 bottom right, p3 top left.
int32_t Left(const PDFImage* i) {
    return i->quad.p[0].x;
}
int32_t Right(const PDFImage* i) {
    return i->quad.p[1].x;
}
int32_t Bottom(const PDFImage* i) {
    return i->quad.p[0].y;
}
int32_t Top(const PDFImage* i) {
    return i->quad.p[3].y;
}

// Removed images and images without a record are passed over, both as heads and as strips to join.
bool Live(const PDFImage* i) {
    return !i->removed && i->GetImageRecord() != nullptr;
}

bool ScalesAgree(double length_l, int pixels_l, double length_c, int pixels_c, double span) {
    if (pixels_l <= 0 || pixels_c <= 0) {
        return false;
    }
    const double s = span / (pixels_l + pixels_c);
    if (s <= 0) {
        return false;
    }
    return std::fabs(length_l / pixels_l - s) / s < 0.05 &&
           std::fabs(length_c / pixels_c - s) / s < 0.05;
}

// The layout of a strip kept as a plain 24-bit packed DIB, whose rows can be pasted straight
// from its bytes; nullopt for any other kind of strip.
std::optional<image::DibLayout> PlainDibLayout(const PDF_IMAGE_DATA& strip) {
    // Only 24-bit packed DIBs qualify; their rows have the same 3-byte pixel layout as the joined
    // picture.
    if (strip.format != kPictureDib) {
        return std::nullopt;
    }
    auto layout = image::ParseDibLayout(strip.bytes);
    if (!layout || layout->bitCount != 24) {
        return std::nullopt;
    }
    return layout;
}

// Pastes such a strip as Paste pastes it decoded (rows counted from the bottom), without a
// decoded copy.
void PastePlainDib(image::Image& target, const PDF_IMAGE_DATA& strip,
                   const image::DibLayout& layout, int x0, int y0) {
    // Columns are clipped to the target once, and rows outside it are skipped. A top-down DIB has
    // its row order flipped, so `sy` always counts from the bottom. The memcpy assumes the target
    // is 24-bit, as the joined picture is.
    const int left = std::max(0, x0);
    const int right = std::min(target.Width(), x0 + layout.width);
    if (left >= right) {
        return;
    }
    const uint8_t* bits = strip.bytes.data() + layout.bitsOffset;
    for (int sy = 0; sy < layout.height; ++sy) {
        const int y = y0 + sy;
        if (y < 0 || y >= target.Height()) {
            continue;
        }
        const int row = layout.topDown ? layout.height - 1 - sy : sy;
        std::memcpy(target.Row(y) + std::size_t(left) * 3,
                    bits + std::size_t(row) * layout.stride + std::size_t(left - x0) * 3,
                    std::size_t(right - left) * 3);
    }
}

// Builds one picture of the run and gives it to the head; false (and the
// run is left as it was) when a strip cannot be decoded or the picture
// cannot be made.
bool JoinRun(PDFDocumentState& document, const std::vector<PDFImage*>& run, bool stacked) {
    // Side-by-side strips add up their widths and take the head's height; stacked strips add up
    // their heights and take the head's width. JoinPass only appends a strip whose matching side
    // equals the previous one, so all strips in the run share that side.
    PDFImage* head = run.front();
    int width = 0;
    int height = 0;
    for (const PDFImage* strip : run) {
        if (stacked) {
            height += strip->GetImageRecord()->height;
        } else {
            width += strip->GetImageRecord()->width;
        }
    }
    if (stacked) {
        width = head->GetImageRecord()->width;
    } else {
        height = head->GetImageRecord()->height;
    }
    std::vector<uint8_t> bytes;
    bool grey = false;
    const int transparent = head->GetImageRecord()->transparent_colour;
    try {
        image::Image joined(width, height, 24);  // pixels start at zero
        int offset = 0;
        for (const PDFImage* strip : run) {
            const PDF_IMAGE_DATA* r = strip->GetImageRecord();
            // Strips without bytes (one-colour, pending or failed) stop the join. This return
            // comes before anything is changed, so the run is left as it was.
            if (r->bytes.empty()) {
                return false;
            }
            if (const auto layout = PlainDibLayout(*r)) {
                if (stacked) {
                    // Stacked strips advance the offset before pasting, so the first strip of the
                    // run fills the highest rows. For example, heights 30 and 20 give a picture 50
                    // high: the first strip goes at row 20 and the second at row 0. Side-by-side
                    // strips advance after pasting, so they go from left to right.
                    offset += layout->height;
                    PastePlainDib(joined, *r, *layout, 0, height - offset);
                } else {
                    PastePlainDib(joined, *r, *layout, offset, 0);
                    offset += layout->width;
                }
                continue;
            }
            image::Image part = image::Decode(
                r->bytes, static_cast<image::Format>(image::PictureFormatToCxImageType(r->format)));
            if (part.BitsPerPixel() < 24) {
                part.IncreaseBpp(24);
            }
            if (stacked) {
                offset += part.Height();
                joined.Paste(part, 0, height - offset);
            } else {
                joined.Paste(part, offset, 0);
                offset += part.Width();
            }
        }
        // The head's transparent colour stands for all strips, since JoinPass only runs together
        // strips with equal transparent colours.
        if (transparent != -1) {
            joined.SetTransparentColor(transparent);
        }
        grey = joined.IsGrey();
        bytes = EncodeImageToMemory(joined, kPicturePng, true, &document);
    } catch (const std::exception&) {
        return false;
    }
    if (bytes.empty()) {
        return false;
    }
    PDF_IMAGE_DATA* record =
        NewImageRecord(document, std::move(bytes), width, height, transparent, grey);
    if (record == nullptr) {
        return false;
    }
    // The new quad runs from the head's left and top to the last strip's right and bottom, and the
    // matrix is set to those extents. The head releases its old record before taking the new one.
    // The other strips were already marked removed by JoinPass.
    const PDFImage* last = run.back();
    const int32_t left = Left(head);
    const int32_t top = Top(head);
    const int32_t right = Right(last);
    const int32_t bottom = Bottom(last);
    ImageRecordRelease(head->GetImageRecord());
    head->SetImageMatrix({right - left, 0, 0, bottom - top, 0, 0});
    head->quad = {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
    head->UpdateBoundsFromQuad();
    head->made_by_layout = true;
    head->SetImageRecord(record);
    ImageRecordAddRef(record);
    // The head takes the latest drawing order of its strips.
    for (const PDFImage* strip : run) {
        head->sequence_index = std::max(head->sequence_index, strip->sequence_index);
    }
    return true;
}

// Side-by-side candidates are sorted by bottom and then left; stacked ones by left and then
// bottom. Ties put the later-drawn image first. Each live, visible head then greedily collects the
// following candidates on its line.
void JoinPass(PDFDocumentState& document, std::vector<PDFImage*> candidates, bool stacked) {
    std::sort(candidates.begin(), candidates.end(),
              [stacked](const PDFImage* a, const PDFImage* b) {
                  const int32_t a1 = stacked ? Left(a) : Bottom(a);
                  const int32_t b1 = stacked ? Left(b) : Bottom(b);
                  if (a1 != b1) {
                      return a1 < b1;
                  }
                  const int32_t a2 = stacked ? Bottom(a) : Left(a);
                  const int32_t b2 = stacked ? Bottom(b) : Left(b);
                  if (a2 != b2) {
                      return a2 < b2;
                  }
                  return a->sequence_index > b->sequence_index;
              });
    int joins = 0;
    for (std::size_t h = 0; h < candidates.size(); ++h) {
        PDFImage* head = candidates[h];
        if (!Live(head) || !head->HasVisibleFill()) {
            continue;
        }
        std::vector<PDFImage*> run{head};
        PDFImage* last = head;
        for (std::size_t i = h + 1; i < candidates.size(); ++i) {
            PDFImage* c = candidates[i];
            // Strips already taken by an earlier head are Live no longer and are passed over.
            if (!Live(c)) {
                continue;
            }
            const PDF_IMAGE_DATA* rl = last->GetImageRecord();
            const PDF_IMAGE_DATA* rc = c->GetImageRecord();
            // The sort keeps images on one line together, so the first one with another line, or
            // another transparent colour, ends the run.
            if ((stacked ? Left(c) != Left(last) : Bottom(c) != Bottom(last)) ||
                rc->transparent_colour != rl->transparent_colour) {
                break;
            }
            const bool touching = stacked ? std::abs(Bottom(last) - Top(c)) <= 2
                                          : std::abs(Right(last) - Left(c)) <= 2;
            // A touching strip of the same pixel size is appended only when its scale agrees;
            // otherwise it is counted and skipped. A same-size strip that does not touch ends the
            // run. A strip of another size is skipped, and the search goes on.
            const bool same_size = stacked ? rl->width == rc->width : rl->height == rc->height;
            if (touching && same_size) {
                const bool agree =
                    stacked ? ScalesAgree(Bottom(last) - Top(last), rl->height, Bottom(c) - Top(c),
                                          rc->height, std::abs(Bottom(c) - Top(last)))
                            : ScalesAgree(Right(last) - Left(last), rl->width, Right(c) - Left(c),
                                          rc->width, std::abs(Right(c) - Left(last)));
                if (!agree) {
                    Count(&document, events::kImageStripOfAnotherScale);
                    continue;
                }
                // The strip is marked removed at once so that later heads skip it. `joins` counts
                // each appended strip, whether or not the run's join later succeeds.
                c->Remove();
                run.push_back(c);
                last = c;
                ++joins;
            } else if (same_size) {
                break;
            }
        }
        if (run.size() >= 2 && !JoinRun(document, run, stacked)) {
            // Give the strips back to the page rather than lose them.
            for (std::size_t i = 1; i < run.size(); ++i) {
                run[i]->removed = false;
            }
            Count(&document, "image strips left apart");
        }
    }
    Count(&document, stacked ? events::kStackedStripsJoined : events::kSideBySideStripsJoined,
          joins);
}

}  // namespace

// Only live images with an upright, unmirrored matrix are candidates. The side-by-side pass runs
// first, over its own sorted copy of the list; the stacked pass then sees the joined heads with
// their new quads and records, so rows already joined across can then be joined down. Returns true
// whenever the page has children, even if nothing was joined.
bool JoinImageStrips(PDFDocumentState& document) {
    PDFObjectDomain* page = document.page_domain;
    if (page == nullptr || page->GetCount() == 0) {
        return false;
    }
    std::vector<PDFImage*> candidates;
    for (int i = 0; i < page->GetCount(); ++i) {
        PDFObject* o = page->GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectImage) {
            continue;
        }
        int angle = 0;
        int sx = 0;
        int sy = 0;
        bool mirrored = false;
        if (DecomposeMatrix(o->matrix.a, o->matrix.b, o->matrix.c, o->matrix.d, &angle, &sx, &sy,
                            &mirrored, &document) &&
            angle == 0 && !mirrored) {
            candidates.push_back(static_cast<PDFImage*>(o));
        }
    }
    JoinPass(document, candidates, false);
    JoinPass(document, candidates, true);
    return true;
}

}  // namespace orvel::model
