/*
 * Edits a document's page list through qpdf. CreatePage builds a blank page dictionary and adds
 * it, and DeletePages removes a range. The internal helpers, shared with the insertion code, check
 * positions and ranges, write boxes as PDF arrays and place a page after an index. qpdf failures
 * are rethrown as Error with the document's name.
 */
#include "platform/pdf/page_edit.h"

#include <exception>
#include <string>

#include <qpdf/QPDF.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/page_edit_internal.h"

namespace orvel::pdf {

namespace internal {

// Order is left bottom right top. 612 * kFixedOne becomes the integer 612; a fractional value
// becomes a real with four decimals and trailing zeros trimmed.
QPDFObjectHandle BoxArray(const FixedRect& box) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (Fixed v : {box.left, box.bottom, box.right, box.top}) {
        if (v % kFixedOne == 0)
            a.appendItem(QPDFObjectHandle::newInteger(v / kFixedOne));
        else
            a.appendItem(QPDFObjectHandle::newReal(FixedToDouble(v), 4, true));
    }
    return a;
}

void CheckAfter(const Document& doc, int after) {
    // Valid values run from -1 to pageCount() - 1. With 3 pages -1, 0, 1 and 2 pass and 3 fails;
    // an empty document accepts only -1.
    if (after < -1 || after >= doc.pageCount()) {
        throw Error(ErrorCode::kRange, doc.name() + ": no position after page " +
                                           std::to_string(after));
    }
}

void CheckRange(const Document& doc, int first, int last) {
    // An empty document rejects every range, and first == last names one page.
    if (first < 0 || last < first || last >= doc.pageCount()) {
        throw Error(ErrorCode::kRange, doc.name() + ": no pages " + std::to_string(first) +
                                           " to " + std::to_string(last));
    }
}

void AddPageAfter(QPDF& q, int after, QPDFObjectHandle page) {
    if (after < 0) {
        // true puts the page before all others; addPageAt with false inserts after the page found
        // at index `after`.
        q.addPage(page, true);
    } else {
        q.addPageAt(page, false, q.getAllPages().at(static_cast<std::size_t>(after)));
    }
}

}  // namespace internal

Page CreatePage(Document& doc, int after, const FixedRect& media_box, int rotation) {
    internal::CheckAfter(doc, after);
    if (media_box.right <= media_box.left || media_box.top <= media_box.bottom) {
        throw Error(ErrorCode::kBadObject, doc.name() + ": a page needs a box with an area");
    }
    // Unlike Page::rotation, which normalises any multiple of 90, only 0, 90, 180 and 270 are
    // accepted here; -90 and 360 throw.
    if (rotation % 90 != 0 || rotation < 0 || rotation >= 360) {
        throw Error(ErrorCode::kBadObject,
                    doc.name() + ": page rotation " + std::to_string(rotation) + " is not allowed");
    }
    QPDF& q = doc.qpdf();
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", internal::BoxArray(media_box));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    if (rotation != 0)
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
    try {
        // qpdf's page tree holds indirect page objects, so the dictionary is made indirect before
        // it is added.
        page = q.makeIndirectObject(page);
        internal::AddPageAfter(q, after, page);
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, doc.name() + ": page not added: " + e.what());
    }
    return doc.page(after + 1);
}

void DeletePages(Document& doc, int first, int last) {
    internal::CheckRange(doc, first, last);
    QPDF& q = doc.qpdf();
    // Copy the handles first: removePage changes the list.
    std::vector<QPDFObjectHandle> pages = q.getAllPages();
    try {
        // Indices refer to the list as it was before any removal. If a removal throws partway, the
        // pages removed before it stay removed.
        for (int i = first; i <= last; ++i)
            q.removePage(pages[static_cast<std::size_t>(i)]);
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, doc.name() + ": pages not removed: " + e.what());
    }
}

}  // namespace orvel::pdf
