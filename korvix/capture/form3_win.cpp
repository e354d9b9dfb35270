#include "korvix/capture/form3_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <string>

#include "kit/win/handles.h"
#include "kit/win/screen_copy.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"

namespace korvix::capture {

namespace {

constexpr wchar_t kFormClass[] = L"KorvixForm3";
constexpr wchar_t kPictureClass[] = L"KorvixForm3Picture";

// The snapshot, the selection and the saved file are in physical pixels whatever the display
// scaling. The program declares itself per-monitor aware in its manifest; the capture window
// makes sure of it on its own thread too, so that a host without that manifest still captures
// the real screen and not a scaled copy. Windows older than 10 have no such call: they do not
// scale per monitor either.
class PerMonitorDpiScope {
public:
    PerMonitorDpiScope() {
        HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        if (!user32) return;
        get_ = reinterpret_cast<GetFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
        set_ = reinterpret_cast<SetFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
        if (!get_ || !set_) return;
        old_ = get_();
        set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    PerMonitorDpiScope(const PerMonitorDpiScope&) = delete;
    PerMonitorDpiScope& operator=(const PerMonitorDpiScope&) = delete;
    ~PerMonitorDpiScope() {
        if (set_ && old_) set_(old_);
    }

private:
    using GetFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using SetFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    GetFn get_ = nullptr;
    SetFn set_ = nullptr;
    DPI_AWARENESS_CONTEXT old_ = nullptr;
};

LPCWSTR CursorFor(PointerShape shape) {
    switch (shape) {
    case PointerShape::Move: return IDC_SIZEALL;
    case PointerShape::SizeNeSw: return IDC_SIZENESW;
    case PointerShape::SizeNs: return IDC_SIZENS;
    case PointerShape::SizeNwSe: return IDC_SIZENWSE;
    case PointerShape::SizeWe: return IDC_SIZEWE;
    case PointerShape::Arrow: break;
    }
    return IDC_ARROW;
}

bool RegisterClasses(WNDPROC formProc, WNDPROC pictureProc) {
    // Picture1 keeps its own device context, so the frame pen selected at opening stays selected
    // for every rectangle drawn later, and double-clicks arrive as such. Its pointer is set on
    // every WM_SETCURSOR from the hover code, so the class has none.
    return kit::win::RegisterWindowClass({.name = kFormClass, .proc = formProc}) &&
           kit::win::RegisterWindowClass(
               {.name = kPictureClass, .proc = pictureProc, .cursor = nullptr, .style = CS_OWNDC | CS_DBLCLKS});
}

}  // namespace

// Everything drawn with, owned by the window from opening until the save or the closing releases
// it. Members are released in reverse order: each object is put out of its device context before
// it is deleted, and each context is deleted or released after what was selected into it.
struct Form3::Resources {
    kit::win::WindowDC screen;  // ScreenDC
    kit::win::ScopedBitmap snapBitmap;
    kit::win::ScopedMemDC snapDC;
    std::optional<kit::win::SelectGuard> snapSelected;
    kit::win::WindowDC picture;  // Picture1's own context
    kit::win::ScopedPen framePen;
    std::optional<kit::win::SelectGuard> penSelected;
    std::optional<kit::win::SelectGuard> brushSelected;  // outline only, no fill
};

Form3::Form3(CaptureHost& host) : host_(host) {}
Form3::~Form3() = default;

Form3* Form3::Open(CaptureHost& host) {
    auto* form = new Form3(host);
    if (!form->Create()) {
        // A window that was created owns the object and has deleted it on its way out.
        if (!form->form_) delete form;
        else ::DestroyWindow(form->form_);
        return nullptr;
    }
    return form;
}

bool Form3::Create() {
    PerMonitorDpiScope dpi;
    HINSTANCE inst = ::GetModuleHandleW(nullptr);
    if (!RegisterClasses(&Form3::FormProc, &Form3::PictureProc)) return false;

    // The whole virtual desktop, every monitor: a template can be cut from any of them. A
    // monitor left of or above the primary one gives a negative origin; Picture1's own
    // coordinates (the selection's) start at 0 in the desktop's top-left corner all the same.
    origin_ = POINT{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN)};
    size_ = SIZE{::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    const int w = size_.cx, h = size_.cy;

    // 1. Window over the desktop, Picture1 over the window, still hidden.
    form_ = ::CreateWindowExW(0, kFormClass, L"Form3", WS_POPUP | WS_CLIPCHILDREN, origin_.x, origin_.y, w, h,
                              nullptr, nullptr, inst, this);
    if (!form_) return false;
    picture_ = ::CreateWindowExW(0, kPictureClass, L"Picture1", WS_CHILD | WS_VISIBLE, 0, 0, w, h, form_, nullptr,
                                 inst, this);
    if (!picture_) return false;

    auto res = std::make_unique<Resources>();
    // 2.-5. Snapshot of the whole desktop, taken before our window is visible, the way the
    // screen plugin takes it.
    res->screen = kit::win::WindowDC(nullptr);
    res->snapBitmap.reset(::CreateCompatibleBitmap(res->screen.get(), w, h));
    res->snapDC.reset(::CreateCompatibleDC(res->screen.get()));
    if (!res->screen || !res->snapBitmap || !res->snapDC) return false;
    res->snapSelected.emplace(res->snapDC.get(), res->snapBitmap.get());
    ::BitBlt(res->snapDC.get(), 0, 0, w, h, res->screen.get(), origin_.x, origin_.y, kit::win::kScreenCopy);

    // 6. The frame pen goes into Picture1's context once.
    res->picture = kit::win::WindowDC(picture_);
    res->framePen.reset(::CreatePen(PS_SOLID, 2, RGB(0, 0, 255)));
    if (!res->picture || !res->framePen) return false;
    res->penSelected.emplace(res->picture.get(), res->framePen.get());
    res->brushSelected.emplace(res->picture.get(), ::GetStockObject(NULL_BRUSH));
    res_ = std::move(res);

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form_, nullptr,
                                 inst, nullptr);
    if (tip) {  // owned by form_: destroyed with it
        std::wstring text = kit::win::widen(kPictureTooltip);
        TTTOOLINFOW ti{};
        ti.cbSize = TTTOOLINFOW_V2_SIZE;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = form_;
        ti.uId = reinterpret_cast<UINT_PTR>(picture_);
        ti.lpszText = text.data();
        ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }

    // 7. Topmost and shown; the first paint shows the snapshot.
    ::SetWindowPos(form_, HWND_TOPMOST, origin_.x, origin_.y, w, h, SWP_SHOWWINDOW);
    return true;
}

std::optional<Form3::Handles> Form3::handles() const {
    if (!res_) return std::nullopt;
    return Handles{res_->screen.get(), res_->snapDC.get(), res_->snapBitmap.get(), res_->framePen.get()};
}

HDC Form3::SnapDC() const { return res_ ? res_->snapDC.get() : nullptr; }

void Form3::ReleaseResources() { res_.reset(); }

void Form3::RedrawSelection() {
    if (!res_) return;
    HDC dc = res_->picture.get();
    ::BitBlt(dc, 0, 0, size_.cx, size_.cy, res_->snapDC.get(), 0, 0, SRCCOPY);
    const Corners& c = sel_.corners();
    ::Rectangle(dc, c.X1, c.Y1, c.X2, c.Y2);
}

void Form3::Close() {
    // WM_DESTROY releases what is still held; WM_NCDESTROY deletes this object.
    ReleaseResources();
    if (form_) ::DestroyWindow(form_);
}

void Form3::UpdatePointer() { ::SetCursor(::LoadCursorW(nullptr, CursorFor(sel_.pointer()))); }

void Form3::Apply(Reaction r) {
    switch (r) {
    case Reaction::None: break;
    case Reaction::Redraw: RedrawSelection(); break;
    case Reaction::EraseOutline:
        if (res_) ::BitBlt(res_->picture.get(), 0, 0, size_.cx, size_.cy, res_->snapDC.get(), 0, 0, SRCCOPY);
        UpdatePointer();
        break;
    case Reaction::Close: Close(); break;  // this object is gone afterwards
    case Reaction::Save: SaveSelection(); break;  // likewise when saved
    }
}

LRESULT Form3::OnPictureMessage(UINT msg, WPARAM wp, LPARAM lp) {
    const auto x = static_cast<std::int32_t>(GET_X_LPARAM(lp));
    const auto y = static_cast<std::int32_t>(GET_Y_LPARAM(lp));
    switch (msg) {
    case WM_LBUTTONDOWN:
        // The pointer is ours until the button comes up, wherever it goes: on a desktop of
        // several monitors a drag that crosses to another one would otherwise lose the release
        // and the outline would go on following the pointer.
        ::SetCapture(picture_);
        leftHeld_ = true;
        Apply(sel_.Press(Button::Left, x, y));
        return 0;
    case WM_RBUTTONDOWN: Apply(sel_.Press(Button::Right, x, y)); return 0;
    case WM_MBUTTONDOWN: Apply(sel_.Press(Button::Middle, x, y)); return 0;
    case WM_MOUSEMOVE: {
        const Reaction r = sel_.Move(x, y);
        UpdatePointer();
        Apply(r);
        return 0;
    }
    case WM_LBUTTONUP:
        leftHeld_ = false;  // before ReleaseCapture, whose WM_CAPTURECHANGED must not release twice
        ::ReleaseCapture();
        Apply(sel_.Release(Button::Left, x, y));
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the pointer (a system dialog, Alt+Tab): the release will never
        // come to us, so the drag or move ends here, where the pointer was last seen.
        if (leftHeld_) {
            leftHeld_ = false;
            POINT at{};
            ::GetCursorPos(&at);
            ::ScreenToClient(picture_, &at);
            Apply(sel_.Release(Button::Left, at.x, at.y));
        }
        return 0;
    case WM_RBUTTONUP: Apply(sel_.Release(Button::Right, x, y)); return 0;
    case WM_MBUTTONUP: Apply(sel_.Release(Button::Middle, x, y)); return 0;
    // The second press of a double-click arrives only as the double-click.
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: Apply(sel_.DoubleClick()); return 0;
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
            UpdatePointer();
            return TRUE;
        }
        break;
    case WM_ERASEBKGND: return 1;  // the snapshot covers everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(picture_, &ps);
        RedrawSelection();
        ::EndPaint(picture_, &ps);
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(picture_, msg, wp, lp);
}

LRESULT CALLBACK Form3::PictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Form3*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || msg == WM_NCDESTROY || self->picture_ != hwnd) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->OnPictureMessage(msg, wp, lp);
}

LRESULT CALLBACK Form3::FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Form3*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
        // Closing, whichever way it comes (right button, save, Alt+F4): release what the save has
        // not released yet, then let the main window drop its reference.
        self->ReleaseResources();
        self->picture_ = nullptr;
        self->host_.CaptureClosed();
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->form_ = nullptr;
        delete self;
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    default: break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace korvix::capture
