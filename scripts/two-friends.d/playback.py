"""Playback across three programs, measured. Ann and Ben are read from their screens (the play
button's accessible name, and the frame number the film shows, see framecode); Cat from her
state lines, which carry true times. For each action: how long after it each side showed it,
and three seconds later how far apart the three positions are.

Every figure is a reading of real processes on a shared machine: the screen of a side is read
at most a few times a second, so "showed it" carries that resolution (given in the table)."""

import json
import re
import threading
import time
import urllib.request

import framecode

PLAY, PAUSE = "Play for everyone", "Pause for everyone"
# Paused, a film is placed within 50 ms of the shared position; a screen shows whole frames.
PAUSED_BOUND_MS = 50 + framecode.FRAME_MS
# Playing, the in-app player is left alone within 800 ms; the programs' clocks, calibrated
# against one stand-in on this machine, may differ by the half round trip (taken as 100 ms).
CLOCK_BOUND_MS = 100
PLAYING_BOUND_MS = 800 + CLOCK_BOUND_MS
NEAR_MS = 1500  # a reading this close to where the film should be counts as "showed it"


def now_ms():
    return time.time() * 1000.0


class Screen:
    """Ann's or Ben's program, read from its display and its accessibility tree."""

    def __init__(self, friend):
        self.friend = friend
        self.who = friend.who

    def frame(self):
        """(true time in ms of the capture, position in ms the film shows or None)."""
        before = now_ms()
        shot = framecode.screenshot(self.friend.display)
        after = now_ms()
        code = framecode.read(shot)
        return (before + after) / 2, None if code is None else code * framecode.FRAME_MS

    def button(self):
        names = {e["name"] for e in self.friend.look()}
        return PAUSE if PAUSE in names else PLAY if PLAY in names else None


class CatSide:
    """Cat's program, read from the state lines it prints every 200 ms."""

    FIELD = re.compile(r'(\w+)=("[^"]*"|\S*)')

    def __init__(self, cat):
        self.cat = cat
        self.who = "cat"

    def states(self, since=0.0):
        found = []
        for line in list(self.cat.lines):
            if not line.startswith("state room=live"):
                continue
            fields = {k: v.strip('"') for k, v in self.FIELD.findall(line)}
            if "at" in fields and float(fields["at"]) >= since:
                found.append(fields)
        return found

    def turned(self, playing, since):
        word = "turned playing " if playing else "turned paused "
        times = [float(line[len(word):]) for line in list(self.cat.lines)
                 if line.startswith(word)]
        times = [t for t in times if t >= since]
        return times[0] if times else None

    def position_at(self, when):
        """Cat's position at `when` from her state line nearest to it, and that line's time."""
        states = self.states()
        if not states:
            return None, None
        line = min(states, key=lambda s: abs(float(s["at"]) - when))
        at, pos = float(line["at"]), float(line["pos"])
        if line["playing"] == "1":
            pos += when - at
        return pos, at


def expected(playing, start_pos, start_time):
    """Where the shared film should be at a time, after an action at start_time."""
    return lambda when: start_pos + (when - start_time if playing else 0)


def wait_screen(side, playing, where, since, turns, patience_s=30):
    """How long after `since` the side's button and its film showed the action: (button ms,
    film ms, film readings per second). The button is read from the tree and the film from the
    screen, each as often as it can be, side by side."""
    found = {}
    deadline = time.monotonic() + patience_s

    def button():
        reads = []
        while time.monotonic() < deadline:
            asked = now_ms()
            shown = side.button()
            reads.append(now_ms() - asked)
            if shown == (PAUSE if playing else PLAY):
                found["button"] = now_ms() - since
                found["read"] = max(reads)
                return
            time.sleep(0.2)

    # A seek leaves the button as it was: only a turn is looked for there.
    looking = threading.Thread(target=button if turns else lambda: None)
    looking.start()
    readings = 0
    last = None
    while "film" not in found and time.monotonic() < deadline:
        when, pos = side.frame()
        readings += 1
        if pos is not None and abs(pos - where(when)) <= NEAR_MS and last is not None:
            # A playing film moves between readings; a paused one stands still.
            if (pos != last[1]) == playing:
                found["film"] = (when if playing else last[0]) - since
        last = (when, pos)
    spent = max(now_ms() - since, 1.0) / 1000.0
    looking.join()
    return found.get("button"), found.get("read"), found.get("film"), readings / spent


def wait_cat(side, playing, where, since, turns, patience_s=30):
    """How long after `since` Cat's state showed the action (her own true time)."""
    deadline = time.monotonic() + patience_s
    while time.monotonic() < deadline:
        if turns:
            turned = side.turned(playing, since)
            if turned is not None:
                return turned - since
        else:
            for state in side.states(since):
                at, pos = float(state["at"]), float(state["pos"])
                if (state["playing"] == "1") == playing and abs(pos - where(at)) <= NEAR_MS:
                    return at - since
        time.sleep(0.1)
    return None


def drift(screens, cat):
    """The three positions at one moment (both screens captured at once) and their spread."""
    readings = {}

    def capture(side):
        readings[side.who] = side.frame()

    threads = [threading.Thread(target=capture, args=(s,)) for s in screens]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Everything is placed at the first screen's capture, moving playing positions along.
    moment = readings[screens[0].who][0]
    playing = None
    positions = {}
    for side in screens:
        when, pos = readings[side.who]
        positions[side.who] = pos
        readings[side.who] = when
    cat_pos, cat_at = cat.position_at(moment)
    states = cat.states()
    if states:
        playing = states[-1]["playing"] == "1"
    for who, pos in list(positions.items()):
        if pos is not None and playing:
            # A frame is shown for its whole 40 ms: its middle stands for the capture.
            positions[who] = pos + framecode.FRAME_MS / 2 + (moment - readings[who])
    positions["cat"] = cat_pos
    known = [p for p in positions.values() if p is not None]
    spread = max(known) - min(known) if len(known) == 3 else None
    return positions, spread, moment


def state_broadcasts(backend):
    """The states the stand-in passed on, but for the leader's periodic repeats (those go out
    with the film's record at the same moment)."""
    with urllib.request.urlopen(backend + "/_dev/realtime/log", timeout=30) as reply:
        entries = json.loads(reply.read())
    media = {e["at"] for e in entries if e.get("kind") == "broadcast" and e.get("t") == "media"}
    return [e for e in entries if e.get("kind") == "broadcast" and e.get("t") == "state"
            and not any(abs(e["at"] - m) <= 5 for m in media)]


class Table:
    def __init__(self, story):
        self.story = story
        self.rows = []

    def add(self, row):
        self.rows.append(row)
        self.story.note("  " + self.line(row))

    @staticmethod
    def cell(value):
        return "—" if value is None else f"{value:.0f}"

    def line(self, row):
        shown = "; ".join(f"{who} {what}" for who, what in row["shown"])
        spread = self.cell(row["drift"])
        return (f"{row['by']}: {row['action']} | shown: {shown} | drift 3 s later {spread} ms "
                f"(bound {row['bound']} ms) | positions {row['positions']}")

    def write(self, path):
        with open(path, "w") as out:
            out.write("| action | shown on each side (ms after it) | positions 3 s later (ms) "
                      "| drift (ms) | bound (ms) | within |\n|---|---|---|---|---|---|\n")
            for row in self.rows:
                shown = "<br>".join(f"{who}: {what}" for who, what in row["shown"])
                positions = ", ".join(f"{who} {self.cell(p)}"
                                      for who, p in row["positions"].items())
                within = "—" if row["drift"] is None else (
                    "yes" if row["drift"] <= row["bound"] else "NO")
                out.write(f"| {row['by']}: {row['action']} | {shown} | {positions} | "
                          f"{self.cell(row['drift'])} | {row['bound']} | {within} |\n")


def sent_after(backend, since):
    """When the stand-in passed on the first state sent after `since`, in ms after it."""
    for e in state_broadcasts(backend):
        if e["at"] >= since - 5:
            return e["at"] - since
    return None


def measure(story, table, screens, cat, by, action, playing, where, since, turns):
    """One row: how each side showed the action, then the drift three seconds later."""
    shown = []
    results = {}

    def watch_screen(side):
        results[side.who] = wait_screen(side, playing, where, since, turns)

    threads = [threading.Thread(target=watch_screen, args=(s,)) for s in screens]
    for t in threads:
        t.start()
    cat_ms = wait_cat(cat, playing, where, since, turns)
    for t in threads:
        t.join()
    for side in screens:
        button_ms, tree_ms, film_ms, rate = results[side.who]
        button = "" if not turns else (
            f"button {Table.cell(button_ms)} (one tree read takes up to {Table.cell(tree_ms)}), ")
        shown.append((side.who, f"{button}film {Table.cell(film_ms)} (screen read {rate:.1f}/s)"))
        story.check(f"{side.who} shows {by}'s {action}",
                    (button_ms is not None or not turns) and film_ms is not None)
    shown.append(("cat", f"state {Table.cell(cat_ms)}"))
    shown.insert(0, ("stand-in", "passed the state on at "
                     + Table.cell(sent_after(story.args.backend, since))))
    story.check(f"Cat's state shows {by}'s {action}", cat_ms is not None)
    time.sleep(3)
    positions, spread, moment = drift(screens, cat)
    bound = PLAYING_BOUND_MS if playing else PAUSED_BOUND_MS
    table.add({"by": by, "action": action, "shown": shown, "positions": positions,
               "drift": spread, "bound": bound})
    story.check(f"after {by}'s {action} the three are within {bound} ms",
                spread is not None and spread <= bound, f"{spread} ms, {positions}")
    known = sorted(p for p in positions.values() if p is not None)
    # The shared film as the story reckons it from here: the middle of what the sides show.
    middle = known[len(known) // 2] if known else where(moment)
    return expected(playing, middle, moment)
