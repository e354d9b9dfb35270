// How korvix.exe's main window and the capture tool meet on Windows: what Form3 asks of Form1,
// and how a preview click ends in a fresh capture window. korvix.exe, the Windows tests and the
// capture test host all go through here, so there is one road to test.
#pragma once
#include "korvix/capture/capture_host.h"
#include "korvix/window/form1.h"

namespace korvix::capture {

// Form3's view of the main window: Label19 is the target, a save reloads the five previews.
class Form1CaptureHost : public CaptureHost {
public:
    explicit Form1CaptureHost(Form1& f) : f_(f) {}
    std::string TargetPath() override;
    void SetTargetPath(std::string_view path) override;
    void ReloadPreviews() override;
    void CaptureClosed() override {}

protected:
    Form1& f_;
};

// Sets Form1's OpenCaptureWindow: the preview click (slots.cpp) calls it after its notice.
// `host` must outlive every capture window it opens.
void WireCaptureWindow(Form1& f, CaptureHost& host);

}  // namespace korvix::capture
