"""The watch story, after the two friends have met: Ann opens the Vezor from her chat with Ben,
Ben joins from the invitation, both sit in the theatre, Ann's heart rises on both screens, Ann
invites Cat (df-watch-friend) whose waiting seat, seat, camera tile and muted badge show on both
screens, and Ann ends the party for everyone. Every step is judged by what each program's
accessibility tree shows, with a screenshot of both displays."""

import os
import subprocess
import threading

from friends import labelled
from harness import frames
from relay import PlainSender

HEART = "\u2764\ufe0f"


def seats(friend, line):
    """The theatre's top bar reads `line` (its muted line is named by its whole text)."""
    return friend.find(name=line)


class Cat:
    """The third friend: an account made over the stand-in's HTTP interface, Ann's friend, in the
    Vezor through df-watch-friend (a test tone for a microphone, a test pattern for a camera),
    driven by its line commands. Its state lines are kept as they come."""

    EMAIL = "cat@example.com"
    PASSWORD = "correct horse cat"

    def __init__(self, story):
        self.story = story
        self.account = PlainSender(story.args.backend, self.EMAIL, self.PASSWORD, "Cat")
        self.lines = []
        self.program = None

    def befriend(self, ann):
        self.account.sign_up(self.story.mail_code)
        self.account.ask_friend(ann.email)
        accept = ann.wait_for(where=labelled("Accept"), patience=90)
        ann.click(accept)
        ann.wait("Cat's request to go", lambda: not ann.find(where=labelled("Accept")))

    def start(self):
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        build = os.environ.get("DF_BUILD_DIR") or os.path.join(root, "build")
        program = os.path.join(build, "app", "watch", "df-watch-friend")
        env = dict(os.environ, DF_WATCH_PASSWORD=self.PASSWORD, QT_QPA_PLATFORM="offscreen")
        self.program = subprocess.Popen(
            [program, "--backend", self.story.args.backend, "--email", self.EMAIL,
             "--tone", "880", "--pattern", "18", "--print-every-ms", "500",
             # The programs' calls offer the machine's addresses, not 127.0.0.1.
             "--every-address"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
            stderr=open(os.path.join(self.story.args.shots, "cat-program.err"), "w"),
            text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.program.stdout:
            self.lines.append(line.rstrip("\n"))

    def say(self, command):
        self.program.stdin.write(command + "\n")
        self.program.stdin.flush()

    def state(self):
        states = [line for line in self.lines if line.startswith("state ")]
        return states[-1] if states else ""

    def end(self):
        if self.program and self.program.poll() is None:
            self.program.stdin.close()
            try:
                self.program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.program.kill()
        # Kept beside the programs' logs: what Cat's call sent and heard.
        with open(os.path.join(self.story.args.shots, "cat-program.out"), "w") as out:
            out.writelines(line + "\n" for line in self.lines)


def camera_tile(friend, name):
    """A square of at least 100 named for the person: a tile of the camera panel."""
    return [e for e in friend.find(name=name) if e["w"] >= 100 and e["w"] == e["h"]]


def with_cat(story, ann, ben, cat):
    """Ann invites Cat from the theatre's menu; her waiting seat shows on both screens; Cat joins
    with her camera and her tone, mutes herself and reacts."""
    ann.click_on(name="Invite")
    story.shot("vezor-invite-menu")
    # The menu's entries are not in the tree, and the sidebar below has a "Cat" of its own: the
    # menu's only entry by the keyboard.
    ann.key("Down")
    ann.key("Return")
    # Cat is Ann's friend, not Ben's: he waits for "A friend".
    for friend, name in ((ann, "Cat"), (ben, "A friend")):
        story.expect(f"{friend.who} shows Cat's waiting seat", friend,
                     lambda f=friend, n=name: f.find(name=f"Waiting for {n}\u2026"), patience=60)
    story.expect("Cat has left Ann's invite menu (no one is left to invite)", ann,
                 lambda: not ann.find(name="Invite"))
    story.shot("vezor-cat-waiting")
    story.expect("Cat's program sees the invitation", ann,
                 lambda: "invites=" in cat.state() and not cat.state().endswith("invites="),
                 patience=60)
    cat.say("accept")
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees three seats taken", friend,
                     lambda f=friend: f.find(name="3 of 5 seats taken"), patience=90)
    story.expect("Cat's camera tile shows on Ann's panel", ann,
                 lambda: camera_tile(ann, "Cat"), patience=60)
    story.shot("vezor-three")
    story.dump(ann, "vezor-three")
    cat.say("mic off")
    for friend in (ann, ben):
        story.expect(f"{friend.who} shows three muted seats", friend,
                     lambda f=friend: len(f.find(name="Muted")) >= 3, patience=30)
    cat.say("react \U0001F602")
    frames(story, "vezor-cat-laughs", count=2, pause=0.3)
    cat.say("cam off")
    story.expect("Cat's tile leaves Ann's panel once her camera is off", ann,
                 lambda: not camera_tile(ann, "Cat"), patience=30)
    story.shot("vezor-cat-camera-off")


def make_film(story):
    """Ten seconds of test bars as a WebM in the run's folder, readable by both friends."""
    path = os.path.join(story.args.run, "trip.webm")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=250", "!",
                    "video/x-raw,width=320,height=180,framerate=25/1", "!", "vp8enc",
                    "deadline=1", "!", "webmmux", "!", "filesink", f"location={path}"],
                   check=True, timeout=120)
    os.chmod(path, 0o644)
    return path


def pick_file(friend, button, path):
    """A stage card's file button, then the file dialog's name field (focused when it opens)."""
    friend.click_on(name=button)
    friend.wait("the file dialog", lambda: [
        w for w in friend.ask("windows")["windows"]
        if w.get("name", "Dovel Fennet") != "Dovel Fennet" and "showing" in w.get("states", [])])
    friend.type(path)
    friend.key("Return")


def film(story, ann, ben, path):
    """Ann picks the film for everyone; Ben is told and picks his copy; Ann plays it for both."""
    pick_file(ann, "\U0001F39E\ufe0f A movie file", path)
    story.expect("Ben reads that Ann picked the film", ben,
                 lambda: ben.find(name="Ann picked \u201ctrip\u201d"), patience=60)
    story.expect("Ann's card gives way to the film", ann,
                 lambda: not ann.find(name="What are we watching?"), patience=60)
    story.shot("vezor-film-chosen")
    pick_file(ben, "\U0001F39E\ufe0f Pick my copy", path)
    story.expect("Ben's card gives way to his copy", ben,
                 lambda: not ben.find(name="Ann picked \u201ctrip\u201d"), patience=60)
    ann.click_on(name="Play for everyone")
    for friend in (ann, ben):
        story.expect(f"{friend.who}'s play button turns to pause", friend,
                     lambda f=friend: f.find(name="Pause for everyone"), patience=60)
    frames(story, "vezor-playing", count=2, pause=1.0)
    ben.click_on(name="Pause for everyone")
    for friend in (ann, ben):
        story.expect(f"{friend.who}'s play button turns back to play", friend,
                     lambda f=friend: f.find(name="Play for everyone"), patience=60)
    story.shot("vezor-paused")


def run(story):
    ann, ben = story.ann, story.ben
    cat = Cat(story)
    try:
        cat.befriend(ann)
        cat.start()
        story.expect("Cat's program signs in", ann,
                     lambda: any(line.startswith("ready ") for line in cat.lines), patience=60)
        theatre(story, ann, ben, cat)
    finally:
        cat.end()


def theatre(story, ann, ben, cat):
    ann.click_on(name="Watch together on the Vezor")
    story.expect("Ann's theatre opens, alone", ann, lambda: seats(ann, "1 of 5 seats taken"),
                 patience=60)
    story.shot("vezor-ann-alone")
    story.dump(ann, "vezor-ann-alone")

    invited = "Ann wants to watch something with you"
    story.expect("Ben is invited by Ann", ben, lambda: ben.find(contains=invited),
                 patience=60)
    story.shot("vezor-invited")
    ben.click_on(name="Join", role="push button")
    story.expect("Ben's theatre opens", ben, lambda: ben.find(contains="seats taken"),
                 patience=60)
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees two seats taken", friend,
                     lambda f=friend: seats(f, "2 of 5 seats taken"), patience=60)
    story.expect("Ben's invitation card is gone", ben, lambda: not ben.find(contains=invited))
    story.shot("vezor-together")
    story.dump(ben, "vezor-together")
    story.expect("Ann's card asks what to watch", ann,
                 lambda: ann.find(name="What are we watching?"))

    ann.click_on(name="Send " + HEART)
    frames(story, "vezor-heart", count=3, pause=0.3)

    with_cat(story, ann, ben, cat)
    film(story, ann, ben, make_film(story))

    # These sessions have no microphone: Ann's and Ben's seats wear the muted badge.
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees the seats muted", friend,
                     lambda f=friend: len(f.find(name="Muted")) >= 2)
    story.expect("Ben's microphone button offers to unmute", ben, lambda: ben.find(name="Unmute"))

    ann.click_on(name="Leave")
    story.shot("vezor-leave-menu")
    # The pop-up menu is a window of its own that the tree may not reach: its second entry by
    # the keyboard when it is not found.
    end = ann.find(name="End it for everyone")
    if end:
        ann.click(end[0])
    else:
        story.note("the leave menu's entries are not in Ann's tree: the second one by keys")
        ann.key("Down")
        ann.key("Down")
        ann.key("Return")
    story.expect("Ann's theatre closes", ann, lambda: not ann.find(contains="seats taken"),
                 patience=60)
    story.expect("Ben's theatre ends with the party", ben,
                 lambda: not ben.find(contains="seats taken"), patience=90)
    story.shot("vezor-ended")
