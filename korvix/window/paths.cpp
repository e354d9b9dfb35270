/*
 * Resolves a relative path against the program's folder, adding a separator only where needed;
 * paths with a drive or a double backslash pass unchanged.
 */
#include "korvix/window/paths.h"

namespace korvix {

std::string ProgramPath(kit::Platform& p, std::string_view relative) {
    const bool absolute = (relative.size() >= 2 && relative[1] == ':') || relative.starts_with("\\\\");
    if (absolute) return std::string(relative);
    std::string folder = p.ProgramFolder();
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + std::string(relative);
}

}  // namespace korvix
