"""Ann on a companion's desktop, shared by the stories that show it: her session has a
compositing manager, a tray on the bottom edge (a 40 px strut) and a test window (xev) over the
work area; she signs up, goes through the first run, and friends without programs (stand-in
accounts, relay.py) ask her to be friends and she accepts.
"""

from friends import labelled
from harness import friend_of_run
from relay import PlainSender
from steps import signed_up

PUT_AWAY = ("Close: Put the app away. Friends keep floating; open it again from the menu-bar or "
            "tray icon.")


def ann_on_her_desktop(story):
    """Ann's program on the companion's desktop, signed up and through the first run; its pid."""
    story.ann = ann = friend_of_run("ann", story.args, desktop=True)
    pid = ann.start()["pid"]
    signed_up(story, ann)
    return pid


def befriend(story, ann, names):
    """A stand-in account per name asks Ann to be friends and she accepts; the accounts."""
    friends = []
    for name in names:
        friend = PlainSender(story.args.backend, f"{name.lower()}@example.com",
                             f"correct horse {name.lower()}", name)
        friend.sign_up(lambda email: ann.wait(f"{email}'s code", lambda: story.mail_code(email)))
        friend.ask_friend(ann.email)
        accept = ann.wait_for(where=labelled("Accept"), patience=90)
        ann.click(accept)
        ann.wait(f"Ann among {name}'s friends", lambda f=friend: f.friends())
        friends.append(friend)
    return friends


def put_app_away(ann):
    """The app away from the desktop: its panel's close button (with a tray, signed in, the app
    is a panel over the overlay), or else the window's."""
    close = ann.find(name=PUT_AWAY)
    if close:
        ann.click(close[0])
    else:
        ann.ask("close")
