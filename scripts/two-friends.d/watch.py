"""The watch story, after the two friends have met: Ann opens the Vezor from her chat with Ben,
Ben first says "Not now" and is invited again, then joins from the invitation, both sit in the
theatre, Ann's heart rises on both screens, Ann invites Cat (df-watch-friend) whose waiting seat,
seat, camera tile (its colour bars probed on the screen) and muted badge show on both screens. Ann
picks a film whose frames show their numbers, Ben his longer copy, Cat hers; each play, pause and
seek of the three is timed on every side and the three positions compared (playback.py, the table
in playback.md); while the film plays Ann's time line is looked at against her picture, and at the
film's end Play starts it over for everyone. Ben leaves and is invited back, asked only for his copy of the film; Cat's program
dies and comes back, sitting on Ben's screen as "A friend" until the two become friends; Ann ends
the party for everyone, then opens and ends three rooms with Ben in a row while what her program
holds (threads, descriptors, UDP sockets) is noted. Every step is judged by what each program's
accessibility tree and screen show, with a screenshot of both displays."""

import os
import re
import subprocess
import threading
import time

import framecode
import playback as playback_
from friends import labelled
from harness import frames, program_pid
from relay import PlainSender

HEART = "\u2764\ufe0f"


INVITED = "Ann wants to watch something with you"


def seats(friend, line):
    """The theatre's top bar reads `line` (its muted line is named by its whole text)."""
    return friend.find(name=line)


class Cat:
    """The third friend: an account made over the stand-in's HTTP interface, Ann's friend, in the
    Vezor through df-watch-friend (a test tone for a microphone, a test pattern for a camera),
    driven by its line commands. Its state lines are kept as they come."""

    EMAIL = "cat@example.com"
    PASSWORD = "correct horse cat"

    def __init__(self, story):
        self.story = story
        self.account = PlainSender(story.args.backend, self.EMAIL, self.PASSWORD, "Cat")
        self.lines = []
        self.program = None

    def befriend(self, ann):
        self.account.sign_up(self.story.mail_code)
        self.account.ask_friend(ann.email)
        accept = ann.wait_for(where=labelled("Accept"), patience=90)
        ann.click(accept)
        ann.wait("Cat's request to go", lambda: not ann.find(where=labelled("Accept")))

    def start(self):
        program = self.story.args.watch_friend
        env = dict(os.environ, DF_WATCH_PASSWORD=self.PASSWORD, QT_QPA_PLATFORM="offscreen")
        self.program = subprocess.Popen(
            [program, "--backend", self.story.args.backend, "--email", self.EMAIL,
             "--tone", "880", "--pattern", "0", "--print-every-ms", "200",
             # The programs' calls offer the machine's addresses, not 127.0.0.1.
             "--every-address"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
            stderr=open(os.path.join(self.story.args.shots, "cat-program.err"), "w"),
            text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.program.stdout:
            self.lines.append(line.rstrip("\n"))

    def say(self, command):
        self.program.stdin.write(command + "\n")
        self.program.stdin.flush()

    def state(self):
        states = [line for line in self.lines if line.startswith("state ")]
        return states[-1] if states else ""

    def end(self):
        if self.program and self.program.poll() is None:
            self.program.stdin.close()
            try:
                self.program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.program.kill()
        # Kept beside the programs' logs: what Cat's call sent and heard.
        with open(os.path.join(self.story.args.shots, "cat-program.out"), "w") as out:
            out.writelines(line + "\n" for line in self.lines)


def camera_tile(friend, name):
    """A square of at least 100 named for the person: a tile of the camera panel."""
    return [e for e in friend.find(name=name) if e["w"] >= 100 and e["w"] == e["h"]]


def tile_picture(friend, name):
    """What Cat's tile shows on a friend's screen: the share of its face that is not dark and
    how many coarse colours it holds (a black or empty tile has almost none)."""
    tiles = camera_tile(friend, name)
    if not tiles:
        return None
    tile = tiles[0]
    width, _, pixels = framecode.screenshot(friend.display)
    lit = total = 0
    colours = set()
    # Inside the rim, above the name's pill.
    for y in range(tile["y"] + 10, tile["y"] + tile["h"] - 34, 2):
        for x in range(tile["x"] + 10, tile["x"] + tile["w"] - 10, 2):
            p = pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]
            total += 1
            lit += max(p) > 60
            colours.add((p[0] // 64, p[1] // 64, p[2] // 64))
    return lit / max(total, 1), len(colours)


def with_cat(story, ann, ben, cat):
    """Ann invites Cat from the theatre's menu; her waiting seat shows on both screens; Cat joins
    with her camera and her tone, mutes herself and reacts."""
    ann.click_on(name="Invite")
    story.shot("vezor-invite-menu")
    # The menu's entries are not in the tree, and the sidebar below has a "Cat" of its own: the
    # menu's only entry by the keyboard.
    ann.key("Down")
    ann.key("Return")
    # Cat is Ann's friend, not Ben's: he waits for "A friend".
    for friend, name in ((ann, "Cat"), (ben, "A friend")):
        story.expect(f"{friend.who} shows Cat's waiting seat", friend,
                     lambda f=friend, n=name: f.find(name=f"Waiting for {n}\u2026"), patience=60)
    story.expect("Cat has left Ann's invite menu (no one is left to invite)", ann,
                 lambda: not ann.find(name="Invite"))
    story.shot("vezor-cat-waiting")
    story.expect("Cat's program sees the invitation", ann,
                 lambda: "invites=" in cat.state() and not cat.state().endswith("invites="),
                 patience=60)
    cat.say("accept")
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees three seats taken", friend,
                     lambda f=friend: f.find(name="3 of 5 seats taken"), patience=90)
    story.expect("Cat's camera tile shows on Ann's panel", ann,
                 lambda: camera_tile(ann, "Cat"), patience=60)
    # Cat is Ann's friend, not Ben's: his tile of her is labelled "A friend".
    for friend, name in ((ann, "Cat"), (ben, "A friend")):
        # Cat's test pattern is colour bars: a picture that arrived is bright and many-coloured.
        story.expect(f"Cat's tile on {friend.who}'s screen shows her colour bars", friend,
                     lambda f=friend, n=name: (lambda seen: seen and seen[0] > 0.5
                                               and seen[1] >= 5)(tile_picture(f, n)),
                     patience=60)
        story.note(f"  Cat's tile on {friend.who}'s screen: {tile_picture(friend, name)} "
                   "(share not dark, coarse colours)")
    story.shot("vezor-three")
    story.dump(ann, "vezor-three")
    cat.say("mic off")
    for friend in (ann, ben):
        story.expect(f"{friend.who} shows three muted seats", friend,
                     lambda f=friend: len(f.find(name="Muted")) >= 3, patience=30)
    cat.say("react \U0001F602")
    frames(story, "vezor-cat-laughs", count=3, pause=0.25)


def pick_file(friend, button, path):
    """A stage card's file button, then the file dialog's name field (focused when it opens)."""
    friend.click_on(name=button)
    friend.wait("the file dialog", lambda: [
        w for w in friend.ask("windows")["windows"]
        if w.get("name", "Dovel Fennet") != "Dovel Fennet" and "showing" in w.get("states", [])])
    friend.type(path)
    friend.key("Return")


def films(story):
    """The film (120 s) and Ben's copy of it, 6 s longer; every frame shows its number."""
    made = []
    for name, seconds in (("trip.webm", 120), ("trip-long.webm", 126)):
        made.append(framecode.make(os.path.join(story.args.run, name), seconds))
    return made


def film(story, ann, ben, cat, path, longer):
    """Ann picks the film for everyone; Ben is told and picks his longer copy, Cat hers."""
    pick_file(ann, "\U0001F39E\ufe0f A movie file", path)
    story.expect("Ben reads that Ann picked the film", ben,
                 lambda: ben.find(name="Ann picked \u201ctrip\u201d"), patience=60)
    story.expect("Ann's card gives way to the film", ann,
                 lambda: not ann.find(name="What are we watching?"), patience=60)
    story.shot("vezor-film-chosen")
    pick_file(ben, "\U0001F39E\ufe0f Pick my copy", longer)
    story.expect("Ben's card gives way to his copy", ben,
                 lambda: not ben.find(name="Ann picked \u201ctrip\u201d"), patience=60)
    story.expect("Ben's banner says his copy is a different length", ben,
                 lambda: ben.find(contains="different length"), patience=30)
    story.check("Ann's copy is the film itself: no banner on her stage",
                not ann.find(contains="different length"))
    cat.say("copy " + path)
    story.expect("Cat's program takes her copy", ann, lambda: "done copy" in cat.lines,
                 patience=60)
    story.shot("vezor-copies")


def playback(story, ann, ben, cat):
    """Each action of the table, measured on every side."""
    screens = [playback_.Screen(ann), playback_.Screen(ben)]
    side = playback_.CatSide(cat)
    table = playback_.Table(story)

    def row(by, action, do, playing, where, turns=False):
        since = playback_.now_ms()
        # An action that takes a while (a drag) counts from when it ended.
        since = do() or since
        reckoned = playback_.measure(story, table, screens, side, by, action, playing,
                                     where(since), since, turns)
        words = f"{by} {action}".lower().replace("\u2212", "back ").replace("+", "forward ")
        story.shot("vezor-" + re.sub(r"[^a-z0-9]+", "-", words).strip("-"))
        return reckoned

    def press(friend, name, away=True):
        element = friend.wait_for(name=name)
        # The pointer leaves first, so the click comes with a movement onto the button; a
        # person's second click often does not (the play button turns into pause under it).
        if away:
            friend.ask("x", args=["xdotool", "mousemove", "0", "400"])
        return lambda: friend.click(element)

    _, start = screens[0].frame()
    story.note(f"before the first play Ann's stage shows frame position {start} (None: no "
               "frame on it yet)")
    at = playback_.expected(False, start or 0, playback_.now_ms())
    at = row("Ann", "play", press(ann, playback_.PLAY), True,
             lambda since: playback_.expected(True, at(since), since), turns=True)
    started = time.monotonic()
    time_line_against_picture(story, ann)
    time.sleep(max(0.0, 12 - (time.monotonic() - started)))
    at = row("Ann", "pause", press(ann, playback_.PAUSE), False,
             lambda since: playback_.expected(False, at(since), since), turns=True)
    at = row("Ann", "\u221210 s", press(ann, "Back 10 seconds"), False,
             lambda since: playback_.expected(False, at(since) - 10000, since))
    at = row("Ann", "+10 s", press(ann, "Forward 10 seconds"), False,
             lambda since: playback_.expected(False, at(since) + 10000, since))

    before = playback_.state_broadcasts(story.args.backend)
    slider = ann.wait_for(where=lambda e: re.fullmatch(r"\d+:\d\d of 2:00", e["name"]))
    # The time line's track runs 62 px in from either end of the widget.
    left, wide = slider["x"] + 62, slider["w"] - 124
    handle = left + round(wide * at(playback_.now_ms()) / 120000)
    target = left + wide // 2
    y = slider["y"] + slider["h"] // 2
    drag = {}

    def pull():
        drag["pressed"] = playback_.now_ms()
        ann.ask("drag", x=handle, y=y, dx=target - handle, dy=0)
        drag["released"] = playback_.now_ms()
        return drag["released"]

    at = row("Ann", "slider drag to 1:00 (from its release)", pull, False,
             lambda since: playback_.expected(False, 60000, since))
    sent = [e for e in playback_.state_broadcasts(story.args.backend)
            if e not in before and drag["pressed"] - 1000 <= e["at"] <= drag["released"] + 2000]
    story.note(f"  the stand-in passed on {len(sent)} state(s) during the drag "
               f"(pressed at +0 ms, released at +{drag['released'] - drag['pressed']:.0f} ms): "
               + ", ".join(f"+{e['at'] - drag['pressed']:.0f} ms from {e['from']}" for e in sent))
    story.check("the drag sent one state, on its release",
                len(sent) == 1 and sent[0]["at"] >= drag["released"] - 300,
                f"{len(sent)} states")

    at = row("Cat", "play", lambda: cat.say("play"), True,
             lambda since: playback_.expected(True, at(since), since), turns=True)
    time.sleep(4)
    at = row("Ben", "pause", press(ben, playback_.PAUSE), False,
             lambda since: playback_.expected(False, at(since), since), turns=True)
    at = row("Cat", "seek to 0:30", lambda: cat.say("seek 30000"), False,
             lambda since: playback_.expected(False, 30000, since))
    # Play, then pause with the pointer resting where it clicked.
    at = row("Ann", "play", press(ann, playback_.PLAY), True,
             lambda since: playback_.expected(True, at(since), since), turns=True)
    time.sleep(4)
    row("Ann", "pause, the pointer resting on the button", press(ann, playback_.PAUSE, False),
        False, lambda since: playback_.expected(False, at(since), since), turns=True)
    path = os.path.join(story.args.shots, "playback.md")
    table.write(path)
    story.note(f"the playback table is in {path}")


def _looks(display, boxes, seconds, every=0.03):
    """Raw looks at `boxes` of a display as fast as it allows: [(time, [BGRX bytes a box])]."""
    import ctypes
    import grab
    x = grab._x
    screen = x.XOpenDisplay(display.encode())
    root = x.XDefaultRootWindow(screen)
    seen = []
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            before = time.time()
            parts = []
            for bx, by, bw, bh in boxes:
                image = x.XGetImage(screen, root, bx, by, bw, bh, grab.ALL_PLANES, grab.ZPIXMAP)
                im = image.contents
                data = ctypes.string_at(im.data, im.bytes_per_line * bh)
                parts.append(b"".join(data[r * im.bytes_per_line:r * im.bytes_per_line + 4 * bw]
                                      for r in range(bh)))
                x.XFree(im.data)
                x.XFree(image)
            seen.append(((before + time.time()) / 2, parts))
            time.sleep(every)
    finally:
        x.XCloseDisplay(screen)
    return seen


def time_line_against_picture(story, ann, seconds=8):
    """While the film plays: how long after the picture enters a new second Ann's time line shows
    it. Both are looked at together many times a second: the film's frame number on a row
    through it, and the time line's position label; each time the label changes, the picture's
    place past its whole second is how late the label turned."""
    line = re.compile(r"(\d+):(\d\d) of 2:00")
    found = ann.wait_for(where=lambda e: line.fullmatch(e["name"]))
    width, height, pixels = framecode.screenshot(ann.display)
    rows = [y for y in range(4, height - 4, 6) if framecode._read_row(pixels, width, y) is not None]
    if not rows:
        story.check("the film shows on Ann's screen for the time line's reading", False)
        return
    row = rows[len(rows) // 2]
    label = (found["x"], found["y"], 56, found["h"])
    looks = _looks(ann.display, [(0, row, width, 1), label], seconds)
    turns = []
    last = None
    for at, (strip, shown) in looks:
        rgb = bytes(v for px in zip(strip[2::4], strip[1::4], strip[0::4]) for v in px)
        code = framecode._read_row(rgb, width, 0)
        if code is None:
            continue
        picture = code * framecode.FRAME_MS / 1000.0
        if last is not None and shown != last[1]:
            turns.append((last[0], picture))
        last = (picture, shown)
    late = [p - int(p) for _, p in turns]
    story.note(f"time line against the picture: {len(looks)} looks in {seconds} s; the label "
               "turned between pictures " + ", ".join(f"{a:.2f}-{b:.2f}" for a, b in turns))
    if late:
        story.note(f"  the time line turned {sum(late) / len(late):.2f} s (mean; "
                   f"{min(late):.2f} to {max(late):.2f}) after the picture entered its second")
    # A frame on screen, the room's few milliseconds and a look's gap: well under 0.2 s.
    story.check("the time line turns with the picture's second",
                len(late) >= seconds - 2 and all(d < 0.2 for d in late),
                ", ".join(f"{d:.2f}" for d in late))


def play_at_the_end(story, ann, ben, cat):
    """At the film's end Ann presses Play: the film starts over for everyone."""
    screens = [playback_.Screen(ann), playback_.Screen(ben)]
    side = playback_.CatSide(cat)
    since = playback_.now_ms()
    ann.click_on(name=playback_.PLAY)
    for screen in screens:
        story.expect(f"{screen.who}'s room plays again", screen.friend,
                     lambda s=screen: s.button() == playback_.PAUSE, patience=30)
    time.sleep(3)
    story.shot("vezor-play-at-the-end")
    for screen in screens:
        _, shown = screen.frame()
        story.note(f"after Play at the end {screen.who}'s stage shows frame position {shown}")
        story.check(f"{screen.who}'s film starts over", shown is not None and shown < 15000,
                    f"{shown}")
    story.expect("Cat's room plays from the start", ann,
                 lambda: any(s.get("playing") == "1" and int(s.get("pos", "0")) < 15000
                             for s in side.states(since)), patience=30)
    ann.click_on(name=playback_.PAUSE)
    for screen in screens:
        story.expect(f"{screen.who}'s room pauses", screen.friend,
                     lambda s=screen: s.button() == playback_.PLAY, patience=30)


def film_end(story, ann, ben, cat):
    """The film runs out: the room stops at 2:00 for everyone, Ben's longer copy too, and stays."""
    screens = [playback_.Screen(ann), playback_.Screen(ben)]
    side = playback_.CatSide(cat)
    cat.say("seek 115000")
    cat.say("play")
    story.expect("the film plays into its last seconds", ann,
                 lambda: screens[0].button() == playback_.PAUSE, patience=30)

    def stopped(screen):
        # Ben's time line ends at his copy's length, 2:06.
        return (screen.button() == playback_.PLAY
                and screen.friend.find(where=lambda e: e["name"].startswith("2:00 of ")))

    for screen in screens:
        story.expect(f"{screen.who}'s room stops at the film's end", screen.friend,
                     lambda s=screen: stopped(s), patience=30)
    story.expect("Cat's room stops at the film's end", ann,
                 lambda: (side.states() or [{}])[-1].get("playing") == "0"
                 and (side.states() or [{}])[-1].get("pos") == "120000", patience=30)
    time.sleep(4)  # a film that started over would show by now
    story.shot("vezor-film-end")
    for screen in screens:
        _, shown = screen.frame()
        story.note(f"at the film's end {screen.who}'s stage shows frame position {shown}")
        story.check(f"{screen.who} still stands at the end, paused", stopped(screen))
        story.check(f"{screen.who}'s picture is the film's last second",
                    shown is not None and shown >= 119000, f"{shown}")
    last = (side.states() or [{}])[-1]
    story.check("Cat still stands at the end, paused",
                last.get("playing") == "0" and last.get("pos") == "120000", str(last))


def reactions(story, ann, ben, cat):
    """Ann's heart rises over her seat on Ben's screen as her character plays its gesture; Cat's
    program lists it."""
    since = playback_.now_ms()
    ann.click_on(name="Send " + HEART)
    frames(story, "vezor-ann-heart-three", count=4, pause=0.25)
    side = playback_.CatSide(cat)
    story.expect("Cat's program lists Ann's heart", ann,
                 lambda: any(HEART in s.get("reactions", "") for s in side.states(since)),
                 patience=30)


def leave_and_end(story, ann, ben, cat):
    """Ben leaves the party; Ann ends it for everyone."""
    ben.click_on(name="Leave")
    story.shot("vezor-ben-leave-menu")
    # Pop-up menus are not in the tree: "Leave the party" is the first entry.
    ben.key("Down")
    ben.key("Return")
    story.expect("Ben's theatre closes when he leaves", ben,
                 lambda: not ben.find(contains="of 5 seats"), patience=60)
    # With a film chosen the line reads "“trip” · 2 of 5 seats".
    story.expect("Ben's seat leaves Ann's row", ann,
                 lambda: ann.find(contains="2 of 5 seats"), patience=60)
    story.shot("vezor-ben-left")
    story.dump(ann, "vezor-ben-left")
    # Ben left the party: Ann invites him again (he is her menu's only entry) and he joins.
    ann.click_on(name="Invite")
    ann.key("Down")
    ann.key("Return")
    story.expect("Ben is invited again", ben,
                 lambda: ben.find(contains="Ann wants to watch something with you"),
                 patience=60)
    ben.click_on(name="Join", role="push button")
    story.expect("Ben is back in his seat on Ann's screen", ann,
                 lambda: ann.find(contains="3 of 5 seats"), patience=60)
    story.expect("Ben's theatre opens again", ben, lambda: ben.find(contains="of 5 seats"),
                 patience=60)
    # The film is the room's: Ben is asked for his copy of it, not what to watch.
    story.expect("Ben, back, is asked for his copy of Ann's film", ben,
                 lambda: ben.find(name="Ann picked \u201ctrip\u201d"), patience=60)
    story.check("Ben, back, is not asked what to watch",
                not ben.find(name="What are we watching?"))
    story.shot("vezor-ben-back")
    come_back(story, ann, ben, cat)

    ann.click_on(name="Leave")
    story.shot("vezor-leave-menu")
    # The pop-up menu is a window of its own that the tree may not reach: its second entry by
    # the keyboard when it is not found.
    end = ann.find(name="End it for everyone")
    if end:
        ann.click(end[0])
    else:
        story.note("the leave menu's entries are not in Ann's tree: the second one by keys")
        ann.key("Down")
        ann.key("Down")
        ann.key("Return")
    story.expect("Ann's theatre closes", ann, lambda: not ann.find(contains="of 5 seats"),
                 patience=60)
    story.expect("Ben's theatre ends with the party", ben,
                 lambda: not ben.find(contains="of 5 seats"), patience=90)
    story.expect("Cat's room ends with the party", ann,
                 lambda: cat.state().startswith("state room=none"), patience=60)
    story.shot("vezor-ended")


def come_back(story, ann, ben, cat):
    """Cat's program dies and starts again: she goes back into the party she is still in and is
    asked only for her copy of the film. On Ben's screen she sits as an empty place named "A
    friend" until the two become friends; then her character grows into the seat."""
    party = re.search(r" party=(\S+)", cat.state()).group(1)
    cat.program.kill()
    cat.program.wait()
    cat.start()
    story.expect("Cat's program signs in again", ann,
                 lambda: sum(line.startswith("ready ") for line in cat.lines) >= 2, patience=60)
    cat.say("accept " + party)
    story.expect("Cat, back, is asked for her copy of Ann's film", ann,
                 lambda: " room=live" in cat.state() and 'media="trip"' in cat.state()
                 and " copy=1" in cat.state(), patience=90)
    story.note("  Cat's state once back: " + cat.state())
    story.expect("Cat's seat is back in Ben's row, named \"A friend\"", ben,
                 lambda: ben.find(contains="3 of 5 seats") and ben.find(name="A friend"),
                 patience=60)
    story.shot("vezor-cat-back-stranger")
    story.dump(ben, "vezor-cat-back-stranger")
    ben_account = PlainSender(story.args.backend, ben.email, "correct horse " + ben.who, "Ben")
    ben_account.sign_in()
    cat.account.ask_friend(ben.email)
    ben_account.accept_requests()
    story.expect("Cat is no longer \"A friend\" on Ben's screen", ben,
                 lambda: not ben.find(name="A friend"), patience=90)
    frames(story, "vezor-cat-known", count=4, pause=0.1)
    story.dump(ben, "vezor-cat-known")


def holdings(friend, detail=False):
    """What a friend's program holds: threads, open descriptors and UDP sockets; with `detail`,
    also the threads by name and the descriptors by kind, to name what stays."""
    pid = program_pid(friend)
    if pid is None:
        return None
    with open(f"/proc/{pid}/status") as status:
        threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
    sockets = set()
    kinds = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        kind = re.sub(r"\[\d+\]$", "", target)
        kinds[kind] = kinds.get(kind, 0) + 1
        if target.startswith("socket:["):
            sockets.add(target[len("socket:["):-1])
    udp = 0
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        with open(table) as rows:
            udp += sum(1 for row in list(rows)[1:] if row.split()[9] in sockets)
    held = {"threads": threads, "descriptors": sum(kinds.values()), "udp": udp}
    if detail:
        names = {}
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as comm:
                    name = re.sub(r"\d+$", "#", comm.read().strip())
            except OSError:
                continue
            names[name] = names.get(name, 0) + 1
        held["thread names"] = names
        held["descriptor kinds"] = kinds
    return held


def grew(before, after):
    """The names and kinds of which the program holds more after than before."""
    more = {}
    for part in ("thread names", "descriptor kinds"):
        for name, count in after[part].items():
            if count > before[part].get(name, 0):
                more[name] = f"{before[part].get(name, 0)} -> {count}"
    return more


def not_now(story, ann, ben):
    """Ben first says "Not now": Ann's row stops waiting for him, her Invite menu offers him
    again, and the new invitation reaches him."""
    ben.click_on(name="Not now", role="push button")
    story.expect("Ben's invitation card goes", ben, lambda: not ben.find(contains=INVITED),
                 patience=30)
    story.expect("Ann's row no longer waits for Ben", ann,
                 lambda: not ann.find(contains="Waiting for Ben"), patience=60)
    story.shot("vezor-not-now")
    story.dump(ann, "vezor-not-now")
    ann.click_on(name="Invite")
    # Ben is the menu's only entry; the pop-up menu is not in the tree.
    ann.key("Down")
    ann.key("Return")
    story.expect("Ann's row waits for Ben again", ann,
                 lambda: ann.find(contains="Waiting for Ben"), patience=60)
    story.expect("Ben is invited again after Not now", ben, lambda: ben.find(contains=INVITED),
                 patience=60)


def rooms_in_a_row(story, ann, ben, count=3):
    """Ann opens and ends rooms with Ben: what her program holds comes back each time."""
    before = holdings(ann, detail=True)
    story.note(f"Ann's program before the rooms in a row: {before}")
    for n in range(count):
        ann.click_on(name="Watch together on the Vezor")
        story.expect(f"room {n + 1}: Ann's theatre opens", ann,
                     lambda: ann.find(contains="of 5 seats"), patience=60)
        story.expect(f"room {n + 1}: Ben is invited", ben, lambda: ben.find(contains=INVITED),
                     patience=60)
        ben.click_on(name="Join", role="push button")
        story.expect(f"room {n + 1}: two seats taken", ann,
                     lambda: seats(ann, "2 of 5 seats taken"), patience=60)
        time.sleep(5)  # the call meets
        story.note(f"Ann's program in room {n + 1}: {holdings(ann)}")
        ann.click_on(name="Leave")
        end = ann.find(name="End it for everyone")
        if end:
            ann.click(end[0])
        else:
            ann.key("Down")
            ann.key("Down")
            ann.key("Return")
        story.expect(f"room {n + 1}: Ann's theatre closes", ann,
                     lambda: not ann.find(contains="of 5 seats"), patience=60)
        story.expect(f"room {n + 1}: Ben's theatre closes", ben,
                     lambda: not ben.find(contains="of 5 seats"), patience=90)
        time.sleep(5)  # the calls' teardown runs off the UI thread
        story.note(f"Ann's program after room {n + 1}: {holdings(ann)}")
    after = holdings(ann, detail=True)
    story.note(f"what Ann's program holds more of after the rooms: {grew(before, after)}")
    story.check("Ann's program holds no more threads after the rooms than before",
                after["threads"] <= before["threads"] + 2, f"{before} -> {after}")
    story.check("Ann's program holds no more UDP sockets after the rooms than before",
                after["udp"] <= before["udp"], f"{before} -> {after}")
    story.check("Ann's program holds no more descriptors after the rooms than before",
                after["descriptors"] <= before["descriptors"] + 4, f"{before} -> {after}")


def run(story):
    ann, ben = story.ann, story.ben
    cat = Cat(story)
    try:
        cat.befriend(ann)
        cat.start()
        story.expect("Cat's program signs in", ann,
                     lambda: any(line.startswith("ready ") for line in cat.lines), patience=60)
        theatre(story, ann, ben, cat)
    finally:
        cat.end()


def theatre(story, ann, ben, cat):
    ann.click_on(name="Watch together on the Vezor")
    story.expect("Ann's theatre opens, alone", ann, lambda: seats(ann, "1 of 5 seats taken"),
                 patience=60)
    story.shot("vezor-ann-alone")
    story.dump(ann, "vezor-ann-alone")

    invited = INVITED
    story.expect("Ben is invited by Ann", ben, lambda: ben.find(contains=invited),
                 patience=60)
    story.shot("vezor-invited")
    not_now(story, ann, ben)
    ben.click_on(name="Join", role="push button")
    story.expect("Ben's theatre opens", ben, lambda: ben.find(contains="seats taken"),
                 patience=60)
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees two seats taken", friend,
                     lambda f=friend: seats(f, "2 of 5 seats taken"), patience=60)
    story.expect("Ben's invitation card is gone", ben, lambda: not ben.find(contains=invited))
    story.shot("vezor-together")
    story.dump(ben, "vezor-together")
    story.expect("Ann's card asks what to watch", ann,
                 lambda: ann.find(name="What are we watching?"))

    ann.click_on(name="Send " + HEART)
    frames(story, "vezor-heart", count=3, pause=0.3)

    with_cat(story, ann, ben, cat)
    film(story, ann, ben, cat, *films(story))
    playback(story, ann, ben, cat)
    film_end(story, ann, ben, cat)
    play_at_the_end(story, ann, ben, cat)
    reactions(story, ann, ben, cat)

    # These sessions have no microphone: Ann's and Ben's seats wear the muted badge.
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees the seats muted", friend,
                     lambda f=friend: len(f.find(name="Muted")) >= 2)
    story.expect("Ben's microphone button offers to unmute", ben, lambda: ben.find(name="Unmute"))

    cat.say("cam off")
    story.expect("Cat's tile leaves Ann's panel once her camera is off", ann,
                 lambda: not camera_tile(ann, "Cat"), patience=30)
    story.shot("vezor-cat-camera-off")
    leave_and_end(story, ann, ben, cat)
    rooms_in_a_row(story, ann, ben)
