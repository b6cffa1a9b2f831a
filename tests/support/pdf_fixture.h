// Writes small PDF files for tests: pages from content strings plus the resources they
// use (standard and embedded fonts, images, form XObjects), annotations, named
// destinations, document information and encryption. Built on qpdf.
//
//   PdfBuilder pdf;
//   pdf.addStandardFont("F1", "Helvetica");
//   pdf.addPage("BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
//   pdf.save(dir / "hello.pdf");
//
// Every resource added to the builder goes into one resource dictionary that every page
// shares, unless a page names its own (PageOptions::resources). Methods that configure
// the document return the builder so calls can be chained.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPDF;

namespace orvel::test {

struct PdfRect {
    double llx = 0, lly = 0, urx = 612, ury = 792;
};

struct PageOptions {
    PdfRect mediaBox{};                // US Letter unless set
    std::optional<PdfRect> cropBox{};  // written only when set
    int rotate = 0;                    // /Rotate, any value (odd ones are allowed on purpose)
    // Names of the resources this page may use, e.g. {"F1", "Im1"}. Empty: the shared
    // resource dictionary with everything added to the builder.
    std::vector<std::string> resources{};
    // Extra entries for the page dictionary, key (without slash) -> PDF object text.
    std::map<std::string, std::string> extra{};
    // Further content streams: /Contents becomes an array of the streams, in order.
    std::vector<std::string> moreContents{};
};

struct FontOptions {
    // Base encoding: "WinAnsiEncoding", "MacRomanEncoding", "StandardEncoding" or ""
    // (no /Encoding: the font's built-in encoding).
    std::string encoding = "WinAnsiEncoding";
    // /Differences as (first code, glyph names). Makes /Encoding a dictionary.
    std::vector<std::pair<int, std::vector<std::string>>> differences{};
    // Text of a /ToUnicode CMap stream (see ToUnicodeCMap / BrokenToUnicodeCMap).
    std::optional<std::string> toUnicode{};
    // Standard 14 fonts only: also write /FirstChar, /LastChar and /Widths (taken from
    // the metric-compatible URW faces). Embedded fonts always get /Widths.
    bool withWidths = false;
    int firstChar = 32;
    int lastChar = 255;
};

enum class ImageFilter { Raw, Flate, DCT };

struct ImageSpec {
    int width = 1;
    int height = 1;
    int bitsPerComponent = 8;
    // "DeviceGray", "DeviceRGB", "DeviceCMYK" or any PDF object text such as
    // "[/Indexed /DeviceRGB 1 <FF000000FF00>]". Ignored for image masks.
    std::string colorSpace = "DeviceRGB";
    // Unfiltered samples, rows padded to whole bytes. DCT encodes them here (8 bits per
    // component, Gray/RGB/CMYK only).
    std::string samples{};
    ImageFilter filter = ImageFilter::Flate;
    bool imageMask = false;              // 1-bit stencil mask; samples are the mask bits
    std::optional<std::string> smask{};  // 8-bit gray alpha samples, width*height bytes
    std::string decode{};                // optional /Decode array text, e.g. "[1 0]"
    bool interpolate = false;
};

enum class Encryption { None, RC4_40, RC4_128, AES_128, AES_256 };

struct Permissions {
    bool print = true;
    bool printHighResolution = true;
    bool modify = true;
    bool extract = true;
    bool annotate = true;
    bool fillForms = true;
    bool accessibility = true;
    bool assemble = true;
};

struct SaveOptions {
    Encryption encryption = Encryption::None;
    std::string userPassword{};
    std::string ownerPassword{};
    Permissions permissions{};
    bool encryptMetadata = true;
    // Compress content streams with Flate (images follow their own ImageSpec::filter).
    bool compressContent = true;
    // Write object streams and a cross-reference stream (PDF 1.5 style).
    bool objectStreams = false;
    // Linearized ("fast web view") output.
    bool linearize = false;
    // Lowest PDF version in the header, e.g. "1.7"; qpdf raises it as features need.
    std::string minimumVersion{};
};

class PdfBuilder {
public:
    PdfBuilder();
    ~PdfBuilder();
    PdfBuilder(const PdfBuilder&) = delete;
    PdfBuilder& operator=(const PdfBuilder&) = delete;

    // Appends a page; returns its index (0-based).
    int addPage(const std::string& content, const PageOptions& options = {});

    // Fonts, named as in the content stream ("F1" for /F1).
    // baseFont is one of the standard 14 names ("Helvetica", "Times-Bold", "Symbol", ...).
    PdfBuilder& addStandardFont(const std::string& name, const std::string& baseFont,
                                const FontOptions& options = {});
    // A simple TrueType font with the whole font file embedded (FontFile2).
    PdfBuilder& addTrueTypeFont(const std::string& name, const std::filesystem::path& ttf,
                                const FontOptions& options = {});
    // A Type 1 font embedded (FontFile) from a .pfb or a raw .t1/.pfa file.
    PdfBuilder& addType1Font(const std::string& name, const std::filesystem::path& font,
                             const FontOptions& options = {});
    // A Type0 font with Identity-H encoding over an embedded TrueType font (CIDFontType2,
    // identity CIDToGIDMap): show text as 2-byte glyph ids, see GlyphIdsHex. A ToUnicode
    // CMap for the given text's glyphs is written unless options.toUnicode is set.
    PdfBuilder& addCidTrueTypeFont(const std::string& name, const std::filesystem::path& ttf,
                                   const std::u32string& textForToUnicode = {},
                                   const FontOptions& options = {});

    // An image XObject.
    PdfBuilder& addImage(const std::string& name, const ImageSpec& image);
    // A form XObject; resources are names already added to the builder (empty: none).
    PdfBuilder& addForm(const std::string& name, const std::string& content,
                        PdfRect bbox = {0, 0, 100, 100},
                        std::optional<std::array<double, 6>> matrix = std::nullopt,
                        const std::vector<std::string>& resources = {});
    // Any other resource: category without slash ("ExtGState", "ColorSpace", "Pattern",
    // "Shading", "Properties", ...) and the PDF object text of the resource.
    PdfBuilder& addResource(const std::string& category, const std::string& name,
                            const std::string& objectText);

    // Annotations on a page (0-based).
    PdfBuilder& addLinkUri(int page, PdfRect rect, const std::string& uri);
    // A link to another page, /XYZ left top null.
    PdfBuilder& addLinkGoTo(int page, PdfRect rect, int targetPage, double top = 792,
                            double left = 0);
    // A link to a named destination (the name as a string).
    PdfBuilder& addLinkNamed(int page, PdfRect rect, const std::string& destName);
    // Any annotation, given as dictionary text; /Type /Annot and /P are added.
    PdfBuilder& addAnnotation(int page, const std::string& dictText);

    // Named destinations, /XYZ left top null on a page. In the old /Dests dictionary of
    // the catalog (names are PDF names) or the /Names /Dests name tree (strings).
    PdfBuilder& addNamedDest(const std::string& name, int page, double top = 792,
                             bool inNameTree = true, double left = 0);

    // Bookmarks (the document outline), all open. Returns the bookmark's index, which
    // later bookmarks pass as parent to nest under it (-1: top level). Titles are UTF-8.
    int addBookmark(const std::string& title, int page, double top = 792, int parent = -1);

    // Document information (/Info). Text is UTF-8; it is written as PDFDocEncoding when
    // it fits and as UTF-16BE with a byte order mark otherwise, or always when utf16.
    PdfBuilder& setInfo(const std::string& key, const std::string& utf8, bool utf16 = false);

    // Escape hatches. addObject makes an indirect object from PDF text (which may refer to
    // earlier ones as "N 0 R") and returns its number. setCatalogEntry / setPageEntry put
    // any object text in the catalog or a page dictionary. tweak runs on the qpdf document
    // right before each save writes it (include <qpdf/QPDF.hh> to use it).
    int addObject(const std::string& objectText);
    // A stream object with the given dictionary text and (unfiltered) data; returns its
    // number. The data is written as given: pass /Filter in dictText with encoded data.
    int addStreamObject(const std::string& dictText, const std::string& data);
    PdfBuilder& setCatalogEntry(const std::string& key, const std::string& objectText);
    PdfBuilder& setPageEntry(int page, const std::string& key, const std::string& objectText);
    PdfBuilder& tweak(std::function<void(QPDF&)> fn);

    // Writes the file (replacing any file there). Throws std::runtime_error on failure.
    void save(const std::filesystem::path& path, const SaveOptions& options = {});
    // The same, as bytes.
    std::string saveToString(const SaveOptions& options = {});

    int pageCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A Type3 font resource `name` of two filled-box glyphs: a capital /A (code 65, 0.6 wide,
// 0.7 high) and a small /a (code 97, 0.5 wide, 0.45 high), in a 0.001 font matrix. Its
// sizes come from the capitals the converter has seen.
void AddCapitalsType3Font(PdfBuilder& pdf, const std::string& name);

// Pages that cost a renderer time or never end, for tests, benchmarks and fuzz seeds. Each
// adds its resources and one US Letter page, and returns the page's index.
//
// Two Type3 fonts /TA and /TB whose glyph /g shows "gggg" in the other font (and paints a
// box): drawn naively, every level shows four glyphs of the next, without end.
int AddType3CyclePage(PdfBuilder& pdf);
// `lines` lines of 80 characters in a bitmap Type3 font /TX (each glyph a 1-bit inline image
// mask in a d1 procedure, as pdfTeX writes its PK fonts) at three sizes, and a few lines in
// a Type3 font /TY of coloured d0 path glyphs (as print drivers write them).
int AddType3TextPage(PdfBuilder& pdf, int lines = 60);
// A width x height RGB picture /Pic (a gradient with dark blocks) drawn over
// most of the page, with an 8-bit /SMask of mask_width x mask_height samples.
int AddSoftMaskedImagePage(PdfBuilder& pdf, int width, int height, int mask_width,
                           int mask_height);
// Two width x height RGB pictures /Big1 and /Big2 over the two halves of the page, the
// second also reaching far off the page's left edge.
int AddLargeImagesPage(PdfBuilder& pdf, int width, int height);

// A 200 x 200 pt page with a `side` x `side` JPEG in `colour_space` (DeviceGray, DeviceRGB or
// DeviceCMYK: gradients crossed by dark bars) drawn into its 100 x 100 pt middle, and a small
// 40 x 40 JPEG drawn as large beside it.
int AddLargeJpegDrawnSmallPage(PdfBuilder& pdf, int side, const std::string& colour_space);

// Convenience for SaveOptions with encryption.
SaveOptions Encrypted(Encryption method, std::string user, std::string owner,
                      Permissions permissions = {});

// `data` compressed with zlib, as /FlateDecode streams hold it.
std::string Deflate(const std::string& data);

// A ToUnicode CMap (1-byte or 2-byte codes) mapping each code to a UTF-32 string.
std::string ToUnicodeCMap(const std::map<uint32_t, std::u32string>& map, int codeBytes = 1);
// A ToUnicode CMap with a missing endbfchar, a bad hex string and an out-of-range code
// range, as damaged producers write them.
std::string BrokenToUnicodeCMap();

// Glyph ids of text in a TrueType font as a hex string for Identity-H content, e.g.
// "<002B0048>" for use with Tj.
std::string GlyphIdsHex(const std::filesystem::path& ttf, const std::u32string& text);

// Adds a page with one line of `shown` in the TrueType font `ttf` (CID-keyed, Identity-H,
// 14 pt), whose ToUnicode map gives the i-th glyph the i-th character of `meant` instead.
void AddMappedGlyphsPage(PdfBuilder& pdf, const std::filesystem::path& ttf,
                         const std::u32string& shown, const std::u32string& meant);

// Damage for parser tests, applied to saved bytes (unencrypted, classic xref table):
// every cross-reference entry's offset shifted by 7 bytes, so readers must rebuild it.
std::string ShiftXrefOffsets(const std::string& pdf);
// The file cut after `keep` bytes (no trailer, maybe half an object).
inline std::string Truncated(const std::string& pdf, size_t keep) {
    return pdf.substr(0, std::min(keep, pdf.size()));
}

// Escapes a byte string as a PDF literal string, with the parentheses.
std::string PdfLiteral(const std::string& bytes);

// Font files from Debian's font packages.
std::filesystem::path LiberationFont(const std::string& style = "Sans-Regular");      // .ttf
std::filesystem::path UrwType1Font(const std::string& name = "NimbusRoman-Regular");  // .t1

}  // namespace orvel::test
