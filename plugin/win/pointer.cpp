/*
 * Switches the calling thread to per-monitor DPI awareness for a scope, and moves or clicks the
 * pointer through system calls. Only move_pointer opens that scope itself; virtual_screen measures
 * under whatever awareness its caller's thread has at that moment.
 */
#include "plugin/win/pointer.h"

namespace dmplugin::com {

namespace {

using SetContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

SetContextFn set_thread_context() noexcept {
    // Looked up at run time, so the DLL still loads where user32 lacks the export; the result,
    // null included, is kept.
    static const SetContextFn fn = [] {
        HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        FARPROC p = user32 ? ::GetProcAddress(user32, "SetThreadDpiAwarenessContext") : nullptr;
        return reinterpret_cast<SetContextFn>(reinterpret_cast<void (*)()>(p));
    }();
    return fn;
}

}  // namespace

PhysicalPixels::PhysicalPixels() noexcept {
    if (SetContextFn set = set_thread_context()) {
        previous_ = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // Null means the context was refused; if both are, previous_ stays null and the destructor
        // restores nothing.
        if (!previous_) previous_ = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
}

PhysicalPixels::~PhysicalPixels() {
    if (previous_) set_thread_context()(previous_);
}

RECT virtual_screen() noexcept {
    const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN), y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    // The origin can be negative: x = -1920 with width 3840 gives right = 1920.
    return RECT{x, y, x + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), y + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

bool move_pointer(long x, long y) noexcept {
    PhysicalPixels physical;
    return ::SetCursorPos(static_cast<int>(x), static_cast<int>(y)) != FALSE;
}

bool left_click() noexcept {
    INPUT in[2] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return ::SendInput(2, in, sizeof(INPUT)) == 2;
}

}  // namespace dmplugin::com
