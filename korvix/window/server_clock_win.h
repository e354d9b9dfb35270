// The server clock measured over WinHTTP: the system's TLS and proxy settings, redirects
// followed, a Date from an answer of any status. The requests run on a worker thread; the
// window's thread pumps its messages meanwhile and keeps the time limit itself (WinHTTP's own
// receive time-out is not honoured everywhere), cutting a late request off by closing it.
#pragma once
#include <string>

#include "kit/ui.h"
#include "korvix/window/server_clock.h"

namespace korvix {

ServerOffset MeasureServerClockWinHttp(kit::Platform& platform, const std::string& url,
                                       const MeasureLimits& limits = {});

}  // namespace korvix
