// The hyperlinks of a Word-type document that reached the printer as PDF. The print path
// printed a copy whose link text is drawn in marker colours and left the link side file
// (core/link_side_file.h); the printer side gives the PDF its links back the way Helper
// does while it plays a spool: text drawn in a marker colour is drawn in its real colour
// again and gets a link annotation over it (a web link, or a link to the place where its
// bookmark's first character is drawn).
//
//   auto records = ReadLinkSideFile(side, &why);
//   if (records) ApplyLinksToPrintedPdf(pdf, *records);   // throws when it cannot
#pragma once

#include <string>
#include <vector>

#include "core/link_side_file.h"

namespace orvel {

struct PrintedLinksResult {
    int recolouredPages = 0;  // pages with text in a marker colour (written again)
    int annotations = 0;      // link annotations added
};

// Rewrites the PDF at `pdfPath` in place (atomically). Pages without text in a marker
// colour keep their content as it is; without records the file is not touched. Throws
// std::runtime_error with the reason when the PDF cannot be read or written; the file is
// then left as it was.
PrintedLinksResult ApplyLinksToPrintedPdf(const std::string& pdfPath,
                                          const std::vector<HyperlinkRecord>& records);

}  // namespace orvel
