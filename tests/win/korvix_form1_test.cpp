// The real main window on the Win32 backend: every control under its name with its caption,
// default and page, and Start/Stop through real button clicks.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/run_control.h"

namespace fs = std::filesystem;

namespace {

// System and program folder point at a temporary folder holding a stand-in regsvr32.exe that logs
// its command line.
class TestPlatform : public kit::win::WinPlatform {
public:
    // Both overrides read this at call time, so it can be filled in after the platform is
    // constructed; SetUp sets it before the window and the form are built.
    std::string folder;
    std::string SystemFolder() override { return folder; }
    std::string ProgramFolder() override { return folder; }
};

// The handle is borrowed from the window tree and is good only while the fixture's window lives.
struct Seen {
    HWND hwnd;
    std::wstring cls;
};

// EnumChildWindows also walks nested children, so controls inside the tab pages are found at
// whatever depth they sit. The map travels through LPARAM because the callback must be a plain
// function without captures.
std::map<std::string, Seen> ChildrenByName(HWND top) {
    std::map<std::string, Seen> out;
    ::EnumChildWindows(
        top,
        [](HWND h, LPARAM lp) -> BOOL {
            auto* m = reinterpret_cast<std::map<std::string, Seen>*>(lp);
            // The property holds a global atom number rather than a pointer, hence the narrowing
            // cast. A window without the property yields 0.
            auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(::GetPropW(h, L"KorvixName")));
            // Unnamed helper windows are skipped; returning FALSE here would end the whole
            // enumeration instead.
            if (!atom) return TRUE;
            wchar_t name[64];
            UINT n = ::GlobalGetAtomNameW(atom, name, 64);
            wchar_t cls[64];
            ::GetClassNameW(h, cls, 64);
            (*m)[kit::win::narrow(std::wstring_view(name, n))] = Seen{h, cls};
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// Gives the caption of a button or label and the content of an edit or combo box, cut at 511
// characters. The returned length bounds the view, so an empty text gives an empty string.
std::string TextOf(HWND h) {
    wchar_t buf[512];
    int n = ::GetWindowTextW(h, buf, 512);
    return kit::win::narrow(std::wstring_view(buf, static_cast<size_t>(n)));
}

// Drains the queue, sleeps 5 ms and repeats until the deadline. The deadline is checked only
// between drains, so a slow handler can make the call last longer than `ms`.
void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::Sleep(5);
    }
}

// Members are destroyed in reverse order, so the form goes before the UI it was built on, and COM
// is shut down last. Each test gets a fresh fixture.
struct Form1Window : ::testing::Test {
    kit::win::ComApartment com;
    TestPlatform platform;
    fs::path dir;
    std::unique_ptr<kit::win::WinUi> ui;
    std::unique_ptr<korvix::Form1> form;

    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, tmp);
        // The process id keeps test processes that run side by side in separate folders; process
        // 1234 uses korvix-form1-1234.
        dir = fs::path(tmp) / ("korvix-form1-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(dir);
        // The logging program takes the name regsvr32.exe, so a launch by full path from the
        // "system folder" starts it instead of the real one. Overwriting copes with a copy left by
        // an earlier run.
        fs::copy_file(fs::path(ARGSLOG_EXE), dir / "regsvr32.exe", fs::copy_options::overwrite_existing);
        platform.folder = kit::win::narrow(dir.wstring());
        ui = std::make_unique<kit::win::WinUi>(platform, L"KorvixForm1Test");
        form = std::make_unique<korvix::Form1>(platform, *ui);
        // The handle exists only once the WinUi has been created, so this cannot move further up.
        platform.main_window = ui->hwnd();
        korvix::WireAll(*form);
        form->window->Show();
        Pump(100);
    }
    // The form was built on *ui, so it must go first; resetting the UI first would leave the form
    // with a dangling reference.
    void TearDown() override {
        form.reset();
        ui.reset();
        // With an error code, remove_all does not throw, so a file still held by a running child
        // process cannot turn cleanup into a test failure.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(Form1Window, EveryControlHasItsCaptionDefaultAndPage) {
    struct Want {
        const char* name;
        const wchar_t* cls;
        const char* text;  // nullptr: not checked
        int page;          // -1: outside the tab control
        int check;         // -1: not a tick box or option
        bool enabled;
    };
    // For example, Check14 must sit on page 0, be ticked and be enabled, while Command5 lies
    // outside the tabs and starts disabled because nothing is running yet.
    const Want want[] = {
        {"Command4", L"Button", "启动[alt+F6]", -1, -1, true},
        {"Command5", L"Button", "停止[alt+F7]", -1, -1, false},
        {"Command6", L"Button", "刷新[alt+F8]", -1, -1, true},
        {"Command7", L"Button", "后退[alt+F9]", -1, -1, true},
        {"Command8", L"Button", "前进[alt+F10]", -1, -1, true},
        {"Check6", L"Button", "总在最前", -1, 0, true},
        {"Frame8", L"Button", "点击模式选择", 0, -1, true},
        {"Option1", L"Button", "关键字按钮点击模式", 0, 0, true},
        {"Option2", L"Button", "ID元素按钮点击模式", 0, 0, true},
        {"Option3", L"Button", "图片按钮点击模式", 0, 0, true},
        {"Option4", L"Button", "JS按钮点击模式", 0, 0, true},
        {"Option5", L"Button", "查图点击模式(支持谷歌)", 0, 0, true},
        {"Option6", L"Button", "混合点击模式", 0, 0, false},
        {"InstantClickBox", L"Button", "即时点击", 0, 0, true},
        {"Text3", L"Edit", korvix::kDefaultStartPage, 0, -1, true},
        {"Check14", L"Button", "多账号启动", 0, 1, true},
        {"Check9", L"Button", "禁加载项", 0, 1, true},
        {"Check13", L"Button", "IE10新窗口", 0, 0, true},
        {"Command2", L"Button", "启动IE", 0, -1, true},
        {"Combo10", L"ComboBox", "IE", 0, -1, true},
        {"Check3", L"Button", "", 1, 1, true},
        {"Check4", L"Button", "", 1, 0, true},
        {"Check5", L"Button", "", 1, 0, true},
        {"Label4", L"Static", "1->", 1, -1, true},
        {"Label12", L"Static", "9->", 1, -1, true},
        {"Combo1", L"ComboBox", "Util.showBox('phone');", 1, -1, true},
        {"Combo2", L"ComboBox", "不启动按钮", 1, -1, true},
        {"Combo9", L"ComboBox", "不启动按钮", 1, -1, true},
        {"Frame2", L"Button", "查图模式截图区(直接点击相应的图区可截图)", 1, -1, true},
        {"Check8", L"Button", "1->", 1, 1, true},
        {"Check10", L"Button", "2->", 1, 0, true},
        {"Check11", L"Button", "3->", 1, 0, true},
        {"Check7", L"Button", "4点击->", 1, 1, true},
        {"Check12", L"Button", "5->", 1, 1, true},
        {"Picture1", L"KorvixPicture", nullptr, 1, -1, true},
        {"Picture5", L"KorvixPicture", nullptr, 1, -1, true},
        {"Frame4", L"Button", "自动刷新", 2, -1, true},
        {"Check1", L"Button", "网页刷新", 2, 0, true},
        {"Label2", L"Static", "此功能会刷新所有网页", 2, -1, true},
        {"Frame5", L"Button", "IE窗体设置", 2, -1, true},
        {"Label3", L"Static", "宽：", 2, -1, true},
        {"Text1", L"Edit", "405", 2, -1, true},
        {"Label17", L"Static", "高：", 2, -1, true},
        {"Text2", L"Edit", "722", 2, -1, true},
        {"Check2", L"Button", "去工具栏", 2, 0, true},
        {"Command1", L"Button", "设\u3000置", 2, -1, true},
        {"Frame6", L"Button", "刷新/点击速度间隔1000毫秒等于1秒", 2, -1, true},
        {"Label14", L"Static", "刷新速度->", 2, -1, true},
        {"Text4", L"Edit", "2000", 2, -1, true},
        {"Label15", L"Static", "点击速度->", 2, -1, true},
        {"Text5", L"Edit", "900", 2, -1, true},
    };
    // Collected once for all three pages: changing the page shows and hides controls but must keep
    // their handles.
    auto kids = ChildrenByName(ui->hwnd());
    // Every row is checked on every page, so a control of page 1 must be visible in the second
    // round and hidden in the first and third; one with page -1 must show in all three.
    for (int page = 0; page < 3; ++page) {
        form->SSTab1.SetPage(page);
        Pump(30);
        for (const Want& w : want) {
            SCOPED_TRACE(w.name);
            // Checked before the lookup below, because operator[] would quietly add an empty entry
            // for a missing name.
            ASSERT_TRUE(kids.count(w.name));
            const Seen& s = kids[w.name];
            // Windows treats class names without regard to case, so the comparison does too; 0
            // means equal.
            EXPECT_EQ(_wcsicmp(s.cls.c_str(), w.cls), 0);
            if (w.text) {
                EXPECT_EQ(TextOf(s.hwnd), w.text);
            }
            EXPECT_EQ(::IsWindowEnabled(s.hwnd) != FALSE, w.enabled);
            if (w.check >= 0) {
                EXPECT_EQ(::SendMessageW(s.hwnd, BM_GETCHECK, 0, 0), w.check);
            }
            const bool shown = w.page < 0 || w.page == page;
            // IsWindowVisible also looks at the parents, so a control counts as hidden when the
            // container it sits in is hidden, even if its own visible style is set.
            EXPECT_EQ(::IsWindowVisible(s.hwnd) != FALSE, shown) << "page " << page;
        }
        // The hidden target label and port list are never seen, on any page.
        EXPECT_FALSE(::IsWindowVisible(kids["Label19"].hwnd));
        EXPECT_FALSE(::IsWindowVisible(kids["Text6"].hwnd));
    }
    // Every row offers the fourteen presets.
    HWND combo = kids["Combo5"].hwnd;
    ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 14);
    // CB_GETLBTEXT takes no buffer size, so the array must be large enough for the item and its
    // terminator. Index 6 is valid because the count was asserted first.
    wchar_t item[64];
    ::SendMessageW(combo, CB_GETLBTEXT, 6, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(kit::win::narrow(item), "立即购买");
    // The client area is 464 × 242 at 96 DPI, scaled with the window's DPI.
    RECT r;
    ::GetClientRect(ui->hwnd(), &r);
    // At 144 DPI, for example, the expected client area is 696 × 363. GetClientRect puts left and
    // top at 0, so right and bottom are the width and height.
    const UINT dpi = ::GetDpiForWindow(ui->hwnd());
    EXPECT_EQ(r.right, MulDiv(464, static_cast<int>(dpi), 96));
    EXPECT_EQ(r.bottom, MulDiv(242, static_cast<int>(dpi), 96));
    EXPECT_EQ(TextOf(ui->hwnd()), "Korvixv1.43-korvix.app");
}

TEST_F(Form1Window, EveryRowListOpensWideEnoughToReadEveryPresetWhileTheBoxKeepsItsSize) {
    auto kids = ChildrenByName(ui->hwnd());
    const UINT dpi = ::GetDpiForWindow(ui->hwnd());
    for (int k = 1; k <= 9; ++k) {
        HWND combo = kids["Combo" + std::to_string(k)].hwnd;
        ASSERT_TRUE(combo) << k;
        HDC dc = ::GetDC(combo);
        // A fresh DC carries the system font, so the combo's own font is selected before
        // measuring; otherwise the widths would not match what the list draws. The old font goes
        // back before the DC is released.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(combo, WM_GETFONT, 0, 0)));
        LONG widest = 0;
        for (const char* preset : korvix::kPresets) {
            std::wstring w = kit::win::widen(preset);
            SIZE size{};
            ::GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
            widest = std::max(widest, size.cx);
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(combo, dc);
        const auto dropped = ::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
        // The list's scroll bar takes its width from the text area, so it is added: a longest
        // preset of 200 pixels with a 17-pixel bar needs a list of at least 218.
        EXPECT_GT(dropped, widest + ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi)) << "Combo" << k;
        RECT r;
        ::GetWindowRect(combo, &r);
        // The laid-out box is narrower than its longest preset: only the list grows.
        EXPECT_EQ(r.right - r.left, MulDiv(84, static_cast<int>(dpi), 96)) << "Combo" << k;
        EXPECT_LT(r.right - r.left, widest) << "Combo" << k;
    }
}

// The browser choice is a list without an edit part: the user picks, the button's caption follows.
TEST_F(Form1Window, BrowserListPicksAndTheButtonCaptionFollows) {
    auto kids = ChildrenByName(ui->hwnd());
    HWND list = kids["Combo10"].hwnd;
    // The combo box kind sits in the two lowest style bits: 1 simple, 2 drop-down with an edit
    // part, 3 drop-down list. Masking with 3 leaves just that.
    EXPECT_EQ(::GetWindowLongW(list, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    ASSERT_EQ(::SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
    const char* items[] = {"IE", "Edge", "Chrome"};
    for (int i = 0; i < 3; ++i) {
        wchar_t item[16];
        ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(kit::win::narrow(item), items[i]);
    }
    EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
    // A pick as the list reports it to its window: selection, then CBN_SELCHANGE.
    for (int pick : {2, 1, 0}) {
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(pick), 0);
        ::SendMessageW(::GetParent(list), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(list));
        // CB_SETCURSEL raises no notification by itself, so the WM_COMMAND sent above is what
        // drives the caption. Starting with 2 makes each pick a real change from the one before.
        EXPECT_EQ(form->Combo10.Text(), items[pick]);
        EXPECT_EQ(TextOf(list), items[pick]);
        EXPECT_EQ(TextOf(kids["Command2"].hwnd), std::string("启动") + items[pick]);
    }
    // Only an item can be chosen from code too.
    form->Combo10.SetText("Chrome");
    EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), 2);
    form->Combo10.SetText("Firefox");
    // An unknown text leaves the selection where it was, at Chrome, instead of clearing it.
    EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(form->Combo10.Text(), "Chrome");
}

// Checks the form's own state and the native button state separately, since the two could drift
// apart if the exclusion were handled on one side only.
TEST_F(Form1Window, OptionButtonsExcludeEachOther) {
    auto kids = ChildrenByName(ui->hwnd());
    ::SendMessageW(kids["Option2"].hwnd, BM_CLICK, 0, 0);
    ::SendMessageW(kids["Option4"].hwnd, BM_CLICK, 0, 0);
    EXPECT_FALSE(form->Option2.Selected());
    EXPECT_TRUE(form->Option4.Selected());
    EXPECT_EQ(::SendMessageW(kids["Option2"].hwnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Form1Window, StartAndStopThroughTheButtons) {
    auto kids = ChildrenByName(ui->hwnd());
    ::SendMessageW(kids["Command4"].hwnd, BM_CLICK, 0, 0);
    // SendMessage returns after the click handler has run, so the new caption and enabled states
    // can be read at once, without pumping.
    EXPECT_EQ(TextOf(kids["Command4"].hwnd), "启动中..");
    EXPECT_FALSE(::IsWindowEnabled(kids["Command4"].hwnd));
    EXPECT_TRUE(::IsWindowEnabled(kids["Command5"].hwnd));
    EXPECT_TRUE(form->RunDj.Enabled());

    FILETIME created, exited, kernel0, user0, kernel1, user1;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel0, &user0);
    const auto wall0 = std::chrono::steady_clock::now();
    ::SendMessageW(kids["Command5"].hwnd, BM_CLICK, 0, 0);  // returns after its two-second wait
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel1, &user1);
    // FILETIME counts 100-nanosecond units in two 32-bit halves. Joined into 64 bits they can be
    // subtracted, and dividing by 10000 gives milliseconds: 150000 units are 15 ms.
    auto ticks = [](FILETIME f) { return (std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; };
    // Reported, not asserted: how much CPU Stop's wait costs (it sleeps between messages).
    std::printf("Stop took %lld ms of wall clock and %llu ms of CPU\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - wall0).count()),
                static_cast<unsigned long long>((ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0)) / 10000));
    EXPECT_EQ(TextOf(kids["Command4"].hwnd), "启动[alt+F6]");
    EXPECT_TRUE(::IsWindowEnabled(kids["Command4"].hwnd));
    EXPECT_FALSE(::IsWindowEnabled(kids["Command5"].hwnd));
    EXPECT_EQ(TextOf(ui->hwnd()), korvix::IdleTitle());

    // Three unregister commands, each by full paths, each asked to start minimized.
    const fs::path log = dir / "regsvr32.exe.log";
    std::vector<std::string> lines;
    // The commands run as separate processes and may finish after Stop returns. The log is
    // therefore read afresh up to 100 times with 100 ms between tries, about ten seconds in all,
    // until three lines are there.
    for (int i = 0; i < 100 && lines.size() < 3; ++i) {
        lines.clear();
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        if (lines.size() < 3) ::Sleep(100);
    }
    ASSERT_EQ(lines.size(), 3u);
    const std::string sys = platform.folder;
    // The value 2 is SW_SHOWMINIMIZED. With C:\t as the folder, a line reads show=2, a tab, then
    // "C:\t\regsvr32.exe" /u "C:\t\dm.dll" /s.
    for (auto& l : lines) EXPECT_EQ(l, "show=2\t\"" + sys + "\\regsvr32.exe\" /u \"" + sys + "\\dm.dll\" /s");
}

}  // namespace
