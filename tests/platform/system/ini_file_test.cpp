#include "platform/system/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

struct ReadCase {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

TEST(IniFile, ReadsWithWindowsRules) {
    const ReadCase cases[] = {
        // quoting: a matching pair is dropped, anything else stays
        {"[Preprocess]\r\nFile0=\"/home/u/My Files/a.pdf\"\r\n", "Preprocess", "File0",
         "/home/u/My Files/a.pdf"},
        {"[P]\nk='single quoted'\n", "P", "k", "single quoted"},
        {"[P]\nk=\"unbalanced\n", "P", "k", "\"unbalanced"},
        {"[P]\nk=\"a\" and \"b\"\n", "P", "k", "a\" and \"b"},
        {"[P]\nk=\"mixed'\n", "P", "k", "\"mixed'"},
        {"[P]\nk=\"\"\n", "P", "k", ""},
        // blanks around names and values, letter case of names
        {"  [ Document ]  \n  NAME =  My Title  \n", "document", "name", "My Title"},
        // an empty value is a value; a missing key or section is not
        {"[Document]\nPreprocessingResult=\n", "Document", "PreprocessingResult", ""},
        {"[Document]\nName=x\n", "Document", "Other", std::nullopt},
        {"[Other]\nName=x\n", "Document", "Name", std::nullopt},
        // the first section and key win; keys of later sections are not mixed in
        {"[A]\nk=1\nk=2\n[B]\nk=3\n[A]\nk=4\n", "A", "k", "1"},
        {"[A]\n[B]\nk=3\n[A]\nk=4\n", "A", "k", std::nullopt},
        // comments, lines without "=", text before any section
        {"k=0\n[A]\n;k=1\njunk\nk=2\n", "A", "k", "2"},
        // "=" in the value
        {"[A]\nk=a=b\n", "A", "k", "a=b"},
        // no final line end, a CR inside the file
        {"[A]\r\nk=v", "A", "k", "v"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(IniFile::Find(c.text, c.section, c.key), c.expected)
            << "text: " << c.text << " key " << c.section << "/" << c.key;
    }
}

TEST(IniFile, WritesInPlaceAndAppendsWhatIsMissing) {
    std::string text = "; job\r\n[Document]\r\nName=Report\r\n\r\n[PDF]\r\nFile0=/tmp/a.pdf\r\n";
    // Replaced in place, keeping the other lines and the letter case of the file.
    text = IniFile::Update(text, "document", "NAME", "Other");
    EXPECT_EQ(text, "; job\r\n[Document]\r\nNAME=Other\r\n\r\n[PDF]\r\nFile0=/tmp/a.pdf\r\n");
    // A new key goes to the end of its section, before the blank line.
    text = IniFile::Update(text, "Document", "PreprocessingResult", "Cancel");
    EXPECT_EQ(text,
              "; job\r\n[Document]\r\nNAME=Other\r\nPreprocessingResult=Cancel\r\n\r\n"
              "[PDF]\r\nFile0=/tmp/a.pdf\r\n");
    // A new section goes to the end of the file; nullopt removes a key.
    text = IniFile::Update(text, "Preprocess", "ByMainApp", "1");
    text = IniFile::Update(text, "Document", "NAME", std::nullopt);
    EXPECT_EQ(text,
              "; job\r\n[Document]\r\nPreprocessingResult=Cancel\r\n\r\n[PDF]\r\n"
              "File0=/tmp/a.pdf\r\n[Preprocess]\r\nByMainApp=1\r\n");
    // Removing what is missing changes nothing.
    EXPECT_EQ(IniFile::Update(text, "None", "x", std::nullopt), text);
}

TEST(IniFile, FileRoundTripAndIntegers) {
    test::TempDir dir;
    IniFile ini(dir / "job.ini");
    EXPECT_EQ(ini.GetString("Document", "Name"), std::nullopt);  // no file yet
    EXPECT_EQ(ini.GetInt("Preprocess", "ByMainApp", 7), 7);
    ASSERT_TRUE(ini.WriteString("Preprocess", "File0", "\"/tmp/with blank.pdf\""));
    ASSERT_TRUE(ini.WriteString("Preprocess", "ByMainApp", "1"));
    EXPECT_EQ(ini.GetString("preprocess", "file0", ""), "/tmp/with blank.pdf");
    EXPECT_EQ(ini.GetInt("Preprocess", "ByMainApp", 0), 1);

    const std::pair<const char*, int> numbers[] = {{"12", 12},
                                                   {" -3", -3},
                                                   {"+4", 4},
                                                   {"5x", 5},
                                                   {"abc", 0},
                                                   {"", 0},
                                                   {"99999999999", 0x7fffffff}};
    for (auto [text, value] : numbers) {
        ASSERT_TRUE(ini.WriteString("N", "v", text));
        EXPECT_EQ(ini.GetInt("N", "v", -1), value) << text;
    }
    // The file keeps Windows line ends.
    EXPECT_NE(test::ReadFileBytes(dir / "job.ini").find("[Preprocess]\r\nFile0="),
              std::string::npos);
}

// A line end inside a value would add keys of the writer's choosing (a job title
// "x\r\nByMainApp=1"): such writes are refused and the file stays as it was.
TEST(IniFile, RefusesControlCharactersAndKeepsTheFile) {
    test::TempDir dir;
    IniFile ini(dir / "job.ini");
    ASSERT_TRUE(ini.WriteString("Document", "Name", "Report"));
    const std::string before = test::ReadFileBytes(dir / "job.ini");
    const struct {
        std::string section, key, value;
    } cases[] = {
        {"Document", "Name", "x\r\nByMainApp=1"},
        {"Document", "Name", "x\n[Preprocess]"},
        {"Document", "Name", "bell\a"},
        {"Document", "Name", "tab\there"},
        {"Document", "Name", std::string("nul\0x", 5)},
        {"Document", "Name", "del\x7f"},
        {"Document", "Name\r\nByMainApp", "1"},
        {"Document]\n[Preprocess", "Name", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key;
        EXPECT_EQ(test::ReadFileBytes(dir / "job.ini"), before);
    }
    EXPECT_EQ(ini.GetString("Document", "Name", ""), "Report");
    EXPECT_EQ(ini.GetString("Preprocess", "ByMainApp"), std::nullopt);
    // Other text, beyond ASCII too, is written as given.
    ASSERT_TRUE(ini.WriteString("Document", "Name", "Caf\xc3\xa9 \"Q3\"; a=b [x]"));
    EXPECT_EQ(ini.GetString("Document", "Name", ""), "Caf\xc3\xa9 \"Q3\"; a=b [x]");
}

}  // namespace
}  // namespace orvel::system
