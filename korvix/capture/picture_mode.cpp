#include "korvix/capture/picture_mode.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "korvix/window/interval.h"
#include "korvix/window/paths.h"
#include "korvix/window/pump.h"
#include "korvix/window/run_control.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

void RegisterPlugin(Form1& f, kit::Object& target, const TickTurn& turn) {
    Command c = PluginCommand(f.platform, false);
    f.platform.StartProcess(c.application, c.command_line, kit::ShowMinimized);
    PumpDelay(f.platform, 500);
    // A Stop inside the delay has let the plugin go and unregistered it: no new one.
    if (!turn.Live()) return;
    target = f.platform.CreateObject(kPluginClass);
}

SearchRect SearchRectOf(const kit::DesktopRect& d) {
    // FindPic takes 16-bit numbers; no desktop comes near their limits, but a broken metric
    // must not wrap round to the far side.
    auto narrow = [](long long v) {
        return static_cast<std::int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
    };
    return {narrow(d.left), narrow(d.top), narrow(static_cast<long long>(d.left) + d.width - 1),
            narrow(static_cast<long long>(d.top) + d.height - 1)};
}

void PictureModeTick(Form1& f) {
    const TickTurn turn(f);
    ApplyInterval(f.ChaTuDj, f.Text5.Text());
    // From here on a failing statement is skipped and the tick goes on. The plugin is always
    // reached through f.DmPlugin, so a Stop that runs inside one of the waits below (and lets
    // the plugin go) ends the tick at its next step: Stop's idle title stays and no pointer moves.
    kit::Attempt([&] { RegisterPlugin(f, f.DmPlugin, turn); });
    if (turn.Live()) kit::Attempt([&] { f.SetTitle(RunningTitle("查图点击模式")); });
    for (int slot = 1; slot <= 5 && turn.Live(); ++slot) {
        if (f.SlotBox(slot).Value() == 1) {
            const std::string file = ProgramPath(f.platform, "vexoimg\\qg" + std::to_string(slot) + ".bmp");
            const SearchRect r = SearchRectOf(f.platform.VirtualDesktop());
            std::vector<kit::Arg> find{{r.left},           {r.top},             {r.right},
                                       {r.bottom},         {file},              {kSearchDeviation},
                                       {kSearchSimilarity}, {kSearchDirection}, {kit::Value{}, true},
                                       {kit::Value{}, true}};
            kit::Value answer;
            const bool searched = kit::Attempt([&] { answer = kit::Call(f.DmPlugin, "FindPic", find); });
            // A negative x means "not found" only on the primary monitor's side: a match on a
            // monitor left of it lies at a negative x too, and the plugin then answers 0 (found).
            bool found = false;
            if (searched)
                kit::Attempt([&] {
                    const auto x = kit::AsInt(find[8].value);
                    found = x >= 0 || (x >= r.left && kit::AsInt(answer) == 0);
                });
            if (found) {
                std::vector<kit::Arg> to{{find[8].value, true}, {find[9].value, true}};
                kit::Attempt([&] { kit::Call(f.DmPlugin, "moveTo", to); });
                kit::Attempt([&] { kit::Call(f.DmPlugin, "LeftClick"); });
            }
        }
        if (slot <= 4) PumpWait(f.platform, 5);
    }
    f.DmPlugin.reset();
    f.platform.PumpOnce();
}

void WirePictureMode(Form1& f) { f.ChaTuDj.OnTick = [&f] { PictureModeTick(f); }; }

}  // namespace korvix
