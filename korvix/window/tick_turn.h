// A tick's hold on the run it started in.
#pragma once
#include <cstdint>

#include "korvix/window/form1.h"

namespace korvix {

// Stop ends every hold taken before it. A tick whose wait or pump pass let a Stop run checks its
// hold before each thing it would do for the user, so after Stop it clicks, moves, runs,
// refreshes, registers and retitles nothing more, even when Start was pressed again meanwhile:
// the user pressed Stop to get the mouse and the page back. What the tick owns is still tidied up.
class TickTurn {
public:
    explicit TickTurn(const Form1& f) : f_(f), stops_(f.stops) {}
    bool Live() const { return f_.stops == stops_; }

private:
    const Form1& f_;
    std::uint64_t stops_;
};

}  // namespace korvix
