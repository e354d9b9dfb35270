// How the main window and the capture tool meet.
//
// A click on a preview (slots.cpp) shows the notice, sets Label19 and calls Form1's
// OpenCaptureWindow, which form1_capture_win.cpp points at a fresh Form3 over a new snapshot.
// Form3 then calls back the host (Form1CaptureHost on the real window), all on the UI thread:
//   TargetPath()      when the user double-clicks a selection: the caption of Label19, unchanged
//                     (UTF-8). A relative path is taken inside the program's own folder.
//   ReloadPreviews()  after a successful save: reload all five previews Picture1..Picture5 from
//                     vexoimg\qg1.bmp .. qg5.bmp, whichever slot was saved. A missing or
//                     unreadable file should leave its preview empty, not end the program.
//   CaptureClosed()   when Form3 has closed (saved, or closed with the right button): drop any
//                     pointer or handle to it. Form3 deletes itself after this call.
//
// Form3 keeps a reference to the host while it is open, so the host must outlive it or close it
// first (Form3::Close). The exact notice texts and the slot table are in template_slots.h.
#pragma once
#include <string>
#include <string_view>

namespace korvix::capture {

struct CaptureHost {
    virtual ~CaptureHost() = default;
    virtual std::string TargetPath() = 0;                    // caption of Form1.Label19
    virtual void SetTargetPath(std::string_view path) = 0;  // sets Form1.Label19's caption
    virtual void ReloadPreviews() = 0;
    virtual void CaptureClosed() = 0;
};

// The capture tool's own texts.
inline constexpr std::string_view kPictureTooltip =
    "拖动鼠标选择要截取的区域,然后双击完成截图,双击鼠标右键为退出截图程序";
inline constexpr std::string_view kReplacePrompt = "文件存在是否替换";
inline constexpr std::string_view kCaptureTitle = "Korvix通用版截图工具";
// Shown when the template cannot be written; the capture window stays open with its selection
// so the user can try again or cancel.
inline constexpr std::string_view kSaveFailedPrompt = "截图文件保存失败,请检查文件夹是否可写:";

}  // namespace korvix::capture
