// The settings reader, the hotkey poll, always-on-top and the IE launcher on the real Win32
// backend: real files with Chinese names, the real key state, a real window's z-order and a real
// process start.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/browser/launcher.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/hotkeys.h"
#include "korvix/window/settings.h"

namespace fs = std::filesystem;
using kit::win::narrow;
using kit::win::widen;

namespace {

// Redirects the program folder and leaves the rest of WinPlatform as it is, so settings, previews
// and browser profiles land in a temporary folder while files, keys, windows and processes stay
// real.
class TestPlatform : public kit::win::WinPlatform {
public:
    // Must be set before code under test asks for a path; SetUp fills it before the form is built.
    std::string folder;
    std::string ProgramFolder() override { return folder; }
};

// Keeps dispatching for the whole time given, even once the queue is empty, so messages that
// arrive late are handled too. The null window filter takes messages for every window of the
// calling thread.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::Sleep(5);
    }
}

// Tests the condition before the first wait, so one that already holds returns at once. Between
// checks it pumps 20 ms instead of sleeping, because the condition may depend on messages this
// thread has to dispatch. False means the time ran out.
template <class F>
bool PumpUntil(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump(20);
    }
    return true;
}

// A file that can't be opened yields an empty string, not an error. The LogLines helpers rely on
// this while they poll for a log that doesn't exist yet. Binary mode leaves line ends as they were
// written.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct StartupWin : ::testing::Test {
    // Declared first so that COM is set up before the other members and released after them.
    kit::win::ComApartment com;
    TestPlatform platform;
    fs::path dir;
    std::unique_ptr<kit::win::WinUi> ui;
    std::unique_ptr<korvix::Form1> form;

    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, tmp);
        // A folder name with spaces and Chinese, as a user's desktop folder may have.
        dir = fs::path(tmp) / (L"korvix 启动 " + std::to_wstring(::GetCurrentProcessId()));
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        fs::create_directories(dir);
        platform.folder = narrow(dir.wstring());
        ui = std::make_unique<kit::win::WinUi>(platform, L"KorvixStartupTest");
        form = std::make_unique<korvix::Form1>(platform, *ui);
        // The handle is taken from the UI after the form has been built on it, and handed to the
        // platform before the handlers are wired.
        platform.main_window = ui->hwnd();
        korvix::WireAll(*form);
    }
    void TearDown() override {
        // Reverse order of SetUp: the form was built on the UI, so it has to go first.
        form.reset();
        ui.reset();
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(dir, ec);
    }
    HWND hwnd() const { return ui->hwnd(); }
};

TEST_F(StartupWin, ReadsTheSettingsFileBesideTheProgramByItsChineseName) {
    // UTF-8 with the mark: independent of the code page this test runs under.
    std::string lines;
    for (int i = 0; i < 39; ++i) {
        std::string l = "说明";
        if (i == 7) l = "True";
        if (i == 17) l = "抢购 按钮";
        if (i == 36) l = "3000";
        if (i == 38) l = "500";
        lines += l + (i < 38 ? "\r\n" : "");
    }
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before LoadForm opens it.
    std::ofstream(dir / L"配置.ini", std::ios::binary) << "\xEF\xBB\xBF" << lines;
    // The current directory holds another file: only the program's folder counts.
    const fs::path cwd = fs::current_path();
    // The decoy has four lines and none of the expected values, so reading it by mistake would
    // fail the checks below.
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / L"配置.ini", std::ios::binary) << "x\r\nx\r\nx\r\nFalse";
    fs::current_path(dir / "elsewhere");
    korvix::LoadForm(*form);
    // Restored before TearDown, since Windows won't delete a folder that is a process's current
    // directory.
    fs::current_path(cwd);

    EXPECT_TRUE(form->Option2.Selected());
    EXPECT_EQ(form->Combo1.Text(), "抢购 按钮");
    EXPECT_EQ(form->Text4.Text(), "3000");
    EXPECT_EQ(form->Text5.Text(), "500");
}

TEST_F(StartupWin, ReadWholeFileDecodesFromTheSystemCodePage) {
    // A text the system's ANSI code page can hold, written in that code page.
    const std::wstring text = ::GetACP() == 936 ? L"立即购买\r\n提交" : L"Gr\u00fc\u00dfe\r\nna\u00efve";
    // The first call has no output buffer and returns the size needed. The text length is passed
    // explicitly, so no terminator is counted or written.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    // Written without a byte order mark, unlike the test above, so the reader has to fall back to
    // the system code page.
    std::ofstream(dir / L"配置.ini", std::ios::binary) << bytes;
    const auto got = korvix::ReadWholeFile(platform, platform.folder + "\\配置.ini");
    ASSERT_TRUE(got.has_value());
    // Both sides are in the encoding narrow produces, so the comparison holds whichever of the two
    // texts was picked.
    EXPECT_EQ(*got, narrow(text)) << "code page " << ::GetACP();
}

TEST_F(StartupWin, MissingUnreadableOrLockedFilesLeaveTheDefaults) {
    // The same path is tried in turn as missing, as a folder, as a locked file and finally as a
    // readable one.
    EXPECT_FALSE(korvix::ReadFileBytes(platform.folder + "\\配置.ini").has_value());
    fs::create_directories(dir / L"配置.ini");  // a folder in its place
    EXPECT_FALSE(korvix::ReadFileBytes(platform.folder + "\\配置.ini").has_value());
    // Removes the folder, which is empty, so that a regular file can take the name.
    fs::remove(dir / L"配置.ini");
    // The fourth line, True, is what selects Option1. That makes Option1 the sign of whether the
    // file was read.
    std::ofstream(dir / L"配置.ini", std::ios::binary) << "a\r\nb\r\nc\r\nTrue";
    {
        // Another program holds the file without sharing it.
        kit::win::ScopedHandle lock(::CreateFileW((dir / L"配置.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without the lock the next check would prove nothing, so the test stops here if the open
        // failed. Share mode 0 makes any other open of the file fail until the handle closes at
        // the end of the block.
        ASSERT_TRUE(lock);
        korvix::LoadForm(*form);
        EXPECT_FALSE(form->Option1.Selected());
    }
    // Broken and missing previews: empty pictures, and the window still opens.
    fs::create_directories(dir / "vexoimg");
    // Slot 1 gets a file that starts like a bitmap but isn't one; slots 2 to 5 get no file. Both
    // cases must end in an empty picture.
    std::ofstream(dir / "vexoimg" / "qg1.bmp", std::ios::binary) << "BM not a bitmap";
    korvix::LoadForm(*form);
    // Same file, now unlocked: the value arrives, which shows that the lock was what kept it out
    // before.
    EXPECT_TRUE(form->Option1.Selected());
    for (int s = 1; s <= 5; ++s) EXPECT_FALSE(form->SlotPicture(s).HasPicture()) << s;
    form->window->Show();
    EXPECT_TRUE(::IsWindowVisible(hwnd()));
}

TEST_F(StartupWin, PreviewsLoadFromTheProgramFolder) {
    fs::create_directories(dir / "vexoimg");
    // A 2x2 24-bit bitmap.
    const unsigned char bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                                 0,   0,   1,  0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0,
                                 0,   0,   0,  0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0};
    // Leaves gaps at 1, 3 and 5, so the check below also catches a picture that ends up in the
    // wrong slot.
    for (int s : {2, 4}) {
        // The stream closes at the end of each pass, so both files are complete before LoadForm
        // reads them.
        std::ofstream out(dir / "vexoimg" / ("qg" + std::to_string(s) + ".bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    }
    korvix::LoadForm(*form);
    for (int s = 1; s <= 5; ++s) EXPECT_EQ(form->SlotPicture(s).HasPicture(), s == 2 || s == 4) << s;
}

TEST_F(StartupWin, Check6MakesTheWindowTopmostWithoutMovingIt) {
    form->window->Show();
    // Lets the messages from showing the window run first, so the rectangle taken next is the
    // settled one.
    Pump(100);
    RECT before{};
    ::GetWindowRect(hwnd(), &before);
    // Asks the system for the window's extended style each time, not the form for what it
    // believes.
    auto topmost = [&] { return (::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_FALSE(topmost());
    // The click as the user makes it: BN_CLICKED from the real tick box.
    HWND check6 = nullptr;
    ::EnumChildWindows(
        hwnd(),
        [](HWND h, LPARAM lp) -> BOOL {
            wchar_t name[32];
            // The property's value is a global atom stored in place of a handle, hence the cast. A
            // window without the property gives 0 and is passed over.
            auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(::GetPropW(h, L"KorvixName")));
            if (atom && ::GlobalGetAtomNameW(atom, name, 32) && std::wstring(name) == L"Check6") {
                *reinterpret_cast<HWND*>(lp) = h;
                // Returning FALSE ends the enumeration at the first match; TRUE goes on to the
                // next child.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&check6));
    ASSERT_TRUE(check6);
    ::SendMessageW(check6, BM_CLICK, 0, 0);
    // Gives messages posted by the click a chance to run before the result is read.
    Pump(50);
    EXPECT_EQ(::SendMessageW(check6, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(topmost());
    RECT after{};
    ::GetWindowRect(hwnd(), &after);
    // Compares all four edges, so a change of size fails as well as a move.
    EXPECT_TRUE(::EqualRect(&before, &after));
    ::SendMessageW(check6, BM_CLICK, 0, 0);
    Pump(50);
    // The second click has to undo the first, again with the rectangle unchanged.
    EXPECT_FALSE(topmost());
    ::GetWindowRect(hwnd(), &after);
    EXPECT_TRUE(::EqualRect(&before, &after));
}

// The key state comes from the system: a key pressed through SendInput is seen by the next poll.
TEST_F(StartupWin, HotkeyPollSeesTheRealKeyboard) {
    std::vector<std::string> clicks;
    // Replaces the handlers that WireAll set in SetUp, so a hotkey only records the button's name
    // and the real actions don't run.
    for (kit::Button* b : {&form->Command4, &form->Command5, &form->Command6, &form->Command7, &form->Command8})
        b->OnClick = [&clicks, b] { clicks.push_back(b->name()); };
    // Sends one key event, down or up. The INPUT is zeroed first, and its zero time lets the
    // system supply the timestamp.
    auto key = [](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        ::SendInput(1, &in, sizeof in);
    };
    form->window->Show();
    Pump(100);
    // Let go of anything a previous test held, and forget what was pressed before.
    for (WORD vk = VK_F6; vk <= VK_F10; ++vk) {
        // The read after the release matters: GetAsyncKeyState also reports a press since the
        // previous call, and calling it clears that mark.
        key(vk, true);
        ::GetAsyncKeyState(vk);
    }
    Pump(50);
    // Read once more after the wait, because the injected events may take effect later than the
    // reads above.
    for (WORD vk = VK_F6; vk <= VK_F10; ++vk) ::GetAsyncKeyState(vk);
    korvix::HotkeyPoll(*form);
    // Baseline: with no key down a poll must click nothing, or the counts below would mean little.
    EXPECT_TRUE(clicks.empty());

    key(VK_F8, false);
    key(VK_F9, false);
    // SendInput only queues the event, so wait until the system reports F8 as down; 0x8000 is the
    // bit for a key held now.
    ASSERT_TRUE(PumpUntil([] { return (::GetAsyncKeyState(VK_F8) & 0x8000) != 0; }, 5000));
    korvix::HotkeyPoll(*form);
    // F8 and F9 were both pressed, yet one poll gives one click, and F8 comes before F9.
    EXPECT_EQ(clicks, std::vector<std::string>{"Command6"});
    key(VK_F8, true);
    // After the release, the read that follows clears the mark of the earlier press, so the next
    // poll can't take F8 again.
    ASSERT_TRUE(PumpUntil([] { return (::GetAsyncKeyState(VK_F8) & 0x8000) == 0; }, 5000));
    ::GetAsyncKeyState(VK_F8);
    korvix::HotkeyPoll(*form);
    // With F8 gone the same poll reaches F9, which is still held, and adds Command7.
    EXPECT_EQ(clicks, (std::vector<std::string>{"Command6", "Command7"}));
    // The key state is system-wide, so F9 must not stay down after the test.
    key(VK_F9, true);
}

// The launcher against a stand-in IEXPLORE.EXE below a folder with spaces, found through the
// process's own "programfiles".
struct LauncherWin : StartupWin {
    fs::path program_files, log;
    std::wstring saved;
    // Tells a variable that was absent from one that was set, so TearDown can delete it or put the
    // old value back.
    bool had = false;

    void SetUp() override {
        StartupWin::SetUp();
        program_files = dir / "Program Files Stand In";
        fs::create_directories(program_files / "Internet Explorer");
        // The helper program is copied under the browser's name, so the launcher finds it at the
        // path it builds itself.
        fs::copy_file(fs::path(ARGSLOG_EXE), program_files / "Internet Explorer" / "IEXPLORE.EXE");
        log = program_files / "Internet Explorer" / "IEXPLORE.EXE.log";
        wchar_t buf[MAX_PATH];
        had = ::GetEnvironmentVariableW(L"ProgramFiles", buf, MAX_PATH) > 0;
        if (had) saved = buf;
        ::SetEnvironmentVariableW(L"ProgramFiles", program_files.c_str());
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"ProgramFiles", had ? saved.c_str() : nullptr);
        StartupWin::TearDown();
    }
    // Counts only lines that end in a newline, so a line still being written is left for the next
    // poll: "a\nb" gives just "a".
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        std::string all = ReadAll(log);
        for (size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(all.substr(start, nl - start));
        return out;
    }
};

TEST_F(LauncherWin, StartsTheStandInWithEachRowsArguments) {
    const std::string exe = narrow((program_files / "Internet Explorer" / "IEXPLORE.EXE").wstring());
    struct {
        int check9, check13, check14;
        const char* page;
        const char* arguments;
    } rows[] = {
        {1, 0, 1, "http://shop.example/活动?a=1&b=2", "-nomerge -private -extoff http://shop.example/活动?a=1&b=2"},
        {0, 1, 1, "http://x/", "-nomerge -private -new http://x/"},
        {0, 0, 1, "http://x/", "-nomerge -private http://x/"},
        {0, 0, 0, "http://x/", "http://x/"},
        {1, 0, 1, "", "-nomerge -private -extoff "},
    };
    // The log grows across the rows, so the wait is for one more line than before, and the newest
    // line belongs to this press.
    size_t expected_lines = 0;
    for (auto& r : rows) {
        form->Check9.SetValue(r.check9);
        form->Check13.SetValue(r.check13);
        form->Check14.SetValue(r.check14);
        form->Text3.SetText(r.page);
        form->Command2.RaiseClick();
        ++expected_lines;
        ASSERT_TRUE(PumpUntil([&] { return LogLines().size() >= expected_lines; })) << r.arguments;
        const std::string args = r.arguments;
        EXPECT_EQ(LogLines().back(), "show=1\t\"" + exe + "\"" + (args.empty() ? "" : " " + args));
    }
}

// A message box of this thread, read and closed from another thread.
struct BoxWatcher {
    // Atomic because the test thread sets it while the watcher's loop reads it.
    std::atomic<bool> stop{false};
    // Written by the watcher thread and read after the join in Finish, so it needs no lock.
    std::wstring text;
    // Must stay the last member. Members are initialized in order of declaration, and the thread
    // uses stop and text as soon as it starts.
    std::thread thread;
    // Create it before the action that opens the box: the box blocks the UI thread, so nothing
    // after that call runs until this thread has answered.
    explicit BoxWatcher(DWORD ui_thread)
        : thread([this, ui_thread] {
              while (!stop) {
                  HWND box = nullptr;
                  ::EnumThreadWindows(
                      ui_thread,
                      [](HWND h, LPARAM lp) -> BOOL {
                          wchar_t cls[16];
                          ::GetClassNameW(h, cls, 16);
                          // #32770 is the window class of system dialogs, message boxes included.
                          // Hidden ones are skipped, so a box is not read before it is shown.
                          if (std::wstring(cls) != L"#32770" || !::IsWindowVisible(h)) return TRUE;
                          *reinterpret_cast<HWND*>(lp) = h;
                          return FALSE;
                      },
                      reinterpret_cast<LPARAM>(&box));
                  if (box) {
                      HWND label = ::GetDlgItem(box, 0xFFFF);  // the message of a message box
                      wchar_t buf[1024];
                      ::GetWindowTextW(label ? label : box, buf, 1024);
                      // The text is copied before OK is posted, as the box and its label vanish
                      // once it is answered.
                      text = buf;
                      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                      // Answers one box and ends; a second box would stay open.
                      return;
                  }
                  ::Sleep(20);
              }
          }) {}
    // The text of the box it answered; empty when none came.
    std::wstring Finish() {
        stop = true;
        // The joinable test allows a second call, which happens when the destructor runs after an
        // explicit Finish.
        if (thread.joinable()) thread.join();
        return text;
    }
    // Also covers a test that leaves early: destroying a std::thread that is still joinable ends
    // the process.
    ~BoxWatcher() { Finish(); }
};

TEST_F(LauncherWin, NoSuchProgramIsToldWithThePathAndKorvixGoesOn) {
    const fs::path empty = dir / "No IE Here";
    fs::create_directories(empty);
    ::SetEnvironmentVariableW(L"ProgramFiles", empty.c_str());
    BoxWatcher watcher(::GetCurrentThreadId());
    form->Command2.RaiseClick();  // returns once the box is answered
    const std::wstring told = watcher.Finish();
    EXPECT_NE(told.find((empty / "Internet Explorer" / "IEXPLORE.EXE").wstring()), std::wstring::npos) << narrow(told);
    // The working copy still sits in the old folder, so a log there would mean it was started
    // despite the changed variable.
    EXPECT_FALSE(fs::exists(log));
    // The next press, with the program back in place, starts it.
    ::SetEnvironmentVariableW(L"ProgramFiles", program_files.c_str());
    // The variable changed between the two presses, so this passes only if the path is worked out
    // anew on each press.
    form->Command2.RaiseClick();
    EXPECT_TRUE(PumpUntil([&] { return LogLines().size() == 1; }));
}

// ---- Edge and Chrome: App Paths in the real registry, a real start, Chromium's own parser

namespace edge_chrome {

const std::wstring kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// One App Paths key of the prefix, made for the test and removed after it.
struct AppPathsKey {
    // Root, view and key are kept because the destructor needs the same three to delete the key it
    // made.
    HKEY root;
    REGSAM view;
    std::wstring key;
    // The view is combined with the access rights: KEY_WOW64_32KEY or KEY_WOW64_64KEY picks one
    // side of the registry, 0 leaves the default. Keys below HKEY_LOCAL_MACHINE need the right to
    // write there.
    AppPathsKey(HKEY root, REGSAM view, const std::wstring& program, const std::wstring& value, DWORD type = REG_SZ)
        : root(root), view(view), key(kAppPaths + program) {
        HKEY raw = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &raw, nullptr),
                  ERROR_SUCCESS);
        kit::win::ScopedRegKey k(raw);
        // A null name sets the key's default value, where App Paths keeps the program's path. The
        // size is in bytes and includes the terminator, hence size + 1 times the width of a
        // wchar_t.
        EXPECT_EQ(::RegSetValueExW(k.get(), nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~AppPathsKey() { ::RegDeleteKeyExW(root, key.c_str(), view, 0); }
};

std::wstring Env(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH);
    // Built from the returned length, so a variable that isn't set gives an empty string and the
    // untouched buffer is never read.
    return std::wstring(buf, n);
}

TEST_F(StartupWin, AppPathsCurrentUserBeforeLocalMachineInBothViews) {
    // A name of its own per process, so no installed program can answer the lookups.
    const std::wstring program = L"korvix-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    const std::string name = narrow(program);
    EXPECT_EQ(korvix::FindBrowserProgram(platform, name), std::nullopt);
    {
        // A 32-bit installer writes below the 32-bit view of HKLM.
        AppPathsKey machine32(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, program, L"C:\\x86\\probe.exe");
        EXPECT_EQ(korvix::FindBrowserProgram(platform, name), "C:\\x86\\probe.exe");
        // Added while the 32-bit entry still exists, so the next check shows that the 64-bit view
        // is preferred. The value is quoted and the result must come back without quotes.
        AppPathsKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, program, L"\"C:\\Program Files\\Probe\\probe.exe\"");
        EXPECT_EQ(korvix::FindBrowserProgram(platform, name), "C:\\Program Files\\Probe\\probe.exe");
        {
            // Both machine entries are still there, so the user's entry has to win over them. It
            // is removed at the end of the block, which leaves the key free for the next case.
            AppPathsKey user(HKEY_CURRENT_USER, 0, program, L"C:\\Users\\li\\探针\\probe.exe");
            EXPECT_EQ(korvix::FindBrowserProgram(platform, name), "C:\\Users\\li\\探针\\probe.exe");
        }
        {
            // An expandable text comes back expanded.
            AppPathsKey user(HKEY_CURRENT_USER, 0, program, L"%SystemRoot%\\probe.exe", REG_EXPAND_SZ);
            EXPECT_EQ(korvix::FindBrowserProgram(platform, name), narrow(Env(L"SystemRoot")) + "\\probe.exe");
        }
        {
            // A value that is no text is no path.
            HKEY raw = nullptr;
            // Made by hand because AppPathsKey writes text values only.
            ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (kAppPaths + program).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                        nullptr, &raw, nullptr),
                      ERROR_SUCCESS);
            kit::win::ScopedRegKey k(raw);
            const DWORD number = 1;
            ::RegSetValueExW(k.get(), nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
            // The search must not stop at the unusable user entry but go on to the 64-bit machine
            // entry.
            EXPECT_EQ(korvix::FindBrowserProgram(platform, name), "C:\\Program Files\\Probe\\probe.exe");
            ::RegDeleteKeyExW(HKEY_CURRENT_USER, (kAppPaths + program).c_str(), 0, 0);
        }
    }
    // The machine entries went with the block above, so the lookup is back to finding nothing.
    EXPECT_EQ(korvix::FindBrowserProgram(platform, name), std::nullopt);
}

// What Chromium does with its command line: CommandLineToArgvW.
std::vector<std::wstring> Argv(const std::wstring& command_line) {
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &n);
    // Copies the arguments out first, since the array and its strings share one block that
    // LocalFree releases. The command line must not be empty: for an empty one the function
    // returns the running program's path.
    std::vector<std::wstring> out(argv, argv + n);
    ::LocalFree(argv);
    return out;
}

struct ChromiumWin : StartupWin {
    fs::path exe, log;
    std::unique_ptr<AppPathsKey> key;
    void SetUp() override {
        StartupWin::SetUp();
        // Skipping here leaves an existing registration alone. The test body won't run but
        // TearDown will, and resetting the key that was never made does nothing.
        if (korvix::FindBrowserProgram(platform, "chrome.exe")) GTEST_SKIP() << "the prefix has a chrome.exe of its own";
        exe = dir / "Chrome App" / "chrome.exe";
        fs::create_directories(exe.parent_path());
        fs::copy_file(fs::path(ARGSLOG_EXE), exe);
        log = exe.wstring() + L".log";
        key = std::make_unique<AppPathsKey>(HKEY_CURRENT_USER, 0, L"chrome.exe", exe.wstring());
        // Entry 2 of the list is Chrome; the Edge test below picks entry 1.
        form->Combo10.UserPick(2);
    }
    void TearDown() override {
        // The registration goes before the folder it points to.
        key.reset();
        StartupWin::TearDown();
    }
    // Same rule as in LauncherWin: an unfinished last line isn't counted.
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        const std::string all = ReadAll(log);
        for (size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(all.substr(start, nl - start));
        return out;
    }
};

TEST_F(ChromiumWin, EachPressStartsTheRegisteredProgramWithTheStartPageAsOneArgument) {
    ASSERT_EQ(form->Command2.Text(), "启动Chrome");
    struct {
        int check9, check13, check14;
        const char* page;
        // What the row adds to the fixed switches: Check9 gives --disable-extensions, Check13
        // gives --new-window.
        std::vector<std::wstring> switches;
        // With Check14 set, a press takes the next profile number, so rows one, two and four use
        // 1, 2 and 3. Without it the press uses profile 1, whatever numbers came before.
        int profile;
    } rows[] = {
        {1, 0, 1, "http://shop.example/活动?a=1&b=2", {L"--disable-extensions"}, 1},
        {1, 1, 1, "--disable-web-security", {L"--disable-extensions", L"--new-window"}, 2},
        {0, 1, 0, "a\" --incognito \"b", {L"--new-window"}, 1},
        {0, 0, 1, "C:\\dir with space\\", {}, 3},
        {0, 0, 0, "x\\\"y \\\\\" z", {}, 1},
        {0, 0, 0, "/incognito", {}, 1},
    };
    size_t expected_lines = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(r.page);
        form->Check9.SetValue(r.check9);
        form->Check13.SetValue(r.check13);
        form->Check14.SetValue(r.check14);
        form->Text3.SetText(r.page);
        form->Command2.RaiseClick();
        ++expected_lines;
        ASSERT_TRUE(PumpUntil([&] { return LogLines().size() >= expected_lines; }));
        const std::string line = LogLines().back();
        ASSERT_TRUE(line.starts_with("show=1\t")) << line;
        // Cuts off the seven characters of "show=1" and the tab, leaving the raw command line to
        // be split as the browser would.
        const std::vector<std::wstring> argv = Argv(widen(line.substr(7)));
        const fs::path profile = dir / "profiles" / ("chrome-" + std::to_string(r.profile));
        std::vector<std::wstring> want = {exe.wstring(), L"--user-data-dir=" + profile.wstring(),
                                          L"--remote-debugging-port=0", L"--no-first-run",
                                          L"--no-default-browser-check"};
        want.insert(want.end(), r.switches.begin(), r.switches.end());
        // The bare -- ends the switches, so a page such as --disable-web-security or /incognito
        // stays a page.
        want.push_back(L"--");
        want.push_back(widen(r.page));
        // Compares the whole list, so an extra or split argument fails too. Pages with quotes,
        // spaces or a trailing backslash must come back unchanged as the single last argument.
        EXPECT_EQ(argv, want) << line;
        EXPECT_TRUE(fs::is_directory(profile));
    }
    // Three rows had Check14 set, so a fourth profile would mean that a press without it had used
    // up a number.
    EXPECT_FALSE(fs::exists(dir / "profiles" / "chrome-4"));
}

TEST_F(StartupWin, EdgeNotInstalledIsToldWithTheKeysAndNothingIsMade) {
    if (korvix::FindBrowserProgram(platform, "msedge.exe")) GTEST_SKIP() << "the prefix has an msedge.exe";
    form->Combo10.UserPick(1);
    ASSERT_EQ(form->Command2.Text(), "启动Edge");
    // Started before the press, which returns only after the box is closed.
    BoxWatcher watcher(::GetCurrentThreadId());
    form->Command2.RaiseClick();
    const std::string told = narrow(watcher.Finish());
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
    EXPECT_NE(told.find("HKEY_CURRENT_USER\\" + key), std::string::npos) << told;
    EXPECT_NE(told.find("HKEY_LOCAL_MACHINE\\" + key), std::string::npos) << told;
    // The lookup has to fail before any profile folder is created.
    EXPECT_FALSE(fs::exists(dir / "profiles"));
}

}  // namespace edge_chrome

}  // namespace
