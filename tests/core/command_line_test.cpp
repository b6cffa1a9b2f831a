/*
 * Checks how CommandLineParser turns an argument list into a run mode, a file list and the -format
 * and -outputdir values. A table of cases covers option spelling, which mode wins, pending option
 * values and list files. One test writes a real list file to show that its lines are spliced in
 * where -l stood, and one checks that the argc/argv overload drops argv[0].
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvel {
namespace {

TEST(CommandLineTest, OptionsModesAndFiles) {
    // Each case gives the arguments and the expected mode, files, format and output folder; format
    // and outputDir default to empty, so most rows leave them out.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        RunMode mode;
        std::vector<std::string> files;
        std::string format = {};
        std::string outputDir = {};
    };
    const Case cases[] = {
        {"no arguments", {}, RunMode::Gui, {}},
        {"word mode and a path with blanks",
         {"-w", "/home/u/My Files/a.pdf"},
         RunMode::Word,
         {"/home/u/My Files/a.pdf"}},
        {"preprocess and job file",
         {"-preprocess", "/tmp/job.ini"},
         RunMode::Preprocess,
         {"/tmp/job.ini"}},
        {"last mode wins", {"-w", "-printerclient", "x"}, RunMode::PrinterClient, {"x"}},
        {"slash options", {"/w", "/printerclient", "a.pdf"}, RunMode::PrinterClient, {"a.pdf"}},
        {"case matters", {"-W", "a.pdf"}, RunMode::Gui, {"a.pdf"}},
        {"unknown options ignored", {"-x", "--w", "a.pdf"}, RunMode::Gui, {"a.pdf"}},
        {"format as last argument", {"a.pdf", "-format"}, RunMode::Gui, {"a.pdf"}},
        {"format value kept", {"-format", "doc", "a.pdf"}, RunMode::Gui, {"a.pdf"}, "doc"},
        {"output folder kept",
         {"-outputdir", "/out", "a.pdf"},
         RunMode::Gui,
         {"a.pdf"},
         "",
         "/out"},
        {"mode flag keeps the pending value",
         {"-outputdir", "-w", "/out"},
         RunMode::Word,
         {},
         "",
         "/out"},
        // "/" starts absolute paths here: only known option names are options.
        {"absolute paths are files",
         {"/home/u/a.pdf", "/w", "/l"},
         RunMode::Word,
         {"/home/u/a.pdf"}},
        {"missing list file adds nothing",
         {"-l", "/nonexistent/list.txt", "b.doc"},
         RunMode::Gui,
         {"b.doc"}},
        {"empty argument is a file", {""}, RunMode::Gui, {""}},
    };
    // A fresh parser per case keeps one row's mode or pending option from leaking into the next,
    // and c.what names the failing row.
    for (const Case& c : cases) {
        CommandLineParser p;
        p.Parse(c.args);
        EXPECT_EQ(p.mode(), c.mode) << c.what;
        EXPECT_EQ(p.files(), c.files) << c.what;
        EXPECT_EQ(p.format(), c.format) << c.what;
        EXPECT_EQ(p.outputDir(), c.outputDir) << c.what;
    }
}

TEST(CommandLineTest, ListFileLinesGoInPlace) {
    test::TempDir dir;
    std::string longLine(600, 'x');
    // The list mixes CRLF and LF endings, an empty line, a 600-character line and a bare carriage
    // return inside a line, and its last line has no newline.
    test::WriteFileBytes(dir / "list.txt", "one.pdf\r\n\r\n" + longLine + "\ntwo\r.pdf\nlast.pdf");
    CommandLineParser p;
    p.Parse({"a.pdf", "-l", (dir / "list.txt").string(), "b.doc"});
    // one.pdf loses its CR, the blank line stays as an empty name, the long line arrives whole,
    // only the part before the bare CR is kept, and the list's names sit between a.pdf and b.doc.
    const std::vector<std::string> expected = {"a.pdf", "one.pdf",  "",     longLine,
                                               "two",   "last.pdf", "b.doc"};
    EXPECT_EQ(p.files(), expected);
}

TEST(CommandLineTest, ArgvSkipsTheProgramName) {
    const char* argv[] = {"orvel-pdf-creator-pro", "-preprocess", "/tmp/job.ini"};
    CommandLineParser p;
    p.Parse(3, argv);
    EXPECT_EQ(p.mode(), RunMode::Preprocess);
    EXPECT_EQ(p.files(), std::vector<std::string>{"/tmp/job.ini"});
}

}  // namespace
}  // namespace orvel
