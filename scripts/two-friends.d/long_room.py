"""A long room: Ann, Ben and Cat stay in one room for DF_VEZOR_MINUTES (default 15) while the
stand-in hands out short sign-ins (room_parts.LONG_ROOM_TOKEN_SECONDS), so every token runs out
several times. Every minute each side's seats are read (Ann's and Ben's theatres by their
"N of 5 seats" line and "Waiting for" seats, Cat's room as the theatre counts it: the people
present, and the party's members who are not) and written as a row of long-room.md, with what
the stand-in's channel did with each person's seat meanwhile. Then the stand-in closes the channel
of Ann or Ben, the one who calls the other, as it closes one whose token ran out (where it has the
test page for it): every side must seat three again within a minute, and the call with them must
be back 120 s later. At the end Ben plays, Ann pauses and Cat seeks, and each must reach the
other two. The story keeps going to its end whatever it sees, so the table is whole; a side whose
seats are not whole, a call that does not come back, or an action that does not reach everyone
fails it.
"""

import json
import os
import re
import time
import urllib.error
import urllib.request

import room_parts
from harness import StoryFailed

SEATS = re.compile(r"(\d+) of 5 seats")
WAITING = re.compile(r"Waiting for (.+?)\u2026?$")
CLOCK = re.compile(r"^(?:(\d+):)?(\d+):(\d\d)$")
SEEK_TO_MS = 754000  # 12:34
FILM = "Paddington 2"


def theatre_seats(friend):
    """What a friend's theatre shows of its seats: the counts its seat lines read and the names
    its empty seats wait for."""
    counts = []
    waiting = []
    for e in friend.find(contains="of 5 seats"):
        found = SEATS.search(e["name"] + "\n" + e["text"])
        if found:
            counts.append(int(found.group(1)))
    for e in friend.find(contains="Waiting for "):
        said = (e["name"] or e["text"]).strip()
        found = WAITING.match(said)
        if found and "browser" not in said:
            waiting.append(found.group(1))
    return sorted(set(counts)), sorted(set(waiting))


class LongRoom:
    def __init__(self, story, ann, ben):
        self.story, self.ann, self.ben, self.cat = story, ann, ben, story.cat
        cat_id = next(l.split(" ", 1)[1] for l in self.cat.lines if l.startswith("ready "))
        # Ben: the party's member who is neither Ann nor Cat (the relay's list stays whole
        # while the channel's seats come and go).
        members = [m.upper() for m in self.cat.state.get("members", "").split(",") if m]
        others = [m for m in members if m not in (story.ann_relay_id.upper(), cat_id.upper())]
        ben_id = others[0] if len(others) == 1 else room_parts.ben_id(story).upper()
        self.names = {story.ann_relay_id.upper(): "Ann", ben_id: "Ben", cat_id.upper(): "Cat"}
        self.party = self.cat.state.get("party", "")
        self.path = os.path.join(story.args.shots, "long-room.md")
        self.rows = []
        self.actions = []
        self.heard = 0  # the time of the newest entry of the stand-in's channel log told
        self.settings = self.backend_json("/_dev/settings")
        self.opened = time.monotonic()  # the room opened moments before: Cat has just come in

    def backend_json(self, path):
        with urllib.request.urlopen(self.story.args.backend + path, timeout=60) as reply:
            return json.loads(reply.read())

    def name(self, user_id):
        return self.names.get((user_id or "").upper(), user_id or "?")

    def cat_seats(self):
        """Cat's room as the theatre would seat it: the people present, and the members of the
        party as the relay last listed it who are not among them."""
        state = self.cat.state
        if state.get("room") != "live":
            return [], [f"(room {state.get('room', '?')})"]
        people = [p for p in state.get("people", "").split(",") if p]
        members = [m for m in state.get("members", "").split(",") if m]
        present = {p.upper() for p in people}
        return [len(people)], sorted(self.name(m) for m in members if m.upper() not in present)

    def read(self):
        """Each side's seats now: {who: (counts, waiting)}."""
        seen = {}
        for friend in (self.ann, self.ben):
            try:
                seen[friend.who] = theatre_seats(friend)
            except StoryFailed as failure:
                seen[friend.who] = ([], [f"(not read: {failure})"])
        seen["cat"] = self.cat_seats()
        return seen

    @staticmethod
    def whole(reading):
        counts, waiting = reading
        return counts == [3] and not waiting

    @staticmethod
    def cell(reading):
        counts, waiting = reading
        said = "/".join(str(c) for c in counts) if counts else "none"
        said += " of 5"
        if waiting:
            said += " \u00b7 waiting for " + ", ".join(waiting)
        return said

    def channel_events(self):
        """What the stand-in's channel did with the room's seats since the last row: seats
        dropped for an expired token, joins, tokens pushed, leaves."""
        try:
            log = self.backend_json("/_dev/realtime/log")
        except OSError as error:
            return f"(log not read: {error})"
        # The log keeps only its newest entries: the new ones are found by their time.
        new = [e for e in log if e.get("at", 0) > self.heard]
        self.heard = max([self.heard] + [e.get("at", 0) for e in log])
        # The sockets that joined the room's channel, and whose they are.
        sockets = {}
        for entry in log:
            if (entry.get("kind") == "join" and entry.get("user")
                    and self.party.lower() in entry.get("topic", "").lower()):
                sockets[entry.get("socket")] = entry["user"]
        said = []
        for entry in new:
            kind = entry.get("kind")
            topic = entry.get("topic", "")
            if topic and self.party.lower() not in topic.lower():
                continue
            if not topic and entry.get("socket") not in sockets:
                continue
            who = self.name(entry.get("user") or sockets.get(entry.get("socket")))
            if kind == "expired":
                said.append(f"{who}'s seat dropped (token expired)")
            elif kind == "join" and topic:
                said.append(f"{who} joined" + ("" if entry.get("ok", True) else " (refused)"))
            elif kind == "token":
                said.append(f"{who} renewed its token" + ("" if entry.get("ok") else " (refused)"))
            elif kind == "leave" and topic:
                said.append(f"{who} left the channel")
            elif kind == "closed by test":
                said.append(f"{who}'s channel closed by the stand-in")
            elif kind in ("closed", "silent"):
                said.append(f"{who}'s socket {kind}")
        return "; ".join(said) or "\u2014"

    def row(self, minute, started):
        seen = self.read()
        settled = dict(seen)
        if not all(self.whole(r) for r in seen.values()):
            # A seat that is being taken again may be caught between: read once more a little
            # later, and judge by that.
            time.sleep(15)
            settled = self.read()
        cells = []
        for who in ("ann", "ben", "cat"):
            cell = self.cell(seen[who])
            if settled[who] != seen[who]:
                cell += f" \u2192 15 s later {self.cell(settled[who])}"
            cells.append(cell)
        whole = all(self.whole(r) for r in settled.values())
        at = time.monotonic() - started
        self.rows.append((minute, f"{at / 60:.1f}", *cells, "yes" if whole else "**no**",
                          self.channel_events()))
        self.story.note(f"minute {minute}: " + " | ".join(cells) + ("" if whole else "  NOT WHOLE"))
        self.write()
        return whole

    def write(self):
        lifetime = self.settings.get("tokenLifetimeSeconds")
        lines = [
            "# A long room: everyone's seats, minute by minute",
            "",
            f"The stand-in's sign-in tokens last {lifetime} s. Ann and Ben read their theatre "
            "(its \"N of 5 seats\" line and \"Waiting for\" seats); Cat's room is counted as "
            "the theatre counts: the people present, and the party's members who are not. "
            "Whole: 3 of 5 on every side and nobody waited for. A side not whole is read again "
            "15 s later and judged by that.",
            "",
            "| minute | in the room (min) | Ann | Ben | Cat | whole "
            "| the stand-in's channel meanwhile |",
            "|---|---|---|---|---|---|---|",
        ]
        lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in self.rows]
        if self.actions:
            lines += ["", "## Play, pause and seek at the end", "",
                      "| action | Ann | Ben | Cat | reached everyone |", "|---|---|---|---|---|"]
            lines += ["| " + " | ".join(row) + " |" for row in self.actions]
        with open(self.path, "w") as out:
            out.write("\n".join(lines) + "\n")


def stage_reading(friend):
    """The countdown stage's clock and its state word (playing, paused, starting…)."""
    labels = [e for e in friend.find(role="label")]
    clocks = [e for e in labels if CLOCK.match((e["text"] or e["name"]).strip())]
    clock = max(clocks, key=lambda e: e["h"]) if clocks else None
    words = [(e["text"] or e["name"]).strip() for e in labels
             if (e["text"] or e["name"]).strip() in ("playing", "paused", "starting\u2026")]
    return ((clock["text"] or clock["name"]).strip() if clock else None,
            words[0] if words else None)


def clock_ms(text):
    found = CLOCK.match(text or "")
    if not found:
        return None
    hours, minutes, seconds = found.groups()
    return ((int(hours or 0) * 60 + int(minutes)) * 60 + int(seconds)) * 1000


def run(story, ann, ben):
    cat = story.cat
    minutes = int(os.environ.get("DF_VEZOR_MINUTES", "15"))
    # Who is who, read while the room is new.
    room = LongRoom(story, ann, ben)
    room_parts.on_a_tv(story, ann, ben, FILM)
    story.note(f"the room's party {room.party}; people " + ", ".join(
        f"{name} {user}" for user, name in room.names.items()))
    started = room.opened
    split_shot = False
    for minute in range(minutes + 1):
        wait = started + minute * 60 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        whole = room.row(minute, started)
        if not whole:
            story.failed.append(f"minute {minute}: the seats are not whole on every side")
        if minute in (0, minutes) or minute % 5 == 0 or (not whole and not split_shot):
            story.shot(f"long-room-minute-{minute}")
            for friend in (ann, ben):
                story.dump(friend, f"long-room-minute-{minute}")
            split_shot = split_shot or not whole
    closed_and_back(story, room, ann, ben)
    actions(story, room, ann, ben, cat)
    story.shot("long-room-end")
    # The stand-in's channel log, for a look at who joined, renewed and dropped when.
    with open(os.path.join(story.args.shots, "realtime-log.json"), "w") as out:
        json.dump([e for e in room.backend_json("/_dev/realtime/log")
                   if e.get("kind") != "broadcast"], out, indent=1)


def closed_and_back(story, room, ann, ben):
    """The stand-in closes one person's channel as it closes one whose token ran out (its test
    page, where it has one): every side must seat three again within a minute, and the call with
    that person must be back 120 s later. The one closed is, of Ann and Ben, the one who calls
    the other (whose id comes first): the others forget them and may wait for their offer."""
    # Of Ann and Ben, the one who calls the other: Cat's link to them tells what Cat sees.
    closed_id = min(i for i, name in room.names.items() if name != "Cat")
    who = room.names[closed_id]
    log = room.backend_json("/_dev/realtime/log")
    # The stand-in's own spelling of the id.
    user = next((e["user"] for e in log if e.get("kind") == "join"
                 and (e.get("user") or "").upper() == closed_id), closed_id)
    request = urllib.request.Request(story.args.backend + "/_dev/realtime/close",
                                     data=json.dumps({"user": user}).encode(), method="POST")
    request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            closed = json.loads(reply.read()).get("closed")
    except urllib.error.HTTPError as error:
        story.note(f"the stand-in cannot close a channel for a test ({error.code}): no closing")
        return
    closed_at = time.monotonic()
    story.note(f"the stand-in closed {closed} channel(s) of {who}'s, who calls the others")
    said = set()
    shot = False
    seen = None
    while time.monotonic() - closed_at < 60:
        for friend in (ann, ben):
            for e in friend.find(where=lambda e: any(
                    words in e["name"] + e["text"] for words in (
                        "connection dropped", "out of the Vezor room",
                        "no longer in this Vezor"))):
                said.add(f"{friend.who}: " + (e["name"] or e["text"]).strip())
                if not shot:
                    story.shot("long-room-closed")
                    story.dump(friend, "long-room-closed")
                    shot = True
        seen = room.read()
        if all(room.whole(r) for r in seen.values()):
            break
        time.sleep(1)
    back_in = time.monotonic() - closed_at
    whole = all(room.whole(r) for r in seen.values())
    room.rows.append((f"{who}'s channel closed", f"back in {back_in:.0f} s" if whole else
                      f"not back in {back_in:.0f} s",
                      *(room.cell(seen[w]) for w in ("ann", "ben", "cat")),
                      "yes" if whole else "**no**",
                      (f"said: {'; '.join(sorted(said))}; " if said else
                       "no words about it seen; ") + room.channel_events()))
    room.write()
    story.check(f"after the stand-in closed {who}'s channel every side seats three again", whole,
                " | ".join(room.cell(seen[w]) for w in ("ann", "ben", "cat")))
    story.note(f"what the screens said meanwhile: {sorted(said)}")
    story.shot("long-room-seated-again")

    # The seats are not all: the call with them must come back too. Cat's own links are
    # judged only towards others (its link to someone who left it may stay "connected"), and a
    # tile still connecting is painted, not told: a tile given up on is. So the call is judged
    # once the links have had time to give up.
    cat_links = lambda: dict(part.rsplit(":", 1) for part in
                             room.cat.state.get("links", "").split(",") if ":" in part)
    given_up = lambda f: bool(f.find(contains="Could not connect the call"))
    time.sleep(max(0.0, closed_at + 120 - time.monotonic()))
    back = (cat_links().get(closed_id) == "connected" and not given_up(ann)
            and not given_up(ben))
    back = "back 120 s after the close" if back else "**not back** 120 s after the close"
    seen_call = (f"Cat's link to {who}: {cat_links().get(closed_id)}; a call given up on "
                 f"Ann's screen: {'yes' if given_up(ann) else 'no'}, on Ben's: "
                 f"{'yes' if given_up(ben) else 'no'}")
    room.rows.append((f"the call with {who} after the close", back, "", "", "", "", seen_call))
    room.write()
    story.check(f"after the stand-in closed {who}'s channel the call with them comes back",
                back.startswith("back"), seen_call)
    story.shot("long-room-call-after-close")
    for friend in (ann, ben):
        story.dump(friend, "long-room-call-after-close")


def actions(story, room, ann, ben, cat):
    """Ben plays (counts down from 0:00), Ann pauses, Cat seeks to 12:34: each must reach all
    three. A side that never played cannot be seen to pause: that counts as not reached."""
    def reached(what, tests, patience=45):
        deadline = time.monotonic() + patience
        results = {}
        while True:
            results = {who: test() for who, test in tests.items()}
            if all(ok for ok, _ in results.values()) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        cells = [("" if results[w][0] else "**not reached**: ") + results[w][1]
                 for w in ("ann", "ben", "cat")]
        everyone = all(ok for ok, _ in results.values())
        room.actions.append((what, *cells, "yes" if everyone else "**no**"))
        room.write()
        story.check(f"{what} reaches everyone", everyone, " | ".join(cells))
        return everyone

    def stage_is(friend, word, at_ms=None):
        def test():
            clock, state = stage_reading(friend)
            ok = state == word
            if at_ms is not None:
                ms = clock_ms(clock)
                ok = ok and ms is not None and abs(ms - at_ms) <= 1500
            return ok, f"{state} at {clock}"
        return test

    def cat_is(playing, at_ms=None):
        def test():
            state = cat.state
            ok = state.get("room") == "live" and state.get("playing") == ("1" if playing else "0")
            pos = int(state.get("pos", "-1") or -1)
            if at_ms is not None:
                ok = ok and abs(pos - at_ms) <= 1500
            return ok, (f"{'playing' if state.get('playing') == '1' else 'paused'} at "
                        f"{vezor_clock(pos)}")
        return test

    go = ben.find(name="3, 2, 1, play!", role="push button")
    if go:
        ben.click(go[0])
    else:
        story.check("Ben's stage offers 3, 2, 1, play!", False)
    reached("Ben plays (3, 2, 1 from 0:00)",
            {"ann": stage_is(ann, "playing"), "ben": stage_is(ben, "playing"),
             "cat": cat_is(True)})
    story.shot("long-room-played")
    time.sleep(5)

    # A pause is seen to arrive only on a side that was playing.
    was_playing = {"ann": stage_is(ann, "playing")()[0], "ben": stage_is(ben, "playing")()[0],
                   "cat": cat_is(True)()[0]}
    pause = ann.find(name="Pause everyone", role="push button")
    ben_pause = ben.find(name="Pause everyone", role="push button")
    if pause and pause[0]["enabled"]:
        ann.click(pause[0])
        who_paused = "Ann pauses"
    elif ben_pause and ben_pause[0]["enabled"]:
        # Ann's room never turned playing, so her stage cannot pause: one that plays does.
        ben.click(ben_pause[0])
        who_paused = "Ben pauses (Ann's Pause everyone was not enabled)"
    else:
        cat.command("pause")
        who_paused = "Cat pauses (neither stage's Pause everyone was enabled)"
    story.note(f"{who_paused}; playing before: {was_playing}")

    def paused_after_playing(who, test):
        def paused():
            ok, said = test()
            if not was_playing[who]:
                return False, "never played; " + said
            return ok, said
        return paused
    reached(who_paused, {"ann": paused_after_playing("ann", stage_is(ann, "paused")),
                         "ben": paused_after_playing("ben", stage_is(ben, "paused")),
                         "cat": paused_after_playing("cat", cat_is(False))})
    story.shot("long-room-paused")

    cat.command(f"seek {SEEK_TO_MS}")
    reached("Cat seeks to 12:34", {"ann": stage_is(ann, "paused", SEEK_TO_MS),
                                   "ben": stage_is(ben, "paused", SEEK_TO_MS),
                                   "cat": cat_is(False, SEEK_TO_MS)})
    story.shot("long-room-sought")
    for friend in (ann, ben):
        story.dump(friend, "long-room-sought")


def vezor_clock(ms):
    if ms < 0:
        return "?"
    total = ms // 1000
    return f"{total // 60}:{total % 60:02d}"
