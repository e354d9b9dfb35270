/*
 * Simulates a desktop in memory, with time that moves only when the program pumps, sleeps, yields
 * or is run forward. Scheduled events and armed timers wait until the virtual clock reaches their
 * due time, and DispatchDue then runs them on the caller's thread. Message boxes, processes,
 * registry reads and the like are recorded and answered from fields a test fills in beforehand.
 * Controls and windows just hold their state, while timers register a slot with the platform so
 * that its clock can fire them.
 */
#include "kit/headless.h"

#include <algorithm>
#include <iconv.h>
#include <sstream>

namespace kit {

HeadlessPlatform::HeadlessPlatform() = default;

bool HeadlessPlatform::DispatchDue() {
    bool ran = false;
    // Posted events first, in order, then due timers: like a message queue.
    std::sort(events_.begin(), events_.end(),
              [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
    // Events due at the same microsecond run in the order they were added, because seq breaks the
    // tie.
    while (!events_.empty() && events_.front().at <= now_us_) {
        // The event leaves the queue before it runs, since f may add events or pump again, and
        // must neither upset the loop nor be run twice.
        auto f = std::move(events_.front().f);
        events_.erase(events_.begin());
        ran = true;
        f();
    }
    // Copy: a tick may add or remove timers.
    auto slots = timers;
    for (TimerSlot* s : slots) {
        // An earlier tick may have destroyed this timer, so the copied pointer is looked up in the
        // live list before it is followed. Timers added during the pass are not in the copy and
        // wait for the next one.
        if (std::find(timers.begin(), timers.end(), s) == timers.end()) continue;
        // Missed periods are not made up: a 10 ms timer due at 20000 us but reached at 57000 fires
        // once and is next due at 67000.
        if (s->armed && s->due_us <= now_us_) {
            // One WM_TIMER at most per timer and pass; the next period counts from now.
            s->due_us = now_us_ + std::uint64_t{s->interval} * 1000;
            ran = true;
            // Fire comes after the new due time is set, so a tick that calls Arm or Disarm has the
            // last word.
            s->timer->Fire();
        }
    }
    return ran;
}

// UINT64_MAX means nothing is scheduled. The whole list is scanned because events_ is sorted only
// when dispatching.
std::uint64_t HeadlessPlatform::NextDue() const {
    std::uint64_t next = UINT64_MAX;
    for (const Event& e : events_) next = std::min(next, e.at);
    for (const TimerSlot* s : timers)
        if (s->armed) next = std::min(next, s->due_us);
    return next;
}

void HeadlessPlatform::PumpOnce() {
    ++pump_passes;
    trace_.add("pump");
    now_us_ += pass_cost_us;
    // Runs after the clock has moved and before dispatch, so an event on_pass posts is handled in
    // this same pass.
    if (on_pass) on_pass();
    DispatchDue();
}

// Only the clock moves: timers and events that fall due meanwhile wait for the next dispatch.
void HeadlessPlatform::SleepMs(std::uint32_t ms) { now_us_ += std::uint64_t{ms} * 1000; }

// Jumps from one due time to the next instead of stepping. With a 100 ms timer armed at 0,
// RunFor(250) fires it at 100 and 200 and ends at 250. What is due exactly at the end still runs.
void HeadlessPlatform::RunFor(std::uint32_t ms) {
    const std::uint64_t end = now_us_ + std::uint64_t{ms} * 1000;
    for (;;) {
        std::uint64_t next = NextDue();
        if (next > end) break;
        // Something may be overdue already, after SleepMs for example; max keeps the clock from
        // going back to its due time.
        now_us_ = std::max(now_us_, next);
        DispatchDue();
    }
    // A callback may itself have pumped or slept past the end, and that time is kept.
    now_us_ = std::max(now_us_, end);
}

// A time already past is accepted; the event is then due at the next dispatch.
void HeadlessPlatform::At(std::uint64_t at_us, std::function<void()> f) {
    events_.push_back(Event{at_us, seq_++, std::move(f)});
}

int HeadlessPlatform::MessageBox(std::string_view text, std::string_view title, unsigned style) {
    boxes.push_back(ShownBox{std::string(text), std::string(title), style});
    trace_.add("box " + std::string(text));
    if (box_answers.empty()) return AnswerOk;
    int a = box_answers.front();
    box_answers.erase(box_answers.begin());
    return a;
}

bool HeadlessPlatform::StartProcess(const std::string& application, const std::string& command_line, int show) {
    // Recorded before the outcome is decided, so a start made to fail is listed as well.
    processes.push_back(StartedProcess{application, command_line, show});
    trace_.add("start " + command_line);
    return !start_fails;
}

std::optional<std::string> HeadlessPlatform::Env(const std::string& name) {
    // Windows looks environment names up without regard to case.
    for (auto& [k, v] : env) {
        // Equal lengths must be checked first, because std::equal reads as many characters from
        // name as k has.
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    }
    return std::nullopt;
}

std::string HeadlessPlatform::DecodeAnsi(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8", ansi_codepage.c_str());
    // With a code page iconv does not know, the bytes are returned unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inleft = bytes.size();
    char* o = out.data();
    size_t oleft = out.size();
    while (inleft > 0) {
        // iconv advances both pointers and lowers both counts as it converts, so after a failure
        // the loop resumes just behind the byte that stopped it.
        if (iconv(cd, &in, &inleft, &o, &oleft) == static_cast<size_t>(-1)) {
            // Like the platform, an undecodable byte becomes a replacement mark; go on.
            ++in;
            --inleft;
            if (oleft >= 1) { *o++ = '?'; --oleft; }
        }
    }
    iconv_close(cd);
    // Cuts off the unused tail: "abc" gets a 28-byte buffer, 25 bytes stay unused, and 3 remain.
    out.resize(out.size() - oleft);
    return out;
}

Object HeadlessPlatform::CreateObject(std::string_view name) {
    created.emplace_back(name);
    trace_.add("create " + std::string(name));
    // Unlike environment and registry names, factory names must match in case.
    auto it = factories.find(std::string(name));
    if (it == factories.end()) throw AutoError("class not registered: " + std::string(name));
    return it->second();
}

int HeadlessPlatform::AsyncKeyState(int vk) {
    key_queries.push_back(vk);
    auto it = key_states.find(vk);
    return it == key_states.end() ? 0 : it->second;
}

std::string HeadlessPlatform::RegistryKey(RegistryRoot root, const std::string& key, const std::string& value_name) {
    return std::string(root == RegistryRoot::CurrentUser ? "HKCU\\" : "HKLM\\") + key + "|" + value_name;
}

namespace {
std::string Lower(std::string s) {
    // Changes ASCII letters only, so the result does not depend on the locale and other bytes stay
    // as they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

std::optional<std::string> HeadlessPlatform::RegistryText(RegistryRoot root, const std::string& key,
                                                          const std::string& value_name) {
    const std::string wanted = RegistryKey(root, key, value_name);
    registry_reads.push_back(wanted);
    trace_.add("registry " + wanted);
    // Key and value names are not case-sensitive on Windows.
    for (auto& [k, v] : registry)
        if (Lower(k) == Lower(wanted)) return v;
    return std::nullopt;
}

FolderResult HeadlessPlatform::CreateFolder(const std::string& path) {
    trace_.add("mkdir " + path);
    auto has = [](const std::vector<std::string>& list, const std::string& p) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return Lower(x) == Lower(p); });
    };
    // Failure is checked first, so a path in both lists fails. Paths are compared whole, and a
    // missing parent folder is not noticed.
    if (has(fail_folders, path)) return FolderResult::Failed;
    if (has(folders, path)) return FolderResult::Existed;
    folders.push_back(path);
    return FolderResult::Created;
}

namespace {

class MemWindow : public WindowPeer {
public:
    explicit MemWindow(std::string_view title) : title_(title) {}
    std::string Title() const override { return title_; }
    void SetTitle(std::string_view t) override { title_ = std::string(t); }
    void SetTopmost(bool on) override { topmost_ = on; }
    bool Topmost() const override { return topmost_; }
    void Show() override { shown_ = true; }
    void* Handle() const override { return nullptr; }
private:
    std::string title_;
    bool topmost_ = false;
    bool shown_ = false;
};

class MemControl : public ControlPeer {
public:
    MemControl(Kind kind, std::string_view text, unsigned flags, std::vector<std::string>* pictures)
        : kind_(kind), enabled_(!(flags & StartDisabled)), visible_(!(flags & StartHidden)),
          value_((flags & StartChecked) ? 1 : 0), list_only_(kind == Kind::ComboBox && (flags & DropDownList)),
          pictures_(pictures) {
        // A tab control's text is its page titles, one per line: "A\nB" gives items A and B and
        // leaves Text empty. A list-only combo box ignores its initial text, having no items yet.
        if (kind == Kind::Tab) {
            std::stringstream ss{std::string(text)};
            for (std::string line; std::getline(ss, line, '\n');) items_.push_back(line);
        } else if (!list_only_) {
            text_ = std::string(text);
        }
    }
    std::string Text() const override { return text_; }
    void SetText(std::string_view t) override {
        // A list without an edit part shows only its own items, as the platform's does.
        if (list_only_ && std::find(items_.begin(), items_.end(), t) == items_.end()) return;
        text_ = std::string(t);
    }
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool on) override { enabled_ = on; }
    bool Visible() const override { return visible_; }
    void SetVisible(bool on) override { visible_ = on; }
    int Value() const override { return value_; }
    void SetValue(int v) override { value_ = v; }
    void AddItem(std::string_view item) override { items_.emplace_back(item); }
    std::vector<std::string> Items() const override { return items_; }
    bool LoadPicture(const std::string& path) override {
        // A failed load also drops the picture shown before, and without a list of pictures every
        // load fails.
        picture_ = pictures_ && std::find(pictures_->begin(), pictures_->end(), path) != pictures_->end();
        return picture_;
    }
    void ClearPicture() override { picture_ = false; }
    bool HasPicture() const override { return picture_; }
private:
    Kind kind_;
    std::string text_;
    bool enabled_, visible_;
    int value_;
    bool list_only_;
    std::vector<std::string> items_;
    std::vector<std::string>* pictures_;
    bool picture_ = false;
};

class MemTimer : public TimerPeer {
public:
    MemTimer(HeadlessPlatform& p, Timer& t) : p_(p) {
        slot_.timer = &t;
        // The platform keeps this slot's address, so it must outlive the timer, and the destructor
        // must take the slot out again.
        p_.timers.push_back(&slot_);
    }
    ~MemTimer() override { std::erase(p_.timers, &slot_); }
    void Arm(std::uint32_t ms) override {
        slot_.armed = true;
        slot_.interval = ms;
        // Counted from now, so arming a running timer again restarts its period.
        slot_.due_us = p_.ElapsedUs() + std::uint64_t{ms} * 1000;
    }
    void Disarm() override { slot_.armed = false; }
private:
    HeadlessPlatform& p_;
    HeadlessPlatform::TimerSlot slot_;
};

}  // namespace

std::unique_ptr<WindowPeer> HeadlessUi::MakeWindow(std::string_view title, int, int) {
    return std::make_unique<MemWindow>(title);
}

std::unique_ptr<ControlPeer> HeadlessUi::MakeControl(Control& control, std::string_view text, const Place& where,
                                                     unsigned flags) {
    places[control.name()] = where;
    // The control keeps the pointer as it is now, so pictures must be set before controls are
    // made; paths added to that list later are still seen.
    return std::make_unique<MemControl>(control.kind(), text, flags, pictures);
}

std::unique_ptr<TimerPeer> HeadlessUi::MakeTimer(Timer& timer) { return std::make_unique<MemTimer>(p_, timer); }

}  // namespace kit
