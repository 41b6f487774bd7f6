"""The tray as a StatusNotifierItem with its dbusmenu, on Ann's session bus with a test host and a
mocked notification server; Ben is a friend without a program (an account on the stand-in).

Signed in, Ann closes the window: nothing mapped, the log tells it. Ben's hug with words while
she floats reaches the notification server with his name and words. Her menu's "Send a hug to…"
› Ben reaches Ben. Activate brings back the ordinary window where it was; Quit ends the program
with 0 and the item leaves the bus.
"""

import os
import re
import time

import relay
from friends import labelled
from harness import Friend
from steps import confirm_code, create_account, first_run, recovery_step, signed_in

WATCHER = ["--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher"]


def items(ann):
    out = ann.ask("bus", args=["call", *WATCHER, "--method", "org.freedesktop.DBus.Properties.Get",
                               "org.kde.StatusNotifierWatcher",
                               "RegisteredStatusNotifierItems"])["out"]
    return re.findall(r"'([^']+)'", out)


def item_call(ann, item, interface_method, *args):
    service, path = item.split("/", 1)
    return ann.ask("bus", args=["call", "--dest", service, "--object-path", "/" + path,
                                "--method", interface_method, *args])


def menu_entries(ann, item):
    service, path = item.split("/", 1)
    menu = ann.ask("bus", args=["call", "--dest", service, "--object-path", "/" + path,
                                "--method", "org.freedesktop.DBus.Properties.Get",
                                "org.kde.StatusNotifierItem", "Menu"])["out"]
    menu_path = re.search(r"objectpath '([^']+)'", menu).group(1)
    answer = ann.ask("bus", args=["call", "--dest", service, "--object-path", menu_path,
                                  "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1",
                                  "@as []"])
    layout = answer["out"] + answer["err"]
    entries = re.findall(r"\((\d+), \{[^{}]*?'label': <'((?:[^'\\]|\\.)*)'>", layout)
    if not entries:
        print("layout: " + layout[:1500] + " menu: " + menu, flush=True)
    return service, menu_path, [(int(i), label) for i, label in entries]


def click_entry(ann, service, menu_path, entry):
    ann.ask("bus", args=["call", "--dest", service, "--object-path", menu_path, "--method",
                         "com.canonical.dbusmenu.Event", str(entry), "clicked", "<0>", "0"])


def notifications(ann):
    return ann.ask("bus", args=["call", "--dest", "org.freedesktop.Notifications",
                                "--object-path", "/org/freedesktop/Notifications", "--method",
                                "org.freedesktop.DBus.Mock.GetCalls"])["out"]


def run(story):
    args = story.args
    ann = story.ann = Friend("ann", os.environ.get("DF_USER_PREFIX", "df") + "ann",
                             "ann@example.com", args.run, args.size)
    ann.ask("host")
    ann.ask("start")
    ann.wait("the window", lambda: ann.ask("running")["window"])
    create_account(ann, "correct horse ann")
    confirm_code(story, ann)
    signed_in(ann)
    recovery_step(ann)
    first_run(ann)
    ben = relay.PlainSender(args.backend, "ben@example.com", "correct horse ben", "Ben")
    ben.sign_up(lambda email: ann.wait("Ben's code", lambda: story.mail_code(email)))
    ben.ask_friend("ann@example.com")
    ann.click(ann.wait_for(where=labelled("Accept"), patience=120))
    ann.wait("Ben in Ann's list", lambda: ann.find(name="Ben"), patience=120)

    found = ann.wait("the tray's item on the bus", lambda: items(ann))
    item = found[0]
    story.check("the tray is a StatusNotifierItem", item.endswith("/StatusNotifierItem"), item)
    before = ann.ask("state")

    ann.ask("close")
    ann.wait("closing to float", lambda: (lambda s: not s["mapped"] and s)(ann.ask("state")))
    story.check("closing signed in: nothing mapped, the log tells it",
                "window: DesiredNormal -> DesiredHidden" in ann.ask("log")["log"])
    story.shot("tray-host-floating")

    ben.send(ann.id if hasattr(ann, "id") else ben.friends()[0], "hug", "thinking of you")
    seen = ann.wait("the notification", lambda: (lambda n: "Notify" in n and n)(
        notifications(ann)), patience=120)
    story.check("the notification server got Ben's name and words",
                "Ben" in seen and "thinking of you" in seen, seen[-300:])

    service, menu_path, entries = menu_entries(ann, item)
    story.note(f"the menu over dbusmenu: {entries}")
    hug = [i for i, label in entries if label == "Ben"]
    story.check("the menu lists Ben under its friend submenus", len(hug) == 2, str(entries))
    # The second "Ben" is the one under "Send a hug to…".
    click_entry(ann, service, menu_path, hug[-1])
    got = ann.wait("Ben to receive the hug", lambda: [
        m for m in (ben.relay("GET", "v2/sync") or {}).get("moments", [])
        if m.get("gesture") == "hug" and m.get("sender") != ben.id], patience=120)
    story.check("the menu's hug reached Ben", bool(got), str(got)[:200])

    item_call(ann, item, "org.kde.StatusNotifierItem.Activate", "0", "0")
    shown = ann.wait("Activate to open the window",
                     lambda: (lambda s: s["mapped"] and s)(ann.ask("state")))
    story.check("Activate brings the ordinary window back where it was",
                (shown["x"], shown["y"], shown["w"], shown["h"])
                == (before["x"], before["y"], before["w"], before["h"]), f"{shown} / {before}")
    story.shot("tray-host-activated")

    quit_entry = [i for i, label in entries if label == "Quit Dovel Fennet"]
    click_entry(ann, service, menu_path, quit_entry[0])
    gone = ann.wait("the program to end", lambda: (lambda r: not r["running"] and r)(
        ann.ask("running")))
    story.check("Quit ends the program with 0", gone.get("code") == 0, str(gone))
    story.check("the item left the bus", ann.wait("the item to go", lambda: not items(ann)) or
                not items(ann))
