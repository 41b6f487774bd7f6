// Sync replies that break the shape, through the fake network: the state leaves out only the item
// it cannot read, or keeps its last good snapshot when the whole reply is unreadable; the log
// tells once per reply, and no listener meets an exception.

#include "fake_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <df_core/log.h>

namespace df {
namespace {

using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::kMe;
using testing::moment;
using testing::person;

// The relay's answer that every case starts from. The list lengths matter to the cases below: with
// two connections, two moments and one circle, an item appended to a list lands at connections[2],
// moments[2] or circles[1], which is the place the log line has to name.
Json goodWorld()
{
    return { { "profile", person(kMe, QStringLiteral("Me")) },
             { "connections",
               { person(QStringLiteral("B1"), QStringLiteral("Bea")),
                 person(QStringLiteral("C1"), QStringLiteral("Cy")) } },
             { "moments",
               { moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 100),
                 moment(QStringLiteral("m2"), kMe, QStringLiteral("C1"), 200) } },
             { "circles",
               { { { "id", "K1" }, { "name", "Pals" }, { "members", { "B1", "C1" } } } } },
             { "requests",
               { { { "id", "r1" },
                   { "direction", "incoming" },
                   { "sender", person(QStringLiteral("D1"), QStringLiteral("Dee")) } } } } };
}

// What views read of the state, walked the way a screen does on changed().
struct Seen
{
    QStringList friends;
    QStringList moments;
    QStringList circles;
    QStringList requests;
    bool operator==(const Seen &) const = default;
};

// Goes through the state's own accessors instead of the snapshot where it can, so a broken item
// that slipped into any of them would show up here. Moments are gathered per friend through
// conversation(), so a friend missing from the list takes her moments out of the result too.
Seen readAll(const AppState &state)
{
    Seen seen;
    for (const api::Profile &person : state.friends()) {
        seen.friends << state.displayName(person);
        for (const api::Moment &m : state.conversation(person))
            seen.moments << m.id() + QLatin1Char('@') + m.at().toString(Qt::ISODate) + m.text();
    }
    // Without a snapshot the circles stay empty, so this can be called in any phase.
    if (const auto &snapshot = state.snapshot()) {
        for (const api::FriendCircle &circle : snapshot->circles)
            seen.circles << circle.name() + QLatin1Char(':') + circle.members().join(',');
    }
    for (const api::FriendRequest &request : state.incomingRequests())
        seen.requests << request.sender().name();
    return seen;
}

// GoogleTest finds this by argument lookup when a comparison fails. Friends are given as a count
// because one case expects 9,999 of them.
void PrintTo(const Seen &seen, std::ostream *out)
{
    *out << seen.friends.size() << " friends, moments " << seen.moments.join(' ').toStdString()
         << ", circles " << seen.circles.join(' ').toStdString() << ", requests "
         << seen.requests.join(' ').toStdString();
}

class ReplyChecks : public testing::FakeState
{
protected:
    // The log is shared by the whole process, so it is pointed at a folder of this test's own
    // before any sync runs. The check is an EXPECT because an ASSERT returns from the function,
    // which a constructor does not allow.
    ReplyChecks()
    {
        EXPECT_TRUE(_logFolder.isValid());
        Log::shared().open(_logFolder.path());
    }
    // Runs before the members are destroyed, so the log is closed while its temporary folder still
    // exists.
    ~ReplyChecks() override { Log::shared().close(); }

    // Reads the file afresh on each call. Empty parts are skipped, so the newline at the end of
    // the last entry does not count as a line.
    QStringList logLines() const
    {
        QFile file(Log::shared().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Lets the loop run its next sync on the fake clock.
    void nextSync()
    {
        // Fails when no wait is pending, which would mean the sync loop had stopped after an
        // earlier reply.
        ASSERT_TRUE(clock.fireNext());
        drain();
    }

    QTemporaryDir _logFolder;
};

// Runs all spoiled replies through one living state, so the loop also has to recover from each
// before the next. The baseline is what the good world shows, and a case describes only its
// difference from that.
TEST_F(ReplyChecks, TheBadItemIsLeftOutOrTheLastGoodSnapshotStays)
{
    world = goodWorld();
    startReady();
    const Seen good = readAll(*state);
    ASSERT_EQ(good.friends, QStringList({ "Bea", "Cy" }));
    ASSERT_EQ(good.moments.size(), 2);

    // A listener like the screens': it reads every view on each change.
    int listenerFailures = 0;
    // Context object of the connection below. It is local to the test, so the connection ends
    // before the captured locals and the fixture's state are gone.
    QObject screen;
    QObject::connect(state.get(), &AppState::changed, &screen, [&] {
        // An exception is counted here instead of passing through the signal's emitter, and the
        // count is checked once after all cases.
        try {
            readAll(*state);
        } catch (...) {
            ++listenerFailures;
        }
    });

    // Ids run from P0 to P9999, and the entry at 5000 then gets a number where a string belongs.
    // That leaves 9,999 readable friends. Bea and Cy are not among them, so both of their
    // conversations vanish from what is expected.
    Json tenThousand = Json::array();
    for (int i = 0; i < 10000; ++i)
        tenThousand.push_back(person(QStringLiteral("P%1").arg(i), QStringLiteral("Friend")));
    tenThousand[5000]["id"] = 5000;

    // spoil edits the world the relay is about to answer with, and expected edits a copy of the
    // good view. An empty expected means that the views must not change at all.
    struct Case
    {
        const char *name;
        std::function<void(Json &)> spoil;
        std::function<void(Seen &)> expected; // from what the good world shows
        // Text the single log line must contain: the place of an item left out, or the words for a
        // reply given up as a whole.
        const char *logged;
    };
    const Case cases[] = {
        { "a friend without id",
          [](Json &w) {
              w["connections"].push_back({ { "name", "Nobody" } });
          },
          [](Seen &) {},
          "connections[2]" },
        { "a moment whose date is text",
          [](Json &w) {
              Json late = moment(QStringLiteral("m3"), QStringLiteral("B1"), kMe, 0);
              late["date"] = "yesterday";
              w["moments"].push_back(late);
          },
          [](Seen &) {},
          "moments[2]" },
        { "a circle without members",
          [](Json &w) {
              w["circles"].push_back({ { "id", "K2" }, { "name", "Empty" } });
          },
          [](Seen &) {},
          "circles[1]" },
        { "nulls where lists and items stand",
          [](Json &w) {
              // The null goes between Bea and Cy, so Cy moves to index 2 and must still be read.
              // The null in place of the request list counts as an empty list and gets no log
              // line, since one line is all the case allows.
              w["connections"].insert(w["connections"].begin() + 1, nullptr);
              w["requests"] = nullptr;
          },
          [](Seen &s) { s.requests.clear(); },
          "connections[1]" },
        { "a 10,000-element list with one bad friend",
          [&tenThousand](Json &w) { w["connections"] = tenThousand; },
          [](Seen &s) {
              s.friends = QStringList(9999, QStringLiteral("Friend"));
              s.moments.clear();
          },
          "connections[5000]" },
        { "a profile without id",
          [](Json &w) { w["profile"].erase("id"); },
          [](Seen &) {},
          "Sync failed" },
        { "moments that are not a list",
          [](Json &w) { w["moments"] = "none"; },
          [](Seen &) {},
          "Sync failed" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the good world first. This keeps the cases independent, and shows that a reply
        // given up before does not block the next good one.
        world = goodWorld();
        nextSync();
        ASSERT_EQ(readAll(*state), good);

        c.spoil(world);
        // Counted after the good sync, so the lines past this point come from the spoiled reply
        // alone.
        const qsizetype linesBefore = logLines().size();
        nextSync();

        Seen expected = good;
        c.expected(expected);
        EXPECT_EQ(readAll(*state), expected);
        const QStringList lines = logLines().mid(linesBefore);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.logged))) << lines[0].toStdString();
        // A reply that cannot be read neither signs the person out nor stops the loop, and puts
        // nothing on the error line.
        EXPECT_EQ(state->phase(), Phase::ready);
        EXPECT_TRUE(state->syncing());
        EXPECT_TRUE(state->error().isEmpty());
    }
    EXPECT_EQ(listenerFailures, 0);
}

// An operation's answer carries a whole snapshot as well. Here it has one unreadable friend, and
// the operation must still succeed and apply the rest.
TEST_F(ReplyChecks, AnOperationsReplyIsCheckedTheSameWay)
{
    world = goodWorld();
    startReady();
    Json reply = goodWorld();
    reply["connections"].push_back({ { "id", 7 }, { "name", "Number" } });
    // Index 1 is Cy, so the answer holds Bea and the entry with the number as id. The latter is
    // left out when read, and Bea alone remains. The handler edits reply by reference, so it suits
    // a single call.
    handlers[QStringLiteral("DELETE v2/connections/C1")] = [&reply](const FakeRequest &) {
        reply["connections"].erase(1);
        return Answer::json(reply);
    };
    const std::optional<api::Profile> cy = state->personById(QStringLiteral("C1"));
    ASSERT_TRUE(cy);

    EXPECT_TRUE(testing::run(state->unfriend(*cy)));
    EXPECT_EQ(readAll(*state).friends, QStringList({ "Bea" }));
}

} // namespace
} // namespace df
