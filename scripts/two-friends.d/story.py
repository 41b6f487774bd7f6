"""The two friends' story, told by clicks and typing on two real programs.

Started by scripts/two-friends (as root, with the stand-in already up). Each friend's desktop runs
as that friend's Unix user (session + agent.py); this script decides what to do from what each
program's accessibility tree shows, clicks and types through the agents, and takes a
screenshot of both displays after each step. Every wait is bounded generously and ends on what
appears, never on a time figure.
"""

import argparse
import sys
import time

import companion
import desktop
import desktop_panel
import friends
import idle
import power
import sparks
import studio
import tray_host
import vezor
import watch
import watch_figures
from harness import Story, StoryFailed, frames, friend_of_run, keep_logs, pair_up
from steps import (add_friend, confirm_code, create_account, first_run, open_chat, recovery_step,
                   signed_in)


def meet(story):
    """Both programs from sign-up to each friend's chat with the other."""
    args = story.args
    story.ann = ann = friend_of_run("ann", args)
    story.ben = ben = friend_of_run("ben", args)
    both = (ann, ben)
    for friend in both:
        friend.start()
        friend.wait_for(name="New here? Create an account", role="push button")
    story.shot("account-screen")

    for friend in both:
        create_account(friend, "correct horse " + friend.who)
    for friend in both:
        friend.wait_for(name="Confirm", role="push button")
    story.shot("code-form")
    for friend in both:
        confirm_code(story, friend)
    for friend in both:
        signed_in(friend)
    story.shot("signed-in")
    for friend in both:
        story.dump(friend, "signed-in")
    if args.until == "signed-in":
        return False

    for friend in both:
        friend.wait_for(name="I saved my recovery key", role="check box")
    story.shot("recovery-step")
    for friend in both:
        recovery_step(friend)
    story.shot("name-prompt")
    for friend in both:
        first_run(friend)
    story.shot("home")
    for friend in both:
        story.dump(friend, "home")

    handle = friends.read_dovel_id(story, ben)
    if handle:
        story.note(f"Ben's Dovel ID reads @{handle}")
        friends.add_by_dovel_id(story, ann, handle[:3])
        friends.answer_request(story, ann, ben)
    else:
        story.note("no handle card in the add-friend dialog: adding Ben by e-mail")
        add_by_email(story, ann, ben)

    open_chat(ben, "Ann")
    open_chat(ann, "Ben")
    story.shot("chats-open")
    return True


def run(story):
    if not meet(story):
        return
    ann, ben = story.ann, story.ben
    both = (ann, ben)
    for friend in both:
        story.dump(friend, "chats-open")
        shown = bool(friend.find(name="End-to-end encrypted"))
        story.note(f"{friend.who}'s header {'shows' if shown else 'does not show yet'} the lock "
                   "when the chat opens")
    ann.fill(ann.wait_for(name="Message"), "hello Ben")
    story.shot("hello-typed")
    ann.click_on(name="Hug")
    frames(story, "hug")
    story.expect("Ben's side shows the hug's words", ben, lambda: ben.find(contains="hello Ben"))
    story.expect("Ann's side shows the words she sent", ann,
                 lambda: ann.find(contains="hello Ben"))
    story.shot("hug-after")
    for friend in both:
        lock = story.expect(f"{friend.who}'s chat header shows the lock", friend,
                            lambda f=friend: f.find(name="End-to-end encrypted"))
        if lock:
            story.note(f"  the lock on {friend.who}'s screen at {lock[0]['x']},{lock[0]['y']}")
    story.dump(ben, "hug-after")
    story.check_envelope("hello Ben")

    ben.click_on(name="Sparks", role="page tab")
    story.shot("sparks-tab")
    ben.click_on(name="Stars", where=lambda e: e["role"] != "page tab")
    # The layer is named for the spark, or labelled with its message for a screen reader.
    spark_layer = lambda: ann.find(where=lambda e: e["w"] >= 1000 and (
        e["name"] == "Stars" or e["name"].startswith(sparks.SHOW_LABEL)))
    if story.expect("the spark layer covers Ann's window", ann, spark_layer):
        seen = time.monotonic()
        frames(story, "stars", count=4)
        story.expect("the spark layer goes again", ann, lambda: not spark_layer())
        story.note(f"the spark layer showed for about {time.monotonic() - seen:.1f} s "
                   "(seen by polling every half second: a rough figure)")
    else:
        frames(story, "stars", count=4)
    story.expect("Ann's side shows Ben's stars", ann, lambda: ann.find(contains="\u2727 Stars"))
    story.shot("after-stars")
    story.dump(ann, "after-stars")

    friends.name_friend(story, ann, "Ben", "Bee")
    story.shot("nickname")
    story.expect("the nickname is Ann's alone: Ben's screen never shows it", ben,
                 lambda: not ben.find(contains="Bee"))
    friends.make_circle(story, ann, "Tea", "Bee")
    friends.wave_in_circle(story, ann, ben, "Tea")
    friends.quick_hug(story, ann, ben)
    friends.exit_circle(story, ann, ben, "Tea")


def add_by_email(story, ann, ben):
    """The thin dialog: Ben's e-mail address, Add, and Ben accepts."""
    add = add_friend(ann, ben.email)
    story.shot("add-friend-dialog")
    ann.click(add)
    in_dialog = lambda e: e["window"] == "Add a friend"
    ann.wait_for(contains="request sent", where=in_dialog)
    story.shot("request-sent")
    ann.click_on(name="Close", role="push button", where=in_dialog)
    ann.wait("the dialog to close", lambda: not ann.find(where=in_dialog))

    accept = ben.wait_for(name="Accept", role="push button", patience=90)
    story.shot("request-on-ben")
    ben.click(accept)
    ben.wait("the request to go", lambda: not ben.find(name="Accept", role="push button"))
    story.shot("accepted")


def spark_list(text):
    try:
        return sparks.parse_shows(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--size", default="1280x800")
    parser.add_argument("--until", choices=["signed-in"], help="stop after this step")
    parser.add_argument("--story", choices=["two-friends", "sparks", "watch", "watch-figures",
                                             "vezor", "companion",
                                             "idle", "tray-host", "power", "desktop",
                                             "desktop-panel", "studio"],
                        default="two-friends",
                        help="two-friends: both programs, from sign-up to circles and the quick "
                        "hug; sparks: Ben's program plays the shows a sender without a program "
                        "sends; watch: the two friends meet in the Vezor's theatre; watch-figures: "
                        "Ann's CPU share on the Vezor page, in a room and with a film; vezor: Ann "
                        "invites Ben and a test program from the Vezor page; companion: "
                        "Ann's window with and without a tray; tray-host: Ann's tray item with "
                        "its menu and notifications, Ben's program on the other side; idle: the "
                        "companion at rest, measured (bench/companion_idle); desktop: Ann's "
                        "friends on her desktop edge, Ben's program on the other side "
                        "(DF_DESKTOP_FIGURES=1 also measures a still minute); desktop-panel: the app's panel over Ann's desktop "
                        "and its Desktop settings page; studio: Ann designs, becomes an otter and "
                        "wears a picture while Ben watches; power: Ann's chat stage while "
                        "logind says the computer sleeps, under the power-saver profile and "
                        "without power services")
    parser.add_argument("--watch-friend", help="the df-watch-friend program (--story vezor)")
    parser.add_argument("--extension-client",
                        help="the df-extension-client program (--story vezor)")
    parser.add_argument("--sparks", type=spark_list, default=sparks.DEFAULT_SPARKS,
                        metavar="ID[:partner],...",
                        help="with --story sparks: the sparks Ann sends in turn, :partner for "
                        "the partner tone (default: %(default)s)")
    args = parser.parse_args()
    story = Story(args)
    status = 0
    try:
        if args.story == "sparks":
            sparks.run(story)
        elif args.story == "watch":
            if meet(story):
                watch.run(story)
        elif args.story == "watch-figures":
            if meet(story):
                watch_figures.run(story)
        elif args.story == "vezor":
            vezor.run(story)
        elif args.story == "companion":
            companion.run(story)
        elif args.story == "idle":
            idle.run(story)
        elif args.story == "desktop":
            desktop.run(story)
        elif args.story == "desktop-panel":
            desktop_panel.run(story)
        elif args.story == "tray-host":
            tray_host.run(story)
        elif args.story == "power":
            power.run(story)
        elif args.story == "studio":
            studio.run(story, meet)
        else:
            run(story)
        if story.failed:
            status = 1
            print("the story ran to its end, but not all was seen: " + "; ".join(story.failed),
                  flush=True)
        else:
            print("the story ran to its end", flush=True)
    except StoryFailed as failure:
        status = 1
        print(f"STOPPED: {failure}", file=sys.stderr, flush=True)
        try:
            story.shot("stopped")
            for friend in (story.ann, story.ben):
                if friend is not None:
                    story.dump(friend, "stopped")
        except Exception:
            pass
    finally:
        if getattr(story, "cat", None) is not None:
            story.cat.end()
        for friend in (story.ann, story.ben):
            if friend is not None:
                friend.end()
                keep_logs(friend, args.shots)
        pair_up(args.shots)
    sys.exit(status)


if __name__ == "__main__":
    main()
