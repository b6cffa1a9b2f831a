// Keeping a Word-type document's hyperlinks through printing: the document is copied with
// every link's text in a colour of its own that the document uses nowhere else, and each
// link is described in a HyperlinkRecord. The print task prints the copy and leaves the
// records in the link side file, where Helper finds them while it draws the job's text.
#pragma once
#include <string>
#include <vector>

#include "core/link_side_file.h"

namespace orvel {

class CDocHyperlinksManager {
public:
    CDocHyperlinksManager() = default;

    // Reads the document's hyperlinks and writes the recoloured temporary copy. Returns the
    // copy's path, or "" when the document has no link to keep or something failed.
    std::string GetHyperlinksFromDoc(const std::string& documentPath);
    // The records of the last document read, in link order.
    const std::vector<HyperlinkRecord>& GetHyperlinksInfo() const;
    // The last document's hyperlink count (0 until a document was read).
    int GetCount() const;

private:
    int count_ = 0;
    std::vector<HyperlinkRecord> records_;
};

// Writes the side file for the print job of `printedCopy` (the recoloured copy) where
// Helper looks for it. Returns the side file's path, or "" when it could not be written
// (the print then goes on without hyperlinks).
std::string WriteLinkSideFile(const std::string& printedCopy,
                              const std::vector<HyperlinkRecord>& records);

}  // namespace orvel
