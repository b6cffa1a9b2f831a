/*
 * Builds Word documents for the writer tests and reads them back. Font and Para fill format
 * records, and WriteDocument runs a body between Open and Close. Inspect runs doc_dump.py and
 * turns its tab-separated lines into an Inspection, whose getters split and search them. Sprm and
 * Hex16 build the hex strings that tests look for inside the dumped property lists. Antiword and
 * Catdoc return external text extractions, empty when the tool is absent, and MakePng and Cell
 * supply image bytes and bordered table cells.
 */
#include "doc_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/test_support.h"

namespace orvel::test::doc {

WRITER_CHAR_FORMAT Font(const std::string& face, int points) {
    WRITER_CHAR_FORMAT f;
    f.faceName = face;
    // The size field holds twice the point size: 12 points becomes 24, the operand that
    // Sprm(0x4A43, {24, 0}) checks for.
    f.size = points * 2;
    return f;
}

WRITER_PARA_FORMAT Para(int left, int top, int width, int height) {
    WRITER_PARA_FORMAT p;
    p.left = left;
    p.top = top;
    // The box is kept as edges, not a width: Para(1417, 1500) with the default 8000 by 300 gives
    // right 9417 and bottom 1800.
    p.right = left + width;
    p.bottom = top + height;
    return p;
}

void BeginLetterPage(DocWriter& w) {
    // 12240 by 15840 twips is 8.5 by 11 inches at 1440 twips an inch.
    w.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
}

void WriteParagraph(DocWriter& w, int top, const std::u16string& text, WRITER_CHAR_FORMAT format) {
    // A failed ASSERT returns only from this helper, so the calling test goes on without the
    // paragraph but is already marked failed.
    ASSERT_TRUE(w.BeginParagraph(Para(1417, top)));
    w.SetCharFormat(format);
    w.WriteText(text);
    w.EndParagraph(false);
}

void WriteDocument(const std::filesystem::path& path, const std::function<void(DocWriter&)>& body) {
    DocWriter w;
    ASSERT_TRUE(w.Open(path));
    body(w);
    w.Close();
    ASSERT_TRUE(w.LastCloseSucceeded()) << w.LastError();
}

std::string Inspection::Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

long Inspection::Int(const std::string& key) const {
    const std::string v = Get(key);
    // A missing or empty value gives the sentinel -999999. Base 0 lets stol read 0x-prefixed hex
    // as well as decimal, and text that is not a number throws.
    return v.empty() ? -999999 : std::stol(v, nullptr, 0);
}

std::vector<std::string> Inspection::All(const std::string& key) const {
    std::vector<std::string> out;
    auto [a, b] = values.equal_range(key);
    for (auto it = a; it != b; ++it)
        out.push_back(it->second);
    return out;
}

std::vector<std::vector<std::string>> Inspection::Rows(const std::string& key) const {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : All(key)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            // When no tab is left, tab is npos and npos - start still reaches the end, so the last
            // field is the rest of the line; an empty line yields one empty field.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::string Inspection::RunAt(const std::string& kind, long cp) const {
    for (const auto& r : Rows(kind)) {
        if (r.size() >= 3 && std::stol(r[0]) <= cp && cp < std::stol(r[1]))
            return r.size() > 2 ? r[2] : std::string();
    }
    return "<none>";
}

long Inspection::Fib(const std::string& name) const {
    for (const auto& r : Rows("fib"))
        if (r.size() == 2 && r[0] == name)
            return std::stol(r[1]);
    return -1;
}

std::string Inspection::Story(int index) const {
    for (const auto& r : Rows("story")) {
        if (r.size() >= 1 && r[0] == std::to_string(index))
            return r.size() > 1 ? r[1] : "";
    }
    return {};
}

std::string Hex16(int value) {
    char buf[8];
    // Low byte first, so Hex16(0x4A43) is "434a"; only the low 16 bits are used.
    std::snprintf(buf, sizeof buf, "%02x%02x", value & 0xFF, (value >> 8) & 0xFF);
    return buf;
}

std::string Sprm(uint16_t code, std::initializer_list<int> operand) {
    std::string s = Hex16(code);
    for (int b : operand) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", b & 0xFF);
        s += buf;
    }
    return s;
}

Inspection Inspect(const std::filesystem::path& doc) {
    Inspection in;
    const std::string script = std::string(ORVEL_SOURCE_DIR) + "/tests/writers/doc_dump.py";
    CommandResult r = RunCommand({"/usr/bin/python3", script, doc.string()}, 120);
    in.raw = r.output;
    in.ok = r.exitCode == 0;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first tab splits key from value, so the value keeps its later tabs for Rows;
        // lines without a tab are skipped.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        in.values.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return in;
}

std::string Antiword(const std::filesystem::path& doc) {
    if (!HaveProgram("antiword"))
        return {};
    return RunCommand({"antiword", "-w", "0", doc.string()}, 60).output;
}

std::string Catdoc(const std::filesystem::path& doc) {
    if (!HaveProgram("catdoc"))
        return {};
    return RunCommand({"catdoc", "-d", "utf-8", "-w", doc.string()}, 60).output;
}

}  // namespace orvel::test::doc

namespace orvel::test::doc {

std::string MakePng(int width, int height) {
    TempDir dir;
    // The script writes 8-bit RGB rows, each led by filter byte 0, with pixels alternating by (x +
    // y) parity. It then frames IHDR, IDAT and IEND chunks with their lengths and CRC-32.
    const std::string script = R"(
import struct, sys, zlib
w, h = int(sys.argv[1]), int(sys.argv[2])
rows = b"".join(b"\0" + b"".join((b"\xff\0\0" if (x + y) % 2 else b"\0\0\xff") for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[3], "wb").write(png)
)";
    WriteFileBytes(dir / "png.py", script);
    RunCommand({"/usr/bin/python3", (dir / "png.py").string(), std::to_string(width),
                std::to_string(height), (dir / "x.png").string()});
    return ReadFileBytes(dir / "x.png");
}

writers::WRITER_TABLE_CELL Cell(int left, int right, int color, int width) {
    writers::WRITER_TABLE_CELL c;
    c.left = left;
    c.right = right;
    c.hasLeft = c.hasTop = c.hasRight = c.hasBottom = true;
    c.leftWidth = c.topWidth = c.rightWidth = c.bottomWidth = width;
    c.leftColor = c.topColor = c.rightColor = c.bottomColor = color;
    return c;
}

}  // namespace orvel::test::doc
