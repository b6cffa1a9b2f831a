/*
 * Flattens the domain tree into one list of live leaf objects, then checks each image against
 * every other object in the list, which is quadratic in the object count. An image is covered when
 * some other object may be drawn after it and its bounds overlap the image's bounds. Every image
 * gets its uncovered flag written, and the number of uncovered images goes to the domain's
 * statistics.
 */
#include "layout/uncovered_images.h"

#include <vector>

#include "model/document_state.h"
#include "model/geometry.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/passes/line_chaining.h"
#include "model/statistics_keys.h"

namespace orvel::layout {

using model::PDFObject;
using model::PDFObjectDomain;

namespace {

// Depth-first: a nested domain contributes its members but never itself, so a domain's own box
// never covers an image. Null and removed entries are skipped, so they never cover anything
// either.
void CollectObjects(const PDFObjectDomain& domain, std::vector<PDFObject*>* out) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed)
            continue;
        if (o->GetType() == model::kObjectDomain)
            CollectObjects(static_cast<const PDFObjectDomain&>(*o), out);
        else
            out->push_back(o);
    }
}

// Whether `other` may be drawn over `image`.
bool DrawnLater(const PDFObject& other, const PDFObject& image) {
    // A missing drawing-order index (negative) or a table counts as drawn later, which marks the
    // image covered. For example, an image at index 5 against another object at index 3 gives
    // false, and against index -1 gives true.
    if (other.GetType() == model::kObjectTable || other.sequence_index < 0 ||
        image.sequence_index < 0)
        return true;
    return other.sequence_index > image.sequence_index;
}

}  // namespace

void MarkUncoveredImages(PDFObjectDomain& domain) {
    std::vector<PDFObject*> objects;
    CollectObjects(domain, &objects);
    int marked = 0;
    for (PDFObject* o : objects) {
        if (o->GetType() != model::kObjectImage)
            continue;
        auto* image = static_cast<model::PDFImage*>(o);
        bool covered = false;
        for (const PDFObject* other : objects) {
            if (other != o && DrawnLater(*other, *o) &&
                model::RectsOverlap(other->bounds, o->bounds)) {
                covered = true;
                break;
            }
        }
        // Written for every image, covered or not, so a mark left by an earlier run is replaced.
        image->uncovered = !covered;
        marked += covered ? 0 : 1;
    }
    // Reported only when at least one image was marked and the domain has statistics.
    if (model::PDFStatistics* statistics = domain.GetStatistics(); statistics != nullptr && marked > 0)
        statistics->Count(model::events::kImageNotCovered, marked);
}

}  // namespace orvel::layout
