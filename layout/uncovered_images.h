// Images that nothing drawn after them overlaps: the picture writer may put them in front
// of the text, where they hide nothing that the page shows above them.
#pragma once

namespace orvel::model {
class PDFObjectDomain;
}  // namespace orvel::model

namespace orvel::layout {

// Sets the uncovered mark of every image of the domain and its sub-domains whose box no
// later-drawn object overlaps (objects without a drawing-order index, such as those the
// layout made, and tables count as later). Run on the laid-out page.
void MarkUncoveredImages(model::PDFObjectDomain& domain);

}  // namespace orvel::layout
