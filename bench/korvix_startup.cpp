// Start-up benchmark: time from process start until the program's window is shown and the
// program waits for input (its first paint done: WaitForInputIdle), for korvix.exe and for a
// minimal Win32 window program, alternately, in one run. Counting only until the window is
// visible would favour the peer, whose window appears before Wine has loaded any font. Also
// reports the size of korvix.exe and its CPU time while idle.
//   korvix_startup <korvix.exe> <minimal.exe> [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Found {
    DWORD pid;
    HWND hwnd;
};

BOOL CALLBACK FindVisible(HWND h, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(h, &pid);
    if (pid == f->pid && ::IsWindowVisible(h)) {
        f->hwnd = h;
        return FALSE;
    }
    return TRUE;
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// Starts `exe` from its own folder; returns seconds until its first visible window, or -1.
double TimeToWindow(const std::wstring& exe, PROCESS_INFORMATION& pi) {
    std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    LARGE_INTEGER t0, t1;
    ::QueryPerformanceCounter(&t0);
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return -1;
    Found f{pi.dwProcessId, nullptr};
    for (int i = 0; i < 20000 && !f.hwnd; ++i) {
        ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&f));
        if (!f.hwnd) ::Sleep(1);
    }
    ::WaitForInputIdle(pi.hProcess, 20000);
    ::QueryPerformanceCounter(&t1);
    return f.hwnd ? Seconds(t0, t1) : -1;
}

void End(PROCESS_INFORMATION& pi) {
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 5000);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvix_startup <korvix.exe> <minimal.exe> [runs]\n");
        return 2;
    }
    const int runs = argc > 3 ? _wtoi(argv[3]) : 9;
    std::vector<double> korvix, minimal;
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            PROCESS_INFORMATION pi{};
            double s = TimeToWindow(argv[1 + which], pi);
            if (s < 0) {
                std::fprintf(stderr, "no window from %ls\n", argv[1 + which]);
                return 1;
            }
            if (which == 0 && i == runs - 1) {
                // Idle CPU: what korvix spends in 5 s with nothing to do (its 800 ms key poll).
                FILETIME c, e, k0, u0, k1, u1;
                ::GetProcessTimes(pi.hProcess, &c, &e, &k0, &u0);
                ::Sleep(5000);
                ::GetProcessTimes(pi.hProcess, &c, &e, &k1, &u1);
                auto ticks = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
                double cpu = static_cast<double>(ticks(k1) - ticks(k0) + ticks(u1) - ticks(u0)) / 1e7;
                std::printf("korvix idle CPU: %.3f%% of one core over 5 s\n", cpu / 5.0 * 100.0);
            }
            End(pi);
            (which == 0 ? korvix : minimal).push_back(s);
        }
    }
    WIN32_FILE_ATTRIBUTE_DATA attr{};
    ::GetFileAttributesExW(argv[1], GetFileExInfoStandard, &attr);
    const double mb = static_cast<double>(attr.nFileSizeLow) / (1024.0 * 1024.0);
    const double k = Median(korvix), m = Median(minimal);
    std::printf("start-up to window (median of %d): korvix %.1f ms, minimal window %.1f ms\n", runs, k * 1e3, m * 1e3);
    std::printf("RATIO korvix-startup %.2f goal<=1.5 peer=minimal-window\n", k / m);
    std::printf("korvix.exe size: %.2f MB (goal <= 2 MB)\n", mb);
    return 0;
}
