// libFuzzer target: any bytes into the plugin's bitmap reader. What it decodes must be a
// well-formed picture, and a piece of that picture searched in it must be found where the
// brute-force rule finds it, so the search runs on pictures nobody designed. Built and run by
// scripts/fuzz-plugin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin/bmp_reader.h"
#include "plugin/pic_search.h"
#include "plugin/search_reference.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dmplugin::Image img;
    const dmplugin::BmpError e = dmplugin::read_bmp(std::span<const std::uint8_t>(data, size), img);
    if (e != dmplugin::BmpError::none) {
        if (!img.pixels.empty() || img.width != 0) fail();
        return 0;
    }
    if (img.width <= 0 || img.height <= 0 || img.width > dmplugin::kMaxBmpSide || img.height > dmplugin::kMaxBmpSide)
        fail();
    if (img.pixels.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height)) fail();
    for (std::uint32_t px : img.pixels)
        if (px & ~dmplugin::kRgbMask) fail();

    // Small pictures only: the brute force is slow by design.
    if (static_cast<long>(img.width) * img.height > 4096) return 0;
    // The search settings come from the file's last bytes, so the fuzzer steers them too.
    const std::uint8_t a = data[size - 1], b = size > 1 ? data[size - 2] : 0;
    const int tw = 1 + a % 5 < img.width ? 1 + a % 5 : img.width;
    const int th = 1 + b % 4 < img.height ? 1 + b % 4 : img.height;
    const int tx = (a / 5) % (img.width - tw + 1), ty = (b / 4) % (img.height - th + 1);
    dmplugin::Image tmpl{tw, th, {}};
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) tmpl.pixels.push_back(img.at(tx + x, ty + y));
    static const double sims[] = {1.0, 0.9, 0.75, 0.5};
    const dmplugin::SearchParams p{(a & 0x80) ? (b & 0x3F) : 0, sims[(b >> 6) & 3], (a >> 5) & 3};
    static dmplugin::PicSearch engine;  // reused, as in the plugin: stale scratch must not matter
    const auto fast = engine.find(dmplugin::view_of(img), dmplugin::view_of(tmpl), p);
    const auto slow = dmplugin::find_by_brute_force(dmplugin::view_of(img), dmplugin::view_of(tmpl), p);
    if (!(fast == slow)) fail();
    if (!fast || fast->matched != tw * th) fail();  // the piece itself is always there, whole
    return 0;
}
