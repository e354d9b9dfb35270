/*
 * Widens a UTF-8 path and prefixes the program's folder unless the path is already absolute.
 */
#include "korvix/capture/program_folder_win.h"

#include "kit/win/text.h"
#include "kit/win/ui_win.h"

namespace korvix::capture {

std::wstring ProgramFolderPath(std::string_view relative) {
    std::wstring rel = kit::win::widen(relative);
    // Must come first: the tests below look only for backslashes, so "./a/b" ends as "a\b" under
    // the folder.
    for (auto& ch : rel)
        if (ch == L'/') ch = L'\\';
    const bool absolute = (rel.size() >= 2 && rel[1] == L':') || (!rel.empty() && rel[0] == L'\\');
    if (absolute) return rel;
    if (rel.rfind(L".\\", 0) == 0) rel.erase(0, 2);
    kit::win::WinPlatform platform;
    return kit::win::widen(platform.ProgramFolder()) + L"\\" + rel;
}

}  // namespace korvix::capture
