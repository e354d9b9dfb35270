// FindPic as the program meets it, under Wine: the synthetic desktop of the search benchmark
// shown full screen by a window of ours, then the GDI grab alone and whole FindPic calls (file
// read, grab, search) timed, median of repeated runs. A Windows program; run it with
//   KORVIX_SCREEN=1920x1080x24 scripts/wine-harness wine build/<dir>/plugin/plugin_grab_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/plugin_desktop.h"
#include "kit/win/handles.h"
#include "plugin/win/dm_object.h"
#include "plugin/win/pointer.h"
#include "plugin/win/screen_grab.h"

using namespace plugin_bench;

namespace {

// main sets this before creating the window, because proc has no other route to the picture it
// paints. The Desktop behind it is a static local of main, so it outlives the window.
const Desktop* g_desk = nullptr;

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = g_desk->screen.width;
        // A negative height marks the rows as top-down, as they lie in pixels; a positive one
        // would show the desktop upside down and the expected positions would no longer hold.
        bi.bmiHeader.biHeight = -g_desk->screen.height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        ::SetDIBitsToDevice(dc, 0, 0, 1920, 1080, 0, 0, 0, 1080, g_desk->screen.pixels.data(), &bi, DIB_RGB_COLORS);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Keeps dispatching this thread's messages for about ms milliseconds, so the window can paint
// while main waits. The unsigned subtraction stays right even when GetTickCount wraps to zero.
void pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < ms) {
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
        ::Sleep(5);
    }
}

double median_ms(int runs, const std::function<void()>& f) {
    LARGE_INTEGER freq, a, b;
    ::QueryPerformanceFrequency(&freq);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        ::QueryPerformanceCounter(&a);
        f();
        ::QueryPerformanceCounter(&b);
        t.push_back(1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(freq.QuadPart));
    }
    std::sort(t.begin(), t.end());
    // With an even count this is the upper of the two middle samples: 30 runs give index 15, while
    // 15 runs give index 7, the true middle. runs must be at least 1, or there is no element to
    // read.
    return t[t.size() / 2];
}

// Our capture tool's file layout.
void write_bmp(const std::wstring& path, const Image& img) {
    const std::size_t w = static_cast<std::size_t>(img.width), h = static_cast<std::size_t>(img.height);
    // Rows take stride bytes, 3 per pixel rounded up to a multiple of 4, but the block is sized at
    // 4 per pixel. For 60x30 the stride is 180, the rows fill 5400 bytes of a 7200-byte block, and
    // the rest stays zero.
    const std::size_t block = 4 * w * h, stride = (3 * w + 3) / 4 * 4;
    std::vector<std::uint8_t> b(54 + block, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<std::uint32_t>(block));
    for (std::size_t row = 0; row < h; ++row)
        for (std::size_t x = 0; x < w; ++x) {
            // A positive height in the header means rows run bottom-up: with h = 30, file row 0
            // takes image row 29.
            const std::uint32_t c = img.at(static_cast<int>(x), static_cast<int>(h - 1 - row));
            std::uint8_t* p = &b[54 + row * stride + 3 * x];
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c >> 16);
        }
    kit::win::ScopedFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD wrote = 0;
    ::WriteFile(f.get(), b.data(), static_cast<DWORD>(b.size()), &wrote, nullptr);
}

Image crop(const Image& src, int x, int y, int w, int h) {
    Image out{w, h, {}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.pixels.push_back(src.at(x + i, y + j));
    return out;
}

}  // namespace

int main() {
    static const Desktop desk = make_desktop(77);
    g_desk = &desk;
    const RECT screen = dmplugin::com::virtual_screen();
    std::printf("screen %ldx%ld\n", screen.right - screen.left, screen.bottom - screen.top);

    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvixGrabBench";
    ::RegisterClassW(&wc);
    kit::win::ScopedWindow wnd(::CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"desk", WS_POPUP | WS_VISIBLE, 0, 0,
                                                 1920, 1080, nullptr, nullptr, wc.hInstance, nullptr));
    ::UpdateWindow(wnd.get());
    // Gives the window time to reach the screen; a grab taken too early could miss the picture,
    // and the cases that expect a hit would fail.
    pump(1500);

    dmplugin::com::ScreenGrab grab;
    dmplugin::ImageView view;
    const double grab_ms = median_ms(30, [&] { grab.grab(screen, view); });
    std::printf("GDI grab of the whole screen: %.2f ms (median of 30)\n", grab_ms);

    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    struct Case {
        const char* name;
        Image tmpl;
        int x, y;  // where its top-left corner is on the desktop; -1 = absent
    };
    // Cuts from the desktop carry their own origin as the expected answer. The last one starts 4
    // rows above the orange button, at y 636 against 640, so its first pixel is page white. The
    // absent one passes seed 77 again to get the desktop's glyphs.
    const Case cases[] = {
        {"found", crop(desk.screen, desk.blue_x + 40, desk.blue_y + 7, 60, 30), desk.blue_x + 40, desk.blue_y + 7},
        {"absent", crop(absent_button(desk, 77, true), 80, 34, 60, 30), -1, -1},
        {"rare_first_pixel", crop(desk.screen, desk.photo_x + 150, desk.photo_y + 100, 60, 30), desk.photo_x + 150,
         desk.photo_y + 100},
        {"white_first_pixel", crop(desk.screen, desk.buy_x + 40, desk.buy_y - 4, 60, 30), desk.buy_x + 40, desk.buy_y - 4},
    };
    dmplugin::com::DmSoft* dm = new dmplugin::com::DmSoft();
    std::printf("%-18s %8s %14s %14s\n", "FindPic 0,0-2000,2000", "", "sim 1.0 (ms)", "sim 0.9 (ms)");
    int wrong = 0;
    for (const Case& c : cases) {
        const std::wstring path = std::wstring(tmp) + L"korvix-grab-bench.bmp";
        write_bmp(path, c.tmpl);
        double ms[2];
        int k = 0;
        for (double sim : {1.0, 0.9}) {
            dmplugin::com::FindPicRequest req{0, 0, 2000, 2000, path, 0, sim, 0};
            long x = -1, y = -1;
            const bool found = dm->find_pic(req, x, y);
            // A hit is expected at the template's centre, half of 60x30 past its corner: the blue
            // button cut at 560,727 must answer 590,742. An absent case is right only when nothing
            // is found.
            const bool right = c.x < 0 ? !found : (found && x == c.x + 30 && y == c.y + 15);
            if (!right) {
                ++wrong;
                std::printf("  %s sim %.1f: wrong answer %s %ld,%ld\n", c.name, sim, found ? "found" : "absent", x, y);
            }
            ms[k++] = median_ms(15, [&] { dm->find_pic(req, x, y); });
        }
        std::printf("%-18s %8s %14.2f %14.2f\n", c.name, "", ms[0], ms[1]);
        ::DeleteFileW(path.c_str());
    }
    dm->Release();
    // Only wrong answers fail the run; the times are printed but not judged.
    return wrong == 0 ? 0 : 1;
}
