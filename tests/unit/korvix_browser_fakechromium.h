// A fake Chromium for unit tests: browsers on loopback ports with page targets, each page a small
// element list, answering the DevTools commands korvix sends as the real browser would, in
// memory and at once. What the page sees lands in the platform's trace, named like the fake IE's
// lines: "t1:a0.Click(trusted)" (a mouse press and release on the element), "t1:a0.click()" (a
// script click), "t1.script(...)", "t1.reload", "t1.go(<url>)", "window 1 bounds {...}".
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/devtools/session.h"
#include "kit/headless.h"
#include "korvix/browser/chromium_scripts.h"
#include "korvix/browser/instant_scripts.h"

namespace chromiumtest {

using kit::devtools::Json;

// An element is known by its index in FakeTab::elements: lists store that index and Centre turns
// it into a point. Removing one means setting `gone`, because erasing it would shift the index and
// centre of those after it.
struct FakeElement {
    std::string label, tag, text, src, id, name;
    // When false, kTexts answers null at this element's position, so the texts after it keep their
    // places.
    bool readable = true;  // innerText is a string
    // When false, kLocateAt answers null instead of a point, and a prepared click falls back to a
    // script click.
    bool boxed = true;     // has a box on screen
    // New lists, key lookups and mouse clicks skip a gone element. A list made earlier still holds
    // its index, and locating or clicking through that list throws.
    bool gone = false;     // removed from the page
};

// One page target. Its session id is "S-" plus `id`, so attaching needs no table of sessions.
struct FakeTab {
    std::string id, type = "page";
    std::vector<FakeElement> elements;
    // Matched on the exact expression text; any other script is traced and then answered as an
    // uncaught exception.
    std::set<std::string> scripts;  // run without error
    bool hung = false;              // script-running commands get no answer until terminated
    std::vector<std::string> history{"http://127.0.0.1/shop"};
    // Index into `history`. Url() doesn't check it, so it must stay within the list.
    int current = 0;
    // Part of every list's object id: a list "t1/0/3" made at generation 0 is refused once a
    // reload has raised this to 1.
    int generation = 0;  // a navigation makes every object of the page stale
    long window = 1;
    std::function<void(const std::string& label)> on_click;  // what a trusted click does to the page
    // Instant click: the watcher config the loaded document runs (null: none), the scripts every
    // new document runs (by identifier), the bindings and domains switched on.
    Json watcher = nullptr;
    std::map<std::string, std::string> new_document_scripts;
    std::set<std::string> bindings, domains;
    std::string Url() const { return history[static_cast<std::size_t>(current)]; }

    // The default label counts the links before this one is added, so the first is a0. Links with
    // a label of their own count too: after Link("x", "buy") the next plain link is a1.
    FakeTab& Link(const std::string& text, const std::string& label = "") {
        FakeElement e;
        e.tag = "a";
        e.text = text;
        e.label = label.empty() ? "a" + std::to_string(Count("a")) : label;
        elements.push_back(e);
        return *this;
    }
    FakeTab& Image(const std::string& src) {
        FakeElement e;
        e.tag = "img";
        e.src = src;
        e.label = "img" + std::to_string(Count("img"));
        elements.push_back(e);
        return *this;
    }
    // The tag is neither "a" nor "img", so the link and image lists leave this element out and
    // korvix reaches it by id or name.
    FakeTab& Keyed(const std::string& label, const std::string& id, const std::string& name = "") {
        FakeElement e;
        e.tag = "button";
        e.label = label;
        e.id = id;
        e.name = name;
        elements.push_back(e);
        return *this;
    }
    // The page must have an element. The reference dies when another element is added, since the
    // vector may move its storage.
    FakeElement& Last() { return elements.back(); }
    // Gone elements are counted too, so a default label is not given out a second time after a
    // removal.
    int Count(const std::string& tag) const {
        int n = 0;
        for (const auto& e : elements) n += e.tag == tag;
        return n;
    }
};

// Holds the state of one browser and answers commands through Handle, which changes the tabs
// before it returns. Delays and connection loss are left to FakeTransport, so a test may also call
// Handle directly.
class FakeBrowser {
public:
    FakeBrowser(kit::Trace* trace, std::string socket_path) : path(std::move(socket_path)), trace_(trace) {}
    std::string path;
    std::vector<std::unique_ptr<FakeTab>> tabs;
    // Once set, new connections are refused and sending throws; a receiver still gets the messages
    // already queued before it throws.
    bool closed = false;
    // Recorded before any check, so refused commands and those a hung page leaves unanswered are
    // in here as well.
    std::vector<std::string> commands;  // every command's method, in order
    // Kept only for tests to read: Browser.getWindowForTarget goes on answering its fixed bounds.
    std::map<long, Json> bounds;         // window id -> bounds set last
    // How long the browser takes to answer a mouse event (it delivers the click at once), and
    // to answer where an element is (it scrolls it at once).
    std::uint32_t input_answer_ms = 0;
    std::uint32_t locate_answer_ms = 0;
    // Elements located by a click prepared in one call, and by one located ahead.
    int prepared = 0, located = 0;
    // Sends an event to korvix over the open connection (set by the transport).
    std::function<void(const Json& event)> emit;
    // Expires with the browser: korvix's session (and its transport) may outlive a test's
    // browser, and must not reach back into it then.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);

    // The tab's watcher reports element `i` (its centre), as the page's binding call would; the
    // report carries the tag of the config the page runs, or `tag` when given.
    void Report(FakeTab& t, int i, const std::string& tag = "") {
        const auto c = Centre(i);
        // A page without a watcher reports an empty tag. Passing `tag` lets a test send a report
        // made under a config the page no longer runs.
        const std::string own = t.watcher.is_object() ? t.watcher.value("tag", "") : "";
        Json payload = {{"tag", tag.empty() ? own : tag}, {"at", Json::array({c.first, c.second})}};
        // Without an open connection there is no one to tell, and the report is dropped.
        if (emit)
            emit({{"method", "Runtime.bindingCalled"},
                  {"sessionId", "S-" + t.id},
                  {"params", {{"name", korvix::instant_scripts::kBinding}, {"payload", payload.dump()}, {"executionContextId", 1}}}});
    }

    // Tabs are held by pointer, so the returned reference survives later calls. It ends when the
    // tab is erased from `tabs`.
    FakeTab& Tab(const std::string& id, long window = 1) {
        tabs.push_back(std::make_unique<FakeTab>());
        tabs.back()->id = id;
        tabs.back()->window = window;
        return *tabs.back();
    }

    // The answer to one command; nothing when the page never answers.
    std::optional<Json> Handle(const Json& c) {
        const std::string method = c.at("method");
        commands.push_back(method);
        // `params` must be present even when empty: at() throws on a missing key.
        const Json& p = c.at("params");
        const std::int64_t id = c.at("id");
        auto ok = [&](Json result) { return Json{{"id", id}, {"result", std::move(result)}}; };
        auto error = [&](int code, const std::string& m) {
            return Json{{"id", id}, {"error", {{"code", code}, {"message", m}}}};
        };
        // A script error is a normal result that carries exceptionDetails, unlike error(), which
        // refuses the command itself.
        auto thrown = [&] { return ok({{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}}); };
        // Commands without a session go to the browser as a whole; what is not matched here gets
        // "wasn't found" and does not fall through to the page commands.
        if (!c.contains("sessionId")) {
            if (method == "Target.getTargets") {
                Json infos = Json::array();
                for (auto& t : tabs) infos.push_back({{"targetId", t->id}, {"type", t->type}, {"url", t->Url()}});
                return ok({{"targetInfos", infos}});
            }
            if (method == "Target.attachToTarget") {
                if (!FindTab(p.at("targetId"))) return error(-32602, "No target with given id found");
                // The session id follows from the target id, so attaching twice to a tab gives the
                // same session.
                return ok({{"sessionId", "S-" + p.at("targetId").get<std::string>()}});
            }
            if (method == "Browser.getWindowForTarget") {
                FakeTab* t = FindTab(p.at("targetId"));
                if (!t) return error(-32000, "No web contents for the given target id");
                return ok({{"windowId", t->window}, {"bounds", {{"left", 10}, {"top", 40}, {"width", 800}, {"height", 600}, {"windowState", "normal"}}}});
            }
            if (method == "Browser.setWindowBounds") {
                bounds[p.at("windowId").get<long>()] = p.at("bounds");
                Trace("window " + std::to_string(p.at("windowId").get<long>()) + " bounds " + p.at("bounds").dump());
                return ok(Json::object());
            }
            return error(-32601, "'" + method + "' wasn't found");
        }
        const std::string session = c.at("sessionId");
        // "S-t1" leads back to tab "t1". A tab erased from `tabs` is no longer found, so its old
        // session gets the error below.
        FakeTab* t = session.rfind("S-", 0) == 0 ? FindTab(session.substr(2)) : nullptr;
        if (!t) return error(-32001, "Session with given id not found.");
        if (method == "Runtime.terminateExecution") {
            // Later scripts are answered again, but the command that met the hung page never gets
            // a late answer.
            t->hung = false;
            return ok(Json::object());
        }
        // Only script-running commands stall; a hung page still answers mouse events, reloads and
        // history.
        if (t->hung && (method == "Runtime.evaluate" || method == "Runtime.callFunctionOn")) return std::nullopt;
        if (method == "Page.enable" || method == "Runtime.enable") {
            // The domain is the part before the dot: "Page.enable" adds "Page".
            t->domains.insert(method.substr(0, method.find('.')));
            return ok(Json::object());
        }
        if (method == "Page.disable" || method == "Runtime.disable") {
            t->domains.erase(method.substr(0, method.find('.')));
            return ok(Json::object());
        }
        if (method == "Runtime.addBinding" || method == "Runtime.removeBinding") {
            if (method == "Runtime.addBinding") t->bindings.insert(p.at("name").get<std::string>());
            else t->bindings.erase(p.at("name").get<std::string>());
            return ok(Json::object());
        }
        if (method == "Page.addScriptToEvaluateOnNewDocument") {
            // This `id` hides the command's number only by name: `ok` captured the outer one and
            // still answers with it.
            const std::string id = std::to_string(++script_ids_);
            // Stored, not run: the loaded document gets its watcher from Runtime.evaluate, later
            // ones from here through NewDocument.
            t->new_document_scripts[id] = p.at("source");
            return ok({{"identifier", id}});
        }
        if (method == "Page.removeScriptToEvaluateOnNewDocument") {
            // The watcher already running in the loaded document stays; only later documents are
            // affected.
            t->new_document_scripts.erase(p.at("identifier").get<std::string>());
            return ok(Json::object());
        }
        // Must come before the general evaluate branch, which would trace the watcher as a page
        // script and throw unless it was in `scripts`.
        if (method == "Runtime.evaluate" && IsWatcher(p.at("expression"))) {
            t->watcher = WatcherConfig(p.at("expression"));
            return ok({{"result", {{"type", "undefined"}}}});
        }
        if (method == "Runtime.evaluate") {
            const std::string x = p.at("expression");
            const std::string open = korvix::chromium_scripts::kPressKeyOpen;
            if (x == korvix::chromium_scripts::kLinks || x == korvix::chromium_scripts::kImages) {
                const std::string tag = x == korvix::chromium_scripts::kLinks ? "a" : "img";
                // The id is made of tab, generation and the number of lists so far, such as
                // "t1/0/3". Lists are not removed from arrays_, so its size gives a fresh number
                // each time.
                const std::string object = t->id + "/" + std::to_string(t->generation) + "/" + std::to_string(arrays_.size());
                std::vector<int> at;
                // Stores page indices in document order: for img, a, a (gone), a the link list is
                // {1, 3}.
                for (std::size_t i = 0; i < t->elements.size(); ++i)
                    if (t->elements[i].tag == tag && !t->elements[i].gone) at.push_back(static_cast<int>(i));
                arrays_[object] = at;
                return ok({{"result", {{"type", "object"}, {"objectId", object}}}});
            }
            if (x.rfind(open, 0) == 0) {
                // The key is the JSON string between the opening text and one closing character,
                // hence the 1 taken off the length.
                const std::string key = Json::parse(x.substr(open.size(), x.size() - open.size() - 1));
                int found = -1, n = 0;
                // An element whose id and name both equal the key counts once, as one test covers
                // both.
                for (std::size_t i = 0; i < t->elements.size(); ++i)
                    if (!t->elements[i].gone && (t->elements[i].id == key || t->elements[i].name == key)) {
                        found = static_cast<int>(i);
                        ++n;
                    }
                // No match and several matches both throw, so a key is pressed only when it names
                // exactly one element.
                if (n != 1) return thrown();
                return Prepared(ok, thrown, *t, found);
            }
            // Traced before the check, so a script that fails shows up in the trace too.
            Trace(t->id + ".script(" + x + ")");
            if (!t->scripts.count(x)) return thrown();
            return ok({{"result", {{"type", "undefined"}}}});
        }
        if (method == "Runtime.callFunctionOn") {
            const std::string object = p.at("objectId");
            auto a = arrays_.find(object);
            // A list must exist and also belong to this tab's current document; the id's prefix is
            // compared, so "t1/0/3" fails once the tab expects "t1/1/".
            if (a == arrays_.end() || object.rfind(t->id + "/" + std::to_string(t->generation) + "/", 0) != 0)
                return error(-32000, "Cannot find context with specified id");
            const std::string f = p.at("functionDeclaration");
            if (f == korvix::chromium_scripts::kTexts || f == korvix::chromium_scripts::kSources) {
                Json values = Json::array();
                // Goes through the whole stored list, gone elements included, so that value n
                // always belongs to list position n.
                for (int i : a->second) {
                    const FakeElement& e = t->elements[static_cast<std::size_t>(i)];
                    if (f == korvix::chromium_scripts::kSources) values.push_back(e.src);
                    else if (e.readable) values.push_back(e.text);
                    else values.push_back(nullptr);
                }
                return ok({{"result", {{"type", "object"}, {"value", values}}}});
            }
            if (f == korvix::chromium_scripts::kPrepareAt || f == korvix::chromium_scripts::kLocateAt ||
                f == korvix::chromium_scripts::kScriptClickAt) {
                // A position in the list, not in the page: in the list {1, 3}, position 1 is the
                // page's element 3.
                const int pos = p.at("arguments").at(0).at("value");
                if (pos < 0 || pos >= static_cast<int>(a->second.size())) return thrown();
                const int i = a->second[static_cast<std::size_t>(pos)];
                if (f == korvix::chromium_scripts::kPrepareAt) {
                    ++prepared;
                    return Prepared(ok, thrown, *t, i);
                }
                FakeElement& e = t->elements[static_cast<std::size_t>(i)];
                if (e.gone) return thrown();
                if (f == korvix::chromium_scripts::kScriptClickAt) {
                    Trace(t->id + ":" + e.label + ".click()");
                    return ok({{"result", {{"type", "undefined"}}}});
                }
                // Counted even when the element has no box and the answer is null; a gone element
                // threw before this.
                ++located;
                const auto c = Centre(i);
                return ok({{"result", {{"type", "object"},
                                       {"value", e.boxed ? Json::array({c.first, c.second}) : Json(nullptr)}}}});
            }
            return error(-32000, "unknown function");
        }
        // Nothing is dropped from arrays_: a list stays usable until its document is replaced.
        if (method == "Runtime.releaseObjectGroup") return ok(Json::object());
        if (method == "Input.dispatchMouseEvent") {
            const double x = p.at("x"), y = p.at("y");
            if (p.at("type") == "mousePressed") pressed_ = {x, y};
            // A click needs press and release at the very same point. The exact comparison works
            // when the caller sends back the coordinates it was given.
            if (p.at("type") == "mouseReleased" && pressed_ == std::pair<double, double>{x, y}) {
                for (std::size_t i = 0; i < t->elements.size(); ++i)
                    if (!t->elements[i].gone && Centre(static_cast<int>(i)) == std::pair<double, double>{x, y})
                    {
                        Trace(t->id + ":" + t->elements[i].label + ".Click(trusted)");
                        // Runs before the command is answered and may change the page, which is
                        // why the loop ends right after it.
                        if (t->on_click) t->on_click(t->elements[i].label);
                        break;
                    }
            }
            return ok(Json::object());
        }
        if (method == "Page.reload") {
            Trace(t->id + ".reload");
            // Makes the lists of the old document stale; NewDocument then clears its watcher and
            // runs the added scripts.
            ++t->generation;
            NewDocument(*t);
            return ok(Json::object());
        }
        if (method == "Page.getNavigationHistory") {
            Json entries = Json::array();
            // Entry ids are the index plus 100, so an id can't pass for an index;
            // Page.navigateToHistoryEntry takes the 100 off again.
            for (std::size_t i = 0; i < t->history.size(); ++i)
                entries.push_back({{"id", 100 + i}, {"url", t->history[i]}});
            return ok({{"currentIndex", t->current}, {"entries", entries}});
        }
        if (method == "Page.navigateToHistoryEntry") {
            const int at = p.at("entryId").get<int>() - 100;
            if (at < 0 || at >= static_cast<int>(t->history.size())) return error(-32000, "No entry with passed id");
            // Set before the trace line is written, because Url() must already name the page gone
            // to.
            t->current = at;
            ++t->generation;
            NewDocument(*t);
            Trace(t->id + ".go(" + t->Url() + ")");
            return ok(Json::object());
        }
        return error(-32601, "'" + method + "' wasn't found");
    }

    static bool IsWatcher(const std::string& x) { return x.rfind(korvix::instant_scripts::kWatcher, 0) == 0; }
    // The config a watcher script installs: the JSON after its last ")(".
    static Json WatcherConfig(const std::string& x) {
        // Skips the two characters of ")(" and drops the closing one: for ")({"a":1})" at the end,
        // 10 characters remain from `at`, and 10 - 3 = 7 are parsed.
        const auto at = x.rfind(")(");
        return Json::parse(x.substr(at + 2, x.size() - at - 3));
    }
    // A new document: nothing of the old one's scripts is left; the added scripts run in order.
    static void NewDocument(FakeTab& t) {
        // Cleared first, so a document without an added watcher ends up with none.
        t.watcher = nullptr;
        for (const auto& [id, source] : t.new_document_scripts)
            if (IsWatcher(source)) t.watcher = WatcherConfig(source);
    }
    // Each index has its own point: element 0 is at (60, 20), element 2 at (60, 80). A mouse
    // event's coordinates therefore name one element.
    static std::pair<double, double> Centre(int i) { return {60.0, 20.0 + 30.0 * i}; }

private:
    int script_ids_ = 0;
    // Returns null for an unknown id, which the callers turn into the protocol's error answers.
    FakeTab* FindTab(const std::string& id) {
        for (auto& t : tabs)
            if (t->id == id) return t.get();
        return nullptr;
    }
    // Shared by the click on a list position and the click on a key. With a box it only returns
    // the centre and the mouse events do the click; without one it clicks by script and returns
    // null. A template because `ok` and `thrown` are Handle's lambdas.
    template <class Ok, class Thrown>
    Json Prepared(Ok& ok, Thrown& thrown, FakeTab& t, int i) {
        FakeElement& e = t.elements[static_cast<std::size_t>(i)];
        if (e.gone) return thrown();
        if (!e.boxed) {
            Trace(t.id + ":" + e.label + ".click()");
            return ok({{"result", {{"type", "object"}, {"value", nullptr}}}});
        }
        const auto c = Centre(i);
        return ok({{"result", {{"type", "object"}, {"value", Json::array({c.first, c.second})}}}});
    }
    void Trace(const std::string& line) {
        if (trace_) trace_->add(line);
    }
    kit::Trace* trace_;
    std::map<std::string, std::vector<int>> arrays_;
    // Starts at a point that is no element's centre, so a release without a press hits nothing.
    std::pair<double, double> pressed_{-1, -1};
};

// Send runs the command at once and queues only its answer: `in_` holds messages ready to read,
// `held_` those whose time has not come. Receive moves them from one to the other.
class FakeTransport : public kit::devtools::Transport {
public:
    FakeTransport(kit::HeadlessPlatform& p, FakeBrowser& b) : p_(p), b_(b), browser_alive_(b.alive) {
        // The browser has one `emit`, so its events go to the connection opened last.
        b_.emit = [this](const Json& event) {
            if (closed_) return;
            // Queued before the signal, so a receiver woken by it finds the message. Events go
            // straight to `in_` and may overtake held answers.
            in_.push_back(event.dump());
            if (signal_) signal_();
        };
    }
    ~FakeTransport() override {
        // `b_` is a plain reference; the weak pointer tells whether the browser behind it still
        // exists.
        if (!browser_alive_.expired()) b_.emit = nullptr;
    }
    void SetArrivalSignal(std::function<void()> signal) override { signal_ = std::move(signal); }
    void Send(const std::string& text) override {
        if (b_.closed || closed_) throw std::runtime_error("closed");
        const Json command = Json::parse(text);
        auto reply = b_.Handle(command);
        if (!reply) return;
        // The delay of this answer. A mouse event sent at 1000 with a delay of 50 is due at 1050;
        // a command sent at 1010 with no delay is held until 1050 as well, behind it.
        std::uint32_t late = 0;
        if (command.at("method") == "Input.dispatchMouseEvent") late = b_.input_answer_ms;
        if (command.at("method") == "Runtime.callFunctionOn") {
            const std::string f = command.at("params").value("functionDeclaration", "");
            if (f == korvix::chromium_scripts::kPrepareAt || f == korvix::chromium_scripts::kLocateAt)
                late = b_.locate_answer_ms;
        }
        // Answers come in the order they were sent.
        if (late || !held_.empty())
            held_.push_back({std::max(p_.NowMs() + late, held_.empty() ? 0u : held_.back().first), reply->dump()});
        else
            in_.push_back(reply->dump());
    }
    std::optional<std::string> Receive(std::uint32_t wait_ms) override {
        if (closed_) throw std::runtime_error("closed");
        // Answers held back come in their order once their time is there; a wait ends with them.
        if (in_.empty() && !held_.empty()) {
            // The difference is read as signed, so the order stays right when the millisecond
            // counter wraps round.
            const std::uint32_t due = held_.front().first - p_.NowMs();
            // Sleeps only as long as the answer needs. With 50 ms to go and a wait of 20, this is
            // skipped: the call sleeps its 20 ms below and returns nothing.
            if (static_cast<std::int32_t>(due) > 0 && due <= wait_ms) p_.SleepMs(due);
        }
        while (!held_.empty() && static_cast<std::int32_t>(held_.front().first - p_.NowMs()) <= 0) {
            in_.push_back(std::move(held_.front().second));
            held_.pop_front();
        }
        // Looked at before `closed`, so answers given before the browser went away are still
        // delivered.
        if (!in_.empty()) {
            std::string m = std::move(in_.front());
            in_.pop_front();
            return m;
        }
        if (b_.closed) throw std::runtime_error("closed by the browser");
        p_.SleepMs(wait_ms);  // virtual time passes while nothing comes
        return std::nullopt;
    }
    // Messages still queued are lost, since Receive throws before it looks at them, and later
    // events are ignored.
    void Close() override { closed_ = true; }
private:
    kit::HeadlessPlatform& p_;
    FakeBrowser& b_;
    std::weak_ptr<const bool> browser_alive_;
    bool closed_ = false;
    std::deque<std::string> in_;
    std::deque<std::pair<std::uint32_t, std::string>> held_;  // due time, answer
    std::function<void()> signal_;
};

// Browsers by port; korvix reaches them through the platform's connector.
class FakeChromium : public kit::devtools::Connector {
public:
    // Registers itself with the platform and unregisters when destroyed, so the platform must
    // outlive it.
    explicit FakeChromium(kit::HeadlessPlatform& p) : p_(p) { p.devtools = this; }
    ~FakeChromium() override { p_.devtools = nullptr; }

    // A second call for the same port destroys the browser before it, and references to that one
    // end.
    FakeBrowser& Browser(std::uint16_t port) {
        auto b = std::make_unique<FakeBrowser>(p_.trace(), "/devtools/browser/b" + std::to_string(port));
        FakeBrowser& r = *b;
        browsers_[port] = std::move(b);
        return r;
    }
    // Counts connections made, not attempts that were refused.
    int opened = 0;

    std::unique_ptr<kit::devtools::Transport> Open(std::uint16_t port, const std::string& path, std::uint32_t) override {
        auto it = browsers_.find(port);
        // The path must match exactly, so a stale path from an earlier browser on the port gets no
        // connection.
        if (it == browsers_.end() || it->second->closed || it->second->path != path) return nullptr;
        ++opened;
        return std::make_unique<FakeTransport>(p_, *it->second);
    }
    std::optional<std::string> Get(std::uint16_t port, const std::string& path, std::uint32_t) override {
        auto it = browsers_.find(port);
        if (it == browsers_.end() || it->second->closed || path != "/json/version") return std::nullopt;
        return Json{{"Browser", "Chrome/156"},
                    {"webSocketDebuggerUrl", "ws://127.0.0.1:" + std::to_string(port) + it->second->path}}
            .dump();
    }
private:
    kit::HeadlessPlatform& p_;
    std::map<std::uint16_t, std::unique_ptr<FakeBrowser>> browsers_;
};

}  // namespace chromiumtest
