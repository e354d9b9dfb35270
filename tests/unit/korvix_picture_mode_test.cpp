#include "korvix/capture/picture_mode.h"
#include "korvix/window/run_control.h"
#include "korvix_fixture.h"

namespace {

struct PictureMode : KorvixFixture {
    // Where each template is "on screen"; absent slots report -1.
    std::map<std::string, std::pair<int, int>> screen;
    int created = 0;
    std::shared_ptr<kit::FakeObject> last;

    PictureMode() {
        platform.program_folder = "C:\\kv";
        platform.factories["dm.dmsoft"] = [this] {
            ++created;
            auto dm = kit::MakeFake("dm", &trace);
            dm->methods["FindPic"] = [this](std::vector<kit::Arg>& a) -> kit::Value {
                auto it = screen.find(kit::AsText(a[4].value));
                a[8].value = std::int32_t(it == screen.end() ? -1 : it->second.first);
                a[9].value = std::int32_t(it == screen.end() ? -1 : it->second.second);
                return std::int32_t(it == screen.end() ? -1 : 0);  // as dm.dll answers
            };
            dm->methods["moveTo"] = [](std::vector<kit::Arg>&) -> kit::Value { return std::int32_t(1); };
            dm->methods["LeftClick"] = [](std::vector<kit::Arg>&) -> kit::Value { return std::int32_t(1); };
            last = dm;
            return kit::Wrap(dm);
        };
    }
    void Tick() { form.ChaTuDj.OnTick(); }
};

TEST_F(PictureMode, TickRegistersCreatesSearchesTickedSlotsAndClicksMatches) {
    // Design defaults: slots 1, 4 and 5 ticked.
    screen["C:\\kv\\vexoimg\\qg1.bmp"] = {120, 80};
    screen["C:\\kv\\vexoimg\\qg5.bmp"] = {7, 9};
    Tick();
    const std::string reg = "start \"C:\\windows\\system32\\regsvr32.exe\" \"C:\\kv\\dm.dll\" /s";
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           reg, "PumpDelay(500)", "create dm.dmsoft",
                           "dm.FindPic(0s, 0s, 1919s, 1079s, \"C:\\kv\\vexoimg\\qg1.bmp\", 0s, 0.9, 0s, Empty, Empty)",
                           "dm.moveTo(120, 80)", "dm.LeftClick()", "PumpWait(5)", "PumpWait(5)", "PumpWait(5)",
                           "dm.FindPic(0s, 0s, 1919s, 1079s, \"C:\\kv\\vexoimg\\qg4.bmp\", 0s, 0.9, 0s, Empty, Empty)",
                           "PumpWait(5)",
                           "dm.FindPic(0s, 0s, 1919s, 1079s, \"C:\\kv\\vexoimg\\qg5.bmp\", 0s, 0.9, 0s, Empty, Empty)",
                           "dm.moveTo(7, 9)", "dm.LeftClick()", "pump"}));
    EXPECT_EQ(form.Title(), "Korvix正在运行[查图点击模式] - korvix.app");
    EXPECT_FALSE(form.DmPlugin);  // released at the end of the tick
    EXPECT_EQ(platform.processes.at(0).show, kit::ShowMinimized);
}

// The search covers the whole virtual desktop, both edges included, wherever its monitors lie.
TEST_F(PictureMode, SearchesTheWholeVirtualDesktop) {
    struct Case {
        kit::DesktopRect desktop;
        const char* rect;
    };
    const Case cases[] = {
        {{0, 0, 2560, 1440}, "0s, 0s, 2559s, 1439s"},          // wider and taller than 2000
        {{0, 0, 3840, 2160}, "0s, 0s, 3839s, 2159s"},          // 4K
        {{-1280, -200, 3200, 1440}, "-1280s, -200s, 1919s, 1239s"},  // a monitor left of and above the primary
        {{0, 0, 40000, 1080}, "0s, 0s, 32767s, 1079s"},        // beyond 16 bits: held at the limit
    };
    for (int s = 2; s <= 5; ++s) form.SlotBox(s).SetValue(0);
    for (const Case& c : cases) {
        platform.virtual_desktop = c.desktop;
        trace.clear();
        Tick();
        EXPECT_EQ(Lines("dm.FindPic"),
                  (std::vector<std::string>{std::string("dm.FindPic(") + c.rect +
                                            ", \"C:\\kv\\vexoimg\\qg1.bmp\", 0s, 0.9, 0s, Empty, Empty)"}));
    }
}

// On a monitor left of the primary one a match lies at a negative x: it is clicked there. Not
// found is still x = -1 with the answer -1.
TEST_F(PictureMode, MatchOnAMonitorLeftOfThePrimaryIsClicked) {
    platform.virtual_desktop = {-1920, 0, 3840, 1080};
    screen["C:\\kv\\vexoimg\\qg1.bmp"] = {-500, 300};
    screen["C:\\kv\\vexoimg\\qg5.bmp"] = {-1, 20};
    Tick();
    EXPECT_EQ(Lines("dm.moveTo"), (std::vector<std::string>{"dm.moveTo(-500, 300)", "dm.moveTo(-1, 20)"}));
    EXPECT_EQ(Count("dm.LeftClick"), 2u);
    EXPECT_EQ(Count("dm.FindPic"), 3u);  // slot 4 was searched and not found: no click
}

TEST_F(PictureMode, NoSlotTickedStillRegistersWaitsFourTimesAndReleases) {
    for (int s = 1; s <= 5; ++s) form.SlotBox(s).SetValue(0);
    Tick();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Count("dm."), 0u);
    EXPECT_EQ(Count("PumpWait(5)"), 4u);
    EXPECT_FALSE(form.DmPlugin);
}

TEST_F(PictureMode, FailingSearchClicksNothingAndLaterSlotsStillRun) {
    screen["C:\\kv\\vexoimg\\qg4.bmp"] = {1, 2};
    screen["C:\\kv\\vexoimg\\qg5.bmp"] = {3, 4};
    platform.factories["dm.dmsoft"] = [this, inner = platform.factories["dm.dmsoft"]] {
        kit::Object o = inner();
        auto& find = last->methods["FindPic"];
        find = [this, f = find](std::vector<kit::Arg>& a) -> kit::Value {
            if (kit::AsText(a[4].value).find("qg4") != std::string::npos) {
                a[8].value = std::int32_t(50);  // written, then the call fails: nothing is clicked
                throw kit::AutoError("search failed");
            }
            return f(a);
        };
        return o;
    };
    Tick();
    EXPECT_EQ(Lines("dm.moveTo"), (std::vector<std::string>{"dm.moveTo(3, 4)"}));
}

TEST_F(PictureMode, NoPluginMeansNoClicksButTheTickCompletes) {
    platform.factories.clear();
    Tick();
    EXPECT_EQ(Count("dm."), 0u);
    EXPECT_EQ(form.Title(), "Korvix正在运行[查图点击模式] - korvix.app");
    EXPECT_EQ(Count("PumpWait(5)"), 4u);
}

TEST_F(PictureMode, StopDuringAWaitEndsTheSearches) {
    screen["C:\\kv\\vexoimg\\qg1.bmp"] = {1, 1};
    screen["C:\\kv\\vexoimg\\qg4.bmp"] = {2, 2};
    form.Option5.Select();
    form.Command4.UserClick();
    // The first tick begins at 1.9 s; its PumpDelay(500) takes 251 × (pass + 1 ms sleep), then
    // slot 1 is searched and the first 5 ms wait begins: Stop arrives inside that wait.
    const std::uint64_t search_at = 1'900'000 + 251 * (platform.pass_cost_us + 1000);
    platform.At(search_at + 2'000, [&] {
        form.Command5.UserClick();
        form.Check7.SetValue(1);  // Stop unticks slot 4; the user ticks it again at once
    });
    platform.RunFor(10000);
    EXPECT_EQ(Count("dm.FindPic"), 1u);
    EXPECT_EQ(Lines("dm.moveTo"), (std::vector<std::string>{"dm.moveTo(1, 1)"}));
    EXPECT_EQ(created, 1);  // no further tick
    EXPECT_FALSE(form.ChaTuDj.Enabled());
    EXPECT_FALSE(form.DmPlugin);
}

TEST_F(PictureMode, BadClickSpeedKeepsInterval) {
    form.ChaTuDj.SetUserInterval(700);  // as a good speed applied earlier leaves it
    form.Text5.SetText("fast");
    Tick();
    EXPECT_EQ(form.ChaTuDj.Interval(), 700u);
    form.Text5.SetText("450");
    Tick();
    EXPECT_EQ(form.ChaTuDj.Interval(), 450u);
}

}  // namespace
