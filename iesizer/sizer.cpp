#include "iesizer/sizer.h"

#include <cstdint>

namespace iesizer {

void BuildForm1(kit::UiFactory& ui, Form1& form) {
    form.window = ui.MakeWindow(kTitle, 344, 104);
    kit::Layout l(ui);
    l.Add(form.Frame1, "参数设置", {-1, 8, 6, 328, 54});
    l.Add(form.Label1, "高:", {-1, 18, 30, 24, 18});
    l.Add(form.Text1, "722", {-1, 44, 26, 56, 24});
    l.Add(form.Label2, "宽:", {-1, 110, 30, 24, 18});
    l.Add(form.Text2, "404", {-1, 136, 26, 56, 24});
    l.Add(form.Check1, "去工具栏", {-1, 206, 28, 120, 20});
    l.Add(form.Command1, "设置", {-1, 40, 68, 104, 28});
    l.Add(form.Command2, "退出", {-1, 200, 68, 104, 28});
    ui.Finish();
}

void SizeAll(kit::Platform& platform, Form1& form) {
    if (!form.shell_windows) {
        // Left empty when the shell cannot make one; the next press tries again.
        kit::Attempt([&] { form.shell_windows = platform.CreateObject(kShellWindows); });
        if (!form.shell_windows) return;
    }
    // Every window is taken as it comes, browser or folder; each setting stands on its own, so a
    // window that refuses one (or a box that holds no number) costs only that setting.
    kit::Attempt([&] {
        kit::ForEach(form.shell_windows, [&](const kit::Value& item) {
            kit::Object window;
            if (!kit::Attempt([&] { window = kit::AsObject(item); })) return true;
            kit::Attempt([&] { kit::Put(window, "ToolBar", std::int32_t{form.Check1.Ticked() ? 0 : 1}); });
            kit::Attempt([&] { kit::Put(window, "Top", std::int32_t{0}); });
            kit::Attempt([&] { kit::Put(window, "Width", form.Text2.Text()); });
            kit::Attempt([&] { kit::Put(window, "Height", form.Text1.Text()); });
            return true;
        });
    });
}

}  // namespace iesizer
