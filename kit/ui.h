// The small control toolkit: controls by their own names, window timers, the message pump, the
// millisecond clock and message boxes. Logic is written against these classes; a backend gives
// them life: real HWNDs and SetTimer on Windows (kit/win/ui_win.h), memory and a virtual clock in
// unit tests (kit/headless.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/auto.h"

namespace kit {

class Trace;
namespace devtools {
class Connector;
}

// Message-box styles and answers, with the platform's values.
enum BoxStyle : unsigned {
    BoxOk = 0x0,
    BoxOkCancel = 0x1,
    BoxIconError = 0x10,
    BoxIconQuestion = 0x20,
    BoxIconWarning = 0x30,
    BoxIconInformation = 0x40,
};
enum BoxAnswer : int { AnswerOk = 1, AnswerCancel = 2 };

// Window show states for started programs, with the platform's values.
enum ShowState : int { ShowNormal = 1, ShowMinimized = 2, ShowMinNoActive = 7 };

// The two registry hives programs are found under.
enum class RegistryRoot { CurrentUser, LocalMachine };

// What CreateFolder did.
enum class FolderResult { Created, Existed, Failed };

// The virtual desktop: every monitor together, in physical pixels. Monitors left of or above
// the primary one make left or top negative.
struct DesktopRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Process-wide services.
class Platform {
public:
    virtual ~Platform() = default;
    // The system's millisecond clock; wraps around after 2^32 ms.
    virtual std::uint32_t NowMs() = 0;
    // One pass of the message pump: every pending message is handled, then it returns.
    virtual void PumpOnce() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // Modal message box owned by the main window. An empty title means the platform's default.
    virtual int MessageBox(std::string_view text, std::string_view title, unsigned style) = 0;
    // Starts a program without waiting and without keeping a handle. False when it did not start.
    virtual bool StartProcess(const std::string& application, const std::string& command_line, int show) = 0;
    virtual std::optional<std::string> Env(const std::string& name) = 0;
    // Bytes in the system's ANSI code page to UTF-8.
    virtual std::string DecodeAnsi(std::string_view bytes) = 0;
    // Folder of the running program, and the system folder, without a trailing separator.
    virtual std::string ProgramFolder() = 0;
    virtual std::string SystemFolder() = 0;
    // Creates an outside object from a ProgID ("dm.dmsoft") or a class id ("{...}").
    virtual Object CreateObject(std::string_view name) = 0;
    // The 16-bit state of a key by virtual-key code, system-wide: nonzero while it is down or
    // when it was pressed since the previous query.
    virtual int AsyncKeyState(int vk) = 0;
    // A text value of the registry; an empty value name reads the key's default value. Under
    // LocalMachine a 64-bit Windows keeps two views; the native one is read first, then the
    // 32-bit one. Empty when the key or value is missing or holds no text.
    virtual std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                                    const std::string& value_name) = 0;
    // Makes one folder; its parent must exist. Existed when the folder was there already, so that
    // two callers never both get Created for the same folder.
    virtual FolderResult CreateFolder(const std::string& path) = 0;
    virtual DesktopRect VirtualDesktop() = 0;
    // Where tests read what happened; null on Windows.
    virtual Trace* trace() { return nullptr; }
    // The way to browsers' DevTools ports on this machine; null where the program has none.
    devtools::Connector* devtools = nullptr;
    // Has OnWake run soon on the UI thread, from the message loop or a pump pass; callable from
    // any thread. Calls made before it has run may share one run.
    virtual void WakeUi() {}
    std::function<void()> OnWake;

    // Waits until a message arrives or `ms` pass, whichever comes first, without using the CPU.
    virtual void WaitForMessage(std::uint32_t ms) { (void)ms; }

    // The system's 1 ms clock and sleep resolution, held while waits must be exact. Holds are
    // counted: the resolution is asked for at the first and given back at the last release, so
    // a battery-powered PC is not kept at a fine clock while nothing needs it.
    void HoldFineClock() {
        if (fine_clock_holds_++ == 0) SetFineClock(true);
    }
    void ReleaseFineClock() {
        if (fine_clock_holds_ > 0 && --fine_clock_holds_ == 0) SetFineClock(false);
    }

    // Clocks for starts that must land within a millisecond. SteadyUs never goes back and has any
    // origin; WallUs is this PC's calendar clock in microseconds since 1970-01-01 UTC, and
    // LocalBiasUs what the PC's time zone adds to it now to give local time.
    virtual std::int64_t SteadyUs() { return std::int64_t{NowMs()} * 1000; }
    virtual std::int64_t WallUs() { return SteadyUs(); }
    virtual std::int64_t LocalBiasUs() { return 0; }
    // One short pause of a busy wait (a few milliseconds at most), without sleeping a whole
    // timer period.
    virtual void YieldCpu() {}

protected:
    virtual void SetFineClock(bool on) { (void)on; }

private:
    int fine_clock_holds_ = 0;
};

// Holds the fine clock for a scope.
class FineClockScope {
public:
    explicit FineClockScope(Platform& p) : p_(p) { p_.HoldFineClock(); }
    FineClockScope(const FineClockScope&) = delete;
    FineClockScope& operator=(const FineClockScope&) = delete;
    ~FineClockScope() { p_.ReleaseFineClock(); }

private:
    Platform& p_;
};

// ---- controls -------------------------------------------------------------------------------

enum class Kind { Button, Label, TextBox, CheckBox, OptionButton, ComboBox, Frame, PictureBox, Tab };

// What a backend gives each control.
class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool on) = 0;
    virtual int Value() const = 0;  // tick box 0/1, option 0/1, tab page
    virtual void SetValue(int v) = 0;
    virtual void AddItem(std::string_view) {}
    virtual std::vector<std::string> Items() const { return {}; }
    virtual bool LoadPicture(const std::string& /*path*/) { return false; }
    virtual void ClearPicture() {}
    virtual bool HasPicture() const { return false; }
};

// Where a control sits: page of the tab control (-1: outside it), rectangle in pixels at 96 DPI.
struct Place {
    int page = -1;
    int x = 0, y = 0, w = 0, h = 0;
};

class Control {
public:
    Control(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    // Caption of buttons, labels, frames and boxes; text of text and combo boxes.
    std::string Text() const { return peer_->Text(); }
    void SetText(std::string_view t) { peer_->SetText(t); }
    bool Enabled() const { return peer_->Enabled(); }
    void SetEnabled(bool on) { peer_->SetEnabled(on); }
    bool Visible() const { return peer_->Visible(); }

    // The click event; set by the window that owns the control.
    std::function<void()> OnClick;
    void RaiseClick() {
        if (OnClick) OnClick();
    }
    // What the backend calls when the user clicks (tick boxes and options change state first).
    virtual void UserClick() { RaiseClick(); }

    void Bind(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }
    ControlPeer& peer() { return *peer_; }
    const ControlPeer& peer() const { return *peer_; }

protected:
    Kind kind_;
    std::string name_;
    std::unique_ptr<ControlPeer> peer_;
};

class Button : public Control {
public:
    explicit Button(std::string name) : Control(Kind::Button, std::move(name)) {}
};
class Label : public Control {
public:
    explicit Label(std::string name) : Control(Kind::Label, std::move(name)) {}
};
class TextBox : public Control {
public:
    explicit TextBox(std::string name) : Control(Kind::TextBox, std::move(name)) {}
};
class Frame : public Control {
public:
    explicit Frame(std::string name) : Control(Kind::Frame, std::move(name)) {}
};

// Ticked when its value is 1. Changing the value from code raises the click event, as a user's
// click does.
class CheckBox : public Control {
public:
    explicit CheckBox(std::string name) : Control(Kind::CheckBox, std::move(name)) {}
    int Value() const { return peer_->Value(); }
    bool Ticked() const { return Value() == 1; }
    void SetValue(int v) {
        if (v == Value()) return;
        peer_->SetValue(v);
        RaiseClick();
    }
    void UserClick() override { SetValue(Value() == 1 ? 0 : 1); }
};

// At most one option of a group is selected; selecting one clears the others and raises its
// click event, from code as from the mouse.
class OptionButton : public Control {
public:
    explicit OptionButton(std::string name) : Control(Kind::OptionButton, std::move(name)) {}
    bool Selected() const { return peer_->Value() == 1; }
    void Select();
    void Clear() { peer_->SetValue(0); }
    void SetGroup(std::vector<OptionButton*>* group) { group_ = group; }
    void UserClick() override { Select(); }
private:
    std::vector<OptionButton*>* group_ = nullptr;
};

// Editable drop-down box, or with DropDownList a list whose text is always one of its items.
// OnClick is raised when the user picks an item of the list (by mouse or keys), with the text
// already set to the item; typing raises nothing.
class ComboBox : public Control {
public:
    explicit ComboBox(std::string name) : Control(Kind::ComboBox, std::move(name)) {}
    void AddItem(std::string_view item) { peer_->AddItem(item); }
    std::vector<std::string> Items() const { return peer_->Items(); }
    // A user's pick of list item `index` (tests and the backend).
    void UserPick(std::size_t index);
};

// Where a picture box draws a picture of w x h in its area of area_w x area_h: a picture that
// fits is drawn as it is from the top-left corner; a larger one is scaled down to fit, its
// aspect kept, and centred, so the user sees all of it.
struct PictureFit {
    int x = 0, y = 0, w = 0, h = 0;
    bool scaled = false;
    friend bool operator==(const PictureFit&, const PictureFit&) = default;
};
PictureFit FitPicture(int w, int h, int area_w, int area_h);

class PictureBox : public Control {
public:
    explicit PictureBox(std::string name) : Control(Kind::PictureBox, std::move(name)) {}
    // Shows a bitmap file; false (and an empty picture) when it cannot be read.
    bool Load(const std::string& path) {
        if (peer_->LoadPicture(path)) return true;
        peer_->ClearPicture();
        return false;
    }
    bool HasPicture() const { return peer_->HasPicture(); }
};

class TabControl : public Control {
public:
    explicit TabControl(std::string name) : Control(Kind::Tab, std::move(name)) {}
    int Page() const { return peer_->Value(); }
    void SetPage(int page) { peer_->SetValue(page); }
};

// ---- timers ---------------------------------------------------------------------------------

class TimerPeer {
public:
    virtual ~TimerPeer() = default;
    // Starts counting an interval from now (restarting any count under way).
    virtual void Arm(std::uint32_t ms) = 0;
    virtual void Disarm() = 0;
};

// A window timer: enabled state and interval in ms. An interval of 0 keeps an enabled timer
// silent. Setting the interval it already has does not restart its count, so a rate re-applied
// every second keeps its own pace. A tick never starts while the previous tick of the same timer
// is still running (a tick that pumps messages would otherwise re-enter itself).
class Timer {
public:
    explicit Timer(std::string name) : name_(std::move(name)) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    const std::string& name() const { return name_; }
    bool Enabled() const { return enabled_; }
    std::uint32_t Interval() const { return interval_; }
    void SetEnabled(bool on) {
        enabled_ = on;
        Apply();
    }
    void SetInterval(std::uint32_t ms) {
        interval_ = ms;
        Apply();
    }
    // Whether the program has given this timer an interval of the user's since it was laid out.
    bool UserInterval() const { return user_interval_; }
    void SetUserInterval(std::uint32_t ms) {
        user_interval_ = true;
        SetInterval(ms);
    }
    bool InTick() const { return in_tick_; }
    std::function<void()> OnTick;
    // Called by the backend when the interval has elapsed.
    void Fire();
    void Bind(std::unique_ptr<TimerPeer> peer) {
        peer_ = std::move(peer);
        Apply();
    }
private:
    void Apply();
    std::string name_;
    bool enabled_ = false;
    std::uint32_t interval_ = 0;
    bool user_interval_ = false;
    bool armed_ = false;
    std::uint32_t armed_interval_ = 0;
    bool in_tick_ = false;
    std::unique_ptr<TimerPeer> peer_;
};

// ---- windows --------------------------------------------------------------------------------

class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual std::string Title() const = 0;
    virtual void SetTitle(std::string_view title) = 0;
    virtual void SetTopmost(bool on) = 0;
    virtual bool Topmost() const = 0;
    virtual void Show() = 0;
    virtual void* Handle() const = 0;
};

// Builds the peers of one window: a backend implements it.
class UiFactory {
public:
    virtual ~UiFactory() = default;
    virtual std::unique_ptr<WindowPeer> MakeWindow(std::string_view title, int client_w, int client_h) = 0;
    virtual std::unique_ptr<ControlPeer> MakeControl(Control& control, std::string_view text, const Place& where,
                                                     unsigned flags) = 0;
    virtual std::unique_ptr<TimerPeer> MakeTimer(Timer& timer) = 0;
    // Called once every control exists (the backend may order and show them).
    virtual void Finish() {}
};

// Flags for MakeControl.
enum ControlFlags : unsigned {
    StartDisabled = 1u << 0,
    StartHidden = 1u << 1,
    StartChecked = 1u << 2,
    MultiTabPages = 1u << 3,  // Tab: text is the page captions separated by '\n'
    DropDownList = 1u << 4,   // ComboBox: no edit part; its text is always one of its items
};

// Lays out the controls of one window through a factory.
class Layout {
public:
    explicit Layout(UiFactory& f) : f_(f) {}
    void Add(Control& c, std::string_view text, Place where, unsigned flags = 0) {
        c.Bind(f_.MakeControl(c, text, where, flags));
    }
    void Add(Timer& t, std::uint32_t interval, bool enabled) {
        t.Bind(f_.MakeTimer(t));
        t.SetInterval(interval);
        t.SetEnabled(enabled);
    }
private:
    UiFactory& f_;
};

}  // namespace kit
