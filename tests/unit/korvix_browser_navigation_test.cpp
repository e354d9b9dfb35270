// Refresh, back and forward in every IE window, the timed auto refresh, and the sizing pass.
#include <string>
#include <vector>

#include "korvix/browser/navigation.h"
#include "korvix/browser/sizing.h"
#include "korvix_browser_fakeie.h"

namespace {

using pagestest::PagesFixture;
using Lines_ = std::vector<std::string>;

using Navigation = PagesFixture;

// The folder window f1 sits between the two IE windows on purpose: the exact list expected below
// has neither a call nor a pump pass for it, so a pass that pumped once per shell window instead
// of once per IE window would fail.
TEST_F(Navigation, EachButtonCallsItsMemberOnEveryIeWindowWithAPumpPassAfterEach) {
    struct Case {
        // A pointer to member lets one loop press three different buttons of the same form.
        kit::Button korvix::Form1::*button;
        const char* member;
    } cases[] = {
        {&korvix::Form1::Command6, "Refresh"},
        {&korvix::Form1::Command7, "Goback"},
        {&korvix::Form1::Command8, "GoForward"},
    };
    ie.Window("w1");
    ie.Folder("f1");
    ie.Window("w2");
    for (const Case& c : cases) {
        // Actions() is compared as a whole list, so the lines of the previous button have to go
        // first.
        trace.clear();
        const std::string title = form.Title();
        (form.*c.button).UserClick();
        const std::string m = c.member;
        EXPECT_EQ(Actions(), (Lines_{"w1." + m + "()", "pump", "w2." + m + "()", "pump"})) << m;
        EXPECT_EQ(form.Title(), title);  // nothing else changes
    }
}

TEST_F(Navigation, AWindowThatRefusesStillGetsItsPumpPassAndTheNextIsServed) {
    // The fake still traces the call before it fails, so the refused Goback appears in the
    // expected list like a successful one.
    ie.Window("w1").window->failing.insert("Goback");  // no earlier page
    ie.Window("w2");
    form.Command7.UserClick();
    EXPECT_EQ(Actions(), (Lines_{"w1.Goback()", "pump", "w2.Goback()", "pump"}));
}

using AutoRefresh = PagesFixture;

// The fake clock makes every count exact. Ticks fall at 2000, 4000 and 6000 ms; the text is edited
// at 6001, so the tick at 8000 still comes on the old interval and is the one that takes over 500.
TEST_F(AutoRefresh, TickingStartsRefreshOneIntervalLaterAndEditsApplyFromTheNextTick) {
    ie.Window("w1");
    form.Check1.UserClick();
    EXPECT_TRUE(form.AutoSx.Enabled());
    EXPECT_EQ(form.AutoSx.Interval(), 2000u);
    EXPECT_EQ(Count("w1.Refresh"), 0u);  // not at once
    // Stops 1 ms short of the first tick; the next step of 2 ms crosses it and leaves the clock at
    // 2001, so later checks never fall exactly on a tick.
    platform.RunFor(1999);
    EXPECT_EQ(Count("w1.Refresh"), 0u);
    platform.RunFor(2);
    EXPECT_EQ(Count("w1.Refresh"), 1u);
    platform.RunFor(4000);
    EXPECT_EQ(Count("w1.Refresh"), 3u);

    form.Text4.SetText("500");
    platform.RunFor(2000);  // the tick already counting keeps 2000, then 500 from there on
    EXPECT_EQ(form.AutoSx.Interval(), 500u);
    EXPECT_EQ(Count("w1.Refresh"), 4u);
    // From 8001 to 10001 the 500 ms ticks come at 8500, 9000, 9500 and 10000, which takes the
    // count from 4 to 8.
    platform.RunFor(2000);
    EXPECT_EQ(Count("w1.Refresh"), 8u);

    form.Check1.UserClick();
    EXPECT_FALSE(form.AutoSx.Enabled());
    platform.RunFor(5000);
    EXPECT_EQ(Count("w1.Refresh"), 8u);
}

// Zero is accepted as a value, unlike the bad texts of the next test: the timer reads as enabled
// yet never ticks.
TEST_F(AutoRefresh, ZeroIntervalIsOnButSilent) {
    ie.Window("w1");
    form.Text4.SetText("0");
    form.Check1.UserClick();
    EXPECT_TRUE(form.AutoSx.Enabled());
    platform.RunFor(10000);
    EXPECT_EQ(Count("w1.Refresh"), 0u);
}

TEST_F(AutoRefresh, BadIntervalKeepsThePreviousOne) {
    ie.Window("w1");
    form.Check1.UserClick();
    platform.RunFor(2001);
    ASSERT_EQ(Count("w1.Refresh"), 1u);
    // Empty, not a number, negative, fractional, and too large for 32 bits. Each text stays in
    // place for one whole 2000 ms interval, so exactly one tick meets it.
    for (const char* bad : {"", "abc", "-1", "1.5", "99999999999"}) {
        form.Text4.SetText(bad);
        platform.RunFor(2000);
        EXPECT_EQ(form.AutoSx.Interval(), 2000u) << bad;
        EXPECT_TRUE(form.AutoSx.Enabled()) << bad;
    }
    // One refresh from before the loop and one for each of the five bad texts: a bad text costs no
    // refresh.
    EXPECT_EQ(Count("w1.Refresh"), 6u);
    // Unticking and ticking with a bad text keeps the last good interval too.
    form.Check1.UserClick();
    form.Check1.UserClick();
    EXPECT_EQ(form.AutoSx.Interval(), 2000u);
}

// The tick is called directly because an unticked box leaves the timer off. An empty trace means
// that not even a FullName was read, so the box is checked before any scan.
TEST_F(AutoRefresh, ATickWithTheBoxUntickedDoesNothing) {
    ie.Window("w1");
    korvix::AutoRefreshTick(form);
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(AutoRefresh, StopUnticksAndNoFurtherRefreshHappens) {
    ie.Window("w1");
    form.Check1.UserClick();
    platform.RunFor(2001);
    form.Command5.UserClick();
    EXPECT_EQ(form.Check1.Value(), 0);
    EXPECT_FALSE(form.AutoSx.Enabled());
    // Taken after Stop has returned, so only refreshes that come later can break the comparison.
    const size_t before = Count("w1.Refresh");
    platform.RunFor(10000);
    EXPECT_EQ(Count("w1.Refresh"), before);
}

using Sizing = PagesFixture;

TEST_F(Sizing, FourWritesPerIeWindowWithTheBoxTextsAsTheyAreAndNoPumping) {
    ie.Window("w1");
    ie.Folder("f1");
    ie.Window("w2");
    form.Command1.UserClick();
    // Width and Height are traced in quotes because the box texts are passed on as text, without
    // conversion. Actions() leaves out the FullName reads, which Lines() and Count() do show.
    EXPECT_EQ(Actions(), (Lines_{"w1.ToolBar=1s", "w1.Top=0s", "w1.Width=\"405\"", "w1.Height=\"722\"",  //
                                 "w2.ToolBar=1s", "w2.Top=0s", "w2.Width=\"405\"", "w2.Height=\"722\""}));
    EXPECT_EQ(Lines("f1."), (Lines_{"f1.FullName"}));

    trace.clear();
    // Ticking the box turns the ToolBar value from 1 to 0. The texts set next are not numbers, and
    // still go out unchanged.
    form.Check2.UserClick();
    form.Text1.SetText("abc");
    form.Text2.SetText("");
    form.Command1.UserClick();
    EXPECT_EQ(Actions(), (Lines_{"w1.ToolBar=0s", "w1.Top=0s", "w1.Width=\"abc\"", "w1.Height=\"\"",  //
                                 "w2.ToolBar=0s", "w2.Top=0s", "w2.Width=\"abc\"", "w2.Height=\"\""}));
}

TEST_F(Sizing, EachWriteStandsOnItsOwn) {
    auto& w1 = ie.Window("w1");
    ie.Window("w2");
    // The first and the third write fail, so Top and Height each follow directly after a failure
    // and show that the sequence goes on.
    w1.window->failing = {"ToolBar", "Width"};
    form.Command1.UserClick();
    EXPECT_EQ(w1.window->props.count("ToolBar"), 0u);
    EXPECT_EQ(w1.window->props.count("Width"), 0u);
    EXPECT_EQ(kit::AsInt(w1.window->props["Top"]), 0);
    EXPECT_EQ(kit::AsText(w1.window->props["Height"]), "722");
    EXPECT_EQ(Count("w2."), 5u);  // FullName and its four writes
}

TEST_F(Sizing, ToolBarFollowsCheck2AsReadForEachWindow) {
    // A window whose ToolBar write changes the box (nothing else can while the pass runs, since
    // it never pumps) shows that the box is read again for the next window.
    auto& w1 = ie.Window("w1");
    ie.Window("w2");
    ie.Window("w3");
    struct Toggling : kit::FakeObject {
        using FakeObject::FakeObject;
        std::function<void()> after_toolbar;
        // The base class stores and traces the value first; only then does the hook run, so w1
        // keeps the value read before the box changed.
        void put(std::string_view name, const kit::Value& v) override {
            FakeObject::put(name, v);
            if (name == "ToolBar" && after_toolbar) after_toolbar();
        }
    };
    auto toggling = std::make_shared<Toggling>("w1", &trace);
    // The copied properties include FullName, without which the scan would not take the
    // replacement for an IE window.
    toggling->props = w1.window->props;
    toggling->after_toolbar = [&] { form.Check2.SetValue(1); };
    // w1 was added first, so it is element 0; the replacement takes its place and w2 and w3 follow
    // it in the scan.
    ie.shell->elements[0] = kit::Wrap(std::static_pointer_cast<kit::FakeObject>(toggling));
    form.Command1.UserClick();
    EXPECT_EQ(Lines_(Lines("w1.ToolBar")), (Lines_{"w1.ToolBar=1s"}));
    EXPECT_EQ(Lines_(Lines("w2.ToolBar")), (Lines_{"w2.ToolBar=0s"}));
    EXPECT_EQ(Lines_(Lines("w3.ToolBar")), (Lines_{"w3.ToolBar=0s"}));
    EXPECT_EQ(Count("pump"), 0u);
}

}  // namespace
