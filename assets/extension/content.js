// The extension's content script: finds the page's film (its largest <video> with something
// loaded), reports it to the service worker while it lives, tells the person's own play, pause and
// seek from the ones the app asked for, and carries out the app's commands.
'use strict';

(() => {
  // How often the page is looked at for its film, and the film's state compared with what was
  // last reported.
  const LOOK_MS = 1000;
  // While the film plays, its position goes out this often: the app guesses only a few seconds on.
  const PLAYING_REPORT_MS = 2000;
  // A play, pause or seek this soon after the app asked for it is the app's, not the person's.
  const OWN_EVENT_MS = 3000;
  // A play, pause or seek this soon after the person's own press or key in the page is theirs (as
  // long as the browser's own mark of a person's act lasts): one press on a progress bar may
  // pause, seek and play again.
  const PERSON_ACT_MS = 5000;
  // A commanded position this close to where the film is needs no seek.
  const SEEK_SLACK_S = 0.3;
  const MAX_TITLE = 300;
  const MAX_URL = 2000;

  let video = null;
  let port = null;
  // Whether the worker made this tab's film the one the app follows.
  let isFilm = false;
  let lastShape = '';
  let lastWhole = '';
  let lastReportAt = 0;
  // Until when an event of each kind counts as the app's own.
  const expected = { play: 0, pause: 0, seek: 0 };
  // The film's volume while the app holds it down: the person's own level and the factor.
  let ducked = null;
  let ownVolume = null;

  function findFilm() {
    let best = null;
    let bestArea = -1;
    for (const candidate of document.querySelectorAll('video')) {
      if (!candidate.isConnected)
        continue;
      if (!candidate.currentSrc && !candidate.srcObject && candidate.readyState === 0)
        continue;
      const box = candidate.getBoundingClientRect();
      const area = box.width * box.height;
      if (area > bestArea) {
        best = candidate;
        bestArea = area;
      }
    }
    return best;
  }

  function ms(seconds) {
    return Number.isFinite(seconds) && seconds >= 0 ? Math.round(seconds * 1000) : 0;
  }

  function statusOf(film) {
    const url = location.href;
    return {
      t: 'status',
      url: url.length <= MAX_URL ? url : null,
      title: (document.title || '').trim().slice(0, MAX_TITLE),
      ready: film.readyState >= HTMLMediaElement.HAVE_METADATA && ms(film.duration) > 0,
      playing: !film.paused && !film.ended,
      pos: ms(film.currentTime),
      dur: ms(film.duration),
    };
  }

  function post(message) {
    if (!port)
      connectPort();
    if (!port)
      return;
    try {
      port.postMessage(message);
    } catch (error) {
      port = null;
    }
  }

  function toApp(message, claim = false) {
    post({ kind: 'app', message, claim });
  }

  // Sends the film's state; the same state twice in a row only when asked (`again`): the worker
  // asks again after the app reconnected.
  function report(claim = false, again = false) {
    if (!video)
      return;
    // A film on its way to a new place is not there yet: its place is told once the seek is done,
    // or the app would set it back before the person's seek lands.
    if (video.seeking && !claim && !again)
      return;
    const status = statusOf(video);
    const whole = JSON.stringify(status);
    if (whole === lastWhole && !claim && !again)
      return;
    lastWhole = whole;
    lastShape = JSON.stringify([status.url, status.title, status.ready, status.playing, status.dur]);
    lastReportAt = Date.now();
    toApp(status, claim);
  }

  function connectPort() {
    if (!chrome.runtime || !chrome.runtime.id)
      return; // the extension was removed or reloaded: this script is orphaned
    try {
      port = chrome.runtime.connect({ name: 'film' });
    } catch (error) {
      port = null;
      return;
    }
    port.onMessage.addListener(fromWorker);
    port.onDisconnect.addListener(() => {
      port = null;
      // The worker stopped: the next report starts it again, and with it the film's claim.
      if (video)
        setTimeout(() => report(isFilm, true), LOOK_MS);
    });
  }

  function fromWorker(message) {
    if (!message || typeof message !== 'object')
      return;
    if (message.kind === 'film')
      isFilm = message.film === true;
    else if (message.kind === 'report')
      report(false, true);
    else if (message.kind === 'cmd')
      carryOut(message.command);
  }

  function expect(kind) {
    expected[kind] = Date.now() + OWN_EVENT_MS;
  }

  function isOwn(kind) {
    const own = Date.now() < expected[kind];
    expected[kind] = 0;
    return own;
  }

  // When the person last pressed, dragged or released a pointer anywhere in the page, or pressed a
  // key outside a text field, and when they last typed in one, as the browser itself tells: a
  // page's script can make such events, but never trusted ones. The page's own controls lie over
  // the film, below it or anywhere else.
  let personAt = -Infinity;
  let typedAt = -Infinity;

  function typing(event) {
    const target = event.target;
    return target instanceof Element
        && (target.isContentEditable || target.closest('input, textarea, select') !== null);
  }

  for (const type of ['pointerdown', 'pointerup', 'pointermove']) {
    window.addEventListener(type, (event) => {
      // A move counts only while a button is held: a drag along a progress bar.
      if (event.isTrusted && (type !== 'pointermove' || event.buttons !== 0))
        personAt = Date.now();
    }, { capture: true, passive: true });
  }
  window.addEventListener('keydown', (event) => {
    if (!event.isTrusted)
      return;
    if (typing(event))
      typedAt = Date.now();
    else
      personAt = Date.now();
  }, { capture: true, passive: true });

  // A play, pause or seek the person made: the page's controls act on a press or a key, and the
  // browser's own controls on the film keep their presses and keys from the page, but mark the
  // page as just used by the person (user activation, which only the person's own input gives and
  // which lasts as long). One the page makes by itself (autoplay, the next episode, a script)
  // follows neither; nor does one right after typing in a text field.
  function byPerson(event) {
    return event.isTrusted && personActed();
  }

  function personActed() {
    const now = Date.now();
    if (now - personAt <= PERSON_ACT_MS)
      return true;
    const activation = navigator.userActivation;
    return activation !== undefined && activation.isActive && now - typedAt > PERSON_ACT_MS;
  }

  function onPlayerEvent(event) {
    const film = event.target;
    if (film !== video)
      return;
    const kind = { play: 'play', pause: 'pause', seeked: 'seek' }[event.type];
    if (kind && !isOwn(kind) && byPerson(event)) {
      report();
      toApp({ t: 'user', action: kind, pos: ms(film.currentTime) });
      return;
    }
    report();
  }

  function onVolume(event) {
    if (event.target !== video || !ducked)
      return;
    if (ownVolume !== null && Math.abs(video.volume - ownVolume) < 0.001)
      return;
    // The person moved the volume while it is down: theirs is the new level to come back to.
    if (ducked.level > 0)
      ducked.base = Math.min(1, video.volume / ducked.level);
  }

  function setVolume(level) {
    ownVolume = level;
    video.volume = level;
  }

  function duck(level) {
    if (level >= 1) {
      if (ducked)
        setVolume(ducked.base);
      ducked = null;
      return;
    }
    if (!ducked)
      ducked = { base: video.volume, level };
    ducked.level = level;
    setVolume(ducked.base * level);
  }

  function carryOut(command) {
    if (!video || !command || typeof command !== 'object')
      return;
    if (command.action === 'duck') {
      duck(command.level);
      return;
    }
    if (typeof command.pos === 'number') {
      let target = command.pos / 1000;
      if (Number.isFinite(video.duration))
        target = Math.min(target, video.duration);
      if (Math.abs(video.currentTime - target) > SEEK_SLACK_S) {
        expect('seek');
        video.currentTime = target;
      }
    }
    if (command.action === 'play' && video.paused) {
      expect('play');
      const playing = video.play();
      if (playing && playing.catch) {
        playing.catch((error) => {
          expected.play = 0;
          // The page lets the film play only after a click of the person's own.
          if (error && error.name === 'NotAllowedError')
            toApp({ t: 'blocked' });
        });
      }
    } else if (command.action === 'pause' && !video.paused) {
      expect('pause');
      video.pause();
    }
    report();
  }

  const PLAYER_EVENTS = ['play', 'pause', 'seeked', 'playing', 'waiting', 'loadedmetadata',
                         'durationchange', 'ratechange', 'ended'];

  function adopt(film) {
    if (video) {
      for (const type of PLAYER_EVENTS)
        video.removeEventListener(type, onPlayerEvent);
      video.removeEventListener('volumechange', onVolume);
      video.removeEventListener('emptied', look);
    }
    video = film;
    ducked = null;
    ownVolume = null;
    if (!video) {
      lastShape = '';
      lastWhole = '';
      post({ kind: 'gone' });
      return;
    }
    for (const type of PLAYER_EVENTS)
      video.addEventListener(type, onPlayerEvent);
    video.addEventListener('volumechange', onVolume);
    video.addEventListener('emptied', look);
    // A page that makes its film on the person's press plays it before it is found here: that
    // play was theirs all the same. Told before the film itself, so the room plays on from where
    // it stood rather than from where the fresh film starts.
    if (!video.paused && personActed())
      toApp({ t: 'user', action: 'play', pos: ms(video.currentTime) });
    report(isFilm, true);
  }

  function look() {
    const film = findFilm();
    if (film !== video) {
      adopt(film);
      return;
    }
    if (!video)
      return;
    const status = statusOf(video);
    const shape = JSON.stringify([status.url, status.title, status.ready, status.playing,
                                  status.dur]);
    if (shape !== lastShape || (status.playing && Date.now() - lastReportAt >= PLAYING_REPORT_MS))
      report();
  }

  document.addEventListener('visibilitychange', (event) => {
    // The tab the person turns to, when it holds a film, is the film.
    if (event.isTrusted && document.visibilityState === 'visible' && video)
      report(true);
  });
  setInterval(look, LOOK_MS);
  look();
})();
