#include "korvix/pagemodes/modes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "korvix/browser/page.h"
#include "korvix/pagemodes/target_rows.h"
#include "korvix/window/interval.h"
#include "korvix/window/pump.h"
#include "korvix/window/run_control.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

namespace {

// Pause lengths in milliseconds: the keyword mode is the quick one.
constexpr std::uint32_t kKeywordPause = 1;
constexpr std::uint32_t kPagePause = 5;

using Match = bool (*)(std::string_view value, std::string_view row);
// Letter case and spaces count in both.
bool Equal(std::string_view value, std::string_view row) { return value == row; }
bool Contains(std::string_view value, std::string_view row) { return value.find(row) != std::string_view::npos; }

// Which of the group's rows the element answers to (1 to 3), or 0: none, the group is off, the
// element cannot be read, or a Stop has run. Rows are tried in order; letter case and spaces
// count.
int RowFor(Form1& f, const TickTurn& turn, int group, PageElement& element, Match match) {
    if (!turn.Live() || !GroupOn(f, group)) return 0;
    std::string value;
    if (!kit::Attempt([&] { value = element.Read(); })) return 0;
    for (int i = 0; i < 3; ++i)
        if (match(value, RowText(f, (group - 1) * 3 + 1 + i))) return i + 1;
    return 0;
}

// A group's turn at an element, for looking ahead: null for none.
struct Turn {
    int group;
    PageElement* element;
};

// Called just before a pause with the turns that come after it up to the next pause: the first
// of them that will click has its click started now (see PageElement::Prime). Turns that come
// after that click are left alone, since the click may change the page.
void PrimeComing(Form1& f, const TickTurn& turn, std::initializer_list<Turn> coming, Match match) {
    for (const Turn& t : coming) {
        if (!t.element || !t.element->LooksAhead()) return;
        if (RowFor(f, turn, t.group, *t.element, match)) {
            kit::Attempt([&] { t.element->Prime(); });
            return;
        }
    }
}

// One group's turn at one element: the first of the group's rows the element matches gets it
// clicked, once, and a click for the group's first or second row is followed by a pause. After
// a Stop the turn clicks nothing more. `after_pause`: the turns between that pause and the next.
void GroupTurn(Form1& f, const TickTurn& turn, int group, PageElement& element, Match match, std::uint32_t pause,
               std::initializer_list<Turn> after_pause) {
    const int row = RowFor(f, turn, group, element, match);
    if (!row) return;
    kit::Attempt([&] { element.Click(); });
    if (row == 3) return;
    PrimeComing(f, turn, after_pause, match);
    PumpWait(f.platform, pause);
}

// The three groups' turns at one element; groups are independent, so an element that matches
// rows of two groups is clicked once for each. The pauses after groups 1 and 2 come whether or
// not the group is on. Where the page looks ahead, the click that follows a pause is started
// before it: group 2 or 3 of this element, or group 1 of the next.
void ElementTurn(Form1& f, const TickTurn& turn, PageElement& element, Match match, std::uint32_t pause) {
    PageElement* next = element.LooksAhead() ? element.Next() : nullptr;
    GroupTurn(f, turn, 1, element, match, pause, {});
    PrimeComing(f, turn, {{2, &element}}, match);
    PumpWait(f.platform, pause);
    GroupTurn(f, turn, 2, element, match, pause, {});
    PrimeComing(f, turn, {{3, &element}, {1, next}}, match);
    PumpWait(f.platform, pause);
    GroupTurn(f, turn, 3, element, match, pause, {{1, next}});
}

}  // namespace

void KeywordTick(Form1& f) {
    const TickTurn turn(f);
    ApplyInterval(f.GuanJz, f.Text5.Text());
    f.SetTitle(RunningTitle("关键字点击模式"));
    EveryPage(f, [&](Page& page) {
        page.EachLink([&](PageElement& link) {
            ElementTurn(f, turn, link, Equal, kKeywordPause);
            f.platform.PumpOnce();
            return turn.Live();
        });
    }, &turn);
}

void IdElementTick(Form1& f) {
    const TickTurn turn(f);
    ApplyInterval(f.IDys, f.Text5.Text());
    f.SetTitle(RunningTitle("ID元素点击模式"));
    EveryPage(f, [&](Page& page) {
        const auto press_key = page.KeyPresser();
        auto press = [&](int k) {
            if (!turn.Live()) return;
            kit::Attempt([&] { press_key(RowText(f, k)); });
        };
        auto pause = [&] { PumpWait(f.platform, kPagePause); };
        if (GroupOn(f, 1)) {
            press(1); pause(); press(2); pause(); press(3);
        }
        pause();
        if (GroupOn(f, 2)) {
            pause(); press(4); pause(); press(5); pause(); press(6);
        }
        pause();
        if (GroupOn(f, 3)) {
            press(7); pause(); press(8); pause(); press(9);
        }
    }, &turn);
    f.platform.PumpOnce();
}

void ImageTick(Form1& f) {
    const TickTurn turn(f);
    ApplyInterval(f.ImgMs, f.Text5.Text());
    f.SetTitle(RunningTitle("图片点击模式"));
    EveryPage(f, [&](Page& page) {
        page.EachImage([&](PageElement& image) {
            ElementTurn(f, turn, image, Contains, kPagePause);
            return turn.Live();
        });
        f.platform.PumpOnce();
    }, &turn);
}

void JsTick(Form1& f) {
    // The period of Jsdj is the dispatcher's business alone.
    const TickTurn turn(f);
    f.SetTitle(RunningTitle("JS点击模式"));
    EveryPage(f, [&](Page& page) {
        auto run = [&](int k) {
            if (!turn.Live()) return;
            kit::Attempt([&] { page.RunScript(RowText(f, k)); });
        };
        auto pause = [&] { PumpWait(f.platform, kPagePause); };
        if (GroupOn(f, 1)) {
            run(1); pause(); run(2); pause(); run(3);
            f.platform.PumpOnce();
        }
        if (GroupOn(f, 2)) {
            pause(); run(4); pause(); run(5); pause(); run(6);
            f.platform.PumpOnce();
        }
        if (GroupOn(f, 3)) {
            pause(); run(7); pause(); run(8); pause(); run(9);
            f.platform.PumpOnce();
        }
    }, &turn);
    f.platform.PumpOnce();
}

void WirePageModes(Form1& f) {
    f.GuanJz.OnTick = [&f] { KeywordTick(f); };
    f.IDys.OnTick = [&f] { IdElementTick(f); };
    f.ImgMs.OnTick = [&f] { ImageTick(f); };
    f.Jsdj.OnTick = [&f] { JsTick(f); };
    WireTargetRows(f);
}

}  // namespace korvix
