#include "korvix/window/run_control.h"

#include "korvix/window/interval.h"
#include "korvix/window/paths.h"
#include "korvix/window/pump.h"

namespace korvix {

std::string RunningTitle(const char* mode) { return std::string("Korvix正在运行[") + mode + "]" + kCreditSuffix; }
std::string IdleTitle() { return std::string(kIdleTitle) + kCreditSuffix; }

void Start(Form1& f) {
    // The run's pauses and mode timers count in milliseconds: hold the fine clock until Stop.
    if (!f.run_holds_fine_clock) {
        f.platform.HoldFineClock();
        f.run_holds_fine_clock = true;
    }
    f.Command4.SetText("启动中..");
    f.Command4.SetEnabled(false);
    f.Command5.SetEnabled(true);
    f.RunDj.SetEnabled(true);
}

void DispatcherTick(Form1& f) {
    auto options = f.Options();
    auto timers = f.ModeTimers();
    for (size_t i = 0; i < options.size(); ++i) {
        if (!options[i]->Selected()) continue;
        ApplyInterval(*timers[i], f.Text5.Text());
        timers[i]->SetEnabled(true);
        for (size_t j = 0; j < timers.size(); ++j)
            if (j != i) timers[j]->SetEnabled(false);
        break;
    }
    f.platform.PumpOnce();
}

void MixedTick(Form1& f) {
    f.SetTitle(RunningTitle("混合点击模式"));
    ApplyInterval(f.HunHeDj, f.Text5.Text());
}

Command PluginCommand(kit::Platform& p, bool unregister) {
    Command c;
    c.application = p.SystemFolder() + "\\regsvr32.exe";
    c.command_line = "\"" + c.application + "\"" + (unregister ? " /u" : "") + " \"" + ProgramPath(p, "dm.dll") + "\" /s";
    return c;
}

namespace {
// Throws when the command did not start: that is a failure like any other step's.
void StartPluginCommand(Form1& f, bool unregister) {
    Command c = PluginCommand(f.platform, unregister);
    if (!f.platform.StartProcess(c.application, c.command_line, kit::ShowMinimized))
        throw kit::AutoError("could not start " + c.application);
}
}  // namespace

void UnregisterPlugin(Form1& f) {
    // A failure ends this routine (no delay, no second attempt); Stop goes on with its next step.
    kit::Attempt([&] {
        StartPluginCommand(f, true);
        PumpDelay(f.platform, 500);
        StartPluginCommand(f, true);
        f.SetTitle(IdleTitle());
    });
}

void Stop(Form1& f) {
    // Every step stands on its own: whatever fails, the buttons, timers and titles end idle.
    // Before anything else: a tick that this Stop interrupts acts no more from here on.
    ++f.stops;
    // Stop's own waits keep the fine clock; the run gives its hold back. A Start pressed during
    // those waits takes a hold of its own, which outlives this Stop.
    kit::FineClockScope fine(f.platform);
    if (f.run_holds_fine_clock) {
        f.run_holds_fine_clock = false;
        f.platform.ReleaseFineClock();
    }
    kit::Attempt([&] { f.platform.PumpOnce(); });
    kit::Attempt([&] { f.SetTitle(IdleTitle()); });
    kit::Attempt([&] { f.Command5.SetText("停止[alt+F7]"); });
    kit::Attempt([&] { f.Command4.SetText("启动[alt+F6]"); });
    kit::Attempt([&] { f.Command5.SetEnabled(false); });
    kit::Attempt([&] { f.Command4.SetEnabled(true); });
    for (kit::Timer* t : {&f.GuanJz, &f.ImgMs, &f.IDys, &f.Jsdj, &f.ChaTuDj, &f.HunHeDj, &f.AutoSx, &f.RunDj})
        kit::Attempt([&] { t->SetEnabled(false); });
    kit::Attempt([&] { f.Check1.SetValue(0); });
    for (kit::CheckBox* b : {&f.Check7, &f.Check10, &f.Check11, &f.Check12})
        kit::Attempt([&] { b->SetValue(0); });
    kit::Attempt([&] { f.ShellWindowsCollection.reset(); });
    kit::Attempt([&] { f.DmPlugin.reset(); });
    kit::Attempt([&] { UnregisterPlugin(f); });
    kit::Attempt([&] { StartPluginCommand(f, true); });
    kit::Attempt([&] { PumpWait(f.platform, 2000); });
    kit::Attempt([&] { f.SetTitle(IdleTitle()); });
}

void WireRunControl(Form1& f) {
    f.Command4.OnClick = [&f] { Start(f); };
    f.Command5.OnClick = [&f] { Stop(f); };
    f.RunDj.OnTick = [&f] { DispatcherTick(f); };
    f.HunHeDj.OnTick = [&f] { MixedTick(f); };
}

}  // namespace korvix
