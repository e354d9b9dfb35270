// A host for the capture e2e test: a window showing a known picture and a button that clicks
// preview 3 of the real main window (hidden, wired as korvix.exe wires it), so the notice, Label19,
// the capture window and the reload all go the program's own road. It writes what happens to a
// log file, one line per event:
//   capture_testhost.exe <log file> [<picture left> <picture top>]
//   ready <picture left> <picture top> <button x> <button y>   screen pixels
//   Label19 <path> | returned | reload qg1=<w>x<h>|missing ... | closed
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/capture/form1_capture_win.h"
#include "korvix/capture/program_folder_win.h"
#include "korvix/capture/template_slots.h"
#include "korvix/window/app.h"
#include "tests/win/capture_pattern.h"

namespace {

constexpr int kButtonId = 3;
constexpr int kClientW = 800, kClientH = 600;
std::wstring g_log;
HWND g_main = nullptr;

void Log(const std::string& line) {
    if (FILE* f = _wfopen(g_log.c_str(), L"ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The main window's own capture host, with what it does written to the log.
class LoggingHost : public korvix::capture::Form1CaptureHost {
public:
    using Form1CaptureHost::Form1CaptureHost;
    void ReloadPreviews() override {
        Form1CaptureHost::ReloadPreviews();
        std::string line = "reload";
        for (int k = 1; k <= 5; ++k) {
            const std::wstring path = korvix::capture::ProgramFolderPath(korvix::capture::SlotFile(k));
            HBITMAP b = static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
            line += " qg" + std::to_string(k) + "=";
            if (b) {
                BITMAP info{};
                ::GetObjectW(b, sizeof info, &info);
                line += std::to_string(info.bmWidth) + "x" + std::to_string(info.bmHeight);
                ::DeleteObject(b);
            } else {
                line += "missing";
            }
        }
        Log(line);
    }
    void CaptureClosed() override { Log("closed"); }
};

kit::win::WinUi* g_ui = nullptr;
korvix::Form1* g_form = nullptr;

// The release of the left button on the main window's preview, as the user's click delivers it.
void ClickPreview(int slot) {
    struct Search {
        int id;
        HWND found;
    } search{g_ui->IdOf("Picture" + std::to_string(slot)), nullptr};
    ::EnumChildWindows(
        g_ui->hwnd(),
        [](HWND h, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            if (::GetDlgCtrlID(h) != s->id) return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    ::SendMessageW(search.found, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::SendMessageW(search.found, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(h, &ps);
        capture_test::PaintPattern(dc, kClientW, kClientH);
        ::EndPaint(h, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(w) == kButtonId) {
            ClickPreview(3);
            Log("Label19 " + g_form->Label19.Text());
            Log("returned");
        }
        return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(h, m, w, l);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 2) return 2;
    g_log = argv[1];
    // Where the picture window goes, on the virtual desktop: tests of large screens put it
    // beyond x = 2000.
    int left = 240, top = 212;
    if (argc >= 4) {
        left = _wtoi(argv[2]);
        top = _wtoi(argv[3]);
    }
    ::LocalFree(argv);

    kit::win::ComApartment com;
    kit::win::WinPlatform platform;
    kit::win::WinUi ui(platform, L"KorvixForm1");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    LoggingHost host(form);
    korvix::capture::WireCaptureWindow(form, host);
    korvix::WireAll(form);
    g_ui = &ui;
    g_form = &form;

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"CaptureTestHost";
    ::RegisterClassW(&wc);
    // Borderless, so its client area is exactly where it is put, with or without a window manager.
    g_main = ::CreateWindowExW(0, wc.lpszClassName, L"CaptureTestHost", WS_POPUP | WS_VISIBLE, left, top, kClientW,
                               kClientH, nullptr, nullptr, inst, nullptr);
    HWND button = ::CreateWindowExW(0, L"BUTTON", L"Picture3", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 90, 30,
                                    g_main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), inst, nullptr);
    ::UpdateWindow(g_main);
    POINT origin{0, 0};
    ::ClientToScreen(g_main, &origin);
    RECT br;
    ::GetWindowRect(button, &br);
    Log("ready " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
        std::to_string((br.left + br.right) / 2) + " " + std::to_string((br.top + br.bottom) / 2));

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
