// The quick hug: who it goes to, and what a press of the shortcut does.
#include "friends/quick_hug.h"
#include "state/tests/fake_state.h"

#include <QTemporaryDir>
#include <QUuid>
#include <df_core/log.h>
#include <df_global_hotkeys/memory_hotkeys.h>

namespace df::testing {
namespace {

// A chat preference of the user for one friend.
Json preference(const char *target, bool partner, bool pinned)
{
    return {
        { "kind", "friend" }, { "target", target }, { "partner", partner }, { "pinned", pinned }
    };
}

// Dates are bare numbers that matter only relative to each other within a case, so 900 is simply
// newer than 100.
Json momentAt(const char *id, const char *from, const char *to, double date)
{
    return moment(
        QString::fromLatin1(id), QString::fromLatin1(from), QString::fromLatin1(to), date);
}

// Friends "A" Ann, "B" Bob and "C" Cid are listed in the snapshot in another order than the app
// lists them (by name), so "the first friend" means the app's first.
struct PickCase
{
    const char *name;
    // Wire objects placed in the world as they stand; an empty list means the user has no
    // preferences at all.
    std::vector<Json> preferences;
    std::vector<Json> moments;
    const char *expected; // nullptr: nobody
    // Empties the friend list for this case; otherwise all three friends are present. Rows that
    // leave it out get false.
    bool noFriends = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const PickCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each row of the table runs as its own test with a state and world of its own, so no preference
// or moment carries over from one row to the next.
class QuickHugPick : public FakeState, public ::testing::WithParamInterface<PickCase>
{
};

TEST_P(QuickHugPick, ChoosesTheFriendTheUserMostLikelyMeans)
{
    const PickCase &c = GetParam();
    // The ids arrive as C, B, A while the names sort as Ann, Bob, Cid. A choice that took the
    // snapshot's first entry would give "C" where the fallback case expects "A".
    world["connections"] = c.noFriends
        ? Json::array()
        : Json { person(QStringLiteral("C"), QStringLiteral("Cid")),
                 person(QStringLiteral("B"), QStringLiteral("Bob")),
                 person(QStringLiteral("A"), QStringLiteral("Ann")) };
    world["chatPreferences"] = Json(c.preferences);
    world["moments"] = Json(c.moments);
    startReady();

    const std::optional<api::Profile> chosen = quickHugFriend(*state);
    // The streamed id is evaluated only if the expectation fails, that is when a friend was
    // chosen, so the empty optional is never dereferenced here.
    if (!c.expected) {
        EXPECT_FALSE(chosen) << chosen->id().toStdString();
        return;
    }
    // Stops the test on an empty result, which the next line could not dereference.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), QString::fromLatin1(c.expected));
}

// Differs from a direct moment only in its circle id; the recipient is still "ME". In
// CircleMomentsDoNotCount it is A's at 900 against C's direct one at 100, and C must win, so it is
// the id that rules it out.
Json circleMoment(const char *id, const char *from, double date)
{
    Json item = momentAt(id, from, "ME", date);
    item["circleID"] = "CIRCLE1";
    return item;
}

// clang-format off
const PickCase kPickCases[] = {
    { "NoFriends", {}, {}, nullptr, true },
    { "PinnedBeatsPartnerAndNewest",
      { preference("A", true, false), preference("C", false, true) },
      { momentAt("m1", "B", "ME", 900) }, "C" },
    { "PartnerBeatsNewest",
      { preference("B", true, false) },
      { momentAt("m1", "ME", "C", 900), momentAt("m2", "A", "ME", 100) }, "B" },
    { "NewestSentByTheUser",
      {},
      { momentAt("m1", "A", "ME", 100), momentAt("m2", "ME", "C", 300), momentAt("m3", "B", "ME", 200) },
      "C" },
    { "NewestReceivedByTheUser",
      {},
      { momentAt("m1", "ME", "A", 100), momentAt("m2", "B", "ME", 300), momentAt("m3", "ME", "C", 200) },
      "B" },
    { "OnlyTheNewestMomentOfEachFriendCounts",
      {},
      { momentAt("m1", "ME", "C", 250), momentAt("m2", "B", "ME", 100), momentAt("m3", "ME", "B", 400) },
      "B" },
    { "CircleMomentsDoNotCount",
      {},
      { momentAt("m1", "C", "ME", 100), circleMoment("m2", "A", 900) }, "C" },
    { "EqualDatesGoToTheEarlierFriend",
      {},
      { momentAt("m1", "C", "ME", 200), momentAt("m2", "ME", "A", 200) }, "A" },
    { "NoMomentsGoToTheFirstFriend", {}, {}, "A" },
    { "PreferencesWithoutPinOrPartnerChangeNothing",
      { preference("C", false, false) }, {}, "A" },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table,
                         QuickHugPick,
                         ::testing::ValuesIn(kPickCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The shortcut on hotkeys in memory; the relay is the fake network.
class QuickHug : public FakeState
{
protected:
    // Sends are answered with an empty object, so a hug completes unless a test holds the answer
    // back.
    QuickHug()
    {
        handlers[QStringLiteral("POST v2/moments")]
            = [](const FakeRequest &) { return Answer::json(Json::object()); };
    }

    // Callable repeatedly: a later call replaces the earlier registration. The callback stands for
    // opening the app and only counts.
    void registerHug()
    {
        registerQuickHug(&hotkeys, *state, [this] { ++opened; });
    }
    void press() { hotkeys.press(Qt::Key_H, Qt::ControlModifier | Qt::AltModifier); }
    std::vector<FakeRequest> hugs() const { return network.to(QStringLiteral("v2/moments")); }

    // Destroyed before the base fixture's members, because members of a derived class go first.
    MemoryHotkeys hotkeys;
    int opened = 0;
};

TEST_F(QuickHug, EachRegistrationLetsGoOfTheLastAndTakesCtrlAltH)
{
    startReady();
    registerHug();
    registerHug();

    // The first registration lets go as well, although nothing was held yet, so two registrations
    // make two calls.
    EXPECT_EQ(hotkeys.unregisterCalls, 2);
    ASSERT_EQ(hotkeys.registrations.size(), 1);
    const Hotkey &hotkey = hotkeys.registrations.front().hotkey;
    EXPECT_EQ(hotkey.key, Qt::Key_H);
    EXPECT_EQ(hotkey.modifiers, Qt::ControlModifier | Qt::AltModifier);
    // Parsing yields a null UUID for anything malformed, so this checks that the id is a
    // well-formed UUID without fixing its value.
    EXPECT_FALSE(QUuid::fromString(hotkey.id).isNull()) << hotkey.id.toStdString();

    press();
    drain();
    EXPECT_EQ(hugs().size(), 1u) << "one registration, one hug";
}

TEST_F(QuickHug, APressSendsTheCataloguesHugToTheChosenFriend)
{
    // Ada sorts before Bea, so falling back to the first friend would pick B2. The hug reaching B1
    // shows that the partner preference decided.
    world["connections"].push_back(person(QStringLiteral("B2"), QStringLiteral("Ada")));
    world["chatPreferences"] = Json::array({ preference("B1", true, false) });
    startReady();
    registerHug();
    press();
    drain();

    ASSERT_EQ(hugs().size(), 1u);
    const Json body = *hugs().front().body;
    EXPECT_EQ(body["recipient"], "B1");
    EXPECT_EQ(body["gesture"], "hug");
    EXPECT_EQ(body["text"], "Sending you a hug");
    EXPECT_EQ(body["tone"], "partner");
    EXPECT_FALSE(body.contains("surprise"));
    EXPECT_EQ(state->notice(), QStringLiteral("Sent to Bea."));
    EXPECT_EQ(opened, 0);
}

TEST_F(QuickHug, APressWhileASendIsUnderWaySendsNothingMore)
{
    startReady();
    registerHug();
    // Must come before the press: the held answer keeps the first send under way while the later
    // presses arrive.
    holdNext(QStringLiteral("POST v2/moments"));
    press();
    drain();
    // Without a send in progress the two presses below would prove nothing.
    ASSERT_TRUE(state->busy());
    press();
    press();
    drain();
    // Counted while the first answer is still held, so the extra presses were dropped at that
    // point rather than sent alongside.
    EXPECT_EQ(hugs().size(), 1u);
    network.releaseOldest(Answer::json(Json::object()));
    drain();
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(opened, 0);
}

TEST_F(QuickHug, WithNobodyToHugOrNoHugToSendAPressOpensTheApp)
{
    struct Case
    {
        const char *what;
        bool friends;
        bool hugInCatalogue;
    };
    // Each row takes away one thing and keeps the other: first a catalogue with a hug but no
    // friend, then a friend but a catalogue offering only a wave.
    const Case cases[] = { { "no friends", false, true }, { "no hug", true, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The counter and the hotkeys outlive a round, so the count starts over to make the check
        // for exactly one opening hold in both.
        opened = 0;
        world["connections"] = c.friends
            ? Json::array({ person(QStringLiteral("B1"), QStringLiteral("Bea")) })
            : Json::array();
        // Replaces the state of the previous round, whose registration stays on the hotkeys until
        // registerHug() below takes its place. The new state has to be started before that.
        state = makeState(c.hugInCatalogue ? testCatalogue() : Catalogue::fromJson(R"({
            "gestures": [{"id": "wave", "title": "Wave", "message": "Hi"}], "sparks": []})"));
        startReady();
        registerHug();
        press();
        drain();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(hugs().empty());
    }
}

TEST_F(QuickHug, AfterASignOutAPressOpensTheApp)
{
    startReady();
    registerHug();
    // The registration stays, and signed out there is nobody to hug.
    run(state->signOut());
    press();
    drain();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(hugs().empty());
}

TEST_F(QuickHug, APressAfterTheStateIsGoneDoesNothing)
{
    startReady();
    registerHug();
    // The registration outlives the state it was made with, so its handler has to notice that the
    // state is gone. Unlike after a sign-out, the press does not open the app either.
    state.reset();
    press();
    drain();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(hugs().empty());
}

// A refused shortcut and a missing service are one log line each; the app runs on.
TEST_F(QuickHug, ARefusedShortcutIsLoggedAndTheAppRunsOn)
{
    QTemporaryDir folder;
    // The log is shared by the whole process, so it is pointed at a folder of this test's own and
    // closed again before the file is read.
    ASSERT_TRUE(Log::shared().open(folder.path()));
    startReady();
    hotkeys.refuse = true;
    registerHug();
    // A null service is a supported input: it is reported in the log and registers nothing.
    registerQuickHug(nullptr, *state, [this] { ++opened; });
    const QString path = Log::shared().filePath();
    Log::shared().close();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Keeps what follows the first space, dropping the field that leads each log line, so the
        // comparison below depends on the message alone.
        if (line.contains("quick-hug"))
            lines << QString::fromUtf8(line).section(QLatin1Char(' '), 1);
    }
    // Comparing the whole list also fixes the order and rules out repeats: the refusal first, then
    // the missing service.
    EXPECT_EQ(lines,
              QStringList({ QStringLiteral("The quick-hug shortcut could not be set: another "
                                           "program already uses it"),
                            QStringLiteral("The quick-hug shortcut could not be set: this build "
                                           "has no global shortcuts") }));
    EXPECT_TRUE(hotkeys.registrations.isEmpty());

    // An ordinary send still succeeds after both failed registrations, so neither left the state
    // unusable.
    EXPECT_TRUE(run(state->send(state->friends().front(), *state->catalogue().gesture("wave"))));
}

} // namespace
} // namespace df::testing
