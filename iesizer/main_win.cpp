// iesizer.exe: one window; the shell-window collection lives as long as it does.
#include <windows.h>

#include "iesizer/sizer.h"
#include "kit/win/handles.h"
#include "kit/win/ui_win.h"
#include "kit/win/websocket.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kit::win::ComApartment com;
    kit::win::WinPlatform platform;
    // The Chromium browsers beside it are sized over their DevTools ports, reached the same way
    // as korvix reaches them; the window keeps pumping while one answers.
    kit::win::LoopbackConnector devtools([&platform] { platform.PumpOnce(); });
    platform.devtools = &devtools;
    kit::win::WinUi ui(platform, L"KorvixIeSizer");
    iesizer::Form1 form;
    iesizer::BuildForm1(ui, form);
    platform.main_window = ui.hwnd();

    auto quit = [] { ::PostQuitMessage(0); };
    form.Command1.OnClick = [&] { iesizer::SizeAll(platform, form); };
    form.Command2.OnClick = quit;
    ui.OnClose = quit;

    form.window->Show();
    const int code = kit::win::RunMessageLoop(platform);
    // The collection goes before COM does.
    form.shell_windows.reset();
    return code;
}
