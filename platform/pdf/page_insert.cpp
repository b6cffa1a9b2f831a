// Pages of one document inserted into another. The pages are copied with
// qpdf's foreign-object copy, which does not follow references to other
// pages; what pointed at pages (annotation /P, link destinations, beads) is
// set again here from the map of source page -> inserted copy.
#include <exception>
#include <map>
#include <string>

#include <qpdf/QPDF.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/page_edit.h"
#include "platform/pdf/page_edit_internal.h"
#include "platform/pdf/page_links_internal.h"

namespace orvel::pdf {

namespace {

// The attributes a page may inherit from the page tree are written into the
// copy itself, since the copy gets a new parent. Boxes are written as the
// reader understands them (a damaged box becomes the box readers use), and
// contents that are no streams are left out, so that a damaged source does
// not make a damaged copy.
void NormaliseCopy(QPDF& dest, const Page& source, QPDFObjectHandle copy) {
    copy.replaceKey("/MediaBox", internal::BoxArray(source.mediaBox()));
    if (source.cropBox() != source.mediaBox())
        copy.replaceKey("/CropBox", internal::BoxArray(source.cropBox()));
    else
        copy.removeKey("/CropBox");
    if (source.rotation() != 0)
        copy.replaceKey("/Rotate", QPDFObjectHandle::newInteger(source.rotation()));
    else
        copy.removeKey("/Rotate");
    if (!copy.getKey("/Resources").isDictionary()) {
        CosObject res = source.resources();
        copy.replaceKey("/Resources", res.isNull() ? QPDFObjectHandle::newDictionary()
                                                   : internal::ImportHandle(dest, res.qpdf()));
    }
    QPDFObjectHandle contents = copy.getKey("/Contents");
    if (contents.isArray()) {
        QPDFObjectHandle streams = QPDFObjectHandle::newArray();
        for (auto& item : contents.aitems()) {
            if (item.isStream())
                streams.appendItem(item);
        }
        copy.replaceKey("/Contents", streams);
    } else if (!contents.isStream()) {
        copy.removeKey("/Contents");
    }
}

}  // namespace

int InsertPages(Document& dest, int after, const Document& source, int first, int last,
                const InsertOptions& options) {
    internal::CheckAfter(dest, after);
    internal::CheckRange(source, first, last);
    if (&dest == &source || &dest.qpdf() == &source.qpdf()) {
        throw Error(ErrorCode::kBadObject, dest.name() + ": pages cannot be inserted into their own document");
    }
    QPDF& dq = dest.qpdf();
    QPDF& sq = source.qpdf();
    internal::PageMap map;
    try {
        const std::vector<QPDFObjectHandle> source_pages = sq.getAllPages();
        int position = after;
        for (int i = first; i <= last; ++i) {
            QPDFObjectHandle src = source_pages[static_cast<std::size_t>(i)];
            QPDFObjectHandle copy = dq.copyForeignObject(src);
            // The same source page inserted again: qpdf hands out its first
            // copy, which is already in the page tree. Use a copy of it.
            bool in_tree = true;
            try {
                (void)dq.findPage(copy);
            } catch (const std::exception&) {
                in_tree = false;
            }
            if (in_tree) {
                copy = dq.makeIndirectObject(copy.shallowCopy());
                // Its annotations are its own too (their /P names the page).
                QPDFObjectHandle annots = copy.getKey("/Annots");
                if (annots.isArray()) {
                    QPDFObjectHandle own = QPDFObjectHandle::newArray();
                    for (auto& a : annots.aitems())
                        own.appendItem(a.isDictionary() ? dq.makeIndirectObject(a.shallowCopy()) : a);
                    copy.replaceKey("/Annots", own);
                }
            }
            copy.removeKey("/Parent");
            copy.removeKey("/B");  // beads are rebuilt below
            NormaliseCopy(dq, source.page(i), copy);
            internal::AddPageAfter(dq, position, copy);
            ++position;
            map[src.getObjGen()] = copy;
        }
        internal::RelinkAnnotations(dq, source, map, source_pages, first, last);
        if (options.bookmarks)
            internal::CopyOutlines(dq, source, map);
        if (options.threads)
            internal::CopyThreads(dq, source, map);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, dest.name() + ": pages of " + source.name() +
                                             " not inserted: " + e.what());
    }
    return after + 1;
}

}  // namespace orvel::pdf
