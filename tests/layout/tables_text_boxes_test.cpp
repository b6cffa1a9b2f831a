// Text boxes and picture frames: frames of four ruling lines around text or
// around a picture, with fills and shadows.
#include <gtest/gtest.h>

#include <vector>

#include "layout/table_detection.h"
#include "layout/table_detection_support.h"
#include "layout/text_boxes.h"
#include "model/statistics_keys.h"
#include "tables_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::DetectMWordTextBoxes;

// A rectangle stroked with the given width: its centre lines run along the
// rectangle, so the outer rectangle is the given one grown by half the width.
PDFShape* Frame(PDFObjectDomain& d, const tRect& centre, int seq, int colour = 0, int width = 20) {
    return AddShape(d, {TwipsRect(centre)}, kPaintStroke, seq, -1, colour, width);
}

PDFObjectDomain* FindTextBox(const PDFObjectDomain& d) {
    for (int i = 0; i < d.GetCount(); ++i) {
        PDFObject* o = d.GetAt(i);
        if (o != nullptr && !o->removed && o->GetType() == kObjectDomain &&
            static_cast<PDFObjectDomain*>(o)->IsTextBox()) {
            return static_cast<PDFObjectDomain*>(o);
        }
    }
    return nullptr;
}

const tRect kCentre{1000, 1000, 4000, 2000};  // outer {990, 990, 4010, 2010} at width 20

// Words a, b, c, ... side by side on one line, each a child of the domain.
std::vector<PDFTextRun*> AddWords(PDFObjectDomain& d, int count) {
    std::vector<PDFTextRun*> words;
    for (int k = 0; k < count; ++k) {
        words.push_back(AddWord(d, std::u16string(1, static_cast<char16_t>(u'a' + k)),
                                1000 + 500 * k, 1000, k));
    }
    return words;
}

// What a text box candidate does first: every child taken out of the domain, in order.
std::vector<std::unique_ptr<PDFObject>> TakeAll(PDFObjectDomain& d) {
    std::vector<std::unique_ptr<PDFObject>> taken;
    for (int i = 0; i < d.GetCount(); ++i) {
        taken.push_back(d.TakeAt(i));
    }
    d.Compact();
    return taken;
}

// A text box candidate that fails puts the domain's children back as they were: the recorded
// ones in their old order, ahead of the children that came since, with the chain links the
// candidate cut mended where both ends came back and are free.
TEST(TextBoxTest, SnapshotRestoresOrderAndLinks) {
    struct Case {
        const char* name;
        // The children after the candidate, by word; -1 a new word, -2 an emptied slot.
        std::vector<int> now;
        std::vector<int> taken;  // words taken into a box that stays elsewhere
        bool cut_links;          // the candidate unlinked every chain
        std::string order;       // the children afterwards
        std::string links;       // each child's next word
    } cases[] = {
        {"untouched", {0, 1, 2, 3, 4}, {}, false, "a b c d e", "b - d - -"},
        {"in order, cut", {0, 1, 2, 3, 4}, {}, true, "a b c d e", "b - d - -"},
        {"in order, slots emptied", {-2, 0, 2, -2, 3, 4}, {1}, true, "a c d e", "- d - -"},
        {"reversed and cut", {4, 3, 2, 1, 0}, {}, true, "a b c d e", "b - d - -"},
        {"new words after the old ones", {-1, 2, 0, -1, 1, 3, 4}, {}, true,
         "a b c d e x y", "b - d - -"},
        {"one end taken away", {0, 2, 3, 4}, {1}, true, "a c d e", "- d - -"},
    };
    for (const Case& c : cases) {
        PDFObjectDomain d;
        const std::vector<PDFTextRun*> words = AddWords(d, 5);
        words[0]->LinkNext(words[1]);
        words[2]->LinkNext(words[3]);
        const layout::detection::ChildSnapshot snapshot(d);
        if (c.cut_links) {
            for (PDFTextRun* w : words) {
                w->Unlink();
            }
        }
        std::vector<std::unique_ptr<PDFObject>> held = TakeAll(d);
        PDFObjectDomain elsewhere;
        char next_new = 'x';
        for (int k : c.now) {
            if (k == -2) {
                d.Add(nullptr);
                continue;
            }
            if (k >= 0) {
                d.Add(std::move(held[static_cast<std::size_t>(k)]));
                continue;
            }
            auto run = std::make_unique<PDFTextRun>();
            run->text = std::u16string(1, static_cast<char16_t>(next_new++));
            d.Add(std::move(run));
        }
        for (int k : c.taken) {
            elsewhere.Add(std::move(held[static_cast<std::size_t>(k)]));
        }
        snapshot.Restore(d);
        std::string order;
        std::string links;
        for (int i = 0; i < d.GetCount(); ++i) {
            const auto* r = static_cast<const PDFTextRun*>(d.GetAt(i));
            order += (order.empty() ? "" : " ") + std::string(1, static_cast<char>(r->text[0]));
            if (i < 5) {
                const auto* n = static_cast<const PDFTextRun*>(r->GetNext());
                links += (links.empty() ? "" : " ") +
                         (n == nullptr ? std::string("-")
                                       : std::string(1, static_cast<char>(n->text[0])));
            }
        }
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(links, c.links) << c.name;
    }
}

// A cut link whose far end is not the next recorded child is mended too, when that end came
// back; a link to a run outside the domain is not.
TEST(TextBoxTest, SnapshotMendsLinksToChildrenFurtherOn) {
    for (const bool reorder : {false, true}) {
        for (const bool far_end_taken : {false, true}) {
            PDFObjectDomain d;
            PDFObjectDomain outside;
            const std::vector<PDFTextRun*> words = AddWords(d, 4);
            PDFTextRun* away = AddWord(outside, u"z", 9000, 1000, 9);
            words[0]->LinkNext(words[3]);
            words[1]->LinkNext(away);
            const layout::detection::ChildSnapshot snapshot(d);
            for (PDFTextRun* w : words) {
                w->Unlink();
            }
            std::vector<std::unique_ptr<PDFObject>> held = TakeAll(d);
            PDFObjectDomain elsewhere;
            for (const int k : reorder ? std::vector{3, 2, 1, 0} : std::vector{0, 1, 2, 3}) {
                if (far_end_taken && k == 3) {
                    elsewhere.Add(std::move(held[3]));
                } else {
                    d.Add(std::move(held[static_cast<std::size_t>(k)]));
                }
            }
            snapshot.Restore(d);
            EXPECT_EQ(d.GetCount(), far_end_taken ? 3 : 4);
            EXPECT_EQ(words[0]->GetNext(), far_end_taken ? nullptr : words[3])
                << reorder << far_end_taken;
            EXPECT_EQ(words[1]->GetNext(), nullptr) << reorder << far_end_taken;
            EXPECT_EQ(away->GetPrev(), nullptr);
        }
    }
}

TEST(TextBoxTest, FrameAroundAPictureBecomesItsBorderInTheFirstCall) {
    struct Case {
        const char* name;
        tRect image;
        bool framed;
    };
    const Case cases[] = {
        {"each edge within thickness + 3", {1013, 1013, 3987, 1987}, true},
        {"one edge 24 twips inside", {1014, 1013, 3987, 1987}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        PDFShape* frame = Frame(page.domain, kCentre, 1, 0x0000FF);
        PDFImage* image = AddImage(page.domain, c.image, 2);
        const std::vector<PDFObject*> before = Children(page.domain);
        EXPECT_EQ(DetectMWordTextBoxes(page.domain, true), c.framed ? 1 : 0);
        if (!c.framed) {
            EXPECT_EQ(Children(page.domain), before);
            EXPECT_FALSE(frame->IsEmptyPath());
            EXPECT_EQ(image->quad, tQuad::FromRect(c.image));
            continue;
        }
        ASSERT_EQ(Children(page.domain), std::vector<PDFObject*>{image});
        EXPECT_EQ(image->stroke_colour, 0x0000FF);
        EXPECT_EQ(image->line_width, 20 * 635);
        EXPECT_EQ(image->quad, tQuad::FromRect({1010, 1010, 3990, 1990}));
        EXPECT_EQ(page.Stat(model::events::kTextBoxPictureFrames), 1);
    }
}

TEST(TextBoxTest, FrameAroundTextBecomesATextBoxOnlyInTheLastCall) {
    Page page;
    Frame(page.domain, kCentre, 1, 0x00FF00);
    AddWord(page.domain, u"First line", 1200, 1300, 2);
    AddWord(page.domain, u"Second line", 1200, 1600, 3);
    AddWord(page.domain, u"Outside", 1200, 3000, 4);
    EXPECT_EQ(DetectMWordTextBoxes(page.domain, true), 0);
    EXPECT_EQ(FindTextBox(page.domain), nullptr);

    EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), 1);
    PDFObjectDomain* box = FindTextBox(page.domain);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(DomainText(*box), "First line|Second line");
    EXPECT_EQ(DomainText(page.domain), "Outside");
    EXPECT_TRUE(box->frame.has_border);
    EXPECT_EQ(box->frame.border_colour, 0x00FF00);
    EXPECT_EQ(box->frame.border_width, 20);
    EXPECT_FALSE(box->frame.has_fill);
    EXPECT_FALSE(box->frame.has_shadow);
    EXPECT_EQ(box->sequence_index, 1);
    EXPECT_EQ(box->bounds, (tRect{1000, 1000, 4000, 2000}));
    EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
}

TEST(TextBoxTest, FrameOfFullLengthSidesAsOfficeSuitesDrawIt) {
    // Four bars 20 twips thick, each running the whole outer side.
    Page page;
    AddWord(page.domain, u"Boxed", 1200, 1300, 1);
    Bar(page.domain, 990, 990, 3020, 20, 2);   // top
    Bar(page.domain, 3990, 990, 20, 1020, 3);  // right
    Bar(page.domain, 990, 1990, 3020, 20, 4);  // bottom
    Bar(page.domain, 990, 990, 20, 1020, 5);   // left
    EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), 1);
    PDFObjectDomain* box = FindTextBox(page.domain);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(DomainText(*box), "Boxed");
    EXPECT_EQ(box->frame.border_width, 20);
    EXPECT_EQ(box->bounds, (tRect{1000, 1000, 4000, 2000}));
    EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
}

TEST(TextBoxTest, LowFrameIsNoPictureFrameButStillATextBox) {
    Page page;
    Frame(page.domain, {1000, 1000, 4000, 1130}, 1);  // outer 150 twips high
    AddRun(page.domain, u"Low", 1200, 1100, 360, 2, 100, 60, 80, 20)->font = &TestFont();
    EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), 1);
    ASSERT_NE(FindTextBox(page.domain), nullptr);
    EXPECT_EQ(page.Stat(model::events::kTextBoxTooSmall), 1);
}

TEST(TextBoxTest, FramedAreasThatAreNoTextBoxesStayAsTheyWere) {
    struct Case {
        const char* name;
        bool fill;
        bool line_shape;
        bool table;
        bool text;
        bool made;
        const char* verdict;
    };
    const Case cases[] = {
        {"filled frame holding a line shape", true, true, false, true, false,
         "text box: filled box holds a shape"},
        {"same frame without fill", false, true, false, true, true, "text box: made"},
        {"frame holding a table", false, false, true, true, false, "text box: holds a table"},
        {"frame holding no text", false, true, false, false, false, "text box: no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        int seq = 1;
        if (c.fill) {
            AddFilledRect(page.domain, kCentre, seq++, 0xEEEEEE);
        }
        PDFShape* frame = Frame(page.domain, kCentre, seq++);
        if (c.line_shape) {
            AddStrokeLine(page.domain, 1200, 1800, 1600, 1900, seq++);  // slanted: no ruling line
        }
        if (c.table) {
            auto table = std::make_unique<PDFTable>();
            table->sequence_index = seq++;
            table->quad = tQuad::FromRect({1100, 1700, 3000, 1900});
            table->UpdateBoundsFromQuad();
            ASSERT_TRUE(page.domain.Add(std::move(table)));
        }
        if (c.text) {
            AddWord(page.domain, u"Framed", 1200, 1300, seq++);
        }
        const std::vector<PDFObject*> before = Children(page.domain);
        EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), c.made ? 1 : 0);
        EXPECT_EQ(page.Stat(c.verdict), 1);
        if (!c.made) {
            EXPECT_EQ(Children(page.domain), before);
            EXPECT_FALSE(frame->IsEmptyPath());
        } else {
            PDFObjectDomain* box = FindTextBox(page.domain);
            ASSERT_NE(box, nullptr);
            // The line shape is no text: it goes back to the page.
            EXPECT_EQ(CountType(*box, kObjectShape), 0);
            EXPECT_EQ(CountType(page.domain, kObjectShape), 1);
        }
    }
}

TEST(TextBoxTest, FillAndShadowBoxMakeTheBoxesBackground) {
    Page page;
    // Shadow box, fill, frame; a word drawn before the fill inside the
    // frame stays on the page.
    AddWord(page.domain, u"Beneath", 1200, 1900, 1);
    AddFilledRect(page.domain, {1060, 1060, 4080, 2080}, 2, 0x808080);  // shadow box
    AddFilledRect(page.domain, kCentre, 3, 0xFFFFCC);                   // fill
    Frame(page.domain, kCentre, 4, 0x000080);
    AddWord(page.domain, u"Inside", 1200, 1300, 5);
    EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), 1);
    PDFObjectDomain* box = FindTextBox(page.domain);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(DomainText(*box), "Inside");
    EXPECT_EQ(DomainText(page.domain), "Beneath");
    EXPECT_TRUE(box->frame.has_fill);
    EXPECT_EQ(box->frame.fill_colour, 0xFFFFCC);
    EXPECT_TRUE(box->frame.has_shadow);
    EXPECT_EQ(box->frame.shadow_colour, 0x808080);
    EXPECT_EQ(box->frame.shadow_offset_x, 1060 - 990);
    EXPECT_EQ(box->frame.shadow_offset_y, 1060 - 990);
    EXPECT_EQ(box->frame.border_colour, 0x000080);
    EXPECT_EQ(box->sequence_index, 3);
    // Fill, shadow and frame no longer draw.
    EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
}

TEST(TextBoxTest, TwoIdenticalFramesOffsetGiveOneBoxWithAShadow) {
    Page page;
    Frame(page.domain, {1040, 1040, 4040, 2040}, 1, 0x404040);  // drawn first: the shadow
    Frame(page.domain, kCentre, 2, 0x000000);
    AddWord(page.domain, u"Shadowed", 1200, 1300, 3);
    EXPECT_EQ(DetectMWordTextBoxes(page.domain, false), 1);
    PDFObjectDomain* box = FindTextBox(page.domain);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->frame.has_shadow);
    EXPECT_EQ(box->frame.shadow_colour, 0x404040);
    EXPECT_EQ(box->frame.shadow_offset_x, 40);
    EXPECT_EQ(box->frame.shadow_offset_y, 40);
    EXPECT_EQ(box->frame.border_colour, 0);
    EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
    EXPECT_EQ(DomainText(*box), "Shadowed");
}

TEST(TextBoxTest, GridHoldingATextBoxIsNoTable) {
    // A ruled grid whose area already holds a text box is no table; the
    // grid's lines, its text and the box stay on the page.
    Page page;
    int seq = 1;
    for (int y : {1000, 1500, 2000, 2500}) {
        AddStrokeLine(page.domain, 1000, y, 5500, y, seq++);
    }
    for (int x : {1000, 2500, 4000, 5500}) {
        AddStrokeLine(page.domain, x, 1000, x, 2500, seq++);
    }
    AddWord(page.domain, u"alphabet", 1200, 1350, seq++);
    auto box = std::make_unique<PDFObjectDomain>();
    box->SetTextBox(true);
    box->sequence_index = seq++;
    box->quad = tQuad::FromRect({2600, 1600, 3900, 1900});
    box->UpdateBoundsFromQuad();
    AddWord(*box, u"boxed", 2700, 1800, seq++);
    ASSERT_TRUE(page.domain.Add(std::move(box)));
    const std::vector<PDFObject*> before = Children(page.domain);
    EXPECT_FALSE(layout::DetectTablesAndTextBoxes(page.domain));
    EXPECT_EQ(FindTable(page.domain), nullptr);
    EXPECT_EQ(Children(page.domain), before);
    EXPECT_EQ(page.Stat(model::events::kTableBuildHoldsTextBox), 1);
}

}  // namespace
}  // namespace orvel::testing_passes
