// Helpers shared by the imaging-kit tests: asymmetric pictures and Pillow as the independent
// reader and producer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace orvel::image::testing {

inline const char* kPython = "/usr/bin/python3";

inline std::string ScriptPath(const char* name) {
    return std::string(ORVEL_SOURCE_DIR) + "/tests/platform/image/" + name;
}

// A colour that differs at every position, so that flips, mirrors and turns show.
inline RgbQuad PatternColour(int x, int yFromTop) {
    return MakeRgb(uint8_t(20 + x * 37 % 200), uint8_t(30 + yFromTop * 53 % 200),
                   uint8_t((x * 7 + yFromTop * 13) % 256));
}

// Top-down access (y measured from the top row), the way a viewer shows the picture.
inline RgbQuad At(const Image& image, int x, int yFromTop) {
    return image.GetPixelColor(x, image.Height() - 1 - yFromTop);
}
inline void SetAt(Image& image, int x, int yFromTop, RgbQuad c) {
    image.SetPixelColor(x, image.Height() - 1 - yFromTop, c);
}

// A 24-bit picture painted with PatternColour.
inline Image PatternImage(int width, int height) {
    Image image(width, height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            SetAt(image, x, y, PatternColour(x, y));
    }
    return image;
}

// A paletted picture of the given depth whose indices form an asymmetric pattern.
inline Image PalettedPattern(int width, int height, int bits) {
    Image image(width, height, bits);
    int n = 1 << bits;
    std::vector<RgbQuad> palette;
    for (int i = 0; i < n; ++i) {
        palette.push_back(bits == 1 ? (i ? MakeRgb(255, 255, 255) : MakeRgb(0, 0, 0))
                                    : MakeRgb(uint8_t(i * 255 / (n - 1)), uint8_t(i * 97 % 256),
                                              uint8_t(255 - i * 255 / (n - 1))));
    }
    image.SetPalette(palette);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int index = (x * 3 + y * y + (x == 0 && y == 0 ? 1 : 0)) % n;
            image.SetPixelIndex(x, height - 1 - y, uint8_t(index));
        }
    }
    return image;
}

// RGBA bytes, top row first, as Pillow's convert("RGBA").tobytes() gives them. Pixels of the
// transparent colour have alpha 0.
inline std::vector<uint8_t> TopDownRgba(const Image& image) {
    std::vector<uint8_t> out;
    out.reserve(size_t(image.Width()) * size_t(image.Height()) * 4);
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            int by = image.Height() - 1 - y;
            RgbQuad c = image.GetPixelColor(x, by);
            uint8_t a = image.HasAlpha() ? image.AlphaGet(x, by) : 255;
            if (!image.HasAlpha() && image.TransparentColor() >= 0 &&
                ToColorRef(c) == uint32_t(image.TransparentColor())) {
                a = 0;
            }
            out.insert(out.end(), {c.red, c.green, c.blue, a});
        }
    }
    return out;
}

// Largest difference of two equally long byte strings (256 when the lengths differ).
inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Mean absolute difference (for lossy codecs; a flipped or mirrored picture gives a large one).
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 256;
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(int(a[i]) - int(b[i]));
    return total / double(a.size());
}

struct ProbeFrame {
    int width = 0, height = 0;
    std::string mode;
    int dpiX = 0, dpiY = 0;
    std::string compression;
    bool progressive = false;
    std::string transparency;
    std::vector<uint8_t> rgba;
};

struct Probe {
    bool ok = false;
    std::string output;
    std::string format;
    std::vector<ProbeFrame> frames;
};

inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Reads a file with Pillow (pil_probe.py).
inline Probe ProbeWithPil(const std::filesystem::path& path) {
    Probe probe;
    auto result = orvel::test::RunCommand({kPython, ScriptPath("pil_probe.py"), path.string()});
    probe.output = result.output;
    if (result.exitCode != 0)
        return probe;
    std::istringstream in(result.output);
    std::string word;
    while (in >> word) {
        if (word == "format") {
            in >> probe.format;
        } else if (word == "frames") {
            int n;
            in >> n;
        } else if (word == "frame") {
            ProbeFrame f;
            int progressive = 0;
            in >> f.width >> f.height >> f.mode >> f.dpiX >> f.dpiY >> f.compression >>
                progressive >> f.transparency;
            f.progressive = progressive != 0;
            probe.frames.push_back(f);
        } else if (word == "pixels") {
            std::string hex;
            in >> hex;
            if (!probe.frames.empty())
                probe.frames.back().rgba = FromHex(hex);
        }
    }
    probe.ok = !probe.frames.empty();
    return probe;
}

// Makes a picture with Pillow (pil_make.py); false when Pillow failed.
inline bool MakeWithPil(const std::string& kind, const std::filesystem::path& path) {
    auto result =
        orvel::test::RunCommand({kPython, ScriptPath("pil_make.py"), kind, path.string()});
    return result.exitCode == 0;
}

}  // namespace orvel::image::testing
