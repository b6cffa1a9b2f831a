/*
 * Gives each of the 30 conversion values its registry name and default, and moves the whole block
 * between the settings object and the program's registry key. LoadSave visits the values in
 * kExchangeOrder rather than block order, with one ExchangeInt call per value for both directions.
 * The other functions derive from the output format value: whether the own engine converts it, its
 * file extension, and which Show value decides whether ShowOptionsPage asks the installed
 * UserPrompt.
 */
#include "core/convert_settings.h"

#include "core/registry_helper.h"
#include "core/user_prompt.h"

namespace orvel {

namespace {
// Indexed by int(Setting): entry i belongs to the i-th enumerator, so this list and the enum must
// stay in the same order.
constexpr SettingInfo kInfo[kSettingCount] = {
    {"Show Html", 1},
    {"Html Export Option", 0},
    {"BkImage", 1},
    {"Auto Rotate Page Html", 1},
    {"Show Rtf", 0},
    {"Rtf Export Option", 1},
    {"Auto Rotate Page Rtf", 1},
    {"Perform OCR Rtf", 0},
    {"Show Jpeg", 1},
    {"Jpeg Resolution", 2},
    {"Jpeg Level", 6},
    {"Progressive", 0},
    {"Grayscale", 0},
    {"Disable Color Subsampling", 0},
    {"Optimized", 0},
    {"Show Tiff", 1},
    {"Tiff Resolution", 2},
    {"Tiff Level", 2},
    {"Multi-Page TIFF", 0},
    {"Show Excel", 1},
    {"Excel Export Option", 0},
    {"Excel Export Option 2", 1},
    {"Excel Export Decimal Separator Comma", 0},
    {"Ppt Show", 1},
    {"Ppt Orientation", 0},
    {"Ppt Mouse Click", 1},
    {"Ppt Auto After", 0},
    {"Ppt Color", 0},
    {"Ppt Time", 1},
    {"Output Format", 0},
};

// The order in which one load or save visits the values.
constexpr Setting kExchangeOrder[kSettingCount] = {
    Setting::OutputFormat,
    Setting::AutoRotatePageHtml,
    Setting::ShowHtml,
    Setting::AutoRotatePageRtf,
    Setting::PerformOcrRtf,
    Setting::ShowRtf,
    Setting::ShowJpeg,
    Setting::ShowTiff,
    Setting::ShowExcel,
    Setting::HtmlExportOption,
    Setting::BkImage,
    Setting::ExcelExportOption,
    Setting::ExcelExportOption2,
    Setting::ExcelDecimalComma,
    Setting::JpegLevel,
    Setting::Progressive,
    Setting::Grayscale,
    Setting::DisableColorSubsampling,
    Setting::Optimized,
    Setting::JpegResolution,
    Setting::TiffLevel,
    Setting::TiffResolution,
    Setting::MultiPageTiff,
    Setting::RtfExportOption,
    Setting::PptOrientation,
    Setting::PptMouseClick,
    Setting::PptAutoAfter,
    Setting::PptShow,
    Setting::PptColor,
    Setting::PptTime,
};

// Indexed by the OutputFormat value, for example kFormatDoc 0 gives ".doc" and kFormatPpt 7 gives
// ".ppt".
constexpr std::string_view kExtensions[] = {".doc", ".html", ".rtf",  ".txt",
                                            ".xls", ".jpeg", ".tiff", ".ppt"};
}  // namespace

const SettingInfo& GetSettingInfo(Setting s) {
    return kInfo[int(s)];
}

ConvertPdfSettings::ConvertPdfSettings() {
    // Every value starts at its kInfo default, for example Jpeg Level 6 and Output Format 0 (DOC).
    for (int i = 0; i < kSettingCount; ++i)
        values[size_t(i)] = kInfo[i].defaultValue;
}

bool ConvertPdfSettings::LoadSave(bool save) {
    CRegistryHelper key(kProgramKey, save);
    if (!key.IsOpen())
        return false;
    for (Setting s : kExchangeOrder)
        key.ExchangeInt(kInfo[int(s)].registryName, (*this)[s]);
    return true;
}

bool ConvertPdfSettings::UseOwnEngine() const {
    int32_t format = outputFormat();
    if (format < kFormatDoc || format > kFormatPpt)
        return false;
    // With the default ExcelExportOption2 of 1, XLS output returns false and goes to the other
    // Excel path.
    return !(format == kFormatXls && (*this)[Setting::ExcelExportOption2] != 0);
}

std::string ConvertPdfSettings::GetExtension() const {
    int32_t format = outputFormat();
    if (format < kFormatDoc || format > kFormatPpt)
        return {};
    return std::string(kExtensions[format]);
}

Setting ShowSettingOf(int32_t format) {
    switch (format) {
        // DOC and RTF share the Word/RTF page and its ShowRtf value.
        case kFormatDoc:
        case kFormatRtf:
            return Setting::ShowRtf;
        case kFormatHtml:
            return Setting::ShowHtml;
        case kFormatXls:
            return Setting::ShowExcel;
        case kFormatJpeg:
            return Setting::ShowJpeg;
        case kFormatTiff:
            return Setting::ShowTiff;
        case kFormatPpt:
            return Setting::PptShow;
        default:
            return Setting::Count;
    }
}

bool ConvertPdfSettings::ShowOptionsPage() {
    Setting show = ShowSettingOf(outputFormat());
    // A format without a page, or a Show value of 0, goes on without asking.
    if (show == Setting::Count || (*this)[show] == 0)
        return true;
    UserPrompt* prompt = GetUserPrompt();
    if (!prompt)
        return true;  // nobody to ask: go on with the values as they are
    // The page edits a copy, so a cancel leaves every value as it was.
    ConvertPdfSettings edited = *this;
    if (!prompt->EditOptionsPage(outputFormat(), edited))
        return false;
    *this = edited;
    return true;
}

}  // namespace orvel
