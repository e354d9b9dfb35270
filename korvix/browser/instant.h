// Instant click ("即时点击"): while the keyword, ID or image mode runs with the box ticked, every
// Chromium page korvix reaches carries a watcher (instant_scripts.h) that reports a target of the
// running mode's rows the moment it appears, and korvix clicks it at once with the same trusted
// mouse events as the modes. The timer passes go on as before; this adds to them. IE windows and
// the JS mode get no watcher.
//
// The page reports through a DevTools binding; the transport signals every message it receives,
// the platform wakes the UI thread, and the reports are served there without waiting for a pass.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvix/window/form1.h"

namespace korvix {

struct ChromiumBrowser;

// What the watchers should look for now: the running mode ("keyword", "id", "image") and the rows
// of its switched-on groups; nothing when the box is unticked or none of the three modes runs.
struct InstantConfig {
    std::string mode;
    std::vector<std::string> rows;
    // Names this config in the page's reports, so a report made under an older one is not clicked.
    std::string Tag() const;
    bool operator==(const InstantConfig&) const = default;
};
std::optional<InstantConfig> WantedInstantConfig(Form1& f);

// The script that installs (or, with no config, removes) the watcher in a page.
std::string InstantWatcherScript(const std::optional<InstantConfig>& config);

class InstantClicker {
public:
    explicit InstantClicker(Form1& f) : f_(f) {}
    // Brings every reached page's watcher in line with the window: installed with the wanted
    // config (in the loaded document and every new one), changed when it changed, removed when
    // nothing is wanted. A page whose step fails is tried again at the next call.
    void Sync();
    // Reads what the browsers sent and clicks what the watchers reported under the config wanted
    // now; reentered calls (a click pumps) are folded into the running one.
    void Serve();
    // Pages carrying a watcher now (tests).
    std::size_t WatchedPages() const { return pages_.size(); }

private:
    struct Watch {
        std::weak_ptr<ChromiumBrowser> browser;
        std::string target;
        std::string tag;        // of the config installed
        std::string script_id;  // of the new-document script
    };
    void Install(const std::shared_ptr<ChromiumBrowser>& b, const std::string& target, const std::string& session,
                 const InstantConfig& config);
    void Remove(const std::string& session, Watch& w);
    void Signal(const std::shared_ptr<ChromiumBrowser>& b);

    Form1& f_;
    std::map<std::string, Watch> pages_;  // by the page's session id
    std::map<ChromiumBrowser*, std::weak_ptr<ChromiumBrowser>> browsers_;
    bool serving_ = false, again_ = false;
    bool syncing_ = false, resync_ = false;
};

// The window's clicker, made at first use.
InstantClicker& Instant(Form1& f);

// The box's click, the status poll's follow-up and the platform's wake-up.
void WireInstantClick(Form1& f);

}  // namespace korvix
