// The user's country as Windows reports it for workbooks (the international dialling code,
// "1" for the United States, "44" for the United Kingdom, ...), taken from the POSIX locale.
// Tests fix the answer with SetUserCountryTextForTesting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::writers {

// The country code text of the user's default locale; empty when the locale names no
// territory that is known here.
std::string UserDefaultCountryText();

// Replaces the answer of UserDefaultCountryText (std::nullopt returns to the real locale).
void SetUserCountryTextForTesting(std::optional<std::string> text);

// The country code of a locale name such as "de_DE.UTF-8" or "pt_BR@euro"; empty when the
// name carries no known territory.
std::string CountryTextForLocaleName(std::string_view localeName);

// The workbook's country number from the text: a decimal number of 1 to 4 characters
// within 0..65535, else 1.
uint16_t ExcelCountryFromText(std::string_view text);

}  // namespace orvel::writers
