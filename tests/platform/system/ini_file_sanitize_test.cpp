// The INI reader on damaged text: it must neither crash nor read outside the text.
#include <gtest/gtest.h>

#include <string>

#include "platform/system/ini_file.h"

namespace orvel::system {
namespace {

TEST(IniFileSanitize, DamagedTextIsReadSafely) {
    const std::string damaged[] = {
        std::string(),
        "[",
        "]",
        "[A",
        "[A]\n=",
        "[A]\n\"",
        "[A]\nk=\"",
        "[A]\nk='",
        std::string("[A]\nk=a\0b\n", 10),
        "\r\r\r\n\n[",
        std::string(10000, '[') + "]\nk=v",
        "[A]\n" + std::string(100000, '=') + "\n",
    };
    for (const std::string& text : damaged) {
        (void)IniFile::Find(text, "A", "k");
        (void)IniFile::Find(text, "", "");
        std::string updated = IniFile::Update(text, "A", "k", "v");
        EXPECT_EQ(IniFile::Find(updated, "A", "k"), "v") << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace orvel::system
