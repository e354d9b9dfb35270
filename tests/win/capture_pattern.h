// A picture whose every pixel differs from its neighbours, shown in a plain window: what the
// capture tests cut out and compare. The e2e driver (tests/e2e/capture_e2e.py) computes the
// same colours.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace capture_test {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour of the picture at (x, y), counted from its top-left pixel.
inline Rgb PatternAt(int x, int y) {
    return Rgb{static_cast<std::uint8_t>((3 * x + 5 * y) & 255), static_cast<std::uint8_t>((7 * x + 2 * y + 40) & 255),
               static_cast<std::uint8_t>((x * y + 11) & 255)};
}

// Top-down 32-bit rows of the pattern, for SetDIBitsToDevice.
inline std::vector<std::uint32_t> PatternPixels(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = PatternAt(x, y);
            px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<std::uint32_t>(c.b) | static_cast<std::uint32_t>(c.g) << 8 |
                static_cast<std::uint32_t>(c.r) << 16;
        }
    return px;
}

inline void PaintPattern(HDC dc, int w, int h) {
    const auto px = PatternPixels(w, h);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h), px.data(),
                        &bi, DIB_RGB_COLORS);
}

// Pixels of a bitmap file as Windows' own loader reads it, top row first.
inline std::vector<Rgb> LoadWithWindows(const wchar_t* path, int* w, int* h) {
    std::vector<Rgb> out;
    HBITMAP bmp = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bmp) return out;
    BITMAP info{};
    ::GetObjectW(bmp, sizeof info, &info);
    *w = info.bmWidth;
    *h = info.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> px(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
    HDC dc = ::GetDC(nullptr);
    const int lines = ::GetDIBits(dc, bmp, 0, static_cast<UINT>(info.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(bmp);
    if (lines != info.bmHeight) return out;
    for (auto p : px)
        out.push_back(Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
    return out;
}

}  // namespace capture_test
