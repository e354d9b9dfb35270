// Form3, the capture window: a borderless topmost window over the whole virtual desktop that shows
// a snapshot taken at opening and lets the user drag, move and resize a selection on it.
// The selection rules live in selection.h; this is the Win32 layer under them.
#pragma once
#include <windows.h>

#include <memory>
#include <optional>

#include "korvix/capture/capture_host.h"
#include "korvix/capture/selection.h"

namespace korvix::capture {

enum class SaveOutcome {
    Saved,           // file written, previews reloaded, window closed (and deleted)
    NoTarget,        // Label19 empty: nothing written, window open
    Cancelled,       // the user kept the existing file
    EmptySelection,  // width or height 0: nothing written, window open
    WriteFailed,     // the user was told; the old file is untouched, window open
};

class Form3 {
public:
    // Opens a fresh capture window (modeless) and returns at once. The window owns itself: it is
    // deleted when it closes, right after host.CaptureClosed(). nullptr if it cannot be created.
    static Form3* Open(CaptureHost& host);

    Form3(const Form3&) = delete;
    Form3& operator=(const Form3&) = delete;

    HWND hwnd() const { return form_; }
    HWND Picture1() const { return picture_; }
    const Selection& selection() const { return sel_; }
    SIZE screenSize() const { return size_; }
    // Where Picture1's (0, 0) lies on the virtual desktop.
    POINT origin() const { return origin_; }

    // Snapshot plus the outline from the stored corners.
    void RedrawSelection();
    // Called on a double-click with a selection. After Saved, this object no longer exists.
    SaveOutcome SaveSelection();
    // Releases the drawing resources (if the save has not) and destroys the window; deletes this.
    void Close();

    // The drawing resources while they are held: for tests that check they are released.
    struct Handles {
        HDC screenDC;
        HDC snapDC;
        HBITMAP snapBitmap;
        HPEN framePen;
    };
    std::optional<Handles> handles() const;
    HDC SnapDC() const;

private:
    struct Resources;
    explicit Form3(CaptureHost& host);
    ~Form3();
    bool Create();
    void ReleaseResources();
    void Apply(Reaction r);
    void UpdatePointer();

    static LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK PictureProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT OnPictureMessage(UINT, WPARAM, LPARAM);

    CaptureHost& host_;
    Selection sel_;
    SIZE size_{};
    POINT origin_{};
    HWND form_ = nullptr;     // destroyed by Close(); the window deletes this object
    HWND picture_ = nullptr;  // child of form_
    std::unique_ptr<Resources> res_;
    bool leftHeld_ = false;  // pressed on Picture1 and holding the pointer's capture
};

}  // namespace korvix::capture
