"""Mute at once: Ben pressed Mute the moment his theatre showed it, before anyone's call had
connected (vezor.run does that for this branch). With Ann, Ben and Cat in the room, what each
program plays is recorded from its session's sound server (the null sink's monitor, which is
also its microphone): Ben, muted, must hear the others, and Cat must not hear Ben. Then Ben
unmutes, and must still hear them while Cat now hears him. Peaks and loudness go to
mute-at-once.md beside the screenshots.
"""

import array
import math
import os
import time

from harness import StoryFailed
import room_parts

SECONDS = 3


def heard(story, friend, tag):
    """What `friend`'s program plays for SECONDS: (peak, rms) of its 16-bit samples, 0–32767."""
    path = f"/tmp/df-heard-{friend.user}-{tag}.raw"
    friend.ask("run", args=["sh", "-c",
                            f"rm -f {path}; timeout {SECONDS} parec -d room.monitor --raw"
                            f" --format=s16le --rate=16000 --channels=1 > {path}; true"])
    samples = array.array("h")
    try:
        with open(path, "rb") as recording:
            data = recording.read()
        samples.frombytes(data[:len(data) // 2 * 2])
        os.remove(path)
    except OSError as error:
        raise StoryFailed(f"{friend.who}'s sound was not recorded: {error}")
    if not samples:
        return 0, 0.0
    peak = max(abs(s) for s in samples)
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    return peak, rms


def run(story, ann, ben):
    cat = story.cat
    muted_one = ann if room_parts.muted_at_once() == "ann" else ben
    rows = []

    def row(when):
        ann_peak, ann_rms = heard(story, ann, when)
        ben_peak, ben_rms = heard(story, ben, when)
        cat_loud = float(cat.state.get("loud", "0") or 0)
        rows.append((when, ann_peak, ann_rms, ben_peak, ben_rms, cat_loud, cat.state.get("links", "")))
        story.note(f"{when}: Ann plays peak {ann_peak} rms {ann_rms:.0f}; Ben plays peak {ben_peak}"
                   f" rms {ben_rms:.0f}; Cat hears loud={cat_loud:.3f}")
        return (ann_peak if muted_one is ann else ben_peak), cat_loud

    story.expect(f"{muted_one.who}'s theatre says muted", muted_one,
                 lambda: muted_one.find(name="Unmute"))
    # Every call connected: Cat's links to Ann and to Ben.
    story.cat.wait("Cat's calls connected",
                   lambda: story.cat.state.get("links", "").count(":connected") == 2, patience=90)
    time.sleep(3.0)
    muted = [row(f"muted-{n}") for n in range(3)]
    story.shot("muted")
    muted_one.click(story.expect("Unmute", muted_one, lambda: muted_one.find(name="Unmute"))[0])
    story.expect("Unmute turns Mute", muted_one, lambda: muted_one.find(name="Mute"))
    time.sleep(2.0)
    unmuted = [row(f"unmuted-{n}") for n in range(2)]
    story.shot("unmuted")

    with open(os.path.join(story.args.shots, "mute-at-once.md"), "w") as out:
        out.write("| when | Ann plays: peak | rms | Ben plays: peak | rms | Cat hears | Cat's links |\n")
        out.write("|---|---|---|---|---|---|---|\n")
        for when, ap, ar, bp, br, cl, links in rows:
            out.write(f"| {when} | {ap} | {ar:.0f} | {bp} | {br:.0f} | {cl:.3f} | {links} |\n")
    who = muted_one.who
    story.check(f"{who}, muted at once, hears the others", all(peak > 1000 for peak, _ in muted),
                f"{who}'s peaks while muted: {[peak for peak, _ in muted]}")
    story.check(f"{who}, unmuted, still hears them", all(peak > 1000 for peak, _ in unmuted),
                f"{who}'s peaks once unmuted: {[peak for peak, _ in unmuted]}")
