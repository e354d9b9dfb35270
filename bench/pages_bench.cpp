// Benchmarks of the page click modes under Wine, each a ratio against its peer measured in the
// same run:
//
//  1. One keyword-mode tick over a page of 1,000 links, through real IDispatch calls on the fake
//     Internet Explorer, against the pauses that tick must make (2 per link, 1 more per click on
//     a group's first or second row, 1 ms each). Printed against the mandated total, and against
//     the same number of PumpWait(1) and pump passes made with no page work at all (what the
//     pauses cost on this machine).
//  2. The late-bound call layer: kit::Get on a DispatchObject against a raw IDispatch::Invoke
//     with a DISPID looked up once, on the same fake browser window, for a number and a text.
//
//   pages_bench <fakeie.dll> [ticks]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/win/dispatch.h"
#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/pagemodes/modes.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/pump.h"
#include "win_timing.h"
#include "../tests/win/pages_fakeie.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::NowSeconds;

constexpr int kLinks = 1000;
constexpr int kMatching = 100;  // every tenth link reads "立即购买"

void KeywordTickBench(pagestest::FakeIePlatform& platform, const fs::path& dir, int ticks) {
    // Only actions (the clicks) are logged, as a long run would be.
    std::string scenario = "log actions\nwindow w1 ie\n";
    for (int i = 0; i < kLinks; ++i) scenario += (i % (kLinks / kMatching) == 0) ? "link \"立即购买\"\n" : "link \"其他\"\n";
    const fs::path scenario_path = dir / "bench.scenario", log_path = dir / "bench.log";
    std::ofstream(scenario_path, std::ios::binary) << scenario;
    pagestest::UseScenario(scenario_path.wstring(), log_path.wstring());

    kit::win::WinUi ui(platform, L"KorvixPagesBench");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    korvix::WireAll(form);
    form.Row(1).SetText("立即购买");  // group 1 on, rows 2 and 3 the off text: the start values

    // Per link: the pauses after groups 1 and 2; per click on row 1: one more. 1 ms each.
    const int pauses = 2 * kLinks + kMatching;
    const double mandated = pauses * 0.001;

    korvix::KeywordTick(form);  // warm-up: the collection is created, member ids are looked up
    std::vector<double> tick, floor;
    for (int t = 0; t < ticks; ++t) {
        double t0 = NowSeconds();
        korvix::KeywordTick(form);
        tick.push_back(NowSeconds() - t0);
        // The peer: the same waits and pump passes, with no page work between them.
        floor.push_back(bench::KeywordPausesAlone(platform, kLinks, kMatching));
    }
    // What the page work alone costs: the tick's calls on the page, in its order, with no pause
    // and no pump pass.
    std::vector<double> work;
    for (int t = 0; t < ticks; ++t) {
        const double t0 = NowSeconds();
        kit::Object windows = form.ShellWindowsCollection;
        kit::ForEach(windows, [&](const kit::Value& item) {
            kit::Object window = kit::AsObject(item);
            kit::AsText(kit::Get(window, "FullName"));
            kit::Object body = kit::AsObject(kit::Get(kit::AsObject(kit::Get(window, "document")), "body"));
            kit::Object links = kit::AsObject(kit::Call(body, "getElementsByTagName", std::string("a")));
            const std::int32_t count = kit::AsInt(kit::Get(links, "length"));
            for (std::int32_t i = 0; i < count; ++i) {
                kit::Object link = kit::AsObject(kit::Item(links, kit::Value{i}));
                if (kit::AsText(kit::Get(link, "innerText")) == form.Row(1).Text()) kit::Call(link, "Click");
            }
            return true;
        });
        work.push_back(NowSeconds() - t0);
    }
    // The clicks really happened: count them in the fake's log.
    std::ifstream in(log_path, std::ios::binary);
    int clicks = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("\tcall\tClick\t") != std::string::npos && line.find("\tok\t") != std::string::npos) ++clicks;
    const double mt = Median(tick), mf = Median(floor);
    std::printf("keyword tick, %d links (%d clicked per tick), %d ticks:\n", kLinks, kMatching, ticks);
    std::printf("  clicks logged by the fake: %d (expected %d)\n", clicks, kMatching * (2 * ticks + 1));
    std::printf("  tick median %.1f ms; mandated pauses %d x 1 ms = %.1f ms: ratio %.3f (goal <= 1.10)\n", mt * 1e3,
                pauses, mandated * 1e3, mt / mandated);
    std::printf("  the same waits and pump passes without page work: median %.1f ms: tick ratio %.3f (goal <= 1.10)\n",
                mf * 1e3, mt / mf);
    std::printf("  the page calls alone (no pauses, no pump passes): median %.1f ms\n", Median(work) * 1e3);
}

// kit::Get against raw Invoke on one object, alternating in rounds so both see the same machine.
void CallLayerBench(pagestest::FakeIePlatform& platform, const fs::path& dir) {
    const fs::path scenario_path = dir / "calls.scenario", log_path = dir / "calls.log";
    std::ofstream(scenario_path, std::ios::binary) << "log actions\nwindow w1 ie\n";
    pagestest::UseScenario(scenario_path.wstring(), log_path.wstring());
    kit::Object shell = platform.CreateObject(korvix::kShellWindowsClass);
    kit::Object window = kit::AsObject(kit::Item(shell, kit::Value{std::int32_t{0}}));
    IDispatch* raw = kit::win::ToDispatch(window);

    for (const char* member : {"Width", "FullName"}) {
        std::wstring wname = kit::win::widen(member);
        LPOLESTR names[1] = {wname.data()};
        DISPID id = 0;
        raw->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        constexpr int kCalls = 20000, kRounds = 15;
        std::vector<double> kit_ns, raw_ns;
        std::size_t sink = 0;
        for (int r = 0; r < kRounds; ++r) {
            double t0 = NowSeconds();
            for (int i = 0; i < kCalls; ++i) sink += kit::AsText(kit::Get(window, member)).size();
            kit_ns.push_back((NowSeconds() - t0) / kCalls * 1e9);
            t0 = NowSeconds();
            for (int i = 0; i < kCalls; ++i) {
                DISPPARAMS none{nullptr, nullptr, 0, 0};
                kit::win::Variant result;
                kit::win::ExcepInfo ex;
                UINT bad = 0;
                raw->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.get(), &ex.info, &bad);
                sink += result->vt;
            }
            raw_ns.push_back((NowSeconds() - t0) / kCalls * 1e9);
        }
        const double k = Median(kit_ns), w = Median(raw_ns);
        std::printf("get %-8s kit::Get %.0f ns, raw Invoke with cached DISPID %.0f ns: ratio %.3f (goal <= 1.5)%s\n",
                    member, k, w, k / w, sink == 0 ? " (no result seen)" : "");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pages_bench <fakeie.dll> [ticks]\n");
        return 2;
    }
    const int ticks = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
    kit::win::ComApartment com;
    const fs::path dir = fs::temp_directory_path() / ("korvix-pages-bench-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(dir);
    {
        pagestest::FakeIePlatform platform(kit::win::narrow(argv[1]));
        KeywordTickBench(platform, dir, ticks);
        CallLayerBench(platform, dir);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
