"""Sleep in the shipped program: Ann's session has a system bus of its own with logind and
power-profiles-daemon mocked. While logind says the computer goes to sleep, a wave from Ben
leaves Ann's chat stage still (two screenshots 0.5 s apart are equal); once it says it woke,
the next wave moves. Ben is a friend without a program (an account on the stand-in).
"""

import os
import subprocess
import time

import relay
from friends import labelled
from harness import Friend
from steps import confirm_code, create_account, first_run, open_chat, recovery_step, signed_in

STAGE = "900x330+360+70"  # the chat's stage, above the conversation and the typing field


def stage_changes(story, ann, name):
    """Differing pixels of the stage between two screenshots 0.5 s apart."""
    paths = []
    for i in (1, 2):
        path = os.path.join(story.args.shots, f"{name}-{i}.png")
        subprocess.run(["import", "-display", ann.display, "-window", "root", "-crop", STAGE,
                        "png:" + path], check=False, timeout=60, capture_output=True)
        paths.append(path)
        time.sleep(0.5)
    done = subprocess.run(["compare", "-metric", "AE", *paths, "null:"], capture_output=True,
                          text=True, timeout=60)
    return int(float(done.stderr.split()[0] or 0))


def sleep_signal(ann, sleeping):
    ann.ask("bus", system=True, args=[
        "call", "--dest", "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
        "--method", "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
        "PrepareForSleep", "b", "[<%s>]" % ("true" if sleeping else "false")])


def run(story):
    args = story.args
    ann = story.ann = Friend("ann", os.environ.get("DF_USER_PREFIX", "df") + "ann",
                             "ann@example.com", args.run, args.size)
    ann.ask("power", profile="balanced")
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
    open_chat(ann, "Ben")
    ann_id = ben.friends()[0]

    def wave(words):
        ben.send(ann_id, "wave", words)
        ann.wait(f"the wave {words!r}", lambda: ann.find(contains=words), patience=120)

    wave("first wave")
    awake = stage_changes(story, ann, "power-awake")
    story.note(f"awake: {awake} pixels of the stage changed in 0.5 s")
    story.check("awake, a wave moves the stage", awake > 0)

    sleep_signal(ann, True)
    time.sleep(1.0)
    wave("asleep wave")
    asleep = stage_changes(story, ann, "power-asleep")
    story.note(f"before sleep: {asleep} pixels changed")
    story.check("going to sleep, a wave leaves the stage still", asleep == 0)

    sleep_signal(ann, False)
    time.sleep(1.0)
    wave("woken wave")
    woken = stage_changes(story, ann, "power-woken")
    story.note(f"woken: {woken} pixels changed")
    story.check("woken, the next wave moves", woken > 0)
    story.shot("power-end")
