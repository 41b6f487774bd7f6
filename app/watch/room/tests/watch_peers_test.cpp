// Three watch test programs in one room on a real stand-in: clocks set off by -7 s, 0 and +5 s,
// players true and 0.5 % off, and a minute of play, pause, seek, a countdown and choices made by
// different people. On a loaded machine the figures are not asserted: the run is judged by its
// order and outcome (everyone entered, everyone ends on the same state), and the table of clock
// errors and gaps is printed for a person to read.

#include "state_fields.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <iostream>
#include <map>
#include <standin_process.h>

using df::Json;
using namespace df::testing;

namespace {

// One printed state of a program, read back.
struct Line
{
    qint64 trueMs = 0;
    qint64 serverMs = 0;
    bool attached = false;
    qint64 pos = 0;
    qint64 seq = -1;
    QString by;
    qint64 base = 0;
    double rate = 1.0;
    qint64 at = 0;
    bool playing = false;
    qint64 countdown = 0;
    QString media;
    QString status;
};

std::optional<Line> readLine(const QString &text)
{
    std::optional<std::map<QString, QString>> fields = stateFields(text);
    if (!fields)
        return std::nullopt;
    std::map<QString, QString> &values = *fields;
    const auto number = [&](const char *key) { return values[key].toLongLong(); };
    Line line;
    line.trueMs = number("true");
    line.serverMs = number("server");
    line.attached = number("attached") == 1;
    line.pos = number("pos");
    line.playing = number("playing") == 1;
    line.status = values["status"];
    if (values.count("seq")) {
        line.seq = number("seq");
        line.by = values["by"];
        line.base = number("base");
        line.rate = values["rate"].toDouble();
        line.at = number("at");
        line.countdown = number("countdown");
    }
    line.media = values["media"];
    return line;
}

struct Program
{
    QString name;
    qint64 skew;
    double rateError;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    std::vector<Line> lines;
    QStringList said; // everything else it printed

    void read()
    {
        pending += process->readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString text = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (const auto line = readLine(text))
                lines.push_back(*line);
            else
                said.append(text);
        }
    }
    void command(const QByteArray &line) { process->write(line + '\n'); }
};

// Starts the program for the user in the party and waits until it has entered the room.
void enter(Program &p,
           StandinProcess &standin,
           const StandinUser &user,
           const QString &party,
           const StandinUser &host,
           const QStringList &more = {})
{
    p.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DF_WATCH_TOKEN", user.accessToken);
    p.process->setProcessEnvironment(environment);
    p.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.process->start(df::paths::watchPeer(),
                     QStringList { "--backend",
                                   standin.baseUrl(),
                                   "--user",
                                   user.id,
                                   "--party",
                                   party,
                                   "--host",
                                   host.id,
                                   "--skew-ms",
                                   QString::number(p.skew),
                                   "--rate-error",
                                   QString::number(p.rateError),
                                   "--print-every-ms",
                                   "50" }
                         + more);
    ASSERT_TRUE(p.process->waitForStarted(kPatienceMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            p.read();
            return p.said.contains("entered") || !p.said.filter("failed").isEmpty();
        },
        kPatienceMs))
        << p.name.toStdString();
    ASSERT_TRUE(p.said.contains("entered")) << p.said.join('\n').toStdString();
}

// Ann hosts a party that Ben and Cat have joined; the stand-in delivers the room's messages
// late, as a network would. Returns the party's id.
QString partyOfThree(StandinProcess &standin, const StandinUser (&users)[3])
{
    standin.makeFriends(users[0], users[1]);
    standin.makeFriends(users[0], users[2]);
    const QString party = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(standin
                  .relay("POST",
                         "v2/watch",
                         users[0],
                         { { "id", party.toStdString() },
                           { "invite", { users[1].id.toStdString(), users[2].id.toStdString() } } })
                  .first,
              200);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(standin
                      .relay("POST",
                             "v2/watch/" + party.toLower() + "/respond",
                             users[i],
                             { { "decision", "join" } })
                      .first,
                  200);
    }
    // Every delivery of the room's channel takes 40 ms, give or take 30.
    // (a latency of 10 ms plus up to 60).
    standin.realtime("POST", "faults", { { "latencyMs", 10 }, { "jitterMs", 60 }, { "seed", 5 } });
    return party;
}

// Ann, Ben and Cat on a stand-in, in one party that Ann hosts.
class WatchPeers : public ::testing::Test
{
protected:
    StandinProcess standin;
    const StandinUser users[3] = { standin.registeredUser("ann@example.com", "Ann"),
                                   standin.registeredUser("ben@example.com", "Ben"),
                                   standin.registeredUser("cat@example.com", "Cat") };
    const QString party = partyOfThree(standin, users);
};

TEST_F(WatchPeers, ThreeProgramsWatchAMinuteTogether)
{
    Program programs[] = { { "Ann", -7000, 0.0 }, { "Ben", 0, 0.005 }, { "Cat", 5000, -0.005 } };
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(enter(programs[i], standin, users[i], party, users[0]));

    // The script, in ms from its start: who does what.
    const std::vector<std::tuple<qint64, int, QByteArray>> script {
        { 1000, 0, "link https://films.example/one.mp4" },
        { 3000, 1, "play" },
        { 12000, 2, "pause" },
        { 15000, 0, "seek 40000" },
        { 17000, 1, "play" },
        { 27000, 2, "seek 10000" },
        { 33000, 0, "pause" },
        { 35000, 1, "tv Match" },
        { 37000, 2, "countdown 0" },
        { 47000, 0, "link https://films.example/two.mp4" },
        { 49000, 2, "play" },
        { 52000, 1, "skip 30000" },
    };
    const qint64 begin = QDateTime::currentMSecsSinceEpoch();
    std::vector<qint64> actionTimes;
    QElapsedTimer clock;
    clock.start();
    for (const auto &[at, who, command] : script) {
        waitUntil(
            [&] {
                for (Program &p : programs)
                    p.read();
                return clock.elapsed() >= at;
            },
            70000);
        actionTimes.push_back(QDateTime::currentMSecsSinceEpoch());
        programs[who].command(command);
    }
    waitUntil(
        [&] {
            for (Program &p : programs)
                p.read();
            return clock.elapsed() >= 60000;
        },
        70000);
    for (Program &p : programs)
        p.command("leave");
    for (Program &p : programs) {
        EXPECT_TRUE(p.process->waitForFinished(kPatienceMs)) << p.name.toStdString();
        p.read();
    }

    // Outcome: everyone ends on the last change, the skip made by Ben.
    const Line *last[3];
    for (int i = 0; i < 3; ++i) {
        auto &lines = programs[i].lines;
        const auto live = std::find_if(
            lines.rbegin(), lines.rend(), [](const Line &l) { return l.status == u"live"; });
        ASSERT_NE(live, lines.rend()) << programs[i].name.toStdString();
        last[i] = &*live;
    }
    EXPECT_EQ(last[0]->seq, last[1]->seq);
    EXPECT_EQ(last[1]->seq, last[2]->seq);
    EXPECT_EQ(last[0]->by, users[1].id);
    EXPECT_EQ(last[2]->media, "link");

    // The table: clock errors, and each film's largest gap to the shared position at true time
    // once an action has had half a second to reach everyone.
    std::cout << "[peers] program | skew ms | rate error % | clock error ms | largest gap ms | "
                 "countdown start (true ms after script start)\n";
    for (Program &p : programs) {
        qint64 clockError = 0;
        qint64 largestGap = 0;
        std::optional<qint64> countdownStart;
        for (const Line &line : p.lines) {
            if (line.seq < 0 || line.status != u"live")
                continue;
            clockError = line.serverMs - line.trueMs;
            if (line.media == u"countdown" && line.playing && line.countdown == 0
                && !countdownStart)
                countdownStart = line.trueMs - begin;
            const auto action
                = std::upper_bound(actionTimes.begin(), actionTimes.end(), line.trueMs);
            if (action == actionTimes.begin() || line.trueMs - *(action - 1) < 500)
                continue;
            if (!line.attached || line.media != u"link")
                continue;
            const qint64 shared = line.playing
                ? line.base + std::max<qint64>(0, qint64((line.trueMs - line.at) * line.rate))
                : line.base;
            largestGap = std::max(largestGap, std::llabs(line.pos - shared));
        }
        std::cout << "[peers] " << p.name.toStdString() << " | " << p.skew << " | "
                  << p.rateError * 100 << " | " << clockError << " | " << largestGap << " | "
                  << countdownStart.value_or(-1) << "\n";
    }
}

} // namespace

// The film runs out in three programs whose copies differ in length (Cat's runs 4 s longer): the
// room stops at the chosen film's end, and every program stands there, paused, on one state. Played
// again at its end a player would start over, so none may drop back once it got there.
TEST_F(WatchPeers, ThreeProgramsStopTogetherAtTheFilmsEnd)
{
    constexpr qint64 kLength = 12000;
    const qint64 lengths[] = { kLength, kLength, kLength + 4000 };
    Program programs[] = { { "Ann", -7000, 0.0 }, { "Ben", 0, 0.005 }, { "Cat", 5000, -0.005 } };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(enter(programs[i],
                                      standin,
                                      users[i],
                                      party,
                                      users[0],
                                      { "--length-ms", QString::number(lengths[i]) }));
    }
    const auto readAll = [&] {
        for (Program &p : programs)
            p.read();
    };
    const auto everyone = [&](const std::function<bool(const Line &)> &holds) {
        readAll();
        for (const Program &p : programs) {
            if (p.lines.empty() || !holds(p.lines.back()))
                return false;
        }
        return true;
    };

    programs[0].command("link https://films.example/end.mp4");
    ASSERT_TRUE(waitUntil(
        [&] { return everyone([](const Line &l) { return l.attached && l.media == "link"; }); },
        kPatienceMs));
    programs[1].command("seek 8000");
    ASSERT_TRUE(waitUntil(
        [&] { return everyone([](const Line &l) { return l.base == 8000 && l.attached; }); },
        kPatienceMs));
    programs[2].command("play");
    ASSERT_TRUE(
        waitUntil([&] { return everyone([](const Line &l) { return l.playing; }); }, kPatienceMs));
    const auto stoppedAtTheEnd
        = [](const Line &l) { return !l.playing && l.base == kLength && l.pos == kLength; };
    ASSERT_TRUE(waitUntil([&] { return everyone(stoppedAtTheEnd); }, kPatienceMs));
    // A while longer, so that a film starting over would show.
    waitUntil([&] { return !everyone(stoppedAtTheEnd); }, 3000);

    qint64 seq = -1;
    for (Program &p : programs) {
        SCOPED_TRACE(p.name.toStdString());
        const Line &last = p.lines.back();
        EXPECT_TRUE(stoppedAtTheEnd(last)) << "pos " << last.pos << " base " << last.base;
        if (seq < 0)
            seq = last.seq;
        EXPECT_EQ(last.seq, seq) << "one state for everyone";
        const auto reached = std::find_if(
            p.lines.begin(), p.lines.end(), [](const Line &l) { return l.pos >= kLength - 500; });
        ASSERT_NE(reached, p.lines.end());
        for (auto line = reached; line != p.lines.end(); ++line)
            EXPECT_GE(line->pos, kLength - 1000) << "started over at " << line->trueMs;
    }
    for (Program &p : programs)
        p.command("leave");
    for (Program &p : programs)
        EXPECT_TRUE(p.process->waitForFinished(kPatienceMs)) << p.name.toStdString();
}
