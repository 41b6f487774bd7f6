"""The tray as a StatusNotifierItem with its dbusmenu, on Ann's session bus with a test host and a
mocked notification server; Ben is the other friend, with his own program on his own desktop.

Signed in, Ann closes the window: nothing mapped, the log tells it. Ben's hug with words while
she floats reaches the notification server with his name and words. Her menu's "Send a hug to…"
› Ben shows in Ben's chat. Activate brings back the ordinary window, active, where it was; Quit
ends the program with 0 and the item leaves the bus.
"""

import re
import time

import friends
from companion import plain_desktop
from harness import StoryFailed, friend_of_run
from steps import confirm_code, create_account, first_run, open_chat, recovery_step, signed_in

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
    ann = story.ann = friend_of_run("ann", args)
    ben = story.ben = friend_of_run("ben", args)
    ann.ask("host")
    both = (ann, ben)
    for friend in both:
        friend.start()
        friend.wait_for(name="New here? Create an account", role="push button")
    # Ann's app opens in its ordinary window, the one the tray hides and brings back; no
    # character shows on her desktop, so floating maps nothing.
    ann.ask("stop")
    plain_desktop(ann)
    ann.start()
    ann.wait_for(name="New here? Create an account", role="push button")
    for friend in both:
        create_account(friend, "correct horse " + friend.who)
    for friend in both:
        confirm_code(story, friend)
    for friend in both:
        signed_in(friend)
        recovery_step(friend)
        first_run(friend)
    handle = friends.read_dovel_id(story, ben)
    if not handle:
        raise StoryFailed("Ben's panel shows no Dovel ID to find him by")
    friends.add_by_dovel_id(story, ann, handle[:3])
    friends.answer_request(story, ann, ben)
    open_chat(ben, "Ann")
    story.shot("tray-host-friends")

    found = ann.wait("the tray's item on the bus", lambda: items(ann))
    item = found[0]
    story.check("the tray is a StatusNotifierItem", item.endswith("/StatusNotifierItem"), item)
    before = ann.ask("state")
    story.note(f"Ann's ordinary window before: {before}")

    ann.ask("close")
    ann.wait("closing to float", lambda: (lambda s: not s["mapped"] and s)(ann.ask("state")))
    story.check("closing signed in: nothing mapped, the log tells it",
                "window: DesiredNormal -> DesiredHidden" in ann.ask("log")["log"])
    story.shot("tray-host-floating")

    ben.fill(ben.wait_for(name="Message"), "thinking of you")
    ben.click_on(name="Hug")
    seen = ann.wait("the notification", lambda: (lambda n: "Notify" in n and n)(
        notifications(ann)), patience=120)
    story.check("the notification server got Ben's name and words",
                "Ben" in seen and "thinking of you" in seen, seen[-300:])
    story.shot("tray-host-notified")

    service, menu_path, entries = menu_entries(ann, item)
    story.note(f"the menu over dbusmenu: {entries}")
    hug = [i for i, label in entries if label == "Ben"]
    story.check("the menu lists Ben under its friend submenus", len(hug) == 2, str(entries))
    hugs_before = len(friends.shows_text(ben, friends.HUG_MESSAGE))
    # The second "Ben" is the one under "Send a hug to…".
    click_entry(ann, service, menu_path, hug[-1])
    story.expect("Ben's chat shows the hug from Ann's menu", ben,
                 lambda: len(friends.shows_text(ben, friends.HUG_MESSAGE)) > hugs_before,
                 patience=120)
    story.shot("tray-host-menu-hug")
    story.dump(ben, "tray-host-menu-hug")

    item_call(ann, item, "org.kde.StatusNotifierItem.Activate", "0", "0")
    ann.wait("Activate to open the window", lambda: ann.ask("state")["mapped"])
    shown = story.expect("the opened window is the active one", ann,
                         lambda: (lambda s: s["active"] and s)(ann.ask("state")), patience=10)
    shown = shown or ann.ask("state")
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
