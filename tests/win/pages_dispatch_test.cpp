// The scan, the page modes, navigation and sizing on the real Win32 platform, with a real main
// window, calling the fake Internet Explorer's IDispatch objects: the member names, argument
// types and failures exactly as IE's automation sees them, read back from the fake's call log.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/browser/navigation.h"
#include "korvix/browser/sizing.h"
#include "korvix/pagemodes/modes.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/run_control.h"
#include "pages_fakeie.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class PagesWin : public ::testing::Test {
protected:
    PagesWin() {
        platform.main_window = ui.hwnd();
        korvix::WireAll(form);
        dir = fs::temp_directory_path() /
              ("korvix-pages-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++serial));
        fs::create_directories(dir);
    }
    ~PagesWin() override {
        form.ShellWindowsCollection.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The world the next scan sees (the collection is made afresh, so it reads this scenario).
    void World(const std::string& scenario) {
        std::ofstream(dir / "world.scenario", std::ios::binary) << scenario;
        pagestest::UseScenario((dir / "world.scenario").wstring(), (dir / "world.log").wstring());
        form.ShellWindowsCollection.reset();
        std::error_code ignored;
        fs::remove(dir / "world.log", ignored);
    }

    // The log, one line per call as "window object kind member [args] [fail]"; the creation of
    // the collection (whose line names the scenario's path) is left out.
    Lines Log() const {
        Lines out;
        std::ifstream in(dir / "world.log", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
            if (f.size() < 7 || f[3] == "new") continue;
            std::string s = f[1] + " " + f[2] + " " + f[3] + " " + f[4];
            if (!f[5].empty()) s += " " + f[5];
            if (f[6] != "ok") s += " fail";
            out.push_back(s);
        }
        return out;
    }
    // Lines of the log that contain `part`.
    Lines Log(const std::string& part) const {
        Lines out;
        for (auto& l : Log())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    kit::win::ComApartment com;
    pagestest::FakeIePlatform platform{PAGES_FAKEIE_DLL};
    kit::win::WinUi ui{platform, L"KorvixPagesWinTest"};
    korvix::Form1 form{platform, ui};
    fs::path dir;
    static inline int serial = 0;
};

const std::string kNext = "- ShellWindows.enum call Next 1";

TEST_F(PagesWin, KeywordTickCallsIeMembersByNameWithTheirArguments) {
    World("window w1 ie\n"
          "link \"立即购买\"\n"
          "link \"立即购买 \"\n"
          "window f1 folder\n"
          "window w2 ie loading\n"
          "link \"立即购买\"\n");
    form.Row(1).SetText("立即购买");
    korvix::KeywordTick(form);
    EXPECT_EQ(Log(), (Lines{"- ShellWindows get _NewEnum", kNext,  //
                            "w1 window get FullName", "w1 window get document", "w1 document get body",
                            "w1 body call getElementsByTagName \"a\"", "w1 tags(a) get length",
                            "w1 tags(a) get item 0", "w1 a[0] get innerText", "w1 a[0] call Click",
                            "w1 tags(a) get item 1", "w1 a[1] get innerText",  //
                            kNext, "f1 window get FullName",                  //
                            kNext, "w2 window get FullName", "w2 window get document", "w2 document get body",
                            kNext}));  // the end: nothing fetched
}

TEST_F(PagesWin, KeywordClicksPerGroupAcrossWindowsAndSurvivesAClosingWindow) {
    World("window w1 ie\n"
          "link \"立即购买\" closes\n"
          "link \"立即购买\"\n"
          "window w2 \"c:\\program files\\internet explorer\\iexplore.exe\"\n"
          "link \"提交订单\"\n"
          "link \"立即购买\"\n"
          "link \"BUY\"\n");
    form.Row(1).SetText("立即购买");
    form.Row(4).SetText("立即购买");
    form.Row(5).SetText("提交订单");
    form.Row(7).SetText("buy");
    form.Check4.SetValue(1);
    form.Check5.SetValue(1);
    korvix::KeywordTick(form);
    // w1 closes at its first link's first click: the rest of w1 fails quietly, w2 is served.
    EXPECT_EQ(Log(" call Click"), (Lines{"w1 a[0] call Click", "w2 a[0] call Click", "w2 a[1] call Click",
                                         "w2 a[1] call Click"}));
    // After the click every call on w1 fails (the groups 2 and 3 reads, the second link), and
    // each failure was passed over.
    const Lines w1 = Log("w1 ");
    auto click = std::find(w1.begin(), w1.end(), "w1 a[0] call Click");
    ASSERT_NE(click, w1.end());
    ASSERT_EQ(w1.end() - click, 4);
    for (auto it = click + 1; it != w1.end(); ++it) EXPECT_TRUE(it->ends_with(" fail")) << *it;
}

TEST_F(PagesWin, IdElementClicksWhatThePageFindsAndSkipsNothingOrSeveral) {
    World("window w1 ie\n"
          "element input id buy\n"
          "element span name dup count 2\n");
    form.Row(1).SetText("buy");
    form.Row(2).SetText("不启动按钮");
    form.Row(3).SetText("dup");
    korvix::IdElementTick(form);
    const Lines w1 = Log("w1 ");
    EXPECT_EQ(w1, (Lines{"w1 window get FullName", "w1 window get document",  //
                         "w1 document get body", "w1 body get All \"buy\"", "w1 input[0]#buy call Click",
                         "w1 document get body", "w1 body get All \"不启动按钮\"",  //
                         "w1 document get body", "w1 body get All \"dup\"",
                         "w1 all(\"dup\") name Click fail"}));
}

TEST_F(PagesWin, ImageModeEnumeratesImagesAndMatchesAPieceOfTheAddressWithCase) {
    World("window w1 ie\n"
          "img \"http://shop/img/buy.png\"\n"
          "img \"http://shop/img/BUY.PNG\"\n"
          "link \"buy.png\"\n"
          "img \"http://shop/img/buy.png?v=2\"\n"
          "window w2 ie loading\n"
          "img \"http://shop/img/buy.png\"\n");
    form.Row(1).SetText("buy.png");
    korvix::ImageTick(form);
    EXPECT_EQ(Log(" call Click"), (Lines{"w1 img[0] call Click", "w1 img[2] call Click"}));
    EXPECT_EQ(Log("w1 document"), (Lines{"w1 document call getElementsByTagName \"img\""}));
    EXPECT_EQ(Log("w1 tags(img).enum call Next").size(), 4u);  // three images, then the end
    // The loading page lists no image yet.
    EXPECT_EQ(Log("w2 "), (Lines{"w2 window get FullName", "w2 window get document",
                                 "w2 document call getElementsByTagName \"img\"", "w2 tags(img) get _NewEnum",
                                 "w2 tags(img).enum call Next 1"}));
}

TEST_F(PagesWin, JsModeRunsEachRowAndAFailingScriptDoesNotStopTheNext) {
    World("window w1 ie\n"
          "script \"Util.showBox('phone');\"\n"
          "script \"Util.showBox('tv');\"\n"
          "window w2 ie loading\n");
    form.Row(2).SetText("不启动按钮");
    form.Row(3).SetText("Util.showBox('tv');");
    korvix::JsTick(form);
    EXPECT_EQ(Log(" execScript"), (Lines{"w1 parentWindow call execScript \"Util.showBox('phone');\"",
                                         "w1 parentWindow call execScript \"不启动按钮\" fail",
                                         "w1 parentWindow call execScript \"Util.showBox('tv');\"",
                                         "w2 parentWindow call execScript \"Util.showBox('phone');\" fail",
                                         "w2 parentWindow call execScript \"不启动按钮\" fail",
                                         "w2 parentWindow call execScript \"Util.showBox('tv');\" fail"}));
}

TEST_F(PagesWin, SizingPutsNumbersAndTextsAndEachPutStandsAlone) {
    World("window w1 ie\n"
          "window f1 folder\n"
          "window w2 ie\n"
          "refuse Top\n");
    form.Text2.SetText("abc");
    korvix::SizeIeWindows(form);
    EXPECT_EQ(Log(" put "), (Lines{"w1 window put ToolBar 1", "w1 window put Top 0", "w1 window put Width \"405\"",
                                   "w1 window put Height \"abc\" fail",  //
                                   "w2 window put ToolBar 1", "w2 window put Top 0 fail", "w2 window put Width \"405\"",
                                   "w2 window put Height \"abc\" fail"}));
    // What the windows now hold, read back through the same late-bound layer.
    kit::Object w1 = kit::AsObject(kit::Item(form.ShellWindowsCollection, kit::Value{std::int32_t{0}}));
    EXPECT_EQ(kit::AsInt(kit::Get(w1, "Width")), 405);
    EXPECT_EQ(kit::AsInt(kit::Get(w1, "Height")), 768);  // left as it was
    EXPECT_EQ(kit::AsInt(kit::Get(w1, "Top")), 0);
    EXPECT_EQ(kit::AsInt(kit::Get(w1, "Left")), 10);  // never set

    form.Check2.SetValue(1);
    korvix::SizeIeWindows(form);
    EXPECT_EQ(kit::AsInt(kit::Get(w1, "ToolBar")), 0);
}

TEST_F(PagesWin, NavigationPassesNestThroughRealEnumerators) {
    World("window w1 ie\n"
          "window f1 folder\n"
          "window w2 ie\n"
          "refuse Goback\n"
          "window w3 ie\n");
    // A Back press waiting in the queue runs in the refresh pass's first pump pass.
    HWND back = ::GetDlgItem(ui.hwnd(), ui.IdOf("Command7"));
    ASSERT_NE(back, nullptr);
    ::PostMessageW(back, BM_CLICK, 0, 0);
    korvix::AllSx(form);
    Lines nav;
    for (auto& l : Log())
        if (l.find(" call Refresh") != std::string::npos || l.find(" call Goback") != std::string::npos)
            nav.push_back(l);
    EXPECT_EQ(nav, (Lines{"w1 window call Refresh", "w1 window call Goback", "w2 window call Goback fail",
                          "w3 window call Goback", "w2 window call Refresh", "w3 window call Refresh"}));
    EXPECT_EQ(Log("ShellWindows get _NewEnum").size(), 2u);
}

TEST_F(PagesWin, StopInsideATickEndsItsPassAtItsNextStep) {
    World("window w1 ie\n"
          "link \"立即购买\"\n"
          "window w2 ie\n"
          "link \"立即购买\"\n");
    form.Row(1).SetText("立即购买");
    form.Command4.UserClick();  // Stop's button is enabled while running
    HWND stop = ::GetDlgItem(ui.hwnd(), ui.IdOf("Command5"));
    ASSERT_NE(stop, nullptr);
    ::PostMessageW(stop, BM_CLICK, 0, 0);
    korvix::KeywordTick(form);
    // Stop ran in the pause after w1's click: nothing more is clicked, w2 is not even visited.
    EXPECT_EQ(Log(" call Click"), (Lines{"w1 a[0] call Click"}));
    EXPECT_TRUE(Log("w2 window").empty());
    EXPECT_FALSE(form.ShellWindowsCollection);  // released by Stop, under the running scan
    EXPECT_TRUE(form.Command4.Enabled());
    EXPECT_EQ(form.Title(), korvix::IdleTitle());
}

}  // namespace
