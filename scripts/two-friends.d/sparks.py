"""Sparks arriving at a real program: Ben runs DovelFennet; Ann is no program but an account on
the stand-in that sends plain moments through its HTTP interface (relay.py), as the app's relay
client does when it has nothing to seal with. She sends a hug with the lanterns spark and
words, then the sunshine spark; Ben's window plays one show after the other and then shows the
home screen again.
"""

import os
import subprocess
import threading
import time

from harness import Friend
from relay import PlainSender
from steps import confirm_code, create_account, open_chat, recovery_step, signed_in

LANTERN_WORDS = "A lantern for you, Ben"
# Ben's layer names what plays: the player's label, or at least the spark's title.
SHOW_LABEL = "Special message"


class ShowWatch:
    """Finds the show that covers the friend's window, and keeps each label it carried, with
    the time since the send, so the report says what a screen reader heard and when."""

    def __init__(self, friend):
        self.friend = friend
        self.sent = time.monotonic()
        self.labels = []  # (seconds since the send, label), one entry per change

    def covering(self):
        found = self.friend.find(where=lambda e: e["w"] >= 1000 and e["h"] >= 600 and (
            e["name"] in ("Lanterns", "Sunshine") or e["name"].startswith(SHOW_LABEL)))
        name = found[0]["name"] if found else ""
        if not self.labels or self.labels[-1][1] != name:
            self.labels.append((time.monotonic() - self.sent, name))
        return found


def at(story, friend, start, seconds, name):
    """A screenshot `seconds` after `start`, or at once when that time has passed."""
    wait = start + seconds - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    taken = time.monotonic() - start
    story.shot_of(friend, name)
    story.note(f"{name}: taken {taken:.1f} s after the show was first seen")


def timeline(story, friend, start, seconds, every=1.0):
    """Screenshots every `every` s for `seconds` from `start`, beside the story's own, in
    timeline/: what the window showed whether or not the story saw it."""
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


def run(story):
    args = story.args
    story.ben = ben = Friend("ben", "dfben", "ben@example.com", args.run, args.size)
    ben.ask("start")
    ben.wait("the window", lambda: ben.ask("running")["window"])
    create_account(ben, "correct horse ben")
    confirm_code(story, ben)
    signed_in(ben)
    recovery_step(ben)
    story.shot_of(ben, "home")

    ann = PlainSender(args.backend, "ann@example.com", "correct horse ann", "Ann")
    ann.sign_up(lambda email: ben.wait("Ann's e-mailed code", lambda: story.mail_code(email)))
    ann.ask_friend(ben.email)
    accept = ben.wait_for(name="Accept", role="push button", patience=90)
    story.shot_of(ben, "request-from-ann")
    ben.click(accept)
    ben_id = ben.wait("Ben among Ann's friends", lambda: ann.friends())[0]
    ben.wait_for(name="Ann", where=lambda e: e["role"] not in ("label", "text"))
    story.shot_of(ben, "ann-is-a-friend")

    # Both at once: the second waits in the queue while the first plays.
    ann.send(ben_id, "hug", LANTERN_WORDS, spark="lanterns")
    ann.send(ben_id, "hug", "", spark="sunshine")
    watch = ShowWatch(ben)
    sent = watch.sent
    pictures = timeline(story, ben, sent, 20)
    story.note("Ann sent a hug with lanterns and words, then a hug with sunshine and no words")

    # Polled briskly: the screenshots are timed from the moment the first show is seen.
    looked = []

    def covering_or_a_look():
        # What the tree holds a few seconds in, when no show is found yet.
        if not looked and time.monotonic() - sent > 4:
            looked.append(True)
            story.dump(ben, "four-seconds-after-the-send")
        return watch.covering()
    first = story.expect("a show covers Ben's window", ben, covering_or_a_look, patience=90,
                         every=0.05)
    if first:
        start = time.monotonic()
        label = first[0]["name"]
        story.note(f"  first seen {start - sent:.1f} s after the send; it covers "
                   f"{first[0]['w']}x{first[0]['h']}, labelled {label!r}")
        at(story, ben, start, 1, "lanterns-1s")
        looking = time.monotonic()
        story.dump(ben, "lanterns")
        story.note(f"  one look at Ben's tree takes {time.monotonic() - looking:.2f} s: the show "
                   "began at most that much (plus 0.05 s) before it was first seen")
        for seconds in (3, 5.5):
            at(story, ben, start, seconds, f"lanterns-{seconds:g}s")
        story.check("the first show is the lanterns, labelled with Ann's words",
                    label == "Lanterns"
                    or (label.startswith(SHOW_LABEL) and LANTERN_WORDS in label), label)
        following = story.expect(
            "then another show follows", ben,
            lambda: [e for e in watch.covering() if e["name"] != label], patience=30, every=0.05)
        if following:
            story.note(f"  the first showed for about {time.monotonic() - start:.1f} s (polled: "
                       "a rough figure)")
            start = time.monotonic()
            label = following[0]["name"]
            at(story, ben, start, 1.5, "sunshine-still")
            story.dump(ben, "sunshine")
            story.check("the second show is the sunshine, labelled with its own words",
                        label == "Sunshine" or (label.startswith(SHOW_LABEL)
                                                and "Sending you a little sunshine." in label),
                        label)
            if story.expect("the second show ends", ben,
                            lambda: not [e for e in watch.covering() if e["name"] == label],
                            every=0.05):
                story.note(f"  it showed for about {time.monotonic() - start:.1f} s (polled: a "
                           "rough figure)")
    gone = story.expect("the queue empties: no show covers Ben's window", ben,
                        lambda: not watch.covering())
    for seconds, label in watch.labels:
        story.note(f"  {seconds:5.1f} s after the send the layer's label: {label or '(none)'!r}")
    if gone:
        story.expect("Ben's home screen answers again", ben,
                     lambda: ben.find(name="Add a friend", role="push button"))
    story.shot_of(ben, "after-the-shows")
    story.dump(ben, "after-the-shows")
    pictures.join()

    open_chat(ben, "Ann")
    story.expect("Ben's chat with Ann lists both moments", ben,
                 lambda: ben.find(contains=LANTERN_WORDS) and ben.find(contains="Sunshine",
                                                                       where=lambda e: e["x"] >= 300
                                                                       and e["y"] < 500))
    story.shot_of(ben, "chat-with-ann")
