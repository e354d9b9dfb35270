// IeWindowScan: which shell windows are served, the shared collection's life, and the rule that
// a scan is never disturbed by a failure, a nested scan or a Stop.
#include <string>
#include <vector>

#include "korvix/browser/navigation.h"
#include "korvix/browser/scan.h"
#include "korvix/window/run_control.h"
#include "korvix_browser_fakeie.h"

namespace {

using pagestest::PagesFixture;

TEST(IsIeProgram, MarkerAnywhereWithoutRegardToCase) {
    struct Case {
        const char* full_name;
        bool ie;
    } cases[] = {
        {"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE", true},
        {"c:\\program files\\internet explorer\\iexplore.exe", true},
        {"C:\\Program Files (x86)\\Internet Explorer\\IExplore.exe", true},
        {"IEXPLORE.EXE", true},
        {"D:\\tools\\myiexplore.exe.bak", true},
        {"C:\\Windows\\explorer.exe", false},
        {"C:\\Windows\\Explorer.EXE", false},
        {"C:\\Program Files\\Internet Explorer\\IEXPLORE.EX", false},
        {"C:\\IEXPLORE EXE", false},
        {"", false},
        {"ＩＥＸＰＬＯＲＥ.ＥＸＥ", false},  // full-width letters are other characters
    };
    for (const Case& c : cases) EXPECT_EQ(korvix::IsIeProgram(c.full_name), c.ie) << c.full_name;
}

using Scan = PagesFixture;

// The ids of the windows a scan hands to its work, in order.
std::vector<std::string> Served(korvix::Form1& f) {
    std::vector<std::string> ids;
    korvix::IeWindowScan(f, [&](const kit::Object& w) {
        ids.push_back(static_cast<kit::FakeObject*>(w.impl())->label);
    });
    return ids;
}

TEST_F(Scan, ServesIeWindowsOnlyInCollectionOrder) {
    ie.Window("w1");
    ie.Folder("f1");
    ie.Window("w2", "c:\\program files\\internet explorer\\iexplore.exe");
    ie.Window("unreadable").window->failing.insert("FullName");
    ie.Window("closed").window->dead = true;
    ie.Window("nullname").window->props["FullName"] = kit::Null{};
    ie.Window("w3");
    EXPECT_EQ(Served(form), (std::vector<std::string>{"w1", "w2", "w3"}));
    // The scan reads FullName of every window once and nothing else on the windows it skips.
    EXPECT_EQ(Lines("f1."), (std::vector<std::string>{"f1.FullName"}));
    EXPECT_EQ(Lines("closed."), (std::vector<std::string>{"closed.FullName"}));
}

TEST_F(Scan, NoWindowOrOnlyFolderWindowsCallsNoWork) {
    EXPECT_TRUE(Served(form).empty());
    ie.Folder("f1");
    ie.Folder("f2");
    EXPECT_TRUE(Served(form).empty());
    form.Command6.UserClick();
    form.Command7.UserClick();
    EXPECT_TRUE(Actions().empty());  // not even a pump pass
}

TEST_F(Scan, NonObjectItemsAreSkipped) {
    ie.shell->elements.push_back(kit::Value{std::string("not a window")});
    ie.shell->elements.push_back(kit::Object{});
    ie.Window("w1");
    EXPECT_EQ(Served(form), (std::vector<std::string>{"w1"}));
}

TEST_F(Scan, CollectionCreatedOnceReleasedByStopAndRecreated) {
    ie.Window("w1");
    Served(form);
    Served(form);
    EXPECT_EQ(platform.created, (std::vector<std::string>{"{9BA05972-F6A8-11CF-A442-00A0C90A8F39}"}));
    EXPECT_EQ(Count("shell.each"), 2u);  // each scan enumerates for itself

    form.Command5.UserClick();
    EXPECT_FALSE(form.ShellWindowsCollection);
    // A window opened meanwhile is seen by the fresh collection.
    ie.Window("w2");
    ie.NewShell();
    EXPECT_EQ(Served(form), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(platform.created.size(), 2u);
}

TEST_F(Scan, CollectionThatCannotBeCreatedMeansNoWindowsAndIsTriedAgain) {
    ie.Window("w1");
    auto factory = platform.factories;
    platform.factories.clear();
    EXPECT_TRUE(Served(form).empty());
    EXPECT_FALSE(form.ShellWindowsCollection);
    platform.factories = factory;
    EXPECT_EQ(Served(form), (std::vector<std::string>{"w1"}));
    EXPECT_EQ(platform.created.size(), 2u);
}

TEST_F(Scan, FailingEnumerationEndsQuietly) {
    ie.Window("w1");
    ie.shell->failing.insert("_NewEnum");
    EXPECT_TRUE(Served(form).empty());
    EXPECT_TRUE(form.ShellWindowsCollection);  // a failure never touches the collection
}

TEST_F(Scan, WorkThatThrowsEndsOnlyThatWindowsTurn) {
    ie.Window("w1");
    ie.Window("w2");
    std::vector<std::string> seen;
    korvix::IeWindowScan(form, [&](const kit::Object& w) {
        seen.push_back(static_cast<kit::FakeObject*>(w.impl())->label);
        kit::Get(w, "no such member");
        seen.push_back("not reached");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"w1", "w2"}));
}

TEST_F(Scan, WindowClosedDuringTheScanIsPassedOver) {
    auto& w1 = ie.Window("w1");
    auto& w2 = ie.Window("w2");
    ie.Window("w3");
    w1.window->methods["Refresh"] = [&](std::vector<kit::Arg>&) -> kit::Value {
        w2.window->dead = true;  // the user closes w2 while w1 reloads
        return std::monostate{};
    };
    korvix::AllSx(form);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"w1.Refresh()", "pump", "w3.Refresh()", "pump"}));
}

TEST_F(Scan, NestedScanWalksOnItsOwnAndTheOuterGoesOn) {
    auto& w1 = ie.Window("w1");
    ie.Folder("f1");
    ie.Window("w2");
    ie.Window("w3");
    // While the refresh pass pumps after w1, the user presses Back: a whole scan runs inside.
    bool once = false;
    w1.window->methods["Refresh"] = [&](std::vector<kit::Arg>&) -> kit::Value {
        if (!once) platform.Post([&] { form.Command7.UserClick(); });
        once = true;
        return std::monostate{};
    };
    form.Command6.UserClick();
    EXPECT_EQ(Actions(), (std::vector<std::string>{"w1.Refresh()", "pump",                            // outer
                                                   "w1.Goback()", "pump", "w2.Goback()", "pump",      // nested
                                                   "w3.Goback()", "pump",                             //
                                                   "w2.Refresh()", "pump", "w3.Refresh()", "pump"}));  // outer
    EXPECT_EQ(Count("shell.each"), 2u);
}

TEST_F(Scan, StopDuringAScanDoesNotDisturbIt) {
    auto& w1 = ie.Window("w1");
    auto& w2 = ie.Window("w2");
    Served(form);
    // From here on only korvix holds the collection, as with the real shell.
    std::weak_ptr<kit::FakeObject> collection = ie.shell;
    ie.shell.reset();
    w1.window->methods["Refresh"] = [&](std::vector<kit::Arg>&) -> kit::Value {
        platform.Post([&] { form.Command5.UserClick(); });
        return std::monostate{};
    };
    bool alive_after_stop = false;
    w2.window->methods["Refresh"] = [&](std::vector<kit::Arg>&) -> kit::Value {
        alive_after_stop = !form.ShellWindowsCollection && !collection.expired();
        return std::monostate{};
    };
    form.Command6.UserClick();
    // Stop ran inside the pass and dropped the window's collection; the pass still held its own
    // and served w2.
    EXPECT_TRUE(alive_after_stop);
    EXPECT_TRUE(collection.expired());
    EXPECT_EQ(Lines("w2.Refresh"), (std::vector<std::string>{"w2.Refresh()"}));
    EXPECT_FALSE(form.ShellWindowsCollection);
    EXPECT_EQ(platform.created.size(), 1u);
    ie.NewShell();
    korvix::AllQj(form);
    EXPECT_EQ(platform.created.size(), 2u);  // the next scan builds a new one
}

}  // namespace
