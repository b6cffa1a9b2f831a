// The links of a printed Word document while its pages are drawn: the side file's records
// by marker colour, and the internal links waiting for their bookmark to be drawn. Text
// drawn in a marker colour (by Helper, helper/text_output.h, or found in a printed PDF,
// core/printed_links.h) is drawn in its real colour and handed here with the page
// rectangle of its text box.
//
//   LinkTable links;
//   links.Load(records);
//   if (const LinkMatch m = links.Find(textColour)) { draw in m.drawColour ...;
//       links.OnLinkText(doc, page, rect, *m.record, m.isTarget); }
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/link_side_file.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"

namespace orvel {

struct LinkMatch {
    const HyperlinkRecord* record = nullptr;  // null: the colour marks no link
    bool isTarget = false;  // the text is the first character of a link's bookmark
    uint32_t drawColour = 0;
    explicit operator bool() const { return record != nullptr; }
};

class LinkTable {
public:
    // Enters each record under its marker colour and, for a link inside the document,
    // under its bookmark's marker colour too; a later record with the same colour wins.
    void Load(const std::vector<HyperlinkRecord>& records);
    bool empty() const { return links_.empty(); }

    // The link of a text colour (low 24 bits) and the colour the text is really drawn in.
    LinkMatch Find(uint32_t textColour) const;

    // The annotations for one text box drawn in a marker colour: a URI link, a link into
    // the document (its destination set now when the bookmark was drawn already, else when
    // it is), or the place of a bookmark. `rect` is in page space.
    void OnLinkText(pdf::Document& doc, const pdf::Page& page, const pdf::FixedRect& rect,
                    const HyperlinkRecord& record, bool isTarget);

    size_t pendingCount() const;
    // Drops what refers to the document's pages (when the document is closed).
    void ForgetPages();

private:
    struct Target {
        pdf::Page page;
        pdf::Fixed x, y;
    };
    std::map<int32_t, HyperlinkRecord> links_;
    std::map<int32_t, std::vector<pdf::CosObject>> pending_;
    std::map<int32_t, Target> targets_;
};

}  // namespace orvel
