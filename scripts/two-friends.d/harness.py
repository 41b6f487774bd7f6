"""What every story stands on: one friend's program driven through that friend's session
(Friend), and the story's record of screenshots, notes and checks (Story).

Every wait is bounded generously and ends on what appears, never on a time figure.
"""

import json
import os
import subprocess
import time
import urllib.request

PATIENCE = 60  # seconds: a generous bound for anything to appear on a loaded machine


class StoryFailed(Exception):
    pass


class Friend:
    def __init__(self, who, user, email, run, size, desktop=False):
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
        if desktop:
            env["DF_SESSION_DESKTOP"] = "1"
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

    def start(self, **args):
        """Starts the program and waits for its window; gives the start's answer (its pid)."""
        answer = self.ask("start", **args)
        self.wait("the window", lambda: self.ask("running")["window"])
        return answer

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

    def wait(self, what, test, patience=PATIENCE, every=0.5):
        """Polls until test() gives something true, every `every` seconds; returns it."""
        deadline = time.monotonic() + patience
        while True:
            result = test()
            if result:
                return result
            if time.monotonic() > deadline:
                raise StoryFailed(f"{self.who}: waited {patience} s for {what}")
            time.sleep(every)

    def wait_for(self, name=None, role=None, contains=None, where=None, patience=PATIENCE):
        what = f"{role or 'element'} {name or contains!r}"
        return self.wait(what, lambda: self.find(name, role, contains, where), patience)[0]

    def click(self, element, button=1):
        self.ask("click", x=element["x"] + element["w"] // 2, y=element["y"] + element["h"] // 2,
                 button=button)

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


def friend_of_run(who, args, desktop=False):
    """The friend `who` of this run: the session's user under DF_USER_PREFIX, who@example.com."""
    return Friend(who, os.environ.get("DF_USER_PREFIX", "df") + who, who + "@example.com",
                  args.run, args.size, desktop=desktop)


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

    def expect(self, what, friend, test, patience=PATIENCE, every=0.5):
        """A check that is reported and does not stop the story: the screenshots go on."""
        try:
            result = friend.wait(what, test, patience, every)
            self.note(f"ok: {what}")
            return result
        except StoryFailed:
            self.failed.append(what)
            self.note(f"NOT SEEN within {patience} s: {what}")
            self.dump(friend, "not-seen")
            return None

    def check(self, what, held, seen=""):
        """A check of what was already seen: reported, and the story goes on."""
        if held:
            self.note(f"ok: {what}")
        else:
            self.failed.append(what)
            self.note(f"NOT SO: {what}" + (f" (seen: {seen})" if seen else ""))
        return held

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


def program_pid(friend):
    """The process id of a friend's DovelFennet, or none while it does not run."""
    found = subprocess.run(["pgrep", "-u", friend.user, "-x", "DovelFennet"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return int(found[0]) if found else None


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
