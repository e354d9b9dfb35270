// UTF-8 inside, UTF-16 at the Windows boundary.
#pragma once
#include <string>
#include <string_view>

namespace kit::win {
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The running program's file name without folder and extension ("korvix"): the title of a box
// that has none of its own, as users of such tools know it, rather than the system's "Error".
std::wstring ProgramName();
}  // namespace kit::win
