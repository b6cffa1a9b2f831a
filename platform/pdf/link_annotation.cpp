/*
 * Builds link annotations directly in the document's qpdf objects: AddLinkAnnotation makes the
 * indirect /Link dictionary and hangs it on the page, then SetUriAction or SetLinkDestination
 * fills in its target. Each setter replaces the one key it writes, so calling the same setter
 * again overwrites the earlier target.
 */
#include "platform/pdf/link_annotation.h"

#include <string>

#include <qpdf/QPDF.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/page_edit_internal.h"

namespace orvel::pdf {

namespace {

// Whole values become PDF integers, e.g. exactly 72 * kFixedOne writes 72; anything else becomes a
// real with four decimals.
QPDFObjectHandle Number(Fixed v) {
    if (v % kFixedOne == 0)
        return QPDFObjectHandle::newInteger(v / kFixedOne);
    return QPDFObjectHandle::newReal(FixedToDouble(v), 4, true);
}

}  // namespace

CosObject AddLinkAnnotation(Document& doc, const Page& page, const FixedRect& rect) {
    QPDF& q = doc.qpdf();
    QPDFObjectHandle page_dict = page.dict().qpdf();
    // Objects of another QPDF cannot be referenced from this page's /Annots, hence the check
    // before anything is created.
    if (page_dict.getOwningQPDF() != &q)
        throw Error(ErrorCode::kBadObject, doc.name() + ": the page belongs to another document");
    QPDFObjectHandle annot = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    // Normalized so left <= right and bottom <= top, whichever corners the caller passed.
    FixedRect r{std::min(rect.left, rect.right), std::max(rect.top, rect.bottom),
                std::max(rect.left, rect.right), std::min(rect.top, rect.bottom)};
    annot.replaceKey("/Rect", internal::BoxArray(r));
    annot.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 0 >>"));
    annot.replaceKey("/P", page_dict);
    QPDFObjectHandle annots = page_dict.getKey("/Annots");
    // A missing or non-array /Annots is replaced by a fresh array; an existing array keeps its
    // entries and gets the link appended.
    if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        page_dict.replaceKey("/Annots", annots);
    }
    annots.appendItem(annot);
    return CosObject(annot);
}

void SetUriAction(const CosObject& annotation, std::string_view uri) {
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
    action.replaceKey("/URI", QPDFObjectHandle::newString(std::string(uri)));
    annotation.qpdf().replaceKey("/A", action);
}

void SetLinkDestination(const CosObject& annotation, const Page& page, Fixed left, Fixed top) {
    QPDFObjectHandle a = annotation.qpdf();
    QPDFObjectHandle p = page.dict().qpdf();
    if (a.getOwningQPDF() != p.getOwningQPDF())
        throw Error(ErrorCode::kBadObject, "a link destination must be in the link's document");
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(p);
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(Number(left));
    dest.appendItem(Number(top));
    dest.appendItem(QPDFObjectHandle::newInteger(0));
    a.replaceKey("/Dest", dest);
}

}  // namespace orvel::pdf
