// What the browser tests share: the desktop's command line on a demo root, headless Chromium,
// screenshots, and the check of the desktop's log for crashes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const sourceDir = process.env.VANTORY_SOURCE_DIR || path.resolve(import.meta.dirname, '../..');
export const binaryDir = process.env.VANTORY_BINARY_DIR || path.join(sourceDir, 'build/default');
// Every suite saves what it checked here (the folder is not committed); `scripts/test` or
// `ctest -R browser` draws them again.
export const screenshotDir = process.env.VANTORY_SCREENSHOTS || path.join(sourceDir, 'tests/browser/screenshots');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no Chromium on PATH (scripts/setup installs it)');
}

// A temporary demo root with the dozen applications and their icons.
// The desktop's command line on the root that `rootOf()` names when it is called: `sim` runs a
// verb and gives its output, `systemState` the whole state once everything sent has settled.
export const desktopSimProgram = path.join(binaryDir, 'bin/desktop-sim');
export function desktopSimOn(rootOf) {
  const sim = (...args) => execFileSync(desktopSimProgram, ['--root', rootOf(), ...args], {
    encoding: 'utf8',
    env: { ...process.env, VANTORY_DISPLAY_ASSETS: path.join(sourceDir, 'desktop/display/assets') },
    timeout: 60000,
  }).trim();
  const systemState = () => {
    sim('wait-settled');
    return JSON.parse(sim('state'));
  };
  return { sim, systemState };
}

export function makeDemoRoot(extra = []) {
  const root = mkdtempSync(path.join(tmpdir(), 'vantory-display-'));
  execFileSync(desktopSimProgram, ['--root', root, 'demo-root', ...extra], { stdio: 'inherit' });
  return root;
}

// Chromium on a new, empty profile; the returned context has close() remove the profile too.
export async function launchBrowser(options = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vantory-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
    viewport: { width: 1400, height: 820 },
    ...options,
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

export function screenshotPath(name) {
  mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, name);
}

// The page draws its windows anew on every change of the desktop's state, so a window's element
// can be replaced between finding it and taking its picture: the picture is of its place on
// the page instead.
export async function screenshotOf(locator, file) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const area = await locator.boundingBox();
      if (area) return await locator.page().screenshot({ path: file, clip: area });
    } catch (error) {
      if (attempt >= 3 || !/not attached/.test(String(error))) throw error;
    }
    if (attempt >= 3) throw new Error(`nothing on the page to take a picture of for ${file}`);
  }
}

export function removeTree(folder) {
  if (folder && existsSync(folder)) rmSync(folder, { recursive: true, force: true });
}

// What a crash leaves in the desktop's log: an abort or an uncaught exception, a sanitizer's
// report, a process ended by a signal that nobody sent it to end it. A quit that the system
// forces (SIGTERM, SIGKILL, SIGINT, SIGHUP) is no crash.
const crashPatterns = [
  /pure virtual method called/,
  /terminate called/,
  /uncaught exception/i,
  /\bAborted\b/,
  /core dumped/,
  /Segmentation fault/,
  /(Address|Leak|Thread|Memory|UndefinedBehavior)Sanitizer/,
  /\bruntime error:/,
  /\b(ended|killed|terminated|died) (by|with|on) signal\s+(?!(15|9|2|1|SIGTERM|SIGKILL|SIGINT|SIGHUP)\b)\w+/i,
];

export function crashLines(text) {
  return text.split('\n').filter((line) => crashPatterns.some((pattern) => pattern.test(line)));
}

export function desktopLog(root) {
  const file = path.join(root, 'var/log/desktop.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

// Fails with the lines that tell of a crash in the desktop's log under `root`.
export function assertNoCrash(root) {
  const found = crashLines(desktopLog(root));
  if (found.length) throw new Error(`the desktop's log holds a crash:\n${found.join('\n')}`);
}
