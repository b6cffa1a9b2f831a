// The PowerPoint export: page images on blank slides of a new presentation, with the
// conversion settings' slide orientation, background colour and advance rule, saved as a
// PowerPoint 97-2003 file by the office suite (LibreOffice Impress, from a flat
// OpenDocument presentation built here).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/office/office_session.h"

namespace orvel {

struct PptExportJob {
    // Renders page `page` (from 1) into an image file (PNG or JPEG) and gives its path;
    // false stops the export.
    std::function<bool(int page, std::string& imagePath)> pageImage;
    std::string outputPath;
    int32_t pageCount = 0;
    uint32_t orientation = 1;        // 1 landscape, 2 portrait
    uint32_t backgroundColour = 0;   // 0x00BBGGRR
    uint32_t transitionMode = 1;     // 1 on click, 2 after time, 3 neither, 4 click or time
    int32_t advanceTime = 1;         // seconds, for modes 2 and 4
};

class CPptManager {
public:
    // Makes the private work folder; throws std::system_error when it cannot be made.
    CPptManager();

    // Where the page images are to be written (private to this export, removed with it).
    std::string GetWorkFolder() const { return session_.folder().string(); }

    // The export. Throws std::runtime_error when the office suite is not installed; false
    // when a page image is not made, a picture cannot be read, or the suite fails to write
    // the presentation (logged). The output is replaced only by a whole presentation.
    bool ImagesToPpt(const PptExportJob& job);
    // Why the last export failed ("" when it did not, or when a page image was not made).
    const std::string& GetLastError() const { return lastError_; }

private:
    bool Fail(std::string reason);

    office::OfficeSession session_;
    std::string lastError_;
};

// The page images "<name>_0001.png", "<name>_0002.png", ... put in the order of their page
// numbers (the number after the last "_"), which past page 9999 is not the order of their
// names: "_10000" follows "_9999". Names without a number go last, in name order.
void SortPageImagesByNumber(std::vector<std::string>& paths);

// Slide size in points: 10 x 7.5 inches, turned for a portrait orientation.
struct SlideSize {
    double width;
    double height;
};
SlideSize SlideSizeFor(uint32_t orientation);

// The picture's place on the slide: as large as fits, keeping its proportions, centred.
struct PicturePlace {
    double x, y, width, height;
};
PicturePlace FitPicture(double pictureWidth, double pictureHeight, SlideSize slide);

}  // namespace orvel
