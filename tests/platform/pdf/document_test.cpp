/*
 * Tests for opening PDFs through Document, reading their pages and checking the rules of Instance.
 * Each test builds a small file with PdfBuilder, sometimes edits the underlying QPDF objects
 * through tweak, saves it into a TempDir and opens it with Document::Open. The checks cover page
 * lookup, page boxes and the rotation-aware flipped matrix, raw Info strings, named destinations,
 * fonts and password handling. Document::Open needs an Instance on the calling thread, so each
 * fixture constructs one before the test body runs. The encryption tests run once for each of
 * revisions R2 to R6, and pdftoppm serves as an independent check of the matrix when it is
 * installed.
 */
#include "platform/pdf/document.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <thread>

#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::PdfBuilder;
using test::PdfRect;
using test::TempDir;

// Converts a double to Fixed with 16 fractional bits by scaling by 65536 and truncating toward
// zero, so F(50) is 3276800 and F(100.5) is 6586368.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536);
}

// instance_ is declared before dir_, so it is built first and destroyed last, and every
// Document::Open in a test body finds a current Instance.
class DocumentTest : public ::testing::Test {
protected:
    Instance instance_;
    TempDir dir_;
};

// Returns the code of the Error that Open throws and discards any document it returns. If Open
// succeeds, it records a non-fatal failure and returns kGeneral, so the caller's comparison still
// has a value to check.
ErrorCode OpenError(const std::filesystem::path& path,
                    const Document::AuthorizeCallback& authorize = {}) {
    try {
        Document::Open(path, authorize);
    } catch (const Error& e) {
        return e.code();
    }
    ADD_FAILURE() << path << " opened";
    return ErrorCode::kGeneral;
}

// Uses three pages, where only the first draws a line, to check index round trips and the range
// check on page().
TEST_F(DocumentTest, OpensPlainFileAndReadsPages) {
    PdfBuilder pdf;
    pdf.addPage("0 0 m 10 10 l S");
    pdf.addPage("");
    pdf.addPage("");
    pdf.save(dir_ / "three.pdf");
    auto doc = Document::Open(dir_ / "three.pdf");
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_TRUE(doc->openWarnings().empty());
    Page p = doc->page(1);
    EXPECT_EQ(p.index(), 1);
    EXPECT_EQ(doc->pageIndexOf(p.dict()), 1);
    // pageIndexOf gives -1 for any dictionary that is not a page of this document, whether it is
    // the catalog or a freshly made dictionary.
    EXPECT_EQ(doc->pageIndexOf(doc->catalog()), -1);
    EXPECT_EQ(doc->pageIndexOf(CosObject::NewDictionary()), -1);
    // contentData yields raw bytes, so they are turned into a string before searching for the
    // drawing operator.
    std::vector<std::uint8_t> content = doc->page(0).contentData();
    EXPECT_NE(std::string(content.begin(), content.end()).find("10 10 l"), std::string::npos);
    try {
        doc->page(3);
        FAIL() << "page 3 of 3";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kRange);
    }
}

// A path that does not exist gives kFileOpen, while a file that exists but holds plain text gives
// kDamaged.
TEST_F(DocumentTest, MissingFileAndNoInstance) {
    EXPECT_EQ(OpenError(dir_ / "none.pdf"), ErrorCode::kFileOpen);
    test::WriteFileBytes(dir_ / "text.pdf", "this is not a PDF file at all");
    EXPECT_EQ(OpenError(dir_ / "text.pdf"), ErrorCode::kDamaged);
}

// Instance::Current is per thread: null before any Instance exists, the live one while it exists,
// and null again once it is destroyed.
TEST(InstanceTest, OnePerThread) {
    EXPECT_EQ(Instance::Current(), nullptr);
    {
        // The constructor takes a list of folders, and cmapFolder reports the second entry given
        // here.
        Instance main({"/fonts", "/cmaps"});
        EXPECT_EQ(Instance::Current(), &main);
        EXPECT_EQ(main.cmapFolder(), "/cmaps");
        // A second Instance on the same thread throws Error.
        EXPECT_THROW(Instance second, Error);
        // seen_by_worker starts as &main, so a null value after join proves the worker thread saw
        // no Instance until it made its own.
        Instance* seen_by_worker = &main;
        std::thread worker([&] {
            seen_by_worker = Instance::Current();
            Instance own;
            EXPECT_EQ(Instance::Current(), &own);
        });
        worker.join();
        EXPECT_EQ(seen_by_worker, nullptr);
        EXPECT_EQ(Instance::Current(), &main);
    }
    EXPECT_EQ(Instance::Current(), nullptr);
}

// This test has no fixture and so no Instance, and Open fails with kNoInstance instead of a file
// error for the missing path.
TEST(DocumentNoInstanceTest, OpenNeedsInstance) {
    try {
        Document::Open("/nonexistent.pdf");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kNoInstance);
    }
}

// Each rotation with a crop box away from the origin: the flipped matrix,
// and where the displayed top-left corner and the crop box end up.
TEST_F(DocumentTest, RotationAndBoxes) {
    struct Case {
        int rotate;           // written to /Rotate
        int rotation;         // what the page reports
        FixedMatrix flipped;  // hand computed for crop box (50, 100)-(350, 500)
        FixedPoint top_left;  // user-space corner shown top left
        Fixed width, height;  // displayed size
    };
    const Fixed l = F(50), b = F(100), r = F(350), t = F(500);
    // Each flipped matrix maps (x, y) to (a·x + c·y + e, b·x + d·y + f). For Rotate 0 that gives
    // (x − 50, 500 − y), so the crop corners (50, 500) and (350, 100) land on (0, 0) and (300,
    // 400). For 90 it gives (y − 100, x − 50), so the page shows 400 wide and 300 high. The value
    // -90 is reported as 270, 450 as 90, and 45, which is not a multiple of 90, as 0.
    const Case cases[] = {
        {0, 0, {kFixedOne, 0, 0, -kFixedOne, -l, t}, {l, t}, F(300), F(400)},
        {90, 90, {0, kFixedOne, kFixedOne, 0, -b, -l}, {l, b}, F(400), F(300)},
        {180, 180, {-kFixedOne, 0, 0, kFixedOne, r, -b}, {r, b}, F(300), F(400)},
        {270, 270, {0, -kFixedOne, -kFixedOne, 0, t, r}, {r, t}, F(400), F(300)},
        {-90, 270, {0, -kFixedOne, -kFixedOne, 0, t, r}, {r, t}, F(400), F(300)},
        {450, 90, {0, kFixedOne, kFixedOne, 0, -b, -l}, {l, b}, F(400), F(300)},
        {45, 0, {kFixedOne, 0, 0, -kFixedOne, -l, t}, {l, t}, F(300), F(400)},
    };
    PdfBuilder pdf;
    // One page per case in the same order, so page i is checked against cases[i].
    for (const Case& c : cases) {
        test::PageOptions o;
        o.mediaBox = {0, 0, 612, 792};
        o.cropBox = PdfRect{50, 100, 350, 500};
        o.rotate = c.rotate;
        pdf.addPage("", o);
    }
    pdf.save(dir_ / "rot.pdf");
    auto doc = Document::Open(dir_ / "rot.pdf");
    for (int i = 0; i < doc->pageCount(); ++i) {
        const Case& c = cases[i];
        Page p = doc->page(i);
        SCOPED_TRACE("Rotate " + std::to_string(c.rotate));
        EXPECT_EQ(p.rotation(), c.rotation);
        // FixedRect is written {left, top, right, bottom}, so the media box 0 0 612 792 reads {0,
        // 792, 612, 0}.
        EXPECT_EQ(p.mediaBox(), (FixedRect{0, F(792), F(612), 0}));
        EXPECT_EQ(p.cropBox(), (FixedRect{l, t, r, b}));
        EXPECT_EQ(p.flippedMatrix(), c.flipped);
        EXPECT_EQ(FixedMatrixTransform(p.flippedMatrix(), c.top_left), (FixedPoint{0, 0}));
        // After flipping, the whole crop box spans from the origin to the displayed width and
        // height, with the displayed height stored in the top field.
        EXPECT_EQ(FixedMatrixTransformRect(p.flippedMatrix(), p.cropBox()),
                  (FixedRect{0, c.height, c.width, 0}));
    }
}

// Poppler as an independent reader: a square drawn near the crop box's
// lower-left corner must appear, in pdftoppm's rendering at 72 dpi, where
// the flipped matrix puts it.
TEST_F(DocumentTest, FlippedMatrixAgreesWithPoppler) {
    if (!test::HaveProgram("pdftoppm"))
        GTEST_SKIP() << "pdftoppm is missing";
    PdfBuilder pdf;
    for (int rotate : {0, 90, 180, 270}) {
        test::PageOptions o;
        o.cropBox = PdfRect{50, 100, 350, 500};
        o.rotate = rotate;
        // Fills a 20-point square whose lower-left corner is (60, 110), 10 points inside the crop
        // box's lower-left corner on each axis.
        pdf.addPage("0 g 60 110 20 20 re f", o);
    }
    pdf.save(dir_ / "square.pdf");
    auto doc = Document::Open(dir_ / "square.pdf");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        // Renders only page i+1 of the crop box in gray at 72 dpi, so one point is one pixel, and
        // writes a single file named page.pgm.
        auto r =
            test::RunCommand({"pdftoppm", "-cropbox", "-r", "72", "-gray", "-f",
                              std::to_string(i + 1), "-l", std::to_string(i + 1), "-singlefile",
                              (dir_ / "square.pdf").string(), (dir_ / "page").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string pgm = test::ReadFileBytes(dir_ / "page.pgm");
        // "P5\n<w> <h>\n255\n" then one byte per pixel.
        int w = 0, h = 0, maxval = 0, consumed = 0;
        // %n records how many bytes the header used up to maxval. The +1 skips the single
        // whitespace byte that comes before the pixel data.
        ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
        const std::size_t data = static_cast<std::size_t>(consumed) + 1;
        // Truncates the point to whole pixels and returns -1 outside the image. Otherwise it
        // returns the gray byte, from 0 for black to 255 for white, with rows stored w bytes each.
        auto pixel = [&](Fixed x, Fixed y) {
            int px = FixedTruncToInt(x), py = FixedTruncToInt(y);
            if (px < 0 || py < 0 || px >= w || py >= h)
                return -1;
            return static_cast<int>(static_cast<unsigned char>(pgm[data + py * w + px]));
        };
        // The square is given as {left 60, top 130, right 80, bottom 110}. For Rotate 0 it maps to
        // x 10..30 and y 370..390, so the center probed is (20, 380).
        FixedRect box =
            FixedMatrixTransformRect(doc->page(i).flippedMatrix(), {F(60), F(130), F(80), F(110)});
        FixedRect page =
            FixedMatrixTransformRect(doc->page(i).flippedMatrix(), doc->page(i).cropBox());
        // The flipped crop box must match the rendered image size, for example 300 by 400 at
        // Rotate 0 and 400 by 300 at Rotate 90.
        EXPECT_EQ(FixedTruncToInt(page.right), w);
        EXPECT_EQ(FixedTruncToInt(page.top), h);
        Fixed cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        EXPECT_LT(pixel(cx, cy), 64) << "square not where the matrix puts it";
        // The spot mirrored across the page stays white.
        EXPECT_GT(pixel(page.right - cx, page.top - cy), 192);
    }
}

TEST_F(DocumentTest, BoxesInheritedClippedAndDefaulted) {
    PdfBuilder pdf;
    test::PageOptions crop_outside;
    crop_outside.mediaBox = {0, 0, 200, 300};
    // Clipped to the media box (0,0)-(200,300), this crop box becomes (0,250)-(100,300), which is
    // the FixedRect {0, 300, 100, 250} expected below.
    crop_outside.cropBox = PdfRect{-10, 250, 100, 400};  // sticks out at left and top
    pdf.addPage("", crop_outside);
    test::PageOptions reversed;
    reversed.mediaBox = {612, 792, 0, 0};  // corners given the other way round
    pdf.addPage("", reversed);
    pdf.addPage("");
    // The tweak edits the QPDF objects before saving, so the third page gets its values only by
    // inheritance from /Pages.
    pdf.tweak([](QPDF& q) {
        // The third page inherits Rotate and a MediaBox from the page tree.
        auto pages = q.getRoot().getKey("/Pages");
        pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        pages.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 100.5 200.25]"));
        auto page = q.getAllPages().at(2);
        page.removeKey("/MediaBox");
        page.removeKey("/Rotate");
    });
    pdf.save(dir_ / "boxes.pdf");
    auto doc = Document::Open(dir_ / "boxes.pdf");
    EXPECT_EQ(doc->page(0).cropBox(), (FixedRect{0, F(300), F(100), F(250)}));
    EXPECT_EQ(doc->page(1).mediaBox(), (FixedRect{0, F(792), F(612), 0}));
    // The fractional inherited box shows that values are converted to Fixed without rounding to
    // whole points.
    EXPECT_EQ(doc->page(2).mediaBox(), (FixedRect{0, F(200.25), F(100.5), 0}));
    // With no CropBox of its own, the third page uses its inherited MediaBox as its crop box.
    EXPECT_EQ(doc->page(2).cropBox(), doc->page(2).mediaBox());
    EXPECT_EQ(doc->page(2).rotation(), 90);
    EXPECT_TRUE(doc->page(2).resources().isDictionary());
}

// infoBytes returns the stored string bytes undecoded, and infoLength returns their count.
TEST_F(DocumentTest, InfoValuesAsRawBytes) {
    PdfBuilder pdf;
    pdf.addPage("");
    pdf.setInfo("Title", "Plain title");
    pdf.setInfo("Author", "\xC5\x81ukasz", /*utf16=*/true);
    pdf.setInfo("Subject", "", false);
    pdf.save(dir_ / "info.pdf");
    auto doc = Document::Open(dir_ / "info.pdf");
    EXPECT_EQ(doc->infoBytes("Title"), "Plain title");
    EXPECT_EQ(doc->infoLength("Title"), 11u);
    // The UTF-16 value keeps its FE FF byte-order mark and big-endian units. That is 2 bytes for
    // the mark plus six characters at 2 bytes each, 14 in all. The two UTF-8 bytes at the start
    // become the single unit 01 41. The explicit length is needed because the bytes contain zeros.
    EXPECT_EQ(doc->infoBytes("Author"), std::string("\xFE\xFF\x01\x41\x00u\x00k\x00"
                                                    "a\x00s\x00z",
                                                    14));
    EXPECT_EQ(doc->infoLength("Author"), 14u);
    // A key that is absent gives nullopt from infoBytes and 0 from infoLength.
    EXPECT_FALSE(doc->infoBytes("Keywords").has_value());
    EXPECT_EQ(doc->infoLength("Keywords"), 0u);
}

TEST_F(DocumentTest, NamedDestinationsAndLinks) {
    PdfBuilder pdf;
    for (int i = 0; i < 4; ++i)
        pdf.addPage("");
    // chapter1 is only in the /Dests dictionary and chapter2 only in the name tree, while "both"
    // is in both and points to a different page in each.
    pdf.addNamedDest("chapter1", 1, 700, /*inNameTree=*/false);
    pdf.addNamedDest("chapter2", 2, 600, /*inNameTree=*/true);
    pdf.addNamedDest("both", 3, 500, /*inNameTree=*/true);
    pdf.addNamedDest("both", 1, 500, /*inNameTree=*/false);
    pdf.addLinkNamed(0, {10, 10, 100, 30}, "chapter2");
    pdf.addLinkUri(0, {10, 40, 100, 60}, "https://example.org/");
    pdf.save(dir_ / "dests.pdf");
    auto doc = Document::Open(dir_ / "dests.pdf");

    // Maps a destination array to the page index of its first element. A non-array gives -100, so
    // a null result can never match a real page index.
    auto page_of = [&](const CosObject& dest) {
        return dest.isArray() ? doc->pageIndexOf(dest.at(0)) : -100;
    };
    EXPECT_EQ(page_of(doc->lookupDestsDictionary("chapter1")), 1);
    EXPECT_TRUE(doc->lookupDestsNameTree("chapter1").isNull());
    EXPECT_EQ(page_of(doc->lookupDestsNameTree("chapter2")), 2);
    EXPECT_TRUE(doc->lookupDestsDictionary("chapter2").isNull());
    // resolveNamedDest accepts the name as either a string or a name object, searches both places
    // and returns null for unknown names or other object types.
    EXPECT_EQ(page_of(doc->resolveNamedDest(CosObject::NewString("chapter2"))), 2);
    EXPECT_EQ(page_of(doc->resolveNamedDest(CosObject::NewName("chapter1"))), 1);
    // The dictionary wins over the name tree.
    EXPECT_EQ(page_of(doc->resolveNamedDest(CosObject::NewName("both"))), 1);
    EXPECT_TRUE(doc->resolveNamedDest(CosObject::NewString("nowhere")).isNull());
    EXPECT_TRUE(doc->resolveNamedDest(CosObject::NewInteger(3)).isNull());

    // Annotations come back in the order they were added: a Link whose /Dest is the name string,
    // then one whose /A action carries the URI.
    std::vector<CosObject> annots = doc->page(0).annotations();
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(AnnotationSubtype(annots[0]), "Link");
    EXPECT_EQ(annots[0].get("Dest").stringBytes(), "chapter2");
    EXPECT_EQ(annots[1].get("A").get("URI").stringBytes(), "https://example.org/");
    EXPECT_TRUE(doc->page(1).annotations().empty());
}

// Builds a name tree by hand. The root's /Kids holds a leaf, the root itself and the integer 7.
// The leaf's /Names maps "a" to a destination array and "b" to a dictionary whose /D holds the
// array.
TEST_F(DocumentTest, NameTreeWithKidsAndDamage) {
    PdfBuilder pdf;
    for (int i = 0; i < 3; ++i)
        pdf.addPage("");
    pdf.tweak([](QPDF& q) {
        auto pages = q.getAllPages();
        auto dest = [&](int i) {
            auto a = QPDFObjectHandle::newArray();
            a.appendItem(pages.at(i));
            a.appendItem(QPDFObjectHandle::newName("/Fit"));
            return a;
        };
        auto leaf1 = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Limits [(a) (b)] >>"));
        auto names1 = QPDFObjectHandle::newArray();
        names1.appendItem(QPDFObjectHandle::newString("a"));
        names1.appendItem(dest(1));
        names1.appendItem(QPDFObjectHandle::newString("b"));
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/D", dest(2));
        names1.appendItem(d);
        leaf1.replaceKey("/Names", names1);
        auto root = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        auto kids = QPDFObjectHandle::newArray();
        kids.appendItem(leaf1);
        kids.appendItem(root);  // a loop back to the root must not hang us
        kids.appendItem(QPDFObjectHandle::newInteger(7));
        root.replaceKey("/Kids", kids);
        auto names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", root);
        q.getRoot().replaceKey("/Names", names);
    });
    pdf.save(dir_ / "tree.pdf");
    auto doc = Document::Open(dir_ / "tree.pdf");
    EXPECT_EQ(doc->pageIndexOf(doc->lookupDestsNameTree("a").at(0)), 1);
    // For "b" the lookup unwraps the /D entry and returns the array itself.
    EXPECT_EQ(doc->pageIndexOf(doc->lookupDestsNameTree("b").at(0)), 2);
    // Searching for "c" visits the loop back to the root and the non-dictionary kid, and it must
    // end with null.
    EXPECT_TRUE(doc->lookupDestsNameTree("c").isNull());
}

TEST_F(DocumentTest, FontsOfPagesAndForms) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addStandardFont("F2", "Times-Roman");
    // Times-Roman is reachable only through the form XObject's own resources, which name F2.
    pdf.addForm("Fm1", "BT /F2 10 Tf (x) Tj ET", {0, 0, 100, 100}, std::nullopt, {"F2"});
    test::PageOptions only_f1;
    only_f1.resources = {"F1"};
    pdf.addPage("BT /F1 10 Tf (a) Tj ET", only_f1);
    test::PageOptions form_page;
    form_page.resources = {"F1", "Fm1"};
    pdf.addPage("/Fm1 Do", form_page);
    pdf.save(dir_ / "fonts.pdf");
    auto doc = Document::Open(dir_ / "fonts.pdf");
    std::vector<CosObject> fonts = doc->fonts();
    // F1 appears in the resources of both pages yet is counted once, and fonts found on pages come
    // before those found in the form.
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].get("BaseFont").nameValue(), "Helvetica");
    EXPECT_EQ(fonts[1].get("BaseFont").nameValue(), "Times-Roman");
}

// --- passwords -----------------------------------------------------------

struct EncryptionCase {
    const char* name;
    test::Encryption method;  // Encryption::None marks R5, written by the qpdf tool
    int revision;
};

// This fixture does not derive from DocumentTest, so it holds its own Instance and TempDir in the
// same order.
class EncryptionTest : public ::testing::TestWithParam<EncryptionCase> {
protected:
    // A file whose user password is "user" and owner password "owner".
    std::filesystem::path Make(const std::string& user = "user",
                               const std::string& owner = "owner") {
        PdfBuilder pdf;
        pdf.addPage("0 0 m 100 100 l S");
        pdf.setInfo("Title", "Secret title");
        std::filesystem::path out = dir_ / "enc.pdf";
        // R5 files are made by running the qpdf command-line tool with --force-R5 on a plain file.
        // A nonzero exit is reported without stopping the test.
        if (GetParam().method == test::Encryption::None) {
            pdf.save(dir_ / "plain.pdf");
            auto r =
                test::RunCommand({"qpdf", "--allow-weak-crypto", "--encrypt", user, owner, "256",
                                  "--force-R5", "--", (dir_ / "plain.pdf").string(), out.string()});
            EXPECT_EQ(r.exitCode, 0) << r.output;
        } else {
            pdf.save(out, test::Encrypted(GetParam().method, user, owner));
        }
        return out;
    }

    // Opens with passwords offered in turn; counts the calls.
    std::unique_ptr<Document> OpenWith(const std::filesystem::path& path,
                                       std::vector<std::string> passwords, int* calls) {
        *calls = 0;
        // Open passes the half-opened document to the callback, which offers each password in turn
        // and stops at the first one that requestOpenPermission accepts. Returning false makes
        // Open throw kPassword.
        return Document::Open(path, [&](Document& doc) {
            for (const std::string& p : passwords) {
                ++*calls;
                if (doc.requestOpenPermission(p))
                    return true;
            }
            return false;
        });
    }

    Instance instance_;
    TempDir dir_;
};

// The user password succeeds on the first call without owner rights, and both the Info title and
// the page content come back decrypted.
TEST_P(EncryptionTest, UserOwnerAndWrongPasswords) {
    auto path = Make();
    int calls = 0;
    auto doc = OpenWith(path, {"user"}, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doc->securityRevision(), GetParam().revision);
    EXPECT_FALSE(doc->ownerPasswordMatched());
    EXPECT_EQ(doc->infoBytes("Title"), "Secret title");
    std::vector<std::uint8_t> content = doc->page(0).contentData();
    EXPECT_NE(std::string(content.begin(), content.end()).find("100 100 l"), std::string::npos);

    // The wrong password uses one call and the owner password a second, which matches with owner
    // rights.
    doc = OpenWith(path, {"wrong", "owner"}, &calls);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(doc->ownerPasswordMatched());
    EXPECT_EQ(doc->infoBytes("Title"), "Secret title");

    try {
        // Passwords are compared exactly, so "User" with a capital letter fails like the other
        // two, after three calls.
        OpenWith(path, {"wrong", "", "User"}, &calls);
        FAIL() << "wrong passwords opened the file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kPassword);
        EXPECT_EQ(calls, 3);
    }
    try {
        // Without a callback, a file with a non-empty user password fails with kPassword.
        Document::Open(path);
        FAIL() << "opened without a callback";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kPassword);
    }
}

TEST_P(EncryptionTest, EmptyUserPasswordOpensWithoutCallback) {
    auto path = Make("", "owner");
    bool called = false;
    // With an empty user password the callback is never invoked. Afterwards requestOpenPermission
    // returns true for any string because the file is already open.
    auto doc = Document::Open(path, [&](Document&) { return called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(doc->securityRevision(), GetParam().revision);
    EXPECT_TRUE(doc->requestOpenPermission("anything"));  // already open
}

TEST_P(EncryptionTest, NonAsciiPasswordAsUtf8OrLatin1) {
    // R2-R4 keep the Latin-1 bytes, R5/R6 UTF-8; a user may type either.
    bool aes256 = GetParam().revision >= 5;
    const std::string utf8 = "caf\xC3\xA9";
    const std::string latin1 = "caf\xE9";
    auto path = Make(aes256 ? utf8 : latin1, "owner");
    int calls = 0;
    // The same text in either encoding must open the file, while the ASCII form without the accent
    // must throw.
    EXPECT_NO_THROW(OpenWith(path, {utf8}, &calls));
    EXPECT_NO_THROW(OpenWith(path, {latin1}, &calls));
    EXPECT_THROW(OpenWith(path, {"cafe"}, &calls), Error);
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, EncryptionTest,
    ::testing::Values(EncryptionCase{"R2_RC4_40", test::Encryption::RC4_40, 2},
                      EncryptionCase{"R3_RC4_128", test::Encryption::RC4_128, 3},
                      EncryptionCase{"R4_AES_128", test::Encryption::AES_128, 4},
                      EncryptionCase{"R5_AES_256", test::Encryption::None, 5},
                      EncryptionCase{"R6_AES_256", test::Encryption::AES_256, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, OtherSecurityHandlerFailsClearly) {
    PdfBuilder pdf;
    pdf.addPage("");
    // An empty user password means the only obstacle left is the security handler's name.
    pdf.save(dir_ / "plain.pdf", test::Encrypted(test::Encryption::RC4_128, "", "owner"));
    std::string bytes = test::ReadFileBytes(dir_ / "plain.pdf");
    auto pos = bytes.find("/Standard");
    ASSERT_NE(pos, std::string::npos);
    // The replacement has the same 9 bytes as "/Standard", so every byte offset in the file stays
    // valid and only the handler name changes.
    bytes.replace(pos, 9, "/FooBarSe");
    test::WriteFileBytes(dir_ / "foreign.pdf", bytes);
    EXPECT_EQ(OpenError(dir_ / "foreign.pdf"), ErrorCode::kUnsupportedSecurity);
}

}  // namespace
}  // namespace orvel::pdf
