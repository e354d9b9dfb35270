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

// Coarse colour cells: 32 levels per channel.
inline std::uint32_t cell_of(std::uint32_t c) {
    return ((c >> 19) & 31u) << 10 | ((c >> 11) & 31u) << 5 | ((c >> 3) & 31u);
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
        const __m128i allow = _mm_set1_epi32(static_cast<int>(0xFF000000u | (0x010101u * static_cast<unsigned>(dev))));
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
    double s = std::isnan(similarity) ? 1.0 : std::clamp(similarity, 0.0, 1.0);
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
            filter_[hash16(colour) >> 6] |= std::uint64_t{1} << (hash16(colour) & 63);
            return &s;
        }
    }
}

// Exact search: how often each distinct template colour occurs on the screen.
void PicSearch::count_exact(const ImageView& screen, const ImageView& tmpl) {
    const std::size_t n = static_cast<std::size_t>(tmpl.width) * static_cast<std::size_t>(tmpl.height);
    // The table grows with the distinct colours, which are usually far fewer than the pixels.
    slot_bits_ = 10;
    slots_.assign(std::size_t{1} << slot_bits_, Slot{kEmpty, 0, 0, 0});
    filter_.assign(1024, 0);
    std::size_t distinct = 0;
    for (int y = 0; y < tmpl.height; ++y) {
        for (int x = 0; x < tmpl.width; ++x) {
            const std::uint32_t c = tmpl.at(x, y) & kRgbMask;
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
    }
    slot_of_pixel_.resize(n);
    for (int y = 0, i = 0; y < tmpl.height; ++y)
        for (int x = 0; x < tmpl.width; ++x, ++i)
            slot_of_pixel_[i] = static_cast<std::uint32_t>(lookup(tmpl.at(x, y) & kRgbMask) - slots_.data());

    // Counts only rank the colours (the answer never depends on them), so on a large screen
    // every fourth row is enough, scaled up.
    const int step = screen.height >= 256 ? 4 : 1;
    for (int y = 0; y < screen.height; y += step) {
        const std::uint32_t* row = screen.row(y);
        std::uint32_t last = kEmpty;
        Slot* hit = nullptr;
        for (int x = 0; x < screen.width; ++x) {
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
void PicSearch::count_coarse(const ImageView& screen, const ImageView& tmpl, int dev) {
    hist_.assign(33 * 33 * 33, 0);  // summed-volume table with a zero border
    auto at = [](int r, int g, int b) { return static_cast<std::size_t>((r * 33 + g) * 33 + b); };
    for (int y = 0; y < screen.height; ++y) {
        const std::uint32_t* row = screen.row(y);
        for (int x = 0; x < screen.width; ++x) {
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
    for (int y = 0, i = 0; y < tmpl.height; ++y) {
        for (int x = 0; x < tmpl.width; ++x, ++i) {
            const std::uint32_t c = tmpl.at(x, y);
            int lo[3], hi[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int v = static_cast<int>((c >> (16 - 8 * ch)) & 0xFF);
                lo[ch] = std::max(0, v - dev) >> 3;
                hi[ch] = (std::min(255, v + dev) >> 3) + 1;
            }
            weight_[i] = hist_[at(hi[0], hi[1], hi[2])] - hist_[at(lo[0], hi[1], hi[2])] -
                         hist_[at(hi[0], lo[1], hi[2])] - hist_[at(hi[0], hi[1], lo[2])] +
                         hist_[at(lo[0], lo[1], hi[2])] + hist_[at(lo[0], hi[1], lo[2])] +
                         hist_[at(hi[0], lo[1], lo[2])] - hist_[at(lo[0], lo[1], lo[2])];
        }
    }
}

void PicSearch::add_candidate(int px, int py, int nx, int ny, int direction, bool use_map) {
    const auto rank = static_cast<std::uint32_t>(direction_rank(px, py, nx, ny, direction));
    if (use_map)
        cand_map_[rank] = 1;
    else
        cand_list_.push_back(rank);
}

// Chosen template pixel i as an offset inside the template: dy << 16 | dx.
static std::uint32_t offset_of(std::uint32_t i, int tw) {
    return (i / static_cast<std::uint32_t>(tw)) << 16 | (i % static_cast<std::uint32_t>(tw));
}

// Every position implied by a screen pixel at (x, y) that matches a chosen pixel at these offsets.
inline void PicSearch::emit(const std::uint32_t* offs, std::uint32_t count, int x, int y, int nx, int ny,
                            int direction, bool use_map) {
    for (std::uint32_t j = 0; j < count; ++j) {
        const int px = x - static_cast<int>(offs[j] & 0xFFFF), py = y - static_cast<int>(offs[j] >> 16);
        if (static_cast<unsigned>(px) < static_cast<unsigned>(nx) && static_cast<unsigned>(py) < static_cast<unsigned>(ny))
            add_candidate(px, py, nx, ny, direction, use_map);
    }
}

// Marks every position where a chosen template pixel meets its exact colour on the screen.
void PicSearch::gather_exact(const ImageView& screen, int tw, int nx, int ny, int direction, bool use_map) {
    const std::size_t m = stats_.chosen_pixels;
    // Group the chosen pixels by colour into offsets_. Slots left with n == 0 were not chosen;
    // `count` is done with and serves as the fill cursor.
    for (std::size_t j = 0; j < m; ++j) {
        Slot& s = slots_[slot_of_pixel_[order_[j]]];
        s.n = 0;
        s.first = kEmpty;
        s.count = 0;
    }
    for (std::size_t j = 0; j < m; ++j) ++slots_[slot_of_pixel_[order_[j]]].n;
    std::fill(filter_.begin(), filter_.end(), 0);
    std::uint32_t next = 0, distinct = 0, only = kEmpty;
    for (std::size_t j = 0; j < m; ++j) {
        Slot& s = slots_[slot_of_pixel_[order_[j]]];
        if (s.first != kEmpty) continue;
        s.first = next;
        next += s.n;
        filter_[hash16(s.colour) >> 6] |= std::uint64_t{1} << (hash16(s.colour) & 63);
        ++distinct;
        only = s.colour;
    }
    offsets_.resize(next);
    for (std::size_t j = 0; j < m; ++j) {
        Slot& s = slots_[slot_of_pixel_[order_[j]]];
        offsets_[s.first + s.count++] = offset_of(order_[j], tw);
    }

#if defined(__SSE2__)
    if (distinct == 1) {
        // One colour to look for (every exact search): compare four pixels at a time.
        const Slot& s = *lookup(only);
        const __m128i want = _mm_set1_epi32(static_cast<int>(only));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kRgbMask));
        for (int y = 0; y < screen.height; ++y) {
            const std::uint32_t* row = screen.row(y);
            int x = 0;
            for (; x + 4 <= screen.width; x += 4) {
                const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), mask);
                int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, want)));
                while (hits) {
                    emit(&offsets_[s.first], s.n, x + std::countr_zero(static_cast<unsigned>(hits)), y, nx, ny,
                         direction, use_map);
                    hits &= hits - 1;
                }
            }
            for (; x < screen.width; ++x)
                if ((row[x] & kRgbMask) == only) emit(&offsets_[s.first], s.n, x, y, nx, ny, direction, use_map);
        }
        return;
    }
#endif
    for (int y = 0; y < screen.height; ++y) {
        const std::uint32_t* row = screen.row(y);
        std::uint32_t last = kEmpty;
        const Slot* hit = nullptr;
        for (int x = 0; x < screen.width; ++x) {
            const std::uint32_t c = row[x] & kRgbMask;
            if (c != last) {
                last = c;
                hit = nullptr;
                if (test_bit(filter_, hash16(c))) {
                    const Slot* s = lookup(c);
                    if (s && s->n > 0) hit = s;
                }
            }
            if (hit) emit(&offsets_[hit->first], hit->n, x, y, nx, ny, direction, use_map);
        }
    }
    (void)distinct;
    (void)only;
}

// Marks every position where a chosen template pixel has a screen pixel within the deviation.
// Returns false when the colour cells to visit would be too many to pay off.
bool PicSearch::gather_coarse(const ImageView& screen, const ImageView& tmpl, int dev, int nx, int ny,
                              int direction, bool use_map) {
    const std::size_t m = stats_.chosen_pixels;
    const int tw = tmpl.width;
    // Chosen pixels sorted by colour, then one entry per distinct colour.
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(m), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ca = tmpl.pixels[a / tw * tmpl.stride + a % tw] & kRgbMask;
        const std::uint32_t cb = tmpl.pixels[b / tw * tmpl.stride + b % tw] & kRgbMask;
        return ca < cb;
    });
    chosen_colours_.clear();
    chosen_first_.clear();
    offsets_.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::uint32_t i = order_[j];
        const std::uint32_t c = tmpl.pixels[i / tw * tmpl.stride + i % tw] & kRgbMask;
        if (chosen_colours_.empty() || chosen_colours_.back() != c) {
            chosen_colours_.push_back(c);
            chosen_first_.push_back(static_cast<std::uint32_t>(j));
        }
        offsets_[j] = offset_of(i, tw);
    }
    chosen_first_.push_back(static_cast<std::uint32_t>(m));

    // Which distinct colours each coarse cell may hold a match for.
    constexpr std::size_t kCells = 32 * 32 * 32;
    auto box = [&](std::uint32_t c, int ch, int& lo, int& hi) {
        const int v = static_cast<int>((c >> (16 - 8 * ch)) & 0xFF);
        lo = std::max(0, v - dev) >> 3;
        hi = std::min(255, v + dev) >> 3;
    };
    std::size_t items = 0;
    for (std::uint32_t c : chosen_colours_) {
        std::size_t vol = 1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo, hi;
            box(c, ch, lo, hi);
            vol *= static_cast<std::size_t>(hi - lo + 1);
        }
        items += vol;
    }
    if (items > (std::size_t{1} << 22)) return false;
    cell_start_.assign(kCells + 1, 0);
    cell_items_.resize(items);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t d = 0; d < chosen_colours_.size(); ++d) {
            int r0, r1, g0, g1, b0, b1;
            box(chosen_colours_[d], 0, r0, r1);
            box(chosen_colours_[d], 1, g0, g1);
            box(chosen_colours_[d], 2, b0, b1);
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

    for (int y = 0; y < screen.height; ++y) {
        const std::uint32_t* row = screen.row(y);
        for (int x = 0; x < screen.width; ++x) {
            const std::uint32_t c = row[x] & kRgbMask;
            const std::uint32_t cell = cell_of(c);
            for (std::uint32_t it = cell_start_[cell]; it < cell_start_[cell + 1]; ++it) {
                const std::uint32_t d = cell_items_[it];
                if (pixel_matches(c, chosen_colours_[d], dev))
                    emit(&offsets_[chosen_first_[d]], chosen_first_[d + 1] - chosen_first_[d], x, y, nx, ny,
                         direction, use_map);
            }
        }
    }
    return true;
}

std::optional<Match> PicSearch::find(const ImageView& screen, const ImageView& tmpl, const SearchParams& params) {
    stats_ = {};
    const int W = screen.width, H = screen.height, tw = tmpl.width, th = tmpl.height;
    if (tw <= 0 || th <= 0 || W <= 0 || H <= 0 || tw > W || th > H) return std::nullopt;
    const int dev = std::clamp(params.deviation, 0, 255);
    const int dir = params.direction >= 0 && params.direction <= 3 ? params.direction : 0;
    const long long n = static_cast<long long>(tw) * th;
    const long long k = n - required_matches(n, params.similarity);
    const int nx = W - tw + 1, ny = H - th + 1;
    const std::uint64_t positions = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);

    if (dev == 0)
        count_exact(screen, tmpl);
    else
        count_coarse(screen, tmpl, dev);

    const std::size_t m = static_cast<std::size_t>(std::min(k + 1, n));
    order_.resize(static_cast<std::size_t>(n));
    std::iota(order_.begin(), order_.end(), 0u);
    if (m < order_.size())
        std::nth_element(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(m), order_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return weight_[a] < weight_[b]; });
    stats_.chosen_pixels = m;
    std::uint64_t hits = 0;
    for (std::size_t j = 0; j < m; ++j) hits += weight_[order_[j]];

    // Verify the rows richest in chosen (rare) pixels first: at a wrong position those are the
    // pixels most likely to differ, so it is given up sooner.
    row_order_.resize(static_cast<std::size_t>(th));
    row_score_.assign(static_cast<std::size_t>(th), 0);
    for (std::size_t j = 0; j < m; ++j) ++row_score_[order_[j] / static_cast<std::uint32_t>(tw)];
    std::iota(row_order_.begin(), row_order_.end(), 0u);
    std::stable_sort(row_order_.begin(), row_order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return row_score_[a] > row_score_[b]; });

    long long bound = k + 1;  // a position is out once it has this many mismatches
    std::optional<Match> best;
    auto verify = [&](int px, int py) {
        ++stats_.candidates;
        const int bad = mismatches(screen, px, py, tmpl, row_order_.data(), dev, bound);
        if (bad < bound) {
            best = Match{px, py, static_cast<int>(n - bad)};
            bound = bad;
        }
        return bound > 0;  // an exact match met first cannot be beaten
    };
    auto decode = [&](std::uint32_t rank, int& px, int& py) {
        const int row = static_cast<int>(rank / static_cast<std::uint32_t>(nx));
        const int col = static_cast<int>(rank % static_cast<std::uint32_t>(nx));
        py = (dir & 1) ? ny - 1 - row : row;
        px = (dir & 2) ? nx - 1 - col : col;
    };

    // Marking a candidate costs a few nanoseconds, verifying a position tens: only when the
    // chosen colours are everywhere is it cheaper to verify every position outright.
    bool dense = hits >= 16 * positions;
    const bool use_map = !dense && hits > positions / 256;
    if (!dense) {
        cand_list_.clear();
        if (use_map) cand_map_.assign(positions, 0);
        if (dev == 0)
            gather_exact(screen, tw, nx, ny, dir, use_map);
        else
            dense = !gather_coarse(screen, tmpl, dev, nx, ny, dir, use_map);
    }
    stats_.dense = dense;
    if (dense) {
        for (std::uint64_t r = 0; r < positions; ++r) {
            int px, py;
            decode(static_cast<std::uint32_t>(r), px, py);
            if (!verify(px, py)) break;
        }
    } else if (use_map) {
        for (std::uint64_t r = 0; r < positions; ++r) {
            if (!cand_map_[r]) continue;
            int px, py;
            decode(static_cast<std::uint32_t>(r), px, py);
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
    return best;
}

}  // namespace dmplugin
