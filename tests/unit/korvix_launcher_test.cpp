// Command2 "启动IE": which switches, which program, which command line.
#include "korvix/browser/launcher.h"
#include "korvix_fixture.h"

namespace {

// The fixture's ProgramFiles value plus the fixed tail \Internet Explorer\IEXPLORE.EXE. Changing
// the constructor's value below means changing this constant too, since the path checks compare
// whole strings.
const std::string kIe = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";

// The variable is entered as ProgramFiles here, PROGRAMFILES and programfiles further down: the
// launcher must find it whatever the capitals.
struct Launcher : KorvixFixture {
    Launcher() { platform.env["ProgramFiles"] = "C:\\Program Files"; }
    void Tick(int check9, int check13, int check14) {
        form.Check9.SetValue(check9);
        form.Check13.SetValue(check13);
        form.Check14.SetValue(check14);
    }
};

// Check9 is asked first, then Check13, then Check14. So 1,1,1 yields -extoff alone, and 0,1,1
// yields -new: a lower box counts only while those above it are clear.
TEST_F(Launcher, SwitchesOfTheFirstTickedBoxThenOneSpaceThenText3) {
    struct {
        int check9, check13, check14;
        const char* page;
        const char* arguments;
    } cases[] = {
        {1, 0, 1, "http://shop.example/a b", "-nomerge -private -extoff http://shop.example/a b"},  // the defaults
        {1, 1, 1, "x", "-nomerge -private -extoff x"},
        {1, 0, 0, "x", "-nomerge -private -extoff x"},
        {0, 1, 1, "x", "-nomerge -private -new x"},
        {0, 1, 0, "x", "-nomerge -private -new x"},
        {0, 0, 1, "x", "-nomerge -private x"},
        {0, 0, 0, "http://shop.example/", "http://shop.example/"},
        // Text3 unchanged, even empty or with spaces and quotes of its own.
        {1, 0, 1, "", "-nomerge -private -extoff "},
        {0, 1, 0, "", "-nomerge -private -new "},
        {0, 0, 1, "", "-nomerge -private "},
        {0, 0, 0, "", ""},
        {0, 0, 1, "  \"a\" b ", "-nomerge -private   \"a\" b "},
    };
    for (auto& c : cases) {
        // Emptied per case, so that size 1 and index 0 below speak of this press alone.
        platform.processes.clear();
        Tick(c.check9, c.check13, c.check14);
        form.Text3.SetText(c.page);
        form.Command2.UserClick();
        const std::string what = std::to_string(c.check9) + std::to_string(c.check13) + std::to_string(c.check14) +
                                 " [" + c.page + "]";
        ASSERT_EQ(platform.processes.size(), 1u) << what;
        const kit::StartedProcess& p = platform.processes[0];
        EXPECT_EQ(p.application, kIe) << what;
        const std::string args = c.arguments;
        // The joining space depends on the whole argument text. With 0,0,0 and an empty page the
        // line is just the quoted path, while 0,0,1 and an empty page gives "-nomerge -private "
        // and keeps its trailing space.
        EXPECT_EQ(p.command_line, "\"" + kIe + "\"" + (args.empty() ? "" : " " + args)) << what;
        EXPECT_EQ(p.show, kit::ShowNormal) << what;
    }
    // The boxes are not cleared inside the loop, so this one check covers the whole table.
    EXPECT_TRUE(platform.boxes.empty());
}

// No box or text is set first: the expectation rests on the form's own start values, which must
// act like Check9 ticked.
TEST_F(Launcher, DefaultsStartWithExtoffAndTheDefaultPage) {
    form.Command2.UserClick();
    ASSERT_EQ(platform.processes.size(), 1u);
    EXPECT_EQ(platform.processes[0].command_line,
              "\"" + kIe + "\" -nomerge -private -extoff " + korvix::kDefaultStartPage);
}

TEST_F(Launcher, EveryPressStartsOneMoreProcessAndTouchesNothingElse) {
    const std::string title = form.Title();
    for (int i = 0; i < 3; ++i) form.Command2.UserClick();
    EXPECT_EQ(platform.processes.size(), 3u);
    EXPECT_EQ(form.Title(), title);
    EXPECT_EQ(form.Command2.Text(), "启动IE");
    EXPECT_EQ(Count("start"), 3u);
    EXPECT_EQ(Count("create"), 0u);  // no scan, no sizing of the open windows
}

TEST_F(Launcher, ProgramFilesAsTheProcessSeesIt) {
    // Drops the fixture's entry first, or two names differing only in capitals would stand side by
    // side.
    platform.env.clear();
    platform.env["PROGRAMFILES"] = "D:\\Programme (x86)";
    form.Command2.UserClick();
    ASSERT_EQ(platform.processes.size(), 1u);
    EXPECT_EQ(platform.processes[0].application, "D:\\Programme (x86)\\Internet Explorer\\IEXPLORE.EXE");
    EXPECT_TRUE(platform.processes[0].command_line.starts_with("\"D:\\Programme (x86)\\Internet Explorer\\IEXPLORE.EXE\" "));
}

TEST_F(Launcher, FailureToStartIsToldWithThePathAndKorvixGoesOn) {
    platform.start_fails = true;
    form.Command2.UserClick();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_NE(platform.boxes[0].text.find(kIe), std::string::npos) << platform.boxes[0].text;
    // Nothing stays broken: the next press tries again.
    platform.start_fails = false;
    form.Command2.UserClick();
    // The failed attempt is recorded as well, hence two entries after two presses; the box count
    // stays at one because a successful start reports nothing.
    EXPECT_EQ(platform.processes.size(), 2u);
    EXPECT_EQ(platform.boxes.size(), 1u);
}

TEST_F(Launcher, UnsetProgramFilesStartsNothingAndSaysWhere) {
    // Null stands for a variable that is absent, "" for one that is set but empty; both must end
    // in the same message. The cast gives the braced list a single element type, without which it
    // could not be deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        platform.env.clear();
        if (value) platform.env["programfiles"] = value;
        platform.boxes.clear();
        form.Command2.UserClick();
        EXPECT_TRUE(platform.processes.empty());
        ASSERT_EQ(platform.boxes.size(), 1u);
        // With no value to put in, the message keeps the %programfiles% placeholder in the path.
        EXPECT_NE(platform.boxes[0].text.find("%programfiles%\\Internet Explorer\\IEXPLORE.EXE"), std::string::npos)
            << platform.boxes[0].text;
    }
}

// Calls the two functions directly, without a form. Only the path gets quotes: the page "a b" goes
// in bare, so its space still splits it for whoever parses the line.
TEST(LaunchCommand, PathIsOneQuotedUnit) {
    const korvix::LaunchCommand c =
        korvix::IeLaunchCommand("C:\\Program Files", korvix::LaunchSwitches(false, false, true), "a b");
    EXPECT_EQ(c.application, kIe);
    EXPECT_EQ(c.arguments, "-nomerge -private a b");
    EXPECT_EQ(c.command_line, "\"" + kIe + "\" -nomerge -private a b");
}

}  // namespace
