#pragma once
// What the theatre's tests stand on: a room's reads set by hand (for views that only read), a
// renderer whose views are plain widgets, and a watch centre on the fake network whose rooms are
// the room's fakes, with friends arriving through the fake link's presence and messages.

#include "centre_fixture.h"
#include "tests/themed.h"
#include "watch/room/film_view.h"
#include "watch/room/room_insides.h"
#include "watch/watch_screen.h"

#include <df_motion/kit/frame_clock.h>
#include <df_plugins/webrtc_stack.h>

namespace df::testing {

// A renderer that gives plain widgets as its views, each named after it.
class WidgetRenderer final : public VideoRenderer
{
public:
    explicit WidgetRenderer(QString name)
        : _name(std::move(name))
    { }
    QCoro::Task<> initialize() override { co_return; }
    void setStream(std::shared_ptr<MediaStream>) override { }
    std::shared_ptr<MediaStream> stream() const override { return nullptr; }
    QWidget *newView(VideoFit, bool, QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        view->setObjectName(_name);
        ++views;
        return view;
    }
    qint64 framesRendered() const override { return 0; }
    void dispose() override { }
    int views = 0;

private:
    QString _name;
};

inline CallView widgetView(const QString &name, bool mirrored = false)
{
    return { std::make_shared<WidgetRenderer>(name), VideoFit::cover, mirrored };
}

// Everything a view reads of a room, as plain fields.
class ReadsStub final : public RoomReads
{
public:
    watch::RoomStatus status() const override { return roomStatus; }
    const std::optional<QString> &error() const override { return roomError; }
    const api::WatchParty &party() const override { return roomParty; }
    const QString &me() const override { return own; }
    const QList<FloatingReaction> &reactions() const override { return floating; }
    bool needsCopy() const override { return copyNeeded; }
    bool lengthMismatch() const override { return mismatch; }
    bool ducked() const override { return false; }
    const std::optional<watch::WatchMedia> &media() const override { return chosen; }
    const std::optional<watch::Playback> &playback() const override { return shared; }
    bool playing() const override { return isPlaying; }
    Millis position() const override { return at; }
    std::optional<Millis> duration() const override { return length; }
    Millis countdownLeft() const override { return Millis(0); }
    QStringList people() const override { return present; }
    std::optional<QString> sharer() const override { return sharing; }
    Av avOf(const QString &id) const override { return av.value(id, Av {}); }
    PlayerNow playerNow() const override { return player; }
    bool hasBrowser() const override { return browser; }
    bool browserConnected() const override { return false; }
    QWidget *filmView() const override { return nullptr; }
    std::optional<CallView> cameraOf(const QString &id) const override
    {
        return cameras.contains(id) ? std::optional(cameras.value(id)) : std::nullopt;
    }
    std::optional<CallView> screenOf(const QString &id) const override
    {
        return screens.contains(id) ? std::optional(screens.value(id)) : std::nullopt;
    }
    watch::CallLink linkTo(const QString &id) const override
    {
        return links.value(id, watch::CallLink::connected);
    }
    bool soundMissing(const QString &id) const override { return unheard.contains(id); }
    void announce() { Q_EMIT changed(); }

    watch::RoomStatus roomStatus = watch::RoomStatus::live;
    std::optional<QString> roomError;
    api::WatchParty roomParty { QStringLiteral("P1"), kMe, QStringLiteral("joined"), {} };
    QString own = kMe;
    QList<FloatingReaction> floating;
    bool copyNeeded = false;
    bool mismatch = false;
    std::optional<watch::WatchMedia> chosen;
    std::optional<watch::Playback> shared;
    bool isPlaying = false;
    Millis at { 0 };
    std::optional<Millis> length;
    QStringList present { kMe };
    std::optional<QString> sharing;
    QMap<QString, Av> av;
    PlayerNow player;
    bool browser = false;
    QMap<QString, CallView> cameras;
    QMap<QString, CallView> screens;
    QMap<QString, watch::CallLink> links;
    QSet<QString> unheard; // friends whose sound is missing
};

// A watch centre signed in as "ME" with friends Bea (B1) and Cal (B2), and one open room.
class Theatre : public Centre
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    ~Theatre() override { screen.reset(); }

    WatchRoom &room() { return *centre->room(); }
    FakeCall &call() { return static_cast<FakeCall &>(insideOf(room()).call()); }
    FakeLink &link() { return static_cast<FakeLink &>(insideOf(room()).link()); }

    // Everyone in the channel now, the user included.
    void seat(const QStringList &ids)
    {
        QMap<QString, qint64> seats;
        qint64 since = 1;
        for (const QString &id : ids)
            seats.insert(id, since++);
        link().handlers().presence(seats);
        settle();
    }

    // A friend's message as the channel hands it over.
    void hear(Json message)
    {
        message["type"] = "broadcast";
        message["event"] = "m";
        link().handlers().message(message);
        settle();
    }

    // The relay now lists these members in the room's party.
    void listMembers(const QStringList &ids)
    {
        for (Json &party : world["watchParties"]) {
            party["members"] = Json::array();
            for (const QString &id : ids)
                party["members"].push_back({ { "id", id.toStdString() } });
        }
        nextSnapshot();
    }

    // The room's film picture comes from `sink`, as the in-app player's does.
    void filmFrom(QVideoSink &sink)
    {
        shapeRoom = [&sink](WatchRoom::Parts &parts) {
            parts.filmView = [&sink, view = QPointer<FilmView>()]() mutable -> QWidget * {
                if (!view) {
                    view = new FilmView;
                    view->watch(&sink);
                }
                return view;
            };
        };
    }

    WatchScreen &show(bool still = false, QSize size = { 1280, 720 })
    {
        screen = std::make_unique<WatchScreen>(*centre, *state, room(), still, frames);
        screen->resize(size);
        screen->show();
        settle();
        return *screen;
    }

    // The theatre of a room Bea hosts: it was opened so, and the relay's record says so.
    WatchScreen &showAsBeasGuest()
    {
        shapeRoom = [](WatchRoom::Parts &parts) { parts.party.host = QStringLiteral("B1"); };
        ready();
        openRoom();
        world["watchParties"][0]["host"] = "B1";
        nextSnapshot();
        return show();
    }

    kit::FrameClock frames { clock };
    std::unique_ptr<WatchScreen> screen;
};

inline Json mediaMessage(const char *kind, const QString &by, const std::string &title, qint64 dur)
{
    Json m { { "kind", kind }, { "title", title }, { "seq", 5 }, { "by", by.toStdString() } };
    m["dur"] = dur;
    if (std::string(kind) == "link" || std::string(kind) == "stream")
        m["url"] = "https://films.example/trip.mp4";
    return { { "t", "media" }, { "from", by.toStdString() }, { "m", m } };
}

inline Json reactMessage(const QString &from, const QString &emoji)
{
    return { { "t", "react" }, { "from", from.toStdString() }, { "e", emoji.toStdString() } };
}

} // namespace df::testing
