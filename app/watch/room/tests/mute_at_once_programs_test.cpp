// Two friends' programs in rooms on a real stand-in, one of whom mutes the moment their microphone
// opens, while the call still connects: they hear the other, the other hears nothing of them, and
// once they unmute the other hears them. Judged by order and outcome only.

#include "friend_program.h"

#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

using namespace df::testing;

namespace {

class MuteAtOnce : public FriendPrograms
{
protected:
    MuteAtOnce()
        : FriendPrograms({ &ann, &ben })
    { }

    static double loud(const FriendProgram &person)
    {
        const auto value = person.state.find(QStringLiteral("loud"));
        return value == person.state.end() ? 0.0 : value->second.toDouble();
    }

    static QString field(const FriendProgram &person, const char *name)
    {
        const auto value = person.state.find(QString::fromLatin1(name));
        return value == person.state.end() ? QString() : value->second;
    }

    static bool connectedTo(const FriendProgram &person, const FriendProgram &other)
    {
        return field(person, "links").split(u',').contains(other.id + QStringLiteral(":connected"));
    }

    std::string story() const
    {
        return (QStringLiteral("Ann:\n") + ann.said.join(u'\n') + QStringLiteral("\nBen:\n")
                + ben.said.join(u'\n'))
            .toStdString();
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(MuteAtOnce, AFriendWhoMutesAsTheCallStartsHearsTheOtherAndIsHeardOnceUnmuted)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    struct Case
    {
        const char *who;
        FriendProgram *muted;
        FriendProgram *speaker;
    };
    // Ann starts each party: as host she mutes before Ben has even been invited; as guest Ben
    // mutes while the call to Ann connects. Each case is a room of its own.
    for (const Case &c : { Case { "the guest", &ben, &ann }, Case { "the host", &ann, &ben } }) {
        SCOPED_TRACE(c.who);
        FriendProgram &muted = *c.muted;
        FriendProgram &speaker = *c.speaker;
        // Muted at the first state line that shows the room's microphone open.
        bool sentMute = false;
        const auto muteAtOnce = [&] {
            if (!sentMute && field(muted, "room") == u"live" && field(muted, "mic") == u"1") {
                muted.command(QStringLiteral("mic off"));
                sentMute = true;
            }
        };
        ann.command(QStringLiteral("start ") + ben.id);
        ASSERT_TRUE(until([&] {
            muteAtOnce();
            return field(ann, "room") == u"live" && field(ben, "invites") == field(ann, "party");
        })) << story();
        ben.command(QStringLiteral("accept"));
        ASSERT_TRUE(until([&] {
            muteAtOnce();
            return sentMute && field(muted, "mic") == u"0" && connectedTo(ann, ben)
                && connectedTo(ben, ann);
        })) << story();
        // The muted friend hears the other's tone; the other hears nothing of them.
        EXPECT_TRUE(until([&] { return loud(muted) > 0.04; }))
            << c.who << ", muted as the call started, hears nothing: loud=" << loud(muted) << "\n"
            << story();
        // What came before the mute fades within half a second; nothing comes after it.
        EXPECT_TRUE(until([&] { return loud(speaker) < 0.01; }))
            << "the muted friend is heard: loud=" << loud(speaker);
        EXPECT_EQ(field(muted, "mic"), u"0");
        // Unmuted, they are heard.
        muted.command(QStringLiteral("mic on"));
        EXPECT_TRUE(until([&] { return loud(speaker) > 0.04; })) << story();
        ann.command(QStringLiteral("leave"));
        ben.command(QStringLiteral("leave"));
        ASSERT_TRUE(until([&] {
            return field(ann, "room") == u"none" && field(ben, "room") == u"none";
        })) << story();
    }
}

} // namespace
