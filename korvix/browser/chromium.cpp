#include "korvix/browser/chromium.h"

#include <algorithm>
#include <sstream>

#include "kit/devtools/transport.h"
#include "kit/trace.h"
#include "korvix/browser/chromium_scripts.h"
#include "korvix/window/interval.h"
#include "korvix/window/paths.h"
#include "korvix/window/settings.h"

namespace korvix {

using kit::devtools::Json;

namespace {

// An element of a batch read: its value came with the batch; a click goes back to the page.
// The pass's elements are made together, so each knows the one after it.
class ChromiumElement : public PageElement {
public:
    ChromiumElement(ChromiumPage& page, const std::string& array, const Json& value, int index)
        : page_(page), array_(array), value_(value), index_(index) {}
    void Follows(ChromiumElement& before) { before.next_ = this; }
    std::string Read() override {
        if (!value_.is_string()) throw kit::AutoError("no text");
        return value_.get<std::string>();
    }
    void Click() override { page_.Click(array_, index_); }
    bool LooksAhead() const override { return true; }
    PageElement* Next() override { return next_; }
    void Prime() override { page_.Locate(array_, index_); }
private:
    ChromiumPage& page_;
    const std::string& array_;
    const Json& value_;
    ChromiumElement* next_ = nullptr;
    int index_;
};

}  // namespace

// ---- a page -----------------------------------------------------------------------------------

void ChromiumPage::Failed(const kit::devtools::Error& e) {
    using kit::devtools::Error;
    if (e.kind() == Error::Kind::TimeLimit) {
        // A page busy in an endless script would hold every later step to the time limit.
        given_up_ = true;
        kit::Attempt([&] { browser_->session->Post("Runtime.terminateExecution", Json::object(), session_); });
    } else if (e.kind() == Error::Kind::Reply && e.code() == -32001) {
        browser_->attached.erase(target_);  // the page's session is gone; attach afresh next time
    }
}

void ChromiumPage::Settle() {
    auto it = browser_->unsettled.find(session_);
    if (it == browser_->unsettled.end()) return;
    const std::int64_t release = it->second;
    browser_->unsettled.erase(it);
    // The click was made; an error in its answer only says something about the page.
    try {
        browser_->session->Await(release);
    } catch (const kit::devtools::Error& e) {
        Failed(e);
    }
}

void ChromiumPage::Ready() {
    if (given_up_) throw kit::AutoError("page given up for this pass");
    // The browser handles a page's input in order but its scripts apart from it: a command that
    // scrolls or reads the page waits until the click before it has landed.
    Settle();
    if (given_up_) throw kit::AutoError("page given up for this pass");
}

Json ChromiumPage::Answer(std::int64_t reply) {
    try {
        return browser_->session->Await(reply);
    } catch (const kit::devtools::Error& e) {
        Failed(e);
        throw;
    }
}

Json ChromiumPage::Call(std::string_view method, const Json& params) {
    Ready();
    return Answer(browser_->session->Begin(method, params, session_));
}

void ChromiumPage::ClickAt(const Json& point) {
    ++browser_->clicks;  // null: the page's script has clicked already
    if (point.is_null()) return;
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
        throw kit::AutoError("no point to click");
    const double x = point[0].get<double>(), y = point[1].get<double>();
    auto event = [&](const char* type) {
        return Json{{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}};
    };
    // The browser handles a page's input events in order: the release is answered only after the
    // press was, so its answer says both landed. It is not waited for here: the pause after a
    // click runs while the browser delivers it, and the page's next command waits for it.
    Ready();
    if (turn && !turn->Live()) throw kit::AutoError("stopped");
    auto& session = *browser_->session;
    // Both in one write: the release does not wait for the press to make its way out of this
    // machine first.
    browser_->unsettled[session_] = session.PostAndBegin("Input.dispatchMouseEvent", event("mousePressed"),
                                                         "Input.dispatchMouseEvent", event("mouseReleased"), session_);
}

void ChromiumPage::Unlocate() {
    if (located_) browser_->session->Forget(located_->reply);
    located_.reset();
}

void ChromiumPage::Locate(const std::string& array, int index) {
    Unlocate();
    if (given_up_) throw kit::AutoError("page given up for this pass");
    // Sent after the last click has landed, like any command that reads the page; while the
    // browser is still busy with it, the click will be located in its own time instead: waiting
    // here would only move the pause.
    if (auto it = browser_->unsettled.find(session_);
        it != browser_->unsettled.end() && !browser_->session->Answered(it->second))
        return;
    Ready();
    const std::int64_t reply = browser_->session->Begin(
        "Runtime.callFunctionOn",
        {{"objectId", array}, {"functionDeclaration", chromium_scripts::kLocateAt},
         {"arguments", Json::array({{{"value", index}}})}, {"returnByValue", true}},
        session_);
    located_ = Located{array, index, reply, browser_->clicks};
}

void ChromiumPage::Click(const std::string& array, int index) {
    const Json args = Json::array({{{"value", index}}});
    if (located_ && located_->array == array && located_->index == index && located_->clicks == browser_->clicks) {
        const std::int64_t reply = located_->reply;
        located_.reset();
        const Json r = Answer(reply);
        if (r.contains("exceptionDetails")) throw kit::AutoError("element gone");
        const Json& point = r["result"]["value"];
        if (!point.is_null()) return ClickAt(point);
        // No box on screen: clicked by script, as a click prepared in one call does.
        if (turn && !turn->Live()) throw kit::AutoError("stopped");
        ++browser_->clicks;
        const Json s = Call("Runtime.callFunctionOn", {{"objectId", array},
                                                        {"functionDeclaration", chromium_scripts::kScriptClickAt},
                                                        {"arguments", args}});
        if (s.contains("exceptionDetails")) throw kit::AutoError("element gone");
        return;
    }
    Unlocate();
    const Json r = Call("Runtime.callFunctionOn", {{"objectId", array},
                                                    {"functionDeclaration", chromium_scripts::kPrepareAt},
                                                    {"arguments", args},
                                                    {"returnByValue", true}});
    if (r.contains("exceptionDetails")) throw kit::AutoError("element gone");
    ClickAt(r["result"]["value"]);
}

void ChromiumPage::Each(const char* list, const char* values, const std::function<bool(PageElement&)>& each) {
    // One read for the whole list: the elements as one array kept in the page for the clicks,
    // then their texts or addresses by value. Positions are fixed for the pass.
    static unsigned pass = 0;
    const std::string group = "korvix-" + std::to_string(++pass);
    std::string array;
    Json read;
    kit::Attempt([&] {
        const Json r = Call("Runtime.evaluate", {{"expression", list}, {"objectGroup", group}, {"silent", true}});
        if (r.contains("exceptionDetails")) return;
        array = r.at("result").at("objectId").get<std::string>();
        const Json v = Call("Runtime.callFunctionOn",
                            {{"objectId", array}, {"functionDeclaration", values}, {"returnByValue", true}});
        if (!v.contains("exceptionDetails")) read = v.at("result").at("value");
    });
    if (read.is_array()) {
        std::vector<ChromiumElement> elements;
        elements.reserve(read.size());
        for (std::size_t i = 0; i < read.size(); ++i) elements.emplace_back(*this, array, read[i], static_cast<int>(i));
        for (std::size_t i = 1; i < elements.size(); ++i) elements[i].Follows(elements[i - 1]);
        for (ChromiumElement& element : elements)
            if (!each(element)) break;
    }
    Unlocate();
    if (!array.empty())
        kit::Attempt([&] { browser_->session->Post("Runtime.releaseObjectGroup", {{"objectGroup", group}}, session_); });
}

void ChromiumPage::EachLink(const std::function<bool(PageElement&)>& each) {
    Each(chromium_scripts::kLinks, chromium_scripts::kTexts, each);
}

void ChromiumPage::EachImage(const std::function<bool(PageElement&)>& each) {
    Each(chromium_scripts::kImages, chromium_scripts::kSources, each);
}

std::function<void(const std::string& key)> ChromiumPage::KeyPresser() {
    return [this](const std::string& key) {
        // The key goes in as a JSON string literal (non-ASCII escaped), which is also a script
        // string literal: whatever a row holds, it stays a string.
        const std::string expression = std::string(chromium_scripts::kPressKeyOpen) + Json(key).dump(-1, ' ', true) + ")";
        const Json r = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"silent", true}});
        if (r.contains("exceptionDetails")) throw kit::AutoError("no single element for the key");
        ClickAt(r["result"]["value"]);
    };
}

void ChromiumPage::RunScript(const std::string& script) {
    // In the page's own main world, where its functions live; what the script returns is not
    // wanted, and its object handles are let go at once.
    const Json r = Call("Runtime.evaluate", {{"expression", script}, {"objectGroup", "korvix-js"}, {"silent", true}});
    kit::Attempt([&] { browser_->session->Post("Runtime.releaseObjectGroup", {{"objectGroup", "korvix-js"}}, session_); });
    if (r.contains("exceptionDetails")) throw kit::AutoError("script error");
}

void ChromiumPage::Navigate(Go where) {
    if (where == Go::Reload) {
        Call("Page.reload", Json::object());
        return;
    }
    const Json h = Call("Page.getNavigationHistory", Json::object());
    const long at = h.at("currentIndex").get<long>() + (where == Go::Back ? -1 : 1);
    const Json& entries = h.at("entries");
    // Nothing to go back or forward to: left as it is.
    if (at < 0 || at >= static_cast<long>(entries.size())) throw kit::AutoError("no such history entry");
    Call("Page.navigateToHistoryEntry", {{"entryId", entries.at(static_cast<std::size_t>(at)).at("id")}});
}

// ---- the browsers ---------------------------------------------------------------------------------

std::shared_ptr<ChromiumBrowser> ChromiumPages::Reach(const DevToolsEndpoint& at) {
    for (const auto& b : browsers_) {
        const bool same = at.path.empty() ? b->at.port == at.port : b->at == at;
        if (same && b->session->IsOpen()) return b;
    }
    auto session = kit::devtools::ConnectBrowser(platform_, at);
    if (!session) return nullptr;
    auto b = std::make_shared<ChromiumBrowser>();
    b->at = at;
    b->session = std::move(session);
    return b;
}

std::vector<std::shared_ptr<ChromiumPage>> ChromiumPages::Pages() {
    std::vector<std::shared_ptr<ChromiumPage>> pages;
    if (!platform_.devtools) return pages;
    std::vector<std::shared_ptr<ChromiumBrowser>> reached;
    for (const DevToolsEndpoint& at : kit::devtools::FindEndpoints(profiles_, extra_ports)) {
        std::shared_ptr<ChromiumBrowser> b;
        kit::Attempt([&] { b = Reach(at); });
        if (!b) continue;
        Json targets;
        if (!kit::Attempt([&] { targets = b->session->Call("Target.getTargets").at("targetInfos"); }) ||
            !targets.is_array()) {
            b->session->Close();
            continue;
        }
        reached.push_back(b);
        // Pages closed or navigated away in another process have let their sessions go.
        std::set<std::string> gone;
        // Only these: the instant watchers' reports wait in the same queue for their own reader.
        for (const Json& e : b->session->TakeEvents(
                 [](const Json& e) { return e.value("method", "") == "Target.detachedFromTarget"; }))
            if (e.contains("params"))
                gone.insert(e["params"].value("sessionId", ""));
        std::map<std::string, std::string> kept;
        for (const Json& t : targets) {
            const std::string type = t.value("type", ""), url = t.value("url", ""), id = t.value("targetId", "");
            if (id.empty() || !kit::devtools::IsServedPage(type, url)) continue;
            std::string session;
            if (auto it = b->attached.find(id); it != b->attached.end() && !gone.count(it->second)) session = it->second;
            if (session.empty())
                kit::Attempt([&] {
                    session = b->session->Call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}})
                                  .at("sessionId")
                                  .get<std::string>();
                });
            if (session.empty()) continue;
            kept[id] = session;
            pages.push_back(std::make_shared<ChromiumPage>(b, id, session));
        }
        // Clicks on pages that went away are answered to nobody.
        for (auto it = b->unsettled.begin(); it != b->unsettled.end();) {
            const bool live = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == it->first; });
            if (live) {
                ++it;
            } else {
                b->session->Forget(it->second);
                it = b->unsettled.erase(it);
            }
        }
        b->attached = std::move(kept);
    }
    // Browsers no longer reached are let go; the pages of a pass under way keep theirs alive.
    for (const auto& b : browsers_)
        if (std::find(reached.begin(), reached.end(), b) == reached.end()) b->session->Close();
    browsers_ = std::move(reached);
    last_count_ = static_cast<int>(pages.size());
    return pages;
}

ChromiumPages* ChromiumRoad(Form1& f) {
    if (!f.platform.devtools) return nullptr;
    if (!f.Chromium) f.Chromium = std::make_shared<ChromiumPages>(f.platform, ProgramPath(f.platform, "profiles"));
    // The settings file's extra ports, as the window holds them now.
    f.Chromium->extra_ports = DevToolsPorts(f);
    return f.Chromium.get();
}

std::string ChromiumStatusText(int pages) { return "Chrome/Edge页面: " + std::to_string(pages); }

void RefreshChromiumStatus(Form1& f) {
    int n = 0;
    if (ChromiumPages* road = ChromiumRoad(f)) kit::Attempt([&] { n = static_cast<int>(road->Pages().size()); });
    const std::string text = ChromiumStatusText(n);
    if (f.ChromiumStatus.Text() != text) f.ChromiumStatus.SetText(text);
}

void SizeChromiumWindows(Form1& f) {
    ChromiumPages* road = ChromiumRoad(f);
    if (!road) return;
    const auto width = ParseInterval(f.Text1.Text());
    const auto height = ParseInterval(f.Text2.Text());
    std::map<ChromiumBrowser*, std::vector<std::string>> targets;
    std::vector<std::shared_ptr<ChromiumBrowser>> browsers;
    for (const auto& page : road->Pages()) {
        auto& list = targets[&page->browser()];
        if (list.empty()) browsers.push_back(page->shared_browser());
        list.push_back(page->target_id());
    }
    for (const auto& b : browsers) kit::devtools::SizeWindows(*b->session, targets[b.get()], width, height);
}

}  // namespace korvix
