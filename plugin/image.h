// Pixels as the search engine sees them: 32-bit words 0x00RRGGBB (the byte order of a 32-bit
// top-down DIB read as a little-endian integer), rows top first. The high byte is ignored
// wherever colours are compared, so a screen grab can be searched without a copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dmplugin {

constexpr std::uint32_t kRgbMask = 0x00FFFFFFu;

// A picture that owns its pixels (templates read from files).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height words, row after row

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A window onto pixels owned elsewhere (the grab buffer, or a part of an Image).
struct ImageView {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // words from one row to the next

    const std::uint32_t* row(int y) const { return pixels + y * stride; }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
};

inline ImageView view_of(const Image& img) {
    return {img.pixels.data(), img.width, img.height, img.width};
}

// The part of `v` whose top-left corner is (x, y); the caller keeps it inside `v`.
inline ImageView sub_view(const ImageView& v, int x, int y, int w, int h) {
    return {v.pixels + y * v.stride + x, w, h, v.stride};
}

}  // namespace dmplugin
