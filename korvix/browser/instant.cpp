/*
 * Turns the window's boxes, running mode and rows into one config, keeps a watcher script carrying
 * that config in each reached Chromium page, and clicks what the watchers report. Control takes
 * two paths: Sync, run by the box and the one-second poll, installs, replaces or removes watchers,
 * while Serve, run by the platform's wake-up, reads the reports. They share pages_, keyed by
 * session id, and the config's tag ties them together: Serve clicks a report only if the report,
 * the page's entry and the config wanted now carry the same tag. Install also hooks each browser's
 * arrival signal, without which Serve would not be woken.
 */
#include "korvix/browser/instant.h"

#include <cstdio>
#include <functional>

#include "kit/trace.h"
#include "korvix/browser/chromium.h"
#include "korvix/browser/chromium_scripts.h"
#include "korvix/browser/instant_scripts.h"

namespace korvix {

using kit::devtools::Json;

// Hashes the mode and rows into 16 hex digits. The NUL before each row keeps row borders in the
// hash input: rows "ab","c" and "a","bc" would otherwise both read "abc". std::hash need only be
// stable within one run, so a tag must not be stored for a later one.
std::string InstantConfig::Tag() const {
    std::string all = mode;
    for (const std::string& r : rows) all += '\0' + r;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::hash<std::string>{}(all)));
    return hex;
}

// Reads the form afresh at each call and caches nothing, so callers compare tags to notice a
// change.
std::optional<InstantConfig> WantedInstantConfig(Form1& f) {
    if (!f.InstantClickBox.Ticked()) return std::nullopt;
    InstantConfig c;
    // The mode that runs is the one whose timer the dispatcher has switched on.
    if (f.GuanJz.Enabled()) c.mode = "keyword";
    else if (f.IDys.Enabled()) c.mode = "id";
    else if (f.ImgMs.Enabled()) c.mode = "image";
    else return std::nullopt;
    // Each group owns three consecutive rows: group 2 gives k from 2*3-2=4 to 6. Empty rows are
    // passed on too, and with no group ticked the config is still wanted, just with no rows.
    for (int group = 1; group <= 3; ++group)
        if (f.GroupBox(group).Ticked())
            for (int k = group * 3 - 2; k <= group * 3; ++k) c.rows.push_back(f.Row(k).Text());
    return c;
}

std::string InstantWatcherScript(const std::optional<InstantConfig>& config) {
    // Without a config this stays null and dumps as "null", the argument on which the watcher
    // stops itself, so one script text serves for installing and removing.
    Json cfg = nullptr;
    if (config) cfg = {{"mode", config->mode}, {"rows", config->rows}, {"tag", config->Tag()}};
    // Non-ASCII escaped: the rows stay strings whatever they hold.
    return std::string(instant_scripts::kWatcher) + "(" + chromium_scripts::kPrepareClick + ")(" +
           cfg.dump(-1, ' ', true) + ")";
}

InstantClicker& Instant(Form1& f) {
    if (!f.InstantClick) f.InstantClick = std::make_shared<InstantClicker>(f);
    return *f.InstantClick;
}

// Hooks a browser's transport once, however many of its pages are watched.
void InstantClicker::Signal(const std::shared_ptr<ChromiumBrowser>& b) {
    // The key is a bare address, which a new browser may get after an old one died. The expired
    // check makes sure such a newcomer still gets its own signal.
    if (browsers_.count(b.get()) && !browsers_[b.get()].expired()) return;
    browsers_[b.get()] = b;
    kit::Platform* p = &f_.platform;
    // From the transport's receiving thread: only a wake-up crosses over.
    b->session->SetArrivalSignal([p] { p->WakeUi(); });
}

// Serves both a page's first install and a change of config; only the first switches on the
// domains and adds the binding. The binding has to be there before the script runs, because the
// watcher reports targets already in the document as soon as it is installed.
void InstantClicker::Install(const std::shared_ptr<ChromiumBrowser>& b, const std::string& target,
                             const std::string& session, const InstantConfig& config) {
    ChromiumPage page(b, target, session);
    auto it = pages_.find(session);
    if (it == pages_.end()) {
        // New documents run their added scripts only with the page domain on; bindings work only
        // with the runtime domain on.
        page.Call("Page.enable", Json::object());
        page.Call("Runtime.enable", Json::object());
        page.Call("Runtime.addBinding", {{"name", instant_scripts::kBinding}});
        Signal(b);
        // The entry is made only after the steps above went through, with an empty tag. A throw
        // before this leaves no entry, and one after it leaves a tag that differs from the wanted
        // one; either way Sync installs again.
        it = pages_.emplace(session, Watch{b, target, {}, {}}).first;
    }
    const std::string script = InstantWatcherScript(config);
    if (!it->second.script_id.empty()) {
        page.Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", it->second.script_id}});
        // Cleared at once, so that if adding the new script throws, the retry does not remove the
        // same identifier twice.
        it->second.script_id.clear();
    }
    it->second.script_id =
        page.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}).at("identifier").get<std::string>();
    // The added script runs only in documents loaded from now on; this call covers the one already
    // loaded.
    page.Call("Runtime.evaluate", {{"expression", script}, {"silent", true}});
    // Written last: a matching tag is what tells Sync that the whole install succeeded.
    it->second.tag = config.Tag();
}

// Undoes Install. Each step has its own Attempt, so one that fails does not keep the later ones
// from running. When the browser object is gone there is nothing left to talk to.
void InstantClicker::Remove(const std::string& session, Watch& w) {
    auto b = w.browser.lock();
    if (!b) return;
    ChromiumPage page(b, w.target, session);
    if (!w.script_id.empty())
        kit::Attempt([&] { page.Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", w.script_id}}); });
    kit::Attempt([&] { page.Call("Runtime.evaluate", {{"expression", InstantWatcherScript(std::nullopt)}, {"silent", true}}); });
    kit::Attempt([&] { page.Call("Runtime.removeBinding", {{"name", instant_scripts::kBinding}}); });
    kit::Attempt([&] { page.Call("Runtime.disable", Json::object()); });
    kit::Attempt([&] { page.Call("Page.disable", Json::object()); });
}

void InstantClicker::Sync() {
    // A call that comes in during a pass only asks for another one. The outer loop then reads the
    // form again, so a change made meanwhile is not lost.
    if (syncing_) {
        resync_ = true;
        return;
    }
    ChromiumPages* road = ChromiumRoad(f_);
    if (!road) return;
    syncing_ = true;
    // Resets the flag on every way out, the early returns inside the loop and exceptions included;
    // a flag left set would turn all later calls away.
    struct Done {
        bool& b;
        ~Done() { b = false; }
    } done{syncing_};
    do {
        resync_ = false;
        const auto wanted = WantedInstantConfig(f_);
        if (!wanted && pages_.empty()) return;
        std::vector<std::shared_ptr<ChromiumPage>> pages;
        // A failed listing leaves pages_ untouched. Going on with an empty list would count every
        // watched page as gone.
        if (!kit::Attempt([&] { pages = road->Pages(); })) return;
        std::set<std::string> present;
        for (const auto& page : pages) {
            const std::string session = page->session_id();
            present.insert(session);
            auto it = pages_.find(session);
            if (wanted) {
                if (it == pages_.end() || it->second.tag != wanted->Tag())
                    kit::Attempt([&] { Install(page->shared_browser(), page->target_id(), session, *wanted); });
            } else if (it != pages_.end()) {
                // Copied out because erase destroys the entry, while Remove still needs its target
                // and script id.
                Watch w = it->second;
                pages_.erase(it);
                Remove(session, w);
            }
        }
        // Pages gone (closed, their session lost) took their watcher's registration with them.
        for (auto it = pages_.begin(); it != pages_.end();)
            it = present.count(it->first) ? std::next(it) : pages_.erase(it);
    } while (resync_);
}

// Handles all waiting reports, in passes: a wake-up during a pass sets again_, which is cleared
// before the browsers are read, so messages arriving meanwhile get a further pass.
void InstantClicker::Serve() {
    if (serving_) {
        again_ = true;
        return;
    }
    serving_ = true;
    struct Done {
        bool& b;
        ~Done() { b = false; }
    } done{serving_};
    do {
        again_ = false;
        const auto wanted = WantedInstantConfig(f_);
        const std::string tag = wanted ? wanted->Tag() : std::string();
        // Strong references taken before any click keep the browsers alive through the loop below,
        // and leave browsers_ free to change while a click pumps messages.
        std::vector<std::shared_ptr<ChromiumBrowser>> browsers;
        for (auto it = browsers_.begin(); it != browsers_.end();) {
            auto b = it->second.lock();
            if (!b || !b->session || !b->session->IsOpen()) {
                it = browsers_.erase(it);
                continue;
            }
            browsers.push_back(std::move(b));
            ++it;
        }
        for (const auto& b : browsers) {
            b->session->Drain();
            // Only the watchers turn the runtime's and page's events on: those are ours to read (or
            // drop); everything else stays for its own reader.
            auto events = b->session->TakeEvents([&](const Json& e) {
                const std::string method = e.value("method", "");
                return method.rfind("Runtime.", 0) == 0 || method.rfind("Page.", 0) == 0;
            });
            for (const Json& e : events) {
                // The events are already out of the queue here, so with nothing wanted they are
                // dropped instead of piling up.
                if (e.value("method", "") != "Runtime.bindingCalled" || tag.empty()) continue;
                const auto p = e.find("params");
                if (p == e.end() || !p->is_object()) continue;
                const Json& params = *p;
                if (params.value("name", "") != instant_scripts::kBinding) continue;
                const std::string session = e.value("sessionId", "");
                auto w = pages_.find(session);
                if (w == pages_.end() || w->second.tag != tag) continue;
                // With exceptions off, text that is not JSON gives a discarded value, which
                // is_object turns away below.
                const Json report = Json::parse(params.value("payload", ""), nullptr, false);
                // Made under an older config (rows or mode changed since): not a target now.
                if (!report.is_object() || report.value("tag", "") != tag || !report.contains("at")) continue;
                ChromiumPage page(b, w->second.target, session);
                // A click that fails costs only its own report; the loop goes on with the next.
                kit::Attempt([&] { page.ClickAt(report["at"]); });
            }
        }
    } while (again_);
}

// Call this after the poll's own handler is set: it wraps the handler it finds and runs that
// first, whereas one assigned later would replace the wrapper and stop the following. OnWake and
// the box's OnClick are replaced outright.
void WireInstantClick(Form1& f) {
    f.InstantClickBox.OnClick = [&f] { kit::Attempt([&] { Instant(f).Sync(); }); };
    // The status poll runs every second, idle or running: rows, groups, the mode, new pages and
    // Stop are followed from there.
    auto poll = f.ChromiumPoll.OnTick;
    f.ChromiumPoll.OnTick = [&f, poll] {
        if (poll) poll();
        kit::Attempt([&] { Instant(f).Sync(); });
    };
    f.platform.OnWake = [&f] { kit::Attempt([&] { Instant(f).Serve(); }); };
}

}  // namespace korvix
