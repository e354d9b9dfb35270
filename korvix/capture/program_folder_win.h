// Files the program reads and writes beside itself (settings, templates, the capture target,
// the plugin) are found in the program's own folder, not in the current directory: a shortcut
// with another working folder must not make the capture write where the search never reads.
#pragma once
#include <string>
#include <string_view>

namespace korvix::capture {

// `relative` (UTF-8, backslashes or slashes) inside the program's folder (the toolkit's
// Platform::ProgramFolder). An absolute path (drive letter, UNC or rooted) is returned as it is.
std::wstring ProgramFolderPath(std::string_view relative);

}  // namespace korvix::capture
