// Text boxes and picture frames drawn as four ruling lines forming a
// rectangle, sometimes with a filled background drawn just before the frame
// and a shadow (a second frame or a filled box, offset right and down) drawn
// before that. The framed text becomes a text-box sub-domain of the page
// holding its frame, fill and shadow; a frame that only surrounds a picture
// becomes the picture's border. Either way the frame's lines stop drawing.
#pragma once

#include "model/geometry.h"
#include "model/objects/object_domain.h"
#include "model/passes/ruling_lines.h"

namespace orvel::layout {

// Repeats the scan from the last-drawn line until nothing more is made;
// returns the number of text boxes and picture frames made. With
// pictures_only, only picture frames are made.
int DetectMWordTextBoxes(model::PDFObjectDomain& domain, bool pictures_only);
// Tests the candidate whose frame starts at the node (of the domain's
// current ruling-line list) and makes the text box or picture frame. A
// rejected candidate leaves the domain's objects as they were. `boxes`, when given, measured
// the domain as it stands (see PDFObjectDomain::TakesNoWholeObject).
bool TryTextBox(model::PDFObjectDomain& domain, model::tRulingLine* start, bool pictures_only,
                const model::ChildBoxes* boxes = nullptr);
// On a candidate domain: it is a text box whose first child in drawing order
// is an image lying inside the outer rectangle with each edge at most
// thickness + 3 twips inside the rectangle's edge.
bool IsPictureFrame(model::PDFObjectDomain& candidate, const model::tRect& outer, int thickness);

}  // namespace orvel::layout
