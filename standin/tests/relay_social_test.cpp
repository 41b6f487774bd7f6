// The relay's people side as the client meets it: registration, the snapshot and its revision,
// friend requests, profiles, handles and search, blocks, nicknames, preferences, account
// deletion, strict bodies and the detailed request log.

#include "relay_fixture.h"

#include <QTcpSocket>

namespace df::testing {
namespace {

// Gives the look that the profile tests send and later compare against whole. The traits stay
// fixed and callers can vary just the character, so a save that comes back equal to look() shows
// that nothing was added or lost.
Json look(const char *character = "human-1")
{
    return { { "character", character }, { "style", 0 }, { "traits", { { "hair", "curly" } } } };
}

// A profile save as the client builds it.
Json profileBody(const std::string &name)
{
    // chosenNameProfile supplies the base of the body. Availability and mood are set here with
    // plain values, so a test that cares about them writes its own over them afterwards.
    Json body = StandinProcess::chosenNameProfile(name, look());
    body["availability"] = "online";
    body["mood"] = "default";
    return body;
}

// Builds the body shared by v2/friends and v2/connect. The key says how the person is named:
// "email", "handle" or "code". The partner flag is part of the body too: leaving it out is refused
// as bad_body in the strict bodies test.
Json ask(const char *key, const QString &value)
{
    return { { key, value.toStdString() }, { "partner", false } };
}

// Returns a reference into the snapshot it is given. When called on a temporary such as sync(bo),
// the result must be copied into a Json or used within the same expression, because the reference
// dies with the snapshot.
const Json &onlyRequest(const Json &snapshot)
{
    // This check does not stop the test. With an empty list the at(0) below throws instead, and
    // the dump printed here shows what the snapshot held.
    EXPECT_EQ(snapshot.at("requests").size(), 1u) << snapshot.at("requests").dump();
    return snapshot.at("requests").at(0);
}

// Walks one user from a bare sign-in to a registered profile. The order matters: the refused calls
// must come before v2/register, and the checks on the starting snapshot before anything else
// changes it.
TEST_F(RelayTest, EveryOperationWaitsForRegistration)
{
    const StandinUser ann = standin.createUser("ann.lee@example.com");
    // Each row is a call that is well formed apart from the missing profile, so the refusal can
    // only be about registration. The offline row sends an empty object because a POST without a
    // body would be refused as bad_body.
    const struct
    {
        QByteArray method;
        QString operation;
        Json body;
    } calls[] = { { "GET", "v2/sync", nullptr },
                  { "GET", "v2/handle", nullptr },
                  { "GET", "v2/devices", nullptr },
                  { "GET", "v2/keys", nullptr },
                  { "POST", "v2/offline", Json::object() } };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.operation.toStdString());
        EXPECT_TRUE(refused(call(ann, c.method, c.operation, c.body), 404, "no_profile"));
    }

    const Json starter = { { "name", "Ann" }, { "avatar", look() } };
    const Response registered = call(ann, "POST", "v2/register", starter);
    ASSERT_EQ(registered.status, 200) << registered.body.toStdString();
    // A reference into registered.json, which lives until the end of the test, so no copy is
    // needed.
    const Json &profile = registered.json.at("profile");
    EXPECT_EQ(profile.at("id"), id(ann));
    EXPECT_EQ(profile.at("email"), "ann.lee@example.com");
    EXPECT_EQ(profile.at("name"), "Ann");
    EXPECT_EQ(profile.at("avatar"), look());
    EXPECT_EQ(profile.at("nameChosen"), false);
    // Every privacy switch starts off.
    for (const char *key : { "shareOnline", "privatePreview", "paused" })
        EXPECT_EQ(profile.at(key), false) << key;
    // These lists must be present and empty. A missing key would make at() throw, so the loop also
    // pins that a new user's snapshot has the full set of keys.
    for (const char *key : { "connections",
                             "moments",
                             "circles",
                             "groupPeople",
                             "groupMoments",
                             "requests",
                             "chatPreferences",
                             "watchParties" })
        EXPECT_EQ(registered.json.at(key), Json::array()) << key;
    EXPECT_EQ(registered.json.at("nicknames"), Json::object());
    EXPECT_EQ(call(ann, "GET", "v2/handle").text("handle"), "ann.lee");

    // Registering twice is an error even with an identical body; it does not quietly return the
    // existing profile.
    EXPECT_TRUE(refused(call(ann, "POST", "v2/register", starter), 409, "already_registered"));
    const Response synced = call(ann, "GET", "v2/sync");
    EXPECT_EQ(synced.status, 200);
    EXPECT_FALSE(synced.header("x-df-revision").isEmpty());
    // Compares the two documents whole, so register and sync must build the same snapshot. A field
    // added to just one of them, or one that differs from call to call, fails here.
    EXPECT_EQ(synced.json, registered.json);
}

// Takes one pair through decline and accept and another through cancel and a mutual request. Each
// stage relies on the one before having left no open request, since onlyRequest expects exactly
// one.
TEST_F(RelayTest, FriendRequestsByEmailHandleAndCode)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");

    // By e-mail, then declined.
    const Response asked = call(ann, "POST", "v2/friends", ask("email", "Bonnie@Example.com"));
    ASSERT_EQ(asked.status, 200) << asked.body.toStdString();
    const Json &outgoing = onlyRequest(asked.json);
    EXPECT_EQ(outgoing.at("direction"), "outgoing");
    // Even for an outgoing request, "sender" holds the other person, here Bo, and not the one who
    // asked. The comparison is exact, so any further field shown to a stranger fails the test.
    EXPECT_EQ(outgoing.at("sender"),
              Json({ { "id", id(bo) },
                     { "name", "Bo" },
                     { "avatar", sync(bo).at("profile").at("avatar") } }))
        << "a stranger sees the name and the look only";
    // A copy, because the snapshot is a temporary. It is needed below, after the call has
    // returned.
    const Json incoming = onlyRequest(sync(bo));
    EXPECT_EQ(incoming.at("direction"), "incoming");
    EXPECT_EQ(incoming.at("sender").at("id"), id(ann));
    EXPECT_EQ(incoming.at("id"), outgoing.at("id"));
    // Builds the body for v2/requests. The id is the same on both sides, as checked just above, so
    // either person's view of the request can be used to answer it.
    const auto answer = [](const Json &request, const char *decision) {
        return Json { { "id", request.at("id") }, { "decision", decision } };
    };
    // Ann does hold this request, but as its sender. The wrong role gets the same not_found as an
    // unknown person would, and the request must survive both failed attempts so that Bo can
    // decline it below.
    EXPECT_TRUE(
        refused(call(ann, "POST", "v2/requests", answer(incoming, "accept")), 404, "not_found"))
        << "only the person asked answers";
    EXPECT_TRUE(
        refused(call(bo, "POST", "v2/requests", answer(incoming, "cancel")), 404, "not_found"))
        << "only the person asking cancels";
    // Declining removes the request on both sides and makes no friendship. It also does not stop
    // Ann from asking again, which the next stage depends on.
    EXPECT_EQ(call(bo, "POST", "v2/requests", answer(incoming, "decline")).status, 200);
    EXPECT_EQ(sync(ann).at("requests"), Json::array());
    EXPECT_EQ(sync(ann).at("connections"), Json::array());

    // By handle, then accepted.
    EXPECT_EQ(call(bo, "GET", "v2/handle").text("handle"), "bonnie");
    // The stored handle is bonnie, so this also shows that handles are matched without regard to
    // case.
    ASSERT_EQ(call(ann, "POST", "v2/friends", ask("handle", "Bonnie")).status, 200);
    const Response accepted
        = call(bo, "POST", "v2/requests", answer(onlyRequest(sync(bo)), "accept"));
    ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
    // Friendship is mutual: one accept must show up in the answer to Bo and in Ann's next sync
    // alike.
    EXPECT_EQ(ids(accepted.json, "connections"), std::vector { id(ann) });
    EXPECT_EQ(ids(sync(ann), "connections"), std::vector { id(bo) });
    EXPECT_EQ(sync(ann).at("requests"), Json::array());
    const Json friendView = sync(ann).at("connections").at(0);
    EXPECT_EQ(friendView.at("name"), "Bo");
    EXPECT_FALSE(friendView.contains("email")) << "friends do not see each other's address";

    // By invite code (typed with a hyphen), then cancelled.
    const QString code
        = QString::fromStdString(sync(cy).at("profile").at("inviteCode").get<std::string>());
    // Puts a hyphen after the fourth character, so a code like ZZZZ9999 would be typed as
    // ZZZZ-9999. The relay has to ignore the hyphen when it looks the code up.
    ASSERT_EQ(
        call(ann, "POST", "v2/connect", ask("code", code.left(4) + u'-' + code.mid(4))).status,
        200);
    // Read from Cy's side but cancelled by Ann, which works because both see the same request id.
    const Json toCy = onlyRequest(sync(cy));
    EXPECT_EQ(toCy.at("sender").at("id"), id(ann));
    EXPECT_EQ(call(ann, "POST", "v2/requests", answer(toCy, "cancel")).status, 200);
    EXPECT_EQ(sync(cy).at("requests"), Json::array());

    // Asked both ways, two people are friends at once.
    ASSERT_EQ(call(cy, "POST", "v2/friends", ask("email", ann.email)).status, 200);
    const Response mutual = call(ann, "POST", "v2/friends", ask("email", cy.email));
    // The extra parentheses are needed: braces do not protect a comma from the preprocessor, so
    // without them EXPECT_EQ would see three arguments.
    EXPECT_EQ(ids(mutual.json, "connections"), (std::vector { id(bo), id(cy) }));
    EXPECT_EQ(mutual.json.at("requests"), Json::array());

    // Runs last because the already_friends row needs the friendship made above. The remaining
    // rows cover asking oneself and an unknown person by address, by handle and by code.
    const struct
    {
        QString operation;
        Json body;
        int status;
        std::string reason;
    } refusals[] = {
        { "v2/friends", ask("email", bo.email), 409, "already_friends" },
        { "v2/friends", ask("email", ann.email), 400, "self" },
        { "v2/friends", ask("email", "nobody@example.com"), 404, "not_found" },
        { "v2/friends", ask("handle", "nobody.here"), 404, "not_found" },
        { "v2/connect", ask("code", "ZZZZ9999"), 404, "not_found" },
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.body.dump());
        EXPECT_TRUE(refused(call(ann, "POST", r.operation, r.body), r.status, r.reason));
    }
}

// The revision belongs to what one caller can see, not to the relay as a whole. The test holds on
// to one old revision and sends it after a stranger's change and after a friend's change,
// expecting different answers.
TEST_F(RelayTest, SyncAnswers304UntilSomethingTheCallerSeesChanges)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    // Syncs as Ann with the given revision in the request header, which is how a client says what
    // it already has.
    const auto syncWith = [this, &ann](const QByteArray &revision) {
        return call(ann, "GET", "v2/sync", nullptr, { { "X-DF-Revision", revision } });
    };

    const QByteArray revision = call(ann, "GET", "v2/sync").header("x-df-revision");
    ASSERT_FALSE(revision.isEmpty());
    // Nothing has changed, so the body must be empty, yet the revision still comes back in the
    // header.
    const Response unchanged = syncWith(revision);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.isEmpty());
    EXPECT_EQ(unchanged.header("x-df-revision"), revision);

    // Cy is no friend of Ann, so saving Cy's profile must leave Ann's revision valid. If it
    // counted, strangers' edits would make clients fetch full snapshots for nothing.
    ASSERT_EQ(call(cy, "PUT", "v2/profile", profileBody("Cyrus")).status, 200);
    EXPECT_EQ(syncWith(revision).status, 304) << "a stranger's change is not the caller's world";

    ASSERT_EQ(call(bo, "PUT", "v2/profile", profileBody("Bobby")).status, 200);
    const Response changed = syncWith(revision);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.header("x-df-revision"), revision);
    EXPECT_EQ(changed.json.at("connections").at(0).at("name"), "Bobby");
    // The new revision must be usable at once. If producing a snapshot altered the revision by
    // itself, this would answer 200 and the client would never settle.
    EXPECT_EQ(syncWith(changed.header("x-df-revision")).status, 304);
    // An unknown revision is not an error. It is treated as out of date and gets the full
    // snapshot.
    EXPECT_EQ(syncWith("not-a-revision").status, 200);
}

// Follows one save through three views: the answer to Ann, what Bo sees as a friend, and what Bo
// sees once Ann stops sharing her presence. The same body is changed and sent again, so later
// steps build on its earlier fields.
TEST_F(RelayTest, ProfileSaveKeepsWhatTheClientMaySendAndShowsFriendsTheirPart)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);

    // Taken in UTC to match the birthdayTimeZone sent below. The relay must find that today is the
    // birthday, and mixing time zones here could put the two on different days.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    Json body = profileBody("Ann Lee");
    // The save succeeds even with this extra address, but it is dropped: the avatar that comes
    // back must equal look() exactly.
    body["avatar"]["url"] = "https://tracker.example/pixel.png";
    body["availability"] = "dnd";
    body["mood"] = "sleepy";
    body["privatePreview"] = true;
    body["birthdayMonth"] = today.month();
    body["birthdayDay"] = today.day();
    body["birthdayTimeZone"] = "UTC";
    body["state"] = "Reading";
    // Names Cy alone, who is not a friend. Bo is therefore not among the recipients, and the state
    // key must be missing from his view of Ann.
    body["stateRecipients"] = Json::array({ id(cy) });
    const Response saved = call(ann, "PUT", "v2/profile", body);
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    const Json &own = saved.json.at("profile");
    EXPECT_EQ(own.at("name"), "Ann Lee");
    EXPECT_EQ(own.at("avatar"), look()) << "only the relay sets a picture address";
    EXPECT_EQ(own.at("email"), "annie@example.com");
    EXPECT_EQ(own.at("privatePreview"), true);
    EXPECT_EQ(own.at("birthdayToday"), true);

    // A copy, since the snapshot is a temporary, and not const, because it is filled again after
    // the second save.
    Json seen = sync(bo).at("connections").at(0);
    EXPECT_EQ(seen.at("name"), "Ann Lee");
    EXPECT_EQ(seen.at("availability"), "dnd");
    EXPECT_EQ(seen.at("mood"), "sleepy");
    EXPECT_EQ(seen.at("birthdayToday"), true);
    EXPECT_EQ(seen.at("online"), true);
    // These keys must be absent, not merely false or empty. A friend who could read "paused" as
    // false would still learn how a private switch is set.
    for (const char *hidden : { "email", "privatePreview", "paused", "inviteCode", "state" })
        EXPECT_FALSE(seen.contains(hidden)) << hidden;

    const Response away = call(ann, "POST", "v2/offline", Json::object());
    EXPECT_EQ(away.json.at("profile").at("online"), false);
    EXPECT_EQ(sync(bo).at("connections").at(0).at("online"), false) << "gone offline";
    // This sync is made for its side effect: an ordinary call by Ann puts her back online after
    // v2/offline.
    ASSERT_EQ(call(ann, "GET", "v2/sync").status, 200);
    EXPECT_EQ(sync(bo).at("connections").at(0).at("online"), true) << "back with the next call";

    // Ann has just made calls, so she would otherwise count as online. The switch has to win over
    // her real activity.
    body["shareOnline"] = false;
    body["stateRecipients"] = Json::array();
    ASSERT_EQ(call(ann, "PUT", "v2/profile", body).status, 200);
    seen = sync(bo).at("connections").at(0);
    EXPECT_EQ(seen.at("online"), false) << "not sharing shows nobody online";
    EXPECT_EQ(seen.at("state"), "Reading") << "a state for nobody in particular is for all friends";
}

// Bo does the searching throughout, so results are seen from his side. Ann's handle is set first
// because the later queries are all beginnings of, or near misses for, ann.lee.
TEST_F(RelayTest, HandlesAreUniqueAndPeopleAreFoundByTheirBeginning)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");

    // Spaces at the ends are trimmed and capitals lowered before the handle is stored, and the
    // answer gives the stored form.
    const Response set = call(ann, "PUT", "v2/handle", { { "handle", " Ann.Lee " } });
    EXPECT_EQ(set.text("handle"), "ann.lee");
    // ANN.LEE folds to ann.lee, which Ann already holds. Comparing the text as typed would let two
    // people have handles that differ only in case.
    EXPECT_TRUE(
        refused(call(bo, "PUT", "v2/handle", { { "handle", "ANN.LEE" } }), 409, "handle_taken"));
    // One is too short at two characters, one has a space, one is 21 characters long and one has
    // an @ inside. A bad form gets 400, while a well-formed handle in use gets 409.
    for (const char *bad : { "an", "ann lee", "twenty-one-characters", "ann@lee" })
        EXPECT_TRUE(refused(call(bo, "PUT", "v2/handle", { { "handle", bad } }), 400, "bad_handle"))
            << bad;

    // The query is percent-encoded before it goes into the address, so the @ in "@ann." travels as
    // %40.
    const auto search = [this, &bo](const QString &query) {
        return call(bo,
                    "GET",
                    u"v2/people?q="_s + QString::fromLatin1(QUrl::toPercentEncoding(query)))
            .json.at("people");
    };
    // The leading @ is dropped and the rest is matched from the start of the handle, so "@ann."
    // finds ann.lee.
    const Json found = search(u"@ann."_s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at(0),
              Json({ { "id", id(ann) },
                     { "name", "Ann" },
                     { "handle", "ann.lee" },
                     { "status", "none" },
                     { "avatar", sync(ann).at("profile").at("avatar") } }));
    EXPECT_EQ(search(u"an"_s), Json::array()) << "three characters at least";
    EXPECT_EQ(search(u"bon"_s), Json::array()) << "nobody finds themselves";
    // If the underscore worked as a wildcard, as in an SQL LIKE pattern, a_n would match the start
    // of ann.lee and this list would not be empty.
    EXPECT_EQ(search(u"a_n"_s), Json::array()) << "an underscore is a character, not a wildcard";

    // The status is the searcher's own view. Bo's request makes it "requested", and Ann asking him
    // in return makes them friends at once, so it moves to "friend" without an accept.
    ASSERT_EQ(call(bo, "POST", "v2/friends", ask("handle", "ann.lee")).status, 200);
    EXPECT_EQ(search(u"ann"_s).at(0).at("status"), "requested");
    ASSERT_EQ(call(ann, "POST", "v2/friends", ask("email", bo.email)).status, 200);
    EXPECT_EQ(search(u"ann"_s).at(0).at("status"), "friend");
}

// Starts from a friendship so that there is something to end. The block is one person's act, but
// each of its effects is checked from the blocked side as well.
TEST_F(RelayTest, BlockingEndsTheFriendshipAndHidesBothWays)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);

    const Response blocked
        = call(ann, "POST", "v2/block", { { "id", id(bo) }, { "reason", "spam" } });
    ASSERT_EQ(blocked.status, 200) << blocked.body.toStdString();
    EXPECT_EQ(sync(ann).at("connections"), Json::array());
    EXPECT_EQ(sync(bo).at("connections"), Json::array());
    // Both directions answer not_found, the same as for an address nobody has, so the answer does
    // not tell Bo that he is blocked.
    EXPECT_TRUE(refused(call(bo, "POST", "v2/friends", ask("email", ann.email)), 404, "not_found"));
    EXPECT_TRUE(refused(call(ann, "POST", "v2/friends", ask("email", bo.email)), 404, "not_found"));
    // Without the block this would find Ann, whose handle annie comes from her address.
    EXPECT_EQ(call(bo, "GET", "v2/people?q=annie").json.at("people"), Json::array());
    EXPECT_TRUE(refused(call(ann, "POST", "v2/block", { { "id", id(ann) } }), 400, "self"));
}

// Both settings are keyed by another person and belong to the one who sets them. Cy is registered
// but never befriended, which gives the refusals a real person as their target.
TEST_F(RelayTest, NicknamesAndChatPreferencesAreKeptForFriendsOnly)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    const auto nickname = [](const StandinUser &who, const char *name) {
        return Json { { "id", id(who) }, { "nickname", name } };
    };
    const auto preference = [](const StandinUser &who, bool partner, bool pinned) {
        return Json { { "kind", "friend" },
                      { "target", id(who) },
                      { "partner", partner },
                      { "pinned", pinned } };
    };

    EXPECT_EQ(call(ann, "PUT", "v2/nicknames", nickname(bo, "Bobby")).json.at("nicknames"),
              Json({ { id(bo), "Bobby" } }));
    // An empty nickname is how one is removed: the entry disappears from the map and is not stored
    // as empty text.
    EXPECT_EQ(call(ann, "PUT", "v2/nicknames", nickname(bo, "")).json.at("nicknames"),
              Json::object());
    EXPECT_TRUE(refused(call(ann, "PUT", "v2/nicknames", nickname(cy, "Cee")), 403, "not_friends"));

    // Saved twice for the same friend with partner changed from false to true. The list must then
    // hold a single entry, so the second save replaces the first.
    ASSERT_EQ(call(ann, "PUT", "v2/chat-preferences", preference(bo, false, true)).status, 200);
    const Response changed = call(ann, "PUT", "v2/chat-preferences", preference(bo, true, true));
    EXPECT_EQ(changed.json.at("chatPreferences"), Json::array({ preference(bo, true, true) }));
    EXPECT_EQ(sync(bo).at("chatPreferences"), Json::array()) << "each person's own";
    EXPECT_TRUE(refused(
        call(ann, "PUT", "v2/chat-preferences", preference(cy, true, false)), 403, "not_friends"));
}

// Names, nicknames and report reasons are limited in user-perceived characters, as the client
// counts them: whatever the client lets through is kept, however many code units it takes.
TEST_F(RelayTest, TextLimitsCountCharactersAsTheClientDoes)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    // One character each: eleven, four and two UTF-16 code units.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
    const QString thumb = u"\U0001F44D\U0001F3FD"_s;
    const QString accented = u"e\u0301"_s;
    const auto text = [](const QString &value) { return value.toStdString(); };

    struct Case
    {
        const char *what;
        const char *operation;
        const char *field;
        QString value;
        bool kept;
    };
    // clang-format off
    const Case cases[] = {
        { "32 families as a nickname", "v2/nicknames", "nickname", family.repeated(32), true },
        { "40 accented letters as a nickname", "v2/nicknames", "nickname", accented.repeated(40), true },
        { "41 letters as a nickname", "v2/nicknames", "nickname", u"a"_s.repeated(41), false },
        { "32 families as a name", "v2/profile", "name", family.repeated(32), true },
        { "32 thumbs as a name", "v2/profile", "name", thumb.repeated(32), true },
        { "33 thumbs as a name", "v2/profile", "name", thumb.repeated(33), false },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A profile save needs the whole profile, a nickname just the friend's id. The operation
        // is wrapped in QByteArray because comparing two plain C strings would compare pointers.
        Json body = QByteArray(c.operation) == "v2/profile" ? profileBody("Ann")
                                                            : Json { { "id", id(bo) } };
        body[c.field] = text(c.value);
        const Response reply = call(ann, "PUT", QString::fromLatin1(c.operation), body);
        // A bad name has its own reason, bad_name, so a client can tell it from a malformed save.
        // A nickname that is too long falls under the general bad_body.
        if (!c.kept) {
            EXPECT_TRUE(
                refused(reply, 400, QByteArray(c.field) == "name" ? "bad_name" : "bad_body"));
            continue;
        }
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        // A name is read back through Bo's snapshot, which shows that it reaches friends unharmed.
        // Nicknames are private to Ann, so they are checked in her own answer.
        if (QByteArray(c.field) == "name")
            EXPECT_EQ(sync(bo).at("connections").at(0).at("name"), text(c.value));
        else
            EXPECT_EQ(reply.json.at("nicknames").at(id(bo)), text(c.value));
    }

    // A moment's words: the 120 characters the client sends at most, whatever they are made of.
    const auto moment = [&](const QString &words) {
        return call(ann,
                    "POST",
                    "v2/moments",
                    { { "id", newId() },
                      { "recipient", id(bo) },
                      { "gesture", "wave" },
                      { "text", text(words) },
                      { "tone", "friendly" } });
    };
    // 120 families are 120 x 11 = 1320 UTF-16 code units and are accepted, while the 1001 letters
    // below are refused. The limit therefore cannot be counted in code units.
    const Response families = moment(family.repeated(120));
    EXPECT_EQ(families.status, 200) << families.body.toStdString();
    EXPECT_EQ(sync(bo).at("moments").at(0).at("text"), text(family.repeated(120)));
    EXPECT_TRUE(refused(moment(u"a"_s.repeated(1001)), 400, "bad_body"));

    // A report's reason: 500 characters of four code units each are taken, 501 letters are not.
    const auto block = [&](const StandinUser &who, const QString &reason) {
        return call(ann, "POST", "v2/block", { { "id", id(who) }, { "reason", text(reason) } });
    };
    EXPECT_TRUE(refused(block(cy, u"a"_s.repeated(501)), 400, "bad_body"));
    // 500 thumbs are 2000 code units, yet pass where 501 letters did not. Cy is a stranger to Ann,
    // so blocking does not need a friendship first.
    const Response reported = block(cy, thumb.repeated(500));
    EXPECT_EQ(reported.status, 200) << reported.body.toStdString();
}

// A display name is what is left after trimming: 1 to 32 characters, nothing that hides what
// it is. Every refusal says what to do, and leaves the stored name as it was.
TEST_F(RelayTest, NamesAreOneToThirtyTwoCharactersAfterTrimming)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
    // The two messages are compared word for word. Both kinds of refusal carry the reason
    // bad_name, so the text is what tells them apart.
    const std::string rule = "Use a name of up to 32 characters.";
    const std::string control = "A name cannot hold line breaks, tabs or other control characters.";

    struct Case
    {
        const char *what;
        QString sent;
        std::optional<QString> kept; // none: refused with `error`
        std::string error;
    };
    // The row with spaces sends 36 characters and keeps 32, which shows that trimming comes before
    // counting. In the same way, three spaces end up empty and are refused.
    const Case cases[] = {
        { "empty", u""_s, std::nullopt, rule },
        { "only spaces", u"   "_s, std::nullopt, rule },
        { "33 letters", u"b"_s.repeated(33), std::nullopt, rule },
        { "33 families", family.repeated(33), std::nullopt, rule },
        { "a tab inside", u"Ann\tLee"_s, std::nullopt, control },
        { "a line break inside", u"Ann\nLee"_s, std::nullopt, control },
        { "32 letters between spaces",
          u"  "_s + u"c"_s.repeated(32) + u"  "_s,
          u"c"_s.repeated(32),
          {} },
        { "32 families", family.repeated(32), family.repeated(32), {} },
        { "one letter", u"D"_s, u"D"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for each row, because an accepted row changes the stored name. The check
        // after a refusal then holds in whatever order the rows stand.
        const std::string before = sync(ann).at("profile").at("name").get<std::string>();
        Json body = profileBody("Ann");
        body["name"] = c.sent.toStdString();
        const Response reply = call(ann, "PUT", "v2/profile", body);
        if (!c.kept) {
            EXPECT_TRUE(refused(reply, 400, "bad_name"));
            EXPECT_EQ(reply.text("error"), c.error);
            EXPECT_EQ(sync(ann).at("profile").at("name"), before) << "the stored name stays";
            continue;
        }
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json.at("profile").at("name"), c.kept->toStdString());
    }
}

// Gives the friendship a moment and a nickname first, so that ending it has something to clear
// away.
TEST_F(RelayTest, DisconnectEndsTheFriendshipAndItsConversation)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const Json moment = { { "id", newId() },
                          { "recipient", id(bo) },
                          { "gesture", "wave" },
                          { "text", "hi" },
                          { "tone", "friendly" } };
    ASSERT_EQ(call(ann, "POST", "v2/moments", moment).status, 200);
    ASSERT_EQ(call(ann, "PUT", "v2/nicknames", { { "id", id(bo) }, { "nickname", "B" } }).status,
              200);

    // The answer is Ann's new snapshot. Her own sent moment and the nickname she gave must be gone
    // from it together with the connection.
    const Response ended = call(ann, "DELETE", u"v2/connections/"_s + bo.id);
    ASSERT_EQ(ended.status, 200) << ended.body.toStdString();
    EXPECT_EQ(ended.json.at("connections"), Json::array());
    EXPECT_EQ(ended.json.at("moments"), Json::array());
    EXPECT_EQ(ended.json.at("nicknames"), Json::object());
    EXPECT_EQ(sync(bo).at("connections"), Json::array());
    EXPECT_TRUE(refused(call(ann, "DELETE", u"v2/connections/"_s + bo.id), 404, "not_friends"));
    // Ids are in capitals, and the lower-case form is not accepted as the same id. The friendship
    // is already over, so bad_id here, not not_friends, shows that the form is checked first.
    EXPECT_TRUE(
        refused(call(ann, "DELETE", u"v2/connections/"_s + bo.id.toLower()), 400, "bad_id"));

    // The path is matched and logged as sent: an encoded slash stays inside its segment.
    standin.clearRequests();
    // Were %2F decoded before the path is split, this would read as v2/connections/../../sync and
    // leave its segment. Kept whole, it is just an id of the wrong form.
    EXPECT_TRUE(refused(call(ann, "DELETE", u"v2/connections/..%2F..%2Fsync"_s), 400, "bad_id"));
    EXPECT_EQ(standin.requests().at(0).path, "/functions/v1/relay/v2/connections/..%2F..%2Fsync");
}

// The moment goes from Bo to the person who leaves. It has to vanish from the snapshot of Bo, who
// sent it, not just from the deleted account.
TEST_F(RelayTest, DeletingTheAccountRemovesItEverywhere)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const Json moment = { { "id", newId() },
                          { "recipient", id(ann) },
                          { "gesture", "wave" },
                          { "text", "hi" },
                          { "tone", "friendly" } };
    ASSERT_EQ(call(bo, "POST", "v2/moments", moment).status, 200);

    EXPECT_EQ(call(ann, "DELETE", "v2/account").status, 200);
    // The sign-in itself is gone, hence 401. A user who merely lacks a profile would get 404
    // no_profile.
    EXPECT_TRUE(refused(call(ann, "GET", "v2/sync"), 401, "unauthorized"));
    const Json world = sync(bo);
    EXPECT_EQ(world.at("connections"), Json::array());
    EXPECT_EQ(world.at("moments"), Json::array());
    EXPECT_EQ(standin.createUser(ann.email).email, ann.email) << "the address is free again";
}

// `base` with `changes` written over it; a null change removes the key.
QByteArray edited(Json base, const Json &changes)
{
    // `base` came in by value, so the caller's object is untouched and can serve many rows. Null
    // `changes` has no items, so edited(moment, {}) just turns the moment into bytes.
    for (const auto &[key, value] : changes.items()) {
        if (value.is_null())
            base.erase(key);
        else
            base[key] = value;
    }
    return QByteArray::fromStdString(base.dump());
}

// Each row spoils a request in one way and names the status and reason expected. The revision is
// taken before the first row and sent again after the last, so a single change by any refused call
// shows up at the end.
TEST_F(RelayTest, StrictBodiesAreRefusedAndChangeNothing)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const QByteArray before = call(ann, "GET", "v2/sync").header("x-df-revision");
    const Json moment = { { "id", "0B5E8C1A-2F4D-4C6B-9A7E-3D2C1B0A9F8E" },
                          { "recipient", id(bo) },
                          { "gesture", "wave" },
                          { "text", "hi" },
                          { "tone", "friendly" } };
    const Json profile = profileBody("Ann");
    const Json badStyle
        = { { "character", "human-1" }, { "style", 3 }, { "traits", Json::object() } };
    // The right person's id in the wrong case, so this row is refused for its form and not because
    // the recipient is unknown.
    const std::string lowerId = QString::fromStdString(id(bo)).toLower().toStdString();

    // The rows cover missing, unknown and wrongly typed fields, values outside a fixed set, 30
    // February, naming a person two ways at once, a body on a GET and no body on a POST. The 70 KB
    // of spaces is not valid JSON either, but gets 413, so size is judged before content.
    const struct
    {
        QByteArray method;
        QString operation;
        // Bytes and not Json, because some rows are cut off or empty and could not be held as a
        // Json value.
        QByteArray body;
        int status;
        std::string reason;
    } cases[] = {
        { "POST", "v2/moments", edited(moment, { { "gesture", nullptr } }), 400, "bad_body" },
        { "POST", "v2/moments", edited(moment, { { "color", "red" } }), 400, "bad_body" },
        { "POST", "v2/moments", edited(moment, { { "text", 5 } }), 400, "bad_body" },
        { "POST", "v2/moments", edited(moment, { { "tone", "loud" } }), 400, "bad_body" },
        { "POST", "v2/moments", edited(moment, { { "surprise", "stars" } }), 400, "bad_body" },
        { "POST", "v2/moments", edited(moment, { { "recipient", lowerId } }), 400, "bad_id" },
        { "POST", "v2/moments", edited(moment, { { "id", "not-an-id" } }), 400, "bad_id" },
        { "POST", "v2/moments", "[1,2]", 400, "bad_body" },
        { "POST", "v2/moments", "{\"id\":", 400, "bad_body" },
        { "POST", "v2/moments", QByteArray(70 * 1024, ' '), 413, "too_large" },
        { "PUT", "v2/profile", edited(profile, { { "nameChosen", nullptr } }), 400, "bad_body" },
        { "PUT", "v2/profile", edited(profile, { { "email", "x@example.com" } }), 400, "bad_body" },
        { "PUT", "v2/profile", edited(profile, { { "avatar", badStyle } }), 400, "bad_body" },
        { "PUT", "v2/profile", edited(profile, { { "birthdayDay", 4 } }), 400, "bad_body" },
        { "PUT",
          "v2/profile",
          edited(profile, { { "birthdayMonth", 2 }, { "birthdayDay", 30 } }),
          400,
          "bad_body" },
        { "PUT", "v2/profile", edited(profile, { { "name", "  " } }), 400, "bad_name" },
        { "POST",
          "v2/requests",
          edited({ { "id", id(bo) } }, { { "decision", "maybe" } }),
          400,
          "bad_body" },
        { "POST",
          "v2/friends",
          edited(ask("email", bo.email), { { "handle", "bonnie" } }),
          400,
          "bad_body" },
        { "POST",
          "v2/friends",
          edited(ask("email", bo.email), { { "partner", nullptr } }),
          400,
          "bad_body" },
        { "GET", "v2/sync", "{}", 400, "bad_body" },
        { "POST", "v2/offline", "", 400, "bad_body" },
    };
    // The rows go out through client.send, so sign-in and content type are given by hand.
    // Authorization must stay first, as asJson[0] is used again below.
    const Headers asJson { { "Authorization", "Bearer " + ann.accessToken.toUtf8() },
                           { "Content-Type", "application/json" } };
    for (const auto &c : cases) {
        // Cut to 120 bytes so that a failure in the 70 KB row does not flood the output.
        SCOPED_TRACE(
            (c.method + " " + c.operation.toUtf8() + " " + c.body.left(120)).toStdString());
        const Response reply
            = client.send(c.method, u"/functions/v1/relay/"_s + c.operation, c.body, asJson);
        EXPECT_TRUE(refused(reply, c.status, c.reason));
    }
    // The body is the unspoiled moment and the sign-in is kept, which leaves the content type as
    // the reason for the refusal.
    const Response asText = client.send("POST",
                                        "/functions/v1/relay/v2/moments",
                                        edited(moment, {}),
                                        { asJson[0], { "Content-Type", "text/plain" } });
    EXPECT_TRUE(refused(asText, 400, "bad_body"));
    // 304 means that Ann's snapshot still has the revision it had before the first row.
    EXPECT_EQ(call(ann, "GET", "v2/sync", nullptr, { { "X-DF-Revision", before } }).status, 304)
        << "a refused call changed something";
}

// Sends `request` as written and gives the status line's code.
int sendRaw(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Returns -1 when no connection is made within five seconds, which cannot be mistaken for a
    // status.
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write(request);
    QByteArray answer;
    // Stops at the first line end, since the status line is all that is needed. Waiting also
    // pushes out the buffered request. The five seconds apply to each wait, not to the whole
    // answer.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // "HTTP/1.1 200 OK" splits at the spaces, and the second piece gives 200. With no answer,
    // value(1) is empty and the result is 0.
    return answer.split(' ').value(1).toInt();
}

// Checks the log with details off, then on. The second half needs exactly two entries, one relay
// call and one auth call, so recording is switched on and the log emptied before either is sent.
TEST_F(RelayTest, DetailedLogKeepsHeadersInOrderAndRelayBodiesOnly)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    standin.clearRequests();
    ASSERT_EQ(call(ann, "GET", "v2/sync").status, 200);
    ASSERT_EQ(standin.requests().size(), 1u);
    EXPECT_FALSE(standin.requests().at(0).hasDetails) << "details are off until asked for";

    standin.recordDetails(true);
    standin.clearRequests();
    // The text has letters outside ASCII on purpose: its 7 characters take 10 bytes in UTF-8. The
    // logged body must match byte for byte.
    const QByteArray body = QByteArray::fromStdString(Json({ { "id", newId() },
                                                             { "recipient", id(bo) },
                                                             { "gesture", "wave" },
                                                             { "text", "héllo ♡" },
                                                             { "tone", "friendly" } })
                                                          .dump());
    // A list and not a map, because the log has to keep the order of the headers. Content-Length
    // comes from the size of the byte array, so it counts bytes, not characters.
    const QList<QPair<QByteArray, QByteArray>> headers = {
        { "Host", "127.0.0.1:" + QByteArray::number(standin.port()) },
        { "Authorization", "Bearer " + ann.accessToken.toUtf8() },
        { "Content-Type", "application/json" },
        { "Accept", "application/json" },
        { "X-DF-Capabilities", "partner-greetings-v1,library-v2" },
        { "X-DF-Device", "Ann%27s%20PC" },
        { "X-DF-Platform", "windows" },
        { "X-DF-Install", "0123456789abcdef0123456789abcdef" },
        { "Content-Length", QByteArray::number(body.size()) },
    };
    // Written out by hand so that the test alone decides which headers are sent and in what order.
    // That makes an exact comparison with the log possible.
    QByteArray request = "POST /functions/v1/relay/v2/moments HTTP/1.1\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    // The added line end gives the empty line that closes the headers. Without it the body would
    // be read as another header.
    ASSERT_EQ(sendRaw(standin.port(), request + "\r\n" + body), 200);
    // Made only to put an auth request with a password into the log, so its answer is not looked
    // at.
    client.auth("POST",
                "/auth/v1/token?grant_type=password",
                { { "email", ann.email.toStdString() },
                  { "password", StandinProcess::kTestPassword.toStdString() } });

    const std::vector<StandinRequest> logged = standin.requests();
    ASSERT_EQ(logged.size(), 2u);
    QList<QPair<QByteArray, QByteArray>> expected = headers;
    // Index 1 is Authorization in the list above, so moving the headers means changing this index.
    // The word Bearer stays and just the token is replaced.
    expected[1].second = "Bearer <redacted>";
    EXPECT_TRUE(logged[0].hasDetails);
    EXPECT_EQ(logged[0].headers, expected);
    EXPECT_EQ(logged[0].body, body);
    EXPECT_TRUE(logged[1].hasDetails);
    EXPECT_FALSE(logged[1].headers.isEmpty());
    EXPECT_FALSE(logged[1].body.has_value()) << "auth bodies carry passwords";
    // Searches the raw bytes of the log, not the parsed entries, so a token or password would be
    // found in whichever field it turned up.
    const QByteArray raw = client.get("/_dev/requests").body;
    EXPECT_FALSE(raw.contains(ann.accessToken.toUtf8()));
    EXPECT_FALSE(raw.contains(StandinProcess::kTestPassword.toUtf8()));
}

} // namespace
} // namespace df::testing
