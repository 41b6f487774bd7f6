"""What the Vezor stories share: who is who in a room of Ann, Ben and Cat, how long the long
room's sign-ins last, who mutes at once, and naming a film watched on a TV. vezor and the
stories it runs (long_room, mute_at_once) import it; it imports none of them."""

import os

from relay import RelayRefused

LONG_ROOM_TOKEN_SECONDS = 240


def muted_at_once():
    """Who mutes at once in the mute-at-once story: DF_VEZOR_MUTED, ann or ben (default)."""
    return os.environ.get("DF_VEZOR_MUTED", "ben")


def ann_id(story):
    """Ann's id: Cat's only friend, as the relay lists it."""
    try:
        return story.cat_sender.friends()[0].upper()
    except RelayRefused:
        # Cat's sign-up's token ran out meanwhile (the stand-in may be told to give short ones).
        story.cat_sender.sign_in()
        return story.cat_sender.friends()[0].upper()


def ben_id(story):
    """Ben's id as the relay writes it: the one of the three people who is neither Cat nor Ann."""
    if not hasattr(story, "ben_relay_id"):
        cat_id = next(l.split(" ", 1)[1] for l in story.cat.lines if l.startswith("ready "))
        people = story.cat.state.get("people", "").split(",")
        others = [p for p in people if p and p != cat_id]
        story.ben_relay_id = None
        for person in others:
            if person != story.ann_relay_id:
                story.ben_relay_id = person
    return story.ben_relay_id or "?"


def on_a_tv(story, ann, ben, title):
    """Ann names the film everyone watches on a TV or a phone; both stages name it."""
    ann.click_on(contains="On a TV or phone", role="push button", patience=60)
    field = ann.wait_for(where=lambda e: e["role"] == "text"
                         and e["name"] == "What are you watching?", patience=30)
    ann.click(field)
    ann.type(title)
    ann.click_on(name="Ready", role="push button")
    for friend in (ann, ben):
        story.expect(f"{friend.who}'s stage names the film", friend,
                     lambda f=friend: f.find(contains=title), patience=60)
