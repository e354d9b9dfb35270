// Copies a rectangle of the screen into a 32-bit buffer the search reads in place. The buffer
// (a DIB section) is kept and reused while the rectangles fit in it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "kit/win/handles.h"
#include "plugin/image.h"

namespace dmplugin::com {

class ScreenGrab {
public:
    // `r` in virtual-screen pixels, already clipped to the screen and not empty. The view stays
    // valid until the next grab or the end of this object.
    bool grab(const RECT& r, ImageView& out) noexcept;

private:
    kit::win::ScopedMemDC dc_;
    kit::win::ScopedBitmap dib_;
    std::uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace dmplugin::com
