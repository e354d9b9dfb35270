// The picture-search click mode: each tick has the screen plugin registered and created, looks
// for every ticked template on the screen and clicks each match, then lets the plugin go.
#pragma once
#include "korvix/window/form1.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

// The plugin's search constants, the same for every slot.
inline constexpr std::int16_t kSearchLeft = 0, kSearchTop = 0, kSearchRight = 2000, kSearchBottom = 2000;
inline constexpr std::int16_t kSearchDeviation = 0, kSearchDirection = 0;
inline constexpr double kSearchSimilarity = 0.9;
inline constexpr const char* kPluginClass = "dm.dmsoft";

// Starts "regsvr32 <program folder>\dm.dll /s", lets it work for PumpDelay(500), then creates
// the plugin object into `target` unless a Stop has ended `turn` meanwhile.
void RegisterPlugin(Form1& f, kit::Object& target, const TickTurn& turn);
void PictureModeTick(Form1& f);
void WirePictureMode(Form1& f);

}  // namespace korvix
