// The display page against the real desktop daemon, with Vantory running in it: the same
// clicks as a person's reach the real switcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { makeDemoRoot, launchBrowser, screenshotPath, removeTree, binaryDir, desktopSimOn, assertNoCrash } from './harness.mjs';

let root;
let address;
let browser;

const { sim, systemState } = desktopSimOn(() => root);

function pidOf(state, name) {
  return state.applications.find((app) => app.name === name)?.pid;
}

before(async () => {
  root = makeDemoRoot(['--vantory', path.join(binaryDir, 'Vantory.app')]);
  address = sim('start', '--port', '0').split('\n').pop();
  for (const key of ['editor', 'browser', 'terminal', 'mail'])
    sim('launch', `com.example.demo.${key}`);
  sim('launch', 'com.example.vantory');
  sim('wait-settled');
  browser = await launchBrowser({ deviceScaleFactor: 2 });
});

after(async () => {
  await browser?.close();
  try { sim('stop'); } catch { /* it was not running */ }
  removeTree(root);
});

test('the switcher that Vantory presents is on the page, and a click switches', async () => {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForSelector('#app-region .scrubber-item[aria-label="Terminal"]');
  assert.equal(await page.locator('#control-strip [data-identifier="com.example.vantory.controlStrip"] .key').count(), 1);
  // The icons come from the bundles under the root, and the dock shows every bundle.
  await page.waitForFunction(() => [...document.querySelectorAll('#app-region .scrubber-item img')].every((image) => image.complete));
  const loaded = await page.$$eval('#app-region .scrubber-item img', (images) => images.map((image) => image.naturalWidth > 0));
  assert.ok(loaded.length >= 4 && loaded.every(Boolean), 'every application icon loads');
  for (const key of ['editor', 'music', 'files'])
    assert.equal(await page.locator(`#dock .dock-app[data-app="com.example.demo.${key}"]`).count(), 1, key);
  await page.screenshot({ path: screenshotPath('daemon-display.png') });

  await page.click('#app-region .scrubber-item[aria-label="Terminal"]');
  await page.waitForFunction(() => document.getElementById('frontmost').textContent === 'Terminal');
  const state = systemState();
  assert.equal(state.frontmost, pidOf(state, 'Terminal'));
  await page.close();
});

test('holding the mouse button on an icon opens the context bar of its application', async () => {
  const page = await browser.newPage();
  await page.goto(address);
  // The switch closed the switcher; the Control Strip button opens it again.
  await page.waitForSelector('#control-strip .key');
  assert.equal(await page.locator('#app-region .scrubber').count(), 0);
  await page.click('#control-strip .key');
  await page.waitForSelector('#app-region .scrubber-item[aria-label="Browser"]');
  const box = await page.locator('#app-region .scrubber-item[aria-label="Browser"]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector('#app-region .segmented', { timeout: 10000 });
  await page.mouse.up();
  assert.equal(await page.locator('#app-region .key .title').textContent(), 'Browser');
  const state = systemState();
  assert.equal(state.bars.filter((bar) => !bar.minimized).pop().trayIdentifier, 'com.example.vantory.context.bar');
  await page.locator('#touchbar').screenshot({ path: screenshotPath('daemon-context-bar.png') });

  // Hide, the second segment: the view is named exactly, as it has no title.
  const control = await page.locator('#app-region .segmented').boundingBox();
  await page.mouse.click(control.x + control.width * 0.75, control.y + control.height / 2);
  await page.waitForSelector('#dock .dock-app.hidden-app[data-app="com.example.demo.browser"]');
  assert.equal(systemState().applications.find((app) => app.name === 'Browser').hidden, true);
  await page.close();
});

test('the Control Strip button is touched exactly even while the switcher shows a title like it', async () => {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForSelector('#control-strip .key');
  const shown = () => page.locator('#app-region .scrubber').count();
  const before = await shown();
  await page.click('#control-strip .key');
  await page.waitForFunction((was) => Boolean(document.querySelector('#app-region .scrubber')) !== was, before > 0);
  await page.click('#control-strip .key');
  await page.waitForFunction((was) => Boolean(document.querySelector('#app-region .scrubber')) === was, before > 0);
  await page.close();
});

test('the desktop\'s log holds no crash', () => {
  assertNoCrash(root);
});
