// Two friends' programs in a call on a real stand-in, each playing through a sound server of its
// own whose sink's monitor is its microphone. Ben's program hangs for a minute (stopped, as a
// frozen machine or a debugger would hold it) while Ann is quiet; once it runs again Ann speaks,
// and Ben's program must play her within a few seconds, as it did before it hung. Judged by what
// the sound servers played, by outcome only.

#include "friend_program.h"

#include <QElapsedTimer>
#include <csignal>
#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
#include <df_testkit/testkit.h>
#include <iostream>
#include <optional>
#include <sys/types.h>

using namespace df::testing;

namespace {

class HungProgram : public FriendPrograms
{
protected:
    static constexpr int kRate = 44100; // what a SoundServer records
    static constexpr int kSliceMs = 100;
    // A voice heard through the call is far louder than anything else a quiet room plays.
    static constexpr int kHeard = 3000;
    // A person's hang; while it lasts, Ann's quiet microphone keeps sending now and then.
    static constexpr int kHangMs = 60000;
    // How long after Ann's voice first plays in her own room Ben's program may start playing it:
    // the call's usual delay is about a second, so three leave room for a busy machine.
    static constexpr int kHeardWithinMs = 3000;

    HungProgram()
        : FriendPrograms({ &ann, &ben })
    { }

    // Where in `samples` a voice first plays, in milliseconds from their start.
    static std::optional<qint64> firstHeardMs(const QList<qint16> &samples)
    {
        const qsizetype slice = kRate * kSliceMs / 1000;
        for (qsizetype at = 0; at + slice <= samples.size(); at += slice) {
            if (loudest(samples.mid(at, slice)) > kHeard)
                return at * 1000 / kRate;
        }
        return std::nullopt;
    }

    std::string story() const
    {
        QString text;
        for (const FriendProgram *person : { &ann, &ben })
            text += person->name + QStringLiteral(":\n") + person->said.join(u'\n') + u'\n';
        return text.toStdString();
    }

    // Lets a stopped program run again however the test leaves, so that it can end.
    struct Resume
    {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    };

    SoundServer annSound { ownSound() };
    SoundServer benSound { ownSound() };
    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(HungProgram, PlaysAFriendSoonAfterItRunsAgain)
{
    const std::vector<std::pair<FriendProgram *, SoundServer *>> people { { &ann, &annSound },
                                                                          { &ben, &benSound } };
    for (const auto &[person, sound] : people) {
        if (!sound->problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start: " << sound->problem().toStdString();
        person->options = { QStringLiteral("--system-sound"), QStringLiteral("--no-camera") };
        person->environment = { { QStringLiteral("PULSE_SERVER"), sound->address() } };
    }
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, ben));
    ASSERT_TRUE(until([&] { return connectedTo(ann, ben) && connectedTo(ben, ann); })) << story();

    // Before the hang Ben hears Ann, so that what follows is about the hang alone.
    ASSERT_TRUE(benSound.startRecording());
    ASSERT_NO_FATAL_FAILURE(speak(annSound, 523, 3));
    hold(2000);
    ASSERT_TRUE(firstHeardMs(benSound.recorded())) << "Ben did not hear Ann before the hang\n"
                                                   << story();
    hold(3000);

    const qint64 pid = ben.process->processId();
    ASSERT_GT(pid, 0);
    {
        Resume resume { pid };
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        hold(kHangMs);
    }
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(annSound.startRecording());
    const qint64 annFrom = clock.elapsed();
    ASSERT_TRUE(benSound.startRecording());
    const qint64 benFrom = clock.elapsed();
    ASSERT_NO_FATAL_FAILURE(speak(annSound, 523, 10));
    hold(2000);

    const std::optional<qint64> spoke = firstHeardMs(annSound.recorded());
    ASSERT_TRUE(spoke) << "Ann's own sink never played her voice";
    const std::optional<qint64> heard = firstHeardMs(benSound.recorded());
    ASSERT_TRUE(heard) << "Ben's program played nothing of Ann in the " << clock.elapsed() - benFrom
                       << " ms after it ran again\n"
                       << story();
    const qint64 delay = (benFrom + *heard) - (annFrom + *spoke);
    std::cout << "reading: after a hang of " << kHangMs << " ms Ben's program played Ann " << delay
              << " ms after she began to speak\n";
    EXPECT_LE(delay, kHeardWithinMs)
        << "Ben's program first played Ann " << delay << " ms after she began to speak";
}

} // namespace
