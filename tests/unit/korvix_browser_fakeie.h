// A small fake Internet Explorer desktop on the fake object tree: the shell's window collection,
// browser windows, their documents, bodies, link and image lists, elements and script windows.
// Every call lands in the platform's trace, interleaved with pump passes and waits, named so a
// test reads it as it reads the page: "w1.document", "w1:a0.innerText", "w2:buy.Click()".
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/fake_auto.h"
#include "kit/headless.h"
#include "korvix/browser/scan.h"
#include "korvix_fixture.h"

namespace pagestest {

inline constexpr const char* kIePath = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";
inline constexpr const char* kFolderPath = "C:\\Windows\\explorer.exe";

using Fake = std::shared_ptr<kit::FakeObject>;

// One browser window and its page.
struct FakeWindow {
    std::string id;
    Fake window, document, body, page_window, links, images;
    std::vector<Fake> elements;       // document order, every tag
    std::set<std::string> scripts;    // execScript texts the page runs without error
    std::function<void(const std::string& label)> on_click;  // a click's side effect
    kit::Trace* trace;

    // A collection's items and length follow the page, as IE's live collections do.
    void Sync() {
        links->elements.clear();
        images->elements.clear();
        for (const Fake& e : elements) {
            const bool image = e->props.count("src") > 0;
            (image ? images : links)->elements.push_back(kit::Wrap(e));
        }
        links->props["length"] = static_cast<std::int32_t>(links->elements.size());
        images->props["length"] = static_cast<std::int32_t>(images->elements.size());
    }

    Fake AddElement(const std::string& label) {
        Fake e = kit::MakeFake(id + ":" + label, trace);
        e->methods["Click"] = [this, label = e->label](std::vector<kit::Arg>&) -> kit::Value {
            if (on_click) on_click(label);
            return std::monostate{};
        };
        elements.push_back(e);
        Sync();
        return e;
    }
    // A link with its rendered text, labelled a0, a1 ... in document order.
    Fake Link(const std::string& text, const std::string& key = "") {
        Fake e = AddElement(key.empty() ? "a" + std::to_string(links->elements.size()) : key);
        e->props["innerText"] = text;
        if (!key.empty()) e->props["id"] = key;
        return e;
    }
    // An image with its address, labelled img0, img1 ...
    Fake Image(const std::string& src) {
        Fake e = AddElement("img" + std::to_string(images->elements.size()));
        e->props["src"] = src;
        Sync();
        return e;
    }
    // An element found by id or name through the body's All.
    Fake Keyed(const std::string& label, const std::string& id, const std::string& name = "") {
        Fake e = AddElement(label);
        e->props["innerText"] = std::string();
        e->props["id"] = id;
        e->props["name"] = name;
        return e;
    }
    // The page empties, as leaving it does: collections see no element any more.
    void Leave() {
        elements.clear();
        Sync();
    }
};

class FakeDesktop {
public:
    explicit FakeDesktop(kit::HeadlessPlatform& p) : platform_(p), trace_(p.trace()) {
        NewShell();
        p.factories[korvix::kShellWindowsClass] = [this] { return kit::Wrap(shell); };
    }

    Fake shell;

    // A new collection object for the next creation (the windows stay).
    void NewShell() {
        shell = kit::MakeFake("shell", trace_);
        for (auto& w : windows_) shell->elements.push_back(kit::Wrap(w->window));
    }

    // An IE window (or any program's shell window) with an empty page.
    FakeWindow& Window(const std::string& id, const std::string& full_name = kIePath) {
        auto w = std::make_unique<FakeWindow>();
        FakeWindow& fw = *w;
        fw.id = id;
        fw.trace = trace_;
        fw.window = kit::MakeFake(id, trace_);
        fw.document = kit::MakeFake(id + ".doc", trace_);
        fw.body = kit::MakeFake(id + ".body", trace_);
        fw.page_window = kit::MakeFake(id + ".pw", trace_);
        fw.links = kit::MakeFake(id + ".links", trace_);
        fw.images = kit::MakeFake(id + ".imgs", trace_);
        fw.window->props["FullName"] = full_name;
        fw.window->props["document"] = kit::Wrap(fw.document);
        for (const char* m : {"Refresh", "Goback", "GoForward"})
            fw.window->methods[m] = [](std::vector<kit::Arg>&) -> kit::Value { return std::monostate{}; };
        fw.document->props["body"] = kit::Wrap(fw.body);
        fw.document->props["parentWindow"] = kit::Wrap(fw.page_window);
        fw.document->methods["getElementsByTagName"] = [&fw](std::vector<kit::Arg>& a) -> kit::Value {
            return Tagged(fw, a);
        };
        fw.body->methods["getElementsByTagName"] = [&fw](std::vector<kit::Arg>& a) -> kit::Value {
            return Tagged(fw, a);
        };
        fw.body->methods["All"] = [&fw](std::vector<kit::Arg>& a) -> kit::Value { return ByKey(fw, a); };
        fw.page_window->methods["execScript"] = [&fw](std::vector<kit::Arg>& a) -> kit::Value {
            if (a.size() != 1 || !fw.scripts.count(kit::AsText(a[0].value)))
                throw kit::AutoError("script error");
            return std::monostate{};
        };
        fw.Sync();
        shell->elements.push_back(kit::Wrap(fw.window));
        windows_.push_back(std::move(w));
        return fw;
    }

    // A shell folder window: a program path of its own, and no page.
    FakeWindow& Folder(const std::string& id) {
        FakeWindow& w = Window(id, kFolderPath);
        w.window->failing.insert("document");
        return w;
    }

    // A page still loading: the document is there, its body is not yet, scripts fail.
    static void Loading(FakeWindow& w) {
        w.document->props["body"] = kit::Object{};
        w.scripts.clear();
        w.images->elements.clear();
        w.images->props["length"] = std::int32_t{0};
    }

private:
    static kit::Value Tagged(FakeWindow& w, std::vector<kit::Arg>& a) {
        const std::string tag = kit::AsText(a.at(0).value);
        if (tag == "a") return kit::Wrap(w.links);
        if (tag == "img") return kit::Wrap(w.images);
        throw kit::AutoError("this fake page only lists a and img");
    }

    // IE's all(key): the one element whose id or name is the key, a collection when several
    // share it, null when none has it.
    static kit::Value ByKey(FakeWindow& w, std::vector<kit::Arg>& a) {
        const std::string key = kit::AsText(a.at(0).value);
        std::vector<kit::Value> found;
        for (const Fake& e : w.elements) {
            auto is = [&](const char* p) {
                auto it = e->props.find(p);
                return it != e->props.end() && std::get_if<std::string>(&it->second) &&
                       std::get<std::string>(it->second) == key;
            };
            if (is("id") || is("name")) found.push_back(kit::Wrap(e));
        }
        if (found.empty()) return kit::Null{};
        if (found.size() == 1) return found[0];
        Fake several = kit::MakeFake(w.id + ".all(" + key + ")", w.trace);
        several->elements = found;
        several->props["length"] = static_cast<std::int32_t>(found.size());
        return kit::Wrap(several);
    }

    kit::HeadlessPlatform& platform_;
    kit::Trace* trace_;
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

// The main window wired as korvix.exe wires it, over a fake desktop.
struct PagesFixture : KorvixFixture {
    FakeDesktop ie{platform};

    // The trace lines that act on a page or let time pass: clicks, scripts, navigation, writes,
    // waits and pump passes. Reads are left out; a test of member names reads the whole trace.
    std::vector<std::string> Actions() const {
        std::vector<std::string> out;
        for (const auto& l : trace.lines()) {
            const bool action = l.find(".Click()") != std::string::npos || l.find(".execScript(") != std::string::npos ||
                                l.find(".Refresh()") != std::string::npos || l.find(".Goback()") != std::string::npos ||
                                l.find(".GoForward()") != std::string::npos || l.find('=') != std::string::npos ||
                                l.rfind("PumpWait", 0) == 0 || l == "pump";
            if (action) out.push_back(l);
        }
        return out;
    }

    // Lines of the trace that contain `part` anywhere.
    size_t Has(const std::string& part) const {
        size_t n = 0;
        for (const auto& l : trace.lines()) n += l.find(part) != std::string::npos;
        return n;
    }

    // Sets rows 1..9 (nullptr leaves a row as it is) and the three group boxes.
    void Rows(std::initializer_list<const char*> texts, bool g1, bool g2, bool g3) {
        int k = 1;
        for (const char* t : texts) {
            if (t) form.Row(k).SetText(t);
            ++k;
        }
        form.Check3.SetValue(g1 ? 1 : 0);
        form.Check4.SetValue(g2 ? 1 : 0);
        form.Check5.SetValue(g3 ? 1 : 0);
    }
};

}  // namespace pagestest
