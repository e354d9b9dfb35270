/*
 * Finds Chromium browsers on this machine, opens a DevTools session with one and sizes the windows
 * that show its user's pages. Endpoints come from port files in the profile folders, then from
 * ports given by the caller; the latter have no socket path, so connecting first asks the browser
 * for it over HTTP. Text read from a file or a port passes strict parsers before it is used to
 * connect. With a session open, the page targets are listed first and then handed to the sizing
 * step, which maps them to windows.
 */
#include "kit/devtools/browsers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "kit/devtools/transport.h"
#include "kit/trace.h"

namespace kit::devtools {

namespace fs = std::filesystem;

namespace {

// At least one character must follow the prefix, and only letters, digits and hyphens may, so a
// further slash, a space or a line break rejects the path.
bool IsSocketPath(std::string_view path) {
    constexpr std::string_view prefix = "/devtools/browser/";
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix || path.size() > 200) return false;
    for (char c : path.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range test.
// "9222" passes; "0" and "70000" do not.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// Returns the line starting at `at` and moves `at` past its newline. For a last line without a
// newline, `at` ends at size + 1, which tells the caller that no further line exists. It must not
// be called again then, because substr throws for a start beyond the end.
std::string_view Line(std::string_view text, std::size_t& at) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<Endpoint> ParsePortFile(std::string_view text) {
    std::size_t at = 0;
    const auto port = ParsePort(Line(text, at));
    // For "9222" without a newline `at` is 5 and the size 4, so there is no second line to read.
    // For "9222" with one, `at` equals the size and the empty path is refused below.
    if (!port || at > text.size()) return std::nullopt;
    const std::string_view path = Line(text, at);
    if (!IsSocketPath(path)) return std::nullopt;
    return Endpoint{*port, std::string(path)};
}

std::vector<Endpoint> FindEndpoints(const std::string& profiles_folder, const std::vector<std::uint16_t>& extra_ports) {
    std::vector<Endpoint> out;
    auto add = [&](Endpoint e) {
        // The first entry for a port wins. Port files are added before the extra ports, so an
        // entry with a known path is kept over one without.
        for (const auto& o : out)
            if (o.port == e.port) return;  // one browser per port
        out.push_back(std::move(e));
    };
    std::vector<fs::path> folders;
    std::error_code ec;
    // Going through u8string makes the path read the bytes as UTF-8 rather than in the system's
    // narrow code page.
    const fs::path root(std::u8string(profiles_folder.begin(), profiles_folder.end()));
    // With error codes instead of exceptions, a missing root gives no folders, and an error part
    // way keeps those found so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dir_ec;
        if (it->is_directory(dir_ec)) folders.push_back(it->path());
    }
    // Directory iteration has no set order; sorting makes the result, and the winner of a shared
    // port, repeatable.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        std::ifstream in(folder / "DevToolsActivePort", std::ios::binary);
        if (!in) continue;
        // 256 bytes hold the longest accepted content: 5 for the port, 200 for the path and the
        // line ends. The text is then cut to what was really read.
        std::string text(256, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (auto e = ParsePortFile(text)) add(std::move(*e));
    }
    for (std::uint16_t port : extra_ports)
        if (port != 0) add(Endpoint{port, {}});
    return out;
}

std::optional<std::string> BrowserPathFromVersion(std::string_view body, std::uint16_t port) {
    // With exceptions off, a malformed body parses to a discarded value, which the object test
    // rejects.
    const Json v = Json::parse(body, nullptr, false);
    if (!v.is_object()) return std::nullopt;
    auto url = v.find("webSocketDebuggerUrl");
    if (url == v.end() || !url->is_string()) return std::nullopt;
    const std::string& u = url->get_ref<const std::string&>();
    for (const char* host : {"ws://127.0.0.1:", "ws://localhost:"}) {
        const std::string prefix = host + std::to_string(port);
        if (u.rfind(prefix, 0) == 0 && IsSocketPath(std::string_view(u).substr(prefix.size())))
            return u.substr(prefix.size());
    }
    return std::nullopt;
}

bool IsServedPage(std::string_view type, std::string_view url) {
    if (type != "page") return false;
    // Matching is by scheme prefix, so an address outside this list, such as "about:blank", counts
    // as a served page.
    for (std::string_view own : {"devtools:", "chrome:", "chrome-extension:", "chrome-untrusted:", "edge:",
                                 "extension:", "chrome-search:"})
        if (url.substr(0, own.size()) == own) return false;
    return true;
}

std::unique_ptr<Session> ConnectBrowser(Platform& platform, const Endpoint& at) {
    Connector* net = platform.devtools;
    if (!net) return nullptr;
    Endpoint where = at;
    if (where.path.empty()) {
        const auto body = net->Get(at.port, "/json/version", kConnectLimitMs);
        if (!body) return nullptr;
        const auto path = BrowserPathFromVersion(*body, at.port);
        if (!path) return nullptr;
        where.path = *path;
    }
    auto transport = net->Open(where.port, where.path, kConnectLimitMs);
    if (!transport) return nullptr;
    SessionOptions o;
    o.time_limit_ms = kTimeLimitMs;
    // The session keeps this pointer in its clock and pump callbacks, so the platform must outlive
    // the session returned.
    Platform* p = &platform;
    o.now = [p] { return p->NowMs(); };
    // The window keeps going while a command waits; the passes are not the caller's own pauses.
    o.pump = [p] {
        TraceMute mute(p->trace());
        p->PumpOnce();
    };
    return std::make_unique<Session>(std::move(transport), o);
}

std::vector<std::string> ServedPageTargets(Session& browser) {
    std::vector<std::string> out;
    const Json targets = browser.Call("Target.getTargets").at("targetInfos");
    if (!targets.is_array()) return out;
    for (const Json& t : targets) {
        const std::string id = t.value("targetId", "");
        if (!id.empty() && IsServedPage(t.value("type", ""), t.value("url", ""))) out.push_back(id);
    }
    return out;
}

void SizeWindows(Session& browser, const std::vector<std::string>& page_targets, std::optional<std::uint32_t> width,
                 std::optional<std::uint32_t> height) {
    std::set<long> done;
    for (const std::string& target : page_targets) {
        Attempt([&] {
            const Json w = browser.Call("Browser.getWindowForTarget", {{"targetId", target}});
            const long id = w.at("windowId").get<long>();
            // The window is marked before it is sized. If tabs A and B share window 7 and sizing
            // fails for A, B does not try it again.
            if (!done.insert(id).second) return;  // another tab of a window sized already
            if (w.at("bounds").value("windowState", "normal") != "normal")
                browser.Call("Browser.setWindowBounds", {{"windowId", id}, {"bounds", {{"windowState", "normal"}}}});
            Json bounds = {{"top", 0}};
            // A size that was not given is left out of the command, so the window keeps its
            // present one.
            if (width) bounds["width"] = *width;
            if (height) bounds["height"] = *height;
            browser.Call("Browser.setWindowBounds", {{"windowId", id}, {"bounds", bounds}});
        });
    }
}

}  // namespace kit::devtools
