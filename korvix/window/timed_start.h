// 定时启动: Start pressed by korvix itself when the shop server's clock (this PC's clock plus the
// measured offset) reaches the moment typed in, less the advance. A coarse window timer counts
// down; the last stretch is a fine wait on the steady clock, so the press lands within a
// millisecond without keeping a processor busy for minutes.
#pragma once
#include <cstdint>

#include "korvix/window/form1.h"

namespace korvix {

// Coarse ticks of the count-down; the fine wait takes over this long before the start, and the
// last few milliseconds of it are spent yielding instead of sleeping.
inline constexpr std::uint32_t kCountdownTickMs = 100;
inline constexpr std::int64_t kFineWaitUs = 150'000;
// The window is served (messages pumped, count-down shown) until this close to the start; after
// that only short sleeps, and then the processor is kept for the last few milliseconds, since a
// repaint or a sleep that oversleeps there would make the start late.
inline constexpr std::int64_t kQuietUs = 25'000;
inline constexpr std::int64_t kSpinUs = 3'000;
// A measurement older than this, or of another address, is measured again before arming.
inline constexpr std::int64_t kFreshMeasurementUs = 10LL * 60 * 1'000'000;
// An arming that waits long: the two clocks drift apart meanwhile, so the measurement is renewed
// this long before the start (quietly: a failure keeps the offset it had).
inline constexpr std::int64_t kRemeasureUs = 60LL * 1'000'000;

// "校时": measures the clock of Text3's server and shows the result; a failure is said in a
// message and the label, and this PC's clock is used. False when a measurement is already under
// way (it is not started twice).
bool MeasureClock(Form1& f);
// The tick box's click: arms when ticked, disarms when not.
void TimedStartClick(Form1& f);
// Ends the arming under way, if any; the tick box is unticked.
void DisarmTimedStart(Form1& f);
// One count-down tick (TimedStartTimer); the fine wait and the press when the time has come.
void TimedStartTick(Form1& f);
// The count-down as shown: "00:01:23.4".
std::string CountdownText(std::int64_t remaining_us);

// Connects the controls of the page, and lets Stop (button and F7) disarm. After
// WireRunControl.
void WireTimedStart(Form1& f);

}  // namespace korvix
