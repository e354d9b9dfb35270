// winprobe: reads and pokes the windows of another program from outside, for end-to-end tests
// that drive a real program under Wine.
//
//   winprobe [--title T | --title-has T] [--class C] [--box] [--wait MS] ACTION [ARGS]
//
// Target: the first visible top-level window whose title is exactly T (--title) or contains T
// (--title-has), optionally of window class C. Dialogs (class "#32770") are passed over unless C
// names that class, since a program's message box often carries the program's own title. With
// --box the target is instead the message box (a dialog of class "#32770") shown by the thread
// that owns that window. The target (and a named child) is looked for until it appears or
// --wait milliseconds (default 5000) have passed.
//
// Actions:
//   list              one line for the target, then one per child window (all descendants)
//   names             one line per child that carries a control name (korvix's window property
//                     "KorvixName", a global atom): the name, a tab, then the line as list prints it
//   exstyle           the target's extended window style (GWL_EXSTYLE), in hex
//   click ID|TEXT     posts BM_CLICK to the child with that control id or caption
//   command ID|TEXT   posts WM_COMMAND (BN_CLICKED) for that child to its parent
//   settext ID|TEXT NEW   sets a child's text (WM_SETTEXT)
//   close             posts WM_CLOSE to the target
//   gone              waits until no such target exists (exit 0), else exit 1
//   focus             waits until the keyboard focus is on the target or one of its children
//                     (the target's thread is then the one keys go to) and prints the focused
//                     window's line; exit 4 if it never gets there
//
// A line is tab-separated:
//   hwnd class id check enabled visible left top right bottom text
// hwnd in hex; id the control id (0 for the target); check 0/1/2 for tick boxes and option
// buttons, "-" for anything else; enabled and visible 0/1; the window rectangle in screen pixels;
// text last, UTF-8, with backslash, tab, CR and LF written as \\ \t \r \n. A caption is matched
// with its '&' accelerator marks removed.
//
// Exit codes: 0 done, 1 target not found (or still there for "gone"), 2 bad usage,
// 3 child not found, 4 no keyboard focus there.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Options {
    std::wstring title;
    bool title_substring = false;
    std::wstring window_class;
    bool box = false;
    DWORD wait_ms = 5000;
    std::vector<std::wstring> action;
};

std::string Utf8(std::wstring_view w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

void Out(const std::wstring& line) {
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    std::wstring text = line + L"\n";
    if (::GetConsoleMode(h, &mode)) {
        ::WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        std::string bytes = Utf8(text);
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

void Err(const std::wstring& line) {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    std::string bytes = Utf8(L"winprobe: " + line + L"\n");
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = ::GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Text through WM_GETTEXT: edit boxes of another process keep theirs where GetWindowText does
// not look. A window that does not answer within two seconds reads as empty.
std::wstring TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (!::SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    std::wstring w(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!::SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(w.data()), SMTO_ABORTIFHUNG, 2000,
                               &got))
        return {};
    w.resize(got <= len ? got : len);
    return w;
}

std::wstring WithoutAccelerators(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            if (i + 1 < s.size() && s[i + 1] == L'&') out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out;
}

std::wstring Escaped(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s) {
        switch (c) {
            case L'\\': out += L"\\\\"; break;
            case L'\t': out += L"\\t"; break;
            case L'\r': out += L"\\r"; break;
            case L'\n': out += L"\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::wstring CheckOf(HWND h) {
    if (_wcsicmp(ClassOf(h).c_str(), L"Button") != 0) return L"-";
    const LONG type = ::GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    switch (type) {
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: break;
        default: return L"-";
    }
    DWORD_PTR state = 0;
    if (!::SendMessageTimeoutW(h, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state)) return L"-";
    return std::to_wstring(state);
}

std::wstring Line(HWND h, int id) {
    RECT r{};
    ::GetWindowRect(h, &r);
    wchar_t hex[32];
    std::swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
    std::wstring t = L"\t";
    return hex + t + ClassOf(h) + t + std::to_wstring(id) + t + CheckOf(h) + t +
           (::IsWindowEnabled(h) ? L"1" : L"0") + t + (::IsWindowVisible(h) ? L"1" : L"0") + t +
           std::to_wstring(r.left) + t + std::to_wstring(r.top) + t + std::to_wstring(r.right) + t +
           std::to_wstring(r.bottom) + t + Escaped(TextOf(h));
}

struct Search {
    const Options* o;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    if (!::IsWindowVisible(h)) return TRUE;
    const std::wstring cls = ClassOf(h);
    if (!s->o->window_class.empty() ? cls != s->o->window_class : cls == L"#32770") return TRUE;
    const std::wstring title = TextOf(h);
    const bool hit = s->o->title_substring ? title.find(s->o->title) != std::wstring::npos : title == s->o->title;
    if (!hit) return TRUE;
    s->found = h;
    return FALSE;
}

struct BoxSearch {
    DWORD thread;
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK MatchBox(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<BoxSearch*>(lp);
    if (h == s->owner || !::IsWindowVisible(h) || ClassOf(h) != L"#32770") return TRUE;
    if (::GetWindowThreadProcessId(h, nullptr) != s->thread) return TRUE;
    s->found = h;
    return FALSE;
}

HWND FindTarget(const Options& o) {
    Search s{&o};
    ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&s));
    if (!s.found || !o.box) return s.found;
    BoxSearch b{::GetWindowThreadProcessId(s.found, nullptr), s.found};
    ::EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&b));
    return b.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> out;
    ::EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// A child by control id (all digits) or by caption.
HWND FindChild(HWND parent, const std::wstring& key) {
    const bool by_id = !key.empty() && key.find_first_not_of(L"0123456789") == std::wstring::npos;
    for (HWND h : Children(parent)) {
        if (by_id ? ::GetDlgCtrlID(h) == std::stoi(key) : WithoutAccelerators(TextOf(h)) == WithoutAccelerators(key))
            return h;
    }
    return nullptr;
}

// Polls until `f` returns true or the time is up.
template <class F>
bool WaitFor(DWORD ms, F f) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (f()) return true;
        if (::GetTickCount() - start >= ms) return false;
        ::Sleep(50);
    }
}

// The name a korvix control carries in its window property "KorvixName" (a global atom).
std::wstring KorvixNameOf(HWND h) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(::GetPropW(h, L"KorvixName")));
    if (atom == 0) return {};
    wchar_t buf[256];
    const UINT n = ::GlobalGetAtomNameW(atom, buf, 256);
    return std::wstring(buf, n);
}

int Usage() {
    Err(L"usage: winprobe [--title T | --title-has T] [--class C] [--box] [--wait MS] "
        L"list | names | exstyle | focus | click KEY | command KEY | settext KEY TEXT | close | gone");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto next = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == L"--title" || a == L"--title-has") {
            const wchar_t* v = next();
            if (!v) return Usage();
            o.title = v;
            o.title_substring = a == L"--title-has";
        } else if (a == L"--class") {
            const wchar_t* v = next();
            if (!v) return Usage();
            o.window_class = v;
        } else if (a == L"--box") {
            o.box = true;
        } else if (a == L"--wait") {
            const wchar_t* v = next();
            if (!v) return Usage();
            o.wait_ms = static_cast<DWORD>(std::wcstoul(v, nullptr, 10));
        } else {
            o.action.assign(argv + i, argv + argc);
            break;
        }
    }
    if (o.action.empty() || (o.title.empty() && o.window_class.empty())) return Usage();
    const std::wstring& act = o.action[0];

    if (act == L"gone") {
        if (WaitFor(o.wait_ms, [&] { return FindTarget(o) == nullptr; })) return 0;
        Err(L"the window is still there");
        return 1;
    }

    HWND target = nullptr;
    if (!WaitFor(o.wait_ms, [&] { return (target = FindTarget(o)) != nullptr; })) {
        Err(L"no window matches");
        return 1;
    }
    if (act == L"list") {
        Out(Line(target, 0));
        for (HWND h : Children(target)) Out(Line(h, ::GetDlgCtrlID(h)));
        return 0;
    }
    if (act == L"names") {
        for (HWND h : Children(target)) {
            const std::wstring name = KorvixNameOf(h);
            if (!name.empty()) Out(name + L"\t" + Line(h, ::GetDlgCtrlID(h)));
        }
        return 0;
    }
    if (act == L"exstyle") {
        wchar_t hex[32];
        std::swprintf(hex, 32, L"%lx", static_cast<unsigned long>(::GetWindowLongW(target, GWL_EXSTYLE)));
        Out(hex);
        return 0;
    }
    if (act == L"focus") {
        // The thread that gets the keyboard is the foreground one; its focus window says where a
        // key pressed now would land.
        HWND focused = nullptr;
        const bool there = WaitFor(o.wait_ms, [&] {
            GUITHREADINFO gti{};
            gti.cbSize = sizeof gti;
            if (!::GetGUIThreadInfo(0, &gti)) return false;
            focused = gti.hwndFocus;
            return focused && (focused == target || ::IsChild(target, focused));
        });
        if (!there) {
            Err(L"the keyboard focus is elsewhere");
            return 4;
        }
        Out(Line(focused, ::GetDlgCtrlID(focused)));
        return 0;
    }
    if (act == L"close") {
        ::PostMessageW(target, WM_CLOSE, 0, 0);
        return 0;
    }
    if (act == L"click" || act == L"command" || act == L"settext") {
        if (o.action.size() < (act == L"settext" ? 3u : 2u)) return Usage();
        HWND child = nullptr;
        if (!WaitFor(o.wait_ms, [&] { return (child = FindChild(target, o.action[1])) != nullptr; })) {
            Err(L"no child " + o.action[1]);
            return 3;
        }
        if (act == L"click") {
            ::PostMessageW(child, BM_CLICK, 0, 0);
        } else if (act == L"command") {
            const WPARAM wp = MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(child)), BN_CLICKED);
            ::PostMessageW(::GetParent(child), WM_COMMAND, wp, reinterpret_cast<LPARAM>(child));
        } else {
            DWORD_PTR ignored = 0;
            ::SendMessageTimeoutW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(o.action[2].c_str()), SMTO_ABORTIFHUNG,
                                  2000, &ignored);
        }
        return 0;
    }
    return Usage();
}
