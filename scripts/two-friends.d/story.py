"""The two friends' story, told by clicks and typing on two real programs.

Started by scripts/two-friends (as root, with the stand-in already up). Each friend's desktop runs
as that friend's Unix user (session + agent.py); this script decides what to do from what each
program's accessibility tree shows, clicks and types through the agents, and takes a
screenshot of both displays after each step. Every wait is bounded generously and ends on what
appears, never on a time figure.
"""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.request

PATIENCE = 60  # seconds: a generous bound for anything to appear on a loaded machine


class StoryFailed(Exception):
    pass


class Friend:
    def __init__(self, who, user, email, run, size):
        self.who, self.user, self.email = who, user, email
        home = os.path.join(run, who, "home")
        self.home = home
        env = {
            "HOME": home,
            "USER": user,
            "LOGNAME": user,
            "XDG_RUNTIME_DIR": os.path.join(run, who, "run"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
        }
        command = ["runuser", "-u", user, "--", "env", "-i"]
        command += [f"{k}={v}" for k, v in env.items()]
        command += ["bash", os.path.join(run, "lib", "session"), who, size,
                    os.path.join(run, "bundle")]
        self.errors = open(os.path.join(run, f"{who}-session.log"), "w")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True, bufsize=1)
        hello = self._read()
        self.display = hello["display"]

    def _read(self):
        line = self.process.stdout.readline()
        if not line:
            raise StoryFailed(f"{self.who}'s session ended: see {self.errors.name}")
        try:
            return json.loads(line)
        except json.JSONDecodeError:
            raise StoryFailed(f"{self.who}: not an answer: {line[:200]!r}")

    def ask(self, op, **args):
        self.process.stdin.write(json.dumps({"op": op, **args}) + "\n")
        self.process.stdin.flush()
        reply = self._read()
        if not reply.get("ok"):
            raise StoryFailed(f"{self.who}: {op} failed: {reply.get('error')}")
        return reply

    def look(self):
        return self.ask("look")["elements"]

    def find(self, name=None, role=None, contains=None, where=None):
        found = []
        for e in self.look():
            if name is not None and e["name"] != name:
                continue
            if role is not None and e["role"] != role:
                continue
            if contains is not None and contains not in (e["name"] + "\n" + e["text"]):
                continue
            if where is not None and not where(e):
                continue
            if e["w"] <= 0 or e["h"] <= 0:
                continue
            found.append(e)
        return found

    def wait(self, what, test, patience=PATIENCE):
        """Polls until test() gives something true; returns it."""
        deadline = time.monotonic() + patience
        while True:
            result = test()
            if result:
                return result
            if time.monotonic() > deadline:
                raise StoryFailed(f"{self.who}: waited {patience} s for {what}")
            time.sleep(0.5)

    def wait_for(self, name=None, role=None, contains=None, where=None, patience=PATIENCE):
        what = f"{role or 'element'} {name or contains!r}"
        return self.wait(what, lambda: self.find(name, role, contains, where), patience)[0]

    def click(self, element):
        self.ask("click", x=element["x"] + element["w"] // 2, y=element["y"] + element["h"] // 2)

    def click_on(self, name=None, role=None, contains=None, where=None, patience=PATIENCE):
        element = self.wait_for(name, role, contains, where, patience)
        self.click(element)
        return element

    def type(self, text):
        self.ask("type", text=text)

    def key(self, key):
        self.ask("key", key=key)

    def fields(self):
        """Text fields that take typing, top to bottom."""
        found = [e for e in self.look() if e["role"] in ("text", "password text", "entry")
                 and e["enabled"] and e["w"] > 0]
        return sorted(found, key=lambda e: (e["y"], e["x"]))

    def fill(self, element, text):
        self.click(element)
        self.key("ctrl+a")
        self.type(text)

    def end(self):
        try:
            self.ask("stop")
        except StoryFailed:
            pass
        try:
            self.process.stdin.close()
            self.process.wait(60)
        except (subprocess.TimeoutExpired, BrokenPipeError, OSError):
            self.process.kill()


class Story:
    def __init__(self, args):
        self.args = args
        self.step = 0
        self.notes = []
        self.ann = self.ben = None

    def shot(self, name):
        self.step += 1
        for friend in (self.ann, self.ben):
            if friend is None:
                continue
            path = os.path.join(self.args.shots, f"{self.step:02d}-{name}-{friend.who}.png")
            subprocess.run(["import", "-display", friend.display, "-window", "root", "png:" + path],
                           check=False, timeout=60, capture_output=True)
        print(f"step {self.step:02d} {name}", flush=True)

    def note(self, text):
        self.notes.append(text)
        print("  " + text, flush=True)

    def mail_code(self, email, kind="signup"):
        with urllib.request.urlopen(self.args.backend + "/_dev/mail.json", timeout=30) as reply:
            mails = json.loads(reply.read())
        codes = [m["code"] for m in mails if m["to"] == email and m["kind"] == kind]
        return codes[-1] if codes else None

    def dump(self, friend, name):
        """The accessibility tree as the friend's program shows it, for a person to read."""
        path = os.path.join(self.args.shots, f"{self.step:02d}-{name}-{friend.who}.tree.txt")
        with open(path, "w") as out:
            for e in friend.look():
                out.write(f"{e['role']:<16} {e['name']!r:<40} text={e['text'][:60]!r} "
                          f"at {e['x']},{e['y']} {e['w']}x{e['h']}"
                          f"{' focused' if e['focused'] else ''}"
                          f"{' checked' if e['checked'] else ''}"
                          f"{'' if e['enabled'] else ' disabled'}\n")


# ---- the steps ------------------------------------------------------------------------------

def create_account(friend, password):
    """The account screen's create form, filled in and sent."""
    friend.click_on(name="New here? Create an account", role="push button")
    friend.wait_for(name="Create account", role="push button")
    email, secret = friend.fields()[:2]
    friend.fill(email, friend.email)
    friend.fill(secret, password)
    friend.click_on(name="Create account", role="push button")


def confirm_code(story, friend):
    """The code form, with the code the stand-in e-mailed."""
    friend.wait_for(name="Confirm", role="push button")
    code = friend.wait("the e-mailed code", lambda: story.mail_code(friend.email))
    friend.fill(friend.fields()[0], code)
    friend.click_on(name="Confirm", role="push button")


def signed_in(friend):
    """Past the account screen: its button and fields are gone."""
    return friend.wait("the signed-in screen", lambda: friend.look() and not friend.find(
        name="Confirm", role="push button") and not friend.fields())


def run(story):
    args = story.args
    story.ann = Friend("ann", "dfann", "ann@example.com", args.run, args.size)
    story.ben = Friend("ben", "dfben", "ben@example.com", args.run, args.size)
    for friend in (story.ann, story.ben):
        friend.ask("start")
        friend.wait("the window", lambda f=friend: f.ask("running")["window"])
        friend.wait_for(name="New here? Create an account", role="push button")
    story.shot("account-screen")

    for friend in (story.ann, story.ben):
        create_account(friend, "correct horse " + friend.who)
    for friend in (story.ann, story.ben):
        friend.wait_for(name="Confirm", role="push button")
    story.shot("code-form")
    for friend in (story.ann, story.ben):
        confirm_code(story, friend)
    for friend in (story.ann, story.ben):
        signed_in(friend)
    story.shot("signed-in")
    for friend in (story.ann, story.ben):
        story.dump(friend, "signed-in")


def keep_logs(friend, shots):
    """The program's log and output beside the screenshots: the run folder goes at the end."""
    for source, name in ((".local/share/Dovel Fennet/logs/dovel.log", "dovel.log"),
                         ("program.out", "program.out")):
        path = os.path.join(friend.home, source)
        if os.path.exists(path):
            with open(path, "rb") as src, open(os.path.join(shots, f"{friend.who}-{name}"),
                                                "wb") as dst:
                dst.write(src.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--size", default="1280x800")
    args = parser.parse_args()
    story = Story(args)
    status = 0
    try:
        run(story)
        print("the story ran to its end", flush=True)
    except StoryFailed as failure:
        status = 1
        print(f"STOPPED: {failure}", file=sys.stderr, flush=True)
        try:
            story.shot("stopped")
            for friend in (story.ann, story.ben):
                if friend is not None:
                    story.dump(friend, "stopped")
        except Exception:
            pass
    finally:
        for friend in (story.ann, story.ben):
            if friend is not None:
                friend.end()
                keep_logs(friend, args.shots)
    sys.exit(status)


if __name__ == "__main__":
    main()
