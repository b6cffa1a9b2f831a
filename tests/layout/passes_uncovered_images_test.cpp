// Images that nothing drawn later overlaps get the uncovered mark, on pages built in twips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/uncovered_images.h"
#include "model/statistics_keys.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

TEST(UncoveredImagesTest, AnImageIsUncoveredWhenNothingLaterOverlapsIt) {
    // The picture spans twips 1000 to 3000 on both axes and is drawn at sequence 2, so an added
    // object covers it only if it overlaps and is drawn later: "under" at sequence 0 leaves it
    // uncovered, while "over" at sequence 5 covers it.
    const tRect picture{1000, 1000, 3000, 3000};
    struct Case {
        const char* name;
        void (*add)(PDFObjectDomain&);
        bool uncovered;
    };
    // The layout-made shape has sequence -1, yet the case expects it to cover the image.
    const std::vector<Case> cases = {
        {"alone", [](PDFObjectDomain&) {}, true},
        {"text beside it", [](PDFObjectDomain& d) { AddRun(d, u"beside", 4000, 2000, 1000, 5); },
         true},
        {"text under it, drawn before",
         [](PDFObjectDomain& d) { AddRun(d, u"under", 1500, 2000, 1000, 0); }, true},
        {"text over it, drawn after",
         [](PDFObjectDomain& d) { AddRun(d, u"over", 1500, 2000, 1000, 5); }, false},
        {"a later rectangle over a corner",
         [](PDFObjectDomain& d) { AddFilledRect(d, {2500, 2500, 3500, 3500}, 6); }, false},
        {"a later image elsewhere",
         [](PDFObjectDomain& d) { AddImage(d, {5000, 5000, 6000, 6000}, 7); }, true},
        {"text over it inside a sub-domain",
         [](PDFObjectDomain& d) {
             auto sub = std::make_unique<PDFObjectDomain>();
             // This run is nested in a sub-domain at sequence 8, and the case expects it to count
             // as covering.
             AddRun(*sub, u"boxed", 1500, 2000, 1000, 8);
             ASSERT_TRUE(d.Add(std::move(sub)));
         },
         false},
        {"a layout-made shape over it",
         [](PDFObjectDomain& d) { AddFilledRect(d, {1500, 1500, 2000, 2000}, -1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh page, so marks and statistics from earlier cases do not carry
        // over.
        Page page;
        PDFImage* image = AddImage(page.domain, picture, 2);
        c.add(page.domain);
        // Marking runs only after every case object has been added, so later-drawn objects are in
        // place.
        layout::MarkUncoveredImages(page.domain);
        EXPECT_EQ(image->uncovered, c.uncovered);
        // An uncovered image must record the event at least once; a covered one must record none.
        EXPECT_EQ(page.Stat(model::events::kImageNotCovered) >= 1, c.uncovered);
    }
}

}  // namespace
}  // namespace orvel::testing_passes
