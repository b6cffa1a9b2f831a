// A presentation written as one flat OpenDocument file (.fodp) that the office suite then
// saves in another format: slides of one size, each with a background colour, an advance
// rule and pictures placed in points.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::office {

// How a slide advances in the slide show.
enum class SlideAdvance {
    kOnClick,          // on a click only
    kAfterTime,        // after `seconds`
    kNever,            // neither (the show is driven by other means)
    kClickOrTime,      // on a click, or after `seconds`
};

struct SlidePicture {
    std::vector<uint8_t> bytes;  // a PNG or JPEG file
    double x = 0, y = 0, width = 0, height = 0;  // points, from the slide's top left
};

struct Slide {
    uint32_t backgroundRgb = 0xFFFFFF;  // 0xRRGGBB
    SlideAdvance advance = SlideAdvance::kOnClick;
    int seconds = 0;
    std::vector<SlidePicture> pictures;
};

class FlatPresentation {
public:
    FlatPresentation(double slideWidth, double slideHeight)
        : width_(slideWidth), height_(slideHeight) {}

    void AddSlide(Slide slide) { slides_.push_back(std::move(slide)); }
    size_t SlideCount() const { return slides_.size(); }

    // The whole document as flat OpenDocument XML.
    std::string Xml() const;

private:
    double width_;
    double height_;
    std::vector<Slide> slides_;
};

// Base64 text of bytes (RFC 4648, with padding, no line breaks).
std::string Base64(const std::vector<uint8_t>& bytes);

}  // namespace orvel::office
