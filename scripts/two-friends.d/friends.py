"""The friends' own screens, driven on both programs: finding Ben by his Dovel ID, answering the
request, a nickname, a circle with a wave in it, the quick hug from a minimised window, and
leaving the circle to Ben.

Names are found as a person reads them on the screen: a button by its label, a field by its
hint or its place, a menu entry by its text.
"""

import time

from harness import StoryFailed

PANEL = "Add a friend"
HUG_MESSAGE = "Sending you a big, warm hug."  # the catalogue's own words of "hug"
CIRCLE_WORDS = "Tea at five?"


def in_window(title):
    return lambda e: e["window"] == title


def clickable(e):
    return e["role"] not in ("label", "text", "static")


def labelled(label, where=None):
    """A clickable element that reads `label`: by its name, or by its tooltip for an icon."""
    return lambda e: clickable(e) and label in (e["name"], e["description"]) and (
        where is None or where(e))


def shows_text(friend, text, where=None):
    """Elements whose name or text is exactly `text`."""
    return [e for e in friend.find(where=where)
            if e["name"] == text or e["text"].strip() == text]


def panel_fields(friend):
    return friend.fields(window=PANEL)


def read_dovel_id(story, friend):
    """Opens the friend's own panel and reads "@handle" off its handle card; none when the
    panel has no handle card (the older, thinner dialog)."""
    friend.click_on(name=PANEL, role="push button")
    friend.wait("the panel", lambda: friend.find(where=in_window(PANEL)))
    try:
        handle = friend.wait("the Dovel ID on the handle card", lambda: [
            e for e in friend.find(where=in_window(PANEL))
            if (e["name"] + e["text"]).startswith("@") and len(e["name"] + e["text"]) > 1],
            patience=20)
    except StoryFailed:
        handle = None
    story.shot_of(friend, "own-dovel-id")
    story.dump(friend, "own-dovel-id")
    close_panel(friend)
    if not handle:
        return None
    shown = (handle[0]["text"] or handle[0]["name"]).strip()
    return shown[1:]


def close_panel(friend):
    friend.click_on(where=labelled("Close", in_window(PANEL)))
    friend.wait("the panel to close", lambda: not friend.find(where=in_window(PANEL)))


def add_by_dovel_id(story, ann, letters):
    """Ann types the first letters into the search field and adds the one result."""
    ann.click_on(name=PANEL, role="push button")
    search = ann.wait("the search field", lambda: panel_fields(ann))[0]
    ann.fill(search, letters)
    story.shot_of(ann, "search-typed")

    def result_add():
        fields = panel_fields(ann)
        below = fields[1]["y"] if len(fields) > 1 else 10 ** 6
        return [e for e in ann.find(name="Add", role="push button", where=in_window(PANEL))
                if e["enabled"] and e["y"] < below]
    add = ann.wait("an Add button on a result", result_add)
    story.dump(ann, "search-results")
    story.shot_of(ann, "search-results")
    ann.click(add[0])
    story.expect("the result reads \"Sent \u2713\"", ann,
                 lambda: ann.find(contains="Sent \u2713", where=in_window(PANEL)))
    story.shot_of(ann, "sent")
    close_panel(ann)


def answer_request(story, ann, ben):
    story.expect("Ben's sidebar lists it under \"FRIEND REQUESTS\"", ben,
                 lambda: shows_text(ben, "FRIEND REQUESTS"), patience=90)
    story.expect("Ann's sidebar lists hers under \"WAITING FOR AN ANSWER\"", ann,
                 lambda: shows_text(ann, "WAITING FOR AN ANSWER"))
    accept = ben.wait_for(where=labelled("Accept"), patience=90)
    story.shot("request-on-ben")
    ben.click(accept)
    ben.wait("the request to go", lambda: not ben.find(where=labelled("Accept")))
    story.expect("Ben's list shows Ann", ben, lambda: friend_row(ben, "Ann"))
    story.expect("Ann's list shows Ben", ann, lambda: friend_row(ann, "Ben"))
    story.shot("accepted")


def sidebar_left(elements):
    """Where the app's sidebar starts on the screen: its first tab ("Chats"), else the left edge
    of the app's window. The window may sit anywhere, and as the companion's panel it is a box
    inside a window the size of the screen."""
    tabs = [e["x"] for e in elements if e["name"] == "Chats" and e["role"] == "push button"
            and e["w"] > 0]
    if tabs:
        return min(tabs)
    windows = [e["x"] for e in elements if e["window"] == "Dovel Fennet" and e["w"] > 0]
    return min(windows, default=0)


def friend_row(friend, name):
    """The friend's row in the sidebar: the leftmost clickable element named so, within 400 px
    of the sidebar's left edge (a companion's face of the same name floats further right)."""
    elements = [e for e in friend.look() if e["w"] > 0 and e["h"] > 0]
    left = sidebar_left(elements)
    rows = [e for e in elements if e["name"] == name and clickable(e)
            and left - 20 <= e["x"] < left + 400]
    return sorted(rows, key=lambda e: e["x"])


def choose(story, friend, entry, place):
    """An entry of the menu just opened: clicked when the tree shows it, else by the keyboard
    (`place` steps down from the top, dividers skipped)."""
    try:
        friend.click_on(name=entry, where=clickable, patience=5)
        return
    except StoryFailed:
        pass
    story.note(f"{friend.who}: the open menu is not in the accessibility tree; {entry!r} chosen "
               f"by the keyboard. Top-level windows: {friend.ask('windows')['windows']}")
    for _ in range(place):
        friend.key("Down")
    friend.key("Return")


def name_friend(story, ann, old, new):
    """A nickname through the row's menu."""
    row = ann.wait(f"{old}'s row", lambda: friend_row(ann, old))[0]
    ann.click(row, button=3)
    choose(story, ann, "Nickname\u2026", 1)
    field = ann.wait("the nickname field", lambda: [
        e for e in ann.fields() if e["name"] == "Nickname"])[0]
    ann.fill(field, new)
    story.shot_of(ann, "nickname-typed")
    ann.click_on(name="Save", role="push button")
    story.expect(f"Ann's list shows \"{new}\" for {old}", ann, lambda: friend_row(ann, new))


def make_circle(story, ann, name, member):
    ann.click_on(where=labelled("New circle"))
    field = ann.wait("the circle's name field", lambda: [
        e for e in ann.fields() if e["name"] == "Circle name"])[0]
    window = field["window"]
    ann.fill(field, name)
    ann.click_on(name=member, role="check box", where=in_window(window))
    ann.wait_for(name=member, role="check box", where=lambda e: e["checked"])
    story.shot_of(ann, "circle-editor")
    ann.click_on(name="Save", role="push button", where=in_window(window))
    ann.wait("the editor to close", lambda: not [
        e for e in ann.fields() if e["name"] == "Circle name"])


def words_field(friend):
    """The circle pane's words field: named like the chat's, or by its hint."""
    return [e for e in friend.fields() if e["x"] >= 300 and (
        e["name"] == "Message" or "own words" in (e["name"] + e["description"]).lower())]


def wave_in_circle(story, ann, ben, name):
    # The pane's title; its "With …" line does not reach the accessibility tree.
    ann.wait_for(name=name, role="label", where=lambda e: e["x"] >= 300 and e["y"] < 100)
    field = ann.wait("the words field", lambda: words_field(ann))[0]
    ann.fill(field, CIRCLE_WORDS)
    ann.click_on(name="Wave", role="push button", where=lambda e: e["enabled"] and e["x"] >= 300)
    story.expect("Ann's circle pane shows her words", ann,
                 lambda: shows_text(ann, CIRCLE_WORDS, where=lambda e: e["x"] >= 300))
    row = ben.wait(f"\"{name}\" in Ben's circles", lambda: [
        e for e in shows_text(ben, name) if e["x"] < 300], patience=90)[0]
    ben.click(row)

    def under_ann():
        words = shows_text(ben, CIRCLE_WORDS, where=lambda e: e["x"] >= 300)
        labels = shows_text(ben, "Ann", where=lambda e: e["x"] >= 300)
        return [w for w in words for label in labels
                if 0 < w["y"] - label["y"] < 60 and abs(w["x"] - label["x"]) < 40]
    story.expect("Ben's circle pane shows the words under Ann's name", ben, under_ann,
                 patience=90)
    story.shot("circle-wave")
    story.dump(ben, "circle-wave")


def quick_hug(story, ann, ben):
    open_chat_with(ben, "Ann")
    before = len(shows_text(ben, HUG_MESSAGE))
    story.note(f"Ben's chat shows the hug's own words {before} time(s) before the shortcut")
    minimised = ann.ask("minimise")
    story.note(f"Ann's window minimised (still showing: {minimised['showing']})")
    story.shot("ann-minimised")
    ann.key("ctrl+alt+h")
    pressed = time.monotonic()
    seen = story.expect("Ben's chat shows Ann's quick hug", ben,
                        lambda: len(shows_text(ben, HUG_MESSAGE)) > before, patience=90)
    if seen:
        story.note(f"  seen {time.monotonic() - pressed:.1f} s after the press")
    story.shot("quick-hug")
    story.dump(ben, "quick-hug")
    if not ann.ask("running")["running"]:
        raise StoryFailed("Ann's program ended after the shortcut")
    ann.ask("restore")


def open_chat_with(friend, name):
    friend.click(friend.wait(f"{name}'s row", lambda: friend_row(friend, name))[0])
    friend.wait_for(name="Message")


def circle_menu(friend):
    """The circle pane's menu button: the three dots at the end of its header."""
    def dots(e):
        label = (e["name"] + " " + e["description"]).lower().strip()
        return clickable(e) and e["x"] >= 300 and e["y"] < 120 and (
            "menu" in label or "more" in label or label in ("\u2022\u2022\u2022", "\u22ee", "..."))
    friend.click(friend.wait("the circle's menu button", lambda: friend.find(where=dots))[0])


def exit_circle(story, ann, ben, name):
    row = ann.wait(f"\"{name}\" in Ann's circles", lambda: [
        e for e in shows_text(ann, name) if e["x"] < 300])[0]
    ann.click(row)
    circle_menu(ann)
    choose(story, ann, "Exit circle", 2)
    ann.wait_for(name="Exit circle", role="push button")
    story.shot_of(ann, "exit-dialog")
    ann.click_on(name="Exit circle", role="push button")
    story.expect(f"\"{name}\" leaves Ann's circles", ann,
                 lambda: not [e for e in shows_text(ann, name) if e["x"] < 300])
    ben.click(ben.wait(f"\"{name}\" in Ben's circles", lambda: [
        e for e in shows_text(ben, name) if e["x"] < 300])[0])
    # The row counts the members; the pane's "Just you so far" is only on the screenshot.
    story.expect(f"Ben keeps \"{name}\" with nobody else in it", ben,
                 lambda: shows_text(ben, "1 person", where=lambda e: e["x"] < 300), patience=90)
    story.shot("circle-left")
    # The menu's first entry is "Edit circle" for the owner alone; anyone else gets the exit.
    circle_menu(ben)
    story.shot_of(ben, "circle-menu")
    ben.key("Down")
    ben.key("Return")
    opened = ben.wait("the editor or the exit dialog", lambda: [
        e for e in ben.look() if e["name"] in ("Circle name", "Stay") and e["w"] > 0])
    owner = opened[0]["name"] == "Circle name"
    story.check("Ben owns it now: his menu's first entry edits the circle", owner,
                "the exit dialog opened")
    story.shot_of(ben, "circle-menu-entry")
    story.dump(ben, "circle-left")
    ben.click_on(name="Cancel" if owner else "Stay", role="push button")
