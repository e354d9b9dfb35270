// The hotkey poll on a scripted keyboard, and the always-on-top box.
#include <set>

#include "korvix/window/hotkeys.h"
#include "korvix/window/run_control.h"
#include "korvix_fixture.h"

namespace {

constexpr int F6 = 0x75, F7 = 0x76, F8 = 0x77, F9 = 0x78, F10 = 0x79;
constexpr int kDown = 0x8000;          // held now
constexpr int kPressedSince = 0x0001;  // pressed and released since the previous query

struct Hotkeys : KorvixFixture {
    // Replaces the five buttons' handlers by spies: which click ran, after how many pump passes.
    std::vector<std::string> clicks;
    std::vector<int> passes_at_click;
    void SpyOnButtons() {
        for (kit::Button* b : {&form.Command4, &form.Command5, &form.Command6, &form.Command7, &form.Command8})
            b->OnClick = [this, b] {
                clicks.push_back(b->name());
                passes_at_click.push_back(platform.pump_passes);
            };
    }
};

TEST_F(Hotkeys, OnePollRunsTheFirstKeyDownAndQueriesNoFurther) {
    struct {
        std::map<int, int> keys;
        const char* action;            // "" for none
        std::vector<int> queried;
    } cases[] = {
        {{}, "", {F6, F7, F8, F9, F10}},
        {{{F6, kDown}}, "Command4", {F6}},
        {{{F7, kDown}}, "Command5", {F6, F7}},
        {{{F8, kPressedSince}}, "Command6", {F6, F7, F8}},
        {{{F9, kDown | kPressedSince}}, "Command7", {F6, F7, F8, F9}},
        {{{F10, kDown}}, "Command8", {F6, F7, F8, F9, F10}},
        {{{F6, kDown}, {F7, kDown}}, "Command4", {F6}},
        {{{F7, kDown}, {F10, kDown}}, "Command5", {F6, F7}},
        {{{F8, kPressedSince}, {F9, kDown}, {F10, kDown}}, "Command6", {F6, F7, F8}},
        // Modifiers are never looked at: Alt (0x12), Ctrl (0x11), Shift (0x10), other F-keys.
        {{{0x12, kDown}, {0x11, kDown}, {0x10, kDown}, {0x74, kDown}, {0x7A, kDown}}, "", {F6, F7, F8, F9, F10}},
        {{{0x12, kDown}, {F7, kDown}}, "Command5", {F6, F7}},
    };
    SpyOnButtons();
    for (auto& c : cases) {
        clicks.clear();
        platform.key_queries.clear();
        platform.key_states = c.keys;
        const int passes = platform.pump_passes;
        korvix::HotkeyPoll(form);
        const std::string shown = testing::PrintToString(c.keys);
        EXPECT_EQ(platform.key_queries, c.queried) << shown;
        if (*c.action) {
            EXPECT_EQ(clicks, std::vector<std::string>{c.action}) << shown;
            // Exactly one pass of the pump, and it comes before the action.
            EXPECT_EQ(platform.pump_passes, passes + 1) << shown;
            EXPECT_EQ(passes_at_click.back(), passes + 1) << shown;
        } else {
            EXPECT_TRUE(clicks.empty()) << shown;
            EXPECT_EQ(platform.pump_passes, passes) << shown;
        }
    }
}

TEST_F(Hotkeys, PendingMessagesRunBeforeTheAction) {
    SpyOnButtons();
    platform.Post([&] { clicks.push_back("posted"); });
    platform.key_states = {{F8, kDown}};
    korvix::HotkeyPoll(form);
    EXPECT_EQ(clicks, (std::vector<std::string>{"posted", "Command6"}));
}

TEST_F(Hotkeys, Timer1PollsEvery800MsWhetherIdleOrRunning) {
    EXPECT_EQ(form.Timer1.Interval(), 800u);
    platform.RunFor(799);
    EXPECT_TRUE(platform.key_queries.empty());
    platform.RunFor(1);
    EXPECT_EQ(platform.key_queries, (std::vector<int>{F6, F7, F8, F9, F10}));
    platform.key_queries.clear();
    form.Command4.UserClick();
    platform.RunFor(800 * 5);
    EXPECT_EQ(platform.key_queries.size(), 25u);
}

// The real Start and Stop behind the keys, whatever the buttons' enabled state.
TEST_F(Hotkeys, F6StartsF7StopsThroughTheirButtons) {
    platform.key_states = {{F7, kDown}};  // F7 while idle: Stop runs although Command5 is disabled
    ASSERT_FALSE(form.Command5.Enabled());
    platform.RunFor(800);
    EXPECT_EQ(form.Title(), korvix::IdleTitle());
    EXPECT_EQ(Count("PumpWait(2000)"), 1u);

    platform.key_states = {{F6, kDown}};
    platform.RunFor(800);
    EXPECT_EQ(form.Command4.Text(), "启动中..");
    EXPECT_TRUE(form.RunDj.Enabled());
    // F6 while running: Start again, although Command4 is disabled; nothing changes.
    ASSERT_FALSE(form.Command4.Enabled());
    platform.RunFor(800);
    EXPECT_TRUE(form.RunDj.Enabled());
    EXPECT_EQ(form.Command4.Text(), "启动中..");

    platform.key_states = {{F7, kDown}};
    platform.RunFor(800);
    EXPECT_EQ(form.Command4.Text(), "启动[alt+F6]");
    EXPECT_FALSE(form.RunDj.Enabled());
}

TEST_F(Hotkeys, F6AndF7HeldTogetherOnlyStartAtEveryPoll) {
    int starts = 0;
    form.Command4.OnClick = [&] {
        ++starts;
        korvix::Start(form);
    };
    platform.key_states = {{F6, kDown}, {F7, kDown}};
    platform.RunFor(800 * 4);
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(Count("PumpWait"), 0u);  // Stop never ran
    EXPECT_EQ(form.Title(), korvix::kDesignTitle);
    EXPECT_TRUE(form.RunDj.Enabled());
    platform.key_states.erase(F6);  // F6 let go, F7 still held
    platform.RunFor(800);
    EXPECT_EQ(Count("PumpWait(2000)"), 1u);
    EXPECT_FALSE(form.RunDj.Enabled());
}

TEST_F(Hotkeys, F7DuringAPumpingModeTickStopsInsideIt) {
    bool stopped_inside = false;
    form.GuanJz.OnTick = [&] {
        platform.key_states = {{F7, kDown}};
        for (int i = 0; i < 20000 && !stopped_inside; ++i) {
            platform.PumpOnce();
            stopped_inside = Count("PumpWait(2000)") > 0;
        }
    };
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1000 + 900);
    EXPECT_TRUE(stopped_inside);
    EXPECT_FALSE(form.RunDj.Enabled());
    EXPECT_FALSE(form.GuanJz.Enabled());
}

TEST_F(Hotkeys, Check6SetsAndClearsTopmost) {
    EXPECT_FALSE(form.window->Topmost());
    form.Check6.UserClick();
    EXPECT_EQ(form.Check6.Value(), 1);
    EXPECT_TRUE(form.window->Topmost());
    form.Check6.UserClick();
    EXPECT_FALSE(form.window->Topmost());
    form.Check6.SetValue(1);  // from code, as a click
    EXPECT_TRUE(form.window->Topmost());
}

}  // namespace
