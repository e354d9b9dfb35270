// The picture search behind FindPic: where in a screen rectangle does a template picture appear?
//
// The rule (also in plugin/README.md):
//  - A template pixel matches a screen pixel when each of red, green and blue differs by at most
//    `deviation` (0 = the same colour).
//  - A position qualifies when the fraction of template pixels that match there is at least
//    `similarity`, i.e. matched >= ceil(similarity * pixels).
//  - Among qualifying positions the one with the most matching pixels wins; among equals, the one
//    met first in the order of `direction` wins. So a template that is mostly background is not
//    reported on a bare patch of background while its exact copy is elsewhere on the screen.
//
// How it is fast: if at most k template pixels may differ, any true match contains at least one
// of any k + 1 template pixels unchanged. The search picks the k + 1 template pixels whose colours
// are rarest on this screen, finds where on the screen those colours occur, and checks only the
// template positions those occurrences imply. For an exact search (k = 0) that is one colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/image.h"

namespace dmplugin {

struct SearchParams {
    int deviation = 0;        // per colour channel; clamped to 0..255
    double similarity = 1.0;  // clamped to 0..1; NaN counts as 1
    int direction = 0;        // 0..3, see Direction; any other value acts as 0
};

// The order in which equally good positions are preferred.
enum Direction : int {
    kTopDownLeftRight = 0,  // rows top to bottom, each row left to right
    kBottomUpLeftRight = 1,
    kTopDownRightLeft = 2,
    kBottomUpRightLeft = 3,
};

struct Match {
    int x = 0;        // top-left corner of the template in the searched view
    int y = 0;
    int matched = 0;  // template pixels within the deviation there
    bool operator==(const Match&) const = default;
};

// The comparison rule, exposed so that tests and the benchmark check against the same words.
inline bool pixel_matches(std::uint32_t a, std::uint32_t b, int deviation) {
    if (deviation <= 0) return ((a ^ b) & kRgbMask) == 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > deviation || cb - ca > deviation) return false;
    }
    return true;
}

// Matching pixels a position needs, at least 1.
int required_matches(long long pixels, double similarity);

// Position (x, y) among nx * ny positions, as a rank in the order of `direction`: lower ranks
// are met first.
inline std::uint64_t direction_rank(int x, int y, int nx, int ny, int direction) {
    const int d = direction >= 0 && direction <= 3 ? direction : 0;
    const std::uint64_t row = static_cast<std::uint64_t>((d & 1) ? ny - 1 - y : y);
    const std::uint64_t col = static_cast<std::uint64_t>((d & 2) ? nx - 1 - x : x);
    return row * static_cast<std::uint64_t>(nx) + col;
}

// Reusable search: keeps its scratch buffers between calls, so searching the same screen size
// again allocates nothing. Not thread-safe; one per thread.
class PicSearch {
public:
    std::optional<Match> find(const ImageView& screen, const ImageView& tmpl, const SearchParams& params);

    // What the last find did, for the benchmark and for tests of the filter.
    struct Stats {
        std::size_t chosen_pixels = 0;  // template pixels used as the filter
        std::size_t candidates = 0;     // positions verified pixel by pixel
        bool dense = false;             // the filter could not help: every position was verified
    };
    const Stats& last_stats() const { return stats_; }

private:
    struct Slot {
        std::uint32_t colour;
        std::uint32_t count;
        std::uint32_t first;  // into offsets_ (chosen colours only)
        std::uint32_t n;
    };

    void count_exact(const ImageView& screen, const ImageView& tmpl);
    void count_coarse(const ImageView& screen, const ImageView& tmpl, int deviation);
    void gather_exact(const ImageView& screen, int tw, int nx, int ny, int direction, bool use_map);
    bool gather_coarse(const ImageView& screen, const ImageView& tmpl, int deviation, int nx, int ny,
                       int direction, bool use_map);
    void add_candidate(int px, int py, int nx, int ny, int direction, bool use_map);
    void emit(const std::uint32_t* offsets, std::uint32_t count, int x, int y, int nx, int ny, int direction,
              bool use_map);
    Slot* lookup(std::uint32_t colour);
    Slot* insert(std::uint32_t colour);

    Stats stats_;
    // Per template pixel: estimated screen pixels it would match. Indices into the template.
    std::vector<std::uint32_t> weight_;
    std::vector<std::uint32_t> order_;
    // Distinct template colours (exact search): open addressing, colour kEmpty marks a free slot.
    std::vector<Slot> slots_;
    std::uint32_t slot_bits_ = 0;
    std::vector<std::uint64_t> filter_;  // one bit per 16-bit colour hash: "maybe in the table"
    std::vector<std::uint32_t> slot_of_pixel_;
    // Chosen template pixels by colour: (dx, dy) packed as dy << 16 | dx.
    std::vector<std::uint32_t> offsets_;
    // Coarse colour cells (deviation search): 32 levels per channel.
    std::vector<std::uint32_t> hist_;
    std::vector<std::uint32_t> cell_start_;
    std::vector<std::uint32_t> cell_items_;
    std::vector<std::uint32_t> chosen_colours_;
    std::vector<std::uint32_t> chosen_first_;
    // Candidates as direction ranks: a sorted list when few, a byte per position when many.
    std::vector<std::uint32_t> cand_list_;
    std::vector<std::uint8_t> cand_map_;
    std::vector<std::uint32_t> row_order_;
    std::vector<std::uint32_t> row_score_;
};

}  // namespace dmplugin
