// Form3 as a real window over the real (Xvfb) screen under Wine: opening over a snapshot, the
// outline on Picture1, saving the exact pixels, the replace prompt answered from another thread
// as a user would, closing and the release of its drawing resources. Pointer events are sent
// as the window messages Windows delivers for them; tests/e2e drives the same with xdotool.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/win/text.h"
#include "korvix/capture/capture_host.h"
#include "korvix/capture/form3_win.h"
#include "korvix/capture/template_slots.h"
#include "korvix/capture/bmp_writer.h"
#include "korvix/capture/form1_capture_win.h"
#include "korvix/window/app.h"
#include "kit/win/ui_win.h"
#include "tests/win/capture_pattern.h"

namespace korvix::capture {
namespace {

using capture_test::PatternAt;
using capture_test::Rgb;

// The picture covers x 40 to 199 and y 30 to 129 of the screen. The tests use pointer positions on
// Picture1 as screen positions, so (60, 50) is pattern pixel (20, 20), and a selection whose file
// is checked must stay within this rectangle.
constexpr int kPicX = 40, kPicY = 30, kPicW = 160, kPicH = 100;  // where the known picture is

// Empties this thread's message queue and returns without waiting. The null window handle takes
// messages for every window of the thread, so the pattern window repaints here as well as Form3.
void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Polls `done` about every 10 ms and pumps in between, so windows of this thread can paint while
// it waits. The condition is tested before the deadline: one that already holds returns true
// without pumping, and one that comes true during the last sleep still counts.
template <class Pred>
bool PumpUntil(Pred done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump();
        ::Sleep(10);
    }
    return true;
}

// COLORREF keeps red in its lowest byte, while the 32-bit bitmap pixels read in OnScreen keep blue
// there. The macros hide that difference, so GetPixel results go through this before they are
// compared with PatternAt.
Rgb ToRgb(COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; }

// A plain window showing the known picture at a known place on the screen.
class PatternWindow {
public:
    // A popup has no frame, so the client area starts exactly at (kPicX, kPicY). The fixture
    // builds this window for each test; registering the class again then fails, and creation uses
    // the class left by the first registration. UpdateWindow paints at once instead of waiting for
    // the queue.
    PatternWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_PAINT) {
                // BeginPaint also marks the area as painted. Without it Windows would keep
                // generating WM_PAINT and Pump would never find an empty queue.
                PAINTSTRUCT ps;
                HDC dc = ::BeginPaint(h, &ps);
                capture_test::PaintPattern(dc, kPicW, kPicH);
                ::EndPaint(h, &ps);
                return 0;
            }
            return ::DefWindowProcW(h, m, w, l);
        };
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CapturePatternWindow";
        ::RegisterClassW(&wc);
        hwnd_ = ::CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"pattern", WS_POPUP | WS_VISIBLE, kPicX, kPicY,
                                  kPicW, kPicH, nullptr, nullptr, wc.hInstance, nullptr);
        ::UpdateWindow(hwnd_);
    }
    ~PatternWindow() { ::DestroyWindow(hwnd_); }
    // True once the screen itself shows the whole picture (the X server has all of it).
    bool OnScreen() const {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = kPicW;
        // A negative height asks for rows from the top down, so the copied pixels lie in the same
        // order as the expected ones and can be compared by a single index.
        bi.bmiHeader.biHeight = -kPicH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = ::GetDC(nullptr);
        HBITMAP copy = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC mem = ::CreateCompatibleDC(screen);
        // The previous bitmap is kept because a bitmap cannot be deleted while a device context
        // has it selected; it goes back in before the clean-up.
        HGDIOBJ old = ::SelectObject(mem, copy);
        ::BitBlt(mem, 0, 0, kPicW, kPicH, screen, kPicX, kPicY, SRCCOPY);
        ::GdiFlush();
        const auto expected = capture_test::PatternPixels(kPicW, kPicH);
        bool same = true;
        // GDI may batch drawing, so reading this memory directly is valid only after the GdiFlush
        // above.
        const auto* got = static_cast<const std::uint32_t*>(bits);
        // The top byte of a 32-bit pixel is not colour and is masked off. The loop stops at the
        // first difference, which keeps the repeated polling cheap.
        for (size_t i = 0; same && i < expected.size(); ++i) same = (got[i] & 0xFFFFFF) == expected[i];
        ::SelectObject(mem, old);
        ::DeleteDC(mem);
        ::DeleteObject(copy);
        ::ReleaseDC(nullptr, screen);
        return same;
    }

private:
    HWND hwnd_;
};

// Stands in for the main form and records the calls in order. A save must leave exactly "reload",
// "closed" and a cancel just "closed", so an unexpected change of the target path shows up too, as
// an extra "Label19". Tests set `label19` directly, which records nothing.
class FakeForm1 : public CaptureHost {
public:
    std::string TargetPath() override { return label19; }
    void SetTargetPath(std::string_view p) override {
        label19 = p;
        events.push_back("Label19");
    }
    void ReloadPreviews() override { events.push_back("reload"); }
    void CaptureClosed() override { events.push_back("closed"); }
    std::string label19;
    std::vector<std::string> events;
};

// Answers message boxes with a given title from another thread, as the user would, and keeps
// what each box said.
class BoxAnswerer {
public:
    // `captureWasOpen` tells whether a Form3 window existed when the box was noticed, which lets a
    // test check the order of notice and capture.
    struct Seen {
        std::wstring text;
        bool captureWasOpen;
    };
    // A message box runs its own loop and blocks the test thread until it is answered, so the
    // answer has to come from this second thread. Create the answerer before the action that
    // raises the box, or the test hangs there.
    BoxAnswerer(std::wstring title, int answer) : title_(std::move(title)), answer_(answer) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // #32770 is the window class of system dialogs, message boxes included. Waiting
                // until the box is visible avoids reading one that is still being built.
                if (HWND box = ::FindWindowW(L"#32770", title_.c_str()); box && ::IsWindowVisible(box)) {
                    Seen s{LongestStatic(box), ::FindWindowW(L"KorvixForm3", nullptr) != nullptr};
                    {
                        // The box is recorded before its answer is posted. The blocked call can
                        // return only after the answer, so a test may read seen() straight after
                        // the click. The wait for the box to vanish keeps it from being recorded
                        // twice.
                        std::lock_guard lock(mu_);
                        seen_.push_back(s);
                    }
                    ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer_.load()), 0);
                    while (::IsWindow(box) && !stop_) ::Sleep(5);
                }
                ::Sleep(10);
            }
        });
    }
    // `stop_` also ends the inner wait for a box to disappear, so the join cannot hang on a box
    // that stays open. Destroying a thread that is still joinable would terminate the program.
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    // Applies to boxes answered from now on; the value is atomic because the polling thread reads
    // it.
    void answer(int a) { answer_ = a; }
    // Returns a copy made under the lock, so the caller can index it while the thread goes on
    // adding entries.
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    // A message box can hold a static control for its icon as well as the one with its text.
    // Taking the longest caption picks the text, and the class check leaves out the buttons. Text
    // beyond 1023 characters is cut off.
    static std::wstring LongestStatic(HWND box) {
        std::wstring best;
        for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            wchar_t cls[32], text[1024];
            ::GetClassNameW(c, cls, 32);
            if (::lstrcmpiW(cls, L"Static") != 0) continue;
            const int n = ::GetWindowTextW(c, text, 1024);
            if (n > static_cast<int>(best.size())) best.assign(text, static_cast<size_t>(n));
        }
        return best;
    }
    std::wstring title_;
    std::atomic<int> answer_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

// Mouse messages carry client coordinates, x in the low word and y in the high word.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// The messages Windows sends Picture1 for what the user does.
struct Pointer {
    HWND picture;
    // SendMessageW runs the window's handler before it returns, so a test can check the form on
    // the next line without pumping. The real cursor does not move. `keys` must hold MK_LBUTTON
    // while a drag is under way.
    void move(int x, int y, WPARAM keys = 0) const { ::SendMessageW(picture, WM_MOUSEMOVE, keys, At(x, y)); }
    // The first move comes without a button, so the form sees the pointer arrive before the press.
    // The drag then passes through the midpoint: from (60, 50) to (100, 75) it goes by way of (80,
    // 62).
    void drag(int x1, int y1, int x2, int y2) const {
        move(x1, y1);
        ::SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, At(x1, y1));
        move((x1 + x2) / 2, (y1 + y2) / 2, MK_LBUTTON);
        move(x2, y2, MK_LBUTTON);
        ::SendMessageW(picture, WM_LBUTTONUP, 0, At(x2, y2));
    }
    // Windows delivers the second press of a double-click as WM_LBUTTONDBLCLK, not as another
    // WM_LBUTTONDOWN. If the form closes itself during the sequence, later sends to the destroyed
    // window just fail.
    void doubleClick(int x, int y) const {
        move(x, y);
        ::SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
        ::SendMessageW(picture, WM_LBUTTONUP, 0, At(x, y));
        ::SendMessageW(picture, WM_LBUTTONDBLCLK, MK_LBUTTON, At(x, y));
        ::SendMessageW(picture, WM_LBUTTONUP, 0, At(x, y));
    }
    void click(UINT down, UINT up, int x, int y) const {
        ::SendMessageW(picture, down, 0, At(x, y));
        ::SendMessageW(picture, up, 0, At(x, y));
    }
    void rightClick(int x, int y) const { click(WM_RBUTTONDOWN, WM_RBUTTONUP, x, y); }
};

// A file that cannot be opened gives an empty vector, the same as an empty file. Two missing files
// therefore compare equal, so a comparison of files needs a check of their content beside it.
std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

class Form3Test : public ::testing::Test {
protected:
    // Form3 takes its snapshot from the screen, so no test may open it before the picture has
    // arrived there; otherwise the saved pixels would be compared with something else.
    void SetUp() override {
        ASSERT_TRUE(PumpUntil([&] { return pattern_.OnScreen(); })) << "the known picture never reached the screen";
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // GetTempPathW ends its result with a backslash, so none is added. The process id
        // separates runs that overlap, but the tests of one run share this folder and rely on
        // TearDown to empty it.
        dir_ = std::wstring(base) + L"korvix_form3_" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(dir_.c_str(), nullptr);
    }
    // The window handle is asked first, because the form may already have closed itself and
    // `form_` must not be used then.
    void TearDown() override {
        if (form_ && ::IsWindow(hwnd_)) form_->Close();
        Pump();
        // Files go before their folders, since RemoveDirectoryW refuses a folder that is not
        // empty. A test that saves under another name must add it here, or its file and both
        // folders stay behind.
        for (const wchar_t* f : {L"a.bmp", L"b.bmp", L"c.bmp"}) ::DeleteFileW((dir_ + L"\\vexoimg\\" + f).c_str());
        ::RemoveDirectoryW((dir_ + L"\\vexoimg").c_str());
        ::DeleteFileW((dir_ + L"\\blocker").c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }
    // SetUp does not create the vexoimg folder. Tests that save there without creating it also
    // prove that the save makes the folder.
    std::wstring Target(const wchar_t* name) const { return dir_ + L"\\vexoimg\\" + name; }
    // Opens the form on `target` and copies its window, picture and drawing handles into the
    // fixture, so that Open_ and ExpectReleased still work once the form is gone. The ASSERT
    // leaves only this helper, not the calling test.
    void Open(const std::wstring& target) {
        host_.label19 = kit::win::narrow(target);
        form_ = Form3::Open(host_);
        ASSERT_NE(form_, nullptr);
        hwnd_ = form_->hwnd();
        ptr_ = Pointer{form_->Picture1()};
        handles_ = *form_->handles();
        Pump();
    }
    bool Open_() const { return ::IsWindow(hwnd_) != FALSE; }
    void ExpectReleased() const {
        // GetObjectType returns 0 for a handle that no longer names a GDI object, so this checks
        // the release itself and not a flag kept by the form.
        EXPECT_EQ(::GetObjectType(handles_.framePen), 0u) << "FramePen still exists";
        EXPECT_EQ(::GetObjectType(handles_.snapBitmap), 0u) << "SnapBitmap still exists";
        EXPECT_EQ(::GetObjectType(handles_.snapDC), 0u) << "SnapDC still exists";
    }
    // Pixels of a saved file, as Windows reads it, must be the picture at (x1, y1) of the screen.
    void ExpectFileShows(const std::wstring& path, int x1, int y1, int w, int h) const {
        int fw = 0, fh = 0;
        const auto px = capture_test::LoadWithWindows(path.c_str(), &fw, &fh);
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
        // Wrong pixels are counted and reported once, as one failure per pixel would flood the
        // log. Screen positions become pattern positions by subtracting the picture's corner: a
        // file taken at x 60 starts at pattern column 20.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += !(px[static_cast<size_t>(y * w + x)] == PatternAt(x1 - kPicX + x, y1 - kPicY + y));
        EXPECT_EQ(wrong, 0) << "pixels differing from the screen";
        // The pixel block has four bytes per pixel although the rows use three. For 40 x 25 the
        // rows take 120 * 25 = 3000 bytes, but the file is 54 + 4000 = 4054 bytes long.
        EXPECT_EQ(ReadAll(path).size(), 54u + 4u * static_cast<unsigned>(w * h));
    }

    PatternWindow pattern_;
    FakeForm1 host_;
    Form3* form_ = nullptr;
    HWND hwnd_ = nullptr;
    Pointer ptr_{};
    Form3::Handles handles_{};
    std::wstring dir_;
};

TEST_F(Form3Test, OpensTopmostOverTheWholeScreenWithASnapshot) {
    Open(Target(L"a.bmp"));
    // The whole virtual desktop, every monitor.
    const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN), y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), h = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_EQ(form_->screenSize().cx, w);
    EXPECT_EQ(form_->screenSize().cy, h);
    EXPECT_EQ(form_->origin().x, x);
    EXPECT_EQ(form_->origin().y, y);
    RECT r;
    ::GetWindowRect(hwnd_, &r);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.right, x + w);
    EXPECT_EQ(r.bottom, y + h);
    EXPECT_TRUE(::GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The form has neither a caption nor a sizing frame, so its client area can cover the whole
    // desktop.
    EXPECT_FALSE(::GetWindowLongW(hwnd_, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(::IsWindowVisible(hwnd_));
    // The snapshot holds the screen as it was before the window showed.
    int wrong = 0;
    // Samples every seventh row and every fifth column, 15 x 32 = 480 pixels, because GetPixel is
    // slow.
    for (int y = 0; y < kPicH; y += 7)
        for (int x = 0; x < kPicW; x += 5)
            wrong += !(ToRgb(::GetPixel(form_->SnapDC(), kPicX + x, kPicY + y)) == PatternAt(x, y));
    EXPECT_EQ(wrong, 0);

    // Picture1 carries the tooltip.
    HWND tip = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM out) -> BOOL {
            wchar_t cls[64];
            ::GetClassNameW(h, cls, 64);
            // A tooltip is a top-level window of the thread, not a child of Picture1, so it is
            // found by class among the thread's windows.
            if (::lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0) *reinterpret_cast<HWND*>(out) = h;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tip));
    ASSERT_NE(tip, nullptr);
    wchar_t text[512] = {};
    TTTOOLINFOW ti{};
    // The V2 size leaves out the structure's last member; common controls before version 6 reject
    // the full size.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.lpszText = text;
    ASSERT_TRUE(::SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(form_->Picture1()));
    EXPECT_EQ(kit::win::narrow(text), kPictureTooltip);
}

TEST_F(Form3Test, LeftPressHoldsThePointerUntilTheRelease) {
    Open(Target(L"a.bmp"));
    HWND pic = form_->Picture1();
    // A new rectangle, then a move of the finished one by its interior: both hold the pointer.
    ::SendMessageW(pic, WM_LBUTTONDOWN, MK_LBUTTON, At(60, 50));
    EXPECT_EQ(::GetCapture(), pic) << "dragging";
    ptr_.move(100, 75, MK_LBUTTON);
    ::SendMessageW(pic, WM_LBUTTONUP, 0, At(100, 75));
    // GetCapture reports the capture of the calling thread, which is the thread that owns the
    // form, so null here means that Picture1 has let go.
    EXPECT_EQ(::GetCapture(), nullptr);
    ASSERT_EQ(form_->selection().state(), CaptureState::Selected);
    ptr_.move(80, 62);
    ASSERT_EQ(form_->selection().HoverCode(), kHoverInterior);
    ::SendMessageW(pic, WM_LBUTTONDOWN, MK_LBUTTON, At(80, 62));
    EXPECT_EQ(::GetCapture(), pic) << "moving";
    ptr_.move(90, 72, MK_LBUTTON);
    ::SendMessageW(pic, WM_LBUTTONUP, 0, At(90, 72));
    EXPECT_EQ(::GetCapture(), nullptr);
    // Grabbed at (80, 62) and dropped at (90, 72), the rectangle shifts by 10 both ways: 60, 50,
    // 100, 75 becomes 70, 60, 110, 85.
    EXPECT_EQ(form_->selection().corners(), (Corners{70, 60, 110, 85}));
    // Other buttons do not take the pointer.
    ::SendMessageW(pic, WM_MBUTTONDOWN, 0, At(30, 30));
    EXPECT_EQ(::GetCapture(), nullptr);
}

// When another window takes the pointer mid-drag the release never reaches Picture1: losing the
// capture counts as the release, so the outline stops following the pointer.
TEST_F(Form3Test, LosingThePointerEndsTheDragOrMove) {
    struct Case {
        const char* what;
        bool moving;
        CaptureState after;
        Corners corners;
    };
    const Case cases[] = {
        {"drag", false, CaptureState::Selected, {60, 50, 100, 75}},
        {"move", true, CaptureState::Selected, {70, 60, 110, 85}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(Target(L"a.bmp"));
        HWND pic = form_->Picture1();
        if (c.moving) {
            ptr_.drag(60, 50, 100, 75);
            ptr_.move(80, 62);
            ::SendMessageW(pic, WM_LBUTTONDOWN, MK_LBUTTON, At(80, 62));
            ptr_.move(90, 72, MK_LBUTTON);
            ASSERT_EQ(form_->selection().state(), CaptureState::Moving);
        } else {
            ::SendMessageW(pic, WM_LBUTTONDOWN, MK_LBUTTON, At(60, 50));
            ptr_.move(100, 75, MK_LBUTTON);
            ASSERT_EQ(form_->selection().state(), CaptureState::Dragging);
        }
        ASSERT_EQ(::GetCapture(), pic);
        ::SetCapture(hwnd_);  // someone else takes the pointer
        // SetCapture sends WM_CAPTURECHANGED to the window that loses the pointer before it
        // returns, so the new state can be read at once.
        EXPECT_EQ(form_->selection().state(), c.after);
        EXPECT_EQ(form_->selection().corners(), c.corners);
        ::ReleaseCapture();
        ptr_.move(150, 110, MK_LBUTTON);  // the pointer goes on; the selection stays
        EXPECT_EQ(form_->selection().corners(), c.corners);
        // The release that finally arrives changes nothing either.
        ::SendMessageW(pic, WM_LBUTTONUP, 0, At(150, 110));
        EXPECT_EQ(form_->selection().state(), c.after);
        EXPECT_EQ(form_->selection().corners(), c.corners);
        // Each case needs a fresh form. Clearing `form_` afterwards keeps TearDown from closing
        // this one a second time.
        form_->Close();
        Pump();
        form_ = nullptr;
    }
}

TEST_F(Form3Test, OutlineOnTheScreenButNotInTheFile) {
    const std::wstring target = Target(L"a.bmp");
    Open(target);
    ptr_.drag(60, 50, 100, 75);  // 40 x 25 over the picture
    ASSERT_EQ(form_->selection().state(), CaptureState::Selected);
    HDC dc = ::GetDC(form_->Picture1());
    // The outline is pure blue and lies on the first column and row of the selection, which are
    // also part of the saved area. The file check below would therefore fail if the outline had
    // been saved with the picture.
    EXPECT_EQ(::GetPixel(dc, 60, 62), RGB(0, 0, 255)) << "left edge of the outline";
    EXPECT_EQ(::GetPixel(dc, 80, 50), RGB(0, 0, 255)) << "top edge of the outline";
    EXPECT_EQ(ToRgb(::GetPixel(dc, 80, 62)), PatternAt(80 - kPicX, 62 - kPicY)) << "interior not filled";
    ::ReleaseDC(form_->Picture1(), dc);

    ptr_.doubleClick(400, 300);  // anywhere: a selection exists
    EXPECT_FALSE(Open_());
    EXPECT_EQ(host_.events, (std::vector<std::string>{"reload", "closed"}));
    ExpectReleased();
    ExpectFileShows(target, 60, 50, 40, 25);
}

TEST_F(Form3Test, ReversedDragSavesTheSameFile) {
    Open(Target(L"a.bmp"));
    // A width of 97 makes rows of 291 bytes padded to 292, so the byte comparison of the two files
    // covers row padding as well.
    ptr_.drag(61, 41, 158, 117);
    ptr_.doubleClick(500, 400);
    ASSERT_FALSE(Open_());
    // The screen shows the picture again before the next snapshot is taken.
    ASSERT_TRUE(PumpUntil([&] { return pattern_.OnScreen(); }));
    Open(Target(L"b.bmp"));
    ptr_.drag(158, 117, 61, 41);
    // The corners stay in the order they were dragged, start point first, for as long as nothing
    // has been saved.
    ASSERT_EQ(form_->selection().corners(), (Corners{158, 117, 61, 41}));
    ptr_.doubleClick(500, 400);
    ASSERT_FALSE(Open_());
    EXPECT_EQ(ReadAll(Target(L"a.bmp")), ReadAll(Target(L"b.bmp")));
    ExpectFileShows(Target(L"b.bmp"), 61, 41, 97, 76);
}

TEST_F(Form3Test, MovedAndResizedSelectionSavesWhereItEnded) {
    const std::wstring target = Target(L"a.bmp");
    Open(target);
    // The selection starts as 50, 40, 90, 70. The move from (70, 55) to (80, 60) makes it 60, 45,
    // 100, 75, and pulling the right edge from 100 to 130 gives 60, 45, 130, 75, a file of 70 x
    // 30.
    ptr_.drag(50, 40, 90, 70);
    ptr_.move(70, 55);  // interior
    ASSERT_EQ(form_->selection().HoverCode(), kHoverInterior);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONDOWN, MK_LBUTTON, At(70, 55));
    ptr_.move(80, 60, MK_LBUTTON);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONUP, 0, At(80, 60));
    ptr_.move(100, 65);  // right edge
    ASSERT_EQ(form_->selection().HoverCode(), kHoverRight);
    // The pointer shows the zone: west/east arrows over a side edge, the four-way arrow inside.
    auto pointerOverPicture = [&] {
        ::SendMessageW(form_->Picture1(), WM_SETCURSOR, reinterpret_cast<WPARAM>(form_->Picture1()),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // No real mouse moves here, so WM_SETCURSOR is sent by hand. The handler sets the cursor
        // during that call and GetCursor reads the result.
        return ::GetCursor();
    };
    // System cursors loaded with a null instance are shared, so loading one again gives the same
    // handle and the handles can be compared.
    EXPECT_EQ(pointerOverPicture(), ::LoadCursorW(nullptr, IDC_SIZEWE));
    ptr_.move(80, 60);
    EXPECT_EQ(pointerOverPicture(), ::LoadCursorW(nullptr, IDC_SIZEALL));
    ptr_.move(300, 300);
    EXPECT_EQ(pointerOverPicture(), ::LoadCursorW(nullptr, IDC_ARROW));
    // The pointer has just been outside, so it returns to the right edge before the press that is
    // to resize.
    ptr_.move(100, 65);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONDOWN, MK_LBUTTON, At(100, 65));
    ptr_.move(130, 65, MK_LBUTTON);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONUP, 0, At(130, 65));
    ASSERT_EQ(form_->selection().corners(), (Corners{60, 45, 130, 75}));
    ptr_.doubleClick(600, 500);
    ASSERT_FALSE(Open_());
    ExpectFileShows(target, 60, 45, 70, 30);
}

TEST_F(Form3Test, ReplacePromptCancelKeepsOldFileAndWindowOkReplaces) {
    const std::wstring target = Target(L"c.bmp");
    ::CreateDirectoryW((dir_ + L"\\vexoimg").c_str(), nullptr);
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    // The temporary stream closes at the end of this statement, so the old file is complete on
    // disk before the form opens.
    std::ofstream(target.c_str(), std::ios::binary).write("old", 3);
    Open(target);
    ptr_.drag(150, 100, 70, 40);  // reversed
    BoxAnswerer user(kit::win::widen(kCaptureTitle), IDCANCEL);
    ptr_.doubleClick(700, 500);
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(kit::win::narrow(user.seen()[0].text), kReplacePrompt);
    EXPECT_EQ(ReadAll(target), old);
    ASSERT_TRUE(Open_());
    EXPECT_EQ(form_->selection().state(), CaptureState::Selected);
    EXPECT_EQ(form_->selection().corners(), (Corners{70, 40, 150, 100})) << "ordered and written back";
    EXPECT_TRUE(host_.events.empty());

    // The same answerer serves the second box. Its count goes to 2, which shows that the prompt is
    // asked again after a cancel.
    user.answer(IDOK);
    ptr_.doubleClick(700, 500);
    EXPECT_EQ(user.seen().size(), 2u);
    EXPECT_FALSE(Open_());
    ExpectFileShows(target, 70, 40, 80, 60);
    EXPECT_EQ(host_.events, (std::vector<std::string>{"reload", "closed"}));
}

TEST_F(Form3Test, NothingToSaveKeepsTheWindowOpenWithoutAWord) {
    // No box is expected here. If one did appear, the answerer would record and close it, so the
    // test would fail on the count instead of hanging.
    BoxAnswerer user(kit::win::widen(kCaptureTitle), IDOK);
    // Width pulled to 0: the right edge dragged onto the left one.
    Open(Target(L"a.bmp"));
    ptr_.drag(60, 50, 100, 80);
    ptr_.move(100, 65);
    ASSERT_EQ(form_->selection().HoverCode(), kHoverRight);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONDOWN, MK_LBUTTON, At(100, 65));
    // The right edge lands on x 60, where the left edge already is. The selection still exists but
    // has no width to save.
    ptr_.move(60, 65, MK_LBUTTON);
    ::SendMessageW(form_->Picture1(), WM_LBUTTONUP, 0, At(60, 65));
    ptr_.doubleClick(600, 500);
    EXPECT_TRUE(Open_());
    EXPECT_FALSE(Exists(Target(L"a.bmp")));

    // A first click without a drag selects nothing; the double-click then saves nothing.
    ptr_.rightClick(10, 10);
    ASSERT_TRUE(Open_());
    ptr_.doubleClick(70, 60);
    EXPECT_EQ(form_->selection().state(), CaptureState::Empty);
    EXPECT_TRUE(Open_());

    // Label19 empty.
    ptr_.drag(60, 50, 100, 80);
    // The path was set when the form opened and is cleared only now, so this shows that the save
    // itself asks the host for the target.
    host_.label19.clear();
    ptr_.doubleClick(600, 500);
    EXPECT_TRUE(Open_());
    EXPECT_TRUE(user.seen().empty());
    EXPECT_TRUE(host_.events.empty());
    EXPECT_FALSE(Exists(Target(L"a.bmp")));
}

TEST_F(Form3Test, UnwritableTargetIsReportedAndTheSelectionKept) {
    // A plain file takes the name the target needs for its folder, so neither the folder nor the
    // bitmap can be created.
    std::ofstream((dir_ + L"\\blocker").c_str()) << "a file where a folder should be";
    BoxAnswerer user(kit::win::widen(kCaptureTitle), IDOK);
    Open(dir_ + L"\\blocker\\qg1.bmp");
    ptr_.drag(60, 50, 100, 80);
    ptr_.doubleClick(600, 500);
    ASSERT_EQ(user.seen().size(), 1u);
    // rfind with position 0 tests for a prefix. The message may go on after the fixed text, and
    // that part is not compared.
    EXPECT_EQ(kit::win::narrow(user.seen()[0].text).rfind(kSaveFailedPrompt, 0), 0u);
    EXPECT_TRUE(Open_());
    EXPECT_EQ(form_->selection().state(), CaptureState::Selected);
    EXPECT_EQ(form_->selection().corners(), (Corners{60, 50, 100, 80}));
    EXPECT_TRUE(host_.events.empty()) << "not reported as saved";
}

TEST_F(Form3Test, RightClickCancelsThenCloses) {
    Open(Target(L"a.bmp"));
    ptr_.drag(60, 50, 100, 80);
    ptr_.rightClick(70, 60);
    ASSERT_TRUE(Open_());
    EXPECT_EQ(form_->selection().state(), CaptureState::Empty);
    HDC dc = ::GetDC(form_->Picture1());
    EXPECT_EQ(ToRgb(::GetPixel(dc, 60, 65)), PatternAt(60 - kPicX, 65 - kPicY)) << "outline erased";
    ::ReleaseDC(form_->Picture1(), dc);
    ptr_.rightClick(70, 60);
    EXPECT_FALSE(Open_());
    // Closing without a save must not ask the host to reload its previews.
    EXPECT_EQ(host_.events, std::vector<std::string>{"closed"});
    ExpectReleased();
    EXPECT_FALSE(Exists(Target(L"a.bmp")));
}

TEST_F(Form3Test, MiddleButtonActsLikeRight) {
    Open(Target(L"a.bmp"));
    ptr_.drag(60, 50, 100, 80);
    ptr_.click(WM_MBUTTONDOWN, WM_MBUTTONUP, 70, 60);
    ASSERT_TRUE(Open_());
    EXPECT_EQ(form_->selection().state(), CaptureState::Empty);
    ptr_.click(WM_MBUTTONDOWN, WM_MBUTTONUP, 70, 60);
    EXPECT_FALSE(Open_());
    ExpectReleased();
}

// The real main window on the Win32 backend, wired as korvix.exe wires it, hidden. Its previews
// are clicked as the user clicks them: the button's release on the picture box's window.
class RealForm1 {
public:
    // The platform needs the main window's handle from `ui_`, and the capture wiring is attached
    // before WireAll runs.
    RealForm1() {
        platform_.main_window = ui_.hwnd();
        WireCaptureWindow(form, host);
        korvix::WireAll(form);
    }
    // EnumChildWindows also visits nested children, so a control inside another container is found
    // by its id, where GetDlgItem would look only at direct children. Returns null if no window
    // has the id.
    HWND ControlWindow(const std::string& name) const {
        struct Search {
            int id;
            HWND found;
        } search{ui_.IdOf(name), nullptr};
        ::EnumChildWindows(
            ui_.hwnd(),
            [](HWND h, LPARAM l) -> BOOL {
                // A lambda passed as a Windows callback cannot capture, so the wanted id and the
                // result travel through the LPARAM. Returning FALSE at the match ends the search.
                auto* s = reinterpret_cast<Search*>(l);
                if (::GetDlgCtrlID(h) != s->id) return TRUE;
                s->found = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    void ClickPreview(int slot) {
        HWND picture = ControlWindow("Picture" + std::to_string(slot));
        ASSERT_NE(picture, nullptr);
        ::SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        ::SendMessageW(picture, WM_LBUTTONUP, 0, At(5, 5));
    }

private:
    // Members are built in the order of declaration, and `form` and `host` depend on these two, so
    // they must stay above them. Destruction runs the other way, form first.
    kit::win::WinPlatform platform_;
    kit::win::WinUi ui_{platform_, L"KorvixForm1CaptureTest"};

public:
    korvix::Form1 form{platform_, ui_};
    struct Host : Form1CaptureHost {
        using Form1CaptureHost::Form1CaptureHost;
        // Replaces the host's own reaction to the closing with a record of it; the other calls
        // keep their real behaviour.
        void CaptureClosed() override { events.push_back("closed"); }
        std::vector<std::string> events;
    } host{form};
};

TEST(TemplateSlotsWin, PreviewClickShowsTheNoticeBeforeTheCaptureOpens) {
    for (int slot : {1, 3}) {
        RealForm1 f;
        // Starts from an empty label, so the file name found there later can only come from the
        // click.
        f.form.Label19.SetText("");
        BoxAnswerer user(kit::win::ProgramName(), IDOK);
        // Returns only once the notice has been answered and the click handled, so the capture
        // window can be looked up without pumping.
        f.ClickPreview(slot);
        ASSERT_EQ(user.seen().size(), 1u);
        EXPECT_EQ(kit::win::narrow(user.seen()[0].text), PreviewNoticeText(slot));
        EXPECT_FALSE(user.seen()[0].captureWasOpen) << "the snapshot must come after the notice";
        EXPECT_EQ(f.form.Label19.Text(), SlotFile(slot));
        HWND form = ::FindWindowW(L"KorvixForm3", nullptr);
        ASSERT_NE(form, nullptr) << "capture window opened";
        HWND picture = ::FindWindowExW(form, nullptr, L"KorvixForm3Picture", nullptr);
        ASSERT_NE(picture, nullptr);
        Pointer{picture}.rightClick(5, 5);  // nothing selected: closes
        EXPECT_FALSE(::IsWindow(form));
        EXPECT_EQ(f.host.events, std::vector<std::string>{"closed"});
    }
}

// A template file whose left half is red and right half blue, `w` x `h`.
std::wstring TwoColourTemplate(const std::wstring& name, int w, int h) {
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    // Everything starts at zero, so the green bytes and the row padding need no writing. All rows
    // are alike, which makes their order in the file irrelevant.
    std::vector<std::uint8_t> rows(DibRowStride(uw) * uh, 0);
    for (std::uint32_t y = 0; y < uh; ++y)
        for (std::uint32_t x = 0; x < uw; ++x) {
            std::uint8_t* p = &rows[y * DibRowStride(uw) + 3 * x];
            // For a width of 20, columns 0 to 9 are red and 10 to 19 blue.
            const bool left = x < uw / 2;
            p[0] = left ? 0 : 255;  // blue
            p[2] = left ? 255 : 0;  // red
        }
    const auto bytes = EncodeBmp24(uw, uh, rows);
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + name;
    std::ofstream(path.c_str(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The preview as the screen shows it: a template wider than its box is shown whole, scaled down
// (red left and blue right both inside the box), one that fits is shown pixel for pixel.
TEST(TemplatePreviewWin, ShowsTheWholeTemplate) {
    RealForm1 f;
    // Pixels are read back from the window, so it has to be visible, on top of the others, and
    // turned to the tab page that holds the previews.
    f.form.window->Show();
    ::SetWindowPos(::GetAncestor(f.ControlWindow("Picture1"), GA_ROOT), HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE);
    f.form.SSTab1.SetPage(1);
    const std::wstring wide = TwoColourTemplate(L"korvix_preview_wide.bmp", 134, 40);
    const std::wstring small = TwoColourTemplate(L"korvix_preview_small.bmp", 20, 10);
    ASSERT_TRUE(f.form.Picture1.Load(kit::win::narrow(wide)));
    ASSERT_TRUE(f.form.Picture2.Load(kit::win::narrow(small)));
    HWND one = f.ControlWindow("Picture1"), two = f.ControlWindow("Picture2");
    RECT box;
    ::GetClientRect(one, &box);
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    auto at = [](HWND w, int x, int y) {
        HDC dc = ::GetDC(w);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(w, dc);
        return c;
    };
    const int mid = box.bottom / 2;
    // Loading does not mean that the boxes are painted yet. One known pixel in each box is polled
    // until both show, and the single checks follow after that.
    ASSERT_TRUE(PumpUntil([&] { return at(one, 6, mid) == red && at(two, 15, 5) == blue; }))
        << "the previews were never painted";
    EXPECT_EQ(at(one, box.right - 7, mid), blue) << "the right half of the wide template is in the box";
    EXPECT_NE(at(one, box.right / 2, 4), red) << "aspect kept: nothing drawn far above the middle";
    EXPECT_NE(at(one, box.right / 2, 4), blue);
    // The small one as before: from the top-left corner, unscaled.
    EXPECT_EQ(at(two, 9, 5), red);
    // Columns 9 and 10 are the last red and the first blue of the unscaled template, so any
    // scaling or offset would move the border. Column 21 lies beyond its width of 20.
    EXPECT_EQ(at(two, 10, 5), blue);
    EXPECT_NE(at(two, 21, 5), blue) << "not stretched";
    ::DeleteFileW(wide.c_str());
    ::DeleteFileW(small.c_str());
}

TEST(TemplateSlotsWin, Option5ShowsItsNotice) {
    RealForm1 f;
    BoxAnswerer user(kit::win::ProgramName(), IDOK);
    f.form.Option5.UserClick();
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(kit::win::narrow(user.seen()[0].text), kOption5Notice);
    // BoxAnswerer finds the notice by this title, which depends on the name of the test program;
    // renaming the program means changing it here.
    EXPECT_EQ(kit::win::ProgramName(), L"capture_win_tests");
    EXPECT_EQ(::FindWindowW(L"KorvixForm3", nullptr), nullptr);
}

}  // namespace
}  // namespace korvix::capture
