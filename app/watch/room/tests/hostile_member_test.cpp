// A hostile member of a real party on the stand-in, speaking frames by hand, against two rooms
// that run over the real link: per message, whether the stand-in passes it on and what the
// rooms make of it. Every room stays up and in step with the others.

#include "event_text.h"
#include "raw_websocket.h"
#include "watch/room/room_insides.h"
#include "watch/room/room_link_over_realtime.h"
#include "watch/room/room_relay.h"
#include "watch/room/silent_call.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

#include <QSet>
#include <QUuid>
#include <QWebSocket>
#include <atomic>
#include <df_api/realtime_client.h>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <iostream>
#include <set>
#include <standin_process.h>
#include <thread>

using df::Json;
using df::Millis;
using namespace df::testing;

namespace {

QCoro::Task<QString> tokenOf(QString token)
{
    co_return token;
}

// One person's room over the real link and relay, with a silent call and a simulated film.
struct Member
{
    Member(const StandinUser &user, const QString &party, const QString &host, const QString &base)
        : config(df::api::BackendConfig::build().withBaseUrl(base))
    {
        const QString token = user.accessToken;
        const df::api::TokenGetter getter = [token] { return tokenOf(token); };
        relayClient = std::make_shared<df::api::RelayClient>(
            config, "watch test", std::nullopt, getter, df::Clock::system());
        df::WatchRoom::Parts parts;
        parts.call = std::make_unique<df::SilentCall>();
        parts.link
            = std::make_unique<df::RoomLinkOverRealtime>(config, getter, df::Clock::system());
        parts.me = user.id;
        parts.party = { party, host, "joined", {} };
        parts.video = std::make_unique<df::SimulatedPlayer>(df::Clock::system());
        parts.relay = std::make_unique<df::RelayRoomRelay>(relayClient);
        room = std::make_unique<df::WatchRoom>(std::move(parts));
        QObject::connect(&df::insideOf(*room).sync(),
                         &df::watch::WatchSync::happened,
                         room.get(),
                         [this](const df::watch::WatchEvent &e) { events.push_back(e); });
    }
    ~Member() { relayClient->stop(); }

    df::api::BackendConfig config;
    std::shared_ptr<df::api::RelayClient> relayClient;
    std::unique_ptr<df::WatchRoom> room;
    std::vector<df::watch::WatchEvent> events;
};

// Ann's party with Bo and Max as members; Ann's and Bo's rooms have entered it and are live.
struct AnnsParty
{
    StandinProcess standin;
    StandinUser ann;
    StandinUser bo;
    StandinUser max;
    QString party;
    std::unique_ptr<Member> annSide;
    std::unique_ptr<Member> boSide;
};

void openAnnsParty(AnnsParty &p)
{
    p.ann = p.standin.registeredUser("ann@example.com", "Ann");
    p.bo = p.standin.registeredUser("bo@example.com", "Bo");
    p.max = p.standin.registeredUser("max@example.com", "Max");
    p.standin.makeFriends(p.ann, p.bo);
    p.standin.makeFriends(p.ann, p.max);
    p.party = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_EQ(p.standin
                  .relay("POST",
                         "v2/watch",
                         p.ann,
                         { { "id", p.party.toStdString() },
                           { "invite", { p.bo.id.toStdString(), p.max.id.toStdString() } } })
                  .first,
              200);
    for (const StandinUser *user : { &p.bo, &p.max }) {
        ASSERT_EQ(p.standin
                      .relay("POST",
                             "v2/watch/" + p.party.toLower() + "/respond",
                             *user,
                             { { "decision", "join" } })
                      .first,
                  200);
    }
    p.annSide = std::make_unique<Member>(p.ann, p.party, p.ann.id, p.standin.baseUrl());
    p.boSide = std::make_unique<Member>(p.bo, p.party, p.ann.id, p.standin.baseUrl());
    for (Member *m : { p.annSide.get(), p.boSide.get() }) {
        auto entering = start(m->room->enter(false));
        finish(entering);
        ASSERT_EQ(m->room->status(), df::watch::RoomStatus::live)
            << m->room->error().value_or("").toStdString();
    }
}

TEST(HostileMember, TheStandinAndTheRoomsEachKeepTheirPart)
{
    AnnsParty p;
    ASSERT_NO_FATAL_FAILURE(openAnnsParty(p));
    StandinProcess &standin = p.standin;
    const StandinUser &ann = p.ann;
    const StandinUser &bo = p.bo;
    const StandinUser &max = p.max;
    const QString &party = p.party;
    Member &annSide = *p.annSide;
    Member &boSide = *p.boSide;

    // Max speaks frames by hand on a socket of its own.
    const QString topic = "realtime:watch:" + party;
    QWebSocket socket;
    std::vector<Json> frames;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &t) {
        frames.push_back(df::parseJson(t.toUtf8(), { .maxBytes = 8u << 20 }));
    });
    socket.open(df::api::RealtimeClient::endpoint(annSide.config));
    ASSERT_TRUE(
        waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kPatienceMs));
    int ref = 0;
    const auto frame = [&](const char *event, const Json &payload) {
        ++ref;
        return Json {
            { "topic", topic.toStdString() },
            { "event", event },
            { "payload", payload },
            { "ref", std::to_string(ref) },
            { "join_ref", "1" }
        }.dump();
    };
    socket.sendTextMessage(
        QString::fromStdString(frame("phx_join",
                                     { { "config",
                                         { { "broadcast", { { "ack", false }, { "self", false } } },
                                           { "presence", { { "key", max.id.toStdString() } } },
                                           { "private", true } } },
                                       { "access_token", max.accessToken.toStdString() } })));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Json &f : frames)
                if (f.value("event", "") == "phx_reply" && f["payload"].value("status", "") == "ok")
                    return true;
            return false;
        },
        kPatienceMs));

    const auto message = [&](Json room) {
        room["type"] = "broadcast";
        room["event"] = "m";
        if (!room.contains("from"))
            room["from"] = max.id.toStdString();
        return QString::fromStdString(frame("broadcast", room));
    };
    int seq = 100;
    const auto state = [&](Json changes) {
        Json p { { "playing", true },
                 { "pos", 5000 },
                 { "at", QDateTime::currentMSecsSinceEpoch() },
                 { "seq", ++seq },
                 { "by", max.id.toStdString() } };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            p[it.key()] = it.value();
        return message({ { "t", "state" }, { "p", p } });
    };
    const auto media = [&](Json changes) {
        Json m { { "kind", "link" },
                 { "title", "Other" },
                 { "url", "https://films.example/o.mp4" },
                 { "seq", ++seq },
                 { "by", max.id.toStdString() } };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            m[it.key()] = it.value();
        return message({ { "t", "media" }, { "m", m } });
    };
    const Json deep = nested(100);

    struct Row
    {
        const char *what;
        QString text; // the frame as Max sends it
        bool forwarded;
        QStringList heard; // what each room's engine reports
    };
    const QString heart = df::watch::reactions()[0];
    const std::vector<Row> rows {
        { "\"t\" unknown", message({ { "t", "dance" } }), true, {} },
        { "\"t\" missing", message({ { "e", "x" } }), true, {} },
        { "\"from\" not its own",
          message({ { "t", "hello" }, { "from", bo.id.toStdString() } }),
          false,
          {} },
        { "\"playing\" \"true\"", state({ { "playing", "true" } }), true, {} },
        { "pos -5", state({ { "pos", -5 } }), true, { "PlaybackChanged" } },
        { "pos 2^41", state({ { "pos", 2199023255552.0 } }), true, { "PlaybackChanged" } },
        { "rate 8", state({ { "rate", 8 } }), true, { "PlaybackChanged" } },
        { "seq 9.2e18", state({ { "seq", 9.2e18 } }), true, {} },
        { "at 1e300", state({ { "at", 1e300 } }), true, {} },
        { "an http link", media({ { "url", "http://films.example/o.mp4" } }), true, {} },
        { "https://127.1/", media({ { "url", "https://127.1/" } }), true, {} },
        { "https://x.localhost/", media({ { "url", "https://x.localhost/" } }), true, {} },
        { "a 10,000-unit title",
          media({ { "title", std::string(10000, 'T') } }),
          true,
          { "MediaChosen(120 units)" } },
        { "a reaction outside the six",
          message({ { "t", "react" }, { "e", "\xF0\x9F\x92\xA9" } }),
          true,
          {} },
        { "\"mic\" \"true\"",
          message({ { "t", "av" }, { "mic", "true" } }),
          true,
          { "AvChanged mic=0 cam=0 screen=0" } },
        { "\"rtc\" to another",
          message({ { "t", "rtc" },
                    { "to", "00000000-0000-0000-0000-00000000000A" },
                    { "d", Json::object() } }),
          true,
          {} },
        { "non-object \"d\"",
          message({ { "t", "rtc" }, { "to", bo.id.toStdString() }, { "d", "offer" } }),
          true,
          {} },
        { "100-deep nesting", message({ { "t", "state" }, { "p", deep } }), false, {} },
        { "non-JSON", "{\"topic\": nope", false, {} },
        { "1 MB", media({ { "title", std::string(1 << 20, 'x') } }), false, {} },
    };
    const QString sentinel = message({ { "t", "react" }, { "e", heart.toStdString() } });
    std::cout
        << "[forwarding] row | passed on | Ann's room heard | Bo's room heard | playback seq/pos | "
           "media | present\n";
    // Each room answers a newcomer a moment after he comes, however many come with him: until
    // both answers have reached Max, they may still land in a row.
    ASSERT_TRUE(waitUntil(
        [&] {
            QSet<QString> answered;
            for (const Json &f : frames) {
                const Json &p = f.value("payload", Json::object());
                if (f.value("event", "") == "broadcast" && p.is_object()
                    && p.value("t", "") == "av")
                    answered.insert(QString::fromStdString(p.value("from", "")));
            }
            return answered.contains(ann.id) && answered.contains(bo.id);
        },
        kPatienceMs));
    // Until Max's reaction reaches both rooms, whatever they said on entering may still arrive.
    const auto sentinelArrived = [&] {
        for (const Member *m : { &annSide, &boSide })
            if (m->events.empty() || !std::holds_alternative<df::watch::Reaction>(m->events.back()))
                return false;
        return true;
    };
    socket.sendTextMessage(sentinel);
    ASSERT_TRUE(waitUntil(sentinelArrived, kPatienceMs));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        annSide.events.clear();
        boSide.events.clear();
        const std::size_t logBefore = standin.realtime("GET", "log").size();
        socket.sendTextMessage(row.text);
        // The reaction after it arrives behind it: once both rooms have it, the row is done.
        socket.sendTextMessage(sentinel);
        ASSERT_TRUE(waitUntil(sentinelArrived, kPatienceMs));
        const Json log = standin.realtime("GET", "log");
        // The reaction behind each row is passed on too.
        int passed = 0;
        for (std::size_t i = logBefore; i < log.size(); ++i)
            passed += log[i].value("kind", "") == "broadcast" && log[i].value("ok", false);
        const bool passedOn = passed > 1;
        QStringList heard[2];
        int side = 0;
        for (Member *m : { &annSide, &boSide }) {
            for (std::size_t i = 0; i + 1 < m->events.size(); ++i)
                heard[side].append(describe(m->events[i]));
            ++side;
        }
        EXPECT_EQ(passedOn, row.forwarded);
        EXPECT_EQ(heard[0], row.heard);
        EXPECT_EQ(heard[1], row.heard);
        EXPECT_EQ(annSide.room->playback(), boSide.room->playback());
        EXPECT_EQ(annSide.room->media(), boSide.room->media());
        const auto &p = boSide.room->playback();
        std::cout << "[forwarding] " << row.what << " | " << (passedOn ? "yes" : "no") << " | "
                  << (heard[0].isEmpty() ? QString("nothing") : heard[0].join(", ")).toStdString()
                  << " | "
                  << (heard[1].isEmpty() ? QString("nothing") : heard[1].join(", ")).toStdString()
                  << " | "
                  << (p ? QString("%1/%2").arg(p->seq).arg(p->position.count()) : QString("none"))
                         .toStdString()
                  << " | "
                  << (boSide.room->media() ? boSide.room->media()->title.left(10) : QString("none"))
                         .toStdString()
                  << " | " << df::insideOf(*boSide.room).present().size() << " seats\n";
    }

    // Still up and in step: Bo's change reaches Ann's room.
    EXPECT_EQ(annSide.room->status(), df::watch::RoomStatus::live);
    EXPECT_EQ(boSide.room->status(), df::watch::RoomStatus::live);
    auto seeking = start(boSide.room->seek(Millis(42000)));
    finish(seeking);
    EXPECT_TRUE(waitUntil(
        [&] {
            return annSide.room->playback() && annSide.room->playback()->by == bo.id
                && annSide.room->playback()->position == Millis(42000);
        },
        kPatienceMs));
    QStringList seated { ann.id, bo.id };
    seated.sort();
    EXPECT_EQ(df::insideOf(*annSide.room).present().keys(), seated)
        << "a member that tracks no seat has none";

    // Max, last to join, writes a seat from long before anyone came, the service's stamp too,
    // and as leader would number the room where nobody could follow.
    socket.sendTextMessage(QString::fromStdString(
        frame("presence",
              { { "type", "presence" },
                { "event", "track" },
                { "payload",
                  { { "id", max.id.toStdString() }, { "since", 1 }, { "phx_joined", 1 } } } })));
    ASSERT_TRUE(waitUntil(
        [&] {
            return df::insideOf(*annSide.room).present().contains(max.id)
                && df::insideOf(*boSide.room).present().contains(max.id);
        },
        kPatienceMs));
    for (Member *m : { &annSide, &boSide }) {
        const df::watch::WatchSync &sync = df::insideOf(*m->room).sync();
        EXPECT_EQ(sync.leader(), ann.id) << "the first to join leads";
        EXPECT_GT(sync.present().value(max.id), sync.present().value(bo.id));
    }
    std::cout << "[seats] Max's seat written at 1: the rooms' leader is "
              << (df::insideOf(*boSide.room).sync().leader() == max.id ? "Max" : "Ann") << "\n";
    socket.sendTextMessage(state({ { "seq", df::watch::kSeqLimit - double(1 << 20) } }));
    auto pausing = start(boSide.room->togglePlay());
    finish(pausing);
    EXPECT_TRUE(waitUntil(
        [&] {
            return annSide.room->playback() && annSide.room->playback()->by == bo.id
                && annSide.room->playback()->seq == boSide.room->playback()->seq;
        },
        kPatienceMs))
        << "Bo's change still reaches Ann";

    for (Member *m : { &annSide, &boSide }) {
        auto leaving = start(m->room->leave());
        finish(leaving);
    }
    socket.close();
}

// Max, a member of the party, as fast as he can from a thread of his own: opens a socket, joins,
// tracks a seat and closes it, over and over; then tracks seats of a kilobyte on one socket. Each
// arrival makes Ann's and Bo's rooms answer. Their sockets stay as they were and each keeps the
// other's seat all along.
TEST(HostileMember, HonestMembersKeepTheirSocketsAndSeatsWhileAnotherComesAndGoes)
{
    using df::testing::wire::RawWebSocket;
    using std::chrono::steady_clock;
    constexpr auto kCycling = std::chrono::seconds(6);
    constexpr auto kTracking = std::chrono::seconds(4);
    constexpr int kMaxSteps = 20000;
    AnnsParty p;
    ASSERT_NO_FATAL_FAILURE(openAnnsParty(p));
    StandinProcess &standin = p.standin;
    const StandinUser &ann = p.ann;
    const StandinUser &bo = p.bo;
    const StandinUser &max = p.max;
    const QString &party = p.party;
    Member &annSide = *p.annSide;
    Member &boSide = *p.boSide;
    const auto seated = [&] {
        return annSide.room->status() == df::watch::RoomStatus::live
            && boSide.room->status() == df::watch::RoomStatus::live
            && df::insideOf(*annSide.room).present().contains(bo.id)
            && df::insideOf(*boSide.room).present().contains(ann.id);
    };
    ASSERT_TRUE(waitUntil(seated, kPatienceMs));
    const auto honestSockets = [&] {
        std::set<qint64> out;
        for (const Json &socket : standin.realtime("GET", "sockets")) {
            for (const Json &member : socket.at("members")) {
                const std::string user = member.value("user", "");
                if (user == ann.id.toStdString() || user == bo.id.toStdString())
                    out.insert(socket.at("socket").get<qint64>());
            }
        }
        return out;
    };
    const std::set<qint64> before = honestSockets();
    ASSERT_EQ(before.size(), 2u);

    const QByteArray target
        = "/realtime/v1/websocket?apikey=" + StandinProcess::publishableKey().toUtf8();
    const std::string topic = "realtime:watch:" + party.toStdString();
    const auto frame = [&topic](const char *event, const char *ref, const Json &payload) {
        return QByteArray::fromStdString(Json {
            { "topic", topic },
            { "event", event },
            { "payload", payload },
            { "ref", ref },
            { "join_ref", "1" } }.dump());
    };
    const QByteArray join = frame("phx_join",
                                  "1",
                                  { { "config",
                                      { { "broadcast", { { "ack", false }, { "self", false } } },
                                        { "presence", { { "key", max.id.toStdString() } } },
                                        { "private", true } } },
                                    { "access_token", max.accessToken.toStdString() } });
    const auto track = [&](int since, std::size_t pad) {
        return frame("presence",
                     "2",
                     { { "type", "presence" },
                       { "event", "track" },
                       { "payload",
                         { { "id", max.id.toStdString() },
                           { "since", since },
                           { "pad", std::string(pad, 'p') } } } });
    };
    const quint16 port = standin.port();
    // A socket of Max's on the topic, or null when refused or closed.
    const auto joined = [&] {
        auto socket = std::make_unique<RawWebSocket>(port, target);
        if (!socket->upgraded() || !socket->sendText(join))
            return std::unique_ptr<RawWebSocket>();
        const auto reply = socket->readUntil(
            [](const df::testing::wire::WireFrame &f) {
                return f.payload.contains("\"phx_reply\"") && f.payload.contains("\"ref\":\"1\"");
            },
            kPatienceMs);
        if (!reply || !reply->payload.contains("\"status\":\"ok\""))
            return std::unique_ptr<RawWebSocket>();
        return socket;
    };
    std::atomic<bool> done = false;
    std::atomic<int> arrivals = 0;
    std::atomic<int> tracks = 0;
    std::thread attacker([&] {
        const auto cycling = steady_clock::now() + kCycling;
        for (int i = 0; i < kMaxSteps && steady_clock::now() < cycling; ++i) {
            if (auto socket = joined()) {
                socket->sendText(track(i, 10));
                ++arrivals;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const auto tracking = steady_clock::now() + kTracking;
        for (int i = 0; i < kMaxSteps && steady_clock::now() < tracking; ++i) {
            auto socket = joined();
            if (!socket) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            QByteArray block;
            for (int k = 0; k < 50; ++k)
                block += df::testing::wire::maskedFrame(df::testing::wire::kText, track(k, 900));
            while (steady_clock::now() < tracking && socket->sendRaw(block))
                tracks += 50;
        }
        done = true;
    });
    int samples = 0;
    int unseated = 0;
    const bool ended = waitUntil(
        [&] {
            ++samples;
            unseated += !seated();
            return done.load();
        },
        kPatienceMs);
    attacker.join();
    ASSERT_TRUE(ended);
    std::cout << "[door] Max came " << arrivals << " times and sent " << tracks
              << " tracks; the rooms lacked a seat in " << unseated << " of " << samples
              << " looks\n";
    EXPECT_GT(arrivals, 0);
    EXPECT_EQ(unseated, 0) << "of " << samples << " looks";
    std::string closes;
    for (const Json &entry : standin.realtime("GET", "log"))
        if (entry.value("kind", "") == "flood" || entry.value("kind", "") == "backlog")
            closes += entry.dump() + "\n";
    EXPECT_EQ(honestSockets(), before) << closes;

    // Still in step: Bo's change reaches Ann.
    auto seeking = start(boSide.room->seek(Millis(42000)));
    finish(seeking);
    EXPECT_TRUE(waitUntil(
        [&] {
            return annSide.room->playback() && annSide.room->playback()->by == bo.id
                && annSide.room->playback()->position == Millis(42000);
        },
        kPatienceMs));
    for (Member *m : { &annSide, &boSide }) {
        auto leaving = start(m->room->leave());
        finish(leaving);
    }
}

} // namespace
