/*
 * Starts the browser chosen in Combo10 when Command2 is pressed: Internet Explorer, or Edge or
 * Chrome on a profile folder of its own. Both paths read the form at the press, work out the
 * program's path, build a LaunchCommand and hand it to the platform. The Chromium path first looks
 * the program up in the registry and then claims a profile folder. The builders of switches,
 * quoting and command lines work on their arguments alone, while the launch functions do the
 * platform calls and show a message box when a step fails.
 */
#include "korvix/browser/launcher.h"

#include <vector>

#include "korvix/window/paths.h"

namespace korvix {

// The boxes do not add up: with Check9 and Check13 both ticked the result is "-nomerge -private
// -extoff", without "-new". The views point at literals, so they stay valid for the whole run.
std::string_view LaunchSwitches(bool check9, bool check13, bool check14) {
    if (check9) return "-nomerge -private -extoff";
    if (check13) return "-nomerge -private -new";
    if (check14) return "-nomerge -private";
    return "";
}

// For "C:\Program Files", "-nomerge -private" and "about:blank" the command line is "C:\Program
// Files\Internet Explorer\IEXPLORE.EXE" in its quotes, then -nomerge -private about:blank. The
// page is passed as typed, without quoting. With neither switches nor page, the quoted path stands
// alone.
LaunchCommand IeLaunchCommand(std::string_view program_files, std::string_view switches, std::string_view page) {
    LaunchCommand c;
    c.application = std::string(program_files) + kIePathPart;
    c.arguments = switches.empty() ? std::string(page) : std::string(switches) + " " + std::string(page);
    c.command_line = "\"" + c.application + "\"";
    if (!c.arguments.empty()) c.command_line += " " + c.arguments;
    return c;
}

void LaunchIe(Form1& f) {
    const std::string_view switches = LaunchSwitches(f.Check9.Ticked(), f.Check13.Ticked(), f.Check14.Ticked());
    const std::string page = f.Text3.Text();
    const std::optional<std::string> program_files = f.platform.Env("programfiles");
    if (!program_files || program_files->empty()) {
        // Without the folder the path would hang off the root of whatever drive is current:
        // nothing the user meant, so nothing is started.
        f.platform.MessageBox(std::string("无法启动IE：环境变量 programfiles 未设置，找不到 %programfiles%") +
                                  kIePathPart,
                              "", kit::BoxOk | kit::BoxIconWarning);
        return;
    }
    const LaunchCommand c = IeLaunchCommand(*program_files, switches, page);
    if (!f.platform.StartProcess(c.application, c.command_line, kit::ShowNormal))
        f.platform.MessageBox("无法启动IE：\n" + c.application, "", kit::BoxOk | kit::BoxIconWarning);
}

std::string LaunchCaption(std::string_view choice) { return "启动" + std::string(choice); }

// Compares the whole text exactly. Whatever is neither "Edge" nor "Chrome", an empty choice
// included, gives nothing, and Command2 then starts IE.
std::optional<ChromiumBrowser> ChosenChromium(const Form1& f) {
    const std::string choice = f.Combo10.Text();
    for (const ChromiumBrowser& b : {kEdge, kChrome})
        if (choice == b.choice) return b;
    return std::nullopt;
}

namespace {

// True for the empty string as well, since nothing but blanks is found there.
bool IsBlankText(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Accepts a drive letter with colon and separator, or a leading double backslash as in
// \\server\share. "C:chrome.exe" is refused, because Windows resolves it against that drive's
// current folder. The length test must come first, as it guards the three index reads.
bool IsAbsolutePath(std::string_view s) {
    const bool drive = s.size() >= 3 && s[1] == ':' && (s[2] == '\\' || s[2] == '/') &&
                       ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    return drive || s.starts_with("\\\\");
}

// Text for the message box only; the lookup itself uses the enum.
std::string RootName(kit::RegistryRoot root) {
    return root == kit::RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
}

}  // namespace

// A value that is present but not absolute does not end the search: the loop goes on to the next
// root, so an unusable per-user entry does not hide a good machine-wide one.
std::optional<std::string> FindBrowserProgram(kit::Platform& p, std::string_view program) {
    const std::string key = kAppPathsKey + std::string(program);
    for (kit::RegistryRoot root : {kit::RegistryRoot::CurrentUser, kit::RegistryRoot::LocalMachine}) {
        const std::optional<std::string> value = p.RegistryText(root, key, "");
        if (!value) continue;
        // A view into value, which lives only for this turn of the loop; hence the copy on return.
        std::string_view path = *value;
        while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
        while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
        // Blanks outside the quotes are gone by now, so the quotes are the outermost characters if
        // there are any. The length test keeps a lone quote mark from counting as both ends.
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        if (IsAbsolutePath(path)) return std::string(path);
    }
    return std::nullopt;
}

std::string QuoteArgument(std::string_view argument) {
    // An empty argument must not take this way out: without quotes it would vanish from the
    // command line instead of arriving as an empty argument.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
    // Backslashes are literal except in front of a quote: there they are doubled, and the quote
    // itself gets one more, so that it stays text instead of ending the argument.
    std::string out = "\"";
    // Backslashes are held back and counted, because how many to write depends on the character
    // after them. For a\"b the count is 1 at the quote, so 1*2+1=3 backslashes go out before it,
    // which the parser reads back as one backslash and a literal quote.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    out += '"';
    return out;
}

// Builds the arguments as a list and quotes each as a whole, so a blank in the profile folder
// leaves --user-data-dir in one piece. Switches have to be added before the "--", since what
// follows it is no longer read as one.
LaunchCommand ChromiumLaunchCommand(std::string_view program, std::string_view profile_folder, bool disable_extensions,
                                    bool new_window, std::string_view page) {
    std::vector<std::string> args = {
        "--user-data-dir=" + std::string(profile_folder),
        // The browser picks a free port on 127.0.0.1 and writes it to DevToolsActivePort in the
        // profile folder, where korvix finds it.
        "--remote-debugging-port=0",
        "--no-first-run",
        "--no-default-browser-check",
    };
    if (disable_extensions) args.push_back("--disable-extensions");
    if (new_window) args.push_back("--new-window");
    if (!IsBlankText(page)) {
        args.push_back("--");
        args.emplace_back(page);
    }
    LaunchCommand c;
    c.application = std::string(program);
    for (const std::string& a : args) c.arguments += (c.arguments.empty() ? "" : " ") + QuoteArgument(a);
    // The program gets plain quotes instead of QuoteArgument: the parser reads argv[0] up to the
    // next quote and applies no backslash rules to it.
    c.command_line = "\"" + c.application + "\" " + c.arguments;
    return c;
}

// Creates the parent folder first, as the numbered folders lie below it; finding it there already
// is fine.
std::optional<std::string> ProfileFolder(kit::Platform& p, std::string_view profile, bool new_each_press) {
    const std::string profiles = ProgramPath(p, kProfilesFolder);
    if (p.CreateFolder(profiles) == kit::FolderResult::Failed) return std::nullopt;
    const std::string stem = profiles + "\\" + std::string(profile) + "-";
    // Here an existing folder is as good as a new one, so all such presses share <profile>-1 and
    // whatever the browser has kept in it.
    if (!new_each_press) {
        const std::string first = stem + "1";
        if (p.CreateFolder(first) == kit::FolderResult::Failed) return std::nullopt;
        return first;
    }
    // Making the folder is what claims its number: a folder that is there already belongs to
    // an earlier press (or another korvix), so the next number is tried.
    for (int n = 1; n <= kMaxProfiles; ++n) {
        const std::string folder = stem + std::to_string(n);
        switch (p.CreateFolder(folder)) {
            case kit::FolderResult::Created: return folder;
            case kit::FolderResult::Existed: continue;
            case kit::FolderResult::Failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The boxes act independently here, unlike in LaunchSwitches: Check14 asks for a fresh profile,
// Check9 turns extensions off, Check13 asks for a new window, and any mix of them works.
void LaunchChromium(Form1& f, const ChromiumBrowser& browser) {
    const bool new_profile = f.Check14.Ticked();
    const bool disable_extensions = f.Check9.Ticked();
    const bool new_window = f.Check13.Ticked();
    const std::string page = f.Text3.Text();
    const std::optional<std::string> program = FindBrowserProgram(f.platform, browser.program);
    if (!program) {
        const std::string key = kAppPathsKey + std::string(browser.program);
        f.platform.MessageBox(std::string("没有找到") + browser.choice + "：注册表中这两处都没有它的路径\n" +
                                  RootName(kit::RegistryRoot::CurrentUser) + key + "\n" +
                                  RootName(kit::RegistryRoot::LocalMachine) + key,
                              "", kit::BoxOk | kit::BoxIconWarning);
        return;
    }
    // Done only once the program is known, because this call may create a folder and use up a
    // number; a browser that is not installed leaves none behind.
    const std::optional<std::string> folder = ProfileFolder(f.platform, browser.profile, new_profile);
    if (!folder) {
        f.platform.MessageBox(std::string("无法启动") + browser.choice + "：不能建立配置文件夹\n" +
                                  ProgramPath(f.platform, kProfilesFolder) + "\\" + browser.profile + "-…",
                              "", kit::BoxOk | kit::BoxIconWarning);
        return;
    }
    const LaunchCommand c = ChromiumLaunchCommand(*program, *folder, disable_extensions, new_window, page);
    if (!f.platform.StartProcess(c.application, c.command_line, kit::ShowNormal))
        f.platform.MessageBox(std::string("无法启动") + browser.choice + "：\n" + c.application, "",
                              kit::BoxOk | kit::BoxIconWarning);
}

// Both handlers read Combo10 when they run, so the choice at the moment of the press decides.
// Wiring leaves Command2's caption as it is; it changes at the first click in Combo10.
void WireLauncher(Form1& f) {
    f.Command2.OnClick = [&f] {
        if (const auto browser = ChosenChromium(f)) LaunchChromium(f, *browser);
        else LaunchIe(f);
    };
    f.Combo10.OnClick = [&f] { f.Command2.SetText(LaunchCaption(f.Combo10.Text())); };
}

}  // namespace korvix
