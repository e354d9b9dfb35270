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
        bool dense = false;             // the filter could not help: every position was looked at
        bool plain = false;             // ... through the counts of the template's commonest colour
    };
    const Stats& last_stats() const { return stats_; }

private:
    struct Slot {
        std::uint32_t colour;
        std::uint32_t count;
        std::uint32_t first;  // into probes_ (anchor colours only)
        std::uint32_t n;
    };
    // One filter probe: an anchor pixel and, when the template has room for it, a partner pixel
    // of its own; a screen pixel matching the anchor marks the position only when the partner
    // matches there too.
    struct Probe {
        std::uint16_t ax, ay;  // anchor, inside the template
        std::uint16_t bx, by;  // partner; bx == kNoPartner when there is none
        std::uint32_t a_colour;
        std::uint32_t b_colour;
    };
    static constexpr std::uint16_t kNoPartner = 0xFFFF;

    template <class Verify>
    void scan_plain(const ImageView& tmpl, const long long& bound, Verify&& verify);
    void count_exact(const ImageView& tmpl);
    void count_coarse(const ImageView& tmpl);
    void choose_probes(const ImageView& tmpl, std::size_t anchors);
    void gather_exact();
    bool gather_coarse();
    void hit(const Probe* probes, std::uint32_t count, int x, int y);
    Slot* lookup(std::uint32_t colour);
    Slot* insert(std::uint32_t colour);

    Stats stats_;
    // The search in progress.
    ImageView screen_;
    int dev_ = 0, dir_ = 0, nx_ = 0, ny_ = 0;
    bool use_map_ = false;
    std::size_t list_limit_ = 0;
    // Per template pixel: estimated screen pixels it would match. Indices into the template.
    std::vector<std::uint32_t> weight_;
    std::vector<std::uint32_t> order_;
    std::vector<Probe> probes_;
    std::vector<Probe> grouped_;
    // Distinct template colours (exact search): open addressing, colour kEmpty marks a free slot.
    std::vector<Slot> slots_;
    std::uint32_t slot_bits_ = 0;
    std::vector<std::uint64_t> filter_;  // one bit per 16-bit colour hash: "maybe in the table"
    std::vector<std::uint32_t> slot_of_pixel_;
    // Coarse colour cells (deviation search): 32 levels per channel.
    std::vector<std::uint32_t> hist_;
    std::vector<std::uint32_t> cell_start_;
    std::vector<std::uint32_t> cell_items_;
    std::vector<std::uint32_t> colour_first_;  // probes of distinct anchor colour d: [first[d], first[d + 1])
    // Candidates as direction ranks: a list while few, a byte per position when many.
    std::vector<std::uint32_t> cand_list_;
    std::vector<std::uint8_t> cand_map_;
    std::vector<std::uint32_t> row_order_;
    std::vector<std::uint32_t> row_score_;
    // Exact search of a template whose commonest colour is everywhere on the screen: running
    // counts of that colour on the screen, and per template row.
    std::vector<std::uint32_t> plain_sum_;
    std::vector<std::int64_t> plain_rows_;
    static constexpr int kBlocks = 4;
    std::vector<std::int64_t> plain_cells_;  // per template row and block of columns
    int block_x_[kBlocks + 1] = {};
};

}  // namespace dmplugin
