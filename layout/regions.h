// Cutting a page into regions of text with the occupancy map, and wrapping
// every text line of a domain into a domain of its own.
#pragma once

#include <cstdint>

namespace orvel::model {
class PDFObjectDomain;
}

namespace orvel::layout {

// Cuts the text of a page-root domain into rectangular regions; each
// region becomes a sub-domain holding the text runs that overlap it. Blank
// runs left outside every region are removed. Nothing for other domains.
void SplitIntoRegions(model::PDFObjectDomain& domain, int32_t page_width, int32_t page_height);
// Moves every text line (a head not positioned as a graphic, with the runs
// of its chain) into a new sub-domain; returns the number made.
int WrapLinesInDomains(model::PDFObjectDomain& domain);

}  // namespace orvel::layout
