"""Figures of the companion at rest: Ann signed in with five friends (accounts without a program
on the stand-in), the program restarted so that it floats hidden on its own, nothing arriving.
Its CPU time over 60 s (from /proc, as a share of one core) and its resident memory, then the
same with the ordinary window open. Started by bench/companion_idle.
"""

import os
import time

import relay
from friends import labelled
from harness import friend_of_run
from steps import signed_up

FRIENDS = ("Bea", "Cy", "Dot", "Eli", "Fay")
SECONDS = 60


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(story, pid, what):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(SECONDS)
    used = cpu_seconds(pid) - start_cpu
    share = used / (time.monotonic() - start) * 100
    rss = rss_kib(pid)
    story.note(f"{what}: CPU {used:.2f} s in {SECONDS} s = {share:.2f} % of one core; "
               f"RSS {rss / 1024:.1f} MiB")
    return share, rss


def run(story):
    args = story.args
    ann = story.ann = friend_of_run("ann", args)
    ann.ask("tray", on=True)
    ann.start()
    signed_up(story, ann)

    for name in FRIENDS:
        sender = relay.PlainSender(args.backend, f"{name.lower()}@example.com",
                                   "correct horse " + name, name)
        sender.sign_up(lambda email: ann.wait("the e-mailed code",
                                              lambda: story.mail_code(email)))
        sender.ask_friend("ann@example.com")
    for _ in FRIENDS:
        accept = ann.wait_for(where=labelled("Accept"), patience=120)
        ann.click(accept)
        time.sleep(1.5)
    ann.wait("five friends", lambda: len([e for e in ann.find() if e["name"] in FRIENDS]) >= 5,
             patience=120)
    story.shot("idle-friends")

    # A fresh start of a signed-in user floats the companion: with nothing to show, hidden.
    ann.ask("stop")
    pid = ann.ask("start")["pid"]
    ann.wait("the companion to take the window",
             lambda: (lambda s: s.get("window") is None or not s["mapped"])(ann.ask("state")),
             patience=120)
    time.sleep(10)  # past the start's own work
    story.shot("idle-floating")
    floating, floating_rss = measure(story, pid, "floating hidden, five friends")
    story.check("floating hidden it uses under 1 % of one core", floating < 1.0,
                f"{floating:.2f} %")

    ann.ask("click", x=12, y=12)  # the tray icon opens the ordinary window
    ann.wait("the ordinary window", lambda: ann.ask("running")["window"])
    time.sleep(10)
    story.shot("idle-window")
    _, window_rss = measure(story, pid, "the ordinary window, five friends")
    story.note(f"RSS floating {floating_rss / 1024:.1f} MiB beside the window's "
               f"{window_rss / 1024:.1f} MiB")
