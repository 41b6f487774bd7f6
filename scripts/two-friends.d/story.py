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

    def fields(self, window=None):
        """Text fields that take typing, top to bottom (of one window when named)."""
        found = [e for e in self.look() if e["role"] in ("text", "password text", "entry")
                 and e["enabled"] and e["w"] > 0 and window in (None, e["window"])]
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
        self.failed = []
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

    def shot_of(self, friend, name):
        self.step += 1
        path = os.path.join(self.args.shots, f"{self.step:02d}-{name}-{friend.who}.png")
        subprocess.run(["import", "-display", friend.display, "-window", "root", "png:" + path],
                       check=False, timeout=60, capture_output=True)
        print(f"step {self.step:02d} {name} ({friend.who})", flush=True)

    def check_envelope(self, words):
        """The stand-in's stored moment: an envelope, and not the words."""
        db = os.path.join(self.args.run, "standin.db")
        rows = subprocess.run(["sqlite3", db, "SELECT data FROM moments"], capture_output=True,
                              text=True, check=True, timeout=60).stdout.splitlines()
        if not rows:
            raise StoryFailed("the stand-in holds no moment")
        # Besides the sealed envelope a row may hold only what the relay routes by.
        routing = {"id", "sender", "recipient", "circle", "date", "envelope"}
        keys = set()
        for row in rows:
            data = json.loads(row)
            keys |= set(data)
            if words in row or "envelope" not in data or not set(data) <= routing:
                raise StoryFailed(f"the stand-in's moment is readable: keys {sorted(data)}")
        for path in (db, db + "-wal", db + "-journal"):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    if words.encode() in f.read():
                        raise StoryFailed(f"{words!r} is in the stand-in's file {path}")
        self.note(f"the stand-in holds {len(rows)} moment(s) with the keys {sorted(keys)}; "
                  f"{words!r} is nowhere in its database files")
        with open(os.path.join(self.args.shots, "standin-moments.txt"), "w") as out:
            out.write("\n".join(rows) + "\n")

    def expect(self, what, friend, test, patience=PATIENCE):
        """A check that is reported and does not stop the story: the screenshots go on."""
        try:
            result = friend.wait(what, test, patience)
            self.note(f"ok: {what}")
            return result
        except StoryFailed:
            self.failed.append(what)
            self.note(f"NOT SEEN within {patience} s: {what}")
            self.dump(friend, "not-seen")
            return None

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
                out.write(f"[{e['window'][:16]}] {e['role']:<16} {e['name']!r:<40} "
                          f"text={e['text'][:60]!r} "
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


def recovery_step(friend):
    """The gate's recovery step: the key is saved, then Done."""
    box = friend.wait_for(name="I saved my recovery key", role="check box")
    if not box["checked"]:
        friend.click(box)
    friend.wait_for(name="I saved my recovery key", role="check box", where=lambda e: e["checked"])
    friend.click_on(name="Done", role="push button", where=lambda e: e["enabled"])
    friend.wait("the gate to let the home screen through",
                lambda: not friend.find(name="I saved my recovery key"))


def add_friend(friend, email):
    """The sidebar's "Add a friend", its dialog's field, then Add."""
    friend.click_on(name="Add a friend", role="push button")
    field = friend.wait("the dialog's field", lambda: friend.fields(window="Add a friend"))[0]
    friend.fill(field, email)
    return friend.wait_for(name="Add", role="push button",
                           where=lambda e: e["enabled"] and e["window"] == "Add a friend")


def open_chat(friend, name):
    """Picks the friend's row in the sidebar (the leftmost element named so)."""
    rows = friend.wait(f"{name}'s row", lambda: sorted(
        (e for e in friend.find(name=name) if e["role"] not in ("label", "text")),
        key=lambda e: e["x"]))
    friend.click(rows[0])
    friend.wait_for(name="Message")


def run(story):
    args = story.args
    story.ann = ann = Friend("ann", "dfann", "ann@example.com", args.run, args.size)
    story.ben = ben = Friend("ben", "dfben", "ben@example.com", args.run, args.size)
    both = (ann, ben)
    for friend in both:
        friend.ask("start")
        friend.wait("the window", lambda f=friend: f.ask("running")["window"])
        friend.wait_for(name="New here? Create an account", role="push button")
    story.shot("account-screen")

    for friend in both:
        create_account(friend, "correct horse " + friend.who)
    for friend in both:
        friend.wait_for(name="Confirm", role="push button")
    story.shot("code-form")
    for friend in both:
        confirm_code(story, friend)
    for friend in both:
        signed_in(friend)
    story.shot("signed-in")
    for friend in both:
        story.dump(friend, "signed-in")
    if args.until == "signed-in":
        return

    for friend in both:
        friend.wait_for(name="I saved my recovery key", role="check box")
    story.shot("recovery-step")
    for friend in both:
        recovery_step(friend)
    story.shot("home")
    for friend in both:
        story.dump(friend, "home")

    add = add_friend(ann, ben.email)
    story.shot("add-friend-dialog")
    ann.click(add)
    in_dialog = lambda e: e["window"] == "Add a friend"
    ann.wait_for(contains="request sent", where=in_dialog)
    story.shot("request-sent")
    ann.click_on(name="Close", role="push button", where=in_dialog)
    ann.wait("the dialog to close", lambda: not ann.find(where=in_dialog))

    accept = ben.wait_for(name="Accept", role="push button", patience=90)
    story.shot("request-on-ben")
    ben.click(accept)
    ben.wait("the request to go", lambda: not ben.find(name="Accept", role="push button"))
    story.shot("accepted")

    open_chat(ben, "Ann")
    open_chat(ann, "Ben")
    story.shot("chats-open")
    for friend in both:
        story.dump(friend, "chats-open")
        shown = bool(friend.find(name="End-to-end encrypted"))
        story.note(f"{friend.who}'s header {'shows' if shown else 'does not show yet'} the lock "
                   "when the chat opens")
    ann.fill(ann.wait_for(name="Message"), "hello Ben")
    story.shot("hello-typed")
    ann.click_on(name="Hug")
    frames(story, "hug")
    story.expect("Ben's side shows the hug's words", ben, lambda: ben.find(contains="hello Ben"))
    story.expect("Ann's side shows the words she sent", ann,
                 lambda: ann.find(contains="hello Ben"))
    story.shot("hug-after")
    for friend in both:
        lock = story.expect(f"{friend.who}'s chat header shows the lock", friend,
                            lambda f=friend: f.find(name="End-to-end encrypted"))
        if lock:
            story.note(f"  the lock on {friend.who}'s screen at {lock[0]['x']},{lock[0]['y']}")
    story.dump(ben, "hug-after")
    story.check_envelope("hello Ben")

    ben.click_on(name="Sparks", role="page tab")
    story.shot("sparks-tab")
    ben.click_on(name="Stars", where=lambda e: e["role"] != "page tab")
    spark_layer = lambda: ann.find(name="Stars", where=lambda e: e["w"] >= 1000)
    if story.expect("the spark layer covers Ann's window", ann, spark_layer):
        seen = time.monotonic()
        frames(story, "stars", count=4)
        story.expect("the spark layer goes again", ann, lambda: not spark_layer())
        story.note(f"the spark layer showed for about {time.monotonic() - seen:.1f} s "
                   "(seen by polling every half second: a rough figure)")
    else:
        frames(story, "stars", count=4)
    story.expect("Ann's side shows Ben's stars", ann, lambda: ann.find(contains="\u2727 Stars"))
    story.shot("after-stars")
    story.dump(ann, "after-stars")


def frames(story, name, count=6, pause=0.4):
    """Both displays a few times in a row, for an animation a person looks at."""
    for i in range(count):
        story.shot(f"{name}-{i + 1}")
        time.sleep(pause)


def keep_logs(friend, shots):
    """The program's log and output beside the screenshots: the run folder goes at the end."""
    for source, name in ((".local/share/Dovel Fennet/logs/dovel.log", "dovel.log"),
                         ("program.out", "program.out")):
        path = os.path.join(friend.home, source)
        if os.path.exists(path):
            with open(path, "rb") as src, open(os.path.join(shots, f"{friend.who}-{name}"),
                                                "wb") as dst:
                dst.write(src.read())


def pair_up(shots):
    """Each step's two screenshots side by side (Ann left, Ben right), half size, in pairs/."""
    pairs = os.path.join(shots, "pairs")
    os.makedirs(pairs, exist_ok=True)
    for name in sorted(os.listdir(shots)):
        if not name.endswith("-ann.png"):
            continue
        ben = os.path.join(shots, name[:-len("-ann.png")] + "-ben.png")
        if os.path.exists(ben):
            subprocess.run(["convert", os.path.join(shots, name), ben, "+append", "-resize", "50%",
                            os.path.join(pairs, name[:-len("-ann.png")] + ".png")],
                           check=False, timeout=120, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--size", default="1280x800")
    parser.add_argument("--until", choices=["signed-in"], help="stop after this step")
    args = parser.parse_args()
    story = Story(args)
    status = 0
    try:
        run(story)
        if story.failed:
            status = 1
            print("the story ran to its end, but not all was seen: " + "; ".join(story.failed),
                  flush=True)
        else:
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
        pair_up(args.shots)
    sys.exit(status)


if __name__ == "__main__":
    main()
