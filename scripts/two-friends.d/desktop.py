"""Friends on Ann's desktop: Ann runs DovelFennet on a desktop with a compositing manager, a tray
on the bottom edge (a 40 px strut) and a test window (xev) over the work area; Ben and four more
friends are no programs but accounts on the stand-in (relay.py). Ann puts the app away and her
friends rest on the screen's bottom edge; Ben's hug arrives with its words and a "Hug back"; a
click on Ben opens the mini chat, whose words reach Ben as a wave and whose reminder command
sends nothing; the quick menu sends a hug; Ben is dragged.
"""

import os
import subprocess
import time

from desktop_setup import ann_on_her_desktop, befriend

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMES = ["Ben", "Cyd", "Dot", "Eve", "Fay"]
PUT_AWAY = ("Close: Put the app away. Friends keep floating; open it again from the menu-bar or "
            "tray icon.")


def moments_from(sender, friend_id, gesture=None):
    """The moments the relay holds from `friend_id` to `sender`, oldest first."""
    world = sender.relay("GET", "v2/sync") or {}
    return [m for m in world.get("moments", [])
            if m.get("sender", "").upper() == friend_id.upper()
            and (gesture is None or m.get("gesture") == gesture)]


def character(ann, name):
    """Ann's overlay's character of a friend: the element named so that is no text."""
    return [e for e in ann.find(name=name) if e["role"] not in ("label", "text", "push button")
            and e["w"] > 40]


def overlay_window(ann):
    out = ann.ask("x", args=["xdotool", "search", "--onlyvisible", "--name", "^Dovel Fennet$"])
    ids = out["out"].split()
    return ids[0] if ids else None


def run(story):
    args = story.args
    pid = ann_on_her_desktop(story)
    ann = story.ann
    story.shot_of(ann, "home")

    friends = befriend(story, ann, NAMES)
    ben = friends[0]
    ann_id = ben.friends()[0]
    story.shot_of(ann, "five-friends")

    # The app is a panel over the overlay (with a tray, after sign-in) or the window: away with it.
    panel_close = ann.find(name=PUT_AWAY)
    if panel_close:
        ann.click(panel_close[0])
    else:
        ann.ask("close")
    ben_seen = story.expect("Ben rests on Ann's desktop", ann, lambda: character(ann, "Ben"))
    story.shot_of(ann, "floating")
    story.dump(ann, "floating")
    if not ben_seen:
        return
    for name in NAMES:
        shown = character(ann, name)
        if shown:
            e = shown[0]
            story.note(f"  {name} at {e['x']},{e['y']} {e['w']}x{e['h']}")
    window = overlay_window(ann)
    if window:
        props = ann.ask("x", args=["xprop", "-id", window])["out"]
        info = ann.ask("x", args=["xwininfo", "-id", window])["out"]
        story.check("the overlay stays above, off the taskbar",
                    "_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props,
                    " ".join(line.strip() for line in props.splitlines()
                             if "_NET_WM_STATE(" in line))
        story.check("the overlay has a 32-bit visual", "Depth: 32" in info,
                    " ".join(line.strip() for line in info.splitlines()
                             if "Depth" in line or "Width" in line or "Height" in line))
        with open(os.path.join(args.shots, "overlay-xprop.txt"), "w") as out:
            out.write(props + "\n" + info)

    # Nothing moves: what the floating program costs over a minute.
    figures = subprocess.run([os.path.join(ROOT, "bench", "idle_figures.sh"), str(pid), "60"],
                             capture_output=True, text=True, timeout=120)
    for line in (figures.stdout + figures.stderr).splitlines():
        story.note("  idle, floating: " + line)

    # Ben's hug with words: the bubble and its button.
    ben.send(ann_id, "hug", "thinking of you")
    sent = time.monotonic()
    bubble = story.expect("Ben's words show on Ann's desktop", ann,
                          lambda: ann.find(contains="thinking of you"))
    if bubble:
        story.note(f"  seen {time.monotonic() - sent:.1f} s after the send (polled every 0.5 s)")
    button = story.expect("a Hug back button under them", ann,
                          lambda: ann.find(name="Hug back", role="push button"))
    # Ben's bubble stays 10 s from its arrival: no slow look at the whole tree before the press.
    story.shot_of(ann, "hug-from-ben")
    if button:
        before = len(moments_from(ben, ann_id, "hug"))
        point = button[0]
        for _ in range(2):
            ann.click(point)
        story.shot_of(ann, "hug-sent")
        story.expect("the button reads Hug sent", ann,
                     lambda: ann.find(name="Hug sent", role="push button"), patience=8, every=0.2)
        story.dump(ann, "hug-sent")
        story.expect("one hug reached Ben", ann,
                     lambda: len(moments_from(ben, ann_id, "hug")) == before + 1)
        time.sleep(2)
        story.check("and only one", len(moments_from(ben, ann_id, "hug")) == before + 1)

    # Ben's mini chat: words go as a wave, a reminder command sends nothing.
    ann.click(character(ann, "Ben")[0])
    field = story.expect("the mini chat opens with its field", ann,
                         lambda: ann.find(name="Message", where=lambda e: e["enabled"]))
    story.shot_of(ann, "mini-chat")
    if field:
        ann.type("hello from the edge")
        ann.key("Return")
        story.expect("Ben gets a wave with those words", ann, lambda: [
            m for m in moments_from(ben, ann_id, "wave") if m.get("text") == "hello from the edge"])
        count = len(moments_from(ben, ann_id))
        ann.type("/remind in 10 minutes stretch")
        ann.key("Return")
        story.expect("the field is cleared", ann, lambda: ann.find(
            name="Message", where=lambda e: e["enabled"] and not e["text"]))
        story.shot_of(ann, "reminder-set")
        time.sleep(2)
        story.check("the reminder sent nothing", len(moments_from(ben, ann_id)) == count)
        story.dump(ann, "reminder-set")

    # The quick menu: three items, and a hug.
    before = len(moments_from(ben, ann_id, "hug"))
    ann.click(character(ann, "Ben")[0], button=3)
    item = story.expect("the quick menu offers a hug", ann,
                        lambda: ann.find(contains="Send a hug"), patience=10)
    story.shot_of(ann, "quick-menu")
    if item:
        items = [e["name"] for e in ann.find(where=lambda e: e["role"] == "menu item")]
        story.note(f"  the menu's items: {items}")
        ann.click(item[0])
    else:
        # The menu is on the screen but not in the tree: its second item by the keyboard.
        ann.key("Down")
        ann.key("Down")
        ann.key("Return")
    story.expect("the menu's hug reached Ben", ann,
                 lambda: len(moments_from(ben, ann_id, "hug")) == before + 1)

    # Dragging Ben 10 px along the edge.
    start = character(ann, "Ben")[0]
    # Low on the character: while it peeks, only its lower part shows and takes the press.
    ann.ask("drag", x=start["x"] + start["w"] // 2, y=start["y"] + start["h"] * 3 // 4, dx=10,
            dy=0)
    moved = story.expect("Ben moved with the pointer", ann, lambda: [
        e for e in character(ann, "Ben") if abs(e["x"] - (start["x"] + 10)) <= 2])
    story.shot_of(ann, "dragged")
    if moved:
        story.note(f"  Ben from x {start['x']} to {moved[0]['x']}")
