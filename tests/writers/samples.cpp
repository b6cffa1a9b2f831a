/*
 * Builds the inputs shared by the writer tests: raw 24-bit DIB and JPEG images made in memory, a
 * default character format, and a sample page that drives each kind of RTF writer call used here.
 * WriteRtf wraps Open, a caller-supplied body and Close, and turns writer errors into exceptions.
 * RtfBody cuts a generated file down to what follows the default-character-format line.
 * WriteSampleDocument is the usual body; its text, colours and coordinates are what the office
 * tests look for after LibreOffice reads the file back.
 */
#include "tests/writers/samples.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "tests/support/test_support.h"

namespace orvel::test {

using namespace orvel::writers;

namespace {

// Writes v's low 16 bits, least significant byte first; higher bits are dropped. 0x1234 gives
// 0x34, 0x12.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 40 becomes the bytes 28 00 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> MakeDib(int width, int height, uint32_t headerImageSize) {
    std::vector<uint8_t> dib;
    // The 40-byte info header: size, width, height, planes, depth, compression, image size, two
    // resolutions and two colour counts, each a little-endian field.
    PutU32(dib, 40);
    PutU32(dib, static_cast<uint32_t>(width));
    PutU32(dib, static_cast<uint32_t>(height));
    PutU16(dib, 1);   // planes
    PutU16(dib, 24);  // bits per pixel
    PutU32(dib, 0);   // BI_RGB
    PutU32(dib, headerImageSize);
    PutU32(dib, 2835);
    PutU32(dib, 2835);
    PutU32(dib, 0);  // colours used
    PutU32(dib, 0);
    // Rows are padded to a multiple of four bytes: width 8 gives 24 bytes and no padding, width 5
    // gives 15 rounded up to 16 with one zero byte.
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x) {
            // Blue, green, red: a red left half and a blue right half.
            const int pixel = x / 3;
            const int channel = x % 3;
            uint8_t value = 0;
            if (pixel < width) {
                const bool left = pixel < width / 2;
                // Channel 2 is red and channel 0 is blue: with width 8, pixels 0-3 are red and 4-7
                // blue, and an odd width puts the middle pixel in the blue half. Every row is the
                // same.
                value = (left && channel == 2) || (!left && channel == 0) ? 0xFF : 0x00;
            }
            dib.push_back(value);
        }
    }
    return dib;
}

std::vector<uint8_t> MakeJpeg(int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and fills in buffer and size; the bytes are copied
    // out and the buffer released with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // Red ramps from 0 at the left column to 255 at the right and blue from top row to
            // bottom; max(1, ...) avoids dividing by zero for one pixel. Width 16: x = 15 gives 15
            // * 255 / 15 = 255.
            row[x * 3 + 0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            row[x * 3 + 1] = 0x80;
            row[x * 3 + 2] = static_cast<uint8_t>(cinfo.next_scanline * 255 /
                                                  std::max(1u, cinfo.image_height - 1));
        }
        // One scanline per call; next_scanline advances after each write, which ends the loop.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

WRITER_CHAR_FORMAT CharFormat(const std::string& face, int32_t size) {
    // Only face, size, family class and colour are set; other fields keep the type's defaults.
    WRITER_CHAR_FORMAT format;
    format.faceName = face;
    format.size = size;
    // familyClass is 1 only for "Times New Roman" and 2 for any other face.
    format.familyClass = face == "Times New Roman" ? 1 : 2;
    format.color = 0;
    return format;
}

void WriteRtf(const std::string& path, const std::function<void(RTFWriter&)>& body) {
    RTFWriter rtf;
    if (!rtf.Open(path)) {
        throw std::runtime_error("cannot open " + path + ": " + rtf.LastError());
    }
    body(rtf);
    // Close's return value is not checked; failure is detected through LastError afterwards.
    rtf.Close();
    if (!rtf.LastError().empty()) {
        throw std::runtime_error("cannot write " + path + ": " + rtf.LastError());
    }
}

std::string RtfBody(const std::string& file) {
    const std::string marker = "{\\*\\defchp }\r\n";
    const size_t start = file.find(marker);
    // Example: a file ending "{\*\defchp }\r\nABC}" yields "ABC". A missing marker or a last byte
    // other than "}" gives "<no body>".
    if (start == std::string::npos || file.empty() || file.back() != '}') {
        return "<no body>";
    }
    const size_t from = start + marker.size();
    // The length leaves out both the marker and the closing brace.
    return file.substr(from, file.size() - 1 - from);
}

namespace {

// The styles the engine sets before a text run: filled, not stroked.
void TextStyle(RTFWriter& rtf, int32_t color = 0) {
    rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
    rtf.SetFillStyle(true, color, 0x10000, 0, 0, kPicturePng, {});
}

void Paragraph(RTFWriter& rtf, const WRITER_PARA_FORMAT& para,
               std::initializer_list<std::pair<WRITER_CHAR_FORMAT, std::u16string>> runs,
               bool continued = false) {
    // If BeginParagraph fails, the runs are skipped and EndParagraph is not called.
    if (!rtf.BeginParagraph(para)) {
        return;
    }
    for (auto [format, text] : runs) {
        // Each run sets its fill colour from its own format's colour before the character format.
        TextStyle(rtf, format.color);
        rtf.SetCharFormat(format);
        rtf.WriteText(text);
    }
    rtf.EndParagraph(continued);
}

}  // namespace

void WriteSampleDocument(RTFWriter& rtf) {
    rtf.SetTitle("Sample <script> \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82");  // "Отчёт"
    rtf.SetSubject("Writers");
    rtf.SetAuthor("\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0");  // "Анна"
    rtf.SetKeywords("rtf, {braces}");
    rtf.SetCreator("Orvel PDF Creator Pro 1.0");
    rtf.BeginPage(12240, 15840, 1417, 1417, 720, 1417);

    // A positioned paragraph with three formats.
    WRITER_PARA_FORMAT para;
    para.left = 1440;
    para.top = 1440;
    para.right = 10000;
    para.bottom = 1800;
    WRITER_CHAR_FORMAT bold = CharFormat("Times New Roman", 24);
    bold.bold = 1;
    WRITER_CHAR_FORMAT red = CharFormat("Liberation Sans", 20);
    red.italic = 1;
    red.color = MakeColor(0xCC, 0, 0);
    WRITER_CHAR_FORMAT plain = CharFormat("Liberation Serif", 20);
    // Three runs in three formats: bold at 24 half-points, italic in MakeColor(0xCC, 0, 0), and
    // plain; the last run ends with braces and a backslash.
    Paragraph(rtf, para,
              {{bold, u"Hello RTF world"},
               {red, u" \u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440 \u20AC"},
               {plain, u" \u4E2D\u6587 \uFF21\uAC00 caf\u00E9 {x}\\y"}});

    // A 2 x 2 table in a text box, as the engine writes tables.
    WRITER_TEXT_BOX around;
    // The box edges sit 10 outside the table: cells span 1440-7200 across and 3000-4000 down, the
    // box 1430-7210 and 2990-4010, matching margins of 10.
    around.left = around.innerLeft = 1430;
    around.top = around.innerTop = 2990;
    around.right = around.innerRight = 7210;
    around.bottom = around.innerBottom = 4010;
    around.marginLeft = around.marginTop = around.marginRight = around.marginBottom = 10;
    rtf.BeginTextBox(around);
    rtf.BeginTable(1440, 3000);
    const char16_t* cells[2][2] = {{u"North", u"1200"}, {u"South", u"950"}};
    for (int r = 0; r < 2; ++r) {
        rtf.BeginRow();
        for (int c = 0; c < 2; ++c) {
            rtf.BeginCell();
            // Frames are 2880 wide and 500 tall in page coordinates: row 1, column 1 gives
            // 4320-7200 by 3500-4000.
            rtf.BeginFrame(1440 + c * 2880, 3000 + r * 500, 4320 + c * 2880, 3500 + r * 500);
            WRITER_PARA_FORMAT cellPara;
            // Alignment 2 for the right column, 0 for the left.
            cellPara.alignment = c == 1 ? 2 : 0;
            Paragraph(rtf, cellPara, {{plain, cells[r][c]}});
            rtf.EndFrame();
            WRITER_TABLE_CELL cell;
            // Cell edges are measured from the table's left, 0-2880 and 2880-5760, unlike the
            // frames' page coordinates.
            cell.left = c * 2880;
            cell.right = (c + 1) * 2880;
            cell.hasLeft = cell.hasTop = cell.hasRight = cell.hasBottom = true;
            cell.leftWidth = cell.topWidth = cell.rightWidth = cell.bottomWidth = 15;
            // Only the first row is shaded; the office test looks for this grey as #dddddd.
            cell.shading = r == 0 ? MakeColor(0xDD, 0xDD, 0xDD) : kNoColor;
            rtf.EndCell(cell);
        }
        // Row height 500 matches the frames; the flag is true only for the second row.
        rtf.EndRow(500, r == 1);
    }
    rtf.EndTable();
    rtf.EndTextBox();

    // Pictures: a DIB whose header leaves the image size 0, and a JPEG.
    const std::vector<uint8_t> dib = MakeDib(8, 8, 0);
    WRITER_PICTURE picture;
    picture.left = 1440;
    picture.top = 5000;
    picture.right = 2880;
    picture.bottom = 6440;
    picture.pixelWidth = picture.pixelHeight = 8;
    picture.format = kPictureDib;
    picture.data = dib;
    // Neither stroked nor filled, so the pictures get no outline or background.
    rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
    rtf.SetFillStyle(false, kNoColor, 0x10000, 0, 0, kPicturePng, {});
    rtf.AddPicture(picture, {});
    const std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
    // The JPEG keeps the DIB's top and bottom and moves right to 3600-5040, again 1440 wide but
    // with 16 pixels.
    picture.left = 3600;
    picture.right = 5040;
    picture.pixelWidth = picture.pixelHeight = 16;
    picture.format = kPictureJpeg;
    picture.data = jpeg;
    rtf.AddPicture(picture, "https://example.org/picture");

    // A filled triangle with a link.
    rtf.SetLineStyle(2 * kEmuPerTwip * 10, 0, 2, 2, 0x80000, true, MakeColor(0xFF, 0, 0), 0x10000);
    rtf.SetFillStyle(true, MakeColor(0, 0, 0xFF), 0x10000, 0, 0, kPicturePng, {});
    rtf.BeginPath();
    // Corners at (6000,7000), (8000,7000) and (7000,8500); relative to the box's top-left these
    // are 0 0, 2000 0 and 1000 1500, the path the office test searches for.
    rtf.MoveTo(6000, 7000);
    rtf.LineTo(8000, 7000);
    rtf.LineTo(7000, 8500);
    rtf.ClosePath();
    rtf.EndPath(true, "https://example.org/a?b=1&c={2}");

    // A bordered text box.
    WRITER_TEXT_BOX box;
    box.left = 1440;
    box.top = 9000;
    box.right = 5000;
    box.bottom = 10000;
    // The inner rectangle is 10 inside the outer on every side.
    box.innerLeft = 1450;
    box.innerTop = 9010;
    box.innerRight = 4990;
    box.innerBottom = 9990;
    box.marginLeft = box.marginRight = 100;
    box.marginTop = box.marginBottom = 50;
    box.hasBorder = 1;
    box.borderColor = MakeColor(0, 0x80, 0);
    box.borderWidth = 20;
    box.hasFill = 1;
    // The office test finds this fill as #ffffcc.
    box.fillColor = MakeColor(0xFF, 0xFF, 0xCC);
    box.alignment = 1;
    rtf.BeginTextBox(box);
    WRITER_PARA_FORMAT boxPara;
    boxPara.alignment = 1;
    Paragraph(rtf, boxPara, {{plain, u"Boxed text"}});
    rtf.EndTextBox();
    rtf.EndFrame();

    // Rotated text.
    WRITER_CHAR_FORMAT art = CharFormat("Liberation Sans", 24);
    rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
    rtf.SetFillStyle(true, 0, 0x10000, 0, 0, kPicturePng, {});
    // 90 << 16 is 90 in 16.16 fixed point, 5898240.
    rtf.AddWordArt(9000, 8000, 9400, 11000, art, 90 << 16, 5, u"Turned text", {});

    rtf.EndPage(true);
}

}  // namespace orvel::test
