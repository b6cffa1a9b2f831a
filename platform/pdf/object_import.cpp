/*
 * Copies objects from one qpdf document into another. Import rebuilds direct arrays and
 * dictionaries itself, element by element, and hands each indirect object of another document to
 * qpdf's foreign-object copy. ImportObject turns any failure other than an Error into kBadObject.
 */
#include "platform/pdf/object_import.h"

#include <exception>
#include <string>

#include <qpdf/QPDF.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/page_links_internal.h"

namespace orvel::pdf {

namespace {

// Direct objects nest rarely more than a few levels; deeper ones are taken
// for a hostile file.
constexpr int kMaxDirectDepth = 64;

// depth counts direct nesting below the object passed in, and an indirect object ends the count
// because qpdf copies it. A direct value 65 levels down throws kLimit.
QPDFObjectHandle Import(QPDF& dest, QPDFObjectHandle h, int depth) {
    if (depth > kMaxDirectDepth)
        throw Error(ErrorCode::kLimit, "object nests too deeply to be copied");
    if (h.isIndirect()) {
        // An indirect object already owned by dest is returned as it is, with nothing copied.
        if (h.getOwningQPDF() == &dest)
            return h;
        return dest.copyForeignObject(h);
    }
    if (h.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (auto& item : h.aitems())
            out.appendItem(Import(dest, item, depth + 1));
        return out;
    }
    if (h.isDictionary()) {
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : h.ditems())
            out.replaceKey(key, Import(dest, value, depth + 1));
        return out;
    }
    if (h.isStream())  // a direct stream cannot exist; be safe anyway
        return dest.copyForeignObject(h);
    return h.shallowCopy();
}

}  // namespace

namespace internal {

QPDFObjectHandle ImportHandle(QPDF& dest, QPDFObjectHandle object) {
    return Import(dest, std::move(object), 0);
}

}  // namespace internal

CosObject ImportObject(Document& dest, const CosObject& object) {
    try {
        return CosObject(Import(dest.qpdf(), object.qpdf(), 0));
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kBadObject, std::string("object could not be copied: ") + e.what());
    }
}

bool BelongsTo(const Document& doc, const CosObject& object) {
    // A direct object has no owning document, so it is taken as usable in any document.
    if (!object.qpdf().isIndirect())
        return true;
    return object.qpdf().getOwningQPDF() == &doc.qpdf();
}

}  // namespace orvel::pdf
