// A countdown between two friends' test programs on a real stand-in, one of them on a computer
// whose wall clock is five seconds ahead: both turn "playing" at nearly the same true moment, and
// one friend's pause reaches the other. Judged by order and outcome; the gap between the two
// moments is printed and only has to stay far below the skew.

#include "state_fields.h"

#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <standin_process.h>

using namespace df::testing;

namespace {

// Runs one friend's test program as a child process and keeps what it prints. launch() starts it,
// command() writes a line to its input, and read() sorts its output into the newest state and the
// log of other lines, which turned() searches. Nothing arrives by itself: state and said change
// only when read() is called, which the fixture's until() does for both friends.
struct SkewedFriend
{
    QString name;
    qint64 skewMs = 0;
    StandinUser user;
    QString id;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    std::map<QString, QString> state; // the newest state line's fields
    // Lines that are not state, oldest first and never removed, so an index into the list stays
    // valid as a mark for turned().
    QStringList said;

    void launch(const StandinProcess &standin)
    {
        process = std::make_unique<QProcess>();
        // The environment set on a QProcess replaces the inherited one, so the password is added
        // to a copy of the system's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DF_WATCH_PASSWORD"), StandinProcess::kTestPassword);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(df::paths::watchFriend(),
                       { QStringLiteral("--backend"), standin.baseUrl(), QStringLiteral("--email"),
                         user.email, QStringLiteral("--print-every-ms"), QStringLiteral("200"),
                         QStringLiteral("--skew-ms"), QString::number(skewMs) });
    }

    void read()
    {
        // until() reads both friends while only the first has been launched, so the other has no
        // process yet.
        if (!process)
            return;
        for (const QString &text : takeWholeLines(pending, process->readAllStandardOutput())) {
            if (auto fields = stateFields(text))
                state = *fields;
            else
                said.append(text);
        }
    }

    void command(const QString &line) { process->write(line.toUtf8() + '\n'); }

    // The true moment of the first "turned playing" or "turned paused" after `from`.
    std::optional<qint64> turned(const QString &how, int from = 0) const
    {
        for (int i = from; i < said.size(); ++i) {
            // The space after `how` makes it match a whole word. From "turned playing 1700" the
            // section from index 2 on is "1700".
            if (said[i].startsWith(QStringLiteral("turned ") + how + u' '))
                return said[i].section(u' ', 2).toLongLong();
        }
        return std::nullopt;
    }
};

class CountdownSkew : public ::testing::Test
{
protected:
    // Closing the input lets a program end by itself; one still running after kPatienceMs is
    // killed.
    ~CountdownSkew() override
    {
        for (SkewedFriend *person : { &ann, &cat }) {
            if (!person->process || person->process->state() == QProcess::NotRunning)
                continue;
            person->process->closeWriteChannel();
            if (!person->process->waitForFinished(kPatienceMs))
                person->process->kill();
        }
    }

    bool until(const std::function<bool()> &done, int timeoutMs = kPatienceMs)
    {
        return waitUntil(
            [&] {
                ann.read();
                cat.read();
                return done();
            },
            timeoutMs);
    }

    // A failed ASSERT here returns only from start(), so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void start(SkewedFriend &person)
    {
        person.launch(standin);
        ASSERT_TRUE(person.process->waitForStarted(kPatienceMs));
        ASSERT_TRUE(until([&] {
            // "failed" ends the wait too, so a refused start is reported at once with its output
            // instead of running into the timeout.
            return !person.said.filter(QRegularExpression(QStringLiteral("^(ready|failed)")))
                        .isEmpty();
        }));
        const QStringList ready = person.said.filter(QRegularExpression(QStringLiteral("^ready ")));
        ASSERT_EQ(ready.size(), 1) << person.said.join(u'\n').toStdString();
        person.id = ready.first().section(u' ', 1);
    }

    // Declared before the friends, so it is destroyed after them.
    StandinProcess standin;
    SkewedFriend ann { QStringLiteral("Ann"), 0 };
    SkewedFriend cat { QStringLiteral("Cat"), 5000 };
};

TEST_F(CountdownSkew, AFiveSecondsWrongClockStillStartsTogetherAndPausesReachEveryone)
{
    ann.user = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    cat.user = standin.registeredUser(QStringLiteral("cat@example.com"), QStringLiteral("Cat"));
    standin.makeFriends(ann.user, cat.user);
    ASSERT_NO_FATAL_FAILURE(start(ann));
    ASSERT_NO_FATAL_FAILURE(start(cat));

    ann.command(QStringLiteral("start ") + cat.id);
    ASSERT_TRUE(until([&] { return !cat.state["invites"].isEmpty(); }));
    cat.command(QStringLiteral("accept"));
    ASSERT_TRUE(until([&] {
        return ann.state["people"].split(u',').contains(cat.id)
               && cat.state["people"].split(u',').contains(ann.id);
    }));
    ann.command(QStringLiteral("tv Panchayat S3E2"));
    // The condition never holds, so this keeps reading for the full 1.5 seconds, and its false
    // result is ignored.
    until([] { return false; }, 1500); // the choice reaches Cat

    cat.command(QStringLiteral("countdown 90"));
    ASSERT_TRUE(until([&] { return ann.turned("playing") && cat.turned("playing"); }, 20000))
        << ann.said.join(u'\n').toStdString() << "\n" << cat.said.join(u'\n').toStdString();
    // Both moments are true time, so a start shifted by Cat's clock would show as a gap near 5000.
    const qint64 gap = std::abs(*ann.turned("playing") - *cat.turned("playing"));
    std::printf("countdown: Ann (true clock) and Cat (5000 ms ahead) turned playing %lld ms apart\n",
                static_cast<long long>(gap));
    EXPECT_LT(gap, 1000) << "the skew must not reach the start";
    // Positions are in milliseconds: "countdown 90" starts at 90000, and one pushed on by the
    // whole skew would read at least 95000.
    ASSERT_TRUE(until([&] { return cat.state["pos"].toLongLong() >= 90000; }));
    EXPECT_LT(cat.state["pos"].toLongLong(), 90000 + 5000);

    // Marks the end of Ann's log, so only a "turned paused" printed after this point counts.
    const int annSaid = int(ann.said.size());
    cat.command(QStringLiteral("pause"));
    ASSERT_TRUE(until([&] { return ann.turned("paused", annSaid).has_value(); }));
    ASSERT_TRUE(until([&] { return ann.state["playing"] == u"0" && cat.state["playing"] == u"0"; }));
}

} // namespace
