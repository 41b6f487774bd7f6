#!/usr/bin/env python3
"""What floods of the auth service on this machine do to everyone else, measured, not asserted.

Starts a df-standin on a free loopback port for each figure and reports:
  log      the stand-in's memory after sign-ins that each carry thousands of unknown body keys
           (one's own account), and again after reading /_dev/requests;
  table    what a new person is answered after one made-up refresh from each of many loopback
           addresses, at once and with the stand-in's clock moved on;
  refresh  how a refused refresh of a real (rotated) token reads after 150 made-up refreshes
           from its address;
  flows    what a person's own Google sign-in is answered after others begin many from her
           address, and after a script begins 30 from each of 70 other addresses.
Everything runs against 127.0.0.0/8, bounded in count and time.

    bench/auth_flood_figures.py [build/bundle/df-standin] [--only log,table,refresh,flows]
"""

import argparse
import http.client
import json
import os
import subprocess
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEY = os.environ.get("DF_PUBLISHABLE_KEY", "df-local-publishable-key")
PASSWORD = "correct horse 42"
AUTHORIZE = ("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A47000%2Fcb"
             "&code_challenge=" + "c" * 43 + "&code_challenge_method=s256")


def call(port, method, path, body=None, source="127.0.0.1", raw=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
    headers = {"Host": f"127.0.0.1:{port}", "apikey": KEY}
    data = raw
    if body is not None:
        data = json.dumps(body).encode()
    if data is not None:
        headers["Content-Type"] = "application/json"
    conn.request(method, path, body=data, headers=headers)
    reply = conn.getresponse()
    payload = reply.read()
    conn.close()
    return reply.status, payload


def start(program):
    process = subprocess.Popen([program, "--port", "0", "--no-confirm-signups"],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    return process, int(line.rsplit(":", 1)[1])


def memory_mb(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0]) // 1024
    return fields["VmRSS"], fields["VmHWM"]


def address(i):
    """The i-th loopback address past 127.0.0.255, so none is 127.0.0.1."""
    return f"127.{1 + i // 65536}.{(i // 256) % 256}.{i % 256}"


def clock(port, seconds):
    status, body = call(port, "POST", "/_dev/settings", {"clockOffsetSeconds": seconds})
    assert status == 200, body


def new_person_answers(port, source):
    """What a newcomer gets for each way in, from an address of its own."""
    email = f"{uuid.uuid4().hex[:10]}@example.com"
    answers = {}
    answers["sign-up"] = call(port, "POST", "/auth/v1/signup",
                              {"email": email, "password": PASSWORD}, source)[0]
    answers["sign-in"] = call(port, "POST", "/auth/v1/token?grant_type=password",
                              {"email": "owner@example.com", "password": PASSWORD}, source)[0]
    answers["code"] = call(port, "POST", "/auth/v1/otp",
                           {"email": "owner@example.com", "create_user": False}, source)[0]
    answers["google"] = call(port, "GET", AUTHORIZE, None, source)[0]
    return answers


def signed_up(port, email):
    status, body = call(port, "POST", "/auth/v1/signup", {"email": email, "password": PASSWORD})
    assert status == 200, body
    return json.loads(body)


def figure_log(program, sign_ins, keys):
    process, port = start(program)
    try:
        signed_up(port, "owner@example.com")
        grant = {"email": "owner@example.com", "password": PASSWORD}
        grant.update({f"k{i:04d}": 1 for i in range(keys)})
        raw = json.dumps(grant, separators=(",", ":")).encode()
        before = memory_mb(process.pid)
        began = time.monotonic()
        answers = {}
        for _ in range(sign_ins):
            status, _ = call(port, "POST", "/auth/v1/token?grant_type=password", raw=raw)
            answers[status] = answers.get(status, 0) + 1
        took = time.monotonic() - began
        after = memory_mb(process.pid)
        status, log = call(port, "GET", "/_dev/requests")
        read = memory_mb(process.pid)
        print(f"log: {sign_ins} sign-ins with {keys} unknown keys ({len(raw) // 1024} KB each, "
              f"{took:.1f} s, answered {answers}): RSS {before[0]} -> {after[0]} MB; "
              f"/_dev/requests {len(log) // 1024} KB, RSS then {read[0]} MB, peak {read[1]} MB",
              flush=True)
    finally:
        process.terminate()
        process.wait()


def figure_table(program, addresses):
    process, port = start(program)
    try:
        signed_up(port, "owner@example.com")
        began = time.monotonic()
        answers = {}
        for i in range(addresses):
            status, _ = call(port, "POST", "/auth/v1/token?grant_type=refresh_token",
                             {"refresh_token": "made-up"}, address(i))
            answers[status] = answers.get(status, 0) + 1
        took = time.monotonic() - began
        print(f"table: {addresses} made-up refreshes from as many addresses ({took:.1f} s, "
              f"answered {answers}); RSS {memory_mb(process.pid)[0]} MB", flush=True)
        for offset in (0, 150, 310):
            clock(port, offset)
            fresh = address(addresses + offset + 1)
            print(f"  a newcomer at +{offset} s: {new_person_answers(port, fresh)}", flush=True)
    finally:
        process.terminate()
        process.wait()


def figure_refresh(program):
    process, port = start(program)
    try:
        session = signed_up(port, "owner@example.com")
        old = session["refresh_token"]
        status, _ = call(port, "POST", "/auth/v1/token?grant_type=refresh_token",
                         {"refresh_token": old})
        assert status == 200
        clock(port, 11)  # past the while a rotated token answers again
        refused = {}
        for i in range(151):
            status, _ = call(port, "POST", "/auth/v1/token?grant_type=refresh_token",
                             {"refresh_token": f"made-up-{i}"})
            refused[status] = refused.get(status, 0) + 1
        status, body = call(port, "POST", "/auth/v1/token?grant_type=refresh_token",
                            {"refresh_token": old})
        print(f"refresh: 151 made-up refreshes answered {refused}; then the program's rotated "
              f"token: {status} {body.decode()[:90]}", flush=True)
    finally:
        process.terminate()
        process.wait()


def figure_flows(program):
    process, port = start(program)
    try:
        own = {}
        for _ in range(40):
            status, _ = call(port, "GET", AUTHORIZE)
            own[status] = own.get(status, 0) + 1
        print(f"flows: 40 begun from 127.0.0.1 answered {own}; "
              f"the person's next: {call(port, 'GET', AUTHORIZE)[0]}", flush=True)
        began = time.monotonic()
        others = {}
        for host in range(2, 72):
            for _ in range(30):
                status, _ = call(port, "GET", AUTHORIZE, None, f"127.0.0.{host}")
                others[status] = others.get(status, 0) + 1
        took = time.monotonic() - began
        print(f"  30 from each of 70 other addresses ({took:.1f} s) answered {others}; "
              f"the person's next: {call(port, 'GET', AUTHORIZE)[0]}; a newcomer's on "
              f"127.0.0.99: {call(port, 'GET', AUTHORIZE, None, '127.0.0.99')[0]}", flush=True)
    finally:
        process.terminate()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?",
                        default=os.path.join(ROOT, "build/bundle/df-standin"))
    parser.add_argument("--only", default="log,table,refresh,flows")
    parser.add_argument("--sign-ins", type=int, default=300)
    parser.add_argument("--keys", type=int, default=5800)
    parser.add_argument("--addresses", type=int, default=20000)
    args = parser.parse_args()
    chosen = args.only.split(",")
    if "log" in chosen:
        figure_log(args.program, args.sign_ins, args.keys)
    if "table" in chosen:
        figure_table(args.program, min(args.addresses, 50000))
    if "refresh" in chosen:
        figure_refresh(args.program)
    if "flows" in chosen:
        figure_flows(args.program)


if __name__ == "__main__":
    main()
