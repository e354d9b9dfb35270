#include "korvix/capture/selection.h"

#include <utility>

namespace korvix::capture {

namespace {
// Corners may be pushed far off the screen by repeated moves; compare in 64 bits so that the
// band arithmetic never overflows.
using Wide = std::int64_t;

std::int32_t Add(std::int32_t a, std::int32_t d) {
    Wide r = static_cast<Wide>(a) + d;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(r);
}
}  // namespace

std::int16_t ClassifyHover(const Corners& c, std::int32_t px, std::int32_t py, std::int16_t previous) {
    const Wide x = px, y = py, x1 = c.X1, y1 = c.Y1, x2 = c.X2, y2 = c.Y2, b = kBand;

    // Outside the selection and its bands. With reversed corners more than two bands apart this
    // holds everywhere, so such a selection can no longer be grabbed.
    if (x < x1 - b || x > x2 + b || y < y1 - b || y > y2 + b) return kHoverOutside;

    // Each later match overwrites the earlier one, so a corner beats the two edges it joins.
    std::int16_t code = previous;
    const bool nearTop = y1 - b < y && y < y1 + b;
    const bool nearBottom = y2 - b < y && y < y2 + b;
    if (nearTop || nearBottom) code = nearTop ? kHoverTop : kHoverBottom;

    // The side bands are inclusive: they reach one pixel further than the top and bottom ones.
    const bool nearLeft = x1 - b <= x && x <= x1 + b;
    const bool nearRight = x2 - b <= x && x <= x2 + b;
    if (nearLeft || nearRight) code = nearLeft ? kHoverLeft : kHoverRight;

    const bool inLeftColumn = x1 - b < x && x < x1 + b;
    const bool inRightColumn = x2 - b < x && x < x2 + b;
    const bool topLeft = inLeftColumn && nearTop;
    const bool bottomRight = inRightColumn && nearBottom;
    if (topLeft || bottomRight) code = topLeft ? kHoverTopLeft : kHoverBottomRight;

    const bool topRight = inRightColumn && nearTop;
    const bool bottomLeft = inLeftColumn && nearBottom;
    if (topRight || bottomLeft) code = topRight ? kHoverTopRight : kHoverBottomLeft;

    if (x1 + b < x && x < x2 - b && y1 + b < y && y < y2 - b) code = kHoverInterior;
    return code;
}

Corners MovedBy(const Corners& c, std::int16_t hoverCode, std::int32_t dx, std::int32_t dy) {
    Corners r = c;
    switch (hoverCode) {
    case kHoverInterior:
        r.X1 = Add(r.X1, dx); r.X2 = Add(r.X2, dx);
        r.Y1 = Add(r.Y1, dy); r.Y2 = Add(r.Y2, dy);
        break;
    case kHoverTopRight: r.X2 = Add(r.X2, dx); r.Y1 = Add(r.Y1, dy); break;
    case kHoverBottomLeft: r.X1 = Add(r.X1, dx); r.Y2 = Add(r.Y2, dy); break;
    case kHoverTop: r.Y1 = Add(r.Y1, dy); break;
    case kHoverBottom: r.Y2 = Add(r.Y2, dy); break;
    case kHoverTopLeft: r.X1 = Add(r.X1, dx); r.Y1 = Add(r.Y1, dy); break;
    case kHoverBottomRight: r.X2 = Add(r.X2, dx); r.Y2 = Add(r.Y2, dy); break;
    case kHoverLeft: r.X1 = Add(r.X1, dx); break;
    case kHoverRight: r.X2 = Add(r.X2, dx); break;
    default: break;  // outside: nothing moves
    }
    return r;
}

Corners Ordered(const Corners& c) {
    Corners r = c;
    if (r.X2 < r.X1) std::swap(r.X1, r.X2);
    if (r.Y2 < r.Y1) std::swap(r.Y1, r.Y2);
    return r;
}

bool DragMakesSelection(const Corners& c) {
    return c.X2 != 0 && c.Y2 != 0 && c.X2 != c.X1 && c.Y2 != c.Y1;
}

Reaction Selection::Press(Button b, std::int32_t x, std::int32_t y) {
    if (b != Button::Left) return Reaction::None;
    if (!Selected()) {
        // X2/Y2 keep their old values until the first move: a click without a drag is judged
        // against the corners of the previous drag.
        state_ = CaptureState::Dragging;
        c_.X1 = x;
        c_.Y1 = y;
    } else if (hover_ != kHoverOutside) {
        state_ = CaptureState::Moving;
        anchorX_ = x;
        anchorY_ = y;
    } else {
        // Outside an existing selection no new rectangle starts; a right click must cancel first.
        state_ = CaptureState::Selected;
        anchorX_ = 0;
        anchorY_ = 0;
    }
    return Reaction::None;
}

Reaction Selection::Move(std::int32_t x, std::int32_t y) {
    switch (state_) {
    case CaptureState::Dragging:
        c_.X2 = x;
        c_.Y2 = y;
        return Reaction::Redraw;
    case CaptureState::Moving: {
        const std::int32_t dx = static_cast<std::int32_t>(static_cast<Wide>(x) - anchorX_);
        const std::int32_t dy = static_cast<std::int32_t>(static_cast<Wide>(y) - anchorY_);
        c_ = MovedBy(c_, hover_, dx, dy);
        anchorX_ = x;
        anchorY_ = y;
        return Reaction::Redraw;
    }
    case CaptureState::Selected:
        hover_ = ClassifyHover(c_, x, y, hover_);
        return Reaction::None;
    case CaptureState::Empty:
        return Reaction::None;
    }
    return Reaction::None;
}

Reaction Selection::Release(Button b, std::int32_t, std::int32_t) {
    if (b == Button::Left) {
        if (state_ == CaptureState::Dragging)
            state_ = DragMakesSelection(c_) ? CaptureState::Selected : CaptureState::Empty;
        else if (state_ == CaptureState::Moving)
            state_ = CaptureState::Selected;
        return Reaction::None;
    }
    // Right and middle: the first cancels the selection, the next closes the tool. A cancel in
    // the middle of a move also ends the move, so the rest of that drag moves nothing.
    if (Selected()) {
        state_ = CaptureState::Empty;
        hover_ = kHoverOutside;
        c_ = Corners{};
        return Reaction::EraseOutline;
    }
    return Reaction::Close;
}

Reaction Selection::DoubleClick() const {
    return Selected() ? Reaction::Save : Reaction::None;
}

}  // namespace korvix::capture
