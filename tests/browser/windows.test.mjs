// Vantory's settings window and its overrides sheet on the display page, against the real
// desktop daemon: what a person clicks in the windows reaches the application, and what the
// application then writes is in the system's state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { makeDemoRoot, launchBrowser, screenshotPath, screenshotOf, removeTree, binaryDir, desktopSimOn, desktopSimProgram, assertNoCrash } from './harness.mjs';

const stripIdentifier = 'com.example.vantory.controlStrip';
let root;
let address;
let browser;
let page;

const { sim, systemState } = desktopSimOn(() => root);

const findView = (node, matches) => matches(node) ? node : (node.children || []).map((child) => findView(child, matches)).find(Boolean);
const settings = () => page.locator('.window:not(.sheet)[aria-label="Vantory"]');
const sheet = () => page.locator('.window.sheet');

before(async () => {
  root = makeDemoRoot(['--vantory', path.join(binaryDir, 'Vantory.app')]);
  address = sim('start', '--port', '0').split('\n').pop();
  for (const key of ['editor', 'terminal'])
    sim('launch', `com.example.demo.${key}`);
  sim('launch', 'com.example.vantory');
  sim('wait-settled');
  browser = await launchBrowser({ deviceScaleFactor: 2 });
  page = await browser.newPage();
  await page.goto(address);
});

after(async () => {
  await browser?.close();
  try { sim('stop'); } catch { /* it was not running */ }
  removeTree(root);
});

test('the switcher\'s settings item opens the settings window, whose tabs switch', async () => {
  await page.waitForSelector('#app-region .scrubber-item[data-index="1"]');
  await page.click('#app-region .scrubber-item[data-index="1"]');
  await settings().waitFor();
  const shown = systemState().windows.filter((window) => window.title === 'Vantory' && !window.sheetParent);
  assert.equal(shown.length, 1);
  assert.equal(shown[0].key, true);

  await settings().locator('.w-segments button', { hasText: 'About' }).click();
  await settings().locator('.w-text', { hasText: /^Version / }).waitFor();
  assert.equal(await settings().locator('[role=checkbox]').count(), 0);
  await settings().locator('.w-segments button', { hasText: 'Settings' }).click();
  await settings().locator('[role=checkbox]', { hasText: 'Show the button in the Control Strip' }).waitFor();
  await screenshotOf(settings(), screenshotPath('daemon-settings-window.png'));
});

test('turning the Control Strip switch off takes the button out of the Control Strip', async () => {
  const present = (state) => state.trayItems.some((item) => item.identifier === stripIdentifier && item.present);
  assert.equal(present(systemState()), true);
  const toggle = settings().locator('[role=checkbox]', { hasText: 'Show the button in the Control Strip' });
  assert.equal(await toggle.getAttribute('aria-checked'), 'true');
  await toggle.click();
  await page.waitForSelector('.window [role=checkbox][aria-checked="false"]:has-text("Show the button in the Control Strip")');
  await page.waitForFunction((identifier) => !document.querySelector(`#control-strip [data-identifier="${identifier}"]`), stripIdentifier);
  assert.equal(present(systemState()), false);
});

test('an application added to the overrides sheet through the open panel is in the system\'s table once confirmed', async () => {
  await settings().locator('.w-button', { hasText: 'Touch Bar per application' }).click();
  await sheet().waitFor();
  assert.equal(await sheet().locator('.w-row').count(), 0);

  // "+" opens the panel in the root's Applications folder; the page lists what is there.
  await sheet().locator('.w-segments button', { hasText: '+' }).click();
  const panel = page.locator('.panel');
  await panel.waitFor();
  const waiting = systemState().panels;
  assert.equal(waiting.length, 1);
  assert.equal(waiting[0].directoryURL, path.join(root, 'Applications'));
  for (const name of ['Notes', 'Maps', 'Terminal'])
    assert.equal(await panel.locator('.panel-item', { hasText: name }).count(), 1, name);
  assert.equal(await panel.locator('button', { hasText: 'Open' }).isDisabled(), true);
  await panel.locator('.panel-item', { hasText: 'Notes' }).locator('input').check();
  await screenshotOf(panel, screenshotPath('daemon-open-panel.png'));
  await panel.locator('button', { hasText: 'Open' }).click();
  await sheet().locator('.w-row', { hasText: 'Notes' }).waitFor();
  assert.equal(await page.locator('.panel').count(), 0);
  assert.deepEqual(systemState().panels, []);

  // A click on the row selects it, and the mode picked in its popup is the one confirmed.
  const row = sheet().locator('.w-row', { hasText: 'Notes' });
  await row.dispatchEvent('click');
  await sheet().locator('.w-row[aria-selected="true"]', { hasText: 'Notes' }).waitFor();
  await row.locator('select').selectOption({ label: 'Function keys' });
  const picked = findView(systemState().windows.find((window) => window.sheetParent).tree, (node) => node.kind === 'popUpButton');
  assert.equal(picked.properties.indexOfSelectedItem, 2, 'the application shows the third item');
  // The page draws what the application mirrored, not only what was picked in it.
  await page.waitForFunction(() => {
    const select = document.querySelector('.window.sheet .w-row select');
    return select && select.selectedIndex >= 0 && select.options[select.selectedIndex].textContent === 'Function keys';
  });
  await screenshotOf(sheet(), screenshotPath('daemon-overrides-sheet.png'));
  await sheet().locator('.w-button', { hasText: 'OK' }).click();
  await sheet().waitFor({ state: 'detached' });
  assert.deepEqual(systemState().presentation, { 'com.example.demo.notes': 3 });
  assert.deepEqual(JSON.parse(sim('state')).presentation, { 'com.example.demo.notes': 3 });
});

test('a cancelled open panel adds nothing', async () => {
  await settings().locator('.w-button', { hasText: 'Touch Bar per application' }).click();
  await sheet().waitFor();
  await sheet().locator('.w-segments button', { hasText: '+' }).click();
  await page.locator('.panel').waitFor();
  await page.locator('.panel .panel-item', { hasText: 'Maps' }).locator('input').check();
  await page.locator('.panel button', { hasText: 'Cancel' }).click();
  await page.locator('.panel').waitFor({ state: 'detached' });
  assert.deepEqual(await sheet().locator('.w-row .w-text').allTextContents(), ['Notes']);
  await sheet().locator('.w-button', { hasText: 'Cancel' }).click();
  await sheet().waitFor({ state: 'detached' });
  assert.deepEqual(Object.keys(systemState().presentation), ['com.example.demo.notes']);
});

test('Escape typed in a focused window goes to the key window', async () => {
  await settings().locator('.w-button', { hasText: 'Touch Bar per application' }).click();
  await sheet().waitFor();
  await sheet().focus();
  await page.keyboard.press('Escape');
  await sheet().waitFor({ state: 'detached' });
  assert.equal(systemState().windows.filter((window) => window.sheetParent).length, 0);
});

test('the command line clicks, types and answers panels in the same windows', async () => {
  const pidOf = (state) => state.applications.find((app) => app.bundleIdentifier === 'com.example.vantory').pid;
  const fails = (args, message) => assert.throws(() => execFileSync(desktopSimProgram, ['--root', root, ...args], { encoding: 'utf8', stdio: 'pipe' }), message);

  sim('click', 'Touch Bar per application…');
  let state = systemState();
  const shownSheet = state.windows.find((window) => window.sheetParent);
  assert.ok(shownSheet, 'the sheet is on screen');
  assert.equal(shownSheet.key, true);
  const control = findView(shownSheet.tree, (node) => node.kind === 'segmentedControl');
  fails(['choose', path.join(root, 'Applications/Maps.app')], /no open panel is waiting/);
  sim('click', String(control.id), '--pid', String(pidOf(state)), '--x', '10');
  state = systemState();
  assert.equal(state.panels.length, 1);
  assert.equal(state.panels[0].sheetWindow, shownSheet.id);

  // What the panel would not let a person pick (a file that is no application) is left out.
  const chosen = JSON.parse(sim('choose', path.join(root, 'Applications/Notes.app/Contents/Info.plist'), path.join(root, 'Applications/Maps.app')));
  assert.deepEqual(chosen.urls, [path.join(root, 'Applications/Maps.app')]);
  state = systemState();
  const table = findView(state.windows.find((window) => window.sheetParent).tree, (node) => node.kind === 'tableView');
  assert.equal(table.properties.numberOfRows, 2);
  fails(['cancel-panel'], /no open panel is waiting/);
  fails(['click', 'No such control'], /no view No such control/);

  // Escape in the sheet cancels it: the table keeps what it had.
  assert.deepEqual(JSON.parse(sim('window-key', 'escape')), { sent: true });
  state = systemState();
  assert.equal(state.windows.filter((window) => window.sheetParent).length, 0);
  assert.deepEqual(Object.keys(state.presentation), ['com.example.demo.notes']);
});

test('window commands with fields of the wrong type are refused and the desktop runs on', async () => {
  const answers = await page.evaluate(async () => {
    const sent = [
      { verb: 'click', viewId: 'seven', pid: 1 },
      { verb: 'click', view: 'Help', x: 'left' },
      { verb: 'drag', view: 'Help', urls: '/Applications' },
      { verb: 'choose', panel: -1, paths: ['/a.app'] },
      { verb: 'choose', paths: 'nothing' },
    ];
    const replies = [];
    for (const command of sent) replies.push((await send(command)).result);
    return replies;
  });
  assert.equal(answers.length, 5);
  for (const answer of answers)
    assert.match(answer.error, /wrong type|needs|no open panel/);
  assert.ok(JSON.parse(sim('status')).pid > 0);
});

test('the desktop\'s log holds no crash', () => {
  assertNoCrash(root);
});
