#!/usr/bin/env python3
"""Figures of two honest df-watch-friend programs in a room while a third member of the party
attacks the stand-in's realtime door, measured, not asserted.

Starts build/bundle/df-standin on a free loopback port with Ann, Ben and Max; Ann's and Ben's
programs meet in a room that Max has joined too. Then, for SECONDS each:

  quiet   nobody attacks
  cycle   Max, on one address, as fast as he can: opens a socket, joins the room's channel with his
          own token and presence key, tracks {"id", "since"} and closes it (arrivals: joins
          answered ok)
  track   Max, on one socket, tracks entries of about a kilobyte as fast as he can (a new socket
          when the stand-in closes his)

and prints for each: what Max managed, how often the stand-in closed Ann's or Ben's socket (as a
flooder, or for what it left unread), how long Ann went without Ben's seat and Ben without Ann's
(in all, and the longest spell), both programs' CPU share and the median time of a relay request
(a sync) made every half second. Everything runs against 127.0.0.1, bounded in count and time.

    bench/realtime_door_figures.py [--build DIR] [--seconds 30]
"""

import argparse
import json
import os
import re
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time
import uuid

from room_figures import Friend, cpu_ticks
from standin_figures import KEY, relay, user

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOSED = re.compile(r"realtime socket (\d+) closed: (.*)")
MAX_ATTACK_STEPS = 200_000


def mask(opcode, payload):
    """One masked client frame."""
    key = os.urandom(4)
    head = bytes([0x80 | opcode])
    size = len(payload)
    if size < 126:
        head += bytes([0x80 | size])
    elif size < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", size)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", size)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Socket:
    """A realtime socket on a plain blocking socket; None from open() when refused."""

    @staticmethod
    def open(port):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.sendall((f"GET /realtime/v1/websocket?apikey={KEY}&vsn=1.0.0 HTTP/1.1\r\n"
                      f"Host: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(4096)
            if not chunk:
                sock.close()
                return None
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            sock.close()
            return None
        out = Socket()
        out.sock = sock
        out.buffer = head.split(b"\r\n\r\n", 1)[1]
        return out

    def send(self, frame):
        self.sock.sendall(mask(0x1, json.dumps(frame).encode()))

    def frame(self):
        """The next text frame as JSON, or None once the socket ended."""
        while True:
            if len(self.buffer) >= 2:
                size = self.buffer[1] & 0x7F
                at = 2
                if size == 126 and len(self.buffer) >= 4:
                    size, at = struct.unpack(">H", self.buffer[2:4])[0], 4
                elif size == 127 and len(self.buffer) >= 10:
                    size, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
                if size < 126 or at > 2:
                    if len(self.buffer) >= at + size:
                        opcode = self.buffer[0] & 0x0F
                        payload = self.buffer[at:at + size]
                        self.buffer = self.buffer[at + size:]
                        if opcode == 0x8:
                            return None
                        if opcode == 0x1:
                            return json.loads(payload)
                        continue
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                return None
            self.buffer += chunk

    def close(self):
        try:
            self.sock.sendall(mask(0x8, struct.pack(">H", 1000)))
        except OSError:
            pass
        self.sock.close()


def join_frame(topic, member, token):
    return {"topic": topic, "event": "phx_join", "ref": "1", "join_ref": "1",
            "payload": {"config": {"broadcast": {"ack": False, "self": False},
                                   "presence": {"key": member}, "private": True},
                        "access_token": token}}


def track_frame(topic, member, since, pad=0):
    entry = {"id": member, "since": since}
    if pad:
        entry["pad"] = "p" * pad
    return {"topic": topic, "event": "presence", "ref": "2", "join_ref": "1",
            "payload": {"type": "presence", "event": "track", "payload": entry}}


def joined(port, topic, member, token):
    """A socket joined to the topic, or None."""
    try:
        sock = Socket.open(port)
    except OSError:
        return None
    if sock is None:
        return None
    try:
        sock.send(join_frame(topic, member, token))
        while True:
            frame = sock.frame()
            if frame is None:
                break
            if frame.get("event") == "phx_reply" and frame.get("ref") == "1":
                if frame["payload"].get("status") == "ok":
                    return sock
                break
    except OSError:
        pass
    sock.close()
    return None


def cycle(port, topic, member, token, stop, counts):
    for step in range(MAX_ATTACK_STEPS):
        if stop.is_set():
            return
        sock = joined(port, topic, member, token)
        if sock is None:
            counts["refused"] += 1
            time.sleep(0.001)
            continue
        try:
            sock.send(track_frame(topic, member, step))
            counts["arrivals"] += 1
        except OSError:
            pass
        sock.close()


def drain(sock, counts):
    """Reads what the socket is sent, counting the tracks taken."""
    try:
        while (frame := sock.frame()) is not None:
            if (frame.get("event") == "phx_reply" and frame.get("ref") == "2"
                    and frame["payload"].get("status") == "ok"):
                counts["taken"] += 1
    except (OSError, ValueError):
        pass


def track(port, topic, member, token, stop, counts):
    step = 0
    while not stop.is_set() and step < MAX_ATTACK_STEPS * 10:
        sock = joined(port, topic, member, token)
        if sock is None:
            counts["refused"] += 1
            time.sleep(0.01)
            continue
        threading.Thread(target=drain, args=(sock, counts), daemon=True).start()
        try:
            while not stop.is_set():
                step += 1
                sock.send(track_frame(topic, member, step, pad=900))
                counts["tracks"] += 1
        except OSError:
            counts["closed"] += 1
        sock.close()


class Standin:
    """The stand-in, with what it said on stderr and when."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, "--port", "0", "--no-confirm-signups"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().rsplit(":", 1)[1])
        self.said = []
        for stream in (self.process.stdout, self.process.stderr):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.said.append((time.monotonic(), line.rstrip("\n")))

    def get(self, path):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nConnection: close\r\n\r\n"
                     .encode())
        answer = b""
        while True:
            chunk = sock.recv(1 << 20)
            if not chunk:
                break
            answer += chunk
        sock.close()
        return json.loads(answer.split(b"\r\n\r\n", 1)[1])

    def end(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def spells(samples):
    """The total and longest time of the samples (time, missing) that were missing."""
    total = longest = 0.0
    start = None
    for (at, missing), following in zip(samples, samples[1:] + [(time.monotonic(), False)]):
        if missing:
            start = at if start is None else start
            total += following[0] - at
            longest = max(longest, following[0] - start)
        else:
            start = None
    return total, longest


def window(name, seconds, standin, ann, ben, token, attack=None):
    stop = threading.Event()
    counts = {"arrivals": 0, "tracks": 0, "taken": 0, "refused": 0, "closed": 0}
    honest = {}
    begun = time.monotonic()
    ticks = {f.id: cpu_ticks(f.process.pid)[0] for f in (ann, ben)}
    if attack:
        attacker = threading.Thread(target=attack, args=(stop, counts), daemon=True)
        attacker.start()
    seen = {ann.id: [], ben.id: []}
    times = []
    next_request = begun
    while time.monotonic() - begun < seconds:
        for one, other in ((ann, ben), (ben, ann)):
            one.pump()
            people = one.state.get("people", "").split(",")
            seen[one.id].append((time.monotonic(), other.id not in people))
        for entry in standin.get("/_dev/realtime/sockets"):
            for member in entry["members"]:
                if member["user"] in (ann.id, ben.id):
                    honest[entry["socket"]] = member["user"]
        if time.monotonic() >= next_request:
            start = time.perf_counter()
            relay(standin.port, "GET", "v2/sync", token)
            times.append((time.perf_counter() - start) * 1000)
            next_request += 0.5
        time.sleep(0.25)
    stop.set()
    wall = time.monotonic() - begun
    if attack:
        attacker.join(timeout=30)
    hz = os.sysconf("SC_CLK_TCK")
    cpu = {f.id: 100 * (cpu_ticks(f.process.pid)[0] - ticks[f.id]) / hz / wall for f in (ann, ben)}
    closes = {"flood": 0, "backlog": 0}
    attacker_closes = 0
    for at, line in standin.said:
        found = CLOSED.search(line)
        if not found or at < begun:
            continue
        if int(found.group(1)) in honest:
            closes["flood" if "broadcasting" in found.group(2) else "backlog"] += 1
        else:
            attacker_closes += 1
    print(f"{name} ({wall:.0f} s):")
    if attack:
        print(f"    Max: {counts['arrivals'] / wall:.0f} arrivals/s, "
              f"{counts['tracks'] / wall:.0f} tracks/s sent ({counts['taken']} taken), "
              f"{counts['refused']} sockets or joins "
              f"refused, his sockets closed by the stand-in {attacker_closes} times")
    print(f"    honest sockets closed: {closes['flood']} as flooders, {closes['backlog']} for "
          f"backlog")
    for one, other in ((ann, ben), (ben, ann)):
        total, longest = spells(seen[one.id])
        who = "Ann" if one is ann else "Ben"
        whom = "Ben" if one is ann else "Ann"
        print(f"    {who} without {whom}'s seat: {total:.1f} s in all, longest {longest:.1f} s; "
              f"CPU {cpu[one.id]:.0f} % of a core")
    print(f"    relay sync: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms "
          f"({len(times)} requests)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=30)
    args = parser.parse_args()
    seconds = max(5, min(args.seconds, 120))
    standin = Standin(os.path.join(args.build, "bundle", "df-standin"))
    friends = []
    try:
        port = standin.port
        _, ann_token = user(port, "ann@example.com")
        _, ben_token = user(port, "ben@example.com")
        max_id, max_token = user(port, "max@example.com")
        for email, token in (("ben@example.com", ann_token), ("max@example.com", ann_token),
                             ("ann@example.com", ben_token), ("ann@example.com", max_token)):
            relay(port, "POST", "v2/friends", token, {"email": email, "partner": False})
        program = os.path.join(args.build, "app", "watch", "room", "df-watch-friend")
        ann = Friend(program, port, "ann@example.com", ["--no-camera"])
        friends.append(ann)
        ben = Friend(program, port, "ben@example.com", ["--no-camera", "--tone", "660"])
        friends.append(ben)
        ann.command(f"start {ben.id} {max_id}")
        ben.until(lambda: ben.state.get("invites"))
        party = ben.state["invites"].split(",")[0]
        ben.command("accept")
        status, _, _ = relay(port, "POST", f"v2/watch/{party.lower()}/respond", max_token,
                             {"decision": "join"})
        assert status == 200, status
        for one, other in ((ann, ben), (ben, ann)):
            one.until(lambda: f"{other.id}:connected" in one.state.get("links", ""))
        topic = f"realtime:watch:{party.upper()}"
        time.sleep(5)
        window("quiet", seconds, standin, ann, ben, ann_token)
        window("cycle: join, track, close", seconds, standin, ann, ben, ann_token,
               lambda stop, counts: cycle(port, topic, max_id, max_token, stop, counts))
        # Long enough for Max's allowance to fill again after the first attack.
        time.sleep(20)
        window("track: 1 KB entries", seconds, standin, ann, ben, ann_token,
               lambda stop, counts: track(port, topic, max_id, max_token, stop, counts))
    finally:
        for friend in friends:
            friend.end()
        standin.end()


if __name__ == "__main__":
    sys.exit(main())
