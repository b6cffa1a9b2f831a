// The plain-text export of a document (TextExport, behind PDFDocument::SaveAsText), and its
// pieces that do not need a document: the lines of a page model as UTF-16 text, and the
// little-endian bytes the text file holds.
//
//   std::u16string page;
//   AppendTextLines(doc.GetPageDomain(), &page);   // "line 1\r\nline 2\r\n"
//   AppendUtf16Le(page, &bytes);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/conversion_options.h"

namespace orvel::model {
class PDFObjectDomain;
}

namespace orvel::system {
class AtomicFile;
}

namespace orvel::engine {

class PDFDocument;

// Writes a document's text: see PDFDocument::SaveAsText.
class TextExport {
public:
    explicit TextExport(PDFDocument& document) : document_(document) {}
    bool Save(const std::filesystem::path& out_path, int page);

private:
    // The pages into the open file after its byte-order mark: loaded one after another on
    // the calling thread, or beside each other on `threads` threads; false with the reason
    // in the document's last error when the file could not take them or the host stopped.
    bool SavePagesInTurn(system::AtomicFile& file, const std::filesystem::path& out_path,
                         int first, int last);
    bool SavePagesBesideEachOther(system::AtomicFile& file,
                                  const std::filesystem::path& out_path, int first, int last,
                                  unsigned threads);

    PDFDocument& document_;
};

// Starts a text or HTML export of the document in `mode` (output mode set, statistics and
// last error cleared) and gives its first and last page for `page` (-1: all); false with the
// reason in the document's last error when there is nothing to export.
bool BeginExport(PDFDocument& document, model::PDFOutputMode mode, int page, int* first,
                 int* last);

// The byte-order mark and the page separator of the text file, as UTF-16 units.
inline constexpr char16_t kTextByteOrderMark = u'\uFEFF';
inline constexpr char16_t kTextPageSeparator = u'\f';

// Appends one line per text line of the domain, in the domain's order: the texts of the line
// head and of every run chained after it, then CR LF. A sub-domain's lines come at the place
// of the sub-domain among its siblings. Removed objects and everything that is not text are
// passed over. Lines have no length limit.
void AppendTextLines(const model::PDFObjectDomain& domain, std::u16string* out);

// Appends the units as little-endian byte pairs.
void AppendUtf16Le(std::u16string_view text, std::vector<std::uint8_t>* out);

}  // namespace orvel::engine
