#!/usr/bin/env python3
"""What each friend of a room hears when every microphone hears its own speakers, measured.

Starts build/bundle/df-standin on a free loopback port and two or three df-watch-friend
programs with --system-sound (Ann hosts, Ben and Cat join), each with a PulseAudio server of its
own: a null sink "room" whose monitor is the default source, so the microphone hears at full
level all the program plays (a laptop whose microphone hears its speakers). Someone "speaks" by
playing beeps of their own pitch into their sink; what each server plays is recorded from its
monitor. In a room, after a quiet spell, Ann beeps for a while, then everyone is quiet again; each
window (3 s unless asked) prints, per server, the peak, the RMS, the share of clipped samples, the loudest pitch
and the level of each speaker's pitch band (dBFS of a full-scale sine).

With --hang NAME the quiet spell is followed by NAME's program stopped (SIGSTOP) for --hang-for
seconds; once it runs again everyone beeps at once, each at their own pitch, for --beeps seconds:
whether the one who hung hears the others again, and they him, is read from each speaker's band.

    bench/howl_figures.py [--build DIR] [--programs 2|3] [--muted NAME …] [--beeps S] [--after S]
                          [--load N]
    bench/howl_figures.py --hang cat [--hang-for 60] --beeps 10 --after 3 --window 1

--load N keeps N busy loops running meanwhile, as on a busy machine, where the loop once went
round again.
"""

import argparse
import array
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

from room_figures import Friend, PATIENCE
from standin_figures import befriend_all

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 48000
WINDOW = 3.0
PITCH = {"ann": 523, "ben": 659, "cat": 784}
CLIPPED = 32000


class SoundServer:
    """A private PulseAudio server with only a null sink, its monitor the default source."""

    def __init__(self, folder):
        self.folder = folder
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        socket = os.path.join(folder, "native")
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=runtime,
                   PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"),
                   PULSE_STATE_PATH=os.path.join(folder, "state"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
        env.pop("PULSE_SERVER", None)
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket}",
             "-L", "module-null-sink sink_name=room", "-L", "module-always-sink"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = "unix:" + socket
        self.client = dict(os.environ, PULSE_SERVER=self.address)
        deadline = time.monotonic() + PATIENCE
        while subprocess.run(["pactl", "info"], env=self.client, capture_output=True).returncode:
            if time.monotonic() > deadline or self.server.poll() is not None:
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.1)
        subprocess.run(["pactl", "set-default-source", "room.monitor"], env=self.client,
                       check=True)
        self.samples = array.array("h")
        self.recorder = None

    def record(self):
        self.recorder = subprocess.Popen(
            ["parec", "-d", "room.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=20"], env=self.client, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.recorder.stdout.read(4800)
            if not chunk:
                return
            self.samples.frombytes(chunk[:len(chunk) // 2 * 2])

    def play(self, path):
        return subprocess.Popen(["paplay", "-d", "room", path], env=self.client)

    def end(self):
        for process in (self.recorder, self.server):
            if process:
                process.kill()
                process.wait()


def beeps(path, hz, seconds, on=0.2, off=0.2, level=0.4):
    """A WAV of `seconds` of beeps: `on` s of the pitch, `off` s of silence."""
    frames = array.array("h")
    for n in range(int(seconds * RATE)):
        t = n / RATE
        sound = (t % (on + off)) < on
        frames.append(int(level * 32767 * math.sin(2 * math.pi * hz * t)) if sound else 0)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames.tobytes())


def band_dbfs(samples, hz):
    """The level of `hz` in `samples` (Goertzel), in dB against a full-scale sine."""
    if not samples:
        return -200.0
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    amplitude = 2 * math.sqrt(max(power, 0.0)) / len(samples)
    return 20 * math.log10(max(amplitude / 32768, 1e-10))


def loudest_pitch(samples):
    """The strongest pitch from 100 to 2,000 Hz, in 10 Hz steps, over 0.1 s of the window's
    loudest part."""
    if len(samples) < 4800:
        return 0
    start = max(range(0, len(samples) - 4800, 2400), key=lambda i: max(
        abs(x) for x in samples[i:i + 4800:8]), default=0)
    excerpt = samples[start:start + 4800]
    return max(range(100, 2001, 10), key=lambda hz: band_dbfs(excerpt, hz))


def describe(samples, speakers):
    if not samples:
        return "no samples"
    peak = max(abs(x) for x in samples)
    rms = math.sqrt(sum(x * x for x in samples) / len(samples))
    clipped = 100 * sum(1 for x in samples if abs(x) >= CLIPPED) / len(samples)
    bands = " ".join(f"{name}:{band_dbfs(samples, PITCH[name]):.0f}" for name in speakers)
    pitch = loudest_pitch(samples) if peak > 300 else 0
    return (f"peak {peak:5d} rms {rms:6.0f} clip {clipped:4.1f}% top {pitch:4d} Hz"
            f" dBFS {bands}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--programs", type=int, choices=[2, 3], default=3)
    parser.add_argument("--muted", nargs="*", default=[], choices=["ben", "cat"])
    parser.add_argument("--quiet", type=float, default=6, help="seconds before anyone speaks")
    parser.add_argument("--beeps", type=float, default=16, help="seconds Ann beeps")
    parser.add_argument("--after", type=float, default=48, help="seconds heard after the beeps")
    parser.add_argument("--window", type=float, default=WINDOW, help="seconds per line")
    parser.add_argument("--hang", choices=["ann", "ben", "cat"],
                        help="stop this program after the quiet spell, then let it run again")
    parser.add_argument("--hang-for", type=float, default=60, help="seconds it stays stopped")
    parser.add_argument("--load", type=int, default=0,
                        help="busy loops running while the programs start and are heard")
    parser.add_argument("--gst-debug", help="GST_DEBUG for the programs, logged to"
                        " howl-NAME.log in the working folder")
    args = parser.parse_args()
    names = ["ann", "ben", "cat"][:args.programs]
    bundle = os.path.join(args.build, "bundle")
    program = os.path.join(args.build, "app", "watch", "room", "df-watch-friend")
    standin = subprocess.Popen([os.path.join(bundle, "df-standin"), "--port", "0",
                                "--no-confirm-signups"], stdout=subprocess.PIPE, text=True)
    folder = tempfile.TemporaryDirectory()
    servers, friends = {}, {}
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.load)]
    try:
        port = int(standin.stdout.readline().rsplit(":", 1)[1])
        befriend_all(port, names)
        for name in names:
            servers[name] = SoundServer(os.path.join(folder.name, name))
            os.environ["PULSE_SERVER"] = servers[name].address
            if args.gst_debug:
                os.environ["GST_DEBUG"] = args.gst_debug
                os.environ["GST_DEBUG_FILE"] = os.path.abspath(f"howl-{name}.log")
            friends[name] = Friend(program, port, f"{name}@example.com",
                                   ["--system-sound", "--no-camera"])
        for variable in ("PULSE_SERVER", "GST_DEBUG", "GST_DEBUG_FILE"):
            os.environ.pop(variable, None)
        ann = friends["ann"]
        guests = [friends[name] for name in names[1:]]
        ann.command("start " + " ".join(guest.id for guest in guests))
        for guest in guests:
            guest.until(lambda: guest.state.get("invites"))
            guest.command("accept")
        everyone = list(friends.values())
        for one in everyone:
            for other in everyone:
                if one is not other:
                    one.until(lambda: f"{other.id}:connected" in one.state.get("links", ""))
        for name in args.muted:
            friends[name].command("mic off")
            friends[name].until(lambda: friends[name].state.get("mic") == "0")
        for server in servers.values():
            server.record()
        wavs = {}
        for name in names:
            wavs[name] = os.path.join(folder.name, f"beeps-{name}.wav")
            beeps(wavs[name], PITCH[name], args.beeps)
        marks = []  # (label, sample index per server)

        def mark(label):
            marks.append((label, {name: len(s.samples) for name, s in servers.items()}))

        speakers = names if args.hang else ["ann"]
        print(f"{args.programs} programs, muted: {', '.join(args.muted) or 'nobody'};"
              + (f" {args.hang} stopped for {args.hang_for:.0f} s;" if args.hang else "")
              + " then " + ", ".join(f"{name} at {PITCH[name]} Hz" for name in speakers)
              + f" beep for {args.beeps:.0f} s", flush=True)
        window = args.window

        def spell(label, seconds=None, playing=None):
            """Marks a window every WINDOW s until `seconds` pass or `playing` ends."""
            begun = time.monotonic()
            mark(f"{label} +0")
            step = 1
            while (playing.poll() is None) if playing else time.monotonic() - begun < seconds:
                time.sleep(0.02)
                if time.monotonic() - begun >= step * window:
                    mark(f"{label} +{step * window:g}")
                    step += 1

        spell("quiet", args.quiet)
        if args.hang:
            stopped = friends[args.hang].process
            stopped.send_signal(signal.SIGSTOP)
            try:
                spell("stopped", args.hang_for)
            finally:
                stopped.send_signal(signal.SIGCONT)
        players = [servers[name].play(wavs[name]) for name in speakers]
        spell("beeps", playing=players[0])
        for player in players:
            player.wait()
        spell("after", args.after)
        mark("end")
        for friend in everyone:
            friend.pump()
        print("window      " + " | ".join(f"{name:<66}" for name in names))
        for (label, begin), (_, end) in zip(marks, marks[1:]):
            cells = [describe(servers[name].samples[begin[name]:end[name]], names)
                     for name in names]
            print(f"{label:<12}  " + " | ".join(cells), flush=True)
        if args.gst_debug:
            # What the sound devices reported meanwhile (with at least pulse:2,audiobasesink:2).
            for name in names:
                with open(f"howl-{name}.log", errors="replace") as log:
                    text = log.read()
                print(f"{name}: {text.count('Got underflow')} underflows of the speakers,"
                      f" {text.count('correct clock skew')} clock skew corrections")
    finally:
        for loop in busy:
            loop.kill()
            loop.wait()
        for friend in friends.values():
            friend.end()
        for server in servers.values():
            server.end()
        standin.terminate()
        standin.wait(timeout=30)
        folder.cleanup()


if __name__ == "__main__":
    sys.exit(main())
