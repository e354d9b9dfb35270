// The Win32 pieces of the save: cutting the region out of the snapshot as bitmap file bytes, and
// writing a file so that a failed write never destroys the template that was there before.
#pragma once
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvix/capture/selection.h"

namespace korvix::capture {

// The file bytes of the ordered rectangle `c` of the snapshot in `snapDC`. Parts of the rectangle
// that lie off the snapshot come out black. Empty when the rectangle has no area or a drawing
// call fails.
std::vector<std::uint8_t> CutRegionBmp(HDC screenDC, HDC snapDC, const Corners& c);

// Writes `bytes` to a temporary file beside `path` and moves it over `path` only when complete.
// Creates missing folders on the way. On failure the old file (if any) is untouched, no temporary
// file is left behind, and the result is false.
bool WriteFileReplacing(const std::wstring& path, std::span<const std::uint8_t> bytes);

bool FileExists(const std::wstring& path);

}  // namespace korvix::capture
