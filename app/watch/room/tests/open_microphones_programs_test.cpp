// Three friends' programs in one room on a real stand-in, each playing through a sound server of
// its own whose sink's monitor is its microphone: every microphone hears its speakers at full
// level, the worst a laptop does. One friend speaks; once they stop, every program must play
// silence within two seconds of the last voice they hear, and what each heard of the voice must not
// come round again. Judged by what each sound server played, by outcome only.

#include "friend_program.h"

#include <QElapsedTimer>
#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
#include <df_testkit/testkit.h>

using namespace df::testing;

namespace {

constexpr int kRate = 44100; // what a SoundServer records
// A voice heard through the call is far louder; a loop building up passes it within a second.
constexpr int kHeard = 3000;
constexpr int kQuiet = 1000;

class OpenMicrophones : public FriendPrograms
{
protected:
    OpenMicrophones()
        : FriendPrograms({ &ann, &ben, &cat })
    { }

    std::string story() const
    {
        QString text;
        for (const FriendProgram *person : { &ann, &ben, &cat })
            text += person->name + QStringLiteral(":\n") + person->said.join(u'\n') + u'\n';
        return text.toStdString();
    }

    SoundServer annSound { ownSound() };
    SoundServer benSound { ownSound() };
    SoundServer catSound { ownSound() };
    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
    FriendProgram cat { QStringLiteral("Cat") };
};

TEST_F(OpenMicrophones, ARoomOfThreeFallsSilentSoonAfterTheLastVoice)
{
    const std::vector<std::pair<FriendProgram *, SoundServer *>> people { { &ann, &annSound },
                                                                          { &ben, &benSound },
                                                                          { &cat, &catSound } };
    for (const auto &[person, sound] : people) {
        if (!sound->problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start: " << sound->problem().toStdString();
        person->options = { QStringLiteral("--system-sound"), QStringLiteral("--no-camera") };
        person->environment = { { QStringLiteral("PULSE_SERVER"), sound->address() } };
    }
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, { &ben, &cat }));
    ASSERT_TRUE(until([&] {
        for (const auto &[one, oneSound] : people)
            for (const auto &[other, otherSound] : people)
                if (one != other && !connectedTo(*one, *other))
                    return false;
        return true;
    })) << story();

    struct Case
    {
        const char *what;
        FriendProgram *muted; // besides the speaker, everyone else's microphone is open
    };
    // The mixer of a program with two friends, one of them quiet (sending nothing while silent,
    // or muted), is where the loop went round.
    for (const Case &c :
         { Case { "every microphone open", nullptr }, Case { "Cat muted", &cat } }) {
        SCOPED_TRACE(c.what);
        if (c.muted) {
            c.muted->command(QStringLiteral("mic off"));
            ASSERT_TRUE(until([&] { return field(*c.muted, "mic") == u"0"; })) << story();
        }
        for (const auto &[person, sound] : people)
            ASSERT_TRUE(sound->startRecording());
        ASSERT_NO_FATAL_FAILURE(speak(annSound, 523, 10));
        // What each program played of Ann's voice while she spoke.
        std::map<FriendProgram *, int> heard;
        for (const auto &[person, sound] : people)
            heard[person] = loudest(sound->recorded());
        for (FriendProgram *listener : { &ben, &cat })
            EXPECT_GT(heard[listener], kHeard)
                << listener->name.toStdString() << " did not hear Ann\n"
                << story();
        // Her voice reaches the others some 0.5 to 1 s after she speaks (the jitter buffer, the
        // mix and the speakers' buffer), more on a busy machine: from two seconds after that, so
        // three after her last beep ended, ten seconds of what each program plays.
        hold(3000);
        std::map<FriendProgram *, qsizetype> from;
        for (const auto &[person, sound] : people)
            from[person] = sound->recorded().size();
        hold(10000);
        for (const auto &[person, sound] : people) {
            const QList<qint16> after = sound->recorded().mid(from[person]);
            ASSERT_GT(after.size(), 8 * kRate)
                << "the recorder of " << person->name.toStdString() << " stalled";
            // The loudest second, to tell a tail dying away from a loop that keeps on.
            int worstSecond = 0;
            int worstPeak = 0;
            for (qsizetype second = 0; (second + 1) * kRate <= after.size(); ++second) {
                const int peak = loudest(after.mid(second * kRate, kRate));
                if (peak > worstPeak) {
                    worstPeak = peak;
                    worstSecond = int(second);
                }
            }
            EXPECT_LT(worstPeak, kQuiet)
                << person->name.toStdString() << " played a peak of " << worstPeak << " "
                << 3 + worstSecond << " s after Ann's last beep (Ann's voice peaked at "
                << heard[person] << " there while she spoke)";
        }
        if (c.muted) {
            c.muted->command(QStringLiteral("mic on"));
            ASSERT_TRUE(until([&] { return field(*c.muted, "mic") == u"1"; })) << story();
        }
    }
}

} // namespace
