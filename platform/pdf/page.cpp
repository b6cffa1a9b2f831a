/*
 * Reads a page's geometry and content from its dictionary. inherited climbs /Parent links for the
 * attributes the page tree may supply. The box readers normalise corner order and fall back to US
 * Letter or the media box. rotation and cropBox feed flippedMatrix, which maps page space into a
 * device space with a top-left origin. Content streams are decoded and joined with newlines.
 */
#include "platform/pdf/document.h"

#include <algorithm>
#include <set>

#include <qpdf/QPDFObjGen.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf {

namespace {

// Loops are caught by the nodes seen; this only bounds the walk of an absurdly deep tree
// (qpdf's own test files nest a hundred levels and more).
constexpr int kMaxInheritDepth = 1024;

// US Letter, the usual default of readers for a page without a usable box.
const FixedRect kLetter{0, 792 * kFixedOne, 612 * kFixedOne, 0};

// Needs exactly four numbers, with corners in any order: [612 792 0 0] gives left 0, top 792,
// right 612, bottom 0. A box of zero width or height gives nullopt.
std::optional<FixedRect> ReadBox(const CosObject& box) {
    if (!box.isArray() || box.size() != 4)
        return std::nullopt;
    Fixed v[4];
    for (int i = 0; i < 4; ++i) {
        auto f = box.at(i).asFixed();
        if (!f)
            return std::nullopt;
        v[i] = *f;
    }
    FixedRect r{std::min(v[0], v[2]), std::max(v[1], v[3]), std::max(v[0], v[2]),
                std::min(v[1], v[3])};
    if (r.left == r.right || r.top == r.bottom)
        return std::nullopt;
    return r;
}

}  // namespace

CosObject Page::inherited(std::string_view key) const {
    CosObject node = dict_;
    std::set<QPDFObjGen> seen;
    // The walk ends at a node that is no dictionary (the root's missing /Parent), at an indirect
    // node met before, or after 1024 steps. Direct nodes have no object id to record.
    for (int depth = 0; depth < kMaxInheritDepth && node.isDictionary(); ++depth) {
        if (node.isIndirect() && !seen.insert(node.qpdf().getObjGen()).second)
            break;
        CosObject v = node.get(key);
        if (!v.isNull())
            return v;
        node = node.get("Parent");
    }
    return CosObject();
}

FixedRect Page::mediaBox() const {
    return ReadBox(inherited("MediaBox")).value_or(kLetter);
}

FixedRect Page::cropBox() const {
    FixedRect media = mediaBox();
    // The crop box is intersected with the media box. A crop of [-10 -10 700 900] on Letter gives
    // Letter, and an empty intersection also falls back to the media box.
    auto crop = ReadBox(inherited("CropBox"));
    if (!crop)
        return media;
    FixedRect r{std::max(crop->left, media.left), std::min(crop->top, media.top),
                std::min(crop->right, media.right), std::max(crop->bottom, media.bottom)};
    if (r.left >= r.right || r.bottom >= r.top)
        return media;
    return r;
}

int Page::rotation() const {
    CosObject r = inherited("Rotate");
    if (!r.isInteger())
        return 0;
    // C++ keeps the sign of %, so -90 gives -90 and then 270. 450 gives 90, and 45 gives 0 because
    // it is not a quarter turn.
    long long v = r.intValue() % 360;
    if (v < 0)
        v += 360;
    return v % 90 == 0 ? static_cast<int>(v) : 0;
}

FixedMatrix Page::flippedMatrix() const {
    // Every case puts the crop box corner shown top left at the origin. Unrotated Letter maps
    // (0,792) to (0,0) and (612,0) to (612,792). At 90 the corner is (left, bottom).
    FixedRect c = cropBox();
    // Device x runs along the displayed width, device y down the displayed
    // height; the origin is the corner of the crop box shown top left.
    switch (rotation()) {
        case 90:
            return FixedMatrix{0, kFixedOne, kFixedOne, 0, -c.bottom, -c.left};
        case 180:
            return FixedMatrix{-kFixedOne, 0, 0, kFixedOne, c.right, -c.bottom};
        case 270:
            return FixedMatrix{0, -kFixedOne, -kFixedOne, 0, c.top, c.right};
        default:
            return FixedMatrix{kFixedOne, 0, 0, -kFixedOne, -c.left, c.top};
    }
}

CosObject Page::resources() const {
    CosObject r = inherited("Resources");
    return r.isDictionary() ? r : CosObject();
}

std::vector<CosObject> Page::annotations() const {
    std::vector<CosObject> out;
    // /Annots is read from the page itself and never inherited; entries that are not dictionaries
    // are dropped.
    for (const CosObject& a : dict_.get("Annots").elements()) {
        if (a.isDictionary())
            out.push_back(a);
    }
    return out;
}

std::string AnnotationSubtype(const CosObject& annot) {
    return annot.get("Subtype").nameValue();
}

std::vector<CosObject> Page::contentStreams() const {
    CosObject contents = dict_.get("Contents");
    std::vector<CosObject> out;
    // /Contents may be a single stream or an array, and entries of an array that are not streams
    // are skipped.
    if (contents.isStream()) {
        out.push_back(contents);
    } else {
        for (const CosObject& c : contents.elements()) {
            if (c.isStream())
                out.push_back(c);
        }
    }
    return out;
}

std::vector<std::uint8_t> Page::contentData() const {
    std::vector<std::uint8_t> out;
    for (const CosObject& s : contentStreams()) {
        std::vector<std::uint8_t> part = DecodeStream(s);
        out.insert(out.end(), part.begin(), part.end());
        // The newline stops the last token of one stream from running into the first token of the
        // next.
        out.push_back('\n');
    }
    return out;
}

}  // namespace orvel::pdf
