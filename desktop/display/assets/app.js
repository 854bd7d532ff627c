'use strict';

// The display page: draws the state the system pushes over the WebSocket and sends what the
// person does back as commands. No framework; the whole page is redrawn from each state.

const BAR_WIDTH = 1085;
const TOKEN_KEY = 'vantory-display-token';
const params = new URLSearchParams(location.search);
const token = takeToken();
const fixedScale = Number(params.get('scale')) || 0;
// A desktop that has not answered for this long has gone still.
const PING_INTERVAL = 2000;
const SILENCE_LIMIT = 6000;

// The address the desktop prints carries the token. It is kept in this tab's session storage,
// which belongs to this origin (port included) alone, and taken out of the address, so that it
// is neither in the history nor shown on screen; a reload finds it again.
function takeToken() {
  const given = params.get('token');
  if (given) {
    try { sessionStorage.setItem(TOKEN_KEY, given); } catch { /* storage off: this load only */ }
    params.delete('token');
    const rest = params.toString();
    history.replaceState(null, '', location.pathname + (rest ? `?${rest}` : '') + location.hash);
    return given;
  }
  try { return sessionStorage.getItem(TOKEN_KEY) || ''; } catch { return ''; }
}

const MODIFIERS = ['shift', 'control', 'option', 'command'];

// The names and raw values of the view trees, as the system declares them (schema.js): K the
// node kinds, P the property and field names, E the enumerations. A name the system does not
// declare throws where it is looked up, instead of reading undefined from every tree.
function declared(table, what) {
  return new Proxy(Object.freeze({ ...table }), {
    get(target, name) {
      if (typeof name !== 'string') return undefined;
      if (!Object.prototype.hasOwnProperty.call(target, name)) throw new Error(`undeclared ${what}: ${name}`);
      return target[name];
    },
  });
}
const K = declared(Object.fromEntries(VANTORY_SCHEMA.kinds.map((name) => [name, name])), 'view kind');
const P = declared(Object.fromEntries(VANTORY_SCHEMA.properties.map((name) => [name, name])), 'view property');
const E = declared(Object.fromEntries(Object.entries(VANTORY_SCHEMA.enums).map(([name, values]) => [name, declared(values, `${name} value`)])), 'enumeration');

// Template images that the system names without a file, drawn as masks.
const svg = (body) => 'data:image/svg+xml,' + encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`);
const STAR = 'M12 3.2l2.7 5.5 6 .9-4.35 4.24 1.03 6-5.38-2.83-5.38 2.83 1.03-6L3.3 9.6l6-.9z';
const GLYPHS = {
  StarTemplate: svg(`<path d="${STAR}" fill="#fff"/>`),
  UnstarTemplate: svg(`<path d="${STAR}"/>`),
  NSSmartBadgeTemplate: svg('<circle cx="12" cy="12" r="3.2"/><path d="M12 2.8v2.6M12 18.6v2.6M2.8 12h2.6M18.6 12h2.6M5.5 5.5l1.85 1.85M16.65 16.65l1.85 1.85M5.5 18.5l1.85-1.85M16.65 7.35l1.85-1.85"/>'),
  NSTouchBarListViewTemplate: svg('<rect x="3" y="4" width="7" height="7" rx="1.6"/><rect x="14" y="4" width="7" height="7" rx="1.6"/><rect x="3" y="13" width="7" height="7" rx="1.6"/><rect x="14" y="13" width="7" height="7" rx="1.6"/>'),
  NSFlowViewTemplate: svg('<rect x="3" y="5" width="5" height="14" rx="1.4"/><rect x="9.5" y="5" width="5" height="14" rx="1.4"/><rect x="16" y="5" width="5" height="14" rx="1.4"/>'),
  NSTouchBarAddTemplate: svg('<path d="M12 5v14M5 12h14"/>'),
  NSStopProgressTemplate: svg('<path d="M6 6l12 12M18 6L6 18"/>'),
  NSGoLeftTemplate: svg('<path d="M15 5l-7 7 7 7"/>'),
  NSGoRightTemplate: svg('<path d="M9 5l7 7-7 7"/>'),
  generic: svg('<circle cx="12" cy="12" r="7"/>'),
};

let state = null;
let socket = null;
let connected = false;
let nextId = 1;
let retryDelay = 500;
let lastHeard = 0;
let rootFolder = '';
let tokenRefused = false;
let seenURLs = -1;
const pending = new Map();
const scrollMemory = new Map();
const keyboardModifiers = new Set();
const toggledModifiers = new Set();
let sentModifiers = '';
let activePress = null;

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function pt(value) {
  return `calc(var(--pt) * ${value})`;
}

function pointsPerPixel() {
  return 1 / parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--pt'));
}

function iconUrl(path) {
  return `/icon?path=${encodeURIComponent(path)}&token=${encodeURIComponent(token)}`;
}

// ---- the link ----

// Before each connection the page asks whether its token still opens this desktop: a refusal
// means the desktop was started again (with a new token), no answer that it is not there.
async function probe() {
  const control = new AbortController();
  const timer = setTimeout(() => control.abort(), 3000);
  try {
    const response = await fetch(`/session?token=${encodeURIComponent(token)}`, { cache: 'no-store', signal: control.signal });
    if (response.status === 403) return 'refused';
    if (!response.ok) return 'down';
    const session = await response.json();
    rootFolder = String(session.root || '');
    return 'open';
  } catch {
    return 'down';
  } finally {
    clearTimeout(timer);
  }
}

async function reach() {
  if (!token) {
    setConnection('no-token');
    return;
  }
  setConnection(connected ? 'open' : state ? 'closed' : 'connecting');
  const outcome = await probe();
  if (outcome === 'open') {
    connect();
  } else if (outcome === 'refused') {
    tokenRefused = true;
    setConnection('refused');
  } else {
    setConnection(state ? 'closed' : 'connecting');
    setTimeout(reach, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 4000);
  }
}

function connect() {
  const opened = new WebSocket(`ws://${location.host}/socket?token=${encodeURIComponent(token)}`);
  socket = opened;
  opened.onopen = () => {
    connected = true;
    lastHeard = Date.now();
    retryDelay = 500;
    setConnection('open');
    sentModifiers = '';
    syncModifiers();
  };
  opened.onmessage = (event) => {
    lastHeard = Date.now();
    let message;
    try { message = JSON.parse(event.data); } catch { return; }
    if (message.type === 'state') {
      state = message.state || {};
      render();
    } else if (message.type === 'reply') {
      const resolve = pending.get(message.id);
      pending.delete(message.id);
      if (resolve) resolve(message);
    }
  };
  opened.onclose = () => lost(opened);
}

// The socket closed, or the desktop stopped answering on it: the page greys out and tries
// again by itself.
function lost(which) {
  if (which !== socket) return;
  socket = null;
  which.onopen = which.onmessage = which.onclose = null;
  try { which.close(); } catch { /* already closed */ }
  connected = false;
  for (const resolve of pending.values()) resolve(null);
  pending.clear();
  setConnection('closed');
  setTimeout(reach, retryDelay);
}

function heartbeat() {
  if (!connected || !socket) return;
  if (Date.now() - lastHeard > SILENCE_LIMIT) {
    lost(socket);
    return;
  }
  try { socket.send(JSON.stringify({ id: nextId++, ping: true })); } catch { /* the close handler follows */ }
}

function statusCommand() {
  return rootFolder ? `desktop-sim --root ${shellWord(rootFolder)} status` : 'desktop-sim status';
}

function shellWord(text) {
  return /^[\w@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

function setConnection(which) {
  const node = $('connection');
  node.dataset.state = which;
  node.textContent = { connecting: 'connecting', open: 'live', closed: 'disconnected', refused: 'token changed', 'no-token': 'no token' }[which];
  const live = which === 'open';
  document.body.classList.toggle('offline', !live && which !== 'connecting');
  for (const id of ['main', 'dock']) {
    const part = $(id);
    if (part) part.inert = !live;
  }
  const notice = $('offline');
  notice.hidden = live || which === 'connecting';
  const text = $('offline-text');
  const command = $('offline-command');
  if (which === 'refused') {
    text.textContent = 'The desktop was started again with a new token, so this address no longer opens it. Its new address is the "display" that this command prints:';
  } else if (which === 'no-token') {
    text.textContent = 'This page needs the address with its token, as the desktop printed it. This command prints it (the "display"):';
  } else {
    text.textContent = 'The desktop does not answer. The page reconnects by itself when it is back; if it was started again elsewhere, this command prints its address (the "display"):';
  }
  command.textContent = statusCommand();
}

function send(command) {
  if (!connected) {
    toast('Not connected to the desktop');
    return Promise.resolve(null);
  }
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    socket.send(JSON.stringify({ id, command }));
  }).then((reply) => {
    const error = reply && (reply.error || (reply.result && reply.result.error));
    if (error) toast(String(error));
    return reply;
  });
}

// A passing notice that something happened outside the page (a link was opened).
let noticeTimer = 0;
function notice(text, link) {
  const node = $('notice');
  node.replaceChildren(element('span', 'notice-title', text));
  if (link) node.append(element('span', 'notice-link', link));
  node.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { node.hidden = true; }, 5000);
}

let toastTimer = 0;
function toast(text) {
  const node = $('toast');
  node.textContent = text;
  node.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { node.hidden = true; }, 3500);
}

// ---- drawing ----

function render() {
  renderTouchBar();
  renderDock();
  renderOpenedURLs();
  renderAlerts();
  renderStatus();
  renderRunning();
  renderWindows();
  renderPanels();
  renderModifierToggles();
}

// The running applications; `catalog`, when the system sends one, is every bundle it knows.
function runningApps() {
  return Array.isArray(state.applications) ? state.applications : [];
}

function iconOf(app) {
  return app && (app.iconPath || app.icon);
}

function appByPid(pid) {
  return runningApps().find((app) => app.pid === pid);
}

function shownBar() {
  const bars = Array.isArray(state.bars) ? state.bars : [];
  for (let index = bars.length - 1; index >= 0; --index) {
    if (!bars[index].minimized) return bars[index];
  }
  return null;
}

function renderTouchBar() {
  const region = $('app-region');
  rememberScrolling(region);
  region.replaceChildren();
  region.classList.remove('principal');
  const bar = shownBar();
  if (bar && bar.tree) {
    if (bar.tree.properties && bar.tree.properties[P.principalItemIdentifier]) region.classList.add('principal');
    for (const item of bar.tree.children || []) {
      const drawn = renderNode(item, bar.pid, false);
      if (drawn) region.append(drawn);
    }
    region.dataset.tray = bar.trayIdentifier || '';
  } else {
    const front = appByPid(state.frontmost);
    region.append(element('span', 'tb-empty', front ? front.name : ''));
    region.dataset.tray = '';
  }
  restoreScrolling(region);
  // The system names a scrubber item by its index in the first scrubber of the shown bar.
  const first = region.querySelector('.scrubber');
  if (first) {
    for (const cell of first.querySelectorAll('.scrubber-item[data-view]')) cell.dataset.name = cell.dataset.index;
  }

  const strip = $('control-strip');
  strip.replaceChildren();
  const trayItems = Array.isArray(state.trayItems) ? state.trayItems : [];
  for (const item of trayItems) {
    if (item.present === false || !item.tree || !(item.tree.children || []).length) continue;
    const drawn = renderNode(item.tree, item.pid, true);
    if (drawn) {
      drawn.dataset.identifier = item.identifier || '';
      strip.append(drawn);
    }
  }
}

function applyViewProperties(node, properties) {
  if (!properties) return;
  if (typeof properties[P.alphaValue] === 'number' && properties[P.alphaValue] < 1) node.style.opacity = String(properties[P.alphaValue]);
  if (properties[P.hidden]) node.style.display = 'none';
  if (properties[P.accessibilityTitle]) {
    node.title = properties[P.accessibilityTitle];
    node.setAttribute('aria-label', properties[P.accessibilityTitle]);
  }
}

function makeTouchable(node, process, view, label) {
  node.dataset.view = String(view);
  node.dataset.process = String(process);
  if (label) node.dataset.name = label;
  node.tabIndex = 0;
  node.setAttribute('role', 'button');
  if (label && !node.getAttribute('aria-label')) node.setAttribute('aria-label', label);
}

function renderNode(node, process, inStrip) {
  const properties = node.properties || {};
  switch (node.kind) {
  case K.touchBar: {
    const group = element('div', 'group');
    for (const child of node.children || []) {
      const drawn = renderNode(child, process, inStrip);
      if (drawn) group.append(drawn);
    }
    return group;
  }
  case K.customItem:
  case K.groupItem:
  case K.item: {
    const item = element('div', 'item');
    item.dataset.identifier = properties[P.identifier] || '';
    for (const child of node.children || []) {
      const drawn = renderNode(child, process, inStrip);
      if (drawn) item.append(drawn);
    }
    return item;
  }
  case K.space: {
    const identifier = properties[P.identifier] || '';
    const size = identifier.includes('Flexible') ? 'flexible' : identifier.includes('Large') ? 'large' : 'small';
    return element('div', `space-${size}`);
  }
  case K.button:
    return renderButton(node, process, inStrip);
  case K.segmentedControl:
    return renderSegmented(node, process);
  case K.scrubber:
    return renderScrubber(node, process);
  case K.imageView: {
    const holder = element('div', 'view');
    const image = renderImage(properties[P.image], 28);
    if (image) holder.append(image);
    applyViewProperties(holder, properties);
    makeTouchable(holder, process, node.id, properties[P.accessibilityTitle]);
    return holder;
  }
  case K.textField:
    return renderTextField(node);
  default: {
    const view = element('div', 'view');
    applyViewProperties(view, properties);
    for (const child of node.children || []) {
      const drawn = renderNode(child, process, inStrip);
      if (drawn) view.append(drawn);
    }
    return view;
  }
  }
}

// A tile with the first letter of the name, where an icon cannot be loaded.
function placeholder(label, size, className) {
  const tile = element('span', className || 'icon-placeholder', (label || '?').slice(0, 1).toUpperCase());
  if (size) {
    tile.style.width = pt(size);
    tile.style.height = pt(size);
    tile.style.fontSize = pt(size * 0.55);
  }
  return tile;
}

function withFallback(img, label, size, className) {
  img.addEventListener('error', () => img.replaceWith(placeholder(label, size, className)), { once: true });
  return img;
}

function renderImage(image, size, label) {
  if (!image || image.valid === false) return null;
  if (image.template || (!image.file && image.name)) {
    const glyph = element('span', 'glyph-img');
    const ownGlyph = GLYPHS[image.name] || GLYPHS.generic;
    const useMask = (source) => {
      glyph.style.webkitMaskImage = `url("${source}")`;
      glyph.style.maskImage = `url("${source}")`;
    };
    useMask(image.file ? iconUrl(image.file) : ownGlyph);
    if (image.file) {
      // A mask that fails to load draws nothing: fall back to the page's glyph for the name.
      const probe = new Image();
      probe.onerror = () => useMask(ownGlyph);
      probe.src = iconUrl(image.file);
    }
    const side = Math.min(Math.max(image.width || 18, image.height || 18, 14), 22);
    glyph.style.width = pt(side);
    glyph.style.height = pt(side);
    return glyph;
  }
  if (!image.file) return null;
  const img = element('img', 'icon-img');
  img.src = iconUrl(image.file);
  img.alt = image.accessibilityDescription || '';
  img.draggable = false;
  img.style.width = pt(size);
  img.style.height = pt(size);
  return withFallback(img, label || image.accessibilityDescription, size);
}

function renderTextField(node) {
  const properties = node.properties || {};
  const colour = properties[P.textColor] || '';
  const text = element('span', 'text-field', properties[P.stringValue] || '');
  if (colour.startsWith('secondary')) text.classList.add('secondary');
  if (colour.startsWith('tertiary')) text.classList.add('tertiary');
  applyViewProperties(text, properties);
  return text;
}

function renderButton(node, process, inStrip) {
  const properties = node.properties || {};
  const button = element('div', 'key');
  if (properties[P.bordered] === false) button.classList.add('borderless');
  if (inStrip) button.classList.add('strip-button');
  if (properties[P.enabled] === false) button.classList.add('disabled');
  const on = properties[P.state] === E.ControlStateValue.on;
  const image = on && properties[P.alternateImage] ? properties[P.alternateImage] : properties[P.image];
  if (on && properties[P.buttonType] === E.ButtonType.switchButton) button.classList.add('star-on');
  const drawn = renderImage(image, 24, properties[P.title] || properties[P.accessibilityTitle]);
  // Position 0 means no image, but a button with nothing else to show still shows its image.
  if (drawn && (properties[P.imagePosition] !== E.CellImagePosition.noImage || !properties[P.title])) button.append(drawn);
  if (properties[P.title]) button.append(element('span', 'title', properties[P.title]));
  applyViewProperties(button, properties);
  makeTouchable(button, process, node.id, properties[P.title] || properties[P.accessibilityTitle]);
  return button;
}

function renderSegmented(node, process) {
  const properties = node.properties || {};
  const control = element('div', 'segmented');
  const segments = properties[P.segments] || [];
  segments.forEach((segment, index) => {
    const cell = element('div', 'segment', segment[P.label] || '');
    cell.style.width = pt(segment[P.width] || 80);
    if (index === properties[P.selectedSegment]) cell.classList.add('selected');
    control.append(cell);
  });
  applyViewProperties(control, properties);
  makeTouchable(control, process, node.id, properties[P.accessibilityTitle]);
  control.setAttribute('aria-label', segments.map((segment) => segment[P.label]).join(' '));
  return control;
}

function renderScrubber(node, process) {
  const properties = node.properties || {};
  const views = new Map((node.children || []).map((child) => [child.id, child]));
  const scrubber = element('div', 'scrubber');
  scrubber.dataset.scrubber = `${process}:${node.id}`;
  scrubber.dataset.offset = String(properties[P.scrollOffset] || 0);
  scrubber.style.width = pt(properties[P.visibleWidth] || 600);
  const scroller = element('div', 'scrubber-scroll');
  const content = element('div', 'scrubber-content');
  content.style.width = pt(properties[P.contentWidth] || 0);
  const style = properties[P.selectionBackgroundStyle] === 'outlineOverlay' ? 'outline' : 'rounded';
  for (const item of properties[P.items] || []) {
    const view = views.get(item[P.view]);
    const cell = element('div', 'scrubber-item');
    cell.style.left = pt(item[P.x] || 0);
    cell.style.width = pt(item[P.width] || 0);
    cell.dataset.index = String(item[P.index]);
    if (item[P.index] === properties[P.selectedIndex]) cell.classList.add('selected', style);
    if (view) {
      applyViewProperties(cell, view.properties);
      const inner = (view.children || [])[0];
      if (inner && inner.kind === K.textField) {
        cell.classList.add('text');
        cell.append(renderTextField(inner));
      } else if (inner) {
        const innerProperties = inner.properties || {};
        const image = renderImage(innerProperties[P.image], Math.min(item[P.height] || 30, 30) - 2, innerProperties[P.accessibilityTitle]);
        if (image) {
          if (typeof innerProperties[P.alphaValue] === 'number' && innerProperties[P.alphaValue] < 1) image.style.opacity = String(innerProperties[P.alphaValue]);
          cell.append(image);
        }
        const label = innerProperties[P.accessibilityTitle];
        if (label) {
          cell.title = label;
          cell.setAttribute('aria-label', label);
        }
        makeTouchable(cell, process, view.id, label);
      }
    }
    content.append(cell);
  }
  scroller.append(content);
  scrubber.append(scroller);
  if (properties[P.showsAdditionalContentIndicators] !== false) {
    const left = element('div', 'fade left');
    const right = element('div', 'fade right');
    scrubber.append(left, right);
    const update = () => {
      left.classList.toggle('shown', scroller.scrollLeft > 1);
      right.classList.toggle('shown', scroller.scrollLeft + scroller.clientWidth < scroller.scrollWidth - 1);
    };
    scroller.addEventListener('scroll', update);
    requestAnimationFrame(update);
  }
  scroller.addEventListener('wheel', (event) => {
    if (Math.abs(event.deltaY) > Math.abs(event.deltaX)) {
      scroller.scrollLeft += event.deltaY;
      event.preventDefault();
    }
  }, { passive: false });
  return scrubber;
}

// A scrubber keeps where the person scrolled it until the application moves it itself.
function rememberScrolling(region) {
  for (const scrubber of region.querySelectorAll('.scrubber')) {
    const scroller = scrubber.querySelector('.scrubber-scroll');
    scrollMemory.set(scrubber.dataset.scrubber, { offset: scrubber.dataset.offset, left: scroller.scrollLeft });
  }
}

function restoreScrolling(region) {
  const perPoint = 1 / pointsPerPixel();
  for (const scrubber of region.querySelectorAll('.scrubber')) {
    const scroller = scrubber.querySelector('.scrubber-scroll');
    const memory = scrollMemory.get(scrubber.dataset.scrubber);
    scroller.scrollLeft = memory && memory.offset === scrubber.dataset.offset ? memory.left : Number(scrubber.dataset.offset) * perPoint;
  }
}

function renderDock() {
  const dock = $('dock');
  dock.replaceChildren();
  const catalog = Array.isArray(state.catalog) ? state.catalog : [];
  const running = runningApps();
  const pathOf = (app) => app.bundlePath || app.path;
  const known = new Set(catalog.map((app) => app.bundleIdentifier || pathOf(app)));
  const entries = catalog.slice();
  for (const app of running) {
    if (app.activationPolicy === 'regular' && !known.has(app.bundleIdentifier || pathOf(app))) entries.push(app);
  }
  const regular = [];
  const others = [];
  for (const app of entries) {
    const live = running.find((each) => (app.bundleIdentifier && each.bundleIdentifier === app.bundleIdentifier) || (pathOf(app) && pathOf(each) === pathOf(app)));
    const policy = (live && live.activationPolicy) || app.activationPolicy || 'regular';
    (policy === 'regular' ? regular : others).push({ app, live });
  }
  const draw = ({ app, live }) => {
    const name = app.name || app.bundleIdentifier || pathOf(app);
    const button = element('button', 'dock-app');
    button.type = 'button';
    button.dataset.app = app.bundleIdentifier || pathOf(app) || '';
    button.setAttribute('aria-label', name);
    if (live) button.classList.add('running');
    if (live && live.pid === state.frontmost) button.classList.add('frontmost');
    if (live && live.hidden) button.classList.add('hidden-app');
    const icon = iconOf(app) || iconOf(live);
    if (icon) {
      const img = element('img');
      img.src = iconUrl(icon);
      img.alt = '';
      img.draggable = false;
      button.append(withFallback(img, name, 0, 'placeholder'));
    } else {
      button.append(element('span', 'placeholder', (name || '?').slice(0, 1).toUpperCase()));
    }
    button.append(element('span', 'dot'));
    // The name shows above the icon while the pointer is on it (or it has the focus), in a
    // label of the page's own that the dock's scrolling cannot clip.
    const showName = () => showDockLabel(button, name);
    button.addEventListener('pointerenter', showName);
    button.addEventListener('focus', showName);
    button.addEventListener('pointerleave', hideDockLabel);
    button.addEventListener('blur', hideDockLabel);
    button.addEventListener('click', () => {
      send({ verb: live ? 'activate' : 'launch', app: button.dataset.app });
    });
    button.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      openDockMenu(event, name, button.dataset.app, Boolean(live));
    });
    dock.append(button);
  };
  regular.forEach(draw);
  if (others.length) {
    dock.append(element('div', 'dock-separator'));
    others.forEach(draw);
  }
  // A new state redraws the dock under the pointer: the name stays on the icon it was on.
  const labelled = labelledApp && [...dock.querySelectorAll('.dock-app')].find((button) => button.dataset.app === labelledApp);
  if (labelled && labelled.matches(':hover, :focus')) showDockLabel(labelled, labelled.getAttribute('aria-label'));
  else hideDockLabel();
}

let labelledApp = null;
function showDockLabel(button, name) {
  labelledApp = button.dataset.app;
  const label = $('dock-label');
  label.textContent = name;
  label.hidden = false;
  const icon = button.getBoundingClientRect();
  const width = label.offsetWidth;
  label.style.left = `${Math.max(4, Math.min(icon.left + icon.width / 2 - width / 2, innerWidth - width - 4))}px`;
  label.style.top = `${icon.top - label.offsetHeight - 14}px`;
}

function hideDockLabel() {
  labelledApp = null;
  $('dock-label').hidden = true;
}

// Links the applications opened: the newest as a passing notice, every one in a list.
function renderOpenedURLs() {
  const opened = Array.isArray(state.openedURLs) ? state.openedURLs : [];
  if (seenURLs >= 0 && opened.length > seenURLs) {
    const latest = opened[opened.length - 1];
    const owner = appByPid(latest.opener);
    notice(`${owner ? owner.name : 'An application'} opened a link`, String(latest.url || ''));
  }
  seenURLs = opened.length;
  $('links-card').hidden = opened.length === 0;
  const list = $('links');
  list.replaceChildren();
  for (const each of opened.slice(-50).reverse()) {
    const owner = appByPid(each.opener);
    const url = String(each.url || '');
    const row = element('li', 'link-row');
    let shown;
    if (/^https?:\/\//i.test(url)) {
      shown = element('a', 'link-url', url);
      shown.href = url;
      shown.target = '_blank';
      shown.rel = 'noopener noreferrer';
    } else {
      shown = element('span', 'link-url', url);
    }
    row.append(element('span', 'link-opener', owner ? owner.name : `process ${each.opener}`), shown);
    list.append(row);
  }
}

function openDockMenu(event, name, app, isRunning) {
  const menu = $('dock-menu');
  menu.replaceChildren(element('div', 'title', name));
  const entries = isRunning ? [['Activate', 'activate'], ['Hide', 'hide'], ['Quit', 'quit']] : [['Open', 'launch']];
  for (const [label, verb] of entries) {
    const item = element('button', '', label);
    item.type = 'button';
    item.addEventListener('click', () => {
      menu.hidden = true;
      send({ verb, app });
    });
    menu.append(item);
  }
  menu.hidden = false;
  const rect = menu.getBoundingClientRect();
  menu.style.left = `${Math.min(event.clientX, innerWidth - rect.width - 8)}px`;
  menu.style.top = `${Math.max(8, event.clientY - rect.height - 8)}px`;
}

function renderAlerts() {
  const layer = $('alerts');
  const alerts = Array.isArray(state.alerts) ? state.alerts : [];
  layer.replaceChildren();
  layer.hidden = alerts.length === 0;
  for (const alert of alerts) {
    const card = element('div', 'alert');
    card.setAttribute('role', 'alertdialog');
    const owner = appByPid(alert.pid);
    const icon = iconOf(alert) || iconOf(owner);
    if (icon) {
      const img = element('img');
      img.src = iconUrl(icon);
      img.alt = '';
      card.append(withFallback(img, owner && owner.name, 0, 'placeholder'));
    }
    card.append(element('h3', '', alert.messageText || (owner ? owner.name : 'Alert')));
    if (alert.informativeText) card.append(element('p', '', alert.informativeText));
    const buttons = element('div', 'buttons');
    const titles = alert.buttons && alert.buttons.length ? alert.buttons : ['OK'];
    titles.forEach((title, index) => {
      const button = element('button', 'action', title);
      button.type = 'button';
      button.addEventListener('click', () => send({ verb: 'answer', button: index, pid: alert.pid, alert: alert.id }));
      buttons.append(button);
    });
    card.append(buttons);
    layer.append(card);
  }
}

function renderRunning() {
  const table = $('running');
  table.replaceChildren();
  for (const app of runningApps()) {
    const row = element('div', 'running-row');
    row.setAttribute('role', 'row');
    row.dataset.app = app.bundleIdentifier || app.bundlePath || String(app.pid);
    const icon = iconOf(app);
    if (icon) {
      const img = element('img', 'running-icon');
      img.src = iconUrl(icon);
      img.alt = '';
      row.append(withFallback(img, app.name, 0, 'running-icon icon-placeholder'));
    } else {
      row.append(placeholder(app.name, 0, 'running-icon icon-placeholder'));
    }
    const name = element('span', 'running-name', app.name || app.bundleIdentifier || '?');
    const badges = element('span', 'badges');
    if (app.pid === state.frontmost) badges.append(element('span', 'badge front', 'frontmost'));
    if (app.hidden) badges.append(element('span', 'badge', 'hidden'));
    if (app.activationPolicy && app.activationPolicy !== 'regular') badges.append(element('span', 'badge', app.activationPolicy));
    const pid = element('span', 'running-pid', `pid ${app.pid}`);
    const actions = element('span', 'running-actions');
    const target = app.bundleIdentifier || app.bundlePath || String(app.pid);
    for (const [label, verb] of [['Activate', 'activate'], ['Hide', 'hide'], ['Quit', 'quit']]) {
      const button = element('button', 'mini', label);
      button.type = 'button';
      button.addEventListener('click', () => send({ verb, app: target }));
      actions.append(button);
    }
    row.append(name, badges, pid, actions);
    table.append(row);
  }
}

function renderStatus() {
  const front = appByPid(state.frontmost);
  $('frontmost').textContent = front ? front.name : 'No application';
  const strip = state.controlStrip || {};
  const parts = [];
  if (strip.pid !== undefined && strip.pid !== null) parts.push(`Control Strip process ${strip.pid}`);
  if (state.sequence !== undefined) parts.push(`change ${state.sequence}`);
  $('strip-info').textContent = parts.join(' · ');
}

// Windows, sheets and popovers as their processes mirror them. A sheet hangs from under its
// parent's title bar, over the parent dimmed; a popover points its arrow at the view it was
// shown from. A click on a control is a `click` on its view, named exactly by its id and
// process; a segmented control is clicked at the middle of the segment, in points from its
// left edge, which is how it knows the segment, and a popup button at the middle of the item's
// row of its menu, in points from its top edge.

function renderWindows() {
  const holder = $('windows');
  const windows = Array.isArray(state.windows) ? state.windows : [];
  // The whole list is redrawn: the window that had the focus gets it back.
  const focused = document.activeElement && document.activeElement.closest && document.activeElement.closest('.window');
  const focusedWindow = focused ? `${focused.dataset.process}:${focused.dataset.window}` : null;
  holder.replaceChildren();
  holder.style.minHeight = '';
  holder.hidden = windows.length === 0;
  const cards = new Map();
  const sheets = [];
  const popovers = [];
  for (const shown of windows) {
    const tree = shown.tree || shown;
    const properties = tree.properties || {};
    const card = drawWindow(shown, tree, properties);
    cards.set(`${shown.pid}:${tree.id}`, card);
    if (properties[P.sheetParent] !== undefined && properties[P.sheetParent] !== null) sheets.push({ card, parent: `${shown.pid}:${properties[P.sheetParent]}` });
    else if (properties[P.role] === 'popover') popovers.push({ card, pid: shown.pid, properties });
    else holder.append(card);
  }
  for (const { card, parent } of sheets) {
    const parentCard = cards.get(parent);
    if (!parentCard || !parentCard.isConnected) {
      holder.append(card);
      continue;
    }
    parentCard.classList.add('has-sheet');
    card.classList.add('attached');
    const dim = element('div', 'sheet-dim');
    parentCard.append(dim, card);
    const bar = parentCard.querySelector(':scope > .titlebar');
    const top = bar ? bar.offsetHeight : 0;
    dim.style.top = `${top}px`;
    card.style.top = `${top}px`;
    // The parent is at least as tall as the sheet that hangs in it.
    const body = parentCard.querySelector(':scope > .body');
    const needed = top + card.offsetHeight + 16 - parentCard.offsetHeight;
    if (needed > 0) body.style.minHeight = `${body.offsetHeight + needed}px`;
  }
  for (const popover of popovers) {
    holder.append(popover.card);
    placePopover(holder, popover);
  }
  for (const [key, card] of cards) {
    if (focusedWindow === key) card.focus({ preventScroll: true });
  }
}

function drawWindow(shown, tree, properties) {
  const owner = appByPid(shown.pid);
  const title = properties[P.title] || shown.title || (owner ? owner.name : 'Window');
  const isSheet = properties[P.sheetParent] !== undefined && properties[P.sheetParent] !== null;
  const isPopover = properties[P.role] === 'popover';
  const card = element('div', 'window');
  card.dataset.window = String(tree.id);
  card.dataset.process = String(shown.pid);
  card.setAttribute('role', 'dialog');
  card.setAttribute('aria-label', title);
  if (isSheet) card.classList.add('sheet');
  if (isPopover) card.classList.add('popover');
  if (shown.key) card.classList.add('key-window');
  // Keys typed while a window card has the focus go to the key window, as on a screen.
  card.tabIndex = 0;
  // Sheets and popovers have no title bar.
  if (!isSheet && !isPopover) {
    const bar = element('div', 'titlebar');
    const close = (tree.children || []).find((child) => (child.properties || {})[P.standardWindowButton] === 'close');
    if (close) {
      const button = element('button', 'w-close');
      button.type = 'button';
      button.setAttribute('aria-label', 'Close');
      button.addEventListener('click', () => clickView(shown.pid, close.id));
      bar.append(button);
    }
    bar.append(element('span', '', title));
    card.append(bar);
  }
  if (isPopover) card.append(element('div', 'popover-arrow'));
  const body = element('div', 'body');
  const size = properties[P.contentSize];
  if (size && size[P.width] && !isPopover) body.style.width = `${Math.min(size[P.width], 900)}px`;
  for (const child of tree.children || []) {
    const drawn = renderWindowView(child, shown.pid);
    if (drawn) body.append(drawn);
  }
  if (!body.childElementCount && shown.summary) body.textContent = shown.summary;
  card.append(body);
  // A click on the window's background is a click on its content view: it closes a transient
  // popover of the same application, as a click anywhere else in its windows would.
  const content = (tree.children || []).find((child) => !(child.properties || {})[P.standardWindowButton] && !(child.properties || {})[P.windowToolbar]);
  if (content) {
    body.addEventListener('click', (event) => {
      if (event.target === body || event.target.classList.contains('w-group')) clickView(shown.pid, content.id);
    });
  }
  return card;
}

function placePopover(holder, { card, pid, properties }) {
  const anchor = properties[P.relativeToView] === undefined ? null
    : holder.querySelector(`.window:not(.popover) [data-process="${pid}"][data-view="${properties[P.relativeToView]}"]`);
  if (!anchor) {
    card.classList.add('unanchored');
    return;
  }
  // The arrow is a square turned by 45 degrees around the card's edge: its tip stands out by
  // half its diagonal, about 11 pixels.
  const arrow = 12;
  const frame = holder.getBoundingClientRect();
  const at = anchor.getBoundingClientRect();
  const above = properties[P.preferredEdge] === E.RectEdge.minY;
  const width = card.offsetWidth;
  const middle = at.left + at.width / 2 - frame.left;
  const left = Math.max(0, Math.min(middle - width / 2, frame.width - width));
  const top = above ? at.top - frame.top - arrow - card.offsetHeight : at.bottom - frame.top + arrow;
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
  card.classList.toggle('above', above);
  card.querySelector('.popover-arrow').style.left = `${middle - left}px`;
  holder.style.minHeight = `${Math.max(holder.offsetHeight, top + card.offsetHeight + 8)}px`;
}

function clickView(pid, viewId, extra = {}) {
  return send({ verb: 'click', viewId, pid, ...extra });
}

function titleOf(properties) {
  const attributed = properties[P.attributedTitle];
  return properties[P.title] || (attributed && attributed.string) || properties[P.accessibilityTitle] || '';
}

function controlButton(className, text, pid, node) {
  const button = element('button', className, text);
  button.type = 'button';
  button.dataset.view = String(node.id);
  button.dataset.process = String(pid);
  if ((node.properties || {})[P.enabled] === false) {
    button.disabled = true;
    button.classList.add('disabled');
  }
  button.addEventListener('click', () => clickView(pid, node.id));
  return button;
}

// Push buttons that answer Return (the default button) or Escape stand in a row at the bottom
// right, in their order; the control just before them (an add and remove pair) at its left.
function isDialogButton(node) {
  const properties = node.properties || {};
  return node.kind === K.button && properties[P.buttonType] !== E.ButtonType.switchButton && !properties[P.hidden] && (properties[P.keyEquivalent] === '\r' || properties[P.keyEquivalent] === '\u001b');
}

function renderWindowView(node, pid) {
  const properties = node.properties || {};
  if (properties[P.hidden] || properties[P.standardWindowButton]) return null;
  let drawn;
  switch (node.kind) {
  case K.button:
  case K.linkButton:
    if (properties[P.buttonType] === E.ButtonType.switchButton) {
      drawn = controlButton('w-check', undefined, pid, node);
      drawn.setAttribute('role', 'checkbox');
      drawn.setAttribute('aria-checked', String(properties[P.state] === E.ControlStateValue.on));
      drawn.append(element('span', properties[P.state] === E.ControlStateValue.on ? 'box on' : 'box'), element('span', '', properties[P.title] || ''));
    } else {
      drawn = controlButton(node.kind === K.linkButton ? 'w-link' : 'w-button', titleOf(properties), pid, node);
      if (properties[P.keyEquivalent] === '\r') drawn.classList.add('default');
    }
    break;
  case K.textField:
    drawn = element('span', 'w-text', properties[P.stringValue] || '');
    break;
  case K.imageView:
    drawn = renderImage(properties[P.image], 32, properties[P.accessibilityTitle]) || element('span');
    break;
  case K.shortcutRecorder:
    drawn = controlButton('w-recorder', properties[P.recording] ? 'Type a shortcut…' : shortcutText(properties[P.shortcut]) || 'Record Shortcut', pid, node);
    if (properties[P.recording]) drawn.classList.add('recording');
    break;
  case K.segmentedControl: {
    drawn = element('span', 'w-segments');
    drawn.setAttribute('role', 'group');
    let edge = 0;
    (properties[P.segments] || []).forEach((segment, index) => {
      const width = Number(segment[P.width]) || 80;
      const middle = edge + width / 2;
      edge += width;
      const cell = element('button', index === properties[P.selectedSegment] ? 'on' : '', segment[P.label] || '');
      cell.type = 'button';
      cell.dataset.segment = String(index);
      if (segment[P.enabled] === false || properties[P.enabled] === false) cell.disabled = true;
      cell.addEventListener('click', () => clickView(pid, node.id, { x: middle }));
      drawn.append(cell);
    });
    break;
  }
  case K.popUpButton: {
    drawn = element('select', 'w-popup');
    drawn.dataset.view = String(node.id);
    drawn.dataset.process = String(pid);
    const items = properties[P.items] || [];
    if (properties[P.indexOfSelectedItem] === undefined || properties[P.indexOfSelectedItem] < 0) {
      const none = element('option', '', '');
      none.value = '-1';
      drawn.append(none);
    }
    items.forEach((item, index) => {
      const option = element('option', '', item[P.title] || '');
      option.value = String(index);
      option.selected = index === properties[P.indexOfSelectedItem];
      drawn.append(option);
    });
    // The click carries the whole gesture: the button is the first row of the menu that pops
    // down from it, so item i is chosen at the middle of row i + 1, in points from the top.
    // Until the application takes the choice, the popup shows what the system last sent.
    const row = Number(properties[P.rowHeight]) || 22;
    drawn.addEventListener('change', () => {
      const index = Number(drawn.value);
      if (index < 0) return renderWindows();
      return clickView(pid, node.id, { x: 1, y: (index + 1.5) * row }).then(() => renderWindows());
    });
    break;
  }
  case K.tableView: {
    drawn = element('div', 'w-table');
    drawn.setAttribute('role', 'listbox');
    drawn.dataset.view = String(node.id);
    const selected = new Set(properties[P.selectedRowIndexes] || []);
    (node.children || []).forEach((row, index) => {
      const line = element('div', selected.has(index) ? 'w-row selected' : 'w-row');
      line.setAttribute('role', 'option');
      line.setAttribute('aria-selected', String(selected.has(index)));
      line.dataset.view = String(row.id);
      line.addEventListener('click', (event) => {
        if (event.target === line) clickView(pid, row.id);
      });
      for (const child of row.children || []) {
        const inner = renderWindowView(child, pid);
        if (inner) line.append(inner);
      }
      drawn.append(line);
    });
    if (!drawn.childElementCount) drawn.append(element('div', 'w-empty', 'No items'));
    break;
  }
  default:
    drawn = element('div', properties[P.windowToolbar] ? 'w-toolbar' : 'w-group');
    if (node.kind === K.appOverrideCell || (node.children || []).some((child) => child.kind === K.popUpButton)) drawn.className = 'w-cell';
    const children = node.children || [];
    const first = children.findIndex(isDialogButton);
    const footer = first < 0 ? null : element('div', 'w-buttons');
    const leading = footer && first > 0 && children[first - 1].kind === K.segmentedControl ? first - 1 : first;
    children.forEach((child, index) => {
      const inner = renderWindowView(child, pid);
      if (!inner) return;
      if (footer && index === leading && leading !== first) {
        inner.classList.add('w-leading');
        footer.append(inner);
      } else if (footer && isDialogButton(child)) {
        footer.append(inner);
      } else {
        drawn.append(inner);
      }
    });
    if (footer && footer.childElementCount) drawn.append(footer);
    if (!drawn.childElementCount) return null;
    if (properties[P.accessibilityTitle]) drawn.setAttribute('aria-label', properties[P.accessibilityTitle]);
  }
  if (typeof properties[P.alphaValue] === 'number' && properties[P.alphaValue] < 1) drawn.style.opacity = String(properties[P.alphaValue]);
  return drawn;
}

// An open panel waits for a choice: the applications of the folder it starts in, from the
// bundles the system knows, each to tick; Open sends the ticked ones, Cancel none.
function renderPanels() {
  const layer = $('panels');
  const panels = Array.isArray(state.panels) ? state.panels : [];
  const catalog = Array.isArray(state.catalog) ? state.catalog : [];
  const ticked = new Map();
  for (const box of layer.querySelectorAll('input[type=checkbox], input[type=radio]')) {
    if (box.checked) ticked.set(`${box.dataset.panel}:${box.value}`, true);
  }
  layer.replaceChildren();
  layer.hidden = panels.length === 0;
  for (const panel of panels) {
    const card = element('div', 'panel');
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-label', 'Open');
    card.dataset.panel = String(panel.id);
    const folder = panel.directoryURL ? panel.directoryURL.replace(/\/+$/, '') : '';
    card.append(element('h3', '', folder ? folder.split('/').pop() : 'Applications'));
    if (folder) card.append(element('p', 'small', folder));
    const list = element('div', 'panel-list');
    const shown = catalog.filter((app) => app.bundlePath && (!folder || app.bundlePath.startsWith(`${folder}/`)))
      .sort((a, b) => String(a.name || a.bundlePath).localeCompare(String(b.name || b.bundlePath), undefined, { numeric: true }));
    const open = element('button', 'action primary', 'Open');
    open.type = 'button';
    const update = () => { open.disabled = !list.querySelector('input:checked'); };
    for (const app of shown) {
      const row = element('label', 'panel-item');
      const box = element('input');
      box.type = panel.allowsMultipleSelection ? 'checkbox' : 'radio';
      box.name = `panel-${panel.id}`;
      box.value = app.bundlePath;
      box.dataset.panel = String(panel.id);
      box.checked = ticked.has(`${panel.id}:${app.bundlePath}`);
      box.addEventListener('change', update);
      row.append(box);
      const icon = iconOf(app);
      if (icon) {
        const img = element('img');
        img.src = iconUrl(icon);
        img.alt = '';
        row.append(withFallback(img, app.name, 0, 'panel-icon placeholder'));
      }
      row.append(element('span', '', app.name || app.bundlePath.split('/').pop()));
      list.append(row);
    }
    if (!shown.length) list.append(element('p', 'small', 'No applications here'));
    card.append(list);
    const buttons = element('div', 'buttons');
    const cancel = element('button', 'action', 'Cancel');
    cancel.type = 'button';
    cancel.addEventListener('click', () => send({ verb: 'cancel-panel', panel: panel.id }));
    open.addEventListener('click', () => {
      const paths = [...list.querySelectorAll('input:checked')].map((box) => box.value);
      if (paths.length) send({ verb: 'choose', panel: panel.id, paths });
    });
    update();
    buttons.append(cancel, open);
    card.append(buttons);
    layer.append(card);
  }
}

// A recorded shortcut as the system draws one: the modifiers Control, Option, Shift, Command
// in that order, then the key ("⌃⌥K").
const KEY_CHARACTERS = "asdfhgzxcv\u0000bqweryt123465=97-80]ou[ip\u0000lj'k;\\,/nm.\u0000\u0000`";
const KEY_GLYPHS = {
  [E.KeyCode.returnKey]: '↩', [E.KeyCode.tab]: '⇥', [E.KeyCode.space]: 'Space', [E.KeyCode.deleteKey]: '⌫', [E.KeyCode.escape]: '⎋',
  [E.KeyCode.keypadEnter]: '⌤', [E.KeyCode.forwardDelete]: '⌦', [E.KeyCode.home]: '↖', [E.KeyCode.end]: '↘',
  [E.KeyCode.pageUp]: '⇞', [E.KeyCode.pageDown]: '⇟',
  [E.KeyCode.leftArrow]: '←', [E.KeyCode.rightArrow]: '→', [E.KeyCode.downArrow]: '↓', [E.KeyCode.upArrow]: '↑',
  [E.KeyCode.f1]: 'F1', [E.KeyCode.f2]: 'F2', [E.KeyCode.f3]: 'F3', [E.KeyCode.f4]: 'F4', [E.KeyCode.f5]: 'F5', [E.KeyCode.f6]: 'F6',
  [E.KeyCode.f7]: 'F7', [E.KeyCode.f8]: 'F8', [E.KeyCode.f9]: 'F9', [E.KeyCode.f10]: 'F10', [E.KeyCode.f11]: 'F11', [E.KeyCode.f12]: 'F12',
};
const SHORTCUT_MODIFIERS = [[E.ModifierFlags.Control, '⌃'], [E.ModifierFlags.Option, '⌥'], [E.ModifierFlags.Shift, '⇧'], [E.ModifierFlags.Command, '⌘']];

function shortcutText(shortcut) {
  if (!shortcut || typeof shortcut[P.keyCode] !== 'number') return '';
  const flags = Number(shortcut[P.modifierFlags]) || 0;
  const modifiers = SHORTCUT_MODIFIERS.filter(([mask]) => flags & mask).map(([, glyph]) => glyph).join('');
  const character = KEY_CHARACTERS[shortcut[P.keyCode]];
  const key = KEY_GLYPHS[shortcut[P.keyCode]] || (character && character !== '\u0000' ? character.toUpperCase() : `Key ${shortcut[P.keyCode]}`);
  return modifiers + key;
}

// ---- input ----

function modifierString() {
  return MODIFIERS.filter((name) => keyboardModifiers.has(name) || toggledModifiers.has(name)).join('+');
}

function syncModifiers() {
  const wanted = modifierString();
  renderModifierToggles();
  if (wanted === sentModifiers || !connected) return;
  sentModifiers = wanted;
  send(wanted ? { verb: 'hold', modifiers: wanted } : { verb: 'release' });
}

const MODIFIER_FLAGS = { shift: E.ModifierFlags.Shift, control: E.ModifierFlags.Control, option: E.ModifierFlags.Option, command: E.ModifierFlags.Command };

function heldModifiers() {
  const flags = state && typeof state.modifierFlags === 'number' ? state.modifierFlags : 0;
  return new Set(MODIFIERS.filter((name) => flags & MODIFIER_FLAGS[name]));
}

function renderModifierToggles() {
  const held = heldModifiers();
  for (const toggle of document.querySelectorAll('[data-modifier]')) {
    const name = toggle.dataset.modifier;
    toggle.classList.toggle('active', keyboardModifiers.has(name) || toggledModifiers.has(name));
    toggle.classList.toggle('held', held.has(name));
    toggle.setAttribute('aria-pressed', String(toggledModifiers.has(name)));
  }
}

function readKeyboardModifiers(event) {
  if (event.target === $('key-field')) return;
  const flags = { shift: event.shiftKey, control: event.ctrlKey, option: event.altKey, command: event.metaKey };
  for (const name of MODIFIERS) {
    if (flags[name]) keyboardModifiers.add(name); else keyboardModifiers.delete(name);
  }
  syncModifiers();
}

function localX(node, event) {
  const rect = node.getBoundingClientRect();
  return Math.max(0, (event.clientX - rect.left) * pointsPerPixel());
}

// How a command names a view: `viewId` and `pid` exactly, and `view` as the command line
// would (a scrubber index, a title, or the identifier of the item around it).
function touchTarget(node) {
  const item = node.closest('[data-identifier]');
  const name = node.dataset.name || (item && item.dataset.identifier) || '';
  return { view: name, viewId: Number(node.dataset.view), pid: Number(node.dataset.process) };
}

function pressDown(event) {
  if (event.button !== 0) return;
  const target = event.target.closest('[data-view]');
  if (!target) return;
  event.preventDefault();
  const press = { target: touchTarget(target), node: target, x: localX(target, event) };
  activePress = press;
  target.classList.add('pressed');
  if (target.classList.contains('segmented')) {
    let edge = 0;
    for (const cell of target.children) {
      edge += cell.getBoundingClientRect().width * pointsPerPixel();
      if (press.x < edge) { cell.classList.add('pressed'); break; }
    }
  }
  send({ verb: 'touch', ...press.target, phase: 'began', x: press.x });
}

function pressUp(event) {
  const press = activePress;
  if (!press) return;
  activePress = null;
  press.node.classList.remove('pressed');
  for (const cell of press.node.querySelectorAll('.pressed')) cell.classList.remove('pressed');
  const x = press.node.isConnected && event.clientX !== undefined ? localX(press.node, event) : press.x;
  send({ verb: 'touch', ...press.target, phase: 'ended', x });
}

function keyCombination(event) {
  const names = { ' ': 'space', Escape: 'escape', Enter: 'return', Tab: 'tab', Backspace: 'delete', ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };
  if (['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return null;
  const parts = [];
  if (event.metaKey) parts.push('cmd');
  if (event.ctrlKey) parts.push('ctrl');
  if (event.altKey) parts.push('option');
  if (event.shiftKey) parts.push('shift');
  let key = names[event.key] || (event.code.startsWith('Key') ? event.code.slice(3).toLowerCase() : event.code.startsWith('Digit') ? event.code.slice(5) : event.key.toLowerCase());
  if (/^f\d+$/.test(key)) key = key.toLowerCase();
  parts.push(key);
  return parts.join('+');
}

function fitScale() {
  const scale = fixedScale || Math.max(0.5, Math.min(1.5, (innerWidth - 80) / (BAR_WIDTH + 28)));
  document.documentElement.style.setProperty('--pt', `${scale}px`);
}

function setUp() {
  fitScale();
  addEventListener('resize', fitScale);
  const bar = $('touchbar');
  bar.addEventListener('pointerdown', pressDown);
  addEventListener('pointerup', pressUp);
  addEventListener('pointercancel', pressUp);
  bar.addEventListener('keydown', (event) => {
    const target = event.target.closest('[data-view]');
    if (!target || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    send({ verb: 'touch', ...touchTarget(target), x: 0 });
  });
  bar.addEventListener('contextmenu', (event) => event.preventDefault());
  $('esc-key').addEventListener('click', () => send({ verb: 'key', combo: 'escape' }));
  $('windows').addEventListener('keydown', (event) => {
    if (event.target.closest('select, input') || ((event.key === 'Enter' || event.key === ' ') && event.target.closest('button'))) return;
    const combination = keyCombination(event);
    if (!combination) return;
    event.preventDefault();
    send({ verb: 'window-key', combo: combination });
  });

  addEventListener('keydown', readKeyboardModifiers);
  addEventListener('keyup', readKeyboardModifiers);
  addEventListener('blur', () => { keyboardModifiers.clear(); syncModifiers(); });

  for (const toggle of document.querySelectorAll('[data-modifier]')) {
    toggle.addEventListener('click', () => {
      const name = toggle.dataset.modifier;
      if (toggledModifiers.has(name)) toggledModifiers.delete(name); else toggledModifiers.add(name);
      syncModifiers();
    });
  }

  const field = $('key-field');
  field.addEventListener('keydown', (event) => {
    if (!(event.metaKey || event.ctrlKey || event.altKey) || event.key === 'Enter' && !(event.metaKey || event.ctrlKey || event.altKey)) return;
    const combination = keyCombination(event);
    if (!combination) return;
    event.preventDefault();
    field.value = combination;
  });
  $('key-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const combo = field.value.trim();
    if (combo) send({ verb: 'key', combo });
  });

  for (const button of document.querySelectorAll('[data-verb]')) {
    button.addEventListener('click', () => send({ verb: button.dataset.verb }));
  }
  addEventListener('pointerdown', (event) => {
    const menu = $('dock-menu');
    if (!menu.hidden && !menu.contains(event.target)) menu.hidden = true;
  });

  reach();
  setInterval(heartbeat, PING_INTERVAL);
}

setUp();
