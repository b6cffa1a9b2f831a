// Pictures drawn the way the office readers place them best: an image at an angle that is
// no quarter turn drawn turned into the upright box around it, and a shape filled with a
// picture drawn as the picture with the outside of the shape transparent. Readers that drop
// a picture's rotation (LibreOffice reading .doc), lose a turned picture in a page's header,
// or do not read an RTF shape's fill picture then still show what the PDF shows.
//
//   UprightPicture picture;
//   if (TurnPictureIntoBox(image, &picture)) writer.AddPicture(...picture.rect...);
#pragma once

#include "engine/page_emit.h"

namespace orvel::image {
class Image;
}
namespace orvel::model {
struct PDF_IMAGE_DATA;
}

namespace orvel::engine {

// The image's pixels turned (and mirrored) as its quad shows them, in the box around the quad;
// what lies outside the quad is transparent. False (and `out` untouched) when the image has no
// bytes, cannot be decoded or encoded, or the box would take too many pixels.
bool TurnPictureIntoBox(const model::PDFImage& image, UprightPicture* out);

// Multiplies the picture's alpha (opaque where it has none) by `opacity` (16.16, 0 to 1): a
// picture drawn at a constant opacity carries it so, since the writers place pictures
// without an opacity of their own.
void FadePicture(image::Image& picture, pdf::Fixed opacity);

// The fill picture of a shape stretched over the shape's box, transparent outside the shape's
// area. False (and `out` untouched) when the shape has no area or the picture cannot be made.
bool MaskPictureByShape(const model::PDFShape& shape, const model::PDF_IMAGE_DATA& fill,
                        UprightPicture* out);

}  // namespace orvel::engine
