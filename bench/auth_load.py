#!/usr/bin/env python3
"""Others' relay latency while clients send wrong passwords to df-standin.

Starts the built df-standin on a free port, makes one signed-in user with a profile, then for
each round measures that user's "v2/sync" calls while GUESSERS clients send wrong passwords
(each from its own loopback address, so the per-address limit does not stop them at once; the
addresses are random, so the per-e-mail limit does not either). Prints the median, 90th
percentile and worst latency, and how the guesses were answered. A figure for the report, not a
test: nothing here passes or fails.

    bench/auth_load.py [build/bundle/df-standin] [--guessers 16] [--seconds 10]
"""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import threading
import time
import uuid

KEY = os.environ.get("DF_PUBLISHABLE_KEY", "df-local-publishable-key")


def call(port, method, path, body=None, token=None, source="127.0.0.1", conn=None):
    own = conn is None
    if own:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60,
                                          source_address=(source, 0))
    headers = {"Host": f"127.0.0.1:{port}", "apikey": KEY}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, path, body=data, headers=headers)
    reply = conn.getresponse()
    payload = reply.read()
    if own:
        conn.close()
    return reply.status, payload


def start_standin(program):
    process = subprocess.Popen([program, "--port", "0", "--no-confirm-signups"],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    return process, int(line.rsplit(":", 1)[1])


def signed_in_user(port):
    status, body = call(port, "POST", "/auth/v1/signup",
                        {"email": "measured@example.com", "password": "correct horse 42"})
    assert status == 200, body
    token = json.loads(body)["access_token"]
    avatar = {"character": "fox", "style": 0, "traits": {}}
    status, body = call(port, "POST", "/functions/v1/relay/v2/register",
                        {"name": "Measured", "avatar": avatar}, token)
    assert status == 200, body
    return token


def measure(port, token, seconds):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    latencies = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        began = time.monotonic()
        status, _ = call(port, "GET", "/functions/v1/relay/v2/sync", token=token, conn=conn)
        latencies.append((time.monotonic() - began) * 1000)
        assert status in (200, 304), status
        time.sleep(0.05)
    conn.close()
    return latencies


def guess(port, source, stop, answers, lock):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
    while not stop.is_set():
        email = f"{uuid.uuid4().hex[:12]}@example.com"
        status, _ = call(port, "POST", "/auth/v1/token?grant_type=password",
                         {"email": email, "password": "wrong password"}, conn=conn)
        with lock:
            answers[status] = answers.get(status, 0) + 1
    conn.close()


def report(name, latencies, answers=None):
    latencies = sorted(latencies)
    p90 = latencies[int(len(latencies) * 0.9)]
    line = (f"{name}: {len(latencies)} syncs, median {statistics.median(latencies):.1f} ms, "
            f"p90 {p90:.1f} ms, worst {latencies[-1]:.1f} ms")
    if answers is not None:
        line += f"; guesses answered {dict(sorted(answers.items()))}"
    print(line, flush=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?",
                        default=os.path.join(root, "build", "bundle", "df-standin"))
    parser.add_argument("--guessers", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--one-address", action="store_true",
                        help="every guesser from 127.0.0.1 (the per-address limit applies)")
    args = parser.parse_args()

    process, port = start_standin(args.program)
    try:
        token = signed_in_user(port)
        report("quiet", measure(port, token, args.seconds / 2))
        stop = threading.Event()
        answers = {}
        lock = threading.Lock()
        threads = []
        for i in range(args.guessers):
            source = "127.0.0.1" if args.one_address else f"127.0.0.{i + 2}"
            thread = threading.Thread(target=guess, args=(port, source, stop, answers, lock))
            thread.start()
            threads.append(thread)
        time.sleep(0.5)
        latencies = measure(port, token, args.seconds)
        stop.set()
        for thread in threads:
            thread.join()
        report(f"{args.guessers} guessers", latencies, answers)
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main()
