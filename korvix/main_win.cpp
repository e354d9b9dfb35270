// korvix.exe: the main window on the Win32 backend.
#include <windows.h>

#include "kit/win/handles.h"
#include "kit/win/ui_win.h"
#include "kit/win/websocket.h"
#include "korvix/capture/form1_capture_win.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/server_clock_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kit::win::ComApartment com;
    kit::win::WinPlatform platform;
    // Chromium browsers are reached over our own loopback WebSocket client (WinHTTP's costs
    // milliseconds a message under Wine); the window keeps pumping while a connection opens.
    kit::win::LoopbackConnector devtools([&platform] { platform.PumpOnce(); });
    platform.devtools = &devtools;
    kit::win::WinUi ui(platform, L"KorvixForm1");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    // Closing the main window ends the program at once, whatever is under way: a run, a wait,
    // an open capture window.
    ui.OnClose = [] { ::ExitProcess(0); };
    korvix::capture::Form1CaptureHost capture_host(form);
    korvix::capture::WireCaptureWindow(form, capture_host);
    form.MeasureServerClock = [&](const std::string& url) { return korvix::MeasureServerClockWinHttp(platform, url); };
    korvix::WireAll(form);
    korvix::LoadForm(form);
    form.window->Show();
    return kit::win::RunMessageLoop(platform);
}
