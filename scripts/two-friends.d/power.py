"""Power in the shipped program: Ann's session has a system bus of its own with logind and
power-profiles-daemon mocked. While logind says the computer goes to sleep, a wave from Ben
leaves Ann's chat stage still (two screenshots 0.5 s apart are equal); once it says it woke,
the next wave moves. Started again while the profile is "power-saver", the program logs low
power: a wave still plays, but once it is over the stage rests where at the defaults the idle
life goes on. Started on a system bus without these services it keeps the defaults: no low
power line, a wave moves and the idle life after it too. Ben is a friend without a program (an
account on the stand-in).
"""

import os
import subprocess
import time

import relay
from friends import labelled
from harness import friend_of_run
from steps import open_chat, signed_up

STAGE = "900x330+360+70"  # the chat's stage, above the conversation and the typing field
LOW_POWER = "power: low power on, idle animation stops"
GESTURE_OVER = 8.0  # seconds after a wave shows: its 5.5 s gesture is over, idle life is awake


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


def low_power_lines(ann):
    return ann.ask("log")["log"].count(LOW_POWER)


def restarted(ann, profile):
    """Ann's program again, on a new system bus (profile None: one without the services)."""
    ann.ask("stop")
    ann.ask("power", profile=profile)
    ann.start()
    open_chat(ann, "Ben")


def after_the_gesture(story, ann, name):
    """Stage changes while the wave's gesture plays, then once it is over."""
    playing = stage_changes(story, ann, name + "-playing")
    time.sleep(GESTURE_OVER)
    return playing, stage_changes(story, ann, name + "-after")


def run(story):
    args = story.args
    ann = story.ann = friend_of_run("ann", args)
    ann.ask("power", profile="balanced")
    ann.start()
    signed_up(story, ann)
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
    awake, idle = after_the_gesture(story, ann, "power-awake")
    story.note(f"awake: {awake} pixels of the stage changed in 0.5 s, {idle} once the wave "
               "was over")
    story.check("awake, a wave moves the stage", awake > 0)
    story.check("balanced: the idle life goes on after the wave", idle > 0)
    story.check("balanced: no low power line", low_power_lines(ann) == 0)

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

    restarted(ann, "power-saver")
    story.expect("power-saver at start: the low power line", ann,
                 lambda: low_power_lines(ann) == 1)
    wave("saver wave")
    playing, rested = after_the_gesture(story, ann, "power-saver")
    story.note(f"power-saver: {playing} pixels changed while the wave played, {rested} once "
               "it was over")
    story.check("power-saver: the wave still plays", playing > 0)
    story.check("power-saver: once the wave is over the stage rests", rested == 0)
    story.shot("power-saver-end")

    restarted(ann, None)
    wave("plain wave")
    playing, idle = after_the_gesture(story, ann, "power-none")
    story.note(f"no services: {playing} pixels changed while the wave played, {idle} once it "
               "was over")
    story.check("no services: no new low power line", low_power_lines(ann) == 1)
    story.check("no services: the wave moves", playing > 0)
    story.check("no services: the idle life goes on after the wave", idle > 0)
    story.shot("power-none-end")
