// Draws the display page at ADDRESS into OUT.png once its Touch Bar shows the switcher's
// entries: `node screenshot.mjs ADDRESS OUT.png`. For suites outside this folder that want a
// picture of the page beside something else (the X11 cases put the X screen above it).
import { launchBrowser } from './harness.mjs';

const [address, out] = process.argv.slice(2);
if (!address || !out) {
  console.error('usage: node screenshot.mjs ADDRESS OUT.png');
  process.exit(2);
}
const context = await launchBrowser({ viewport: { width: 1280, height: 720 } });
try {
  const page = await context.newPage();
  await page.goto(address);
  await page.locator('#app-region .scrubber-item').first().waitFor({ timeout: 30000 });
  await page.screenshot({ path: out });
} finally {
  await context.close();
}
