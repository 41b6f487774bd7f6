// The theatre of a room made of the room's fakes, over a watch centre on the fake network:
// the top bar and its menus, the stage card's states and choices, the controls and the time line,
// the layer, the look of the stage, and hostile members' texts shown as they are.

#include "green_frame.h"
#include "tests/themed.h"
#include "theatre_fixture.h"
#include "watch/extension_setup.h"
#include "watch/mini_face.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/film_view.h"
#include "watch/room/tests/view_room.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"
#include "watch/watch_invite_card.h"
#include "watch/watch_layer.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVideoSink>
#include <QtEndian>
#include <df_build/paths.h>
#include <df_core/async.h>
#include <gtest/gtest.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::FakeBrowser;
using testing::FakeClock;
using testing::greenFrame;
using testing::mediaMessage;
using testing::reactMessage;
using testing::runOn;
using testing::settle;
using testing::Theatre;
using theatre::StageCard;

// A player whose film loads without a word of it and that fails as soon as the room steers it:
// nothing but the card's own step can end its wait.
class BrokenPlayer final : public watch::RoomPlayer
{
public:
    using RoomPlayer::RoomPlayer;
    Kind kind() const override { return Kind::inApp; }
    bool ready() const override { return _ready; }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<Millis> duration() const override { return Millis(120000); }
    Millis position() const override { return Millis(0); }
    bool playing() const override { return false; }
    QCoro::Task<> load(QString) override
    {
        _ready = true;
        co_return;
    }
    QCoro::Task<> play() override { throw std::runtime_error("decoder gone"); }
    QCoro::Task<> pause() override { throw std::runtime_error("decoder gone"); }
    QCoro::Task<> seek(Millis) override { throw std::runtime_error("decoder gone"); }

private:
    bool _ready = false;
};

StageCard::FilePicker picks(const QString &path)
{
    return [path](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return path; };
}

StageCard::TextAsker answers(std::optional<QString> text)
{
    return [text](QWidget *, bool) -> QCoro::Task<std::optional<QString>> { co_return text; };
}

using TheatreScreen = Theatre;

TEST_F(TheatreScreen, TopBarCountsSeatsAndInvitesFromTheNewestPartyRecord)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    theatre::TopBar &bar = *theatre.topBar();
    EXPECT_EQ(bar.line(), "1 of 5 seats taken");
    EXPECT_EQ(bar.inviteNames(), QStringList({ "Bea", "Cal" }));
    EXPECT_FALSE(bar.inviteButton()->isHidden());
    EXPECT_EQ(bar.leaveEntries(), QStringList({ "Leave the party", "End it for everyone" }));

    // The relay now lists Bea as invited: she leaves the menu and gets a waiting seat, though the
    // room's own party record is the one it was made with.
    listMembers({ "ME", "B1" });
    EXPECT_TRUE(room().party().members.isEmpty());
    EXPECT_EQ(bar.inviteNames(), QStringList({ "Cal" }));
    ASSERT_EQ(theatre.seats()->emptySeats().size(), 1);
    EXPECT_EQ(theatre.seats()->emptySeats()[0]->label(), "Waiting for Bea…");

    // She comes in: her seat replaces the waiting one.
    seat({ "ME", "B1" });
    EXPECT_EQ(bar.line(), "2 of 5 seats taken");
    EXPECT_TRUE(theatre.seats()->emptySeats().isEmpty());
    ASSERT_EQ(theatre.seats()->seats().size(), 2);
    EXPECT_EQ(theatre.seats()->seats()[0]->label(), "You");
    EXPECT_EQ(theatre.seats()->seats()[1]->label(), "Bea");

    // Five members in the newest record: the menu goes, though only two are here.
    listMembers({ "ME", "B1", "X1", "X2", "X3" });
    EXPECT_TRUE(bar.inviteButton()->isHidden());
    EXPECT_EQ(theatre.seats()->emptySeats().size(), 3);

    hear(mediaMessage("file", "B1", "Trip", 120000));
    EXPECT_EQ(bar.line(), "“Trip” · 2 of 5 seats");
}

TEST_F(TheatreScreen, AGuestOnlyLeavesAndEveryEntryReachesTheCentre)
{
    WatchScreen &theatre = showAsBeasGuest();
    EXPECT_EQ(theatre.topBar()->leaveEntries(), QStringList({ "Leave the party" }));
    theatre.topBar()->inviteMenu()->actions().at(1)->trigger();
    drain();
    EXPECT_EQ(asked(), QStringList({ "relay invite " + room().party().id + " [\"B2\"]" }));
    record->clear();
    const QString party = room().party().id;
    theatre.topBar()->leaveMenu()->actions().at(0)->trigger();
    pass(500ms);
    EXPECT_FALSE(centre->room());
    EXPECT_TRUE(asked().contains("relay leave " + party)) << asked().join(", ").toStdString();
}

// A host who leaves hands the party on: the guest it passes to may now end it for everyone.
TEST_F(TheatreScreen, TheLeaveMenuFollowsWhoHostsThePartyNow)
{
    WatchScreen &theatre = showAsBeasGuest();
    EXPECT_EQ(theatre.topBar()->leaveEntries(), QStringList({ "Leave the party" }));

    world["watchParties"][0]["host"] = testing::kMe.toStdString();
    nextSnapshot();
    EXPECT_EQ(theatre.topBar()->leaveEntries(),
              QStringList({ "Leave the party", "End it for everyone" }));
}

TEST_F(TheatreScreen, CardWaitsThenOffersTheChoicesAndNamesTheChooser)
{
    ready();
    holdLink = std::make_shared<bool>(true);
    auto starting = testing::start(centre->start(testing::profile("B1", "Bea")));
    pass(300ms);
    ASSERT_TRUE(centre->room());
    WatchScreen &theatre = show();
    StageCard *card = theatre.stage()->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->popcornMessage(), StageCard::kFinding);
    *holdLink = false;
    pass(500ms);
    testing::finish(starting);
    ASSERT_EQ(room().status(), watch::RoomStatus::live);
    EXPECT_FALSE(card->popcornMessage());
    EXPECT_EQ(card->heading(), "What are we watching?");
    auto buttons = [card] {
        QStringList names;
        for (const QPushButton *button : card->findChildren<QPushButton *>())
            names << button->text();
        return names;
    };
    // No browser player here: three ways to choose.
    EXPECT_EQ(buttons(),
              QStringList({ "🎞️ A movie file", "🔗 A video link", "⏱️ On a TV or phone" }));
    QStringList lines;
    for (const QLabel *label : card->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_TRUE(lines.contains("Pick something while your friend comes in."))
        << lines.join(" | ").toStdString();

    // A friend picks a file: the card names them and asks for a copy.
    seat({ "ME", "B1" });
    hear(mediaMessage("file", "B1", "Trip", 120000));
    EXPECT_EQ(card->heading(), "Bea picked “Trip”");
    EXPECT_EQ(buttons(),
              QStringList({ "🎞️ Pick my copy", "Choose something else for everyone" }));
    EXPECT_FALSE(theatre.controls()->playButton()->tapWorks());

    // The copy plays: the card leaves, the curtains open.
    card->setFilePicker(picks("/films/Trip.mkv"));
    runOn(clock, card->file(true));
    EXPECT_FALSE(theatre.stage()->card());
    EXPECT_TRUE(theatre.stage()->layers().film);
    EXPECT_TRUE(theatre.stage()->curtains()->isOpen());
    EXPECT_TRUE(theatre.controls()->playButton()->tapWorks());
}

TEST_F(TheatreScreen, CardChoicesTitleFilesAndIgnoreBlankLinks)
{
    shapeRoom = [this](WatchRoom::Parts &parts) {
        parts.browser = std::make_unique<FakeBrowser>(clock, record);
    };
    ready();
    openRoom();
    WatchScreen &theatre = show();
    StageCard *card = theatre.stage()->card();
    ASSERT_TRUE(card);
    QStringList names;
    for (const QPushButton *button : card->findChildren<QPushButton *>())
        names << button->accessibleName();
    // With the browser's choice; its '&' is shown, not taken as a shortcut mark.
    EXPECT_TRUE(names.contains("📺 Netflix, Prime & more")) << names.join(" | ").toStdString();
    EXPECT_EQ(names.size(), 4);
    // Each button whole, none over another, none cut off: the group wraps instead.
    testing::Themed themed;
    pass(50ms);
    QList<QRect> placed;
    for (const QPushButton *button : card->findChildren<QPushButton *>()) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        const QRect at(button->mapTo(card, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()));
        EXPECT_TRUE(card->rect().contains(at));
        for (const QRect &other : std::as_const(placed))
            EXPECT_FALSE(other.intersects(at));
        placed << at;
    }
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    theatre.grab().save(df::paths::screenshots() + QStringLiteral("/theatre-card-choices.png"));

    card->setTextAsker(answers(QStringLiteral("   ")));
    runOn(clock, card->link());
    EXPECT_FALSE(room().media());
    EXPECT_FALSE(card->isBusy());
    EXPECT_FALSE(card->error());

    card->setTextAsker(answers(QStringLiteral("ftp://films.example/a.mp4")));
    runOn(clock, card->link());
    EXPECT_EQ(card->error(), "Paste a full https:// link to a video.");

    card->setFilePicker(picks("/films/My.Film_2019.mkv"));
    runOn(clock, card->file(false));
    ASSERT_TRUE(room().media());
    EXPECT_EQ(room().media()->title, "My Film 2019");
    EXPECT_FALSE(theatre.stage()->card());

    // An empty countdown title still starts the countdown mode.
    runOn(clock, centre->leave());
    screen.reset();
    openRoom();
    WatchScreen &again = show();
    again.stage()->card()->setTextAsker(answers(QString()));
    runOn(clock, again.stage()->card()->countdown());
    ASSERT_TRUE(room().media());
    EXPECT_TRUE(room().media()->isCountdown());
    EXPECT_TRUE(again.stage()->layers().countdown);
    EXPECT_FALSE(again.stage()->card());
}

// "Netflix, Prime & more" chooses the browser's film once the extension is connected; before
// that it opens the extension's setup dialog, and the room and the card stay as they were.
TEST_F(TheatreScreen, TheStreamChoiceOpensTheExtensionSetupUntilTheExtensionIsConnected)
{
    FakeBrowser *browser = nullptr;
    shapeRoom = [this, &browser](WatchRoom::Parts &parts) {
        auto made = std::make_unique<FakeBrowser>(clock, record);
        browser = made.get();
        parts.browser = std::move(made);
    };
    ready();
    // The desktop's centre, with the bridge the setup guides the browser to.
    BrowserBridge bridge(clock, {});
    centre = std::make_unique<WatchCenter>(
        &bridge,
        nullptr,
        [this](const api::WatchParty &party,
               const QString &me,
               std::shared_ptr<api::RelayClient> relay) { return makeRoom(party, me, relay); },
        nullptr,
        *state,
        clock);
    for (const bool connected : { false, true }) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        openRoom();
        ASSERT_TRUE(browser);
        browser->socket = connected;
        WatchScreen &theatre = show();
        StageCard *card = theatre.stage()->card();
        ASSERT_TRUE(card);
        QPushButton *stream = nullptr;
        for (QPushButton *button : card->findChildren<QPushButton *>())
            if (button->accessibleName() == "📺 Netflix, Prime & more")
                stream = button;
        ASSERT_TRUE(stream);
        stream->click();
        settle();
        QDialog *dialog = nullptr;
        for (QDialog *open : theatre.findChildren<QDialog *>())
            if (open->isVisible())
                dialog = open;
        if (connected) {
            EXPECT_FALSE(dialog);
            ASSERT_TRUE(room().media());
            EXPECT_EQ(room().media()->kind, watch::MediaKind::stream);
        } else {
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), "Watch Netflix, Prime & more together");
            EXPECT_TRUE(dialog->isModal());
            ExtensionSetup *setup = dialog->findChild<ExtensionSetup *>();
            ASSERT_TRUE(setup);
            EXPECT_TRUE(setup->saveButton()) << "the desktop's guide, on the centre's bridge";
            ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
            dialog->grab().save(df::paths::screenshots()
                                + QStringLiteral("/theatre-card-extension-setup.png"));
            EXPECT_FALSE(room().media());
            EXPECT_FALSE(card->isBusy());
            EXPECT_FALSE(card->error());
            dialog->reject();
            settle();
            EXPECT_EQ(theatre.stage()->card(), card) << "the card stays for another choice";
        }
        screen.reset();
        runOn(clock, centre->leave());
        pass(50ms);
    }
    centre.reset(); // before its bridge
}

// The copy card names who chose the film: the user as "You" for their own choice, found again in
// a room they came back to; a friend by name; someone nobody knows as "Your friend".
TEST_F(TheatreScreen, TheCopyCardCallsTheUsersOwnChoiceTheirs)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    // Bea has been in the room the longest: the user came back to it.
    seat({ "B1", "ME" });
    const std::pair<const char *, const char *> rows[] = {
        { "ME", "You picked “Trip”" },
        { "me", "You picked “Trip”" },
        { "B1", "Bea picked “Trip”" },
        { "Z9", "Your friend picked “Trip”" },
    };
    int seq = 5;
    for (const auto &[by, heading] : rows) {
        SCOPED_TRACE(by);
        // Bea, in the room the longest, answers with the room's film.
        Json chosen = mediaMessage("file", QString::fromUtf8(by), "Trip", 120000);
        chosen["from"] = "B1";
        chosen["m"]["seq"] = ++seq;
        hear(chosen);
        StageCard *card = theatre.stage()->card();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->heading(), QString::fromUtf8(heading));
        if (seq == 6) {
            ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
            theatre.grab().save(df::paths::screenshots()
                                + QStringLiteral("/theatre-card-own-copy.png"));
        }
    }
}

TEST_F(TheatreScreen, APlayerFailingOnAttachEndsThePopcornWithASentence)
{
    shapeRoom = [](WatchRoom::Parts &parts) { parts.video = std::make_unique<BrokenPlayer>(); };
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    hear(mediaMessage("file", "B1", "Trip", 120000));
    QPointer<StageCard> card = theatre.stage()->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->heading(), "Bea picked “Trip”");

    // Whatever a choice throws, the card ends its wait with a sentence.
    const StageCard::Choice throwing = []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("the player went away");
    };
    runOn(clock, card->go(throwing));
    EXPECT_FALSE(card->isBusy());
    EXPECT_FALSE(card->popcornMessage());
    EXPECT_EQ(card->error(), StageCard::kDidNotWork);
    QStringList lines;
    for (const QLabel *label : card->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_TRUE(lines.contains(StageCard::kDidNotWork)) << lines.join(" | ").toStdString();

    // The copy's player fails as the room attaches it: the step still ends, and no popcorn
    // stays behind (the card is free again, or gone for the film).
    card->setFilePicker(picks("/films/Trip.mkv"));
    auto picking = testing::start(card->file(true));
    for (int step = 0; step < 200 && !picking->done; ++step) {
        settle();
        clock.advance(1ms);
    }
    ASSERT_TRUE(picking->done);
    EXPECT_FALSE(picking->error);
    if (card) {
        EXPECT_FALSE(card->popcornMessage());
    }
}

TEST_F(TheatreScreen, ControlsWaitForAFilmThenActOnTheRoom)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    theatre::Controls &controls = *theatre.controls();
    EXPECT_FALSE(controls.playButton()->tapWorks());
    EXPECT_FALSE(controls.backButton()->tapWorks());
    EXPECT_EQ(controls.playButton()->accessibleName(), "Play for everyone");
    EXPECT_EQ(controls.timeLine()->lengthText(), "") << "nothing chosen: no length";
    EXPECT_TRUE(controls.floatButton()->isHidden()); // not a browser film
    // Reactions, microphone and camera work without a film.
    controls.reactionButtons()[0]->click();
    settle();
    ASSERT_EQ(room().reactions().size(), 1);
    EXPECT_EQ(room().reactions()[0].emoji, "❤️");
    EXPECT_EQ(controls.reactionButtons()[0]->toolTip(), "Send ❤️");
    EXPECT_EQ(controls.micButton()->accessibleName(), "Mute");
    controls.micButton()->click();
    pass(10ms);
    EXPECT_EQ(controls.micButton()->accessibleName(), "Unmute");
    EXPECT_TRUE(controls.micButton()->isOff());
    ASSERT_EQ(theatre.seats()->seats().size(), 1);
    EXPECT_TRUE(theatre.seats()->seats()[0]->showsMuted());

    theatre.stage()->card()->setFilePicker(picks("/films/Trip.mkv"));
    runOn(clock, theatre.stage()->card()->file(false));
    EXPECT_TRUE(controls.playButton()->tapWorks());
    EXPECT_EQ(controls.timeLine()->lengthText(), "1:40");
    controls.playButton()->click();
    pass(4500ms);
    EXPECT_EQ(controls.playButton()->accessibleName(), "Pause for everyone");
    EXPECT_NE(controls.timeLine()->positionText(), "0:00");

    // Back ten seconds from four: the film goes to its start.
    record->clear();
    controls.backButton()->click();
    pass(50ms);
    EXPECT_EQ(controls.timeLine()->positionText(), "0:00");
    EXPECT_TRUE(record->contains("video seek 0")) << record->join(", ").toStdString();

    // A drag moves the label, not the film; the release seeks once.
    record->clear();
    theatre::TimeLine &line = *controls.timeLine();
    const int y = line.height() / 2;
    const int left = 62;
    const int span = line.width() - 124;
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(left + span / 2, y));
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(left + span * 0.6, y),
                     QPointF(),
                     Qt::NoButton,
                     Qt::LeftButton,
                     {});
    QApplication::sendEvent(&line, &move);
    EXPECT_EQ(line.positionText(), "1:00");
    pass(20ms);
    EXPECT_FALSE(record->filter("video seek").size());
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(left + span * 0.6, y));
    pass(50ms);
    EXPECT_EQ(record->filter("video seek").size(), 1) << record->join(", ").toStdString();
}

// Bea leads the room and stops it for everyone; her stop reaches this screen while its own film
// stands a few frames short of where she stopped (a playing film may run that far off the room).
// The paused time line reads where the room stands, as every other screen does, not the own film's
// last frame: a room stopped at a 2:00 film's end reads 2:00, a longer copy too, and a copy shorter
// than where the room stopped stands at its own end.
TEST_F(TheatreScreen, APausedRoomsTimeLineReadsWhereTheRoomStopped)
{
    struct Row
    {
        const char *name;
        Millis copy; // the own film's length
        Millis stop; // where Bea stops the room
        Millis early; // how far short of it the own film stands then
        Millis reads;
        QString line;
    };
    const Row rows[] = {
        { "at the film's end", 120000ms, 120000ms, 40ms, 120000ms, "2:00 of 2:00" },
        { "a longer copy", 126000ms, 120000ms, 20ms, 120000ms, "2:00 of 2:06" },
        { "within the film", 120000ms, 38020ms, 40ms, 38020ms, "0:38 of 2:00" },
        { "past a shorter copy's end", 120000ms, 126000ms, 0ms, 120000ms, "2:00 of 2:00" },
    };
    ready();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        shapeRoom = [&row](WatchRoom::Parts &parts) {
            static_cast<testing::FakeVideo &>(*parts.video).length = row.copy;
        };
        openRoom();
        WatchScreen &theatre = show();
        seat({ "B1", testing::kMe }); // Bea came first: she leads
        theatre.stage()->card()->setFilePicker(picks("/films/Trip.mkv"));
        runOn(clock, theatre.stage()->card()->file(false));
        const auto state = [this](bool playing, Millis position, qint64 seq) {
            const qint64 now = insideOf(room()).serverClock().now();
            return Json { { "t", "state" },
                          { "from", "B1" },
                          { "p",
                            { { "playing", playing },
                              { "pos", position.count() },
                              { "at", now },
                              { "seq", seq },
                              { "by", "B1" } } } };
        };
        hear(state(true, row.stop - 5000ms, 100));
        pass(5000ms - row.early);
        hear(state(false, row.stop, 101));
        pass(2500ms);

        theatre::Controls &controls = *theatre.controls();
        EXPECT_EQ(controls.playButton()->accessibleName(), "Play for everyone");
        EXPECT_EQ(room().position(), row.reads);
        EXPECT_EQ(controls.timeLine()->accessibleName(), row.line);
        screen.reset();
        runOn(clock, centre->leave());
    }
}

// A round button's fill fades and its glyph scales in over 200 ms on the frame clock; still, both
// change at once. The fill half way is between the two, not either.
TEST_F(TheatreScreen, RoundButtonsChangeOverTwoHundredMillisecondsUnlessStill)
{
    using Glyph = theatre::RoundButton::Glyph;
    for (const bool still : { false, true }) {
        SCOPED_TRACE(still ? "still" : "moving");
        theatre::RoundButton mic(false);
        mic.setMotion(&frames, still);
        mic.present("Mute", Glyph::mic, true, false);
        const QColor on = mic.fillNow();
        mic.present("Unmute", Glyph::micOff, true, true);
        const QColor off = mic.fillNow();
        if (still) {
            EXPECT_EQ(mic.changeProgress(), 1.0);
            EXPECT_NE(off, on);
            continue;
        }
        EXPECT_EQ(off, on) << "starts from the old fill";
        pass(100ms);
        EXPECT_GT(mic.changeProgress(), 0.3);
        EXPECT_LT(mic.changeProgress(), 0.7);
        const QColor half = mic.fillNow();
        pass(150ms);
        EXPECT_EQ(mic.changeProgress(), 1.0);
        const QColor end = mic.fillNow();
        EXPECT_NE(half, on);
        EXPECT_NE(half, end);
        EXPECT_GT(half.alpha(), std::min(on.alpha(), end.alpha()));
        EXPECT_LT(half.alpha(), std::max(on.alpha(), end.alpha()));
        // Only a real change moves: the same look again starts nothing.
        mic.present("Unmute", Glyph::micOff, true, true);
        EXPECT_EQ(mic.changeProgress(), 1.0);

        theatre::RoundButton play(true);
        play.setMotion(&frames, still);
        play.present("Play", Glyph::play, true, false);
        pass(250ms);
        play.present("Pause", Glyph::pause, true, false);
        EXPECT_LT(play.changeProgress(), 0.1) << "the pause glyph scales in";
    }
}

TEST_F(TheatreScreen, HostileTitlesAndNamesShowAsTheyAre)
{
    const QString hostile = QStringLiteral("<b>x</b><img src=\"file:x.png\">");
    world["connections"][0]["name"] = hostile.toStdString();
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    hear(mediaMessage("file", "B1", hostile.toStdString(), qint64(1) << 52));
    const QString line = QStringLiteral("“%1” · 2 of 5 seats").arg(hostile);
    EXPECT_EQ(theatre.topBar()->line(), line);
    for (QLabel *label : theatre.findChildren<QLabel *>()) {
        if (label->text().contains("<b>")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(theatre.seats()->seats().at(1)->label(), hostile);
    EXPECT_EQ(theatre.stage()->card()->heading(), hostile + " picked “" + hostile + "”");
    EXPECT_EQ(theatre.topBar()->inviteNames(), QStringList({ "Cal" }));
}

TEST(TheatreTimeLine, TakesTheLongestLengthARoomCarries)
{
    const qint64 huge = qint64(1) << 52;
    theatre::TimeLine line;
    line.resize(340, 28);
    line.show();
    line.present(Millis(huge), Millis(huge / 2), true);
    EXPECT_EQ(line.lengthText(), "1250999896:29:30");
    std::optional<Millis> released;
    QObject::connect(
        &line, &theatre::TimeLine::released, &line, [&released](Millis at) { released = at; });
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(62 + 54, 14));
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(62 + 54, 14));
    ASSERT_TRUE(released);
    EXPECT_NEAR(double(released->count()), double(huge) * 0.25, double(huge) * 0.01);
    // Disabled, it ignores the finger.
    released.reset();
    line.present(Millis(huge), Millis(0), false);
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(100, 14));
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(100, 14));
    EXPECT_FALSE(released);
}

TEST_F(TheatreScreen, LayerShowsTheInvitationThenTheTheatreOfEachRoom)
{
    ready();
    world["watchParties"].push_back(testing::partyJson("PX", "B1", "invited"));
    nextSnapshot();
    WatchLayer layer(*centre, *state, frames);
    layer.resize(1000, 700);
    layer.show();
    settle();
    ASSERT_TRUE(layer.card());
    EXPECT_EQ(layer.card()->line(), "Bea wants to watch something with you");
    EXPECT_FALSE(layer.screen());
    EXPECT_FALSE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(layer.mask().contains(QPoint(500, 100))); // the app below takes that press

    openRoom();
    settle();
    ASSERT_TRUE(layer.screen());
    EXPECT_EQ(&layer.screen()->room(), centre->room());
    EXPECT_FALSE(layer.card());

    runOn(clock, centre->leave());
    settle();
    EXPECT_FALSE(layer.screen());
    ASSERT_TRUE(layer.card());
    EXPECT_EQ(layer.card()->line(), "Bea wants to watch something with you");
}

TEST_F(TheatreScreen, LooksLikeASmallCinemaWhoseCurtainsOpenForTheFilm)
{
    testing::Themed themed;
    QVideoSink sink;
    filmFrom(sink);
    ready();
    openRoom();
    listMembers({ "ME", "B1", "B2" });
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    pass(100ms);
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QRect frame = theatre.stage()->frameRect().translated(theatre.stage()->pos());
    // Beside the card (at most 400 wide), inside where the gathered curtains leave the picture.
    const QPoint curtainSpot(frame.left() + frame.width() / 8, frame.center().y());
    auto velvet = [](QColor c) { return c.red() > 90 && c.red() > 2 * c.green(); };

    QImage waiting = theatre.grab().toImage();
    ASSERT_TRUE(waiting.save(folder + QStringLiteral("/theatre-choosing.png")));
    EXPECT_TRUE(velvet(waiting.pixelColor(curtainSpot)))
        << waiting.pixelColor(curtainSpot).name().toStdString();

    theatre.stage()->card()->setFilePicker(picks("/films/Trip.mkv"));
    runOn(clock, theatre.stage()->card()->file(false));
    hear(reactMessage("B1", "😂"));
    room().react(QStringLiteral("❤️"));
    sink.setVideoFrame(greenFrame());
    pass(1500ms);
    EXPECT_EQ(theatre.reactions()->spots().size(), 2);
    QImage playing = theatre.grab().toImage();
    ASSERT_TRUE(playing.save(folder + QStringLiteral("/theatre-film.png")));
    // The curtains have gathered at the sides: the stage shows its black picture there.
    const QColor open = playing.pixelColor(curtainSpot);
    EXPECT_LT(open.red() + open.green() + open.blue(), 60) << open.name().toStdString();
    // The film is painted with the stage, under what rises over it.
    const QColor film = playing.pixelColor(frame.center() + QPoint(0, frame.height() / 4));
    EXPECT_TRUE(film.green() > 150 && film.red() < 60) << film.name().toStdString();
}

// Every line of the stage card is shown whole, however the heading wraps and whatever room the
// stage leaves: a wrapped line gets all the height it needs, and the card stays inside the stage.
TEST_F(TheatreScreen, EveryLineOfTheCardShowsWhole)
{
    ready();
    openRoom();
    seat({ "ME", "B1" });
    hear(
        mediaMessage("file", "B1", "The Grand Budapest Hotel, the director's cut in full", 120000));
    struct Case
    {
        const char *name;
        QSize size;
    };
    for (const Case &c : { Case { "a wide window", { 1280, 720 } },
                           Case { "the smallest window", { 720, 520 } } }) {
        SCOPED_TRACE(c.name);
        WatchScreen &theatre = show(false, c.size);
        // The top bar's line is cut only where its room ends.
        const QString line = theatre.topBar()->line();
        const QString shown = theatre.topBar()->shownLine();
        if (c.size.width() == 1280) {
            EXPECT_EQ(shown, line);
        } else {
            EXPECT_TRUE(shown == line || shown.endsWith(QStringLiteral("…")))
                << shown.toStdString();
        }
        StageCard *card = theatre.stage()->card();
        ASSERT_TRUE(card);
        ASSERT_EQ(card->heading(),
                  "Bea picked “The Grand Budapest Hotel, the director's cut in full”");
        const QString folder = df::paths::screenshots();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(theatre.grab().save(
            folder + QStringLiteral("/theatre-copy-card-%1.png").arg(c.size.width())));
        int lines = 0;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(card) || label->text().isEmpty())
                continue;
            ++lines;
            // The lines the text takes at the label's width, counted apart from the label.
            const int needs = label->fontMetrics()
                                  .boundingRect(QRect(0, 0, label->width(), 100000),
                                                Qt::TextWordWrap | label->alignment(),
                                                label->text())
                                  .height();
            EXPECT_GE(label->height(), needs) << label->text().toStdString();
            EXPECT_LE(label->height(), needs + 12) << "a gap under " << label->text().toStdString();
            // Inside what the card's scroll area shows, or reachable by scrolling it.
            const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
            EXPECT_GE(inCard.left(), 0) << label->text().toStdString();
            EXPECT_LE(inCard.right(), card->width()) << label->text().toStdString();
        }
        EXPECT_GE(lines, 2);
    }
}

// What the stage shows keeps inside its rounded corners, as the curtains do: there the theatre's
// plum shows, neither the film's picture nor a square of black.
TEST_F(TheatreScreen, WhatTheStageShowsKeepsInsideItsRoundedCorners)
{
    QVideoSink sink;
    filmFrom(sink);
    ready();
    openRoom();
    WatchScreen &theatre = show(true);
    theatre.stage()->card()->setFilePicker(picks("/films/Trip.mkv"));
    runOn(clock, theatre.stage()->card()->file(false));
    // A wide green picture: it fills the stage from edge to edge.
    sink.setVideoFrame(testing::greenFrame(QSize(160, 90)));
    pass(200ms);
    ASSERT_TRUE(theatre.stage()->layers().film);
    const QImage shot = theatre.grab().toImage();
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/theatre-film-corners.png")));
    const QRect stage = theatre.stage()->frameRect().translated(theatre.stage()->pos());
    auto green = [](QColor c) { return c.green() > 120 && c.red() < 80; };
    ASSERT_TRUE(green(shot.pixelColor(stage.center()))) << "the film shows";
    // Two pixels in from each corner lies outside a corner of radius 18: there the colour just
    // beside the stage shows.
    auto cornersShowTheTheatre = [&stage](const QImage &picture) {
        for (const QPoint corner : { stage.topLeft() + QPoint(2, 2),
                                     stage.topRight() + QPoint(-2, 2),
                                     stage.bottomLeft() + QPoint(2, -2),
                                     stage.bottomRight() + QPoint(-2, -2) }) {
            const QColor seen = picture.pixelColor(corner);
            const int besideX
                = corner.x() < stage.center().x() ? stage.left() - 3 : stage.right() + 3;
            const QColor beside = picture.pixelColor(besideX, corner.y());
            const int apart = std::abs(seen.red() - beside.red())
                + std::abs(seen.green() - beside.green()) + std::abs(seen.blue() - beside.blue());
            EXPECT_LT(apart, 45) << corner.x() << "," << corner.y() << " "
                                 << seen.name().toStdString() << " beside "
                                 << beside.name().toStdString();
        }
    };
    {
        SCOPED_TRACE("the film");
        cornersShowTheTheatre(shot);
    }
    // The TV mode: its panel fills the stage over the closed curtains.
    room().chooseCountdown(QStringLiteral("Panchayat"));
    pass(300ms);
    ASSERT_TRUE(theatre.stage()->layers().countdown);
    const QImage tv = theatre.grab().toImage();
    ASSERT_TRUE(tv.save(folder + QStringLiteral("/theatre-tv-corners.png")));
    {
        SCOPED_TRACE("the TV mode");
        cornersShowTheTheatre(tv);
    }
}

// A film of unknown length, and the TV mode whose shared clock has no length: the time line
// shows where everyone is, not a position held at 0:00, and no made-up length.
TEST(TheatreTimeLine, WithoutALengthItShowsThePositionAndNoLength)
{
    struct Row
    {
        const char *name;
        std::optional<Millis> length;
        Millis position;
        QString positionText;
        QString lengthText;
    };
    const Row rows[] = {
        { "nothing yet", std::nullopt, Millis(0), "0:00", "" },
        { "the TV's shared clock", std::nullopt, Millis(65000), "1:05", "" },
        { "a length of zero", Millis(0), Millis(3725000), "1:02:05", "" },
        { "a film", Millis(100000), Millis(65000), "1:05", "1:40" },
        { "past a film's end", Millis(100000), Millis(150000), "1:40", "1:40" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        theatre::TimeLine line;
        line.present(row.length, row.position, true);
        EXPECT_EQ(line.positionText(), row.positionText);
        EXPECT_EQ(line.lengthText(), row.lengthText);
    }
}

// The TV mode's bar: the clock the countdown card shows, and a share button that draws its icon.
TEST_F(TheatreScreen, TheTvModesBarShowsTheSharedClockAndASharingIcon)
{
    testing::Themed themed;
    ready();
    testing::ViewRoom rig(clock, testing::kMe, true);
    rig.enter();
    rig.room->chooseCountdown(QStringLiteral("Panchayat"));
    runOn(clock, rig.room->countdown(Millis(65000)));
    clock.advance(4100ms);
    settle();
    ASSERT_TRUE(rig.room->playing());
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #2a1830;"));
    auto *controls = new theatre::Controls(*rig.room, *centre, frames, &window);
    window.resize(controls->sizeHint().width(), 80);
    controls->setGeometry(window.rect());
    window.show();
    settle();
    EXPECT_EQ(controls->timeLine()->positionText(), "1:05");
    EXPECT_EQ(controls->timeLine()->lengthText(), "");

    ASSERT_FALSE(controls->shareButton()->isHidden());
    // As on a machine whose fonts give no picture for the icon.
    QFont bare(QStringLiteral("DejaVu Sans"));
    bare.setStyleStrategy(QFont::NoFontMerging);
    controls->shareButton()->setFont(bare);
    const QImage shot = window.grab().toImage();
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/theatre-tv-bar.png")));
    // The icon: light pixels inside the button's disc, whatever fonts the machine has.
    const QRect button(controls->shareButton()->mapTo(&window, QPoint(0, 0)),
                       controls->shareButton()->size());
    int light = 0;
    QRect icon;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 150) {
                ++light;
                icon |= QRect(x, y, 1, 1);
            }
    EXPECT_GT(light, 20) << "the share button shows no icon";
    // A screen, wider than tall: not the upright box a font draws for a glyph it lacks.
    EXPECT_GT(icon.width(), icon.height()) << icon.width() << "x" << icon.height();

    // The whole theatre in the TV mode, for a look.
    openRoom();
    room().chooseCountdown(QStringLiteral("Panchayat, season 3, episode 2"));
    WatchScreen &theatre = show();
    pass(300ms);
    ASSERT_TRUE(theatre.grab().save(folder + QStringLiteral("/theatre-tv-mode.png")));
}

} // namespace
} // namespace df
