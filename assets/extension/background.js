// The extension's service worker: one WebSocket to the Dovel Fennet app on this computer, and
// the pages' content scripts on the other side. Of the tabs that hold a film, one is "the film":
// the app hears about it alone, and its commands go to it alone.
'use strict';

const APP_PORTS = [47811, 47812, 47813, 47814, 47815];
const APP_PATH = '/df-watch';
// A port that takes the connection but never answers the upgrade is given up after this long.
const ATTEMPT_MS = 3000;
// Between rounds over the ports while the app is away: doubling from the first to the most.
const RETRY_FIRST_MS = 1000;
const RETRY_MOST_MS = 15000;
// A stopped worker is started again by this alarm (Chrome's shortest period is 30 s), so the
// link comes back even when no page wakes the worker.
const WAKE_ALARM = 'reconnect';
const APP_KINDS_FROM_PAGES = new Set(['status', 'user', 'blocked']);

let socket = null;
let connecting = false;
let retryMs = RETRY_FIRST_MS;
let retryTimer = null;
// tabId -> { port, status (the page's last "status" message, or null while it has no film) }
const pages = new Map();
let filmTab = null;
// A tab the app asked to open: its film becomes the film as soon as it shows.
let openedTab = null;

function connect() {
  if (socket || connecting)
    return;
  connecting = true;
  clearTimeout(retryTimer);
  retryTimer = null;
  tryPort(0);
}

function tryPort(index) {
  if (index >= APP_PORTS.length) {
    connecting = false;
    retryLater();
    return;
  }
  let ws;
  try {
    ws = new WebSocket(`ws://127.0.0.1:${APP_PORTS[index]}${APP_PATH}`);
  } catch (error) {
    tryPort(index + 1);
    return;
  }
  let opened = false;
  const attempt = setTimeout(() => {
    if (!opened)
      ws.close();
  }, ATTEMPT_MS);
  ws.onopen = () => {
    clearTimeout(attempt);
    opened = true;
    connecting = false;
    socket = ws;
    retryMs = RETRY_FIRST_MS;
    const page = pages.get(filmTab);
    if (page)
      page.port.postMessage({ kind: 'report' });
  };
  ws.onmessage = (event) => {
    if (ws === socket && typeof event.data === 'string')
      fromApp(event.data);
  };
  ws.onclose = () => {
    clearTimeout(attempt);
    if (!opened) {
      tryPort(index + 1);
      return;
    }
    if (socket === ws)
      socket = null;
    retryLater();
  };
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

function openFilm(address) {
  if (typeof address !== 'string')
    return;
  let url;
  try {
    url = new URL(address);
  } catch (error) {
    return;
  }
  // Films only: never a browser page, a file or script.
  if (url.protocol !== 'https:')
    return;
  chrome.tabs.create({ url: url.href }, (tab) => {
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
