"""Sparks arriving at a real program: Ben runs DovelFennet; Ann is no program but an account on
the stand-in that sends plain moments through its HTTP interface (relay.py), as the app's relay
client does when it has nothing to seal with. She sends a hug with each spark of `--sparks` in
turn, all at once (by default the lanterns with words, then the sunshine): the first carries
words, the others the spark's own line, any of them in the partner tone. Ben's window plays one
show after the other and then shows the home screen again.

When a show starts and ends is read off the screen (screenshots against the home screen), not
off the accessibility tree: while a scene animates, the program may answer the tree late, and a
screen reader's view is checked apart. Between two shows the first fades out and the next fades
in, so the screen comes closest to the home screen there.
"""

import json
import os
import re
import subprocess
import threading
import time
from dataclasses import dataclass

from friends import labelled
from harness import friend_of_run
from relay import PlainSender
from steps import open_chat, signed_up

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SPARKS = "lanterns,sunshine"
# The words the first spark carries; a spark not named here gets a line of its title.
WORDS = {"lanterns": "A lantern for you, Ben", "birthday": "Happy birthday, Ben!"}
SHOW_LABEL = "Special message: "
# A spark without a scene of its own plays the still scene this long (the app's fallback).
STILL_SECONDS = 4.0
# Screenshots this many seconds into each show, those before its last fifth of a second
# (DF_SPARK_SHOT_TIMES, set by spark-show --at, names others).
SHOT_TIMES = tuple(float(s) for s in os.environ.get("DF_SPARK_SHOT_TIMES", "1,3.5,5").split(","))
# A point of the screen (the window sits at 10,10 under the window manager's frame) in the
# sidebar's white list, which every show covers.
SIDEBAR = (150, 450)
# Every this many pixels across and down, a sample of how far the screen is from home.
GRID = 16
# The home screen seen this long after a show: the queue has emptied.
HOME_STAYS = 1.5


@dataclass
class Show:
    id: str
    partner: bool
    seconds: float
    title: str
    own_line: str
    words: str = ""

    @property
    def heard(self):
        """What a screen reader hears of the show: its words, or the spark's own line."""
        return self.words or self.own_line


def scene_lengths():
    """Spark id to length in seconds of each scene the program draws, from its scene table."""
    with open(os.path.join(ROOT, "df_scenes", "src", "cinema.cpp"), encoding="utf-8") as source:
        text = source.read()
    return {m.group(1): float(m.group(2))
            for m in re.finditer(r'\{\s*"([a-z]+)",\s*([0-9.]+),\s*&\w+\s*\}', text)}


def parse_shows(text):
    """`ID[:partner],…` as the shows to send, each with its length and lines; ValueError for an
    id the catalogue does not have or a tone other than partner."""
    with open(os.path.join(ROOT, "assets", "shared", "catalogue.json"), encoding="utf-8") as f:
        catalogue = {s["id"]: s for s in json.load(f)["sparks"]}
    lengths = scene_lengths()
    shows = []
    for item in text.split(","):
        spark, _, tone = item.strip().partition(":")
        if spark not in catalogue:
            raise ValueError(f"no spark {spark!r} in the catalogue")
        if tone not in ("", "partner"):
            raise ValueError(f"{item!r}: the only tone to ask for is partner")
        entry = catalogue[spark]
        shows.append(Show(spark, tone == "partner", lengths.get(spark, STILL_SECONDS),
                          entry["title"], entry["detail"]))
    if shows:
        first = shows[0]
        first.words = WORDS.get(first.id, f"{first.title} for you, Ben")
    return shows


class Screen:
    """The friend's display as pixels: one screenshot a call."""

    def __init__(self, friend, size):
        self.friend = friend
        self.width, self.height = (int(n) for n in size.split("x"))
        self.home = None

    def grab(self):
        raw = subprocess.run(["import", "-display", self.friend.display, "-window", "root",
                              "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
        if len(raw) < self.width * self.height * 3:
            return None
        return raw

    def pixel(self, raw, point):
        at = (point[1] * self.width + point[0]) * 3
        return tuple(raw[at:at + 3])

    def remember_home(self):
        """Keeps the home screen as it is now; False when no screenshot came."""
        self.home = self.grab()
        return self.home is not None

    def distance(self, raw):
        """How far a screenshot is from the home screen: the mean difference of a channel over
        a grid of points, 0 to 255; 0 while no home screen is kept yet."""
        if self.home is None:
            return 0.0
        total = count = 0
        for y in range(GRID // 2, self.height, GRID):
            row = y * self.width * 3
            for x in range(GRID // 2, self.width, GRID):
                at = row + x * 3
                for c in range(3):
                    total += abs(raw[at + c] - self.home[at + c])
                count += 3
        return total / count

    def look(self):
        """(state, distance from home, time): "home" while the sidebar shows, else "show"."""
        raw = self.grab()
        now = time.monotonic()
        if raw is None:
            return None
        state = "home" if self.pixel(raw, SIDEBAR) == (255, 255, 255) else "show"
        return state, self.distance(raw), now

    def state(self):
        seen = self.look()
        return seen[0] if seen else None

    def until(self, test, patience):
        """Screenshots until test(state) holds; that state and its time, or None."""
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            seen = self.look()
            if seen is not None and test(seen[0]):
                return seen[0], seen[2]
        return None

    def boundary(self, peak, patience):
        """Where this show ends: ("next", when the screen came closest to home) once it has
        come within a third of the show's distance and gone away again, or ("home", when the
        home screen came back to stay); None when neither was seen. The home screen seen for a
        moment, at the very end of a fade, counts as closest."""
        deadline = time.monotonic() + patience
        lowest = None
        home_since = None
        while time.monotonic() < deadline:
            seen = self.look()
            if seen is None:
                continue
            state, distance, now = seen
            if state == "home":
                distance = 0.0
                home_since = home_since or now
                if now - home_since >= HOME_STAYS:
                    return "home", home_since
            else:
                home_since = None
            if lowest is None or distance < lowest[0]:
                lowest = (distance, now)
            if lowest[0] < peak / 3 and distance > 2 * lowest[0] + 2:
                return "next", lowest[1]
        return None


class LabelWatch:
    """Reads the show's accessible label in a thread of its own while the main thread times
    the screenshots: each label with the time since the send, and how long each look took."""

    def __init__(self, friend, sent):
        self.friend, self.sent = friend, sent
        self.labels = []  # (seconds since the send when read: from, to; label), one per change
        self.slowest = (0.0, 0.0)  # (seconds a look took, when it began)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            began = time.monotonic()
            found = self.friend.find(where=lambda e: e["w"] >= 1000 and e["h"] >= 600
                                     and e["name"].startswith(SHOW_LABEL))
            took = time.monotonic() - began
            if took > self.slowest[0]:
                self.slowest = (took, began - self.sent)
            name = found[0]["name"] if found else ""
            if not self.labels or self.labels[-1][2] != name:
                self.labels.append((began - self.sent, began + took - self.sent, name))
            time.sleep(0.05)

    def stop(self):
        self._stop.set()
        self._thread.join()


def at(story, friend, start, seconds, name):
    """A screenshot `seconds` after `start`, or at once when that time has passed."""
    wait = start + seconds - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    asked = time.monotonic() - start
    story.shot_of(friend, name)
    # A loaded machine can take a while to grab and write the picture: both ends are told.
    story.note(f"{name}: taken between {asked:.1f} and {time.monotonic() - start:.1f} s after "
               "the show was first seen")


def timeline(story, friend, start, seconds, every=1.0):
    """Screenshots every `every` s for `seconds` from `start`, beside the story's own, in
    timeline/: what the window showed, for a person to look at afterwards."""
    folder = os.path.join(story.args.shots, "timeline")
    os.makedirs(folder, exist_ok=True)

    def take():
        while time.monotonic() - start < seconds:
            at = time.monotonic() - start
            path = os.path.join(folder, f"{friend.who}-{at:05.1f}s.png")
            subprocess.run(["import", "-display", friend.display, "-window", "root",
                            "png:" + path], check=False, timeout=60, capture_output=True)
            time.sleep(max(0.0, every - (time.monotonic() - start - at)))
    thread = threading.Thread(target=take, daemon=True)
    thread.start()
    return thread


def befriend(story, ben, args):
    """Ann signs up on the stand-in and asks; Ben accepts in his window. Ben's id."""
    ann = PlainSender(args.backend, "ann@example.com", "correct horse ann", "Ann")
    ann.sign_up(lambda email: ben.wait("Ann's e-mailed code", lambda: story.mail_code(email)))
    ann.ask_friend(ben.email)
    accept = ben.wait_for(where=labelled("Accept"), patience=90)
    story.shot_of(ben, "request-from-ann")
    ben.click(accept)
    ben_id = ben.wait("Ben among Ann's friends", lambda: ann.friends())[0]
    ben.wait_for(name="Ann", where=lambda e: e["role"] not in ("label", "text"))
    story.shot_of(ben, "ann-is-a-friend")
    return ann, ben_id


def run(story):
    args = story.args
    story.ben = ben = friend_of_run("ben", args)
    ben.start()
    signed_up(story, ben)
    story.shot_of(ben, "home")
    ann, ben_id = befriend(story, ben, args)
    screen = Screen(ben, args.size)
    if not story.check("Ben's screen reads as home before the sparks",
                       screen.state() == "home" and screen.remember_home()):
        return

    # All at once: each waits in the queue while the ones before it play.
    shows = args.sparks
    for show in shows:
        ann.send(ben_id, "hug", show.words, spark=show.id,
                 tone="partner" if show.partner else "friendly")
    sent = time.monotonic()
    story.note("Ann sent, one hug each: " + ", ".join(
        f"{show.id}{' in the partner tone' if show.partner else ''}"
        f"{f' with {show.words!r}' if show.words else ''}" for show in shows))
    pictures = timeline(story, ben, sent, sum(show.seconds for show in shows) + 12)
    labels = LabelWatch(ben, sent)
    try:
        play(story, ben, screen, shows, sent)
    finally:
        labels.stop()
        pictures.join()
    for begun, ended, label in labels.labels:
        story.note(f"  read {begun:.1f}-{ended:.1f} s after the send, the layer's label: "
                   f"{label or '(none)'!r}")
    took, began = labels.slowest
    story.note(f"  the slowest look at Ben's tree took {took:.1f} s, begun {began:.1f} s after "
               "the send")
    shown = [label for _, _, label in labels.labels if label]
    story.check("a screen reader hears each show's own words",
                all(any(show.heard in label for label in shown) for show in shows),
                "; ".join(shown) or "no label")

    story.expect("Ben's home screen answers again", ben,
                 lambda: ben.find(name="Add a friend", role="push button"))
    story.shot_of(ben, "after-the-shows")
    story.dump(ben, "after-the-shows")
    dismiss(story, ben, screen, ann, ben_id)
    open_chat(ben, "Ann")
    story.expect("Ben's chat with Ann lists the moments", ben,
                 lambda: all(ben.find(contains=show.words) if show.words else ben.find(
                     contains=show.title, where=lambda e: e["x"] >= 300 and e["y"] < 500)
                     for show in shows))
    story.shot_of(ben, "chat-with-ann")


def play(story, ben, screen, shows, sent):
    """The shows in turn, timed on the screen: screenshots into each, and how long each lasted
    against its length."""
    first = screen.until(lambda s: s != "home", 90)
    if not story.check("a show covers Ben's window", first is not None):
        return
    start = first[1]
    story.note(f"  first seen {start - sent:.1f} s after the send")
    for n, show in enumerate(shows, 1):
        name = f"{n}-{show.id}{'-partner' if show.partner else ''}"
        peak = 0.0
        for seconds in (s for s in SHOT_TIMES if s < show.seconds - 0.2):
            at(story, ben, start, seconds, f"{name}-{seconds:g}s")
            seen = screen.look()
            if seen is not None and seen[0] == "show":
                peak = max(peak, seen[1])
        if not story.check(f"show {n} ({show.id}) covers Ben's window", peak > 0):
            return
        last = n == len(shows)
        ended = screen.boundary(peak, show.seconds + 30)
        expected = "home" if last else "next"
        if not story.check(f"show {n} ({show.id}) ends, then "
                           + ("the home screen is back" if last else f"show {n + 1} plays"),
                           ended is not None and ended[0] == expected,
                           ended[0] if ended else "no end seen"):
            return
        story.note(f"  {show.id} showed for about {ended[1] - start:.1f} s "
                   f"(its length {show.seconds:g} s)")
        start = ended[1]


def dismiss(story, ben, screen, ann, ben_id):
    """Esc ends a show early: the lanterns once more, Esc two seconds in, and the home screen
    comes back long before the show's own end."""
    ann.send(ben_id, "hug", "Once more", spark="lanterns")
    seen = screen.until(lambda s: s != "home", 90)
    if not story.check("one more show covers Ben's window", seen is not None):
        return
    time.sleep(max(0.0, seen[1] + 2 - time.monotonic()))
    ben.key("Escape")
    pressed = time.monotonic()
    home = screen.until(lambda s: s == "home", 30)
    if story.check("Esc ends it: the home screen is back", home is not None):
        story.note(f"  {home[1] - pressed:.1f} s after the key, {home[1] - seen[1]:.1f} s into a "
                   f"show of {scene_lengths()['lanterns']:g} s")
    story.shot_of(ben, "after-esc")
