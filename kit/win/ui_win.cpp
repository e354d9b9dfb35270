/*
 * Puts the program's platform services and its window, controls and timers on top of Win32. WinUi
 * creates the main window first, then the tab control, then the controls that sit on its pages;
 * Finish sets the stacking order and shows the current page. Messages reach WinUi::Proc, which
 * finds the WinUi in the window's user data and hands over to Handle; that finds the control the
 * same way, or the timer by its id, and calls the owner's user event. Peers hold a reference to
 * the WinUi or its window handle, while the WinUi keeps plain pointers back to the controls.
 */
#include "kit/win/ui_win.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "kit/win/dispatch.h"
#include "kit/win/text.h"

namespace kit::win {

// ---- platform -------------------------------------------------------------------------------

std::uint32_t WinPlatform::NowMs() { return ::timeGetTime(); }

// Empties the queue without waiting, for code that is busy and does not return to RunMessageLoop
// for a while.
void WinPlatform::PumpOnce() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has already removed the quit message, so an outer RunMessageLoop would
        // never see it. The process therefore ends here, with the exit code the message carries.
        if (msg.message == WM_QUIT) ::ExitProcess(static_cast<UINT>(msg.wParam));
        // IsDialogMessageW gives the window Tab and arrow key navigation. When it returns true it
        // has already processed the message, and dispatching it again would deliver it twice.
        if (main_window && ::IsDialogMessageW(main_window, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void WinPlatform::SleepMs(std::uint32_t ms) { ::Sleep(ms); }

// Returns after ms milliseconds or as soon as input is there, whichever is first. It takes nothing
// from the queue: PumpOnce has to follow to handle what arrived.
void WinPlatform::WaitForMessage(std::uint32_t ms) {
    // MWMO_INPUTAVAILABLE: a message already queued but not yet seen also ends the wait.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// Windows counts these requests, so each call with true needs one later call with false.
void WinPlatform::SetFineClock(bool on) {
    // Windows 10 2004 and later keep a process at the default 15.6 ms unless it asks: then a 1 ms
    // wait lasts up to 15.6 ms and a timer's period is rounded up to that step.
    if (on) ::timeBeginPeriod(1);
    else ::timeEndPeriod(1);
}

// The main window is the owner of the box and takes no input while it is open. With main_window
// null the box has no owner.
int WinPlatform::MessageBox(std::string_view text, std::string_view title, unsigned style) {
    std::wstring t = widen(text), c = title.empty() ? ProgramName() : widen(title);
    return ::MessageBoxW(main_window, t.c_str(), c.c_str(), style);
}

bool WinPlatform::StartProcess(const std::string& application, const std::string& command_line, int show) {
    std::wstring app = widen(application);
    std::wstring cmd = widen(command_line);  // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION pi{};
    // With no application given, Windows takes the program from the first word of the command
    // line, so a path with spaces must be quoted there. The started program inherits no handles
    // and gets this program's environment and current folder.
    BOOL ok = ::CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi);
    if (!ok) return false;
    // Nothing of the started program is kept.
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    return true;
}

// Returns nullopt for a variable that is not set, but an empty string for one that is set to
// nothing.
std::optional<std::string> WinPlatform::Env(const std::string& name) {
    std::wstring n = widen(name);
    // Without a buffer the call returns the length with the terminator, and with a large enough
    // one the length without it. For the value "C:\T" that is 5 and then 4, and the resize below
    // drops the extra character.
    DWORD len = ::GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (len == 0) return std::nullopt;
    std::wstring v(len, L'\0');
    len = ::GetEnvironmentVariableW(n.c_str(), v.data(), len);
    v.resize(len);
    return narrow(v);
}

// Looks through the registry views in order and returns the first text found. A missing key, a
// missing value or a value of another type moves on to the next view; nullopt means that no view
// had a text. An empty text that exists is returned as an empty string.
std::optional<std::string> WinPlatform::RegistryText(RegistryRoot root, const std::string& key,
                                                     const std::string& value_name) {
    const std::wstring k = widen(key), v = widen(value_name);
    // HKCU\Software is one for both kinds of program; HKLM\Software is split on 64-bit Windows,
    // and a program may have registered in either view.
    const std::vector<REGSAM> views = root == RegistryRoot::CurrentUser
                                          ? std::vector<REGSAM>{0}
                                          : std::vector<REGSAM>{KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    for (REGSAM view : views) {
        HKEY raw = nullptr;
        if (::RegOpenKeyExW(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, k.c_str(), 0,
                            KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS)
            continue;
        ScopedRegKey opened(raw);
        DWORD bytes = 0;
        // Texts only; one stored with %ProgramFiles% in it (REG_EXPAND_SZ) comes back expanded.
        const DWORD flags = RRF_RT_REG_SZ;
        if (::RegGetValueW(opened.get(), nullptr, v.c_str(), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) continue;
        // The first call gave only the size in bytes. "abc" with its terminator takes 8 bytes, so
        // the buffer gets 8 / 2 + 1 = 5 characters, one of them spare.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (::RegGetValueW(opened.get(), nullptr, v.c_str(), flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
            continue;
        // Cuts at the first terminator, as the buffer is longer than the text: the 5 characters
        // for "abc" shrink to 3.
        text.resize(::wcsnlen(text.c_str(), text.size()));
        return narrow(text);
    }
    return std::nullopt;
}

// Creates the last folder of the path only. If its parent is missing, the error is not
// ERROR_ALREADY_EXISTS and the result is Failed.
FolderResult WinPlatform::CreateFolder(const std::string& path) {
    if (::CreateDirectoryW(widen(path).c_str(), nullptr)) return FolderResult::Created;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return FolderResult::Failed;
    // A file of that name is no folder to use.
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderResult::Existed
                                                                                             : FolderResult::Failed;
}

// Goes through UTF-16, because Windows has no direct conversion from the system's ANSI code page
// to UTF-8.
std::string WinPlatform::DecodeAnsi(std::string_view bytes) {
    if (bytes.empty()) return {};
    int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return narrow(w);
}

std::string WinPlatform::ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the call returns the full buffer size, so only a
        // smaller result is complete. The buffer grows from 260 to 520 to 1040 characters until it
        // fits. A failed call returns 0, which leaves an empty path and gives "." below.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto cut = path.find_last_of(L"\\/");
    return narrow(cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut));
}

std::string WinPlatform::SystemFolder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return narrow(std::wstring_view(buf, n));
}

Object WinPlatform::CreateObject(std::string_view name) { return CreateDispatchObject(name); }

void WinPlatform::WakeUi() {
    // One message at a time is enough: its handler reads everything that came before it ran.
    if (!main_window || wake_posted_.exchange(true)) return;
    // If the post fails, no handler will run to clear the flag. It is cleared here, or each later
    // wake would be dropped.
    if (!::PostMessageW(main_window, kWakeMessage, 0, 0)) wake_posted_ = false;
}

void WinPlatform::RunWake() {
    // Cleared before the handler runs, not after: a wake that comes in while OnWake is reading
    // then posts a new message instead of being lost.
    wake_posted_ = false;
    if (OnWake) OnWake();
}

// GetAsyncKeyState returns a signed short whose top bit means that the key is down. The cast keeps
// the result positive: a held key gives 0x8000 or more, not a negative number.
int WinPlatform::AsyncKeyState(int vk) { return static_cast<unsigned short>(::GetAsyncKeyState(vk)); }

// Physical pixels: the program declares itself per-monitor aware in its manifest.
DesktopRect WinPlatform::VirtualDesktop() {
    // The left and top edges are negative when a monitor stands to the left of or above the
    // primary one.
    return {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
            ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::int64_t WinPlatform::SteadyUs() {
    // The frequency is fixed while the system runs, so it is read once.
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    // Whole seconds and the rest apart, so the product never overflows.
    const std::int64_t s = c.QuadPart / freq.QuadPart, rest = c.QuadPart % freq.QuadPart;
    // At 10,000,000 counts a second, a count of 25,000,005 is 2 whole seconds and a rest of
    // 5,000,005, which gives 2,000,000 + 500,000 = 2,500,000 microseconds.
    return s * 1'000'000 + rest * 1'000'000 / freq.QuadPart;
}

namespace {
// FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
std::int64_t UnixUs(const FILETIME& ft) {
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Dividing by 10 turns 100 ns ticks into microseconds. The epoch itself, 116444736000000000
    // ticks, becomes 11644473600000000 and so 0 after the subtraction.
    return ticks / 10 - 11'644'473'600LL * 1'000'000;
}
}  // namespace

std::int64_t WinPlatform::WallUs() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    return UnixUs(ft);
}

// Local time minus UTC in microseconds, positive east of Greenwich: two hours ahead gives
// 7,200,000,000. If the conversion fails the result is 0, as if local time were UTC.
std::int64_t WinPlatform::LocalBiasUs() {
    FILETIME utc, local;
    ::GetSystemTimeAsFileTime(&utc);
    if (!::FileTimeToLocalFileTime(&utc, &local)) return 0;
    return UnixUs(local) - UnixUs(utc);
}

// A pause, not a yield: giving the processor away may cost a whole time slice on a busy machine.
void WinPlatform::YieldCpu() { YieldProcessor(); }

// Runs until a quit message arrives, for which GetMessageW returns 0, and returns the exit code
// given to PostQuitMessage.
int RunMessageLoop(WinPlatform& platform) {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (platform.main_window && ::IsDialogMessageW(platform.main_window, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// ---- window and controls --------------------------------------------------------------------

class WinWindow : public WindowPeer {
public:
    // Keeps the WinUi rather than a handle, so each call uses its current hwnd_. The WinUi must
    // outlive this object.
    explicit WinWindow(WinUi& ui) : ui_(ui) {}
    std::string Title() const override {
        int n = ::GetWindowTextLengthW(ui_.hwnd_);
        std::wstring w(static_cast<size_t>(n) + 1, L'\0');
        // The reported length can be larger than the text, so the string is cut to the number of
        // characters really copied.
        n = ::GetWindowTextW(ui_.hwnd_, w.data(), n + 1);
        w.resize(static_cast<size_t>(n));
        return narrow(w);
    }
    void SetTitle(std::string_view t) override { ::SetWindowTextW(ui_.hwnd_, widen(t).c_str()); }
    void SetTopmost(bool on) override {
        ::SetWindowPos(ui_.hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
    // Read from the window itself, so it also holds when something other than SetTopmost changed
    // it.
    bool Topmost() const override { return (::GetWindowLongPtrW(ui_.hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    void Show() override {
        ::ShowWindow(ui_.hwnd_, SW_SHOWNORMAL);
        ::UpdateWindow(ui_.hwnd_);
    }
    void* Handle() const override { return ui_.hwnd_; }
private:
    WinUi& ui_;
};

// The Win32 side of one control. The caller of MakeControl owns it, while the WinUi's list and the
// user data of the control's window hold plain pointers to it, so its address must not change.
struct WinControl : ControlPeer {
    WinControl(WinUi& ui, Control& owner, const Place& where, unsigned flags)
        : ui(ui), owner(owner), place(where), visible(!(flags & StartHidden)),
          list_only(owner.kind() == Kind::ComboBox && (flags & DropDownList)) {}
    // Takes the pointer out of the WinUi's list, so the WinUi must still exist when a control
    // goes.
    ~WinControl() override { std::erase(ui.controls_, this); }

    std::string Text() const override {
        int n = ::GetWindowTextLengthW(hwnd);
        std::wstring w(static_cast<size_t>(n) + 1, L'\0');
        n = ::GetWindowTextW(hwnd, w.data(), n + 1);
        w.resize(static_cast<size_t>(n));
        return narrow(w);
    }
    // Selecting an item by message sends no CBN_SELCHANGE, so a text set by the program is not
    // reported as a user's pick. The search covers the whole list and ignores case; a text that is
    // not among the items leaves the selection as it was.
    void SetText(std::string_view t) override {
        if (list_only) {
            // No edit part: the text is chosen among the items, and only an item can be.
            const LRESULT i = ::SendMessageW(hwnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(widen(t).c_str()));
            if (i != CB_ERR) ::SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
        ::SetWindowTextW(hwnd, widen(t).c_str());
    }
    bool Enabled() const override { return ::IsWindowEnabled(hwnd) != FALSE; }
    void SetEnabled(bool on) override { ::EnableWindow(hwnd, on); }
    // The control's own wish, not what is on the screen: a control on a page that is not in front
    // still counts as visible.
    bool Visible() const override { return visible; }
    void SetVisible(bool on) override {
        visible = on;
        // ShowPage applies the new flag, together with those of the other controls and the state
        // of the page panels.
        ui.ShowPage(ui.tab_ ? ui.tab_->Value() : 0);
    }
    int Value() const override {
        switch (owner.kind()) {
            case Kind::CheckBox:
            case Kind::OptionButton: return ::SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            case Kind::Tab: return static_cast<int>(::SendMessageW(hwnd, TCM_GETCURSEL, 0, 0));
            default: return 0;
        }
    }
    void SetValue(int v) override {
        switch (owner.kind()) {
            case Kind::CheckBox:
            case Kind::OptionButton: ::SendMessageW(hwnd, BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0); break;
            case Kind::Tab:
                ::SendMessageW(hwnd, TCM_SETCURSEL, static_cast<WPARAM>(v), 0);
                // TCM_SETCURSEL does not send TCN_SELCHANGE, so the handler that changes pages for
                // a user's click does not run, and the page has to be changed here.
                ui.ShowPage(v);
                break;
            default: break;
        }
    }
    void AddItem(std::string_view item) override {
        ::SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        FitDropList();
    }
    // The box keeps its size and place, but its list opens wide enough to read every item whole.
    void FitDropList() {
        if (owner.kind() != Kind::ComboBox) return;
        HDC dc = ::GetDC(hwnd);
        if (!dc) return;
        // Text is measured with the font selected into the DC, so the control's own font goes in.
        // The old one must be back before the DC is released.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        LONG widest = 0;
        auto n = ::SendMessageW(hwnd, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            auto len = ::SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            if (len <= 0) continue;
            std::wstring w(static_cast<size_t>(len) + 1, L'\0');
            len = ::SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data()));
            SIZE size{};
            if (len > 0 && ::GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(len), &size))
                widest = std::max(widest, size.cx);
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(hwnd, dc);
        // Room for the list's border, the item margins and a scroll bar.
        const UINT dpi = ::GetDpiForWindow(hwnd);
        // The 8 pixels for margins are meant at 96 DPI: at 144 DPI they become 12. The width set
        // below is never less than the box itself.
        const int extra = ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi) + 4 * ::GetSystemMetricsForDpi(SM_CXEDGE, dpi) +
                          ::MulDiv(8, static_cast<int>(dpi), 96);
        RECT box{};
        ::GetWindowRect(hwnd, &box);
        ::SendMessageW(hwnd, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max<LONG>(widest + extra, box.right - box.left)), 0);
    }
    std::vector<std::string> Items() const override {
        std::vector<std::string> out;
        auto n = ::SendMessageW(hwnd, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            auto len = ::SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            std::wstring w(static_cast<size_t>(len) + 1, L'\0');
            len = ::SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data()));
            // An item that cannot be read is added as an empty text rather than left out, so
            // positions here match those in the box.
            w.resize(static_cast<size_t>(len < 0 ? 0 : len));
            out.push_back(narrow(w));
        }
        return out;
    }
    bool LoadPicture(const std::string& path) override {
        // Sizes of 0 without LR_DEFAULTSIZE load the bitmap at its own size.
        HANDLE h = ::LoadImageW(nullptr, widen(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        // The former picture goes even when loading failed; the box is then empty and the result
        // is false.
        picture.reset(static_cast<HBITMAP>(h));
        ::InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<bool>(picture);
    }
    void ClearPicture() override {
        picture.reset();
        ::InvalidateRect(hwnd, nullptr, TRUE);
    }
    bool HasPicture() const override { return static_cast<bool>(picture); }

    void Place() {
        // Places are given relative to the main window's client area, also for controls on a page,
        // but a child window is positioned relative to its parent. With a scaled x of 30 on a
        // panel whose left edge is at 12, the control goes to 18.
        POINT origin = ui.PageOrigin(place.page);
        ::MoveWindow(hwnd, ui.Scale(place.x) - origin.x, ui.Scale(place.y) - origin.y, ui.Scale(place.w),
                     ui.Scale(place.h) + (owner.kind() == Kind::ComboBox ? ui.Scale(260) : 0), TRUE);
        if (owner.kind() == Kind::Tab) ui.PlacePanels();
        FitDropList();  // a new font or DPI changes the text's width
    }

    WinUi& ui;
    Control& owner;
    kit::Place place;
    bool visible;
    bool list_only;  // a drop-down list: no edit part
    HWND hwnd = nullptr;
    int id = 0;
    ScopedBitmap picture;
};

namespace {

const wchar_t kPictureClass[] = L"KorvixPicture";
const wchar_t kPanelClass[] = L"KorvixPage";

// One page of the tab control: the controls of the page are its children, so a page is shown
// and hidden as a whole and paints its own background under its frames. Control events go on
// to the window that owns the tab control.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            // The parent is the main window. Its WM_COMMAND handler finds the control by the
            // handle in lp, so it needs no knowledge of the panel in between.
            return ::SendMessageW(::GetParent(hwnd), msg, wp, lp);
        default: return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// A picture box: shows its bitmap from the top-left corner, clipped, and reports clicks.
LRESULT CALLBACK PictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until MakeControl has stored the pointer after creation, so a message that comes
    // earlier finds no control.
    auto* c = reinterpret_cast<WinControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            RECT r;
            ::GetClientRect(hwnd, &r);
            ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
            if (c && c->picture) {
                ScopedMemDC mem(::CreateCompatibleDC(dc));
                // Declared after mem and so released before it: the bitmap has to leave the DC
                // before the DC is deleted.
                SelectGuard sel(mem.get(), c->picture.get());
                BITMAP bm{};
                ::GetObjectW(c->picture.get(), sizeof bm, &bm);
                const PictureFit fit = FitPicture(bm.bmWidth, std::abs(bm.bmHeight), r.right, r.bottom);
                if (!fit.scaled) {
                    ::BitBlt(dc, 0, 0, fit.w, fit.h, mem.get(), 0, 0, SRCCOPY);
                } else {
                    // Too large for the box: all of it, smaller, inside the sunken edge.
                    const int edge_x = ::GetSystemMetrics(SM_CXEDGE), edge_y = ::GetSystemMetrics(SM_CYEDGE);
                    // Fitted a second time, now to the space inside the edge: with edges of 2
                    // pixels, a box 100 wide leaves 96. The offsets below move the result past the
                    // edge again.
                    const PictureFit in = FitPicture(bm.bmWidth, std::abs(bm.bmHeight), r.right - 2 * edge_x,
                                                     r.bottom - 2 * edge_y);
                    ::SetStretchBltMode(dc, HALFTONE);
                    ::SetBrushOrgEx(dc, 0, 0, nullptr);
                    ::StretchBlt(dc, edge_x + in.x, edge_y + in.y, in.w, in.h, mem.get(), 0, 0, bm.bmWidth,
                                 std::abs(bm.bmHeight), SRCCOPY);
                }
            }
            ::DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONUP:
            if (c) c->owner.UserClick();
            return 0;
        default: return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The window class is registered on each call, since each WinUi may bring its own name. The common
// controls and the two classes shared by all of them are set up only once.
void RegisterClasses(const std::wstring& form_class, WNDPROC form_proc) {
    static bool done = false;
    const auto face = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass({.name = form_class.c_str(), .proc = form_proc, .background = face,
                         .icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))});
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    RegisterWindowClass({.name = kPictureClass, .proc = PictureProc, .cursor = IDC_HAND});
    RegisterWindowClass({.name = kPanelClass, .proc = PanelProc, .background = face, .style = CS_HREDRAW | CS_VREDRAW});
}

}  // namespace

// A class that is registered already counts as success, so a second WinUi with the same class name
// works. The existing class then stays as it is, with its first procedure and icon.
bool RegisterWindowClass(const WindowClass& c) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hIcon = c.icon;
    wc.hCursor = c.cursor ? ::LoadCursorW(nullptr, c.cursor) : nullptr;
    wc.hbrBackground = c.background;
    wc.lpszClassName = c.name;
    return ::RegisterClassExW(&wc) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

namespace {

class WinTimer : public TimerPeer {
public:
    WinTimer(HWND hwnd, UINT_PTR id) : hwnd_(hwnd), id_(id) {}
    ~WinTimer() override { ::KillTimer(hwnd_, id_); }
    // Setting a timer with an id already in use replaces it, so arming again starts the wait anew.
    // It then fires every ms milliseconds until Disarm.
    void Arm(std::uint32_t ms) override { ::SetTimer(hwnd_, id_, ms, nullptr); }
    void Disarm() override { ::KillTimer(hwnd_, id_); }
private:
    HWND hwnd_;
    UINT_PTR id_;
};

}  // namespace

WinUi::WinUi(WinPlatform& platform, std::wstring class_name) : platform_(platform), class_name_(std::move(class_name)) {
    RegisterClasses(class_name_, &WinUi::Proc);
}

WinUi::~WinUi() {
    if (hwnd_) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

std::unique_ptr<WindowPeer> WinUi::MakeWindow(std::string_view title, int client_w, int client_h) {
    client_w_ = client_w;
    client_h_ = client_h;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The pointer passed last comes back in WM_NCCREATE, where Proc stores it. The size given here
    // is provisional: the DPI is known only once the window exists, and Relayout then sets the
    // outer size that leaves the wanted client area.
    hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, class_name_.c_str(), widen(title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, client_w, client_h, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    dpi_ = ::GetDpiForWindow(hwnd_);
    if (dpi_ == 0) dpi_ = 96;
    Relayout();
    return std::make_unique<WinWindow>(*this);
}

std::unique_ptr<ControlPeer> WinUi::MakeControl(Control& control, std::string_view text, const Place& where,
                                                unsigned flags) {
    auto c = std::make_unique<WinControl>(*this, control, where, flags);
    const wchar_t* cls = L"BUTTON";
    DWORD style = WS_CHILD;
    switch (control.kind()) {
        case Kind::Button: style |= BS_PUSHBUTTON | WS_TABSTOP; break;
        case Kind::Label: cls = L"STATIC"; style |= SS_LEFT; break;
        case Kind::TextBox: cls = L"EDIT"; style |= WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP; break;
        // Check boxes and option buttons are of the kinds that do not change their mark by
        // themselves: a click only sends BN_CLICKED, and the mark changes through SetValue.
        case Kind::CheckBox: style |= BS_CHECKBOX | WS_TABSTOP; break;
        case Kind::OptionButton: style |= BS_RADIOBUTTON | WS_TABSTOP; break;
        case Kind::ComboBox:
            cls = L"COMBOBOX";
            style |= ((flags & DropDownList) ? CBS_DROPDOWNLIST : CBS_DROPDOWN | CBS_AUTOHSCROLL) | WS_VSCROLL | WS_TABSTOP;
            break;
        case Kind::Frame: style |= BS_GROUPBOX; break;
        case Kind::PictureBox: cls = kPictureClass; break;
        case Kind::Tab: cls = WC_TABCONTROLW; style |= WS_CLIPSIBLINGS | WS_TABSTOP; break;
    }
    if (flags & StartDisabled) style |= WS_DISABLED;
    c->id = next_id_++;
    std::wstring wtext = control.kind() == Kind::Tab ? std::wstring() : widen(text);
    HWND parent = hwnd_;
    // panels_ is filled when the tab control is made, so that must come before the controls on its
    // pages. With a page of -1, or one that has no panel, the main window is the parent.
    if (where.page >= 0 && static_cast<size_t>(where.page) < panels_.size()) parent = panels_[static_cast<size_t>(where.page)];
    if (c->visible) style |= WS_VISIBLE;
    c->hwnd = ::CreateWindowExW(control.kind() == Kind::TextBox ? WS_EX_CLIENTEDGE : 0, cls, wtext.c_str(), style, 0, 0,
                                10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c->id)),
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(c->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.get()));
    // Tools outside the process (tests, accessibility) find a control by its own name: the name
    // travels as a global atom in the window property "KorvixName".
    ::SetPropW(c->hwnd, L"KorvixName",
               reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(::GlobalAddAtomW(widen(control.name()).c_str()))));
    if (control.kind() == Kind::Tab) {
        std::stringstream ss{std::string(text)};
        int i = 0;
        // Each line of the text is one page: "Main\nOptions" makes tabs 0 and 1, and a panel for
        // each under the same index in panels_.
        for (std::string page; std::getline(ss, page, '\n'); ++i) {
            std::wstring w = widen(page);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = w.data();
            ::SendMessageW(c->hwnd, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            panels_.push_back(::CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD, 0, 0, 10, 10, hwnd_,
                                                nullptr, ::GetModuleHandleW(nullptr), nullptr));
        }
        // Set before Place() below, because placing the tab control calls PlacePanels, which does
        // nothing without tab_.
        tab_ = c.get();
    }
    // A combo box takes no text from its creation: its edit part gets it afterwards.
    if (control.kind() == Kind::ComboBox) ::SetWindowTextW(c->hwnd, wtext.c_str());
    if (flags & StartChecked) c->SetValue(1);
    ::SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    c->Place();
    controls_.push_back(c.get());
    return c;
}

std::unique_ptr<TimerPeer> WinUi::MakeTimer(Timer& timer) {
    // The id is what WM_TIMER brings back, and Handle looks it up in timers_. The window must
    // exist already, since Windows ignores the id of a timer set without one.
    UINT_PTR id = next_timer_++;
    timers_[id] = &timer;
    return std::make_unique<WinTimer>(hwnd_, id);
}

void WinUi::Finish() {
    // Frames lie under the controls they hold, the tab control under its pages.
    for (WinControl* c : controls_)
        if (c->owner.kind() == Kind::Frame)
            ::SetWindowPos(c->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Each call puts its window below all its siblings, so the last one ends lowest. The tab
    // control therefore comes after the frames.
    if (tab_) ::SetWindowPos(tab_->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowPage(tab_ ? tab_->Value() : 0);
}

// Returns the first control with that name, or 0 if there is none.
int WinUi::IdOf(const std::string& name) const {
    for (WinControl* c : controls_)
        if (c->owner.name() == name) return c->id;
    return 0;
}

// Controls on a page need no check of their page number: as children of a hidden panel they do not
// appear, whatever their own state. A page of -1, the value of a tab control with nothing
// selected, hides every panel.
void WinUi::ShowPage(int page) {
    for (WinControl* c : controls_) ::ShowWindow(c->hwnd, c->visible ? SW_SHOWNA : SW_HIDE);
    for (size_t i = 0; i < panels_.size(); ++i)
        ::ShowWindow(panels_[i], static_cast<int>(i) == page ? SW_SHOWNA : SW_HIDE);
}

POINT WinUi::PageOrigin(int page) const {
    if (page < 0 || static_cast<size_t>(page) >= panels_.size()) return POINT{0, 0};
    RECT r;
    ::GetWindowRect(panels_[static_cast<size_t>(page)], &r);
    ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    return POINT{r.left, r.top};
}

void WinUi::PlacePanels() {
    if (!tab_) return;
    RECT r;
    ::GetWindowRect(tab_->hwnd, &r);
    ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    ::SendMessageW(tab_->hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    for (HWND p : panels_)
        ::SetWindowPos(p, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

// Applies the current dpi_ to everything: the font, the window's outer size, then the place of
// each control. Called once the window exists and again after a change of DPI.
void WinUi::Relayout() {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    // If the metrics cannot be read, the font in use stays.
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi_))
        font_.reset(::CreateFontIndirectW(&ncm.lfMessageFont));
    RECT r{0, 0, Scale(client_w_), Scale(client_h_)};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
    ::AdjustWindowRectExForDpi(&r, style, FALSE, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (tab_) tab_->Place();  // pages first: the other controls are placed inside them
    for (WinControl* c : controls_) {
        ::SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        c->Place();
    }
}

LRESULT CALLBACK WinUi::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The first message that carries the WinUi pointer. hwnd_ is set here because more messages
    // arrive before CreateWindowExW returns, and their handlers use it. Messages that come even
    // earlier find no pointer and get the default treatment.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* ui = static_cast<WinUi*>(cs->lpCreateParams);
        ui->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ui));
    }
    auto* ui = reinterpret_cast<WinUi*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!ui) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return ui->Handle(msg, wp, lp);
}

LRESULT WinUi::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND: {
            auto* c = reinterpret_cast<WinControl*>(::GetWindowLongPtrW(reinterpret_cast<HWND>(lp), GWLP_USERDATA));
            // A command from a menu or an accelerator key has no control handle, and a control
            // still being created has no pointer yet.
            if (!c || lp == 0) break;
            const WORD code = HIWORD(wp);
            if (c->owner.kind() == Kind::ComboBox) {
                if (code == CBN_SELCHANGE) {
                    auto sel = ::SendMessageW(c->hwnd, CB_GETCURSEL, 0, 0);
                    // The result is negative when nothing is selected. Typing in the edit part
                    // sends other codes, which are not passed on.
                    if (sel >= 0) static_cast<ComboBox&>(c->owner).UserPick(static_cast<std::size_t>(sel));
                }
            } else if (code == BN_CLICKED && (c->owner.kind() == Kind::Button || c->owner.kind() == Kind::CheckBox ||
                                              c->owner.kind() == Kind::OptionButton)) {
                c->owner.UserClick();
            }
            return 0;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (tab_ && hdr->hwndFrom == tab_->hwnd && hdr->code == TCN_SELCHANGE) ShowPage(tab_->Value());
            return 0;
        }
        case WM_TIMER: {
            auto it = timers_.find(static_cast<UINT_PTR>(wp));
            if (it != timers_.end()) it->second->Fire();
            return 0;
        }
        case WM_CLOSE:
            if (OnClose) {
                OnClose();
            } else {
                // A window without its own close handler is the program's only window.
                ::DestroyWindow(hwnd_);
                ::PostQuitMessage(0);
            }
            return 0;
        case kWakeMessage:
            platform_.RunWake();
            return 0;
        case WM_DPICHANGED: {
            // Both halves of wp hold the new DPI, for example 144 at 150 percent. Only the
            // position is taken from the rectangle Windows suggests; Relayout works out the size
            // from the wanted client area.
            dpi_ = HIWORD(wp);
            auto* r = reinterpret_cast<RECT*>(lp);
            ::SetWindowPos(hwnd_, nullptr, r->left, r->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            Relayout();
            return 0;
        }
        default: break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace kit::win
