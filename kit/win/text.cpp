/*
 * Converts text between UTF-8 and UTF-16 by asking Windows for the needed length first and then
 * filling a string of exactly that size, and takes the program's name from its path.
 */
#include "kit/win/text.h"

#include <windows.h>

namespace kit::win {

std::wstring widen(std::string_view utf8) {
    // The conversion call rejects a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::wstring ProgramName() {
    wchar_t path[MAX_PATH] = {};
    std::wstring name(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
    name.erase(0, name.find_last_of(L"\\/") + 1);
    // Only the last extension goes: "tool.v2.exe" gives "tool.v2". A dot in first place is kept,
    // so ".exe" stays whole.
    if (auto dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name.empty() ? std::wstring(L"korvix") : name;
}

}  // namespace kit::win
