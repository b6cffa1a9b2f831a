// Damaged and hostile inputs: each is repaired or refused with our Error,
// never a crash, a hang or another exception. Run under ASan/UBSan too.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <optional>
#include <random>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/repair.h"
#include "platform/pdf/stream.h"
#include "tests/support/jpeg_scans.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// A small document with text, an image, a form, a link and outlines of
// named destinations: enough structure for damage to hit something.
std::string SoundFile(bool object_streams = false) {
    // Built from scratch on each call, so every test damages its own copy of the same bytes.
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec img;
    img.width = 4;
    img.height = 2;
    img.samples = std::string(24, '\x7F');
    pdf.addImage("Im1", img);
    pdf.addForm("Fm1", "0 0 m 50 50 l S");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (Hello damaged world) Tj ET /Im1 Do /Fm1 Do");
    pdf.addPage("BT /F1 10 Tf 72 700 Td (second page) Tj ET");
    pdf.addLinkGoTo(0, {10, 10, 50, 50}, 1);
    pdf.addNamedDest("d1", 1);
    pdf.setInfo("Title", "Damage");
    test::SaveOptions o;
    // With object streams the objects are packed and compressed, which gives the damage a second
    // file layout to hit.
    o.objectStreams = object_streams;
    return pdf.saveToString(o);
}

// Reads everything a caller would read. Only Error may escape.
void Exercise(const std::string& bytes, const std::string& name) {
    std::unique_ptr<Document> doc;
    try {
        // A refusal with Error ends the check here; anything else thrown fails the test.
        doc = Document::OpenMemory(bytes, name);
    } catch (const Error&) {
        return;  // refused clearly
    }
    int pages = doc->pageCount();
    // At most 50 pages are read, which bounds the time spent on files that claim huge page counts;
    // each page has its own try, so one damaged page does not stop the rest.
    for (int i = 0; i < pages && i < 50; ++i) {
        try {
            Page p = doc->page(i);
            (void)p.mediaBox();
            (void)p.cropBox();
            (void)p.flippedMatrix();
            (void)doc->pageIndexOf(p.dict());
            for (const CosObject& a : p.annotations())
                (void)AnnotationSubtype(a);
            (void)p.contentData();
            // The callback returns true to go on through every XObject.
            p.resources().get("XObject").enumerate([](const std::string&, const CosObject& x) {
                if (x.isStream()) {
                    // The length comes first, then a buffer of just that size.
                    std::size_t n = ReadCosStream(x, nullptr);
                    std::vector<std::uint8_t> buf(n);
                    // The data may change once qpdf has repaired the stream's
                    // length; the buffer is never overrun.
                    (void)ReadCosStream(x, buf.data(), buf.size());
                }
                return true;
            });
        } catch (const Error&) {
        }
    }
    // The document-wide lookups run last, under their own try, once the pages are done.
    try {
        (void)doc->fonts();
        (void)doc->infoBytes("Title");
        (void)doc->resolveNamedDest(CosObject::NewString("d1"));
    } catch (const Error&) {
    }
}

class DamagedFileTest : public ::testing::Test {
protected:
    Instance instance_;
};

TEST_F(DamagedFileTest, RepairedOrRefused) {
    const std::string sound = SoundFile();
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = sound;
        auto pos = s.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        if (pos != std::string::npos)
            s.replace(pos, from.size(), to);
        return s;
    };
    std::string no_xref = sound.substr(0, sound.rfind("xref"));
    std::string bad_offsets = sound;
    // Each cross-reference entry ends in " 00000 n", so the character before it is the last digit
    // of the ten-digit offset: setting it to 7 turns 0000000015 into 0000000017, moving each
    // offset by at most nine bytes.
    for (std::size_t p = bad_offsets.find(" 00000 n"); p != std::string::npos;
         p = bad_offsets.find(" 00000 n", p + 1)) {
        bad_offsets[p - 1] = '7';  // every offset off by a few bytes
    }
    // Only the first "/Length " is changed, and a 9 is put in front of its number: /Length 42
    // becomes /Length 942.
    std::string bad_length = replace("/Length ", "/Length 9");
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;  // qpdf repairs it
    };
    // opens marks the cases expected to open with at least one page; the others must fail with
    // kDamaged or kFileOpen.
    const Case cases[] = {
        {"empty", "", false},
        {"not a PDF", "Hello, this is plain text and nothing else.\n", false},
        {"header only", "%PDF-1.7\n", false},
        {"cut after 100 bytes", sound.substr(0, 100), false},
        {"no xref table or trailer", no_xref, true},
        {"wrong xref offsets", bad_offsets, true},
        {"wrong stream length", bad_length, true},
        {"cut in the middle (no trailer)", sound.substr(0, sound.size() * 2 / 3), true},
        {"cut before the catalog", sound.substr(0, sound.find("/Type /Catalog") - 30), false},
        {"startxref points nowhere", replace("startxref", "startxref\n999999999\n%"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            auto doc = Document::OpenMemory(c.bytes, c.what);
            EXPECT_TRUE(c.opens) << "opened";
            EXPECT_GE(doc->pageCount(), 1);
        } catch (const Error& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_TRUE(e.code() == ErrorCode::kDamaged || e.code() == ErrorCode::kFileOpen)
                << ErrorCodeName(e.code());
        }
        // Exercise runs on every case, opened or not, so the accessors meet whatever the repair
        // made of it.
        Exercise(c.bytes, c.what);
    }
}

TEST_F(DamagedFileTest, RepairedFileKeepsItsContent) {
    std::string sound = SoundFile();
    auto doc = Document::OpenMemory(sound.substr(0, sound.rfind("xref")), "no xref");
    // A repaired open has to report warnings yet keep both pages, the first page's text and the
    // Info title.
    EXPECT_FALSE(doc->openWarnings().empty());
    ASSERT_EQ(doc->pageCount(), 2);
    std::vector<std::uint8_t> content = doc->page(0).contentData();
    EXPECT_NE(std::string(content.begin(), content.end()).find("Hello damaged world"),
              std::string::npos);
    EXPECT_EQ(doc->infoBytes("Title"), "Damage");
}

// Damage that qpdf repairs only with help: every one opens with its pages.
TEST_F(DamagedFileTest, RecoveredWithHelp) {
    // tweak lets a case change the qpdf objects before the two-page file is saved.
    auto build = [](std::function<void(QPDF&)> fn, bool object_streams = false) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 12 Tf 72 720 Td (first page) Tj ET");
        pdf.addPage("BT /F1 12 Tf 72 720 Td (second page) Tj ET");
        pdf.tweak(std::move(fn));
        test::SaveOptions o;
        o.objectStreams = object_streams;
        return pdf.saveToString(o);
    };
    auto nothing = [](QPDF&) {};
    // A chain of page-tree nodes far deeper than any real file; the MediaBox sits at the
    // top and is inherited down.
    const std::string deep = build([](QPDF& q) {
        auto root = q.getRoot().getKey("/Pages");
        auto page = q.getAllPages().at(0);
        page.removeKey("/MediaBox");
        root.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 200 300]"));
        auto top = root;
        // 400 Pages nodes, each with a single kid; the first page hangs from the last one, the
        // second page drops out of the tree, so one page is expected, 300 high from the box at the
        // root.
        for (int i = 0; i < 400; ++i) {
            auto node =
                q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
            node.replaceKey("/Parent", top);
            top.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
            top = node;
        }
        page.replaceKey("/Parent", top);
        top.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    });
    // Kids pointing back at the root: the two pages once each.
    const std::string loop = build([](QPDF& q) {
        auto pages = q.getRoot().getKey("/Pages");
        auto kids = pages.getKey("/Kids");
        // Kids gets the Pages node itself and a second reference to its first kid, and Count
        // claims 4; the two pages have to come out once each.
        kids.appendItem(pages);
        kids.appendItem(kids.getArrayItem(0));
        pages.replaceKey("/Count", QPDFObjectHandle::newInteger(4));
    });
    // A tree that leads only to itself: the pages are found by their type.
    const std::string orphans = build([](QPDF& q) {
        auto root = q.getRoot().getKey("/Pages");
        // Kept in the file by another reference.
        q.getRoot().replaceKey("/Spare", root.getKey("/Kids"));
        auto node = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
        node.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
        // The root's Kids now holds only a node whose one kid is itself, so the tree reaches no
        // page.
        root.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
    });
    // Every cross-reference offset zero, the table itself intact.
    std::string zero_offsets = build(nothing);
    // p - 10 is the start of the ten-digit offset before " 00000 n", so every in-use entry's
    // offset becomes ten zeros; the free entry, which ends in "65535 f", is left as it is.
    for (std::size_t p = zero_offsets.find(" 00000 n"); p != std::string::npos;
         p = zero_offsets.find(" 00000 n", p + 1))
        zero_offsets.replace(p - 10, 10, "0000000000");
    // The catalog inside a compressed object stream, the cross-reference stream lost.
    std::string packed = build(nothing, true);
    // Everything from the last startxref on is cut; packed_no_xref also drops everything from the
    // last "/XRef" on.
    packed = packed.substr(0, packed.rfind("startxref"));
    const std::string packed_no_xref = packed.substr(0, packed.rfind("/XRef"));
    struct Case {
        const char* what;
        std::string bytes;
        int pages;
        double height;  // of the first page's media box
    };
    // 792 is the first page's height as these builder pages come out, and 300 the box set at the
    // deep tree's root.
    const Case cases[] = {
        {"deep page tree", deep, 1, 300},
        {"page tree loop", loop, 2, 792},
        {"page tree without pages", orphans, 2, 792},
        {"zero xref offsets", zero_offsets, 2, 792},
        {"object streams without startxref", packed, 2, 792},
        {"object streams without xref stream", packed_no_xref, 2, 792},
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
        ASSERT_EQ(doc->pageCount(), c.pages);
        FixedRect box = doc->page(0).mediaBox();
        // Heights are compared in fixed units of 65,536 a point: 300 points are 19,660,800.
        EXPECT_EQ(box.top - box.bottom, static_cast<Fixed>(c.height * 65536));
        // The last page's content has to be the one expected: "first" when one page is left,
        // "second" when two.
        std::vector<std::uint8_t> content = doc->page(c.pages - 1).contentData();
        EXPECT_NE(
            std::string(content.begin(), content.end()).find(c.pages == 1 ? "first" : "second"),
            std::string::npos);
        Exercise(c.bytes, c.what);
    }
}

// A damaged file whose object streams unpack to far more than the file: what the repair
// hands qpdf to scan stays within a few times the file, each stream repeated byte for byte
// is unpacked once, and the file's own objects still open it.
TEST_F(DamagedFileTest, PackedJunkIsUnpackedWithinABudget) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (first page) Tj ET");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (second page) Tj ET");
    test::SaveOptions o;
    o.objectStreams = true;
    std::string bytes = pdf.saveToString(o);
    bytes = bytes.substr(0, bytes.rfind("startxref"));
    // An object stream holding object number as an array of nulls; /First is the length of the
    // header "number 0 ", so for 700 it is 6. The stream itself is object number + 1000.
    auto object_stream = [](int number, std::size_t nulls) {
        std::string objects = std::to_string(number) + " 0 [";
        for (std::size_t i = 0; i < nulls; ++i)
            objects += "null ";
        objects += "]";
        const std::string packed = test::Deflate(objects);
        const std::string head = std::to_string(number) + " 0 ";
        return "\n" + std::to_string(number + 1000) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
               std::to_string(head.size()) + " /Length " + std::to_string(packed.size()) +
               " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream\nendobj\n";
    };
    // Twenty copies of one stream, then twenty different ones of half a megabyte each.
    const std::string repeated = object_stream(700, 20000);
    for (int i = 0; i < 20; ++i)
        bytes += repeated;
    for (int i = 0; i < 20; ++i)
        bytes += object_stream(800 + i, 100000 + std::size_t(i));
    ASSERT_LT(bytes.size(), 64u << 10);

    const std::optional<std::string> copy = MakeRepairCopy(bytes);
    ASSERT_TRUE(copy.has_value());
    // The copy may grow to the file plus the larger of eight times the file and 256 KiB, plus 4
    // KiB: for a 60,000-byte file that is 60,000 + 480,000 + 4,096 = 544,096 bytes, far below
    // unpacking everything.
    EXPECT_LE(copy->size(), bytes.size() + std::max(bytes.size() * 8, std::size_t{256} << 10) +
                                (4u << 10));
    std::size_t copies = 0;
    // Object 700 turns up once in the copy, though its stream appears twenty times in the file.
    for (std::size_t at = copy->find("\n700 0 obj\n"); at != std::string::npos;
         at = copy->find("\n700 0 obj\n", at + 1))
        ++copies;
    EXPECT_EQ(copies, 1u);

    // The original bytes, with all that junk, still open with both pages.
    auto doc = Document::OpenMemory(bytes, "packed junk");
    ASSERT_EQ(doc->pageCount(), 2);
    std::vector<std::uint8_t> content = doc->page(1).contentData();
    EXPECT_NE(std::string(content.begin(), content.end()).find("second page"), std::string::npos);
}

// Encryption whose crypt filters leave strings and streams as they are (only attachments
// are encrypted) does not keep the document closed; any other does.
TEST_F(DamagedFileTest, IdentityCryptFiltersOpenWithoutPassword) {
    auto file = [](const std::string& stm, long long permissions) {
        // O and U are 48 bytes (96 hex digits), OE and UE 32, Perms 16, the sizes revision 6 of
        // the standard security handler uses.
        const std::string hex48(96, 'A'), hex32(64, 'B'), hex16(32, 'C');
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
            "<< /Length 23 >>\nstream\nBT (plain words) Tj ET\nendstream",
            "<< /Filter /Standard /V 5 /R 6 /Length 256 /P " + std::to_string(permissions) +
                " /StmF " + stm + " /StrF /Identity /EFF /StdCF /CF << /StdCF << /CFM /AESV3 "
                "/AuthEvent /EFOpen /Length 32 >> >> /O <" + hex48 + "> /U <" + hex48 +
                "> /OE <" + hex32 + "> /UE <" + hex32 + "> /Perms <" + hex16 + "> >>"};
        std::string pdf = "%PDF-1.7\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t o : offsets) {
            char line[21];
            // Each cross-reference entry is exactly 20 bytes: a ten-digit offset, space,
            // five-digit generation, space, 'n', space, newline; line has room for those and the
            // closing zero.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            pdf += line;
        }
        // /Size 6 is the five objects plus the free entry 0.
        pdf += "trailer\n<< /Size 6 /Root 1 0 R /Encrypt 5 0 R /ID [<00> <00>] >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    };
    {
        // StrF and StmF both /Identity leave strings and streams as written, so the page's text
        // reads without a password.
        auto doc = Document::OpenMemory(file("/Identity", -1028), "attachments only");
        ASSERT_EQ(doc->pageCount(), 1);
        std::vector<std::uint8_t> content = doc->page(0).contentData();
        EXPECT_NE(std::string(content.begin(), content.end()).find("plain words"),
                  std::string::npos);
    }
    // Only StmF or P changes: -1044 is -1028 with the value 16 cleared, the permission bit the PDF
    // standard gives to copying; both must fail with kPassword.
    const std::pair<const char*, std::string> locked[] = {
        {"streams encrypted", file("/StdCF", -1028)},
        {"copying not allowed", file("/Identity", -1044)},
    };
    for (const auto& [what, bytes] : locked) {
        SCOPED_TRACE(what);
        try {
            Document::OpenMemory(bytes, what);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kPassword) << e.what();
        }
    }
}

TEST_F(DamagedFileTest, HostileStructures) {
    auto build = [](std::function<void(QPDF&)> fn) {
        test::PdfBuilder pdf;
        pdf.addPage("0 0 m 1 1 l S");
        pdf.addPage("");
        pdf.tweak(std::move(fn));
        return pdf.saveToString();
    };
    // A page tree that contains itself, two Parent dictionaries pointing at each other, boxes with
    // huge or string numbers and a Rotate near the smallest 64-bit integer, Contents, Annots and
    // Resources of the wrong types, and a name tree whose only kid is itself; each has only to be
    // read without anything but Error escaping.
    const std::pair<const char*, std::string> cases[] = {
        {"page tree loop", build([](QPDF& q) {
             auto pages = q.getRoot().getKey("/Pages");
             auto kids = pages.getKey("/Kids");
             kids.appendItem(pages);
             pages.replaceKey("/Count", QPDFObjectHandle::newInteger(3));
         })},
        {"Parent loop for inherited boxes", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.removeKey("/MediaBox");
             auto a = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             auto b = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             a.replaceKey("/Parent", b);
             b.replaceKey("/Parent", a);
             page.replaceKey("/Parent", a);
         })},
        {"absurd boxes and rotation", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.replaceKey(
                 "/MediaBox",
                 QPDFObjectHandle::parse("[0 0 99999999999999999999.5 -99999999999999999999.5]"));
             page.replaceKey("/CropBox", QPDFObjectHandle::parse("[(a) 0 0 0]"));
             page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(-9223372036854775807LL));
         })},
        {"contents of wrong types", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.replaceKey("/Contents", QPDFObjectHandle::parse("[1 (x) /N null]"));
             page.replaceKey("/Annots", QPDFObjectHandle::parse("[1 << /Subtype 5 >>]"));
             page.replaceKey("/Resources", QPDFObjectHandle::newInteger(3));
         })},
        {"name tree with a loop", build([](QPDF& q) {
             auto node = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             auto kids = QPDFObjectHandle::newArray();
             kids.appendItem(node);
             node.replaceKey("/Kids", kids);
             auto names = QPDFObjectHandle::newDictionary();
             names.replaceKey("/Dests", node);
             q.getRoot().replaceKey("/Names", names);
         })},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Exercise(bytes, what);
    }
}

// Damaged image data under each of our own decoders.
TEST_F(DamagedFileTest, ImageDecodersRefuseGarbage) {
    // A fixed seed, so the same noise comes every run.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(3000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    // Group 4 (K -1), one-dimensional Group 3 (K 0) and mixed (K 5) CCITT, then widths and heights
    // far beyond the data, then the other image decoders, all given noise.
    const char* dicts[] = {
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 100 /Rows 50 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K 5 /EndOfLine true /Columns 17 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100000000 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /Rows 2000000000 >> >>",
        "<< /Filter /DCTDecode >>",
        "<< /Filter /JBIG2Decode >>",
        "<< /Filter /JPXDecode >>",
    };
    for (const char* d : dicts) {
        SCOPED_TRACE(d);
        CosObject dict = CosObject::Parse(d);
        // Lengths 0, 1, 17 and all 3,000 bytes of noise.
        for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{17}, noise.size()}) {
            std::vector<std::uint8_t> data(noise.begin(), noise.begin() + static_cast<long>(len));
            // An Error is fine; only a crash, a hang or another exception fails.
            try {
                (void)DecodeWithFilters(data, dict.get("Filter"), dict.get("DecodeParms"));
            } catch (const Error&) {
            }
        }
    }
    // Headers that promise huge images.
    std::string jbig2_page = std::string("\0\0\0\x01\x30\x00\x01\0\0\0\x13", 11) +
                             std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF", 8) +
                             std::string(11, '\0');
    std::vector<std::uint8_t> big(jbig2_page.begin(), jbig2_page.end());
    // Decoding these headers has to throw Error.
    EXPECT_THROW(DecodeWithFilters(big, CosObject::NewName("JBIG2Decode"), CosObject()), Error);
}

// Image data that would make a decoder work far beyond the image it shows: CCITT data that
// codes a million rows of one bit each, or claims two billion rows, is decoded only for the
// rows the image reads (and padded to them); a progressive JPEG whose first scan comes 1,200
// times is refused at a thousand scans.
TEST_F(DamagedFileTest, ImageDecodersWorkOnlyForTheImage) {
    // 2^20 columns, rows of a single vertical-mode code each: 128 KB a row from one bit.
    const std::vector<std::uint8_t> white_rows(4096, 0xFF);
    // 2^20 columns at one bit a pixel make rows of 131,072 bytes; 16 rows are 2,097,152 bytes,
    // passed as the most the image reads.
    const std::size_t row_bytes = std::size_t{1} << 17, wanted = row_bytes * 16;
    for (const char* parms : {"<< /K -1 /Columns 1048576 >>",
                              "<< /K -1 /Columns 1048576 /Rows 2000000000 >>"}) {
        SCOPED_TRACE(parms);
        std::vector<std::uint8_t> out;
        EXPECT_NO_THROW(out = DecodeWithFilters(white_rows, CosObject::NewName("CCITTFaxDecode"),
                                                CosObject::Parse(parms), wanted));
        // Exactly the requested bytes come back, whether or not /Rows claims two billion rows.
        EXPECT_EQ(out.size(), wanted);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }

    orvel::image::Image picture(64, 64, 24);
    const std::vector<std::uint8_t> jpeg = orvel::image::Encode(
        picture, orvel::image::Format::kJpeg,
        orvel::image::EncodeOptions::Jpeg(orvel::image::JpegOptions::FromFlags(90, 0x10 | 4)));
    // A sound progressive JPEG decodes to 4,096 bytes, so the refusal below comes only from the
    // repeated scan.
    EXPECT_EQ(DecodeWithFilters(jpeg, CosObject::NewName("DCTDecode"), CosObject()).size(),
              64u * 64u);
    try {
        (void)DecodeWithFilters(test::RepeatFirstScan(jpeg, 1200), CosObject::NewName("DCTDecode"),
                                CosObject());
        ADD_FAILURE() << "a JPEG of 1,200 scans was decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1000 scans"), std::string::npos)
            << e.what();
    }
}

// The JBIG2Globals in the stream's DecodeParms is the stream itself.
TEST_F(DamagedFileTest, Jbig2GlobalsNamingThemselves) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    int n = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", "xx");
    pdf.setCatalogEntry("Loop", "[" + std::to_string(n) + " 0 R]");
    pdf.tweak([](QPDF& q) {
        auto s = q.getRoot().getKey("/Loop").getArrayItem(0);
        auto parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/JBIG2Globals", s);
        s.getDict().replaceKey("/DecodeParms", parms);
    });
    auto doc = Document::OpenMemory(pdf.saveToString(), "loop");
    // Decoding a stream whose globals name itself has to throw Error.
    EXPECT_THROW(doc->catalog().get("Loop").at(0).decodedData(), Error);
}

// Pairs of hex digits become bytes; a last odd digit is dropped by the i + 1 check.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Four bytes, most significant first: 37 becomes 00 00 00 25.
std::string Be32(std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Small valid samples of each image filter (made by Ghostscript, Pillow and
// opj_compress), mutated at random and decoded.
TEST_F(DamagedFileTest, MutatedImageStreams) {
    // Group 4, 37 x 20.
    const std::vector<std::uint8_t> g4 =
        FromHex("330cd360d608a8dbdbdbb7b7b1822a36e21c8ef6f6f6304546dededc004004");
    // JPEG, 8 x 8 RGB.
    const std::vector<std::uint8_t> jpeg = FromHex(
        "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318"
        "281a181616183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d"
        "71797064785c656763ffdb0043011112121815182f1a1a2f63423842636363636363636363636363"
        "6363636363636363636363636363636363636363636363636363636363636363636363636363ffc0"
        "0011080008000803012200021101031101ffc4001f00000105010101010101000000000000000001"
        "02030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221"
        "31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a2526272829"
        "2a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a"
        "838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6"
        "c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f010003"
        "0101010101010101010000000000000102030405060708090a0bffc400b511000201020404030407"
        "05040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015"
        "6272d10a162434e125f11718191a262728292a35363738393a434445464748494a53545556575859"
        "5a636465666768696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6"
        "a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9ea"
        "f2f3f4f5f6f7f8f9faffda000c03010002110311003f00a7a6e85d3e4a28a288c9d8ac162eafb25a"
        "9fffd9");
    // JPEG 2000 codestream, 8 x 8 grey.
    const std::vector<std::uint8_t> j2k = FromHex(
        "ff4fff51002900000000000800000008000000000000000000000008000000080000000000000000"
        "0001070101ff52000c00000001000004040001ff5c00044040ff6400250001437265617465642062"
        "79204f70656e4a5045472076657273696f6e20322e352e30ff90000a00000000003e0001ff93df81"
        "6811507239ca3ba2b87a6d56b083ea047278641a04c65046fcb347574c874e4fba4497c8c4f0f87d"
        "28fa520ba5afffd9");
    // JBIG2 page with the Group 4 data as an MMR generic region.
    std::string region = Be32(37) + Be32(20) + Be32(0) + Be32(0) + std::string(1, '\0') +
                         std::string(1, '\x01') + std::string(g4.begin(), g4.end());
    // Each segment is its number, its type, two further header bytes and the data's length, then
    // the data: the page segment's 4 × 4 + 3 bytes declare a length of 19.
    auto segment = [](std::uint32_t n, int type, const std::string& data) {
        return Be32(n) + std::string(1, static_cast<char>(type)) + std::string(1, '\0') +
               std::string(1, '\x01') + Be32(static_cast<std::uint32_t>(data.size())) + data;
    };
    std::string jbig2 =
        segment(1, 48, Be32(37) + Be32(20) + Be32(0) + Be32(0) + std::string(3, '\0')) +
        segment(2, 38, region) + segment(3, 49, "");
    struct Sample {
        const char* filter;
        const char* parms;
        std::vector<std::uint8_t> data;
    };
    const Sample samples[] = {
        {"CCITTFaxDecode", "<< /K -1 /Columns 37 /Rows 20 >>", g4},
        {"CCITTFaxDecode", "<< /K -1 /Columns 37 >>", g4},
        {"DCTDecode", "null", jpeg},
        {"JPXDecode", "null", j2k},
        {"JBIG2Decode", "null", std::vector<std::uint8_t>(jbig2.begin(), jbig2.end())},
    };
    // A fixed seed and 300 rounds a sample, each with 1 to 6 changes.
    std::mt19937 rng(3);
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.filter);
        CosObject filter = CosObject::NewName(sample.filter);
        CosObject parms = CosObject::Parse(sample.parms);
        // Each sample decodes before damage, so every mutation starts from data the decoder
        // accepts.
        EXPECT_FALSE(DecodeWithFilters(sample.data, filter, parms).empty());
        for (int round = 0; round < 300; ++round) {
            std::vector<std::uint8_t> d = sample.data;
            int hits = 1 + static_cast<int>(rng() % 6);
            // A change overwrites a byte, flips one bit, cuts the data off at a point or inserts a
            // byte; once a cut empties the data no further changes are made.
            for (int i = 0; i < hits && !d.empty(); ++i) {
                std::size_t at = rng() % d.size();
                switch (rng() % 4) {
                    case 0:
                        d[at] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:
                        d[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:
                        // Everything from at to the end is removed, not just one byte.
                        d.erase(d.begin() + static_cast<long>(at), d.end());
                        break;
                    default:
                        d.insert(d.begin() + static_cast<long>(at),
                                 static_cast<std::uint8_t>(rng()));
                        break;
                }
            }
            try {
                (void)DecodeWithFilters(d, filter, parms);
            } catch (const Error&) {
            }
        }
    }
}

// Random byte damage over sound files; every variant is read in full.
TEST_F(DamagedFileTest, RandomByteDamage) {
    // Both layouts, each with its own seed, for 150 rounds of 1 to 8 changes.
    for (bool object_streams : {false, true}) {
        const std::string sound = SoundFile(object_streams);
        std::mt19937 rng(object_streams ? 11 : 5);
        for (int round = 0; round < 150; ++round) {
            std::string s = sound;
            int hits = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < hits; ++i) {
                std::size_t at = rng() % s.size();
                switch (rng() % 3) {
                    case 0:
                        s[at] = static_cast<char>(rng());
                        break;
                    case 1:
                        // Deletes 1 to 40 bytes; the other branch inserts 1 to 4 copies of one
                        // random byte.
                        s.erase(at, 1 + rng() % 40);
                        break;
                    default:
                        s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng())));
                        break;
                }
            }
            Exercise(s, "variant " + std::to_string(round));
        }
    }
}

}  // namespace
}  // namespace orvel::pdf
