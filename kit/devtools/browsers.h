// The Chromium browsers (Edge, Chrome) a program of ours may reach on this machine: the ones it
// started with a profile folder of its own (the browser writes its port and socket path to
// DevToolsActivePort there) and the ones the user started on a loopback port of their own.
// korvix serves their pages; iesizer sizes their windows.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/devtools/session.h"
#include "kit/ui.h"

namespace kit::devtools {

struct Endpoint {
    std::uint16_t port = 0;
    std::string path;  // "/devtools/browser/<id>"; empty: ask the port's /json/version
    bool operator==(const Endpoint&) const = default;
};

// A DevToolsActivePort text: the port on line 1, the browser's socket path on line 2. Nothing
// when either is not what a browser writes.
std::optional<Endpoint> ParsePortFile(std::string_view text);

// The endpoints reachable now: the port file of each folder under `profiles_folder` (folders in
// name order), then `extra_ports` in their order, each port once.
std::vector<Endpoint> FindEndpoints(const std::string& profiles_folder, const std::vector<std::uint16_t>& extra_ports);

// The socket path named by a /json/version answer of the browser on `port`, when it is that
// browser's own on 127.0.0.1.
std::optional<std::string> BrowserPathFromVersion(std::string_view body, std::uint16_t port);

// Whether a target is a user's page: a page, not the browser's own (DevTools, extensions,
// settings and other internal pages).
bool IsServedPage(std::string_view type, std::string_view url);

// How long one command may take before its step is given up, and one connection attempt.
inline constexpr std::uint32_t kTimeLimitMs = 2000;
inline constexpr std::uint32_t kConnectLimitMs = 1000;

// A session with the browser at `at` whose waits keep the platform's window pumping; null when
// the browser cannot be reached (closed, a stale port file, a port that answers something else).
std::unique_ptr<Session> ConnectBrowser(Platform& platform, const Endpoint& at);

// Gives each browser window that shows one of `page_targets` its top edge at 0 and the width and
// height given (a missing one is left alone), once per window however many of its tabs are
// listed. A maximised or minimised window is made a normal one first, as it takes no bounds
// otherwise. A window that refuses costs only itself.
void SizeWindows(Session& browser, const std::vector<std::string>& page_targets, std::optional<std::uint32_t> width,
                 std::optional<std::uint32_t> height);

// The user's pages of a browser, as target ids; empty when it cannot say.
std::vector<std::string> ServedPageTargets(Session& browser);

}  // namespace kit::devtools
