#!/usr/bin/env python3
"""Figures of rooms between two df-watch-friend programs on a stand-in, measured, not asserted.

Starts build/bundle/df-standin on a free loopback port with two friends, Ann and Ben, each in a
df-watch-friend program. Then, as asked:

  memory ROOMS   Ann starts ROOMS rooms with Ben one after the other (each connected, held a
                 moment, left by both) and her program's resident memory is printed after each,
                 and once more after glibc's malloc_trim (through gdb, where it is installed).
  cpu SECONDS    Ann's CPU share as a share of one core (from /proc, as bench/idle_figures.sh)
                 signed in with no room, in a room of two with her microphone on, then muted,
                 then while a 640x360 film plays for both; each with the threads that took most.

    bench/room_figures.py [--system-sound] [--build DIR] memory 20
    bench/room_figures.py [--system-sound] [--build DIR] cpu 30

With --system-sound both programs use the system's microphone and speakers (PulseAudio, as the
app does) instead of a test tone and no sound out: run it where a sound server is, for example
one with a null sink whose monitor is the default source (`pactl load-module module-null-sink`).
"""

import argparse
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time

from standin_figures import relay, user

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "correct horse 42"
PATIENCE = 60
SETTLE = 8  # seconds for what a step started to come to rest before it is measured
FIELD = re.compile(r'(\w+)=("[^"]*"|\S*)')


class Friend:
    """One df-watch-friend program: its newest state line and what else it said."""

    def __init__(self, program, port, email, extra):
        env = dict(os.environ, DF_WATCH_PASSWORD=PASSWORD)
        if not env.get("DISPLAY"):
            env.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.process = subprocess.Popen(
            [program, "--backend", f"http://127.0.0.1:{port}", "--email", email,
             "--print-every-ms", "250", *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=env)
        self.lines = queue.Queue()
        self.state = {}
        self.said = []
        threading.Thread(target=self._read, daemon=True).start()
        self.id = self.until(lambda: next((l.split()[1] for l in self.said
                                           if l.startswith("ready ")), None))

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def pump(self):
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return
            if line.startswith("state "):
                self.state = {k: v.strip('"') for k, v in FIELD.findall(line)}
            else:
                self.said.append(line)

    def until(self, seen, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            self.pump()
            got = seen()
            if got:
                return got
            time.sleep(0.05)
        raise RuntimeError(f"not seen within {patience} s; last state {self.state}")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def rss_mib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def end(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


def meet(ann, ben):
    """A room of the two, connected, with their cameras off as the app's rooms start."""
    ann.command(f"start {ben.id}")
    ben.until(lambda: ben.state.get("invites"))
    ben.command("accept")
    for one, other in ((ann, ben), (ben, ann)):
        one.until(lambda: f"{other.id}:connected" in one.state.get("links", ""))
        one.command("cam off")
        one.until(lambda: one.state.get("cam") == "0")


def leave(ann, ben):
    for friend in (ann, ben):
        friend.command("leave")
    for friend in (ann, ben):
        friend.until(lambda: friend.state.get("room") == "none")


def cpu_ticks(pid):
    """The process's CPU ticks, and each thread's by name."""
    threads = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        threads[(task, name)] = int(fields[11]) + int(fields[12])
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12]), threads


def measure(friend, what, seconds):
    hz = os.sysconf("SC_CLK_TCK")
    before, threads_before = cpu_ticks(friend.process.pid)
    start = time.monotonic()
    time.sleep(seconds)
    after, threads_after = cpu_ticks(friend.process.pid)
    wall = time.monotonic() - start
    by_name = {}
    for key, ticks in threads_after.items():
        by_name[key[1]] = by_name.get(key[1], 0) + ticks - threads_before.get(key, 0)
    busiest = sorted(by_name.items(), key=lambda item: -item[1])[:12]
    load = os.getloadavg()[0]
    print(f"{what}: {100 * (after - before) / hz / wall:.1f} % of one core over {wall:.0f} s"
          f" (load {load:.1f}), rss {friend.rss_mib():.1f} MiB")
    print("    " + ", ".join(f"{name} {100 * ticks / hz / wall:.1f} %" for name, ticks in busiest
                             if ticks > 0))


def make_film(path, seconds=240, width=640, height=360, rate=30):
    """A VP8 and Opus WebM: a moving ball over the test pattern, and a quiet tone."""
    subprocess.run(
        ["gst-launch-1.0", "-q", "-e", "webmmux", "name=mux", "!", "filesink", f"location={path}",
         "videotestsrc", f"num-buffers={seconds * rate}", "pattern=ball", "!",
         f"video/x-raw,width={width},height={height},framerate={rate}/1", "!", "vp8enc",
         "deadline=1", "target-bitrate=1000000", f"keyframe-max-dist={rate}", "!", "mux.",
         "audiotestsrc", f"num-buffers={seconds * 48000 // 1024}", "samplesperbuffer=1024",
         "volume=0.05", "!", "audio/x-raw,rate=48000,channels=2", "!", "audioconvert", "!",
         "opusenc", "!", "mux."], check=True, timeout=600)


def memory(ann, ben, rooms):
    print(f"signed in, no room yet: rss {ann.rss_mib():.1f} MiB")
    for room in range(1, rooms + 1):
        meet(ann, ben)
        time.sleep(2)
        leave(ann, ben)
        time.sleep(1)
        print(f"after room {room}: rss {ann.rss_mib():.1f} MiB", flush=True)
    # What of that is free heap the allocator keeps: glibc's malloc_trim, called through gdb.
    trimmed = subprocess.run(["gdb", "-p", str(ann.process.pid), "-batch", "-ex",
                              "call (int) malloc_trim(0)"], capture_output=True, timeout=120)
    if trimmed.returncode == 0:
        print(f"after malloc_trim: rss {ann.rss_mib():.1f} MiB")


def cpu(ann, ben, seconds):
    time.sleep(SETTLE)
    measure(ann, "signed in, no room", seconds)
    meet(ann, ben)
    time.sleep(SETTLE)
    measure(ann, "a room of two, microphone on", seconds)
    ann.command("mic off")
    ann.until(lambda: ann.state.get("mic") == "0")
    time.sleep(SETTLE)
    measure(ann, "a room of two, muted", seconds)
    ann.command("mic on")
    with tempfile.TemporaryDirectory() as folder:
        film = os.path.join(folder, "film.webm")
        make_film(film)
        ann.command(f"file {film}")
        ben.until(lambda: ben.state.get("copy") == "1")
        ben.command(f"copy {film}")
        ann.until(lambda: ann.state.get("copy") == "0" and ann.state.get("media"))
        ann.command("play")
        ann.until(lambda: ann.state.get("playing") == "1")
        time.sleep(SETTLE)
        measure(ann, "a 640x360 film playing, microphone on", seconds)
    leave(ann, ben)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--system-sound", action="store_true")
    parser.add_argument("what", choices=["memory", "cpu"])
    parser.add_argument("amount", type=int)
    args = parser.parse_args()
    bundle = os.path.join(args.build, "bundle")
    standin = subprocess.Popen([os.path.join(bundle, "df-standin"), "--port", "0",
                                "--no-confirm-signups"], stdout=subprocess.PIPE, text=True)
    friends = []
    try:
        port = int(standin.stdout.readline().rsplit(":", 1)[1])
        _, ann_token = user(port, "ann@example.com")
        _, ben_token = user(port, "ben@example.com")
        relay(port, "POST", "v2/friends", ann_token, {"email": "ben@example.com",
                                                      "partner": False})
        relay(port, "POST", "v2/friends", ben_token, {"email": "ann@example.com",
                                                      "partner": False})
        extra = ["--system-sound"] if args.system_sound else []
        program = os.path.join(args.build, "app", "watch", "room", "df-watch-friend")
        ann = Friend(program, port, "ann@example.com", extra)
        friends.append(ann)
        ben = Friend(program, port, "ben@example.com", extra + ["--tone", "660"])
        friends.append(ben)
        if args.what == "memory":
            memory(ann, ben, args.amount)
        else:
            cpu(ann, ben, args.amount)
    finally:
        for friend in friends:
            friend.end()
        standin.terminate()
        standin.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
