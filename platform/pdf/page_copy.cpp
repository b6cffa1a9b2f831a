/*
 * Copies one page into another document. Without a filter it defers to InsertPages with bookmarks
 * and threads left out. With a filter it interprets the source page into elements, lets the filter
 * pick and change them, and writes the result with a ContentWriter onto a new page. That page
 * takes the source's crop box as its media box and keeps the source's rotation.
 */
#include "platform/pdf/page_copy.h"

#include "platform/pdf/content_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/page_edit.h"
#include "platform/pdf/page_edit_internal.h"

namespace orvel::pdf {

int CopyPageInto(Document& dest, int after, const Document& source, int source_page,
                 const PageContentFilter& filter) {
    if (!filter) {
        InsertOptions options;
        options.bookmarks = false;
        options.threads = false;
        return InsertPages(dest, after, source, source_page, source_page, options);
    }
    // Only the filtered path checks here; the unfiltered path leaves the same-document check and
    // range checks to InsertPages.
    if (&dest == &source)
        throw Error(ErrorCode::kBadObject, dest.name() + ": a page cannot be copied into its own document");
    internal::CheckAfter(dest, after);
    internal::CheckRange(source, source_page, source_page);
    const Page from = source.page(source_page);
    const ElementList content = filter(InterpretPage(from));
    ContentWriter::Options options;
    options.rewrite_forms = true;
    ContentWriter writer(dest, options);
    writer.addAll(content);
    // CreatePage places the page directly after `after`, so its index is after + 1.
    const Page copy = CreatePage(dest, after, from.cropBox(), from.rotation());
    writer.writeToPage(copy);
    return after + 1;
}

}  // namespace orvel::pdf
