// Editing the page list of a document: new pages, deleted pages and pages
// inserted from another open document. Works on any Document (a new one from
// Document::New or an opened file); the changes live in memory until the
// document is saved (document_writer.h). The file a document was opened
// from is never written by these calls.
//
//   auto out = Document::New();
//   Page page = CreatePage(*out, -1, FixedRect{0, 792 * kFixedOne, 612 * kFixedOne, 0});
//   InsertPages(*out, 0, *source, 0, source->pageCount() - 1);
//   DeletePages(*out, 0, 0);
//   SaveDocument(*out, "result.pdf");
//
// Page indices are 0-based. "After" positions: -1 inserts before the first
// page, i after page i, pageCount() - 1 at the end. Every call throws
// Error: kRange for a position or page range outside the document,
// kBadObject for a box or rotation that cannot be used, kNoDocument for a
// locked document.
#pragma once

#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {

// A new empty page after page `after`, with `media_box` (normalised as
// FixedRect: top is the larger y; must have a positive width and height)
// and /Rotate `rotation` (0, 90, 180 or 270). The page has empty
// resources and no content: give it content with content_writer.h.
Page CreatePage(Document& doc, int after, const FixedRect& media_box, int rotation = 0);

// Removes pages first..last (inclusive). Removing every page is allowed
// (the document then has no pages and cannot be saved as it is).
void DeletePages(Document& doc, int first, int last);

struct InsertOptions {
    // The bookmarks (outline items) of the source whose destination is one
    // of the inserted pages, with the items above them, appended at the end
    // of the destination's outline.
    bool bookmarks = true;
    // The article threads of the source, reduced to the beads on inserted
    // pages, appended to the destination's threads.
    bool threads = true;
};

// Copies pages first..last of `source` (another document) after page
// `after` of `dest`, with their content, resources, annotations and the
// attributes they inherit. Links between inserted pages keep pointing at
// the inserted copies. Objects the pages share (fonts, images) are copied
// once per destination, also over several calls. `source` must stay open
// until `dest` has been saved. Returns the index of the first inserted page.
// Throws Error(kBadObject) when source and dest are the same document.
int InsertPages(Document& dest, int after, const Document& source, int first, int last,
                const InsertOptions& options = {});

}  // namespace orvel::pdf
