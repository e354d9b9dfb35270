// A page, whatever browser shows it: an Internet Explorer window reached through its automation
// objects, or a Chromium page reached through the browser's DevTools protocol. The page modes,
// the navigation commands and auto refresh are written once against this and serve both.
//
// Every operation may fail (the window closed, the page is loading or navigated away, the
// browser went quiet); a failure throws and the caller's guarded step (kit::Attempt) skips it.
#pragma once
#include <functional>
#include <string>

#include "korvix/window/form1.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

// One element a mode looks at: a link (its rendered text) or an image (its address).
class PageElement {
public:
    virtual ~PageElement() = default;
    // The text the mode compares with its rows; throws when it cannot be read.
    virtual std::string Read() = 0;
    // A user's click on the element; throws when it cannot be clicked.
    virtual void Click() = 0;

    // Looking ahead, for pages whose clicks are round trips to another program: a mode that
    // knows it will click this element after the pause it is about to make starts the click's
    // first half here, so the pause hides the page's answer. Only elements whose values came
    // with the page's one read look ahead (reading them again costs nothing); an IE window's
    // don't, its every read being a call into the page.
    virtual bool LooksAhead() const { return false; }
    // The element after this one in the walk, or null at its end (only where LooksAhead).
    virtual PageElement* Next() { return nullptr; }
    // Finds where the click will land (scrolling the element into view) but clicks nothing: a
    // click made after any other click on the page finds it afresh.
    virtual void Prime() {}
};

class Page {
public:
    virtual ~Page() = default;
    // Each link below the page's body, in document order. How many there are is settled when
    // the walk begins: links added later are not seen, vanished ones fail when read or clicked.
    // The walk ends early when `each` answers false.
    virtual void EachLink(const std::function<bool(PageElement&)>& each) = 0;
    // Each image of the page's top-level document, in document order; as EachLink.
    virtual void EachImage(const std::function<bool(PageElement&)>& each) = 0;
    // What clicks, for the rest of this pass, the element the page finds by a key as id or name;
    // a key that finds none, or several, fails.
    virtual std::function<void(const std::string& key)> KeyPresser() = 0;
    // Runs a script in the page's own script world; a script that fails to compile or throws
    // fails.
    virtual void RunScript(const std::string& script) = 0;
    enum class Go { Reload, Back, Forward };
    virtual void Navigate(Go where) = 0;
};

// Runs `work(page)` for every Internet Explorer window (through IeWindowScan, in the shell's
// order) and then for every Chromium page korvix reaches, in one pass. Whatever escapes the work
// ends that page's turn, never the pass. A tick's `turn` ends the pass once a Stop has run.
void EveryPage(Form1& f, const std::function<void(Page& page)>& work, const TickTurn* turn = nullptr);

}  // namespace korvix
