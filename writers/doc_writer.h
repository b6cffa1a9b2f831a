// Writer of Word 97-2003 binary documents (.doc): a compound file with the streams
// "WordDocument", "1Table", "Data", the CompObj stream and the two summary property sets.
//
// The main text goes to a scratch file beside the output as it is written, and its property
// runs are packed into their pages as they become final; the text-box story's text and runs
// wait in scratch files of their own. So memory hardly grows with the length of the
// document; the rest (the drawing, the tables of anchors, fields and bookmarks) is collected
// in memory and written when the document is closed.
//
// Stories: 0 main text, 1 footnotes, 2 headers, 3 comments, 4 endnotes, 5 text boxes,
// 6 header text boxes, 7 the closing paragraph mark; only 0, 5 and 7 ever receive text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/storage/compound_file.h"
#include "writers/doc_bytes.h"
#include "writers/doc_fkp.h"
#include "writers/doc_stream.h"
#include "writers/doc_writer_text.h"
#include "writers/writer_interface.h"

namespace orvel::writers {

class DocWriter : public MSWordWriter {
public:
    static constexpr int kStoryCount = 8;
    static constexpr int kMainStory = 0;
    static constexpr int kTextBoxStory = 5;
    static constexpr int kClosingStory = 7;
    // The row definition of a Word table holds at most 63 cells.
    static constexpr int kMaxCellsPerRow = 63;

    DocWriter();
    ~DocWriter() override;
    DocWriter(const DocWriter&) = delete;
    DocWriter& operator=(const DocWriter&) = delete;

    bool Open(const std::filesystem::path& path) override;
    void Close() override;
    void SetCreator(std::string_view text) override;
    void SetKeywords(std::string_view text) override;
    void SetAuthor(std::string_view text) override;
    void SetSubject(std::string_view text) override;
    void SetTitle(std::string_view text) override;
    bool IsWithinVertexLimit() override;
    void BeginPage(int32_t width, int32_t height, int32_t leftMargin, int32_t topMargin,
                   int32_t rightMargin, int32_t bottomMargin) override;
    void EndPage(bool lastPage) override;
    void BeginPath() override;
    void EndPath(bool behindText, std::string_view hyperlink) override;
    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) override;
    void ClosePath() override;
    void SetCharFormat(WRITER_CHAR_FORMAT& format) override;
    bool BeginParagraph(const WRITER_PARA_FORMAT& format) override;
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool continued) override;
    int32_t BeginTextBox(const WRITER_TEXT_BOX& box) override;
    void EndTextBox() override;
    void AddPicture(WRITER_PICTURE& picture, std::string_view hyperlink) override;
    void AddWordArt(int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const WRITER_CHAR_FORMAT& format, int32_t rotation, int32_t zOrder,
                    std::u16string_view text, std::string_view hyperlink) override;
    void SetLineStyle(int32_t width, int32_t dashing, int32_t join, int32_t cap, int32_t miterLimit,
                      bool hasLine, int32_t color, int32_t opacity) override;
    void SetFillStyle(bool hasFill, int32_t color, int32_t opacity, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t pictureFormat,
                      std::span<const uint8_t> pictureData) override;
    void BeginTable(int32_t x, int32_t y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int32_t height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const WRITER_TABLE_CELL& cell) override;
    void SetCellPadding(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void BeginFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void EndFrame() override;

    // True when the last Close wrote its document completely. A document that could not be
    // written leaves no file behind (and never replaces the file that stood at the path).
    bool LastCloseSucceeded() const { return lastCloseOk_; }
    bool IsOpen() const { return open_; }
    // Why the last Close could not write its document (empty when it could).
    const std::string& LastError() const { return lastError_; }

    // Word colour index (1 to 16) nearest to an RGB value (0x00BBGGRR), or 0.
    static int NearestWordColorIndex(int32_t rgb, bool* exact);

    // Property lists, exposed for tests.
    static doc::ByteBuffer CharSprms(const WRITER_CHAR_FORMAT& format, int fontIndex);
    static doc::ByteBuffer SectionSprms(int32_t width, int32_t height, int32_t leftMargin,
                                        int32_t topMargin, int32_t rightMargin,
                                        int32_t bottomMargin);
    static const doc::ByteBuffer& DefaultParagraphSprms();
    // The paragraph that holds only a page's closing mark: one exact line of
    // kPageEndLineHeight twips.
    static const doc::ByteBuffer& PageEndParagraphSprms();
    static constexpr int32_t kPageEndLineHeight = 20;
    // The PapxInFkp bytes of a paragraph list that fits in a page, or nothing when it must
    // go to the "Data" stream.
    static std::optional<doc::ByteBuffer> PackPapx(const doc::ByteBuffer& sprms);

private:
    struct BinTableEntry {
        int32_t first = 0;
        int32_t limit = 0;
        int32_t third = 0;
    };
    using Fspa = std::array<uint8_t, 26>;
    struct ShapeAnchor {
        int32_t cp = 0;
        Fspa fspa{};
    };
    struct FieldEntry {
        int32_t cp = 0;
        uint16_t fld = 0;
    };
    struct BookmarkStart {
        int32_t start = 0;
        int32_t end = -1;
        std::u16string name;
        int16_t endIndex = -1;
    };
    struct TextBoxEntry {
        int32_t start = 0;
        int32_t end = -1;
        int32_t iNextReuse = 1;
        int32_t cReusable = 0;
        int16_t fReusable = 0;
        uint32_t reserved = 0xFFFFFFFF;
        int32_t lid = 0;
        int32_t txidUndo = 0;
    };
    struct Ffn {
        uint8_t ffid = 0;
        uint16_t weight = 0;
        uint8_t chs = 0;
        std::array<uint8_t, 10> panose{};
        std::array<uint32_t, 6> fs{};
        std::u16string name;
    };

    // Document file (doc_writer.cpp).
    void InitFib();
    void SetFib32(size_t offset, uint32_t value);
    void SetFcLcb(size_t offset, size_t fc, size_t lcb);
    void Finish();
    void ResetDocument();
    void WriteClx();
    void WriteDop();
    void WriteSttbfAssoc();
    static std::vector<uint8_t> CompObjStream();
    bool SaveOutput();

    // Stories and formatting (doc_writer_format.cpp).
    DocWriterText& Story() { return stories_[currentStory_]; }
    int FindOrAddFont(WRITER_CHAR_FORMAT& format);
    // FindOrAddFont without remembering the face.
    int EnterFont(WRITER_CHAR_FORMAT& format);
    void WriteStoriesText();
    void WriteChpxFkps();
    // Throws when the text-box story's runs could not be read back (`sent` false).
    void SendTextBoxRuns(bool sent);
    void WritePapxFkps();
    void WriteFkpPages(DocFkpPacker& packer, std::vector<BinTableEntry>& bins);
    void WriteStorySepxs();
    void WritePlcfSed();
    void WriteBinTable(const std::vector<BinTableEntry>& table, size_t fcOffset);
    void WriteSttbfFfn();
    static void AddBinTableEntry(std::vector<BinTableEntry>& table, int32_t first, int32_t limit,
                                 int32_t third);
    doc::ByteBuffer CurrentCharSprms() const;

    // Tables, fields, bookmarks, text boxes (doc_writer_objects.cpp).
    bool InFrame() const { return frameOpen_ && !inTextBox_; }
    bool IsInPageArea(int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t angleDegrees) const;
    void AddShapeAnchor(const Fspa& fspa, int story);
    int AnchorStory() const;
    std::array<uint8_t, 4> ClientAnchorBytes() const;
    void AddBoxEndParagraph();
    void AddParagraphMark();
    void CloseTextBoxStory();
    void AddFieldChar(char16_t ch, uint8_t flags);
    void BeginHyperlinkField();
    void SeparateField();
    void EndField();
    void AddHyperlinkField(std::string_view target);
    void EndHyperlink();
    void AddBookmarkStart(std::u16string_view name);
    void AddBookmarkEnd(std::u16string_view name);
    void WriteTableRowEnd(bool rowEnd, int32_t height);
    void WriteRowDefinition(DocRun& papx, int32_t height);
    void WritePlcftxbxTxt();
    void WritePlcfTxbxBkd();
    void WritePlcfFldMom();
    void WriteBookmarks();
    void WritePlcSpaMom();
    void WriteDggInfo();

    // Output.
    std::unique_ptr<storage::CompoundFile> file_;
    std::string lastError_;
    bool open_ = false;
    bool lastCloseOk_ = true;
    DocStream wordDocument_;
    // The table stream: its drawing group and text tables grow with the document.
    DocStream table_;
    std::vector<uint8_t> fib_;

    std::vector<BinTableEntry> papxBins_;
    std::vector<BinTableEntry> chpxBins_;
    std::vector<BinTableEntry> sections_;
    std::vector<ShapeAnchor> anchors_;
    std::vector<FieldEntry> mainFields_;
    std::vector<FieldEntry> textBoxFields_;
    std::vector<BookmarkStart> bookmarks_;
    std::unordered_map<std::u16string, std::size_t> bookmarkIndex_;  // by name
    std::vector<int32_t> bookmarkEnds_;
    std::vector<TextBoxEntry> textBoxes_;
    std::vector<Ffn> fonts_;

    WRITER_CHAR_FORMAT format_{};
    int fontIndex_ = 0;
    bool formatSet_ = false;
    // The property list of format_, made when the format is set: every piece of text
    // written takes a copy.
    doc::ByteBuffer charSprms_;
    // The face last looked up in the font table, as given and as entered, and its index
    // (-1: none since the table was emptied). Runs of one font follow each other.
    struct LastFont {
        std::string given;
        std::string entered;
        int index = -1;
    } lastFont_;

    int32_t pageWidth_ = 0;
    int32_t pageHeight_ = 0;
    int32_t rightMargin_ = 0;  // the current page's

    // Frame.
    bool frameOpen_ = false;
    bool frameFirstSeen_ = false;
    int32_t frameTop_ = 0;
    int32_t frameRef_ = 0;

    // The paragraph of the text outside the text boxes ended without its mark: its text goes on
    // in the next paragraph begun. The top of its last piece on the page.
    bool paragraphGoesOn_ = false;
    int32_t paragraphTop_ = 0;

    // Text box.
    bool inTextBox_ = false;
    TextBoxEntry openBox_;

    // Table.
    bool tableOpen_ = false;
    bool rowOpen_ = false;
    bool cellOpen_ = false;
    int32_t tableX_ = 0;
    int32_t tableY_ = 0;
    int rowCount_ = 0;
    std::vector<WRITER_TABLE_CELL> rowCells_;

    // Hyperlink field.
    bool fieldOpen_ = false;
    bool fieldSeparated_ = false;
    std::optional<std::u16string> linkTarget_;

    std::array<DocWriterText, kStoryCount> stories_;
    int currentStory_ = kMainStory;
    // The text starts right after the File Information Block's 1024 bytes.
    static constexpr int32_t kTextStartFc = 1024;
    DocRunPacker runs_{kTextStartFc};
    // The text-box story is written after the main text: its text and its runs wait in
    // scratch files of their own.
    DocStream textBoxText_;
    DocRunStore textBoxRuns_;
    int32_t totalCps_ = 0;

    int pageCount_ = 0;
    // The main text's last page break was a page end without the closing paragraph mark (a
    // conversion stopped after that page).
    bool mainEndsInPageBreak_ = false;
    std::optional<std::string> title_, subject_, keywords_, author_, creator_;
    storage::FileTime created_ = 0;

    struct Drawing;
    std::unique_ptr<Drawing> drawing_;
};

}  // namespace orvel::writers
