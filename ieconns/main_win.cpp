// ieconns.exe: one window, no state of its own besides its controls.
#include <windows.h>

#include "ieconns/conns.h"
#include "ieconns/registry_win.h"
#include "kit/win/ui_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kit::win::WinPlatform platform;
    kit::win::WinUi ui(platform, L"KorvixIeConns");
    ieconns::Form1 form;
    ieconns::BuildForm1(ui, form);
    platform.main_window = ui.hwnd();

    ieconns::RegistryLimitStore store;
    auto quit = [] { ::PostQuitMessage(0); };
    // The handler holds references to locals of this function, which works because RunMessageLoop
    // returns before they go out of scope.
    form.Command1.OnClick = [&] { ieconns::SetLimit(platform, form, store); };
    form.Command2.OnClick = quit;
    ui.OnClose = quit;

    // Runs before Show, so the window appears with Label2 already holding the stored limit.
    ieconns::Startup(form, store);
    form.window->Show();
    return kit::win::RunMessageLoop(platform);
}
