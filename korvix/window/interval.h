#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/ui.h"

namespace korvix {

// A typed interval in whole milliseconds: optional spaces around an unsigned decimal number within
// what a window timer accepts (0 to 2147483647). Anything else is no interval.
std::optional<std::uint32_t> ParseInterval(std::string_view text);

// Gives `t` the interval typed in `text`; a text that is no interval keeps the previous one, so a
// half-typed or mistyped speed never stops a run or ends the program.
void ApplyInterval(kit::Timer& t, std::string_view text);

}  // namespace korvix
