// The view-tree declaration as the page gets it: /schema.js from the real daemon, the names the
// page looks up in it, and the page's accessors refusing a name it does not declare.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { makeDemoRoot, launchBrowser, screenshotPath, removeTree, binaryDir, sourceDir, desktopSimOn, assertNoCrash } from './harness.mjs';

const vantory = 'com.example.vantory';
let root;
let address;
let browser;

const { sim } = desktopSimOn(() => root);

// The declaration the daemon serves, fetched without the token as the page does.
async function servedSchema() {
  const url = new URL(address);
  const response = await fetch(`http://${url.host}/schema.js`);
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type'), /^text\/javascript/);
  const context = {};
  vm.runInNewContext(`${await response.text()}\nthis.schema = VANTORY_SCHEMA;`, context);
  return context.schema;
}

before(async () => {
  root = makeDemoRoot(['--vantory', path.join(binaryDir, 'Vantory.app')]);
  address = sim('start', '--port', '0').split('\n').pop();
  sim('launch', 'com.example.demo.files');
  sim('launch', vantory);
  sim('wait-settled');
  browser = await launchBrowser({ deviceScaleFactor: 1 });
});

after(async () => {
  await browser?.close();
  try { sim('stop'); } catch { /* it was not running */ }
  removeTree(root);
});

test('the daemon serves the declaration with the raw values that cross the wire', async () => {
  const schema = await servedSchema();
  const cases = [
    ['ButtonType', 'switchButton', 3],
    ['ButtonType', 'momentaryPushIn', 7],
    ['ControlStateValue', 'on', 1],
    ['ControlStateValue', 'mixed', -1],
    ['CellImagePosition', 'noImage', 0],
    ['RectEdge', 'minY', 1],
    ['KeyCode', 'a', 0],
    ['KeyCode', 'h', 4],
    ['KeyCode', 'q', 12],
    ['KeyCode', 'w', 13],
    ['KeyCode', 'tab', 48],
    ['KeyCode', 'space', 49],
    ['KeyCode', 'deleteKey', 51],
    ['KeyCode', 'escape', 53],
    ['KeyCode', 'f1', 122],
    ['KeyCode', 'upArrow', 126],
    ['ModifierFlags', 'Shift', 0x20000],
    ['ModifierFlags', 'Control', 0x40000],
    ['ModifierFlags', 'Option', 0x80000],
    ['ModifierFlags', 'Command', 0x100000],
  ];
  for (const [enumeration, name, value] of cases)
    assert.equal(schema.enums[enumeration]?.[name], value, `${enumeration}.${name}`);
  for (const kind of ['touchBar', 'scrubber', 'button', 'textField', 'window', 'linkButton'])
    assert.ok(schema.kinds.includes(kind), kind);
  for (const name of ['alphaValue', 'accessibilityTitle', 'stringValue', 'title', 'items', 'view', 'buttonType'])
    assert.ok(schema.properties.includes(name), name);
});

test('every name the page looks up is one the daemon declares', async () => {
  const schema = await servedSchema();
  const page = readFileSync(path.join(sourceDir, 'desktop/display/assets/app.js'), 'utf8');
  const undeclared = [];
  let looked = 0;
  for (const [, name] of page.matchAll(/\bK\.(\w+)/g)) {
    looked++;
    if (!schema.kinds.includes(name)) undeclared.push(`K.${name}`);
  }
  for (const [, name] of page.matchAll(/\bP\.(\w+)/g)) {
    looked++;
    if (!schema.properties.includes(name)) undeclared.push(`P.${name}`);
  }
  for (const [, enumeration, name] of page.matchAll(/\bE\.(\w+)\.(\w+)/g)) {
    looked++;
    if (!(enumeration in schema.enums) || !(name in schema.enums[enumeration])) undeclared.push(`E.${enumeration}.${name}`);
  }
  assert.deepEqual(undeclared, []);
  // The page reads the trees through the accessors, not by bare names.
  assert.ok(looked > 100, `only ${looked} lookups`);
  assert.doesNotMatch(page, /properties\.buttonType|buttonType === 3|RECT_EDGE|0x100000/);
});

test('the page draws the bar through the declaration and refuses an undeclared name', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(address);
  await page.waitForSelector('#connection[data-state="open"]');
  await page.waitForSelector('#control-strip .key');
  if (!await page.locator('#app-region .scrubber').count())
    await page.click('#control-strip .key');
  await page.waitForSelector('#app-region .scrubber-item[aria-label="Files"]');
  const refused = await page.evaluate(() => {
    const attempts = [() => P.buttonTyp, () => K.scrubbr, () => E.ButtonType.checkbox, () => E.KeyCodes];
    return attempts.map((attempt) => {
      try {
        return `read ${attempt()}`;
      } catch (error) {
        return error.message;
      }
    });
  });
  assert.deepEqual(refused, [
    'undeclared view property: buttonTyp',
    'undeclared view kind: scrubbr',
    'undeclared ButtonType value: checkbox',
    'undeclared enumeration: KeyCodes',
  ]);
  assert.deepEqual(await page.evaluate(() => [P.buttonType, K.scrubber, E.ButtonType.switchButton, E.ModifierFlags.Command]),
    ['buttonType', 'scrubber', 3, 0x100000]);
  await page.screenshot({ path: screenshotPath('schema.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the desktop\'s log holds no crash', () => {
  assertNoCrash(root);
});
