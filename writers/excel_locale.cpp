/*
 * Maps the POSIX locale to the country code text that workbooks carry. CountryTextForLocaleName
 * cuts the territory out of a locale name and looks it up in a fixed table. UserDefaultCountryText
 * applies that lookup to the first non-empty locale variable, unless a test override is set.
 * ExcelCountryFromText turns such text into the workbook's 16-bit number. The override is shared
 * state behind a mutex, read and written only under the lock.
 */
#include "writers/excel_locale.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace orvel::writers {

namespace {

struct Territory {
    std::string_view code;
    std::string_view country;
};

// ISO 3166 territory -> Windows country code (Canada has its own code 2 there).
constexpr Territory kTerritories[] = {
    {"US", "1"},   {"CA", "2"},   {"RU", "7"},   {"KZ", "7"},   {"EG", "20"},  {"ZA", "27"},
    {"GR", "30"},  {"NL", "31"},  {"BE", "32"},  {"FR", "33"},  {"ES", "34"},  {"HU", "36"},
    {"IT", "39"},  {"RO", "40"},  {"CH", "41"},  {"AT", "43"},  {"GB", "44"},  {"DK", "45"},
    {"SE", "46"},  {"NO", "47"},  {"PL", "48"},  {"DE", "49"},  {"PE", "51"},  {"MX", "52"},
    {"AR", "54"},  {"BR", "55"},  {"CL", "56"},  {"CO", "57"},  {"VE", "58"},  {"MY", "60"},
    {"AU", "61"},  {"ID", "62"},  {"PH", "63"},  {"NZ", "64"},  {"SG", "65"},  {"TH", "66"},
    {"JP", "81"},  {"KR", "82"},  {"VN", "84"},  {"CN", "86"},  {"TR", "90"},  {"IN", "91"},
    {"PK", "92"},  {"IR", "98"},  {"MA", "212"}, {"PT", "351"}, {"LU", "352"}, {"IE", "353"},
    {"IS", "354"}, {"FI", "358"}, {"BG", "359"}, {"LT", "370"}, {"LV", "371"}, {"EE", "372"},
    {"BY", "375"}, {"UA", "380"}, {"RS", "381"}, {"HR", "385"}, {"SI", "386"}, {"CZ", "420"},
    {"SK", "421"}, {"HK", "852"}, {"TW", "886"}, {"SA", "966"}, {"AE", "971"}, {"IL", "972"},
};

// Guards gOverride; UserDefaultCountryText releases it before it reads the environment.
std::mutex gOverrideLock;
std::optional<std::string> gOverride;

}  // namespace

std::string CountryTextForLocaleName(std::string_view localeName) {
    const size_t underscore = localeName.find('_');
    if (underscore == std::string_view::npos) {
        return {};
    }
    // The territory runs from after the first underscore up to a codeset ('.') or modifier ('@'):
    // "pt_BR@euro" gives "BR" and "de_DE.UTF-8" gives "DE". The match is case-sensitive, so
    // "de_de" finds nothing.
    std::string_view territory = localeName.substr(underscore + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
    for (const Territory& t : kTerritories) {
        if (t.code == territory) {
            return std::string(t.country);
        }
    }
    return {};
}

std::string UserDefaultCountryText() {
    {
        std::lock_guard lock(gOverrideLock);
        if (gOverride) {
            return *gOverride;
        }
    }
    // The first of the variables that decides the locale's formats.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            // A set locale without a known territory, such as "C", yields empty here rather than
            // falling through to the later variables.
            return CountryTextForLocaleName(value);
        }
    }
    return {};
}

void SetUserCountryTextForTesting(std::optional<std::string> text) {
    std::lock_guard lock(gOverrideLock);
    gOverride = std::move(text);
}

uint16_t ExcelCountryFromText(std::string_view text) {
    // The Windows call's length counts the terminating NUL: 1 to 5 means 0 to 4 characters.
    if (text.empty() || text.size() > 4) {
        return 1;
    }
    // Leading zeros are accepted, so "0044" gives 44; "" and "12a" both give 1.
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 1;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= 0xFFFF ? static_cast<uint16_t>(value) : 1;
}

}  // namespace orvel::writers
