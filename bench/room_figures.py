#!/usr/bin/env python3
"""Figures of rooms between two df-watch-friend programs on a stand-in, measured, not asserted.

Starts build/bundle/df-standin on a free loopback port with two friends, Ann and Ben, each in a
df-watch-friend program. Then, as asked:

  memory ROOMS   Ann starts ROOMS rooms with Ben one after the other (each connected, held a
                 moment, left by both) and her program's resident memory is printed after each,
                 and once more after glibc's malloc_trim (through gdb, where it is installed).
  cpu SECONDS    Ann's CPU share as a share of one core (from /proc, as bench/idle_figures.sh)
                 signed in with no room, in a room of two with her microphone on, then (with
                 --system-sound) with her talking into it, then muted, then while a 640x360 film
                 plays for both; each with the threads that took most.

  talking WINDOWS
                 (with --system-sound) one talking room of two for this build and one more for
                 each --against DIR, all at once, each with a sound server of its own; every
                 Ann's CPU share is read over the same 20 s windows. On a busy machine two runs
                 apart read a point or more apart; side by side they meet the same load.

    bench/room_figures.py [--system-sound] [--build DIR] memory 20
    bench/room_figures.py [--system-sound] [--build DIR] cpu 30
    bench/room_figures.py --system-sound [--build DIR] [--against DIR]... talking 6

With --system-sound both programs use a microphone and speakers through PulseAudio, as the app
does, instead of a test tone and no sound out: a PulseAudio of the run's own, with null sinks for
Ann's microphone, Ben's (kept silent) and the speakers both play to. "Talking" plays a voice-like
sound (a gliding voiced tone with its harmonics, in syllables and pauses) into Ann's microphone.
"""

import argparse
import math
import os
import shutil
import struct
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

    def __init__(self, program, port, email, extra, sound_env=None):
        env = dict(os.environ, DF_WATCH_PASSWORD=PASSWORD, **(sound_env or {}))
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


class SoundServer:
    """A PulseAudio of our own: Ann's microphone hears the sink "voice", Ben's the sink "quiet",
    and both programs play to "speakers", so neither microphone hears the call."""

    RATE = 48000

    def __init__(self, folder):
        if not shutil.which("pulseaudio"):
            raise RuntimeError("--system-sound needs pulseaudio and pacat (apt-get install "
                               "pulseaudio pulseaudio-utils)")
        self.socket = os.path.join(folder, "native")
        env = dict(os.environ, PULSE_RUNTIME_PATH=folder, PULSE_STATE_PATH=folder, HOME=folder)
        modules = [f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"]
        for sink in ("voice", "quiet", "speakers"):
            modules.append(f"module-null-sink sink_name={sink} rate={self.RATE} channels=2")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--system=false"] + [a for m in modules for a in ("-L", m)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = f"unix:{self.socket}"
        deadline = time.monotonic() + PATIENCE
        while not os.path.exists(self.socket):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the sound server did not start")
            time.sleep(0.1)
        self.player = None

    def env(self, microphone):
        return {"PULSE_SERVER": self.server, "PULSE_SOURCE": f"{microphone}.monitor",
                "PULSE_SINK": "speakers"}

    @classmethod
    def voice(cls, seconds=10):
        """Mono S16LE: a voiced tone gliding 100-180 Hz with 15 harmonics, spoken in syllables
        four a second, two seconds on and half a second of pause."""
        out = bytearray()
        phase = 0.0
        for n in range(seconds * cls.RATE):
            t = n / cls.RATE
            phase += 2 * math.pi * (140 + 40 * math.sin(2 * math.pi * 0.7 * t)) / cls.RATE
            if t % 2.5 >= 2.0:
                out += b"\0\0"
                continue
            syllable = math.sqrt(max(0.0, math.sin(2 * math.pi * 4 * t)))
            tone = sum(math.sin(k * phase) * (1.5 if 3 <= k <= 6 else 1.0) / k
                       for k in range(1, 16))
            out += struct.pack("<h", int(max(-1.0, min(1.0, 0.18 * syllable * tone)) * 32767))
        return bytes(out)

    def talk(self):
        """Plays the voice into Ann's microphone over and over until quiet()."""
        sound = self.voice()
        self.player = subprocess.Popen(
            ["pacat", "--raw", "--format=s16le", f"--rate={self.RATE}", "--channels=1",
             "--device=voice"], stdin=subprocess.PIPE, env=dict(os.environ, PULSE_SERVER=self.server))

        def feed(player):
            try:
                while player.poll() is None:
                    player.stdin.write(sound)
            except (OSError, ValueError):
                pass

        threading.Thread(target=feed, args=(self.player,), daemon=True).start()

    def quiet(self):
        if self.player:
            self.player.kill()
            self.player.wait(timeout=30)
            self.player = None

    def end(self):
        self.quiet()
        self.process.terminate()
        self.process.wait(timeout=30)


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


def cpu(ann, ben, seconds, sound):
    time.sleep(SETTLE)
    measure(ann, "signed in, no room", seconds)
    meet(ann, ben)
    time.sleep(SETTLE)
    measure(ann, "a room of two, microphone on" + (", silent" if sound else ""), seconds)
    if sound:
        sound.talk()
        time.sleep(SETTLE)
        measure(ann, "a room of two, microphone on, talking", seconds)
    ann.command("mic off")
    ann.until(lambda: ann.state.get("mic") == "0")
    time.sleep(SETTLE)
    measure(ann, "a room of two, muted" + (", talking" if sound else ""), seconds)
    if sound:
        sound.quiet()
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


def talking(port, builds, windows, folder, friends, sounds, seconds=20):
    rooms = []
    for n, build in enumerate(builds):
        ann_email, ben_email = f"ann{n}@example.com", f"ben{n}@example.com"
        befriend(port, ann_email, ben_email)
        os.makedirs(os.path.join(folder, str(n)))
        sound = SoundServer(os.path.join(folder, str(n)))
        sounds.append(sound)
        program = os.path.join(build, "app", "watch", "room", "df-watch-friend")
        ann = Friend(program, port, ann_email, ["--system-sound"], sound.env("voice"))
        friends.append(ann)
        ben = Friend(program, port, ben_email, ["--system-sound", "--tone", "660"],
                     sound.env("quiet"))
        friends.append(ben)
        meet(ann, ben)
        sound.talk()
        rooms.append((build, ann))
    time.sleep(SETTLE)
    hz = os.sysconf("SC_CLK_TCK")
    shares = {build: [] for build in builds}
    for _ in range(windows):
        before = {build: cpu_ticks(ann.process.pid)[0] for build, ann in rooms}
        start = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - start
        for build, ann in rooms:
            shares[build].append(100 * (cpu_ticks(ann.process.pid)[0] - before[build]) / hz / wall)
        print(f"load {os.getloadavg()[0]:.1f}: "
              + ", ".join(f"{shares[build][-1]:.1f} %" for build in builds), flush=True)
    for build in builds:
        values = shares[build]
        print(f"{build}: talking {sum(values) / len(values):.2f} % of one core on average, "
              f"{min(values):.1f}-{max(values):.1f} % over {len(values)} windows of {seconds} s")


def befriend(port, one, other):
    _, one_token = user(port, one)
    _, other_token = user(port, other)
    relay(port, "POST", "v2/friends", one_token, {"email": other, "partner": False})
    relay(port, "POST", "v2/friends", other_token, {"email": one, "partner": False})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--system-sound", action="store_true")
    parser.add_argument("--against", action="append", default=[],
                        help="another build folder to run side by side (talking)")
    parser.add_argument("what", choices=["memory", "cpu", "talking"])
    parser.add_argument("amount", type=int)
    args = parser.parse_args()
    bundle = os.path.join(args.build, "bundle")
    standin = subprocess.Popen([os.path.join(bundle, "df-standin"), "--port", "0",
                                "--no-confirm-signups"], stdout=subprocess.PIPE, text=True)
    friends = []
    sound = None
    sounds = []
    folder = tempfile.TemporaryDirectory()
    try:
        port = int(standin.stdout.readline().rsplit(":", 1)[1])
        if args.what == "talking":
            if not args.system_sound:
                parser.error("talking needs --system-sound")
            talking(port, [args.build, *args.against], args.amount, folder.name, friends, sounds)
            return 0
        befriend(port, "ann@example.com", "ben@example.com")
        extra = ["--system-sound"] if args.system_sound else []
        if args.system_sound:
            sound = SoundServer(folder.name)
        program = os.path.join(args.build, "app", "watch", "room", "df-watch-friend")
        ann = Friend(program, port, "ann@example.com", extra, sound and sound.env("voice"))
        friends.append(ann)
        ben = Friend(program, port, "ben@example.com", extra + ["--tone", "660"],
                     sound and sound.env("quiet"))
        friends.append(ben)
        if args.what == "memory":
            memory(ann, ben, args.amount)
        else:
            cpu(ann, ben, args.amount, sound)
    finally:
        for friend in friends:
            friend.end()
        for server in [sound, *sounds]:
            if server:
                server.end()
        folder.cleanup()
        standin.terminate()
        standin.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
