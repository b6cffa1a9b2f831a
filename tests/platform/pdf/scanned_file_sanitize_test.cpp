// Damaged files that other readers open and that only a scan of their bytes reads: object
// headers where qpdf does not look for them, object numbers it cannot hold, object streams
// it gives up on, and pages their page tree does not lead to.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/repair.h"
#include "tests/support/pdf_fixture.h"

namespace orvel::pdf {
namespace {

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A page dictionary of the tree `parent` that shows its words through content `content`.
std::string PageObject(int parent, int content, int font = 4) {
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Resources << /Font << /F1 " +
           std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>";
}

std::string ContentStream(const std::string& words) {
    const std::string ops = "BT /F1 12 Tf 20 50 Td (" + words + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

std::string Object(int number, const std::string& text) {
    return std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
}

// A sound file of these objects with a cross-reference table of their true offsets.
std::string SoundFile(const std::vector<std::string>& objects, const std::string& trailer) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += Object(static_cast<int>(i + 1), objects[i]);
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Every object header after other text on its line, as fuzzers and broken writers leave
// them, and a trailer without /Size, which sends qpdf to rebuild the table itself; with
// `true_offsets` false, every offset of the table is wrong too. An old copy of the content
// comes first and the last one counts.
std::string HeadersWithinLines(bool true_offsets) {
    std::vector<std::size_t> offsets(7, 9);
    std::string pdf = "%PDF-1.7\n%\xA0\xF2\xA4\xF4|";
    auto add = [&](int number, const std::string& text, const std::string& after) {
        if (true_offsets)
            offsets[static_cast<std::size_t>(number)] = pdf.size();
        pdf += std::to_string(number) + " 0 obj " + text + " endobj" + after;
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>", " ");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 300] >>", "\njunk ");
    pdf += "5 0 obj\n" + ContentStream("old words") + " endobj\njunk ";
    add(3, PageObject(2, 5), " ");
    add(4, kFont, "\n>> ");
    add(6, "<< /Title (Scanned) >>", " ] ");
    add(5, ContentStream("mid-line words"), "\n");
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 7\n0000000000 65535 f \n";
    for (int i = 1; i <= 6; ++i) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(i)]);
        pdf += line;
    }
    return pdf + "trailer << /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
}

// A stray object whose number no int holds, among sound objects, and no cross-reference
// table where startxref points.
std::string NumberOutOfRange() {
    std::string pdf = "%PDF-1.7\n";
    pdf += Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf += Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf += Object(3, PageObject(2, 5));
    pdf += "2147483648 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n";
    pdf += Object(4, kFont);
    pdf += Object(5, ContentStream("beside a huge number"));
    return pdf + "trailer\n<< /Root 1 0 R >>\nstartxref\n" + std::to_string(pdf.size() - 40) +
           "\n%%EOF\n";
}

// A file whose two pages are packed in an object stream, followed there by a long string
// of noise, with the stream's Flate data as `damage` leaves it (qpdf drops a stream it cannot
// inflate to its end and keeps the pages as null objects); its cross-reference stream
// says so. The catalog, the tree's root, the font and the contents are plain objects.
std::string PagesPacked(const std::function<void(std::string& packed)>& damage) {
    const std::string pages[] = {PageObject(2, 6, 5), PageObject(2, 7, 5)};
    std::string noise = "<";
    std::uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += "0123456789ABCDEF"[(x >> 16) & 15];
    }
    noise += ">";
    const std::string head = "3 0 4 " + std::to_string(pages[0].size() + 1) + " 10 " +
                             std::to_string(pages[0].size() + pages[1].size() + 2) + " ";
    std::string packed = test::Deflate(head + pages[0] + "\n" + pages[1] + "\n" + noise);
    damage(packed);
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets(11, 0);
    auto add = [&](int number, const std::string& text) {
        offsets[static_cast<std::size_t>(number)] = pdf.size();
        pdf += Object(number, text);
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    add(5, kFont);
    add(6, ContentStream("first packed page"));
    add(7, ContentStream("second packed page"));
    add(8, "<< /Type /ObjStm /N 3 /First " + std::to_string(head.size()) +
               " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
               packed + "\nendstream");
    offsets[9] = pdf.size();
    // Entries of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
    std::string entries;
    auto entry = [&entries](int type, std::size_t field, int last) {
        entries += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += static_cast<char>((field >> shift) & 0xFF);
        entries += static_cast<char>((last >> 8) & 0xFF);
        entries += static_cast<char>(last & 0xFF);
    };
    entry(0, 0, 65535);
    for (int number = 1; number <= 10; ++number) {
        if (number == 3 || number == 4 || number == 10)
            entry(2, 8, number == 10 ? 2 : number - 3);
        else
            entry(1, offsets[static_cast<std::size_t>(number)], 0);
    }
    pdf +=
        Object(9, "<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length " +
                      std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream");
    return pdf + "startxref\n" + std::to_string(offsets[9]) + "\n%%EOF\n";
}

// The catalog's /Pages names an object the file lacks; the pages are still there, under a
// node that gives them their media box.
std::string TreeRootLost() {
    return SoundFile({"<< /Type /Catalog /Pages 9 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 200 300] >>",
                      PageObject(2, 5), kFont, ContentStream("first found page"), PageObject(2, 7),
                      ContentStream("second found page")},
                     "/Root 1 0 R");
}

// The page tree counts pages whose objects are gone: no /Kids at all, or only itself.
std::string TreeWithoutKids(int count) {
    return SoundFile({"<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Count " + std::to_string(count) + " >>"},
                     "/Root 1 0 R");
}

std::string TreeOfItself() {
    return SoundFile(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
        "/Root 1 0 R");
}

class ScannedFileTest : public ::testing::Test {
protected:
    Instance instance_;
};

TEST_F(ScannedFileTest, OpensWhatOnlyAScanReads) {
    struct Case {
        const char* what;
        std::string bytes;
        int pages;
        double height;           // of the first page's media box
        std::string last_words;  // on the last page; empty pages have none
    };
    const Case cases[] = {
        {"object headers within lines", HeadersWithinLines(true), 1, 300, "mid-line words"},
        {"object headers within lines, offsets wrong", HeadersWithinLines(false), 1, 300,
         "mid-line words"},
        {"object number out of range", NumberOutOfRange(), 1, 792, "beside a huge number"},
        {"object stream cut short, the rest garbage", PagesPacked([](std::string& packed) {
             for (std::size_t i = packed.size() / 2; i < packed.size(); ++i)
                 packed[i] = static_cast<char>(i * 7);
         }),
         2, 792, "second packed page"},
        {"page tree root lost", TreeRootLost(), 2, 300, "second found page"},
        {"page tree without kids", TreeWithoutKids(2), 2, 792, ""},
        {"page tree of itself", TreeOfItself(), 1, 792, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Document> doc;
        try {
            doc = Document::OpenMemory(c.bytes, c.what);
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_FALSE(doc->openWarnings().empty());
        if (doc->pageCount() != c.pages) {
            ADD_FAILURE() << doc->pageCount() << " pages";
            continue;
        }
        const FixedRect box = doc->page(0).mediaBox();
        EXPECT_EQ(box.top - box.bottom, static_cast<Fixed>(c.height * 65536));
        const std::vector<std::uint8_t> content = doc->page(c.pages - 1).contentData();
        const std::string text(content.begin(), content.end());
        if (c.last_words.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(c.last_words), std::string::npos) << text;
        for (int i = 0; i < c.pages; ++i)
            EXPECT_EQ(doc->pageIndexOf(doc->page(i).dict()), i);
    }
}

// The latest copy of an object counts, the trailer's other entries come along, and a tree
// that counts no page stays without pages.
TEST_F(ScannedFileTest, RebuiltTableKeepsWhatTheFileSays) {
    auto doc = Document::OpenMemory(HeadersWithinLines(false), "within lines");
    EXPECT_EQ(doc->infoBytes("Title"), "Scanned");
    const std::vector<std::uint8_t> content = doc->page(0).contentData();
    EXPECT_EQ(std::string(content.begin(), content.end()).find("old words"), std::string::npos);

    auto empty = Document::OpenMemory(TreeWithoutKids(0), "no pages counted");
    EXPECT_EQ(empty->pageCount(), 0);

    // Not a PDF at all, and a catalog nowhere: still refused.
    for (const std::string& bytes :
         {std::string("1 0 obj << /Title (x) >> endobj 2 0 obj [] endobj"),
          std::string("%PDF-1.7\njunk 1 0 obj << /Type /Pages /Count 1 >> endobj\n")}) {
        EXPECT_THROW(Document::OpenMemory(bytes, "no catalog"), Error);
        EXPECT_FALSE(MakeRebuiltCopy(bytes).has_value());
    }
}

// An object stream that an incremental update replaces by a plain object, and a plain
// object an update packs into a stream: the later one counts either way.
TEST_F(ScannedFileTest, LaterObjectsWinOverPackedOnes) {
    auto packed = [](int number, const std::string& text) {
        const std::string head = std::to_string(number) + " 0 ";
        return "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Length " +
               std::to_string(head.size() + text.size()) + " >>\nstream\n" + head + text +
               "\nendstream";
    };
    std::string pdf = "%PDF-1.7\n";
    pdf += "x 1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    pdf += "x 2 0 obj << /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >> endobj\n";
    pdf += "x 3 0 obj " + PageObject(2, 5) + " endobj\n";
    pdf += "x 4 0 obj " + kFont + " endobj\n";
    pdf += "x 5 0 obj " + ContentStream("old first") + " endobj\n";
    pdf += "x 6 0 obj " + ContentStream("new first") + " endobj\n";
    pdf += "x 7 0 obj " + ContentStream("second") + " endobj\n";
    pdf += "x 8 0 obj " + PageObject(2, 5) + " endobj\n";
    pdf += "x 10 0 obj " + packed(8, PageObject(2, 7)) + " endobj\n";  // page 2 packed later
    pdf += "x 11 0 obj " + packed(3, PageObject(2, 5)) + " endobj\n";  // page 1, old
    pdf += "x 3 0 obj " + PageObject(2, 6) + " endobj\n";              // page 1, updated
    pdf += "startxref\n0\n%%EOF\n";
    auto doc = Document::OpenMemory(pdf, "updates");
    ASSERT_EQ(doc->pageCount(), 2);
    const std::vector<std::uint8_t> first = doc->page(0).contentData();
    const std::vector<std::uint8_t> second = doc->page(1).contentData();
    EXPECT_NE(std::string(first.begin(), first.end()).find("new first"), std::string::npos);
    EXPECT_NE(std::string(second.begin(), second.end()).find("second"), std::string::npos);
}

}  // namespace
}  // namespace orvel::pdf
