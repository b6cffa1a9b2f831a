// The block of 30 values that steers a PDF conversion: the output format and, per format,
// the options of its option page and whether that page is shown before converting.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

// Output formats.
enum OutputFormat : int32_t {
    kFormatDoc = 0,
    kFormatHtml = 1,
    kFormatRtf = 2,
    kFormatTxt = 3,
    kFormatXls = 4,
    kFormatJpeg = 5,
    kFormatTiff = 6,
    kFormatPpt = 7,
};

// Positions of the values in the block. The option pages exchange runs of neighbours:
// HTML ShowHtml..AutoRotatePageHtml, Word/RTF ShowRtf..PerformOcrRtf, JPEG
// ShowJpeg..Optimized, TIFF ShowTiff..MultiPageTiff, Excel ShowExcel..ExcelDecimalComma,
// PowerPoint PptShow..PptTime.
enum class Setting : int {
    ShowHtml,
    HtmlExportOption,
    BkImage,
    AutoRotatePageHtml,
    ShowRtf,
    RtfExportOption,
    AutoRotatePageRtf,
    PerformOcrRtf,
    ShowJpeg,
    JpegResolution,
    JpegLevel,
    Progressive,
    Grayscale,
    DisableColorSubsampling,
    Optimized,
    ShowTiff,
    TiffResolution,
    TiffLevel,
    MultiPageTiff,
    ShowExcel,
    ExcelExportOption,
    ExcelExportOption2,
    ExcelDecimalComma,
    PptShow,
    PptOrientation,
    PptMouseClick,
    PptAutoAfter,
    PptColor,
    PptTime,
    OutputFormat,
    Count
};
inline constexpr int kSettingCount = int(Setting::Count);

struct SettingInfo {
    std::string_view registryName;
    int32_t defaultValue;
};
// Registry name and default of each value, in block order.
const SettingInfo& GetSettingInfo(Setting s);

struct ConvertPdfSettings {
    ConvertPdfSettings();  // the defaults

    std::array<int32_t, kSettingCount> values{};

    int32_t& operator[](Setting s) { return values[size_t(s)]; }
    int32_t operator[](Setting s) const { return values[size_t(s)]; }
    // The run of values from `first` on, `count` long (an option page's group).
    std::span<int32_t> Group(Setting first, int count) {
        return std::span<int32_t>(values).subspan(size_t(first), size_t(count));
    }

    int32_t outputFormat() const { return (*this)[Setting::OutputFormat]; }

    // Loads (save false) or saves every value under the program's key; false when the key
    // cannot be opened or created, and then nothing changes. On load a missing value keeps
    // its current value.
    bool LoadSave(bool save);
    // False for XLS with the flowing method (the other Excel path) and for unknown formats.
    bool UseOwnEngine() const;
    // ".doc", ".html", ".rtf", ".txt", ".xls", ".jpeg", ".tiff", ".ppt"; "" for an unknown format.
    std::string GetExtension() const;
    // Shows the output format's option page alone when its Show value asks for it (through
    // the installed UserPrompt). True to go on; false when the user cancelled.
    bool ShowOptionsPage();

    bool operator==(const ConvertPdfSettings&) const = default;
};

// The Show value of a format's page, or Setting::Count for formats without a page (TXT, unknown).
Setting ShowSettingOf(int32_t format);

}  // namespace orvel
