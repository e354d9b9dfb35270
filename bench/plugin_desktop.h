// A synthetic 1920x1080 desktop for the picture-search benchmark: a gradient background with
// icons, a shop page (title bar, paragraphs of anti-aliased text, a product photo, coloured
// buttons with labels, a big red price), a grey table window, a task bar. Templates of about
// 60x30 are cut from it the way a user cuts a "buy" button with the capture tool.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugin/image.h"

namespace plugin_bench {

using dmplugin::Image;

inline std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(std::clamp(r, 0, 255) << 16 | std::clamp(g, 0, 255) << 8 | std::clamp(b, 0, 255));
}
inline int ch(std::uint32_t c, int i) { return static_cast<int>((c >> (16 - 8 * i)) & 0xFF); }
inline std::uint32_t blend(std::uint32_t bg, std::uint32_t fg, int a) {
    return rgb(ch(bg, 0) + (ch(fg, 0) - ch(bg, 0)) * a / 255, ch(bg, 1) + (ch(fg, 1) - ch(bg, 1)) * a / 255,
               ch(bg, 2) + (ch(fg, 2) - ch(bg, 2)) * a / 255);
}

class Painter {
public:
    explicit Painter(Image& img, std::uint32_t seed) : img_(img), rng_(seed) {
        // Glyphs: 7x11 alpha maps made of a few strokes, edges softened as a font rasteriser does.
        for (int g = 0; g < 64; ++g) {
            std::vector<int> ink(7 * 11, 0);
            const int strokes = 2 + static_cast<int>(rng_() % 3);
            for (int s = 0; s < strokes; ++s) {
                int x = static_cast<int>(rng_() % 7), y = static_cast<int>(rng_() % 11);
                const int dx = static_cast<int>(rng_() % 3) - 1, dy = static_cast<int>(rng_() % 3) - 1;
                for (int k = 0; k < 9; ++k) {
                    if (x >= 0 && x < 7 && y >= 0 && y < 11) ink[static_cast<std::size_t>(y * 7 + x)] = 1;
                    x += dx;
                    y += (dx == 0 && dy == 0) ? 1 : dy;
                }
            }
            std::vector<int> alpha(7 * 11, 0);
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 7; ++x) {
                    if (ink[static_cast<std::size_t>(y * 7 + x)]) {
                        alpha[static_cast<std::size_t>(y * 7 + x)] = 255;
                        continue;
                    }
                    int n = 0;
                    for (int j = -1; j <= 1; ++j)
                        for (int i = -1; i <= 1; ++i) {
                            const int xx = x + i, yy = y + j;
                            if (xx >= 0 && xx < 7 && yy >= 0 && yy < 11) n += ink[static_cast<std::size_t>(yy * 7 + xx)];
                        }
                    alpha[static_cast<std::size_t>(y * 7 + x)] = std::min(200, n * 45);
                }
            glyphs_.push_back(alpha);
        }
    }

    std::mt19937& rng() { return rng_; }

    void put(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < img_.width && y < img_.height)
            img_.pixels[static_cast<std::size_t>(y) * img_.width + x] = c;
    }
    std::uint32_t get(int x, int y) const { return img_.at(x, y); }

    void rect(int x, int y, int w, int h, std::uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) put(i, j, c);
    }
    void hgradient(int x, int y, int w, int h, std::uint32_t a, std::uint32_t b) {
        for (int i = 0; i < w; ++i) {
            const std::uint32_t c = blend(a, b, i * 255 / std::max(1, w - 1));
            for (int j = y; j < y + h; ++j) put(x + i, j, c);
        }
    }
    void vgradient(int x, int y, int w, int h, std::uint32_t a, std::uint32_t b) {
        for (int j = 0; j < h; ++j) {
            const std::uint32_t c = blend(a, b, j * 255 / std::max(1, h - 1));
            for (int i = x; i < x + w; ++i) put(i, y + j, c);
        }
    }
    // A photo: smooth colour waves with sensor noise, so nearly every pixel is a colour of its own.
    void photo(int x, int y, int w, int h) {
        const double f[6] = {0.011 + (rng_() % 100) * 1e-4, 0.017, 0.023, 0.007, 0.031, 0.013};
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int n = static_cast<int>(rng_() % 7) - 3;
                put(x + i, y + j,
                    rgb(128 + static_cast<int>(90 * std::sin(i * f[0] + j * f[1])) + n,
                        128 + static_cast<int>(90 * std::sin(i * f[2] - j * f[3] + 1)) + n,
                        128 + static_cast<int>(90 * std::sin(i * f[4] + j * f[5] + 2)) + n));
            }
    }
    // A line of text in glyphs `scale` times enlarged; returns the x after it.
    int text(int x, int y, const std::vector<int>& word, std::uint32_t ink, int scale = 1) {
        for (int g : word) {
            if (g < 0) {  // a space
                x += 4 * scale;
                continue;
            }
            const auto& a = glyphs_[static_cast<std::size_t>(g) % glyphs_.size()];
            for (int j = 0; j < 11 * scale; ++j)
                for (int i = 0; i < 7 * scale; ++i) {
                    const int al = a[static_cast<std::size_t>((j / scale) * 7 + i / scale)];
                    if (al && x + i < img_.width && y + j < img_.height) put(x + i, y + j, blend(get(x + i, y + j), ink, al));
                }
            x += 8 * scale;
        }
        return x;
    }
    std::vector<int> words(int glyphs) {
        std::vector<int> w;
        for (int i = 0; i < glyphs; ++i) w.push_back(rng_() % 6 == 0 ? -1 : static_cast<int>(rng_() % 64));
        return w;
    }
    void button(int x, int y, int w, int h, std::uint32_t colour, const std::vector<int>& label) {
        rect(x, y, w, h, colour);
        // Rounded corners: blend the corner pixels into what is behind.
        for (auto [cx, cy] : {std::pair{x, y}, {x + w - 1, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}}) put(cx, cy, blend(colour, 0xFFFFFF, 160));
        text(x + (w - static_cast<int>(label.size()) * 8) / 2, y + (h - 11) / 2, label, 0xFFFFFF);
    }

private:
    Image& img_;
    std::mt19937 rng_;
    std::vector<std::vector<int>> glyphs_;
};

struct Desktop {
    Image screen;
    std::vector<int> buy_label, other_label;
    int buy_x = 0, buy_y = 0, blue_x = 0, blue_y = 0, photo_x = 0, photo_y = 0, text_x = 0, text_y = 0;
};

inline Desktop make_desktop(std::uint32_t seed) {
    Desktop d;
    d.screen = Image{1920, 1080, std::vector<std::uint32_t>(1920u * 1080u, 0)};
    Painter p(d.screen, seed);
    p.vgradient(0, 0, 1920, 1040, rgb(29, 78, 137), rgb(88, 164, 216));
    for (int i = 0; i < 8; ++i) p.photo(16, 20 + 90 * i, 48, 48);  // desktop icons
    // The shop page.
    p.hgradient(60, 40, 1200, 32, rgb(43, 87, 154), rgb(60, 120, 200));
    p.text(72, 50, p.words(20), 0xFFFFFF);
    p.rect(60, 72, 1200, 928, 0xFFFFFF);
    for (int line = 0; line < 22; ++line) p.text(100, 100 + 20 * line, p.words(130), rgb(30, 30, 30));
    d.photo_x = 100;
    d.photo_y = 560;
    p.photo(d.photo_x, d.photo_y, 360, 300);
    p.text(520, 560, p.words(6), rgb(228, 57, 60), 2);  // the price
    d.buy_label = p.words(5);
    d.other_label = p.words(5);
    d.buy_x = 520;
    d.buy_y = 640;
    p.button(d.buy_x, d.buy_y, 180, 44, rgb(255, 80, 0), d.buy_label);
    p.button(720, 640, 180, 44, rgb(255, 180, 0), p.words(6));
    p.button(920, 640, 120, 32, rgb(255, 80, 0), p.words(3));  // a smaller button of the same style
    d.blue_x = 520;
    d.blue_y = 720;
    p.button(d.blue_x, d.blue_y, 180, 44, rgb(30, 136, 229), p.words(7));
    for (int line = 0; line < 5; ++line) p.text(520, 800 + 20 * line, p.words(80), rgb(90, 90, 90));
    // A table window on the right, overlapping the page.
    p.hgradient(1200, 150, 680, 30, rgb(43, 87, 154), rgb(60, 120, 200));
    p.rect(1200, 180, 680, 720, rgb(240, 240, 240));
    for (int row = 0; row < 30; ++row) {
        p.rect(1200, 180 + 24 * row, 680, 1, rgb(208, 208, 208));
        for (int col = 0; col < 4; ++col) p.text(1210 + 170 * col, 186 + 24 * row, p.words(12), rgb(51, 51, 51));
    }
    // Task bar.
    p.rect(0, 1040, 1920, 40, rgb(32, 32, 32));
    for (int i = 0; i < 12; ++i) p.photo(10 + 44 * i, 1046, 28, 28);
    d.text_x = 300;
    d.text_y = 196;
    return d;
}

// The buy button's style with another label, drawn off screen (button at 30,30): every colour
// of it is on the desktop, the picture is not. With `big_label` the label is in the big type,
// so that it differs from the real button in more than a tenth of a 60x30 cut.
inline Image absent_button(const Desktop& d, std::uint32_t seed, bool big_label) {
    Image img{240, 100, std::vector<std::uint32_t>(240u * 100u, 0xFFFFFF)};
    Painter p(img, seed);  // same seed: the same glyphs
    if (!big_label) {
        p.button(30, 30, 180, 44, rgb(255, 80, 0), d.other_label);
        return img;
    }
    p.button(30, 30, 180, 44, rgb(255, 80, 0), {});
    p.text(30 + (180 - 8 * 2 * 3) / 2, 30 + (44 - 22) / 2, {d.other_label[0], d.other_label[1], d.other_label[2]},
           0xFFFFFF, 2);
    return img;
}

// A template cut with a wide plain margin: 120x40 of the page's white with a short dark label in
// the middle, about 8 % ink. Its glyphs come from another seed, so the desktop does not hold it.
inline Image margin_label(std::uint32_t seed) {
    Image img{120, 40, std::vector<std::uint32_t>(120u * 40u, 0xFFFFFF)};
    Painter p(img, seed);
    p.text(16, 14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, rgb(30, 30, 30));
    return img;
}

// The desktop with that label on an empty part of the page, where a cut of it is found.
inline constexpr int kMarginLabelX = 1000, kMarginLabelY = 880;
inline Image desktop_with_label(const Desktop& d, const Image& label) {
    Image out = d.screen;
    for (int y = 0; y < label.height; ++y)
        for (int x = 0; x < label.width; ++x)
            out.pixels[static_cast<std::size_t>(kMarginLabelY + y) * out.width + kMarginLabelX + x] = label.at(x, y);
    return out;
}

}  // namespace plugin_bench
