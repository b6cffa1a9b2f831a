/*
 * Turns page renderings into rasters that can be compared. DrawPage copies our renderer's padded
 * rows into packed rows. PopplerPage runs pdftoppm in a temporary directory and reads the image it
 * writes through ReadPnm. Compare measures two rasters over the area both cover, and Describe
 * formats the result for failure messages. A failed read or a failed pdftoppm run gives an empty
 * raster, which Compare scores as the worst difference.
 */
#include "tests/platform/pdf/render_compare.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/pdf/document.h"
#include "tests/support/test_support.h"

namespace orvel::test {

double Raster::inkShare() const {
    if (pixels.empty())
        return 0;
    std::size_t ink = 0;
    for (std::size_t p = 0; p < pixels.size() / channels; ++p) {
        for (int c = 0; c < channels; ++c) {
            // A pixel counts as ink as soon as any one channel is below 240, so (250, 239, 255)
            // counts and (240, 240, 240) does not.
            if (pixels[p * channels + c] < 240) {
                ++ink;
                break;
            }
        }
    }
    return static_cast<double>(ink) / (pixels.size() / channels);
}

Raster ReadPnm(const std::filesystem::path& path) {
    Raster r;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> r.width >> r.height >> max;
    // Consumes the single whitespace byte after the maximum value; without it the first sample
    // read would be that byte.
    in.get();
    // Only 8-bit samples with a maximum of 255 are accepted.
    if (!in || (magic != "P6" && magic != "P5") || max != 255 || r.width <= 0 || r.height <= 0)
        return {};
    r.channels = magic == "P6" ? 3 : 1;
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height * r.channels);
    in.read(reinterpret_cast<char*>(r.pixels.data()), static_cast<std::streamsize>(r.pixels.size()));
    if (!in)
        return {};
    return r;
}

Raster DrawPage(const std::filesystem::path& pdf, int page, double dpi, pdf::RenderColour colour,
                int smoothing, pdf::RenderReport* report) {
    auto doc = pdf::Document::Open(pdf);
    const pdf::Page p = doc->page(page);
    const pdf::FixedMatrix device = pdf::PageDeviceMatrix(p, dpi);
    const pdf::RenderLayout layout = pdf::MeasurePage(p, device, colour);
    // Filled with 255 so that whatever the renderer leaves untouched reads as white.
    std::vector<std::uint8_t> buffer(layout.bytes(), 255);
    pdf::RenderOptions options;
    options.smoothing = smoothing;
    pdf::PageRenderer renderer(*doc, options);
    pdf::RenderReport r = renderer.Render(p, device, layout.target(buffer.data()));
    if (report)
        *report = r;
    Raster out;
    out.width = layout.width;
    out.height = layout.height;
    out.channels = colour == pdf::RenderColour::kGray ? 1 : 3;
    const std::size_t row = static_cast<std::size_t>(out.width) * out.channels;
    for (int y = 0; y < out.height; ++y) {
        // Rows sit stride bytes apart, but only width times channels bytes are kept; a 100-pixel
        // RGB row keeps 300 bytes and drops any padding.
        const auto* start = buffer.data() + y * layout.stride;
        out.pixels.insert(out.pixels.end(), start, start + row);
    }
    return out;
}

Raster PopplerPage(const std::filesystem::path& pdf, int page, double dpi, bool gray) {
    TempDir dir;
    // pdftoppm numbers pages from 1, hence page + 1 for both -f and -l. With -singlefile the
    // output has no page-number suffix, which is why the name read back is page.ppm or page.pgm.
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi), "-f",
                                     std::to_string(page + 1), "-l", std::to_string(page + 1),
                                     "-singlefile", "-cropbox"};
    if (gray)
        argv.push_back("-gray");
    argv.push_back(pdf.string());
    argv.push_back((dir / "page").string());
    if (RunCommand(argv).exitCode != 0)
        return {};
    return ReadPnm(dir / (gray ? "page.pgm" : "page.ppm"));
}

Difference Compare(const Raster& a, const Raster& b) {
    Difference d;
    d.size_mismatch = std::max(std::abs(a.width - b.width), std::abs(a.height - b.height));
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    const int channels = std::min(a.channels, b.channels);
    // An empty overlap or a mismatch of grey against RGB scores mean 255 and far_share 1, so every
    // tolerance check in the tests fails.
    if (w <= 0 || h <= 0 || a.channels != b.channels) {
        d.mean = 255;
        d.far_share = 1;
        return d;
    }
    double sum = 0;
    std::size_t far = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int worst = 0;
            for (int c = 0; c < channels; ++c) {
                const int diff = std::abs(a.at(x, y, c) - b.at(x, y, c));
                sum += diff;
                worst = std::max(worst, diff);
            }
            // A pixel is far only when its worst channel differs by more than 96.
            if (worst > 96)
                ++far;
        }
    }
    const double pixels = static_cast<double>(w) * h;
    // The mean is taken over every channel of every shared pixel: a 2 by 1 RGB overlap with a
    // summed difference of 60 gives 60 / 6 = 10.
    d.mean = sum / (pixels * channels);
    d.far_share = far / pixels;
    return d;
}

std::string Describe(const Difference& d) {
    std::ostringstream out;
    out << "mean " << d.mean << ", far " << d.far_share * 100 << "%, size off by "
        << d.size_mismatch;
    return out.str();
}

}  // namespace orvel::test
