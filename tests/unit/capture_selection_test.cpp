// The capture window's rules without a window: hover zones, move/resize steps and the state machine.
#include <gtest/gtest.h>

#include <vector>

#include "korvix/capture/selection.h"

namespace korvix::capture {
namespace {

// Runs the capture rules as plain calculations and as a sequence of mouse events. ClassifyHover
// turns a position into a zone code, MovedBy shifts the corners that code stands for, and
// PointerShapeOf picks the pointer. Selection joins them: a left press and moves draw a rectangle,
// moves over a finished one update the hover code, and the next left press uses that code to move
// or resize. The order of calls matters, because Press relies on the code left by the last Move
// and Release relies on the corners that Move has set.
constexpr std::int16_t kNoZoneYet = 42;  // a made-up previous code, to see where it is kept

// The previous code is an input because some positions match no zone and hand it back unchanged;
// in those rows expected equals previous.
struct HoverCase {
    const char* what;
    Corners c;
    std::int32_t x, y;
    std::int16_t previous;
    std::int16_t expected;
};

class Hover : public ::testing::TestWithParam<HoverCase> {};

TEST_P(Hover, Classifies) {
    const HoverCase& k = GetParam();
    EXPECT_EQ(ClassifyHover(k.c, k.x, k.y, k.previous), k.expected) << k.what << " at (" << k.x << ", " << k.y << ")";
}

// With the 5-pixel margin, positions with x from 95 to 205 and y from 95 to 165 pass the outside
// test.
constexpr Corners kBox{100, 100, 200, 160};

// The gaps come from strict comparisons on both sides: at y = 105 the distance to the top edge is
// 5, too far for the band (under 5) and too near for the interior (over 5), so the previous code
// stays. The reversed cases follow from the outside test alone: with X1 = 110 and X2 = 100 the
// allowed range runs from 110 - 5 to 100 + 5, which is just x = 105. With X1 = 111 it would run
// from 106 to 105 and holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Zones, Hover,
    ::testing::Values(
        // Every code once.
        HoverCase{"far outside", kBox, 10, 10, 50, kHoverOutside},
        HoverCase{"interior", kBox, 150, 130, kNoZoneYet, kHoverInterior},
        HoverCase{"top-right corner", kBox, 200, 100, kNoZoneYet, kHoverTopRight},
        HoverCase{"bottom-left corner", kBox, 100, 160, kNoZoneYet, kHoverBottomLeft},
        HoverCase{"top edge", kBox, 150, 100, kNoZoneYet, kHoverTop},
        HoverCase{"bottom edge", kBox, 150, 160, kNoZoneYet, kHoverBottom},
        HoverCase{"top-left corner", kBox, 100, 100, kNoZoneYet, kHoverTopLeft},
        HoverCase{"bottom-right corner", kBox, 200, 160, kNoZoneYet, kHoverBottomRight},
        HoverCase{"left edge", kBox, 100, 130, kNoZoneYet, kHoverLeft},
        HoverCase{"right edge", kBox, 200, 130, kNoZoneYet, kHoverRight},
        // The outer limit is 5 pixels, inclusive: one further is outside.
        HoverCase{"left limit", kBox, 95, 130, kNoZoneYet, kHoverLeft},
        HoverCase{"left limit + 1", kBox, 94, 130, 50, kHoverOutside},
        HoverCase{"right limit", kBox, 205, 130, kNoZoneYet, kHoverRight},
        HoverCase{"right limit + 1", kBox, 206, 130, 50, kHoverOutside},
        HoverCase{"below the bottom limit", kBox, 150, 166, 50, kHoverOutside},
        // Top and bottom bands are strict: y = Y1 - 5 passes the outside test yet is no edge.
        HoverCase{"top band, 5 above: no zone", kBox, 150, 95, kNoZoneYet, kNoZoneYet},
        HoverCase{"top band, 4 above", kBox, 150, 96, kNoZoneYet, kHoverTop},
        HoverCase{"top band, 4 inside", kBox, 150, 104, kNoZoneYet, kHoverTop},
        HoverCase{"exactly 5 inside the top edge keeps the code", kBox, 150, 105, kHoverBottomRight,
                  kHoverBottomRight},
        HoverCase{"6 inside the top edge is interior", kBox, 150, 106, kNoZoneYet, kHoverInterior},
        HoverCase{"exactly 5 inside the bottom edge keeps the code", kBox, 150, 155, kHoverLeft, kHoverLeft},
        HoverCase{"bottom band, 4 below", kBox, 150, 164, kNoZoneYet, kHoverBottom},
        HoverCase{"bottom band, 5 below: no zone", kBox, 150, 165, kNoZoneYet, kNoZoneYet},
        // Side bands are inclusive: 5 inside the left edge is still the edge.
        HoverCase{"5 inside the left edge", kBox, 105, 130, kNoZoneYet, kHoverLeft},
        HoverCase{"6 inside the left edge is interior", kBox, 106, 130, kNoZoneYet, kHoverInterior},
        HoverCase{"5 inside the right edge", kBox, 195, 130, kNoZoneYet, kHoverRight},
        // Corners overwrite edges, but their columns are strict: on the inclusive side column
        // only, next to the top band, the side edge wins over the top edge.
        HoverCase{"4 inside the top-left corner", kBox, 104, 104, kNoZoneYet, kHoverTopLeft},
        HoverCase{"5 right of the top-left corner", kBox, 105, 100, kNoZoneYet, kHoverLeft},
        HoverCase{"5 left of the top-left corner", kBox, 95, 100, kNoZoneYet, kHoverLeft},
        HoverCase{"4 outside the bottom-right corner", kBox, 204, 164, kNoZoneYet, kHoverBottomRight},
        HoverCase{"near the top-right corner", kBox, 197, 97, kNoZoneYet, kHoverTopRight},
        HoverCase{"near the bottom-left corner", kBox, 103, 157, kNoZoneYet, kHoverBottomLeft},
        // A selection so small that all bands overlap: the last matching step (top-right) wins.
        HoverCase{"tiny selection", Corners{100, 100, 106, 106}, 103, 103, kNoZoneYet, kHoverTopRight},
        // Reversed corners: beyond 10 pixels apart every position is outside; at exactly 10 one
        // column remains grabbable.
        HoverCase{"reversed x, centre", Corners{200, 100, 100, 160}, 150, 130, 50, kHoverOutside},
        HoverCase{"reversed x, old corner", Corners{200, 100, 100, 160}, 200, 100, 50, kHoverOutside},
        HoverCase{"reversed y, centre", Corners{100, 160, 200, 100}, 150, 130, 50, kHoverOutside},
        HoverCase{"reversed by 11", Corners{111, 100, 100, 160}, 105, 130, 50, kHoverOutside},
        HoverCase{"reversed by 10", Corners{110, 100, 100, 160}, 105, 130, 50, kHoverLeft}));

TEST(MoveStep, EachCodeMovesItsCorners) {
    const Corners c{10, 20, 110, 220};
    // The steps differ in size and sign, so using dx for a y coordinate, or the wrong sign,
    // changes the result.
    const std::int32_t dx = 7, dy = -3;
    struct Case {
        std::int16_t code;
        Corners expected;
    };
    const std::vector<Case> cases = {
        {kHoverOutside, {10, 20, 110, 220}},
        {kHoverInterior, {17, 17, 117, 217}},
        {kHoverTopRight, {10, 17, 117, 220}},
        {kHoverBottomLeft, {17, 20, 110, 217}},
        {kHoverTop, {10, 17, 110, 220}},
        {kHoverBottom, {10, 20, 110, 217}},
        {kHoverTopLeft, {17, 17, 110, 220}},
        {kHoverBottomRight, {10, 20, 117, 217}},
        {kHoverLeft, {17, 20, 110, 220}},
        {kHoverRight, {10, 20, 117, 220}},
    };
    for (const auto& k : cases) EXPECT_EQ(MovedBy(c, k.code, dx, dy), k.expected) << "code " << k.code;
}

// MovedBy has to let edges cross, since a resize keeps its reversed corners until OrderCorners is
// called.
TEST(MoveStep, NothingIsClampedOrOrdered) {
    // The left edge pulled 150 pixels right, past the right edge, and the whole box off the screen.
    EXPECT_EQ(MovedBy({10, 20, 110, 220}, kHoverLeft, 150, 0), (Corners{160, 20, 110, 220}));
    EXPECT_EQ(MovedBy({10, 20, 110, 220}, kHoverInterior, -50, -30), (Corners{-40, -10, 60, 190}));
}

TEST(PointerShape, IsTheTensDigit) {
    EXPECT_EQ(PointerShapeOf(kHoverOutside), PointerShape::Arrow);
    EXPECT_EQ(PointerShapeOf(kHoverInterior), PointerShape::Move);
    // Opposite corners share one shape, as a diagonal double arrow points both ways.
    EXPECT_EQ(PointerShapeOf(kHoverTopRight), PointerShape::SizeNeSw);
    EXPECT_EQ(PointerShapeOf(kHoverBottomLeft), PointerShape::SizeNeSw);
    EXPECT_EQ(PointerShapeOf(kHoverBottom), PointerShape::SizeNs);
    EXPECT_EQ(PointerShapeOf(kHoverTopLeft), PointerShape::SizeNwSe);
    EXPECT_EQ(PointerShapeOf(kHoverRight), PointerShape::SizeWe);
}

// A selection made the way a user makes it.
Selection Dragged(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // The far corner comes from Move, not from Release, so the moves are needed. For the result to
    // be Selected, x2 and y2 must not be 0 and must differ from x1 and y1.
    Selection s;
    s.Press(Button::Left, x1, y1);
    s.Move((x1 + x2) / 2, (y1 + y2) / 2);
    s.Move(x2, y2);
    s.Release(Button::Left, x2, y2);
    return s;
}

TEST(CaptureStates, DragFollowsThePointerAndBecomesASelection) {
    Selection s;
    EXPECT_EQ(s.state(), CaptureState::Empty);
    EXPECT_EQ(s.Press(Button::Left, 100, 100), Reaction::None);
    EXPECT_EQ(s.state(), CaptureState::Dragging);
    EXPECT_EQ(s.Move(150, 120), Reaction::Redraw);
    EXPECT_EQ(s.corners(), (Corners{100, 100, 150, 120}));
    EXPECT_EQ(s.Move(200, 160), Reaction::Redraw);
    // Release only decides the state here; the last Move has already put 200, 160 in the far
    // corner.
    EXPECT_EQ(s.Release(Button::Left, 200, 160), Reaction::None);
    EXPECT_EQ(s.state(), CaptureState::Selected);
    EXPECT_EQ(s.corners(), (Corners{100, 100, 200, 160}));
    EXPECT_EQ(s.HoverCode(), kHoverOutside);  // no zone until the pointer moves
    EXPECT_EQ(s.DoubleClick(), Reaction::Save);
}

// Press sets only X1 and Y1. In a new Selection the far corner is still 0, 0, and a far coordinate
// of 0 makes Release reject the rectangle.
TEST(CaptureStates, FirstClickWithoutDragSelectsNothing) {
    Selection s;
    s.Press(Button::Left, 300, 200);
    s.Release(Button::Left, 300, 200);
    EXPECT_EQ(s.state(), CaptureState::Empty);
    EXPECT_EQ(s.corners(), (Corners{300, 200, 0, 0}));
    EXPECT_EQ(s.DoubleClick(), Reaction::None);
}

TEST(CaptureStates, RejectedDragEnds) {
    struct Case {
        const char* what;
        std::int32_t endX, endY;
    };
    // Each case breaks exactly one of the four conditions for a start at 100, 80, so dropping any
    // one of them from Release makes a case fail.
    for (const Case& k : {Case{"x = 0", 0, 150}, Case{"y = 0", 150, 0}, Case{"same x as the start", 100, 150},
                          Case{"same y as the start", 150, 80}}) {
        Selection s;
        s.Press(Button::Left, 100, 80);
        s.Move(k.endX, k.endY);
        s.Release(Button::Left, k.endX, k.endY);
        EXPECT_EQ(s.state(), CaptureState::Empty) << k.what;
        EXPECT_EQ(s.corners(), (Corners{100, 80, k.endX, k.endY})) << k.what;  // kept as they were
    }
}

TEST(CaptureStates, ClickAfterRejectedDragReusesItsEndCorner) {
    Selection s;
    s.Press(Button::Left, 100, 100);
    s.Move(300, 100);  // same y: rejected
    s.Release(Button::Left, 300, 100);
    ASSERT_EQ(s.state(), CaptureState::Empty);
    // The press replaces X1 and Y1 but leaves 300, 100 from the rejected drag as the far corner.
    // Both are nonzero and differ from 50, 40, so this release accepts a rectangle nobody dragged.
    s.Press(Button::Left, 50, 40);  // no move at all
    s.Release(Button::Left, 50, 40);
    EXPECT_EQ(s.state(), CaptureState::Selected);
    EXPECT_EQ(s.corners(), (Corners{50, 40, 300, 100}));
}

TEST(CaptureStates, LeftPressOutsideASelectionChangesNothing) {
    Selection s = Dragged(100, 100, 200, 160);
    s.Move(150, 130);
    s.Press(Button::Left, 150, 130);  // grab it once, so the anchor holds something
    s.Release(Button::Left, 150, 130);
    // This move is what changes the hover code to outside; the press below acts on that code.
    s.Move(20, 20);
    ASSERT_EQ(s.HoverCode(), kHoverOutside);
    EXPECT_EQ(s.Press(Button::Left, 20, 20), Reaction::None);
    EXPECT_EQ(s.state(), CaptureState::Selected);
    // A press outside the zones clears the anchor and does not start a new drag, so the existing
    // rectangle stays until it is cancelled.
    EXPECT_EQ(s.AnchorX(), 0);
    EXPECT_EQ(s.AnchorY(), 0);
    EXPECT_EQ(s.Move(60, 70), Reaction::None);  // no new rectangle follows
    s.Release(Button::Left, 60, 70);
    EXPECT_EQ(s.state(), CaptureState::Selected);
    EXPECT_EQ(s.corners(), (Corners{100, 100, 200, 160}));
}

TEST(CaptureStates, MoveAndResizeByTheGrabbedZone) {
    Selection s = Dragged(100, 100, 200, 160);
    // Without this move the code would still be outside, as it is right after a drag, and the
    // press could not grab anything.
    s.Move(150, 130);
    ASSERT_EQ(s.HoverCode(), kHoverInterior);
    s.Press(Button::Left, 150, 130);
    EXPECT_EQ(s.state(), CaptureState::Moving);
    // Each move applies the distance from the anchor and then advances the anchor. The steps here
    // are +10, -5 and +10, +10, together +20, +5, which takes 100, 100, 200, 160 to 120, 105, 220,
    // 165. Were the anchor left at 150, 130, the first step would count twice.
    EXPECT_EQ(s.Move(160, 125), Reaction::Redraw);
    EXPECT_EQ(s.Move(170, 135), Reaction::Redraw);
    EXPECT_EQ(s.corners(), (Corners{120, 105, 220, 165}));
    EXPECT_EQ(s.AnchorX(), 170);
    EXPECT_EQ(s.HoverCode(), kHoverInterior);  // no reclassification while moving
    s.Release(Button::Left, 170, 135);
    EXPECT_EQ(s.state(), CaptureState::Selected);

    // Now the bottom-right corner, dragged past the top-left one: kept reversed, and from then
    // on the selection cannot be grabbed any more.
    s.Move(220, 165);
    ASSERT_EQ(s.HoverCode(), kHoverBottomRight);
    s.Press(Button::Left, 220, 165);
    // The distance from 220, 165 is -170, -125 and applies to X2 and Y2 only, giving 50, 40.
    s.Move(50, 40);
    s.Release(Button::Left, 50, 40);
    EXPECT_EQ(s.corners(), (Corners{120, 105, 50, 40}));
    // The point lies between the corners, yet the outside test needs x to be at least 120 - 5 =
    // 115 and at most 50 + 5 = 55, which no position meets.
    s.Move(85, 70);
    EXPECT_EQ(s.HoverCode(), kHoverOutside);
    EXPECT_EQ(s.DoubleClick(), Reaction::Save);  // but it can still be saved
    // Each axis is sorted on its own: 120 and 50 swap, and so do 105 and 40. Code that needs left,
    // top, right and bottom has to call this first.
    s.OrderCorners();
    EXPECT_EQ(s.corners(), (Corners{50, 40, 120, 105}));
}

class CancelButton : public ::testing::TestWithParam<Button> {};

TEST_P(CancelButton, FirstReleaseCancelsTheNextCloses) {
    const Button b = GetParam();
    Selection s = Dragged(100, 100, 200, 160);
    s.Move(150, 130);
    EXPECT_EQ(s.Press(b, 150, 130), Reaction::None);  // pressing does nothing
    EXPECT_EQ(s.state(), CaptureState::Selected);
    // Cancelling acts on release. It resets the corners as well as the state, unlike a rejected
    // drag, so a later click without a drag finds no old far corner to reuse.
    EXPECT_EQ(s.Release(b, 150, 130), Reaction::EraseOutline);
    EXPECT_EQ(s.state(), CaptureState::Empty);
    EXPECT_EQ(s.corners(), Corners{});
    EXPECT_EQ(s.HoverCode(), kHoverOutside);
    EXPECT_EQ(s.pointer(), PointerShape::Arrow);
    EXPECT_EQ(s.DoubleClick(), Reaction::None);
    // With the state now Empty, the same release asks for the window to close.
    EXPECT_EQ(s.Release(b, 150, 130), Reaction::Close);
}

// An unfinished drag does not count as a selection, so there is nothing to cancel and the first
// release already closes.
TEST_P(CancelButton, ReleaseWithoutSelectionClosesEvenWhileDragging) {
    Selection s;
    s.Press(Button::Left, 10, 10);
    s.Move(40, 40);
    EXPECT_EQ(s.Release(GetParam(), 40, 40), Reaction::Close);
}

TEST_P(CancelButton, CancelDuringAMoveEndsTheMove) {
    Selection s = Dragged(100, 100, 200, 160);
    s.Move(150, 130);
    s.Press(Button::Left, 150, 130);
    ASSERT_EQ(s.state(), CaptureState::Moving);
    EXPECT_EQ(s.Release(GetParam(), 150, 130), Reaction::EraseOutline);
    // The left button is still down at this point. Its remaining moves and its release must not
    // bring the cancelled rectangle back or create a new one.
    EXPECT_EQ(s.Move(170, 140), Reaction::None);
    EXPECT_EQ(s.corners(), Corners{});
    s.Release(Button::Left, 170, 140);
    EXPECT_EQ(s.state(), CaptureState::Empty);
}

// Both buttons run through the same three tests, so they have to stay interchangeable.
INSTANTIATE_TEST_SUITE_P(RightAndMiddle, CancelButton, ::testing::Values(Button::Right, Button::Middle));

// A drag up and to the left is accepted because Release checks for zero and equal coordinates, not
// for direction. The corners stay in drag order until OrderCorners sorts them.
TEST(CaptureStates, ReversedDragOrdersToTheSameRectangle) {
    Selection forward = Dragged(100, 100, 200, 160);
    Selection backward = Dragged(200, 160, 100, 100);
    EXPECT_EQ(backward.state(), CaptureState::Selected);
    EXPECT_EQ(backward.corners(), (Corners{200, 160, 100, 100}));
    backward.OrderCorners();
    forward.OrderCorners();
    EXPECT_EQ(backward.corners(), forward.corners());
}

// Without a press, a move neither starts a rectangle nor stores the position.
TEST(CaptureStates, MovesWithoutSelectionDoNothing) {
    Selection s;
    EXPECT_EQ(s.Move(100, 100), Reaction::None);
    EXPECT_EQ(s.state(), CaptureState::Empty);
    EXPECT_EQ(s.corners(), Corners{});
}

TEST(CaptureStates, CornersFarOffTheScreenDoNotOverflow) {
    // The values lie closer to the 32-bit limits than the 5-pixel margin. If X1 - 5 wrapped, it
    // would become a large positive number and 0, 0 would count as outside.
    const Corners far{INT32_MIN + 2, INT32_MIN + 2, INT32_MAX - 2, INT32_MAX - 2};
    EXPECT_EQ(ClassifyHover(far, 0, 0, 0), kHoverInterior);
    // INT32_MAX - 2 + 10 does not fit, so the result stops at INT32_MAX. This is the only limit on
    // a move; the screen edges set none.
    EXPECT_EQ(MovedBy(far, kHoverInterior, 10, -10).X2, INT32_MAX);
}

}  // namespace
}  // namespace korvix::capture
