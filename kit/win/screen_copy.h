// How our programs copy the screen: the capture tool's snapshot and the screen plugin's grab.
// CAPTUREBLT takes layered (translucent) windows in as the user sees them. Both sides must copy
// the same way, or a template cut over such a window could never be found again.
#pragma once
#include <windows.h>

namespace kit::win {

inline constexpr DWORD kScreenCopy = SRCCOPY | CAPTUREBLT;

}  // namespace kit::win
