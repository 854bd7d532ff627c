// Starts a display server and headless Chromium for the browser tests.
import { spawn, execFileSync } from 'node:child_process';
import { EventEmitter } from 'node:events';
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

// Runs a program that prints "address: URL" once it listens; resolves with the URL, the
// process and the lines it printed since.
export function startServer(program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  lines.events = new EventEmitter();
  let buffered = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} printed no address`)), 20000);
    child.on('exit', (code) => reject(new Error(`${program} ended with ${code}`)));
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
        lines.push(line);
        lines.events.emit('line', line);
        const match = /^address: (\S+)/.exec(line);
        if (match) {
          clearTimeout(timer);
          resolve({ address: match[1], child, lines });
        }
      }
    });
  });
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

export function removeTree(folder) {
  if (folder && existsSync(folder)) rmSync(folder, { recursive: true, force: true });
}

// The first command the server printed, or prints within `timeout` ms, for which `predicate` holds.
export function waitForCommand(lines, predicate, timeout = 5000) {
  const commands = () => lines.filter((line) => line.startsWith('command: ')).map((line) => JSON.parse(line.slice(9)));
  return new Promise((resolve, reject) => {
    const check = () => {
      const found = commands().find(predicate);
      if (!found) return false;
      clearTimeout(timer);
      lines.events.off('line', check);
      resolve(found);
      return true;
    };
    const timer = setTimeout(() => {
      lines.events.off('line', check);
      reject(new Error(`no such command among ${JSON.stringify(commands())}`));
    }, timeout);
    if (!check()) lines.events.on('line', check);
  });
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
