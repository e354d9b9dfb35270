// korvix resolves all its relative files (settings, templates, the capture target, the plugin)
// against its own folder, not the current directory: a shortcut with another working folder
// must never make the capture tool write templates where the picture search does not look.
#pragma once
#include <string>
#include <string_view>

#include "kit/ui.h"

namespace korvix {

// "vexoimg\qg1.bmp" -> "<program folder>\vexoimg\qg1.bmp"; an absolute path stays as it is.
std::string ProgramPath(kit::Platform& p, std::string_view relative);

}  // namespace korvix
