/*
 * Prints an image file one frame per page. PrintImageFile reads the file's bytes once and decodes
 * the first frame, which sizes the paper through PaperForPicture. The paper is set on the devmode
 * before the device context is made from it, so every page uses the first frame's proportions. It
 * then decodes each later frame from the same bytes and places it with FitPicture. Every failure
 * throws std::runtime_error, and read or decode errors are logged with the path first.
 */
#include "core/image_printing.h"

#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"
#include "platform/image/codec.h"

namespace orvel {

std::pair<float, float> PaperForPicture(int pixelWidth, int pixelHeight, float defaultWidth,
                                        float defaultLength) {
    // This is the length the picture takes at the default width. Example: 1000 x 2000 pixels on
    // 2100 x 2970 paper gives 4200, which is more than 2970, so the width becomes 1000 * 2970 /
    // 2000 = 1485 and the length 2970.
    const float length = float(pixelHeight) * defaultWidth / float(pixelWidth);
    if (length > defaultLength)
        return {float(pixelWidth) * defaultLength / float(pixelHeight), defaultLength};
    return {defaultWidth, length};
}

FitRect FitPicture(int pixelWidth, int pixelHeight, double pageWidth, double pageHeight) {
    // This is the height at full page width. When it overflows the page, the page height limits
    // instead. Example: 400 x 300 pixels on a 200 x 100 mm page gives hh = 150 > 100, so the drawn
    // width is 400 * 100 / 300 ≈ 133.3 and x = (200 - 133.3) / 2 ≈ 33.3.
    const double hh = double(pixelHeight) * pageWidth / double(pixelWidth);
    if (hh > pageHeight) {
        const double drawnWidth = double(pixelWidth) * pageHeight / double(pixelHeight);
        return {(pageWidth - drawnWidth) * 0.5, 0, drawnWidth, pageHeight};
    }
    return {0, (pageHeight - hh) * 0.5, pageWidth, hh};
}

std::unique_ptr<printer::SpoolJob> PrintImageFile(printer::PrinterDevMode& devmode,
                                                  const std::string& path) {
    std::vector<uint8_t> bytes;
    int frames = 0;
    image::Image first;
    // Reading, counting and the first decode share one catch, so any of their errors becomes the
    // same "invalid image" before any printer work starts.
    try {
        bytes = image::ReadFile(path);
        frames = image::CountFrames(bytes);
        first = image::Decode(bytes, image::Format::kUnknown, 0);
    } catch (const std::exception& e) {
        LogMessage("[print image] %s: %s", path.c_str(), e.what());
        throw std::runtime_error("invalid image");
    }
    if (first.Width() <= 0 || first.Height() <= 0)
        throw std::runtime_error("invalid image");

    // The paper is chosen from the first frame only; later frames of other proportions are fitted
    // inside it.
    const auto [defaultWidth, defaultLength] = devmode.GetDefaultPaperSize();
    const auto [width, length] =
        PaperForPicture(first.Width(), first.Height(), defaultWidth, defaultLength);
    devmode.SetPaperSize(width, length);

    printer::PrinterDC dc(devmode);
    // The document is named after the file name without its extension; a result below 1 counts as
    // failure.
    if (dc.StartDoc(RemoveExtension(FindFileName(path))) < 1)
        throw std::runtime_error("start doc failed");
    // The page size is read once, in millimetres, which is the unit FitPicture works in.
    const double pageWidth = dc.HorzSizeMm(), pageHeight = dc.VertSizeMm();
    // When the frame count is zero, no page is started, but the document is still ended and its
    // job returned.
    for (int frame = 0; frame < frames; ++frame) {
        image::Image picture;
        if (frame == 0) {
            // Frame 0 reuses the image decoded above instead of decoding it again; after the move,
            // `first` is empty.
            picture = std::move(first);
        } else {
            try {
                picture = image::Decode(bytes, image::Format::kUnknown, frame);
            } catch (const std::exception& e) {
                LogMessage("[print image] %s frame %d: %s", path.c_str(), frame, e.what());
                throw std::runtime_error("invalid image frame");
            }
        }
        // Frames can differ in size, so each one is checked and fitted on its own.
        if (picture.Width() <= 0 || picture.Height() <= 0)
            throw std::runtime_error("invalid image frame");
        if (dc.StartPage() < 1)
            throw std::runtime_error("start page failed");
        const FitRect fit = FitPicture(picture.Width(), picture.Height(), pageWidth, pageHeight);
        dc.DrawImage(picture, fit.x, fit.y, fit.width, fit.height);
        if (dc.EndPage() < 1)
            throw std::runtime_error("end page failed");
    }
    if (dc.EndDoc() < 1)
        throw std::runtime_error("end doc failed");
    return dc.TakeJob();
}

}  // namespace orvel
