// The Chromium road: finding browsers through their port files, and the modes, navigation,
// sizing and status line over a fake Chromium, side by side with the fake IE.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "korvix/browser/chromium.h"
#include "korvix/browser/navigation.h"
#include "korvix/pagemodes/modes.h"
#include "korvix_browser_fakechromium.h"
#include "korvix_browser_fakeie.h"

namespace {

namespace fs = std::filesystem;
using chromiumtest::FakeBrowser;
using chromiumtest::FakeChromium;
using chromiumtest::FakeTab;
using Lines_ = std::vector<std::string>;

// ---- finding browsers ---------------------------------------------------------------------------

struct PortFileCase {
    // The port and path are compared just for a case with ok set; a refused text carries 0 and ""
    // as fillers.
    const char* text;
    bool ok;
    std::uint16_t port;
    const char* path;
};

// The accepted texts show what may vary: "\n" or "\r\n" line ends, and a last line with no end at
// all. The refused ones each break one rule: port 0 or 65536 lies outside 1 to 65535, the path
// line is absent, a space precedes the port, the path is a page's rather than a browser's, or the
// part after /devtools/browser/ is empty, holds a space or climbs with "..".
TEST(ChromiumDiscovery, PortFilesAreReadAsTheBrowserWritesThemAndNothingElse) {
    const PortFileCase cases[] = {
        {"9222\n/devtools/browser/0b6e4f3a-7b1c-4a0e\n", true, 9222, "/devtools/browser/0b6e4f3a-7b1c-4a0e"},
        {"51234\r\n/devtools/browser/abc\r\n", true, 51234, "/devtools/browser/abc"},
        {"65535\n/devtools/browser/x", true, 65535, "/devtools/browser/x"},
        {"0\n/devtools/browser/x\n", false, 0, ""},
        {"65536\n/devtools/browser/x\n", false, 0, ""},
        {"9222\n", false, 0, ""},
        {"9222", false, 0, ""},
        {" 9222\n/devtools/browser/x\n", false, 0, ""},
        {"9222\n/devtools/page/x\n", false, 0, ""},
        {"9222\n/devtools/browser/\n", false, 0, ""},
        {"9222\n/devtools/browser/a b\n", false, 0, ""},
        {"9222\n/devtools/browser/x/../../json\n", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        const auto e = kit::devtools::ParsePortFile(c.text);
        EXPECT_EQ(e.has_value(), c.ok) << c.text;
        // Both conditions are needed: a text wrongly accepted has been reported by the line above
        // and has no port to compare, and a text wrongly refused must not be dereferenced.
        if (e && c.ok) {
            EXPECT_EQ(e->port, c.port) << c.text;
            EXPECT_EQ(e->path, c.path) << c.text;
        }
    }
}

// A folder that lives as long as the object: made in the constructor, removed with its contents in
// the destructor. Don't copy it, since the copy's destructor would remove the folder while the
// first object still uses it.
struct TempFolder {
    fs::path root;
    TempFolder() {
        // The process id keeps test programs running side by side apart, and the object's address
        // keeps apart two folders alive at once in one program.
        root = fs::temp_directory_path() / ("korvix-chromium-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root);
    }
    ~TempFolder() { fs::remove_all(root); }
    // Creates the parent folders first, because an ofstream doesn't. Binary mode keeps line ends
    // as given, and the temporary stream closes at the end of the statement, so the text is on
    // disk before a search reads it.
    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }
};

// The files are written out of name order, edge-1 first and chrome-2 before chrome-1, so the
// expected order can't come from the order of creation.
TEST(ChromiumDiscovery, ProfileFoldersInNameOrderThenTheExtraPortsEachPortOnce) {
    TempFolder t;
    t.Write("profiles/edge-1/DevToolsActivePort", "9301\n/devtools/browser/e1\n");
    t.Write("profiles/chrome-2/DevToolsActivePort", "9202\n/devtools/browser/c2\n");
    t.Write("profiles/chrome-1/DevToolsActivePort", "9201\n/devtools/browser/c1\n");
    t.Write("profiles/chrome-3/DevToolsActivePort", "garbage\n");            // stale or torn: skipped
    t.Write("profiles/chrome-4/Default/Preferences", "{}");                  // no port file yet
    t.Write("profiles/DevToolsActivePort", "9999\n/devtools/browser/top\n");  // a file, not a folder
    // Of the extra ports, 9202 is dropped because chrome-2 already gave it with a path, and 0 is
    // no port. 9400 and 9401 follow in the order given, with an empty path since no file names
    // one.
    const auto found = kit::devtools::FindEndpoints((t.root / "profiles").string(), {9400, 9202, 0, 9401});
    const std::vector<kit::devtools::Endpoint> expected = {
        {9201, "/devtools/browser/c1"}, {9202, "/devtools/browser/c2"}, {9301, "/devtools/browser/e1"}, {9400, ""}, {9401, ""}};
    EXPECT_EQ(found, expected);
    // A profiles folder that doesn't exist gives an empty list, not an exception.
    EXPECT_TRUE(kit::devtools::FindEndpoints((t.root / "none").string(), {}).empty());
}

TEST(ChromiumDiscovery, AnExtraPortsSocketPathIsTakenOnlyWhenItIsThatPortsOnLoopback) {
    const char* good = R"({"webSocketDebuggerUrl": "ws://127.0.0.1:9400/devtools/browser/ab-12"})";
    EXPECT_EQ(kit::devtools::BrowserPathFromVersion(good, 9400), "/devtools/browser/ab-12");
    EXPECT_EQ(kit::devtools::BrowserPathFromVersion(R"({"webSocketDebuggerUrl": "ws://localhost:9400/devtools/browser/x"})", 9400),
              "/devtools/browser/x");
    // Each text fails on one point: another host, another port, a port that merely begins with the
    // right digits (94000 against 9400), a page's path, no address field, and text that isn't
    // JSON. A comparison by prefix would let 94000 through.
    for (const char* bad : {R"({"webSocketDebuggerUrl": "ws://10.1.2.3:9400/devtools/browser/ab"})",
                            R"({"webSocketDebuggerUrl": "ws://127.0.0.1:9401/devtools/browser/ab"})",
                            R"({"webSocketDebuggerUrl": "ws://127.0.0.1:94000/devtools/browser/ab"})",
                            R"({"webSocketDebuggerUrl": "ws://127.0.0.1:9400/devtools/page/ab"})",
                            R"({"Browser": "Chrome"})", "not json"})
        EXPECT_FALSE(kit::devtools::BrowserPathFromVersion(bad, 9400).has_value()) << bad;
}

// Two tests must both pass: the type is "page" and the address isn't one of the browser's own. The
// devtools, newtab and settings rows have the right type and fail by address; the service worker
// and iframe rows have ordinary web addresses and fail by type.
TEST(ChromiumDiscovery, OnlyTheUsersPagesAreServed) {
    struct {
        const char *type, *url;
        bool served;
    } cases[] = {
        {"page", "https://shop.example/event", true},
        {"page", "about:blank", true},
        {"page", "file:///C:/shop.html", true},
        {"page", "devtools://devtools/bundled/inspector.html", false},
        {"page", "chrome://newtab/", false},
        {"page", "edge://settings/", false},
        {"page", "chrome-extension://abc/popup.html", false},
        {"background_page", "chrome-extension://abc/bg.html", false},
        {"service_worker", "https://shop.example/sw.js", false},
        {"iframe", "https://ads.example/", false},
        {"browser", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::devtools::IsServedPage(c.type, c.url), c.served) << c.type << " " << c.url;
}

// ---- the modes over Chromium pages -------------------------------------------------------------

struct ChromiumFixture : pagestest::PagesFixture {
    // Built from the base class's platform, which exists before this member does, so the fake
    // browsers and the form share one clock.
    FakeChromium chrome{platform};
    TempFolder folder;

    // Makes the temporary folder the program's own, so the files Browser() writes under profiles/
    // are the ones a pass finds. The slash at the end is part of the value.
    ChromiumFixture() { platform.program_folder = folder.root.string() + "/"; }

    // A browser started with a profile folder of korvix's: its port file says where it is.
    FakeBrowser& Browser(const std::string& profile, std::uint16_t port) {
        FakeBrowser& b = chrome.Browser(port);
        // The path comes from the fake itself, so the file leads to the address that this browser
        // answers on.
        folder.Write("profiles/" + profile + "/DevToolsActivePort", std::to_string(port) + "\n" + b.path + "\n");
        return b;
    }

    // What a pass did to the pages, IE's and Chromium's in one language: "click a0", "script s",
    // "script-click a0", and the pauses and pump passes between them.
    Lines_ Done() const {
        Lines_ out;
        for (const auto& l : trace.lines()) {
            // Cuts out what lies between the first colon and the ending: in "t1:a0.Click(trusted)"
            // the colon is at 2, the line has 20 characters and the ending 15, so 20 - 2 - 1 - 15
            // = 2 characters remain, "a0". Dropping the window or tab name is what lets the two
            // kinds of browser compare equal.
            auto element = [&](const std::string& end) {
                const auto colon = l.find(':');
                return l.substr(colon + 1, l.size() - colon - 1 - end.size());
            };
            auto ends = [&](const std::string& end) { return l.size() > end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0; };
            // Trusted and plain clicks both become "click", while the lower-case .click() stays
            // apart as "script-click". For scripts the wrapping is cut by length: "t1.script(s1)"
            // has 13 characters with ".script(" at 2, which leaves 13 - 2 - 9 = 2, "s1". A line
            // that fits no branch is left out, so a new kind of trace line won't show here until
            // it gets a branch.
            if (ends(".Click(trusted)")) out.push_back("click " + element(".Click(trusted)"));
            else if (ends(".Click()") && l.find(':') != std::string::npos) out.push_back("click " + element(".Click()"));
            else if (ends(".click()")) out.push_back("script-click " + element(".click()"));
            else if (l.find(".pw.execScript(\"") != std::string::npos)
                out.push_back("script " + l.substr(l.find("(\"") + 2, l.size() - l.find("(\"") - 4));
            else if (l.find(".script(") != std::string::npos)
                out.push_back("script " + l.substr(l.find(".script(") + 8, l.size() - l.find(".script(") - 9));
            else if (l.rfind("PumpWait", 0) == 0 || l == "pump") out.push_back(l);
        }
        return out;
    }
    // The commands a tab's page got (discovery and attachment left out).
    static Lines_ PageCommands(const FakeBrowser& b) {
        Lines_ out;
        for (const auto& m : b.commands)
            if (m.rfind("Target.", 0) != 0) out.push_back(m);
        return out;
    }
};

// Fills one IE window "w1" or one Chromium tab "t1" with the same page.
struct SamePage {
    std::vector<std::string> links, images;
    // Ids may repeat: the ID case gives "dup" to two elements to show that an ambiguous key
    // presses nothing.
    std::vector<std::pair<std::string, std::string>> keyed;  // label, id
    // The script texts that the page can run. A row whose text isn't in the set, such as "bad(",
    // is a failing script.
    std::set<std::string> scripts;
};

enum class Mode { Keyword, Id, Image, Js };
// Runs one pass of the mode by a direct call, with no timer involved, so a test decides how many
// passes there are.
void Tick(korvix::Form1& f, Mode m) {
    switch (m) {
        case Mode::Keyword: korvix::KeywordTick(f); break;
        case Mode::Id: korvix::IdElementTick(f); break;
        case Mode::Image: korvix::ImageTick(f); break;
        case Mode::Js: korvix::JsTick(f); break;
    }
}

// The rows fill the form from row 1 on, and g1 to g3 tick the three groups. The expected result
// isn't stored, because the IE run supplies it.
struct SameCase {
    const char* what;
    Mode mode;
    std::vector<const char*> rows;
    bool g1, g2, g3;
    SamePage page;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SameCase. A failure then prints the case's description in place of its raw bytes.
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.what; }

// The pages hold near misses as well as matches: "立即购买 " with a space at its end isn't the
// keyword, and "BUY" fits BUY.PNG but not buy.png.
const SameCase kSameCases[] = {
    {"keyword: exact text, first matching row of a group, groups independent",
     Mode::Keyword, {"立即购买", "立即购买", "x", "立即购买", "y", "z"}, true, true, false,
     {{"立即购买", "立即购买 ", "下一步", "立即购买"}, {}, {}, {}}},
    {"keyword: no group ticked still walks every link with its pauses",
     Mode::Keyword, {"a"}, false, false, false, {{"a", "b", "c"}, {}, {}, {}}},
    {"keyword: all three groups",
     Mode::Keyword, {"a", "b", "c", "b", "a", "c", "c", "c", "a"}, true, true, true, {{"a", "b", "c", "d"}, {}, {}, {}}},
    {"ID: by id or name, none or several press nothing",
     Mode::Id, {"buy", "不启动按钮", "dup", "n1", "buy", "x", "next", "buy", "n1"}, true, true, true,
     {{}, {}, {{"buy", "buy"}, {"d1", "dup"}, {"d2", "dup"}, {"next", "next"}}, {}}},
    {"image: a piece of the address, letter case counting",
     Mode::Image, {"buy.png", "", "z", "BUY"}, true, true, false,
     {{}, {"http://shop/img/buy.png", "http://shop/img/BUY.PNG", "http://shop/x.gif"}, {}, {}}},
    {"JS: every row runs, failures included, with the group pump passes",
     Mode::Js, {"s1", "bad(", "s2", "s2", "不启动按钮", "s1", "s1", "s1", "s1"}, true, true, true,
     {{}, {}, {}, {"s1", "s2"}}},
};

// Not derived from the page fixture, because each case builds two fixtures of its own, one for
// each kind of browser.
struct SameAsIe : ::testing::TestWithParam<SameCase> {};

TEST_P(SameAsIe, AChromiumPageGetsWhatAnIeWindowWithTheSamePageGets) {
    const SameCase& c = GetParam();
    // Shared by both runs so that the forms can't differ. The texts are set row by row, and the
    // empty list passed to Rows leaves it just the group ticks to set.
    auto setup_rows = [&](pagestest::PagesFixture& fx) {
        int k = 1;
        for (const char* r : c.rows) fx.form.Row(k++).SetText(r);
        fx.Rows({}, c.g1, c.g2, c.g3);
    };
    Lines_ ie_done, chromium_done;
    {
        // A fixture can't be created by hand while TestBody is pure virtual, hence the empty
        // override. GoogleTest doesn't run SetUp for such an object, so what it needs must come
        // from its constructors. The block ends its life before the Chromium run starts with a
        // fresh clock and trace.
        struct Ie : ChromiumFixture {
            void TestBody() override {}
        } fx;
        auto& w = fx.ie.Window("w1");
        for (const auto& l : c.page.links) w.Link(l);
        for (const auto& i : c.page.images) w.Image(i);
        for (const auto& [label, id] : c.page.keyed) w.Keyed(label, id);
        w.scripts = c.page.scripts;
        setup_rows(fx);
        Tick(fx.form, c.mode);
        ie_done = fx.Done();
    }
    {
        struct Cr : ChromiumFixture {
            void TestBody() override {}
        } fx;
        FakeTab& t = fx.Browser("chrome-1", 9201).Tab("t1");
        // Elements are added in the same order as on the IE window, since names such as a0 take
        // part in the comparison.
        for (const auto& l : c.page.links) t.Link(l);
        for (const auto& i : c.page.images) t.Image(i);
        for (const auto& [label, id] : c.page.keyed) t.Keyed(label, id);
        t.scripts = c.page.scripts;
        setup_rows(fx);
        Tick(fx.form, c.mode);
        chromium_done = fx.Done();
    }
    EXPECT_EQ(chromium_done, ie_done);
    bool acted = false;
    // Guards against two empty runs agreeing with each other. "script-click" counts too, as it
    // begins with "script". The case with no group ticked is exempt, because its trace holds
    // nothing but pauses.
    for (const auto& l : ie_done) acted |= l.rfind("click", 0) == 0 || l.rfind("script", 0) == 0;
    EXPECT_TRUE(acted || !(c.g1 || c.g2 || c.g3)) << "a case that clicks nothing shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Modes, SameAsIe, ::testing::ValuesIn(kSameCases));

using ChromiumModes = ChromiumFixture;

TEST_F(ChromiumModes, OnePassServesIeWindowsFirstThenEveryChromiumPageOfEveryBrowser) {
    ie.Window("w1").Link("buy");
    // This local name hides the fixture's fake Chromium for the rest of the test; here chrome is
    // the one browser on port 9201.
    FakeBrowser& chrome = Browser("chrome-1", 9201);
    chrome.Tab("t1").Link("buy").Link("other");
    chrome.Tab("t2").Link("buy");
    // Has the type of an ordinary page, so it is its address, set on the next line, that keeps it
    // from being served. The worker below is kept out by its type.
    chrome.Tab("devtools").type = "page";
    chrome.tabs.back()->history = {"devtools://devtools/inspector.html"};
    chrome.Tab("worker").type = "service_worker";
    Browser("edge-1", 9301).Tab("e1").Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    Lines_ clicks;
    for (const auto& l : trace.lines())
        if (l.find(".Click(") != std::string::npos) clicks.push_back(l);
    EXPECT_EQ(clicks, (Lines_{"w1:a0.Click()", "t1:a0.Click(trusted)", "t2:a0.Click(trusted)", "e1:a0.Click(trusted)"}));
    // Three are counted: t1, t2 and e1. The IE window, the devtools page and the worker aren't.
    EXPECT_EQ(form.ChromiumStatus.Text(), "Chrome/Edge页面: 3");
}

TEST_F(ChromiumModes, APassReadsThePageInOneBatchAndSpendsRoundTripsOnlyOnClicks) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t = b.Tab("t1");
    // Matches fall at 7, 107 and so on up to 907, which makes 10 clicks among 1000 links.
    for (int i = 0; i < 1000; ++i) t.Link(i % 100 == 7 ? "立即购买" : "link " + std::to_string(i));
    Rows({"立即购买"}, true, false, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("t1:"), 10u);
    // Two commands read the page, each click takes three (one call to find the spot, then two
    // mouse events), and one frees what was read: 2 + 10 * 3 + 1 = 33. The 990 other links cost no
    // command.
    Lines_ expected = {"Runtime.evaluate", "Runtime.callFunctionOn"};
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {"Runtime.callFunctionOn", "Input.dispatchMouseEvent", "Input.dispatchMouseEvent"});
    expected.push_back("Runtime.releaseObjectGroup");
    EXPECT_EQ(PageCommands(b), expected);
    // The second pass reuses the socket and the page's session.
    b.commands.clear();
    korvix::KeywordTick(form);
    EXPECT_EQ(chrome.opened, 1);
    EXPECT_EQ(std::count(b.commands.begin(), b.commands.end(), "Target.attachToTarget"), 0);
}

TEST_F(ChromiumModes, TheBrowsersAnswerToAClickIsAwaitedInThePauseAfterItAndBeforeThePagesNextCommand) {
    // Links 0 and 5 match: five links' pauses (11 ms) lie between the two clicks. An answer
    // quicker than that costs the pass nothing; a slower one holds the next click until the
    // browser has answered the one before it, and not longer.
    struct Case {
        std::uint32_t answer_ms;
        std::uint32_t apart_ms;  // from the first click to the second
    } cases[] = {{0, 11}, {8, 11}, {40, 40}};
    // The 11 ms are the 3 pauses of 1 ms after the click on link 0 and 2 for each of links 1 to 4:
    // 3 + 4 * 2. The clicks are thus apart by the larger of 11 and the answer time: 8 ms
    // disappears in the pauses, 40 ms doesn't.
    for (const Case& c : cases) {
        form.Chromium.reset();  // a browser of its own for each case
        FakeBrowser& b = Browser("chrome-1", 9201);
        FakeTab& t = b.Tab("t1");
        for (int i = 0; i < 8; ++i) t.Link(i % 5 == 0 ? "立即购买" : "link");
        std::vector<std::uint32_t> clicked;
        // Holds a reference to this iteration's vector, so this tab mustn't be clicked once the
        // iteration is over.
        t.on_click = [&](const std::string&) { clicked.push_back(platform.NowMs()); };
        b.input_answer_ms = c.answer_ms;
        Rows({"立即购买"}, true, false, false);
        korvix::KeywordTick(form);
        // An ASSERT, because the next line reads both entries.
        ASSERT_EQ(clicked.size(), 2u) << c.answer_ms;
        EXPECT_EQ(clicked[1] - clicked[0], c.apart_ms) << c.answer_ms;
    }
}

TEST_F(ChromiumModes, WhereAClickLandsIsAskedForBeforeThePauseBeforeItSoThePauseHidesTheAnswer) {
    // Two matching elements with the pauses of the elements between them; the browser takes
    // `locate_ms` to say where an element is. The pause just before the second click (1 ms in
    // the keyword mode, 5 ms in the image mode) runs while the browser answers.
    struct Case {
        Mode mode;
        std::uint32_t locate_ms;
        std::uint32_t apart_ms;  // from the first click to the second
    } cases[] = {
        {Mode::Keyword, 0, 11}, {Mode::Keyword, 3, 13}, {Mode::Keyword, 1, 11},
        {Mode::Image, 0, 25}, {Mode::Image, 3, 25}, {Mode::Image, 8, 28},
    };
    for (const Case& c : cases) {
        form.Chromium.reset();
        FakeBrowser& b = Browser("chrome-1", 9201);
        FakeTab& t = b.Tab("t1");
        if (c.mode == Mode::Keyword) {
            for (int i = 0; i < 7; ++i) t.Link(i % 5 == 0 ? "立即购买" : "link");
            Rows({"立即购买"}, true, false, false);
        } else {
            for (const char* src : {"http://shop/buy.png", "http://shop/x.gif", "http://shop/buy.png?2"}) t.Image(src);
            Rows({"buy.png"}, true, false, false);
        }
        std::vector<std::uint32_t> clicked;
        t.on_click = [&](const std::string&) { clicked.push_back(platform.NowMs()); };
        b.locate_answer_ms = c.locate_ms;
        const std::uint32_t start = platform.NowMs();
        Tick(form, c.mode);
        ASSERT_EQ(clicked.size(), 2u) << c.locate_ms;
        // The first element of a page has no pause before it: it waits for the whole answer.
        EXPECT_EQ(clicked[0] - start, c.locate_ms) << c.locate_ms;
        EXPECT_EQ(clicked[1] - clicked[0], c.apart_ms) << c.locate_ms;
        // One count of each kind for two clicks: finding the second spot ahead of time adds no
        // further request.
        EXPECT_EQ(b.located, 1) << c.locate_ms;
        EXPECT_EQ(b.prepared, 1) << c.locate_ms;
    }
}

TEST_F(ChromiumModes, AClickLocatedAheadIsLocatedAfreshWhenAnotherClickCameBetween) {
    // What the page does when the tick located link 1 ahead and then clicks it, with or without
    // another click (an instant click, say) in between, for a link with a box and one without.
    struct Case {
        // A click in between may have moved the page, so the spot found earlier no longer counts:
        // the rows with one show a second request, under prepared, where the others show 0.
        // Whether the link has a box changes just how it is clicked.
        bool click_between, boxed;
        Lines_ done;
        int located, prepared;
    } cases[] = {
        {false, true, {"click a1"}, 1, 0},
        {true, true, {"click a2", "click a1"}, 1, 1},
        {false, false, {"script-click a1"}, 1, 0},
        {true, false, {"click a2", "script-click a1"}, 1, 1},
    };
    for (const Case& c : cases) {
        form.Chromium.reset();
        // The trace belongs to the fixture and Done() reads the whole of it, so the case before
        // must be cleared away.
        trace.clear();
        FakeBrowser& b = Browser("chrome-1", 9201);
        FakeTab& t = b.Tab("t1");
        t.Link("x").Link("buy").Link("y");
        t.elements[1].boxed = c.boxed;
        auto pages = korvix::ChromiumRoad(form)->Pages();
        ASSERT_EQ(pages.size(), 1u);
        korvix::ChromiumPage& page = *pages[0];
        int at = 0;
        // Walks links 0 and 1 and then stops: ++at < 2 is true at the first and false at the
        // second. Link 2 isn't visited; it is reached by its position alone.
        page.EachLink([&](korvix::PageElement& link) {
            if (at == 0) {
                EXPECT_TRUE(link.LooksAhead());
                // Next() is checked because there may be no next link. Prime() asks where that
                // link is without clicking it.
                if (link.Next()) link.Next()->Prime();
                // The middle of element 2, so the click in between shows up in the trace as "click
                // a2".
                const auto centre = FakeBrowser::Centre(2);
                if (c.click_between) page.ClickAt(kit::devtools::Json::array({centre.first, centre.second}));
            }
            if (at == 1) link.Click();
            return ++at < 2;
        });
        EXPECT_EQ(Done(), c.done) << c.click_between << c.boxed;
        EXPECT_EQ(b.located, c.located) << c.click_between << c.boxed;
        EXPECT_EQ(b.prepared, c.prepared) << c.click_between << c.boxed;
    }
}

TEST_F(ChromiumModes, AnElementWithoutABoxIsClickedByScriptAndOneGoneOrUnreadableIsPassedOver) {
    FakeTab& t = Browser("chrome-1", 9201).Tab("t1");
    t.Link("buy").Last().boxed = false;
    t.Link("buy").Last().readable = false;
    t.Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    // A matched link has three pauses and a pump pass after its click. The unreadable one matches
    // no keyword, so it has the two pauses that every link gets and no click.
    EXPECT_EQ(Done(), (Lines_{"script-click a0", "PumpWait(1)", "PumpWait(1)", "PumpWait(1)", "pump",  //
                              "PumpWait(1)", "PumpWait(1)", "pump",                                       //
                              "click a2", "PumpWait(1)", "PumpWait(1)", "PumpWait(1)", "pump"}));
    // A link that leaves the page after the batch was read fails at its click, silently.
    t.on_click = [&](const std::string& label) {
        if (label == "a2") t.elements[0].gone = true;
    };
    t.elements[0].boxed = true;
    trace.clear();
    // In this pass a0 has its box back and is clicked first; the click on a2 then marks it gone.
    // The pass after it is the one examined, hence the second clearing of the trace.
    korvix::KeywordTick(form);
    trace.clear();
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("t1:a0"), 0u);
    EXPECT_EQ(Count("t1:a2.Click(trusted)"), 1u);
}

TEST_F(ChromiumModes, ANavigationMidPassFailsTheRestOfThatPageOnlyAndTheNextPageIsServed) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t1 = b.Tab("t1");
    t1.Link("buy").Link("buy").Link("buy");
    t1.history.push_back("http://127.0.0.1/next");
    // The first click leaves the page: what was read of it is stale from then on.
    t1.on_click = [&](const std::string&) {
        t1.current = 1;
        ++t1.generation;
    };
    b.Tab("t2").Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    Lines_ clicked;
    for (const auto& l : trace.lines())
        if (l.find(".Click(") != std::string::npos) clicked.push_back(l);
    EXPECT_EQ(clicked, (Lines_{"t1:a0.Click(trusted)", "t2:a0.Click(trusted)"}));
    // Every position still gets its pauses, the pause after a failed click included, as on an IE
    // page whose links vanished: two per link and one per matching row 1.
    EXPECT_EQ(Count("PumpWait(1)"), 3u * (2 + 1) + (2 + 1));
}

TEST_F(ChromiumModes, AHungPageCostsOneTimeLimitItsScriptIsEndedAndTheOtherPagesAreServed) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t1 = b.Tab("t1");
    t1.hung = true;
    t1.scripts = {"s1"};
    b.Tab("t2").scripts = {"s1"};
    Rows({"s1", "s1", "s1"}, true, false, false);
    const auto start = platform.NowMs();
    korvix::JsTick(form);
    const auto spent = platform.NowMs() - start;
    EXPECT_GE(spent, korvix::kDevToolsTimeLimitMs);
    // Three rows that each waited would take at least three limits. Staying under two shows that
    // the wait happens once per pass for the page.
    EXPECT_LT(spent, 2 * korvix::kDevToolsTimeLimitMs);  // the hung page's later rows fail at once
    EXPECT_EQ(Count("t1.script"), 0u);
    EXPECT_EQ(Count("t2.script(s1)"), 3u);
    EXPECT_EQ(std::count(b.commands.begin(), b.commands.end(), "Runtime.terminateExecution"), 1);
    // Ending the script is what frees the page, which is why the second pass below can run all
    // three rows on it.
    EXPECT_FALSE(t1.hung);
    // Next pass the page is served again.
    trace.clear();
    korvix::JsTick(form);
    EXPECT_EQ(Count("t1.script(s1)"), 3u);
}

TEST_F(ChromiumModes, ABrowserThatClosesMidPassIsSkippedAndTheNextBrowserIsServed) {
    FakeBrowser& b1 = Browser("chrome-1", 9201);
    FakeTab& t1 = b1.Tab("t1");
    t1.Link("buy").Link("buy");
    // Closing the whole browser takes t2 with it, though t2 itself was never touched; u1 belongs
    // to another browser and must still get its click.
    t1.on_click = [&](const std::string&) { b1.closed = true; };
    b1.Tab("t2").Link("buy");
    Browser("chrome-2", 9202).Tab("u1").Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("t1:a0.Click(trusted)"), 1u);
    EXPECT_EQ(Count("t1:a1"), 0u);
    EXPECT_EQ(Count("t2:"), 0u);
    EXPECT_EQ(Count("u1:a0.Click(trusted)"), 1u);
    // Its port file stays behind, stale: the next pass skips it quietly.
    trace.clear();
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("u1:a0.Click(trusted)"), 1u);
    EXPECT_EQ(form.ChromiumStatus.Text(), "Chrome/Edge页面: 1");
}

TEST_F(ChromiumModes, AKeyIsPassedToThePageAsTextWhateverItHolds) {
    // Each piece would break a script if the key were pasted into its source: both quotes, the
    // backslash, the closing script tag, the line separator U+2028 and the template marks. The
    // plain key in the next row shows that the odd one doesn't spoil the rest of the group.
    const std::string key = "a\"b'c\\d</script>\u2028中`${x}`";
    Browser("chrome-1", 9201).Tab("t1").Keyed("odd", key).Keyed("plain", "buy");
    Rows({key.c_str(), "buy", "x"}, true, false, false);
    korvix::IdElementTick(form);
    EXPECT_EQ(Count("t1:odd.Click(trusted)"), 1u);
    EXPECT_EQ(Count("t1:plain.Click(trusted)"), 1u);
}

TEST_F(ChromiumModes, BrowsersOnTheExtraPortsAreReachedThroughTheirVersionPage) {
    // Uses the fake directly and not the fixture's Browser(), which would write a port file and
    // let the browser be found without the extra ports.
    chrome.Browser(9400).Tab("x1").Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);  // no profile folder: nothing yet
    EXPECT_EQ(Count("x1:"), 0u);
    // No browser was set up on 9401, so the pass also has to get over a port where nothing
    // answers.
    form.Text6.SetText("9400,9401");  // the settings file's ports line
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("x1:a0.Click(trusted)"), 1u);
}

// ---- navigation, sizing, status ----------------------------------------------------------------

using ChromiumBrowserCommands = ChromiumFixture;

TEST_F(ChromiumBrowserCommands, RefreshBackAndForwardReachEveryPageWithAPumpPassAfterEach) {
    ie.Window("w1");
    FakeBrowser& b = Browser("chrome-1", 9201);
    FakeTab& t1 = b.Tab("t1");
    t1.history = {"http://127.0.0.1/a", "http://127.0.0.1/b"};
    t1.current = 1;
    b.Tab("t2");  // nothing behind or ahead of it
    // Reads the trace as it stands at each call, so it must be cleared between commands. Pump
    // passes are kept, as they show the pass after each page, including one that had nowhere to
    // go.
    auto actions = [&] {
        Lines_ out;
        for (const auto& l : trace.lines())
            if (l == "pump" || l.find(".reload") != std::string::npos || l.find(".go(") != std::string::npos ||
                l.find("Refresh") != std::string::npos || l.find("Goback") != std::string::npos ||
                l.find("GoForward") != std::string::npos)
                out.push_back(l);
        return out;
    };
    form.Command6.UserClick();
    EXPECT_EQ(actions(), (Lines_{"w1.Refresh()", "pump", "t1.reload", "pump", "t2.reload", "pump"}));
    trace.clear();
    // Back has to come before forward: t1 starts on its second address, and going back is what
    // gives the forward command something to do. t2 has a single address, so it leaves a pump pass
    // and no move.
    form.Command7.UserClick();
    EXPECT_EQ(actions(), (Lines_{"w1.Goback()", "pump", "t1.go(http://127.0.0.1/a)", "pump", "pump"}));
    trace.clear();
    form.Command8.UserClick();
    EXPECT_EQ(actions(), (Lines_{"w1.GoForward()", "pump", "t1.go(http://127.0.0.1/b)", "pump", "pump"}));
    trace.clear();
    form.Check1.UserClick();  // auto refresh
    // Long enough for two automatic refreshes and too short for a third.
    platform.RunFor(4100);
    EXPECT_EQ(Count("t1.reload"), 2u);
    EXPECT_EQ(Count("t2.reload"), 2u);
}

TEST_F(ChromiumBrowserCommands, SizingSetsEachWindowOnceTopZeroAndTheTypedSizeLeftUntouched) {
    FakeBrowser& b = Browser("chrome-1", 9201);
    // The second argument is the window: t1 and t2 share window 1, so three tabs must lead to two
    // sizings.
    b.Tab("t1", 1);
    b.Tab("t2", 1);
    b.Tab("t3", 2);
    form.Command1.UserClick();
    // The comparison is exact, so a "left" among the bounds would fail it. 405 and 722 are what
    // the two size boxes hold before the test types into them.
    const kit::devtools::Json both = {{"top", 0}, {"width", 405}, {"height", 722}};
    EXPECT_EQ(b.bounds, (std::map<long, kit::devtools::Json>{{1, both}, {2, both}}));
    EXPECT_EQ(Count("window "), 2u);
    // A box without a number leaves that dimension alone; the rest still applies.
    form.Text1.SetText("wide");
    form.Text2.SetText("500");
    b.bounds.clear();
    form.Command1.UserClick();
    EXPECT_EQ(b.bounds[1], (kit::devtools::Json{{"top", 0}, {"height", 500}}));
}

TEST_F(ChromiumBrowserCommands, TheStatusLineFollowsThePagesWithinTwoSecondsWhileIdle) {
    EXPECT_EQ(form.ChromiumStatus.Text(), "Chrome/Edge页面: 0");
    FakeBrowser& b = Browser("chrome-1", 9201);
    b.Tab("t1");
    b.Tab("t2");
    Browser("edge-1", 9301).Tab("e1");
    // No pass is run here; letting the clock move is enough to bring the count up to date.
    platform.RunFor(2000);
    EXPECT_EQ(form.ChromiumStatus.Text(), "Chrome/Edge页面: 3");
    // The port file of the closed browser stays on disk, so the drop from 3 to 1 comes from the
    // browser not answering and not from its file being gone.
    b.closed = true;
    platform.RunFor(2000);
    EXPECT_EQ(form.ChromiumStatus.Text(), "Chrome/Edge页面: 1");
}

}  // namespace
