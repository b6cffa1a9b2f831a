// The clip by nearby contours against the clip by the whole clip path: the same polygons,
// vertex for vertex, for subjects inside, outside, across and over clips of many contours.
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "engine/clip_polygons.h"
#include "platform/clip/polygon.h"

namespace orvel::clip {
// Contours as "[hole] (x y) (x y) ...", one a line, for failure messages.
void PrintTo(const Polygon& p, std::ostream* out) {
    for (const Contour& c : p.contours) {
        *out << "\n  " << (c.hole ? "hole " : "");
        for (const Vertex& v : c.vertices)
            *out << "(" << v.x << " " << v.y << ") ";
    }
}
}  // namespace orvel::clip

namespace orvel::engine {
namespace {

clip::Contour Ring(std::initializer_list<clip::Vertex> vertices) {
    clip::Contour c;
    c.vertices = vertices;
    return c;
}

clip::Contour Box(double x, double y, double w, double h) {
    return Ring({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// A grid of squares, some overlapping their neighbours, triangles between them and rings
// with holes: the contours of a page clip made of many sub-paths.
clip::Polygon ManyContours() {
    clip::Polygon p;
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 12; ++c) {
            const double x = 200.0 * c;
            const double y = 200.0 * r;
            p.contours.push_back(Box(x, y, (r + c) % 5 == 0 ? 260 : 140, 140));
            if ((r * 7 + c) % 4 == 0)
                p.contours.push_back(Ring({{x + 150, y + 10}, {x + 190, y + 100}, {x + 145, y + 180}}));
            if ((r + 2 * c) % 6 == 0)
                p.contours.push_back(Box(x + 40, y + 40, 60, 60));  // a hole by either rule
        }
    }
    return p;
}

double Area(const clip::Polygon& p) {
    return p.empty() ? 0.0 : clip::CoveredArea(p);
}

// Random subjects (boxes, triangles, self-crossing stars with a second ring) of every size
// against the clip, by both fill rules; `check` gets the clip's answer and the whole clip's.
template <class Check>
void ForRandomSubjects(const ClipPolygons::Entry& clip, Check check) {
    std::mt19937 random(58);
    std::uniform_real_distribution<double> where(-300, 2700);
    std::uniform_int_distribution<int> size_kind(0, 3);
    for (int i = 0; i < 300; ++i) {
        const double x = std::round(where(random));
        const double y = std::round(where(random));
        const double sizes[] = {20, 90, 450, 3000};
        const double s = sizes[size_kind(random)];
        clip::Polygon subject;
        if (i % 3 == 0)
            subject.contours.push_back(Box(x, y, s, s * 0.6));
        else if (i % 3 == 1)
            subject.contours.push_back(Ring({{x, y}, {x + s, y + s / 3}, {x + s / 2, y + s}}));
        else
            subject.contours = {Ring({{x, y}, {x + s, y + s / 2}, {x, y + s}, {x + s / 2, y - s / 4},
                                      {x + s / 2, y + 1.25 * s}}),
                                Box(x + s / 4, y + s / 4, s / 3, s / 3)};
        for (const clip::FillRule rule : {clip::FillRule::kNonZero, clip::FillRule::kEvenOdd}) {
            SCOPED_TRACE(testing::Message() << "subject " << i << " rule " << int(rule));
            clip::Polygon scratch;
            const clip::Polygon* with = clip.ClipFor(PolygonBounds::Of(subject), &scratch);
            const clip::Polygon expected = clip::ClipPolygons(
                clip::ClipOperation::kIntersection, subject, clip.polygon, rule);
            const clip::Polygon got =
                with == nullptr ? clip::Polygon{}
                                : clip::ClipPolygons(clip::ClipOperation::kIntersection,
                                                     subject, *with, rule);
            check(with, got, expected);
        }
    }
}

TEST(ClipPolygonsNear, ALargeClipCutsEachSubjectByTheContoursNearItToTheSameArea) {
    const ClipPolygons::Entry clip = ClipPolygons::Entry::Of(ManyContours());
    ASSERT_GT(clip.polygon.contours.size(), ClipPolygons::kWholeClipContours);
    int away = 0;
    int partial = 0;
    ForRandomSubjects(clip, [&](const clip::Polygon* with, const clip::Polygon& got,
                                const clip::Polygon& expected) {
        if (with == nullptr) {
            ++away;
            EXPECT_EQ(got, expected);  // nothing, exactly
            return;
        }
        partial += with != &clip.polygon ? 1 : 0;
        // The same area covered: nothing in one and not the other.
        const clip::Polygon difference =
            got.empty() || expected.empty()
                ? (got.empty() ? expected : got)
                : clip::ClipPolygons(clip::ClipOperation::kExclusiveOr, got, expected);
        EXPECT_LT(Area(difference), 1e-6) << testing::PrintToString(got)
                                          << testing::PrintToString(expected);
        EXPECT_NEAR(Area(got), Area(expected), 1e-6);
    });
    EXPECT_GT(away, 20) << "some subjects lie clear of every contour";
    EXPECT_GT(partial, 200) << "most subjects meet only some of the contours";
}

TEST(ClipPolygonsNear, ASmallClipIsUsedWholeAndGivesTheWholeClipsPolygonsExactly) {
    clip::Polygon few = ManyContours();
    few.contours.resize(ClipPolygons::kWholeClipContours);
    const ClipPolygons::Entry clip = ClipPolygons::Entry::Of(few);
    ForRandomSubjects(clip, [&](const clip::Polygon* with, const clip::Polygon& got,
                                const clip::Polygon& expected) {
        EXPECT_TRUE(with == nullptr || with == &clip.polygon);
        EXPECT_EQ(got, expected);
    });
}

TEST(ClipPolygonsNear, ASubjectMeetsTheClipWhenItTouchesOrComesWithinOneUnit) {
    const ClipPolygons::Entry clip =
        ClipPolygons::Entry::Of(clip::Polygon{{Box(0, 0, 10, 10), Box(100, 0, 10, 10)}});
    struct Case {
        const char* name;
        PolygonBounds subject;
        bool meets;
    } cases[] = {
        {"inside the first", {2, 2, 5, 5}, true},
        {"touching the first", {10, 0, 20, 5}, true},
        {"within one unit", {11, 0, 20, 5}, true},
        {"clear of both", {12, 0, 98, 5}, false},
        {"over both", {-5, -5, 200, 200}, true},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clip::Polygon scratch;
        EXPECT_EQ(clip.ClipFor(c.subject, &scratch) != nullptr, c.meets);
    }
}

}  // namespace
}  // namespace orvel::engine
