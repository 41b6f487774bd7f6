"""The watch story, after the two friends have met: Ann opens the Vezor from her chat with Ben,
Ben joins from the invitation, both sit in the theatre, Ann's heart rises on both screens, the
seats show who is muted, and Ann ends the party for everyone. Every step is judged by what each program's
accessibility tree shows, with a screenshot of both displays."""

from harness import frames

HEART = "\u2764\ufe0f"


def seats(friend, line):
    """The theatre's top bar reads `line` (its muted line is named by its whole text)."""
    return friend.find(name=line)


def run(story):
    ann, ben = story.ann, story.ben
    ann.click_on(name="Watch together on the Vezor")
    story.expect("Ann's theatre opens, alone", ann, lambda: seats(ann, "1 of 5 seats taken"),
                 patience=60)
    story.shot("vezor-ann-alone")
    story.dump(ann, "vezor-ann-alone")

    story.expect("Ben is invited by Ann", ben, lambda: ben.find(name="Ann invites you"),
                 patience=60)
    story.shot("vezor-invited")
    ben.click_on(name="Join", role="push button")
    story.expect("Ben's theatre opens", ben, lambda: ben.find(contains="seats taken"),
                 patience=60)
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees two seats taken", friend,
                     lambda f=friend: seats(f, "2 of 5 seats taken"), patience=60)
    story.expect("Ben's invitation row is gone", ben, lambda: not ben.find(name="Ann invites you"))
    story.shot("vezor-together")
    story.dump(ben, "vezor-together")
    story.expect("Ann's card asks what to watch", ann,
                 lambda: ann.find(name="What are we watching?"))

    ann.click_on(name="Send " + HEART)
    frames(story, "vezor-heart", count=3, pause=0.3)

    # These sessions have no microphone: each seat wears the muted badge, on both screens.
    for friend in (ann, ben):
        story.expect(f"{friend.who} sees both seats muted", friend,
                     lambda f=friend: len(f.find(name="Muted")) == 2)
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
