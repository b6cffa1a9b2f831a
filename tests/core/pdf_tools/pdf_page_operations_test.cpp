// The PDF tools' page operations, their outputs read back with qpdf and pdftotext.
#include "core/pdf_page_operations.h"

#include <gtest/gtest.h>

#include "platform/pdf/instance.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::PageTexts;
using test::QpdfPages;

// Parses the text with PageRangeList and copies its ranges into a vector; a failed parse is
// reported as a test failure but still returns whatever ranges the list holds, so the calling case
// keeps running.
std::vector<PageRange> Ranges(const char* text) {
    PageRangeList list;
    EXPECT_TRUE(list.Parse(text)) << text;
    return {list.ranges().begin(), list.ranges().end()};
}

// Each test gets a five-page report.pdf with pages P1..P5 and one bookmark "P start" on page 1,
// opened once in SetUp; instance_ is declared before doc_, so it is built before the document and
// destroyed after it.
class PdfPageOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = dir_ / "report.pdf";
        test::WriteNumberedPdf(source_, "P", 5);
        doc_ = pdf::Document::Open(source_);
    }
    // A fresh operations object for each call, bound to the shared open document and its path, so
    // a lastError from one case cannot show up in the next.
    PdfPageOperations Ops() { return PdfPageOperations(*doc_, source_); }

    pdf::Instance instance_;
    test::TempDir dir_;
    fs::path source_;
    std::unique_ptr<pdf::Document> doc_;
};

// Extract and delete get the same ranges, so the pages one keeps must be exactly the pages the
// other drops, and out-of-range ends are clamped the same way in both.
TEST_F(PdfPageOperationsTest, ExtractAndDeleteKeepComplementarySelections) {
    struct Case {
        const char* ranges;
        const char* extracted;  // "" when nothing is selected: no output
        const char* remaining;  // "" when every page is selected: no output
    };
    const Case cases[] = {
        {"2-3", "P2|P3|", "P1|P4|P5|"},
        {"0-2", "P1|P2|", "P3|P4|P5|"},  // a first page below 1 counts as 1
        {"4-9", "P4|P5|", "P1|P2|P3|"},  // a last page beyond the end is cut
        {"1, 3, 5", "P1|P3|P5|", "P2|P4|"},
        {"7-9", "", "P1|P2|P3|P4|P5|"},  // beyond the document: nothing selected
        {"1-5", "P1|P2|P3|P4|P5|", ""},
    };
    // Snapshot of the source bytes, so the test can prove that neither operation rewrites the file
    // behind the open document.
    const std::string before = test::ReadFileBytes(source_);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ranges);
        // Output names carry the case index (case 0 gives x0.pdf and d0.pdf), so a file left by an
        // earlier case cannot satisfy a later case's existence check.
        const fs::path extracted = dir_ / ("x" + std::to_string(n) + ".pdf");
        const fs::path remaining = dir_ / ("d" + std::to_string(n++) + ".pdf");
        for (bool extract : {true, false}) {
            PdfPageOperations ops = Ops();
            const fs::path& path = extract ? extracted : remaining;
            const std::string text = extract ? c.extracted : c.remaining;
            bool saved = extract ? ops.ExtractPages(path, Ranges(c.ranges))
                                 : ops.DeletePages(path, Ranges(c.ranges));
            // A save is expected only when there is text to expect: an empty selection makes the
            // extract fail, and a full selection makes the delete fail.
            EXPECT_EQ(saved, !text.empty());
            if (saved) {
                EXPECT_EQ(PageTexts(path), text);
                // Every page text is three characters, such as "P3|", so size / 3 is the page
                // count: "P1|P3|P5|" has 9 characters, which gives 3 pages, and qpdf must agree.
                EXPECT_EQ(QpdfPages(path), int(text.size() / 3));
            } else {
                EXPECT_FALSE(fs::exists(path));
                // The failure writes no file, and its error text must contain "no page".
                EXPECT_NE(ops.lastError().find("no page"), std::string::npos) << ops.lastError();
            }
        }
    }
    // The open document and its file are never changed.
    EXPECT_EQ(doc_->pageCount(), 5);
    EXPECT_EQ(test::ReadFileBytes(source_), before);
}

// The four split calls are wrapped in lambdas of one signature so a single loop can check them;
// each file is named after the input's stem with the pages it holds in brackets.
TEST_F(PdfPageOperationsTest, SplitsNameEveryFileAfterItsPages) {
    struct Case {
        const char* name;
        std::function<bool(PdfPageOperations&, const fs::path&, std::string&)> split;
        std::vector<std::pair<std::string, std::string>> files;  // name, page texts
    };
    const Case cases[] = {
        {"groups of 2",
         [](auto& ops, auto& folder, auto& out) { return ops.SplitEveryNPages(folder, 2, out); },
         {{"report_page[1-2].pdf", "P1|P2|"},
          {"report_page[3-4].pdf", "P3|P4|"},
          {"report_page[5-5].pdf", "P5|"}}},
        {"ranges",
         [](auto& ops, auto& folder, auto& out) {
             // The ranges are given as "4, 2", yet the expected files and the written list run 2
             // then 4, so single-page output follows page order, not the order of the range text.
             return ops.SplitToSinglePages(folder, Ranges("4, 2"), out);
         },
         {{"report_page[2].pdf", "P2|"}, {"report_page[4].pdf", "P4|"}}},
        {"odd",
         [](auto& ops, auto& folder, auto& out) { return ops.SplitOddPages(folder, out); },
         {{"report_page[1].pdf", "P1|"},
          {"report_page[3].pdf", "P3|"},
          {"report_page[5].pdf", "P5|"}}},
        {"even",
         [](auto& ops, auto& folder, auto& out) { return ops.SplitEvenPages(folder, out); },
         {{"report_page[2].pdf", "P2|"}, {"report_page[4].pdf", "P4|"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir out;
        PdfPageOperations ops = Ops();
        std::string written;
        // The split reports each written file through the string: its full path followed by "|",
        // in the order expected below.
        ASSERT_TRUE(c.split(ops, out.path(), written)) << ops.lastError();
        std::string expectedList;
        std::vector<std::string> names;
        for (const auto& [name, text] : c.files) {
            expectedList += (out.path() / name).string() + "|";
            names.push_back(name);
            EXPECT_EQ(PageTexts(out.path() / name), text) << name;
            EXPECT_EQ(QpdfPages(out.path() / name), int(text.size() / 3)) << name;
        }
        EXPECT_EQ(written, expectedList);
        // FolderFiles sorts by name, and each case lists its files already in that order, so this
        // also proves that no extra file was written.
        EXPECT_EQ(test::FolderFiles(out.path()), names);
    }
}

// Empty results, an invalid group size and an unusable folder.
TEST_F(PdfPageOperationsTest, SplitEdgeCases) {
    // Even pages of a one-page document: no file, and success.
    test::WriteNumberedPdf(dir_ / "one.pdf", "S", 1);
    auto one = pdf::Document::Open(dir_ / "one.pdf");
    test::TempDir out;
    std::string written;
    // A one-page document has no even page, so the split succeeds without writing anything.
    EXPECT_TRUE(PdfPageOperations(*one, dir_ / "one.pdf").SplitEvenPages(out.path(), written));
    EXPECT_EQ(written, "");
    EXPECT_TRUE(test::FolderFiles(out.path()).empty());
    // A group size below 1 is refused.
    PdfPageOperations ops = Ops();
    // A group size of 0 fails and sets an error.
    EXPECT_FALSE(ops.SplitEveryNPages(out.path(), 0, written));
    EXPECT_FALSE(ops.lastError().empty());
    // A folder below a regular file cannot take files: the first save fails clearly.
    test::WriteFileBytes(dir_ / "plain", "x");
    // "plain" is a regular file, so plain/sub cannot be created as a folder; the error must name
    // "plain", and no path may be listed.
    EXPECT_FALSE(ops.SplitOddPages(dir_ / "plain" / "sub", written));
    EXPECT_NE(ops.lastError().find("plain"), std::string::npos) << ops.lastError();
    EXPECT_EQ(written, "");
}

TEST_F(PdfPageOperationsTest, InsertsAtBeginningMiddleAndEnd) {
    test::WriteNumberedPdf(dir_ / "other.pdf", "Q", 3);
    struct Case {
        int position;
        const char* ranges;
        const char* expected;
    };
    // The position counts source pages that come before the inserted ones: 0 goes before P1, 2
    // goes after P2, 5 goes after the last page, and 99 is clamped to the end.
    const Case cases[] = {
        {0, "1-3", "Q1|Q2|Q3|P1|P2|P3|P4|P5|"},
        {2, "2-3", "P1|P2|Q2|Q3|P3|P4|P5|"},
        {5, "1", "P1|P2|P3|P4|P5|Q1|"},
        {99, "3", "P1|P2|P3|P4|P5|Q3|"},  // beyond the end: at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        PdfPageOperations ops = Ops();
        const fs::path out = dir_ / ("ins" + std::to_string(c.position) + ".pdf");
        ASSERT_TRUE(ops.InsertPages(out, dir_ / "other.pdf", Ranges(c.ranges), c.position))
            << ops.lastError();
        EXPECT_EQ(PageTexts(out), c.expected);
    }
    PdfPageOperations ops = Ops();
    // A negative position, a selection beyond the other file's three pages, and a missing source
    // file must each fail, and none of them may write its output.
    EXPECT_FALSE(ops.InsertPages(dir_ / "neg.pdf", dir_ / "other.pdf", Ranges("1"), -1));
    EXPECT_FALSE(ops.InsertPages(dir_ / "none.pdf", dir_ / "other.pdf", Ranges("7-9"), 0));
    EXPECT_FALSE(ops.InsertPages(dir_ / "gone.pdf", dir_ / "missing.pdf", Ranges("1"), 0));
    EXPECT_NE(ops.lastError().find("missing.pdf"), std::string::npos) << ops.lastError();
    for (const char* name : {"neg.pdf", "none.pdf", "gone.pdf"})
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

// Outline titles with their 1-based target pages, read through qpdf's JSON.
std::string Outlines(const fs::path& pdf) {
    // The Python script asks qpdf for the JSON outlines and prints each outline as title=page,
    // joined by ";"; print adds the trailing newline that the caller expects.
    const char* script = R"(
import json, subprocess, sys
d = json.loads(subprocess.run(["qpdf", "--json", "--json-key=outlines", sys.argv[1]],
                              capture_output=True, check=True).stdout)
print(";".join(o["title"] + "=" + str(o["destpageposfrom1"]) for o in d["outlines"]))
)";
    test::CommandResult r = test::RunCommand({"python3", "-c", script, pdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

TEST_F(PdfPageOperationsTest, MergeKeepsEveryInputsBookmarks) {
    test::WriteNumberedPdf(dir_ / "a.pdf", "A", 2);
    test::WriteNumberedPdf(dir_ / "b.pdf", "B", 3);
    test::WriteNumberedPdf(dir_ / "c.pdf", "C", 1);
    // The inputs select 2, 2 and 1 pages, giving 5 merged pages, and each input's bookmark lands
    // on its first merged page: A at 1, B at 3 after A's two pages, C at 5 after A1, A2, B1 and
    // B3.
    std::vector<MergeInput> inputs{{(dir_ / "a.pdf").string(), Ranges("1-2")},
                                   {(dir_ / "b.pdf").string(), Ranges("1, 3")},
                                   {(dir_ / "c.pdf").string(), Ranges("1")}};
    std::string error;
    int progressCalls = 0;
    // The progress callback is expected to see a total of 3, one per input, and to be called four
    // times in all.
    ASSERT_TRUE(PdfPageOperations::MergeFiles(dir_ / "merged.pdf", inputs, error,
                                              [&](int, int total) {
                                                  EXPECT_EQ(total, 3);
                                                  ++progressCalls;
                                                  return true;
                                              }))
        << error;
    EXPECT_EQ(PageTexts(dir_ / "merged.pdf"), "A1|A2|B1|B3|C1|");
    EXPECT_EQ(Outlines(dir_ / "merged.pdf"), "A start=1;B start=3;C start=5\n");
    EXPECT_EQ(progressCalls, 4);

    // A stop, a missing input and no inputs fail without an output.
    EXPECT_FALSE(PdfPageOperations::MergeFiles(dir_ / "stopped.pdf", inputs, error,
                                               [](int done, int) { return done < 2; }));
    // Adding a missing fourth input makes the whole merge fail, with an error naming that file,
    // instead of writing the first three inputs.
    inputs.push_back({(dir_ / "missing.pdf").string(), Ranges("1")});
    EXPECT_FALSE(PdfPageOperations::MergeFiles(dir_ / "partial.pdf", inputs, error));
    EXPECT_NE(error.find("missing.pdf"), std::string::npos) << error;
    EXPECT_FALSE(PdfPageOperations::MergeFiles(dir_ / "empty.pdf", {}, error));
    for (const char* name : {"stopped.pdf", "partial.pdf", "empty.pdf"})
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

TEST_F(PdfPageOperationsTest, SecurityLevelsPasswordsAndPermissions) {
    struct Case {
        int level;
        const char* user;
        const char* owner;
        PdfToolsPermissions allowed;
        const char* encryption;  // expected lines of qpdf --show-encryption (substrings)
        std::vector<const char*> lines;
    };
    // The six flags are given in order; printOnly sets only the first, and case 4's
    // default-constructed value is expected to leave extraction and assembly allowed.
    PdfToolsPermissions none{false, false, false, false, false, false};
    PdfToolsPermissions printOnly{true, false, false, false, false, false};
    // The expected qpdf revision rises with the level: level 1 gives R = 2, level 2 gives R = 3,
    // and level 3 gives R = 4.
    const Case cases[] = {
        {1,
         "",
         "own",
         printOnly,
         "R = 2",
         {"P = -60", "print low resolution: allowed", "modify other: not allowed",
          "extract for any purpose: not allowed"}},
        {2,
         "usr",
         "own",
         none,
         "R = 3",
         {"print low resolution: not allowed", "extract for any purpose: not allowed",
          "modify forms: not allowed", "modify document assembly: not allowed"}},
        {3,
         "usr",
         "",
         printOnly,
         "R = 4",  // no owner password: the bits asked for stay
         {"print high resolution: allowed", "extract for any purpose: not allowed",
          "modify annotations: not allowed"}},
        {3,
         "",
         "own",
         PdfToolsPermissions{},
         "R = 4",
         {"extract for any purpose: allowed", "modify document assembly: allowed"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const fs::path out = dir_ / ("sec" + std::to_string(n++) + ".pdf");
        PdfPageOperations ops = Ops();
        ASSERT_TRUE(ops.SetSecurity(out, c.user, c.owner, c.level, c.allowed)) << ops.lastError();
        // qpdf is given the owner password when there is one, and the user password otherwise.
        const std::string pw = *c.owner ? c.owner : c.user;
        test::CommandResult r =
            test::RunCommand({"qpdf", "--show-encryption", "--password=" + pw, out.string()});
        EXPECT_NE(r.output.find(c.encryption), std::string::npos) << r.output;
        for (const char* line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
        // With a user password set, pdftotext reads nothing without it, so PageTexts returns "",
        // and it reads all five pages with the password.
        if (*c.user) {
            EXPECT_EQ(PageTexts(out), "");  // the open password is needed
            EXPECT_EQ(PageTexts(out, c.user), "P1|P2|P3|P4|P5|");
        } else {
            EXPECT_EQ(PageTexts(out), "P1|P2|P3|P4|P5|");
        }
    }
    // Level 0 protects nothing: with a password it is refused, without one the copy is plain.
    PdfPageOperations ops = Ops();
    // Level 0 with a password fails with an error naming the encryption level, and writes nothing.
    EXPECT_FALSE(ops.SetSecurity(dir_ / "plain0.pdf", "usr", "", 0, {}));
    EXPECT_NE(ops.lastError().find("encryption level"), std::string::npos) << ops.lastError();
    EXPECT_FALSE(fs::exists(dir_ / "plain0.pdf"));
    ASSERT_TRUE(ops.SetSecurity(dir_ / "plain.pdf", "", "", 0, {}));
    EXPECT_NE(test::RunCommand({"qpdf", "--show-encryption", (dir_ / "plain.pdf").string()})
                  .output.find("File is not encrypted"),
              std::string::npos);
}

}  // namespace
}  // namespace orvel
