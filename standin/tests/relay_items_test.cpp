// What travels through the relay: moments and circle moments (plain and sealed), circles,
// reminders, re-sealed history, watch parties, devices and the 401s of ended access, the key
// directory, key backups, device links and pictures.

#include "relay_fixture.h"

#include <QFile>
#include <df_build/paths.h>

namespace df::testing {
namespace {

// Opaque to the relay: it must come back exactly as sent, odd keys and all.
const Json kEnvelope
    = { { "v", 1 },
        { "from", "bm90LWEtcmVhbC1r" },
        { "n", "AAEC" },
        { "body", "c2VhbGVk" },
        { "keys", { { { "kid", "a" }, { "epk", "b" }, { "n", "c" }, { "c", "d" } } } },
        { "sig", "c2ln" },
        { "extra", { { "nested", { 1, 2.5, nullptr } } } } };

// Builds the body of a plain moment. The sender is not part of it, since the relay takes the
// sender from the bearer token. `surprise` and `duration` are left out too, so a test can either
// add them or check how the relay reports their absence.
Json plain(const std::string &momentId, const StandinUser &to, const char *text = "hi")
{
    return { { "id", momentId },
             { "recipient", to.id.toStdString() },
             { "gesture", "wave" },
             { "text", text },
             { "tone", "friendly" } };
}

// Ann sends Bo a plain moment with extras, a bare one and a sealed one, and both of them must read
// back the same list. Cy has no friends here, which makes him the caller for the refusals.
TEST_F(RelayTest, MomentsTravelBetweenFriendsPlainOrSealedWithTheServersDate)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    const std::string spark = newId(), quiet = newId(), sealed = newId();

    // Taken before the send, so the relay's date has a lower bound. The second of slack on each
    // side lets a date cut to whole seconds still pass.
    const double before = nowSeconds();
    Json withSpark = plain(spark, bo, "for you");
    withSpark["tone"] = "partner";
    withSpark["surprise"] = "stars";
    withSpark["duration"] = 4;
    const Response sent = call(ann, "POST", "v2/moments", withSpark);
    // An ASSERT, because the next line reads `date` from the reply and `at()` throws when the key
    // is absent.
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    const double date = sent.json.at("date").get<double>();
    EXPECT_GE(date, before - 1);
    EXPECT_LE(date, nowSeconds() + 1);
    ASSERT_EQ(call(ann, "POST", "v2/moments", plain(quiet, bo)).status, 200);
    ASSERT_EQ(call(ann,
                   "POST",
                   "v2/sealed-moments",
                   { { "id", sealed }, { "recipient", id(bo) }, { "envelope", kEnvelope } })
                  .status,
              200);

    const Json world = sync(bo);
    // Moments come back in the order they were sent. The extra parentheses are needed because the
    // preprocessor would take the commas inside the braces as separate macro arguments.
    ASSERT_EQ(ids(world, "moments"), (std::vector { spark, quiet, sealed }));
    // The whole object is compared, so a missing or additional field fails as surely as a wrong
    // value. `sender` was not in the request and must be Ann's id, taken from her token.
    EXPECT_EQ(world.at("moments").at(0),
              Json({ { "id", spark },
                     { "sender", id(ann) },
                     { "recipient", id(bo) },
                     { "gesture", "wave" },
                     { "text", "for you" },
                     { "tone", "partner" },
                     { "surprise", "stars" },
                     { "duration", 4 },
                     { "date", date } }));
    // The two optional fields behave differently when left out: `surprise` must be present as
    // null, as `at()` would throw without the key, while `duration` must not appear at all.
    EXPECT_TRUE(world.at("moments").at(1).at("surprise").is_null());
    EXPECT_FALSE(world.at("moments").at(1).contains("duration"));
    const Json &stored = world.at("moments").at(2);
    EXPECT_EQ(stored.at("envelope"), kEnvelope);
    EXPECT_EQ(stored.at("sender"), id(ann));
    EXPECT_FALSE(stored.contains("gesture")) << "the relay adds nothing to a sealed moment";
    // Sender and recipient read the same list, so Ann sees her own sent moments with the same
    // fields and date.
    EXPECT_EQ(sync(ann).at("moments"), world.at("moments"));

    // A retry is the same moment; another sender's moment under the id is refused.
    EXPECT_EQ(call(ann, "POST", "v2/moments", withSpark).json.at("date"), date);
    // The retry answered with the first date and added nothing, so the count stays at three.
    EXPECT_EQ(sync(bo).at("moments").size(), 3u);
    // Bo and Ann are friends and the body is well formed, which leaves the id already used by Ann
    // as the reason for the refusal.
    EXPECT_TRUE(refused(call(bo, "POST", "v2/moments", plain(spark, ann)), 409, "duplicate_id"));

    // A fresh id keeps `duplicate_id` out of play, so the missing friendship is what gets
    // reported.
    EXPECT_TRUE(refused(call(cy, "POST", "v2/moments", plain(newId(), ann)), 403, "not_friends"));
    EXPECT_TRUE(
        refused(call(cy,
                     "POST",
                     "v2/sealed-moments",
                     { { "id", newId() }, { "recipient", id(ann) }, { "envelope", kEnvelope } }),
                403,
                "not_friends"));
    // Neither of Cy's refused sends left anything behind: Ann still has the three moments from
    // before.
    EXPECT_EQ(sync(ann).at("moments").size(), 3u);
}

// The friendships are Ann–Bo, Ann–Cy and Bo–Dee. Dee can therefore be refused by Ann although Bo
// knows her, and Cy and Bo can meet through the circle without being friends.
TEST_F(RelayTest, CirclesFollowTheirOwnersRules)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    const StandinUser dee = standin.registeredUser("deedee@example.com", "Dee");
    standin.makeFriends(ann, bo);
    standin.makeFriends(ann, cy);
    standin.makeFriends(bo, dee);
    const std::string circleId = newId();
    // Every request built here carries the same circle id, so the first successful PUT creates the
    // circle and the later ones are edits of it.
    const auto circle = [&circleId](const char *name, std::vector<std::string> members) {
        return Json { { "id", circleId }, { "name", name }, { "members", members } };
    };
    // A circle moment names the circle in place of a recipient. The id is a parameter because each
    // send needs a fresh one to stay clear of `duplicate_id`.
    const auto circleMoment = [&circleId](const std::string &momentId) {
        return Json { { "id", momentId },
                      { "circle", circleId },
                      { "gesture", "hug" },
                      { "text", "all of you" } };
    };

    const Response made = call(ann, "PUT", "v2/circles", circle("Book club", { id(bo), id(ann) }));
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    // The request listed Bo before Ann, and the reply puts Ann, the owner, first. `isOwner` is
    // relative to the caller: true here, false when Bo syncs the same circle below.
    EXPECT_EQ(made.json.at("circles"),
              Json::array({ { { "id", circleId },
                              { "name", "Book club" },
                              { "members", { id(ann), id(bo) } },
                              { "isOwner", true } } }));
    const Json boWorld = sync(bo);
    EXPECT_EQ(boWorld.at("circles").at(0).at("isOwner"), false);
    EXPECT_EQ(boWorld.at("circles").at(0).at("members"), Json({ id(ann), id(bo) }));
    // `groupPeople` holds the other people in the caller's circles, so Bo finds Ann there and not
    // himself.
    EXPECT_EQ(ids(boWorld, "groupPeople"), std::vector { id(ann) });

    // What counts is friendship with the owner who saves the circle. Dee is Bo's friend but not
    // Ann's, so the whole edit is refused.
    EXPECT_TRUE(refused(call(ann, "PUT", "v2/circles", circle("Book club", { id(bo), id(dee) })),
                        403,
                        "not_friends"));
    // Dee is a friend of Bo's, so friendship cannot be the obstacle; the edit fails because the
    // circle with this id belongs to Ann.
    EXPECT_TRUE(
        refused(call(bo, "PUT", "v2/circles", circle("Mine now", { id(dee) })), 403, "not_owner"));

    // Bo's plain moment goes first and Ann's sealed one second, an order that the list read back
    // below must keep.
    const std::string fromBo = newId(), fromAnn = newId();
    EXPECT_EQ(call(bo, "POST", "v2/circle-moments", circleMoment(fromBo)).status, 200);
    EXPECT_EQ(call(ann,
                   "POST",
                   "v2/sealed-circle-moments",
                   { { "id", fromAnn }, { "circle", circleId }, { "envelope", kEnvelope } })
                  .status,
              200);
    // Being a friend of a member is not enough to post; Dee would have to be in the circle
    // herself.
    EXPECT_TRUE(
        refused(call(dee, "POST", "v2/circle-moments", circleMoment(newId())), 403, "not_member"));
    EXPECT_TRUE(
        refused(call(dee,
                     "POST",
                     "v2/sealed-circle-moments",
                     { { "id", newId() }, { "circle", circleId }, { "envelope", kEnvelope } }),
                403,
                "not_member"));
    // A circle that does not exist gets the same status and reason as one the caller is not in, so
    // those two do not tell a caller which of them it was.
    Json unknown = circleMoment(newId());
    unknown["circle"] = newId();
    EXPECT_TRUE(refused(call(ann, "POST", "v2/circle-moments", unknown), 403, "not_member"));
    const Json annWorld = sync(ann);
    EXPECT_EQ(ids(annWorld, "groupMoments"), (std::vector { fromBo, fromAnn }));
    EXPECT_EQ(annWorld.at("groupMoments").at(0).at("sender"), id(bo));
    EXPECT_EQ(annWorld.at("groupMoments").at(0).at("circle"), circleId);
    EXPECT_EQ(annWorld.at("groupMoments").at(1).at("envelope"), kEnvelope);
    EXPECT_EQ(sync(bo).at("groupMoments"), annWorld.at("groupMoments"));
    // Someone outside the circle gets an empty list, not an absent key.
    EXPECT_EQ(sync(dee).at("groupMoments"), Json::array());

    // Cy joins and meets Bo through the circle; Bo leaves; the owner's leaving hands it to Cy.
    ASSERT_EQ(call(ann, "PUT", "v2/circles", circle("Book club", { id(bo), id(cy) })).status, 200);
    // Both moments were sent before Cy joined, so a new member receives the circle's earlier
    // history as well. Bo shows up in Cy's `groupPeople` though the two are not friends.
    const Json cyWorld = sync(cy);
    EXPECT_EQ(cyWorld.at("groupMoments").size(), 2u);
    EXPECT_EQ(ids(cyWorld, "groupPeople"), (std::vector { id(ann), id(bo) }));
    // DELETE by a member who is not the owner means leaving. The reply holds the caller's
    // remaining circles, here none, while the circle lives on for Ann and Cy.
    EXPECT_EQ(
        call(bo, "DELETE", u"v2/circles/"_s + QString::fromStdString(circleId)).json.at("circles"),
        Json::array());
    EXPECT_EQ(sync(ann).at("circles").at(0).at("members"), Json({ id(ann), id(cy) }));
    // Once out, Bo gets the answer for an unknown circle, not `not_owner`.
    EXPECT_TRUE(refused(
        call(bo, "DELETE", u"v2/circles/"_s + QString::fromStdString(circleId)), 404, "not_found"));
    // The same request from the owner is also a departure and not a deletion: the circle passes to
    // Cy, the one member left.
    EXPECT_EQ(
        call(ann, "DELETE", u"v2/circles/"_s + QString::fromStdString(circleId)).json.at("circles"),
        Json::array());
    EXPECT_EQ(sync(cy).at("circles").at(0).at("isOwner"), true);
    // The moments belong to the circle and outlast their senders. Cy keeps both after Bo and Ann
    // have gone, while Ann loses sight even of the one she sent.
    EXPECT_EQ(sync(cy).at("groupMoments").size(), 2u);
    EXPECT_EQ(sync(ann).at("groupMoments"), Json::array());
}

// The owner's leaving hands the circle to the member who joined earliest (an edit that lists the
// members in another order changes nothing there); the last one to leave ends it.
TEST_F(RelayTest, AnOwnersExitHandsTheCircleOnAndTheLastExitEndsIt)
{
    // Bo, Cy and Dee are friends of Ann but not of one another, which matters once Bo owns the
    // circle and saves it with the other two in it.
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    const StandinUser dee = standin.registeredUser("deedee@example.com", "Dee");
    standin.makeFriends(ann, bo);
    standin.makeFriends(ann, cy);
    standin.makeFriends(ann, dee);
    const std::string circleId = newId();
    // The circle id goes into the path upper-cased, as `newId()` makes it. Watch party ids, by
    // contrast, have to be lower-cased there.
    const QString path = u"v2/circles/"_s + QString::fromStdString(circleId);
    // Creates or edits the one circle of this test on behalf of `owner`. The member list is
    // complete each time, not a list of additions.
    const auto save
        = [&](const StandinUser &owner, const char *name, std::vector<std::string> members) {
              return call(owner,
                          "PUT",
                          "v2/circles",
                          { { "id", circleId }, { "name", name }, { "members", members } });
          };
    const auto circleOf = [&](const StandinUser &user) { return sync(user).at("circles"); };

    ASSERT_EQ(save(ann, "Tea", { id(ann), id(bo) }).status, 200);
    // Bo has been in since the first save, and this edit lists him last, behind the newcomers Dee
    // and Cy. If the order of the list decided the succession, Dee would be next in line instead
    // of Bo.
    ASSERT_EQ(save(ann, "Tea", { id(ann), id(dee), id(cy), id(bo) }).status, 200);
    // A moment from a plain member, sent before the handover, to show that the circle's contents
    // survive the owner's exit.
    const std::string said = newId();
    ASSERT_EQ(
        call(cy,
             "POST",
             "v2/circle-moments",
             { { "id", said }, { "circle", circleId }, { "gesture", "wave" }, { "text", "hi" } })
            .status,
        200);

    // Bo joined first, so Bo owns it now; the others stay, and so do the words.
    EXPECT_EQ(call(ann, "DELETE", path).json.at("circles"), Json::array());
    const Json boCircles = circleOf(bo);
    // Stops the test if Bo has no circle, since the lines below index the first entry.
    ASSERT_EQ(boCircles.size(), 1u);
    EXPECT_EQ(boCircles.at(0).at("isOwner"), true);
    EXPECT_EQ(boCircles.at(0).at("name"), "Tea");
    // The new owner moves to the front. Dee and Cy, who came in with the same edit, keep the order
    // in which that edit listed them.
    EXPECT_EQ(boCircles.at(0).at("members"), Json({ id(bo), id(dee), id(cy) }));
    EXPECT_EQ(circleOf(cy).at(0).at("isOwner"), false);
    EXPECT_EQ(ids(sync(bo), "groupMoments"), std::vector { said });
    EXPECT_EQ(circleOf(ann), Json::array());
    EXPECT_TRUE(refused(call(ann, "DELETE", path), 404, "not_found"));
    // The former owner cannot take the circle back by saving under its id: it exists and belongs
    // to Bo, so the PUT is judged as an edit and not as a new circle.
    EXPECT_TRUE(refused(save(ann, "Mine", { id(ann), id(cy) }), 403, "not_owner"));
    // Bo is not friends with Dee or Cy, yet the save succeeds, so members who are already in do
    // not have to be friends of the new owner.
    EXPECT_EQ(save(bo, "Tea time", { id(bo), id(dee), id(cy) }).status, 200) << "the new owner's";

    // Dee leaves, then the owner: Cy, the only one left, owns it; Cy's leaving ends it.
    EXPECT_EQ(call(dee, "DELETE", path).status, 200);
    // Bo owns the circle now, so this is a second handover. With Dee gone, Cy is the only
    // candidate.
    EXPECT_EQ(call(bo, "DELETE", path).status, 200);
    EXPECT_EQ(circleOf(cy).at(0).at("isOwner"), true);
    EXPECT_EQ(circleOf(cy).at(0).at("members"), Json({ id(cy) }));
    EXPECT_EQ(call(cy, "DELETE", path).json.at("circles"), Json::array());
    // Dee and Bo are asked as well, because an ended circle must be gone for everyone who was ever
    // in it. Pointers in the list avoid copying the users.
    for (const StandinUser *user : { &ann, &bo, &cy, &dee })
        EXPECT_EQ(circleOf(*user), Json::array());
    EXPECT_TRUE(refused(call(cy, "DELETE", path), 404, "not_found"));
}

// Ann sets Bo one plain and one sealed reminder. Bo alone sees them and can mark them done; Cy,
// who is nobody's friend here, tries the refused routes.
TEST_F(RelayTest, RemindersGoToFriendsUntilDone)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    // `newId()` gives upper case, so reminder ids are lower-cased first, both for the bodies and
    // for the path that marks one done.
    const std::string first = QString::fromStdString(newId()).toLower().toStdString();
    const std::string second = QString::fromStdString(newId()).toLower().toStdString();

    // The quarter in `at` has an exact binary form, so the comparison below can demand equality
    // and would notice a time cut to whole seconds.
    ASSERT_EQ(call(ann,
                   "POST",
                   "v2/reminders",
                   { { "id", first },
                     { "recipient", id(bo) },
                     { "at", 1767225600.25 },
                     { "text", "Call mum" } })
                  .status,
              200);
    ASSERT_EQ(call(ann,
                   "POST",
                   "v2/sealed-reminders",
                   { { "id", second },
                     { "recipient", id(bo) },
                     { "at", 1767225700 },
                     { "envelope", kEnvelope } })
                  .status,
              200);
    // The reminders as Bo reads them: the sender appears as `from`, the recipient is not repeated,
    // and the sealed one carries its envelope where the plain one has `text`. Two objects in a
    // list make a JSON array.
    const Json expected = {
        { { "id", first }, { "from", id(ann) }, { "at", 1767225600.25 }, { "text", "Call mum" } },
        { { "id", second }, { "from", id(ann) }, { "at", 1767225700 }, { "envelope", kEnvelope } }
    };
    EXPECT_EQ(call(bo, "GET", "v2/reminders").json, Json({ { "reminders", expected } }));
    EXPECT_EQ(call(ann, "GET", "v2/reminders").json.at("reminders"), Json::array())
        << "only reminders friends set for the caller";
    // Cy is not Bo's friend either, yet the answer is `duplicate_id`: the used id is noticed
    // before the friendship is looked at. The next request has a fresh id and so gets as far as
    // `not_friends`.
    EXPECT_TRUE(
        refused(call(cy,
                     "POST",
                     "v2/reminders",
                     { { "id", first }, { "recipient", id(bo) }, { "at", 1 }, { "text", "x" } }),
                409,
                "duplicate_id"));
    EXPECT_TRUE(refused(call(cy,
                             "POST",
                             "v2/reminders",
                             { { "id", QString::fromStdString(newId()).toLower().toStdString() },
                               { "recipient", id(bo) },
                               { "at", 1 },
                               { "text", "x" } }),
                        403,
                        "not_friends"));

    const QString done = u"v2/reminders/"_s + QString::fromStdString(first) + u"/done"_s;
    // The stranger gets 404, and so does Ann, who set the reminder. For this call a reminder
    // exists just for the person it was set for.
    EXPECT_TRUE(refused(call(cy, "POST", done, Json::object()), 404, "not_found"));
    EXPECT_TRUE(refused(call(ann, "POST", done, Json::object()), 404, "not_found"))
        << "the one reminded marks it done";
    EXPECT_EQ(call(bo, "POST", done, Json::object()).status, 200);
    // Marking one done removes it from the list and leaves the other untouched.
    EXPECT_EQ(call(bo, "GET", "v2/reminders").json.at("reminders"),
              Json::array({ expected.at(1) }));
}

// A plain moment can be swapped for its sealed form afterwards. Ann and Bo each send one, so that
// each holds a moment of their own and one they received.
TEST_F(RelayTest, SealedHistoryReplacesOnlyTheCallersOwnPlainMoments)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const std::string mine = newId(), theirs = newId();
    // The date is kept to show further down that sealing leaves the original date in place.
    const double date
        = call(ann, "POST", "v2/moments", plain(mine, bo)).json.at("date").get<double>();
    ASSERT_EQ(call(bo, "POST", "v2/moments", plain(theirs, ann)).status, 200);
    // `kind` says whether the id is looked up among direct moments or circle moments.
    const auto seal = [](const char *kind, const std::string &momentId) {
        return Json { { "kind", kind }, { "id", momentId }, { "envelope", kEnvelope } };
    };

    // Three ways to miss, with the same 404: Bo received this moment but did not send it, Ann did
    // not send his, and Ann's own id is looked up under the wrong kind.
    EXPECT_TRUE(
        refused(call(bo, "POST", "v2/sealed-history", seal("direct", mine)), 404, "not_found"));
    EXPECT_TRUE(
        refused(call(ann, "POST", "v2/sealed-history", seal("direct", theirs)), 404, "not_found"));
    EXPECT_TRUE(
        refused(call(ann, "POST", "v2/sealed-history", seal("circle", mine)), 404, "not_found"));
    EXPECT_EQ(call(ann, "POST", "v2/sealed-history", seal("direct", mine)).json,
              Json({ { "sealed", true } }));
    // Gesture, text and tone are gone and the envelope stands in their place, while id, sender,
    // recipient, date and position in the list stay as they were. Bo sees this without doing
    // anything himself.
    EXPECT_EQ(sync(bo).at("moments").at(0),
              Json({ { "id", mine },
                     { "sender", id(ann) },
                     { "recipient", id(bo) },
                     { "envelope", kEnvelope },
                     { "date", date } }));
    // Sealing again is not an error. The reply says false because there was no plain moment left
    // to replace, so a client can repeat the request after a lost answer.
    EXPECT_EQ(call(ann, "POST", "v2/sealed-history", seal("direct", mine)).json,
              Json({ { "sealed", false } }));
}

// A party has five seats, the host's included. Ann invites four of her five friends, which fills
// it, and the fifth, `fay`, is kept back to try the limit.
TEST_F(RelayTest, WatchPartiesSeatFiveAndOnlyTheHostEndsThem)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    std::vector<StandinUser> guests;
    for (const char *name : { "bonnie", "cyrus", "deedee", "evelyn", "fayfay" }) {
        guests.push_back(standin.registeredUser(QString::fromLatin1(name) + u"@example.com"_s,
                                                QString::fromLatin1(name)));
        standin.makeFriends(ann, guests.back());
    }
    // These references point into `guests`, which must not grow from here on, or they would
    // dangle.
    const StandinUser &bo = guests[0];
    const StandinUser &cy = guests[1];
    const StandinUser &fay = guests[4];
    const std::string partyId = newId();
    // The body carries the id in upper case and the path in lower case; both mean the same party,
    // and the replies give it as it was sent in the body.
    const QString path = u"v2/watch/"_s + QString::fromStdString(partyId).toLower();
    std::vector<std::string> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(id(guests[i]));

    const Response started
        = call(ann, "POST", "v2/watch", { { "id", partyId }, { "invite", four } });
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const Json &party = started.json.at("parties").at(0);
    EXPECT_EQ(party.at("id"), partyId);
    EXPECT_EQ(party.at("host"), id(ann));
    EXPECT_EQ(party.at("me"), "joined");
    // The expected members: the host first and already joined, then the guests in the order of the
    // invitation, still waiting for their answer.
    Json members = Json::array({ { { "id", id(ann) }, { "state", "joined" } } });
    for (const std::string &guest : four)
        members.push_back({ { "id", guest }, { "state", "invited" } });
    EXPECT_EQ(party.at("members"), members);
    EXPECT_EQ(sync(bo).at("watchParties").at(0).at("me"), "invited");

    // Open invitations take up seats. Only Ann has joined, but 1 host + 4 invited = 5, so there is
    // no room for a sixth person.
    EXPECT_TRUE(refused(
        call(ann, "POST", path + u"/invite"_s, { { "invite", { id(fay) } } }), 409, "party_full"));
    // The limit holds at the start too: five guests and the host would be six. The new id keeps
    // the running party out of it.
    std::vector<std::string> five = four;
    five.push_back(id(fay));
    EXPECT_TRUE(refused(call(ann, "POST", "v2/watch", { { "id", newId() }, { "invite", five } }),
                        409,
                        "party_full"));
    // Cy is invited but has not joined, and that is not enough to invite others. The empty list
    // means no guest or seat count can be the cause of the refusal.
    EXPECT_TRUE(refused(
        call(cy, "POST", path + u"/invite"_s, { { "invite", Json::array() } }), 403, "not_joined"));
    // Ann is the host and could end the party, so the upper-case id in the path is what stops her.
    // The party goes on, as the next step relies on.
    EXPECT_TRUE(refused(call(ann,
                             "POST",
                             u"v2/watch/"_s + QString::fromStdString(partyId) + u"/end"_s,
                             Json::object()),
                        400,
                        "bad_id"))
        << "party ids travel lower-cased in paths";

    const Response joined = call(bo, "POST", path + u"/respond"_s, { { "decision", "join" } });
    EXPECT_EQ(joined.json.at("parties").at(0).at("me"), "joined");
    // Bo has joined by now, so the refusal is about hosting and not about being outside the party.
    EXPECT_TRUE(refused(call(bo, "POST", path + u"/end"_s, Json::object()), 403, "not_host"));
    // Leaving removes the party from Bo's own list; it continues for the others.
    EXPECT_EQ(
        call(bo, "POST", path + u"/respond"_s, { { "decision", "leave" } }).json.at("parties"),
        Json::array());
    // With Bo gone the count is Ann, three guests and now Fay: 1 + 3 + 1 = 5, which just fits.
    EXPECT_EQ(call(ann, "POST", path + u"/invite"_s, { { "invite", { id(fay) } } }).status, 200)
        << "a seat left behind is free again";
    EXPECT_EQ(sync(fay).at("watchParties").at(0).at("me"), "invited");

    EXPECT_EQ(call(ann, "POST", path + u"/end"_s, Json::object()).json.at("parties"),
              Json::array());
    EXPECT_EQ(sync(cy).at("watchParties"), Json::array());
    // An invitation that was still open does not outlive the party. Cy gets the answer for an
    // unknown party.
    EXPECT_TRUE(refused(
        call(cy, "POST", path + u"/respond"_s, { { "decision", "join" } }), 404, "not_found"));
}

// A host who leaves leaves the others watching: hosting passes to the first of them who joined,
// who can end it for everyone; the last one out ends it, and with it the invitations still open.
TEST_F(RelayTest, AWatchPartyOutlivesItsHostAndEndsWhenNobodyIsInIt)
{
    // All three are friends with one another, so nothing below can fail for want of a friendship,
    // not even when Bo invites Ann back.
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    standin.makeFriends(ann, cy);
    standin.makeFriends(bo, cy);
    // Starts a party hosted by Ann under a fresh id, so the parties in this test do not affect one
    // another. It uses EXPECT because a failing ASSERT returns without a value, which a lambda
    // returning the id cannot do.
    const auto start = [&](std::vector<std::string> invited) {
        const std::string partyId = newId();
        const Response started = call(
            ann, "POST", "v2/watch", { { "id", partyId }, { "invite", std::move(invited) } });
        EXPECT_EQ(started.status, 200) << started.body.toStdString();
        return partyId;
    };
    // Lower-cases the id, as paths require, so that callers can pass the id exactly as `start`
    // returned it.
    const auto path = [](const std::string &partyId, const char *tail) {
        return u"v2/watch/"_s + QString::fromStdString(partyId).toLower()
            + QString::fromLatin1(tail);
    };
    const auto answer = [&](const StandinUser &user, const std::string &partyId, const char *how) {
        return call(user, "POST", path(partyId, "/respond"), { { "decision", how } });
    };
    // Needs no capture although it calls `id()`, because that is a static member of the fixture.
    const auto member = [](const StandinUser &user, const char *state) {
        return Json { { "id", id(user) }, { "state", state } };
    };

    // Ann leaves; Bo, who joined, hosts now, and Cy's invitation stands.
    const std::string party = start({ id(bo), id(cy) });
    ASSERT_EQ(answer(bo, party, "join").status, 200);
    // The host leaves through the same request as any guest; leaving and ending are separate
    // actions.
    EXPECT_EQ(answer(ann, party, "leave").json.at("parties"), Json::array());
    // Kept by value: `sync()` returns a temporary, and a reference into it would dangle after this
    // line.
    const Json forBo = sync(bo).at("watchParties");
    ASSERT_EQ(forBo.size(), 1u) << "the party went with its host";
    EXPECT_EQ(forBo.at(0).at("host"), id(bo));
    EXPECT_EQ(forBo.at(0).at("me"), "joined");
    // Ann is missing from the members altogether rather than listed with some other state, and the
    // new host now heads the list.
    EXPECT_EQ(forBo.at(0).at("members"),
              Json::array({ member(bo, "joined"), member(cy, "invited") }));
    EXPECT_EQ(sync(cy).at("watchParties").at(0).at("host"), id(bo));
    // A former host is simply someone outside the party, hence 404 and not the 403 that a joined
    // guest gets.
    EXPECT_TRUE(refused(call(ann, "POST", path(party, "/end"), Json::object()), 404, "not_found"));
    // Bo can ask Ann back, and Cy comes in.
    EXPECT_EQ(call(bo, "POST", path(party, "/invite"), { { "invite", { id(ann) } } }).status, 200);
    EXPECT_EQ(sync(ann).at("watchParties").at(0).at("me"), "invited");
    ASSERT_EQ(answer(cy, party, "join").status, 200);

    // Bo leaves in turn: Cy hosts. When Cy leaves nobody is in it, and Ann's invitation goes too.
    ASSERT_EQ(answer(bo, party, "leave").status, 200);
    EXPECT_EQ(sync(cy).at("watchParties").at(0).at("host"), id(cy));
    // Ann has been invited again but has not joined. Invitations do not keep a party alive, so it
    // ends when Cy, the last one in it, goes.
    EXPECT_EQ(answer(cy, party, "leave").json.at("parties"), Json::array());
    EXPECT_EQ(sync(ann).at("watchParties"), Json::array());
    EXPECT_TRUE(refused(answer(ann, party, "join"), 404, "not_found"));

    // The new host ends it for everyone.
    const std::string ended = start({ id(bo), id(cy) });
    // Bo joins ahead of Cy, so hosting falls to Bo when Ann leaves. Cy's attempt to end the party
    // is then refused and Bo's succeeds.
    ASSERT_EQ(answer(bo, ended, "join").status, 200);
    ASSERT_EQ(answer(cy, ended, "join").status, 200);
    ASSERT_EQ(answer(ann, ended, "leave").status, 200);
    EXPECT_TRUE(refused(call(cy, "POST", path(ended, "/end"), Json::object()), 403, "not_host"));
    EXPECT_EQ(call(bo, "POST", path(ended, "/end"), Json::object()).status, 200);
    EXPECT_EQ(sync(cy).at("watchParties"), Json::array());

    // A host who leaves before anyone joined takes the invitations along.
    const std::string alone = start({ id(bo) });
    // Makes sure the invitation was really there; otherwise the empty list at the end would prove
    // nothing.
    ASSERT_EQ(sync(bo).at("watchParties").size(), 1u);
    ASSERT_EQ(answer(ann, alone, "leave").status, 200);
    EXPECT_EQ(sync(bo).at("watchParties"), Json::array());
}

TEST_F(RelayTest, WatchIceGivesTheServersAndTheServerTime)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    // Taken before the first request, so it is a lower bound for both replies. With the offset of
    // 60 seconds, the second reply must be at least 60000 milliseconds later than this.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Json ice = call(ann, "GET", "v2/watch/ice").json;
    EXPECT_EQ(ice.at("iceServers"), Json::array());
    ASSERT_TRUE(ice.at("now").is_number_integer()) << "whole milliseconds";
    EXPECT_GE(ice.at("now").get<qint64>(), before);
    EXPECT_LE(ice.at("now").get<qint64>(), QDateTime::currentMSecsSinceEpoch());

    const Json servers = Json::array({ { { "urls", { "stun:127.0.0.1:3478" } } } });
    standin.settings({ { "iceServers", servers }, { "clockOffsetSeconds", 60 } });
    const Json later = call(ann, "GET", "v2/watch/ice").json;
    EXPECT_EQ(later.at("iceServers"), servers);
    EXPECT_GE(later.at("now").get<qint64>(), before + 60000)
        << "the server's clock, not the caller's";
}

// One account with two sign-ins and two installs. The test removes the laptop from the desk,
// brings it back, removes it again and finally lets the desk's token grow too old, checking at
// each stage which token still works from which install.
TEST_F(RelayTest, ExpiredTokensAndRemovedDevicesGet401)
{
    // Not const like the users elsewhere, since the laptop signs in again halfway through and gets
    // a new access token.
    StandinUser laptop = standin.registeredUser("annie@example.com", "Ann");
    const Json second = client.signIn(laptop.email, StandinProcess::kTestPassword);
    // The same person with the second session's access token. The copied refresh token is still
    // the laptop's and is not used through `desk`.
    StandinUser desk = laptop;
    desk.accessToken = QString::fromStdString(second.at("access_token").get<std::string>());
    // The device name travels percent-encoded, as a header should stay plain ASCII, and comes back
    // decoded as "Ann's laptop".
    const Headers onLaptop { { "X-DF-Device", "Ann%27s%20laptop" },
                             { "X-DF-Platform", "windows" },
                             { "X-DF-Install", "0123456789abcdef0123456789abcdef" } };
    const Headers onDesk { { "X-DF-Device", "Desk" },
                           { "X-DF-Platform", "linux" },
                           { "X-DF-Install", "fedcba9876543210fedcba9876543210" } };
    // A request that names an install is enough to register the device. The laptop calls first,
    // which puts it first in the list below.
    ASSERT_EQ(call(laptop, "GET", "v2/sync", nullptr, onLaptop).status, 200);

    // Asking for the list registers the desk as well, hence two entries. `current` marks the
    // install that made the request.
    const Json devices = call(desk, "GET", "v2/devices", nullptr, onDesk).json.at("devices");
    ASSERT_EQ(devices.size(), 2u) << devices.dump();
    EXPECT_EQ(devices.at(0).at("name"), "Ann's laptop");
    EXPECT_EQ(devices.at(0).at("platform"), "windows");
    EXPECT_EQ(devices.at(0).at("current"), false);
    EXPECT_EQ(devices.at(1).at("name"), "Desk");
    EXPECT_EQ(devices.at(1).at("current"), true);
    EXPECT_TRUE(QDateTime::fromString(
                    QString::fromStdString(devices.at(0).at("lastSeen").get<std::string>()),
                    Qt::ISODateWithMs)
                    .isValid());

    const QString laptopId = QString::fromStdString(devices.at(0).at("id").get<std::string>());
    const Response removed = call(desk, "DELETE", u"v2/devices/"_s + laptopId, nullptr, onDesk);
    // The reply to a removal is the list that remains, here just the desk.
    EXPECT_EQ(ids(removed.json, "devices"),
              std::vector { devices.at(1).at("id").get<std::string>() });
    // Removal ends the session itself, so the laptop's token fails with its install header and
    // without it.
    EXPECT_TRUE(refused(call(laptop, "GET", "v2/sync", nullptr, onLaptop), 401, "unauthorized"));
    EXPECT_TRUE(refused(call(laptop, "GET", "v2/sync"), 401, "unauthorized"))
        << "leaving the install out does not help";
    // The refresh token is refused too, so the removed device cannot fetch a new access token
    // without the password.
    EXPECT_EQ(client
                  .auth("POST",
                        "/auth/v1/token?grant_type=refresh_token",
                        { { "refresh_token", laptop.refreshToken.toStdString() } })
                  .status,
              400)
        << "the removed device is signed out";
    // The desk belongs to the same account but has its own session, which the removal did not
    // touch.
    EXPECT_EQ(call(desk, "GET", "v2/sync", nullptr, onDesk).status, 200);

    // Signing in again on the laptop brings it back.
    laptop.accessToken
        = QString::fromStdString(client.signIn(laptop.email, StandinProcess::kTestPassword)
                                     .at("access_token")
                                     .get<std::string>());
    EXPECT_EQ(call(laptop, "GET", "v2/sync", nullptr, onLaptop).status, 200);

    // The sessions the laptop made end with it, whatever install they are used from later; one
    // another install made stays, but not for the laptop.
    const Json laptopAgain
        = call(desk, "GET", "v2/devices", nullptr, onDesk).json.at("devices").at(1);
    // The laptop's new token is used once from the desk's install. That must not move the session
    // over: it was made on the laptop and has to end with it. The laptop is second in the list by
    // now, as it came back after the desk.
    ASSERT_EQ(call(laptop, "GET", "v2/sync", nullptr, onDesk).status, 200);
    // No install is named here; the desk's token alone is enough to remove a device of the
    // account.
    ASSERT_EQ(
        call(desk,
             "DELETE",
             u"v2/devices/"_s + QString::fromStdString(laptopAgain.at("id").get<std::string>()))
            .status,
        200);
    // The laptop's session is dead from either install. The desk's token is still good, so from
    // the laptop's install it gets a different reason, `device_removed`, and from its own install
    // it works as before.
    EXPECT_TRUE(refused(call(laptop, "GET", "v2/sync", nullptr, onLaptop), 401, "unauthorized"));
    EXPECT_TRUE(refused(call(laptop, "GET", "v2/sync", nullptr, onDesk), 401, "unauthorized"));
    EXPECT_TRUE(refused(call(desk, "GET", "v2/sync", nullptr, onLaptop), 401, "device_removed"));
    EXPECT_EQ(call(desk, "GET", "v2/sync", nullptr, onDesk).status, 200);

    // Sent through the client directly, because `call()` would add an Authorization header.
    EXPECT_TRUE(
        refused(client.send("GET", "/functions/v1/relay/v2/sync", {}, {}), 401, "unauthorized"));
    EXPECT_TRUE(
        refused(call({ {}, {}, u"not-a-token"_s, {} }, "GET", "v2/sync"), 401, "unauthorized"));
    // One second past the hour of 3600 seconds. The desk's device was not removed, so age is what
    // ends its access.
    standin.advanceClock(3601);
    EXPECT_TRUE(refused(call(desk, "GET", "v2/sync", nullptr, onDesk), 401, "unauthorized"))
        << "an hour-old token has expired";
}

// Friends need old public keys for moments sealed earlier, so a change of key moves the former one
// to `previous` instead of dropping it.
TEST_F(RelayTest, KeyDirectoryKeepsPreviousKeysAfterAChange)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    const auto directory
        = [this](const StandinUser &who) { return call(who, "GET", "v2/keys").json.at("keys"); };
    const Json none = { { "current", nullptr }, { "previous", Json::array() } };
    // People without a key are listed as well, with a null `current`. The directory covers the
    // caller and the caller's friends.
    EXPECT_EQ(directory(bo), Json({ { id(bo), none }, { id(ann), none } }));

    const Json first = keyRecord(), next = keyRecord();
    EXPECT_EQ(call(ann, "PUT", "v2/keys", first).status, 200);
    EXPECT_EQ(directory(bo).at(id(ann)),
              Json({ { "current", first }, { "previous", Json::array() } }));
    EXPECT_EQ(call(ann, "PUT", "v2/keys", next).status, 200);
    // The replaced record is kept whole, kid included, so that it can still be found by its id.
    EXPECT_EQ(directory(bo).at(id(ann)), Json({ { "current", next }, { "previous", { first } } }));
    EXPECT_EQ(directory(cy), Json({ { id(cy), none } })) << "strangers' keys are not listed";

    // A well-formed record whose kid was borrowed from another one. The relay must work out the
    // kid from the two keys itself to notice that.
    Json wrongKid = keyRecord();
    wrongKid["kid"] = first.at("kid");
    Json shortKey = keyRecord();
    // One byte short of the 32 that a public key has.
    shortKey["enc"] = base64Url(randomBytes(31)).toStdString();
    for (const Json &bad : { wrongKid, shortKey })
        EXPECT_TRUE(refused(call(ann, "PUT", "v2/keys", bad), 400, "bad_key")) << bad.dump();
    // The refused records changed nothing: the last good key is still the current one.
    EXPECT_EQ(directory(ann).at(id(ann)).at("current"), next);
}

// The relay stores the backup without altering it and hands it back to the same account. Having
// none is an ordinary answer with null, not a 404.
TEST_F(RelayTest, KeyBackupIsKeptAsGivenForItsOwner)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    EXPECT_EQ(call(ann, "GET", "v2/keys/backup").json, Json({ { "backup", nullptr } }));
    const Json backup = {
        { "v", 1 },
        { "kdf",
          { { "alg", "argon2id" }, { "m", 19456 }, { "t", 2 }, { "p", 1 }, { "salt", "c2FsdA" } } },
        { "n", "bm9uY2U" },
        { "c", "Y2lwaGVy" }
    };
    EXPECT_EQ(call(ann, "PUT", "v2/keys/backup", { { "backup", backup } }).status, 200);
    EXPECT_EQ(call(ann, "GET", "v2/keys/backup").json, Json({ { "backup", backup } }));
    // Bo asks at the same path and gets his own, empty slot: the token decides whose backup is
    // read.
    EXPECT_EQ(call(bo, "GET", "v2/keys/backup").json, Json({ { "backup", nullptr } }));
    // The backup has to be a JSON object; a bare string is refused for its shape.
    EXPECT_TRUE(
        refused(call(ann, "PUT", "v2/keys/backup", { { "backup", "text" } }), 400, "bad_body"));
}

// A new device creates a request with a temporary public key, a signed-in one finds it and
// approves it with a payload, and the new one claims that payload. Both sides name the request by
// the same `lookup`.
TEST_F(RelayTest, DeviceLinkRequestsHandOverOnceAndExpireAfterTenMinutes)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    // Without padding, 18 random bytes make 24 characters and 32 bytes make 43. The malformed
    // values further down are shorter.
    const std::string lookup = base64Url(randomBytes(18)).toStdString();
    const std::string tempPub = base64Url(randomBytes(32)).toStdString();
    const Json payload = { { "epk", "ZXBr" }, { "n", "bm9uY2U" }, { "c", "a2V5cw" } };
    // Puts the action and the shared lookup into each body; `update()` then merges in whatever
    // that action needs besides.
    const auto link = [&lookup](const char *action, const Json &extra = Json::object()) {
        Json body = { { "action", action }, { "lookup", lookup } };
        body.update(extra);
        return body;
    };

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Response created
        = call(ann, "POST", "v2/devices/link", link("create", { { "tempPub", tempPub } }));
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    // The deadline is ten minutes after creation, in seconds: now + 600. Five seconds either way
    // allow for a slow run.
    EXPECT_NEAR(created.json.at("expiresAt").get<double>(), double(now + 600), 5.0);
    EXPECT_EQ(call(ann, "POST", "v2/devices/link", link("find")).json,
              Json({ { "tempPub", tempPub } }));
    // Claiming before the approval is how the new device waits: it gets null, and the request
    // stays open, as the approval below shows.
    EXPECT_EQ(call(ann, "POST", "v2/devices/link", link("claim")).json,
              Json({ { "payload", nullptr } }));
    EXPECT_TRUE(refused(call(bo, "POST", "v2/devices/link", link("find")), 404, "link_gone"))
        << "another account's request is unknown";
    EXPECT_EQ(
        call(ann, "POST", "v2/devices/link", link("approve", { { "payload", payload } })).status,
        200);
    // A request can be approved once. A second approval is refused and does not overwrite the
    // payload that is waiting.
    EXPECT_TRUE(
        refused(call(ann, "POST", "v2/devices/link", link("approve", { { "payload", payload } })),
                409,
                "link_used"));
    // The first claim after the approval takes the payload and uses up the request, so the next
    // one finds nothing.
    EXPECT_EQ(call(ann, "POST", "v2/devices/link", link("claim")).json,
              Json({ { "payload", payload } }));
    EXPECT_TRUE(refused(call(ann, "POST", "v2/devices/link", link("claim")), 404, "link_gone"))
        << "handed over once";

    // The same lookup can be used again once the earlier request is gone.
    ASSERT_EQ(
        call(ann, "POST", "v2/devices/link", link("create", { { "tempPub", tempPub } })).status,
        200);
    // 590 seconds is just inside the ten minutes and the request is still found; the 11 added next
    // make 601, just outside. The access token lasts an hour, so it cannot be what fails.
    standin.advanceClock(590);
    EXPECT_EQ(call(ann, "POST", "v2/devices/link", link("find")).status, 200);
    standin.advanceClock(11);
    EXPECT_TRUE(refused(call(ann, "POST", "v2/devices/link", link("claim")), 404, "link_gone"));

    // In order: `create` without its key, `claim` and `find` with a field they do not take,
    // `approve` without a payload, an unknown action, a key that is too short, and a lookup that
    // is too short.
    const Json malformed[] = {
        link("create"),
        link("claim", { { "payload", payload } }),
        link("find", { { "tempPub", tempPub } }),
        link("approve"),
        link("steal"),
        link("create", { { "tempPub", "c2hvcnQ" } }),
        { { "action", "find" }, { "lookup", "short" } },
    };
    for (const Json &body : malformed)
        EXPECT_TRUE(refused(call(ann, "POST", "v2/devices/link", body), 400, "bad_body"))
            << body.dump();
}

// What the owner uploads comes back byte for byte to the owner's friends, and an index of hashes
// tells them which pictures there are. Cy is the stranger who sees neither.
TEST_F(RelayTest, PicturesRoundTripAsPngForTheOwnerAndFriends)
{
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    const StandinUser cy = standin.registeredUser("cyrus@example.com", "Cy");
    standin.makeFriends(ann, bo);
    // Goes round `call()`, which would send the body as JSON; the media type is a parameter so
    // that a wrong one can be tried.
    const auto upload
        = [this, &ann](const QByteArray &bytes, const QByteArray &type = "image/png") {
              return client.send("PUT",
                                 "/functions/v1/relay/v2/avatar/main",
                                 bytes,
                                 { { "Authorization", "Bearer " + ann.accessToken.toUtf8() },
                                   { "Content-Type", type } });
          };
    // Reading needs the owner's id in the path, lower-cased. Uploading does not: there the token
    // says whose picture it is.
    const QString picture = u"v2/avatar/"_s + ann.id.toLower() + u"/main"_s;
    const QByteArray png = pngBytes(16);

    const Response put = upload(png);
    ASSERT_EQ(put.status, 200) << put.body.toStdString();
    // The version in the index is the SHA-256 of the uploaded bytes in hex, so a client can
    // compare it with its own copy without a download.
    const std::string sha
        = QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(put.text("sha"), sha);
    const Json index = { { id(ann), { { "main", sha } } } };
    EXPECT_EQ(call(bo, "GET", "v2/avatars").json, index);
    EXPECT_EQ(call(ann, "GET", "v2/avatars").json, index);
    // A stranger gets an empty index, not a refusal, so the reply does not reveal that Ann has a
    // picture.
    EXPECT_EQ(call(cy, "GET", "v2/avatars").json, Json::object());

    const Response fetched = call(bo, "GET", picture);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.header("Content-Type"), "image/png");
    EXPECT_EQ(fetched.body, png);
    EXPECT_TRUE(refused(call(cy, "GET", picture), 404, "not_found")) << "strangers see no picture";
    // The id exactly as registered, not lower-cased, is refused as malformed before any picture is
    // looked up.
    EXPECT_TRUE(refused(call(bo, "GET", u"v2/avatar/"_s + ann.id + u"/main"_s), 400, "bad_id"));
    EXPECT_TRUE(refused(
        call(bo, "GET", u"v2/avatar/"_s + ann.id.toLower() + u"/other"_s), 404, "not_found"));

    // The last 12 bytes of a PNG are its closing chunk: 4 for the length, 4 for the type, 4 for
    // the checksum. Without them the frame is incomplete.
    QByteArray truncated = png;
    truncated.chop(12);
    QByteArray huge = pngBytes(16);
    // Offset 33 lies just behind the header: 8 bytes of signature and 25 of header chunk. Padding
    // there leaves both ends of the file intact, so the size is what gets it refused.
    huge.insert(33, QByteArray(1100 * 1024, '\0'));
    EXPECT_TRUE(refused(upload("GIF89a not a png"), 400, "bad_picture"));
    EXPECT_TRUE(refused(upload(truncated), 400, "bad_picture"));
    // The bytes are the same good PNG as before, so the declared type alone causes the refusal.
    EXPECT_TRUE(refused(upload(png, "application/octet-stream"), 415, "bad_media_type"));
    EXPECT_TRUE(refused(upload(huge), 413, "too_large"));
    EXPECT_EQ(call(bo, "GET", picture).body, png) << "a refused upload keeps the picture";

    EXPECT_EQ(call(ann, "DELETE", "v2/avatar/main").status, 200);
    EXPECT_EQ(call(ann, "GET", "v2/avatars").json, Json::object());
    EXPECT_TRUE(refused(call(bo, "GET", picture), 404, "not_found"));
}

// A person's pictures are one set built around "main": putting "main" begins a new set, deleting
// it ends the set, and the other names come and go alone. Only the frame of a PNG is checked, so
// a picture with broken data is stored as it came.
TEST_F(RelayTest, PuttingOrDeletingMainReplacesTheWholePictureSet)
{
    // Bo both looks at Ann's pictures and has a set of his own, which shows that changes to hers
    // leave his alone.
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bonnie@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const auto put = [this](const StandinUser &owner, const QString &name, const QByteArray &png) {
        return client.send("PUT",
                           u"/functions/v1/relay/v2/avatar/"_s + name,
                           png,
                           { { "Authorization", "Bearer " + owner.accessToken.toUtf8() },
                             { "Content-Type", "image/png" } });
    };
    const auto sha = [](const QByteArray &png) {
        return QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString();
    };
    // The names Bo sees for a person. Someone without pictures has no entry in the index at all,
    // so the key is checked first and the result is then empty.
    const auto names = [&](const StandinUser &owner) {
        const Json index = call(bo, "GET", "v2/avatars").json;
        std::vector<std::string> out;
        if (index.contains(id(owner)))
            for (const auto &[name, version] : index.at(id(owner)).items())
                out.push_back(name);
        return out;
    };
    const auto fetch = [&](const StandinUser &owner, const QString &name) {
        return call(bo, "GET", u"v2/avatar/"_s + owner.id.toLower() + u'/' + name);
    };
    using Names = std::vector<std::string>;

    ASSERT_EQ(put(bo, u"main"_s, pngBytes(6)).status, 200);
    ASSERT_EQ(put(ann, u"main"_s, pngBytes(8)).status, 200);
    ASSERT_EQ(put(ann, u"wave"_s, pngBytes(9)).status, 200);
    ASSERT_EQ(put(ann, u"hug"_s, pngBytes(10)).status, 200);
    // Uploaded as main, wave, hug but expected in alphabetical order, which is how the keys of the
    // index are read.
    EXPECT_EQ(names(ann), (Names { "hug", "main", "wave" }));

    // A new main: the old poses go with the old set; someone else's set stays.
    const QByteArray second = pngBytes(12);
    ASSERT_EQ(put(ann, u"main"_s, second).status, 200);
    // The old poses are gone and `main` has the hash of the new picture. The sides differ from
    // upload to upload so that the hashes do too.
    EXPECT_EQ(call(bo, "GET", "v2/avatars").json.at(id(ann)), Json({ { "main", sha(second) } }));
    EXPECT_TRUE(refused(fetch(ann, u"wave"_s), 404, "not_found"));
    EXPECT_EQ(fetch(ann, u"main"_s).body, second);
    EXPECT_EQ(names(bo), Names { "main" });

    // Another name alone comes and goes alone.
    ASSERT_EQ(put(ann, u"cheer"_s, pngBytes(7)).status, 200);
    ASSERT_EQ(put(ann, u"sleep"_s, pngBytes(7)).status, 200);
    // Deleting a name other than `main` takes away just that one; `sleep`, uploaded with the same
    // bytes, stays.
    EXPECT_EQ(call(ann, "DELETE", "v2/avatar/cheer").status, 200);
    EXPECT_EQ(names(ann), (Names { "main", "sleep" }));

    // At the limit of names, a new main still begins a set.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(put(ann, u"p%1"_s.arg(i), pngBytes(4)).status, 200) << i;
    // The set holds main, sleep and p0 to p5, which makes eight names, and a ninth is refused.
    // Putting `main` next is allowed, since it clears the set instead of adding to it.
    EXPECT_TRUE(refused(put(ann, u"extra"_s, pngBytes(4)), 409, "limit_reached"));
    ASSERT_EQ(put(ann, u"main"_s, pngBytes(5)).status, 200);
    EXPECT_EQ(names(ann), Names { "main" });

    // Broken data inside a sound frame is taken: readers decode with their own limits.
    QByteArray badCrc = pngBytes(8);
    // Offset 29 follows from the layout: 8 bytes of signature, 4 of length, 4 of type and 13 of
    // header data, so the checksum starts there. The XOR with a non-zero value is sure to change
    // the byte.
    badCrc[29] = char(badCrc[29] ^ 0x5a); // inside the header chunk's checksum
    ASSERT_EQ(put(ann, u"wave"_s, badCrc).status, 200);
    // The picture comes back with the wrong checksum in place: the relay neither repairs nor
    // re-encodes what it stores.
    EXPECT_EQ(fetch(ann, u"wave"_s).body, badCrc);

    // Without `main` there is no set, so `wave` goes with it although it was not named.
    ASSERT_EQ(call(ann, "DELETE", "v2/avatar/main").status, 200);
    EXPECT_EQ(names(ann), Names {});
    EXPECT_TRUE(refused(fetch(ann, u"wave"_s), 404, "not_found"));
    EXPECT_EQ(names(bo), Names { "main" });
}

// The client shrinks pictures to the avatar specification's byte limit; the relay must take
// exactly that much and no more.
TEST_F(RelayTest, PictureLimitIsTheAvatarSpecificationsMaxBytes)
{
    // The limit is read from the asset that the client uses too, so a change of the specification
    // is tested here without editing a number.
    QFile asset(df::paths::avatarSpecAsset());
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const qint64 maxBytes
        = Json::parse(asset.readAll().toStdString()).at("image").at("maxBytes").get<qint64>();
    const StandinUser ann = standin.registeredUser("annie@example.com", "Ann");
    const auto upload = [this, &ann](const QByteArray &bytes) {
        return client.send("PUT",
                           "/functions/v1/relay/v2/avatar/main",
                           bytes,
                           { { "Authorization", "Bearer " + ann.accessToken.toUtf8() },
                             { "Content-Type", "image/png" } });
    };
    // The relay checks only the frame of a PNG, so padding after the header makes the size.
    QByteArray largest = pngBytes(16);
    // Fills the picture up to the limit: were it 100 bytes and the limit 1000, 900 zeros would go
    // in behind the header at offset 33. The picture must start out smaller than the limit, which
    // the next line confirms.
    largest.insert(33, QByteArray(maxBytes - largest.size(), '\0'));
    ASSERT_EQ(largest.size(), maxBytes);
    const Response fits = upload(largest);
    EXPECT_EQ(fits.status, 200) << fits.body.toStdString();
    // One byte more than the size just accepted, so the boundary is pinned from both sides.
    largest.insert(33, '\0');
    EXPECT_TRUE(refused(upload(largest), 413, "too_large"));
}

} // namespace
} // namespace df::testing
