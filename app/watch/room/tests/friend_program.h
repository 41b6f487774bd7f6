#pragma once
// Friends' df-watch-friend programs on a real stand-in, for tests that judge two or more of them
// by order and outcome: each program's newest state line, everything else it said, and a wait
// that reads all of them while it polls.

#include "state_fields.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <standin_process.h>
#include <vector>

namespace df::testing {

// df-watch-friend signed in as `user` on the stand-in, with `options` on its command line.
// `more` adds to its environment.
inline std::unique_ptr<QProcess> startWatchFriend(const StandinProcess &standin,
                                                  const StandinUser &user,
                                                  const QStringList &options,
                                                  const std::map<QString, QString> &more = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DF_WATCH_PASSWORD"), StandinProcess::kTestPassword);
    for (const auto &[name, value] : more)
        environment.insert(name, value);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(
        df::paths::watchFriend(),
        QStringList {
            QStringLiteral("--backend"), standin.baseUrl(), QStringLiteral("--email"), user.email }
            + options);
    return process;
}

struct FriendProgram
{
    QString name;
    qint64 skewMs = 0; // how far its wall clock is ahead
    QStringList options; // more of its command line
    std::map<QString, QString> environment; // more of its environment
    StandinUser user;
    QString id; // from its "ready" line
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    std::map<QString, QString> state; // the newest state line's fields
    // Called with each state line's fields as it is read, when set.
    std::function<void(const std::map<QString, QString> &)> eachState;
    QStringList said;

    void launch(const StandinProcess &standin)
    {
        process = startWatchFriend(standin,
                                   user,
                                   QStringList { QStringLiteral("--print-every-ms"),
                                                 QStringLiteral("200"),
                                                 QStringLiteral("--skew-ms"),
                                                 QString::number(skewMs) }
                                       + options,
                                   environment);
    }

    void read()
    {
        if (!process)
            return;
        for (const QString &text : takeWholeLines(pending, process->readAllStandardOutput())) {
            if (auto fields = stateFields(text)) {
                state = *fields;
                if (eachState)
                    eachState(state);
            } else
                said.append(text);
        }
    }

    void command(const QString &line) { process->write(line.toUtf8() + '\n'); }

    // Whether the newest state line counts `person` among the open room's people.
    bool sees(const FriendProgram &person) const { return lists("people", person); }
    // Whether the relay's newest record of the open party, as the newest state line gives it,
    // holds a seat for `person`.
    bool seats(const FriendProgram &person) const { return lists("members", person); }

    bool lists(const char *field, const FriendProgram &person) const
    {
        const auto ids = state.find(QString::fromLatin1(field));
        return ids != state.end() && ids->second.split(u',').contains(person.id);
    }

    // The true moment of the first "turned playing" or "turned paused" after `from`.
    std::optional<qint64> turned(const QString &how, int from = 0) const
    {
        for (int i = from; i < said.size(); ++i) {
            if (said[i].startsWith(QStringLiteral("turned ") + how + u' '))
                return said[i].section(u' ', 2).toLongLong();
        }
        return std::nullopt;
    }
};

// One field of `person`'s newest state line; empty when it has none.
inline QString field(const FriendProgram &person, const char *name)
{
    const auto value = person.state.find(QString::fromLatin1(name));
    return value == person.state.end() ? QString() : value->second;
}

// One item of a state line's per-friend list ("links", "av") for `other`.
inline QString
itemFor(const std::map<QString, QString> &state, const char *list, const FriendProgram &other)
{
    const auto items = state.find(QString::fromLatin1(list));
    if (items == state.end())
        return {};
    for (const QString &item : items->second.split(u',', Qt::SkipEmptyParts)) {
        if (item.section(u':', 0, 0) == other.id)
            return item.section(u':', 1);
    }
    return {};
}

// Whether `person`'s newest state line has its call's link to `other` connected.
inline bool connectedTo(const FriendProgram &person, const FriendProgram &other)
{
    return field(person, "links").split(u',').contains(other.id + QStringLiteral(":connected"));
}

// A stand-in and the programs of the friends a test names (members of the test's fixture); each
// program ends as its input does.
class FriendPrograms : public ::testing::Test
{
protected:
    explicit FriendPrograms(std::vector<FriendProgram *> programs)
        : _programs(std::move(programs))
    { }

    // Before the programs' owners go (the fixture's members, destroyed before this base).
    void TearDown() override
    {
        for (FriendProgram *person : _programs) {
            if (!person->process || person->process->state() == QProcess::NotRunning)
                continue;
            person->process->closeWriteChannel();
            if (!person->process->waitForFinished(kPatienceMs)) {
                person->process->kill();
                continue;
            }
            // A program's own fault at its end (a sanitizer's report among them) shows only in
            // how it exits.
            EXPECT_EQ(person->process->exitStatus(), QProcess::NormalExit)
                << person->name.toStdString() << " crashed on its way out";
            EXPECT_EQ(person->process->exitCode(), 0)
                << person->name.toStdString() << " did not end cleanly once its input ended";
        }
    }

    bool until(const std::function<bool()> &done, int timeoutMs = kPatienceMs)
    {
        return waitUntil(
            [&] {
                for (FriendProgram *person : _programs)
                    person->read();
                return done();
            },
            timeoutMs);
    }

    // Each friend gets an account named after them, all are friends, and each program starts.
    void signUpAndStart()
    {
        for (FriendProgram *person : _programs)
            person->user = standin.registeredUser(
                person->name.toLower() + QStringLiteral("@example.com"), person->name);
        for (size_t one = 0; one < _programs.size(); ++one) {
            for (size_t other = one + 1; other < _programs.size(); ++other)
                standin.makeFriends(_programs[one]->user, _programs[other]->user);
        }
        for (FriendProgram *person : _programs)
            ASSERT_NO_FATAL_FAILURE(start(*person));
    }

    // Starts the program and waits for it to be signed in.
    void start(FriendProgram &person)
    {
        person.launch(standin);
        ASSERT_TRUE(person.process->waitForStarted(kPatienceMs));
        ASSERT_TRUE(until([&] {
            return !person.said.filter(QRegularExpression(QStringLiteral("^(ready|failed)")))
                        .isEmpty();
        }));
        const QStringList ready = person.said.filter(QRegularExpression(QStringLiteral("^ready ")));
        ASSERT_EQ(ready.size(), 1) << person.said.join(u'\n').toStdString();
        person.id = ready.first().section(u' ', 1);
    }

    // `host` starts a party with `guests`, who accept; everyone sees everyone in the room.
    void meet(FriendProgram &host, const std::vector<FriendProgram *> &guests)
    {
        QStringList ids;
        for (const FriendProgram *guest : guests)
            ids.append(guest->id);
        host.command(QStringLiteral("start ") + ids.join(u' '));
        ASSERT_TRUE(until([&] { return host.state["room"] == u"live"; }))
            << host.said.join(u'\n').toStdString();
        const QString party = host.state["party"];
        ASSERT_TRUE(until([&] {
            return std::all_of(guests.begin(), guests.end(), [&](FriendProgram *guest) {
                return guest->state["invites"] == party;
            });
        }));
        for (FriendProgram *guest : guests)
            guest->command(QStringLiteral("accept"));
        std::vector<FriendProgram *> everyone = guests;
        everyone.push_back(&host);
        ASSERT_TRUE(until([&] {
            for (const FriendProgram *one : everyone)
                for (const FriendProgram *other : everyone)
                    if (one != other && !one->sees(*other))
                        return false;
            return true;
        })) << host.said.join(u'\n').toStdString();
    }
    void meet(FriendProgram &host, FriendProgram &guest) { meet(host, { &guest }); }

    // A sound server of a program's own whose sink's monitor is its microphone: the microphone
    // hears at full level all the program plays, the worst a laptop does.
    static SoundServer::Options ownSound()
    {
        return { .sink = QStringLiteral("room"),
                 .monitorIsMicrophone = true,
                 .forThisProcess = false };
    }

    // Lets `ms` of real time pass while the programs are read.
    void hold(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        until([&] { return timer.elapsed() >= ms; }, ms + kPatienceMs);
    }

    // Beeps of `hz` played into the speaker's own sink, as a person speaking near the laptop.
    void speak(SoundServer &sound, int hz, int beeps)
    {
        for (int beep = 0; beep < beeps; ++beep) {
            ASSERT_TRUE(sound.playTone(hz));
            hold(400);
            sound.stopTone();
            hold(400);
        }
    }

    StandinProcess standin;

private:
    std::vector<FriendProgram *> _programs;
};

} // namespace df::testing
