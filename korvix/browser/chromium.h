// The Chromium road: the Chromium browsers (Edge, Chrome) korvix reaches through their DevTools
// ports on 127.0.0.1, and their pages as pages the modes serve.
//
// A browser is reached when it runs with a profile folder under korvix's own "profiles" folder
// or on one of the extra loopback ports the user lists (kit/devtools/browsers.h). Each browser gets one WebSocket, kept from pass to pass; each
// page target of it is attached once in flat mode and then addressed by its session id.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/devtools/browsers.h"
#include "kit/devtools/session.h"
#include "korvix/browser/page.h"

namespace korvix {

using DevToolsEndpoint = kit::devtools::Endpoint;
inline constexpr std::uint32_t kDevToolsTimeLimitMs = kit::devtools::kTimeLimitMs;

struct ChromiumBrowser {
    DevToolsEndpoint at;
    std::unique_ptr<kit::devtools::Session> session;
    std::map<std::string, std::string> attached;  // target id -> session id
    // Page session id -> the release of its last click, not yet answered. Kept with the browser,
    // so that the next pass's first command to that page still waits for it.
    std::map<std::string, std::int64_t> unsettled;
    // Clicks made on any page of the browser: a click located ahead of its time is made only
    // where none came in between.
    std::uint64_t clicks = 0;
};

class ChromiumPage : public Page {
public:
    ChromiumPage(std::shared_ptr<ChromiumBrowser> browser, std::string target_id, std::string session_id)
        : browser_(std::move(browser)), target_(std::move(target_id)), session_(std::move(session_id)) {}
    ~ChromiumPage() override { Unlocate(); }
    void EachLink(const std::function<bool(PageElement&)>& each) override;
    void EachImage(const std::function<bool(PageElement&)>& each) override;
    std::function<void(const std::string& key)> KeyPresser() override;
    void RunScript(const std::string& script) override;
    void Navigate(Go where) override;

    const std::string& target_id() const { return target_; }
    const std::string& session_id() const { return session_; }
    ChromiumBrowser& browser() { return *browser_; }
    // The tick this page is served for: once a Stop has ended it, no press goes out, also
    // when the Stop ran while a click waited for the page's answer.
    const TickTurn* turn = nullptr;
    const std::shared_ptr<ChromiumBrowser>& shared_browser() const { return browser_; }
    // A command to this page; a page that let one command run out of time is given up for the
    // rest of the pass (its steps fail at once) and its running script is ended.
    kit::devtools::Json Call(std::string_view method, const kit::devtools::Json& params);
    // Clicks where a prepared click said: pressed and released at that point, as a real mouse
    // does (the page sees a trusted click); null means the script clicked already. Returns once
    // both are sent: the browser's answer is waited for by the next command to this page.
    void ClickAt(const kit::devtools::Json& point);
    // A click on element `index` of a batch's array, in two halves: Locate sends for where it
    // lands (scrolling it into view) without waiting; Click clicks it, with that answer when it
    // is for this element and no click came since, else located afresh.
    void Locate(const std::string& array, int index);
    void Click(const std::string& array, int index);

private:
    struct Located {
        std::string array;
        int index;
        std::int64_t reply;
        std::uint64_t clicks;  // the browser's count when it was sent
    };
    // Drops a located click that will not be made.
    void Unlocate();
    // Waits for the answer to this page's last click, if any is still out.
    void Settle();
    // Before a command to the page: its last click has landed; throws when it was given up.
    void Ready();
    // Waits for a command's answer; a failure says what it says about the page (see Failed).
    kit::devtools::Json Answer(std::int64_t reply);
    // What a command that failed says about the page: a time limit gives it up for the pass.
    void Failed(const kit::devtools::Error& e);
    void Each(const char* list, const char* values, const std::function<bool(PageElement&)>& each);
    std::shared_ptr<ChromiumBrowser> browser_;
    std::string target_, session_;
    bool given_up_ = false;
    std::optional<Located> located_;
};

// The browsers korvix reaches, kept between passes.
class ChromiumPages {
public:
    ChromiumPages(kit::Platform& platform, std::string profiles_folder)
        : platform_(platform), profiles_(std::move(profiles_folder)) {}
    // Loopback ports of browsers the user started with a debugging port of their own.
    std::vector<std::uint16_t> extra_ports;
    // Every page served now, browser by browser, each attached. Browsers that cannot be reached
    // (closed, a stale port file, a port that answers something else) are left out.
    std::vector<std::shared_ptr<ChromiumPage>> Pages();
    // How many pages the last look found.
    int LastCount() const { return last_count_; }
private:
    std::shared_ptr<ChromiumBrowser> Reach(const DevToolsEndpoint& at);
    kit::Platform& platform_;
    std::string profiles_;
    std::vector<std::shared_ptr<ChromiumBrowser>> browsers_;
    int last_count_ = 0;
};

// The window's Chromium road, made at its first use (none where the platform has no way to
// browsers' ports).
ChromiumPages* ChromiumRoad(Form1& f);

// The status line: "Chrome/Edge页面: N" with the number of pages reached now.
std::string ChromiumStatusText(int pages);
void RefreshChromiumStatus(Form1& f);

// The sizing pass for Chromium windows: each browser window showing a page gets its top edge at
// 0 and the width and height of Text1 and Text2 (a box that holds no number leaves that one
// alone), once per window however many of its tabs are served.
void SizeChromiumWindows(Form1& f);

}  // namespace korvix
