/*
 * Reads the target rows and their group boxes straight from the window's controls, and answers a
 * list click with a message box when the row's text is one of four known scripts.
 */
#include "korvix/pagemodes/target_rows.h"

#include <array>
#include <utility>

namespace korvix {

std::string RowText(Form1& f, int k) { return f.Row(k).Text(); }

bool GroupOn(Form1& f, int group) { return f.GroupBox(group).Ticked(); }

const char* ScriptHint(std::string_view picked) {
    static const std::array<std::pair<const char*, const char*>, 4> hints = {{
        {"Util.showBox('phone');", "你选择的是小米抢购活动的购买手机JS代码,请用JS点击模式来点击来抢购手机!"},
        {"Util.showBox('tv');", "你选择的是小米抢购活动的购买电视JS代码,请用JS点击模式来点击来抢购电视!"},
        {"Util.showBox('dy');", "你选择的是小米抢购活动的购买电源JS代码,请用JS点击模式来点击来抢购电源!"},
        {"Util.showBox('box');", "你选择的是小米抢购活动的购买盒子JS代码,请用JS点击模式来点击来抢购盒子!"},
    }};
    for (const auto& [preset, hint] : hints)
        if (picked == preset) return hint;
    return nullptr;
}

void RowPickHint(Form1& f, int k) {
    if (const char* hint = ScriptHint(RowText(f, k))) f.platform.MessageBox(hint, "", kit::BoxOk);
}

void WireTargetRows(Form1& f) {
    // k is copied into each handler, because the loop variable is gone by the time a row is
    // clicked.
    for (int k = 1; k <= 9; ++k) f.Row(k).OnClick = [&f, k] { RowPickHint(f, k); };
}

}  // namespace korvix
