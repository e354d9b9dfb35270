#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/ui.h"

namespace korvix {

// A typed interval in whole milliseconds: optional spaces around an unsigned decimal number within
// what a window timer accepts (0 to 2147483647). Anything else is no interval.
std::optional<std::uint32_t> ParseInterval(std::string_view text);

// The speeds the window starts with: the click speed and the auto-refresh speed.
inline constexpr std::uint32_t kDesignClickSpeed = 900;
inline constexpr std::uint32_t kDesignRefreshSpeed = 2000;

// Gives `t` the interval typed in `text`; a text that is no interval keeps the previous one, so a
// half-typed or mistyped speed never stops a run or ends the program. When no typed interval was
// ever given, a bad text ("９００", "900.5", a stray tab) gets `design` instead of leaving the timer
// at its laid-out interval 0, where it would never fire and the run would be silently dead.
void ApplyInterval(kit::Timer& t, std::string_view text, std::uint32_t design = kDesignClickSpeed);

}  // namespace korvix
