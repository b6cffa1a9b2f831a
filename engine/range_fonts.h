// The fonts of a range of pages registered in the document's font collection before any of
// those pages is loaded, so that every page of an export meets the same loaded fonts.
#pragma once

namespace orvel::engine {

class PDFDocument;

// Registers (`PDFFontCollection::FindOrCreateFont`) every font dictionary of the resources of
// pages first to last (inclusive), and of the form XObjects those resources hold. Returns the
// number of pages whose resources could not be read; their fonts are left to the page load.
int RegisterRangeFonts(PDFDocument& document, int first, int last);

}  // namespace orvel::engine
