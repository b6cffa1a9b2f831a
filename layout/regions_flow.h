// Regions, main flow and domain placement: what the regions of a page
// become. Regions whose lines do not stack as one column are split into one
// domain per line, neighbouring regions that still read as one column are
// merged again, the largest column of text becomes the main flow, and every
// simple text block is laid out in its box. Also the text-box frame of a
// domain and its description for the writers, and the census of a domain's
// children that the table and text-box detectors use.
//
// The passes work on the content model's public interface; each takes the
// domain it works on.
#pragma once

#include <functional>
#include <vector>

#include "model/objects/object_domain.h"
#include "model/passes/simple_text_block.h"

namespace orvel::model {
class PDFTable;
class PDFTextRun;
class RulingLineList;
}

namespace orvel::layout {

using model::PDFObject;
using model::PDFObjectDomain;
using model::tRect;

// The text box description for the writers (their text-box record).
using TextBoxInfo = model::TextBoxRecord;

// ---- small helpers shared by the passes ----
// The object as a text run; null when it is none or removed.
model::PDFTextRun* AsRun(PDFObject* o);
// The object as the first run of a line (a text run without a previous one).
model::PDFTextRun* AsLineHead(PDFObject* o);
bool IsSubDomain(const PDFObject* o);
PDFObjectDomain* AsSubDomain(PDFObject* o);
model::PDFTable* AsTable(PDFObject* o);
void CountEvent(const PDFObjectDomain& domain, std::string_view event, int by = 1);
bool IsXlsOutput(const PDFObjectDomain& domain);
tRect QuadBounds(const PDFObject& o);

// ---- text boxes ----
void SetTextBoxFrame(PDFObjectDomain& domain, const model::TextBoxFrame& frame);
void SetTextBoxInnerMargins(PDFObjectDomain& domain, int left, int top, int right, int bottom);
void GetTextBoxInfo(PDFObjectDomain& domain, TextBoxInfo* out);
// Inner margins of every text box from its text (recursive).
void ComputeTextBoxMargins(PDFObjectDomain& domain);

// Finds a background box of one colour (possibly drawn in pieces) covering
// the area among the domain's own shapes; when found, its drawing is erased
// and its colour becomes the domain's fill colour. Runs only while no fill
// colour is set.
void DetectDomainFill(PDFObjectDomain& domain, const tRect& area);

// ---- regions ----
// Returns the child count the domain started with.
int SplitComplexDomains(PDFObjectDomain& domain);
// How a merge stage gets its candidates for each round after the first:
// carried over from the round before, only the merged ones updated, or
// collected and measured again from the domain (the slow way, which tests
// compare with). The slow way also puts every candidate through the merge
// tests and then chooses, where the carried one skips those that would not
// be chosen anyway. Carried, MergeSubDomains also carries them from stage to
// stage.
enum class MergeRounds { kCarried, kCollectedAgain };
void MergeSubDomains(PDFObjectDomain& domain, MergeRounds rounds = MergeRounds::kCarried);
// One stage (0 to 5) of MergeSubDomains, repeated while it merges; true when
// a merge gave a domain that is not one column. Merged-away domains stay
// removed until the domain is compacted.
bool RunMergeStage(PDFObjectDomain& domain, int stage, MergeRounds rounds = MergeRounds::kCarried);
void PickMainFlowDomain(PDFObjectDomain& domain);
// Returns the number of domains merged into the main flow.
int MergeIntoMainFlow(PDFObjectDomain& domain);
// Lays out the main flow in the area and every other simple text block in
// its own box (recursive). A null area places nothing that needs one.
void PlaceDomains(PDFObjectDomain& domain, bool own_box, bool reflow, const tRect* area);

// ---- moving children ----
void MoveNonTextTo(PDFObjectDomain& domain, PDFObjectDomain& target);
// The first `count` children (all when negative) into the target.
void MoveChildrenTo(PDFObjectDomain& domain, PDFObjectDomain* target, int count = -1);

// ---- census (direct children, removed ones not counted) ----
int CountSubDomains(const PDFObjectDomain& domain, int* simple_count);
int CountImages(const PDFObjectDomain& domain);
int CountShapes(const PDFObjectDomain& domain);
int CountFreeImages(const PDFObjectDomain& domain);
int CountFreeShapes(const PDFObjectDomain& domain);
int CountTextBoxes(const PDFObjectDomain& domain);
int CountTables(const PDFObjectDomain& domain);
int CountGraphicTextRuns(const PDFObjectDomain& domain);
int CountTextChars(const PDFObjectDomain& domain);
// Largest font size of the last line among the children; 200 without one.
int GetLastLineFontSize(const PDFObjectDomain& domain);
// True when there is exactly one line and its head is horizontal,
// measurable and not positioned as graphic.
bool IsSingleLineBlock(const PDFObjectDomain& domain);
// Clears the consumed mark of every node of the list, so that a list a detector has worked
// through can be offered to the next one. Nothing for a null list.
void ClearRulingLineConsumed(model::RulingLineList* list);

// ---- merge candidates ----
struct tDomainCandidate {
    tRect bounds = tRect::Empty();
    double characters = 0;
    PDFObjectDomain* domain = nullptr;  // not owned
    bool simple = false;
};
std::vector<tDomainCandidate> CollectMergeCandidates(PDFObjectDomain& domain);

}  // namespace orvel::layout
