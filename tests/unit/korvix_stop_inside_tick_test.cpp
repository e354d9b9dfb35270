// A Stop that runs inside a tick's wait or pump pass: from that moment the tick does nothing more
// for the user (no click, pointer move, script, refresh, plugin, title), whichever pass it lands
// in, also when Start is pressed again while the old tick unwinds. Every pass of every mode is
// tried in turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvix/capture/picture_mode.h"
#include "korvix/window/app.h"
#include "korvix/window/run_control.h"
#include "korvix_browser_fakechromium.h"
#include "korvix_browser_fakeie.h"

namespace {

using pagestest::FakeDesktop;

struct World {
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    korvix::Form1 form{platform, ui};
    FakeDesktop ie{platform};
    chromiumtest::FakeChromium chrome{platform};
    kit::Trace& trace = *platform.trace();

    World() {
        // A pump pass costs a whole millisecond here: each wait then takes only a few passes, so
        // trying a Stop at every pass stays quick while every wait and pump point is still hit.
        platform.pass_cost_us = 1000;
        korvix::WireAll(form);
    }
};

struct ModeCase {
    const char* name;
    kit::Timer& (*timer)(korvix::Form1&);
    void (*setup)(World&);
};

void TwoWindows(World& w, const std::function<void(pagestest::FakeWindow&)>& fill) {
    fill(w.ie.Window("w1"));
    fill(w.ie.Window("w2"));
}

const ModeCase kModes[] = {
    {"keyword", [](korvix::Form1& f) -> kit::Timer& { return f.GuanJz; },
     [](World& w) {
         w.form.Row(1).SetText("buy");
         w.form.Row(2).SetText("now");
         TwoWindows(w, [](pagestest::FakeWindow& p) {
             p.Link("buy");
             p.Link("other");
             p.Link("now");
         });
     }},
    {"id", [](korvix::Form1& f) -> kit::Timer& { return f.IDys; },
     [](World& w) {
         w.form.Row(1).SetText("k1");
         w.form.Row(2).SetText("k2");
         w.form.Row(3).SetText("k3");
         TwoWindows(w, [](pagestest::FakeWindow& p) {
             p.Keyed("k1", "k1");
             p.Keyed("k2", "k2");
             p.Keyed("k3", "k3");
         });
     }},
    {"image", [](korvix::Form1& f) -> kit::Timer& { return f.ImgMs; },
     [](World& w) {
         w.form.Row(1).SetText("buy.png");
         TwoWindows(w, [](pagestest::FakeWindow& p) {
             p.Image("http://shop/buy.png");
             p.Image("http://shop/logo.png");
             p.Image("http://shop/buy.png?2");
         });
     }},
    {"js", [](korvix::Form1& f) -> kit::Timer& { return f.Jsdj; },
     [](World& w) {
         w.form.Row(1).SetText("go(1)");
         w.form.Row(2).SetText("go(2)");
         w.form.Row(3).SetText("go(3)");
         TwoWindows(w, [](pagestest::FakeWindow& p) { p.scripts = {"go(1)", "go(2)", "go(3)"}; });
     }},
    // A Chromium page: there the click after a pause is located before the pause (the Stop
    // may land between the two halves).
    {"keyword, Chromium", [](korvix::Form1& f) -> kit::Timer& { return f.GuanJz; },
     [](World& w) {
         w.form.Row(1).SetText("buy");
         w.form.Row(2).SetText("now");
         w.form.Text6.SetText("9201");
         chromiumtest::FakeBrowser& b = w.chrome.Browser(9201);
         // Slower than a wait's slice: the window pumps (and a Stop may run) while a click
         // waits to know where it lands.
         b.locate_answer_ms = 20;
         chromiumtest::FakeTab& t = b.Tab("t1");
         for (const char* text : {"buy", "other", "now", "other", "buy"}) t.Link(text);
     }},
    {"image, Chromium", [](korvix::Form1& f) -> kit::Timer& { return f.ImgMs; },
     [](World& w) {
         w.form.Row(1).SetText("buy.png");
         w.form.Text6.SetText("9201");
         chromiumtest::FakeTab& t = w.chrome.Browser(9201).Tab("t1");
         for (const char* src : {"http://shop/logo.png", "http://shop/buy.png", "http://shop/buy.png?2"}) t.Image(src);
     }},
    {"picture", [](korvix::Form1& f) -> kit::Timer& { return f.ChaTuDj; },
     [](World& w) {
         w.platform.factories[korvix::kPluginClass] = [&w] {
             auto dm = kit::MakeFake("dm", &w.trace);
             dm->methods["FindPic"] = [](std::vector<kit::Arg>& a) -> kit::Value {
                 a[8].value = std::int32_t{40};
                 a[9].value = std::int32_t{50};
                 return std::int32_t{0};
             };
             dm->methods["moveTo"] = [](std::vector<kit::Arg>&) -> kit::Value { return std::int32_t{1}; };
             dm->methods["LeftClick"] = [](std::vector<kit::Arg>&) -> kit::Value { return std::int32_t{1}; };
             return kit::Wrap(dm);
         };
         for (int s = 1; s <= 5; ++s) w.form.SlotBox(s).SetValue(1);
     }},
    {"auto refresh", [](korvix::Form1& f) -> kit::Timer& { return f.AutoSx; },
     [](World& w) {
         w.form.Check1.SetValue(1);
         TwoWindows(w, [](pagestest::FakeWindow&) {});
         w.ie.Window("w3");
     }},
};

// What a tick does for the user, as its trace lines show it. Stop's own unregistration ("/u")
// is Stop's business, not the tick's.
bool IsAct(const std::string& line) {
    for (const char* act : {".Click()", ".Click(trusted)", ".click()", ".execScript(", ".Refresh()", ".moveTo(", ".LeftClick(", ".FindPic(",
                            "create dm.dmsoft"})
        if (line.find(act) != std::string::npos) return true;
    return line.rfind("start ", 0) == 0 && line.find(" /u ") == std::string::npos;
}

// Runs one tick of the mode through its timer (so it is never re-entered), as a run does.
void FireTick(World& w, const ModeCase& m) {
    kit::Timer& t = m.timer(w.form);
    t.SetInterval(900);
    t.SetEnabled(true);
    t.Fire();
}

int PassesOfAWholeTick(const ModeCase& m) {
    World w;
    m.setup(w);
    w.form.Command4.UserClick();
    int passes = 0;
    w.platform.on_pass = [&] { ++passes; };
    FireTick(w, m);
    return passes;
}

struct Outcome {
    std::vector<std::string> acts_after_stop;
    std::vector<std::string> titles_after_stop;
    int acts_before_stop = 0;
};

// One tick with a Stop (and, when asked, a new Start) injected at pump pass `at` of the tick.
Outcome StopAtPass(const ModeCase& m, int at, bool start_again) {
    World w;
    m.setup(w);
    w.form.Command4.UserClick();
    int pass = 0;
    bool stopped = false, stop_returned = false;
    size_t stop_line = 0;
    Outcome out;
    const std::string idle = korvix::IdleTitle();
    w.platform.on_pass = [&] {
        if (stopped) {
            if (stop_returned && w.form.Title() != idle) out.titles_after_stop.push_back(w.form.Title());
            return;
        }
        if (++pass != at) return;
        stopped = true;
        stop_line = w.trace.lines().size();
        korvix::Stop(w.form);
        stop_returned = true;
        if (start_again) w.form.Command4.UserClick();
    };
    FireTick(w, m);
    const auto& lines = w.trace.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsAct(lines[i])) continue;
        if (i >= stop_line) out.acts_after_stop.push_back(lines[i]);
        else ++out.acts_before_stop;
    }
    EXPECT_TRUE(stopped) << m.name << " pass " << at;
    if (w.form.Title() != idle) out.titles_after_stop.push_back(w.form.Title());
    // The tick's tidy-up still happens: the plugin is let go.
    EXPECT_FALSE(w.form.DmPlugin) << m.name << " pass " << at;
    return out;
}

TEST(StopInsideTick, NoActAndNoTitleAfterAStopAtAnyPassOfAnyMode) {
    for (const ModeCase& m : kModes) {
        const int passes = PassesOfAWholeTick(m);
        ASSERT_GT(passes, 2) << m.name;
        int acted_before_some_stop = 0;
        for (int at = 1; at <= passes; ++at) {
            for (bool start_again : {false, true}) {
                Outcome o = StopAtPass(m, at, start_again);
                EXPECT_EQ(o.acts_after_stop, std::vector<std::string>{})
                    << m.name << ", Stop at pass " << at << " of " << passes << (start_again ? ", then Start" : "");
                EXPECT_EQ(o.titles_after_stop, std::vector<std::string>{})
                    << m.name << ", Stop at pass " << at << (start_again ? ", then Start" : "");
                acted_before_some_stop += o.acts_before_stop > 0;
            }
        }
        // The injection points really lie inside the tick's work, not all before it.
        EXPECT_GT(acted_before_some_stop, 0) << m.name;
    }
}

TEST(StopInsideTick, AnUninterruptedTickStillActsAsBefore) {
    // The guard must not silence a tick that no Stop touched.
    for (const ModeCase& m : kModes) {
        World w;
        m.setup(w);
        w.form.Command4.UserClick();
        FireTick(w, m);
        int acts = 0;
        for (const auto& l : w.trace.lines()) acts += IsAct(l);
        EXPECT_GT(acts, 1) << m.name;
    }
}

TEST(StopInsideTick, ATickStartedAfterStopAndStartActsForTheNewRun) {
    World w;
    kModes[0].setup(w);
    w.form.Command4.UserClick();
    korvix::Stop(w.form);
    w.form.Command4.UserClick();
    w.trace.clear();
    FireTick(w, kModes[0]);
    int clicks = 0;
    for (const auto& l : w.trace.lines()) clicks += l.find(".Click()") != std::string::npos;
    EXPECT_EQ(clicks, 4);  // "buy" and "now" in each of two windows
    EXPECT_EQ(w.form.Title(), korvix::RunningTitle("关键字点击模式"));
}

}  // namespace
