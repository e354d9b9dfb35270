// The peer of korvix's instant click: Playwright's auto-waiting click, connected over the
// DevTools protocol to the same browser, issued before the page reveals its target.
//   node playwright_click.js <port> <reveals>   prints the page's latencies as JSON
const { chromium } = require('playwright-core');

(async () => {
  const port = process.argv[2], n = Number(process.argv[3]);
  const browser = await chromium.connectOverCDP('http://127.0.0.1:' + port);
  const page = browser.contexts().flatMap(c => c.pages()).find(p => p.url().includes('/bench.html'));
  await page.evaluate(() => { window.results = []; });
  for (let i = 0; i < n; i++) {
    // The page reveals the target at a moment of its own, 100 to 400 ms from now.
    await page.evaluate(d => window.arm(d), 100 + Math.random() * 300);
    await page.locator('a.target').click();
    await page.waitForFunction(k => window.results.length >= k, i + 1);
  }
  console.log(JSON.stringify(await page.evaluate(() => window.results)));
  process.exit(0);
})().catch(e => { console.error(e); process.exit(1); });
