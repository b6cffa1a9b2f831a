// The program's own printing of image files (TIFF, GIF, PNG, JPEG, BMP): every frame (the
// pages of a TIFF, the frames of a GIF) becomes one page on paper of the first frame's
// proportions that fits the printer's default paper, scaled to fit and centred.
#pragma once

#include <memory>
#include <string>

#include "platform/printer/printer_dc.h"

namespace orvel {

// Paper of the picture's proportions within the default paper (tenths of a millimetre):
// it fills the default paper's width, or its length when the picture is too tall for that.
std::pair<float, float> PaperForPicture(int pixelWidth, int pixelHeight, float defaultWidth,
                                        float defaultLength);

// Where a picture of w x h pixels lands on a page of P x Q millimetres: scaled to fit and
// centred along the other side.
struct FitRect {
    double x = 0, y = 0, width = 0, height = 0;
};
FitRect FitPicture(int pixelWidth, int pixelHeight, double pageWidth, double pageHeight);

// Prints every frame of the image file to the virtual printer; the job is then being
// played by Helper (the returned job waits for it when destroyed). Throws
// std::runtime_error: "invalid image" before any job starts when the file cannot be read,
// the device context's texts ("start doc failed", ...) otherwise.
std::unique_ptr<printer::SpoolJob> PrintImageFile(printer::PrinterDevMode& devmode,
                                                  const std::string& path);

}  // namespace orvel
