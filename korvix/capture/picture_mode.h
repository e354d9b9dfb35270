// The picture-search click mode: each tick has the screen plugin registered and created, looks
// for every ticked template on the screen and clicks each match, then lets the plugin go.
#pragma once
#include "korvix/window/form1.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

// The plugin's search constants, the same for every slot.
inline constexpr std::int16_t kSearchDeviation = 0, kSearchDirection = 0;
inline constexpr double kSearchSimilarity = 0.9;
inline constexpr const char* kPluginClass = "dm.dmsoft";

// The rectangle FindPic searches: the whole virtual desktop, every monitor, both edges included
// (left, top, right, bottom), so a template on a screen wider than 2000 pixels or on a monitor
// left of the primary one is found too.
struct SearchRect {
    std::int16_t left, top, right, bottom;
};
SearchRect SearchRectOf(const kit::DesktopRect& desktop);

// Starts "regsvr32 <program folder>\dm.dll /s", lets it work for PumpDelay(500), then creates
// the plugin object into `target` unless a Stop has ended `turn` meanwhile.
void RegisterPlugin(Form1& f, kit::Object& target, const TickTurn& turn);
void PictureModeTick(Form1& f);
void WirePictureMode(Form1& f);

}  // namespace korvix
