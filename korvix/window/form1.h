// The main window: the one holder of every setting and all run state of korvix. A setting is the
// state of a control, read at the moment an action needs it, never cached elsewhere.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/auto.h"
#include "kit/ui.h"
#include "korvix/window/server_clock.h"

namespace korvix {

class ChromiumPages;
class InstantClicker;

// Credit text after every running and idle title.
inline constexpr const char* kCreditSuffix = " - korvix.app";
// The title from start until a mode tick or Stop sets another.
inline constexpr const char* kDesignTitle = "Korvixv1.43-korvix.app";
inline constexpr const char* kIdleTitle = "活动Korvix通用版v1.43";
// The default start page of the IE launcher.
inline constexpr const char* kDefaultStartPage = "https://www.korvix.app/event/flash-sale.html";

// The browsers Command2 can start, in the order of Combo10's list; the first is the design default.
inline constexpr std::array<const char*, 3> kBrowserChoices = {"IE", "Edge", "Chrome"};

// The fourteen presets of every target row, in order.
extern const std::array<const char*, 14> kPresets;

class Form1 {
public:
    Form1(kit::Platform& platform, kit::UiFactory& ui);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    kit::Platform& platform;
    std::unique_ptr<kit::WindowPeer> window;

    std::string Title() const { return window->Title(); }
    void SetTitle(const std::string& t) { window->SetTitle(t); }

    kit::TabControl SSTab1{"SSTab1"};

    // Outside the tab control.
    kit::Button Command4{"Command4"}, Command5{"Command5"}, Command6{"Command6"}, Command7{"Command7"},
        Command8{"Command8"};
    kit::CheckBox Check6{"Check6"};
    kit::Label Label19{"Label19"};
    // Loopback ports of Chromium browsers the user started with a debugging port of their own,
    // as the settings file lists them ("9222,9223"); never seen, read through DevToolsPorts.
    kit::TextBox Text6{"Text6"};
    kit::Timer RunDj{"RunDj"};
    // How many Chromium pages korvix reaches now, looked at again every second.
    kit::Label ChromiumStatus{"ChromiumStatus"};
    kit::Timer ChromiumPoll{"ChromiumPoll"};

    // Page 0: click mode and IE launcher.
    kit::Frame Frame8{"Frame8"};
    kit::OptionButton Option1{"Option1"}, Option2{"Option2"}, Option3{"Option3"}, Option4{"Option4"},
        Option5{"Option5"}, Option6{"Option6"};
    kit::Timer GuanJz{"GuanJz"}, IDys{"IDys"}, ImgMs{"ImgMs"}, Jsdj{"Jsdj"}, ChaTuDj{"ChaTuDj"}, HunHeDj{"HunHeDj"};
    kit::Frame Frame1{"Frame1"};
    kit::TextBox Text3{"Text3"};
    kit::CheckBox Check14{"Check14"}, Check9{"Check9"}, Check13{"Check13"};
    kit::Button Command2{"Command2"};
    // Which browser Command2 starts (kBrowserChoices); Command2's caption follows it.
    kit::ComboBox Combo10{"Combo10"};
    kit::Timer Timer1{"Timer1"};
    // "即时点击": Chromium pages click a target the moment it appears (korvix/browser/instant.h).
    kit::CheckBox InstantClickBox{"InstantClickBox"};

    // Page 1: target rows and template slots.
    kit::CheckBox Check3{"Check3"}, Check4{"Check4"}, Check5{"Check5"};
    kit::Label Label4{"Label4"}, Label5{"Label5"}, Label6{"Label6"}, Label7{"Label7"}, Label8{"Label8"},
        Label9{"Label9"}, Label10{"Label10"}, Label11{"Label11"}, Label12{"Label12"};
    kit::ComboBox Combo1{"Combo1"}, Combo2{"Combo2"}, Combo3{"Combo3"}, Combo4{"Combo4"}, Combo5{"Combo5"},
        Combo6{"Combo6"}, Combo7{"Combo7"}, Combo8{"Combo8"}, Combo9{"Combo9"};
    kit::Frame Frame2{"Frame2"};
    kit::CheckBox Check8{"Check8"}, Check10{"Check10"}, Check11{"Check11"}, Check7{"Check7"}, Check12{"Check12"};
    kit::PictureBox Picture1{"Picture1"}, Picture2{"Picture2"}, Picture3{"Picture3"}, Picture4{"Picture4"},
        Picture5{"Picture5"};

    // Page 2: auto refresh, IE window size, speeds.
    kit::Frame Frame4{"Frame4"};
    kit::CheckBox Check1{"Check1"};
    kit::Timer AutoSx{"AutoSx"};
    kit::Label Label2{"Label2"};
    kit::Frame Frame5{"Frame5"};
    kit::Label Label3{"Label3"}, Label17{"Label17"};
    kit::TextBox Text1{"Text1"}, Text2{"Text2"};
    kit::CheckBox Check2{"Check2"};
    kit::Button Command1{"Command1"};
    kit::Frame Frame6{"Frame6"};
    kit::Label Label14{"Label14"}, Label15{"Label15"};
    kit::TextBox Text4{"Text4"}, Text5{"Text5"};

    // Page 3: the start on the shop server's clock.
    kit::Frame TimedStartFrame{"TimedStartFrame"};
    kit::CheckBox TimedStartCheck{"TimedStartCheck"};
    kit::Label StartTimeLabel{"StartTimeLabel"}, AdvanceLabel{"AdvanceLabel"};
    kit::TextBox StartTimeText{"StartTimeText"}, AdvanceText{"AdvanceText"};
    kit::Button SyncClockButton{"SyncClockButton"};
    kit::Label ClockOffsetLabel{"ClockOffsetLabel"}, CountdownLabel{"CountdownLabel"}, ClockHintLabel{"ClockHintLabel"};
    kit::Timer TimedStartTimer{"TimedStartTimer"};
    // Measures the server clock of an address, keeping the window alive meanwhile (set by the
    // program's start-up: the HTTP client is the platform's).
    std::function<ServerOffset(const std::string& url)> MeasureServerClock;
    TimedStartState TimedStart;

    // Opens the capture window for the slot Label19 names (set by the program's start-up: the
    // capture tool is Windows-only).
    std::function<void()> OpenCaptureWindow;

    // Window-level references (each set to Nothing by Stop).
    kit::Object ShellWindowsCollection;
    kit::Object DmPlugin;
    // The Chromium browsers reached through their DevTools ports, kept between passes.
    std::shared_ptr<ChromiumPages> Chromium;
    // The instant-click watchers of the Chromium pages.
    std::shared_ptr<InstantClicker> InstantClick;

    // How many Stops have begun. A tick notes it at its start (TickTurn) to learn later that a
    // Stop ran inside one of its waits.
    std::uint64_t stops = 0;
    // Whether the running run holds the platform's fine clock (from Start to Stop).
    bool run_holds_fine_clock = false;

    // Row k (1..9), its group's tick box, slot k (1..5) pieces.
    kit::ComboBox& Row(int k);
    kit::CheckBox& GroupBox(int group);
    kit::PictureBox& SlotPicture(int slot);
    kit::CheckBox& SlotBox(int slot);
    // The mode timers in the order the dispatcher tests the options, with their options.
    std::array<kit::OptionButton*, 6> Options();
    std::array<kit::Timer*, 6> ModeTimers();

    // Every control and timer, for tools and tests that look them up by name.
    kit::Control* FindControl(const std::string& name);
    kit::Timer* FindTimer(const std::string& name);

private:
    std::vector<kit::OptionButton*> option_group_;
    std::vector<kit::Control*> all_;
    std::vector<kit::Timer*> timers_;
};

}  // namespace korvix
