#include "plugin/pic_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dmplugin {

namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // never a colour: colours have a zero high byte

inline std::uint32_t hash32(std::uint32_t c) { return c * 0x9E3779B1u; }
inline std::uint32_t hash16(std::uint32_t c) { return hash32(c) >> 16; }
inline bool test_bit(const std::vector<std::uint64_t>& bits, std::uint32_t i) {
    return (bits[i >> 6] >> (i & 63)) & 1u;
}
inline void set_bit(std::vector<std::uint64_t>& bits, std::uint32_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }

// Coarse colour cells: 32 levels per channel.
inline std::uint32_t cell_of(std::uint32_t c) {
    return ((c >> 19) & 31u) << 10 | ((c >> 11) & 31u) << 5 | ((c >> 3) & 31u);
}

// The cells a colour's deviation box touches, per channel (0 red, 1 green, 2 blue).
inline void cell_range(std::uint32_t c, int ch, int dev, int& lo, int& hi) {
    const int v = static_cast<int>((c >> (16 - 8 * ch)) & 0xFF);
    lo = std::max(0, v - dev) >> 3;
    hi = std::min(255, v + dev) >> 3;
}

inline std::uint32_t pixel_of(const ImageView& v, std::uint32_t i) {
    const std::uint32_t w = static_cast<std::uint32_t>(v.width);
    return v.at(static_cast<int>(i % w), static_cast<int>(i / w)) & kRgbMask;
}

// Template pixels of one row that are not within `dev` of the screen row.
int row_mismatches(const std::uint32_t* s, const std::uint32_t* t, int w, int dev) {
    int x = 0;
    int bad = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i same = zero;  // -1 per matching pixel
    if (dev == 0) {
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kRgbMask));
        for (; x + 4 <= w; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
            same = _mm_add_epi32(same, _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(a, b), mask), zero));
        }
    } else {
        // Per byte: |a - b| minus the allowance saturates to 0 exactly when within it; the unused
        // high byte gets an allowance of 255.
        const __m128i allow =
            _mm_set1_epi32(static_cast<int>(0xFF000000u | (0x010101u * static_cast<unsigned>(dev))));
        for (; x + 4 <= w; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
            const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            same = _mm_add_epi32(same, _mm_cmpeq_epi32(_mm_subs_epu8(diff, allow), zero));
        }
    }
    alignas(16) int lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), same);
    bad = x + (lanes[0] + lanes[1] + lanes[2] + lanes[3]);
#endif
    for (; x < w; ++x) bad += !pixel_matches(s[x], t[x], dev);
    return bad;
}

// Template pixels that differ at this position, counted row by row (in the order `rows` gives)
// until `limit` is reached.
int mismatches(const ImageView& screen, int px, int py, const ImageView& tmpl, const std::uint32_t* rows, int dev,
               long long limit) {
    long long bad = 0;
    const std::uint32_t* s = screen.row(py) + px;
    for (int j = 0; j < tmpl.height; ++j) {
        const int y = static_cast<int>(rows[j]);
        bad += row_mismatches(s + y * screen.stride, tmpl.row(y), tmpl.width, dev);
        if (bad >= limit) break;
    }
    return static_cast<int>(std::min<long long>(bad, limit));
}

}  // namespace

int required_matches(long long pixels, double similarity) {
    if (pixels <= 0) return 1;
    const double s = std::isnan(similarity) ? 1.0 : std::clamp(similarity, 0.0, 1.0);
    // The small allowance keeps 0.9 * 1800 from becoming 1621 through rounding.
    const long long need = static_cast<long long>(std::ceil(s * static_cast<double>(pixels) - 1e-6));
    return static_cast<int>(std::clamp<long long>(need, 1, pixels));
}

PicSearch::Slot* PicSearch::lookup(std::uint32_t colour) {
    const std::uint32_t mask = (1u << slot_bits_) - 1;
    for (std::uint32_t i = hash32(colour) >> (32 - slot_bits_);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.colour == colour) return &s;
        if (s.colour == kEmpty) return nullptr;
    }
}

PicSearch::Slot* PicSearch::insert(std::uint32_t colour) {
    const std::uint32_t mask = (1u << slot_bits_) - 1;
    for (std::uint32_t i = hash32(colour) >> (32 - slot_bits_);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.colour == colour) return &s;
        if (s.colour == kEmpty) {
            s.colour = colour;
            set_bit(filter_, hash16(colour));
            return &s;
        }
    }
}

// Exact search: how often each distinct template colour occurs on the screen.
void PicSearch::count_exact(const ImageView& tmpl) {
    const std::size_t n = static_cast<std::size_t>(tmpl.width) * static_cast<std::size_t>(tmpl.height);
    // The table grows with the distinct colours, which are usually far fewer than the pixels.
    slot_bits_ = 10;
    slots_.assign(std::size_t{1} << slot_bits_, Slot{kEmpty, 0, 0, 0});
    filter_.assign(1024, 0);
    std::size_t distinct = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t c = pixel_of(tmpl, i);
        if (lookup(c)) continue;
        if (2 * (distinct + 1) > slots_.size()) {  // keep it at most half full
            std::vector<Slot> old(std::size_t{1} << (slot_bits_ + 1), Slot{kEmpty, 0, 0, 0});
            old.swap(slots_);
            ++slot_bits_;
            for (const Slot& s : old)
                if (s.colour != kEmpty) insert(s.colour);
        }
        insert(c);
        ++distinct;
    }
    slot_of_pixel_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) slot_of_pixel_[i] = static_cast<std::uint32_t>(lookup(pixel_of(tmpl, i)) - slots_.data());

    // Counts only rank the colours (the answer never depends on them), so on a large screen
    // every fourth row is enough, scaled up.
    const int step = screen_.height >= 256 ? 4 : 1;
    for (int y = 0; y < screen_.height; y += step) {
        const std::uint32_t* row = screen_.row(y);
        std::uint32_t last = kEmpty;
        Slot* hit = nullptr;
        for (int x = 0; x < screen_.width; ++x) {
            const std::uint32_t c = row[x] & kRgbMask;
            if (c != last) {  // screens are full of runs of one colour
                last = c;
                hit = test_bit(filter_, hash16(c)) ? lookup(c) : nullptr;
            }
            if (hit) ++hit->count;
        }
    }
    weight_.resize(n);
    for (std::size_t i = 0; i < n; ++i) weight_[i] = slots_[slot_of_pixel_[i]].count * static_cast<std::uint32_t>(step);
}

// Search with a deviation: an upper bound of the screen pixels within the deviation of each
// template pixel, from a histogram of coarse colour cells.
void PicSearch::count_coarse(const ImageView& tmpl) {
    hist_.assign(33 * 33 * 33, 0);  // summed-volume table with a zero border
    auto at = [](int r, int g, int b) { return static_cast<std::size_t>((r * 33 + g) * 33 + b); };
    for (int y = 0; y < screen_.height; ++y) {
        const std::uint32_t* row = screen_.row(y);
        for (int x = 0; x < screen_.width; ++x) {
            const std::uint32_t c = row[x];
            ++hist_[at(static_cast<int>((c >> 19) & 31) + 1, static_cast<int>((c >> 11) & 31) + 1,
                       static_cast<int>((c >> 3) & 31) + 1)];
        }
    }
    for (int r = 1; r <= 32; ++r)
        for (int g = 1; g <= 32; ++g)
            for (int b = 1; b <= 32; ++b)
                hist_[at(r, g, b)] += hist_[at(r - 1, g, b)] + hist_[at(r, g - 1, b)] + hist_[at(r, g, b - 1)] -
                                      hist_[at(r - 1, g - 1, b)] - hist_[at(r - 1, g, b - 1)] -
                                      hist_[at(r, g - 1, b - 1)] + hist_[at(r - 1, g - 1, b - 1)];
    const std::size_t n = static_cast<std::size_t>(tmpl.width) * static_cast<std::size_t>(tmpl.height);
    weight_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t c = pixel_of(tmpl, i);
        int lo[3], hi[3];
        for (int ch = 0; ch < 3; ++ch) {
            cell_range(c, ch, dev_, lo[ch], hi[ch]);
            ++hi[ch];
        }
        weight_[i] = hist_[at(hi[0], hi[1], hi[2])] - hist_[at(lo[0], hi[1], hi[2])] - hist_[at(hi[0], lo[1], hi[2])] -
                     hist_[at(hi[0], hi[1], lo[2])] + hist_[at(lo[0], lo[1], hi[2])] + hist_[at(lo[0], hi[1], lo[2])] +
                     hist_[at(hi[0], lo[1], lo[2])] - hist_[at(lo[0], lo[1], lo[2])];
    }
}

// The filter: the `anchors` rarest template pixels, each with a partner from the next rarest
// when the template has twice as many pixels. The pairs are disjoint, so a match with fewer than
// `anchors` differing pixels keeps at least one pair whole. The commonest anchors get the rarest
// partners, as they are the ones that need sifting most.
void PicSearch::choose_probes(const ImageView& tmpl, std::size_t anchors) {
    const std::size_t n = static_cast<std::size_t>(tmpl.width) * static_cast<std::size_t>(tmpl.height);
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    auto rarer = [&](std::uint32_t a, std::uint32_t b) { return weight_[a] < weight_[b]; };
    const bool paired = 2 * anchors <= n;
    const auto first = order_.begin(), mid = first + static_cast<std::ptrdiff_t>(anchors);
    if (anchors < n) std::nth_element(first, mid, order_.end(), rarer);
    if (paired) {
        const auto end = mid + static_cast<std::ptrdiff_t>(anchors);
        if (end < order_.end()) std::nth_element(mid, end, order_.end(), rarer);
        std::sort(first, mid, [&](std::uint32_t a, std::uint32_t b) { return weight_[a] > weight_[b]; });
        std::sort(mid, end, rarer);
    }
    const std::uint32_t tw = static_cast<std::uint32_t>(tmpl.width);
    probes_.resize(anchors);
    for (std::size_t j = 0; j < anchors; ++j) {
        const std::uint32_t a = order_[j];
        Probe& p = probes_[j];
        p.ax = static_cast<std::uint16_t>(a % tw);
        p.ay = static_cast<std::uint16_t>(a / tw);
        p.a_colour = pixel_of(tmpl, a);
        if (paired) {
            const std::uint32_t b = order_[anchors + j];
            p.bx = static_cast<std::uint16_t>(b % tw);
            p.by = static_cast<std::uint16_t>(b / tw);
            p.b_colour = pixel_of(tmpl, b);
        } else {
            p.bx = p.by = kNoPartner;
            p.b_colour = 0;
        }
    }
    // Verification starts with the rows richest in probe pixels: at a wrong position those are
    // the pixels most likely to differ, so it is given up sooner.
    row_score_.assign(static_cast<std::size_t>(tmpl.height), 0);
    for (const Probe& p : probes_) {
        ++row_score_[p.ay];
        if (p.bx != kNoPartner) ++row_score_[p.by];
    }
    row_order_.resize(static_cast<std::size_t>(tmpl.height));
    std::iota(row_order_.begin(), row_order_.end(), 0u);
    std::stable_sort(row_order_.begin(), row_order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return row_score_[a] > row_score_[b]; });
}

// A screen pixel at (x, y) matched the anchor of these probes: mark the positions they imply
// whose partner matches too.
[[gnu::always_inline]] inline void PicSearch::hit(const Probe* probes, std::uint32_t count, int x, int y) {
    for (std::uint32_t j = 0; j < count; ++j) {
        const Probe& p = probes[j];
        const int cx = x - p.ax, cy = y - p.ay;
        if (static_cast<unsigned>(cx) >= static_cast<unsigned>(nx_) ||
            static_cast<unsigned>(cy) >= static_cast<unsigned>(ny_))
            continue;
        if (p.bx != kNoPartner && !pixel_matches(screen_.at(cx + p.bx, cy + p.by), p.b_colour, dev_)) continue;
        const auto rank = static_cast<std::uint32_t>(direction_rank(cx, cy, nx_, ny_, dir_));
        if (use_map_) {
            cand_map_[rank] = 1;
            continue;
        }
        cand_list_.push_back(rank);
        if (cand_list_.size() > list_limit_) {  // too many to sort: switch to the map
            cand_map_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), 0);
            for (std::uint32_t r : cand_list_) cand_map_[r] = 1;
            cand_list_.clear();
            use_map_ = true;
        }
    }
}

// Exact search: every screen pixel whose colour is a probe's anchor colour.
void PicSearch::gather_exact() {
    // Group the probes by anchor colour. Slots left with n == 0 are no anchor colour.
    for (const Probe& p : probes_) {
        Slot* s = lookup(p.a_colour);
        s->n = 0;
        s->first = kEmpty;
    }
    for (const Probe& p : probes_) ++lookup(p.a_colour)->n;
    std::fill(filter_.begin(), filter_.end(), 0);
    std::uint32_t next = 0, distinct = 0, only = kEmpty;
    for (const Probe& p : probes_) {
        Slot* s = lookup(p.a_colour);
        if (s->first != kEmpty) continue;
        s->first = next;
        next += s->n;
        s->count = 0;  // from here on: how many of its probes are placed
        set_bit(filter_, hash16(s->colour));
        ++distinct;
        only = s->colour;
    }
    grouped_.resize(probes_.size());
    for (const Probe& p : probes_) {
        Slot* s = lookup(p.a_colour);
        grouped_[s->first + s->count++] = p;
    }

#if defined(__SSE2__)
    if (distinct == 1) {
        // One colour to look for (usual in an exact search): compare four pixels at a time.
        const Slot& s = *lookup(only);
        const __m128i want = _mm_set1_epi32(static_cast<int>(only));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kRgbMask));
        for (int y = 0; y < screen_.height; ++y) {
            const std::uint32_t* row = screen_.row(y);
            int x = 0;
            for (; x + 4 <= screen_.width; x += 4) {
                const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), mask);
                int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, want)));
                while (hits) {
                    hit(&grouped_[s.first], s.n, x + std::countr_zero(static_cast<unsigned>(hits)), y);
                    hits &= hits - 1;
                }
            }
            for (; x < screen_.width; ++x)
                if ((row[x] & kRgbMask) == only) hit(&grouped_[s.first], s.n, x, y);
        }
        return;
    }
#endif
    (void)distinct;
    (void)only;
    for (int y = 0; y < screen_.height; ++y) {
        const std::uint32_t* row = screen_.row(y);
        std::uint32_t last = kEmpty;
        const Slot* anchor = nullptr;
        for (int x = 0; x < screen_.width; ++x) {
            const std::uint32_t c = row[x] & kRgbMask;
            if (c != last) {
                last = c;
                anchor = nullptr;
                if (test_bit(filter_, hash16(c))) {
                    const Slot* s = lookup(c);
                    if (s && s->n > 0) anchor = s;
                }
            }
            if (anchor) hit(&grouped_[anchor->first], anchor->n, x, y);
        }
    }
}

// Search with a deviation: every screen pixel within the deviation of a probe's anchor colour.
// Returns false when the colour cells to visit would be too many to pay off.
bool PicSearch::gather_coarse() {
    grouped_ = probes_;
    std::sort(grouped_.begin(), grouped_.end(), [](const Probe& a, const Probe& b) { return a.a_colour < b.a_colour; });
    colour_first_.clear();
    for (std::uint32_t j = 0; j < grouped_.size(); ++j)
        if (j == 0 || grouped_[j].a_colour != grouped_[j - 1].a_colour) colour_first_.push_back(j);
    const std::uint32_t colours = static_cast<std::uint32_t>(colour_first_.size());
    colour_first_.push_back(static_cast<std::uint32_t>(grouped_.size()));

    // Which distinct anchor colours each coarse cell may hold a match for.
    constexpr std::size_t kCells = 32 * 32 * 32;
    std::size_t items = 0;
    for (std::uint32_t d = 0; d < colours; ++d) {
        std::size_t vol = 1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo, hi;
            cell_range(grouped_[colour_first_[d]].a_colour, ch, dev_, lo, hi);
            vol *= static_cast<std::size_t>(hi - lo + 1);
        }
        items += vol;
    }
    if (items > (std::size_t{1} << 22)) return false;
    cell_start_.assign(kCells + 1, 0);
    cell_items_.resize(items);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t d = 0; d < colours; ++d) {
            const std::uint32_t c = grouped_[colour_first_[d]].a_colour;
            int r0, r1, g0, g1, b0, b1;
            cell_range(c, 0, dev_, r0, r1);
            cell_range(c, 1, dev_, g0, g1);
            cell_range(c, 2, dev_, b0, b1);
            for (int r = r0; r <= r1; ++r)
                for (int g = g0; g <= g1; ++g)
                    for (int b = b0; b <= b1; ++b) {
                        const std::size_t cell = static_cast<std::size_t>(r << 10 | g << 5 | b);
                        if (pass == 0)
                            ++cell_start_[cell + 1];
                        else
                            cell_items_[cell_start_[cell]++] = d;
                    }
        }
        if (pass == 0) {
            std::partial_sum(cell_start_.begin(), cell_start_.end(), cell_start_.begin());
        } else {  // the fill moved every start to the next cell's start; move them back
            for (std::size_t cell = kCells; cell > 0; --cell) cell_start_[cell] = cell_start_[cell - 1];
            cell_start_[0] = 0;
        }
    }

    for (int y = 0; y < screen_.height; ++y) {
        const std::uint32_t* row = screen_.row(y);
        for (int x = 0; x < screen_.width; ++x) {
            const std::uint32_t c = row[x] & kRgbMask;
            const std::uint32_t cell = cell_of(c);
            for (std::uint32_t it = cell_start_[cell]; it < cell_start_[cell + 1]; ++it) {
                const std::uint32_t d = cell_items_[it];
                if (pixel_matches(c, grouped_[colour_first_[d]].a_colour, dev_))
                    hit(&grouped_[colour_first_[d]], colour_first_[d + 1] - colour_first_[d], x, y);
            }
        }
    }
    return true;
}

// Exact search of a template whose commonest colour P the filter cannot use because P is
// everywhere on the screen: a cut that is mostly plain margin, or all one colour. Every
// position is looked at, most of them through a few counts only. Wherever exactly one of the
// template and the screen has colour P, the two differ; so over any region, the difference
// between the template's P pixels and the screen's P pixels under it is a lower bound of the
// mismatches there. Summed counts of P give that bound for the whole template and for each of
// its rows in constant time; only a position whose bound can still beat the best so far is
// verified pixel by pixel, in the order of `direction`.
template <class Verify>
void PicSearch::scan_plain(const ImageView& tmpl, const long long& bound, Verify&& verify) {
    const int W = screen_.width, H = screen_.height, tw = tmpl.width, th = tmpl.height;
    const std::size_t n = static_cast<std::size_t>(tw) * static_cast<std::size_t>(th);
    std::vector<std::uint32_t> freq(slots_.size(), 0);
    for (std::size_t i = 0; i < n; ++i) ++freq[slot_of_pixel_[i]];
    const std::uint32_t plain =
        slots_[static_cast<std::size_t>(std::max_element(freq.begin(), freq.end()) - freq.begin())].colour;

    plain_rows_.assign(static_cast<std::size_t>(th), 0);
    long long in_template = 0;
    for (int y = 0; y < th; ++y) {
        const std::uint32_t* row = tmpl.row(y);
        for (int x = 0; x < tw; ++x) plain_rows_[static_cast<std::size_t>(y)] += (row[x] & kRgbMask) == plain;
        in_template += plain_rows_[static_cast<std::size_t>(y)];
    }

    for (int c = 0; c <= kBlocks; ++c) block_x_[c] = tw * c / kBlocks;
    plain_cells_.assign(static_cast<std::size_t>(th) * kBlocks, 0);
    for (int y = 0; y < th; ++y)
        for (int c = 0; c < kBlocks; ++c)
            for (int x = block_x_[c]; x < block_x_[c + 1]; ++x)
                plain_cells_[static_cast<std::size_t>(y) * kBlocks + static_cast<std::size_t>(c)] +=
                    (tmpl.row(y)[x] & kRgbMask) == plain;

    // sum[y][x]: pixels of colour P above row y and left of column x.
    const std::size_t W1 = static_cast<std::size_t>(W) + 1;
    plain_sum_.resize(W1 * (static_cast<std::size_t>(H) + 1));
    std::fill(plain_sum_.begin(), plain_sum_.begin() + static_cast<std::ptrdiff_t>(W1), 0u);
    for (int y = 0; y < H; ++y) {
        const std::uint32_t* row = screen_.row(y);
        const std::uint32_t* above = plain_sum_.data() + static_cast<std::size_t>(y) * W1;
        std::uint32_t* out = plain_sum_.data() + static_cast<std::size_t>(y + 1) * W1;
        std::uint32_t run = 0;
        out[0] = 0;
        for (int x = 0; x < W; ++x) {
            run += (row[x] & kRgbMask) == plain;
            out[x + 1] = above[x + 1] + run;
        }
    }
    const std::uint32_t* sum = plain_sum_.data();
    auto strip = [&](int x, int y, int rows) {  // P pixels of the screen under a template-wide strip
        const std::uint32_t* top = sum + static_cast<std::size_t>(y) * W1 + x;
        const std::uint32_t* bottom = top + static_cast<std::size_t>(rows) * W1;
        return static_cast<long long>(bottom[tw]) - bottom[0] - top[tw] + top[0];
    };
    for (int i = 0; i < ny_; ++i) {
        const int py = (dir_ & 1) ? ny_ - 1 - i : i;
        for (int j = 0; j < nx_; ++j) {
            const int px = (dir_ & 2) ? nx_ - 1 - j : j;
            const long long whole = strip(px, py, th) - in_template;
            if ((whole < 0 ? -whole : whole) >= bound) continue;
            long long rows = 0;
            for (int t = 0; t < th && rows < bound; ++t) {
                const long long d = strip(px, py + t, 1) - plain_rows_[static_cast<std::size_t>(t)];
                rows += d < 0 ? -d : d;
            }
            if (rows >= bound) continue;
            // Finer still: each row cut into a few blocks, for margins that the screen fills.
            long long cells = 0;
            for (int t = 0; t < th && cells < bound; ++t) {
                const std::uint32_t* top = sum + static_cast<std::size_t>(py + t) * W1 + px;
                const std::uint32_t* bottom = top + W1;
                const std::int64_t* want = &plain_cells_[static_cast<std::size_t>(t) * kBlocks];
                for (int c = 0; c < kBlocks; ++c) {
                    const int x0 = block_x_[c], x1 = block_x_[c + 1];
                    const long long d = static_cast<long long>(bottom[x1]) - bottom[x0] - top[x1] + top[x0] - want[c];
                    cells += d < 0 ? -d : d;
                }
            }
            if (cells >= bound) continue;
            if (!verify(px, py)) return;
        }
    }
}

std::optional<Match> PicSearch::find(const ImageView& screen, const ImageView& tmpl, const SearchParams& params) {
    stats_ = {};
    const int W = screen.width, H = screen.height, tw = tmpl.width, th = tmpl.height;
    if (tw <= 0 || th <= 0 || W <= 0 || H <= 0 || tw > W || th > H) return std::nullopt;
    screen_ = screen;
    dev_ = std::clamp(params.deviation, 0, 255);
    dir_ = params.direction >= 0 && params.direction <= 3 ? params.direction : 0;
    const long long n = static_cast<long long>(tw) * th;
    const long long k = n - required_matches(n, params.similarity);
    nx_ = W - tw + 1;
    ny_ = H - th + 1;
    const std::uint64_t positions = static_cast<std::uint64_t>(nx_) * static_cast<std::uint64_t>(ny_);

    if (dev_ == 0)
        count_exact(tmpl);
    else
        count_coarse(tmpl);
    const std::size_t m = static_cast<std::size_t>(std::min(k + 1, n));
    choose_probes(tmpl, m);
    stats_.chosen_pixels = m;
    std::uint64_t hits = 0;  // screen pixels matching an anchor: what the filter will look at
    for (const Probe& p : probes_) hits += weight_[static_cast<std::size_t>(p.ay) * static_cast<std::size_t>(tw) + p.ax];

    long long bound = k + 1;  // a position is out once it has this many mismatches
    std::optional<Match> best;
    auto verify = [&](int px, int py) {
        ++stats_.candidates;
        const int bad = mismatches(screen, px, py, tmpl, row_order_.data(), dev_, bound);
        if (bad < bound) {
            best = Match{px, py, static_cast<int>(n - bad)};
            bound = bad;
        }
        return bound > 0;  // an exact match met first cannot be beaten
    };
    auto decode = [&](std::uint64_t rank, int& px, int& py) {
        const int row = static_cast<int>(rank / static_cast<std::uint64_t>(nx_));
        const int col = static_cast<int>(rank % static_cast<std::uint64_t>(nx_));
        py = (dir_ & 1) ? ny_ - 1 - row : row;
        px = (dir_ & 2) ? nx_ - 1 - col : col;
    };

    // Looking at an anchor hit costs a few nanoseconds, verifying a position tens: only when the
    // anchor colours are everywhere is it cheaper to verify every position outright.
    bool dense = hits >= 16 * positions;
    // In an exact search the counts of the commonest colour sift positions for a few
    // nanoseconds each; that beats the filter once its anchors land on the screen more often
    // than there are positions.
    const bool plain = dev_ == 0 && hits >= positions;
    if (!dense && !plain) {
        cand_list_.clear();
        use_map_ = false;
        list_limit_ = std::max<std::size_t>(1024, static_cast<std::size_t>(positions / 256));
        if (dev_ == 0)
            gather_exact();
        else
            dense = !gather_coarse();
    }
    stats_.dense = dense;
    if (plain) {
        stats_.plain = true;
        scan_plain(tmpl, bound, verify);
    } else if (dense) {
        for (std::uint64_t r = 0; r < positions; ++r) {
            int px, py;
            decode(r, px, py);
            if (!verify(px, py)) break;
        }
    } else if (use_map_) {
        for (std::uint64_t r = 0; r < positions; ++r) {
            if (!cand_map_[r]) continue;
            int px, py;
            decode(r, px, py);
            if (!verify(px, py)) break;
        }
    } else {
        std::sort(cand_list_.begin(), cand_list_.end());
        cand_list_.erase(std::unique(cand_list_.begin(), cand_list_.end()), cand_list_.end());
        for (std::uint32_t r : cand_list_) {
            int px, py;
            decode(r, px, py);
            if (!verify(px, py)) break;
        }
    }
    screen_ = ImageView{};
    return best;
}

}  // namespace dmplugin
