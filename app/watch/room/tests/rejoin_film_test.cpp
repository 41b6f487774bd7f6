// Coming back into a party that goes on, between three friends' programs on a real stand-in (Ann
// hosts; Ben and Cat are her friends, not each other's): after a leave and a new invitation, and
// after a program that died starts again (the one who chose the film too, and while she is away),
// the one who comes back finds the film the room already chose, from the room's own state, and is
// asked only for their copy of it. Judged by order and outcome with generous bounds.

#include "friend_program.h"
#include "test_films.h"

using namespace df::testing;

namespace {

class RejoinFilm : public FriendPrograms
{
protected:
    RejoinFilm()
        : FriendPrograms({ &ann, &ben, &cat })
    { }

    void SetUp() override
    {
        for (FriendProgram *person : { &ann, &ben, &cat })
            person->user = standin.registeredUser(
                person->name.toLower() + QStringLiteral("@example.com"), person->name);
        standin.makeFriends(ann.user, ben.user);
        standin.makeFriends(ann.user, cat.user);
        for (FriendProgram *person : { &ann, &ben, &cat })
            ASSERT_NO_FATAL_FAILURE(start(*person));
    }

    // The program dies without a word and starts again, signed in as before.
    void restart(FriendProgram &person)
    {
        person.process->kill();
        ASSERT_TRUE(person.process->waitForFinished(kPatienceMs));
        person.pending.clear();
        person.state.clear();
        person.said.clear();
        ASSERT_NO_FATAL_FAILURE(start(person));
    }

    // In the room, the film chosen there, and asked for a copy of it: not sent back to choosing.
    static bool asksForCopyOf(FriendProgram &person, const char *title)
    {
        return person.state["room"] == u"live"
            && person.state["media"] == u'"' + QString::fromUtf8(title) + u'"'
            && person.state["copy"] == u"1";
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
    FriendProgram cat { QStringLiteral("Cat") };
};

TEST_F(RejoinFilm, WhoComesBackFindsTheFilmAlreadyChosen)
{
    TestFilms films;
    if (!films.isValid())
        GTEST_SKIP() << "no test film: gst-launch-1.0 is missing";
    ASSERT_NO_FATAL_FAILURE(meet(ann, { &ben, &cat }));
    const QString party = ann.state["party"];

    // Ann's file: each friend is asked for a copy of it.
    ann.command(QStringLiteral("file ") + films.copy(QStringLiteral("Trip.webm")));
    ASSERT_TRUE(until([&] { return ann.said.contains(QStringLiteral("done file")); }))
        << ann.said.join(u'\n').toStdString();
    ASSERT_TRUE(until([&] { return asksForCopyOf(ben, "Trip") && asksForCopyOf(cat, "Trip"); }));
    EXPECT_EQ(ann.state["copy"], QStringLiteral("0"));

    // Ben leaves: nothing of the party is left to him until Ann invites him again.
    ben.command(QStringLiteral("leave"));
    ASSERT_TRUE(
        until([&] { return ben.state["room"] == u"none" && !ann.sees(ben) && !ann.seats(ben); }));
    EXPECT_TRUE(ben.state["invites"].isEmpty());
    ann.command(QStringLiteral("start ") + ben.id);
    ASSERT_TRUE(until([&] { return ben.state["invites"] == party; }))
        << ben.said.join(u'\n').toStdString();
    ben.command(QStringLiteral("accept"));
    EXPECT_TRUE(until([&] { return asksForCopyOf(ben, "Trip"); }))
        << "Ben back: media " << ben.state["media"].toStdString() << " copy "
        << ben.state["copy"].toStdString();

    // Ann's program dies; while she is away Cat's dies too and Cat goes back into the party she
    // is still in: Ben's room still holds Ann's film for her.
    ASSERT_NO_FATAL_FAILURE(restart(ann));
    ASSERT_TRUE(until([&] { return !ben.sees(ann) && !cat.sees(ann); }));
    ASSERT_NO_FATAL_FAILURE(restart(cat));
    ASSERT_TRUE(until([&] { return !ben.sees(cat); }));
    cat.command(QStringLiteral("accept ") + party);
    EXPECT_TRUE(until([&] { return asksForCopyOf(cat, "Trip"); }))
        << "Cat back: media " << cat.state["media"].toStdString() << " copy "
        << cat.state["copy"].toStdString();

    // Ann comes back to her own film: she too picks her copy, and plays it with the others.
    ann.command(QStringLiteral("accept ") + party);
    ASSERT_TRUE(until([&] { return asksForCopyOf(ann, "Trip"); }))
        << "Ann back: media " << ann.state["media"].toStdString() << " copy "
        << ann.state["copy"].toStdString();
    for (FriendProgram *person : { &ann, &ben, &cat })
        person->command(QStringLiteral("copy ") + films.film());
    ASSERT_TRUE(until([&] {
        return ann.state["copy"] == u"0" && ben.state["copy"] == u"0" && cat.state["copy"] == u"0";
    }));
    ann.command(QStringLiteral("play"));
    EXPECT_TRUE(until([&] {
        return ann.state["playing"] == u"1" && ben.state["playing"] == u"1"
            && cat.state["playing"] == u"1";
    }));
}

} // namespace
