// The mesh call on the GStreamer stack: two calls in one process, each with its own test tone and
// test pattern, connected over loopback. What the fake stack cannot show: sound that is heard and
// then muted, pictures that stop with the camera, and the encoder limits as the running encoder
// holds them; and under a private X server, the screens the user may share.

#include "watch/room/webrtc_call.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_webrtc/test_desktop.h>
#include <df_webrtc/webrtc_plugin.h>

using namespace df;
using namespace df::testing;
using df::plugins::MediaDevices;
using df::watch::CallLink;

namespace {

// The GStreamer stack, keeping every connection it makes so the test can read their senders.
class KeepingStack final : public WebRtcStack
{
public:
    explicit KeepingStack(double tone, int pattern)
        : _inner(plugins::makeWebRtcStack(MediaDevices::testSources(tone, pattern)))
    { }
    QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(PeerConfiguration configuration, PeerHandlers handlers) override
    {
        auto made = _inner->createPeerConnection(std::move(configuration), std::move(handlers));
        auto pc = co_await std::move(made);
        connections.append(pc);
        co_return pc;
    }
    QCoro::Task<std::shared_ptr<MediaStream>> userMedia(UserMediaRequest request) override
    {
        return _inner->userMedia(request);
    }
    QCoro::Task<std::shared_ptr<MediaStream>> displayMedia(DisplayMediaRequest request) override
    {
        return _inner->displayMedia(std::move(request));
    }
    QCoro::Task<QList<CaptureSource>>
    captureSources(QList<CaptureSourceKind> kinds, int width, int height) override
    {
        return _inner->captureSources(std::move(kinds), width, height);
    }
    QCoro::Task<std::shared_ptr<MediaStream>> createLocalStream(QString id) override
    {
        return _inner->createLocalStream(std::move(id));
    }
    std::shared_ptr<VideoRenderer> createRenderer() override { return _inner->createRenderer(); }

    // The limits of the newest connection's video sender.
    std::optional<RtpEncodingParameters> videoLimits() const
    {
        if (connections.isEmpty())
            return std::nullopt;
        for (const auto &transceiver : connections.last()->transceivers()) {
            if (transceiver->receiver()->track()->kind() == MediaKind::video)
                return transceiver->sender()->parameters().encodings.value(0);
        }
        return std::nullopt;
    }

    QList<std::shared_ptr<PeerConnection>> connections;

private:
    std::shared_ptr<WebRtcStack> _inner;
};

struct Person
{
    QString id;
    std::shared_ptr<KeepingStack> stack;
    FakeClock clock;
    std::unique_ptr<WebRtcCall> call;
    int offers = 0;

    Person(QString name, double tone, int pattern)
        : id(std::move(name))
        , stack(std::make_shared<KeepingStack>(tone, pattern))
        , call(std::make_unique<WebRtcCall>(id, stack, clock))
    { }
    // One of a program's rooms: its stack lasts longer than the call, and keeps nothing.
    Person(QString name, std::shared_ptr<WebRtcStack> programStack)
        : id(std::move(name))
        , call(std::make_unique<WebRtcCall>(id, std::move(programStack), clock))
    { }

    double loudness() { return await(call->friendsLoudness()); }
    qint64 framesFrom(const QString &peer) const
    {
        const auto view = call->viewOf(peer);
        return view ? view->renderer->framesRendered() : -1;
    }
};

// Joins two people: what one sends, the other handles on a later turn of the event loop.
void join(Person &a, Person &b)
{
    const auto route = [](Person &from, Person &to) {
        QObject *context = to.call.get();
        from.call->setSignalSink([&from, &to, context](const QString &peer, const Json &d) {
            if (peer != to.id)
                return;
            if (d.value("k", "") == "offer")
                ++from.offers;
            QMetaObject::invokeMethod(
                context, [&from, &to, d] { to.call->handle(from.id, d); }, Qt::QueuedConnection);
        });
    };
    route(a, b);
    route(b, a);
    await(a.call->start(true, {}));
    await(b.call->start(true, {}));
    a.call->meet(b.id);
    b.call->meet(a.id);
}

// Real time passes while nothing more may arrive; judged by what did not happen.
void quietFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

TEST(GstCall, TwoPeopleHearAndSeeEachOtherAndMuteWithoutANewOffer)
{
    Person ann(QStringLiteral("a-ann"), 440, 0);
    Person ben(QStringLiteral("b-ben"), 660, 18);
    join(ann, ben);

    ASSERT_TRUE(waitUntil(
        [&] {
            return ann.call->linkTo(ben.id) == CallLink::connected
                && ben.call->linkTo(ann.id) == CallLink::connected;
        },
        kPatienceMs));
    EXPECT_EQ(ann.offers, 1);
    EXPECT_EQ(ben.offers, 0) << "only the smaller id offers";
    EXPECT_TRUE(ann.call->micOn());

    ASSERT_TRUE(waitUntil([&] { return ann.loudness() > 0.04; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return ben.loudness() > 0.04; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return ben.framesFrom(ann.id) > 10; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return ann.framesFrom(ben.id) > 10; }, kPatienceMs));
    EXPECT_EQ(ann.stack->videoLimits(), (RtpEncodingParameters { 600'000, 24 }));

    // Ben mutes: Ann hears nothing from him, Ben still hears Ann; nobody offers again.
    await(ben.call->setMic(false));
    EXPECT_TRUE(waitUntil([&] { return ann.loudness() < 0.01; }, kPatienceMs));
    EXPECT_GT(ben.loudness(), 0.04);

    // Ann's camera goes off: Ben's view of her gets no new pictures.
    await(ann.call->setCam(false));
    quietFor(1500);
    const qint64 seen = ben.framesFrom(ann.id);
    quietFor(1500);
    EXPECT_EQ(ben.framesFrom(ann.id), seen);
    EXPECT_GT(ann.framesFrom(ben.id), 10) << "Ben's camera stays on";
    EXPECT_EQ(ann.offers, 1);
    EXPECT_EQ(ben.offers, 0);

    await(ann.call->close());
    await(ben.call->close());
}

TEST(GstCall, ListsScreensAndTunesTheEncoderForSharing)
{
    TestDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private X server with a window manager";
    const xcb_window_t titled = desktop.openWindow("Holiday film notes");
    desktop.openWindow({});

    Person ann(QStringLiteral("a-ann"), 440, 0);
    Person ben(QStringLiteral("b-ben"), 660, 18);
    join(ann, ben);
    ASSERT_TRUE(
        waitUntil([&] { return ann.call->linkTo(ben.id) == CallLink::connected; }, kPatienceMs));

    const QString titledId = QStringLiteral("window:%1").arg(titled);
    QList<ScreenChoice> choices;
    ASSERT_TRUE(waitUntil(
        [&] {
            choices = await(ann.call->screens());
            return std::any_of(choices.begin(), choices.end(), [&](const ScreenChoice &c) {
                return c.id == titledId;
            });
        },
        kPatienceMs));
    ASSERT_FALSE(choices.isEmpty());
    EXPECT_EQ(choices.first().name, QStringLiteral("Entire screen"));
    EXPECT_TRUE(choices.first().isScreen);
    QStringList names;
    for (const auto &choice : choices)
        names.append(choice.name);
    EXPECT_TRUE(names.contains(QStringLiteral("Holiday film notes")));
    EXPECT_EQ(names.count(QString()), 0) << "an untitled window is left out";

    EXPECT_EQ(await(ann.call->shareScreen(titledId)), std::nullopt);
    EXPECT_EQ(ann.stack->videoLimits(), (RtpEncodingParameters { 2'500'000, 20 }));
    ASSERT_TRUE(waitUntil([&] { return ben.framesFrom(ann.id) > 10; }, kPatienceMs));
    await(ann.call->stopSharing());
    EXPECT_EQ(ann.stack->videoLimits(), (RtpEncodingParameters { 600'000, 24 }));
    EXPECT_EQ(await(ann.call->shareScreen(QStringLiteral("window:1"))),
              QStringLiteral("Nothing to share was found."));
    EXPECT_EQ(ann.offers, 1);

    await(ann.call->close());
    await(ben.call->close());
}

// What the process holds now: threads, open descriptors, and UDP sockets among them.
struct Holdings
{
    int threads = 0;
    int descriptors = 0;
    int udpSockets = 0;

    static Holdings now()
    {
        Holdings held;
        held.threads = int(QDir(QStringLiteral("/proc/self/task"))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                               .size());
        QSet<QString> udp;
        for (const char *table : { "/proc/self/net/udp", "/proc/self/net/udp6" }) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            file.readLine(); // the heading
            while (!file.atEnd()) {
                const QStringList fields
                    = QString::fromLatin1(file.readLine()).split(u' ', Qt::SkipEmptyParts);
                if (fields.size() > 9)
                    udp.insert(fields[9]);
            }
        }
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            ++held.descriptors;
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            const QString inode = target.section(u'[', 1).section(u']', 0, 0);
            if (target.contains(QLatin1String("socket:[")) && udp.contains(inode))
                ++held.udpSockets;
        }
        return held;
    }
    QString text() const
    {
        return QStringLiteral("%1 threads, %2 descriptors, %3 UDP sockets")
            .arg(threads)
            .arg(descriptors)
            .arg(udpSockets);
    }
};

// Ten rooms in a row on the same two stacks, as one program meets its friends all evening:
// each room's call connects, then leaves. Leaving gives back the connection's agents, sockets
// and threads; what the stacks keep for all calls is made in a first room before counting.
TEST(GstCall, TenRoomsInARowGiveBackTheirThreadsSocketsAndDescriptors)
{
    auto annStack = plugins::makeWebRtcStack(MediaDevices::testSources(440, 0));
    auto benStack = plugins::makeWebRtcStack(MediaDevices::testSources(660, 18));
    const auto room = [&](int number) {
        Person ann(QStringLiteral("a-ann"), annStack);
        Person ben(QStringLiteral("b-ben"), benStack);
        join(ann, ben);
        EXPECT_TRUE(waitUntil(
            [&] {
                return ann.call->linkTo(ben.id) == CallLink::connected
                    && ben.call->linkTo(ann.id) == CallLink::connected;
            },
            kPatienceMs))
            << "room " << number << " did not connect";
        await(ann.call->close());
        await(ben.call->close());
    };
    room(0);
    const Holdings before = Holdings::now();
    for (int number = 1; number <= 10; ++number)
        room(number);
    Holdings after;
    // Threads end and sockets close as the last references go; a generous bound, no fixed wait.
    const bool settled = waitUntil(
        [&] {
            after = Holdings::now();
            return after.threads <= before.threads + 2 && after.udpSockets <= before.udpSockets
                && after.descriptors <= before.descriptors + 2;
        },
        kPatienceMs);
    std::printf(
        "before: %s\nafter ten rooms: %s\n", qPrintable(before.text()), qPrintable(after.text()));
    EXPECT_TRUE(settled) << "before: " << before.text().toStdString()
                         << "; after ten rooms: " << after.text().toStdString();
}

} // namespace
