// Three friends' test programs in one live call on a real stand-in, each a watch centre whose
// rooms the app's room factory makes, with its own test tone and test pattern. Ann starts a
// party with Ben and Cat, they accept, and the three mesh over loopback. The run is judged by
// order and outcome only: every wait lasts until its condition holds or a generous bound passes.

#include "friend_program.h"
#include "test_films.h"

#include <QProcess>
#include <QRegularExpression>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <map>
#include <standin_process.h>

using namespace df::testing;

namespace {

// What the call showed at one moment, read back from a state line.
struct Seen
{
    QString room; // "none", "live" or "other"
    QString party;
    QStringList people;
    QStringList peers; // the connections the call holds
    QStringList invites;
    std::map<QString, QString> links;
    double loud = 0.0;
    std::map<QString, qint64> frames;
    bool cam = false;
    // The film: where it stands, whether it plays, what was chosen, whether a copy is wanted,
    // and the reactions listed now (sender:emoji).
    qint64 pos = 0;
    bool playing = false;
    QString media;
    bool needsCopy = false;
    QStringList reactions;
};

// "A:x,B:y" as a map.
std::map<QString, QString> pairs(const QString &text)
{
    std::map<QString, QString> out;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts))
        out[item.section(u':', 0, 0)] = item.section(u':', 1);
    return out;
}

std::optional<Seen> readState(const QString &text)
{
    std::optional<std::map<QString, QString>> fields = stateFields(text);
    if (!fields)
        return std::nullopt;
    std::map<QString, QString> &values = *fields;
    Seen seen;
    seen.room = values["room"];
    seen.party = values["party"];
    seen.people = values["people"].split(u',', Qt::SkipEmptyParts);
    seen.peers = values["peers"].split(u',', Qt::SkipEmptyParts);
    seen.invites = values["invites"].split(u',', Qt::SkipEmptyParts);
    seen.links = pairs(values["links"]);
    seen.loud = values["loud"].toDouble();
    for (const auto &[peer, count] : pairs(values["frames"]))
        seen.frames[peer] = count.toLongLong();
    seen.cam = values["cam"] == u"1";
    seen.pos = values["pos"].toLongLong();
    seen.playing = values["playing"] == u"1";
    seen.media = values["media"];
    seen.media.remove(u'"');
    seen.needsCopy = values["copy"] == u"1";
    seen.reactions = values["reactions"].split(u',', Qt::SkipEmptyParts);
    return seen;
}

// One signalling message a program's call sent or handled.
struct Signal
{
    bool sent = false;
    QString kind; // "offer", "answer", "ice"
    QString peer;
    QString candidate;
};

std::optional<Signal> readSignal(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(sent|got) (\\w+) (?:to|from) (\\S+)(?: (.*))?$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Signal {
        match.captured(1) == u"sent", match.captured(2), match.captured(3), match.captured(4)
    };
}

// The address a candidate line names: "candidate:1 1 UDP 2015363327 127.0.0.1 43025 typ host".
QString candidateAddress(const QString &line)
{
    return line.split(u' ', Qt::SkipEmptyParts).value(4);
}

struct Friend
{
    QString name;
    StandinUser user;
    double tone = 440;
    int pattern = 0;
    QString id; // as the relay writes it
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    std::optional<Seen> seen; // the newest state
    std::vector<Signal> signals;
    QStringList said; // everything else it printed

    void launch(const StandinProcess &standin)
    {
        pending.clear();
        seen.reset();
        process = startWatchFriend(standin,
                                   user,
                                   { QStringLiteral("--tone"),
                                     QString::number(tone),
                                     QStringLiteral("--pattern"),
                                     QString::number(pattern),
                                     QStringLiteral("--print-every-ms"),
                                     QStringLiteral("200") });
    }

    void read()
    {
        if (!process)
            return;
        for (const QString &text : takeWholeLines(pending, process->readAllStandardOutput())) {
            if (auto state = readState(text))
                seen = std::move(state);
            else if (auto signal = readSignal(text))
                signals.push_back(std::move(*signal));
            else
                said.append(text);
        }
    }

    void command(const QString &line) { process->write(line.toUtf8() + '\n'); }

    const Seen &now() const
    {
        static const Seen nothing;
        return seen ? *seen : nothing;
    }
    bool connectedTo(const Friend &other) const
    {
        const auto link = now().links.find(other.id);
        return link != now().links.end() && link->second == u"connected";
    }
    qint64 framesFrom(const Friend &other) const
    {
        const auto count = now().frames.find(other.id);
        return count == now().frames.end() ? -1 : count->second;
    }
    // The call knows nothing of `other` any more: not present, no connection.
    bool forgot(const Friend &other) const
    {
        return !now().people.contains(other.id) && !now().peers.contains(other.id);
    }
    int sentOffers(const Friend &to) const
    {
        return int(std::count_if(signals.begin(), signals.end(), [&](const Signal &s) {
            return s.sent && s.kind == u"offer" && s.peer == to.id;
        }));
    }
};

class WatchFriends : public ::testing::Test
{
protected:
    ~WatchFriends() override
    {
        // The end of the input leaves the room and ends each program.
        for (Friend *person : { &ann, &ben, &cat }) {
            if (!person->process || person->process->state() == QProcess::NotRunning)
                continue;
            person->process->closeWriteChannel();
            if (!person->process->waitForFinished(kPatienceMs))
                person->process->kill();
        }
    }

    void start(Friend &person)
    {
        person.launch(standin);
        ASSERT_TRUE(person.process->waitForStarted(kPatienceMs)) << person.name.toStdString();
        ASSERT_TRUE(until([&] {
            return !person.said.filter(QRegularExpression(QStringLiteral("^(ready|failed)")))
                        .isEmpty();
        })) << person.name.toStdString();
        const QStringList ready = person.said.filter(QRegularExpression(QStringLiteral("^ready ")));
        ASSERT_EQ(ready.size(), 1) << person.said.join(u'\n').toStdString();
        person.id = ready.first().section(u' ', 1);
        ASSERT_EQ(person.id, person.user.id.toUpper());
        person.said.clear();
    }

    // Reads every program until `done` holds or the bound passes.
    bool until(const std::function<bool()> &done, int timeoutMs = kPatienceMs)
    {
        return waitUntil(
            [&] {
                for (Friend *person : { &ann, &ben, &cat })
                    person->read();
                return done();
            },
            timeoutMs);
    }

    // Real time passes while the programs go on; judged by what did or did not happen.
    void quietFor(int ms)
    {
        until([] { return false; }, ms);
    }

    QList<Friend *> everyone() { return { &ann, &ben, &cat }; }

    // The pictures each program counted from each other one, by (receiver, sender).
    std::map<std::pair<const Friend *, const Friend *>, qint64> frames()
    {
        std::map<std::pair<const Friend *, const Friend *>, qint64> counts;
        for (const Friend *one : everyone()) {
            for (const Friend *other : everyone()) {
                if (one != other)
                    counts[{ one, other }] = one->framesFrom(*other);
            }
        }
        return counts;
    }

    StandinProcess standin;
    Friend ann { QStringLiteral("Ann"), {}, 440, 0 };
    Friend ben { QStringLiteral("Ben"), {}, 660, 18 };
    Friend cat { QStringLiteral("Cat"), {}, 880, 21 };
};

TEST_F(WatchFriends, ThreeFriendsMeshHearAndSeeEachOtherAndOutliveALeaveAndACrash)
{
    ann.user = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    ben.user = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
    cat.user = standin.registeredUser(QStringLiteral("cat@example.com"), QStringLiteral("Cat"));
    standin.makeFriends(ann.user, ben.user);
    standin.makeFriends(ann.user, cat.user);
    for (Friend *person : everyone())
        ASSERT_NO_FATAL_FAILURE(start(*person));
    const auto everyPair = [this](const std::function<bool(Friend &, Friend &)> &holds) {
        for (Friend *one : everyone()) {
            for (Friend *other : everyone()) {
                if (one != other && !holds(*one, *other))
                    return false;
            }
        }
        return true;
    };

    // Ann starts with both; each accepts the invitation the centre shows; the mesh connects.
    ann.command(QStringLiteral("start %1 %2").arg(ben.id, cat.id));
    ASSERT_TRUE(until([&] { return ann.now().room == u"live"; }))
        << ann.said.join(u'\n').toStdString();
    const QString party = ann.now().party;
    ASSERT_TRUE(until([&] {
        return ben.now().invites == QStringList { party }
        && cat.now().invites == QStringList { party };
    }));
    ben.command(QStringLiteral("accept"));
    cat.command(QStringLiteral("accept"));
    ASSERT_TRUE(
        until([&] { return everyPair([](Friend &a, Friend &b) { return a.connectedTo(b); }); }));

    // Of each pair the smaller id made the one offer; every candidate either side saw is on
    // loopback.
    EXPECT_TRUE(
        everyPair([](Friend &a, Friend &b) { return a.sentOffers(b) == (a.id < b.id ? 1 : 0); }));
    for (Friend *person : everyone()) {
        int candidates = 0;
        for (const Signal &signal : person->signals) {
            if (signal.kind != u"ice")
                continue;
            ++candidates;
            EXPECT_EQ(candidateAddress(signal.candidate), QStringLiteral("127.0.0.1"))
                << person->name.toStdString() << ": " << signal.candidate.toStdString();
        }
        EXPECT_GT(candidates, 0) << person->name.toStdString();
    }
    const auto offers = [this] {
        int count = 0;
        for (Friend *person : everyone()) {
            count += int(
                std::count_if(person->signals.begin(), person->signals.end(), [](const Signal &s) {
                    return s.sent && s.kind == u"offer";
                }));
        }
        return count;
    };
    ASSERT_EQ(offers(), 3);

    // Sound: one friend's tone at a time. The other two hear it; the speaker, whose friends
    // are muted, hears nothing.
    const auto each = [this](const std::function<bool(Friend &)> &holds) {
        const QList<Friend *> people = everyone();
        return std::all_of(people.begin(), people.end(), [&](Friend *f) { return holds(*f); });
    };
    ASSERT_TRUE(until([&] { return each([](Friend &f) { return f.now().loud > 0.04; }); }))
        << "everyone hears someone";
    for (Friend *speaker : everyone()) {
        for (Friend *person : everyone())
            person->command(person == speaker ? QStringLiteral("mic on")
                                              : QStringLiteral("mic off"));
        EXPECT_TRUE(until([&] {
            return each([&](Friend &f) {
                return &f == speaker ? f.now().loud < 0.01 : f.now().loud > 0.04;
            });
        })) << speaker->name.toStdString()
            << " speaks alone";
    }
    for (Friend *person : everyone())
        person->command(QStringLiteral("mic off"));
    EXPECT_TRUE(until([&] { return each([](Friend &f) { return f.now().loud < 0.01; }); }))
        << "all muted";
    EXPECT_EQ(offers(), 3) << "muting never renegotiates";

    // Pictures: every camera reaches both friends; a camera switched off sends nothing more
    // while the others go on.
    ASSERT_TRUE(until(
        [&] { return everyPair([](Friend &a, Friend &b) { return a.framesFrom(b) > 10; }); }));
    for (Friend *dark : everyone()) {
        dark->command(QStringLiteral("cam off"));
        ASSERT_TRUE(until([dark] { return !dark->now().cam; }));
        quietFor(2000); // pictures already on their way land
        const auto before = frames();
        quietFor(2000);
        EXPECT_TRUE(everyPair([&](Friend &a, Friend &b) {
            const qint64 was = before.at({ &a, &b });
            return b.now().cam ? a.framesFrom(b) > was : a.framesFrom(b) == was;
        })) << dark->name.toStdString()
            << "'s camera went off";
    }
    EXPECT_EQ(offers(), 3) << "cameras switch without renegotiating";

    // Everything back on: the pictures and the sound return on the same connections.
    for (Friend *person : everyone()) {
        person->command(QStringLiteral("cam on"));
        person->command(QStringLiteral("mic on"));
    }
    const auto whileDark = frames();
    ASSERT_TRUE(until([&] {
        return everyPair([&](Friend &a, Friend &b) {
            return a.framesFrom(b) > whileDark.at({ &a, &b }) + 10 && a.now().loud > 0.04;
        });
    }));
    EXPECT_EQ(offers(), 3);

    // Cat leaves: Ann and Ben forget her and go on hearing and seeing each other.
    cat.command(QStringLiteral("leave"));
    ASSERT_TRUE(until([&] { return cat.now().room == u"none"; }));
    ASSERT_TRUE(until([&] { return ann.forgot(cat) && ben.forgot(cat); }));
    const qint64 annSaw = ann.framesFrom(ben);
    const qint64 benSaw = ben.framesFrom(ann);
    EXPECT_TRUE(until([&] {
        return ann.framesFrom(ben) > annSaw + 10 && ben.framesFrom(ann) > benSaw + 10
            && ann.now().loud > 0.04 && ben.now().loud > 0.04;
    })) << "the media between Ann and Ben flow on";
    EXPECT_TRUE(ann.connectedTo(ben));

    // Ben's program dies: Ann forgets him on the presence leave and tries nothing towards him,
    // not even after the retry steps would have passed.
    const int annOffers = ann.sentOffers(ben);
    ben.process->kill();
    ASSERT_TRUE(ben.process->waitForFinished(kPatienceMs));
    ASSERT_TRUE(until([&] { return ann.forgot(ben); }));
    quietFor(7000);
    EXPECT_TRUE(ann.forgot(ben));
    EXPECT_EQ(ann.sentOffers(ben), annOffers) << "no retry towards a friend who left";
    EXPECT_EQ(ann.now().room, QStringLiteral("live"));

    // Ben starts again and joins the party he is still in: the mesh returns.
    ben.signals.clear();
    ASSERT_NO_FATAL_FAILURE(start(ben));
    ben.command(QStringLiteral("accept ") + party);
    ASSERT_TRUE(until([&] { return ann.connectedTo(ben) && ben.connectedTo(ann); }))
        << ben.said.join(u'\n').toStdString();
    const qint64 annSees = ann.framesFrom(ben);
    EXPECT_TRUE(until([&] {
        return ann.framesFrom(ben) > annSees + 10 && ben.framesFrom(ann) > 10
            && ann.now().loud > 0.04 && ben.now().loud > 0.04;
    }));
    // One new offer for the new connection, from the smaller id.
    EXPECT_EQ(ann.sentOffers(ben) - annOffers, ann.id < ben.id ? 1 : 0);
    EXPECT_EQ(ben.sentOffers(ann), ben.id < ann.id ? 1 : 0);
}

TEST_F(WatchFriends, TwoFriendsChooseAFilmPlaySeekAndReactByCommand)
{
    df::testing::TestFilms films;
    if (!films.isValid())
        GTEST_SKIP() << "no test film: gst-launch-1.0 is missing";
    ann.user = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    ben.user = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
    standin.makeFriends(ann.user, ben.user);
    for (Friend *person : { &ann, &ben })
        ASSERT_NO_FATAL_FAILURE(start(*person));
    ann.command(QStringLiteral("start ") + ben.id);
    ASSERT_TRUE(until([&] { return ann.now().room == u"live"; }));
    ASSERT_TRUE(until([&] { return !ben.now().invites.isEmpty(); }));
    ben.command(QStringLiteral("accept"));
    ASSERT_TRUE(
        until([&] { return ann.now().people.size() == 2 && ben.now().people.size() == 2; }));

    // Ann's file: Ben is asked for a copy until he picks one.
    const QString film = films.copy(QStringLiteral("Trip.webm"));
    ann.command(QStringLiteral("file ") + film);
    ASSERT_TRUE(until([&] { return ann.said.contains(QStringLiteral("done file")); }))
        << ann.said.join(u'\n').toStdString();
    ASSERT_TRUE(until([&] { return ben.now().media == u"Trip" && ben.now().needsCopy; }));
    ben.command(QStringLiteral("copy ") + films.film());
    ASSERT_TRUE(until([&] { return ben.said.contains(QStringLiteral("done copy")); }))
        << ben.said.join(u'\n').toStdString();
    EXPECT_TRUE(until([&] { return !ben.now().needsCopy; }));

    // Ann plays: both play, and the film moves on both.
    ann.command(QStringLiteral("play"));
    ASSERT_TRUE(until([&] { return ann.now().playing && ben.now().playing; }));
    EXPECT_TRUE(until([&] { return ann.now().pos > 1500 && ben.now().pos > 1500; }));

    // Ben pauses and seeks to 6 s: Ann stops there too.
    ben.command(QStringLiteral("pause"));
    ASSERT_TRUE(until([&] { return !ann.now().playing && !ben.now().playing; }));
    ben.command(QStringLiteral("seek 6000"));
    EXPECT_TRUE(until([&] {
        return std::abs(ann.now().pos - 6000) < 1000 && std::abs(ben.now().pos - 6000) < 1000;
    })) << ann.now().pos
        << " " << ben.now().pos;

    // Ann's heart is listed on Ben's side, under her id.
    ann.command(QStringLiteral("react \u2764\ufe0f"));
    EXPECT_TRUE(until(
        [&] { return ben.now().reactions.contains(ann.id + QStringLiteral(":\u2764\ufe0f")); }));
}

} // namespace
