"""The app as a panel over Ann's desktop, and its Desktop settings page. Ann's session is the
companion's desktop (desktop_setup.py); three friends are stand-in accounts. Ann puts the app
away and drags Ben off the edge; the tray's "Open" brings the panel back, centred in the work
area; it is moved, resized and maximised to its bounds, put away with Ctrl+W and opened again
with a chat draft kept. In Settings › Desktop the login switch writes and removes the autostart
entry (and says so when the folder is read-only), "Put everyone back on the taskbar" returns Ben,
Ben's switch under "Choose who appears" hides him and brings him back, and an avatar size of
60 % shrinks everyone. Last, the title bar's Quit ends the program.
"""

import os
import time

from desktop import character
from desktop_setup import PUT_AWAY, ann_on_her_desktop, befriend, put_app_away
from steps import open_chat

NAMES = ["Ben", "Cyd", "Dot"]
OPEN_ITEM = "Open Dovel Fennet"
LOGIN_SWITCH = "Open Dovel Fennet when I log in"
REFUSED = ("Your computer did not allow that. You can add Dovel Fennet to your login items in "
           "system settings.")
DRAFT = "a draft for Ben, kept"


def root_work_area(ann):
    """The window manager's work area (x, y, w, h) from the root window."""
    out = ann.ask("x", args=["xprop", "-root", "_NET_WORKAREA"])["out"]
    numbers = [int(n) for n in out.split("=", 1)[1].replace(",", " ").split()]
    return tuple(numbers[:4])


def panel_rect(ann):
    """The panel's card on the screen (x, y, w, h), from its title bar and grip: the title's
    text sits 12 px into the bar, the close button and the grip end 1 px inside the border."""
    title = [e for e in ann.find(contains="Dovel Fennet") if e["role"] == "label"
             and "♡" in e["name"] + e["text"]]
    close = ann.find(name=PUT_AWAY, role="push button")
    grip = ann.find(name="Resize")
    if not (title and close and grip):
        return None
    left = title[0]["x"] - 13
    top = close[0]["y"] - 1
    right = close[0]["x"] + close[0]["w"] + 1
    bottom = grip[0]["y"] + grip[0]["h"] + 1
    return (left, top, right - left, bottom - top)


def overlay_geometry(ann):
    """The overlay window's place and depth, from xwininfo."""
    out = ann.ask("x", args=["xdotool", "search", "--onlyvisible", "--name", "^Dovel Fennet$"])
    ids = out["out"].split()
    if not ids:
        return None
    info = ann.ask("x", args=["xwininfo", "-id", ids[0]])["out"]
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return {k: fields.get(k) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                       "Height", "Depth")}


def tray_icon(ann):
    """The middle of the tray's first icon: trayer's window on the bottom edge."""
    out = ann.ask("x", args=["xdotool", "search", "--onlyvisible", "--class", "trayer"])
    for window in out["out"].split():
        info = ann.ask("x", args=["xwininfo", "-id", window])["out"]
        fields = dict(line.strip().partition(":")[::2] for line in info.splitlines()
                      if ":" in line)
        x = int(fields["Absolute upper-left X"])
        y = int(fields["Absolute upper-left Y"])
        w, h = int(fields["Width"]), int(fields["Height"])
        if w > 0 and h > 0:
            return x + min(w, h) // 2, y + h // 2
    return None


def tray_open(story, ann):
    """The tray icon's menu, then its "Open" item."""
    icon = tray_icon(ann)
    if icon is None:
        story.check("the tray shows an icon", False)
        return False
    ann.ask("click", x=icon[0], y=icon[1], button=3)
    time.sleep(1)
    story.shot_of(ann, "tray-menu")
    # The menu shows on the screen but its entries may not say so in the tree: pressed by its
    # role, or else by the keyboard (the first entry).
    if not ann.ask("press", name=OPEN_ITEM, role="menu item")["pressed"]:
        story.note("  the tray menu's Open is not in the tree: the keyboard picks it")
        ann.key("Down")
        ann.key("Return")
    return bool(story.expect("the panel shows", ann, lambda: panel_rect(ann)))


def drag(ann, x, y, dx, dy):
    ann.ask("drag", x=x, y=y, dx=dx, dy=dy)


def settled_rect(ann, before=None):
    """The panel's rectangle once it has followed the last drag."""
    return ann.wait("the panel to settle", lambda: (lambda r: r if r and r != before else None)(
        panel_rect(ann)), patience=15, every=0.3)


def moved_panel(ann, at, by):
    """Drags the title bar from `at` by `by`; the panel's rectangle after it."""
    before = panel_rect(ann)
    drag(ann, at[0], at[1], by[0], by[1])
    time.sleep(0.5)
    try:
        return settled_rect(ann, before)
    except Exception:
        return panel_rect(ann)


def ann_file(ann, path):
    """Whether a file exists in Ann's home (as Ann sees it), and its text."""
    done = ann.ask("run", args=["cat", path])
    return done["code"] == 0, done["out"]


def scroll_to(story, ann, over, name, **find):
    """Scrolls the page under `over` until an element named `name` shows inside the panel."""
    def shown():
        rect = panel_rect(ann)
        found = ann.find(name=name, **find)
        return [e for e in found if rect is None or rect[1] + 40 < e["y"] < rect[1] + rect[3] - 30]
    for _ in range(30):
        found = shown()
        if found:
            return found[0]
        ann.ask("x", args=["xdotool", "mousemove", str(over[0]), str(over[1]), "click",
                           "--repeat", "3", "--delay", "60", "5"])
        time.sleep(0.3)
    story.check(f"{name!r} scrolled into view", False)
    return None


def switch_of(ann, title):
    """The switch control beside a row title: the check box or toggle nearest its right."""
    rows = ann.find(name=title)
    if not rows:
        return None
    row = rows[0]
    controls = [e for e in ann.look() if e["role"] in ("check box", "toggle button", "push button")
                and abs((e["y"] + e["h"] // 2) - (row["y"] + row["h"] // 2)) < 40
                and e["x"] > row["x"] and e["name"] in ("", title)]
    return sorted(controls, key=lambda e: -e["x"])[0] if controls else None


def on_desktop(ann, name):
    """A friend's character on the overlay: named so, and not a row inside the panel."""
    rect = panel_rect(ann)

    def inside(e):
        return rect is not None and rect[0] <= e["x"] and e["x"] + e["w"] <= rect[0] + rect[2] \
            and rect[1] <= e["y"] and e["y"] + e["h"] <= rect[1] + rect[3]
    return [e for e in character(ann, name) if not inside(e)]


def sizes(ann):
    """Each friend's character on the overlay: name → (x, y, w, h)."""
    found = {}
    for name in NAMES:
        shown = on_desktop(ann, name)
        if shown:
            e = shown[0]
            found[name] = (e["x"], e["y"], e["w"], e["h"])
    return found


def run(story):
    ann_on_her_desktop(story)
    ann = story.ann
    befriend(story, ann, NAMES)
    story.shot_of(ann, "friends")
    work = root_work_area(ann)
    story.note(f"  work area {work} (xprop _NET_WORKAREA)")

    # Away with the panel the first sign-in opened; Ben goes mid-screen.
    put_app_away(ann)
    home = story.expect("Ben rests on the taskbar's edge", ann, lambda: character(ann, "Ben"))
    if not home:
        return
    home = home[0]
    story.note(f"  Ben rests at {home['x']},{home['y']} {home['w']}x{home['h']}")
    drag(ann, home["x"] + home["w"] // 2, home["y"] + home["h"] * 3 // 4, 0, -400)
    # Left mid-screen, a character settles on the nearest edge after a while.
    story.expect("Ben left the taskbar's line", ann, lambda: [
        e for e in character(ann, "Ben") if abs(e["y"] - home["y"]) > 100 or
        abs(e["x"] - home["x"]) > 100], patience=20)
    time.sleep(8)
    away = character(ann, "Ben")
    story.shot_of(ann, "ben-moved")
    if away:
        story.note(f"  Ben after the drop: {away[0]['x']},{away[0]['y']}")

    # The tray's Open: the panel, centred in the work area.
    if not tray_open(story, ann):
        story.dump(ann, "no-panel")
        return
    time.sleep(1)
    first = panel_rect(ann)
    story.shot_of(ann, "panel-open")
    story.dump(ann, "panel-open")
    overlay = overlay_geometry(ann)
    story.note(f"  panel {first}; overlay window {overlay}")
    wx, wy, ww, wh = work
    story.check("the panel is 1100 x 780", first[2:] == (1100, 780), str(first))
    story.check("centred in the work area",
                abs(first[0] + first[2] / 2 - (wx + ww / 2)) <= 1
                and abs(first[1] + first[3] / 2 - (wy + wh / 2)) <= 1, str(first))

    # Moving: far right leaves 120 px on the screen; far up stops at the top.
    screen_w = int(story.args.size.split("x")[0])
    title_at = (first[0] + 60, first[1] + 17)
    right = moved_panel(ann, title_at, (screen_w - 1 - title_at[0], 0))
    story.shot_of(ann, "panel-far-right")
    story.note(f"  dragged far right: {right}")
    story.check("moving right stops with 120 px on the screen",
                right and screen_w - right[0] == 120, str(right))
    if right:
        back = moved_panel(ann, (right[0] + 60, right[1] + 17), (first[0] - right[0], 0))
        up = moved_panel(ann, (back[0] + 60, back[1] + 17), (0, -(back[1] + 300)))
        story.shot_of(ann, "panel-top")
        story.note(f"  dragged far up: {up}")
        story.check("moving up stops with the title bar at the top", up and up[1] == 0, str(up))
        moved_panel(ann, (up[0] + 60, up[1] + 17), (first[0] - up[0], first[1] - up[1]))

    # Resizing from the grip stops at 720 x 520.
    now = panel_rect(ann)
    grip = ann.find(name="Resize")[0]
    drag(ann, grip["x"] + grip["w"] // 2, grip["y"] + grip["h"] // 2, -900, -900)
    time.sleep(0.5)
    small = settled_rect(ann, now)
    story.shot_of(ann, "panel-smallest")
    story.note(f"  resized down by 900 x 900: {small}")
    story.check("resizing stops at 720 x 520", small[2:] == (720, 520), str(small))
    grip = ann.find(name="Resize")[0]
    drag(ann, grip["x"] + grip["w"] // 2, grip["y"] + grip["h"] // 2, 1100 - 720, 780 - 520)
    time.sleep(0.5)
    restored = settled_rect(ann, small)

    # Maximise fills the work area, not the strut; again, back to the last rectangle.
    ann.click(ann.find(name="Maximise, or back to the last size")[0])
    big = settled_rect(ann, restored)
    story.shot_of(ann, "panel-maximised")
    story.note(f"  maximised: {big}, then the overlay window {overlay_geometry(ann)}")
    story.check("maximise fills the work area", big == work, f"{big} against {work}")
    ann.click(ann.find(name="Maximise, or back to the last size")[0])
    again = settled_rect(ann, big)
    story.check("maximise again returns to the last rectangle", again == restored,
                f"{again} against {restored}")

    # A chat draft survives Ctrl+W and the tray's Open.
    open_chat(ann, "Ben")
    field = ann.wait_for(name="Message", where=lambda e: e["enabled"])
    ann.click(field)
    ann.type(DRAFT)
    story.expect("the draft is typed", ann,
                 lambda: ann.find(name="Message", where=lambda e: e["text"] == DRAFT))
    ann.key("ctrl+w")
    story.expect("Ctrl+W puts the panel away", ann, lambda: not panel_rect(ann), patience=15)
    story.shot_of(ann, "put-away")
    story.check("Ben stays on the desktop while the app is away", bool(on_desktop(ann, "Ben")))
    if tray_open(story, ann):
        back = panel_rect(ann)
        story.check("the panel comes back where it was", back == again, f"{back}")
        story.expect("with the draft kept", ann, lambda: ann.find(
            name="Message", where=lambda e: e["text"] == DRAFT), patience=10)
        story.shot_of(ann, "panel-again")
        # The Windows key's shortcuts put it away too.
        for keys in ("super+w", "super+m"):
            ann.click(ann.wait_for(name="Message", where=lambda e: e["enabled"]))
            ann.key(keys)
            if story.expect(f"{keys} puts the panel away", ann, lambda: not panel_rect(ann),
                            patience=15):
                tray_open(story, ann)

    settings(story, ann, home)


def settings(story, ann, home):
    """Settings › Desktop inside the panel."""
    ann.click_on(name="Settings", role="push button")
    ann.click_on(name="Desktop")
    ann.wait_for(name="Avatars on your desktop")
    story.shot_of(ann, "desktop-page")
    story.dump(ann, "desktop-page")
    rect = panel_rect(ann)
    page = (rect[0] + rect[2] * 2 // 3, rect[1] + rect[3] // 2)
    entry = os.path.join(ann.home, ".config", "autostart", "dovelfennet.desktop")
    folder = os.path.dirname(entry)

    # The login switch writes the autostart entry, and removes it.
    scroll_to(story, ann, page, LOGIN_SWITCH)
    for on in (True, False):
        control = switch_of(ann, LOGIN_SWITCH)
        if control is None:
            story.check("the login switch shows", False)
            break
        ann.click(control)
        present = story.expect(f"the autostart entry {'written' if on else 'removed'}", ann,
                               lambda: ann_file(ann, entry)[0] == on, patience=15)
        if on and present:
            story.note("  the entry: " + " | ".join(ann_file(ann, entry)[1].splitlines()))
    story.shot_of(ann, "login-off")

    # A folder Ann may not write: the sentence, and the switch stays off.
    ann.ask("run", args=["chmod", "555", folder])
    ann.click(switch_of(ann, LOGIN_SWITCH))
    said = story.expect("the refusal is said", ann, lambda: ann.find(contains=REFUSED),
                        patience=15)
    story.shot_of(ann, "login-refused")
    time.sleep(1)
    control = switch_of(ann, LOGIN_SWITCH)
    story.check("the switch is off again", control is not None and not control["checked"],
                str(control))
    story.check("no entry was written", not ann_file(ann, entry)[0])
    if said:
        story.note(f"  said: {said[0]['name'] or said[0]['text']!r}")
    ann.ask("run", args=["chmod", "755", folder])

    # "Put everyone back on the taskbar": Ben leaves his spot for the taskbar's line.
    reset = scroll_to(story, ann, page, "↺  Put everyone back on the taskbar")
    if reset:
        ann.click(reset)
        back = story.expect("Ben is back on the taskbar's line", ann, lambda: [
            e for e in on_desktop(ann, "Ben")
            if abs(e["x"] - home["x"]) <= 3 and abs(e["y"] - home["y"]) <= home["h"]],
            patience=20)
        story.shot_of(ann, "everyone-back")
        if back:
            story.note(f"  Ben at {back[0]['x']},{back[0]['y']}")

    # "Choose who appears": Ben's switch takes him off the desktop and brings him back.
    header = scroll_to(story, ann, page, "Choose who appears", role="push button")
    if header:
        ann.click(header)
        on_page = lambda e: e["x"] > rect[0] + 400  # not the sidebar's own friend switches
        for on in (False, True):
            row = scroll_to(story, ann, page, "Ben", role="check box", where=on_page)
            if row is None:
                break
            ann.click(row)
            story.expect(f"Ben's switch {'shows' if on else 'hides'} him on the desktop", ann,
                         lambda: bool(on_desktop(ann, "Ben")) == on, patience=15)
            story.shot_of(ann, "ben-shown" if on else "ben-hidden")

    # An avatar size of 60 %: everyone shrinks.
    before = sizes(ann)
    slider = scroll_to(story, ann, page, "Avatar size", role="slider")
    if slider:
        ann.click(slider)
        ann.key("Home")
        story.expect("the size reads 60 %", ann, lambda: ann.find(name="60%"), patience=10)
        time.sleep(2)
        after = sizes(ann)
        story.shot_of(ann, "avatars-60")
        for name in NAMES:
            if name in before and name in after:
                story.note(f"  {name}: {before[name][2]}x{before[name][3]} -> "
                           f"{after[name][2]}x{after[name][3]}")
        story.check("everyone shrank to about 60 %", before and all(
            name in after and abs(after[name][3] / before[name][3] - 0.6) < 0.08
            for name in before), f"{before} -> {after}")

    # The title bar's Quit ends the program.
    quit_button = ann.find(name="Quit Dovel Fennet", role="push button")
    if story.check("the title bar offers Quit", bool(quit_button)):
        ann.click(quit_button[0])
        ended = story.expect("Quit ends the program", ann,
                             lambda: not ann.ask("running")["running"], patience=30)
        if ended:
            story.check("with exit code 0", ann.ask("running")["code"] == 0,
                        str(ann.ask("running")["code"]))
