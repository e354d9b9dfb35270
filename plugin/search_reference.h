// The search rule computed the slow, obvious way: every position, every pixel, scalar compares.
// Tests and the benchmark hold the fast engine against it.
#pragma once
#include <optional>

#include "plugin/image.h"
#include "plugin/pic_search.h"

namespace dmplugin {

inline std::optional<Match> find_by_brute_force(const ImageView& screen, const ImageView& tmpl,
                                                const SearchParams& p) {
    if (tmpl.width <= 0 || tmpl.height <= 0 || tmpl.width > screen.width || tmpl.height > screen.height)
        return std::nullopt;
    const long long n = static_cast<long long>(tmpl.width) * tmpl.height;
    const int need = required_matches(n, p.similarity);
    const int dev = p.deviation < 0 ? 0 : p.deviation > 255 ? 255 : p.deviation;
    const int nx = screen.width - tmpl.width + 1, ny = screen.height - tmpl.height + 1;
    std::optional<Match> best;
    std::uint64_t best_rank = 0;
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            // Stop counting once the position cannot qualify any more: that is only a shortcut,
            // the count of a qualifying position is always complete.
            long long bad = 0;
            for (int ty = 0; ty < tmpl.height && bad <= n - need; ++ty)
                for (int tx = 0; tx < tmpl.width; ++tx)
                    bad += !pixel_matches(screen.at(x + tx, y + ty), tmpl.at(tx, ty), dev);
            const long long matched = n - bad;
            if (matched < need) continue;
            const std::uint64_t rank = direction_rank(x, y, nx, ny, p.direction);
            if (!best || matched > best->matched || (matched == best->matched && rank < best_rank)) {
                best = Match{x, y, static_cast<int>(matched)};
                best_rank = rank;
            }
        }
    }
    return best;
}

}  // namespace dmplugin
