// Headless backend: controls in memory, a virtual millisecond clock and an event queue, so that
// timing rules are tested deterministically on any machine in microseconds.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/trace.h"
#include "kit/ui.h"

namespace kit {

struct ShownBox {
    std::string text, title;
    unsigned style;
};
struct StartedProcess {
    std::string application, command_line;
    int show;
};

class HeadlessPlatform : public Platform {
public:
    HeadlessPlatform();
    // ---- Platform
    std::uint32_t NowMs() override { return static_cast<std::uint32_t>(base_ms_ + now_us_ / 1000); }
    void PumpOnce() override;
    void SleepMs(std::uint32_t ms) override;
    int MessageBox(std::string_view text, std::string_view title, unsigned style) override;
    bool StartProcess(const std::string& application, const std::string& command_line, int show) override;
    std::optional<std::string> Env(const std::string& name) override;
    std::string DecodeAnsi(std::string_view bytes) override;
    std::string ProgramFolder() override { return program_folder; }
    std::string SystemFolder() override { return system_folder; }
    Object CreateObject(std::string_view name) override;
    int AsyncKeyState(int vk) override;
    std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                            const std::string& value_name) override;
    FolderResult CreateFolder(const std::string& path) override;
    DesktopRect VirtualDesktop() override { return virtual_desktop; }
    Trace* trace() override { return &trace_; }
    std::int64_t SteadyUs() override { return static_cast<std::int64_t>(now_us_); }
    std::int64_t WallUs() override { return wall_base_us + static_cast<std::int64_t>(now_us_); }
    std::int64_t LocalBiasUs() override { return local_bias_us; }
    void YieldCpu() override { now_us_ += yield_cost_us; }
    void WakeUi() override {
        Post([this] {
            if (OnWake) OnWake();
        });
    }

    // Whether the fine clock is held now, and every change of it in order.
    bool fine_clock = false;
    std::vector<bool> fine_clock_changes;

    // ---- test controls
    // Virtual time a pump pass costs (a pass is never free, or a timed wait would never end).
    std::uint64_t pass_cost_us = 100;
    // Where the 32-bit millisecond clock starts (to test a wrap-around).
    void SetClockBase(std::uint32_t ms) { base_ms_ = ms; }
    std::uint64_t ElapsedUs() const { return now_us_; }
    // The calendar clock at virtual time 0 (microseconds since 1970 UTC), the time zone's bias,
    // and the virtual time a YieldCpu costs.
    std::int64_t wall_base_us = 1'800'000'000'000'000;
    std::int64_t local_bias_us = 8LL * 3600 * 1'000'000;
    std::uint64_t yield_cost_us = 5;
    // Lets the program idle (the message loop waits for the next event) until `ms` more
    // virtual milliseconds have passed, firing timers and scheduled events on the way.
    void RunFor(std::uint32_t ms);
    // Runs `f` from the message loop once the virtual time has reached `at_us` (from start).
    void At(std::uint64_t at_us, std::function<void()> f);
    // Runs `f` at the next pump pass (as a message posted now).
    void Post(std::function<void()> f) { At(now_us_, std::move(f)); }
    std::map<std::string, std::string> env;
    std::string ansi_codepage = "CP1252";  // iconv name
    std::string program_folder = "C:\\korvix";
    std::string system_folder = "C:\\windows\\system32";
    DesktopRect virtual_desktop{0, 0, 1920, 1080};
    std::vector<ShownBox> boxes;
    std::vector<int> box_answers;  // answered in order; AnswerOk when empty
    std::vector<StartedProcess> processes;
    bool start_fails = false;
    std::map<std::string, std::function<Object()>> factories;  // CreateObject by name
    // Key states by virtual-key code (absent: 0, not pressed); tests change them as they go.
    // Every query is recorded in order.
    std::map<int, int> key_states;
    std::vector<int> key_queries;
    int pump_passes = 0;
    // Runs at the start of every pump pass, before anything due is handled: lets a test do what a
    // user does at an exact point inside a wait (press Stop, say).
    std::function<void()> on_pass;
    // Text values of the registry by RegistryKey(root, key, value name); every read is recorded
    // in order, as that same string.
    std::map<std::string, std::string> registry;
    std::vector<std::string> registry_reads;
    static std::string RegistryKey(RegistryRoot root, const std::string& key, const std::string& value_name);
    // Folders that exist, by path as given; CreateFolder adds to them. Paths in fail_folders fail.
    std::vector<std::string> folders;
    std::vector<std::string> fail_folders;
    std::vector<std::string> created;  // names given to CreateObject

    // Timers register themselves here.
    struct TimerSlot {
        Timer* timer;
        bool armed = false;
        std::uint32_t interval = 0;
        std::uint64_t due_us = 0;
    };
    std::vector<TimerSlot*> timers;

protected:
    void SetFineClock(bool on) override {
        fine_clock = on;
        fine_clock_changes.push_back(on);
    }

private:
    // Handles what is due at the current time; returns whether anything ran.
    bool DispatchDue();
    std::uint64_t NextDue() const;
    std::uint64_t now_us_ = 0;
    std::uint32_t base_ms_ = 0;
    Trace trace_;
    struct Event {
        std::uint64_t at;
        std::uint64_t seq;
        std::function<void()> f;
    };
    std::vector<Event> events_;
    std::uint64_t seq_ = 0;
};

class HeadlessUi : public UiFactory {
public:
    explicit HeadlessUi(HeadlessPlatform& p) : p_(p) {}
    std::unique_ptr<WindowPeer> MakeWindow(std::string_view title, int client_w, int client_h) override;
    std::unique_ptr<ControlPeer> MakeControl(Control& control, std::string_view text, const Place& where,
                                             unsigned flags) override;
    std::unique_ptr<TimerPeer> MakeTimer(Timer& timer) override;
    // Where each control was placed, by name (layout tests).
    std::map<std::string, Place> places;
    // Files that "exist" as loadable pictures; any other path fails to load.
    std::vector<std::string>* pictures = nullptr;
private:
    HeadlessPlatform& p_;
};

}  // namespace kit
