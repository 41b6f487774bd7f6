"""The studio on the shipped program: Ann designs a person, becomes an otter, copies the prompt
for an outside image tool, wears a picture she picked, and goes back to a drawn character;
Ben's chat shows each of her looks. What the stand-in stores is read from its database, what
Ann's program keeps on her computer from her app-data folder.
"""

import glob
import json
import os
import subprocess
import time

import friends
from harness import frames
from steps import open_chat

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_DATA = ".local/share/Dovel Fennet"
# The order of the look's trait choices, in which a saved look lists its traits.
TRAIT_ORDER = ["figure", "skinTone", "faceShape", "bodyBuild", "ageLook", "eyeColor",
               "faceDetail", "hairStyle", "hairColor", "facialHair", "top", "topColor",
               "bottom", "bottomColor", "shoes", "eyewear", "headwear", "earrings", "neckwear"]
# Where the page scrolls: the wheel turns over this point, and what shows lies between these.
WHEEL_AT = (500, 400)
SHOWN_FROM, SHOWN_TO = 60, 750
DESCRIPTION = "a curly-haired girl in a yellow hoodie holding a coffee"


def expected_prompt(description=DESCRIPTION, style_id="sticker", reference=False):
    """The prompt the studio offers for the shipped specification, built from the asset."""
    with open(os.path.join(ROOT, "assets", "shared", "avatar-spec.json"), encoding="utf-8") as f:
        spec = json.load(f)
    style = next((s for s in spec["styles"] if s["id"] == style_id), spec["styles"][0])
    pose = next((p for p in spec["poses"] if p["id"] == "main"), None) or next(
        p for p in spec["poses"] if p["required"])

    def whole(x):
        return int(x * 100 + 0.5) if x >= 0 else -int(-x * 100 + 0.5)

    words = " ".join(description.split()).rstrip(".!")
    size = spec["image"]["size"]
    lines = ["Create ONE image of a character for a small desktop companion app.", "",
             f"Character: {words or 'a friendly, cute character'}.",
             f"Style: {style['prompt']}.", f"Pose: {pose['hint']}."]
    if reference:
        lines.append("I am attaching a reference image. Base the character on it (face, hair, "
                     "outfit and colours), but draw it in the style above and follow every "
                     "format rule below.")
    lines += ["", "Strict format rules (follow every one):",
              f"- A single square image, {size} x {size} pixels, PNG.",
              "- ONE character only, full body from head to feet, facing the camera, standing "
              "upright. Nothing cropped.",
              f"- Centred horizontally. The character is about "
              f"{whole(spec['layout']['characterHeightFraction'])}% of the image height, with "
              f"feet near the bottom and at least {whole(spec['layout']['paddingFraction'])}% "
              "empty space on every side.",
              "- Transparent background. If you cannot make it transparent, use one flat, plain "
              "white background with no gradient, shadow, floor, border or scenery.",
              "- No text, letters, logos, watermarks, speech bubbles or extra objects floating "
              "around.",
              "- Soft, clean edges. Keep the same simple look for the whole body.", "",
              "Return only the image file."]
    return "\n".join(lines)


def sql(story, query, *params):
    db = os.path.join(story.args.run, "standin.db")
    text = query
    for p in params:
        text = text.replace("?", "'" + str(p).replace("'", "''") + "'", 1)
    # The stand-in writes while we read: wait for its lock rather than fail.
    return subprocess.run(["sqlite3", "-cmd", ".timeout 10000", db, text], capture_output=True,
                          text=True, check=True, timeout=60).stdout.strip()


def user_id(story, email):
    return sql(story, "SELECT id FROM users WHERE email = ?", email)


def avatar_pairs(story, uid):
    """The stored profile's avatar as a list of (key, value) pairs, in the stored order."""
    profile = json.loads(sql(story, "SELECT data FROM profiles WHERE user_id = ?", uid),
                         object_pairs_hook=list)
    return dict(profile).get("avatar", [])


def stored_main(story, uid):
    """The stand-in's "main" picture of the user as bytes, or None."""
    hexed = sql(story, "SELECT hex(bytes) FROM pictures WHERE user_id = ? AND name = 'main'", uid)
    return bytes.fromhex(hexed) if hexed else None


def library_sets(friend, uid):
    return sorted(glob.glob(os.path.join(friend.home, APP_DATA, "ai_library", uid, "*")))


def resize(story, friend, width, height):
    friend.ask("resize", width=width, height=height)
    time.sleep(1.0)


def shots_in_two_widths(story, friend, name):
    """The screen as it is (1280 × 800) and with the window 700 wide."""
    story.shot_of(friend, name)
    resize(story, friend, 700, 760)
    story.shot_of(friend, name + "-700")
    story.dump(friend, name + "-700")
    resize(story, friend, 1260, 760)


def reach(friend, name, role=None, where=None, patience=60):
    """The element, scrolled into the window first when the page holds it below or above."""
    element = friend.wait_for(name=name, role=role, where=where, patience=patience)
    for _ in range(60):
        if element["y"] >= SHOWN_FROM and element["y"] + element["h"] <= SHOWN_TO:
            return element
        down = element["y"] + element["h"] > SHOWN_TO
        friend.ask("click", x=WHEEL_AT[0], y=WHEEL_AT[1], button=5 if down else 4)
        time.sleep(0.2)
        element = friend.wait_for(name=name, role=role, where=where, patience=patience)
    return element


def press(friend, name, role=None, where=None, patience=60):
    element = reach(friend, name, role, where, patience)
    friend.click(element)
    return element


def check_look_keys(story, uid, what):
    avatar = avatar_pairs(story, uid)
    keys = [k for k, _ in avatar]
    story.check(f"{what}: the stored avatar holds exactly character, style, traits",
                keys == ["character", "style", "traits"], seen=str(keys))
    values = dict(avatar)
    traits = values.get("traits", [])
    story.check(f"{what}: the 19 traits in their order", [k for k, _ in traits] == TRAIT_ORDER,
                seen=str([k for k, _ in traits]))
    return values, dict(traits)


def run(story, meet):
    """`meet` brings both programs from sign-up to each friend's chat with the other."""
    if not meet(story):
        return
    ann, ben = story.ann, story.ben
    args = story.args
    uid = user_id(story, ann.email)
    story.note(f"Ann's id on the stand-in: {uid}")

    # The sidebar's Studio, then the account menu's "Change my avatar".
    ann.click_on(name="Studio", role="push button")
    ann.wait_for(name="Design a person")
    story.shot("studio-from-sidebar")
    ann.click_on(name="Chats", role="push button")
    ann.click_on(name="Account menu")
    friends.choose(story, ann, "Change my avatar", 1)
    ann.wait_for(name="Design a person")
    press(ann, "Hair")
    press(ann, "Afro", "push button")
    ann.wait_for(name="Save my look", role="push button", where=lambda e: e["enabled"])
    press(ann, "Undo")
    press(ann, "Braids", "push button")
    press(ann, "Save my look", "push button", where=lambda e: e["enabled"])
    story.expect("the save button reads \"Saved \u2661\"", ann,
                 lambda: ann.find(name="Saved \u2661", role="push button"))
    values, traits = check_look_keys(story, uid, "a designed look")
    story.check("the braids are stored", traits.get("hairStyle") == "Braids",
                seen=str(traits.get("hairStyle")))
    story.note(f"stand-in profile avatar after the look: {json.dumps(values)}")
    shots_in_two_widths(story, ann, "designer")
    story.expect("Ben's chat has Ann's new look", ben, lambda: ben.find(name="Message"))
    time.sleep(4)
    story.shot_of(ben, "ben-sees-braids")

    # An otter keeps the style and the traits.
    press(ann, "Animal friends")
    press(ann, "Otter", "push button")
    ann.wait("the otter in the profile",
             lambda: dict(avatar_pairs(story, uid)).get("character") == "otter", patience=60)
    after, otter_traits = check_look_keys(story, uid, "the otter")
    story.check("the otter keeps the style", after.get("style") == values.get("style"))
    story.check("the otter keeps the traits", otter_traits == traits)
    story.note(f"stand-in profile avatar after the otter: {json.dumps(after)}")
    shots_in_two_widths(story, ann, "animal-picker")
    time.sleep(4)
    story.shot_of(ben, "ben-sees-otter")

    # The prompt on the clipboard.
    press(ann, "Make with AI")
    press(ann, "Copy prompt", "push button")
    time.sleep(1)
    clip = subprocess.run(["runuser", "-u", ann.user, "--", "env", "DISPLAY=" + ann.display,
                           "xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True, timeout=30)
    copied = clip.stdout
    with open(os.path.join(args.shots, "clipboard.txt"), "w") as out:
        out.write(copied)
    story.check("the clipboard holds the prompt for the shipped specification",
                copied == expected_prompt(), seen=(copied[:120] or clip.stderr[:200]))

    # A figure on white, picked in the dialog, then worn.
    figure = os.path.join(ann.home, "figure.png")
    subprocess.run(["convert", "-size", "600x600", "xc:white", "-fill", "#c83c3c", "-draw",
                    "rectangle 250,150 350,480", "-fill", "#f0b496", "-draw",
                    "circle 300,105 300,65", figure], check=True, timeout=60)
    os.chmod(figure, 0o644)
    press(ann, "Upload your picture", "push button")
    dialog = lambda e: e["window"] == "Choose your picture"
    ann.wait("the file dialog", lambda: ann.find(where=dialog))
    field = ann.wait("the file name field", lambda: ann.fields(window="Choose your picture"))[-1]
    ann.fill(field, figure)
    ann.key("Return")
    ann.wait("the dialog to close", lambda: not ann.find(where=dialog))
    press(ann, "Use this avatar", "push button", where=lambda e: e["enabled"], patience=120)
    ann.wait("the picture on the stand-in", lambda: stored_main(story, uid), patience=60)
    sets = ann.wait("the picture kept on this computer", lambda: library_sets(ann, uid))
    main = stored_main(story, uid)
    with open(os.path.join(sets[-1], "main.png"), "rb") as f:
        kept = f.read()
    story.check("the library's main.png equals the stand-in's main", kept == main)
    story.note(f"the worn picture: {len(main)} bytes; library sets {len(sets)}")
    with open(os.path.join(args.shots, "worn-main.png"), "wb") as f:
        f.write(main)
    ann.wait_for(name="Go back to a drawn character", role="push button", patience=60)
    shots_in_two_widths(story, ann, "studio-library")
    # A friend's program reads who wears which picture every 180 s.
    story.note("waiting for Ben's program to read the picture index again (every 180 s)")
    time.sleep(190)
    ann.click_on(name="Chats", role="push button")
    open_chat(ann, "Ben")
    ann.click_on(name="Hug")
    frames(story, "ben-sees-picture-hug", count=4, pause=0.6)

    # Back to a drawn character: the set stays in the library and can be worn again.
    ann.click_on(name="Studio", role="push button")
    press(ann, "Go back to a drawn character", "push button")
    ann.wait("no picture on the stand-in", lambda: stored_main(story, uid) is None, patience=60)
    tile = reach(ann, "Wear this picture again")
    tiles = ann.find(name="Wear this picture again")
    story.check("one library tile", len(tiles) == 1, seen=str(len(tiles)))
    story.shot("back-to-drawn")
    time.sleep(190)
    story.shot_of(ben, "ben-sees-drawn")
    ann.click(tile)
    ann.wait("the same picture again", lambda: stored_main(story, uid) == main, patience=60)
    story.check("the tile wears the same bytes again", stored_main(story, uid) == main)
    story.shot("worn-again")
    before = library_sets(ann, uid)
    press(ann, "Remove from this computer")
    ann.wait("the folder to go", lambda: len(library_sets(ann, uid)) < len(before), patience=60)
    story.check("the close button removed the folder",
                not any(os.path.exists(s) for s in before if s not in library_sets(ann, uid)))
    story.shot("library-emptied")
