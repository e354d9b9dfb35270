// Pictures and bitmap files for the plugin's tests: deterministic screens, and the file layout
// our capture tool writes, produced here byte by byte so the reader is checked against it.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "plugin/image.h"

namespace plugin_test {

using dmplugin::Image;

inline Image blank(int w, int h, std::uint32_t colour) {
    return Image{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, colour)};
}

// Random colours drawn from `palette` colours (fewer colours = more repeats = harder filter).
inline Image noise(int w, int h, std::uint32_t seed, int palette = 0) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < palette; ++i) colours.push_back(rng() & dmplugin::kRgbMask);
    Image img = blank(w, h, 0);
    for (auto& px : img.pixels)
        px = palette > 0 ? colours[rng() % colours.size()] : (rng() & dmplugin::kRgbMask);
    return img;
}

inline Image crop(const Image& src, int x, int y, int w, int h) {
    Image out = blank(w, h, 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.pixels[static_cast<std::size_t>(j) * w + i] = src.at(x + i, y + j);
    return out;
}

inline void paste(Image& dst, const Image& src, int x, int y) {
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i)
            dst.pixels[static_cast<std::size_t>(y + j) * dst.width + x + i] = src.at(i, j);
}

inline void fill(Image& dst, int x, int y, int w, int h, std::uint32_t colour) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) dst.pixels[static_cast<std::size_t>(j) * dst.width + i] = colour;
}

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file our capture tool writes: 24 bits, bottom row first, rows padded to 4 bytes, and a
// pixel block (and image-size field) of 4 * w * h bytes, zero after the rows.
inline std::vector<std::uint8_t> capture_tool_bmp(const Image& img) {
    const std::size_t w = static_cast<std::size_t>(img.width), h = static_cast<std::size_t>(img.height);
    const std::size_t block = 4 * w * h, stride = (3 * w + 3) / 4 * 4;
    std::vector<std::uint8_t> b(54 + block, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(54 + block));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(h));
    put16(b, 26, 1);
    put16(b, 28, 24);
    put32(b, 34, static_cast<std::uint32_t>(block));
    for (std::size_t row = 0; row < h; ++row) {
        std::uint8_t* p = &b[54 + row * stride];
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t c = img.at(static_cast<int>(x), static_cast<int>(h - 1 - row));
            *p++ = static_cast<std::uint8_t>(c);
            *p++ = static_cast<std::uint8_t>(c >> 8);
            *p++ = static_cast<std::uint8_t>(c >> 16);
        }
    }
    return b;
}

// A plain 24- or 32-bit file with a 40-byte header, bottom-up or top-down, exact size.
inline std::vector<std::uint8_t> plain_bmp(const Image& img, int bpp, bool top_down) {
    const std::size_t w = static_cast<std::size_t>(img.width), h = static_cast<std::size_t>(img.height);
    const std::size_t stride = (w * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
    std::vector<std::uint8_t> b(54 + stride * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(h)) : static_cast<std::uint32_t>(h));
    put16(b, 26, 1);
    put16(b, 28, static_cast<std::uint32_t>(bpp));
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* p = &b[54 + (top_down ? y : h - 1 - y) * stride];
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t c = img.at(static_cast<int>(x), static_cast<int>(y));
            *p++ = static_cast<std::uint8_t>(c);
            *p++ = static_cast<std::uint8_t>(c >> 8);
            *p++ = static_cast<std::uint8_t>(c >> 16);
            if (bpp == 32) *p++ = 0xA5;  // whatever the alpha byte holds, it is not colour
        }
    }
    return b;
}

}  // namespace plugin_test
