// Pages created, deleted and inserted from other documents, checked with
// qpdf (outlines through its JSON) and poppler.
#include "platform/pdf/page_edit.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536); }

// Outline items as "title -> page" lines (page from 1), kids indented.
constexpr const char* kOutlineScript = R"(
import json, subprocess, sys
d = json.loads(subprocess.run(["qpdf", "--json", "--json-key=outlines", sys.argv[1]],
                              capture_output=True, check=True).stdout)
def walk(items, depth):
    for o in items:
        print("  " * depth + o["title"] + " -> " + str(o["destpageposfrom1"]))
        walk(o["kids"], depth + 1)
walk(d["outlines"], 0)
)";

// Runs the outline script under python3, which in turn calls qpdf. A nonzero exit is recorded as a
// test failure, but the output is still returned, so the caller's string comparison also shows
// what was printed.
std::string Outlines(const std::filesystem::path& pdf) {
    auto r = RunCommand({"python3", "-c", kOutlineScript, pdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// pdftotext ends each page with a form feed. Mapping it to '|' and dropping newlines turns three
// one-line pages into "A1|A2|A3|". The exit code is not checked, so a failed run shows up as a
// mismatched string.
std::string PageTexts(const std::filesystem::path& pdf) {
    auto r = RunCommand({"pdftotext", "-q", pdf.string(), "-"});
    std::string out;
    for (char c : r.output) {
        if (c == '\f')
            out += '|';
        else if (c != '\n')
            out += c;
    }
    return out;
}

// Members are built in declaration order, so instance_ exists before dir_ is made and outlives it;
// dir_ holds the files each test saves.
class PageEditTest : public ::testing::Test {
protected:
    // Pages "A1".."An" (or the given prefix), each its own text.
    static std::string Pages(const std::string& prefix, int n, test::PdfBuilder& pdf) {
        // The font is added before the pages that use it; the builder belongs to the caller and
        // keeps its contents after the save.
        pdf.addStandardFont("F1", "Helvetica");
        for (int i = 1; i <= n; ++i)
            pdf.addPage("BT /F1 20 Tf 72 700 Td (" + prefix + std::to_string(i) + ") Tj ET");
        return pdf.saveToString();
    }

    // Source: 4 pages, bookmarks to pages 1-4 (one nested), a link on page 2
    // to page 3, a named-destination link on page 3 to page 4, and an
    // article thread with beads on pages 1, 2 and 3.
    std::unique_ptr<Document> Source() {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        for (int i = 1; i <= 4; ++i)
            pdf.addPage("BT /F1 20 Tf 72 700 Td (S" + std::to_string(i) + ") Tj ET");
        pdf.addBookmark("Intro", 0);
        int chapter = pdf.addBookmark("Chapter", 1);
        pdf.addBookmark("Section", 2, 500, chapter);
        pdf.addBookmark("Appendix", 3);
        pdf.addLinkGoTo(1, {10, 10, 60, 60}, 2);
        pdf.addNamedDest("tail", 3);
        pdf.addLinkNamed(2, {10, 10, 60, 60}, "tail");
        // tweak edits the qpdf object graph directly, giving the source an article thread that the
        // builder has no call for.
        pdf.tweak([](QPDF& q) {
            auto pages = q.getAllPages();
            auto thread = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Thread /I << /Title (Story) >> >>"));
            std::vector<QPDFObjectHandle> beads;
            // Each of the first three pages gets a /B array holding one bead; the bead points back
            // to its page through /P and to the thread through /T.
            for (int i = 0; i < 3; ++i) {
                auto b = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Bead /R [0 0 100 100] >>"));
                b.replaceKey("/T", thread);
                b.replaceKey("/P", pages[static_cast<std::size_t>(i)]);
                pages[static_cast<std::size_t>(i)].replaceKey("/B", QPDFObjectHandle::newArray({b}));
                beads.push_back(b);
            }
            // /N is the next bead and /V the previous one, modulo 3, so the beads form a closed
            // ring: bead 2's /N is bead 0 and bead 0's /V is bead 2.
            for (int i = 0; i < 3; ++i) {
                beads[static_cast<std::size_t>(i)].replaceKey("/N", beads[static_cast<std::size_t>((i + 1) % 3)]);
                beads[static_cast<std::size_t>(i)].replaceKey("/V", beads[static_cast<std::size_t>((i + 2) % 3)]);
            }
            // The thread's /F is its first bead, the one on page 1.
            thread.replaceKey("/F", beads[0]);
            q.getRoot().replaceKey("/Threads", QPDFObjectHandle::newArray({thread}));
        });
        return Document::OpenMemory(pdf.saveToString(), "source");
    }

    Instance instance_;
    test::TempDir dir_;
};

TEST_F(PageEditTest, CreatePageSetsBoxAndRotation) {
    auto doc = Document::New();
    // An `after` of -1 inserts in front, so the second page created becomes page 0. pdfinfo
    // reports this box as 595.5 wide and 842 high: the third value gives the width and the second
    // the height.
    CreatePage(*doc, -1, FixedRect{0, F(842), F(595.5), 0}, 90);
    CreatePage(*doc, -1, FixedRect{0, F(100), F(200), 0});  // before the first
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->page(1).rotation(), 90);
    EXPECT_EQ(doc->page(1).mediaBox(), (FixedRect{0, F(842), F(595.5), 0}));
    EXPECT_EQ(doc->page(0).mediaBox(), (FixedRect{0, F(100), F(200), 0}));
    SaveDocument(*doc, dir_ / "pages.pdf");
    // The expected strings below must match pdfinfo's column spacing exactly.
    auto info = RunCommand({"pdfinfo", "-f", "1", "-l", "2", (dir_ / "pages.pdf").string()});
    EXPECT_NE(info.output.find("Page    1 size:  200 x 100 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    2 size:  595.5 x 842 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    2 rot:   90"), std::string::npos) << info.output;
    EXPECT_EQ(RunCommand({"qpdf", "--check", (dir_ / "pages.pdf").string()}).exitCode, 0);
}

// Each call must throw Error with the listed code. With one page, the only valid `after` values
// are -1 and 0. The final page count of 1 shows that refused calls leave the document unchanged.
TEST_F(PageEditTest, BadPositionsAndBoxesAreRefused) {
    auto doc = Document::New();
    CreatePage(*doc, -1, FixedRect{0, F(10), F(10), 0});
    struct Case {
        const char* what;
        std::function<void()> call;
        ErrorCode code;
    } cases[] = {
        {"after beyond the end", [&] { CreatePage(*doc, 1, FixedRect{0, F(10), F(10), 0}); }, ErrorCode::kRange},
        {"after below -1", [&] { CreatePage(*doc, -2, FixedRect{0, F(10), F(10), 0}); }, ErrorCode::kRange},
        {"empty box", [&] { CreatePage(*doc, 0, FixedRect{0, 0, F(10), 0}); }, ErrorCode::kBadObject},
        {"odd rotation", [&] { CreatePage(*doc, 0, FixedRect{0, F(10), F(10), 0}, 45); }, ErrorCode::kBadObject},
        {"delete beyond", [&] { DeletePages(*doc, 0, 1); }, ErrorCode::kRange},
        {"delete reversed", [&] { DeletePages(*doc, 1, 0); }, ErrorCode::kRange},
        {"insert from itself", [&] { InsertPages(*doc, 0, *doc, 0, 0); }, ErrorCode::kBadObject},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
    EXPECT_EQ(doc->pageCount(), 1);
}

TEST_F(PageEditTest, InsertAndDeleteKeepPageOrder) {
    test::PdfBuilder a, b;
    auto dest = Document::OpenMemory(Pages("A", 3, a), "a");
    auto src = Document::OpenMemory(Pages("B", 3, b), "b");
    // InsertPages returns the index of the first inserted page. After A1 the pages are A1 B2 B3 A2
    // A3, so it returns 1. Inserting at -1 gives B1 A1 B2 B3 A2 A3 and returns 0. Inserting after
    // index 5 appends at 6. Deleting 4..4 then removes A2.
    EXPECT_EQ(InsertPages(*dest, 0, *src, 1, 2), 1);   // after A1: B2 B3
    EXPECT_EQ(InsertPages(*dest, -1, *src, 0, 0), 0);  // first: B1
    EXPECT_EQ(InsertPages(*dest, dest->pageCount() - 1, *src, 0, 0), 6);  // last: B1 again
    DeletePages(*dest, 4, 4);  // A2
    SaveDocument(*dest, dir_ / "order.pdf");
    EXPECT_EQ(PageTexts(dir_ / "order.pdf"), "B1|A1|B2|B3|A3|B1|");
    EXPECT_EQ(RunCommand({"qpdf", "--check", (dir_ / "order.pdf").string()}).exitCode, 0);
}

// Both calls copy from the same source, so the Helvetica font they bring is copied into dest only
// once.
TEST_F(PageEditTest, SharedResourcesAreCopiedOnce) {
    test::PdfBuilder b;
    auto src = Document::OpenMemory(Pages("B", 3, b), "b");
    auto dest = Document::New();
    InsertPages(*dest, -1, *src, 0, 1);
    InsertPages(*dest, 1, *src, 2, 2);  // a second call shares the same copies
    EXPECT_EQ(dest->fonts().size(), 1u);
    SaveDocument(*dest, dir_ / "shared.pdf");
    // pdffonts prints two header lines, so three newlines means exactly one font.
    auto fonts = RunCommand({"pdffonts", (dir_ / "shared.pdf").string()});
    // Header lines plus one font line.
    EXPECT_EQ(std::count(fonts.output.begin(), fonts.output.end(), '\n'), 3) << fonts.output;
}

// The bookmarks, links and threads that come along are only those whose targets lie among the
// inserted pages, counted in the merged order A1 S2 S3 A2 S2.
TEST_F(PageEditTest, InsertedPagesBringBookmarksLinksAndThreads) {
    auto src = Source();
    test::PdfBuilder a;
    a.addStandardFont("F1", "Helvetica");
    a.addPage("BT /F1 20 Tf 72 700 Td (A1) Tj ET");
    a.addPage("BT /F1 20 Tf 72 700 Td (A2) Tj ET");
    a.addBookmark("Existing", 0);
    auto dest = Document::OpenMemory(a.saveToString(), "a");
    // Source pages 2 and 3 (indices 1, 2) after A1.
    InsertPages(*dest, 0, *src, 1, 2);
    // The same page again at the end: a page (and links) of its own.
    InsertPages(*dest, dest->pageCount() - 1, *src, 1, 1);
    // Expected outline trace: "Chapter" pointed to S2, now at page 2. "Section" pointed to S3, now
    // at page 3. The second insertion of S2 alone brings "Chapter" again, at page 5, without
    // "Section", because S3 is not part of it.
    SaveDocument(*dest, dir_ / "merged.pdf");
    EXPECT_EQ(RunCommand({"qpdf", "--check", (dir_ / "merged.pdf").string()}).exitCode, 0);
    EXPECT_EQ(PageTexts(dir_ / "merged.pdf"), "A1|S2|S3|A2|S2|");
    // "Intro" (page 1) and "Appendix" (page 4) lead outside the inserted pages.
    EXPECT_EQ(Outlines(dir_ / "merged.pdf"),
              "Existing -> 1\n"
              "Chapter -> 2\n"
              "  Section -> 3\n"
              "Chapter -> 5\n");

    auto out = Document::Open(dir_ / "merged.pdf");
    // The link on S2 leads to the inserted S3; the named link on S3 led to
    // S4, which was not inserted, so it does not lead into this document.
    auto links = out->page(1).annotations();
    ASSERT_EQ(links.size(), 1u);
    // A GoTo link may carry its destination as /Dest or inside its action as /A /D, so both places
    // are tried.
    CosObject dest_array = links[0].get("Dest").isArray() ? links[0].get("Dest")
                                                          : links[0].get("A").get("D");
    EXPECT_EQ(out->pageIndexOf(dest_array.at(0)), 2);
    // The copied link's /P must name the page it now sits on in this document, not the source
    // page.
    EXPECT_EQ(links[0].get("P"), out->page(1).dict());
    ASSERT_EQ(out->page(4).annotations().size(), 1u);
    EXPECT_EQ(out->page(4).annotations()[0].get("P"), out->page(4).dict());
    // The thread keeps the beads on S2 and S3, linked in a ring; the second
    // insertion of S2 brings a thread of its own.
    CosObject threads = out->catalog().get("Threads");
    // One thread comes from each insertion; the second one starts on the last page, index 4.
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(out->pageIndexOf(threads.at(1).get("F").get("P")), 4);
    EXPECT_EQ(threads.at(0).get("I").get("Title").stringBytes(), "Story");
    CosObject first = threads.at(0).get("F");
    EXPECT_EQ(out->pageIndexOf(first.get("P")), 1);
    EXPECT_EQ(out->pageIndexOf(first.get("N").get("P")), 2);
    // With only S2 and S3 kept, the ring has two beads, so the next bead of the next bead is the
    // first one again.
    EXPECT_EQ(first.get("N").get("N"), first);
    // Page 2's /B must hold the same bead that the thread reaches, not a separate copy.
    EXPECT_EQ(out->page(2).dict().get("B").at(0), first.get("N"));
}

// With both options off, none of the three traces may appear: no /Outlines, no /Threads, and no /B
// on the pages.
TEST_F(PageEditTest, BookmarksAndThreadsCanBeLeftBehind) {
    auto src = Source();
    auto dest = Document::New();
    InsertOptions options;
    options.bookmarks = false;
    options.threads = false;
    InsertPages(*dest, -1, *src, 0, 3, options);
    EXPECT_TRUE(dest->catalog().get("Outlines").isNull());
    EXPECT_TRUE(dest->catalog().get("Threads").isNull());
    EXPECT_TRUE(dest->page(0).dict().get("B").isNull());
}

// Box, resources and rotation are stored only on the page-tree root, so the copy must gather them
// from the tree onto the inserted page.
TEST_F(PageEditTest, InheritedAttributesComeAlong) {
    test::PdfBuilder b;
    b.addStandardFont("F1", "Helvetica");
    b.addPage("BT /F1 20 Tf 72 300 Td (Inherited) Tj ET", {.mediaBox = {0, 0, 400, 500}});
    b.tweak([](QPDF& q) {
        // Move the box, the rotation and the resources up to the page tree.
        auto page = q.getAllPages()[0];
        auto pages = q.getRoot().getKey("/Pages");
        // Each key is set on /Pages before it is removed from the page, so the value is never
        // lost.
        for (const char* key : {"/MediaBox", "/Resources"}) {
            pages.replaceKey(key, page.getKey(key));
            page.removeKey(key);
        }
        pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
    });
    auto src = Document::OpenMemory(b.saveToString(), "inherit");
    // This confirms that the source itself reads the inherited rotation before anything is
    // inserted.
    ASSERT_EQ(src->page(0).rotation(), 180);
    auto dest = Document::New();
    InsertPages(*dest, -1, *src, 0, 0);
    SaveDocument(*dest, dir_ / "inherit.pdf");
    auto info = RunCommand({"pdfinfo", (dir_ / "inherit.pdf").string()});
    // The size and rotation in the output file can only come from the values gathered from the
    // source's page tree.
    EXPECT_NE(info.output.find("400 x 500 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page rot:        180"), std::string::npos) << info.output;
    EXPECT_NE(PageTexts(dir_ / "inherit.pdf").find("Inherited"), std::string::npos);
}

}  // namespace
}  // namespace orvel::pdf
