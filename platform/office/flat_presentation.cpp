/*
 * Builds a flat OpenDocument presentation as a single XML string. Xml writes one page layout sized
 * from the slide size, then one drawing-page style per slide carrying its background and advance
 * rule, then one page per slide whose pictures are embedded as Base64 text inside frames. Styles
 * and pages are paired by their 1-based slide numbers.
 */
#include "platform/office/flat_presentation.h"

#include <cstdio>

namespace orvel::office {

namespace {

// Two decimals and the unit, e.g. 612 gives "612.00pt".
std::string Points(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fpt", value);
    return buf;
}

// Only the low 24 bits are kept, so 0x12FF8040 gives "#ff8040"; the eight bytes hold the seven
// characters and the NUL.
std::string HexColour(uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFFu);
    return buf;
}

// The drawing-page properties of a slide's background and advance rule. Slides advance on a
// click in every show; "manual" leaves the advance to the click alone.
std::string PageProperties(const Slide& slide) {
    std::string p = "draw:fill=\"solid\" draw:fill-color=\"" + HexColour(slide.backgroundRgb) +
                    "\" presentation:background-visible=\"true\" "
                    "presentation:background-objects-visible=\"true\" ";
    switch (slide.advance) {
        case SlideAdvance::kAfterTime:
        case SlideAdvance::kClickOrTime:
            // A negative duration is written as 0; 5 seconds give "PT5S".
            p += "presentation:transition-type=\"automatic\" presentation:duration=\"PT" +
                 std::to_string(slide.seconds < 0 ? 0 : slide.seconds) + "S\"";
            break;
        // A slide that never advances is written the same as one advancing on a click.
        case SlideAdvance::kOnClick:
        case SlideAdvance::kNever:
            p += "presentation:transition-type=\"manual\"";
            break;
    }
    return p;
}

}  // namespace

std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each 3 bytes, and a final 1 or 2, become 4 digits, so the reserve is exact: 5 bytes reserve
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Only full groups; the condition i + 2 < size leaves a final 1 or 2 bytes for the padded tail
    // below.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One byte left gives two digits and "==", e.g. {0x4D} gives "TQ=="; two bytes left give three
    // digits and one "=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(bytes[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string FlatPresentation::Xml() const {
    // Every slide uses the master page "Default" and its layout PM1, so all share one size; a
    // square slide counts as landscape.
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
        "<office:styles/>\n<office:automatic-styles>\n"
        "<style:page-layout style:name=\"PM1\"><style:page-layout-properties "
        "fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\" fo:margin-left=\"0pt\" "
        "fo:margin-right=\"0pt\" fo:page-width=\"" +
        Points(width_) + "\" fo:page-height=\"" + Points(height_) +
        "\" style:print-orientation=\"" + (width_ >= height_ ? "landscape" : "portrait") +
        "\"/></style:page-layout>\n";
    for (size_t i = 0; i < slides_.size(); ++i) {
        // Style dp1 belongs to the first slide; the page loop below uses the same numbers to find
        // each slide's style.
        x += "<style:style style:name=\"dp" + std::to_string(i + 1) +
             "\" style:family=\"drawing-page\"><style:drawing-page-properties " +
             PageProperties(slides_[i]) + "/></style:style>\n";
    }
    x += "</office:automatic-styles>\n<office:master-styles><style:master-page "
         "style:name=\"Default\" style:page-layout-name=\"PM1\"/></office:master-styles>\n"
         "<office:body><office:presentation>\n";
    for (size_t i = 0; i < slides_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        x += "<draw:page draw:name=\"page" + n + "\" draw:style-name=\"dp" + n +
             "\" draw:master-page-name=\"Default\">";
        // Each picture is embedded in the page as Base64 text, so the document needs no separate
        // image files.
        for (const SlidePicture& picture : slides_[i].pictures) {
            x += "<draw:frame svg:x=\"" + Points(picture.x) + "\" svg:y=\"" + Points(picture.y) +
                 "\" svg:width=\"" + Points(picture.width) + "\" svg:height=\"" +
                 Points(picture.height) + "\"><draw:image><office:binary-data>" +
                 Base64(picture.bytes) + "</office:binary-data></draw:image></draw:frame>";
        }
        x += "</draw:page>\n";
    }
    x += "</office:presentation></office:body></office:document>\n";
    return x;
}

}  // namespace orvel::office
