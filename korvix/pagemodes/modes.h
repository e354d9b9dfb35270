// The four page-element click modes. Each is the tick of its own mode timer: it sets its title
// (and, except the JS mode, its timer's period from Text5), then walks every page, Internet
// Explorer windows and Chromium pages alike (korvix/browser/page.h), and clicks or runs what the switched-on target rows name. The pauses between rows and
// groups pump messages, so Stop, the hotkeys and the dispatcher run in the middle of a tick; a
// tick is never re-entered, and one interrupted by Stop finishes its pass.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

// GuanJz: links whose rendered text equals a row.
void KeywordTick(Form1& f);
// IDys: the element the page finds by a row as id or name.
void IdElementTick(Form1& f);
// ImgMs: images whose address contains a row.
void ImageTick(Form1& f);
// Jsdj: each row run as script inside the page.
void JsTick(Form1& f);

// The mode timers' ticks and the rows' pick hint.
void WirePageModes(Form1& f);

}  // namespace korvix
