"""Steps both programs take the same way: the account screen, the recovery key, the name prompt
and the tour, the thin add-friend dialog, a friend's chat."""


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
    """Past the account screen: its button and fields are gone (the name prompt's may show)."""
    return friend.wait("the signed-in screen", lambda: friend.look() and not friend.find(
        name="Confirm", role="push button") and not [
            f for f in friend.fields() if f["name"] != "Your name"])


def recovery_step(friend):
    """The gate's recovery step: the key is saved, then Done."""
    box = friend.wait_for(name="I saved my recovery key", role="check box")
    if not box["checked"]:
        friend.click(box)
    friend.wait_for(name="I saved my recovery key", role="check box", where=lambda e: e["checked"])
    friend.click_on(name="Done", role="push button", where=lambda e: e["enabled"])
    friend.wait("the gate to let the home screen through",
                lambda: not friend.find(name="I saved my recovery key"))


def first_run(friend):
    """The name prompt's suggestion kept with Save, then the intro tour skipped."""
    friend.click_on(name="Save", role="push button",
                    where=lambda e: e["enabled"] and friend.find(name="Your name"))
    friend.click_on(name="Skip intro", role="push button")
    friend.wait("the tour to close", lambda: not friend.find(name="Skip intro"))


def signed_up(story, friend):
    """A new account ("correct horse" and the friend's name) through the account screen, the
    recovery step and the first run."""
    create_account(friend, "correct horse " + friend.who)
    confirm_code(story, friend)
    signed_in(friend)
    recovery_step(friend)
    first_run(friend)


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
