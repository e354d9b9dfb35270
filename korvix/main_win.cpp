// korvix.exe: the main window on the Win32 backend.
#include <windows.h>

#include "kit/win/handles.h"
#include "kit/win/ui_win.h"
#include "kit/win/websocket.h"
#include "korvix/capture/capture_host.h"
#include "korvix/capture/form3_win.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/pump.h"
#include "korvix/window/settings.h"

namespace {

// What the capture tool needs of the main window.
class Form1CaptureHost : public korvix::capture::CaptureHost {
public:
    explicit Form1CaptureHost(korvix::Form1& f) : f_(f) {}
    std::string TargetPath() override { return f_.Label19.Text(); }
    void SetTargetPath(std::string_view path) override { f_.Label19.SetText(path); }
    void ReloadPreviews() override { korvix::LoadPreviews(f_); }
    void CaptureClosed() override {}
private:
    korvix::Form1& f_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kit::win::ComApartment com;
    kit::win::WinPlatform platform;
    // Chromium browsers are reached over WinHTTP's WebSocket; the window keeps pumping while a
    // connection opens.
    kit::win::WinHttpConnector devtools([&platform] { platform.PumpOnce(); });
    platform.devtools = &devtools;
    kit::win::WinUi ui(platform, L"KorvixForm1");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    // Closing the main window ends the program at once, whatever is under way: a run, a wait,
    // an open capture window.
    ui.OnClose = [] { ::ExitProcess(0); };
    Form1CaptureHost capture_host(form);
    form.OpenCaptureWindow = [&] {
        // The notice has only just closed: let the windows under it repaint before the snapshot.
        korvix::PumpWait(platform, 200);
        korvix::capture::Form3::Open(capture_host);
    };
    korvix::WireAll(form);
    korvix::LoadForm(form);
    form.window->Show();
    return kit::win::RunMessageLoop(platform);
}
