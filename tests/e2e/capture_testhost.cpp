// A stand-in for Form1 that the capture e2e test drives from outside: a window showing a known
// picture, a preview button for template slot 3, Label19 in memory, and the five previews
// reloaded from disk. It writes what happens to a log file, one line per event:
//   ready <picture left> <picture top> <button x> <button y>   screen pixels
//   Label19 <path> | returned | reload qg1=<w>x<h>|missing ... | closed
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "kit/win/text.h"
#include "korvix/capture/capture_host.h"
#include "korvix/capture/program_folder_win.h"
#include "korvix/capture/template_slots.h"
#include "korvix/capture/template_slots_win.h"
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

class TestForm1 : public korvix::capture::CaptureHost {
public:
    std::string TargetPath() override { return label19_; }
    void SetTargetPath(std::string_view path) override {
        label19_ = path;
        Log("Label19 " + label19_);
    }
    void ReloadPreviews() override {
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

private:
    std::string label19_{korvix::capture::kInitialTargetPath};
};

TestForm1 g_host;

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
            korvix::capture::PreviewClick(h, g_host, 3);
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
    ::LocalFree(argv);

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"CaptureTestHost";
    ::RegisterClassW(&wc);
    // Borderless, so its client area is exactly where it is put, with or without a window manager.
    g_main = ::CreateWindowExW(0, wc.lpszClassName, L"CaptureTestHost", WS_POPUP | WS_VISIBLE, 240, 212, kClientW,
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
