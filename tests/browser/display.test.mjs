// The display page in headless Chromium, against the real desktop daemon with Vantory running
// on a demo root: what it draws, and the commands it sends (read from its WebSocket frames).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { makeDemoRoot, launchBrowser, screenshotPath, screenshotOf, removeTree, binaryDir, desktopSimOn, assertNoCrash } from './harness.mjs';

const vantory = 'com.example.vantory';
let root;
let address;
let browser;

const { sim, systemState } = desktopSimOn(() => root);

function defaults(onRoot, ...args) {
  return execFileSync(path.join(binaryDir, 'desktop/defaults/defaults'), args, { encoding: 'utf8', env: { ...process.env, VANTORY_ROOT: onRoot } });
}

const pidOf = (state, identifier) => state.applications.find((app) => app.bundleIdentifier === identifier)?.pid;

async function openPage(url, scale) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  // Every command the page sends, as the desktop gets it.
  page.commands = [];
  page.on('websocket', (socket) => socket.on('framesent', ({ payload }) => {
    const message = JSON.parse(payload);
    if (message.command) page.commands.push(message.command);
  }));
  await page.goto(scale ? `${url}&scale=${scale}` : url);
  await page.waitForSelector('#connection[data-state="open"]');
  return page;
}

// The first command the page sent, or sends within `timeout` ms, for which `predicate` holds.
async function waitForCommand(page, predicate, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = page.commands.find(predicate);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no such command among ${JSON.stringify(page.commands)}`);
    await page.waitForTimeout(50);
  }
}

async function openSwitcher(page) {
  await page.waitForSelector('#control-strip .key');
  if (!await page.locator('#app-region .scrubber').count())
    await page.click('#control-strip .key');
  await page.waitForSelector('#app-region .scrubber-item img');
}

// A raw request, so that Host and Origin can be anything.
function rawRequest(url, { pathAndQuery, headers = {} }) {
  const parsed = new URL(url);
  return new Promise((resolve, reject) => {
    const request = http.request({ host: parsed.hostname, port: parsed.port, path: pathAndQuery, headers, method: 'GET' }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('upgrade', (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    request.on('error', reject);
    request.end();
  });
}

before(async () => {
  root = makeDemoRoot(['--vantory', path.join(binaryDir, 'Vantory.app')]);
  // Maps is pinned and not running; pinned entries come after the running ones.
  defaults(root, 'write', vantory, 'PinnedApps', '-array', 'com.example.demo.maps');
  defaults(root, 'write', vantory, 'HidePinned', '-bool', 'true');
  address = sim('start', '--port', '0').split('\n').pop();
  for (const key of ['files', 'mail', 'terminal', 'browser', 'editor'])
    sim('launch', `com.example.demo.${key}`);
  sim('launch', vantory);
  sim('wait-settled');
  browser = await launchBrowser({ deviceScaleFactor: 2 });
});

after(async () => {
  await browser?.close();
  try { sim('stop'); } catch { /* it was not running */ }
  removeTree(root);
});

test('the page shows the switcher, its icons and the Control Strip', async () => {
  const page = await openPage(address);
  await openSwitcher(page);
  const names = await page.$$eval('#app-region .scrubber-item[aria-label]', (items) => items.map((item) => item.getAttribute('aria-label')));
  assert.deepEqual(names, ['Settings', 'Files', 'Mail', 'Terminal', 'Browser', 'Editor', 'Maps']);
  await page.waitForFunction(() => [...document.querySelectorAll('#app-region .scrubber-item img')].every((image) => image.complete));
  const loaded = await page.$$eval('#app-region .scrubber-item img', (images) => images.map((image) => image.naturalWidth > 0));
  assert.ok(loaded.length === 6 && loaded.every(Boolean), 'every application icon loads');
  assert.equal(await page.locator(`#control-strip [data-identifier="${vantory}.controlStrip"] .key`).count(), 1);
  // A pinned application that is not running is dimmed to 0.6, whichever view carries it.
  const opacity = await page.$eval('#app-region .scrubber-item[aria-label="Maps"] img', (image) => {
    let product = 1;
    for (let node = image; node && !node.classList.contains('scrubber'); node = node.parentElement)
      product *= Number(getComputedStyle(node).opacity);
    return Math.round(product * 100) / 100;
  });
  assert.equal(opacity, 0.6);
  await page.screenshot({ path: screenshotPath('display.png') });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the bar is drawn to scale: 2170 by 60 pixels at 2x', async () => {
  const page = await openPage(address, 1);
  await openSwitcher(page);
  const box = await page.locator('#touchbar').boundingBox();
  assert.equal(Math.round(box.width), 1085);
  assert.equal(Math.round(box.height), 30);
  const file = screenshotPath('touch-bar.png');
  const png = await page.screenshot({ path: file, clip: { x: Math.round(box.x), y: Math.round(box.y), width: 1085, height: 30 } });
  assert.equal(png.readUInt32BE(16), 2170);
  assert.equal(png.readUInt32BE(20), 60);
  await page.close();
});

test('a click on an icon switches to its application', async () => {
  const page = await openPage(address);
  await openSwitcher(page);
  await page.click('#app-region .scrubber-item[aria-label="Terminal"]');
  const began = await waitForCommand(page, (command) => command.verb === 'touch' && command.phase === 'began');
  const ended = await waitForCommand(page, (command) => command.verb === 'touch' && command.phase === 'ended');
  // Named exactly, and as the command line would: Terminal is item 4 of the scrubber.
  const state = systemState();
  assert.deepEqual({ view: began.view, pid: began.pid }, { view: '4', pid: pidOf(state, vantory) });
  assert.equal(ended.viewId, began.viewId);
  await page.waitForFunction(() => document.getElementById('frontmost').textContent === 'Terminal');
  assert.equal(await page.locator('#dock .dock-app.frontmost').getAttribute('data-app'), 'com.example.demo.terminal');
  assert.equal(systemState().frontmost, pidOf(state, 'com.example.demo.terminal'));
  await page.close();
});

test('holding the mouse button on an icon opens its context bar', async () => {
  const page = await openPage(address);
  await openSwitcher(page);
  const item = page.locator('#app-region .scrubber-item[aria-label="Mail"]');
  const box = await item.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector('#app-region .segmented', { timeout: 10000 });
  await page.mouse.up();
  assert.equal(await page.locator('#app-region .key .title').textContent(), 'Mail');
  assert.deepEqual(await page.$$eval('#app-region .segment', (cells) => cells.map((cell) => cell.textContent)), ['Quit', 'Hide']);
  assert.equal(await page.locator('#app-region [aria-label="Pin to the switcher"]').count(), 1);
  const context = await page.locator('#touchbar').screenshot({ path: screenshotPath('context-bar.png') });
  assert.ok(context.length > 0);
  // The second segment hides: the control gets the touch where it was, in points.
  const control = await page.locator('#app-region .segmented').boundingBox();
  await page.mouse.click(control.x + control.width * 0.75, control.y + control.height / 2);
  const touch = await waitForCommand(page, (command) => command.verb === 'touch' && command.phase === 'ended' && command.x > 80);
  assert.ok(touch.x < 160);
  await page.waitForSelector('#dock .dock-app.hidden-app[data-app="com.example.demo.mail"]');
  assert.equal(systemState().applications.find((app) => app.name === 'Mail').hidden, true);
  await page.close();
});

test('modifiers from the keyboard and from the toggles are held on the system', async () => {
  const page = await openPage(address);
  await page.keyboard.down('Shift');
  await waitForCommand(page, (command) => command.verb === 'hold' && command.modifiers === 'shift');
  await page.click('[data-modifier="option"]');
  await waitForCommand(page, (command) => command.verb === 'hold' && command.modifiers === 'shift+option');
  await page.waitForSelector('[data-modifier="option"].held');
  assert.equal(systemState().modifierFlags & (0x20000 | 0x80000), 0x20000 | 0x80000);
  await page.keyboard.up('Shift');
  await page.click('[data-modifier="option"]');
  await waitForCommand(page, (command) => command.verb === 'release');
  await page.waitForSelector('[data-modifier="option"]:not(.held)');
  await page.close();
});

test('the dock launches, the key field sends combinations and the session panel its verbs', async () => {
  const page = await openPage(address);
  await page.click('#dock .dock-app[data-app="com.example.demo.music"]');
  await waitForCommand(page, (command) => command.verb === 'launch' && command.app === 'com.example.demo.music');
  await page.waitForSelector('#dock .dock-app.running.frontmost[data-app="com.example.demo.music"]');
  // The demo root's recorded shortcut toggles the switcher.
  const shown = () => page.locator('#app-region .scrubber').count();
  const before = await shown();
  await page.fill('#key-field', 'cmd+shift+space');
  await page.click('#key-form button');
  await waitForCommand(page, (command) => command.verb === 'key' && command.combo === 'cmd+shift+space');
  await page.waitForFunction((was) => Boolean(document.querySelector('#app-region .scrubber')) !== was, before > 0);
  await page.click('#key-form button');
  await page.waitForFunction((was) => Boolean(document.querySelector('#app-region .scrubber')) === was, before > 0);
  const strip = systemState().controlStrip.pid;
  await page.click('[data-verb="restart-control-strip"]');
  await waitForCommand(page, (command) => command.verb === 'restart-control-strip');
  await page.waitForFunction((old) => !document.getElementById('strip-info').textContent.includes(`process ${old}`), strip);
  assert.notEqual(systemState().controlStrip.pid, strip);
  await page.close();
});

test('the scrubber starts where the application scrolled it and scrolls with the wheel', async () => {
  const page = await openPage(address, 1);
  // Every application running and unhidden, whatever the tests before did; Files comes
  // forward last.
  for (const key of ['editor', 'browser', 'notes', 'terminal', 'mail', 'music', 'photos', 'calendar', 'calculator', 'maps', 'chat', 'files']) {
    await page.click(`#dock .dock-app[data-app="com.example.demo.${key}"]`);
    await page.waitForFunction((name) => document.getElementById('frontmost').textContent === name, key[0].toUpperCase() + key.slice(1));
  }
  if (await page.locator('#app-region .scrubber').count())
    await page.click('#control-strip .key');
  await page.waitForFunction(() => !document.querySelector('#app-region .scrubber'));
  await openSwitcher(page);
  // Read afresh each time: every state redraws the bar.
  const scrolled = () => page.evaluate(() => {
    const node = document.querySelector('#app-region .scrubber-scroll');
    return { left: node.scrollLeft, width: node.scrollWidth, visible: node.clientWidth };
  });
  // A 900-point title, the 50-point settings item and twelve entries of 50 points are 1550
  // points in 685; the entry before the frontmost one ends at the right edge: 1500 - 685.
  assert.deepEqual(await scrolled(), { left: 815, width: 1550, visible: 685 });
  const box = await page.locator('#app-region .scrubber-scroll').boundingBox();
  await page.mouse.move(box.x + 100, box.y + box.height / 2);
  await page.mouse.wheel(0, -60);
  await page.waitForFunction(() => document.querySelector('#app-region .scrubber-scroll').scrollLeft < 815);
  const left = (await scrolled()).left;
  assert.ok(left > 0, 'not scrolled to the start');
  // A new state that leaves the application's offset alone keeps where the person scrolled.
  await page.click('[data-modifier="command"]');
  await waitForCommand(page, (command) => command.verb === 'hold' && command.modifiers === 'command');
  await page.waitForSelector('[data-modifier="command"].held');
  assert.equal((await scrolled()).left, left);
  assert.equal(await page.locator('#app-region .scrubber .fade.left.shown').count(), 1);
  await page.locator('#touchbar').screenshot({ path: screenshotPath('scrolled-bar.png') });
  await page.click('[data-modifier="command"]');
  await page.waitForSelector('[data-modifier="command"]:not(.held)');
  await page.close();
});

test('a waiting alert is a dialog that can be answered, over the page', async () => {
  // Outside the Applications folder Vantory asks whether to move itself there.
  const second = makeDemoRoot();
  const other = desktopSimOn(() => second);
  try {
    cpSync(path.join(binaryDir, 'Vantory.app'), path.join(second, 'Users/user/Downloads/Vantory.app'), { recursive: true, verbatimSymlinks: true });
    const secondAddress = other.sim('start', '--port', '0').split('\n').pop();
    other.sim('launch', '/Users/user/Downloads/Vantory.app');
    const page = await openPage(secondAddress);
    await page.waitForSelector('#alerts .alert');
    assert.match(await page.locator('#alerts .alert h3').textContent(), /Applications/);
    await page.screenshot({ path: screenshotPath('alert.png') });
    await page.click('#alerts .alert button:text("Do Not Move")');
    const answer = await waitForCommand(page, (command) => command.verb === 'answer');
    const waiting = other.systemState();
    assert.deepEqual(answer, { verb: 'answer', button: 1, pid: pidOf(waiting, vantory), alert: answer.alert });
    await page.waitForSelector('#alerts', { state: 'hidden' });
    assert.deepEqual(other.systemState().alerts, []);
    // The launch goes on: its first launch opens the settings window.
    await page.locator('#windows .window .titlebar', { hasText: 'Vantory' }).waitFor();
    assert.equal(await page.locator('#windows .w-check .box.on').count(), 1);
    await screenshotOf(page.locator('#windows .window').first(), screenshotPath('window.png'));
    await page.close();
    assertNoCrash(second);
  } finally {
    try { other.sim('stop'); } catch { /* it was not running */ }
    removeTree(second);
  }
});

test('requests without the token, or with a foreign Host or Origin, are refused', async () => {
  const url = new URL(address);
  const token = url.searchParams.get('token');
  const host = url.host;
  const upgrade = { connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==' };
  const cases = [
    // The page's own files are no secret; what shows or drives the desktop needs the token.
    { name: 'the page without the token', pathAndQuery: '/', headers: { host }, status: 200 },
    { name: 'a file without the token', pathAndQuery: '/app.js', headers: { host }, status: 200 },
    { name: 'the session without the token', pathAndQuery: '/session', headers: { host }, status: 403 },
    { name: 'the session with a wrong token', pathAndQuery: '/session?token=0123', headers: { host }, status: 403 },
    { name: 'the session with the token', pathAndQuery: `/session?token=${token}`, headers: { host }, status: 200 },
    { name: 'a WebSocket without the token', pathAndQuery: '/socket', headers: { host, origin: `http://${host}`, ...upgrade }, status: 403 },
    { name: 'a foreign host', pathAndQuery: `/?token=${token}`, headers: { host: `attacker.example:${url.port}` }, status: 403 },
    { name: 'a foreign origin', pathAndQuery: `/?token=${token}`, headers: { host, origin: 'http://attacker.example' }, status: 403 },
    { name: 'the token', pathAndQuery: `/?token=${token}`, headers: { host }, status: 200 },
    { name: 'our own origin', pathAndQuery: `/?token=${token}`, headers: { host, origin: `http://${host}` }, status: 200 },
    { name: 'a path out of the assets', pathAndQuery: `/%2e%2e/%2e%2e/CMakeLists.txt?token=${token}`, headers: { host }, status: 404 },
    { name: 'an icon the state does not name', pathAndQuery: `/icon?path=${encodeURIComponent('/etc/passwd')}&token=${token}`, headers: { host }, status: 404 },
    { name: 'a WebSocket from a foreign origin', pathAndQuery: `/socket?token=${token}`, headers: { host, origin: 'http://attacker.example', ...upgrade }, status: 403 },
  ];
  for (const each of cases)
    assert.equal(await rawRequest(address, each), each.status, each.name);

  // In the browser: a fresh tab without the token gets no state, and a page of another
  // origin cannot open the socket even when it knows the token.
  const page = await browser.newPage();
  await page.goto(`http://${host}/`);
  await page.waitForSelector('#connection[data-state="no-token"]');
  assert.equal(await page.locator('#app-region .scrubber').count(), 0);
  const other = http.createServer((request, response) => {
    response.setHeader('content-type', 'text/html');
    response.end('<!doctype html><title>other</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    const outcome = await page.evaluate((socketUrl) => new Promise((resolve) => {
      const socket = new WebSocket(socketUrl);
      socket.onmessage = () => resolve('message');
      socket.onerror = () => resolve('refused');
    }), `ws://${host}/socket?token=${token}`);
    assert.equal(outcome, 'refused');
  } finally {
    other.close();
    await page.close();
  }
});

test('the desktop\'s log holds no crash', () => {
  assertNoCrash(root);
});
