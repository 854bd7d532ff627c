// The display page as a person meets it, against the real desktop daemon with Vantory running:
// the bar and the dock, the settings window with its sheet and popover, opened links, and a
// desktop that stops answering or is started again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { makeDemoRoot, launchBrowser, screenshotPath, screenshotOf, removeTree, binaryDir, desktopSimOn, assertNoCrash } from './harness.mjs';

let root;
let port;
let address;
let browser;
let page;

const { sim, systemState } = desktopSimOn(() => root);

const settings = () => page.locator('.window:not(.sheet):not(.popover)[aria-label="Vantory"]');
const box = (locator) => locator.boundingBox();
const near = (actual, expected, slack, what) => assert.ok(Math.abs(actual - expected) <= slack, `${what}: ${actual} is not ${expected} ± ${slack}`);

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port: free } = server.address();
      server.close(() => resolve(free));
    });
  });
}

function startDesktop() {
  address = sim('start', '--port', String(port)).split('\n').pop();
  for (const key of ['editor', 'browser', 'terminal', 'mail'])
    sim('launch', `com.example.demo.${key}`);
  sim('launch', 'com.example.vantory');
  sim('wait-settled');
}

async function openPage(url = address) {
  const opened = await browser.newPage();
  opened.errors = [];
  opened.on('pageerror', (error) => opened.errors.push(error.message));
  await opened.goto(`${url}&scale=1`);
  await opened.waitForSelector('#connection[data-state="open"]');
  return opened;
}

async function openSwitcher() {
  if (!await page.locator('#app-region .scrubber').count())
    await page.click('#control-strip .key');
  await page.waitForSelector('#app-region .scrubber-item[data-index="2"]');
}

async function openSettings() {
  if (await settings().count())
    return;
  await openSwitcher();
  await page.click('#app-region .scrubber-item[data-index="1"]');
  await settings().waitFor();
}

before(async () => {
  root = makeDemoRoot(['--vantory', path.join(binaryDir, 'Vantory.app')]);
  port = await freePort();
  startDesktop();
  browser = await launchBrowser({ viewport: { width: 1400, height: 820 } });
  page = await openPage();
});

after(async () => {
  await browser?.close();
  try { sim('stop'); } catch { /* it was not running */ }
  removeTree(root);
});

test('the token leaves the address, is no cookie, and a reload still reaches the desktop', async () => {
  const token = new URL(address).searchParams.get('token');
  assert.equal(page.url(), `http://127.0.0.1:${port}/?scale=1`);
  assert.deepEqual(await browser.cookies(), []);

  // Another service on this host, at another port, gets nothing from our page.
  const seen = [];
  const other = http.createServer((request, response) => {
    seen.push(JSON.stringify(request.headers));
    response.setHeader('content-type', 'text/html');
    response.end('<!doctype html><title>other</title><img src="/pixel.png">');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const elsewhere = await browser.newPage();
  try {
    await elsewhere.goto(`http://127.0.0.1:${other.address().port}/`);
    await elsewhere.waitForLoadState('networkidle');
  } finally {
    await elsewhere.close();
    other.close();
  }
  assert.ok(seen.length >= 1);
  for (const headers of seen)
    assert.ok(!headers.includes(token), `the other service was sent ${headers}`);

  await page.reload();
  await page.waitForSelector('#connection[data-state="open"]');
  await page.waitForSelector('#dock .dock-app');

  // A tab of its own has no token: it says where the address comes from and takes nothing.
  const bare = await browser.newPage();
  await bare.goto(`http://127.0.0.1:${port}/`);
  await bare.waitForSelector('#connection[data-state="no-token"]');
  assert.equal(await bare.locator('#offline-command').textContent(), 'desktop-sim status');
  assert.equal(await bare.locator('#dock .dock-app').count(), 0);
  await bare.close();
});

test('the scrubber spans the application region and leaves the frontmost entry just past its right edge', async () => {
  await page.click('#dock .dock-app[data-app="com.example.demo.terminal"]');
  await page.waitForFunction(() => document.getElementById('frontmost').textContent === 'Terminal');
  await openSwitcher();
  const region = await box(page.locator('#app-region'));
  const scrubber = await box(page.locator('#app-region .scrubber'));
  near(scrubber.x, region.x, 1, 'left edge');
  near(scrubber.width, region.width, 1, 'width');
  const tree = systemState().bars.filter((bar) => !bar.minimized).pop().tree;
  const find = (node) => node.kind === 'scrubber' ? node : (node.children || []).map(find).find(Boolean);
  const drawn = find(tree).properties;
  near(scrubber.width, drawn.visibleWidth, 1, 'the width the application lays out for');
  // Scrolled so that the entry before the frontmost one ends at the right edge and the
  // frontmost one, last, starts there.
  const items = page.locator('#app-region .scrubber-item');
  const count = await items.count();
  assert.equal(count, drawn.items.length);
  const last = await box(items.nth(count - 1));
  const beforeLast = await box(items.nth(count - 2));
  assert.equal(await items.nth(count - 1).getAttribute('aria-label'), 'Terminal');
  near(beforeLast.x + beforeLast.width, scrubber.x + scrubber.width, 1, 'right edge of the entry before the frontmost');
  near(last.x, scrubber.x + scrubber.width, 1, 'left edge of the frontmost entry');
  assert.equal(await page.evaluate(() => document.querySelector('#app-region .scrubber-scroll').scrollLeft), Math.round(drawn.scrollOffset));
  // The Control Strip draws no chevron that would do nothing.
  assert.equal(await page.locator('#control-strip .chevron').count(), 0);
  await page.locator('#touchbar').screenshot({ path: screenshotPath('page-switcher.png') });
});

test('the dock covers nothing and names an application under the pointer', async () => {
  const dock = await box(page.locator('#dock'));
  const main = await box(page.locator('#main'));
  assert.ok(main.y + main.height <= dock.y + 0.5, `the page's content ends at ${main.y + main.height}, the dock starts at ${dock.y}`);
  const card = page.locator('.running-card');
  await card.scrollIntoViewIfNeeded();
  const shown = await box(card);
  const hit = await page.evaluate(({ x, y }) => Boolean(document.elementFromPoint(x, y)?.closest('.running-card')), { x: shown.x + 40, y: Math.min(shown.y + shown.height - 4, dock.y - 4) });
  assert.ok(hit, 'the Running card is on top where it is shown');

  const mail = page.locator('#dock .dock-app[data-app="com.example.demo.mail"]');
  await mail.hover();
  const label = page.locator('#dock-label');
  await label.waitFor();
  assert.equal(await label.textContent(), 'Mail');
  const icon = await box(mail);
  const named = await box(label);
  assert.ok(named.y >= 0 && named.y + named.height <= icon.y, 'the name is above the icon, on screen');
  near(named.x + named.width / 2, icon.x + icon.width / 2, 1, 'the name is centred on the icon');
  await page.screenshot({ path: screenshotPath('page-dock-name.png') });
  await page.mouse.move(5, 5);
  await label.waitFor({ state: 'hidden' });
});

test('the shortcut recorder shows the recorded shortcut as the system draws it', async () => {
  await openSettings();
  const recorder = settings().locator('.w-recorder');
  // What the demo root recorded.
  assert.equal(await recorder.textContent(), '⇧⌘Space');
  await recorder.click();
  await settings().locator('.w-recorder.recording').waitFor();
  await settings().focus();
  await page.keyboard.press('Control+Alt+KeyK');
  await settings().locator('.w-recorder:not(.recording)').waitFor();
  assert.equal(await settings().locator('.w-recorder').textContent(), '⌃⌥K');
  await screenshotOf(settings(), screenshotPath('page-recorder.png'));
});

test('a sheet hangs under its parent\'s title bar over the parent dimmed, its buttons as its interface file lays them out', async () => {
  await openSettings();
  await settings().locator('.w-button', { hasText: 'Touch Bar per application' }).click();
  const sheet = settings().locator('.window.sheet');
  await sheet.waitFor();
  const parent = await box(settings());
  const bar = await box(settings().locator('.titlebar'));
  const hung = await box(sheet);
  near(hung.y, bar.y + bar.height, 1, 'the sheet starts under the title bar');
  near(hung.x + hung.width / 2, parent.x + parent.width / 2, 1, 'the sheet is centred on its parent');
  const dim = await box(settings().locator('.sheet-dim'));
  near(dim.y, bar.y + bar.height, 1, 'the dimming starts under the title bar');
  near(dim.y + dim.height, parent.y + parent.height - 1, 2, 'the dimming reaches the bottom');

  // Cancel, then OK the default, at the bottom right in one row; add and remove at its left.
  const footer = sheet.locator('.w-buttons');
  assert.deepEqual(await footer.locator('.w-button').allTextContents(), ['Cancel', 'OK']);
  assert.deepEqual(await footer.locator('.w-button.default').allTextContents(), ['OK']);
  const cancel = await box(footer.locator('.w-button', { hasText: 'Cancel' }));
  const ok = await box(footer.locator('.w-button', { hasText: 'OK' }));
  const addRemove = await box(footer.locator('.w-segments'));
  const table = await box(sheet.locator('.w-table'));
  near(cancel.y + cancel.height / 2, ok.y + ok.height / 2, 1, 'Cancel and OK in one row');
  assert.ok(cancel.x + cancel.width <= ok.x, 'Cancel is left of OK');
  assert.ok(hung.x + hung.width - (ok.x + ok.width) <= 24, 'OK is at the right edge');
  assert.ok(addRemove.x + addRemove.width < cancel.x && addRemove.x - hung.x <= 24, 'add and remove at the left');
  assert.ok(ok.y >= table.y + table.height, 'the buttons are under the table');
  await screenshotOf(settings(), screenshotPath('page-sheet.png'));
  await footer.locator('.w-button', { hasText: 'Cancel' }).click();
  await sheet.waitFor({ state: 'detached' });
});

test('the updates popover points its arrow at its button and says when the last check was', async () => {
  await openSettings();
  const button = settings().locator('.w-button', { hasText: 'Updates' });
  await button.click();
  const popover = page.locator('.window.popover');
  await popover.waitFor();
  const anchor = await box(button);
  const arrow = await box(popover.locator('.popover-arrow'));
  const card = await box(popover);
  near(arrow.x + arrow.width / 2, anchor.x + anchor.width / 2, 1.5, 'the arrow points at the middle of the button');
  near(arrow.y, anchor.y + anchor.height, 2, 'the arrow\'s tip touches the button\'s bottom edge');
  assert.ok(card.y > anchor.y + anchor.height && card.y - (anchor.y + anchor.height) <= 16, 'the popover hangs just below the button');
  const lines = await popover.locator('.w-text').allTextContents();
  assert.equal(lines[0], 'Vantory looks for updates once a day.');
  assert.match(lines[1], /^Last check was .+/);
  await page.screenshot({ path: screenshotPath('page-popover.png'), clip: { x: card.x - 40, y: anchor.y - 40, width: Math.max(card.width, 300) + 80, height: card.y + card.height - anchor.y + 80 } });
  // A click elsewhere in the window closes it, as the transient popover it is.
  const window = await box(settings().locator(':scope > .body'));
  await page.mouse.click(window.x + window.width - 12, window.y + 60);
  await popover.waitFor({ state: 'detached' });
});

test('a link an application opens is a passing notice and stays in the list', async () => {
  await openSettings();
  assert.equal(await page.locator('#links-card').isVisible(), false);
  await settings().locator('.w-button', { hasText: 'Help' }).click();
  const notice = page.locator('#notice');
  await notice.waitFor();
  assert.equal(await notice.locator('.notice-title').textContent(), 'Vantory opened a link');
  const opened = systemState().openedURLs;
  assert.equal(opened.length, 1);
  assert.equal(await notice.locator('.notice-link').textContent(), opened[0].url);
  await page.screenshot({ path: screenshotPath('page-opened-link.png') });
  const rows = page.locator('#links .link-row');
  assert.equal(await rows.count(), 1);
  assert.deepEqual([await rows.locator('.link-opener').textContent(), await rows.locator('.link-url').textContent()], ['Vantory', opened[0].url]);
  await notice.waitFor({ state: 'hidden', timeout: 15000 });
  assert.equal(await rows.count(), 1);
});

test('a desktop that goes still greys the page out, which comes back by itself', async () => {
  const daemon = JSON.parse(sim('status')).pid;
  process.kill(daemon, 'SIGSTOP');
  try {
    await page.waitForSelector('body.offline', { timeout: 30000 });
    assert.equal(await page.locator('#connection').textContent(), 'disconnected');
    assert.equal(await page.evaluate(() => document.getElementById('main').inert && document.getElementById('dock').inert), true);
    assert.equal(await page.locator('#offline-command').textContent(), `desktop-sim --root ${root} status`);
    await page.screenshot({ path: screenshotPath('page-still.png') });
  } finally {
    process.kill(daemon, 'SIGCONT');
  }
  await page.waitForSelector('#connection[data-state="open"]', { timeout: 30000 });
  assert.equal(await page.locator('body.offline').count(), 0);
  assert.equal(await page.evaluate(() => document.getElementById('main').inert), false);
});

test('a desktop started again with a new token: the page says so, with the command that prints the new address', async () => {
  const old = address;
  sim('stop');
  await page.waitForSelector('body.offline', { timeout: 30000 });
  startDesktop();
  assert.notEqual(address, old);
  await page.waitForSelector('#connection[data-state="refused"]', { timeout: 30000 });
  assert.match(await page.locator('#offline-text').textContent(), /new token/);
  const command = await page.locator('#offline-command').textContent();
  assert.equal(command, `desktop-sim --root ${root} status`);
  assert.equal(JSON.parse(sim('status')).display, address);
  await page.screenshot({ path: screenshotPath('page-new-token.png') });
  await page.close();
  page = await openPage();
  await page.waitForSelector('#dock .dock-app.running');
  assert.deepEqual(page.errors, []);
});

test('the desktop\'s log holds no crash', () => {
  assertNoCrash(root);
});
