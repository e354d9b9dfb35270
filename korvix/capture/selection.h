// The capture window's selection: one explicit state plus the corner fields, and the pure rules
// that move it on each pointer event. Nothing here draws; the window (form3_win.cpp) asks what
// to do next through the returned Reaction and does the drawing itself.
//
// Corners are kept as the user dragged them: X1 may be right of X2 and Y1 below Y2. Only the save
// puts them in order. The zone names (top, left, ...) describe a rectangle dragged from its
// top-left corner; the tests always use X1/Y1 and X2/Y2 as they stand.
#pragma once
#include <cstdint>

namespace korvix::capture {

// Hover codes: the tens digit is the pointer shape shown over the zone, the units digit tells which
// of two opposite edges or corners is meant.
inline constexpr std::int16_t kHoverOutside = 0;
inline constexpr std::int16_t kHoverInterior = 50;
inline constexpr std::int16_t kHoverTopRight = 61;     // X2, Y1
inline constexpr std::int16_t kHoverBottomLeft = 62;   // X1, Y2
inline constexpr std::int16_t kHoverTop = 71;          // Y1
inline constexpr std::int16_t kHoverBottom = 72;       // Y2
inline constexpr std::int16_t kHoverTopLeft = 81;      // X1, Y1
inline constexpr std::int16_t kHoverBottomRight = 82;  // X2, Y2
inline constexpr std::int16_t kHoverLeft = 91;         // X1
inline constexpr std::int16_t kHoverRight = 92;        // X2

// Width of the grab bands around the edges, in pixels.
inline constexpr std::int32_t kBand = 5;

enum class PointerShape : int {
    Arrow = 0,
    Move = 5,      // four-way arrow
    SizeNeSw = 6,  // north-east / south-west
    SizeNs = 7,
    SizeNwSe = 8,
    SizeWe = 9,
};

constexpr PointerShape PointerShapeOf(std::int16_t hoverCode) {
    return static_cast<PointerShape>(hoverCode / 10);
}

struct Corners {
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
    std::int32_t X2 = 0;
    std::int32_t Y2 = 0;
    friend bool operator==(const Corners&, const Corners&) = default;
};

// Which zone of the selection lies under (x, y). A position inside the outer band that matches no
// zone keeps `previous`, so the pointer shape does not flicker between bands.
std::int16_t ClassifyHover(const Corners& c, std::int32_t x, std::int32_t y, std::int16_t previous);

// One move/resize step by (dx, dy) for the zone `hoverCode`. Nothing is clamped and the corners are
// not put in order: an edge may be pulled past the opposite one, or off the screen.
Corners MovedBy(const Corners& c, std::int16_t hoverCode, std::int32_t dx, std::int32_t dy);

// Corners in order (X1 <= X2, Y1 <= Y2), as the save needs them.
Corners Ordered(const Corners& c);

// Whether a finished drag becomes a selection: an end at x = 0 or y = 0 (never moved, or dragged to
// the screen edge) or with the same x or y as its start is no rectangle.
bool DragMakesSelection(const Corners& c);

enum class CaptureState {
    Empty,     // no selection, no drag
    Dragging,  // a new rectangle follows the pointer with the left button held
    Selected,  // a finished selection exists
    Moving,    // the finished selection follows the pointer: moved or resized by its zone
};

enum class Button { Left, Right, Middle };

// What the window has to do after an event.
enum class Reaction {
    None,
    Redraw,        // snapshot plus the outline from the stored corners
    EraseOutline,  // snapshot only: the selection was cancelled
    Close,         // the tool closes itself
    Save,          // the selection is to be saved
};

class Selection {
public:
    CaptureState state() const { return state_; }
    bool Dragging() const { return state_ == CaptureState::Dragging; }
    bool Selected() const { return state_ == CaptureState::Selected || state_ == CaptureState::Moving; }
    bool Moving() const { return state_ == CaptureState::Moving; }
    std::int16_t HoverCode() const { return hover_; }
    PointerShape pointer() const { return PointerShapeOf(hover_); }
    const Corners& corners() const { return c_; }
    std::int32_t AnchorX() const { return anchorX_; }
    std::int32_t AnchorY() const { return anchorY_; }

    Reaction Press(Button b, std::int32_t x, std::int32_t y);
    Reaction Move(std::int32_t x, std::int32_t y);
    Reaction Release(Button b, std::int32_t x, std::int32_t y);
    Reaction DoubleClick() const;

    // The save writes the ordered corners back before it cuts the region out.
    void OrderCorners() { c_ = Ordered(c_); }

private:
    CaptureState state_ = CaptureState::Empty;
    std::int16_t hover_ = kHoverOutside;
    Corners c_;
    std::int32_t anchorX_ = 0;
    std::int32_t anchorY_ = 0;
};

}  // namespace korvix::capture
