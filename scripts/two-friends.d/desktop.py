"""Friends on Ann's desktop: Ann runs DovelFennet on a desktop with a compositing manager, a tray
on the bottom edge (a 40 px strut) and a test window (xev) over the work area; Ben is the other
friend, with his own program on his own desktop, and four more friends are accounts on the
stand-in (relay.py). Ann puts the app away and her friends rest on the screen's bottom edge. A
click off the characters reaches xev, one on Ben does not. Ben's hug with words from his chat
arrives with a "Hug back"; the mini chat's words reach Ben's chat as a wave and its reminder
command sends nothing; the quick menu sends a hug; Ann's own character opens Fennet by it.
Ben is dragged: 10 px, then to the middle of the screen, where he waits before gliding to the
nearest edge. While Ann's program is closed Cyd sends four moments: on the next start Ben is
where he was put, Cyd has a badge, and a tap replays the four. Last, Ben dropped near the left
edge lies on his side at once, his next words to the right of him.
"""

import json
import os
import re
import subprocess
import time

import friends
from companion import preferences_file
from desktop_setup import PUT_AWAY, ann_on_her_desktop, befriend, put_app_away
from friends import labelled, shows_text
from harness import StoryFailed, friend_of_run
from steps import open_chat, signed_up

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OTHERS = ["Cyd", "Dot", "Eve", "Fay"]
MISSED = ["first while away", "second while away", "third while away", "fourth while away"]
MISSED_TIP = "4 things sent while you were away"
REPLAY_GAP = 7.0  # seconds between replayed moments, as the app plays them


def character(ann, name):
    """Ann's overlay's character of a friend: the element named so that is no text."""
    return [e for e in ann.find(name=name) if e["role"] not in ("label", "text", "push button")
            and e["w"] > 40]


def overlay_window(ann):
    out = ann.ask("x", args=["xdotool", "search", "--onlyvisible", "--name", "^Dovel Fennet$"])
    ids = out["out"].split()
    return ids[0] if ids else None


def edge_of(e, screen):
    """The edge a character rests on, from its box on the screen (upright on top and bottom,
    on its side on the left and right)."""
    width, height = screen
    sideways = e["w"] > e["h"]
    if sideways:
        return "left" if e["x"] + e["w"] / 2 < width / 2 else "right"
    return "top" if e["y"] + e["h"] / 2 < height / 2 else "bottom"


def grip(e, screen):
    """A point on the part of a character that shows while it peeks: towards its edge."""
    edge = edge_of(e, screen)
    x, y = e["x"] + e["w"] // 2, e["y"] + e["h"] // 2
    if edge == "bottom":
        y = e["y"] + e["h"] * 3 // 4
    elif edge == "top":
        y = e["y"] + e["h"] // 4
    elif edge == "left":
        x = e["x"] + e["w"] // 4
    else:
        x = e["x"] + e["w"] * 3 // 4
    return x, y


def press_on(ann, e, screen, button=1):
    x, y = grip(e, screen)
    ann.ask("click", x=x, y=y, button=button)


def drag(ann, e, screen, dx, dy):
    x, y = grip(e, screen)
    ann.ask("drag", x=x, y=y, dx=dx, dy=dy)
    return x, y


def standin(story, sql):
    db = os.path.join(story.args.run, "standin.db")
    return subprocess.run(["sqlite3", "-cmd", ".timeout 20000", db, sql], capture_output=True, text=True, check=True,
                          timeout=60).stdout.strip()


def account_id(story, email):
    return standin(story, f"SELECT id FROM users WHERE email = '{email}'")


def sent_between(story, sender, recipient):
    """The moments the stand-in holds from one account to another (sealed: counted, not read)."""
    return int(standin(story, "SELECT count(*) FROM moments WHERE upper(sender) = upper("
                              f"'{sender}') AND upper(recipient) = upper('{recipient}')"))


def xev_presses(ann):
    with open(os.path.join(ann.home, "xev.log"), encoding="utf-8", errors="replace") as log:
        return log.read().count("ButtonPress event")


def stored_spot(ann, person_id):
    """The spot "device.settings" holds for a person, or None."""
    with open(preferences_file(ann), encoding="utf-8") as file:
        for line in file:
            if line.startswith("device.settings="):
                value = line[len("device.settings="):].strip()
                if value.startswith('"'):
                    value = value[1:-1]
                settings = json.loads(value.replace('\\"', '"').replace("\\\\", "\\"))
                spots = {k.upper(): v for k, v in settings.get("spots", {}).items()}
                return spots.get(person_id.upper())
    return None


def overlay_geometry(ann, window):
    info = ann.ask("x", args=["xwininfo", "-id", window])["out"]
    place = {}
    for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                      ("Width:", "w"), ("Height:", "h")):
        found = re.search(re.escape(key) + r"\s*(-?\d+)", info)
        place[name] = int(found.group(1)) if found else 0
    return place


def note_window(story, ann, when):
    """Where the overlay's window is now: it covers only what shows while nothing is going on."""
    window = overlay_window(ann)
    story.note(f"  the overlay's window {when}: "
               f"{overlay_geometry(ann, window) if window else 'none showing'}")


def meet(story):
    """Ann on her desktop and Ben with his program, signed up and friends; the four stand-in
    accounts friends of Ann."""
    story.ann_pid = ann_on_her_desktop(story)
    ann = story.ann
    story.ben = ben = friend_of_run("ben", story.args)
    ben.start()
    signed_up(story, ben)
    handle = friends.read_dovel_id(story, ben)
    if not handle:
        raise StoryFailed("Ben's panel shows no Dovel ID to find him by")
    friends.add_by_dovel_id(story, ann, handle[:3])
    # Ann's app is a panel in the middle of her screen, not a window at its left: Ben's answer
    # is seen as his row in her list, wherever it is.
    ben.click(ben.wait_for(where=labelled("Accept"), patience=90))
    story.expect("Ann's list shows Ben", ann, lambda: [
        e for e in ann.find(name="Ben") if friends.clickable(e)], patience=90)
    others = befriend(story, ann, OTHERS)
    open_chat(ben, "Ann")
    story.shot("five-friends")
    return others


def send_from_chat(ben, words, gesture):
    ben.fill(ben.wait_for(name="Message"), words)
    ben.click_on(name=gesture, role="push button")


def floating_checks(story, ann, screen):
    for name in ["Ben"] + OTHERS + ["Ann"]:
        shown = character(ann, name)
        if shown:
            e = shown[0]
            story.note(f"  {name} at {e['x']},{e['y']} {e['w']}x{e['h']} "
                       f"(centre at {(e['x'] + e['w'] / 2) / screen[0]:.3f} of the width)")
    window = overlay_window(ann)
    if not window:
        story.check("the overlay has a window", False)
        return None
    props = ann.ask("x", args=["xprop", "-id", window])["out"]
    info = ann.ask("x", args=["xwininfo", "-id", window])["out"]
    story.check("the overlay stays above, off the taskbar",
                "_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props,
                " ".join(line.strip() for line in props.splitlines()
                         if "_NET_WM_STATE(" in line))
    story.check("the overlay has a 32-bit visual", "Depth: 32" in info,
                " ".join(line.strip() for line in info.splitlines()
                         if "Depth" in line or "Width" in line or "Height" in line))
    with open(os.path.join(story.args.shots, "overlay-xprop.txt"), "w") as out:
        out.write(props + "\n" + info)
    return window


def clicks_through(story, ann, window):
    """A click on the overlay's window off every character reaches xev beneath it."""
    place = overlay_geometry(ann, window)
    story.note(f"  the overlay's window: {place}")
    # Inside xev's window too (it stands at 20,20 under a title bar).
    spot = (min(max(place["x"] + 30, 60), 1860), min(max(place["y"] + 30, 80), 980))
    on_character = [e for e in ann.look() if e["role"] not in ("label", "text")
                    and e["x"] <= spot[0] < e["x"] + e["w"] and e["y"] <= spot[1] < e["y"] + e["h"]
                    and e["w"] < place["w"]]
    story.check("the empty spot is on no character", not on_character, str(on_character[:2]))
    before = xev_presses(ann)
    ann.ask("click", x=spot[0], y=spot[1])
    story.expect(f"a click at {spot}, inside the overlay's window, reaches xev", ann,
                 lambda: xev_presses(ann) > before, patience=10)


def hug_from_ben(story, ann, ben, ids):
    # Counted before the send: Ben's bubble stays 10 s from its arrival, no time for slow looks
    # at whole trees before the press.
    before = sent_between(story, ids["ann"], ids["ben"])
    seen_by_ben = len(shows_text(ben, friends.HUG_MESSAGE))
    send_from_chat(ben, "thinking of you", "Hug")
    sent = time.monotonic()
    shown = story.expect("Ben's words show on Ann's desktop over a Hug back button", ann,
                         lambda: (lambda found: len(found) == 2 and found)([
                             e for e in ann.look() if "thinking of you" in e["name"] + e["text"]
                             or (e["name"] == "Hug back" and e["role"] == "push button")]),
                         every=0.2)
    if not shown:
        story.shot("hug-from-ben")
        return
    story.note(f"  seen {time.monotonic() - sent:.1f} s after Ben's press (polled every 0.2 s)")
    words = [e for e in shown if e["role"] != "push button"][0]
    b = [e for e in shown if e["role"] == "push button"][0]
    story.shot_of(ann, "hug-from-ben")
    # A hand on the button, then a double click: the window takes the pointer once its poll
    # finds it over something that takes clicks.
    ann.ask("x", args=["xdotool", "mousemove", "--sync", str(b["x"] + b["w"] // 2),
                       str(b["y"] + b["h"] // 2)])
    time.sleep(0.5)
    ann.ask("x", args=["xdotool", "click", "--repeat", "2", "--delay", "80", "1"])
    story.expect("the button reads Hug sent", ann,
                 lambda: ann.find(name="Hug sent", role="push button"), patience=8, every=0.2)
    story.shot_of(ann, "hug-sent")
    story.dump(ann, "hug-sent")
    story.check("the button is under Ben's words", b["y"] >= words["y"] + words["h"] - 2,
                f"words at {words['y']}+{words['h']}, button at {b['y']}")
    story.expect("one hug from Ann reached the stand-in", ann,
                 lambda: sent_between(story, ids["ann"], ids["ben"]) == before + 1)
    story.expect("Ben's chat shows Ann's hug", ben,
                 lambda: len(shows_text(ben, friends.HUG_MESSAGE)) > seen_by_ben, patience=90)
    time.sleep(2)
    story.check("and only one", sent_between(story, ids["ann"], ids["ben"]) == before + 1,
                f"{sent_between(story, ids['ann'], ids['ben']) - before} sent")
    story.shot("hug-back-on-ben")


def mini_chat(story, ann, ben, ids, screen):
    ben_there = character(ann, "Ben")[0]
    presses = xev_presses(ann)
    press_on(ann, ben_there, screen)
    field = story.expect("the mini chat opens with its field", ann,
                         lambda: ann.find(name="Message", where=lambda e: e["enabled"]))
    story.check("the click on Ben did not reach xev", xev_presses(ann) == presses,
                f"{xev_presses(ann) - presses} press(es) in xev's log")
    story.shot_of(ann, "mini-chat")
    if not field:
        return
    ann.type("hello from the edge")
    ann.key("Return")
    story.expect("Ben's chat shows those words", ben,
                 lambda: shows_text(ben, "hello from the edge"), patience=90)
    story.shot("mini-chat-wave")
    count = sent_between(story, ids["ann"], ids["ben"])
    ann.type("/remind in 10 minutes stretch")
    ann.key("Return")
    story.expect("the field is cleared", ann, lambda: ann.find(
        name="Message", where=lambda e: e["enabled"] and not e["text"]), every=0.1)
    # The notice is drawn for 4 s and is no element of the tree: the screenshot shows it.
    story.shot_of(ann, "reminder-set")
    story.dump(ann, "reminder-set")
    time.sleep(2)
    story.check("the reminder sent nothing", sent_between(story, ids["ann"], ids["ben"]) == count)
    # Closed again, so Ben's next tap opens no chat over what follows.
    press_on(ann, character(ann, "Ben")[0], screen)
    story.expect("the mini chat closes on a second tap", ann,
                 lambda: not ann.find(name="Message", where=lambda e: e["enabled"]))


def quick_menu(story, ann, ben, ids, screen):
    before = sent_between(story, ids["ann"], ids["ben"])
    press_on(ann, character(ann, "Ben")[0], screen, button=3)
    time.sleep(1.0)
    story.shot_of(ann, "quick-menu")
    item = ann.find(contains="Send a hug")
    if item:
        items = [e["name"] for e in ann.find(where=lambda e: e["role"] == "menu item")]
        story.note(f"  the menu's items: {items}")
        story.check("three items", len(items) == 3, str(items))
        ann.click(item[0])
    else:
        # As other pop-up menus, it is on the screen (the screenshot) but not in the tree: its
        # second item by the keyboard.
        story.note("  the menu is not in the accessibility tree: \"Send a hug\" by the keyboard")
        ann.key("Down")
        ann.key("Down")
        ann.key("Return")
    story.expect("the menu's hug reached the stand-in", ann,
                 lambda: sent_between(story, ids["ann"], ids["ben"]) == before + 1)


def fennet_by_own(story, ann, screen):
    mine = story.expect("Ann's own character rests on her desktop", ann,
                        lambda: character(ann, "Ann"))
    if not mine:
        return
    own = mine[0]
    press_on(ann, own, screen)
    card = story.expect("Fennet opens", ann, lambda: ann.find(name="Meet Fennet") or ann.find(
        contains="Connect free Fennet"))
    story.shot_of(ann, "fennet-by-own")
    story.dump(ann, "fennet-by-own")
    if card:
        c = card[0]
        centre = own["x"] + own["w"] / 2
        story.note(f"  Ann's character centred at x {centre:.0f}, top {own['y']}; "
                   f"Fennet's {c['name'] or c['text']!r} at {c['x']},{c['y']} {c['w']}x{c['h']}")
        story.check("Fennet's card is over Ann's character",
                    abs(c["x"] + c["w"] / 2 - centre) < 200 and c["y"] < own["y"],
                    f"{c} / {own}")
    press_on(ann, character(ann, "Ann")[0], screen)
    story.expect("a second tap closes it", ann, lambda: not ann.find(name="Meet Fennet"))


def drags(story, ann, ids, screen):
    start = character(ann, "Ben")[0]
    drag(ann, start, screen, 10, 0)
    moved = story.expect("Ben moved 10 px with the pointer", ann, lambda: [
        e for e in character(ann, "Ben") if abs(e["x"] - (start["x"] + 10)) <= 2])
    story.shot_of(ann, "dragged")
    if moved:
        story.note(f"  Ben from x {start['x']} to {moved[0]['x']}")
    # Mid-screen, nearest the right edge: it waits upright, then glides there.
    ben_there = story.expect("Ben rests again", ann, lambda: [
        e for e in character(ann, "Ben") if edge_of(e, screen) == "bottom"], patience=20)
    if not ben_there:
        return
    e = ben_there[0]
    x, y = grip(e, screen)
    target = (1500, 520)
    drag(ann, e, screen, target[0] - x, target[1] - y)
    dropped = time.monotonic()
    first = character(ann, "Ben")
    story.shot_of(ann, "dropped-mid-screen")
    if not first:
        story.check("Ben shows where he was dropped", False)
        return
    at = first[0]
    story.check("dropped mid-screen he stands upright, whole",
                at["h"] > at["w"] and abs(at["x"] + at["w"] / 2 - 1500) < 80, str(at))
    last_seen = dropped
    while time.monotonic() - dropped < 20:
        now = character(ann, "Ben")
        if now and (abs(now[0]["x"] - at["x"]) > 4 or abs(now[0]["y"] - at["y"]) > 4):
            break
        last_seen = time.monotonic()
        time.sleep(0.2)
    left = time.monotonic()
    story.note(f"  Ben stayed where he was dropped {last_seen - dropped:.1f} s after the "
               f"release (the drag op returns 0.15 s after it), moving by "
               f"{left - dropped:.1f} s (polled every 0.2 s)")
    story.check("he waits about 5 s before he moves", last_seen - dropped >= 4.0,
                f"{last_seen - dropped:.1f} s")
    time.sleep(0.3)
    story.shot_of(ann, "gliding")
    rests = story.expect("then he rests on the right edge", ann, lambda: [
        e for e in character(ann, "Ben") if edge_of(e, screen) == "right"
        and abs(e["x"] + e["w"] - screen[0]) <= 2], patience=10)
    story.shot_of(ann, "settled-right")
    if rests:
        r = rests[0]
        story.note(f"  on the right edge at {r['x']},{r['y']} {r['w']}x{r['h']}")
    spot = stored_spot(ann, ids["ben"])
    story.check('"device.settings" holds Ben\'s spot on the right edge',
                bool(spot) and spot.get("edge") == "right", str(spot))
    story.note(f"  stored: {spot}")
    return rests[0] if rests else None


def missed_while_closed(story, ann, cyd, ann_id, screen, ben_spot):
    ann.ask("stop")
    story.check("Ann's program is closed", not ann.ask("running")["running"])
    for words in MISSED:
        cyd.send(ann_id, "wave", words)
        time.sleep(0.05)
    ann.ask("start")
    ann.wait("the program again", lambda: ann.ask("running")["window"])
    put_back = ann.wait("Ann's friends again", lambda: character(ann, "Cyd"))
    time.sleep(2)
    if ann.find(name=PUT_AWAY):
        put_app_away(ann)
        ann.wait("the panel away", lambda: not ann.find(name=PUT_AWAY))
    story.shot_of(ann, "restarted")
    note_window(story, ann, "after the restart")
    story.note(f"  the app's panel after the restart: "
               f"{'shows' if ann.find(name=PUT_AWAY) else 'does not show'}")
    if ben_spot:
        again = story.expect("a restart puts Ben where he was put", ann, lambda: [
            e for e in character(ann, "Ben")
            if abs(e["x"] - ben_spot["x"]) <= 3 and abs(e["y"] - ben_spot["y"]) <= 3])
        if again:
            story.note(f"  Ben at {again[0]['x']},{again[0]['y']} after the restart")
    badge = story.expect("Cyd has the missed badge, named by its tooltip", ann,
                         lambda: ann.find(name=MISSED_TIP))
    cyd_there = character(ann, "Cyd") or put_back
    story.dump(ann, "missed-badge")
    if badge:
        b = badge[0]
        c = cyd_there[0]
        story.note(f"  the badge at {b['x']},{b['y']} {b['w']}x{b['h']}; Cyd at {c['x']},"
                   f"{c['y']} {c['w']}x{c['h']}")
        # The pointer rests on the badge: its tooltip shows.
        ann.ask("x", args=["xdotool", "mousemove", "--sync", str(b["x"] + b["w"] // 2),
                           str(b["y"] + b["h"] // 2)])
        time.sleep(0.6)  # the overlay takes the pointer once its poll finds it over a character
        ann.ask("x", args=["xdotool", "mousemove_relative", "--sync", "1", "0"])
        time.sleep(2.0)
        story.shot_of(ann, "missed-tooltip")
        tip = [e for e in ann.look() if MISSED_TIP in (e["name"] + e["text"])
               and e["role"] == "tool tip"]
        story.note(f"  tooltip in the tree: {[(e['role'], e['name'] or e['text']) for e in tip]}"
                   " (and on the screenshot)")
    press_on(ann, character(ann, "Cyd")[0], screen)
    tapped = time.monotonic()
    plays = {}
    while time.monotonic() - tapped < 45 and len(plays) < len(MISSED):
        for words in MISSED:
            if words not in plays and ann.find(contains=words):
                plays[words] = time.monotonic() - tapped
        time.sleep(0.2)
    story.shot_of(ann, "replayed")
    story.note("  replays seen (s after the tap, polled every 0.2 s): "
               + ", ".join(f"{w!r} {t:.1f}" for w, t in plays.items()))
    story.check("all four replayed, in order", list(plays) == MISSED, str(list(plays)))
    times = [plays[w] for w in MISSED if w in plays]
    gaps = [b - a for a, b in zip(times, times[1:])]
    story.check("7 s apart", len(gaps) == 3 and all(abs(g - REPLAY_GAP) < 1.5 for g in gaps),
                ", ".join(f"{g:.1f}" for g in gaps))
    story.check("the badge went with the tap", not ann.find(name=MISSED_TIP))


def left_edge(story, ann, ben, screen):
    ben_now = story.expect("Ben rests on the right edge", ann, lambda: [
        e for e in character(ann, "Ben") if edge_of(e, screen) == "right"], patience=20)
    if not ben_now:
        return
    e = ben_now[0]
    x, y = grip(e, screen)
    # Grabbed, he stands up with his box's top-left where it was: 20 px from the left edge.
    drag(ann, e, screen, 20 - e["x"], 0)
    on_side = story.expect("dropped 20 px from the left edge he lies on his side at once", ann,
                           lambda: [c for c in character(ann, "Ben")
                                    if edge_of(c, screen) == "left" and c["x"] <= 2],
                           patience=2, every=0.1)
    story.shot_of(ann, "dropped-left")
    if not on_side:
        story.dump(ann, "dropped-left")
        return
    c = on_side[0]
    story.note(f"  Ben at {c['x']},{c['y']} {c['w']}x{c['h']}")
    send_from_chat(ben, "over on the left", "Wave")
    words = story.expect("Ben's next words show", ann, lambda: ann.find(contains="over on the left"))
    story.shot_of(ann, "bubble-right-of-ben")
    if words:
        w = words[0]
        story.note(f"  the bubble at {w['x']},{w['y']} {w['w']}x{w['h']}")
        story.check("the bubble is to his right", w["x"] >= c["x"] + c["w"], f"{w} / {c}")


def run(story):
    args = story.args
    screen = tuple(int(v) for v in args.size.split("x"))
    others = meet(story)
    ann, ben = story.ann, story.ben
    cyd = others[0]
    ids = {"ann": account_id(story, ann.email), "ben": account_id(story, ben.email)}
    story.shot_of(ann, "home")

    put_app_away(ann)
    ben_seen = story.expect("Ben rests on Ann's desktop", ann, lambda: character(ann, "Ben"))
    story.shot_of(ann, "floating")
    story.dump(ann, "floating")
    if not ben_seen:
        return
    window = floating_checks(story, ann, screen)
    if window:
        clicks_through(story, ann, window)

    if os.environ.get("DF_DESKTOP_FIGURES"):
        figures = subprocess.run([os.path.join(ROOT, "bench", "idle_figures.sh"),
                                  str(story.ann_pid), "60"],
                                 capture_output=True, text=True, timeout=120)
        for line in (figures.stdout + figures.stderr).splitlines():
            story.note("  idle, floating: " + line)

    time.sleep(3)
    note_window(story, ann, "3 s later")
    hug_from_ben(story, ann, ben, ids)
    mini_chat(story, ann, ben, ids, screen)
    quick_menu(story, ann, ben, ids, screen)
    fennet_by_own(story, ann, screen)
    ben_spot = drags(story, ann, ids, screen)
    missed_while_closed(story, ann, cyd, ids["ann"], screen, ben_spot)
    left_edge(story, ann, ben, screen)
