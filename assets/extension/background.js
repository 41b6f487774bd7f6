// The extension's service worker: one WebSocket to the Dovel Fennet app on this computer, and
// the pages' content scripts on the other side. Of the tabs that hold a film, one is "the film":
// the app hears about it alone, and its commands go to it alone.
// Any process on the computer may listen on the app's ports, so the app proves it holds the key
// it wrote into this extension's folder (key.json) before it hears anything, and this worker
// proves the same to it: an HMAC of the port and both sides' nonces, so the key never crosses.
'use strict';

const APP_PORTS = [47811, 47812, 47813, 47814, 47815];
const APP_PATH = '/df-watch';
const KEY_FILE = 'key.json';
// A port that takes the connection but never answers the upgrade or the hello is given up after
// this long.
const ATTEMPT_MS = 3000;
// Between rounds over the ports while the app is away: doubling from the first to the most.
const RETRY_FIRST_MS = 1000;
const RETRY_MOST_MS = 15000;
// A stopped worker is started again by this alarm (Chrome's shortest period is 30 s), so the
// link comes back even when no page wakes the worker.
const WAKE_ALARM = 'reconnect';
const APP_KINDS_FROM_PAGES = new Set(['status', 'user', 'blocked']);
// "open": no longer addresses than this, and tabs no faster than a person opens them; the last
// address asked for in between waits for its turn.
const MAX_OPEN_URL = 2000;
const OPEN_GAP_MS = 3000;

let socket = null;
let connecting = false;
let retryMs = RETRY_FIRST_MS;
let retryTimer = null;
// tabId -> { port, status (the page's last "status" message, or null while it has no film) }
const pages = new Map();
let filmTab = null;
// A tab the app asked to open: its film becomes the film as soon as it shows.
let openedTab = null;
let lastOpenAt = -Infinity;
let waitingOpen = null;
let openTimer = null;

function base64(bytes) {
  return btoa(String.fromCharCode(...bytes));
}

function unbase64(text) {
  if (typeof text !== 'string')
    return null;
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch (error) {
    return null;
  }
}

// The key the app wrote into this folder, read anew each round so a folder saved again counts.
async function readKey() {
  try {
    const response = await fetch(chrome.runtime.getURL(KEY_FILE), { cache: 'no-store' });
    const kept = await response.json();
    const bytes = unbase64(kept && kept.key);
    if (!bytes || bytes.length !== 32)
      return null;
    return await crypto.subtle.importKey('raw', bytes, { name: 'HMAC', hash: 'SHA-256' }, false,
                                         ['sign', 'verify']);
  } catch (error) {
    return null;
  }
}

function said(side, port, first, second) {
  return new TextEncoder().encode(`${side} ${port} ${base64(first)} ${base64(second)}`);
}

async function connect() {
  if (socket || connecting)
    return;
  connecting = true;
  clearTimeout(retryTimer);
  retryTimer = null;
  // Without a key the app is still looked for: it hears a hello it cannot be believed for and
  // tells the person to save this folder again.
  tryPort(await readKey(), 0);
}

// Upgrades, says hello with a fresh nonce, checks the app's proof and sends its own; a port where
// any of it fails is left for the next at once. A process on the port may never answer the close,
// and the browser reports the close only once it does or after a minute.
function tryPort(key, index) {
  if (index >= APP_PORTS.length) {
    connecting = false;
    retryLater();
    return;
  }
  const port = APP_PORTS[index];
  let ws;
  try {
    ws = new WebSocket(`ws://127.0.0.1:${port}${APP_PATH}`);
  } catch (error) {
    tryPort(key, index + 1);
    return;
  }
  const mine = crypto.getRandomValues(new Uint8Array(32));
  let greeted = false;
  let trusted = false;
  let left = false;
  const leave = () => {
    if (trusted || left)
      return;
    left = true;
    clearTimeout(attempt);
    ws.onopen = ws.onmessage = ws.onclose = null;
    ws.close();
    tryPort(key, index + 1);
  };
  const attempt = setTimeout(leave, ATTEMPT_MS);
  ws.onopen = () => {
    ws.send(JSON.stringify({ t: 'hello', nonce: base64(mine) }));
  };
  ws.onmessage = async (event) => {
    if (trusted) {
      if (ws === socket && typeof event.data === 'string')
        fromApp(event.data);
      return;
    }
    if (greeted)
      return;
    greeted = true;
    if (!key || !(await proves(key, port, mine, event.data)) || ws.readyState !== WebSocket.OPEN) {
      leave();
      return;
    }
    const theirs = unbase64(JSON.parse(event.data).nonce);
    const proof = new Uint8Array(await crypto.subtle.sign('HMAC', key,
                                                         said('df-extension', port, theirs, mine)));
    if (left)
      return;
    ws.send(JSON.stringify({ t: 'proof', proof: base64(proof) }));
    clearTimeout(attempt);
    trusted = true;
    connecting = false;
    socket = ws;
    retryMs = RETRY_FIRST_MS;
    const page = pages.get(filmTab);
    if (page)
      page.port.postMessage({ kind: 'report' });
  };
  ws.onclose = () => {
    if (!trusted) {
      leave();
      return;
    }
    if (socket === ws)
      socket = null;
    retryLater();
  };
}

// Whether the app's answer to this hello holds its proof of the key.
async function proves(key, port, mine, data) {
  if (typeof data !== 'string' || data.length > 1000)
    return false;
  let answer;
  try {
    answer = JSON.parse(data);
  } catch (error) {
    return false;
  }
  if (!answer || answer.t !== 'hello')
    return false;
  const theirs = unbase64(answer.nonce);
  const proof = unbase64(answer.proof);
  if (!theirs || theirs.length !== 32 || !proof)
    return false;
  return crypto.subtle.verify('HMAC', key, proof, said('df-app', port, mine, theirs));
}

function retryLater() {
  if (retryTimer)
    return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryMs);
  retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
}

function toApp(message) {
  if (!socket || socket.readyState !== WebSocket.OPEN)
    return;
  try {
    socket.send(JSON.stringify(message));
  } catch (error) {
    // The connection is going: its close starts the next attempt.
  }
}

function fromApp(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch (error) {
    return;
  }
  if (!message || typeof message !== 'object')
    return;
  if (message.t === 'cmd')
    command(message.command);
  else if (message.t === 'open')
    openFilm(message.url);
  // "ping" keeps this worker alive and needs no answer; anything else is not ours to read.
}

function command(given) {
  if (!given || typeof given !== 'object')
    return;
  let checked = null;
  if (given.action === 'play' || given.action === 'pause') {
    checked = { action: given.action };
    if (typeof given.pos === 'number' && Number.isFinite(given.pos) && given.pos >= 0)
      checked.pos = given.pos;
  } else if (given.action === 'duck') {
    if (typeof given.level !== 'number' || !Number.isFinite(given.level))
      return;
    checked = { action: 'duck', level: Math.min(1, Math.max(0, given.level)) };
  }
  const page = pages.get(filmTab);
  if (checked && page)
    page.port.postMessage({ kind: 'cmd', command: checked });
}

// The hosts the manifest's pages are on: "https://*.netflix.com/*" gives "netflix.com".
function streamingDomains() {
  const domains = [];
  for (const script of chrome.runtime.getManifest().content_scripts || []) {
    for (const match of script.matches || []) {
      const found = /^https:\/\/\*\.([a-z0-9.-]+)\/\*$/.exec(match);
      if (found)
        domains.push(found[1]);
    }
  }
  return domains;
}

// Films only: an https address on a streaming service the manifest lists, on its usual port,
// with no user name or password, and not too long.
function filmAddress(address) {
  if (typeof address !== 'string' || address.length > MAX_OPEN_URL)
    return null;
  let url;
  try {
    url = new URL(address);
  } catch (error) {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port
      || url.href.length > MAX_OPEN_URL)
    return null;
  const host = url.hostname;
  if (!streamingDomains().some((domain) => host === domain || host.endsWith('.' + domain)))
    return null;
  return url.href;
}

function openFilm(address) {
  const href = filmAddress(address);
  if (!href)
    return;
  waitingOpen = href;
  const wait = lastOpenAt + OPEN_GAP_MS - Date.now();
  if (wait > 0) {
    if (!openTimer)
      openTimer = setTimeout(openWaiting, wait);
    return;
  }
  openWaiting();
}

function openWaiting() {
  openTimer = null;
  const href = waitingOpen;
  waitingOpen = null;
  if (!href)
    return;
  lastOpenAt = Date.now();
  chrome.tabs.create({ url: href }, (tab) => {
    if (chrome.runtime.lastError || !tab)
      return;
    openedTab = tab.id;
  });
}

function makeFilm(tabId) {
  if (filmTab === tabId)
    return;
  const before = pages.get(filmTab);
  if (before)
    before.port.postMessage({ kind: 'film', film: false });
  filmTab = tabId;
  const page = pages.get(tabId);
  if (page) {
    page.port.postMessage({ kind: 'film', film: true });
    if (page.status)
      toApp(page.status);
  }
}

// The film went away: the app hears "tab", and another tab's film, when there is one, takes over.
function filmGone() {
  filmTab = null;
  toApp({ t: 'tab' });
  for (const [tabId, page] of pages) {
    if (page.status) {
      makeFilm(tabId);
      page.port.postMessage({ kind: 'report' });
      return;
    }
  }
}

function fromPage(tabId, message) {
  const page = pages.get(tabId);
  if (!page || !message || typeof message !== 'object')
    return;
  if (message.kind === 'gone') {
    page.status = null;
    if (tabId === filmTab)
      filmGone();
    return;
  }
  if (message.kind !== 'app' || !message.message || !APP_KINDS_FROM_PAGES.has(message.message.t))
    return;
  const out = message.message;
  if (out.t === 'status') {
    page.status = out;
    if (message.claim || filmTab === null || tabId === openedTab) {
      if (tabId === openedTab)
        openedTab = null;
      makeFilm(tabId);
    }
  } else if (out.t === 'user') {
    // What the person does to a film makes it the film.
    makeFilm(tabId);
  }
  if (tabId === filmTab)
    toApp(out);
}

chrome.runtime.onConnect.addListener((port) => {
  const tabId = port.sender && port.sender.tab ? port.sender.tab.id : undefined;
  if (port.name !== 'film' || tabId === undefined || (port.sender.frameId ?? 0) !== 0) {
    port.disconnect();
    return;
  }
  const old = pages.get(tabId);
  if (old)
    old.port.disconnect();
  pages.set(tabId, { port, status: null });
  port.onMessage.addListener((message) => fromPage(tabId, message));
  port.onDisconnect.addListener(() => {
    const page = pages.get(tabId);
    if (!page || page.port !== port)
      return;
    pages.delete(tabId);
    if (tabId === filmTab)
      filmGone();
  });
  connect();
});

chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === WAKE_ALARM)
    connect();
});
chrome.runtime.onStartup.addListener(connect);
chrome.runtime.onInstalled.addListener(connect);
chrome.alarms.create(WAKE_ALARM, { periodInMinutes: 0.5 });
connect();
