/*
 * Checks how the relay's JSON becomes typed values: which shapes fail a whole reply, which cost
 * only one item, and what a getter gives for a missing or odd value. Snapshot, Profile, Moment and
 * the other views look into one shared Json object instead of copying it, which is why tests
 * compare addresses and rewrite a reply in place. WatchParty, FriendReminder and Device are plain
 * records with their values read out. Tables of cases run under SCOPED_TRACE, so a failure names
 * its row.
 */
#include <QTimeZone>
#include <df_api/relay_models.h>
#include <df_core/text.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <map>

using df::Json;
using df::api::ChatPreference;
using df::api::Device;
using df::api::DeviceList;
using df::api::FriendReminder;
using df::api::Moment;
using df::api::Profile;
using df::api::ReplyReadError;
using df::api::SharedJson;
using df::api::Snapshot;
using df::api::WatchMember;
using df::api::WatchParty;

namespace {

// Moves the value under shared ownership, the form the views take. Each call makes an object of
// its own, so two calls with equal JSON give equal contents at different addresses.
SharedJson shared(Json json)
{
    return std::make_shared<Json>(std::move(json));
}

// The profile for replies that are meant to read: Snapshot::fromJson throws without a readable
// one, so even a test about another list has to include it.
Json me()
{
    return { { "id", "ME-1" }, { "name", "Ana" } };
}

// QDateTime compares by instant, so equality with this value says nothing about the time spec;
// DatesAndRequiredKeys checks that on its own line.
QDateTime localMillis(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
}

} // namespace

TEST(RelaySnapshot, AReplyWithOnlyAProfileReadsAsEmptyLists)
{
    // A null list counts as an absent one. A value of another type does not: "none" for requests
    // fails the whole reply in RepliesThatBreakTheShapeFailToRead.
    for (const Json &reply : { Json { { "profile", me() } },
                               Json { { "profile", me() },
                                      { "connections", nullptr },
                                      { "moments", nullptr },
                                      { "watchParties", nullptr } } }) {
        SCOPED_TRACE(reply.dump());
        const Snapshot snapshot = Snapshot::fromJson(shared(reply));
        EXPECT_EQ(snapshot.profile.id(), "ME-1");
        EXPECT_TRUE(snapshot.watchParties.isEmpty());
        EXPECT_TRUE(snapshot.connections.isEmpty());
        EXPECT_TRUE(snapshot.moments.isEmpty());
        EXPECT_TRUE(snapshot.circles.isEmpty());
        EXPECT_TRUE(snapshot.groupPeople.isEmpty());
        EXPECT_TRUE(snapshot.groupMoments.isEmpty());
        EXPECT_TRUE(snapshot.requests.isEmpty());
        EXPECT_TRUE(snapshot.nicknames.isEmpty());
        EXPECT_TRUE(snapshot.chatPreferences.isEmpty());
    }
}

TEST(RelaySnapshot, ViewsShareTheReplyObjectsInReplyOrder)
{
    // Three values here are odd on purpose. The 7 among the watch parties is dropped, and the
    // party beside it gets upper-cased ids and, having no "me", the state "invited". The
    // preference's pinned is the number 1, which is not true and so reads as false.
    const SharedJson reply = shared({
        { "profile", me() },
        { "watchParties", { { { "id", "p1" }, { "host", "me-1" } }, 7 } },
        { "connections", { { { "id", "B" } }, { { "id", "C" } } } },
        { "moments",
          { { { "id", "m1" },
              { "sender", "B" },
              { "recipient", "ME-1" },
              { "gesture", "hug" },
              { "surprise", "rain" },
              { "tone", "partner" },
              { "text", "hi" } } } },
        { "circles", { { { "id", "c1" }, { "name", "Book club" }, { "members", { "B", "C" } } } } },
        { "groupPeople", { { { "id", "C" } } } },
        { "groupMoments", { { { "id", "g1" }, { "circle", "c1" }, { "date", 12.5 } } } },
        { "requests",
          { { { "id", "r1" }, { "direction", "incoming" }, { "sender", { { "id", "D" } } } } } },
        { "nicknames", { { "B", "Bee" } } },
        { "chatPreferences",
          { { { "kind", "friend" }, { "target", "B" }, { "partner", true }, { "pinned", 1 } } } },
    });
    const Snapshot snapshot = Snapshot::fromJson(reply);

    // The same address, not just equal content: the view points into the reply, and the rewrite at
    // the end of this test depends on that.
    EXPECT_EQ(&snapshot.profile.json(), &(*reply)["profile"]);
    ASSERT_EQ(snapshot.connections.size(), 2);
    EXPECT_EQ(snapshot.connections[1].id(), "C");
    EXPECT_EQ(&snapshot.connections[1].json(), &(*reply)["connections"][1]);
    ASSERT_EQ(snapshot.moments.size(), 1);
    EXPECT_EQ(snapshot.moments[0].gesture(), "hug");
    EXPECT_EQ(snapshot.moments[0].id(), "m1");
    EXPECT_EQ(snapshot.moments[0].text(), "hi");
    // The getter names differ from the reply's keys here: spark() reads "surprise", and
    // partnerTone() is whether "tone" is "partner".
    EXPECT_EQ(snapshot.moments[0].spark(), "rain");
    EXPECT_TRUE(snapshot.moments[0].partnerTone());
    EXPECT_EQ(snapshot.circles[0].id(), "c1");
    EXPECT_EQ(snapshot.circles[0].members(), QStringList({ "B", "C" }));
    EXPECT_EQ(snapshot.groupPeople[0].id(), "C");
    EXPECT_EQ(snapshot.groupMoments[0].id(), "g1");
    EXPECT_EQ(snapshot.groupMoments[0].date(), 12.5);
    EXPECT_EQ(snapshot.groupMoments[0].circleId(), "c1");
    EXPECT_EQ(snapshot.requests[0].sender().id(), "D");
    EXPECT_EQ(&snapshot.requests[0].sender().json(), &(*reply)["requests"][0]["sender"]);
    EXPECT_EQ(snapshot.nicknames, (QMap<QString, QString> { { "B", "Bee" } }));
    EXPECT_EQ(snapshot.chatPreferences, QList<ChatPreference>({ { "friend", "B", true, false } }));
    EXPECT_EQ(snapshot.watchParties, QList<WatchParty>({ { "P1", "ME-1", "invited", {} } }));

    // A rewrite in place (as the encryption engine makes) shows through the view.
    (*reply)["moments"][0]["gesture"] = "wave";
    EXPECT_EQ(snapshot.moments[0].gesture(), "wave");
}

TEST(RelaySnapshot, AViewKeepsItsReplyAlive)
{
    std::weak_ptr<Json> watch;
    const auto firstMoment = [&watch] {
        const SharedJson reply = shared({ { "profile", me() },
                                          { "moments",
                                            { { { "id", "m1" },
                                                { "sender", "B" },
                                                { "recipient", "ME-1" },
                                                { "gesture", "hug" } } } } });
        watch = reply;
        // On return both the local pointer and the temporary snapshot are gone, so the one Moment
        // copied out is all that can still hold the reply. A view with a bare pointer would leave
        // `watch` expired and make sender() below read freed memory.
        return Snapshot::fromJson(reply).moments[0];
    };
    const Moment moment = firstMoment();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(moment.sender(), "B");
}

TEST(RelaySnapshot, RepliesThatBreakTheShapeFailToRead)
{
    // The first five rows spoil the profile, which a reply cannot do without: missing, null, a
    // string, without an id, or with a number for its name. The rest give a list or the nicknames
    // the wrong container. The moments row looks like a list, but a brace list of pairs that start
    // with a string makes a JSON object, here { "m1": {...} }, and a list has to be an array.
    const Json cases[] = {
        Json::object(),
        { { "profile", nullptr } },
        { { "profile", "ME-1" } },
        { { "profile", { { "name", "no id" } } } },
        { { "profile", { { "id", "ME-1" }, { "name", 5 } } } },
        { { "profile", me() }, { "requests", "none" } },
        { { "profile", me() }, { "moments", { { "m1", me() } } } },
        { { "profile", me() }, { "nicknames", { "B" } } },
    };
    for (const Json &reply : cases) {
        SCOPED_TRACE(reply.dump());
        EXPECT_THROW(Snapshot::fromJson(shared(reply)), ReplyReadError);
    }
}

TEST(RelaySnapshot, ItemsThatCannotBeReadAreLeftOutAndTheRestKept)
{
    const Json moment
        = { { "id", "m1" }, { "sender", "B" }, { "recipient", "A" }, { "gesture", "hug" } };
    const Json circle = { { "id", "c1" }, { "name", "Club" }, { "members", { "B" } } };
    const Json request
        = { { "id", "r1" }, { "direction", "incoming" }, { "sender", { { "id", "D" } } } };
    // Gives a copy of a readable item with one key changed, so a row breaks one thing only. A null
    // value means the key is erased, not set to null; the base item is passed by value and stays
    // whole for the next row.
    const auto with = [](Json item, const char *key, Json value) {
        if (value.is_null())
            item.erase(key);
        else
            item[key] = std::move(value);
        return item;
    };
    struct Case
    {
        const char *list;
        Json bad;
    };
    // A wrong type costs the item even in a field that may be absent: the good moment below has no
    // date and is kept, while one dated "yesterday" is left out. Inside a circle, one member that
    // is not a string loses the whole circle.
    const Case cases[] = {
        { "connections", { { "name", "no id" } } },
        { "connections", { { "id", "X" }, { "avatar", "owl" } } },
        { "connections", { { "id", "X" }, { "birthdayDay", "ninth" } } },
        { "groupPeople", nullptr },
        { "moments", 3 },
        { "moments", with(moment, "id", nullptr) },
        { "moments", with(moment, "sender", 5) },
        { "moments", with(moment, "date", "yesterday") },
        { "moments", with(moment, "text", Json::array()) },
        { "circles", with(circle, "members", nullptr) },
        { "circles", with(circle, "members", { "B", 2 }) },
        { "circles", with(circle, "id", nullptr) },
        { "groupMoments", { { "circle", "c1" } } },
        { "groupMoments", { { "id", "g1" }, { "date", "noon" } } },
        { "requests", with(request, "sender", "D") },
        { "requests", with(request, "sender", Json::object()) },
        { "requests", with(request, "direction", nullptr) },
        { "chatPreferences", { { "target", "B" } } },
        { "chatPreferences", "B" },
    };
    // Every list named in the cases needs a readable item here, or good.at() throws.
    const std::map<std::string, Json> good = {
        { "connections", { { "id", "B" } } },
        { "groupPeople", { { "id", "C" } } },
        { "moments", moment },
        { "circles", circle },
        { "groupMoments", { { "id", "g1" }, { "circle", "c1" } } },
        { "requests", request },
        { "chatPreferences", { { "kind", "friend" }, { "target", "B" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.bad.dump());
        Json reply = { { "profile", me() } };
        // The bad item stands between two good ones, so a size of 2 shows that reading went on
        // past it: stopping there would give 1, and accepting it 3. The two good items are
        // identical, so the count also shows that duplicates are not merged.
        reply[c.list] = { good.at(c.list), c.bad, good.at(c.list) };
        const Snapshot snapshot = Snapshot::fromJson(shared(reply));
        const std::map<std::string, qsizetype> sizes = {
            { "connections", snapshot.connections.size() },
            { "groupPeople", snapshot.groupPeople.size() },
            { "moments", snapshot.moments.size() },
            { "circles", snapshot.circles.size() },
            { "groupMoments", snapshot.groupMoments.size() },
            { "requests", snapshot.requests.size() },
            { "chatPreferences", snapshot.chatPreferences.size() },
        };
        // The other lists are absent from the reply and must stay at 0, which would catch an item
        // read into the wrong list.
        for (const auto &[list, size] : sizes)
            EXPECT_EQ(size, list == c.list ? 2 : 0) << list;
    }

    // Nicknames are an object, not a list, so they are tried apart from the table. An entry whose
    // value is not a string is dropped alone: B's 5 goes and C's "Cee" stays.
    const Snapshot nicknames = Snapshot::fromJson(
        shared({ { "profile", me() }, { "nicknames", { { "B", 5 }, { "C", "Cee" } } } }));
    EXPECT_EQ(nicknames.nicknames, (QMap<QString, QString> { { "C", "Cee" } }));
}

TEST(RelaySnapshot, PreferencesAreFoundByUpperCasedIdOrMadeFresh)
{
    const Snapshot snapshot = Snapshot::fromJson(shared({
        { "profile", me() },
        { "chatPreferences",
          { { { "kind", "circle" }, { "target", "ab-12" }, { "partner", true } },
            { { "kind", "friend" }, { "target", "AB-12" }, { "pinned", true } } } },
    }));

    // Both entries fit "ab-12" once case is set aside, so the kind has to decide: the circle's
    // entry comes first and is spelled exactly as asked, yet the friend's is the one returned,
    // pinned and without partner.
    EXPECT_EQ(snapshot.preference("ab-12"), (ChatPreference { "friend", "AB-12", false, true }));
    // With no entry to find, the fresh preference keeps the id as it was asked for, "Cd-3" and not
    // "CD-3". It is only returned, not added, so the list still holds 2 entries.
    EXPECT_EQ(snapshot.preference("Cd-3"), (ChatPreference { "friend", "Cd-3", false, false }));
    EXPECT_EQ(snapshot.chatPreferences.size(), 2);
}

TEST(RelayProfile, GettersGiveTheirDefaults)
{
    // Only the id is required. What is missing reads as a default or as nullopt, so a caller can
    // tell an absent e-mail, avatar address or birthday from a stored one, but not an absent name
    // from an empty one.
    const Profile bare(shared({ { "id", "A" } }));
    EXPECT_EQ(bare.name(), "");
    EXPECT_EQ(bare.email(), std::nullopt);
    EXPECT_EQ(bare.avatar(), Json::object());
    EXPECT_EQ(bare.character(), "fox");
    EXPECT_EQ(bare.avatarUrl(), std::nullopt);
    EXPECT_EQ(bare.moodKey(), "default");
    EXPECT_EQ(bare.status(), "online");
    EXPECT_EQ(bare.birthdayMonth(), std::nullopt);
    EXPECT_FALSE(bare.privatePreview());
    EXPECT_FALSE(bare.shareOnline());

    // Numbers are read more loosely than flags: the month 3.0 is a JSON float and still gives 3,
    // while "yes" does not count as true. Two getters read keys of other names, moodKey() "mood"
    // and status() "availability".
    const Profile full(shared({ { "id", "A" },
                                { "email", "a@example.org" },
                                { "avatar", { { "character", "owl" }, { "url", "https://x/a" } } },
                                { "mood", "sleepy" },
                                { "availability", "dnd" },
                                { "birthdayMonth", 3.0 },
                                { "birthdayDay", 9 },
                                { "privatePreview", true },
                                { "shareOnline", "yes" } }));
    EXPECT_EQ(full.email(), "a@example.org");
    EXPECT_EQ(full.character(), "owl");
    EXPECT_EQ(full.avatarUrl(), "https://x/a");
    EXPECT_EQ(full.moodKey(), "sleepy");
    EXPECT_EQ(full.status(), "dnd");
    EXPECT_EQ(full.birthdayMonth(), 3);
    EXPECT_EQ(full.birthdayDay(), 9);
    EXPECT_TRUE(full.privatePreview());
    EXPECT_FALSE(full.shareOnline()) << "true only when the value is true";

    // The id is checked in the constructor, so a Profile without a text id never comes to exist
    // and its users need not check again.
    EXPECT_THROW(Profile(shared({ { "name", "no id" } })), ReplyReadError);
    EXPECT_THROW(Profile(shared({ { "id", 5 } })), ReplyReadError);
    EXPECT_THROW(Profile(shared(Json::array())), ReplyReadError);
}

TEST(RelayProfile, BirthdayIsTodayByTheRelayOrByTheLocalDate)
{
    // Noon UTC keeps the local date the same in every time zone but the farthest.
    df::testing::FakeClock clock(QDateTime(QDate(2026, 4, 7), QTime(12, 0), Qt::UTC));
    // The local date is taken from the fake clock, so the rows below match it whatever day the
    // tests run on.
    const QDate today = clock.now().toLocalTime().date();
    struct Case
    {
        Json profile;
        bool birthday;
    };
    // The relay's true settles it, but its false does not: the second row says false and still
    // counts, because its month and day are today's. A month alone is not enough, and a matching
    // month with tomorrow's day, 8 against 7 April, is no birthday.
    const Case cases[] = {
        { { { "birthdayToday", true } }, true },
        { { { "birthdayToday", false },
            { "birthdayMonth", today.month() },
            { "birthdayDay", today.day() } },
          true },
        { { { "birthdayMonth", today.month() } }, false },
        { { { "birthdayMonth", today.month() }, { "birthdayDay", today.addDays(1).day() } },
          false },
        { Json::object(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile.dump());
        Json profile = c.profile;
        // The rows leave the id out, and Profile would throw without one.
        profile["id"] = "A";
        EXPECT_EQ(Profile(shared(profile)).isBirthdayToday(clock), c.birthday);
    }
}

TEST(RelayProfile, SaveBodyCarriesTheWholeProfileInTheRelaysKeys)
{
    struct Case
    {
        const char *what;
        Json profile;
        Json changes;
        Json body;
    };
    // The body of a profile that stored nothing: its name, every default, then `more`.
    const auto bodyWithDefaults = [](Json name, const Json &more = Json::object()) {
        // A name that is neither stored nor changed goes out as null here, although name() reads
        // it as an empty text. `more` is merged last, adding the birthday keys that have no
        // default.
        Json body = {
            { "name", std::move(name) },          { "avatar", nullptr },    { "paused", false },
            { "privatePreview", false },          { "state", "Awake" },     { "stateUntil", 0 },
            { "stateRecipients", Json::array() }, { "shareOnline", false }, { "nameChosen", false }
        };
        body.update(more);
        return body;
    };
    const Json avatar = { { "character", "human-2" },
                          { "style", 1 },
                          { "traits", Json::object() },
                          { "url", "https://x/p" } };
    // Keys outside the body, such as id, email, online, birthdayToday and relayOnly, are not sent
    // back. In the second row the 4 falls out of stateRecipients, the null mood is left out, and a
    // birthday without a stored zone goes with "UTC". In the third the day is null, so the month
    // and the stored zone stay out too. In the last, month and day come from the changes and the
    // zone from the profile; the three go together.
    const Case cases[] = {
        { "a bare profile gets every default",
          { { "id", "A" }, { "email", "a@example.org" }, { "online", true } },
          { { "name", "Ana" } },
          bodyWithDefaults("Ana") },
        { "stored values go back, birthdays only when month and day are known",
          { { "id", "A" },
            { "name", "Ana" },
            { "avatar", avatar },
            { "paused", true },
            { "state", "Busy" },
            { "stateUntil", 1700000000.5 },
            { "stateRecipients", { "B", 4, "C" } },
            { "shareOnline", true },
            { "nameChosen", true },
            { "availability", "afk" },
            { "mood", nullptr },
            { "birthdayMonth", 5 },
            { "birthdayDay", 2 },
            { "birthdayToday", false },
            { "relayOnly", 1 } },
          { { "privatePreview", true }, { "availability", "dnd" } },
          { { "name", "Ana" },
            { "avatar", avatar },
            { "paused", true },
            { "privatePreview", true },
            { "state", "Busy" },
            { "stateUntil", 1700000000.5 },
            { "stateRecipients", { "B", "C" } },
            { "shareOnline", true },
            { "nameChosen", true },
            { "availability", "dnd" },
            { "birthdayMonth", 5 },
            { "birthdayDay", 2 },
            { "birthdayTimeZone", "UTC" } } },
        { "half a birthday stays out",
          { { "id", "A" }, { "birthdayMonth", 5 }, { "birthdayTimeZone", "Europe/Oslo" } },
          { { "birthdayDay", nullptr } },
          bodyWithDefaults(nullptr) },
        { "a stored time zone goes with the birthday",
          { { "id", "A" }, { "birthdayTimeZone", "Europe/Oslo" } },
          { { "birthdayMonth", 5 }, { "birthdayDay", 2 } },
          bodyWithDefaults(nullptr,
                           { { "birthdayMonth", 5 },
                             { "birthdayDay", 2 },
                             { "birthdayTimeZone", "Europe/Oslo" } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Profile profile(shared(c.profile));
        // The changes are laid over the stored values: "afk" goes out as "dnd", and
        // privatePreview, not stored at all, as true.
        const Json body = profile.saveBody(c.changes);
        EXPECT_EQ(body.dump(), c.body.dump()); // the key order too
        EXPECT_EQ(profile.json(), c.profile) << "the profile itself stays as it was";
    }
}

TEST(RelayMoment, DatesAndRequiredKeys)
{
    // `extra` is merged over a readable moment, so it can add an optional key or spoil a required
    // one, as the null gesture below does.
    const auto momentWith = [](Json extra) {
        Json json
            = { { "id", "m1" }, { "sender", "B" }, { "recipient", "A" }, { "gesture", "hug" } };
        json.update(extra);
        return Moment(shared(std::move(json)));
    };
    // Dates are seconds with a fraction: 1700000000.5 becomes 1700000000500 ms. QDateTime equality
    // ignores the time spec, so local time is checked separately.
    const Moment half = momentWith({ { "date", 1700000000.5 } });
    EXPECT_EQ(half.date(), 1700000000.5);
    EXPECT_EQ(half.at(), localMillis(1700000000500));
    EXPECT_EQ(half.at().timeSpec(), Qt::LocalTime);
    // -0.0005 s is -0.5 ms, which must give -1; truncating, or rounding halves up, would give 0.
    EXPECT_EQ(momentWith({ { "date", -0.0005 } }).at(), localMillis(-1))
        << "half a millisecond rounds away from zero";
    EXPECT_EQ(momentWith(Json::object()).at(), localMillis(0));
    // Converting a double this large to a 64-bit integer is undefined in C++, so the range has to
    // be checked before the conversion. The result is the same as for a missing date, the epoch.
    EXPECT_EQ(momentWith({ { "date", 1e300 } }).at(), localMillis(0))
        << "a date beyond exact integers counts as none";
    // A moment names its circle under "circleID", while an entry of groupMoments uses "circle";
    // the two keys are not interchangeable in these tests.
    EXPECT_EQ(momentWith({ { "circleID", "C1" } }).circleId(), "C1");
    EXPECT_EQ(momentWith(Json::object()).circleId(), std::nullopt);
    EXPECT_EQ(momentWith(Json::object()).text(), "");
    EXPECT_EQ(momentWith(Json::object()).spark(), std::nullopt);
    EXPECT_FALSE(momentWith({ { "tone", "friendly" } }).partnerTone());

    EXPECT_THROW(Moment(shared({ { "sender", 5 } })), ReplyReadError);
    EXPECT_THROW(momentWith({ { "gesture", nullptr } }), ReplyReadError);
    // One member that is not a string fails the circle as a whole. That is stricter than
    // saveBody's stateRecipients and a watch party's members, where only the bad entry is dropped.
    EXPECT_THROW(df::api::FriendCircle(shared({ { "members", { "A", 2 } } })), ReplyReadError);
    EXPECT_THROW(df::api::FriendRequest(shared({ { "sender", "A" } })), ReplyReadError);
}

TEST(RelayModels, FlagsAreTrueOnlyForTrue)
{
    struct Case
    {
        Json value;
        bool expected;
    };
    // Nothing is converted to a flag: the text "true" and the number 1 both read as false, so a
    // relay that sent either would leave a moment unlocked and a person offline.
    const Case cases[] = {
        { true, true }, { false, false }, { nullptr, false }, { "true", false }, { 1, false },
    };
    // A missing key is tried apart from the table, whose nullptr row sets the key to null and so
    // is a different input.
    const Profile absentPerson(shared({ { "id", "A" } }));
    EXPECT_FALSE(absentPerson.online());
    const Moment absentMoment(
        shared({ { "id", "m1" }, { "sender", "B" }, { "recipient", "A" }, { "gesture", "hug" } }));
    EXPECT_FALSE(absentMoment.locked());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Profile(shared({ { "id", "A" }, { "online", c.value } })).online(), c.expected);
        EXPECT_EQ(Moment(shared({ { "id", "m1" },
                                  { "sender", "B" },
                                  { "recipient", "A" },
                                  { "gesture", "hug" },
                                  { "locked", c.value } }))
                      .locked(),
                  c.expected);
    }
}

TEST(RelayModels, ViewsAreEqualWhenTheirObjectsAre)
{
    // Equality goes by the whole JSON object, neither by address nor by id: the renamed and the
    // extended person both keep the id "A" and still differ from the original.
    const Json person = { { "id", "A" }, { "name", "Ana" }, { "unknown", { 1, 2 } } };
    Json renamed = person;
    renamed["name"] = "Bea";
    Json extra = person;
    extra["online"] = true;
    EXPECT_TRUE(Profile(shared(person)) == Profile(shared(person)))
        << "two copies of one object, not one shared object";
    EXPECT_TRUE(Profile(shared(person)) != Profile(shared(renamed)));
    EXPECT_TRUE(Profile(shared(person)) != Profile(shared(extra))) << "a key the view never reads";

    const Json circle = { { "id", "C" }, { "name", "Us" }, { "members", { "A", "B" } } };
    Json grown = circle;
    grown["members"].push_back("D");
    EXPECT_TRUE(df::api::FriendCircle(shared(circle)) == df::api::FriendCircle(shared(circle)));
    EXPECT_TRUE(df::api::FriendCircle(shared(circle)) != df::api::FriendCircle(shared(grown)));

    const Json request = { { "id", "R" }, { "direction", "incoming" }, { "sender", person } };
    // The difference lies one level down, in the sender's name, while the request's own id and
    // direction stay the same. A comparison of the top-level texts alone would miss it.
    Json otherSender = request;
    otherSender["sender"] = renamed;
    EXPECT_TRUE(df::api::FriendRequest(shared(request)) == df::api::FriendRequest(shared(request)));
    EXPECT_TRUE(df::api::FriendRequest(shared(request))
                != df::api::FriendRequest(shared(otherSender)));

    const Json moment
        = { { "id", "m1" }, { "sender", "B" }, { "recipient", "A" }, { "gesture", "hug" } };
    Json opened = moment;
    opened["locked"] = true;
    EXPECT_TRUE(Moment(shared(moment)) == Moment(shared(moment)));
    EXPECT_TRUE(Moment(shared(moment)) != Moment(shared(opened)));
}

TEST(RelayRecords, WatchPartiesReadTolerantly)
{
    // The first party keeps two members "ABC": the ids are upper-cased, the equal ones are not
    // merged, the 5 is dropped, and neither state nor createdAt shows in the result. The second
    // goes because its host is a number, and "p-3" because it is no object. In the last, a "me" of
    // 1 costs only that field, which falls back to "invited".
    const Json list = {
        { { "id", "p-1" },
          { "host", "h-1" },
          { "members", { { { "id", "abc" }, { "state", "joined" } }, { { "id", "ABC" } }, 5 } },
          { "createdAt", 3 } },
        { { "id", "p-2" }, { "host", 7 } },
        "p-3",
        { { "id", "p-4" }, { "host", "h" }, { "me", "joined" } },
        { { "id", "p-5" }, { "host", "h" }, { "me", 1 } },
    };
    EXPECT_EQ(WatchParty::listFrom(list),
              QList<WatchParty>({
                  { "P-1", "H-1", "invited", { WatchMember { "ABC" }, WatchMember { "ABC" } } },
                  { "P-4", "H", "joined", {} },
                  { "P-5", "H", "invited", {} },
              }));
    // Something other than an array gives no parties instead of an exception, unlike Snapshot's
    // requests.
    EXPECT_TRUE(WatchParty::listFrom(Json::object()).isEmpty());
}

TEST(RelayRecords, RemindersAndDevicesFillTheirDefaults)
{
    // A numeric id is turned into text, 12 into "12", where a Profile with a number for its id
    // throws. Without "at" the time is the epoch, as for a moment without a date.
    const FriendReminder bare = FriendReminder::fromJson({ { "id", 12 }, { "from", "B" } });
    EXPECT_EQ(bare.id, "12");
    EXPECT_EQ(bare.from, "B");
    EXPECT_EQ(bare.text, "Reminder");
    EXPECT_EQ(bare.at, localMillis(0));
    // 1.2345 s is 1234.5 ms, and the half rounds up to 1235.
    const FriendReminder full
        = FriendReminder::fromJson({ { "id", "R" }, { "text", "Call mum" }, { "at", 1.2345 } });
    EXPECT_EQ(full.text, "Call mum");
    EXPECT_EQ(full.at, localMillis(1235));

    // "laptop" is no object and is dropped, so the indexes below run over what is left: 0 is the
    // device with id 3, 1 is D2 and 2 is D3.
    const DeviceList list
        = DeviceList::fromJson({ { "devices",
                                   { { { "id", 3 } },
                                     "laptop",
                                     { { "id", "D2" },
                                       { "name", "Desk" },
                                       { "platform", "linux" },
                                       { "lastSeen", "2026-01-15T12:30:00.250+02:00" },
                                       { "current", true } },
                                     { { "id", "D3" }, { "lastSeen", "" } } } } });
    ASSERT_EQ(list.devices.size(), 3);
    const Device &first = list.devices[0];
    EXPECT_EQ(first.id, "3");
    EXPECT_EQ(first.name, "Device");
    EXPECT_EQ(first.platform, "");
    EXPECT_EQ(first.lastSeen, std::nullopt);
    EXPECT_FALSE(first.current);
    const Device &second = list.devices[1];
    ASSERT_TRUE(second.lastSeen);
    // The offset is applied and the milliseconds are kept: 12:30:00.250 at +02:00 is 10:30:00.250
    // UTC.
    EXPECT_EQ(second.lastSeen->toMSecsSinceEpoch(),
              QDateTime(QDate(2026, 1, 15), QTime(10, 30, 0, 250), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_TRUE(second.current);
    // An empty lastSeen reads like a missing one, and the device itself is kept.
    EXPECT_EQ(list.devices[2].lastSeen, std::nullopt);
    EXPECT_TRUE(DeviceList::fromJson(Json::object()).devices.isEmpty());
}

// Whatever a friend's program sent, the models hand every view (the chat, the overlay's bubble,
// the mini chat, notifications, reminder cards) text it can show: no override turns "evil.exe"
// around, and a message is no longer than a moment may be.
TEST(RelayModels, AFriendsTextComesWithoutDirectionControlsAndNoLongerThanAMoment)
{
    const std::string reversed = "get \u202Eexe.live\u202C now";
    // Emoji joined by U+200D, the zero-width joiner, form one cluster however many there are, so a
    // limit counted in visible characters would see a single one. In UTF-16 the text has 2 + 8500
    // * 3 = 25502 units: two for an emoji, one for a joiner.
    std::string joined = "\U0001F600";
    for (int i = 1; i < 8501; ++i)
        joined += "\u200D\U0001F600";
    const QString shown = QStringLiteral("get exe.live now");
    const auto moment = [](const std::string &text) {
        return Moment(shared({ { "id", "M-1" },
                               { "sender", "F-1" },
                               { "recipient", "ME-1" },
                               { "gesture", "wave" },
                               { "text", text } }));
    };
    // A circle's moment reads without the recipient and gesture that Moment insists on.
    const auto circleMoment = [](const std::string &text) {
        return df::api::CircleMoment(
            shared({ { "id", "C-1" }, { "sender", "F-1" }, { "text", text } }));
    };
    const auto reminder = [](const std::string &text) {
        return FriendReminder::fromJson({ { "id", "r-1" }, { "from", "F-1" }, { "text", text } });
    };
    EXPECT_EQ(moment(reversed).text(), shown);
    EXPECT_EQ(circleMoment(reversed).text(), shown);
    EXPECT_EQ(reminder(reversed).text, shown);
    // The same limit has to hold for all three types, since each reads its text from a different
    // kind of object.
    for (const QString &text :
         { moment(joined).text(), circleMoment(joined).text(), reminder(joined).text }) {
        // QString::size() counts UTF-16 units, the measure in which this text is long.
        EXPECT_LE(text.size(), df::kMomentUnits);
        // The text may lose only its end. The joiners are invisible format characters too, but
        // they set no direction and have to stay: stripping them along with the overrides would
        // break this prefix.
        EXPECT_TRUE(QString::fromStdString(joined).startsWith(text));
    }
    EXPECT_EQ(moment("see you").text(), "see you");

    // Names are cleaned like messages, and of other controls as well: U+2067 and U+2069 open and
    // close a right-to-left isolate, and U+202D forces left to right. The ordinary space between
    // the words stays.
    const std::string isolated = "\u2067Ann\u2069 \u202DLee";
    EXPECT_EQ(Profile(shared({ { "id", "F-1" }, { "name", isolated } })).name(), "Ann Lee");
    EXPECT_EQ(df::api::FriendCircle(
                  shared({ { "id", "C-1" }, { "name", isolated }, { "members", Json::array() } }))
                  .name(),
              "Ann Lee");
}
