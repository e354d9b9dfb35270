// Picture search: our engine against OpenCV's matchTemplate on the same synthetic desktop, one
// thread. Each case is checked against the brute-force rule before anything is timed; the run
// ends with a table of the ratios against the goals.
//
//   build/<dir>/bench/plugin_search_bench            (all cases)
//   build/<dir>/bench/plugin_search_bench --benchmark_filter=found
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/plugin_desktop.h"
#include "plugin/pic_search.h"
#include "plugin/search_reference.h"

#if defined(KORVIX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace plugin_bench;
using dmplugin::Image;
using dmplugin::PicSearch;
using dmplugin::SearchParams;
using dmplugin::view_of;

namespace {

Image crop(const Image& src, int x, int y, int w, int h) {
    Image out{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.pixels[static_cast<std::size_t>(j) * w + i] = src.at(x + i, y + j);
    return out;
}

struct Case {
    std::string name;
    Image tmpl;
    bool goal;  // one of the cases the speed goals are set for
    const Image* screen = nullptr;  // the desktop unless given
};

const Desktop& desktop() {
    static const Desktop d = make_desktop(77);
    return d;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        const Desktop& d = desktop();
        std::vector<Case> v;
        v.push_back({"found", crop(d.screen, d.blue_x + 40, d.blue_y + 7, 60, 30), true});
        v.push_back({"absent", crop(absent_button(d, 77, true), 30 + 50, 30 + 4, 60, 30), true});
        v.push_back({"rare_first_pixel", crop(d.screen, d.photo_x + 150, d.photo_y + 100, 60, 30), true});
        v.push_back({"white_first_pixel", crop(d.screen, d.buy_x + 40, d.buy_y - 4, 60, 30), true});
        // Not goal cases. A button of the same colour with another label: more than 90% of it is
        // plain orange, so at 0.9 the rule rightly finds the real button, and every position on
        // an orange button is a contender that must be counted.
        v.push_back({"same_style_button", crop(absent_button(d, 77, false), 30 + 40, 30 + 7, 60, 30), false});
        // A piece of a paragraph, text on white, among thousands of lines of the
        // same glyphs. Reported so that nobody is surprised by it.
        v.push_back({"text_on_white", crop(d.screen, d.text_x, d.text_y, 60, 30), false});
        // A cut with a wide plain margin (120x40, about 8 % ink): at 0.9 every plain position of
        // the page qualifies, the best of them must still be told. Absent, and present on a
        // desktop that shows it.
        static const Image label = margin_label(99);
        static const Image with_label = desktop_with_label(d, label);
        v.push_back({"margin_absent", label, true});
        v.push_back({"margin_present", crop(with_label, kMarginLabelX, kMarginLabelY, 120, 40), true, &with_label});
        // All one colour: the page's white.
        v.push_back({"one_colour", Image{60, 30, std::vector<std::uint32_t>(60u * 30u, 0xFFFFFF)}, true});
        for (Case& c : v)
            if (!c.screen) c.screen = &d.screen;
        return v;
    }();
    return all;
}

#if defined(KORVIX_HAVE_OPENCV)
cv::Mat to_bgr(const Image& img) {
    cv::Mat m(img.height, img.width, CV_8UC3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint32_t c = img.at(x, y);
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                              static_cast<std::uint8_t>(c >> 16));
        }
    return m;
}
cv::Mat to_gray(const Image& img) {
    cv::Mat g;
    cv::cvtColor(to_bgr(img), g, cv::COLOR_BGR2GRAY);
    return g;
}
#endif

// Times of the last run, by benchmark name, in milliseconds per search: wall clock and CPU.
std::map<std::string, double> g_ms, g_cpu_ms;

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
            {
                g_ms[r.run_name.function_name] = r.GetAdjustedRealTime();  // in the unit set below (ms)
                g_cpu_ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

bool check_answers() {
    bool ok = true;
    PicSearch engine;
    for (const Case& c : cases()) {
        std::size_t ink = 0;
        for (std::uint32_t px : c.tmpl.pixels) ink += px != c.tmpl.pixels[0];
        std::printf("case %-18s %dx%d, %.1f %% not its first colour\n", c.name.c_str(), c.tmpl.width, c.tmpl.height,
                    100.0 * static_cast<double>(ink) / static_cast<double>(c.tmpl.pixels.size()));
        for (double sim : {1.0, 0.9}) {
            const SearchParams p{0, sim, 0};
            const auto fast = engine.find(view_of(*c.screen), view_of(c.tmpl), p);
            const auto slow = dmplugin::find_by_brute_force(view_of(*c.screen), view_of(c.tmpl), p);
            const bool same = fast == slow;
            ok = ok && same;
            std::printf("check %-18s sim %.1f: %s at %d,%d (brute force %s at %d,%d)%s; verified %zu positions%s\n",
                        c.name.c_str(), sim, fast ? "found" : "absent", fast ? fast->x : -1, fast ? fast->y : -1,
                        slow ? "found" : "absent", slow ? slow->x : -1, slow ? slow->y : -1,
                        same ? "" : "  <-- DIFFERENT", engine.last_stats().candidates,
                        engine.last_stats().dense ? " (dense)" : "");
        }
    }
    return ok;
}

void register_all() {
    const Desktop& d = desktop();
    benchmark::RegisterBenchmark("floor/memcpy_screen", [&d](benchmark::State& st) {
        std::vector<std::uint32_t> copy(d.screen.pixels.size());
        for (auto _ : st) {
            std::memcpy(copy.data(), d.screen.pixels.data(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const Case& c : cases()) {
        for (double sim : {1.0, 0.9}) {
            const std::string name = c.name + (sim == 1.0 ? "/ours_sim1.0" : "/ours_sim0.9");
            benchmark::RegisterBenchmark(name.c_str(), [&c, sim](benchmark::State& st) {
                PicSearch engine;
                for (auto _ : st) {
                    auto m = engine.find(view_of(*c.screen), view_of(c.tmpl), {0, sim, 0});
                    benchmark::DoNotOptimize(m);
                }
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
#if defined(KORVIX_HAVE_OPENCV)
        benchmark::RegisterBenchmark((c.name + "/opencv_bgr_sqdiff").c_str(), [&c](benchmark::State& st) {
            const cv::Mat screen = to_bgr(*c.screen), tmpl = to_bgr(c.tmpl);
            cv::Mat result;
            for (auto _ : st) {
                cv::matchTemplate(screen, tmpl, result, cv::TM_SQDIFF);
                double lo, hi;
                cv::Point at_lo, at_hi;
                cv::minMaxLoc(result, &lo, &hi, &at_lo, &at_hi);
                benchmark::DoNotOptimize(at_lo);
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((c.name + "/opencv_gray_ccoeff_normed").c_str(), [&c](benchmark::State& st) {
            const cv::Mat screen = to_gray(*c.screen), tmpl = to_gray(c.tmpl);
            cv::Mat result;
            for (auto _ : st) {
                cv::matchTemplate(screen, tmpl, result, cv::TM_CCOEFF_NORMED);
                double lo, hi;
                cv::Point at_lo, at_hi;
                cv::minMaxLoc(result, &lo, &hi, &at_lo, &at_hi);
                benchmark::DoNotOptimize(at_hi);
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
    }
}

// One table per clock. On a shared machine the wall clock also counts the time spent waiting
// for a CPU; with one thread on each side, CPU time is the fairer comparison.
bool print_ratios(const char* clock, const std::map<std::string, double>& t) {
    auto ms = [&](const std::string& n) { auto it = t.find(n); return it == t.end() ? 0.0 : it->second; };
    std::printf("\n%s, ms per search (memcpy of the screen: %.2f ms)\n", clock, ms("floor/memcpy_screen"));
    std::printf("%-18s %9s %9s %11s %11s | %13s %13s %14s\n", "case", "ours 1.0", "ours 0.9", "cv sqdiff",
                "cv gray", "sqdiff/1.0", "sqdiff/0.9", "gray/0.9");
    std::printf("%-18s %9s %9s %11s %11s | %13s %13s %14s\n", "", "", "", "", "", "goal >= 20", "goal >= 10",
                "goal >= 5");
    bool all = true;
    for (const Case& c : cases()) {
        const double o1 = ms(c.name + "/ours_sim1.0"), o9 = ms(c.name + "/ours_sim0.9");
        const double sq = ms(c.name + "/opencv_bgr_sqdiff"), gr = ms(c.name + "/opencv_gray_ccoeff_normed");
        const double r1 = o1 > 0 ? sq / o1 : 0, r9 = o9 > 0 ? sq / o9 : 0, rg = o9 > 0 ? gr / o9 : 0;
        const bool met = r1 >= 20 && r9 >= 10 && rg >= 5;
        if (c.goal) all = all && met;
        std::printf("%-18s %9.2f %9.2f %11.1f %11.1f | %12.1fx %12.1fx %13.1fx %s\n", c.name.c_str(), o1, o9, sq, gr,
                    r1, r9, rg, !c.goal ? "(no goal)" : met ? "met" : "MISSED");
    }
    std::printf("goals %s in every goal case (%s)\n", all ? "met" : "NOT met", clock);
    return all;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(KORVIX_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: timing our engine alone\n");
#endif
    if (!check_answers()) {
        std::printf("the engine disagrees with the brute-force rule\n");
        return 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratios("wall clock", g_ms);
    print_ratios("CPU time", g_cpu_ms);
    return 0;
}
