#pragma once
// A watch centre over a central state on the fake network and the fake clock, its rooms made of
// the room's fakes. The relay's party calls are answered from `world`; every relay call, the
// rooms' own relay calls, the floating window and the open-app action write into one record.

#include "state/tests/fake_state.h"
#include "watch/room/tests/room_fakes.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"

namespace df::testing {

using namespace std::chrono_literals;
using watch::RoomStatus;

inline const QString kP1 = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString kP2 = QStringLiteral("22222222-2222-4222-8222-222222222222");
inline const QString kP3 = QStringLiteral("33333333-3333-4333-8333-333333333333");
inline const QString kP4 = QStringLiteral("44444444-4444-4444-8444-444444444444");
inline const QString kDidNotWork = QStringLiteral("That did not work. Please try again.");
inline const QString kNoLongerIn = QStringLiteral(
    "You are no longer in this Vezor room. It has ended, or you left it on another device.");

inline Json partyJson(const QString &id, const QString &host, const QString &me)
{
    return { { "id", id.toStdString() },
             { "host", host.toStdString() },
             { "me", me.toStdString() },
             { "members", Json::array() } };
}

inline api::Profile profile(const QString &id, const QString &name)
{
    return api::Profile(std::make_shared<Json>(person(id, name)));
}

// The party id of a path "v2/watch/<id>/<action>", upper-cased.
inline QString pathParty(const QString &operation)
{
    return operation.section(QLatin1Char('/'), 2, 2).toUpper();
}

class Centre : public FakeState
{
protected:
    Centre()
    {
        world["connections"].push_back(person(QStringLiteral("B2"), QStringLiteral("Cal")));
        world["watchParties"] = Json::array();
        handlers[QStringLiteral("POST v2/watch")] = [this](const FakeRequest &request) {
            const QString id = QString::fromStdString((*request.body)["id"].get<std::string>());
            QStringList invited;
            for (const Json &each : (*request.body)["invite"])
                invited << QString::fromStdString(each.get<std::string>());
            record->append("relay start " + invited.join(QLatin1Char(',')));
            if (startFailure)
                return *startFailure;
            world["watchParties"].push_back(partyJson(id, kMe, QStringLiteral("joined")));
            return Answer::json({ { "parties", world["watchParties"] } });
        };
        // Answers a party's respond and invite calls whatever its id; holds and others as usual.
        network.answer = [this](const FakeRequest &request) -> std::optional<Answer> {
            const QString key
                = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.operation;
            const QString action = request.operation.section(QLatin1Char('/'), 3, 3);
            if (request.method != "POST" || !request.operation.startsWith("v2/watch/")
                || holdOnce.count(key))
                return route(request);
            const QString party = pathParty(request.operation);
            if (action == QLatin1String("respond")) {
                record->append("relay respond " + party + " "
                               + QString::fromStdString((*request.body)["decision"].dump()));
                if (respondFailure)
                    return *respondFailure;
            } else if (action == QLatin1String("invite")) {
                record->append("relay invite " + party + " "
                               + QString::fromStdString((*request.body)["invite"].dump()));
            } else {
                return route(request);
            }
            return Answer::json({ { "parties", world["watchParties"] } });
        };
    }

    ~Centre() override { centre.reset(); }

    // A centre whose rooms are fakes; `floats` gives it the floating window (none on tablets).
    void makeCentre(bool floats = true)
    {
        WatchCenter::FloatWindow floatWindow;
        if (floats)
            floatWindow = [this](bool on) { return floatTo(on); };
        centre = std::make_unique<WatchCenter>(
            nullptr,
            std::move(floatWindow),
            [this](const api::WatchParty &party,
                   const QString &me,
                   std::shared_ptr<api::RelayClient> relay) { return makeRoom(party, me, relay); },
            [this] { return openApp(); },
            *state,
            clock);
        QObject::connect(centre.get(), &WatchCenter::changed, &listener, [this] {
            ++notified;
            busySeen << centre->busy();
        });
    }

    QCoro::Task<> floatTo(bool on)
    {
        record->append(on ? "float on" : "float off");
        floatingWhileMoving << centre->floating();
        if (floatTakes > Millis(0))
            co_await sleepFor(clock, floatTakes);
        if (floatFails)
            throw std::runtime_error("no window");
    }

    QCoro::Task<> openApp()
    {
        record->append("open app");
        co_return;
    }

    std::unique_ptr<WatchRoom> makeRoom(const api::WatchParty &party,
                                        const QString &me,
                                        std::shared_ptr<api::RelayClient> relay)
    {
        record->append("room for " + party.id + " as " + me + (relay ? "" : " without relay"));
        openedAt = clock.elapsed();
        WatchRoom::Parts parts;
        auto madeLink = std::make_unique<FakeLink>(clock, record);
        madeLink->failure = linkFailure;
        madeLink->holdOpen = holdLink;
        parts.call = std::make_unique<FakeCall>(clock, record);
        parts.link = std::move(madeLink);
        parts.me = me;
        parts.party = party;
        parts.video = std::make_unique<FakeVideo>(clock, record);
        parts.relay = std::make_unique<FakeRelay>(clock, record);
        parts.clock = &clock;
        if (shapeRoom)
            shapeRoom(parts);
        return std::make_unique<WatchRoom>(std::move(parts));
    }

    // What the centre and its rooms asked the relay and the window, in order.
    QStringList asked() const
    {
        QStringList kept;
        for (const QString &line : std::as_const(*record)) {
            if (line.startsWith("relay ") && !line.startsWith("relay watchIce"))
                kept << line;
            else if (line.startsWith("float ") || line.startsWith("room for ")
                     || line == "open app")
                kept << line;
        }
        return kept;
    }

    // Signs in, makes the centre and lets it see the first snapshot.
    void ready(bool floats = true)
    {
        startReady();
        makeCentre(floats);
        clock.advance(1s);
        drain();
    }

    void openRoom()
    {
        runOn(clock, centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));
        ASSERT_TRUE(centre->room());
        ASSERT_EQ(centre->room()->status(), RoomStatus::live);
        record->clear();
    }

    // A new state and centre, signed in again from the stored session.
    void freshState()
    {
        centre.reset();
        network.dropHeld();
        drain();
        state.reset();
        holdOnce.clear();
        store->stored = sessionFor(kMe, QStringLiteral("me@example.com"), clock);
        state = makeState();
    }

    // Lets fake time pass a millisecond at a time, so each step's work ends before the next.
    void pass(Millis span)
    {
        for (Millis at { 0 }; at < span; at += 1ms) {
            settle();
            clock.advance(1ms);
        }
        drain();
    }

    // One more sync of the relay: a new snapshot.
    void nextSnapshot()
    {
        clock.advance(1s);
        drain();
    }

    Record record = std::make_shared<QStringList>();
    std::optional<Answer> startFailure;
    std::optional<Answer> respondFailure;
    std::optional<QString> linkFailure;
    std::shared_ptr<bool> holdLink;
    bool floatFails = false;
    Millis floatTakes { 0 }; // how long the window takes to change
    QList<bool> floatingWhileMoving; // floating() as each change of the window began
    Millis openedAt { -1 };
    int notified = 0;
    QList<bool> busySeen;
    std::unique_ptr<WatchCenter> centre;
    // Changes what the next rooms are made of (another player, a browser).
    std::function<void(WatchRoom::Parts &)> shapeRoom;
};

} // namespace df::testing
