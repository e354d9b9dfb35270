#include "korvix/browser/scan.h"

namespace korvix {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool IsIeProgram(std::string_view full_name) {
    constexpr std::string_view marker = "IEXPLORE.EXE";
    if (full_name.size() < marker.size()) return false;
    for (size_t at = 0; at + marker.size() <= full_name.size(); ++at) {
        size_t i = 0;
        while (i < marker.size() && Upper(full_name[at + i]) == marker[i]) ++i;
        if (i == marker.size()) return true;
    }
    return false;
}

void IeWindowScan(Form1& f, const std::function<void(const kit::Object& window)>& work, const TickTurn* turn) {
    if (!f.ShellWindowsCollection)
        kit::Attempt([&] { f.ShellWindowsCollection = f.platform.CreateObject(kShellWindowsClass); });
    // Our own reference: Stop may drop the window's one while this scan is paused in a pump pass,
    // and this scan must still finish the windows it is walking.
    const kit::Object windows = f.ShellWindowsCollection;
    if (!windows) return;
    kit::Attempt([&] {
        kit::ForEach(windows, [&](const kit::Value& item) {
            if (turn && !turn->Live()) return false;
            kit::Object window;
            bool is_ie = false;
            // A window whose program cannot be read (closed, closing) is no IE window.
            kit::Attempt([&] {
                window = kit::AsObject(item);
                is_ie = IsIeProgram(kit::AsText(kit::Get(window, "FullName")));
            });
            // The work guards its own steps; whatever still escapes it ends this window's turn,
            // never the scan.
            if (is_ie) kit::Attempt([&] { work(window); });
            return true;
        });
    });
}

}  // namespace korvix
