// The picture search against the rule computed by brute force, on screens built to make the
// filter's life hard.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "plugin/pic_search.h"
#include "plugin/search_reference.h"
#include "tests/unit/plugin_testkit.h"

using dmplugin::find_by_brute_force;
using dmplugin::Image;
using dmplugin::Match;
using dmplugin::PicSearch;
using dmplugin::SearchParams;
using dmplugin::view_of;
using namespace plugin_test;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

std::string show(const std::optional<Match>& m) {
    return m ? "(" + std::to_string(m->x) + "," + std::to_string(m->y) + " matched " + std::to_string(m->matched) + ")"
             : "none";
}

// Changes `count` pixels of `img` (distinct positions, picked from the seed) to colours that are
// not the old ones.
Image spoil(Image img, int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> idx(img.pixels.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::shuffle(idx.begin(), idx.end(), rng);
    for (int i = 0; i < count; ++i) img.pixels[idx[static_cast<std::size_t>(i)]] ^= 0x5A3C0F;
    return img;
}

struct Scene {
    std::string name;
    Image screen;
    Image tmpl;
    SearchParams params;
    std::optional<Match> want;  // where we built the answer to be; nullopt = nowhere
};

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    {  // exact copy on random colours
        Image s = noise(160, 120, 1);
        Image t = crop(s, 37, 81, 20, 10);
        out.push_back({"exact copy", s, t, {0, 1.0, 0}, Match{37, 81, 200}});
        out.push_back({"exact copy at 0.9", s, t, {0, 0.9, 0}, Match{37, 81, 200}});
    }
    {  // a copy with 18 of 200 pixels changed: found at 0.9, not at 1.0
        Image s = noise(160, 120, 2);
        Image t = crop(s, 90, 40, 20, 10);
        Image shown = spoil(t, 18, 3);
        paste(s, shown, 90, 40);
        out.push_back({"90% copy", s, t, {0, 0.9, 0}, Match{90, 40, 182}});
        out.push_back({"90% copy is no exact copy", s, t, {0, 1.0, 0}, std::nullopt});
        out.push_back({"90% copy short of 0.95", s, t, {0, 0.95, 0}, std::nullopt});
    }
    {  // absent: the template comes from another screen with the same few colours
        Image s = noise(160, 120, 4, 6);
        Image t = crop(noise(160, 120, 5, 6), 10, 10, 12, 8);
        out.push_back({"absent, exact", s, t, {0, 1.0, 0}, std::nullopt});
        out.push_back({"absent, 0.9", s, t, {0, 0.9, 0}, std::nullopt});
    }
    {  // first pixel rare (one of a kind on the screen) or common (the background)
        Image s = noise(160, 120, 6, 12);
        fill(s, 0, 0, 160, 40, kWhite);
        Image t = crop(s, 50, 30, 16, 16);  // top rows white, the rest from the palette
        out.push_back({"white first pixel", s, t, {0, 1.0, 0}, Match{50, 30, 256}});
        out.push_back({"white first pixel at 0.9", s, t, {0, 0.9, 0}, Match{50, 30, 256}});
        s.pixels[static_cast<std::size_t>(70) * 160 + 100] = 0x123456;
        Image r = crop(s, 100, 70, 16, 16);
        out.push_back({"rare first pixel", s, r, {0, 1.0, 0}, Match{100, 70, 256}});
    }
    {  // mostly white template: a white patch reaches 0.9, the exact copy (bottom right) wins
        Image s = blank(200, 150, kWhite);
        Image t = blank(20, 10, kWhite);
        fill(t, 3, 4, 3, 2, 0x000080);  // 6 of 200 pixels
        paste(s, t, 170, 130);
        fill(s, 20, 20, 2, 2, 0x000080);  // a smaller mark the template half covers
        out.push_back({"mostly white, exact copy elsewhere", s, t, {0, 0.9, 0}, Match{170, 130, 200}});
        out.push_back({"mostly white, exact", s, t, {0, 1.0, 0}, Match{170, 130, 200}});
        for (int dir = 1; dir <= 3; ++dir)
            out.push_back({"mostly white, direction " + std::to_string(dir), s, t, {0, 0.9, dir},
                           Match{170, 130, 200}});
    }
    {  // the template at the screen's edges and corners
        Image s = noise(90, 60, 7, 40);
        const int w = 15, h = 9;
        for (auto [x, y] : {std::pair{0, 0}, {90 - w, 0}, {0, 60 - h}, {90 - w, 60 - h}, {90 - w, 25}, {30, 60 - h}}) {
            Image t = crop(s, x, y, w, h);
            out.push_back({"edge " + std::to_string(x) + "," + std::to_string(y), s, t, {0, 1.0, 0},
                           Match{x, y, w * h}});
            out.push_back({"edge at 0.9 " + std::to_string(x) + "," + std::to_string(y), s, t, {0, 0.9, 0},
                           Match{x, y, w * h}});
        }
    }
    {  // template as large as the screen, and larger
        Image s = noise(30, 20, 8);
        out.push_back({"same size", s, s, {0, 1.0, 0}, Match{0, 0, 600}});
        out.push_back({"wider than the screen", s, noise(31, 5, 9), {0, 0.5, 0}, std::nullopt});
        out.push_back({"taller than the screen", s, noise(5, 21, 9), {0, 0.5, 0}, std::nullopt});
    }
    {  // four exact copies: the direction decides which is reported
        Image s = noise(120, 100, 10, 50);
        Image t = noise(14, 9, 11, 50);
        paste(s, t, 10, 12);
        paste(s, t, 90, 12);
        paste(s, t, 10, 80);
        paste(s, t, 90, 80);
        out.push_back({"tie, direction 0", s, t, {0, 1.0, 0}, Match{10, 12, 126}});
        out.push_back({"tie, direction 1", s, t, {0, 1.0, 1}, Match{10, 80, 126}});
        out.push_back({"tie, direction 2", s, t, {0, 1.0, 2}, Match{90, 12, 126}});
        out.push_back({"tie, direction 3", s, t, {0, 1.0, 3}, Match{90, 80, 126}});
        out.push_back({"tie, direction 9 acts as 0", s, t, {0, 1.0, 9}, Match{10, 12, 126}});
        out.push_back({"tie, direction -1 acts as 0", s, t, {0, 0.9, -1}, Match{10, 12, 126}});
        // A better copy beats a tie-winner in any direction.
        Image s2 = s;
        paste(s2, spoil(t, 3, 12), 10, 12);
        out.push_back({"better copy beats the direction", s2, t, {0, 0.9, 0}, Match{90, 12, 126}});
    }
    {  // colour deviation: every channel off by 3
        Image s = noise(100, 80, 13);
        Image t = crop(s, 40, 30, 12, 12);
        for (auto& px : t.pixels) {
            std::uint32_t v = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                int c = static_cast<int>((px >> sh) & 0xFF);
                c = c < 128 ? c + 3 : c - 3;
                v |= static_cast<std::uint32_t>(c) << sh;
            }
            px = v;
        }
        out.push_back({"deviation 3 finds it", s, t, {3, 1.0, 0}, Match{40, 30, 144}});
        out.push_back({"deviation 2 does not", s, t, {2, 1.0, 0}, std::nullopt});
        out.push_back({"deviation 3 at 0.9", s, t, {3, 0.9, 0}, Match{40, 30, 144}});
    }
    return out;
}

}  // namespace

TEST(PluginSearch, ScenesAgreeWithBruteForceAndWithTheBuiltAnswer) {
    PicSearch engine;  // one engine for all: its reused buffers must not leak between searches
    for (const Scene& sc : scenes()) {
        const auto fast = engine.find(view_of(sc.screen), view_of(sc.tmpl), sc.params);
        const auto slow = find_by_brute_force(view_of(sc.screen), view_of(sc.tmpl), sc.params);
        EXPECT_EQ(fast, slow) << sc.name << ": engine " << show(fast) << ", brute force " << show(slow);
        EXPECT_EQ(fast, sc.want) << sc.name << ": engine " << show(fast) << ", built " << show(sc.want);
    }
}

// The engine reads a window into a larger buffer (the grab of a rectangle), and ignores whatever
// the unused high byte of a screen pixel holds.
TEST(PluginSearch, StridedViewAndHighByte) {
    Image big = noise(200, 100, 21);
    Image t = crop(big, 120, 50, 10, 8);
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] |= static_cast<std::uint32_t>(i * 37) << 24;
    const auto view = dmplugin::sub_view(view_of(big), 100, 30, 60, 50);
    PicSearch engine;
    for (double sim : {1.0, 0.9}) {
        const auto m = engine.find(view, view_of(t), {0, sim, 0});
        ASSERT_TRUE(m) << sim;
        EXPECT_EQ(m->x, 20);
        EXPECT_EQ(m->y, 20);
        EXPECT_EQ(m->matched, 80);
    }
    // Outside the window it is not looked for.
    EXPECT_FALSE(engine.find(dmplugin::sub_view(view_of(big), 0, 0, 115, 100), view_of(t), {0, 1.0, 0}));
}

// Random small screens with few colours (so every colour repeats) and templates cut from them
// and spoiled a little, over similarity, deviation and direction.
TEST(PluginSearch, RandomScenesAgreeWithBruteForce) {
    PicSearch engine;
    std::mt19937 rng(2024);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = 20 + static_cast<int>(rng() % 60), h = 15 + static_cast<int>(rng() % 40);
        const int palette = 2 + static_cast<int>(rng() % 30);
        Image s = noise(w, h, rng(), palette);
        const int tw = 1 + static_cast<int>(rng() % 12), th = 1 + static_cast<int>(rng() % 10);
        const int x = static_cast<int>(rng() % static_cast<unsigned>(w - tw + 1));
        const int y = static_cast<int>(rng() % static_cast<unsigned>(h - th + 1));
        Image t = spoil(crop(s, x, y, tw, th), static_cast<int>(rng() % (1 + tw * th / 8)), rng());
        if (rng() % 5 == 0) t = noise(tw, th, rng(), palette);  // likely absent
        static const double sims[] = {1.0, 0.95, 0.9, 0.8, 0.5, 0.0};
        static const int devs[] = {0, 0, 0, 1, 16, 60};
        const SearchParams p{devs[rng() % 6], sims[rng() % 6], static_cast<int>(rng() % 4)};
        const auto fast = engine.find(view_of(s), view_of(t), p);
        const auto slow = find_by_brute_force(view_of(s), view_of(t), p);
        ASSERT_EQ(fast, slow) << "round " << round << " screen " << w << "x" << h << " palette " << palette
                              << " template " << tw << "x" << th << " at " << x << "," << y << " dev "
                              << p.deviation << " sim " << p.similarity << " dir " << p.direction << ": engine "
                              << show(fast) << ", brute force " << show(slow);
        found += fast.has_value();
    }
    // The sweep must exercise both outcomes, or it proves little.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 390);
}

// The filter is what makes the search fast; if it quietly stopped filtering, the answers would
// stay right and only the clock would notice. Count the verified positions instead.
TEST(PluginSearch, FilterVerifiesFewPositions) {
    Image s = noise(400, 300, 31, 5000);
    fill(s, 0, 0, 400, 100, kWhite);
    s.pixels[150 * 400 + 210] = kWhite;  // the template starts with the commonest colour
    Image t = crop(s, 210, 150, 40, 20);
    PicSearch engine;
    const std::size_t positions = (400 - 40 + 1) * (300 - 20 + 1);
    for (double sim : {1.0, 0.9}) {
        const auto m = engine.find(view_of(s), view_of(t), {0, sim, 0});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->x, 210);
        EXPECT_FALSE(engine.last_stats().dense) << sim;
        EXPECT_LT(engine.last_stats().candidates, positions / 20) << sim;
    }
}

// Templates the filter cannot sift because their commonest colour is everywhere on the screen:
// a label with a wide plain margin (about 8 % ink) absent or present on a page of text, and a
// template of one colour. At 0.9 every plain position qualifies; the best and first of them
// must still be the answer, found through the colour counts without verifying every position.
TEST(PluginSearch, PlainTemplatesAgreeWithBruteForce) {
    auto page = [](std::uint32_t seed) {
        Image s = blank(320, 200, kWhite);
        std::mt19937 rng(seed);
        for (int line = 0; line < 6; ++line)  // lines of dark marks in a few greys
            for (int x = 10; x < 300; x += 1 + static_cast<int>(rng() % 3))
                for (int y = 12 + 18 * line; y < 12 + 18 * line + 9; ++y)
                    if (rng() % 3 == 0) s.pixels[static_cast<std::size_t>(y) * 320 + x] = 0x101010u * (1 + rng() % 4);
        return s;
    };
    Image label = blank(60, 20, kWhite);
    {
        std::mt19937 rng(5);
        for (int x = 12; x < 48; ++x)
            for (int y = 6; y < 14; ++y)
                if (rng() % 3 == 0) label.pixels[static_cast<std::size_t>(y) * 60 + x] = 0x303030;
    }
    Image with_label = page(1);
    paste(with_label, label, 230, 160);
    struct Case {
        const char* what;
        Image screen;
        Image tmpl;
    };
    const Case cases[] = {
        {"margin label absent", page(1), label},
        {"margin label present", with_label, label},
        {"margin cut from the text", page(2), crop(page(2), 100, 40, 60, 20)},
        {"one colour", page(3), blank(40, 16, kWhite)},
        {"one colour, not on the screen", page(3), blank(40, 16, 0x0000FF)},
    };
    PicSearch engine;
    bool plain_seen = false;
    for (const Case& c : cases) {
        for (double sim : {1.0, 0.95, 0.9, 0.8}) {
            for (int dir = 0; dir <= 3; ++dir) {
                const SearchParams p{0, sim, dir};
                const auto fast = engine.find(view_of(c.screen), view_of(c.tmpl), p);
                const auto slow = find_by_brute_force(view_of(c.screen), view_of(c.tmpl), p);
                EXPECT_EQ(fast, slow) << c.what << " sim " << sim << " dir " << dir << ": engine " << show(fast)
                                      << ", brute force " << show(slow);
                if (engine.last_stats().plain) {
                    plain_seen = true;
                    const std::size_t positions = static_cast<std::size_t>(c.screen.width - c.tmpl.width + 1) *
                                                  static_cast<std::size_t>(c.screen.height - c.tmpl.height + 1);
                    EXPECT_LT(engine.last_stats().candidates, positions / 3) << c.what << " sim " << sim;
                }
            }
        }
    }
    EXPECT_TRUE(plain_seen) << "the colour counts were never used";
    // The present label is found where it is, not on the first plain patch.
    const auto m = engine.find(view_of(cases[1].screen), view_of(label), {0, 0.9, 0});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x, 230);
    EXPECT_EQ(m->y, 160);
}

TEST(PluginSearch, RequiredMatches) {
    struct Case { long long pixels; double sim; int want; };
    const Case cases[] = {
        {1800, 0.9, 1620}, {1800, 1.0, 1800}, {10, 0.9, 9}, {10, 0.91, 10}, {7, 0.5, 4},
        {100, 0.0, 1},     {100, -3, 1},     {100, 7.5, 100}, {100, std::nan(""), 100}, {3, 0.999999999, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dmplugin::required_matches(c.pixels, c.sim), c.want) << c.pixels << " " << c.sim;
}
