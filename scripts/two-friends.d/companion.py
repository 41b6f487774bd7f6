"""The desktop companion's window in the shipped program, on Ann's desktop alone.

With a tray (trayer, an embedded tray with a strut on the left): before sign-in closing quits;
signed in, minimising floats the companion (nothing mapped), a second start opens the app
again at its place, a window moved off every screen comes back, and closing floats again. Without a tray:
the log says why there is no icon, a minimised window stays iconic, and closing quits.
"""

import datetime
import glob
import os
import time

from harness import StoryFailed, friend_of_run
from steps import signed_up


def log_has(friend, text):
    return text in friend.ask("log")["log"]


def work_mode(friend):
    """Whether the stored device settings have work mode on."""
    for path in glob.glob(os.path.join(friend.home, ".config", "**", "preferences.ini"),
                          recursive=True):
        with open(path, encoding="utf-8") as file:
            if '\\"workMode\\":true' in file.read():
                return True
    return False


def preferences_file(friend):
    found = glob.glob(os.path.join(friend.home, ".config", "**", "preferences.ini"),
                      recursive=True)
    if not found:
        raise StoryFailed(f"{friend.who}'s program stored no preferences")
    return found[0]


def plain_desktop(friend):
    """Device settings for the ordinary window and a bare desktop: friends are not kept on
    screen beside the app (so it opens in its window, not as a panel over the desktop), and no
    character is shown (so a floating companion has nothing to map). The program must be
    stopped: it writes the file itself."""
    path = preferences_file(friend)
    with open(path, encoding="utf-8") as file:
        lines = [line for line in file.read().splitlines(True)
                 if not line.startswith("device.settings=")]
    setting = ('device.settings="{\\"keepWithApp\\":false,\\"visibility\\":{'
               '\\"display\\":\\"hidden\\",\\"hidden\\":[],\\"popUp\\":[]}}"\n')
    if "[General]\n" in lines:
        lines.insert(lines.index("[General]\n") + 1, setting)
    else:
        lines = ["[General]\n", setting, "\n"] + lines
    with open(path, "w", encoding="utf-8") as file:
        file.write("".join(lines))


def ended(story, friend, what):
    gone = friend.wait(what, lambda: not friend.ask("running")["running"] and friend.ask(
        "running"))
    story.check(f"{what}, with exit code 0", gone.get("code") == 0, f"code {gone.get('code')}")


def run(story):
    args = story.args
    ann = story.ann = friend_of_run("ann", args)
    ann.ask("tray", on=True)
    ann.start()
    ann.wait_for(name="New here? Create an account", role="push button")
    story.check("the tray took the icon", not log_has(ann, "The menu-bar icon could not be shown"))
    story.shot("companion-before-sign-in")
    ann.ask("close")
    ended(story, ann, "closing before sign-in quits, tray or not")

    plain_desktop(ann)
    ann.start()
    signed_up(story, ann)
    story.shot("companion-signed-in")
    before = ann.ask("state")
    story.note(f"the ordinary window: {before}")

    ann.ask("minimise")
    hidden = ann.wait("the companion to take the window",
                      lambda: (lambda s: not s["mapped"] and s)(ann.ask("state")))
    story.check("minimising signed in with a tray floats: nothing mapped", not hidden["mapped"])
    story.check("the log reads window: DesiredNormal -> DesiredHidden",
                log_has(ann, "window: DesiredNormal -> DesiredHidden"))
    story.shot("companion-floating")

    second = ann.ask("again")
    story.check("a second start hands over and ends with 0", second["code"] == 0,
                f"code {second['code']}")
    shown = ann.wait("the app to open again",
                     lambda: (lambda s: s["mapped"] and s)(ann.ask("state")))
    story.check("the second start opened the app at its place",
                (shown.get("x"), shown.get("y"), shown.get("w"), shown.get("h"))
                == (before.get("x"), before.get("y"), before.get("w"), before.get("h")),
                f"{shown} against {before}")
    story.shot("companion-reopened")

    # Moved off every screen (the window manager steps aside for it: openbox itself keeps a
    # tenth of a window on the screen), the window comes back by itself with one line.
    lost_line = "window was lost (minimized or off-screen) while DesiredNormal; putting it back"
    lines_before = ann.ask("log")["log"].count(lost_line)
    width, height = (int(n) for n in args.size.split("x"))

    def on_screen():
        s = ann.ask("state")
        x, y, w, h = (int(s.get(k, 0)) for k in ("x", "y", "w", "h"))
        return s["mapped"] and x < width and y < height and x + w > 0 and y + h > 0 and s

    lost = ann.ask("lose", x=6000, y=6000)
    back = ann.wait("the lost window back on the screen", on_screen, every=0.05)
    polled = time.monotonic() - lost["moved"]
    ann.wait("the lost line", lambda: ann.ask("log")["log"].count(lost_line) > lines_before)
    log = ann.ask("log")["log"]
    story.check("the lost line is logged once", log.count(lost_line) == lines_before + 1)
    # The program logs the line once the window is back: its time stamp times the rescue.
    stamp = [line.split(" ", 1)[0] for line in log.splitlines() if lost_line in line][-1]
    rescued = datetime.datetime.fromisoformat(stamp).timestamp() - lost["moved_at"]
    story.note(f"moved to 6000,6000; back at {back['x']},{back['y']}: logged {rescued:.2f} s "
               f"after the move (the window manager was back after "
               f"{lost['managed_at'] - lost['moved_at']:.2f} s), seen on the screen by "
               f"polling after at most {polled:.2f} s")
    story.check("a window moved off every screen is back within 1 s", rescued <= 1.0,
                f"{rescued:.2f} s")
    story.expect("the window manager frames it again", ann,
                 lambda: ann.ask("state")["framed"], patience=10)
    story.note(f"the window after: {ann.ask('state')}")
    story.shot("companion-lost-and-back")

    ann.ask("close")
    closed = ann.wait("closing to float the companion",
                      lambda: (lambda s: not s["mapped"] and s)(ann.ask("state")))
    story.check("closing signed in with a tray floats: still running",
                ann.ask("running")["running"] and not closed["mapped"])

    # The tray's icon sits at the top of its strip: a left click opens the app.
    ann.ask("click", x=12, y=12)
    ann.wait("a left click on the icon to open the app",
             lambda: (lambda s: s["mapped"] and s)(ann.ask("state")))
    story.check("a left click on the tray icon opens the app", ann.ask("state")["mapped"])
    story.shot("companion-tray-click")
    # Work mode from the menu (it holds the keyboard: up from nothing picks its last entry,
    # Quit, and once more the work entry), kept over a restart.
    ann.ask("click", x=12, y=12, button=3)
    time.sleep(1.0)
    story.shot("companion-tray-menu")
    ann.key("Up")
    ann.key("Up")
    ann.key("Return")
    story.check("work mode is stored", ann.wait("the stored work mode", lambda: work_mode(ann)))
    ann.ask("stop")
    starts = ann.ask("log")["log"].count("start xcb")
    ann.ask("start")  # signed in, it floats at once: no window to wait for
    ann.wait("the program's log of its start",
             lambda: ann.ask("log")["log"].count("start xcb") > starts)
    time.sleep(3)
    story.check("work mode survives a restart", work_mode(ann))
    ann.ask("click", x=12, y=12, button=3)
    time.sleep(1.0)
    story.shot("companion-tray-menu-work-mode")
    # Its Quit ends the program in order.
    ann.key("Up")
    ann.key("Return")
    ended(story, ann, "the tray menu's Quit ends the program")

    # No tray now.
    ann.ask("tray", on=False)
    ann.start()
    ann.wait("the signed-in window", lambda: ann.look())
    story.check("without a tray the log says why",
                ann.wait("the log line", lambda: log_has(
                    ann, "The menu-bar icon could not be shown: ")))
    ann.ask("minimise")
    time.sleep(5)
    iconic = ann.ask("state")
    story.check("without a tray a minimised window is still iconic after 5 s",
                iconic["iconic"] and not iconic["mapped"], str(iconic))
    story.shot("companion-no-tray-minimised")
    ann.ask("restore")
    ann.ask("close")
    ended(story, ann, "closing without a tray quits")
