// Command2 with Edge or Chrome chosen in Combo10: the caption, where the program is found, the
// profile folders, the command line, and what the user is told when it cannot start.
#include "korvix/browser/launcher.h"
#include "korvix_fixture.h"

namespace {

const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::string kChromeExe = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string kEdgeExe = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";

// Builds the key string of the headless registry. The tests use it both to plant values and to
// compare registry_reads, so the two always have the same form.
std::string Key(kit::RegistryRoot root, const std::string& program) {
    return kit::HeadlessPlatform::RegistryKey(root, kAppPaths + program, "");
}

// Both browsers start out registered for the whole machine. The program folder has a blank in its
// name, so each profile path in an expected command line has to be quoted.
struct Browsers : KorvixFixture {
    Browsers() {
        platform.program_folder = "C:\\korvix 1.43";
        // The path expected for IE in the last test begins with this folder.
        platform.env["ProgramFiles"] = "C:\\Program Files";
        platform.registry[Key(kit::RegistryRoot::LocalMachine, "chrome.exe")] = kChromeExe;
        platform.registry[Key(kit::RegistryRoot::LocalMachine, "msedge.exe")] = kEdgeExe;
    }
    // A pick in the drop-down list, as the user makes it.
    void Choose(const std::string& choice) {
        // The list is searched by text because UserPick takes an index. A failed ASSERT here
        // leaves only this helper; the calling test goes on with the choice it had.
        const auto items = form.Combo10.Items();
        const auto it = std::find(items.begin(), items.end(), choice);
        ASSERT_NE(it, items.end()) << choice;
        form.Combo10.UserPick(static_cast<size_t>(it - items.begin()));
    }
    // Sets all three boxes each time, so no value is left over from the previous case or from the
    // defaults.
    void Tick(int check9, int check13, int check14) {
        form.Check9.SetValue(check9);
        form.Check13.SetValue(check13);
        form.Check14.SetValue(check14);
    }
};

TEST_F(Browsers, TheListHoldsThreeChoicesWithIeChosenAndTheCaptionFollowsEachPick) {
    EXPECT_EQ(form.Combo10.Items(), (std::vector<std::string>{"IE", "Edge", "Chrome"}));
    EXPECT_EQ(form.Combo10.Text(), "IE");
    EXPECT_EQ(form.Command2.Text(), "启动IE");
    struct {
        const char* choice;
        const char* caption;
    } picks[] = {{"Chrome", "启动Chrome"}, {"Edge", "启动Edge"}, {"IE", "启动IE"}, {"Edge", "启动Edge"}};
    // Edge comes up twice, once after Chrome and once after IE, and is the last pick, which the
    // check after the loop relies on.
    for (auto& p : picks) {
        Choose(p.choice);
        EXPECT_EQ(form.Combo10.Text(), p.choice);
        EXPECT_EQ(form.Command2.Text(), p.caption) << p.choice;
    }
    // A list without an edit part: no text of its own can be put into it.
    form.Combo10.SetText("Firefox");
    EXPECT_EQ(form.Combo10.Text(), "Edge");
}

// The lines the list and its caption sit on: beside Command2 on page 0, inside Frame1, touching
// no other control of that page.
TEST_F(Browsers, TheListSitsBesideTheButtonOverlappingNothing) {
    const kit::Place list = ui.places.at("Combo10"), button = ui.places.at("Command2"), frame = ui.places.at("Frame1");
    EXPECT_EQ(list.page, 0);
    EXPECT_EQ(list.y, button.y);
    // The same as list.x >= button.x + button.w: the list may touch the button's right edge but
    // not cover it. The next line limits the gap to less than 12.
    EXPECT_GT(list.x, button.x + button.w - 1);
    EXPECT_LT(list.x - (button.x + button.w), 12);
    EXPECT_GE(list.x, frame.x);
    EXPECT_LE(list.x + list.w, frame.x + frame.w);
    EXPECT_LE(list.y + list.h, frame.y + frame.h);
    for (auto& [name, p] : ui.places) {
        // Frames are skipped because the list lies inside Frame1 and would count as overlapping
        // it; controls of other pages may share the same coordinates.
        if (name == "Combo10" || p.page != 0 || name.starts_with("Frame")) continue;
        // Two rectangles are apart when one ends before the other begins, in x or in y. Using <=
        // lets edges touch.
        const bool apart = p.x + p.w <= list.x || list.x + list.w <= p.x || p.y + p.h <= list.y || list.y + list.h <= p.y;
        EXPECT_TRUE(apart) << name;
    }
}

TEST_F(Browsers, CommandLinePerBrowserAndTickBoxes) {
    // Each box counts on its own here: 多账号启动 picks the profile, the other two add a switch.
    struct {
        const char* choice;
        int check9, check13, check14;
        const char* exe;
        const char* profile;  // below the program folder
        const char* switches;
    } cases[] = {
        {"Chrome", 1, 0, 1, "chrome", "chrome-1", " --disable-extensions"},  // the defaults
        {"Chrome", 0, 0, 0, "chrome", "chrome-1", ""},
        {"Chrome", 1, 0, 0, "chrome", "chrome-1", " --disable-extensions"},
        {"Chrome", 0, 1, 0, "chrome", "chrome-1", " --new-window"},
        {"Chrome", 1, 1, 0, "chrome", "chrome-1", " --disable-extensions --new-window"},
        {"Chrome", 0, 1, 1, "chrome", "chrome-2", " --new-window"},
        {"Edge", 1, 1, 1, "edge", "edge-1", " --disable-extensions --new-window"},
        {"Edge", 0, 0, 1, "edge", "edge-2", ""},
        {"Edge", 0, 0, 0, "edge", "edge-1", ""},
    };
    // The rows depend on their order, since platform.folders is not cleared between them. The
    // first Chrome row has 多账号启动 ticked and gets chrome-1 because no folder exists yet; the sixth
    // gets chrome-2 because chrome-1 is there by then. Edge goes the same way to edge-1 and
    // edge-2, and its last row, unticked, returns to edge-1.
    for (auto& c : cases) {
        // Leaves only the process of this press, so index 0 below is the right one.
        platform.processes.clear();
        Choose(c.choice);
        Tick(c.check9, c.check13, c.check14);
        // The & and = of the address must come through without causing quotes.
        form.Text3.SetText("http://shop.example/sale?a=1&b=2");
        form.Command2.UserClick();
        const std::string what = std::string(c.choice) + " " + std::to_string(c.check9) + std::to_string(c.check13) +
                                 std::to_string(c.check14);
        ASSERT_EQ(platform.processes.size(), 1u) << what;
        const kit::StartedProcess& p = platform.processes[0];
        const std::string exe = std::string(c.exe) == "edge" ? kEdgeExe : kChromeExe;
        EXPECT_EQ(p.application, exe) << what;
        // The quotes go around the whole --user-data-dir argument, switch name included, while the
        // page stays bare as it has no blank. The optional switches have to stand before "--",
        // because everything after it is taken as a page.
        EXPECT_EQ(p.command_line, "\"" + exe + "\" \"--user-data-dir=C:\\korvix 1.43\\profiles\\" + c.profile +
                                      "\" --remote-debugging-port=0 --no-first-run --no-default-browser-check" +
                                      c.switches + " -- http://shop.example/sale?a=1&b=2")
            << what;
        EXPECT_EQ(p.show, kit::ShowNormal) << what;
    }
    EXPECT_TRUE(platform.boxes.empty());
}

// Whatever Text3 holds stays one argument after "--", so it can never become a switch.
TEST_F(Browsers, StartPageIsOneQuotedArgumentAfterTheTerminator) {
    // Quotes inside the text are escaped and the whole is wrapped, so a" --incognito "b reaches
    // the browser as one argument. Blanks around a page are kept, but a text of blanks alone
    // counts as no page, and then "--" is dropped too.
    struct {
        const char* page;
        const char* tail;  // what follows the fixed switches
    } cases[] = {
        {"http://x/", " -- http://x/"},
        {"--disable-web-security", " -- --disable-web-security"},
        {"/incognito", " -- /incognito"},
        {"http://x/ --incognito", " -- \"http://x/ --incognito\""},
        {"a\" --incognito \"b", " -- \"a\\\" --incognito \\\"b\""},
        {"C:\\dir with space\\", " -- \"C:\\dir with space\\\\\""},
        {"x\\\"y", " -- \"x\\\\\\\"y\""},
        {"  padded  ", " -- \"  padded  \""},
        {"http://商店.example/活动", " -- http://商店.example/活动"},
        // Nothing to open: no page, no terminator.
        {"", ""},
        {"   ", ""},
    };
    Choose("Chrome");
    // With all boxes off there is no optional switch and the profile stays chrome-1 at every
    // press, so only the tail differs between cases.
    Tick(0, 0, 0);
    for (auto& c : cases) {
        platform.processes.clear();
        form.Text3.SetText(c.page);
        form.Command2.UserClick();
        ASSERT_EQ(platform.processes.size(), 1u) << c.page;
        EXPECT_EQ(platform.processes[0].command_line,
                  "\"" + kChromeExe +
                      "\" \"--user-data-dir=C:\\korvix 1.43\\profiles\\chrome-1\" --remote-debugging-port=0 "
                      "--no-first-run --no-default-browser-check" + c.tail)
            << c.page;
    }
}

TEST(QuoteArgument, OnlyWhatNeedsItIsQuoted) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\a\\b", "C:\\a\\b"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"end\\", "end\\"},
        {"end \\", "\"end \\\\\""},
        {"two\\\\\" q", "\"two\\\\\\\\\\\" q\""},
    };
    for (auto& c : cases) EXPECT_EQ(korvix::QuoteArgument(c.in), c.out) << c.in;
}

// The number taken is the lowest one with no folder, not the highest plus one: chrome-2 fills the
// gap, chrome-3 is taken, then come chrome-4 and chrome-5. Each press makes its folder, which is
// how the next press knows to move on.
TEST_F(Browsers, MultiAccountTakesTheNextFreeProfileFolderAtEachPress) {
    Choose("Chrome");
    Tick(0, 0, 1);
    const std::string profiles = "C:\\korvix 1.43\\profiles";
    // chrome-1 and chrome-3 are there from before, edge-2 belongs to the other browser.
    platform.folders = {profiles, profiles + "\\chrome-1", profiles + "\\chrome-3", profiles + "\\edge-2"};
    std::vector<std::string> used;
    for (int press = 0; press < 3; ++press) {
        form.Command2.UserClick();
        // The list is not cleared here, so it grows by one process per press and back() is the
        // newest.
        ASSERT_EQ(platform.processes.size(), static_cast<size_t>(press + 1));
        const std::string& line = platform.processes.back().command_line;
        const size_t at = line.find("--user-data-dir=");
        ASSERT_NE(at, std::string::npos);
        // 16 is the length of "--user-data-dir=". The value is cut at the closing quote and not at
        // a blank, because the path itself contains one.
        used.push_back(line.substr(at + 16, line.find('"', at) - at - 16));
    }
    EXPECT_EQ(used, (std::vector<std::string>{profiles + "\\chrome-2", profiles + "\\chrome-4", profiles + "\\chrome-5"}));
    // Edge counts its own folders.
    Choose("Edge");
    // edge-1 is free although edge-2 exists, so this press takes it; the next one has to step over
    // edge-2 to edge-3.
    form.Command2.UserClick();
    // The closing quote in the searched text keeps edge-1 from matching edge-10 and the like.
    EXPECT_NE(platform.processes.back().command_line.find(profiles + "\\edge-1\""), std::string::npos);
    form.Command2.UserClick();
    EXPECT_NE(platform.processes.back().command_line.find(profiles + "\\edge-3\""), std::string::npos);
}

TEST_F(Browsers, WithoutMultiAccountTheFirstProfileIsReusedAndMadeWhenMissing) {
    Choose("Edge");
    Tick(1, 0, 0);
    for (int press = 0; press < 3; ++press) form.Command2.UserClick();
    ASSERT_EQ(platform.processes.size(), 3u);
    for (auto& p : platform.processes)
        EXPECT_NE(p.command_line.find("\"--user-data-dir=C:\\korvix 1.43\\profiles\\edge-1\""), std::string::npos);
    // Three presses leave one entry for each folder, so folders already there are not made again.
    // The parent comes first, as the profile folder is made inside it.
    EXPECT_EQ(platform.folders, (std::vector<std::string>{"C:\\korvix 1.43\\profiles", "C:\\korvix 1.43\\profiles\\edge-1"}));
}

TEST_F(Browsers, AFolderThatCannotBeMadeStartsNothingAndSaysWhere) {
    Choose("Chrome");
    // Fails first at the parent folder and then at the profile folder below it.
    for (const char* failing : {"C:\\korvix 1.43\\profiles", "C:\\korvix 1.43\\profiles\\chrome-1"}) {
        // Without this, folders left from the first round could change which number the second one
        // tries.
        platform.folders.clear();
        platform.boxes.clear();
        platform.fail_folders = {failing};
        form.Command2.UserClick();
        EXPECT_TRUE(platform.processes.empty()) << failing;
        ASSERT_EQ(platform.boxes.size(), 1u) << failing;
        // Both failures must name the profile folder, even when it was the parent that could not
        // be made. The text searched for ends before the number, so the number is not fixed here.
        EXPECT_NE(platform.boxes[0].text.find("C:\\korvix 1.43\\profiles\\chrome-"), std::string::npos)
            << platform.boxes[0].text;
    }
}

// A value is used only after blanks and surrounding quotes are removed and only if it is then a
// full path; a network path counts as one. Otherwise the search goes on to the next root, so a
// relative user value gives way to the machine's, and with nothing usable in either the result is
// empty.
TEST_F(Browsers, ProgramFromAppPathsCurrentUserBeforeLocalMachine) {
    const std::string user_chrome = "C:\\Users\\li\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
    struct {
        const char* name;
        // nullopt means the value is absent, while "" is a value that exists but is empty. Both
        // must lead on to the machine's entry.
        std::optional<std::string> user, machine;
        std::optional<std::string> found;
    } cases[] = {
        {"machine only", std::nullopt, kChromeExe, kChromeExe},
        {"user only", user_chrome, std::nullopt, user_chrome},
        {"user first", user_chrome, kChromeExe, user_chrome},
        {"quoted", "\"" + user_chrome + "\"", std::nullopt, user_chrome},
        {"blanks around", "  " + kChromeExe + " ", std::nullopt, kChromeExe},
        {"empty user value", "", kChromeExe, kChromeExe},
        // A bare name would be looked for along the search path: not ours to start.
        {"relative user value", "chrome.exe", kChromeExe, kChromeExe},
        {"relative only", "bin\\chrome.exe", std::nullopt, std::nullopt},
        {"network path", "\\\\server\\apps\\chrome.exe", std::nullopt, "\\\\server\\apps\\chrome.exe"},
        {"none", std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        platform.registry.clear();
        platform.registry_reads.clear();
        if (c.user) platform.registry[Key(kit::RegistryRoot::CurrentUser, "chrome.exe")] = *c.user;
        if (c.machine) platform.registry[Key(kit::RegistryRoot::LocalMachine, "chrome.exe")] = *c.machine;
        EXPECT_EQ(korvix::FindBrowserProgram(platform, "chrome.exe"), c.found) << c.name;
        // Stops the test before element 0 of an empty list is read below.
        ASSERT_FALSE(platform.registry_reads.empty()) << c.name;
        // The user's key is read first in every case, including those where only the machine has a
        // value.
        EXPECT_EQ(platform.registry_reads[0], Key(kit::RegistryRoot::CurrentUser, "chrome.exe")) << c.name;
    }
}

TEST_F(Browsers, ABrowserNotInstalledIsToldWithTheKeysLookedForAndKorvixGoesOn) {
    platform.registry.clear();
    struct {
        const char* choice;
        const char* program;
    } cases[] = {{"Chrome", "chrome.exe"}, {"Edge", "msedge.exe"}};
    for (auto& c : cases) {
        platform.boxes.clear();
        Choose(c.choice);
        form.Command2.UserClick();
        EXPECT_TRUE(platform.processes.empty());
        // The program has to be looked up before any folder is made, or each failed press would
        // leave an unused profile behind.
        EXPECT_TRUE(platform.folders.empty()) << "no profile folder for a browser that is not there";
        ASSERT_EQ(platform.boxes.size(), 1u);
        const std::string& text = platform.boxes[0].text;
        EXPECT_NE(text.find(c.choice), std::string::npos) << text;
        EXPECT_NE(text.find("HKEY_CURRENT_USER\\" + kAppPaths + c.program), std::string::npos) << text;
        EXPECT_NE(text.find("HKEY_LOCAL_MACHINE\\" + kAppPaths + c.program), std::string::npos) << text;
        // The failure leaves the choice and its caption as they were, so the user can simply press
        // again.
        EXPECT_EQ(form.Command2.Text(), std::string("启动") + c.choice);
    }
    // Installed afterwards: the next press starts it.
    platform.registry[Key(kit::RegistryRoot::CurrentUser, "msedge.exe")] = kEdgeExe;
    platform.boxes.clear();
    // Edge was the last choice of the loop and is still selected. The program is looked up again
    // at each press, so the earlier failure is not remembered.
    form.Command2.UserClick();
    EXPECT_EQ(platform.processes.size(), 1u);
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(Browsers, AStartThatFailsIsToldWithThePath) {
    Choose("Chrome");
    // The program is found in the registry here; it is the start itself that fails, so the message
    // names the path that was tried and not the keys.
    platform.start_fails = true;
    form.Command2.UserClick();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_NE(platform.boxes[0].text.find(kChromeExe), std::string::npos) << platform.boxes[0].text;
}

// The IE choice is the launcher as it always was: no registry, no profile folder.
TEST_F(Browsers, IeChosenAgainStartsIeAsBefore) {
    // Chrome is picked first so that anything it left behind would show in the IE start.
    Choose("Chrome");
    Choose("IE");
    form.Command2.UserClick();
    ASSERT_EQ(platform.processes.size(), 1u);
    EXPECT_EQ(platform.processes[0].command_line,
              "\"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE\" -nomerge -private -extoff " +
                  std::string(korvix::kDefaultStartPage));
    // The trace is never cleared in this test, so the zero also covers the pick of Chrome:
    // choosing a browser reads no registry, only pressing the button does.
    EXPECT_EQ(Count("registry"), 0u);
    EXPECT_EQ(Count("mkdir"), 0u);
}

}  // namespace
