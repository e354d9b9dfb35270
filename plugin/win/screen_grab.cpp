/*
 * Copies a screen rectangle into a top-down 32-bit DIB section and hands out a view straight onto
 * its memory. The memory DC and the bitmap are made on first use and kept for later grabs.
 */
#include "plugin/win/screen_grab.h"

#include <algorithm>

#include "kit/win/screen_copy.h"

namespace dmplugin::com {

bool ScreenGrab::grab(const RECT& r, ImageView& out) noexcept {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    if (!dc_) dc_.reset(::CreateCompatibleDC(nullptr));
    if (!dc_) return false;
    if (!dib_ || w > width_ || h > height_) {
        // Neither side shrinks: after 100x50, a 60x80 request allocates 100x80.
        const int nw = std::max(w, width_), nh = std::max(h, height_);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = nw;
        bi.bmiHeader.biHeight = -nh;  // top-down, as the search reads it
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        kit::win::ScopedBitmap dib(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dib || !bits) return false;
        // Members change only once the new section exists, so a failed allocation leaves the old
        // buffer and its size in step.
        dib_ = std::move(dib);
        bits_ = static_cast<std::uint32_t*>(bits);
        width_ = nw;
        height_ = nh;
    }
    kit::win::WindowDC screen(nullptr);
    if (!screen) return false;
    {
        kit::win::SelectGuard select(dc_.get(), dib_.get());
        // The same copy as the capture tool's snapshot: what is cut is what is searched.
        if (!::BitBlt(dc_.get(), 0, 0, w, h, screen.get(), r.left, r.top, kit::win::kScreenCopy)) return false;
    }
    ::GdiFlush();
    // The last field is the row stride, the buffer's width_ and not w, since the buffer may be
    // wider than this grab.
    out = ImageView{bits_, w, h, width_};
    return true;
}

}  // namespace dmplugin::com
