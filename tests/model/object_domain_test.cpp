/*
 * Tests for PDFObjectDomain, a container of page objects with numbered slots, and for the sorts,
 * chain orders, rectangle moves, copies and transforms that work on its children. AddRun and
 * AddBox build objects, give them a quad and bounds, and add them; they return raw pointers, which
 * stay usable because the domain now owns each object. A cleared or removed child keeps its slot
 * until Compact closes the gaps, and several tests check those empty slots before and after. Three
 * tests compare a fast path with a reference path over random pages: GetSortedLineHeads against
 * GetSortedTextRuns filtered to heads, MoveTextIntoAreas against one text-only MoveObjectsInRect
 * per area, and TakesNoWholeObject against a count-only move.
 */
#include "model/objects/object_domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/document_state.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/objects/pdf_table.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"

namespace orvel::model {
namespace {

// The quad runs from x to x + w across and from y - 200 to y + 50 down, a box 250 tall hanging
// mostly above the baseline. For example, AddRun(page, u"half", 900, 1200, 200, 0) covers x 900 to
// 1100 and y 1000 to 1250. A refused Add fails the test through EXPECT_TRUE, but the pointer is
// still returned.
PDFTextRun* AddRun(PDFObjectDomain& d, std::u16string text, int x, int y, int w, int seq,
                   int direction = 0) {
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = x;
    r->y = y;
    r->direction = direction;
    r->sequence_index = seq;
    r->font_size_twips = 240;
    // Bounds are derived from the quad by the next call, so the domain's geometry code reads the
    // quad and not the bare x and y.
    r->quad = {{{x, y + 50}, {x + w, y + 50}, {x + w, y - 200}, {x, y - 200}}};
    r->UpdateBoundsFromQuad();
    PDFTextRun* raw = r.get();
    EXPECT_TRUE(d.Add(std::move(r)));
    return raw;
}

// Same as AddRun for any object type that has a quad: the rectangle becomes the quad, then the
// bounds, and seq becomes the sequence index that several sorts and the move limit read.
template <typename T>
T* AddBox(PDFObjectDomain& d, const tRect& box, int seq) {
    auto o = std::make_unique<T>();
    o->quad = tQuad::FromRect(box);
    o->UpdateBoundsFromQuad();
    o->sequence_index = seq;
    T* raw = o.get();
    EXPECT_TRUE(d.Add(std::move(o)));
    return raw;
}

// Capacity is the smallest power of two at or above the count: three children give 4, five give 8
// and nine give 16.
TEST(ObjectDomainTest, CapacityDoubles) {
    PDFObjectDomain d;
    const int expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        AddBox<PDFShape>(d, {0, 0, 10, 10}, i);
        EXPECT_EQ(d.GetCapacity(), expected[i]) << "child " << i + 1;
    }
    // Index 9 is one past the nine children and -1 is below them; both read as null rather than
    // failing.
    EXPECT_EQ(d.GetAt(9), nullptr);
    EXPECT_EQ(d.GetAt(-1), nullptr);
    EXPECT_EQ(d.GetAt(0)->GetParent(), &d);

    // SetAt hands back the object it displaced and makes the domain the newcomer's parent.
    auto replacement = std::make_unique<PDFShape>();
    PDFShape* raw = replacement.get();
    PDFObject* old_first = d.GetAt(0);
    auto old = d.SetAt(0, std::move(replacement));
    EXPECT_EQ(old.get(), old_first);
    EXPECT_EQ(d.GetAt(0), raw);
    EXPECT_EQ(raw->GetParent(), &d);
    // Index 9 holds no child, so SetAt does not place the object and returns it to the caller
    // unchanged.
    auto back = d.SetAt(9, std::move(old));
    EXPECT_EQ(back.get(), old_first);
    auto taken = d.TakeAt(1);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(d.GetAt(1), nullptr);
    // Compact returns the slot count it started from, 9 here with the emptied slot 1, and the
    // count afterwards is the 8 that remain.
    EXPECT_EQ(d.Compact(), 9);
    EXPECT_EQ(d.GetCount(), 8);
}

// Every kind of page object: the domain view of it is the one the class hierarchy gives.
TEST(ObjectDomainTest, AsDomainAgreesWithTheClassOfEveryKindOfObject) {
    // One object of each kind. The expected count of 2 shows that the table is a domain as well as
    // the domain itself; a null pointer gives null.
    std::vector<std::unique_ptr<PDFObject>> objects;
    objects.push_back(std::make_unique<PDFTextRun>());
    objects.push_back(std::make_unique<PDFShape>());
    objects.push_back(std::make_unique<PDFImage>());
    objects.push_back(std::make_unique<PDFClipContainer>());
    objects.push_back(std::make_unique<PDFObjectDomain>());
    objects.push_back(std::make_unique<PDFTable>());
    int domains = 0;
    for (const auto& o : objects) {
        PDFObject* p = o.get();
        const PDFObject* c = p;
        EXPECT_EQ(AsDomain(p), dynamic_cast<PDFObjectDomain*>(p)) << p->GetType();
        EXPECT_EQ(AsDomain(c), dynamic_cast<const PDFObjectDomain*>(c)) << p->GetType();
        domains += AsDomain(p) != nullptr;
    }
    EXPECT_EQ(domains, 2);
    EXPECT_EQ(AsDomain(static_cast<PDFObject*>(nullptr)), nullptr);
}

// Six slots go in: a, a removed run, an empty text box, an empty ordinary domain, c and a null
// slot. Compact drops the removed run, the null slot and the empty ordinary domain, keeps the
// empty text box, and leaves the survivors in their order.
TEST(ObjectDomainTest, CompactKeepsOrderAndEmptyTextBoxes) {
    PDFObjectDomain d;
    auto* a = AddRun(d, u"a", 0, 0, 10, 0);
    auto* removed = AddRun(d, u"b", 0, 0, 10, 1);
    auto box = std::make_unique<PDFObjectDomain>();
    box->SetTextBox(true);
    PDFObjectDomain* text_box = box.get();
    d.Add(std::move(box));
    // An empty domain that is not a text box counts as nothing and goes at Compact.
    d.Add(std::make_unique<PDFObjectDomain>());  // empty ordinary domain
    auto* c = AddRun(d, u"c", 0, 0, 10, 2);
    d.Add(nullptr);
    removed->Remove();
    // Remove only marks the run; its slot is still counted here and is dropped by Compact.
    EXPECT_EQ(d.Compact(), 6);
    ASSERT_EQ(d.GetCount(), 3);
    EXPECT_EQ(d.GetAt(0), a);
    EXPECT_EQ(d.GetAt(1), text_box);
    EXPECT_EQ(d.GetAt(2), c);
}

// Objects made later (a page's text made after its walk) go where they would have been added.
TEST(ObjectDomainTest, InsertPutsGroupsWhereTheDomainThenEnded) {
    // Each Insertion's position is a child index of the domain as it stood before the call. A
    // group goes in front of the child at that index, and a position equal to the count appends
    // it. With children a and b, positions 0, 1 and 2 give first, a, m1, m2, b, last.
    PDFObjectDomain d;
    auto* a = AddRun(d, u"a", 0, 0, 10, 0);
    auto* b = AddRun(d, u"b", 0, 0, 10, 1);
    std::vector<PDFObjectDomain::Insertion> groups(3);
    PDFObjectDomain scratch;
    // Moves a run out of scratch into a group so the group owns it; scratch keeps an empty slot. A
    // run not found gives a null pointer.
    const auto take = [&](PDFTextRun* r) {
        for (int i = 0; i < scratch.GetCount(); ++i)
            if (scratch.GetAt(i) == r)
                return scratch.TakeAt(i);
        return std::unique_ptr<PDFObject>();
    };
    auto* first = AddRun(scratch, u"first", 0, 0, 10, 2);
    auto* middle1 = AddRun(scratch, u"m1", 0, 0, 10, 3);
    auto* middle2 = AddRun(scratch, u"m2", 0, 0, 10, 4);
    auto* last = AddRun(scratch, u"last", 0, 0, 10, 5);
    groups[0].position = 0;
    groups[0].objects.push_back(take(first));
    groups[1].position = 1;
    groups[1].objects.push_back(take(middle1));
    groups[1].objects.push_back(take(middle2));
    groups[2].position = 2;
    groups[2].objects.push_back(take(last));
    ASSERT_TRUE(d.Insert(std::move(groups)));
    const std::vector<PDFObject*> expected = {first, a, middle1, middle2, b, last};
    ASSERT_EQ(d.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.GetAt(i), expected[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(d.GetAt(i)->GetParent(), &d) << i;
    }
    EXPECT_GE(d.GetCapacity(), 6);
    // An empty list of groups succeeds and adds nothing.
    EXPECT_TRUE(d.Insert({}));
    EXPECT_EQ(d.GetCount(), 6);
}

// Orders 0 and 1 take direction-0 runs: order 0 by y, order 1 by x. Orders 2 to 5 take the other
// two directions, and order 6 sorts by text. Order 7 gives sequence order, for example down (1),
// down2 (2), right_high (3), and so on. The run positioned as a graphic shows up only in order 6,
// and the removed run and the shape in none.
TEST(ObjectDomainTest, SortedTextRunsAndTheirTieBreaks) {
    PDFObjectDomain d;
    // Two runs at one point (5, 6), others around them.
    auto* early = AddRun(d, u"b", 100, 500, 10, 5);
    auto* late = AddRun(d, u"ab", 100, 500, 10, 6);
    auto* left_low = AddRun(d, u"a", 50, 600, 10, 7);
    auto* right_high = AddRun(d, u"abc", 200, 400, 10, 3);
    auto* down = AddRun(d, u"v", 10, 10, 10, 1, 1);
    auto* down2 = AddRun(d, u"w", 10, 5, 10, 2, 1);
    auto* up = AddRun(d, u"u", 10, 10, 10, 8, 2);
    auto* up2 = AddRun(d, u"t", 10, 20, 10, 9, 2);
    auto* graphic = AddRun(d, u"a", 0, 0, 10, 0);
    graphic->style.positioned_as_graphic = 1;
    AddRun(d, u"gone", 0, 0, 10, 10)->Remove();
    AddBox<PDFShape>(d, {0, 0, 5, 5}, 11);

    // At the shared point (100, 500), late comes before early in orders 0 and 1, although early
    // has the lower sequence index.
    struct Case {
        int order;
        std::vector<PDFTextRun*> expected;
    } cases[] = {
        {0, {right_high, late, early, left_low}},
        {1, {left_low, late, early, right_high}},
        {2, {down2, down}},
        {3, {down2, down}},
        {4, {up2, up}},
        {5, {up2, up}},
        // Text by UTF-16 units, a prefix first; equal texts by sequence.
        {6, {graphic, left_low, late, right_high, early, up2, up, down, down2}},
        {7, {down, down2, right_high, early, late, left_low, up, up2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.GetSortedTextRuns(c.order), c.expected) << "order " << c.order;
    }
    // Order numbers outside 0 to 7 give an empty list.
    EXPECT_TRUE(d.GetSortedTextRuns(8).empty());
    EXPECT_TRUE(d.GetSortedTextRuns(-1).empty());
}

// Positions on both sides of zero and at the integer limits, added in order and in reverse:
// runs already in order come back as they are, the others sorted, and both the same way.
TEST(ObjectDomainTest, SortedTextRunsOverSignedPositions) {
    // From the cases: order 0 goes by y and then x, both ascending; order 1 by x and then y. Order
    // 4 goes by x ascending and then y descending, and order 5 by y descending and then x
    // ascending. INT_MIN and INT_MAX sort at the ends, so a key that subtracted positions and
    // overflowed would fail these cases.
    struct Case {
        int order;
        int direction;
        // (x, y) of the runs in the order expected.
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {0, 0, {{0, INT_MIN}, {-5, -300}, {7, -300}, {INT_MIN, -1}, {-1, 0}, {3, 0}, {0, INT_MAX}}},
        {1, 0, {{INT_MIN, 2}, {-300, -1}, {-300, 9}, {-1, 0}, {0, -7}, {0, 5}, {INT_MAX, 0}}},
        {4, 2, {{-20, INT_MAX}, {-20, 5}, {-20, -5}, {0, 1}, {0, -1}, {40, INT_MIN}}},
        {5, 2, {{0, INT_MAX}, {-3, 5}, {4, 5}, {0, 0}, {-9, -1}, {0, INT_MIN}}},
    };
    for (const Case& c : cases) {
        for (const bool reversed : {false, true}) {
            PDFObjectDomain d;
            std::vector<PDFTextRun*> expected(c.points.size());
            for (std::size_t k = 0; k < c.points.size(); ++k) {
                // When reversed, the last expected point is added first and gets sequence 0. The
                // expected order rests on positions alone, as no two points share a place, so both
                // insertion orders must give the same result.
                const std::size_t i = reversed ? c.points.size() - 1 - k : k;
                expected[i] = AddRun(d, u"a", c.points[i].first, c.points[i].second, 10,
                                     static_cast<int>(k), c.direction);
            }
            EXPECT_EQ(d.GetSortedTextRuns(c.order), expected)
                << "order " << c.order << (reversed ? ", added in reverse" : "");
        }
    }
}

// The unit 0xFF21 sorts after 'z' (0x7A), so units compare by their unsigned 16-bit value.
TEST(ObjectDomainTest, SortedTextRunsCompareUnitsAsUnsigned) {
    PDFObjectDomain d;
    auto* high = AddRun(d, u"\uFF21", 0, 0, 10, 0);
    auto* low = AddRun(d, u"z", 0, 0, 10, 1);
    EXPECT_EQ(d.GetSortedTextRuns(6), (std::vector<PDFTextRun*>{low, high}));
}

// The passes that link lines read only the heads: they must stand in the order they have
// among all the runs, and where that order is the sort's own choice there are none to read.
TEST(ObjectDomainTest, LineHeadsStandAsAmongAllRuns) {
    // Each round: 300 runs on 30 lines, 300 apart, with y negated in odd rounds. Each run gets a
    // random x, a random direction out of three, and a unique shuffled sequence index, so ties of
    // place can happen but ties of sequence cannot.
    std::mt19937 random(1214);
    for (int round = 0; round < 50; ++round) {
        PDFObjectDomain d;
        std::uniform_int_distribution<int> line(0, 29);
        std::uniform_int_distribution<int> along(0, 8000);
        std::uniform_int_distribution<int> direction(0, 2);
        std::vector<int> sequence(300);
        std::iota(sequence.begin(), sequence.end(), 0);
        std::shuffle(sequence.begin(), sequence.end(), random);
        PDFTextRun* previous = nullptr;
        for (int k = 0; k < 300; ++k) {
            // k % 4 == 0 starts a new chain, so chains of up to four runs are linked in child
            // order; an unlinked run counts as its own head.
            const int y = line(random) * 300;
            PDFTextRun* r = AddRun(d, u"a", along(random), round % 2 == 0 ? y : -y, 10,
                                   sequence[static_cast<std::size_t>(k)], direction(random));
            // Lines of one to four runs, linked in child order.
            if (previous != nullptr && k % 4 != 0) {
                previous->LinkNext(r);
            }
            previous = r;
        }
        // Order 6 is left out because by-text order offers no heads (see the end of this test).
        for (int order : {0, 1, 2, 3, 4, 5, 7}) {
            std::vector<PDFTextRun*> expected;
            for (PDFTextRun* r : d.GetSortedTextRuns(order)) {
                if (r->IsLineHead()) {
                    expected.push_back(r);
                }
            }
            const auto heads = d.GetSortedLineHeads(order);
            ASSERT_TRUE(heads.has_value()) << "round " << round << ", order " << order;
            EXPECT_EQ(*heads, expected) << "round " << round << ", order " << order;
        }
    }

    // A member at its head's place with its head's sequence index does not spoil the head list,
    // because only heads are ordered. Heads here are a, head and d, which gives 3.
    PDFObjectDomain d;
    AddRun(d, u"a", 100, 500, 10, 4);
    PDFTextRun* head = AddRun(d, u"b", 300, 500, 10, 5);
    PDFTextRun* member = AddRun(d, u"c", 300, 500, 10, 5);  // the head's place, not a head
    head->LinkNext(member);
    AddRun(d, u"d", 50, 500, 10, 6);
    EXPECT_EQ(d.GetSortedLineHeads(1)->size(), 3u) << "a member may share a head's place";
    EXPECT_FALSE(d.GetSortedLineHeads(6).has_value()) << "no heads by text";
    AddRun(d, u"e", 300, 500, 10, 5);
    // Run e is an unlinked head at head's place with the same sequence, so the order between the
    // two heads would be the sort's own choice, and no list is given.
    EXPECT_FALSE(d.GetSortedLineHeads(1).has_value()) << "two heads at one place";
    // No run has direction 1, so the answer is an empty list, not a missing one.
    EXPECT_EQ(d.GetSortedLineHeads(2)->size(), 0u) << "no heads of that direction";
}

// Expected order: graphics first by sequence (shape 4, graphic run 7, shape 8); then the main-flow
// domain ahead of the other subdomain, despite its higher sequence; then horizontal text by line
// (y 100 before 900) and by x within a line; then the vertical run; and the sort_last image at the
// very end.
TEST(ObjectDomainTest, LayoutOrder) {
    PDFObjectDomain d;
    auto* second_line = AddRun(d, u"b", 0, 900, 10, 0);
    auto* image = AddBox<PDFImage>(d, {0, 0, 10, 10}, 1);
    image->sort_last = true;
    auto* sub = AddBox<PDFObjectDomain>(d, {0, 0, 10, 10}, 2);
    AddRun(*sub, u"inner", 0, 0, 10, 0);
    auto* main_flow = AddBox<PDFObjectDomain>(d, {0, 0, 10, 10}, 9);
    main_flow->SetMainFlow(true);
    AddRun(*main_flow, u"main", 0, 0, 10, 0);
    auto* shape_late = AddBox<PDFShape>(d, {0, 0, 10, 10}, 8);
    auto* shape_early = AddBox<PDFShape>(d, {0, 0, 10, 10}, 4);
    auto* first_line = AddRun(d, u"a", 500, 100, 10, 5);
    auto* first_line_left = AddRun(d, u"a", 100, 100, 10, 6);
    auto* graphic = AddRun(d, u"g", 0, 0, 10, 7);
    graphic->style.positioned_as_graphic = 1;  // sorts among graphics
    auto* vertical = AddRun(d, u"v", 0, 0, 10, 3, 1);

    d.SortChildrenByLayout();
    std::vector<PDFObject*> got;
    for (int i = 0; i < d.GetCount(); ++i) {
        got.push_back(d.GetAt(i));
    }
    std::vector<PDFObject*> expected = {shape_early,     graphic,    shape_late,  main_flow, sub,
                                        first_line_left, first_line, second_line, vertical,  image};
    EXPECT_EQ(got, expected);

    // With line records on both, the records' top and left decide.
    first_line->DetectListItem();
    second_line->DetectListItem();
    // Moving the second line's record top far above the first puts second_line ahead, although its
    // run's own y of 900 is below first_line's 100.
    second_line->GetLineRecord()->top = -10000;
    d.SortChildrenByLayout();
    int pos_second = -1;
    int pos_first = -1;
    for (int i = 0; i < d.GetCount(); ++i) {
        if (d.GetAt(i) == second_line)
            pos_second = i;
        if (d.GetAt(i) == first_line)
            pos_first = i;
    }
    EXPECT_LT(pos_second, pos_first);
}

// b has sequence 2 but follows a (0) as a's chain member, ahead of c (1); the call returns 3 for
// the three children.
TEST(ObjectDomainTest, SortBySequenceKeepsChainsTogether) {
    PDFObjectDomain d;
    auto* b = AddRun(d, u"b", 0, 0, 10, 2);
    auto* a = AddRun(d, u"a", 0, 0, 10, 0);
    auto* c = AddRun(d, u"c", 0, 0, 10, 1);
    a->LinkNext(b);  // the line a b; c comes after the chain
    EXPECT_EQ(d.SortChildrenBySequence(), 3);
    EXPECT_EQ(d.GetAt(0), a);
    EXPECT_EQ(d.GetAt(1), b);
    EXPECT_EQ(d.GetAt(2), c);
}

TEST(ObjectDomainTest, ChainOrderKeepsObjectsWhoseHeadIsElsewhere) {
    PDFDocumentState doc;
    PDFObjectDomain other;
    PDFObjectDomain d;
    d.SetDocument(&doc);
    auto* head = AddRun(other, u"head", 0, 0, 10, 0);
    auto* x = AddRun(d, u"x", 0, 0, 10, 1);
    auto* tail = AddRun(d, u"tail", 0, 0, 10, 2);
    auto* y = AddRun(d, u"y", 0, 0, 10, 3);
    // The chain starts in another domain, so tail has a head but no head inside d.
    head->LinkNext(tail);
    // Only x and y are reached from a head; tail stays, at the end.
    EXPECT_EQ(d.OrderByLineChains(), 2);
    ASSERT_EQ(d.GetCount(), 3);
    EXPECT_EQ(d.GetAt(0), x);
    EXPECT_EQ(d.GetAt(1), y);
    EXPECT_EQ(d.GetAt(2), tail);

    // Both ends of the link that crosses domains are cleared, and the cut is counted in the
    // statistics of the document set on d.
    d.CutCrossDomainLinks();
    EXPECT_EQ(tail->GetPrev(), nullptr);
    EXPECT_EQ(head->GetNext(), nullptr);
    EXPECT_GE(doc.statistics.Get(model::events::kChainCutBetweenDomains), 1);
}

TEST(ObjectDomainTest, ChainOrderFollowsMembersWhereverTheyStand) {
    PDFDocumentState doc;
    PDFObjectDomain other;
    PDFObjectDomain d;
    d.SetDocument(&doc);
    auto* p = AddRun(d, u"p", 0, 0, 10, 0);
    auto* q = AddRun(d, u"q", 0, 0, 10, 1);
    auto* r = AddRun(d, u"r", 0, 0, 10, 2);
    auto* s = AddRun(d, u"s", 0, 0, 10, 3);
    auto* t = AddRun(d, u"t", 0, 0, 10, 4);
    auto* u = AddRun(d, u"u", 0, 0, 10, 5);
    auto* v = AddRun(d, u"v", 0, 0, 10, 6);
    auto* w = AddRun(d, u"w", 0, 0, 10, 7);
    auto* elsewhere = AddRun(other, u"elsewhere", 0, 0, 10, 8);
    p->LinkNext(s);  // ahead past two children, then back
    s->LinkNext(q);
    // elsewhere belongs to another domain, so ordering stops at r.
    r->LinkNext(elsewhere);  // leaves the domain: the chain stops there
    t->LinkNext(u);  // a loop without a head: kept at the end
    u->LinkNext(t);
    v->LinkNext(w);  // the next member stands right after
    // Six are placed by following chains: p, s, q, r, then v, w. The loop t, u has no head and
    // keeps its own order behind them.
    EXPECT_EQ(d.OrderByLineChains(), 6);
    const std::vector<PDFObject*> expected{p, s, q, r, v, w, t, u};
    ASSERT_EQ(d.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < d.GetCount(); ++i) {
        EXPECT_EQ(d.GetAt(i), expected[static_cast<std::size_t>(i)]) << i;
    }
}

// Runs and objects around the rectangle (1000, 1000, 2000, 2000).
TEST(ObjectDomainTest, MoveObjectsInRectByOverlapShare) {
    // The target rectangle spans 1000 to 2000 on both axes.
    PDFDocumentState doc;
    PDFObjectDomain page;
    page.SetDocument(&doc);
    page.SetPageSize(12240, 15840);
    page.SetRootFlags(true, true, false);
    // A run 200 wide, 250 tall: exactly half inside, taken.
    auto* half = AddRun(page, u"half", 900, 1200, 200, 0);
    // Less than half inside: stays.
    auto* less = AddRun(page, u"less", 899 - 100, 1400, 200, 1);
    // An image one twip outside: overlaps, not taken.
    auto* image = AddBox<PDFImage>(page, {1500, 1500, 2001, 1900}, 2);
    // Wholly inside: taken, and counted among the shapes and the wholly-inside objects.
    auto* shape = AddBox<PDFShape>(page, {1100, 1100, 1900, 1900}, 3);
    auto* excluded = AddBox<PDFShape>(page, {1100, 1100, 1200, 1200}, 4);
    // Its sequence -5 is below the limit of -1, so it stays and is not counted as overlapping.
    auto* before_limit = AddBox<PDFShape>(page, {1100, 1100, 1200, 1200}, -5);
    // A text box domain wholly inside is taken whole. Its inner run's "t" is not added to
    // characters, which count only the 4 units of "half".
    auto* table_like = AddBox<PDFObjectDomain>(page, {1200, 1200, 1300, 1300}, 5);
    AddRun(*table_like, u"t", 1200, 1250, 50, 0);
    table_like->SetTextBox(true);
    (void)less;

    // An excluded object stays and is left out of the overlap count as well: 4 overlapping means
    // half, shape, text box and image.
    PDFObject* exclusions[] = {excluded};
    const tRect r{1000, 1000, 2000, 2000};
    {
        MoveRequest q;
        q.count_only = true;
        q.exclusions = exclusions;
        q.sequence_limit = -1;
        EXPECT_TRUE(page.MoveObjectsInRect(nullptr, r, &q));
        EXPECT_EQ(q.taken, 3);  // half, shape, text box
        EXPECT_EQ(q.characters, 4);
        EXPECT_EQ(q.shapes, 1);
        EXPECT_EQ(q.images, 0);
        EXPECT_EQ(q.text_boxes, 1);
        EXPECT_EQ(q.overlapping, 4);  // and the image
        EXPECT_EQ(q.wholly_inside, 2);
        EXPECT_EQ(page.GetCount(), 7);  // nothing moved
    }
    {
        MoveRequest q;
        // Without count_only a target is required, and a null one makes the call fail.
        EXPECT_FALSE(page.MoveObjectsInRect(nullptr, r, &q));  // a target is needed
    }
    {
        MoveRequest q;
        q.whole_object = true;
        q.count_only = true;
        q.exclusions = exclusions;
        q.sequence_limit = -1;
        page.MoveObjectsInRect(nullptr, r, &q);
        // whole_object needs the full box inside; the half run covers only 100 of its 200 width,
        // so shape and text box remain.
        EXPECT_EQ(q.taken, 2);  // the half run now needs all of itself
    }
    auto target = std::make_unique<PDFObjectDomain>();
    MoveRequest q;
    q.exclusions = exclusions;
    q.sequence_limit = -1;
    // The real move takes the same three as the count, and the target gets them in the page's
    // child order.
    ASSERT_TRUE(page.MoveObjectsInRect(target.get(), r, &q));
    EXPECT_EQ(q.taken, 3);
    EXPECT_EQ(target->GetCount(), 3);
    EXPECT_EQ(target->GetAt(0), half);
    EXPECT_EQ(target->GetAt(1), shape);
    EXPECT_EQ(half->GetParent(), target.get());
    EXPECT_FALSE(target->IsPageRoot());
    // The target is made a non-root, shape-chaining domain whose bounds are the rectangle itself,
    // not its content.
    EXPECT_TRUE(target->IsShapeChaining());
    EXPECT_EQ(target->bounds, r);
    EXPECT_TRUE(target->made_by_layout);
    EXPECT_EQ(page.GetAt(0), nullptr);  // the slot waits for the caller's Compact
    EXPECT_EQ(page.GetAt(2), image);
    EXPECT_EQ(page.GetAt(5), before_limit);
    // Seven children minus the three taken slots leaves 4: less, image, excluded and before_limit.
    page.Compact();
    EXPECT_EQ(page.GetCount(), 4);

    // Text only: shapes stay; vertical runs are skipped.
    PDFObjectDomain page2;
    AddRun(page2, u"h", 1100, 1500, 100, 0);
    AddRun(page2, u"v", 1100, 1500, 100, 1, 1);
    AddBox<PDFShape>(page2, {1100, 1100, 1900, 1900}, 2);
    // text_only takes the horizontal run; the vertical run and the shape stay, so one is taken.
    MoveRequest t;
    t.text_only = true;
    t.sequence_limit = -1;
    PDFObjectDomain tmp;
    page2.MoveObjectsInRect(&tmp, r, &t);
    EXPECT_EQ(t.taken, 1);
    EXPECT_EQ(tmp.GetCount(), 1);
}

// The regions take their text in one pass: each area must get what a text-only
// MoveObjectsInRect of its own gives it, in turn, with the same events counted.
TEST(ObjectDomainTest, TextIntoAreasAsOneMoveAnArea) {
    // Two pages are built from the same random points. Kind 0 is a shape, 1 a vertical run, 2 a
    // run positioned as a graphic, 3 a run with sequence INT_MIN, and the rest plain runs.
    std::mt19937 random(68);
    for (int round = 0; round < 30; ++round) {
        struct Page {
            PDFDocumentState doc;
            PDFObjectDomain domain;
            std::vector<PDFObject*> objects;
        };
        Page one_by_one;
        Page together;
        std::uniform_int_distribution<int> place(0, 9000);
        std::uniform_int_distribution<int> kind(0, 9);
        std::vector<std::pair<int, int>> points;
        std::vector<int> kinds;
        for (int k = 0; k < 120; ++k) {
            points.emplace_back(place(random), place(random));
            kinds.push_back(kind(random));
        }
        std::vector<tRect> areas;
        for (int k = 0; k < 12; ++k) {
            const int x = place(random);
            const int y = place(random);
            areas.push_back({x, y, x + 400 + place(random) / 3, y + 400 + place(random) / 3});
        }
        for (Page* p : {&one_by_one, &together}) {
            p->domain.SetDocument(&p->doc);
            p->domain.SetStatistics(&p->doc.statistics);
            p->domain.SetPageSize(12240, 15840);
            p->domain.SetRootFlags(true, true, false);
            for (std::size_t k = 0; k < points.size(); ++k) {
                const auto [x, y] = points[k];
                const int seq = static_cast<int>(k);
                PDFObject* o = nullptr;
                if (kinds[k] == 0) {
                    o = AddBox<PDFShape>(p->domain, {x, y, x + 300, y + 300}, seq);
                } else if (kinds[k] == 1) {
                    o = AddRun(p->domain, u"v", x, y, 200, seq, 1);  // vertical
                } else {
                    auto* run = AddRun(p->domain, u"word", x, y, 300, seq);
                    run->style.positioned_as_graphic = kinds[k] == 2 ? 1 : 0;
                    if (kinds[k] == 3) {
                        run->sequence_index = INT_MIN;  // never moved
                    }
                    o = run;
                }
                p->objects.push_back(o);
            }
        }
        // Areas are applied in turn, so an earlier area takes an object before a later one that
        // overlaps it. MoveTextIntoAreas must keep that precedence.
        std::vector<std::unique_ptr<PDFObjectDomain>> by_one;
        for (const tRect& area : areas) {
            by_one.push_back(std::make_unique<PDFObjectDomain>());
            MoveRequest q;
            q.text_only = true;
            one_by_one.domain.MoveObjectsInRect(by_one.back().get(), area, &q);
        }
        std::vector<std::unique_ptr<PDFObjectDomain>> at_once;
        std::vector<PDFObjectDomain*> targets;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            at_once.push_back(std::make_unique<PDFObjectDomain>());
            targets.push_back(at_once.back().get());
        }
        // Each target pairs with the area at the same index.
        together.domain.MoveTextIntoAreas(targets, areas);

        // Where each object went: the area's number, or -1 for staying on the page.
        const auto places = [](const Page& p, const auto& regions) {
            std::vector<int> where;
            for (const PDFObject* o : p.objects) {
                int at = -1;
                for (std::size_t k = 0; k < regions.size(); ++k) {
                    if (o->GetParent() == regions[k].get()) {
                        at = static_cast<int>(k);
                    }
                }
                where.push_back(at);
            }
            return where;
        };
        // Compares each object's area index by area index, so an object that went to a different
        // area or stayed on one page only fails here.
        EXPECT_EQ(places(together, at_once), places(one_by_one, by_one)) << "round " << round;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            ASSERT_EQ(at_once[k]->GetCount(), by_one[k]->GetCount());
            for (int i = 0; i < by_one[k]->GetCount(); ++i) {
                // Same objects (by their number), in the same order.
                EXPECT_EQ(at_once[k]->GetAt(i)->sequence_index,
                          by_one[k]->GetAt(i)->sequence_index);
            }
            EXPECT_EQ(at_once[k]->bounds, by_one[k]->bounds);
        }
        // The statistics must match as well, so the single pass counts every skipped vertical,
        // graphic-positioned or pre-limit run just as the separate moves do.
        for (const char* event : {"move: drawn before limit", "move: vertical run",
                                  "move: run positioned as graphic"}) {
            EXPECT_EQ(together.doc.statistics.Get(event), one_by_one.doc.statistics.Get(event))
                << event;
        }
        // Guards that the vertical-run path was actually reached in every round.
        EXPECT_GT(one_by_one.doc.statistics.Get("move: vertical run"), 0);
    }
}

// The shortcut of the text-box search: where it says a whole-object request takes nothing,
// the request must take nothing and count what it counts; and it must say so for most
// rectangles that hold nothing whole, or it saves nothing.
TEST(ObjectDomainTest, NoWholeObjectAsTheMoveFindsIt) {
    // Each page gets 60 objects: shapes have sequence k; runs with k % 7 == 1 get -3; every fifth
    // run is measured by a second glyph box; and every eleventh run is removed but left in its
    // slot.
    std::mt19937 random(1215);
    std::uniform_int_distribution<int> place(0, 9000);
    std::uniform_int_distribution<int> size(0, 900);
    int told = 0;
    for (int round = 0; round < 20; ++round) {
        PDFDocumentState doc;
        PDFObjectDomain page;
        page.SetDocument(&doc);
        page.SetStatistics(&doc.statistics);
        for (int k = 0; k < 60; ++k) {
            const int x = place(random);
            const int y = place(random);
            if (k % 3 == 0) {
                AddBox<PDFShape>(page, {x, y, x + size(random), y + size(random)}, k);
            } else {
                PDFTextRun* r = AddRun(page, u"w", x, y, size(random), k % 7 == 1 ? -3 : k);
                if (k % 5 == 0) {
                    r->has_second_box = true;  // measured by its glyph box
                    r->second_box = tQuad::FromRect({x + 10, y - 100, x + 40, y});
                }
                if (k % 11 == 0) {
                    r->Remove();  // left for the next compaction: never taken
                }
            }
        }
        // Measured once per page and reused for all 200 rectangles, so the shortcut must not need
        // boxes remeasured per request.
        const ChildBoxes boxes = page.MeasureChildBoxes();
        for (int k = 0; k < 200; ++k) {
            const int x = place(random);
            const int y = place(random);
            // A negative width gives a turned rectangle, with left greater than right, about every
            // seventeenth time.
            const int w = k % 17 == 0 ? -size(random) : 3 * size(random);  // some turned
            const tRect rect{x, y, x + w, y + 3 * size(random)};
            MoveRequest q;
            q.whole_object = true;
            // With the limit 0, the runs numbered -3 are drawn before it and counted; with INT_MIN
            // nothing is below the limit.
            q.sequence_limit = k % 2 == 0 ? INT_MIN : 0;
            // Every second child excluded: a shape stays, a text run may still go.
            std::vector<PDFObject*> excluded;
            for (int i = 0; i < page.GetCount(); i += 2) {
                excluded.push_back(page.GetAt(i));
            }
            if (k % 4 == 1) {
                q.exclusions = excluded;
            }
            // Read before the shortcut, since the shortcut itself counts pre-limit objects.
            const int counted = doc.statistics.Get("move: drawn before limit");
            if (!page.TakesNoWholeObject(boxes, rect, q)) {
                continue;
            }
            ++told;
            // What the shortcut counted; the count-only move that follows must add exactly the
            // same amount.
            const int shortcut = doc.statistics.Get("move: drawn before limit") - counted;
            q.count_only = true;
            page.MoveObjectsInRect(nullptr, rect, &q);
            EXPECT_EQ(q.taken, 0) << "round " << round << " rectangle " << k;
            EXPECT_EQ(doc.statistics.Get("move: drawn before limit") - counted - shortcut,
                      shortcut)
                << "round " << round << " rectangle " << k;
        }
    }
    // About 4000 rectangles are tried; more than 1000 shortcut answers show that it fires often
    // enough to save work.
    EXPECT_GT(told, 1000);

    PDFObjectDomain with_slot;
    AddRun(with_slot, u"a", 100, 100, 10, 0);
    with_slot.TakeAt(0);  // an empty slot: a restore would compact the domain
    MoveRequest whole;
    whole.whole_object = true;
    // The only slot is empty, so nothing could be taken, yet the shortcut declines and leaves the
    // decision to the full move.
    EXPECT_FALSE(with_slot.TakesNoWholeObject(with_slot.MeasureChildBoxes(), {0, 0, 50, 50}, whole));
}

TEST(ObjectDomainTest, CopyClonesEachChainOnce) {
    PDFDocumentState doc;
    PDF_IMAGE_DATA record;
    PDFObjectDomain page;
    page.SetDocument(&doc);
    page.SetRootFlags(true, false, true);
    page.SetPageSize(11520, 15840);
    auto* a = AddRun(page, u"a", 0, 0, 10, 0);
    auto* b = AddRun(page, u"b", 10, 0, 10, 1);
    auto* c = AddRun(page, u"c", 20, 0, 10, 2);
    a->LinkNext(b);
    b->LinkNext(c);
    AddRun(page, u"gone", 0, 0, 10, 3)->Remove();
    auto* image = AddBox<PDFImage>(page, {0, 0, 10, 10}, 4);
    image->SetImageRecord(&record);
    ImageRecordAddRef(&record);
    auto* sub = AddBox<PDFObjectDomain>(page, {0, 0, 10, 10}, 5);
    AddRun(*sub, u"s", 0, 0, 10, 0);
    page.AddLink(0, 0, 10, 10, "https://example.org/");

    // Clone copies the four live children and the subdomain, but not the removed run, so the copy
    // has 5.
    auto clone = page.Clone();
    ASSERT_NE(clone, nullptr);
    auto& copy = static_cast<PDFObjectDomain&>(*clone);
    // The copy's chain links point to copied runs, not to a, b and c of the page.
    ASSERT_EQ(copy.GetCount(), 5);
    auto* ca = static_cast<PDFTextRun*>(copy.GetAt(0));
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->text, u"a");
    ASSERT_NE(ca->GetNext(), nullptr);
    EXPECT_EQ(ca->GetNext(), copy.GetAt(1));
    EXPECT_EQ(copy.GetAt(1)->GetNext(), copy.GetAt(2));
    EXPECT_EQ(static_cast<PDFTextRun*>(copy.GetAt(2))->text, u"c");
    // The clone's image shares the record: two references, the one taken above and the copy's.
    EXPECT_EQ(record.references, 2);
    EXPECT_TRUE(copy.IsPageRoot());
    EXPECT_TRUE(copy.IsTextOnlyKind());
    EXPECT_EQ(copy.GetDocument(), &doc);
    EXPECT_EQ(copy.GetPageWidth(), 11520);
    auto* csub = static_cast<PDFObjectDomain*>(copy.GetAt(4));
    EXPECT_EQ(csub->GetRootDomain(), &copy);  // a copied page root is its own copy's root
    // Links stay with the page and are not copied.
    EXPECT_EQ(copy.GetLinkCount(), 0);
    EXPECT_EQ(page.GetLinkCount(), 1);

    // An image without a record cannot be cloned, so neither can the page.
    AddBox<PDFImage>(page, {0, 0, 10, 10}, 6);
    PDFObjectDomain failed;
    // One image without a record makes the whole copy fail, leaving the target with no children
    // rather than a partial copy.
    failed.CopyFrom(page);
    EXPECT_EQ(failed.GetCount(), 0);
}

TEST(ObjectDomainTest, LinksKeepTheirTargets) {
    PDFObjectDomain d;
    for (int i = 0; i < 40; ++i) {
        d.AddLink(i, i, i + 10, i + 10, "bkm://bkmpage" + std::to_string(i));
    }
    tLink first;
    ASSERT_TRUE(d.GetLink(0, &first));
    tLink last;
    ASSERT_TRUE(d.GetLink(39, &last));
    EXPECT_EQ(*first.target, "bkm://bkmpage0");
    EXPECT_EQ(*last.target, "bkm://bkmpage39");
    // Index 40 is one past the 40 links, so GetLink fails.
    EXPECT_FALSE(d.GetLink(40, &last));
}

TEST(ObjectDomainTest, FitBoundsToText) {
    PDFObjectDomain d;
    d.SetPageSize(12240, 15840);
    AddRun(d, u"a", 1000, 2000, 300, 0);
    AddRun(d, u"b", 1500, 3000, 300, 1);
    auto* sub = AddBox<PDFObjectDomain>(d, {0, 0, 1, 1}, 2);
    AddRun(*sub, u"c", 900, 2500, 100, 0);
    AddBox<PDFShape>(d, {0, 0, 12000, 15000}, 3);  // not text
    d.FitBoundsToContent(false);
    // Left 900 comes from the subdomain's run c; top 1800 is a's y of 2000 minus 200; bottom 3050
    // is b's y of 3000 plus 50; and the right edge is 1805, five past b's right edge of 1800. The
    // page-sized shape does not widen the bounds.
    EXPECT_EQ(d.bounds, (tRect{900, 1800, 1800 + 5, 3050}));

    PDFObjectDomain box;
    box.SetTextBox(true);
    box.quad = tQuad::FromRect({1, 2, 3, 4});
    box.UpdateBoundsFromQuad();
    AddRun(box, u"a", 1000, 2000, 300, 0);
    box.FitBoundsToContent(false);
    // A text box keeps its own quad bounds however its text lies.
    EXPECT_EQ(box.bounds, (tRect{1, 2, 3, 4}));
}

TEST(ObjectDomainTest, TransformChildrenNumbersTheDrawingOrder) {
    PDFObjectDomain page;
    page.SetPageSize(12240, 15840);
    auto run = std::make_unique<PDFTextRun>();
    run->text = u"x";
    // 72 fixed units become x 1440 below, that is 20 per unit.
    run->x = run->y = 72 * pdf::kFixedOne;
    PDFTextRun* raw = run.get();
    auto off = std::make_unique<PDFTextRun>();
    off->text = u"y";
    off->SetSourceCorners({{{-10000 * pdf::kFixedOne, 0},
                            {-9000 * pdf::kFixedOne, 0},
                            {-9000 * pdf::kFixedOne, 10},
                            {-10000 * pdf::kFixedOne, 10}}});
    auto first = std::make_unique<PDFTextRun>();
    first->text = u"z";
    page.Add(std::move(first));
    page.Add(std::move(off));
    page.Add(std::move(run));
    // Corners are set after Add, so TransformChildren reads them when it runs, not when the run is
    // added.
    raw->SetSourceCorners({{{72 * pdf::kFixedOne, 72 * pdf::kFixedOne},
                            {80 * pdf::kFixedOne, 72 * pdf::kFixedOne},
                            {80 * pdf::kFixedOne, 80 * pdf::kFixedOne},
                            {72 * pdf::kFixedOne, 80 * pdf::kFixedOne}}});
    // The run at -10000 to -9000 lies off the page and is dropped; z, which has no corners set,
    // stays at index 0.
    page.TransformChildren(pdf::kFixedIdentity);
    ASSERT_EQ(page.GetCount(), 2);  // the run off the page went
    EXPECT_EQ(page.GetAt(1), raw);
    // Sequence numbers follow drawing order from 0 in child order, including the dropped run: z is
    // 0, off is 1 and raw is 2.
    EXPECT_EQ(raw->sequence_index, 2);
    EXPECT_EQ(raw->x, 1440);
}

}  // namespace
}  // namespace orvel::model
