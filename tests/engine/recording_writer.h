// A paged writer that only records the calls it receives, one line each, for tests of the
// engine's calling order.
#pragma once

#include <string>
#include <vector>

#include "model/unicode_text.h"
#include "writers/writer_interface.h"

namespace orvel::engine::testing {

// Test double for the writer interface: each override appends one line to calls, made of the
// method name and its recorded arguments joined by single spaces. The public fields double as
// inputs that decide what Open and BeginParagraph return. Tests compare calls, or Plain(), against
// an expected sequence.
class RecordingWriter : public writers::MSWordWriter {
public:
    // One entry per received call, in call order, for example "BeginPage 612 792 0 0 0 0" or
    // "EndPage 1".
    std::vector<std::string> calls;
    // The hyperlink of every character format set, in order (empty: none).
    std::vector<std::string> links;
    // Every character format set, in order.
    std::vector<writers::WRITER_CHAR_FORMAT> formats;
    // A copy of each picture passed to AddPicture, in order. The entry at the same index of
    // picture_bytes holds that picture's data copied into a vector of its own.
    std::vector<writers::WRITER_PICTURE> pictures;
    std::vector<std::vector<uint8_t>> picture_bytes;
    // Value returned by Open, so a test can make opening fail while the call is still recorded.
    bool open_result = true;
    // When true, every BeginParagraph is recorded and then refused by returning false.
    bool refuse_paragraphs = false;
    // Counts Close calls separately, so a test can check the count without scanning calls.
    int closes = 0;

    bool Open(const std::filesystem::path&) override {
        calls.push_back("Open");
        return open_result;
    }
    void Close() override {
        calls.push_back("Close");
        ++closes;
    }
    void SetCreator(std::string_view t) override {
        calls.push_back("SetCreator " + std::string(t));
    }
    void SetKeywords(std::string_view t) override {
        calls.push_back("SetKeywords " + std::string(t));
    }
    void SetAuthor(std::string_view t) override { calls.push_back("SetAuthor " + std::string(t)); }
    void SetSubject(std::string_view t) override {
        calls.push_back("SetSubject " + std::string(t));
    }
    void SetTitle(std::string_view t) override { calls.push_back("SetTitle " + std::string(t)); }
    // Always reports that the limit has not been reached, so no test sees a limit-driven path.
    bool IsWithinVertexLimit() override {
        calls.push_back("IsWithinVertexLimit");
        return true;
    }
    void BeginPage(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) override {
        calls.push_back("BeginPage " + Join({w, h, l, t, r, b}));
    }
    void EndPage(bool last) override {
        calls.push_back(std::string("EndPage ") + (last ? "1" : "0"));
    }
    void BeginPath() override { calls.push_back("BeginPath"); }
    // behind prints as 0 or 1. The link is appended after a space only when it is non-empty,
    // giving "EndPath 0" or "EndPath 1 <link>".
    void EndPath(bool behind, std::string_view link) override {
        calls.push_back("EndPath " + std::to_string(behind) +
                        (link.empty() ? "" : " " + std::string(link)));
    }
    void MoveTo(int32_t x, int32_t y) override { calls.push_back("MoveTo " + Join({x, y})); }
    void LineTo(int32_t x, int32_t y) override { calls.push_back("LineTo " + Join({x, y})); }
    void CurveTo(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override {
        calls.push_back("CurveTo " + Join({a, b, c, d, e, f}));
    }
    void ClosePath() override { calls.push_back("ClosePath"); }
    // Only spacing goes into calls. The whole format goes to formats and its hyperlink to links,
    // so the three vectors stay index-aligned per call.
    void SetCharFormat(writers::WRITER_CHAR_FORMAT& f) override {
        calls.push_back("SetCharFormat spacing=" + std::to_string(f.spacing));
        links.push_back(f.hyperlink);
        formats.push_back(f);
    }
    // The call is recorded before the return value is chosen, so refused paragraphs still show up
    // in calls.
    bool BeginParagraph(const writers::WRITER_PARA_FORMAT& p) override {
        calls.push_back("BeginParagraph " + Join({p.left, p.top, p.right, p.bottom}));
        return !refuse_paragraphs;
    }
    void WriteText(std::u16string_view t) override {
        calls.push_back("WriteText " + model::Utf16ToUtf8(std::u16string(t)));
    }
    void EndParagraph(bool continued) override {
        calls.push_back(continued ? "EndParagraph continued" : "EndParagraph");
    }
    // Returns a fixed 7 for every box, whatever its bounds.
    int32_t BeginTextBox(const writers::WRITER_TEXT_BOX& b) override {
        calls.push_back("BeginTextBox " + Join({b.left, b.top, b.right, b.bottom}));
        return 7;
    }
    void EndTextBox() override { calls.push_back("EndTextBox"); }
    // rotation / 65536 uses integer division, so 90 * 65536 records as 90 and any value from 0 to
    // 65535 records as 0. The second argument is ignored.
    void AddPicture(writers::WRITER_PICTURE& p, std::string_view) override {
        calls.push_back("AddPicture " +
                        Join({p.left, p.top, p.right, p.bottom, p.format, p.rotation / 65536}));
        pictures.push_back(p);
        picture_bytes.emplace_back(p.data.begin(), p.data.end());
    }
    // The text follows the four box numbers after one space and may itself contain spaces, so a
    // reader takes the rest of the line as the text.
    void AddWordArt(int32_t l, int32_t t, int32_t r, int32_t b, const writers::WRITER_CHAR_FORMAT&,
                    int32_t, int32_t, std::u16string_view text, std::string_view) override {
        calls.push_back("AddWordArt " + Join({l, t, r, b}) + " " +
                        model::Utf16ToUtf8(std::u16string(text)));
    }
    // Records no arguments, so Plain() can drop style calls by exact string match.
    void SetLineStyle(int32_t, int32_t, int32_t, int32_t, int32_t, bool, int32_t,
                      int32_t) override {
        calls.push_back("SetLineStyle");
    }
    void SetFillStyle(bool, int32_t, int32_t, int32_t, int32_t, int32_t,
                      std::span<const uint8_t>) override {
        calls.push_back("SetFillStyle");
    }
    void BeginTable(int32_t x, int32_t y) override {
        calls.push_back("BeginTable " + Join({x, y}));
    }
    void EndTable() override { calls.push_back("EndTable"); }
    void BeginRow() override { calls.push_back("BeginRow"); }
    void EndRow(int32_t h, bool last) override {
        calls.push_back("EndRow " + Join({h, last ? 1 : 0}));
    }
    void BeginCell() override { calls.push_back("BeginCell"); }
    void EndCell(const writers::WRITER_TABLE_CELL& c) override {
        calls.push_back("EndCell " + Join({c.left, c.right}));
    }
    void SetCellPadding(int32_t, int32_t, int32_t, int32_t) override {
        calls.push_back("SetCellPadding");
    }
    void BeginFrame(int32_t l, int32_t t, int32_t r, int32_t b) override {
        calls.push_back("BeginFrame " + Join({l, t, r, b}));
    }
    void EndFrame() override { calls.push_back("EndFrame"); }

    // The calls without the style calls, which come before every object.
    std::vector<std::string> Plain() const {
        // Keeps the order of calls and removes only the two style entries.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c != "SetLineStyle" && c != "SetFillStyle")
                out.push_back(c);
        return out;
    }

private:
    // Decimal values separated by single spaces with no leading or trailing space: {1, -2, 3}
    // gives "1 -2 3", and an empty list gives "".
    static std::string Join(std::initializer_list<int32_t> values) {
        std::string s;
        for (int32_t v : values) {
            // A separator is added only before the second and later values.
            if (!s.empty())
                s += ' ';
            s += std::to_string(v);
        }
        return s;
    }
};

}  // namespace orvel::engine::testing
