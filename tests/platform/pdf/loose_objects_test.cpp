// Objects of object streams read one by one: the same objects as qpdf reads from the
// streams, or the file read as it is when it cannot be copied soundly.
#include "platform/pdf/loose_objects.h"

#include <gtest/gtest.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::Encryption;
using test::PdfBuilder;
using test::PdfRect;
using test::SaveOptions;
using test::TempDir;
using Reading = Document::ObjectReading;

// Three pages with links, a named destination and document information: objects that a
// writer packs into object streams.
void AddLinkedPages(PdfBuilder& pdf) {
    pdf.addStandardFont("F1", "Helvetica");
    for (int i = 0; i < 3; ++i)
        pdf.addPage("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    pdf.addLinkUri(0, PdfRect{72, 700, 200, 720}, "https://example.org/a");
    pdf.addLinkGoTo(1, PdfRect{72, 700, 200, 720}, 2);
    pdf.addLinkNamed(2, PdfRect{72, 700, 200, 720}, "intro");
    pdf.addNamedDest("intro", 0);
    pdf.setInfo("Title", "Object streams");
}

std::string LinkedPages(const SaveOptions& options) {
    PdfBuilder pdf;
    AddLinkedPages(pdf);
    return pdf.saveToString(options);
}

int CompressedEntries(QPDF& q) {
    int n = 0;
    for (const auto& [og, entry] : q.getXRefTable())
        n += entry.getType() == 2 ? 1 : 0;
    return n;
}

// Every object of `stored` reads the same in `loose`: its value, and a stream's bytes.
void ExpectSameObjects(QPDF& stored, QPDF& loose) {
    const std::vector<QPDFObjectHandle> objects = stored.getAllObjects();
    ASSERT_FALSE(objects.empty());
    for (QPDFObjectHandle object : objects) {
        QPDFObjectHandle other = loose.getObject(object.getObjGen());
        ASSERT_EQ(other.unparseResolved(), object.unparseResolved()) << object.unparse();
        if (object.isStream()) {
            EXPECT_EQ(other.getRawStreamData()->getSize(), object.getRawStreamData()->getSize())
                << object.unparse();
        }
    }
    EXPECT_EQ(loose.getTrailer().getKey("/Root").getObjGen(),
              stored.getTrailer().getKey("/Root").getObjGen());
    EXPECT_EQ(loose.getTrailer().getKey("/Info").unparseResolved(),
              stored.getTrailer().getKey("/Info").unparseResolved());
    EXPECT_EQ(loose.getTrailer().getKey("/ID").unparse(),
              stored.getTrailer().getKey("/ID").unparse());
    EXPECT_EQ(loose.getAllPages().size(), stored.getAllPages().size());
    EXPECT_FALSE(loose.anyWarnings());
}

class LooseObjectsTest : public ::testing::Test {
protected:
    Instance instance_;
    TempDir dir_;
};

TEST_F(LooseObjectsTest, ObjectsOfStreamsReadOneByOneAreTheStoredOnes) {
    SaveOptions options;
    options.objectStreams = true;
    const std::string bytes = LinkedPages(options);
    { std::ofstream(dir_ / "packed.pdf", std::ios::binary) << bytes; }
    auto stored = Document::Open(dir_ / "packed.pdf");
    ASSERT_GT(CompressedEntries(stored->qpdf()), 5);
    std::vector<std::unique_ptr<Document>> readings;
    readings.push_back(Document::Open(dir_ / "packed.pdf", {}, Reading::kOneByOne));
    readings.push_back(Document::OpenMemory(bytes, "packed", {}, Reading::kOneByOne));
    for (const auto& loose : readings) {
        EXPECT_EQ(CompressedEntries(loose->qpdf()), 0) << "every object stands on its own";
        EXPECT_TRUE(loose->openWarnings().empty());
        ExpectSameObjects(stored->qpdf(), loose->qpdf());
        EXPECT_EQ(loose->resolveNamedDest(CosObject::NewString("intro")).isArray(), true);
    }
}

// Copies read for one use: the same values, references to the document's own objects, and
// the object itself where the document keeps what it reads.
TEST_F(LooseObjectsTest, UnkeptCopiesReadTheSameAndNameTheDocumentsObjects) {
    SaveOptions options;
    options.objectStreams = true;
    const std::string bytes = LinkedPages(options);
    auto stored = Document::OpenMemory(bytes, "packed");
    auto loose = Document::OpenMemory(bytes, "packed", {}, Reading::kOneByOne);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const std::vector<CosObject> kept = stored->page(page).dict().get("Annots").elements();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(stored->readUnkept(kept[0]) == kept[0]);

        const CosObject item = loose->page(page).dict().get("Annots").at(0);
        ASSERT_TRUE(item.isIndirect());
        const CosObject copy = loose->readUnkept(item);
        EXPECT_FALSE(copy.isIndirect());
        EXPECT_EQ(copy.qpdf().unparse(), kept[0].qpdf().unparseResolved());
        EXPECT_EQ(copy.qpdf().unparse(), item.qpdf().unparseResolved());
        EXPECT_FALSE(loose->readUnkept(item) == copy) << "each read is a copy of its own";
        EXPECT_TRUE(loose->readUnkept(copy) == copy) << "a direct object is itself";
    }
    // The GoTo link's destination names the document's third page.
    const CosObject go_to = loose->readUnkept(loose->page(1).dict().get("Annots").at(0));
    CosObject destination = go_to.get("A").get("D");
    if (destination.isNull())
        destination = go_to.get("Dest");
    ASSERT_TRUE(destination.isArray());
    EXPECT_EQ(loose->pageIndexOf(destination.at(0)), 2);
}

// A file over the size read whole is read through the file, with the tail after it.
TEST_F(LooseObjectsTest, LargeFileIsJoinedToItsTail) {
    PdfBuilder pdf;
    AddLinkedPages(pdf);
    const int big = pdf.addStreamObject("<< >>", std::string(17u << 20, 'x'));
    pdf.setCatalogEntry("Big", std::to_string(big) + " 0 R");
    SaveOptions options;
    options.objectStreams = true;
    pdf.save(dir_ / "large.pdf", options);
    ASSERT_GT(std::filesystem::file_size(dir_ / "large.pdf"), 16u << 20);
    auto stored = Document::Open(dir_ / "large.pdf");
    auto loose = Document::Open(dir_ / "large.pdf", {}, Reading::kOneByOne);
    ASSERT_GT(CompressedEntries(stored->qpdf()), 5);
    EXPECT_EQ(CompressedEntries(loose->qpdf()), 0);
    ExpectSameObjects(stored->qpdf(), loose->qpdf());
}

// Files whose objects are read as they are stored: nothing to copy, objects encrypted with
// their stream, or an index of a stream that does not read cleanly.
TEST_F(LooseObjectsTest, FilesReadAsStored) {
    struct Case {
        const char* name;
        Encryption encryption;
        bool object_streams;
        // Applied to the saved bytes (the fixture writes its streams uncompressed).
        std::function<void(std::string&)> damage;
    };
    const auto pairs_swapped = [](std::string& bytes) {
        // The file written again with its object streams uncompressed, then the first two
        // pairs of the first index swapped: "2 0 3 61" becomes "3 61 2 0". qpdf reads
        // the same objects; the copy takes an index only in the order a writer lays out.
        QPDF q;
        q.processMemoryFile("packed", bytes.data(), bytes.size());
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setObjectStreamMode(qpdf_o_preserve);
        w.setStreamDataMode(qpdf_s_uncompress);
        w.write();
        std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
        bytes.assign(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
        const std::size_t type = bytes.find("/Type /ObjStm");
        ASSERT_NE(type, std::string::npos);
        const std::size_t begin = bytes.find_first_of("0123456789", bytes.find("stream", type));
        std::istringstream index(bytes.substr(begin, 64));
        std::string n1, o1, n2, o2;
        index >> n1 >> o1 >> n2 >> o2;
        const std::string pairs = n1 + " " + o1 + " " + n2 + " " + o2;
        ASSERT_EQ(bytes.compare(begin, pairs.size(), pairs), 0);
        bytes.replace(begin, pairs.size(), n2 + " " + o2 + " " + n1 + " " + o1);
    };
    const Case cases[] = {
        {"no object stream", Encryption::None, false, nullptr},
        {"encrypted", Encryption::AES_128, true, nullptr},
        {"an index out of order", Encryption::None, true, pairs_swapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveOptions options;
        options.objectStreams = c.object_streams;
        options.encryption = c.encryption;
        std::string bytes = LinkedPages(options);
        if (c.damage)
            c.damage(bytes);
        auto stored = Document::OpenMemory(bytes, "file");
        auto loose = Document::OpenMemory(bytes, "file", {}, Reading::kOneByOne);
        EXPECT_EQ(CompressedEntries(loose->qpdf()), CompressedEntries(stored->qpdf()));
        EXPECT_TRUE(loose->openWarnings().empty());
        ExpectSameObjects(stored->qpdf(), loose->qpdf());
    }
}

// Object streams that decode to more than the copy may take leave the file as stored.
TEST_F(LooseObjectsTest, StreamsBeyondTheLimitAreNotCopied) {
    SaveOptions options;
    options.objectStreams = true;
    const std::string bytes = LinkedPages(options);
    QPDF q;
    q.processMemoryFile("packed", bytes.data(), bytes.size());
    const auto whole = LooseObjectsTail(q, qpdf_offset_t(bytes.size()));
    ASSERT_TRUE(whole.has_value());
    // The copied objects end where the table begins: a limit above that copies them, one
    // far below it does not.
    const std::size_t objects = whole->tail.find("xref\n");
    ASSERT_NE(objects, std::string::npos);
    EXPECT_TRUE(LooseObjectsTail(q, qpdf_offset_t(bytes.size()), objects + 64).has_value());
    EXPECT_FALSE(LooseObjectsTail(q, qpdf_offset_t(bytes.size()), 64).has_value());
}

TEST(JoinInputsTest, ReadsAcrossTheJoin) {
    const std::string head_bytes = "abc\r";
    const std::string tail = "\n\ndef\nghi";
    auto head = std::make_shared<BufferInputSource>("head", head_bytes);
    auto joined = JoinInputs(head, qpdf_offset_t(head_bytes.size()), tail, "joined");
    char buffer[32] = {};
    EXPECT_EQ(joined->read(buffer, sizeof buffer), head_bytes.size() + tail.size());
    EXPECT_EQ(std::string(buffer, head_bytes.size() + tail.size()), head_bytes + tail);
    joined->seek(2, SEEK_SET);
    // The end of line is at 3, in the head; the line after it starts in the tail.
    EXPECT_EQ(joined->findAndSkipNextEOL(), 3);
    EXPECT_EQ(joined->tell(), 6);
    EXPECT_EQ(joined->read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "def");
    joined->seek(-3, SEEK_END);
    EXPECT_EQ(joined->read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ghi");
    EXPECT_EQ(joined->read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(joined->findAndSkipNextEOL(), joined->tell()) << "no end of line left";
    joined->seek(-1, SEEK_CUR);
    joined->unreadCh('i');
    EXPECT_EQ(joined->tell(), 11);
    EXPECT_THROW(joined->seek(-1, SEEK_SET), std::exception);
}

}  // namespace
}  // namespace orvel::pdf
