// The peer of korvix's start-up benchmark: the least a Win32 program does to show a window.
#include <windows.h>

namespace {
// Closing the window reaches DefWindowProcW, which destroys it; WM_DESTROY then posts the quit
// message that ends wWinMain's loop, without which the process would outlive its window.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.lpszClassName = L"MinimalWindow";
    // A class brush given as a system colour needs the index plus one, so that colour 0 differs
    // from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ::RegisterClassW(&wc);
    HWND h = ::CreateWindowW(L"MinimalWindow", L"Minimal window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480,
                             280, nullptr, nullptr, inst, nullptr);
    ::ShowWindow(h, SW_SHOWNORMAL);
    ::UpdateWindow(h);
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on failure; testing > 0 stops on both.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
