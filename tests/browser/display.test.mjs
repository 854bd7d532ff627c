// The display page in headless Chromium, against the display test server (a stand-in system
// that records the commands it gets).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { makeDemoRoot, startServer, launchBrowser, screenshotPath, removeTree, waitForCommand, sourceDir, binaryDir } from './harness.mjs';

const serverProgram = process.env.DISPLAY_TEST_SERVER || path.join(binaryDir, 'tests/display/server/display-test-server');
const assets = path.join(sourceDir, 'desktop/display/assets');

let root;
let server;
let browser;

async function start(extra = []) {
  return startServer(serverProgram, ['--root', root, '--assets', assets, ...extra]);
}

async function openPage(address, scale) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(scale ? `${address}&scale=${scale}` : address);
  await page.waitForSelector('.scrubber-item img');
  return page;
}

// A raw request, so that Host and Origin can be anything.
function rawRequest(address, { pathAndQuery, headers = {} }) {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const request = http.request({ host: url.hostname, port: url.port, path: pathAndQuery, headers, method: 'GET' }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('upgrade', (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    request.on('error', reject);
    request.end();
  });
}

before(async () => {
  root = makeDemoRoot();
  server = await start();
  browser = await launchBrowser({ deviceScaleFactor: 2 });
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  removeTree(root);
});

test('the page shows the switcher, its icons and the Control Strip', async () => {
  const page = await openPage(server.address);
  const names = await page.$$eval('#app-region .scrubber-item[aria-label]', (items) => items.map((item) => item.getAttribute('aria-label')));
  assert.deepEqual(names, ['Settings', 'Files', 'Mail', 'Terminal', 'Browser', 'Editor', 'Maps']);
  const loaded = await page.$$eval('#app-region .scrubber-item img', (images) => images.map((image) => image.complete && image.naturalWidth > 0));
  assert.ok(loaded.length === 6 && loaded.every(Boolean), 'every application icon loads');
  assert.equal(await page.locator('#control-strip [data-identifier="com.example.vantory.controlStrip"] .key').count(), 1);
  // A pinned application that is not running is dimmed.
  assert.equal(await page.$eval('#app-region .scrubber-item[aria-label="Maps"] img', (image) => image.style.opacity), '0.6');
  await page.screenshot({ path: screenshotPath('display.png') });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the bar is drawn to scale: 2170 by 60 pixels at 2x', async () => {
  const page = await openPage(server.address, 1);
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
  const page = await openPage(server.address);
  await page.click('#app-region .scrubber-item[aria-label="Terminal"]');
  const began = await waitForCommand(server.lines, (command) => command.verb === 'touch' && command.phase === 'began');
  const ended = await waitForCommand(server.lines, (command) => command.verb === 'touch' && command.phase === 'ended');
  // Named exactly, and as the command line would: Terminal is item 4 of the scrubber.
  assert.deepEqual({ view: began.view, pid: began.pid }, { view: '4', pid: 100 });
  assert.equal(ended.viewId, began.viewId);
  await page.waitForFunction(() => document.getElementById('frontmost').textContent === 'Terminal');
  assert.equal(await page.locator('#dock .dock-app.frontmost').getAttribute('data-app'), 'com.example.demo.terminal');
  await page.close();
});

test('holding the mouse button on an icon opens its context bar', async () => {
  const page = await openPage(server.address);
  const item = page.locator('#app-region .scrubber-item[aria-label="Mail"]');
  const box = await item.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector('#app-region .segmented');
  await page.mouse.up();
  assert.equal(await page.locator('#app-region .key .title').textContent(), 'Mail');
  assert.deepEqual(await page.$$eval('#app-region .segment', (cells) => cells.map((cell) => cell.textContent)), ['Quit', 'Hide']);
  assert.equal(await page.locator('#app-region [aria-label="Favorite"]').count(), 1);
  const context = await page.locator('#touchbar').screenshot({ path: screenshotPath('context-bar.png') });
  assert.ok(context.length > 0);
  // The second segment hides: the control gets the touch where it was, in points.
  const control = await page.locator('#app-region .segmented').boundingBox();
  await page.mouse.click(control.x + control.width * 0.75, control.y + control.height / 2);
  const touch = await waitForCommand(server.lines, (command) => command.verb === 'touch' && command.phase === 'ended' && command.x > 80);
  assert.ok(touch.x < 160);
  await page.waitForSelector('#app-region .scrubber');
  await page.close();
});

test('modifiers from the keyboard and from the toggles are held on the system', async () => {
  const page = await openPage(server.address);
  await page.keyboard.down('Shift');
  await waitForCommand(server.lines, (command) => command.verb === 'hold' && command.modifiers === 'shift');
  await page.click('[data-modifier="option"]');
  await waitForCommand(server.lines, (command) => command.verb === 'hold' && command.modifiers === 'shift+option');
  await page.keyboard.up('Shift');
  await page.click('[data-modifier="option"]');
  await waitForCommand(server.lines, (command) => command.verb === 'release');
  await page.close();
});

test('the dock launches, the key field sends combinations and the session panel its verbs', async () => {
  const page = await openPage(server.address);
  await page.click('#dock .dock-app[data-app="com.example.demo.music"]');
  await waitForCommand(server.lines, (command) => command.verb === 'launch' && command.app === 'com.example.demo.music');
  await page.waitForSelector('#dock .dock-app.running.frontmost[data-app="com.example.demo.music"]');
  await page.fill('#key-field', 'cmd+shift+space');
  await page.click('#key-form button');
  await waitForCommand(server.lines, (command) => command.verb === 'key' && command.combo === 'cmd+shift+space');
  await page.waitForFunction(() => !document.querySelector('#app-region .scrubber'));
  await page.click('#key-form button');
  await page.waitForSelector('#app-region .scrubber');
  await page.click('[data-verb="restart-control-strip"]');
  await waitForCommand(server.lines, (command) => command.verb === 'restart-control-strip');
  await page.close();
});

test('the scrubber starts where the application scrolled it and scrolls with the wheel', async () => {
  const page = await openPage(server.address, 1);
  // Every application running, whatever the tests before did; Files comes forward last.
  for (const key of ['editor', 'browser', 'notes', 'terminal', 'mail', 'music', 'photos', 'calendar', 'calculator', 'maps', 'chat', 'files']) {
    await page.click(`#dock .dock-app[data-app="com.example.demo.${key}"]`);
    await page.waitForFunction((name) => document.getElementById('frontmost').textContent === name, key[0].toUpperCase() + key.slice(1));
  }
  // Read afresh each time: every state redraws the bar.
  const scrolled = () => page.evaluate(() => {
    const node = document.querySelector('#app-region .scrubber-scroll');
    return { left: node.scrollLeft, width: node.scrollWidth, visible: node.clientWidth };
  });
  // Title, settings and twelve entries of 50 points are 770 points in 685: scrolled by 85.
  assert.deepEqual(await scrolled(), { left: 85, width: 770, visible: 685 });
  const box = await page.locator('#app-region .scrubber-scroll').boundingBox();
  await page.mouse.move(box.x + 100, box.y + box.height / 2);
  await page.mouse.wheel(0, -60);
  await page.waitForFunction(() => document.querySelector('#app-region .scrubber-scroll').scrollLeft < 85);
  const left = (await scrolled()).left;
  assert.ok(left > 0, 'not scrolled to the start');
  // A new state that leaves the application's offset alone keeps where the person scrolled.
  await page.click('[data-modifier="command"]');
  await waitForCommand(server.lines, (command) => command.verb === 'hold' && command.modifiers === 'command');
  await page.waitForSelector('[data-modifier="command"].held');
  assert.equal((await scrolled()).left, left);
  assert.equal(await page.locator('#app-region .scrubber .fade.left.shown').count(), 1);
  await page.locator('#touchbar').screenshot({ path: screenshotPath('scrolled-bar.png') });
  await page.click('[data-modifier="command"]');
  await page.waitForSelector('[data-modifier="command"]:not(.held)');
  await page.close();
});

test('a waiting alert is a dialog that can be answered, over the windows', async () => {
  const withAlert = await start(['--alert', '--window']);
  try {
    const page = await openPage(withAlert.address);
    await page.waitForSelector('#alerts .alert');
    await page.screenshot({ path: screenshotPath('alert.png') });
    await page.click('#alerts .alert button:text("Not Now")');
    const answer = await waitForCommand(withAlert.lines, (command) => command.verb === 'answer');
    assert.deepEqual(answer, { verb: 'answer', button: 1, pid: 100, alert: 1 });
    await page.waitForSelector('#alerts', { state: 'hidden' });
    assert.equal(await page.locator('#windows .window .titlebar').textContent(), 'Vantory Settings');
    assert.equal(await page.locator('#windows .w-check .box.on').count(), 1);
    await page.locator('#windows .window').screenshot({ path: screenshotPath('window.png') });
    await page.close();
  } finally {
    withAlert.child.kill();
  }
});

test('requests without the token, or with a foreign Host or Origin, are refused', async () => {
  const address = new URL(server.address);
  const token = address.searchParams.get('token');
  const host = address.host;
  const cases = [
    // The page's own files are no secret; what shows or drives the desktop needs the token.
    { name: 'the page without the token', pathAndQuery: '/', headers: { host }, status: 200 },
    { name: 'a file without the token', pathAndQuery: '/app.js', headers: { host }, status: 200 },
    { name: 'the session without the token', pathAndQuery: '/session', headers: { host }, status: 403 },
    { name: 'the session with a wrong token', pathAndQuery: '/session?token=0123', headers: { host }, status: 403 },
    { name: 'the session with the token', pathAndQuery: `/session?token=${token}`, headers: { host }, status: 200 },
    {
      name: 'a WebSocket without the token', pathAndQuery: '/socket', status: 403,
      headers: { host, origin: `http://${host}`, connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==' },
    },
    { name: 'a foreign host', pathAndQuery: `/?token=${token}`, headers: { host: `attacker.example:${address.port}` }, status: 403 },
    { name: 'a foreign origin', pathAndQuery: `/?token=${token}`, headers: { host, origin: 'http://attacker.example' }, status: 403 },
    { name: 'the token', pathAndQuery: `/?token=${token}`, headers: { host }, status: 200 },
    { name: 'our own origin', pathAndQuery: `/?token=${token}`, headers: { host, origin: `http://${host}` }, status: 200 },
    { name: 'a path out of the assets', pathAndQuery: `/%2e%2e/%2e%2e/CMakeLists.txt?token=${token}`, headers: { host }, status: 404 },
    { name: 'an icon the state does not name', pathAndQuery: `/icon?path=${encodeURIComponent('/etc/passwd')}&token=${token}`, headers: { host }, status: 404 },
    {
      name: 'a WebSocket from a foreign origin', pathAndQuery: `/socket?token=${token}`, status: 403,
      headers: { host, origin: 'http://attacker.example', connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==' },
    },
  ];
  for (const each of cases)
    assert.equal(await rawRequest(server.address, each), each.status, each.name);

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
    const outcome = await page.evaluate((url) => new Promise((resolve) => {
      const socket = new WebSocket(url);
      socket.onmessage = () => resolve('message');
      socket.onerror = () => resolve('refused');
    }), `ws://${host}/socket?token=${token}`);
    assert.equal(outcome, 'refused');
  } finally {
    other.close();
    await page.close();
  }
});
