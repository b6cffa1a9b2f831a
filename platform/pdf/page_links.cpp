/*
 * Rebuilds in the destination the page references that qpdf's foreign copy does not follow, using
 * a map from source page ids to inserted copies. DestOf and ResolveDest resolve destinations, and
 * MapDest rewrites them. RelinkAnnotations fixes /P and the destinations of copied annotations by
 * position. CopyOutlines copies bookmark items leading to inserted pages, with their ancestors,
 * and appends them to the destination outline. CopyThreads rebuilds each thread as a ring of new
 * beads on inserted pages. Seen sets and depth or count limits bound every walk.
 */
#include <set>

#include <qpdf/QPDF.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/page_links_internal.h"

namespace orvel::pdf::internal {

namespace {

// Bookmark trees and bead chains of real files are shallow and short; these
// bound what a looping or hostile file can make us walk.
constexpr int kMaxOutlineDepth = 64;
constexpr int kMaxBeads = 100000;

QPDFObjectHandle MappedPage(const PageMap& map, QPDFObjectHandle page) {
    // A direct page dictionary has no object id, so it cannot be in the map.
    if (!page.isIndirect())
        return {};
    auto it = map.find(page.getObjGen());
    return it == map.end() ? QPDFObjectHandle() : it->second;
}

// An explicit destination [page /XYZ ...] rewritten for the copy; an
// uninitialised handle when it does not lead to an inserted page.
QPDFObjectHandle MapDest(const PageMap& map, QPDFObjectHandle dest) {
    // Scalar view parameters are kept and others become null: [12 0 R /XYZ 0 792 null] becomes
    // [copy /XYZ 0 792 null]. A destination whose page was not inserted gives an uninitialised
    // handle.
    if (!dest.isArray() || dest.getArrayNItems() < 1)
        return {};
    QPDFObjectHandle page = MappedPage(map, dest.getArrayItem(0));
    if (!page.isInitialized())
        return {};
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    out.appendItem(page);
    for (int i = 1; i < dest.getArrayNItems(); ++i) {
        QPDFObjectHandle v = dest.getArrayItem(i);
        out.appendItem(v.isScalar() ? v.shallowCopy() : QPDFObjectHandle::newNull());
    }
    return out;
}

QPDFObjectHandle ResolveDest(const Document& source, QPDFObjectHandle dest) {
    // A named destination is looked up in the source, and a dictionary form is unwrapped to its
    // /D. Anything else passes through, and MapDest rejects what is not an array.
    if (dest.isName() || dest.isString())
        return source.resolveNamedDest(CosObject(dest)).qpdf();
    if (dest.isDictionary())
        dest = dest.getKey("/D");
    return dest;
}

// The destination of an outline item or link: /Dest, else a GoTo action's /D.
QPDFObjectHandle DestOf(const Document& source, QPDFObjectHandle item) {
    QPDFObjectHandle d = item.getKey("/Dest");
    // A /Dest entry wins even when a GoTo action is also present.
    if (d.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            d = action.getKey("/D");
    }
    return ResolveDest(source, d);
}

void LinkChildren(QPDFObjectHandle parent, std::vector<QPDFObjectHandle>& kids) {
    // Siblings are linked both ways and to the parent. An empty list leaves the parent's existing
    // /First and /Last untouched.
    for (std::size_t i = 0; i < kids.size(); ++i) {
        kids[i].replaceKey("/Parent", parent);
        if (i > 0)
            kids[i].replaceKey("/Prev", kids[i - 1]);
        if (i + 1 < kids.size())
            kids[i].replaceKey("/Next", kids[i + 1]);
    }
    if (!kids.empty()) {
        parent.replaceKey("/First", kids.front());
        parent.replaceKey("/Last", kids.back());
    }
}

// Visible descendants of an open item (what /Count holds).
int OpenCount(std::vector<QPDFObjectHandle>& kids) {
    // Each kid counts 1, plus its /Count when that is positive (open). Kids with /Count 3, -2 and
    // none give 4 + 1 + 1 = 6.
    int n = 0;
    for (auto& k : kids) {
        ++n;
        int c = k.getKey("/Count").isInteger() ? k.getKey("/Count").getIntValueAsInt() : 0;
        if (c > 0)
            n += c;
    }
    return n;
}

// Outline items visited so far: a damaged outline may link items in a loop.
using Seen = std::set<QPDFObjGen>;

std::vector<QPDFObjectHandle> CopyItems(QPDF& dest, const Document& source, QPDFObjectHandle first,
                                        const PageMap& map, Seen& seen, int depth);

QPDFObjectHandle CopyItem(QPDF& dest, const Document& source, QPDFObjectHandle src,
                          const PageMap& map, Seen& seen, int depth) {
    std::vector<QPDFObjectHandle> kids;
    // Below 64 levels children are not followed, so deeper items are lost.
    if (depth < kMaxOutlineDepth)
        kids = CopyItems(dest, source, src.getKey("/First"), map, seen, depth + 1);
    QPDFObjectHandle mapped = MapDest(map, DestOf(source, src));
    // An item survives when its destination leads to an inserted page or when some descendant
    // survives. Ancestors of a kept item are therefore kept even without a destination of their
    // own.
    if (!mapped.isInitialized() && kids.empty())
        return {};
    QPDFObjectHandle out = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle title = src.getKey("/Title");
    // A missing or non-string title becomes an empty string.
    out.replaceKey("/Title", title.isString() ? title.shallowCopy() : QPDFObjectHandle::newString(""));
    if (mapped.isInitialized())
        out.replaceKey("/Dest", mapped);
    for (const char* key : {"/C", "/F"}) {
        QPDFObjectHandle v = src.getKey(key);
        // For either key, only an integer or a three-item array is copied; other shapes are
        // dropped.
        if (v.isInteger() || (v.isArray() && v.getArrayNItems() == 3))
            out.replaceKey(key, ImportHandle(dest, v));
    }
    LinkChildren(out, kids);
    if (!kids.empty()) {
        // A closed source item keeps the negative count of its kept direct children, so 4 kept
        // kids give -4. An open one gets OpenCount.
        bool closed = src.getKey("/Count").isInteger() && src.getKey("/Count").getIntValue() < 0;
        out.replaceKey("/Count", QPDFObjectHandle::newInteger(
                                     closed ? -static_cast<long long>(kids.size()) : OpenCount(kids)));
    }
    return out;
}

std::vector<QPDFObjectHandle> CopyItems(QPDF& dest, const Document& source, QPDFObjectHandle first,
                                        const PageMap& map, Seen& seen, int depth) {
    std::vector<QPDFObjectHandle> out;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        // A direct item, or one already seen, ends the sibling chain. `seen` is shared across the
        // whole tree, so an item reached twice is copied only once.
        if (!item.isIndirect() || !seen.insert(item.getObjGen()).second)
            break;
        QPDFObjectHandle copy = CopyItem(dest, source, item, map, seen, depth);
        if (copy.isInitialized())
            out.push_back(copy);
    }
    return out;
}

}  // namespace

void RelinkAnnotations(QPDF& dest, const Document& source, const PageMap& map,
                       const std::vector<QPDFObjectHandle>& source_pages, int first, int last) {
    for (int i = first; i <= last; ++i) {
        QPDFObjectHandle src_page = source_pages[static_cast<std::size_t>(i)];
        // at() would throw for an unmapped page, but InsertPages maps every page first..last
        // before calling this.
        QPDFObjectHandle copy_page = map.at(src_page.getObjGen());
        QPDFObjectHandle src_annots = src_page.getKey("/Annots");
        QPDFObjectHandle copy_annots = copy_page.getKey("/Annots");
        if (!src_annots.isArray() || !copy_annots.isArray())
            continue;
        // Annotations are paired by position because the copy's /Annots came from the source array
        // in order. Extra items on either side are skipped.
        const int n = std::min(src_annots.getArrayNItems(), copy_annots.getArrayNItems());
        for (int k = 0; k < n; ++k) {
            QPDFObjectHandle s = src_annots.getArrayItem(k);
            QPDFObjectHandle c = copy_annots.getArrayItem(k);
            if (!s.isDictionary() || !c.isDictionary())
                continue;
            // /P is set to the copied page whenever either side had one.
            if (c.hasKey("/P") || s.hasKey("/P"))
                c.replaceKey("/P", copy_page);
            // A popup's parent and the like point at annotations, not pages:
            // qpdf copied those. Only page references need mapping.
            if (!s.getKey("/Dest").isNull()) {
                QPDFObjectHandle m = MapDest(map, DestOf(source, s));
                if (m.isInitialized())
                    c.replaceKey("/Dest", m);
                // An annotation with /Dest skips the action step.
                continue;
            }
            QPDFObjectHandle action = s.getKey("/A");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
                QPDFObjectHandle m = MapDest(map, DestOf(source, s));
                QPDFObjectHandle ca = c.getKey("/A");
                if (m.isInitialized() && ca.isDictionary()) {
                    // A shallow copy of the copied action gets the new /D, so the object `ca`
                    // refers to keeps its old contents.
                    QPDFObjectHandle na = ca.shallowCopy();
                    na.replaceKey("/D", m);
                    c.replaceKey("/A", na);
                }
            }
        }
    }
}

void CopyOutlines(QPDF& dest, const Document& source, const PageMap& map) {
    QPDFObjectHandle source_outlines = source.catalog().get("Outlines").qpdf();
    if (!source_outlines.isDictionary())
        return;
    Seen seen;
    std::vector<QPDFObjectHandle> items =
        CopyItems(dest, source, source_outlines.getKey("/First"), map, seen, 0);
    // When no item leads to an inserted page, the destination outline is left untouched and is not
    // even created.
    if (items.empty())
        return;
    QPDFObjectHandle root = dest.getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    if (!outlines.isDictionary()) {
        outlines = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        root.replaceKey("/Outlines", outlines);
    }
    // Existing top-level items of the destination stay first.
    std::vector<QPDFObjectHandle> all;
    Seen existing;
    // The existing top-level chain is collected until it loops or meets a direct item, and the new
    // items are appended after it.
    for (QPDFObjectHandle it = outlines.getKey("/First"); it.isDictionary(); it = it.getKey("/Next")) {
        if (!it.isIndirect() || !existing.insert(it.getObjGen()).second)
            break;
        all.push_back(it);
    }
    all.insert(all.end(), items.begin(), items.end());
    LinkChildren(outlines, all);
    // The root's /Count is recomputed over all top-level items, old and new.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(OpenCount(all)));
}

void CopyThreads(QPDF& dest, const Document& source, const PageMap& map) {
    QPDFObjectHandle threads = source.catalog().get("Threads").qpdf();
    if (!threads.isArray())
        return;
    for (auto& thread : threads.aitems()) {
        if (!thread.isDictionary())
            continue;
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> beads;  // page, rect
        std::set<QPDFObjGen> seen;
        QPDFObjectHandle first = thread.getKey("/F");
        QPDFObjectHandle b = first;
        // Beads form a ring, so the seen set ends the walk on returning to /F. The count limit
        // stops a chain of direct beads.
        for (int n = 0; n < kMaxBeads && b.isDictionary(); ++n) {
            if (b.isIndirect() && !seen.insert(b.getObjGen()).second)
                break;
            // Beads on pages that were not inserted are dropped, and the chain is followed past
            // them.
            QPDFObjectHandle page = MappedPage(map, b.getKey("/P"));
            if (page.isInitialized())
                beads.emplace_back(page, ImportHandle(dest, b.getKey("/R")));
            b = b.getKey("/N");
        }
        // A thread with no bead on an inserted page is not copied.
        if (beads.empty())
            continue;
        QPDFObjectHandle t = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
        t.replaceKey("/Type", QPDFObjectHandle::newName("/Thread"));
        if (thread.getKey("/I").isDictionary())
            t.replaceKey("/I", ImportHandle(dest, thread.getKey("/I")));
        std::vector<QPDFObjectHandle> made;
        for (auto& [page, rect] : beads) {
            QPDFObjectHandle bead = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
            bead.replaceKey("/Type", QPDFObjectHandle::newName("/Bead"));
            bead.replaceKey("/T", t);
            bead.replaceKey("/P", page);
            bead.replaceKey("/R", rect);
            made.push_back(bead);
            // InsertPages removed each copy's /B beforehand, so the list holds only rebuilt beads.
            QPDFObjectHandle list = page.getKey("/B");
            if (!list.isArray()) {
                list = QPDFObjectHandle::newArray();
                page.replaceKey("/B", list);
            }
            list.appendItem(bead);
        }
        // Beads are linked in a ring. With 3 beads, bead 0's /V is bead 2 and bead 2's /N is bead
        // 0; a single bead's /N and /V are itself.
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].replaceKey("/N", made[(i + 1) % made.size()]);
            made[i].replaceKey("/V", made[(i + made.size() - 1) % made.size()]);
        }
        t.replaceKey("/F", made.front());
        QPDFObjectHandle root = dest.getRoot();
        QPDFObjectHandle list = root.getKey("/Threads");
        // A missing /Threads array is created indirect in the catalog.
        if (!list.isArray()) {
            list = dest.makeIndirectObject(QPDFObjectHandle::newArray());
            root.replaceKey("/Threads", list);
        }
        list.appendItem(t);
    }
}

}  // namespace orvel::pdf::internal
