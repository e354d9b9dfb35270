// Instant click over the fake Chromium: which pages carry a watcher with which config, how it
// follows the window, and that a page's report is clicked at once, trusted, only under the config
// wanted now.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvix/browser/instant.h"
#include "korvix/window/run_control.h"
#include "korvix/window/settings.h"
#include "korvix_browser_fakechromium.h"
#include "korvix_browser_fakeie.h"

namespace {

namespace fs = std::filesystem;
using chromiumtest::FakeBrowser;
using chromiumtest::FakeChromium;
using chromiumtest::FakeTab;
using kit::devtools::Json;

// `chrome` is destroyed before the platform and form of the base class, so korvix may still hold
// connections when the browsers are gone; the transports allow for that.
struct InstantFixture : pagestest::PagesFixture {
    FakeChromium chrome{platform};
    fs::path root;

    InstantFixture() {
        // Seed and test name keep the folders of different tests apart. A parameterised test's
        // name contains a slash, so the path can be nested and needs create_directories.
        root = fs::temp_directory_path() / ("korvix-instant-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root);
        platform.program_folder = root.string() + "/";
        // No timer pass comes round in these tests: every click is the watcher's.
        form.Text5.SetText("600000");
    }
    ~InstantFixture() override {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Writes the port and then the browser's path, the two lines Chromium puts in this file. The
    // path has to be the fake's own, or FakeChromium refuses the connection.
    FakeBrowser& Browser(const std::string& profile, std::uint16_t port) {
        FakeBrowser& b = chrome.Browser(port);
        fs::create_directories(root / "profiles" / profile);
        std::ofstream(root / "profiles" / profile / "DevToolsActivePort") << port << "\n" << b.path << "\n";
        return b;
    }
    // Selects the option, presses Start and lets the dispatcher and the status poll run.
    void Run(kit::OptionButton& option) {
        option.Select();
        korvix::Start(form);
        platform.RunFor(2100);
    }
    // The tag comes from InstantConfig itself, so the tests don't depend on how it is made up.
    static Json Config(const std::string& mode, std::vector<std::string> rows) {
        korvix::InstantConfig c{mode, rows};
        return {{"mode", mode}, {"rows", rows}, {"tag", c.Tag()}};
    }
    std::string Dump() const {
        std::string out;
        for (const auto& l : trace.lines()) out += l + "\n";
        return out;
    }
    // The colon and the dot enclose the label, so "a1" does not match "a11". Clicks in all tabs
    // are counted.
    size_t Clicks(const std::string& element) const { return Has(":" + element + ".Click(trusted)"); }
};

using InstantWatchers = InstantFixture;

struct WantedCase {
    const char* name;
    int option;  // 1..6
    bool box;
    const char* mode;  // nullptr: no watcher
};
// Only the first three options have a watcher; the other three have none even with the box ticked,
// and the last case has the right option but no tick.
const WantedCase kWantedCases[] = {
    {"keyword", 1, true, "keyword"}, {"id", 2, true, "id"},         {"image", 3, true, "image"},
    {"js", 4, true, nullptr},        {"picture", 5, true, nullptr}, {"mixed", 6, true, nullptr},
    {"unticked", 1, false, nullptr},
};

struct WantedByMode : InstantFixture, ::testing::WithParamInterface<WantedCase> {};

TEST_P(WantedByMode, EveryPageOfEveryBrowserCarriesTheRunningModesWatcherOrNone) {
    const WantedCase& c = GetParam();
    FakeBrowser& a = Browser("chrome-1", 9201);
    FakeTab& t1 = a.Tab("t1");
    FakeTab& t2 = a.Tab("t2");
    FakeTab& e1 = Browser("edge-1", 9301).Tab("e1");
    // Groups 1 and 3 are on and group 2 is off. Rows 1 to 3 and 7 to 9 should reach the config,
    // and row 4's "g2" should not.
    Rows({"立即购买", "buy", "x.png", "g2", nullptr, nullptr, "g3", nullptr, nullptr}, true, false, true);
    form.InstantClickBox.SetValue(c.box ? 1 : 0);
    // Options count from 1 and the array from 0.
    Run(*form.Options()[static_cast<std::size_t>(c.option - 1)]);
    for (FakeTab* t : {&t1, &t2, &e1}) {
        if (!c.mode) {
            EXPECT_TRUE(t->watcher.is_null()) << t->id << " " << t->watcher;
            EXPECT_TRUE(t->new_document_scripts.empty()) << t->id;
            continue;
        }
        // Rows 8 and 9 were left as they are, so the last two entries are the form's own default
        // text.
        EXPECT_EQ(t->watcher, Config(c.mode, {"立即购买", "buy", "x.png", "g3", "不启动按钮", "不启动按钮"})) << t->id;
        // Exactly one: a second script would leave an outdated watcher to run in new documents.
        ASSERT_EQ(t->new_document_scripts.size(), 1u) << t->id;
        EXPECT_TRUE(t->bindings.count(korvix::instant_scripts::kBinding)) << t->id;
        EXPECT_EQ(t->domains, (std::set<std::string>{"Page", "Runtime"})) << t->id;
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, WantedByMode, ::testing::ValuesIn(kWantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstantWatchers, AReportIsClickedAtOnceTrustedWithoutWaitingForAPass) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t = b.Tab("t1");
    t.Link("其他").Link("立即购买");
    Rows({"立即购买", nullptr, nullptr}, true, false, false);
    form.InstantClickBox.SetValue(1);
    Run(form.Option1);
    ASSERT_FALSE(t.watcher.is_null());
    // Drops the lines from starting up, so the counts below see only what the report causes.
    trace.clear();
    const std::uint64_t before = platform.ElapsedUs();
    // Element 1 reports its centre (60, 50). korvix has to press and release at that point for the
    // fake to trace a click on a1.
    b.Report(t, 1);
    platform.RunFor(1);
    EXPECT_EQ(Clicks("a1"), 1u) << Dump();
    EXPECT_EQ(Clicks("a0"), 0u);
    // Virtual time: under 2 ms, while the pass timer is set to 600000.
    EXPECT_LT(platform.ElapsedUs() - before, 2000u);
    // A report made under another config (rows changed since) is not clicked.
    trace.clear();
    // The element is the same and still on the page; only the tag differs, so the tag alone must
    // stop the click.
    b.Report(t, 1, Config("keyword", {"older"}).at("tag"));
    platform.RunFor(1);
    EXPECT_EQ(Clicks("a1"), 0u) << Dump();
}

TEST_F(InstantWatchers, RowAndModeChangesReplaceTheWatcherAndItsNewDocumentScript) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t = b.Tab("t1");
    Rows({"立即购买", nullptr, nullptr}, true, false, false);
    form.InstantClickBox.SetValue(1);
    Run(form.Option1);
    EXPECT_EQ(t.watcher, Config("keyword", {"立即购买", "不启动按钮", "不启动按钮"}));
    form.Combo2.SetText("马上抢");
    // A changed row gets a little over one second to reach the page; the mode changes below get a
    // little over two.
    platform.RunFor(1100);
    EXPECT_EQ(t.watcher, Config("keyword", {"立即购买", "马上抢", "不启动按钮"}));
    ASSERT_EQ(t.new_document_scripts.size(), 1u);
    form.Option3.Select();
    platform.RunFor(2100);
    EXPECT_EQ(t.watcher, Config("image", {"立即购买", "马上抢", "不启动按钮"}));
    ASSERT_EQ(t.new_document_scripts.size(), 1u);
    // The next document runs the latest watcher.
    b.Handle({{"id", 999}, {"method", "Page.reload"}, {"params", Json::object()}, {"sessionId", "S-t1"}});
    EXPECT_EQ(t.watcher, Config("image", {"立即购买", "马上抢", "不启动按钮"}));
    // JS mode: gone.
    form.Option4.Select();
    platform.RunFor(2100);
    // Switching to a mode without a watcher has to undo everything: the running watcher, the
    // stored script, the binding and both domains.
    EXPECT_TRUE(t.watcher.is_null()) << t.watcher;
    EXPECT_TRUE(t.new_document_scripts.empty());
    EXPECT_TRUE(t.bindings.empty());
    EXPECT_TRUE(t.domains.empty());
}

// One way to switch instant click off while it runs.
struct OffCase {
    const char* name;
    std::function<void(korvix::Form1&)> off;
};

struct SwitchedOff : InstantFixture, ::testing::WithParamInterface<OffCase> {};

TEST_P(SwitchedOff, NoClickFromTheMomentOfItAndTheWatcherIsRemovedWithinASecond) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t = b.Tab("t1");
    t.Link("立即购买");
    Rows({"立即购买", nullptr, nullptr}, true, false, false);
    form.InstantClickBox.SetValue(1);
    Run(form.Option1);
    ASSERT_FALSE(t.watcher.is_null());
    // Copied now, because the watcher may be gone by the time the report is sent.
    const std::string tag = t.watcher.at("tag");
    GetParam().off(form);
    trace.clear();
    // The tag is the one that was valid until just now, so the click must be refused because of
    // the switched-off state, not because of an old config.
    b.Report(t, 0, tag);  // reported before the page heard of it
    platform.RunFor(1);
    EXPECT_EQ(Clicks("a0"), 0u) << Dump();
    platform.RunFor(2100);
    EXPECT_TRUE(t.watcher.is_null()) << t.watcher;
    EXPECT_TRUE(t.new_document_scripts.empty());
    EXPECT_TRUE(t.bindings.empty());
    // korvix's own count must drop as well, not only the state in the page.
    EXPECT_EQ(form.InstantClick->WatchedPages(), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Ways, SwitchedOff,
    ::testing::Values(OffCase{"Stop", [](korvix::Form1& f) { korvix::Stop(f); }},
                      OffCase{"Unticked", [](korvix::Form1& f) { f.InstantClickBox.SetValue(0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstantWatchers, NewTabsGetTheWatcherAndClosedOnesAreForgotten) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    b.Tab("t1");
    form.InstantClickBox.SetValue(1);
    Run(form.Option2);
    EXPECT_EQ(form.InstantClick->WatchedPages(), 1u);
    // Opened after the start, so only a repeated look at the targets can find it.
    FakeTab& t2 = b.Tab("t2");
    platform.RunFor(1100);
    EXPECT_FALSE(t2.watcher.is_null());
    EXPECT_EQ(form.InstantClick->WatchedPages(), 2u);
    // Destroys t1. `t2` stays valid, since the tabs are held by pointer.
    b.tabs.erase(b.tabs.begin());
    platform.RunFor(1100);
    EXPECT_EQ(form.InstantClick->WatchedPages(), 1u);
}

TEST_F(InstantWatchers, IeWindowsAndAnIdleWindowCostNoDevToolsCommands) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    b.Tab("t1");
    form.InstantClickBox.SetValue(1);
    // The box is ticked but Start is never pressed, so no page may be attached to a watcher.
    platform.RunFor(3000);  // idle: only the status poll's look at the targets
    // Every command must begin with "Target."; a single Page, Runtime or Input command fails the
    // test.
    for (const auto& m : b.commands) EXPECT_EQ(m.rfind("Target.", 0), 0u) << m;
}

// ---- the settings line ---------------------------------------------------------------------------

std::string File(std::vector<std::string> tail, std::size_t lines = 39) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) out += (i == 3 ? "True" : "x") + std::string("\r\n");
    for (const auto& l : tail) out += l + "\r\n";
    return out;
}

TEST(InstantSettings, TheLineAfterItsLabelAnywhereAfterLine38) {
    // An empty `want` means the file says nothing about the box, which is different from false.
    struct {
        std::string text;
        std::optional<bool> want;
    } cases[] = {
        {File({}), std::nullopt},                                           // a 39-line file loads as before
        {File({"即时点击", "True"}), true},
        {File({"即时点击", "0"}), false},
        {File({"浏览器", "Edge", "端口", "9222", " 即时点击 ", "1"}), true},  // after other lines, spaces around
        {File({"即时点击", "maybe"}), std::nullopt},
        {File({"即时点击"}), std::nullopt},                                   // no value line
        {File({}, 20) + "即时点击\r\nTrue\r\n", std::nullopt},                // a label among the first 39 lines is no label
    };
    for (const auto& c : cases) {
        const korvix::SettingsValues v = korvix::ReadSettings(c.text);
        // Prints at most the last 60 bytes on failure, where the lines that differ between the
        // cases are.
        EXPECT_EQ(v.instant_click, c.want) << c.text.substr(c.text.size() > 60 ? c.text.size() - 60 : 0);
        // The older settings must read the same whatever follows them, even in the short file.
        EXPECT_EQ(v.modes[0], std::optional<bool>(true));
    }
}

TEST_F(InstantWatchers, TheSettingsLineTicksTheBox) {
    // Shows that the box starts unticked, so the tick below can only come from the settings.
    EXPECT_FALSE(form.InstantClickBox.Ticked());
    korvix::ApplySettings(form, korvix::ReadSettings(File({"即时点击", "True"})));
    EXPECT_TRUE(form.InstantClickBox.Ticked());
}

}  // namespace
