// Metrics of the 14 standard fonts, which a PDF may use without embedding
// them and without giving their widths. They come from the AFM files of
// fonts-urw-base35, whose faces are metric-compatible with the standard 14.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvel::pdf {

struct StandardGlyph {
    int width = 0;              // 1/1000 em
    std::array<int, 4> bbox{};  // left, bottom, right, top in 1/1000 em
};

class StandardFont {
public:
    // The standard name ("Helvetica-Bold") and the AFM file it was read from.
    const std::string& name() const { return name_; }
    const std::filesystem::path& afmPath() const { return afm_path_; }

    // Width of a glyph by name in 1/1000 em; nullopt when the font lacks it.
    std::optional<int> Width(std::string_view glyph) const;
    const StandardGlyph* Glyph(std::string_view glyph) const;
    // The font's own encoding (code -> glyph name, empty where none): the
    // Standard encoding for the text fonts, the font's specific one for
    // Symbol and ZapfDingbats.
    const std::array<std::string, 256>& builtinEncoding() const { return builtin_; }

    // Font descriptor values, as a PDF writer would give them.
    int flags() const { return flags_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int capHeight() const { return cap_height_; }
    int xHeight() const { return x_height_; }
    double italicAngle() const { return italic_angle_; }
    bool fixedPitch() const { return fixed_pitch_; }
    const std::array<int, 4>& bbox() const { return bbox_; }  // left, bottom, right, top
    // FontWeight: 700 for the bold faces, else 400.
    int weight() const { return weight_; }

private:
    friend class StandardFontLoader;
    std::string name_;
    std::filesystem::path afm_path_;
    std::unordered_map<std::string, StandardGlyph> glyphs_;
    std::array<std::string, 256> builtin_;
    int flags_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    int cap_height_ = 0;
    int x_height_ = 0;
    double italic_angle_ = 0;
    bool fixed_pitch_ = false;
    std::array<int, 4> bbox_{};
    int weight_ = 400;
};

// The standard-14 name a base font name stands for: the 14 names themselves
// and the alternative names readers accept ("Arial,Bold", "TimesNewRoman",
// "CourierNewPS-BoldMT", ...), with any subset tag ("ABCDEF+") removed.
// nullopt for other fonts.
std::optional<std::string> Standard14Name(std::string_view base_font);

// The metrics of a standard font (by any name Standard14Name accepts), read
// once from `afm_folder` and kept for the life of the process (the data
// never change; loading is locked). Null when the font is not a standard one
// or its AFM file cannot be read.
const StandardFont* FindStandardFont(std::string_view base_font,
                                     const std::filesystem::path& afm_folder = {});

// Where Debian installs fonts-urw-base35's AFM files.
std::filesystem::path DefaultStandardFontFolder();

}  // namespace orvel::pdf
