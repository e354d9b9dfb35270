/*
 * Gives one piece of work every Internet Explorer window first, then every Chromium page, checking
 * a tick's turn between pages.
 */
#include <memory>
#include <vector>

#include "korvix/browser/chromium.h"
#include "korvix/browser/ie_page.h"
#include "korvix/browser/page.h"
#include "korvix/browser/scan.h"

namespace korvix {

void EveryPage(Form1& f, const std::function<void(Page& page)>& work, const TickTurn* turn) {
    IeWindowScan(f, [&](const kit::Object& window) {
        IePage page(window);
        work(page);
    }, turn);
    // A scan cut short by a Stop returns normally, so the turn is checked again before Chromium is
    // touched.
    if (turn && !turn->Live()) return;
    ChromiumPages* road = ChromiumRoad(f);
    if (!road) return;
    std::vector<std::shared_ptr<ChromiumPage>> pages;
    // If listing throws, `pages` stays empty: the status shows a count of 0 and the loop does
    // nothing.
    kit::Attempt([&] { pages = road->Pages(); });
    // The pass has just counted them: the status line follows at once.
    kit::Attempt([&] { f.ChromiumStatus.SetText(ChromiumStatusText(static_cast<int>(pages.size()))); });
    for (const auto& page : pages) {
        if (turn && !turn->Live()) return;
        page->turn = turn;
        kit::Attempt([&] { work(*page); });
    }
}

}  // namespace korvix
