// Form1's template-slot handlers on Windows: the lead calls these from the preview and Option5
// click handlers. See capture_host.h for the whole contract.
#pragma once
#include <windows.h>

#include <string>

#include "korvix/capture/capture_host.h"

namespace korvix::capture {

// Click on preview k (1..5): notice (owned by `form1`), Label19 through the host, then a fresh
// capture window. Returns once the capture window is open (or could not be created).
void PreviewClick(HWND form1, CaptureHost& host, int slot);

// Click on Option5: the picture-search notice.
void Option5Click(HWND form1);

}  // namespace korvix::capture
