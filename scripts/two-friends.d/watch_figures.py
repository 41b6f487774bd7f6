"""Figures of the Vezor left alone, after the two friends have met: Ann's CPU share (from /proc,
through bench/idle_figures.sh) on her Vezor page, in a room with Ben before a film is chosen, and
while a 640x360 film plays for both. DF_WATCH_FIGURES_SECONDS sets each measurement's length
(default 60). Screenshots of each state go beside the figures."""

import os
import subprocess
import time

import friends
from harness import program_pid
from watch import pick_file

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECONDS = int(os.environ.get("DF_WATCH_FIGURES_SECONDS", "60"))
FILM_SECONDS = 240
WIDTH, HEIGHT, RATE = 640, 360, 30
SETTLE = 10  # seconds for what a step started to come to rest before it is measured


def measure(story, friend, what):
    pid = program_pid(friend)
    if pid is None:
        story.check(f"{friend.who}'s program runs to be measured", False)
        return
    figures = subprocess.run([os.path.join(ROOT, "bench", "idle_figures.sh"), str(pid),
                              str(SECONDS)], capture_output=True, text=True,
                             timeout=SECONDS + 60)
    for line in (figures.stdout + figures.stderr).splitlines():
        story.note(f"figures, {what}, {friend.who}: {line}")


def make_film(path):
    """A VP8 and Opus WebM: a moving ball over the test pattern, and a quiet tone."""
    audio_buffers = FILM_SECONDS * 48000 // 1024
    subprocess.run(
        ["gst-launch-1.0", "-q", "-e", "webmmux", "name=mux", "!", "filesink", f"location={path}",
         "videotestsrc", f"num-buffers={FILM_SECONDS * RATE}", "pattern=ball", "!",
         f"video/x-raw,width={WIDTH},height={HEIGHT},framerate={RATE}/1", "!", "vp8enc",
         "deadline=1", "target-bitrate=1000000", f"keyframe-max-dist={RATE}", "!", "mux.",
         "audiotestsrc", f"num-buffers={audio_buffers}", "samplesperbuffer=1024", "volume=0.05",
         "!", "audio/x-raw,rate=48000,channels=2", "!", "audioconvert", "!", "opusenc", "!",
         "mux."], check=True, timeout=600)
    os.chmod(path, 0o644)
    return path


def run(story):
    ann, ben = story.ann, story.ben
    film = make_film(os.path.join(story.args.run, "figures.webm"))

    ann.click_on(name="Vezor", where=friends.clickable)
    ann.wait_for(contains="Who\u2019s coming?")
    time.sleep(SETTLE)
    story.shot("figures-vezor-page")
    measure(story, ann, "the Vezor page")

    friends.open_chat_with(ann, "Ben")
    ann.click_on(name="Watch together on the Vezor")
    ben.click_on(name="Join", role="push button", patience=60)
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees two seats taken", friend,
                     lambda f=friend: f.find(name="2 of 5 seats taken"), patience=60)
    story.expect("Ann's card asks what to watch", ann,
                 lambda: ann.find(name="What are we watching?"))
    time.sleep(SETTLE)
    story.shot("figures-room-no-film")
    measure(story, ann, "a room of two, no film")

    pick_file(ann, "\U0001F39E\ufe0f A movie file", film)
    story.expect("Ben is asked for his copy", ben,
                 lambda: ben.find(contains="Pick my copy"), patience=60)
    pick_file(ben, "\U0001F39E\ufe0f Pick my copy", film)
    ann.click(ann.wait_for(name="Play for everyone", patience=60))
    story.expect("the film plays on Ann's side", ann,
                 lambda: ann.find(name="Pause for everyone"), patience=60)
    time.sleep(SETTLE)
    story.shot("figures-film-plays")
    measure(story, ann, f"a {WIDTH}x{HEIGHT} film playing")
    story.shot("figures-film-still-plays")
    story.check("the film still plays on Ann's side", ann.find(name="Pause for everyone"))
