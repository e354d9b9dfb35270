// UTF-8 inside, UTF-16 at the Windows boundary.
#pragma once
#include <string>
#include <string_view>

namespace kit::win {
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
}  // namespace kit::win
