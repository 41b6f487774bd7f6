// Two friends' programs in rooms on a real stand-in, one of whom mutes the moment their microphone
// opens, while the call still connects: they hear the other, the other hears nothing of them, and
// once they unmute the other hears them. Judged by order and outcome only.

#include "friend_program.h"

#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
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

// Each friend's program plays through a sound server of its own whose sink's monitor is its
// microphone, as a desktop's speakers and microphone in one room; Ann speaks all along (a tone
// into her sink). Ben mutes as his theatre opens, in room after room of the same program: what
// his sound server plays must carry Ann's voice every time.
class MutedGuestHearsTheHost : public FriendPrograms
{
protected:
    MutedGuestHearsTheHost()
        : FriendPrograms({ &ann, &ben })
    { }

    SoundServer annSound { ownSound() };
    SoundServer benSound { ownSound() };
    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(MutedGuestHearsTheHost, InEveryRoomOfHisProgramAsHisSoundServerPlaysIt)
{
    for (const SoundServer *sound : { &annSound, &benSound }) {
        if (!sound->problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start: " << sound->problem().toStdString();
    }
    for (auto [person, sound] : { std::pair { &ann, &annSound }, std::pair { &ben, &benSound } }) {
        person->options = { QStringLiteral("--system-sound"), QStringLiteral("--no-camera") };
        person->environment = { { QStringLiteral("PULSE_SERVER"), sound->address() } };
    }
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_TRUE(annSound.playTone(700));
    // The program's first room went right; in later ones the host's new echo canceller could not
    // take the output's probe while the last room's still held it, and a new connection's sound
    // met the mixer's latency of the inputs it had before: Ben played nothing.
    for (int room = 1; room <= 3; ++room) {
        SCOPED_TRACE(room);
        ann.command(QStringLiteral("start ") + ben.id);
        ASSERT_TRUE(until([&] {
            return field(ann, "room") == u"live" && field(ben, "invites") == field(ann, "party");
        })) << "Ann: "
            << ann.said.join(u'\n').toStdString();
        ben.command(QStringLiteral("accept"));
        ASSERT_TRUE(until([&] { return field(ben, "room") == u"live"; }))
            << "Ben: " << ben.said.join(u'\n').toStdString();
        ben.command(QStringLiteral("mic off"));
        ASSERT_TRUE(until([&] {
            return field(ben, "mic") == u"0"
                && field(ann, "links").contains(ben.id + QStringLiteral(":connected"))
                && field(ben, "links").contains(ann.id + QStringLiteral(":connected"));
        })) << "Ben: "
            << ben.said.join(u'\n').toStdString();
        ASSERT_TRUE(benSound.startRecording());
        EXPECT_TRUE(until([&] { return loudest(benSound.recorded()) > 1000; }))
            << "room " << room << ": Ben, muted, played a peak of " << loudest(benSound.recorded())
            << " over " << benSound.recorded().size() / 44100
            << " s while Ann spoke\nBen: " << ben.said.join(u'\n').toStdString();
        ann.command(QStringLiteral("leave"));
        ben.command(QStringLiteral("leave"));
        ASSERT_TRUE(
            until([&] { return field(ann, "room") == u"none" && field(ben, "room") == u"none"; }));
    }
}
