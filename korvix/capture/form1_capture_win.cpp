#include "korvix/capture/form1_capture_win.h"

#include "korvix/capture/form3_win.h"
#include "korvix/window/pump.h"
#include "korvix/window/settings.h"

namespace korvix::capture {

std::string Form1CaptureHost::TargetPath() { return f_.Label19.Text(); }
void Form1CaptureHost::SetTargetPath(std::string_view path) { f_.Label19.SetText(path); }
void Form1CaptureHost::ReloadPreviews() { LoadPreviews(f_); }

void WireCaptureWindow(Form1& f, CaptureHost& host) {
    f.OpenCaptureWindow = [&f, &host] {
        // The notice has only just closed: let the windows under it repaint before the snapshot,
        // or the template would show the remains of the notice.
        PumpWait(f.platform, 200);
        Form3::Open(host);
    };
}

}  // namespace korvix::capture
