// The Win32 backend of the toolkit: real windows, controls, SetTimer timers and message boxes.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui.h"
#include "kit/win/handles.h"

namespace kit::win {

class WinPlatform : public Platform {
public:
    std::uint32_t NowMs() override;
    void PumpOnce() override;
    void SleepMs(std::uint32_t ms) override;
    int MessageBox(std::string_view text, std::string_view title, unsigned style) override;
    bool StartProcess(const std::string& application, const std::string& command_line, int show) override;
    std::optional<std::string> Env(const std::string& name) override;
    std::string DecodeAnsi(std::string_view bytes) override;
    std::string ProgramFolder() override;
    std::string SystemFolder() override;
    Object CreateObject(std::string_view name) override;
    int AsyncKeyState(int vk) override;
    void WaitForMessage(std::uint32_t ms) override;
    std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                            const std::string& value_name) override;
    FolderResult CreateFolder(const std::string& path) override;
    DesktopRect VirtualDesktop() override;
    std::int64_t SteadyUs() override;
    std::int64_t WallUs() override;
    std::int64_t LocalBiasUs() override;
    void YieldCpu() override;

    // Posts one message to the main window; its handler runs OnWake.
    void WakeUi() override;
    // Called by the main window's procedure on that message.
    void RunWake();

    // Message boxes are owned by this window, and keyboard navigation goes to it.
    HWND main_window = nullptr;

private:
    std::atomic<bool> wake_posted_{false};
protected:
    void SetFineClock(bool on) override;
};

// The message WakeUi posts to the main window.
inline constexpr UINT kWakeMessage = WM_APP + 0x4B;

// What a window class of ours needs; everything else stays zero.
struct WindowClass {
    const wchar_t* name;
    WNDPROC proc;
    const wchar_t* cursor = IDC_ARROW;  // a system cursor; nullptr when the window sets its own
    HBRUSH background = nullptr;
    UINT style = 0;
    HICON icon = nullptr;
};

// Registers the class for this program; true when it is registered, now or before.
bool RegisterWindowClass(const WindowClass& c);

// Runs the message loop until WM_QUIT; returns its exit code.
int RunMessageLoop(WinPlatform& platform);

struct WinControl;

// One top-level window and its child controls.
class WinUi : public UiFactory {
public:
    WinUi(WinPlatform& platform, std::wstring class_name);
    ~WinUi() override;
    std::unique_ptr<WindowPeer> MakeWindow(std::string_view title, int client_w, int client_h) override;
    std::unique_ptr<ControlPeer> MakeControl(Control& control, std::string_view text, const Place& where,
                                             unsigned flags) override;
    std::unique_ptr<TimerPeer> MakeTimer(Timer& timer) override;
    void Finish() override;

    HWND hwnd() const { return hwnd_; }
    // The user closed the window (close box, Alt+F4).
    std::function<void()> OnClose;
    // Control id of a named control, for tools that read the window from outside.
    int IdOf(const std::string& name) const;

private:
    friend struct WinControl;
    friend class WinWindow;
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void ShowPage(int page);
    void Relayout();
    POINT PageOrigin(int page) const;
    void PlacePanels();
    int Scale(int v) const { return MulDiv(v, static_cast<int>(dpi_), 96); }

    WinPlatform& platform_;
    std::wstring class_name_;
    HWND hwnd_ = nullptr;
    UINT dpi_ = 96;
    int client_w_ = 0, client_h_ = 0;
    ScopedFont font_;
    std::vector<WinControl*> controls_;
    std::map<UINT_PTR, Timer*> timers_;
    UINT_PTR next_timer_ = 1;
    int next_id_ = 1000;
    WinControl* tab_ = nullptr;
    std::vector<HWND> panels_;  // one per tab page
};

}  // namespace kit::win
