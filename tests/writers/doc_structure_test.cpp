// File structure of the Word writer's documents: compound file, FIB, piece table, fixed
// templates, summary information, and the writer's lifecycle (reopen, failures, stops).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "doc_test_support.h"
#include "tests/support/test_support.h"

namespace orvel::test::doc {
namespace {

bool HasStream(const Inspection& in, const std::string& name) {
    for (const auto& r : in.Rows("stream"))
        if (r[0] == name)
            return true;
    return false;
}

TEST(DocStructure, EmptyDocumentIsTheMinimalFile) {
    TempDir dir;
    const auto path = dir / "empty.doc";
    WriteDocument(path, [](DocWriter&) {});
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    auto fib = [&](const std::string& name) {
        for (const auto& r : in.Rows("fib"))
            if (r[0] == name)
                return std::stol(r[1]);
        return -1L;
    };
    EXPECT_EQ(fib("wIdent"), 0xA5EC);
    EXPECT_EQ(fib("nFib"), 193);
    EXPECT_EQ(fib("flags"), 0x12);
    EXPECT_EQ(fib("fcMin"), 1024);
    EXPECT_EQ(fib("csw"), 14);
    EXPECT_EQ(fib("clw"), 22);
    EXPECT_EQ(fib("cfclcb"), 93);
    EXPECT_EQ(fib("ccpText"), 1);  // the one paragraph mark every document ends with
    EXPECT_EQ(fib("ccpTxbx"), 0);
    EXPECT_EQ(fib("fcMac"), 1024 + 2);
    EXPECT_EQ(fib("fcStshf"), 0);
    EXPECT_EQ(fib("lcbStshf"), 158);
    EXPECT_EQ(fib("lcbDop"), 500);
    EXPECT_EQ(fib("lcbClx"), 21);
    EXPECT_GT(fib("fcPlcftxbxTxt"), 0);
    EXPECT_EQ(fib("lcbPlcftxbxTxt"), 0);
    EXPECT_EQ(fib("lcbPlcSpaMom"), 0);
    EXPECT_EQ(fib("lcbPlcfFldMom"), 0);
    EXPECT_EQ(fib("fcSttbfBkmk"), 0);  // no bookmarks written: fields stay 0
    EXPECT_EQ(in.Story(0), "\\x0d");
    // It still has a section: the default page.
    ASSERT_EQ(in.All("sep").size(), 1u);
    EXPECT_NE(in.All("sep")[0].find(Sprm(0xB01F, {0x00, 0x2D})), std::string::npos);
    EXPECT_TRUE(HasStream(in, "WordDocument"));
    EXPECT_TRUE(HasStream(in, "1Table"));
    EXPECT_TRUE(HasStream(in, "\\x01CompObj"));
    EXPECT_TRUE(HasStream(in, "\\x05SummaryInformation"));
    EXPECT_TRUE(HasStream(in, "\\x05DocumentSummaryInformation"));
    EXPECT_FALSE(HasStream(in, "Data"));
    // The style sheet and CompObj templates are written unchanged.
    EXPECT_EQ(in.All("font").size(), 3u);
    EXPECT_EQ(in.All("font")[0], "0\tTimes New Roman\t22\t400\t204");
}

TEST(DocStructure, CompObjAndStyleSheetBytes) {
    TempDir dir;
    const auto path = dir / "bytes.doc";
    WriteDocument(path, [](DocWriter&) {});
    const std::string script = R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
c = ole.openstream("\x01CompObj").read()
t = ole.openstream("1Table").read()
print(len(c), c[:12].hex(), c[12:28].hex(), b"Microsoft Word Document" in c, b"Word.Document.8" in c)
print(t[:12].hex(), t[34:46].decode("utf-16-le"))
)";
    WriteFileBytes(dir / "s.py", script);
    CommandResult r = RunCommand({"/usr/bin/python3", (dir / "s.py").string(), path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(
        r.output.find("106 0100feff030a0000ffffffff 0609020000000000c000000000000046 True True"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("12000f000a0001005b000f00 Normal"), std::string::npos) << r.output;
}

TEST(DocStructure, DocumentInformationInBothPlaces) {
    TempDir dir;
    const auto path = dir / "info.doc";
    WriteDocument(path, [](DocWriter& w) {
        w.SetTitle("Quarterly \xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82");  // Cyrillic
        w.SetSubject("Subject line");
        w.SetAuthor("J\xC3\xBCrgen");
        w.SetKeywords("alpha, beta");
        w.SetCreator("Orvel PDF Creator Pro 1.0");
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Body");
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    const auto assoc = in.All("assoc");
    ASSERT_EQ(assoc.size(), 18u);
    EXPECT_EQ(assoc[2], "2\tQuarterly \xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82");
    EXPECT_EQ(assoc[3], "3\tSubject line");
    EXPECT_EQ(assoc[4], "4\talpha, beta");
    EXPECT_EQ(assoc[6], "6\tJ\xC3\xBCrgen");
    EXPECT_EQ(assoc[5], "5\t");

    const std::string dump = std::string(ORVEL_SOURCE_DIR) + "/tests/platform/storage/ole_dump.py";
    CommandResult r = RunCommand({"/usr/bin/python3", dump, path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* expected :
         {"prop\t\\x05SummaryInformation\t2\tQuarterly \xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82\n",
          "prop\t\\x05SummaryInformation\t4\tJ\xC3\xBCrgen\n",
          "prop\t\\x05SummaryInformation\t18\tOrvel PDF Creator Pro 1.0\n",
          "prop\t\\x05SummaryInformation\t9\t1\n", "prop\t\\x05SummaryInformation\t14\t1\n"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    EXPECT_EQ(r.output.find("\t12\t0\n"), std::string::npos) << "creation time not set";
    // The Cyrillic title does not fit the ANSI code page, so the sets are UTF-16.
    EXPECT_NE(r.output.find("codepage\t\\x05SummaryInformation\t1200"), std::string::npos)
        << r.output;
}

TEST(DocStructure, OpeningAgainFinishesTheFirstDocument) {
    TempDir dir;
    DocWriter w;
    ASSERT_TRUE(w.Open(dir / "first.doc"));
    BeginLetterPage(w);
    WriteParagraph(w, 1500, u"First document");
    w.EndPage(true);
    ASSERT_TRUE(w.Open(dir / "second.doc"));
    BeginLetterPage(w);
    WriteParagraph(w, 1500, u"Second document");
    w.EndPage(true);
    w.Close();
    w.Close();  // harmless when closed
    Inspection first = Inspect(dir / "first.doc");
    Inspection second = Inspect(dir / "second.doc");
    EXPECT_TRUE(first.All("error").empty()) << first.raw;
    EXPECT_TRUE(second.All("error").empty()) << second.raw;
    EXPECT_NE(first.Story(0).find("First document"), std::string::npos);
    EXPECT_EQ(second.Story(0).find("First document"), std::string::npos);
    EXPECT_NE(second.Story(0).find("Second document"), std::string::npos);
    // One page bookmark per document, counted from 0 again.
    EXPECT_EQ(second.All("bkmk").size(), 1u);
}

TEST(DocStructure, OpenFailsWhereNoFileCanBeMade) {
    TempDir dir;
    DocWriter w;
    EXPECT_FALSE(w.Open(dir / "missing-folder" / "x.doc"));
    EXPECT_FALSE(w.Open(dir.path()));  // a folder
    EXPECT_FALSE(w.Open(""));
    EXPECT_FALSE(w.IsOpen());
    w.Close();
}

TEST(DocStructure, AGoodFileIsReplacedOnlyByAFinishedDocument) {
    TempDir dir;
    const auto path = dir / "keep.doc";
    WriteFileBytes(path, "previous contents");
    {
        DocWriter w;
        ASSERT_TRUE(w.Open(path));
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Replacement");
        // While the document is being written the old file is untouched.
        EXPECT_EQ(ReadFileBytes(path), "previous contents");
        w.EndPage(true);
    }  // destroying the writer closes (and writes) the document
    Inspection in = Inspect(path);
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_NE(in.Story(0).find("Replacement"), std::string::npos);
    // No temporary files are left beside it.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(DocStructure, ConversionStoppedInsideAPageStillGivesAValidDocument) {
    TempDir dir;
    const auto path = dir / "stopped.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Page one");
        w.EndPage(false);
        BeginLetterPage(w);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 1500)));
        auto f = Font();
        f.hyperlink = "https://example.org/";
        w.SetCharFormat(f);
        w.WriteText(u"Interrupted link text");
        w.BeginTable(1417, 3000);
        w.BeginRow();
        w.BeginCell();
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 3000)));
        w.WriteText(u"Cell text");
        // The engine stops here: Close at once.
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_EQ(in.All("sep").size(), 2u);
    // Link fields end where the table begins and where the cell ends, so the field
    // characters pair up; the open cell and row are completed.
    EXPECT_EQ(in.All("fld").size(), 6u);
    EXPECT_NE(in.Story(0).find("link text\\x15\\x13"), std::string::npos) << in.Story(0);
    EXPECT_NE(in.Story(0).find("Cell text\\x15\\x07\\x07\\x0d"), std::string::npos) << in.Story(0);
    // Both page bookmarks are closed and written.
    EXPECT_EQ(in.All("bkmk").size(), 2u);
}

}  // namespace
}  // namespace orvel::test::doc

namespace orvel::test::doc {
namespace {

TEST(DocStructure, AFailedWriteIsReportedAndLeavesNoFile) {
    TempDir dir;
    const auto folder = dir / "out";
    std::filesystem::create_directory(folder);
    DocWriter w;
    ASSERT_TRUE(w.Open(folder / "lost.doc"));
    BeginLetterPage(w);
    WriteParagraph(w, 1500, u"Nowhere to go");
    w.EndPage(true);
    std::filesystem::remove_all(folder);  // the folder vanishes before the document is written
    w.Close();
    EXPECT_FALSE(w.LastCloseSucceeded());
    EXPECT_FALSE(w.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "lost.doc"));
    // The writer is ready for the next document.
    ASSERT_TRUE(w.Open(dir / "next.doc"));
    w.Close();
    EXPECT_TRUE(w.LastCloseSucceeded()) << w.LastError();
}

TEST(DocStructure, ParagraphListsInAndOutOfTheirPage) {
    auto list = [](size_t n) {
        writers::doc::ByteBuffer b;
        b.Zeros(n);
        return b;
    };
    auto packed = DocWriter::PackPapx(list(5));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->size(), 8u);
    EXPECT_EQ((*packed)[0], 4);  // count byte, then style 0 and the list
    packed = DocWriter::PackPapx(list(6));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->size(), 10u);
    EXPECT_EQ((*packed)[0], 0);
    EXPECT_EQ((*packed)[1], 4);
    EXPECT_TRUE(DocWriter::PackPapx(list(485)));   // 488 bytes: still in the page
    EXPECT_FALSE(DocWriter::PackPapx(list(486)));  // goes to the "Data" stream
}

}  // namespace
}  // namespace orvel::test::doc
