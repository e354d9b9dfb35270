// iesizer on the headless toolkit against an in-memory shell-window list: which member is set
// to what, on which window, in which order, and what a failing window or box costs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "iesizer/sizer.h"
#include "kit/fake_auto.h"
#include "kit/headless.h"
#include "korvix_browser_fakechromium.h"

namespace iesizer {
namespace {

using Lines = std::vector<std::string>;

// The four settings one window gets, as the trace writes them.
Lines Sized(const std::string& w, const char* toolbar, const char* width, const char* height) {
    // Width and height are in quotes because they are passed as strings; toolbar and top are
    // numbers. The order is the one in which the settings are made, and the comparisons depend on
    // it.
    return {w + ".ToolBar=" + toolbar, w + ".Top=0", w + ".Width=\"" + width + "\"", w + ".Height=\"" + height + "\""};
}
// Joins the expected lines of several windows. The left side is taken by value, so the caller's
// list is left as it was.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class IeSizer : public ::testing::Test {
protected:
    void SetUp() override {
        BuildForm1(ui, form);
        shell = kit::MakeFake("shell", platform.trace());
        // The factory hands out the one shell object that the fixture also holds, so a test can
        // add windows or failures after the program has obtained the collection.
        platform.factories[std::string(kShellWindows)] = [this] { return kit::Wrap(shell); };
    }
    // The test and the shell's list share the object: what a press sets can be read from the
    // returned pointer, and the label begins each of its trace lines.
    std::shared_ptr<kit::FakeObject> AddWindow(const std::string& label) {
        auto w = kit::MakeFake(label, platform.trace());
        shell->elements.push_back(kit::Wrap(w));
        return w;
    }
    // What one press did to the windows (creation and enumeration left out).
    Lines Press() {
        // Cleared first, so the result holds this press alone even when a test presses several
        // times.
        platform.trace()->clear();
        SizeAll(platform, form);
        Lines out;
        for (const auto& l : platform.trace()->lines())
            if (l != "shell.each" && l.rfind("create ", 0) != 0) out.push_back(l);
        return out;
    }
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    Form1 form;
    std::shared_ptr<kit::FakeObject> shell;
};

TEST_F(IeSizer, WindowHasItsCaptionsAndDefaults) {
    EXPECT_EQ(form.window->Title(), "iesizer");
    EXPECT_EQ(form.Frame1.Text(), "参数设置");
    EXPECT_EQ(form.Label1.Text(), "高:");
    EXPECT_EQ(form.Text1.Text(), "722");
    EXPECT_EQ(form.Label2.Text(), "宽:");
    EXPECT_EQ(form.Text2.Text(), "404");
    EXPECT_EQ(form.Check1.Text(), "去工具栏");
    EXPECT_FALSE(form.Check1.Ticked());
    EXPECT_EQ(form.Command1.Text(), "设置");
    EXPECT_EQ(form.Command2.Text(), "退出");
    // The collection is not fetched while the form is built, only when a press needs it.
    EXPECT_FALSE(form.shell_windows);
}

TEST_F(IeSizer, OneLineInTheFrameAndButtonsBelow) {
    auto at = [&](const char* name) { return ui.places.at(name); };
    auto mid = [](const kit::Place& p) { return p.y + p.h / 2; };
    const kit::Place frame = at("Frame1");
    const char* line[] = {"Label1", "Text1", "Label2", "Text2", "Check1"};  // left to right
    for (size_t i = 0; i < std::size(line); ++i) {
        const kit::Place p = at(line[i]);
        EXPECT_TRUE(p.x >= frame.x && p.y >= frame.y && p.x + p.w <= frame.x + frame.w &&
                    p.y + p.h <= frame.y + frame.h)
            << line[i];
        EXPECT_NEAR(mid(p), mid(at("Label1")), 3) << line[i];
        if (i > 0) {
            EXPECT_GE(p.x, at(line[i - 1]).x + at(line[i - 1]).w) << line[i];
        }
    }
    EXPECT_EQ(at("Command1").y, at("Command2").y);
    EXPECT_GE(at("Command1").y, frame.y + frame.h);
    EXPECT_GE(at("Command2").x, at("Command1").x + at("Command1").w);
}

TEST_F(IeSizer, DefaultsSizeEveryListedWindowInOrderWithoutAsking) {
    // A folder window is listed like a browser; nothing about it is read first.
    AddWindow("ie1")->props["FullName"] = std::string("C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
    AddWindow("folder")->props["FullName"] = std::string("C:\\windows\\explorer.exe");
    AddWindow("ie2");
    EXPECT_EQ(Press(), Sized("ie1", "1", "404", "722") + Sized("folder", "1", "404", "722") +
                           Sized("ie2", "1", "404", "722"));
    EXPECT_TRUE(platform.boxes.empty());
    // Messages are not pumped during the pass, so it runs from the first window to the last in one
    // go.
    EXPECT_EQ(platform.pump_passes, 0);
}

TEST_F(IeSizer, ToolBarAndTopAreNumbersAndTheBoxesAreText) {
    auto w = AddWindow("ie");
    Press();
    // Either integer width will do; what matters is that the member gets a number and not a text.
    EXPECT_TRUE(std::holds_alternative<std::int32_t>(w->props["ToolBar"]) ||
                std::holds_alternative<std::int16_t>(w->props["ToolBar"]));
    EXPECT_EQ(kit::AsInt(w->props["ToolBar"]), 1);
    EXPECT_EQ(kit::AsInt(w->props["Top"]), 0);
    EXPECT_FALSE(std::holds_alternative<std::string>(w->props["Top"]));
    // Width comes from Text2 and height from Text1, so the two boxes stand in the opposite order
    // to the settings.
    EXPECT_EQ(w->props["Width"], kit::Value(std::string("404")));
    EXPECT_EQ(w->props["Height"], kit::Value(std::string("722")));
    // Asked with count, since operator[] would create the entry. The horizontal position must
    // never be set.
    EXPECT_EQ(w->props.count("Left"), 0u);
}

TEST_F(IeSizer, TickBoxHidesAndShowsToolbarsAgain) {
    AddWindow("a");
    AddWindow("b");
    // The box means "remove the toolbar", so ticked gives 0 and unticked gives 1.
    form.Check1.SetValue(1);
    EXPECT_EQ(Press(), Sized("a", "0", "404", "722") + Sized("b", "0", "404", "722"));
    form.Check1.SetValue(0);
    EXPECT_EQ(Press(), Sized("a", "1", "404", "722") + Sized("b", "1", "404", "722"));
}

// A window whose Top setter ticks the box, as a click landing in the middle of a pass would.
class TickingWindow : public kit::FakeObject {
public:
    TickingWindow(kit::Trace* t, kit::CheckBox& box) : FakeObject("ticker", t), box_(box) {}
    void put(std::string_view name, const kit::Value& v) override {
        // The base class records the setting first, so the trace stays complete; only then does
        // the box change.
        FakeObject::put(name, v);
        if (name == "Top") box_.SetValue(1);
    }
private:
    kit::CheckBox& box_;
};

TEST_F(IeSizer, TickBoxIsReadAfreshForEachWindow) {
    shell->elements.push_back(kit::Object(std::make_shared<TickingWindow>(platform.trace(), form.Check1)));
    AddWindow("next");
    // The first window got ToolBar=1 before its own Top ticked the box. The next one gets 0, which
    // it would not if the box were read once for the whole pass.
    EXPECT_EQ(Press(), Sized("ticker", "1", "404", "722") + Sized("next", "0", "404", "722"));
}

TEST_F(IeSizer, BoxesArePassedAsTheyStand) {
    AddWindow("w");
    struct Case {
        const char *height, *width;
    } cases[] = {{"300", "abc"}, {"", "500"}, {" 12 ", "-5"}, {"99999999999", "0"}};
    for (const Case& c : cases) {
        form.Text1.SetText(c.height);
        form.Text2.SetText(c.width);
        // The texts arrive unchanged, even empty, padded, negative or too large: judging them is
        // left to the window. Sized takes the width first, the reverse of the case's fields.
        EXPECT_EQ(Press(), Sized("w", "1", c.width, c.height)) << c.height << '/' << c.width;
    }
}

TEST_F(IeSizer, AFailingStepCostsOnlyItself) {
    auto refuses_width = AddWindow("a");
    refuses_width->failing = {"Width"};
    auto closed = AddWindow("closed");
    // A dead window fails at every member, like one that was closed after it had been listed.
    closed->dead = true;
    auto refuses_most = AddWindow("b");
    refuses_most->failing = {"ToolBar", "Top", "Height"};
    shell->elements.emplace_back(std::in_place_type<kit::Null>);  // not a window at all
    AddWindow("c");

    Press();
    EXPECT_EQ(kit::AsInt(refuses_width->props["ToolBar"]), 1);
    EXPECT_EQ(kit::AsInt(refuses_width->props["Top"]), 0);
    // Width failed, but Height, which comes after it, was still set: each setting is guarded on
    // its own, not the window as a whole.
    EXPECT_EQ(refuses_width->props.count("Width"), 0u);
    EXPECT_EQ(refuses_width->props["Height"], kit::Value(std::string("722")));
    EXPECT_TRUE(closed->props.empty());
    EXPECT_EQ(refuses_most->props.size(), 1u);
    EXPECT_EQ(refuses_most->props["Width"], kit::Value(std::string("404")));
    // Every step was tried on every window, and the pass reached its end.
    int tried_on_closed = 0;
    // The fake records an attempt even when it fails, so four lines show that the first failure
    // did not end the work on this window.
    for (const auto& l : platform.trace()->lines()) tried_on_closed += l.rfind("closed.", 0) == 0;
    EXPECT_EQ(tried_on_closed, 4);
    // The last line belongs to the last window, so neither the dead window nor the null entry
    // ended the walk.
    EXPECT_EQ(Press().back(), "c.Height=\"722\"");
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(IeSizer, CollectionIsMadeOnceAndWalkedAfreshAtEachPress) {
    AddWindow("first");
    Press();
    AddWindow("opened later");
    const Lines second = Press();
    // Two presses, one creation: the collection is kept in the form. The window added in between
    // is still found, because its elements are enumerated again each time.
    EXPECT_EQ(platform.created, std::vector<std::string>{std::string(kShellWindows)});
    EXPECT_EQ(second, Sized("first", "1", "404", "722") + Sized("opened later", "1", "404", "722"));
}

TEST_F(IeSizer, NoWindowMeansNoEffect) {
    EXPECT_TRUE(Press().empty());
    // An empty list is not a failure, so the collection is kept for the next press.
    EXPECT_TRUE(form.shell_windows);
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(IeSizer, ShellThatCannotBeMadeOrWalkedIsTriedAgainLater) {
    platform.factories.clear();
    // With no factory the creation fails; the press must swallow that and leave the form without a
    // collection, so that the next press tries again.
    EXPECT_NO_THROW(SizeAll(platform, form));
    EXPECT_FALSE(form.shell_windows);

    platform.factories[std::string(kShellWindows)] = [this] { return kit::Wrap(shell); };
    AddWindow("w");
    // Now the object is made but cannot be enumerated. It is kept all the same, and the press
    // after this one walks it without creating another.
    shell->failing = {"_NewEnum"};
    EXPECT_TRUE(Press().empty());
    shell->failing.clear();
    EXPECT_EQ(Press(), Sized("w", "1", "404", "722"));
    EXPECT_EQ(platform.created.size(), 2u);  // the failed attempt and the one that worked
    EXPECT_TRUE(platform.boxes.empty());
}

// ---- the Chromium windows beside it ---------------------------------------------------------------

namespace fs = std::filesystem;
using chromiumtest::FakeBrowser;
using kit::devtools::Json;

class IeSizerChromium : public IeSizer {
protected:
    IeSizerChromium() {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("iesizer-chromium-" + std::to_string(::getpid()));
        fs::create_directories(root);
        // Ends with a slash, so a relative path can be appended directly; the profiles are looked
        // for below it.
        platform.program_folder = root.string() + "/";
    }
    ~IeSizerChromium() override { fs::remove_all(root); }
    // A browser korvix started with a profile folder beside the program.
    FakeBrowser& Browser(const std::string& profile, std::uint16_t port) {
        FakeBrowser& b = chrome.Browser(port);
        fs::create_directories(root / "profiles" / profile);
        // Chromium leaves such a file in its profile folder, with the port on the first line and
        // the browser's socket path on the second. The temporary stream closes at the end of the
        // statement, so the file is complete before a press reads it.
        std::ofstream(root / "profiles" / profile / "DevToolsActivePort") << port << "\n" << b.path << "\n";
        return b;
    }
    fs::path root;
    chromiumtest::FakeChromium chrome{platform};
};

TEST_F(IeSizerChromium, EachWindowOfEachBrowserGetsTopZeroAndTheTypedSizeOnceBesideTheIeWindows) {
    AddWindow("ie");
    FakeBrowser& chrome1 = Browser("chrome-1", 9201);
    chrome1.Tab("t1", 1);
    chrome1.Tab("t2", 1);  // the same window: sized once
    chrome1.Tab("t3", 2);
    chrome1.Tab("settings", 3).history = {"chrome://settings/"};  // the browser's own page: left alone
    FakeBrowser& edge = Browser("edge-1", 9301);
    edge.Tab("e1", 7);
    fs::create_directories(root / "profiles" / "chrome-2");  // a stale port file: nobody answers there
    std::ofstream(root / "profiles" / "chrome-2" / "DevToolsActivePort") << "9999\n/devtools/browser/gone\n";

    // The keys are in alphabetical order, as the JSON library writes them, and the sizes are
    // numbers here, unlike the strings an IE window gets. One request carries all three.
    const std::string sized = " bounds {\"height\":722,\"top\":0,\"width\":404}";
    // The IE windows come first, then the browsers. Window 1 appears once although it holds two
    // tabs, and the stale port of chrome-2 does not keep edge-1 from being reached.
    EXPECT_EQ(Press(), Sized("ie", "1", "404", "722") + Lines({"window 1" + sized, "window 2" + sized, "window 7" + sized}));
    EXPECT_EQ(chrome1.bounds.count(3), 0u);
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(IeSizerChromium, ABoxWithoutANumberLeavesThatSideAloneAndAGoneBrowserCostsOnlyItself) {
    FakeBrowser& gone = Browser("chrome-1", 9201);
    gone.Tab("t1", 1);
    // Its port file is still there, so the press finds the profile and only then fails to connect.
    gone.closed = true;
    FakeBrowser& b = Browser("chrome-2", 9202);
    b.Tab("t1", 4);
    struct Case {
        const char *height, *width;
        // Expected bounds: a side whose text is no whole non-negative number is left out, while
        // top is set regardless. Spaces around a number are accepted, so " 800 " gives 800, but
        // "abc", "", "-5" and "1.5" give nothing.
        Json bounds;
    } cases[] = {
        {"600", "abc", {{"top", 0}, {"height", 600}}},
        {"", " 800 ", {{"top", 0}, {"width", 800}}},
        {"-5", "1.5", {{"top", 0}}},
    };
    for (const Case& c : cases) {
        form.Text1.SetText(c.height);
        form.Text2.SetText(c.width);
        // Emptied so that a side set by the previous case cannot be mistaken for this one's.
        b.bounds.clear();
        Press();
        EXPECT_EQ(b.bounds[4], c.bounds) << c.height << " / " << c.width;
    }
    EXPECT_TRUE(gone.bounds.empty());
}

}  // namespace
}  // namespace iesizer
