/*
 * Builds the main window and finds its parts again. The constructor creates the window, then lays
 * out the controls and timers page by page, recording a pointer to each as it goes. The accessors
 * turn the row, group and slot numbers used by the other code into the matching members, and the
 * two Find functions search the recorded pointers by name. Those pointers refer to members of the
 * form itself, so they hold only while the form stays where it was built.
 */
#include "korvix/window/form1.h"

namespace korvix {

// The order matters beyond the list: the constructor shows entry 1 in row 1 and entry 0 in the
// other eight rows. Entries 1 to 4 must stay identical to the scripts in ScriptHint, which
// compares exactly, or picking them shows no hint.
const std::array<const char*, 14> kPresets = {
    "不启动按钮", "Util.showBox('phone');", "Util.showBox('tv');", "Util.showBox('dy');", "Util.showBox('box');",
    "购买手机", "立即购买", "立刻购买", "进入活动", "重新尝试", "重新连接", "下一步", "提交订单", "提交",
};

namespace {
// Client area 6960 × 3630 twips: 464 × 242 pixels at 96 DPI.
constexpr int kClientW = 464;
constexpr int kClientH = 242;
}  // namespace

Form1::Form1(kit::Platform& p, kit::UiFactory& ui) : platform(p) {
    window = ui.MakeWindow(kDesignTitle, kClientW, kClientH);
    kit::Layout L(ui);
    // A Place is the tab page (-1 for outside the tabs), then left, top, width and height in
    // pixels. A control laid out without this helper would be missing from all_, and FindControl
    // would not find it.
    auto add = [&](kit::Control& c, std::string_view text, kit::Place where, unsigned flags = 0) {
        L.Add(c, text, where, flags);
        all_.push_back(&c);
    };
    auto timer = [&](kit::Timer& t, std::uint32_t interval, bool enabled) {
        L.Add(t, interval, enabled);
        timers_.push_back(&t);
    };

    // Each line of the text titles one tab, so the four lines stand for pages 0 to 3 in the Places
    // below.
    add(SSTab1, "点击模式\n关键字/ID/图片/JS\n刷新/窗口/速度\n定时启动", {-1, 4, 4, 362, 234}, kit::MultiTabPages);

    // The button column on the right, and the always-on-top box under it.
    add(Command4, "启动[alt+F6]", {-1, 372, 10, 88, 30});
    // HotkeyPoll raises this button's click for F7 without looking at its enabled state.
    add(Command5, "停止[alt+F7]", {-1, 372, 46, 88, 30}, kit::StartDisabled);
    add(Command6, "刷新[alt+F8]", {-1, 372, 82, 88, 30});
    add(Command7, "后退[alt+F9]", {-1, 372, 118, 88, 30});
    add(Command8, "前进[alt+F10]", {-1, 372, 154, 88, 30});
    add(Check6, "总在最前", {-1, 376, 196, 84, 20});
    // Holds the capture target; below the client area and hidden, never seen.
    add(Label19, "vexoimg\\qg1.bmp", {-1, 0, kClientH + 40, 200, 20}, kit::StartHidden);
    add(Text6, "", {-1, 0, kClientH + 64, 200, 20}, kit::StartHidden);
    timer(RunDj, 1000, false);
    // Under the always-on-top box; the column is narrow, so the count goes on a second line.
    add(ChromiumStatus, "Chrome/Edge页面: 0", {-1, 366, 213, 98, 29});
    timer(ChromiumPoll, 1000, true);

    // Page 0.
    add(Frame8, "点击模式选择", {0, 12, 30, 346, 104});
    add(Option1, "关键字按钮点击模式", {0, 22, 50, 160, 20});
    add(Option2, "ID元素按钮点击模式", {0, 190, 50, 160, 20});
    add(Option3, "图片按钮点击模式", {0, 22, 76, 160, 20});
    add(Option4, "JS按钮点击模式", {0, 190, 76, 160, 20});
    add(Option5, "查图点击模式(支持谷歌)", {0, 22, 102, 166, 20});
    add(Option6, "混合点击模式", {0, 190, 102, 96, 20}, kit::StartDisabled);
    add(InstantClickBox, "即时点击", {0, 288, 102, 66, 20});
    // Laid out at interval 0 and off, so none of them fires until it is given a period and
    // enabled. ApplyInterval uses its design speed when such a timer has no typed interval yet and
    // the text is bad.
    for (auto* t : {&GuanJz, &IDys, &ImgMs, &Jsdj, &ChaTuDj, &HunHeDj}) timer(*t, 0, false);
    add(Frame1, "", {0, 12, 138, 346, 92});
    add(Text3, kDefaultStartPage, {0, 22, 154, 326, 22});
    add(Check14, "多账号启动", {0, 22, 182, 96, 20}, kit::StartChecked);
    add(Check9, "禁加载项", {0, 122, 182, 90, 20}, kit::StartChecked);
    add(Check13, "IE10新窗口", {0, 216, 182, 110, 20});
    add(Command2, "启动IE", {0, 22, 204, 100, 22});
    // Right of the button it names, so the choice is read before the press.
    add(Combo10, "", {0, 128, 204, 84, 22}, kit::DropDownList);
    // The list is filled first, so the default text set next is one of its items.
    for (const char* b : kBrowserChoices) Combo10.AddItem(b);
    Combo10.SetText(kBrowserChoices[0]);
    // On from the start, because its tick polls the hotkeys: F6 has to be seen before any run has
    // begun.
    timer(Timer1, 800, true);

    // Page 1: three lines of three target rows, each line with its tick box on the left.
    kit::CheckBox* line_boxes[3] = {&Check3, &Check4, &Check5};
    kit::Label* labels[9] = {&Label4, &Label5, &Label6, &Label7, &Label8, &Label9, &Label10, &Label11, &Label12};
    for (int line = 0; line < 3; ++line) {
        const int y = 34 + line * 28;
        add(*line_boxes[line], "", {1, 12, y + 2, 16, 18}, line == 0 ? kit::StartChecked : 0u);
        for (int col = 0; col < 3; ++col) {
            const int k = line * 3 + col + 1;
            const int x = 32 + col * 110;
            add(*labels[k - 1], std::to_string(k) + "->", {1, x, y + 4, 22, 18});
            kit::ComboBox& row = Row(k);
            add(row, k == 1 ? kPresets[1] : kPresets[0], {1, x + 22, y, 84, 22});
            for (const char* p : kPresets) row.AddItem(p);
        }
    }
    add(Frame2, "查图模式截图区(直接点击相应的图区可截图)", {1, 10, 118, 348, 112});
    const char* slot_captions[5] = {"1->", "2->", "3->", "4点击->", "5->"};
    for (int s = 1; s <= 5; ++s) {
        const int x = 18 + (s - 1) * 68;
        add(SlotBox(s), slot_captions[s - 1], {1, x, 136, 64, 18}, (s == 1 || s == 4 || s == 5) ? kit::StartChecked : 0u);
        add(SlotPicture(s), "", {1, x, 156, 62, 66});
    }

    // Page 2.
    add(Frame4, "自动刷新", {2, 10, 30, 172, 84});
    add(Check1, "网页刷新", {2, 20, 50, 120, 20});
    add(Label2, "此功能会刷新所有网页", {2, 20, 80, 156, 20});
    timer(AutoSx, 0, false);
    add(Frame5, "IE窗体设置", {2, 188, 30, 170, 102});
    add(Label3, "宽：", {2, 198, 52, 28, 18});
    add(Text1, "405", {2, 228, 50, 54, 22});
    add(Label17, "高：", {2, 198, 80, 28, 18});
    add(Text2, "722", {2, 228, 78, 54, 22});
    add(Check2, "去工具栏", {2, 198, 106, 84, 20});
    add(Command1, "设\u3000置", {2, 290, 56, 60, 44});
    add(Frame6, "刷新/点击速度间隔1000毫秒等于1秒", {2, 10, 140, 348, 64});
    add(Label14, "刷新速度->", {2, 20, 166, 70, 18});
    // This text and Text5's below repeat kDesignRefreshSpeed and kDesignClickSpeed from
    // interval.h, so a change to either constant has to be made here too.
    add(Text4, "2000", {2, 92, 164, 70, 22});
    add(Label15, "点击速度->", {2, 184, 166, 70, 18});
    add(Text5, "900", {2, 256, 164, 70, 22});

    // Page 3: the start on the shop server's clock.
    add(TimedStartFrame, "按网店服务器的时间自动启动", {3, 10, 30, 348, 196});
    add(TimedStartCheck, "定时启动", {3, 22, 52, 120, 20});
    add(StartTimeLabel, "启动时间:", {3, 22, 82, 76, 18});
    add(StartTimeText, "10:00:00", {3, 100, 80, 110, 22});
    add(AdvanceLabel, "提前(毫秒):", {3, 22, 110, 76, 18});
    add(AdvanceText, "0", {3, 100, 108, 60, 22});
    add(SyncClockButton, "校时", {3, 226, 79, 80, 24});
    add(ClockOffsetLabel, "服务器时间差: 未校时", {3, 22, 142, 326, 18});
    add(CountdownLabel, "", {3, 22, 166, 326, 18});
    add(ClockHintLabel, "校时对的是\u201c点击模式\u201d页的网址; 启动时间是今天的 HH:MM:SS 或 HH:MM:SS.mmm", {3, 22, 194, 330, 28});
    timer(TimedStartTimer, 0, false);

    option_group_ = {&Option1, &Option2, &Option3, &Option4, &Option5, &Option6};
    // The list is complete before its address is handed out, and it is a member so that the
    // address stays valid after the constructor returns.
    for (auto* o : option_group_) o->SetGroup(&option_group_);
    ui.Finish();
}

// k is used as an index without a check, so callers must keep to 1 to 9; GroupBox (1 to 3) and the
// slot functions (1 to 5) rely on their callers in the same way.
kit::ComboBox& Form1::Row(int k) {
    kit::ComboBox* rows[9] = {&Combo1, &Combo2, &Combo3, &Combo4, &Combo5, &Combo6, &Combo7, &Combo8, &Combo9};
    return *rows[k - 1];
}

kit::CheckBox& Form1::GroupBox(int group) {
    kit::CheckBox* boxes[3] = {&Check3, &Check4, &Check5};
    return *boxes[group - 1];
}

kit::PictureBox& Form1::SlotPicture(int slot) {
    kit::PictureBox* p[5] = {&Picture1, &Picture2, &Picture3, &Picture4, &Picture5};
    return *p[slot - 1];
}

// The box names do not follow the slot order: slot 4 is Check7, while Check10 is slot 2.
kit::CheckBox& Form1::SlotBox(int slot) {
    kit::CheckBox* b[5] = {&Check8, &Check10, &Check11, &Check7, &Check12};
    return *b[slot - 1];
}

std::array<kit::OptionButton*, 6> Form1::Options() { return {&Option1, &Option2, &Option3, &Option4, &Option5, &Option6}; }

// Runs in step with Options(): index 2, for example, pairs Option3 with ImgMs. Reordering one
// array alone would match options with the wrong timers.
std::array<kit::Timer*, 6> Form1::ModeTimers() { return {&GuanJz, &IDys, &ImgMs, &Jsdj, &ChaTuDj, &HunHeDj}; }

// Returns the first match in the order of adding, or null if there is none. Timers are kept in
// their own list, so a timer's name finds nothing here.
kit::Control* Form1::FindControl(const std::string& name) {
    for (auto* c : all_)
        if (c->name() == name) return c;
    return nullptr;
}

kit::Timer* Form1::FindTimer(const std::string& name) {
    for (auto* t : timers_)
        if (t->name() == name) return t;
    return nullptr;
}

}  // namespace korvix
