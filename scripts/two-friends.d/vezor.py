"""Watching together: Ann and Ben in their programs, Cat as a test program (df-watch-friend)
without a window. Ann opens the Vezor page, chooses Ben and Cat and starts; Ben's invitation
card comes in; a click beside it reaches Ben's sidebar; Ben's page lists the invitation; a first
Join meets a refusal the stand-in was told to give, whose toast a tap clears; the next Join opens
the room; Cat accepts.
"""

import atexit
import json
import os
import signal
import subprocess
import threading
import time
import urllib.request

import browser
import friends
from harness import PATIENCE, StoryFailed, frames, friend_of_run, program_pid
from relay import PlainSender, RelayRefused
from steps import confirm_code, create_account, first_run, recovery_step, signed_in
import long_room as story_of_a_long_room
import mute_at_once as story_of_a_mute
from room_parts import LONG_ROOM_TOKEN_SECONDS, ann_id, ben_id, muted_at_once, on_a_tv

CAT_PASSWORD = "correct horse cat"
REFUSAL = "This watch party is over or you are not in it."


class TestFriend:
    """df-watch-friend as Cat: commands in, state lines out, kept as they come."""

    def __init__(self, program, backend, email, shots, extra=()):
        env = dict(os.environ, DF_WATCH_PASSWORD=CAT_PASSWORD, QT_QPA_PLATFORM="offscreen")
        self.log = open(os.path.join(shots, "cat-friend.out"), "w")
        self.process = subprocess.Popen(
            [program, "--backend", backend, "--email", email, "--print-every-ms", "500",
             *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True, bufsize=1,
            env=env)
        self.lines = []
        self.state = {}
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            self.log.write(line + "\n")
            self.log.flush()
            self.lines.append(line)
            if line.startswith("state "):
                self.state = dict(part.split("=", 1) for part in line.split(" ")[1:]
                                  if "=" in part)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait(self, what, test, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while not test():
            if time.monotonic() > deadline:
                raise StoryFailed(f"cat: waited {patience} s for {what}")
            time.sleep(0.3)

    def end(self):
        try:
            self.process.stdin.close()
            self.process.wait(30)
        except (subprocess.TimeoutExpired, OSError):
            self.process.kill()


def dev_settings(story, change):
    request = urllib.request.Request(story.args.backend + "/_dev/settings",
                                     data=json.dumps(change).encode(), method="POST")
    request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=30) as reply:
        return json.loads(reply.read())


def inject(story, fault):
    request = urllib.request.Request(story.args.backend + "/_dev/faults",
                                     data=json.dumps(fault).encode(), method="POST")
    request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=30):
        pass


def sign_up_both(story, ann, ben):
    both = (ann, ben)
    # A sound server in each session whose microphone is a null sink's monitor, so each
    # program's call has a microphone track; and a dock on the bottom of Ann's screen.
    for friend in both:
        story.note(f"{friend.who}'s sound server: " + " ".join(
            l.strip() for l in friend.ask("pulse")["info"].splitlines() if "Default Source" in l))
    ann.ask("dock")
    if os.environ.get("DF_VEZOR_FROM") == "float" and os.environ.get("DF_VEZOR_SHARE", "1") == "1":
        # Before Ann's program: a window coming to the front later puts her app (the
        # companion's panel: the dock is a tray) away.
        test_windows(story, ann)
    for friend in both:
        skewed = friend is ann and os.environ.get("DF_VEZOR_FROM") == "countdown"
        friend.start(env=ANN_SKEW_ENV if skewed else {})
        friend.wait_for(name="New here? Create an account", role="push button")
    # Ann's ordinary window, before her sign-in turns the app into the companion's panel.
    story.ann_ordinary = frame_of(ann)[1]
    story.note(f"Ann's ordinary window: {story.ann_ordinary}")
    for friend in both:
        create_account(friend, "correct horse " + friend.who)
    for friend in both:
        confirm_code(story, friend)
    for friend in both:
        signed_in(friend)
    for friend in both:
        recovery_step(friend)
    for friend in both:
        first_run(friend)
    story.shot("home")


def run(story):
    args = story.args
    if os.environ.get("DF_VEZOR_FROM") == "long-room":
        # Short sign-ins, set before anyone signs in: every token runs out several times in
        # the room's minutes.
        story.note("the stand-in's settings: " + json.dumps(
            dev_settings(story, {"tokenLifetimeSeconds": LONG_ROOM_TOKEN_SECONDS})))
    story.ann = ann = friend_of_run("ann", args)
    story.ben = ben = friend_of_run("ben", args)
    sign_up_both(story, ann, ben)

    handle = friends.read_dovel_id(story, ben)
    if not handle:
        raise StoryFailed("no Dovel ID on Ben's panel")
    friends.add_by_dovel_id(story, ann, handle[:3])
    friends.answer_request(story, ann, ben)

    # Cat: an account through the stand-in, a friend of Ann's, then the test program.
    cat = PlainSender(args.backend, "cat@example.com", CAT_PASSWORD, "Cat")
    cat.sign_up(lambda email: ann.wait("Cat's code", lambda: story.mail_code(email)))
    cat.ask_friend(ann.email)
    story.cat_sender = cat
    ann.click(ann.wait_for(where=friends.labelled("Accept"), patience=90))
    story.expect("Ann's list shows Cat", ann, lambda: friends.friend_row(ann, "Cat"))
    skew = (["--skew-ms", str(CAT_SKEW_MS)] if os.environ.get("DF_VEZOR_FROM") == "countdown"
            else [])
    # Cat's call offers the machine's addresses, as the programs' calls do, not 127.0.0.1 alone.
    # DF_VEZOR_CAT_LOOPBACK=1: Cat's call offers 127.0.0.1 alone, which the programs' calls
    # leave out, so no call with Cat ever connects.
    addresses = [] if os.environ.get("DF_VEZOR_CAT_LOOPBACK") == "1" else ["--every-address"]
    story.cat = TestFriend(args.watch_friend, args.backend, "cat@example.com", args.shots,
                           skew + addresses)
    story.cat.wait("Cat's program to sign in",
                   lambda: any(l.startswith("ready ") for l in story.cat.lines))

    # Ann: the Vezor page, Ben's and Cat's chips, Start watching.
    ann.click_on(name="Vezor", where=friends.clickable)
    ann.wait_for(contains="Who\u2019s coming?")
    story.shot("vezor-page")
    story.dump(ann, "vezor-page")
    if os.environ.get("DF_VEZOR_FROM") == "browser":
        browser_on_ann(story, ann)
    else:
        extension_on_ann(story, ann)
    chip = lambda who: lambda e: e["name"] == who and e["role"] in ("check box", "toggle button", "push button")\
        and ann.find(contains="Who\u2019s coming?")[0]["y"] < e["y"]
    for who in ("Ben", "Cat"):
        ann.click_on(where=chip(who))
    story.expect("both chips are chosen", ann,
                 lambda: len(ann.find(where=lambda e: chip("Ben")(e) or chip("Cat")(e))) == 2
                 and all(e["checked"] for e in ann.find(
                     where=lambda e: chip("Ben")(e) or chip("Cat")(e))))
    story.shot("chosen")
    ann.click_on(where=friends.labelled("\U0001F37F Start watching"))
    if os.environ.get("DF_VEZOR_FROM") == "mute-at-once" and muted_at_once() == "ann":
        # The host, muted the moment her theatre offers it, before anyone has come in.
        ann.click(ann.wait("Ann's Mute", lambda: ann.find(name="Mute"), every=0.1)[0])
        story.note("Ann pressed Mute as her theatre opened")

    # Ben: the card comes in at the bottom left.
    line = "wants to watch something with you and 1 more"
    card_line = ben.wait_for(contains=line, patience=90)
    frames(story, "card", count=4, pause=0.15)
    story.dump(ben, "card")
    story.check("the card's line names Ann and one more",
                any(e["name"].endswith(line) or e["text"].endswith(line)
                    for e in ben.find(contains=line)),
                card_line["name"] + card_line["text"])
    window = [e for e in ben.look() if e["window"] == card_line["window"]]
    left = min(e["x"] for e in window)
    bottom = max(e["y"] + e["h"] for e in window)
    story.check("the card sits at the bottom left of Ben's window",
                card_line["x"] - left < 160 and bottom - card_line["y"] < 200,
                f"line at {card_line['x']},{card_line['y']}; window from x {left} to y {bottom}")

    # A click beside the card reaches the sidebar below the layer.
    ben.click_on(name="Vezor", where=friends.clickable)
    story.expect("Ben's Vezor page opens through the layer", ben,
                 lambda: ben.find(contains="Who\u2019s coming?"))
    story.expect("Ben's page lists the invitation", ben,
                 lambda: ben.find(contains="invited you to the Vezor"))
    story.shot("ben-page")
    story.dump(ben, "ben-page")

    # The first Join meets a refusal; its toast goes with a tap.
    inject(story, {"path": "/functions/v1/relay/v2/watch/", "status": 404,
                   "body": {"error": REFUSAL, "reason": "not_found"}})
    card_join = lambda: sorted(ben.find(name="Join", role="push button"),
                               key=lambda e: -e["y"])
    ben.click(ben.wait("the card's Join", card_join)[0])
    toast = story.expect("the toast shows the refusal", ben,
                         lambda: [e for e in ben.find(contains="\U0001F37F ")
                                  if e["role"] == "label"
                                  and (e["name"] + e["text"]).startswith("\U0001F37F ")])
    story.shot("toast")
    if toast:
        said = toast[0]["name"] or toast[0]["text"]
        story.note(f"the toast reads {said!r}")
        ben.click(toast[0])
        story.expect("a tap clears the toast", ben, lambda: not ben.find(contains=said))
    story.shot("toast-cleared")

    ben.click(ben.wait("the card's Join again", card_join)[0])
    if os.environ.get("DF_VEZOR_FROM") == "mute-at-once" and muted_at_once() == "ben":
        # Muted the moment the theatre offers it, before any call has connected.
        ben.click(ben.wait("Ben's Mute", lambda: ben.find(name="Mute"), every=0.1)[0])
        story.note("Ben pressed Mute as his theatre opened")
    story.expect("the room opens: the card and the page's rows go", ben,
                 lambda: not ben.find(contains=line) and
                 not ben.find(contains="invited you to the Vezor"), patience=90)
    frames(story, "theatre", count=3, pause=0.2)
    story.cat.wait("Cat's invitation", lambda: story.cat.state.get("invites"))
    story.cat.command("accept")
    story.cat.wait("Cat in the room with Ann and Ben",
                   lambda: len(story.cat.state.get("people", "").split(",")) == 3, patience=90)
    # The party's host is Ann: the first other person Cat's room met before Ben, read from the
    # invitation Cat accepted (its party id) is not enough, so Ann's id comes from her relay.
    story.ann_relay_id = ann_id(story)
    story.note("Cat's room: " + " ".join(f"{k}={v}" for k, v in story.cat.state.items()
                                        if k in ("room", "people", "links")))
    story.shot("all-three")

    # A story that goes on from here in its own way, named by DF_VEZOR_FROM.
    branch = {"float": floating, "bubble": bubble, "browser": browser_film, "countdown": countdown,
              "host-leaves": host_leaves, "many-rooms": many_rooms,
              "long-room": long_room, "mute-at-once": mute_at_once, "nosound": no_sound}.get(
                  os.environ.get("DF_VEZOR_FROM", ""))
    if branch:
        branch(story, ann, ben)
        return
    # Ben's program dies inside the room: the relay still counts him in, and after a restart
    # his Vezor page leads back in.
    story.ben_pid = program_pid(ben)
    if story.ben_pid is None:
        raise StoryFailed("Ben's program is not running")
    # Ben's id is read off Cat's room while he still sits in it.
    story.note(f"Ben's id in Cat's room: {ben_id(story)}")
    os.kill(story.ben_pid, 9)
    ben.wait("Ben's program to end", lambda: not ben.ask("running")["running"])
    try:
        story.cat.wait("Cat's room to lose Ben", lambda: ben_id(story) not in
                       story.cat.state.get("people", ""), patience=30)
        story.note("ok: Cat's room lost Ben when his program died")
    except StoryFailed:
        story.note("Cat's room still listed Ben 30 s after his program died (the channel "
                   "keeps a seat until it notices)")
    ben.start()
    ben.click_on(name="Vezor", where=friends.clickable, patience=120)
    again = story.expect("Ben's page offers the room he is still counted in", ben,
                         lambda: ben.find(contains="Vezor room is still open"), patience=90)
    story.shot("ben-restarted")
    story.dump(ben, "ben-restarted")
    if again:
        joins = sorted(ben.find(name="Join", role="push button"), key=lambda e: e["y"])
        ben.click(joins[0])
        story.expect("Join leads Ben back in", ben,
                     lambda: not ben.find(contains="Vezor room is still open"), patience=90)
        story.cat.wait("Cat sees Ben again", lambda: ben_id(story) in
                       story.cat.state.get("people", ""), patience=120)
        story.note("Cat's room after Ben came back: people=" + story.cat.state.get("people", ""))
        # The call comes back too: Cat's link to Ben, and no tile of Ben's still connecting.
        try:
            story.cat.wait("Cat's call with Ben again", lambda: f"{ben_id(story)}:connected"
                           in story.cat.state.get("links", "").split(","), patience=90)
            story.note("ok: Cat's call with Ben connected again")
        except StoryFailed:
            story.check("Cat's call with Ben connected again", False,
                        story.cat.state.get("links", ""))
        story.expect("Ben's tiles stop connecting", ben,
                     lambda: not ben.find(contains="Connecting the call"), patience=90)
    story.shot("ben-back")


NO_SOUND = "Their sound is not reaching you"


def no_sound(story, ann, ben):
    """Ben's program hangs for a while (stopped), his microphone on: Ann's theatre says on his
    tile that his sound is not reaching her, and says it no more once he is back."""
    pid = program_pid(ben)
    if pid is None:
        raise StoryFailed("Ben's program is not running")
    story.shot("before-no-sound")
    os.kill(pid, signal.SIGSTOP)
    try:
        told = story.expect("Ann is told Ben's sound does not reach her", ann,
                            lambda: ann.find(contains=NO_SOUND), patience=60)
        story.shot("no-sound")
        story.dump(ann, "no-sound")
        if told:
            story.note(f"Ann's theatre: {told[0]['name'] or told[0]['text']!r} at "
                       f"{told[0]['x']},{told[0]['y']} {told[0]['w']}x{told[0]['h']}")
    finally:
        os.kill(pid, signal.SIGCONT)
    story.expect("the words go once Ben is back", ann, lambda: not ann.find(contains=NO_SOUND),
                 patience=60)
    story.shot("sound-back")


def bridge_port(friend):
    """The port Ann's own program's bridge listens on (other runs on the machine take others)."""
    pid = program_pid(friend)
    listening = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True,
                               timeout=30).stdout.splitlines()
    for line in listening:
        if f"pid={pid}," not in line:
            continue
        port = line.split()[3].rpartition(":")[2]
        if port in ("47811", "47812", "47813", "47814", "47815"):
            return port
    return None


def bridge_key(friend):
    """The file where the friend's program keeps the key its bridge proves itself with, as the
    extension's saved folder holds it."""
    return os.path.join(friend.home, ".local/share/Dovel Fennet/browser-extension-key.json")


def extension_on_ann(story, ann):
    """A scripted extension connects to Ann's bridge: her page turns "Connected" by itself."""
    port = ann.wait("Ann's bridge", lambda: bridge_port(ann))
    story.extension = subprocess.Popen([story.args.extension_client, "--port", port,
                                        "--key-file", bridge_key(ann)],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                       bufsize=1)
    first = story.extension.stdout.readline().strip()
    story.note(f"the scripted extension on port {port}: {first!r}")
    story.expect("Ann's page shows the extension connected", ann,
                 lambda: ann.find(name="Connected") or ann.find(contains="Connected"))
    story.expect("step 5 turned green by itself", ann,
                 lambda: ann.find(contains="Connected! \U0001F389"))
    story.shot("extension-connected")
    story.dump(ann, "extension-connected")
    story.extension.stdin.close()
    story.extension.wait(30)


def browser_on_ann(story, ann):
    """Ann saves the extension from her Vezor page, and a real browser loads the folder she
    saved: her page turns "Connected" by itself."""
    port = ann.wait("Ann's bridge", lambda: bridge_port(ann))
    if port != "47811":
        raise StoryFailed(f"Ann's bridge listens on {port}: her browser's extension would go "
                          "to 47811 first")
    # "Save it" opens the folder with the desktop's handler, which with a browser installed and
    # no file manager is that browser, over Ann's window: her session opens folders with nothing.
    ann.ask("run", args=["sh", "-c",
                         "mkdir -p ~/.local/share/applications ~/.config && printf '%s\\n' "
                         "'[Desktop Entry]' 'Type=Application' 'Name=Nothing' 'Exec=true %U' "
                         "'MimeType=inode/directory;' > ~/.local/share/applications/nothing.desktop"
                         " && printf '%s\\n' '[Default Applications]' "
                         "'inode/directory=nothing.desktop' > ~/.config/mimeapps.list"])
    ann.click(wheel_to(ann, lambda: ann.find(name="Save it", role="push button"), down=True))
    saved = ann.wait("Ann's guide to say where it saved the extension",
                     lambda: ann.find(contains="Saved in "))
    said = saved[0]["name"] or saved[0]["text"]
    folder = said[said.index("Saved in ") + len("Saved in "):].strip()
    story.note(f"Ann saved the extension in {folder}: {sorted(os.listdir(folder))}")
    story.shot("extension-saved")
    story.browser = browser.Browser(folder, story.args.shots)
    atexit.register(story.browser.close)
    story.expect("Ann's page shows the extension connected", ann,
                 lambda: ann.find(contains="Connected! \U0001F389"), patience=90)
    story.shot("extension-connected")
    story.dump(ann, "extension-connected")
    wheel_to(ann, lambda: ann.find(contains="Who\u2019s coming?"), down=False)


def wheel_to(ann, find, down):
    """Turns the mouse wheel over Ann's page until what `find` finds lies inside her window."""
    _, (left, top, width, height) = frame_of(ann)
    over = (left + width * 2 // 3, top + height // 2)
    for _ in range(40):
        shown = [e for e in find() if top + 40 < e["y"] and e["y"] + e["h"] < top + height - 10]
        if shown:
            return shown[0]
        ann.ask("x", args=["xdotool", "mousemove", str(over[0]), str(over[1]), "click",
                           "--repeat", "3", "--delay", "60", "5" if down else "4"])
        time.sleep(0.3)
    raise StoryFailed("the wheel did not bring it into Ann's window")


def film_line(story):
    film = story.browser.film()
    return (f"page {film[0]:.1f} s {'paused' if film[1] else 'playing'}; Cat's room "
            f"pos={story.cat.state.get('pos')} playing={story.cat.state.get('playing')}")


def browser_film(story, ann, ben):
    """One film in Ann's browser, followed by the room: the extension reports the YouTube tab,
    Ann chooses it, and her stream stage ticks both rows. The person's play, seek and pause in
    the page reach Cat's program through the room, and Cat's play, seek and pause reach the
    page; Ben's program follows the same room."""
    tab = story.browser
    cat = story.cat
    tab.open_film()
    ann.wait("the film in Ann's browser",
             lambda: tab.evaluate("(() => { const v = document.getElementById('film');"
                                  " return !!v && v.readyState >= 1; })()"), patience=60)
    # Anyone who opens a film clicks the page once; after that it may play by itself.
    tab.evaluate("1", gesture=True)
    ann.click_on(contains="Netflix, Prime & more", role="push button", patience=90)
    story.expect("Ann's stage: the extension is in her browser and her YouTube tab in step", ann,
                 lambda: ann.find(contains="Your YouTube tab is in step")
                 and not ann.find(contains="Add the extension", role="push button"), patience=60)
    story.shot("stream-stage")
    story.dump(ann, "stream-stage")
    story.dump(ben, "stream-stage")
    cat.wait("Cat's room to hold the browser's film",
             lambda: cat.state.get("media", "").strip('"') == browser.FILM_TITLE, patience=60)

    tab.person("v.play()")
    cat.wait("Cat's room to play with the page", lambda: cat.state.get("playing") == "1")
    story.note("the person played in the page: " + film_line(story))
    tab.person("v.currentTime = 60")
    cat.wait("Cat's room to follow the seek to a minute",
             lambda: int(cat.state.get("pos", "0")) >= 60000)
    story.shot("browser-playing")
    story.note("the person sought to 60 s: " + film_line(story))
    tab.person("v.pause()")
    cat.wait("Cat's room to pause with the page", lambda: cat.state.get("playing") == "0")
    story.note("the person paused: " + film_line(story))

    cat.command("seek 30000")
    ann.wait("the page to follow Cat's seek", lambda: abs(tab.film()[0] - 30) < 1.5, patience=60)
    story.note("Cat sought to 30 s: " + film_line(story))
    cat.command("play")
    ann.wait("the page to play with Cat", lambda: not tab.film()[1], patience=60)
    story.note("Cat played: " + film_line(story))
    cat.command("pause")
    ann.wait("the page to pause with Cat", lambda: tab.film()[1], patience=60)
    story.note("Cat paused: " + film_line(story))
    story.shot("browser-followed")
    story.dump(ben, "browser-followed")


STATUS = {"t": "status", "url": "https://www.netflix.com/watch/81234567", "title": "Trip",
          "ready": True, "playing": False, "pos": 0, "dur": 5400000}


def session_run(friend, *args):
    return friend.ask("run", args=list(args))


def frame_of(friend):
    """The program's window frame (the client plus the window manager's _NET_FRAME_EXTENTS):
    x, y, w, h."""
    window = friend.ask("state")["window"]
    out = session_run(friend, "xwininfo", "-id", window)["out"]
    place = {}
    for line in out.splitlines():
        line = line.strip()
        for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                          ("Width:", "w"), ("Height:", "h")):
            if line.startswith(key):
                place[name] = int(line[len(key):].strip())
    extents = session_run(friend, "xprop", "-id", window, "_NET_FRAME_EXTENTS")["out"]
    left = right = top = bottom = 0
    if "=" in extents:
        left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    if "x" not in place:
        return window, (None, None, None, None)
    return window, (place["x"] - left, place["y"] - top, place["w"] + left + right,
                    place["h"] + top + bottom)


def program_windows(friend):
    """Every visible window named as the program's, with its place and states."""
    out = session_run(friend, "sh", "-c",
                      "for w in $(xdotool search --onlyvisible --name '^Dovel Fennet$'); do "
                      "echo \"== $w\"; xwininfo -id $w | grep -E 'Absolute|Width|Height'; "
                      "xprop -id $w _NET_WM_STATE WM_CLASS WM_TRANSIENT_FOR; done")["out"]
    return " | ".join(l.strip() for l in out.splitlines() if l.strip())


def active_window(friend):
    return session_run(friend, "xdotool", "getactivewindow")["out"].strip()


def recording_streams(friend):
    out = session_run(friend, "pactl", "list", "short", "source-outputs")
    return [l for l in out["out"].splitlines() if l.strip()]


def ext_client(story, friend):
    port = friend.wait(f"{friend.who}'s bridge", lambda: bridge_port(friend))
    client = subprocess.Popen([story.args.extension_client, "--port", port,
                               "--key-file", bridge_key(friend)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    heard = []

    def read():
        for line in client.stdout:
            heard.append(line.rstrip("\n"))
    threading.Thread(target=read, daemon=True).start()
    client.heard = heard
    friend.wait(f"{friend.who}'s extension to connect",
                lambda: any(l.startswith("connected") for l in heard))
    return client


def stream_stage_on_ann(story, ann):
    """Ann's tab through a scripted extension, chosen as the room's stream: her stage offers
    floating. The extension's client, kept in story.extensions."""
    story.extensions = []
    ann_ext = ext_client(story, ann)
    story.extensions.append(ann_ext)
    ann_ext.stdin.write(json.dumps(STATUS) + "\n")
    ann_ext.stdin.flush()
    ann.click_on(contains="Netflix, Prime & more", role="push button", patience=90)
    story.expect("Ann's stream stage offers floating", ann,
                 lambda: ann.find(contains="Float the call over the film"), patience=60)
    return ann_ext


def floating(story, ann, ben):
    """Ann's tab through a scripted extension, the stream stage, floating, the mini controls,
    back, leaving the party and signing out."""
    ann_ext = stream_stage_on_ann(story, ann)
    story.shot("stream-stage")
    story.dump(ann, "stream-stage")
    story.dump(ben, "stream-stage")
    story.note("Ben's stream stage: " + " | ".join(
        (e["name"] or e["text"]) for e in ben.find(where=lambda e: e["role"] in ("label",
                                                                              "push button"))
        if "Netflix" in e["name"] + e["text"] or "browser" in e["name"] + e["text"]))
    for friend in (ann, ben):
        story.expect(f"{friend.who}'s call records from the sound server", friend,
                     lambda f=friend: recording_streams(f), patience=30)
        story.note(f"{friend.who}'s recording streams: {recording_streams(friend)}")
    try:
        if os.environ.get("DF_VEZOR_BEN_EXT", "1") == "1":
            streams_on_ben(story, ann, ben, ann_ext)
        else:
            ben_without_extension(story, ann, ben)
    except StoryFailed as failure:
        # The bridge's five ports are shared by every program on this machine.
        story.failed.append("Ben's extension")
        story.note(f"Ben's extension stopped: {failure}; listening: "
                   + " ".join(l.split()[3] for l in subprocess.run(
                       ["ss", "-ltnH"], capture_output=True, text=True,
                       timeout=30).stdout.splitlines() if ":4781" in l))
    try:
        if os.environ.get("DF_VEZOR_SHARE", "1") == "1":
            share_screen(story, ann, ben)
    except StoryFailed as failure:
        story.failed.append("screen sharing")
        story.note(f"screen sharing stopped: {failure}")

    if os.environ.get("DF_VEZOR_CAT_LOOPBACK") == "1":
        failed_call(story, ann)

    window, before = frame_of(ann)
    active = active_window(ann)
    story.note(f"Ann's frame before floating: {before}, active window {active}")
    story.note("Ann's windows before floating: " + program_windows(ann))
    float_button = ann.click_on(contains="Float the call over the film", role="push button")
    try:
        ann.wait("the small window", lambda: frame_of(ann)[1][2] == 400, patience=30)
    except StoryFailed:
        story.note(f"Ann's windows ({ann.ask('state')['window']} read): " + program_windows(ann))
        raise
    time.sleep(1.0)
    _, small = frame_of(ann)
    story.check("the floating frame sits at (1500, 800), 400 x 220", small == (1500, 800, 400, 220),
                str(small))
    above = session_run(ann, "xprop", "-id", window, "_NET_WM_STATE")["out"].strip()
    story.check("the floating window is kept above", "_NET_WM_STATE_ABOVE" in above, above)
    story.check("the active window did not change", active_window(ann) == active,
                f"{active} -> {active_window(ann)}")
    story.shot("floating")
    story.dump(ann, "floating")
    maximise_floating(story, ann, window)

    mic = story.expect("the mini offers Mute", ann, lambda: ann.find(name="Mute"), patience=30)
    muted_before = len(ben.find(name="Muted"))
    if mic:
        ann.click(mic[0])
        story.expect("Mute turns Unmute", ann, lambda: ann.find(name="Unmute"))
        story.expect("a muted badge more on Ben's screen", ben,
                     lambda: len(ben.find(name="Muted")) > muted_before, patience=30)
        story.note(f"Ben's muted badges: {muted_before} -> {len(ben.find(name='Muted'))}")
        story.shot("mini-muted")
        ann.click(mic[0])  # the same place: unmuted again, for the sign-out below
        story.expect("Unmute turns Mute again", ann, lambda: ann.find(name="Mute"))
    laugh = ann.find(name="\U0001F602")
    if laugh:
        ann.click(laugh[0])
    else:
        story.check("the mini offers reactions", False)
    frames(story, "mini-reaction", count=3, pause=0.3)
    ann.click_on(name="Back to the room")
    ann.wait("the ordinary window", lambda: frame_of(ann)[1][2] not in (None, 400), patience=30)
    time.sleep(1.0)
    _, back = frame_of(ann)
    # Floating took the ordinary window from the companion's panel: its bounds come back.
    story.check("back: the ordinary window's bounds", back == story.ann_ordinary,
                f"{story.ann_ordinary} -> {back}")
    story.expect("back: Ann's theatre", ann, lambda: ann.find(contains="of 5 seats"))
    above = session_run(ann, "xprop", "-id", window, "_NET_WM_STATE")["out"].strip()
    story.check("back: no longer kept above", "_NET_WM_STATE_ABOVE" not in above, above)
    story.check("back: not maximised", "_NET_WM_STATE_MAXIMIZED" not in above, above)
    story.shot("back-to-room")

    # Sign out as a person can: the theatre covers the app (and keeps what it covers out of the
    # accessibility tree), and the small floating window holds no account menu, so Ann leaves
    # the party (the leave menu's first entry) and then signs out from the account menu.
    ann.click_on(name="Leave")
    ann.key("Down")
    ann.key("Return")
    story.expect("Ann's theatre closes when she leaves", ann,
                 lambda: not ann.find(contains="of 5 seats"), patience=60)
    story.note(f"pressed: {ann.ask('press', name='Account menu')['pressed']}")
    time.sleep(1.0)
    story.shot("account-menu")
    pressed = ann.ask("press", name="Sign out", role="menu item")["pressed"]
    story.note(f"Sign out pressed: {pressed}")
    if not pressed:
        # The open menu is not always in the tree: its second entry by the keyboard.
        friends.choose(story, ann, "Sign out", 2)
    story.shot("signing-out")
    story.expect("Ann's account screen", ann,
                 lambda: ann.find(name="New here? Create an account") or
                 ann.find(contains="Sign in"), patience=60)
    time.sleep(1.0)
    _, after = frame_of(ann)
    story.check("signed out: the ordinary window is back where it was", after == back,
                f"{back} -> {after}")
    above = session_run(ann, "xprop", "-id", window, "_NET_WM_STATE")["out"].strip()
    story.check("signed out: not kept above", "_NET_WM_STATE_ABOVE" not in above, above)
    story.expect("Ann's sound server has no recording stream", ann,
                 lambda: not recording_streams(ann), patience=30)
    # The host has left: the relay ends her party, or Ben's row goes on without her.
    story.expect("Ann is no longer in Ben's room", ben,
                 lambda: ben.find(contains="2 of 5 seats") or not ben.find(contains="of 5 seats"),
                 patience=60)
    story.shot("signed-out")
    story.dump(ben, "signed-out")
    next_account(story, ann)
    for client in story.extensions:
        client.stdin.close()


def round_bubble(friend):
    """The round 🫧 in the theatre's bar: named by its tooltip alone, where the stage's button
    also carries the emoji."""
    return friend.find(name="Float the call over the film", role="push button")


def bubble(story, ann, ben):
    """A stream film on Ann's and Ben's stages, each with a scripted extension; Ben, then Ann,
    presses the round 🫧 in the theatre's bar, as a person does: the window floats, and no
    extension is asked to open the film."""
    ann_ext = stream_stage_on_ann(story, ann)
    ben_ext = ext_client(story, ben)
    story.extensions.append(ben_ext)
    story.expect("Ben's stage drops Add once his extension connects", ben,
                 lambda: not ben.find(contains="Add the extension", role="push button"),
                 patience=60)
    time.sleep(1.0)
    story.shot("stream-stage")
    for friend, ext in ((ben, ben_ext), (ann, ann_ext)):
        story.dump(friend, "bubble-before")
        rounds = story.expect(f"{friend.who}'s bar shows the round 🫧", friend,
                              lambda f=friend: round_bubble(f), patience=30)
        if not rounds:
            continue
        spot = rounds[0]
        story.note(f"{friend.who}'s round 🫧 at {spot['x']},{spot['y']} {spot['w']}x{spot['h']}")
        for e in friend.find(where=lambda e: e["role"] == "push button"):
            story.note(f"  {friend.who}'s push button {e['name']!r} at {e['x']},{e['y']} "
                       f"{e['w']}x{e['h']}")
        if friend is ben:
            # Ben's window maximised first, as a person keeps it, by a double click on its title.
            window, (x, y, w, _) = frame_of(friend)
            friend.ask("x", args=["xdotool", "mousemove", str(x + w // 3), str(y + 8), "click",
                                  "--repeat", "2", "--delay", "80", "1"])
            time.sleep(2.0)
            state = session_run(friend, "xprop", "-id", window, "_NET_WM_STATE")["out"].strip()
            story.note(f"Ben's window after a double click on its title: {frame_of(friend)[1]}; "
                       f"{state}")
            story.shot("ben-maximised")
            spot = story.expect("Ben's bar shows the round 🫧, maximised", friend,
                                lambda f=friend: round_bubble(f), patience=30)[0]
        heard = len(ext.heard)
        _, before = frame_of(friend)
        friend.click(spot)
        try:
            friend.wait("the small window", lambda f=friend: frame_of(f)[1][2] == 400,
                        patience=20)
            floated = True
        except StoryFailed:
            floated = False
        time.sleep(1.0)
        _, after = frame_of(friend)
        opened = [l for l in ext.heard[heard:] if '"open"' in l]
        story.note(f"{friend.who} pressed the round 🫧: frame {before} -> {after}; the extension "
                   f"heard {ext.heard[heard:]}")
        story.shot(f"bubble-{friend.who.lower()}")
        story.dump(friend, f"bubble-{friend.who.lower()}")
        story.check(f"{friend.who}'s round 🫧 floats the call", floated, str(after))
        story.check(f"{friend.who}'s round 🫧 opens nothing in the browser", not opened,
                    " | ".join(opened))
        if floated:
            friend.click_on(name="Back to the room")
            friend.wait("the ordinary window",
                        lambda f=friend: frame_of(f)[1][2] not in (None, 400), patience=30)
            time.sleep(1.0)
    story.shot("bubble-back")
    for client in story.extensions:
        client.stdin.close()


def maximise_floating(story, ann, window):
    """A double click on the floating window's title bar, as a person maximises a window."""
    _, small = frame_of(ann)
    x, y, w, h = small
    ann.ask("x", args=["xdotool", "mousemove", str(x + w // 3), str(y + 8), "click", "--repeat",
                       "2", "--delay", "80", "1"])
    time.sleep(2.0)
    _, after = frame_of(ann)
    state = session_run(ann, "xprop", "-id", window, "_NET_WM_STATE")["out"].strip()
    story.note(f"the floating window after a double click on its title: {after}; {state}")
    story.shot("floating-maximise-asked")
    story.check("the floating window stays in its corner at its size", after == small,
                f"{small} -> {after}")
    story.check("the floating window is not maximised", "_NET_WM_STATE_MAXIMIZED" not in state,
                state)


def failed_call(story, ann):
    """Cat's call never connects: Ann's camera panel says so, in words the tree reads, and
    offers "Try again"; a tap tries the link anew."""
    said = story.expect("Ann's panel says Cat's call could not connect", ann,
                        lambda: ann.find(contains="Could not connect the call"), patience=300)
    story.shot("call-failed")
    story.dump(ann, "call-failed")
    if said:
        e = said[0]
        story.note(f"the failed line in Ann's tree: role {e['role']!r}, {e['w']}x{e['h']} at "
                   f"{e['x']},{e['y']}: {(e['name'] or e['text'])!r}")
    again = story.expect("a Try again button", ann,
                         lambda: ann.find(name="Try again", role="push button"))
    if again:
        ann.click(again[0])
        story.expect("the failed line goes while the call tries again", ann,
                     lambda: not ann.find(contains="Could not connect the call"), patience=30)
        story.shot("call-trying-again")


def ben_without_extension(story, ann, ben):
    """Ben has no extension: his controls for the film, and what a press of −10 does."""
    story.dump(ben, "ben-no-extension")
    story.shot("ben-no-extension")
    before = story.cat.state.get("pos")
    back = ben.find(name="Back 10 seconds")
    if back:
        ben.click(back[0])
    time.sleep(2.0)
    story.note(f"Ben pressed -10 without the extension: Cat's room pos {before} -> "
               f"{story.cat.state.get('pos')}")
    story.shot("ben-no-extension-pressed")


def next_account(story, ann):
    """Another account on Ann's computer after she signed out: no room, no small window."""
    ann.email = "dan@example.com"
    create_account(ann, "correct horse dan")
    confirm_code(story, ann)
    signed_in(ann)
    recovery_step(ann)
    try:
        first_run(ann)
    except StoryFailed:
        # The intro tour runs once per computer: the second account may not see it.
        story.note("the next account was shown no intro tour")
    story.check("the next account sees no theatre", not ann.find(contains="of 5 seats"))
    ann.click_on(name="Vezor", where=friends.clickable)
    ann.wait_for(contains="Who\u2019s coming?")
    story.check("the next account's Vezor page offers no room",
                not ann.find(contains="Vezor room is still open")
                and not ann.find(name="Back to it") and not ann.find(name="Join"))
    _, frame = frame_of(ann)
    story.note(f"the next account's window: {frame}")
    story.shot("next-account")
    story.dump(ann, "next-account")


def streams_on_ben(story, ann, ben, ann_ext):
    """A scripted extension on Ben's bridge too: his stage's extension row turns done by
    itself, and "Open on Netflix" goes to his extension, not to Ann's (the chooser's)."""
    story.expect("Ben's stage offers to add the extension while none is connected", ben,
                 lambda: ben.find(contains="Add the extension", role="push button"))
    ben_ext = ext_client(story, ben)
    story.extensions.append(ben_ext)
    story.expect("Ben's stage drops Add once his extension connects", ben,
                 lambda: not ben.find(contains="Add the extension", role="push button"))
    story.shot("ben-extension")
    story.dump(ben, "ben-extension")
    ann_heard = len(ann_ext.heard)
    ben.click_on(name="\u2197 Open on Netflix", role="push button")
    story.expect("Ben's extension hears open", ben,
                 lambda: [l for l in ben_ext.heard if '"open"' in l], patience=30)
    story.note("Ben's extension heard: " + " | ".join(ben_ext.heard[-3:]))
    story.check("Ann's extension heard no open",
                not [l for l in ann_ext.heard[ann_heard:] if '"open"' in l],
                " | ".join(ann_ext.heard[ann_heard:]))


CARD = {"red": "#ff0000", "green": "#00ff00", "blue": "#0000ff", "yellow": "#ffff00"}


def colour_counts(path):
    """How many pixels of the screenshot lie near each of the test card's colours."""
    counts = {}
    for name, colour in CARD.items():
        out = subprocess.run(["convert", path, "-fill", "black", "-opaque", "white", "-fuzz", "12%",
                              "-fill", "white", "-opaque", colour, "-fuzz", "0",
                              "-fill", "black", "+opaque", "white",
                              "-format", "%[fx:round(mean*w*h)]", "info:"],
                             capture_output=True, text=True, timeout=120).stdout.strip()
        counts[name] = int(float(out or 0))
    return counts


def test_windows(story, ann):
    """On Ann's display a titled window with a test card and an untitled one, right of where
    her app's window lies."""
    card = os.path.join(story.args.run, "card.png")
    plain = os.path.join(story.args.run, "plain.png")
    subprocess.run(["convert", "-size", "100x300", *[f"xc:{c}" for c in CARD.values()],
                    "+append", card], check=True, timeout=60)
    subprocess.run(["convert", "-size", "300x160", "xc:#808080", plain], check=True, timeout=60)
    for path in (card, plain):
        os.chmod(path, 0o644)
    session_run(ann, "sh", "-c", f"setsid display -title 'Test card' -geometry +1515+60 {card} "
                ">/dev/null 2>&1 &")
    session_run(ann, "sh", "-c", f"setsid display -title '' -geometry +1560+560 {plain} "
                ">/dev/null 2>&1 &")
    time.sleep(3.0)


def share_screen(story, ann, ben):
    """Ann shares the titled test window (test_windows), Ben's stage shows the card, Ann
    stops."""
    names = session_run(ann, "sh", "-c", "for w in $(xdotool search --onlyvisible --name ''); "
                        "do xdotool getwindowname $w; done")["out"]
    story.note("Ann's visible windows: " + " | ".join(n for n in names.splitlines() if n))
    before = os.path.join(story.args.shots, "share-before-ben.png")
    subprocess.run(["import", "-display", ben.display, "-window", "root", "png:" + before],
                   timeout=60, capture_output=True)
    story.note(f"Ben's screen before the share, near the card's colours: {colour_counts(before)}")
    ann.click_on(name="Share your screen", role="push button")
    in_picker = lambda e: e["window"] == "Share your screen"
    ann.wait_for(where=in_picker, patience=30)
    time.sleep(1.0)
    story.shot("share-picker")
    story.dump(ann, "share-picker")
    tiles = sorted({e["name"] for e in ann.find(where=in_picker) if e["name"]
                    and e["w"] >= 100 and e["role"] not in ("dialog", "label", "scroll pane",
                                                           "push button")})
    story.note(f"the picker offers: {tiles}")
    story.check("the picker offers the entire screen and the titled window",
                "Entire screen" in tiles and "Test card" in tiles, str(tiles))
    story.check("nothing else: not the untitled window", set(tiles) == {"Entire screen",
                                                                        "Test card"}, str(tiles))
    ann.click_on(name="Test card", where=in_picker)
    picked = time.monotonic()
    seen = story.expect("Ben's stage says Ann is sharing", ben,
                        lambda: ben.find(contains="Ann is sharing their screen"), patience=30,
                        every=0.25)
    if seen:
        story.note(f"Ben read the sharing line {time.monotonic() - picked:.1f} s after the pick "
                   "(polled: a rough figure)")
    time.sleep(2.0)
    story.shot("sharing")
    story.dump(ben, "sharing")
    shot = sorted(n for n in os.listdir(story.args.shots) if n.endswith("-sharing-ben.png"))[-1]
    counts = colour_counts(os.path.join(story.args.shots, shot))
    story.note(f"Ben's screen while Ann shares, near the card's colours: {counts}")
    story.check("Ben's stage shows the test card's colours",
                all(counts[c] > 2000 for c in ("green", "blue", "yellow")), str(counts))
    story.expect("Ann's chip says she is sharing", ann,
                 lambda: ann.find(contains="You are sharing your screen"))
    ann.click_on(name="Stop", role="push button")
    story.expect("Ben's stage returns to the film", ben,
                 lambda: not ben.find(contains="Ann is sharing their screen"), patience=30)
    story.shot("share-stopped")


def long_room(story, ann, ben):
    """Ann, Ben and Cat in one room for many minutes while their sign-ins run out (long_room)."""
    story_of_a_long_room.run(story, ann, ben)


def mute_at_once(story, ann, ben):
    """Ben, muted as he came in, hears Ann and Cat (mute_at_once)."""
    story_of_a_mute.run(story, ann, ben)


FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
# Ann's wall clock runs 7 s behind (her monotonic clock is left alone), Cat's 5 s ahead.
ANN_SKEW_ENV = {"LD_PRELOAD": FAKETIME, "FAKETIME": "-7s", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
CAT_SKEW_MS = 5000
CARD_SHOWS = 40000  # near-white pixels in the looked-at box once the undimmed card shows


def write_shape(path, shape):
    """A near-white shape as a black-on-white PNG, for a person to look at."""
    width, height, rows = shape
    pbm = path + ".pbm"
    with open(pbm, "wb") as out:
        out.write(f"P4\n{width} {height}\n".encode())
        for row in rows:
            bits = int("".join("1" if b else "0" for b in row).ljust((width + 7) // 8 * 8, "0"),
                       2)
            out.write(bits.to_bytes((width + 7) // 8, "big"))
    subprocess.run(["convert", pbm, path], timeout=60, capture_output=True)
    os.remove(pbm)


def stage_box(friend):
    """The part of the screen the countdown's card and big count lie in: (x, y, w, h)."""
    again = friend.wait_for(name="Count down again from here", role="push button")
    # The card's title: the nearest label above the card's buttons that names the film (the
    # room's header names it too).
    title = max((e for e in friend.find(contains="Panchayat S3E2", role="label")
                 if e["y"] < again["y"]), key=lambda e: e["y"])
    cx = title["x"] + title["w"] // 2
    cy = (title["y"] + again["y"] + again["h"]) // 2
    return (max(0, cx - 300), max(0, cy - 220), 600, 440)


def count_moments(looks):
    """When the count began (the card dimmed) and when it ended (the card back): times of the
    first looks so, or None."""
    began = next((l for l in looks if l.count() < CARD_SHOWS), None)
    if began is None:
        return None, None, []
    ended = next((l for l in looks if l.at > began.at and l.count() >= CARD_SHOWS), None)
    during = [l for l in looks if began.at <= l.at and (ended is None or l.at < ended.at)]
    return began.at, (ended.at if ended else None), during


def settled_figures(shapes):
    """The big count's figures once popped in: shapes caught mid-pop (much smaller than the
    largest) left out, and of shapes of one size in a row the last kept."""
    if not shapes:
        return []
    tallest = max(h for _, h, _ in shapes)
    kept = []
    for shape in shapes:
        if shape[1] < 0.6 * tallest:
            continue
        if kept and kept[-1][:2] == shape[:2]:
            kept[-1] = shape
        else:
            kept.append(shape)
    return kept


def field_text(friend):
    fields = friend.find(where=lambda e: e["role"] == "text" and ":" in e["text"])
    return fields[0]["text"] if fields else None


def countdown(story, ann, ben):
    """On a TV or a phone: Ann names the film, Ben counts everyone down from 1:30; both screens
    are looked at every 50 ms; Cat pauses; Ann counts down again."""
    import grab

    cat = story.cat
    on_a_tv(story, ann, ben, "Panchayat S3E2")
    story.shot("countdown-stage")
    story.dump(ben, "countdown-stage")

    zero = ben.wait("Ben's start field", lambda: [e for e in ben.find(
        where=lambda e: e["role"] == "text" and e["text"] == "0:00")])[0]
    ben.click(zero)
    ben.key("ctrl+a")
    ben.type(" 1:30 ")
    story.expect("Ben's field holds what he typed", ben, lambda: field_text(ben) == " 1:30 ")
    boxes = {f.who: stage_box(f) for f in (ann, ben)}
    go = ben.wait_for(name="3, 2, 1, play!", role="push button")
    heard = len(cat.lines)
    grabbers = {f.who: grab.Grabber(f.display, boxes[f.who]).start() for f in (ann, ben)}
    time.sleep(0.5)
    pressed = time.time()
    ben.click(go)
    cat.wait("Cat's room to turn playing",
             lambda: any(l.startswith("turned playing") for l in cat.lines[heard:]), patience=30)
    time.sleep(1.5)
    looks = {who: g.stop() for who, g in grabbers.items()}
    for who, g in grabbers.items():
        if g.failed:
            story.check(f"looking at {who}'s screen", False, g.failed)
    cat_line = next(l for l in cat.lines[heard:] if l.startswith("turned playing"))
    cat_at = int(cat_line.split()[2]) / 1000.0
    moments = {}
    shapes = {}
    for who, seen in looks.items():
        gaps = [b.at - a.at for a, b in zip(seen, seen[1:])]
        began, ended, during = count_moments(seen)
        story.note(f"{who}: {len(seen)} looks, {max(gaps) * 1000:.0f} ms at most between two; "
                   f"count from {((began or pressed) - pressed) * 1000:.0f} ms after Ben's click"
                   f" to {((ended or pressed) - pressed) * 1000:.0f} ms")
        moments[who] = ended
        shapes[who] = [s for _, s in grab.stable_shapes(during)]
        for i, shape in enumerate(shapes[who]):
            write_shape(os.path.join(story.args.shots, f"count-{who}-{i + 1}.png"), shape)
    moments["cat"] = cat_at
    story.note("playing, in ms after Ben's click: " + ", ".join(
        f"{who} {((at or pressed) - pressed) * 1000:.0f}" for who, at in moments.items()))
    known = [at for at in moments.values() if at]
    spread = (max(known) - min(known)) * 1000 if len(known) == 3 else None
    # A screen shows "playing" at the stage's next redraw (every 200 ms) and is seen at the
    # next look; Cat's program reports its own moment within 5 ms.
    bound = 30 + 20 + 200 + 60
    story.check(f"Ann, Ben and Cat turn playing together: within {bound} ms (the clocks, 20 ms, "
                "the stage's redraw and the looks)", spread is not None and spread <= bound,
                f"spread {spread} ms")
    settled = {who: settled_figures(found) for who, found in shapes.items()}
    story.check("the big count's figures (popped in) are the same on both screens",
                settled["ann"] == settled["ben"] and len(settled["ann"]) >= 3,
                f"ann {[s[:2] for s in settled['ann']]}, ben {[s[:2] for s in settled['ben']]}")

    for friend in (ann, ben):
        story.expect(f"{friend.who}'s stage says playing", friend,
                     lambda f=friend: f.find(name="playing") or f.find(contains="\nplaying"))
    story.check("Ben's field keeps his text", field_text(ben) == " 1:30 ", repr(field_text(ben)))
    story.check("Ann's field reads 0:00", field_text(ann) == "0:00", repr(field_text(ann)))
    story.shot("counted")

    heard = len(cat.lines)
    cat.command("pause")
    for friend in (ann, ben):
        story.expect(f"Cat's pause reaches {friend.who}", friend,
                     lambda f=friend: f.find(name="paused") or f.find(contains="\npaused"),
                     patience=30)
    story.shot("paused-by-cat")

    heard = len(cat.lines)
    ann.click_on(name="Count down again from here", role="push button")
    for friend in (ann, ben):
        story.expect(f"{friend.who} counts down again", friend,
                     lambda f=friend: f.find(name="starting\u2026"), patience=30, every=0.2)
    story.shot("again")
    cat.wait("Cat playing again",
             lambda: any(l.startswith("turned playing") for l in cat.lines[heard:]), patience=30)
    for friend in (ann, ben):
        story.expect(f"{friend.who} plays again", friend,
                     lambda f=friend: f.find(name="playing"), patience=30)
    story.shot("playing-again")
    # Ann's log lines carry her program's clock; the file's time is the machine's.
    log = os.path.join(ann.home, ".local/share/Dovel Fennet/logs/dovel.log")
    with open(log) as lines:
        last = lines.read().splitlines()[-1]
    import datetime
    stamp = datetime.datetime.fromisoformat(last.split(" ", 1)[0]).replace(
        tzinfo=datetime.timezone.utc).timestamp()
    story.note(f"Ann's program's clock: its log's last line is stamped "
               f"{os.path.getmtime(log) - stamp:.1f} s before the file was written")


def host_leaves(story, ann, ben):
    """Ann, the host, names a film on a TV and leaves the party without ending it: Ben and Cat
    stay in the room past the moment a party that ended would close it, count down and pause for
    each other, and Ben's leave menu now offers to end it. Then Ann starts a room of her own with
    Ben from her page while he sits in his: what each of them is shown of the other's
    invitation."""
    cat = story.cat
    on_a_tv(story, ann, ben, "Paddington 2")

    ann.click_on(name="Leave")
    time.sleep(1.0)
    story.shot_of(ann, "ann-leave-menu")
    ann.key("Down")
    ann.key("Return")
    story.expect("Ann's theatre closes when she leaves", ann,
                 lambda: not ann.find(contains="of 5 seats"), patience=60)
    left = time.monotonic()
    story.expect("Ben's room counts two: Ann's seat is gone", ben,
                 lambda: ben.find(contains="2 of 5 seats")
                 and not ben.find(contains="Waiting for"), patience=60)
    story.shot("ann-left")
    # A room whose party ended closes 20 s after it opened, on the second sync without it.
    time.sleep(max(0.0, 30 - (time.monotonic() - left)))
    story.check("Ben is still in the room 30 s after Ann left",
                ben.find(contains="2 of 5 seats")
                and not ben.find(contains="Everyone has left"), "")
    story.check("Cat is still in the room", cat.state.get("room") == "live"
                and "error" not in cat.state, " ".join(f"{k}={v}" for k, v in cat.state.items()
                                                       if k in ("room", "people", "error")))
    story.shot("still-watching")

    heard = len(cat.lines)
    ben.click_on(name="3, 2, 1, play!", role="push button", patience=30)
    cat.wait("Cat's room to turn playing",
             lambda: any(l.startswith("turned playing") for l in cat.lines[heard:]), patience=30)
    story.expect("Ben's stage says playing", ben,
                 lambda: ben.find(name="playing") or ben.find(contains="\nplaying"), patience=30)
    story.shot("ben-counted")
    cat.command("pause")
    story.expect("Cat's pause reaches Ben", ben,
                 lambda: ben.find(name="paused") or ben.find(contains="\npaused"), patience=30)
    story.shot("paused-by-cat")

    ben.click_on(name="Leave")
    time.sleep(1.0)
    story.shot_of(ben, "ben-leave-menu")
    entries = [e["name"] for e in ben.find(role="menu item")]
    story.note(f"Ben's leave menu: {entries}")
    ben.key("Escape")

    # Ann starts a room of her own with Ben from her page; Ben, in his, asks her back in.
    ann.click_on(name="Vezor", where=friends.clickable)
    ann.wait_for(contains="Who\u2019s coming?")
    # The page keeps the friends chosen before: Ben alone is chosen now.
    chip = lambda who: lambda e: e["name"] == who and e["role"] in (
        "check box", "toggle button", "push button") \
        and ann.find(contains="Who\u2019s coming?")[0]["y"] < e["y"]
    for who, wanted in (("Ben", True), ("Cat", False)):
        found = ann.wait_for(where=chip(who))
        if bool(found["checked"]) != wanted:
            ann.click(found)
    story.expect("only Ben's chip is chosen", ann,
                 lambda: ann.find(where=chip("Ben"))[0]["checked"]
                 and not ann.find(where=chip("Cat"))[0]["checked"])
    ann.click_on(where=friends.labelled("\U0001F37F Start watching"))
    story.expect("Ann's own room opens", ann, lambda: ann.find(contains="of 5 seats"),
                 patience=60)
    ben.click_on(name="Invite")
    time.sleep(1.0)
    story.shot_of(ben, "ben-invite-menu")
    ben.key("Down")
    ben.key("Return")
    story.expect("Ann's room waits for Ben", ann, lambda: ann.find(contains="Waiting for Ben"),
                 patience=60)
    story.expect("Ben's room waits for Ann", ben, lambda: ben.find(contains="Waiting for Ann"),
                 patience=60)
    time.sleep(5.0)
    for friend in (ann, ben):
        story.note(f"{friend.who} is shown an invitation card: "
                   f"{bool(friend.find(contains='wants to watch something with you'))}")
    story.shot("each-in-a-room")


def top_bar_widths(friend):
    """The widths the top bar's popcorn and Invite have, as the accessibility tree reads them."""
    popcorn = [e["w"] for e in friend.look()
               if "\U0001F37F" in e["name"] + e["text"] and e["role"] == "label"
               and len(e["name"] + e["text"]) <= 4]
    invite = [e["w"] for e in friend.find(name="Invite")]
    return popcorn, invite


def seats_agree(story, ann, ben, n, count):
    """After a join both theatres seat the same people: Ann's and Ben's seat lines read
    `count` of 5, and Ben waits for nobody (a guest whose room missed the host reads one seat
    fewer, "Waiting for Ann", however long he waits)."""
    line = f"{count} of 5 seats"
    seated = lambda f: f.find(contains=line) and not f.find(contains="Waiting for")
    for friend in (ann, ben):
        story.expect(f"room {n}: {friend.who}'s theatre seats {count}", friend,
                     lambda f=friend: seated(f), patience=45)
    story.check(f"room {n}: both sides seat {count}", seated(ann) and seated(ben),
                " / ".join(f"{f.who}: " + ", ".join(e["name"] for e in f.find(contains="of 5 seats"))
                           + (" waiting" if f.find(contains="Waiting for") else "")
                           for f in (ann, ben)))


def busy_loops(story):
    """DF_VEZOR_LOAD busy loops (default 3), each on one of the cores the story may run on (run it
    under taskset to put the programs on the same few cores), ended with the story."""
    cores = sorted(os.sched_getaffinity(0))
    loops = []
    for k in range(int(os.environ.get("DF_VEZOR_LOAD", "3"))):
        core = cores[-1 - k % len(cores)]
        loops.append(subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"]))
    atexit.register(lambda: [loop.kill() for loop in loops])
    story.note(f"{len(loops)} busy loops on cores {[cores[-1 - k % len(cores)] for k in range(len(loops))]}")
    return loops


def many_rooms(story, ann, ben):
    """Room after room in the same two programs (DF_VEZOR_ROOMS, default 25) on a loaded machine
    (busy_loops): in each Ann and Ben send every reaction, then Ann ends the party, both wait
    DF_VEZOR_IDLE seconds (default 35), and she starts the next one with Ben alone (so Invite
    offers Cat; the second with her camera asked for, which this machine lacks) and names a film
    on a TV. Her page must not offer back a room she ended, and after each join both theatres
    must seat the same people. Both screens are shot after rooms 1, 5, 10, 15, 20 and the last, and the popcorn's
    and Invite's widths are noted for each room."""
    cat = story.cat
    rooms = int(os.environ.get("DF_VEZOR_ROOMS", "25"))
    idle = float(os.environ.get("DF_VEZOR_IDLE", "35"))
    busy_loops(story)
    seats_agree(story, ann, ben, 1, 3)
    chip = lambda who: lambda e: e["name"] == who and e["role"] in (
        "check box", "toggle button", "push button") \
        and ann.find(contains="Who\u2019s coming?")[0]["y"] < e["y"]
    card_join = lambda: sorted(ben.find(name="Join", role="push button"), key=lambda e: -e["y"])
    for n in range(1, rooms + 1):
        if n > 1:
            ann.click_on(name="Vezor", where=friends.clickable)
            ann.wait_for(contains="Who\u2019s coming?")
            if n == 3:
                # The second room was started with a camera this machine lacks: it opened all
                # the same, and its choice of friends was spent like any other.
                story.check("room 3: nobody is still chosen after a start whose camera did not "
                            "open", not any(ann.wait_for(where=chip(who))["checked"]
                                            for who in ("Ben", "Cat")))
            # Cat stays out from the second room on, so Invite offers her.
            for who, wanted in (("Ben", True), ("Cat", False)):
                found = ann.wait_for(where=chip(who))
                if bool(found["checked"]) != wanted:
                    ann.click(found)
            start = "\U0001F4F7 Start with my camera on" if n == 2 else "\U0001F37F Start watching"
            ann.click_on(where=friends.labelled(start))
            story.expect(f"room {n}: Ann's theatre opens", ann,
                         lambda: ann.find(contains="of 5 seats"), patience=60)
            if n == 2:
                story.expect("room 2: Ann is told her camera could not be turned on", ann,
                             lambda: ann.find(contains="camera could not be turned on"))
                story.shot("room-2-no-camera")
            ben.click(ben.wait(f"room {n}: Ben's card", card_join, patience=90)[0])
            story.expect(f"room {n}: Ben's theatre opens", ben,
                         lambda: ben.find(contains="of 5 seats"), patience=90)
            seats_agree(story, ann, ben, n, 2)
            on_a_tv(story, ann, ben, f"Paddington {n}")
        for friend in (ann, ben):
            for reaction in friend.find(where=lambda e: e["name"].startswith("Send ")):
                friend.click(reaction)
                time.sleep(0.2)
        time.sleep(3.0)
        for friend in (ann, ben):
            popcorn, invite = top_bar_widths(friend)
            story.note(f"room {n} {friend.who}: popcorn width {popcorn}, Invite width {invite}")
        if n in (1, 5, 10, 15, 20, rooms):
            story.shot(f"room-{n}")
            story.dump(ann, f"room-{n}")
        if n == rooms:
            break
        ann.click_on(name="Leave")
        time.sleep(1.0)
        entries = [e["name"] for e in ann.find(role="menu item")]
        end = [e for e in ann.find(role="menu item") if "End it" in e["name"]]
        if not end:
            raise StoryFailed(f"room {n}: Ann's leave menu has no End it: {entries}")
        ann.click(end[0])
        story.expect(f"room {n}: Ann's theatre closes", ann,
                     lambda: not ann.find(contains="of 5 seats"), patience=60)
        # The room she just ended is not offered back to her while the relay catches up.
        offered = []
        for _ in range(12):
            offered += ann.find(contains="Vezor room is still open")
            time.sleep(0.25)
        story.check(f"room {n}: Ann's page never offers back the room she ended", not offered,
                    offered[0]["name"] if offered else "")
        if n == 1:
            story.shot("room-1-ended")
        story.expect(f"room {n}: Ben's theatre closes", ben,
                     lambda: not ben.find(contains="of 5 seats"), patience=90)
        if n == 1:
            cat.wait("Cat's room to close", lambda: cat.state.get("room") != "live", patience=90)
        # Idle past the service's unjoined sweep before the next room.
        time.sleep(idle)
