// The system pointer and left button, and the DPI view every screen coordinate is taken in.
#pragma once
#include <windows.h>

namespace dmplugin::com {

// For its lifetime the calling thread sees the screen in physical pixels (per-monitor DPI
// awareness), whatever the host process declared, so that the coordinates FindPic reports and
// moveTo takes are the same pixels. Does nothing where Windows predates the call.
class PhysicalPixels {
public:
    PhysicalPixels() noexcept;
    ~PhysicalPixels();
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// The rectangle of all monitors together, in physical pixels.
RECT virtual_screen() noexcept;

bool move_pointer(long x, long y) noexcept;

// Left button down and up where the pointer is, as one input sequence.
bool left_click() noexcept;

}  // namespace dmplugin::com
