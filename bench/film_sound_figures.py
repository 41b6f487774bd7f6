#!/usr/bin/env python3
"""How soon each of three df-watch-friend programs hears its film after a Play, measured, not
asserted.

Starts build/bundle/df-standin on a free loopback port with three friends, Ann, Ben and Cy, each in
a df-watch-friend program with a PulseAudio server of its own whose only output is a null sink,
recorded from its monitor. Ann chooses a 180 s film (a quiet tone), the others pick their copies;
then, by turns, each kind of Play a room makes: the first Play after a placing seek, and in each
round a Play after a Pause, after a Pause and a seek, right after a seek, and a seek while playing.
For each Play it prints, per program, how long after the command the tone was first heard, or
"silent" when not within 8 s, and at the end a summary per kind.

    bench/film_sound_figures.py [--build DIR] [--rounds 3]
"""

import argparse
import array
import os
import subprocess
import sys
import tempfile
import threading
import time

from room_figures import Friend, make_film
from standin_figures import befriend_all

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEARD = 1000  # a recorded peak past this is the film's tone, not silence
LISTEN = 8  # seconds a Play is given to be heard


class SoundServer:
    """A PulseAudio server of one program's own, and a recorder of what it plays."""

    def __init__(self, name):
        self.dir = tempfile.mkdtemp(prefix=f"df-sound-{name}-")
        run = os.path.join(self.dir, "run")
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=run,
                   PULSE_RUNTIME_PATH=run + "/pulse", PULSE_STATE_PATH=self.dir + "/state",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.dir + "/no-bus")
        env.pop("PULSE_SERVER", None)
        socket = os.path.join(self.dir, "native")
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "-L", "module-null-sink sink_name=tests",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = "unix:" + socket
        client = dict(os.environ, PULSE_SERVER=self.address)
        for _ in range(300):
            if subprocess.run(["pactl", "info"], env=client, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        self.peaks = []  # (monotonic time read, loudest sample) per 20 ms
        self.recorder = subprocess.Popen(
            ["parec", "--device=tests.monitor", "--raw", "--format=s16le", "--rate=44100",
             "--channels=1", "--latency-msec=20"], env=client, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.recorder.stdout.read(1764)
            if not data:
                return
            samples = array.array("h", data[:len(data) // 2 * 2])
            self.peaks.append((time.monotonic(), max((abs(s) for s in samples), default=0)))

    def heard_after(self, start, end):
        """Seconds from `start` to the first loud piece read before `end`, or None."""
        for when, peak in list(self.peaks):
            if start <= when <= end and peak > HEARD:
                return when - start
        return None

    def end(self):
        self.recorder.kill()
        self.server.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    standin = subprocess.Popen([os.path.join(args.build, "bundle", "df-standin"), "--port", "0",
                                "--no-confirm-signups"], stdout=subprocess.PIPE, text=True)
    names = ["ann", "ben", "cy"]
    sounds, friends = {}, {}
    try:
        port = int(standin.stdout.readline().rsplit(":", 1)[1])
        befriend_all(port, names)
        program = os.path.join(args.build, "app", "watch", "room", "df-watch-friend")
        for i, name in enumerate(names):
            sounds[name] = SoundServer(name)
            os.environ["PULSE_SERVER"] = sounds[name].address
            friends[name] = Friend(program, port, f"{name}@example.com",
                                   ["--no-camera", "--tone", str(300 + 200 * i)])
        ann, ben, cy = (friends[name] for name in names)
        ann.command(f"start {ben.id} {cy.id}")
        for guest in (ben, cy):
            guest.until(lambda: guest.state.get("invites"))
            guest.command("accept")
        for one in friends.values():
            for other in friends.values():
                if one is not other:
                    one.until(lambda: other.id in one.state.get("people", ""))
        folder = tempfile.mkdtemp()
        film = os.path.join(folder, "film.webm")
        make_film(film, seconds=180, rate=25)
        ann.command(f"file {film}")
        for guest in (ben, cy):
            guest.until(lambda: guest.state.get("copy") == "1")
            guest.command(f"copy {film}")
        for friend in friends.values():
            friend.until(lambda: friend.state.get("copy") == "0" and friend.state.get("media"))
        time.sleep(2)
        readings = {}

        def name_of(friend):
            return next(name for name in names if friends[name] is friend)

        def play(by, kind, command="play"):
            start = time.monotonic()
            by.command(command)
            time.sleep(LISTEN)
            row = []
            for name in names:
                delay = sounds[name].heard_after(start, start + LISTEN)
                readings.setdefault(kind, []).append(delay)
                row.append(f"{name} " + ("silent" if delay is None else f"{delay * 1000:.0f} ms"))
            print(f"{kind:26s} (by {name_of(by)}): " + ", ".join(row), flush=True)

        def pause(by):
            by.command("pause")
            for friend in friends.values():
                friend.until(lambda: friend.state.get("playing") == "0")
            time.sleep(1)

        def seek(by, ms):
            by.command(f"seek {ms}")
            time.sleep(1.5)

        people = [ann, ben, cy]
        seek(ann, 20000)
        play(ann, "first Play after a seek")
        for r in range(args.rounds):
            by = people[r % 3]
            pause(by)
            play(people[(r + 1) % 3], "Pause, Play")
            pause(by)
            seek(by, 30000 + 10000 * r)
            play(people[(r + 2) % 3], "Pause, seek, Play")
            pause(by)
            by.command(f"seek {20000 + 10000 * r}")
            time.sleep(0.1)
            play(by, "Pause, seek, Play at once")
            # Heard again within 3 s of a seek while playing, and still a second later.
            start = time.monotonic()
            by.command(f"seek {40000 + 5000 * r}")
            time.sleep(4)
            row = []
            for name in names:
                heard = sounds[name].heard_after(start + 3, start + 4) is not None
                readings.setdefault("seek while playing", []).append(0.0 if heard else None)
                row.append(f"{name} " + ("heard" if heard else "silent"))
            print(f"{'seek while playing':26s} (by {name_of(by)}): " + ", ".join(row), flush=True)
        print("summary:")
        for kind, delays in readings.items():
            heard = [delay for delay in delays if delay is not None]
            line = f"  {kind:26s} heard {len(heard)} of {len(delays)}"
            if heard and kind != "seek while playing":
                line += (f", within 1.5 s {sum(delay <= 1.5 for delay in heard)},"
                         f" slowest {max(heard) * 1000:.0f} ms")
            print(line)
    finally:
        for friend in friends.values():
            friend.end()
        for sound in sounds.values():
            sound.end()
        standin.terminate()
        standin.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
