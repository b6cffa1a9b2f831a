/*
 * Builds a PowerPoint 97-2003 presentation from page images. ImagesToPpt asks the job for each
 * page's image file, decodes it to learn its size, places it on a slide sized by SlideSizeFor
 * using FitPicture, and adds the slide to a flat OpenDocument presentation. The presentation is
 * written into the office session's work folder, converted there by the office suite, checked by
 * its first bytes, and only then copied to the output path. Each page image file is deleted after
 * it is read or when its page fails. SortPageImagesByNumber orders rendered image names by their
 * trailing page number.
 */
#include "core/ppt_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "core/tasks.h"
#include "platform/image/codec.h"
#include "platform/office/flat_presentation.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Points at 72 per inch: 10 x 72 = 720 and 7.5 x 72 = 540.
constexpr double kSlideLongSide = 720.0;   // 10 inches
constexpr double kSlideShortSide = 540.0;  // 7.5 inches
// The first bytes of a compound document (the PowerPoint 97-2003 container).
constexpr std::string_view kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Swaps the low and third bytes and drops the top one, so 0x00BBGGRR becomes 0x00RRGGBB; for
// example, 0x000000FF gives 0x00FF0000.
uint32_t BgrToRgb(uint32_t bgr) {
    return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// Mode 1, and any value outside 2 to 4, advances on click.
office::SlideAdvance AdvanceFor(uint32_t mode) {
    switch (mode) {
        case 2:
            return office::SlideAdvance::kAfterTime;
        case 3:
            return office::SlideAdvance::kNever;
        case 4:
            return office::SlideAdvance::kClickOrTime;
        default:
            return office::SlideAdvance::kOnClick;
    }
}

// Errors land in ec, so cleanup never throws, and an empty path (no image was named) is skipped.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    if (!path.empty())
        fs::remove(path, ec);
}

// The page number of "<folder>/<name>_<number>.<ext>", when the file name ends so.
std::optional<uint64_t> PageNumberOf(const std::string& path) {
    // For example, "/tmp/page_0012.png" gives the stem "page_0012" and the number 12.
    const std::string stem = fs::path(path).stem().string();
    const size_t underscore = stem.rfind('_');
    // Digit runs longer than 18 are refused, which keeps number * 10 + digit inside uint64_t.
    if (underscore == std::string::npos || underscore + 1 == stem.size() ||
        stem.size() - underscore - 1 > 18)
        return std::nullopt;
    uint64_t number = 0;
    for (size_t i = underscore + 1; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9')
            return std::nullopt;
        number = number * 10 + uint64_t(stem[i] - '0');
    }
    return number;
}

}  // namespace

void SortPageImagesByNumber(std::vector<std::string>& paths) {
    // Each path is moved into its pair, so the vector is cleared and refilled after sorting
    // instead of being sorted in place.
    std::vector<std::pair<std::optional<uint64_t>, std::string>> keyed;
    keyed.reserve(paths.size());
    for (std::string& path : paths)
        keyed.emplace_back(PageNumberOf(path), std::move(path));
    // nullopt sorts before every number: flip it so that unnumbered names come last.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Numbered names go before unnumbered ones; otherwise pairs compare by number, then by
        // path. For example, a_9999, cover and a_10000 come out as a_9999, a_10000, cover.
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a < b;
    });
    paths.clear();
    for (auto& [number, path] : keyed)
        paths.push_back(std::move(path));
}

SlideSize SlideSizeFor(uint32_t orientation) {
    // Only 2 means portrait; every other value, 0 included, gives landscape 720 x 540.
    return orientation == 2 ? SlideSize{kSlideShortSide, kSlideLongSide}
                            : SlideSize{kSlideLongSide, kSlideShortSide};
}

PicturePlace FitPicture(double pictureWidth, double pictureHeight, SlideSize slide) {
    // A picture with no size fills the whole slide.
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return {0, 0, slide.width, slide.height};
    // The smaller ratio makes the picture fit both ways: a 1000 x 500 image on a 720 x 540 slide
    // gets scale 0.72, size 720 x 360, and its place at (0, 90).
    const double scale =
        std::min(slide.width / pictureWidth, slide.height / pictureHeight);
    const double w = pictureWidth * scale;
    const double h = pictureHeight * scale;
    return {(slide.width - w) / 2, (slide.height - h) / 2, w, h};
}

CPptManager::CPptManager() : session_(office::DefaultTimeLimit()) {}

// Logs and keeps the reason and returns false, so callers can end with return Fail(...).
bool CPptManager::Fail(std::string reason) {
    LogMessage("Error saving PPT: %s", reason.c_str());
    lastError_ = std::move(reason);
    return false;
}

bool CPptManager::ImagesToPpt(const PptExportJob& job) {
    LogMessage("CPptManager::ImagesToPpt()");
    lastError_.clear();
    // Checked before any page is rendered, so a missing suite costs no rendering.
    if (!office::IsOfficeInstalled())
        throw std::runtime_error(
            "You must have Microsoft Office PowerPoint installed. (Here the office suite "
            "LibreOffice Impress, \"soffice\", writes the presentation.)");

    LogMessage("set slide oriantation");
    const SlideSize slideSize = SlideSizeFor(job.orientation);
    office::FlatPresentation presentation(slideSize.width, slideSize.height);

    LogMessage("add images into slides");
    for (int page = 1; page <= job.pageCount; ++page) {
        std::string imagePath;
        // A missing callback counts as a failed page; lastError_ stays empty on this path, and any
        // image the callback did name is removed.
        if (!job.pageImage || !job.pageImage(page, imagePath)) {
            RemoveFile(imagePath);
            LogMessage("[ppt] page image %d was not made", page);
            return false;
        }
        office::Slide slide;
        slide.backgroundRgb = BgrToRgb(job.backgroundColour);
        slide.advance = AdvanceFor(job.transitionMode);
        slide.seconds = job.advanceTime;
        // Decoding is needed only for the pixel size; the file's original bytes are what goes into
        // the slide.
        try {
            office::SlidePicture picture;
            picture.bytes = image::ReadFile(imagePath);
            const image::Image decoded = image::Decode(picture.bytes);
            const PicturePlace place = FitPicture(decoded.Width(), decoded.Height(), slideSize);
            picture.x = place.x;
            picture.y = place.y;
            picture.width = place.width;
            picture.height = place.height;
            slide.pictures.push_back(std::move(picture));
        } catch (const std::exception& e) {
            RemoveFile(imagePath);
            return Fail(std::string("a page image cannot be read: ") + e.what());
        }
        RemoveFile(imagePath);
        presentation.AddSlide(std::move(slide));
    }

    LogMessage("save PPT");
    const fs::path source = session_.folder() / "presentation.fodp";
    const fs::path outDir = session_.folder() / "out";
    {
        // The stream closes at the end of this block, before the suite reads the file; the !out
        // check catches both open and write failures.
        std::ofstream out(source, std::ios::binary);
        out << presentation.Xml();
        if (!out)
            return Fail("cannot write " + source.string());
    }
    std::error_code ec;
    fs::create_directory(outDir, ec);
    // The stop flag is passed to the run so that a user stop can end the conversion while the
    // suite is working.
    const office::OfficeRun run = session_.Run(session_.OfficeCommand(
        {"--convert-to", "ppt:MS PowerPoint 97", "--outdir", outDir.string(), source.string()}),
        [] { return GetStopFlag().load(); });
    const fs::path made = outDir / "presentation.ppt";
    // A clean exit is not enough: the file must exist and begin with the compound signature to
    // count as a PowerPoint 97-2003 file.
    const bool saved = run.ok() && office::FileBeginsWith(made, kCompoundSignature);
    LogMessage("save PPT result is: %d", saved ? 1 : 0);
    if (!saved) {
        LogMessage("[ppt] %s", run.output.c_str());
        return Fail(run.ok() ? "the office suite did not write the presentation"
                             : run.Describe());
    }
    std::string error;
    // The output path is touched only here, after the presentation has passed its check.
    if (!office::CopyFileAtomically(made, job.outputPath, error))
        return Fail(error);
    LogMessage("quit PowerPoint");
    return true;
}

}  // namespace orvel
