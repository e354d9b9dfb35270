// The ID-element (IDys), image (ImgMs) and JS (Jsdj) click modes.
#include <string>
#include <vector>

#include "korvix/pagemodes/modes.h"
#include "korvix/window/run_control.h"
#include "korvix_browser_fakeie.h"

namespace {

using pagestest::FakeDesktop;
using pagestest::PagesFixture;
using Lines_ = std::vector<std::string>;

// These modes pause with 5 where the keyword mode uses 1; the expected lists below are spelled
// with this text.
const std::string P5 = "PumpWait(5)";
const std::string pump = "pump";

// Lines_ a + b + c ...
Lines_ Cat(std::initializer_list<Lines_> parts) {
    // Joins blocks in the order given, so an expectation over several windows can be written
    // window by window.
    Lines_ out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Shared by the ID and JS tables. Their tests fill all nine rows with working values, so the three
// group ticks are the only thing that varies.
struct GroupCase {
    const char* what;
    bool g1, g2, g3;
    Lines_ actions;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.what; }

// ---- ID-element mode --------------------------------------------------------------------------

std::string Press(int k) { return "w1:e" + std::to_string(k) + ".Click()"; }

// Presses within a group are separated by a pause. Another pause follows group 1 and another
// follows group 2, ticked or not, and a ticked group 2 begins with one of its own. That is why two
// pauses stand between Press(3) and Press(4) but one between Press(6) and Press(7). The pump pass
// comes once, at the end of the tick.
const GroupCase kIdCases[] = {
    {"no group: two pauses per window, then the tick's pump pass", false, false, false, {P5, P5, pump}},
    {"group 1", true, false, false, {Press(1), P5, Press(2), P5, Press(3), P5, P5, pump}},
    {"group 2 opens with a pause", false, true, false, {P5, P5, Press(4), P5, Press(5), P5, Press(6), P5, pump}},
    {"group 3 ends the window", false, false, true, {P5, P5, Press(7), P5, Press(8), P5, Press(9), pump}},
    {"all groups",
     true, true, true,
     {Press(1), P5, Press(2), P5, Press(3), P5, P5, Press(4), P5, Press(5), P5, Press(6), P5, Press(7), P5, Press(8),
      P5, Press(9), pump}},
};

struct IdCases : PagesFixture, ::testing::WithParamInterface<GroupCase> {};

TEST_P(IdCases, PausesAndPressesInOrder) {
    const GroupCase& c = GetParam();
    auto& w = ie.Window("w1");
    for (int k = 1; k <= 9; ++k) {
        // The first string is the element's name in the trace, the second the key a row must hold
        // to find it; using the same text for both keeps the expected lists readable.
        w.Keyed("e" + std::to_string(k), "e" + std::to_string(k));
        form.Row(k).SetText("e" + std::to_string(k));
    }
    Rows({}, c.g1, c.g2, c.g3);
    korvix::IdElementTick(form);
    EXPECT_EQ(Actions(), c.actions);
}

INSTANTIATE_TEST_SUITE_P(IdElement, IdCases, ::testing::ValuesIn(kIdCases));

using IdElement = PagesFixture;

// The document is taken once per window but its body again for each row, so a click that changes
// the page is seen by the next row. The pause between rows comes whether or not anything was
// clicked. The last two pauses follow group 1 and the unticked group 2.
TEST_F(IdElement, AsksTheBodyAfreshForEveryRowAndClicksWhateverItAnswers) {
    auto& w = ie.Window("w1");
    w.Keyed("buy", "buy");
    // Two elements answer to "dup", each through a different one of its two key fields, which is
    // what turns the answer into a list.
    w.Keyed("n1", "", "dup");
    w.Keyed("n2", "dup", "");
    Rows({"buy", "不启动按钮", "dup"}, true, false, false);
    korvix::IdElementTick(form);
    EXPECT_EQ(trace.lines(),
              (Lines_{"create {9BA05972-F6A8-11CF-A442-00A0C90A8F39}", "shell.each", "w1.FullName", "w1.document",
                      "w1.doc.body", "w1.body.All(\"buy\")", "w1:buy.Click()", P5,
                      // nothing has the off text as id or name: no click
                      "w1.doc.body", "w1.body.All(\"不启动按钮\")", P5,
                      // two elements share the key: the page answers a list, which cannot be clicked
                      "w1.doc.body", "w1.body.All(\"dup\")", "w1.all(dup).Click()",
                      P5, P5, pump}));
}

// Rows are handled one by one here, with no stop at the first hit. The keyword mode differs: two
// equal rows in one group give it a single click.
TEST_F(IdElement, TheSameKeyInTwoRowsClicksTwiceAPauseApart) {
    ie.Window("w1").Keyed("buy", "buy");
    Rows({"buy", "buy", "x"}, true, false, false);
    korvix::IdElementTick(form);
    EXPECT_EQ(Actions(), (Lines_{"w1:buy.Click()", P5, "w1:buy.Click()", P5, P5, P5, pump}));
}

TEST_F(IdElement, WindowsWithoutAPageOrStillLoadingGetOnlyTheirPauses) {
    // The first window has no readable document, the second has one that is still loading; both
    // must run through the same pauses as a page where no row finds anything.
    ie.Window("nopage").window->failing.insert("document");
    FakeDesktop::Loading(ie.Window("loading"));
    ie.Window("w1").Keyed("e1", "e1");
    Rows({"e1", "e1", "e1"}, true, false, false);
    korvix::IdElementTick(form);
    // Two pauses between the three rows, one after group 1 and one after group 2.
    const Lines_ idle = {P5, P5, P5, P5};
    EXPECT_EQ(Actions(), Cat({idle, idle, {"w1:e1.Click()", P5, "w1:e1.Click()", P5, "w1:e1.Click()", P5, P5}, {pump}}));
}

// With no window at all the pump pass remains, which shows that it belongs to the tick and not to
// a window.
TEST_F(IdElement, TickSetsPeriodAndTitle) {
    form.Text5.SetText("333");
    korvix::IdElementTick(form);
    EXPECT_EQ(form.IDys.Interval(), 333u);
    EXPECT_EQ(form.Title(), "Korvix正在运行[ID元素点击模式] - korvix.app");
    EXPECT_EQ(Actions(), (Lines_{pump}));
}

// ---- image mode ------------------------------------------------------------------------------

std::string Img(int i, const char* window = "w1") { return std::string(window) + ":img" + std::to_string(i) + ".Click()"; }

// Same row rules as in the keyword table: null skips a row and keeps its start text, and a short
// list leaves the rest alone.
struct ImageCase {
    const char* what;
    std::vector<const char*> rows;  // rows 1.. (nullptr: left as it is)
    bool g1, g2, g3;
    std::vector<std::string> srcs;
    Lines_ actions;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.what; }

// Pauses follow the keyword pattern: one after group 1, one after group 2, and one more behind a
// click for the first or second row of a group. The pump pass differs, coming once after a
// window's images and not after each image. A row matches when the address contains it, so
// "buy.png" also hits "buy.png?v=2", and an empty row hits any address that can be read. In the
// groups case "png" is row 6, the third of group 2, so its click has no pause of its own.
const ImageCase kImageCases[] = {
    {"a piece of the address matches; capitals do not match small letters",
     {"buy.png"}, true, false, false,
     {"http://shop/img/buy.png", "http://shop/img/BUY.PNG", "http://shop/img/buy.png?v=2"},
     {Img(0), P5, P5, P5, P5, P5, Img(2), P5, P5, P5, pump}},
    {"an empty row in a ticked group clicks every image",
     {"x", "", "y"}, true, false, false,
     {"a.gif", "b.gif"},
     {Img(0), P5, P5, P5, Img(1), P5, P5, P5, pump}},
    {"rows 1 and 2 both contained: clicked once, for row 1, then one pause",
     {"buy", "buy.png", "x"}, true, false, false,
     {"/buy.png"},
     {Img(0), P5, P5, P5, pump}},
    {"groups are independent: one click per matching group",
     {"buy", nullptr, nullptr, "x", "q", "png", "z", "z", "z"}, true, true, true,
     {"/buy.png"},
     {Img(0), P5, P5, Img(0), P5, pump}},
    {"no group ticked: every image still costs its two pauses",
     {"buy"}, false, false, false,
     {"/buy.png", "/buy.png"},
     {P5, P5, P5, P5, pump}},
};

struct ImageCases : PagesFixture, ::testing::WithParamInterface<ImageCase> {};

// Images are numbered from 0 in the order added, matching Img(i) in the table.
TEST_P(ImageCases, OneTickOverOnePage) {
    const ImageCase& c = GetParam();
    auto& w = ie.Window("w1");
    for (const auto& src : c.srcs) w.Image(src);
    int k = 1;
    for (const char* r : c.rows) {
        // Null entries are skipped while the row number still advances, so later texts stay in
        // their intended group.
        if (r) form.Row(k).SetText(r);
        ++k;
    }
    Rows({}, c.g1, c.g2, c.g3);
    korvix::ImageTick(form);
    EXPECT_EQ(Actions(), c.actions);
}

INSTANTIATE_TEST_SUITE_P(Image, ImageCases, ::testing::ValuesIn(kImageCases));

using Image = PagesFixture;

// The images come from the document itself and are enumerated, where the keyword mode asks the
// body for links and indexes them by position. An address is read once for the one ticked group,
// and the added link never appears in the trace.
TEST_F(Image, CallsTheMembersByNameAndEnumeratesTheDocumentsImages) {
    auto& w = ie.Window("w1");
    w.Link("not an image");
    w.Image("/a.png");
    w.Image("/buy.png");
    Rows({"buy"}, true, false, false);
    korvix::ImageTick(form);
    EXPECT_EQ(trace.lines(), (Lines_{"create {9BA05972-F6A8-11CF-A442-00A0C90A8F39}", "shell.each", "w1.FullName",
                                     "w1.document", "w1.doc.getElementsByTagName(\"img\")", "w1.imgs.each",
                                     "w1:img0.src", P5, P5,                       //
                                     "w1:img1.src", "w1:img1.Click()", P5, P5, P5,  //
                                     pump}));
}

// The leading pump pass is the loading window's only entry: it has no images to pause for, but its
// turn still ends with the pass. In w1 the unreadable image costs its two pauses, and the walk
// goes on to the next one.
TEST_F(Image, AnImageWhoseAddressCannotBeReadMatchesNothingAndLoadingPagesAreSkipped) {
    FakeDesktop::Loading(ie.Window("loading"));
    auto& w = ie.Window("w1");
    w.Image("/buy.png")->failing.insert("src");
    w.Image("/buy.png");
    Rows({"buy"}, true, false, false);
    korvix::ImageTick(form);
    EXPECT_EQ(Actions(), (Lines_{pump, P5, P5, Img(1), P5, P5, P5, pump}));
}

// No window means no pump pass here, since this mode makes it per window; the ID mode makes its
// pass even then.
TEST_F(Image, TickSetsPeriodAndTitle) {
    form.Text5.SetText("1200");
    korvix::ImageTick(form);
    EXPECT_EQ(form.ImgMs.Interval(), 1200u);
    EXPECT_EQ(form.Title(), "Korvix正在运行[图片点击模式] - korvix.app");
    EXPECT_TRUE(Actions().empty());
}

// ---- JS mode ---------------------------------------------------------------------------------

std::string Script(int k, const char* window = "w1") {
    // Gives the call as the trace spells it, with the script text in quotes: Script(1) is
    // w1.pw.execScript("s1").
    return std::string(window) + ".pw.execScript(\"s" + std::to_string(k) + "\")";
}

// Scripts of a ticked group are separated by pauses and followed by a pump pass; groups 2 and 3
// also open with a pause. Unlike in the ID mode, an unticked group costs nothing, so with no tick
// at all just the pass that closes the tick remains.
const GroupCase kJsCases[] = {
    {"no group: only the tick's pump pass", false, false, false, {pump}},
    {"group 1 and its pump pass", true, false, false, {Script(1), P5, Script(2), P5, Script(3), pump, pump}},
    {"group 2 opens with a pause", false, true, false, {P5, Script(4), P5, Script(5), P5, Script(6), pump, pump}},
    {"group 3 opens with a pause", false, false, true, {P5, Script(7), P5, Script(8), P5, Script(9), pump, pump}},
    {"all groups",
     true, true, true,
     {Script(1), P5, Script(2), P5, Script(3), pump, P5, Script(4), P5, Script(5), P5, Script(6), pump, P5, Script(7), P5, Script(8), P5,
      Script(9), pump, pump}},
};

struct JsCases : PagesFixture, ::testing::WithParamInterface<GroupCase> {};

TEST_P(JsCases, RunsAndPausesInOrder) {
    const GroupCase& c = GetParam();
    auto& w = ie.Window("w1");
    for (int k = 1; k <= 9; ++k) {
        // The fake page accepts the scripts listed here and fails others, so registering all nine
        // makes the table cover successful runs.
        w.scripts.insert("s" + std::to_string(k));
        form.Row(k).SetText("s" + std::to_string(k));
    }
    Rows({}, c.g1, c.g2, c.g3);
    korvix::JsTick(form);
    EXPECT_EQ(Actions(), c.actions);
}

INSTANTIATE_TEST_SUITE_P(Js, JsCases, ::testing::ValuesIn(kJsCases));

using Js = PagesFixture;

// No row is set by the test: row 1 holds the script and rows 2 and 3 the off text from the form's
// start values. The off text is no special case for this mode; it is handed to the page like any
// script, and its failure is swallowed.
TEST_F(Js, StartValuesRunRowOneAndTheOffTextFailsSilentlyWhileTheNextRowStillRuns) {
    auto& w = ie.Window("w1");
    w.scripts.insert("Util.showBox('phone');");
    form.Text5.SetText("100");
    // Taken before the tick to show that Text5's 100 has no influence on it, whereas the three
    // other ticks set their own timer from Text5.
    const auto period = form.Jsdj.Interval();
    korvix::JsTick(form);
    EXPECT_EQ(form.Jsdj.Interval(), period);  // the dispatcher's business
    EXPECT_EQ(form.Title(), "Korvix正在运行[JS点击模式] - korvix.app");
    // Each row takes the document and its script window afresh.
    EXPECT_EQ(trace.lines(),
              (Lines_{"create {9BA05972-F6A8-11CF-A442-00A0C90A8F39}", "shell.each", "w1.FullName",  //
                      "w1.document", "w1.doc.parentWindow", "w1.pw.execScript(\"Util.showBox('phone');\")", P5,
                      "w1.document", "w1.doc.parentWindow", "w1.pw.execScript(\"不启动按钮\")", P5,
                      "w1.document", "w1.doc.parentWindow", "w1.pw.execScript(\"不启动按钮\")", pump,  //
                      pump}));
}

// A failing row must stop neither the next row in the same window nor the windows after it. Both
// pages know s1 and s2 but not "bad script(", so s2 running in w2 proves both.
TEST_F(Js, EachRowRunsInEveryWindowInScanOrder) {
    ie.Window("w1").scripts = {"s1", "s2"};
    ie.Folder("f1");
    FakeDesktop::Loading(ie.Window("loading"));
    ie.Window("w2").scripts = {"s1", "s2"};
    Rows({"s1", "bad script(", "s2"}, true, false, false);
    korvix::JsTick(form);
    EXPECT_EQ(Lines_(Lines("w1.pw")), (Lines_{Script(1), "w1.pw.execScript(\"bad script(\")", Script(2)}));
    EXPECT_EQ(Lines_(Lines("w2.pw")), (Lines_{Script(1, "w2"), "w2.pw.execScript(\"bad script(\")", Script(2, "w2")}));
    EXPECT_EQ(Lines_(Lines("loading.pw")).size(), 3u);  // tried, and failed
    // Two pauses between three rows, in each of three windows. The loading window pays them as
    // well, though its scripts fail; the folder is passed over before any row is tried.
    EXPECT_EQ(Count(P5), 6u);
    EXPECT_EQ(Count(pump), 4u);  // one per window after group 1, one for the tick
}

// The row is not split at its semicolons. The fake page knows only the complete text, so a split
// would show up as other calls and a count of zero.
TEST_F(Js, ARowWithSeveralStatementsIsOneCall) {
    ie.Window("w1").scripts = {"a(); b(); c();"};
    Rows({"a(); b(); c();"}, true, false, false);
    korvix::JsTick(form);
    EXPECT_EQ(Count("w1.pw.execScript(\"a(); b(); c();\")"), 1u);
}

// ---- all four through the dispatcher --------------------------------------------------------

using PageModes = PagesFixture;

TEST_F(PageModes, EachModeRunsOnlyWhileItsOptionIsSelected) {
    auto& w = ie.Window("w1");
    // The second argument makes the link findable by key as well and names it w1:buy in the trace.
    // The keyword and ID modes therefore leave the same click entry, and only the title tells
    // these two apart.
    w.Link("buy", "buy");
    w.Image("/buy.png");
    w.scripts.insert("buy");
    Rows({"buy", "buy", "buy"}, true, false, false);
    form.Text5.SetText("400");
    // Start is pressed once, before the loop; the options are then changed while the program runs,
    // so the switch itself is under test.
    form.Command4.UserClick();
    struct Step {
        // A pointer to member lets the table name the button without a form, which exists only per
        // test; the loop applies it to the fixture's form.
        kit::OptionButton korvix::Form1::*option;
        const char* title;
        const char* action;
    } steps[] = {
        {&korvix::Form1::Option1, "Korvix正在运行[关键字点击模式] - korvix.app", "w1:buy.Click()"},
        {&korvix::Form1::Option2, "Korvix正在运行[ID元素点击模式] - korvix.app", "w1:buy.Click()"},
        {&korvix::Form1::Option3, "Korvix正在运行[图片点击模式] - korvix.app", "w1:img0.Click()"},
        {&korvix::Form1::Option4, "Korvix正在运行[JS点击模式] - korvix.app", "w1.pw.execScript(\"buy\")"},
    };
    for (const Step& s : steps) {
        (form.*s.option).Select();
        platform.RunFor(1000);  // the dispatcher switches within a second
        // Discards what the previous mode did up to the switch, which would otherwise fail the
        // check on foreign actions below.
        trace.clear();
        platform.RunFor(2000);
        EXPECT_EQ(form.Title(), s.title);
        // A 400 ms period fits about five times into the 2000 ms observed; asking for four leaves
        // room for where the first tick falls.
        EXPECT_GE(Count(s.action), 4u) << s.title;
        for (const auto& l : Actions())
            if (l != pump && l.rfind("PumpWait", 0) != 0) {
                // Once pauses and pump passes are set aside, any other entry would mean that a
                // mode whose option is no longer selected is still ticking.
                EXPECT_EQ(l, s.action) << s.title;
            }
    }
}

}  // namespace
