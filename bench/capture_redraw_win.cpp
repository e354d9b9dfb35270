// How fast the capture window follows the pointer: one redraw during a drag (the whole snapshot
// copied to Picture1 plus the outline) against its peer, a plain full-screen BitBlt of the same
// size from the same snapshot to the same window, measured side by side in one run. Goal: a
// redraw costs at most 1.2 plain copies.
//
//   scripts/wine-harness env KORVIX_SCREEN=1920x1080x24 wine build/<you>-win/tests/capture_redraw_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "korvix/capture/form3_win.h"

namespace {

struct NullHost : korvix::capture::CaptureHost {
    std::string TargetPath() override { return {}; }
    void SetTargetPath(std::string_view) override {}
    void ReloadPreviews() override {}
    void CaptureClosed() override {}
};

double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    constexpr int kPerBlock = 20;
    NullHost host;
    auto* form = korvix::capture::Form3::Open(host);
    if (!form) {
        std::puts("could not open the capture window");
        return 1;
    }
    Pump();
    HWND picture = form->Picture1();
    const SIZE size = form->screenSize();
    // A selection being dragged, as the user makes it.
    auto send = [&](UINT msg, int x, int y) {
        ::SendMessageW(picture, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    };
    send(WM_LBUTTONDOWN, size.cx / 4, size.cy / 4);
    send(WM_MOUSEMOVE, size.cx / 2, size.cy / 2);
    HDC dc = ::GetDC(picture);  // Picture1's own context, the one RedrawSelection draws into
    HDC snap = form->SnapDC();
    // Both sides must really draw the whole screen: a clipped-away window would time nothing.
    RECT clip{};
    ::GetClipBox(dc, &clip);
    form->RedrawSelection();
    const bool outlineDrawn = ::GetPixel(dc, size.cx / 4, size.cy * 3 / 8) == RGB(0, 0, 255);
    std::printf("drawing area %ldx%ld, outline drawn: %s\n", clip.right - clip.left, clip.bottom - clip.top,
                outlineDrawn ? "yes" : "NO");

    std::vector<double> redraw, plain;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the two, and which goes first, so that both see the same machine load.
        auto timeRedraw = [&] {
            const double t0 = Now();
            for (int i = 0; i < kPerBlock; ++i) {
                form->RedrawSelection();
                ::GdiFlush();
            }
            redraw.push_back((Now() - t0) / kPerBlock);
        };
        auto timePlain = [&] {
            const double t0 = Now();
            for (int i = 0; i < kPerBlock; ++i) {
                ::BitBlt(dc, 0, 0, size.cx, size.cy, snap, 0, 0, SRCCOPY);
                ::GdiFlush();
            }
            plain.push_back((Now() - t0) / kPerBlock);
        };
        if (r % 2) {
            timePlain();
            timeRedraw();
        } else {
            timeRedraw();
            timePlain();
        }
        Pump();
    }
    ::ReleaseDC(picture, dc);
    std::sort(redraw.begin(), redraw.end());
    std::sort(plain.begin(), plain.end());
    const double mr = redraw[redraw.size() / 2], mp = plain[plain.size() / 2];
    std::printf("screen %ldx%ld, %d rounds of %d\n", size.cx, size.cy, rounds, kPerBlock);
    std::printf("redraw (snapshot + outline): median %.3f ms  -> %.0f redraws/s\n", mr * 1e3, 1.0 / mr);
    std::printf("plain BitBlt, same size:     median %.3f ms  -> %.0f copies/s\n", mp * 1e3, 1.0 / mp);
    std::printf("ratio redraw / plain: %.3f (goal <= 1.2)\n", mr / mp);
    send(WM_LBUTTONUP, size.cx / 2, size.cy / 2);
    form->Close();
    Pump();
    return 0;
}
