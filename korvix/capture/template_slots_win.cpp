#include "korvix/capture/template_slots_win.h"

#include <string>

#include "kit/win/text.h"
#include "korvix/capture/form3_win.h"
#include "korvix/capture/template_slots.h"

namespace korvix::capture {

namespace {

void ShowNoticeBox(HWND owner, std::string_view text) {
    const std::wstring body = kit::win::widen(text);
    // The notices have no title of their own: they carry the program's name.
    const std::wstring title = kit::win::ProgramName();
    ::MessageBoxW(owner, body.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

// The notice has only just closed. The windows that were under it need a moment to repaint
// before the snapshot is taken, or the template would show the remains of the notice.
void LetTheScreenSettle() {
    constexpr DWORD kSettleMs = 200;
    const DWORD start = ::GetTickCount();
    do {
        MSG m;
        while (::PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) ::DispatchMessageW(&m);
        ::GdiFlush();
        ::Sleep(10);
    } while (::GetTickCount() - start < kSettleMs);
}

class WinSlotActions final : public SlotActions {
public:
    WinSlotActions(HWND form1, CaptureHost& host) : form1_(form1), host_(host) {}
    void ShowNotice(std::string_view text) override { ShowNoticeBox(form1_, text); }
    void SetTargetPath(std::string_view path) override { host_.SetTargetPath(path); }
    void OpenCapture() override {
        LetTheScreenSettle();
        Form3::Open(host_);
    }

private:
    HWND form1_;
    CaptureHost& host_;
};

}  // namespace

void PreviewClick(HWND form1, CaptureHost& host, int slot) {
    WinSlotActions actions(form1, host);
    PreviewClick(actions, slot);
}

void Option5Click(HWND form1) { ShowNoticeBox(form1, kOption5Notice); }

}  // namespace korvix::capture
