"""Sparks arriving at a real program: Ben runs DovelFennet; Ann is no program but an account on
the stand-in that sends plain moments through its HTTP interface (relay.py), as the app's relay
client does when it has nothing to seal with. She sends a hug with the lanterns spark and
words, then the sunshine spark; Ben's window plays one show after the other and then shows the
home screen again.

When a show starts and ends is read off the screen (a few pixels of each screenshot), not off
the accessibility tree: while a scene animates, the program may answer the tree late, and a
screen reader's view is checked apart.
"""

import os
import subprocess
import threading
import time

from friends import labelled
from harness import Friend
from relay import PlainSender
from steps import (confirm_code, create_account, first_run, open_chat, recovery_step,
                   signed_in)

LANTERN_WORDS = "A lantern for you, Ben"
SUNSHINE_WORDS = "Sending you a little sunshine."  # the spark's own line: sent without words
SHOW_LABEL = "Special message: "
# Points of the screen (the window sits at 10,10 under the window manager's frame): one in the
# sidebar's white list, which every show covers, and one high in the middle, where the night
# sky of the lanterns is dark and the sunshine's still scene is light.
SIDEBAR = (150, 450)
SKY = (650, 80)


class Screen:
    """The friend's display as pixels: one screenshot a call."""

    def __init__(self, friend, size):
        self.friend = friend
        self.width, self.height = (int(n) for n in size.split("x"))

    def grab(self):
        raw = subprocess.run(["import", "-display", self.friend.display, "-window", "root",
                              "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
        if len(raw) < self.width * self.height * 3:
            return None
        return raw

    def pixel(self, raw, point):
        at = (point[1] * self.width + point[0]) * 3
        return tuple(raw[at:at + 3])

    def state(self):
        """"home" while the sidebar shows; "night" under the lanterns' sky, "sunny" under the
        sunshine's; "between" while one fades into another."""
        raw = self.grab()
        if raw is None:
            return None
        if self.pixel(raw, SIDEBAR) == (255, 255, 255):
            return "home"
        r, g, b = self.pixel(raw, SKY)
        if (r + g + b) / 3 < 110:
            return "night"
        if r > 230 and b < r - 40:
            return "sunny"
        return "between"

    def until(self, test, patience):
        """Screenshots until test(state) holds; that state and its time, or None."""
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            state = self.state()
            if state is not None and test(state):
                return state, time.monotonic()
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
    story.ben = ben = Friend("ben", "dfben", "ben@example.com", args.run, args.size)
    ben.ask("start")
    ben.wait("the window", lambda: ben.ask("running")["window"])
    create_account(ben, "correct horse ben")
    confirm_code(story, ben)
    signed_in(ben)
    recovery_step(ben)
    first_run(ben)
    story.shot_of(ben, "home")
    ann, ben_id = befriend(story, ben, args)
    screen = Screen(ben, args.size)
    if not story.check("Ben's screen reads as home before the sparks", screen.state() == "home"):
        return

    # Both at once: the second waits in the queue while the first plays.
    ann.send(ben_id, "hug", LANTERN_WORDS, spark="lanterns")
    ann.send(ben_id, "hug", "", spark="sunshine")
    sent = time.monotonic()
    story.note("Ann sent a hug with lanterns and words, then a hug with sunshine and no words")
    pictures = timeline(story, ben, sent, 25)
    labels = LabelWatch(ben, sent)
    try:
        play(story, ben, screen, sent)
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
                any(LANTERN_WORDS in label for label in shown)
                and any(SUNSHINE_WORDS in label for label in shown),
                "; ".join(shown) or "no label")

    story.expect("Ben's home screen answers again", ben,
                 lambda: ben.find(name="Add a friend", role="push button"))
    story.shot_of(ben, "after-the-shows")
    story.dump(ben, "after-the-shows")
    dismiss(story, ben, screen, ann, ben_id)
    open_chat(ben, "Ann")
    story.expect("Ben's chat with Ann lists both moments", ben,
                 lambda: ben.find(contains=LANTERN_WORDS) and ben.find(
                     contains="Sunshine", where=lambda e: e["x"] >= 300 and e["y"] < 500))
    story.shot_of(ben, "chat-with-ann")


def play(story, ben, screen, sent):
    """The two shows in turn, timed on the screen."""
    first = screen.until(lambda s: s != "home", 90)
    if not story.check("a show covers Ben's window", first is not None):
        return
    start = first[1]
    story.note(f"  first seen {start - sent:.1f} s after the send")
    at(story, ben, start, 1, "lanterns-1s")
    at(story, ben, start, 3, "lanterns-3s")
    story.check("the first show is the lanterns' night", screen.state() == "night")
    at(story, ben, start, 5.5, "lanterns-5.5s")
    sunny = screen.until(lambda s: s in ("sunny", "home"), 30)
    if not story.check("then the sunshine plays", sunny is not None and sunny[0] == "sunny"):
        return
    story.note(f"  the lanterns showed for about {sunny[1] - start:.1f} s")
    start = sunny[1]
    at(story, ben, start, 1.5, "sunshine-still")
    home = screen.until(lambda s: s == "home", 30)
    if story.check("the queue empties: the home screen is back", home is not None):
        story.note(f"  the sunshine showed for about {home[1] - start:.1f} s")


def dismiss(story, ben, screen, ann, ben_id):
    """Esc ends a show early: the lanterns once more, Esc two seconds in, and the home screen
    comes back long before the show's own end."""
    ann.send(ben_id, "hug", "Once more", spark="lanterns")
    seen = screen.until(lambda s: s != "home", 90)
    if not story.check("the third show covers Ben's window", seen is not None):
        return
    time.sleep(max(0.0, seen[1] + 2 - time.monotonic()))
    ben.key("Escape")
    pressed = time.monotonic()
    home = screen.until(lambda s: s == "home", 30)
    if story.check("Esc ends it: the home screen is back", home is not None):
        story.note(f"  {home[1] - pressed:.1f} s after the key, {home[1] - seen[1]:.1f} s into a "
                   "show of 6.6 s")
    story.shot_of(ben, "after-esc")
