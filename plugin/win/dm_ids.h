// Who the plugin is in the registry: one fixed class id of ours under the name the program
// creates it by.
#pragma once
#include <windows.h>

namespace dmplugin::com {

// {151FB3C4-9A0C-42FC-A47E-273FEA6DE62B}
inline constexpr CLSID kClsid = {0x151FB3C4, 0x9A0C, 0x42FC, {0xA4, 0x7E, 0x27, 0x3F, 0xEA, 0x6D, 0xE6, 0x2B}};
inline constexpr wchar_t kClsidText[] = L"{151FB3C4-9A0C-42FC-A47E-273FEA6DE62B}";
inline constexpr wchar_t kProgId[] = L"dm.dmsoft";

}  // namespace dmplugin::com
