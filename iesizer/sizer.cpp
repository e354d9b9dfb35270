#include "iesizer/sizer.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/devtools/browsers.h"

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

namespace {

// A size typed in a box: optional spaces around an unsigned decimal number of pixels.
std::optional<std::uint32_t> Pixels(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

}  // namespace

std::string ProfilesFolder(kit::Platform& platform) {
    std::string folder = platform.ProgramFolder();
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + "profiles";
}

void SizeChromiumWindows(kit::Platform& platform, Form1& form) {
    // The browsers korvix started from this folder; a browser that is gone or does not answer
    // costs only itself.
    const auto width = Pixels(form.Text2.Text()), height = Pixels(form.Text1.Text());
    for (const auto& at : kit::devtools::FindEndpoints(ProfilesFolder(platform), {})) {
        std::unique_ptr<kit::devtools::Session> browser;
        kit::Attempt([&] { browser = kit::devtools::ConnectBrowser(platform, at); });
        if (!browser) continue;
        kit::Attempt([&] {
            kit::devtools::SizeWindows(*browser, kit::devtools::ServedPageTargets(*browser), width, height);
        });
    }
}

void SizeAll(kit::Platform& platform, Form1& form) {
    SizeIeWindows(platform, form);
    SizeChromiumWindows(platform, form);
}

void SizeIeWindows(kit::Platform& platform, Form1& form) {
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
