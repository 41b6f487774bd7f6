// A host who leaves without ending the party, between three friends' programs on a real stand-in
// (Ann hosts; Ben and Cat join): the two stay in the room past the moment a party that ended
// would close it, no seat waits for Ann, the first friend she invited hosts it now, and they go
// on playing and pausing together. Judged by order and outcome with generous bounds.

#include "friend_program.h"
#include "test_films.h"

#include <QElapsedTimer>

using namespace df::testing;

namespace {

class HostLeaves : public FriendPrograms
{
protected:
    HostLeaves()
        : FriendPrograms({ &ann, &ben, &cat })
    { }

    static bool inRoomOf(FriendProgram &person, const QString &party)
    {
        return person.state["room"] == u"live" && person.state["party"] == party
            && !person.state.contains(QStringLiteral("error"));
    }

    static bool bothAre(FriendProgram &one, FriendProgram &other, const char *playing)
    {
        return one.state["playing"] == QLatin1String(playing)
            && other.state["playing"] == QLatin1String(playing);
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
    FriendProgram cat { QStringLiteral("Cat") };
};

TEST_F(HostLeaves, TheTwoOthersGoOnPlayingAndPausingTogether)
{
    TestFilms films;
    if (!films.isValid())
        GTEST_SKIP() << "no test film: gst-launch-1.0 is missing";
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, { &ben, &cat }));
    const QString party = ann.state["party"];
    QElapsedTimer open;
    open.start();
    EXPECT_EQ(ann.state["hosting"], QStringLiteral("1"));
    EXPECT_EQ(ben.state["hosting"], QStringLiteral("0"));

    ann.command(QStringLiteral("file ") + films.film());
    ASSERT_TRUE(until([&] { return ann.said.contains(QStringLiteral("done file")); }))
        << ann.said.join(u'\n').toStdString();
    ASSERT_TRUE(until([&] { return ben.state["copy"] == u"1" && cat.state["copy"] == u"1"; }));
    for (FriendProgram *person : { &ben, &cat })
        person->command(QStringLiteral("copy ") + films.film());
    ASSERT_TRUE(until([&] { return ben.state["copy"] == u"0" && cat.state["copy"] == u"0"; }));

    // Ann leaves the party (not ending it): the relay's record drops her, and the first friend
    // she invited hosts it now.
    const QStringList members = ann.state["members"].split(u',');
    ASSERT_EQ(members.size(), 3);
    FriendProgram &heir = members[1] == ben.id ? ben : cat;
    ann.command(QStringLiteral("leave"));
    ASSERT_TRUE(until([&] { return ann.state["room"] == u"none"; }));
    QElapsedTimer sinceLeft;
    sinceLeft.start();
    ASSERT_TRUE(until([&] {
        return !ben.sees(ann) && !cat.sees(ann) && !ben.seats(ann) && !cat.seats(ann)
            && ben.state["host"] == heir.id && cat.state["host"] == heir.id;
    })) << "Ben: members "
        << ben.state["members"].toStdString() << " host " << ben.state["host"].toStdString()
        << " room " << ben.state["room"].toStdString() << " " << ben.state["error"].toStdString();
    EXPECT_EQ(ben.state["hosting"], &heir == &ben ? QStringLiteral("1") : QStringLiteral("0"));
    EXPECT_EQ(cat.state["hosting"], &heir == &cat ? QStringLiteral("1") : QStringLiteral("0"));

    // Well past the moment a room whose party ended closes (open 20 s, then two syncs without
    // it), both are still in the room; then they play and pause for each other.
    until([&] { return open.elapsed() > 25000 && sinceLeft.elapsed() > 5000; },
          30000 + kPatienceMs);
    ASSERT_TRUE(inRoomOf(ben, party) && inRoomOf(cat, party))
        << "Ben: room " << ben.state["room"].toStdString() << " "
        << ben.state["error"].toStdString() << "; Cat: room " << cat.state["room"].toStdString()
        << " " << cat.state["error"].toStdString();
    ben.command(QStringLiteral("play"));
    ASSERT_TRUE(until([&] { return bothAre(ben, cat, "1"); }))
        << cat.said.join(u'\n').toStdString();
    cat.command(QStringLiteral("pause"));
    ASSERT_TRUE(until([&] { return bothAre(ben, cat, "0"); }))
        << ben.said.join(u'\n').toStdString();
    cat.command(QStringLiteral("play"));
    ASSERT_TRUE(until([&] { return bothAre(ben, cat, "1"); }));
    ben.command(QStringLiteral("pause"));
    ASSERT_TRUE(until([&] { return bothAre(ben, cat, "0"); }));
    EXPECT_TRUE(inRoomOf(ben, party) && inRoomOf(cat, party));
}

} // namespace
