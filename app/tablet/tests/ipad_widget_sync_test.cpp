// The tablet panel's sync on the fake clock, over a central state on the fake network, with a
// stand-in for the panel's native host on the channel: what lands in the shared folder, when,
// and which friend a link opens.
#include "avatars/address_pictures.h"
#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "frame/nav.h"
#include "state/tests/fake_state.h"
#include "tablet/ipad_widget_sync.h"
#include "tablet/panel_content.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <df_engine/standard_codec.h>

using namespace std::chrono_literals;

namespace df {
namespace {

using engine::EncodableValue;

// The panel's native side: answers "container" with a folder of its own and "takeLink" with the
// link it holds, records every call, and can call the app's "open".
class PanelHost final : public engine::BinaryMessenger
{
public:
    // Nothing is recorded or answered inside this call: the work is queued to the application
    // object, so a test sees its effect after the event loop has run. `message` and `reply` are
    // captured by value because they must outlive the call.
    void send(const std::string &channel,
              engine::EncodableBytes message,
              engine::BinaryReply reply) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, channel, message, reply] {
                const auto call = engine::StandardMethodCodec::decodeMethodCall(message);
                if (!call || channel != IPadWidgetSync::kChannel)
                    return;
                // Recorded before the reply is looked at, so a call that wants no answer counts,
                // and so does one made while the host is absent.
                calls.push_back(call->method);
                if (!reply)
                    return;
                // Empty bytes hold no envelope at all, which differs from the success envelope
                // around an unset value that "container" gets when `container` is false.
                if (absent) {
                    reply({});
                    return;
                }
                EncodableValue answer;
                if (call->method == "container" && container)
                    answer = folder.path().toStdString();
                else if (call->method == "takeLink" && link)
                    answer = *link;
                reply(engine::StandardMethodCodec::encodeSuccess(answer));
            },
            Qt::QueuedConnection);
    }
    void setMessageHandler(const std::string &channel,
                           engine::BinaryMessageHandler handler) override
    {
        // Handlers for other channels are dropped. Tests read `app` as a flag too: empty means
        // that nobody has registered for the panel's calls.
        if (channel == IPadWidgetSync::kChannel)
            app = std::move(handler);
    }

    // Calls the handler directly, not through the queue, so a test can check `opened` right after
    // it. With no handler the assertion ends this method before the call.
    void open(const std::string &link)
    {
        ASSERT_TRUE(app) << "the app answers the panel";
        app(engine::StandardMethodCodec::encodeMethodCall({ "open", link }),
            [](const engine::EncodableBytes &) {});
    }
    int count(const std::string &method) const
    {
        return int(std::count(calls.begin(), calls.end(), method));
    }
    QString read(const QString &name) const
    {
        // A file that is not there reads as an empty string, which is how the tests check that no
        // list was written.
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList pictures() const
    {
        return QDir(folder.filePath(QStringLiteral("avatars"))).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir folder;
    bool container = true; // false: "container" answers nothing
    bool absent = false; // no native side at all
    std::optional<std::string> link;
    std::vector<std::string> calls;
    engine::BinaryMessageHandler app;
};

// A solid picture of one colour, wider or taller, as the shipped character pictures stand in.
QByteArray solidPng(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Json creature(const QString &id, const QString &name, const char *character)
{
    Json profile = testing::person(id, name);
    profile["avatar"] = { { "character", character } };
    return profile;
}

class PanelSync : public testing::FakeState
{
protected:
    void SetUp() override
    {
        // The mark of 100 lies before the dates 200, 250 and 300 below, so all three moments count
        // as missed.
        marks[testing::kMe] = 100; // moments after this came while the app was closed
        // Cy's id is in small letters while the panel's files use "C2", so the tests also cover
        // the change of case.
        world["connections"] = { creature(QStringLiteral("B1"), QStringLiteral("Bea"), "cat"),
                                 creature(QStringLiteral("c2"), QStringLiteral("Cy"), "panda") };
        world["moments"] = { missed("m1", "B1", 200, "Back soon", "wave"),
                             missed("m2", "B1", 300, "  See you  ", "wave"),
                             missed("m3", "c2", 250, "", "hug") };
    }

    static Json
    missed(const char *id, const char *from, double date, const char *text, const char *gesture)
    {
        Json m = testing::moment(QString::fromUtf8(id),
                                 QString::fromUtf8(from),
                                 testing::kMe,
                                 date,
                                 {},
                                 QString::fromUtf8(text));
        m["gesture"] = gesture;
        return m;
    }

    // The state is made ready before the sync starts. Draining lets the queued "takeLink" be
    // answered, while the fake clock stands still, so none of the quiet time has passed yet.
    void startSync()
    {
        startReady();
        sync.start();
        testing::drain();
    }
    // Moves past the quiet time and lets the write run to its end.
    void settleWrite()
    {
        clock.advance(IPadWidgetSync::kSettle);
        testing::drain();
    }
    // Lets the state take up `world` again: a test that edits `world` calls this before
    // settleWrite(), or the write would still see the old people.
    void resync()
    {
        clock.advance(AppState::kSyncPause);
        testing::drain();
    }
    // Null when the file is not there. `key` is the id as the panel spells it, "C2" and not "c2".
    QImage picture(const QString &key) const
    {
        return QImage(
            host.folder.filePath(QStringLiteral("avatars/") + key + QStringLiteral(".png")));
    }

    // The order of the members matters: each is built before those that take a reference to it,
    // and `sync` comes last, so it is destroyed before the host and the picture sources it works
    // with.
    PanelHost host;
    // Pictures at profile addresses: "/slow.png" is held until the test answers it.
    testing::FakeNetwork pictureNetwork { clock };
    AddressPictures addresses { pictureNetwork, clock };
    // Two creatures of opposite shape and different colour, so a pixel tells which one was drawn
    // and how it was placed. Other keys have no picture.
    AssetPictures assets { [](const QString &key) -> std::optional<QByteArray> {
        if (key == characterAsset(QStringLiteral("cat")))
            return solidPng({ 100, 50 }, Qt::red);
        if (key == characterAsset(QStringLiteral("panda")))
            return solidPng({ 50, 100 }, Qt::blue);
        return std::nullopt;
    } };
    AvatarStore avatars { [this] { return state->relay(); }, clock };
    QStringList opened;
    // The sources stand in order of preference: the test with the slow picture shows an address
    // winning over the character, and the character used when the address gives nothing.
    IPadWidgetSync sync { *state,
                          avatars,
                          host,
                          clock,
                          [this](const QString &id) { opened << id; },
                          { addresses, assets } };
};

TEST_F(PanelSync, WritesTheListCompactInKeyOrderWithAPictureEach)
{
    startSync();
    EXPECT_EQ(host.count("container"), 0) << "nothing before the quiet time";
    settleWrite();

    // Compared as one string, so an added space, another key order or another spelling of an id
    // breaks it. Bea's count is 2 with the trimmed text of her later moment, Cy's line is the
    // title of his gesture, and the user's own `latest` is null and not an empty string.
    EXPECT_EQ(host.read(QStringLiteral("widget.json")),
              QStringLiteral(R"({"signedIn":true,)"
                             R"("me":{"id":"ME","name":"You","missed":0,"latest":null},)"
                             R"("friends":[{"id":"B1","name":"Bea","missed":2,"latest":"See you"},)"
                             R"({"id":"C2","name":"Cy","missed":1,"latest":"Hug"}]})"));
    EXPECT_FALSE(QFile::exists(host.folder.filePath(QStringLiteral("widget.json.tmp"))));
    EXPECT_EQ(
        host.pictures(),
        QStringList(
            { QStringLiteral("B1.png"), QStringLiteral("C2.png"), QStringLiteral("ME.png") }));
    // One reload serves the list and all three pictures, and it comes after the folder was asked
    // for.
    EXPECT_EQ(host.calls, (std::vector<std::string> { "takeLink", "container", "reload" }));

    // Each picture: 240 square, transparent around the creature, standing on the bottom edge.
    struct Probe
    {
        const char *key;
        QPoint at;
        QColor expected;
    };
    // Both creatures grow 2.4 times. The cat, 100 by 50, becomes 240 by 120 and fills rows 120 to
    // 239, so y = 60 is empty and y = 200 is red. The panda, 50 by 100, becomes 120 by 240 and
    // fills columns 60 to 179, so x = 30 and x = 210 are empty.
    const Probe probes[] = {
        { "B1", { 120, 60 }, Qt::transparent }, // wide: empty above
        { "B1", { 5, 200 }, Qt::red },           { "B1", { 120, 235 }, Qt::red },
        { "C2", { 30, 120 }, Qt::transparent }, // tall: empty on both sides
        { "C2", { 210, 120 }, Qt::transparent }, { "C2", { 120, 5 }, Qt::blue },
    };
    for (const Probe &probe : probes) {
        const QImage image = picture(QString::fromUtf8(probe.key));
        SCOPED_TRACE(probe.key);
        ASSERT_EQ(image.size(), QSize(240, 240));
        EXPECT_TRUE(image.hasAlphaChannel());
        const QColor got = image.pixelColor(probe.at);
        // The colour of a fully transparent pixel says nothing, so its alpha alone is checked;
        // rgb() leaves alpha out of the other comparisons.
        if (probe.expected == QColor(Qt::transparent))
            EXPECT_EQ(got.alpha(), 0) << probe.at.x() << "," << probe.at.y();
        else
            EXPECT_EQ(got.rgb(), probe.expected.rgb()) << probe.at.x() << "," << probe.at.y();
    }

    // Nothing new: the folder is asked for, nothing is written and the panel is left alone.
    state->select(QStringLiteral("B1"));
    // Selecting a friend is a change of the state that sets off another write after the quiet
    // time, but leaves the list and the pictures as they are.
    settleWrite();
    EXPECT_EQ(host.calls,
              (std::vector<std::string> { "takeLink", "container", "reload", "container" }));
}

TEST_F(PanelSync, TenFriendsGiveTheFirstEightInTheFriendsOrder)
{
    Json people = Json::array();
    for (const char *name : { "Jo", "ann", "Hal", "Bo", "eve", "Cal", "Fay", "Di", "Gus", "Ida" })
        people.push_back(testing::person(QStringLiteral("P-") + QString::fromUtf8(name).toUpper(),
                                         QString::fromUtf8(name)));
    world["connections"] = people;
    world["moments"] = Json::array();
    world["chatPreferences"]
        = { { { "kind", "friend" }, { "target", "P-JO" }, { "pinned", true } } };
    startSync();
    settleWrite();

    const Json written = Json::parse(host.read(QStringLiteral("widget.json")).toStdString());
    std::vector<std::string> names;
    for (const Json &entry : written["friends"])
        names.push_back(entry["name"].get<std::string>());
    // The pinned Jo leads; the others follow by name with case ignored, so "ann" and "eve" sort
    // among the capitals. Hal and Ida would be ninth and tenth and are left out.
    EXPECT_EQ(names,
              (std::vector<std::string> { "Jo", "ann", "Bo", "Cal", "Di", "eve", "Fay", "Gus" }));
    EXPECT_EQ(host.pictures().size(), 9) << "the user and the eight listed";
    EXPECT_FALSE(host.pictures().contains(QStringLiteral("P-HAL.png")));
    EXPECT_FALSE(host.pictures().contains(QStringLiteral("P-IDA.png")));
}

TEST_F(PanelSync, ABurstOfChangesGivesOneWriteAfterTheLast)
{
    startSync();
    settleWrite();
    // "container" is counted as the sign of a write, since the selections below change no data and
    // so cause no "reload".
    ASSERT_EQ(host.count("container"), 1);

    // Changes 1 s apart keep the write waiting; it comes 1.2 s after the last, once.
    for (int i = 0; i < 4; ++i) {
        state->select(i % 2 ? QStringLiteral("B1") : QStringLiteral("c2"));
        clock.advance(1000ms);
        testing::drain();
    }
    struct Step
    {
        Millis after; // since the previous step
        int writes;
    };
    // The loop ends 1000 ms after its last selection. Adding 199 gives 1199 ms, still quiet; 1
    // more gives 1200 and the write runs; 10 s later there is no second one.
    const Step steps[] = { { 0ms, 1 }, { 199ms, 1 }, { 1ms, 2 }, { 10s, 2 } };
    for (const Step &step : steps) {
        clock.advance(step.after);
        testing::drain();
        EXPECT_EQ(host.count("container"), step.writes) << step.after.count() << " ms on";
    }
}

TEST_F(PanelSync, ANewPictureAloneStillTellsThePanel)
{
    startSync();
    settleWrite();
    ASSERT_EQ(picture(QStringLiteral("B1")).pixelColor(5, 200).rgb(), QColor(Qt::red).rgb());
    const QString list = host.read(QStringLiteral("widget.json"));

    // Bea turns from a cat into a panda: same list, new picture.
    world["connections"][0]["avatar"]["character"] = "panda";
    resync();
    settleWrite();
    EXPECT_EQ(host.read(QStringLiteral("widget.json")), list);
    // This pixel was transparent above the wide cat, so blue here proves that the file was drawn
    // anew.
    EXPECT_EQ(picture(QStringLiteral("B1")).pixelColor(120, 5).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(host.count("reload"), 2) << "the panel reloads for a picture too";

    // A picture file gone from the folder is drawn again.
    ASSERT_TRUE(QFile::remove(host.folder.filePath(QStringLiteral("avatars/C2.png"))));
    // The selection has no part in the picture; it just sets off a write, which must then notice
    // that the file is gone although Cy's avatar is unchanged.
    state->select(QStringLiteral("B1"));
    settleWrite();
    EXPECT_FALSE(picture(QStringLiteral("C2")).isNull());
    EXPECT_EQ(host.count("reload"), 3);
}

TEST_F(PanelSync, APictureThatTakesTooLongEndsTheWrite)
{
    world["connections"][0]["avatar"]["url"] = "https://pictures.example/slow.png";
    world["connections"][1]["avatar"]["url"] = "https://pictures.example/gone.png";
    // No answer keeps the request open until releaseOldest(), while the 404 comes back at once
    // without a picture.
    pictureNetwork.answer
        = [](const testing::FakeRequest &request) -> std::optional<testing::Answer> {
        if (request.operation == QLatin1String("/slow.png"))
            return std::nullopt;
        return testing::Answer::failure(404, QStringLiteral("Not found"));
    };
    startSync();
    settleWrite();
    ASSERT_EQ(pictureNetwork.heldCount(), 1);

    int ended = 0;
    QObject::connect(&sync, &IPadWidgetSync::settled, &listener, [&ended] { ++ended; });
    // The fake clock has not moved since the write began to wait, so the limit runs from here: 1
    // ms short of it the write is still open, and the last millisecond ends it.
    clock.advance(IPadWidgetSync::kLoadLimit - 1ms);
    testing::drain();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(host.pictures(), QStringList { QStringLiteral("ME.png") }) << "still waiting for Bea";
    clock.advance(1ms);
    testing::drain();
    EXPECT_EQ(ended, 1) << "the write gave up";
    // The list is written after the pictures, so a write that gives up leaves the user's picture
    // but no list, and without a list there is no reload.
    EXPECT_TRUE(host.read(QStringLiteral("widget.json")).isEmpty());
    EXPECT_EQ(host.count("reload"), 0);

    // Once her picture came, the next write shows it; Cy's address gave nothing: his creature.
    pictureNetwork.releaseOldest({ 200, solidPng({ 40, 40 }, Qt::green) });
    testing::drain();
    state->select(QStringLiteral("B1"));
    settleWrite();
    EXPECT_FALSE(host.read(QStringLiteral("widget.json")).isEmpty());
    EXPECT_EQ(picture(QStringLiteral("B1")).pixelColor(120, 120).rgb(), QColor(Qt::green).rgb());
    EXPECT_EQ(picture(QStringLiteral("C2")).pixelColor(120, 5).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(host.count("reload"), 1);
}

TEST_F(PanelSync, WithoutAFolderOrAHostNothingIsWritten)
{
    struct Case
    {
        const char *name;
        bool container;
        bool absent;
    };
    // In the second case `container` is true, so the absent host alone is what stops the write.
    // Both cases share one fixture: the first starts the sync, the second finds the state ready
    // and just makes a change.
    for (const Case &c : { Case { "no folder", false, false }, Case { "no host", true, true } }) {
        SCOPED_TRACE(c.name);
        host.container = c.container;
        host.absent = c.absent;
        if (state->phase() != Phase::ready)
            startSync();
        else
            state->select(QStringLiteral("B1"));
        settleWrite();
        EXPECT_TRUE(host.read(QStringLiteral("widget.json")).isEmpty());
        EXPECT_TRUE(host.pictures().isEmpty());
        EXPECT_EQ(host.count("reload"), 0);
    }
}

TEST_F(PanelSync, SignedOutTheListSaysSoWithNobodyInIt)
{
    startSync();
    settleWrite();
    // Signing out is itself the change that sets off the second write; the list is then written
    // anew, with null for the user, and not removed.
    testing::run(state->signOut());
    settleWrite();
    EXPECT_EQ(host.read(QStringLiteral("widget.json")),
              QStringLiteral(R"({"signedIn":false,"me":null,"friends":[]})"));
    EXPECT_EQ(host.count("reload"), 2);
}

TEST(PanelLatest, DescribesAMissedMomentInOneShortLine)
{
    const Catalogue catalogue = testing::testCatalogue();
    const QString a78(78, QLatin1Char('a'));
    const QString emoji = QStringLiteral("😀"); // two units
    struct Case
    {
        QString text;
        const char *gesture;
        QString expected;
    };
    // Lengths are in UTF-16 units. 80 fits as it is; 100 becomes 79 and "…", 80 again. The 78
    // letters with an emoji are exactly 80; one more unit makes 81, and a cut after 79 would leave
    // half of the emoji, so 78 letters and "…" remain. Spaces alone count as no text, and a
    // gesture unknown to the catalogue gives a general sentence.
    const Case cases[] = {
        { QStringLiteral("  Hello  "), "wave", QStringLiteral("Hello") },
        { QString(80, QLatin1Char('x')), "wave", QString(80, QLatin1Char('x')) },
        { QString(100, QLatin1Char('x')),
          "wave",
          QString(79, QLatin1Char('x')) + QStringLiteral("…") },
        // An emoji that ends exactly at the limit stays whole.
        { a78 + emoji, "wave", a78 + emoji },
        // One that straddles the cut is left out rather than split.
        { a78 + emoji + QStringLiteral("b"), "wave", a78 + QStringLiteral("…") },
        { a78 + QStringLiteral("c") + emoji, "wave", a78 + QStringLiteral("c…") },
        { QString(), "wave", QStringLiteral("Wave") },
        { QStringLiteral("   "), "hug", QStringLiteral("Hug") },
        { QString(), "juggle", QStringLiteral("Sent you something") },
    };
    for (const Case &c : cases) {
        Json m = testing::moment(
            QStringLiteral("m"), QStringLiteral("B1"), testing::kMe, 1, {}, c.text);
        m["gesture"] = c.gesture;
        const QString got = panel::describe(api::Moment(std::make_shared<Json>(m)), catalogue);
        EXPECT_EQ(got, c.expected) << c.text.toStdString();
        EXPECT_FALSE(got.back().isHighSurrogate());
    }
}

TEST(PanelLinks, OnlyAFriendLinkWithAPlainIdOpensAnything)
{
    const QString id64(64, QLatin1Char('A'));
    struct Case
    {
        QString link;
        std::optional<QString> friendId;
    };
    // Scheme and host match in either case, while the id keeps the case it was written in. What
    // follows the id after a slash is ignored. 64 letters pass and 65 do not, and an underscore or
    // an escaped line break in the id refuses the whole link.
    const Case cases[] = {
        { QStringLiteral("dovelfennet://friend/B1"), QStringLiteral("B1") },
        { QStringLiteral("DOVELFENNET://FRIEND/b-1"), QStringLiteral("b-1") },
        { QStringLiteral("dovelfennet://friend/B1/more"), QStringLiteral("B1") },
        { QStringLiteral("dovelfennet://friend/") + id64, id64 },
        { QStringLiteral("dovelfennet://friend/") + id64 + QStringLiteral("A"), std::nullopt },
        { QStringLiteral("dovelfennet://friend/b_1"), std::nullopt },
        { QStringLiteral("dovelfennet://friend/B1%0A"), std::nullopt },
        { QStringLiteral("dovelfennet://friend/"), std::nullopt },
        { QStringLiteral("dovelfennet://friend"), std::nullopt },
        { QStringLiteral("dovelfennet://friends/B1"), std::nullopt },
        { QStringLiteral("https://friend/B1"), std::nullopt },
        { QStringLiteral("dovelfennet:friend/B1"), std::nullopt },
        { QStringLiteral("not a link at all"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(panel::friendOfLink(c.link), c.friendId) << c.link.toStdString();
}

TEST_F(PanelSync, LinksFromThePanelOpenTheFriend)
{
    // Must be set before startSync(), as the link is asked for once, at the start.
    host.link = "dovelfennet://friend/B1";
    startSync();
    EXPECT_EQ(opened, QStringList { QStringLiteral("B1") }) << "the link the app was opened with";
    host.open("dovelfennet://friend/c2");
    host.open("dovelfennet://friend/c_2");
    host.open("https://friend/c2");
    EXPECT_EQ(opened, QStringList({ QStringLiteral("B1"), QStringLiteral("c2") }));
}

// The start-up under each form factor, before the stored sign-in is restored: a tablet's makes
// the sync and starts it (the link it was opened with shows that friend's chat once the state
// knows them, the panel's data is written); the desktop's makes none and leaves the channel alone.
TEST_F(PanelSync, TheStartUpKeepsThePanelOnlyOnATablet)
{
    // The fixture's own `sync` is never started in this test; the empty `host.app` below shows
    // that building it does not touch the channel.
    host.link = "dovelfennet://friend/B1";
    Nav nav;
    state->setTablet(false);
    EXPECT_FALSE(startPanelSync(*state, avatars, host, nav, clock, { addresses, assets }));
    testing::drain();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.app) << "nobody answers the panel";

    state->setTablet(true);
    // Declared after `nav`, which it works on, and so destroyed before it.
    const std::unique_ptr<IPadWidgetSync> made
        = startPanelSync(*state, avatars, host, nav, clock, { addresses, assets });
    ASSERT_TRUE(made);
    testing::drain();
    EXPECT_EQ(host.calls, std::vector<std::string> { "takeLink" });
    EXPECT_TRUE(host.app) << "the panel's taps are answered";
    EXPECT_FALSE(state->selectedId()) << "nobody is known before the sign-in is back";

    // The link has been taken but its friend was unknown, so it was kept; the people that arrive
    // here let it open B1.
    startReady();
    EXPECT_EQ(state->selectedId(), QStringLiteral("B1"));
    EXPECT_EQ(nav.section(), Section::chats);
    settleWrite();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "takeLink", "container", "reload" }));
    EXPECT_TRUE(host.read(QStringLiteral("widget.json")).contains(QStringLiteral("\"Bea\"")));
    // Bea's second missed moment plays after the gap.
    clock.advance(AppState::kReplayGap);
    testing::drain();
    EXPECT_TRUE(state->missedFrom(QStringLiteral("B1")).isEmpty());

    // A later world opens nobody again.
    nav.go(Section::settings);
    resync();
    EXPECT_EQ(nav.section(), Section::settings);
}

TEST_F(PanelSync, OpeningAFriendShowsTheirChatAndPlaysWhatTheyMissed)
{
    startSync();
    Nav nav;
    nav.go(Section::settings);
    const IPadWidgetSync::OpenFriend open = openFriendIn(*state, nav);

    // An id that no friend has must change neither the selection nor the section.
    open(QStringLiteral("NOBODY"));
    EXPECT_FALSE(state->selectedId());
    EXPECT_EQ(nav.section(), Section::settings);

    ASSERT_EQ(state->missedFrom(QStringLiteral("C2")).size(), 1);
    open(QStringLiteral("C2")); // the panel's spelling; the snapshot says "c2"
    testing::drain();
    EXPECT_EQ(state->selectedId(), QStringLiteral("c2"));
    EXPECT_EQ(state->selected()->name(), QStringLiteral("Cy"));
    EXPECT_EQ(nav.section(), Section::chats);
    EXPECT_TRUE(state->missedFrom(QStringLiteral("C2")).isEmpty()) << "played again";
}

} // namespace
} // namespace df
