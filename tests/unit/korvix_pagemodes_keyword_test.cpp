// The keyword click mode (GuanJz) and the mode tick frame the other page modes share.
#include <string>
#include <vector>

#include "korvix/pagemodes/modes.h"
#include "korvix/window/run_control.h"
#include "korvix_browser_fakeie.h"

namespace {

using pagestest::FakeDesktop;
using pagestest::PagesFixture;
using Lines_ = std::vector<std::string>;

// The trace text of one pause. It is kept apart from the bare "pump" entry, so an expected list
// shows which of the two happened where.
const std::string P1 = "PumpWait(1)";
const std::string pump = "pump";
// Link numbers count from 0 in the order the links were added: Click(2) is "w1:a2.Click()", the
// third link.
std::string Click(int link) { return "w1:a" + std::to_string(link) + ".Click()"; }

// The rows fall into groups of three: 1 to 3, 4 to 6 and 7 to 9, switched by g1, g2 and g3. A list
// shorter than nine leaves the later rows at their start texts.
struct KeywordCase {
    const char* what;
    std::vector<const char*> rows;  // rows 1.. (nullptr: left as it is)
    bool g1, g2, g3;
    std::vector<std::string> links;
    Lines_ actions;  // clicks, pauses and pump passes of one tick over one window
};

// GoogleTest finds this overload by argument type and prints the case's description in place of a
// raw byte dump.
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.what; }

// How to derive a list: per link there is one pause after group 1 and one after group 2, ticked or
// not, and then a pump pass. A click for the first or second row of a group adds a pause directly
// behind it; one for the third row does not. Row 1 matching thus gives click, 1+1+1 pauses, pump,
// and row 9 matching gives two pauses, click, pump. Within a group the first equal row wins, so
// one group clicks a link at most once.
const KeywordCase kKeywordCases[] = {
    {"exact text is clicked, a trailing space is not",
     {"立即购买"}, true, false, false,
     {"立即购买", "立即购买 ", "其他"},
     {Click(0), P1, P1, P1, pump,  //
      P1, P1, pump,                //
      P1, P1, pump}},
    {"the same link is clicked once for each of two groups",
     {"立即购买", nullptr, nullptr, "立即购买"}, true, true, false,
     {"立即购买"},
     {Click(0), P1, P1, Click(0), P1, P1, pump}},
    {"rows 1 and 2 both equal: one click, then one pause",
     {"buy", "buy", "x"}, true, false, false,
     {"buy"},
     {Click(0), P1, P1, P1, pump}},
    {"a click for the third row of a group has no pause of its own",
     {"x", "y", "buy"}, true, false, false,
     {"buy"},
     {Click(0), P1, P1, pump}},
    {"group 3: a click for row 8 pauses, for row 9 not, and nothing follows group 3",
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "x", "buy", "sell"}, false, false, true,
     {"buy", "sell"},
     {P1, P1, Click(0), P1, pump,  //
      P1, P1, Click(1), pump}},
    {"capitals do not match small letters",
     {"buy"}, true, false, false,
     {"BUY", "Buy", "buy"},
     {P1, P1, pump, P1, P1, pump, Click(2), P1, P1, P1, pump}},
    {"no group ticked: every link is still walked with its pauses",
     {"buy"}, false, false, false,
     {"buy", "buy"},
     {P1, P1, pump, P1, P1, pump}},
    {"an empty row clicks the links whose text is empty",
     {"", "x", "y"}, true, false, false,
     {"", "text"},
     {Click(0), P1, P1, P1, pump, P1, P1, pump}},
    {"the off text is tried like any other row",
     {"x", "不启动按钮", "y"}, true, false, false,
     {"不启动按钮"},
     {Click(0), P1, P1, P1, pump}},
    {"the first link is considered like every other",
     {"buy"}, true, false, false,
     {"buy", "x", "buy"},
     {Click(0), P1, P1, P1, pump, P1, P1, pump, Click(2), P1, P1, P1, pump}},
    {"an unticked group's rows are not used",
     {"x", "y", "z", "buy"}, true, false, true,
     {"buy"},
     {P1, P1, pump}},
};

struct KeywordCases : PagesFixture, ::testing::WithParamInterface<KeywordCase> {};

// Runs one tick by calling the function directly, with no timer or dispatcher involved, so the
// result depends on the page, the rows and the group ticks alone.
TEST_P(KeywordCases, OneTickOverOnePage) {
    const KeywordCase& c = GetParam();
    auto& w = ie.Window("w1");
    for (const auto& text : c.links) w.Link(text);
    int k = 1;
    for (const char* r : c.rows) {
        if (r) form.Row(k).SetText(r);
        // The counter moves on for a null entry too; otherwise the fourth text of a case would
        // land in row 2 or 3 and so in the wrong group.
        ++k;
    }
    // The text list is empty because the loop above has filled the rows; this call is here for the
    // group ticks.
    Rows({}, c.g1, c.g2, c.g3);
    korvix::KeywordTick(form);
    EXPECT_EQ(Actions(), c.actions) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Keyword, KeywordCases, ::testing::ValuesIn(kKeywordCases));

using Keyword = PagesFixture;

// Compares the full trace, so an extra property read fails as well. The text is read once per
// ticked group, not once per row: two reads per link here, and none for the unticked group 3. The
// link list and its length are fetched once, ahead of the walk.
TEST_F(Keyword, CallsTheMembersByNameWithTheirArguments) {
    auto& w = ie.Window("w1");
    w.Link("x");
    w.Link("立即购买");
    Rows({"立即购买"}, true, true, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(trace.lines(), (Lines_{"create {9BA05972-F6A8-11CF-A442-00A0C90A8F39}", "shell.each", "w1.FullName",
                                     "w1.document", "w1.doc.body", "w1.body.getElementsByTagName(\"a\")",
                                     "w1.links.length",
                                     // position 0: read for group 1, no match; group 2 reads again
                                     "w1.links(0)", "w1:a0.innerText", P1, "w1:a0.innerText", P1, pump,
                                     // position 1: group 1 matches row 1
                                     "w1.links(1)", "w1:a1.innerText", "w1:a1.Click()", P1, P1, "w1:a1.innerText", P1,
                                     pump}));
}

// Period and title are set before, and independently of, any page work. A folder window is in the
// list but is not served, and in this mode a tick without a page makes no pause or pump pass at
// all.
TEST_F(Keyword, TickSetsItsPeriodAndTitleEvenWithNoIeWindow) {
    ie.Folder("f1");
    form.Text5.SetText("750");
    korvix::KeywordTick(form);
    EXPECT_EQ(form.GuanJz.Interval(), 750u);
    EXPECT_EQ(form.Title(), "Korvix正在运行[关键字点击模式] - korvix.app");
    EXPECT_TRUE(Actions().empty());
    // Text that is not a plain whole number leaves the timer as it was, so 750 from the good value
    // survives all four attempts.
    for (const char* bad : {"", "fast", "-3", "7.5"}) {
        form.Text5.SetText(bad);
        korvix::KeywordTick(form);
        EXPECT_EQ(form.GuanJz.Interval(), 750u) << bad;
    }
}

TEST_F(Keyword, ALinkWhoseTextCannotBeReadMatchesNoRow) {
    auto& w = ie.Window("w1");
    // Two ways to have no text: the first link's read fails, the second's succeeds but yields
    // Null. Neither may be taken for a match or end the walk before the third link.
    w.Link("buy")->failing.insert("innerText");
    w.Link("buy")->props["innerText"] = kit::Null{};
    w.Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(Lines_(Lines("w1:a")), (Lines_{"w1:a0.innerText", "w1:a1.innerText", "w1:a2.innerText", "w1:a2.Click()"}));
    // The unreadable links still cost their two pauses each and the clicked one costs three: 2 + 2
    // + 3 = 7.
    EXPECT_EQ(Count(P1), 7u);
}

// After the first click the old links are gone, yet the walk keeps to the length it read at the
// start. Positions 1 and 2 are still asked for, yield nothing to click, and the tick ends
// normally.
TEST_F(Keyword, CountReadOnceHoldsWhenAClickRebuildsThePage) {
    auto& w = ie.Window("w1");
    w.Link("buy");
    w.Link("buy");
    w.Link("buy");
    w.on_click = [&](const std::string&) { w.Leave(); };  // the click navigates away
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(Count("w1.links.length"), 1u);
    EXPECT_EQ(Lines_(Lines("w1.links(")), (Lines_{"w1.links(0)", "w1.links(1)", "w1.links(2)"}));
    EXPECT_EQ(Has(".Click()"), 1u);
    EXPECT_EQ(Count(pump), 3u);  // every position still gets its pass
}

// Order matters in the expected list: w1 is finished completely before w3 begins. The folder and
// the loading window add no entry, not even a pause.
TEST_F(Keyword, EveryIeWindowIsServedAndLoadingOrFolderWindowsGetNothing) {
    ie.Window("w1").Link("buy");
    ie.Folder("f1");
    auto& loading = ie.Window("w2");
    loading.Link("buy");
    FakeDesktop::Loading(loading);
    ie.Window("w3").Link("buy");
    Rows({"buy"}, true, false, false);
    korvix::KeywordTick(form);
    EXPECT_EQ(Actions(), (Lines_{"w1:a0.Click()", P1, P1, P1, pump, "w3:a0.Click()", P1, P1, P1, pump}));
}

TEST_F(Keyword, RunsAtTheClickSpeedOnceTheDispatcherHasEnabledIt) {
    ie.Window("w1").Link("立即购买");
    Rows({"立即购买"}, true, false, false);
    form.Option1.Select();
    form.Command4.UserClick();
    // The dispatcher needs 1000 ms to enable the mode's timer, whose first tick comes 900 ms
    // later. At 1899 ms nothing may have been clicked; the next 2 ms step over the 1900 mark.
    platform.RunFor(1000 + 900 - 1);
    EXPECT_EQ(Has(".Click()"), 0u);
    platform.RunFor(2);
    EXPECT_EQ(Has(".Click()"), 1u);
    // Four more periods, so ticks near 2800, 3700, 4600 and 5500 ms bring the total to five.
    platform.RunFor(900 * 4);
    EXPECT_EQ(Has(".Click()"), 5u);
    EXPECT_EQ(form.Title(), "Korvix正在运行[关键字点击模式] - korvix.app");
}

TEST_F(Keyword, StopInsideATickEndsItsPassAtOnceWithNoFurtherTick) {
    auto& w1 = ie.Window("w1");
    w1.Link("buy");
    ie.Window("w2").Link("buy");
    // Posting the press, not calling it inside the handler, lets the click return first; Stop then
    // runs when the tick next pumps messages, as a user's press would.
    w1.on_click = [&](const std::string&) { platform.Post([&] { form.Command5.UserClick(); }); };
    Rows({"buy"}, true, false, false);
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1000 + 900 + 1);
    // Stop ran in the pause after w1's click; the tick clicked nothing more, not even in w2.
    EXPECT_EQ(Count("w1:a0.Click()"), 1u);
    EXPECT_EQ(Count("w2:a0.Click()"), 0u);
    EXPECT_EQ(Count("w2.FullName"), 0u);  // the scan ended at the next window
    EXPECT_FALSE(form.GuanJz.Enabled());
    EXPECT_EQ(form.Title(), korvix::IdleTitle());
    // A long idle stretch shows that no tick was left queued or re-armed by the interrupted one.
    platform.RunFor(10000);
    EXPECT_EQ(Has(".Click()"), 1u);
}

TEST_F(Keyword, ATickLongerThanItsPeriodIsNeverEntered) {
    auto& w = ie.Window("w1");
    // Thirty matching links cost three pauses each, so one tick holds ninety pauses against a
    // period of 1. The timer is due again long before the walk ends, which is what would provoke a
    // nested tick.
    for (int i = 0; i < 30; ++i) w.Link("buy");
    Rows({"buy"}, true, false, false);
    form.Text5.SetText("1");
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1000 + 500);
    // Each tick walks positions 0..29 in order before the next tick reads FullName again.
    int expect = 0, ticks = 0;
    // A nested tick would show as a FullName read before position 30 or as a position out of
    // sequence. The counter holds the next expected position: 0 at the very first read, 30 at a
    // later one. The last tick may be cut off by the end of the run and is not checked for
    // completeness.
    for (const auto& l : trace.lines()) {
        if (l == "w1.FullName") {
            EXPECT_EQ(expect, ticks == 0 ? 0 : 30) << "tick " << ticks;
            expect = 0;
            ++ticks;
        } else if (l.rfind("w1.links(", 0) == 0) {
            EXPECT_EQ(l, "w1.links(" + std::to_string(expect) + ")");
            ++expect;
        }
    }
    // Without a minimum the loop could pass having compared nothing; three starts mean at least
    // two complete walks were checked.
    EXPECT_GE(ticks, 3);
}

}  // namespace
