#!/usr/bin/env python3
"""Figures for the stand-in under a hostile client, measured, not asserted.

Starts build/bundle/df-standin on a free loopback port, then reports its resident memory (now and
peak) through the body attacks (declared 1 GiB bodies, a long chunked body, a long request line,
long headers, many silent connections), and the time of a sync and of a 304 with 1,000 moments in
history. Everything runs against 127.0.0.1, bounded in count and time.

    bench/standin_figures.py [path/to/df-standin]
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bundle/df-standin")
KEY = "df-local-publishable-key"
MB = 1024 * 1024


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0]) // 1024
    return f"RSS {fields['VmRSS']} MB, peak {fields['VmHWM']} MB"


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    return sock


def flood(port, head, body_bytes, piece=b"x" * 65536):
    """Sends `head`, then up to `body_bytes` until the server stops taking them."""
    sock = connect(port)
    sent = 0
    try:
        sock.sendall(head)
        while sent < body_bytes:
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    answer = b""
    try:
        answer = sock.recv(200)
    except OSError:
        pass
    sock.close()
    return sent, answer.split(b"\r\n")[0].decode(errors="replace")


def request(port, method, path, body=None, headers=None):
    sock = connect(port)
    data = b"" if body is None else json.dumps(body).encode()
    lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Connection: close",
             f"Content-Length: {len(data)}"]
    if body is not None:
        lines.append("Content-Type: application/json")
    for name, value in (headers or {}).items():
        lines.append(f"{name}: {value}")
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + data)
    answer = b""
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        answer += chunk
    sock.close()
    head, _, rest = answer.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    headers = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower().decode()] = value.strip().decode()
    return status, headers, rest


def user(port, email):
    status, _, body = request(port, "POST", "/auth/v1/signup",
                              {"email": email, "password": "correct horse 42"}, {"apikey": KEY})
    session = json.loads(body)
    token = session["access_token"]
    profile = {"name": email.split("@")[0],
               "avatar": {"character": "human-1", "style": 0, "traits": {}}}
    relay(port, "POST", "v2/register", token, profile)
    return session["user"]["id"], token


def relay(port, method, operation, token, body=None, headers=None):
    extra = {"Authorization": f"Bearer {token}"}
    extra.update(headers or {})
    return request(port, method, "/functions/v1/relay/" + operation, body, extra)


def befriend_all(port, names):
    """Signs up NAME@example.com for each of `names` and makes every two of them friends."""
    tokens = {name: user(port, f"{name}@example.com")[1] for name in names}
    for one in names:
        for other in names:
            if one != other:
                relay(port, "POST", "v2/friends", tokens[one],
                      {"email": f"{other}@example.com", "partner": False})


def envelope(size):
    out = {"v": 1, "from": "k", "n": "n", "body": "", "keys": [], "sig": "s"}
    out["body"] = "A" * (size - len(json.dumps(out, separators=(",", ":"))))
    return out


def timed(samples, action):
    times = []
    for _ in range(samples):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return f"median {statistics.median(times):.1f} ms, max {max(times):.1f} ms"


def main():
    process = subprocess.Popen([PROGRAM, "--port", "0", "--no-confirm-signups"],
                               stdout=subprocess.PIPE, text=True)
    try:
        port = int(process.stdout.readline().rsplit(":", 1)[1])
        pid = process.pid
        print(f"at start: {memory(pid)}")

        def head(line, extra=""):
            return f"{line}\r\nHost: 127.0.0.1:{port}\r\n{extra}\r\n".encode()

        post = "POST /auth/v1/otp HTTP/1.1"
        for _ in range(4):
            sent, answer = flood(port, head(post, "Content-Length: 1073741824\r\n"), 250 * MB)
        print(f"4 x declared 1 GiB ({sent // MB} MB sent each, '{answer}'): {memory(pid)}")
        sent, answer = flood(port, head(post, "Transfer-Encoding: chunked\r\n"), 100 * MB,
                             b"10000\r\n" + b"x" * 65536 + b"\r\n")
        print(f"100 MB chunked ({sent // MB} MB sent, '{answer}'): {memory(pid)}")
        sent, answer = flood(port, b"GET /", 100 * MB, b"a" * 65536)
        print(f"100 MB request line ({sent // MB} MB sent, '{answer}'): {memory(pid)}")
        sent, answer = flood(port, b"GET / HTTP/1.1\r\n", 100 * MB, b"X-Pad: " + b"p" * 65529 + b"\r\n")
        print(f"100 MB of headers ({sent // MB} MB sent, '{answer}'): {memory(pid)}")
        idle = [connect(port) for _ in range(1000)]
        status, _, _ = request(port, "GET", "/_dev/mail.json")
        print(f"1000 silent connections open, another request answered {status}: {memory(pid)}")
        for sock in idle:
            sock.close()

        ann, ann_token = user(port, "ann@example.com")
        bo, bo_token = user(port, "bo@example.com")
        relay(port, "POST", "v2/friends", ann_token, {"email": "bo@example.com", "partner": False})
        relay(port, "POST", "v2/friends", bo_token, {"email": "ann@example.com", "partner": False})
        circle = str(uuid.uuid4()).upper()
        relay(port, "PUT", "v2/circles", ann_token, {"id": circle, "name": "Us", "members": [bo]})
        for i in range(1000):
            relay(port, "POST", "v2/sealed-circle-moments", bo_token,
                  {"id": str(uuid.uuid4()).upper(), "circle": circle,
                   "envelope": envelope(16 * 1024 - 100)})
        status, headers, body = relay(port, "GET", "v2/sync", ann_token)
        revision = headers["x-df-revision"]
        print(f"1000 sealed moments of 16 KB in history: sync {status}, {len(body)} bytes, "
              f"{len(json.loads(body)['groupMoments'])} moments; {memory(pid)}")
        print("sync (200): " + timed(20, lambda: relay(port, "GET", "v2/sync", ann_token)))
        print("sync (304): " + timed(20, lambda: relay(port, "GET", "v2/sync", ann_token,
                                                         headers={"X-DF-Revision": revision})))
    finally:
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
