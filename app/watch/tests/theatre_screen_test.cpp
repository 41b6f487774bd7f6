// The theatre of a room made of the room's fakes, over a watch centre on the fake network:
// the top bar and its menus, the stage card's states and choices, the controls, the seats and
// the rising reactions, the camera panel, and hostile members' texts shown as they are.

#include "avatars/character_view.h"
#include "green_frame.h"
#include "tests/themed.h"
#include "theatre_fixture.h"
#include "watch/mini_face.h"
#include "watch/room/film_view.h"
#include "watch/room/tests/view_room.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"
#include "watch/watch_invite_card.h"
#include "watch/watch_layer.h"
#include "watch/watch_mini.h"
#include "widgets/message_area.h"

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
using testing::ReadsStub;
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

// A seat's person grows in over 350 ms from small, eases out past their size, and settles at it;
// `pass` moves the fake clock.
void expectGrowsIn(const theatre::Seat &seat, const std::function<void(Millis)> &pass)
{
    EXPECT_LT(seat.arrivalScale(), 0.2);
    double most = 0;
    for (int i = 0; i < 7; ++i) {
        pass(50ms);
        most = std::max(most, seat.arrivalScale());
    }
    EXPECT_GT(most, 1.0) << "eases out past its size";
    EXPECT_DOUBLE_EQ(seat.arrivalScale(), 1.0);
}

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
    shapeRoom = [](WatchRoom::Parts &parts) { parts.party.host = QStringLiteral("B1"); };
    ready();
    openRoom();
    WatchScreen &theatre = show();
    EXPECT_EQ(theatre.topBar()->leaveEntries(), QStringList({ "Leave the party" }));
    theatre.topBar()->inviteMenu()->actions().at(1)->trigger();
    drain();
    EXPECT_EQ(asked(), QStringList({ "relay invite " + room().party().id + " [\"B2\"]" }));
    record->clear();
    const QString party = room().party().id;
    theatre.topBar()->leaveMenu()->actions().at(0)->trigger();
    pass(500ms);
    EXPECT_FALSE(centre->room());
    EXPECT_TRUE(asked().contains("relay leave " + party))
        << asked().join(", ").toStdString();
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
    EXPECT_TRUE(lines.contains("Pick something while your friend comes in.")) << lines.join(" | ").toStdString();

    // A friend picks a file: the card names them and asks for a copy.
    seat({ "ME", "B1" });
    hear(mediaMessage("file", "B1", "Trip", 120000));
    EXPECT_EQ(card->heading(), "Bea picked “Trip”");
    EXPECT_EQ(buttons(), QStringList({ "🎞️ Pick my copy", "Choose something else for everyone" }));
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
    QMouseEvent move(QEvent::MouseMove, QPointF(left + span * 0.6, y), QPointF(), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&line, &move);
    EXPECT_EQ(line.positionText(), "1:00");
    pass(20ms);
    EXPECT_FALSE(record->filter("video seek").size());
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(left + span * 0.6, y));
    pass(50ms);
    EXPECT_EQ(record->filter("video seek").size(), 1) << record->join(", ").toStdString();
}

TEST_F(TheatreScreen, SeatsActOutEachSendersLatestReaction)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    hear({ { "t", "av" }, { "from", "B1" }, { "mic", false }, { "cam", false }, { "screen", false } });
    theatre::Seat *bea = theatre.seats()->seats().at(1);
    EXPECT_TRUE(bea->showsMuted());
    EXPECT_FALSE(theatre.seats()->seats().at(0)->showsMuted());

    hear(reactMessage("B1", "😂"));
    EXPECT_EQ(bea->gesture(), "laugh");
    ASSERT_EQ(theatre.reactions()->spots().size(), 1);
    const double c = theatre::seatWidth(1280, 2);
    EXPECT_DOUBLE_EQ(theatre.reactions()->spots()[0].centreX,
                     1.5 * c + theatre::rowLeft(1280, 2));
    pass(1000ms);
    hear(reactMessage("B1", "😮"));
    EXPECT_EQ(bea->gesture(), "shy"); // the second replaces the first
    pass(2700ms);
    EXPECT_FALSE(bea->gesture()); // back to idle once the room lets it go
    EXPECT_TRUE(theatre.reactions()->spots().isEmpty());

    // A reaction from a friend who has gone does not rise.
    hear(reactMessage("B1", "👏"));
    seat({ "ME" });
    EXPECT_TRUE(theatre.reactions()->spots().isEmpty());
}

// Someone whose profile nobody here knows (a friend's friend) sits as an empty place, labelled "A
// friend", with their muted badge on that place and their reactions rising over it. Once their
// profile is known (a shared circle), the character grows into the seat over 350 ms and every
// name follows; once it is no longer known, the character shrinks out again.
TEST_F(TheatreScreen, AStrangerSitsAsAnEmptyPlaceUntilTheirProfileIsKnown)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    listMembers({ "ME", "X1", "X2" });
    seat({ "ME", "X1" });
    hear({ { "t", "av" },
           { "from", "X1" },
           { "mic", false },
           { "cam", true },
           { "screen", false } });
    pass(400ms);
    theatre::Seat *stranger = theatre.seats()->seats().at(1);
    EXPECT_FALSE(stranger->character());
    EXPECT_EQ(stranger->label(), "A friend");
    ASSERT_TRUE(stranger->showsMuted());
    // The badge sits 6 from the top and 4 from the right of the 80 × 90 place, which stands 30
    // above the seat's bottom, as the character's box would.
    const QRect place((stranger->width() - 80) / 2, theatre::Seat::kHeight - 30 - 90, 80, 90);
    const QRect badge = stranger->badgeRect();
    const int bob = 3; // the bob moves the place a little
    EXPECT_EQ(place.right() - badge.right(), 4);
    EXPECT_NEAR(badge.top() - place.top(), 6, bob);
    ASSERT_EQ(theatre.seats()->emptySeats().size(), 1);
    EXPECT_EQ(theatre.seats()->emptySeats()[0]->label(), "Waiting for A friend…");
    ASSERT_EQ(theatre.cams()->tiles().size(), 1);
    EXPECT_EQ(theatre.cams()->tiles()[0]->label(), "A friend");
    hear(reactMessage("X1", "😂"));
    ASSERT_EQ(theatre.reactions()->spots().size(), 1);
    EXPECT_DOUBLE_EQ(theatre.reactions()->spots()[0].centreX,
                     1.5 * theatre::seatWidth(1280, 3) + theatre::rowLeft(1280, 3));
    pass(300ms); // the emoji on its way up
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    theatre.grab().save(df::paths::screenshots() + QStringLiteral("/theatre-stranger-seat.png"));

    // Both turn up in a circle the user shares.
    world["groupPeople"]
        = Json::array({ testing::person(QStringLiteral("X1"), QStringLiteral("Xan")),
                        testing::person(QStringLiteral("X2"), QStringLiteral("Xia")) });
    // The next sync brings them; the character grows in from the moment it does.
    for (int i = 0; i < 3000 && !stranger->character(); ++i)
        pass(1ms);
    ASSERT_EQ(theatre.seats()->seats().at(1), stranger) << "the same seat, not a new one";
    ASSERT_TRUE(stranger->character());
    EXPECT_EQ(stranger->character()->profile().id(), "X1");
    EXPECT_EQ(stranger->label(), "Xan");
    EXPECT_EQ(theatre.seats()->emptySeats()[0]->label(), "Waiting for Xia…");
    EXPECT_EQ(theatre.cams()->tiles()[0]->label(), "Xan");
    EXPECT_EQ(stranger->gesture(), "laugh");
    EXPECT_EQ(stranger->character()->state().gesture.has_value(),
              state->catalogue().gesture(QStringLiteral("laugh")).has_value());
    expectGrowsIn(*stranger, [this](Millis span) { pass(span); });
    theatre.grab().save(df::paths::screenshots() + QStringLiteral("/theatre-stranger-known.png"));

    // The circle goes: the character shrinks out over 350 ms and the empty place is left.
    world["groupPeople"] = Json::array();
    for (int i = 0; i < 3000 && stranger->character(); ++i)
        pass(1ms);
    EXPECT_FALSE(stranger->character());
    EXPECT_EQ(stranger->label(), "A friend");
    EXPECT_GT(stranger->arrivalScale(), 0.5);
    pass(400ms);
    EXPECT_FALSE(stranger->findChild<CharacterView *>());
    EXPECT_EQ(place.right() - stranger->badgeRect().right(), 4) << "the badge is back on the place";
}

// A new seat grows in over 350 ms (overshooting a little), still or not; the person in it turns
// with the bob, a little either way, and stands straight while still.
TEST_F(TheatreScreen, SeatsGrowInThenTurnWithTheBobUnlessStill)
{
    ready();
    openRoom();
    for (const bool still : { false, true }) {
        SCOPED_TRACE(still ? "still" : "moving");
        WatchScreen &theatre = show(still);
        seat({ "ME" });
        pass(10ms);
        seat({ "ME", "B1" });
        theatre::Seat *bea = theatre.seats()->seats().at(1);
        expectGrowsIn(*bea, [this](Millis span) { pass(span); });

        QSet<long> turns;
        for (int i = 0; i < 25; ++i) {
            pass(100ms);
            EXPECT_LE(std::abs(bea->turn()), 0.025);
            turns.insert(std::lround(bea->turn() * 1000));
        }
        if (still)
            EXPECT_EQ(turns, QSet<long> { 0 });
        else
            EXPECT_GT(turns.size(), 5);
        screen.reset();
    }
}

// The turning person is drawn afresh only when they look different: repainting the same moment
// reuses the last picture, pixel for pixel, and so does the bob, which only turns it; a new
// gesture draws anew.
TEST_F(TheatreScreen, ASeatDrawsItsPersonAfreshOnlyWhenTheyLookDifferent)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    pass(400ms); // seated, bobbing
    theatre::Seat *bea = theatre.seats()->seats().at(1);
    ASSERT_TRUE(bea->character());

    struct Change
    {
        const char *what;
        std::function<void()> make;
        bool drawnAnew;
        bool looksNew;
    };
    const Change changes[] = {
        { "nothing", [] {}, false, false },
        // The turn moves in steps of under half a pixel: half a second surely takes one.
        { "the bob turns it", [&] { pass(500ms); }, false, true },
        { "a gesture", [&] { hear(reactMessage("B1", "🍿")); }, true, true },
        { "another gesture", [&] { hear(reactMessage("B1", "😂")); }, true, true },
        { "the same gesture again", [&] { hear(reactMessage("B1", "😂")); }, false, false },
    };
    QImage before = bea->grab().toImage();
    EXPECT_GT(bea->freshPictures(), 0);
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        const int count = bea->freshPictures();
        change.make();
        ASSERT_NE(bea->turn(), 0.0) << "the turn goes through the picture";
        const QImage now = bea->grab().toImage();
        EXPECT_EQ(bea->freshPictures() > count, change.drawnAnew);
        EXPECT_EQ(now != before, change.looksNew);
        before = now;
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

// An emoji laid out once (a reaction button's, the banner's popcorn) lands on the very pixels
// drawText gives it with the same alignment, at rest, swollen by the pop and after its font
// changes.
TEST(TheatreEmojiLines, DrawWhereDrawTextWouldWithoutLayingOutAgain)
{
    const QColor ground(0xFF2A1830);
    auto paint = [&](double scale, int pixels, const std::function<void(QPainter &)> &text) {
        QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(36.5, 35.25);
        painter.scale(scale, scale);
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(QColor(0xFFF3E6F5));
        text(painter);
        return image;
    };
    QImage blank(72, 72, QImage::Format_ARGB32_Premultiplied);
    blank.fill(ground);
    const QRectF box(-22, -22, 44, 44);
    QStringList texts = theatre::kReactions;
    texts << QStringLiteral("Ab");
    const int alignments[] = { Qt::AlignCenter,
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight,
                               Qt::AlignRight | Qt::AlignBottom };
    for (const QString &text : std::as_const(texts)) {
        theatre::LaidOutLine line(text);
        for (const int flags : alignments) {
            for (const int pixels : { 22, 30 }) {
                for (const double scale : { 1.0, 1.23, 1.45 }) {
                    SCOPED_TRACE(QStringLiteral("%1 (%2) at %3 px × %4")
                                     .arg(text)
                                     .arg(flags, 0, 16)
                                     .arg(pixels)
                                     .arg(scale)
                                     .toStdString());
                    const QImage expected = paint(scale, pixels, [&](QPainter &painter) {
                        painter.drawText(box, flags, text);
                    });
                    ASSERT_NE(expected, blank);
                    for (int again = 0; again < 2; ++again)
                        EXPECT_EQ(
                            paint(scale, pixels, [&](QPainter &p) { line.draw(p, box, flags); }),
                            expected);
                }
            }
        }
    }
}

TEST_F(TheatreScreen, AFloodOfReactionsRisesThirtyAtATime)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    for (int i = 0; i < 40; ++i) {
        hear(reactMessage("B1", theatre::kReactions[i % 6]));
        clock.advance(25ms);
    }
    settle();
    EXPECT_LE(room().reactions().size(), 30);
    EXPECT_EQ(theatre.reactions()->spots().size(), room().reactions().size());
    EXPECT_EQ(theatre.reactions()->spots().front().id, room().reactions().front().id);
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
    QObject::connect(&line, &theatre::TimeLine::released, &line,
                     [&released](Millis at) { released = at; });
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

TEST_F(TheatreScreen, CameraPanelShowsWhoIsComingAndResizesInTurn)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B1", "B2" };
    reads.links["B1"] = watch::CallLink::connecting;
    reads.av["B2"] = { true, false, false };
    reads.cameras["B2"] = testing::widgetView("cal");
    QWidget area;
    area.resize(1280, 720);
    FloatingCams cams(reads, *state, frames, &area);
    cams.setGeometry(area.rect());
    area.show();
    settle();
    QList<theatre::CamTile *> tiles = cams.tiles();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->label(), "Bea");
    EXPECT_FALSE(tiles[0]->showsVideo());
    EXPECT_EQ(tiles[1]->label(), "Cal");
    EXPECT_TRUE(tiles[1]->showsVideo());
    EXPECT_TRUE(tiles[1]->spec().muted);
    EXPECT_EQ(cams.panelRect().topLeft(), QPoint(1280 - 216 - 16, 44));
    // Input outside the panel reaches the theatre.
    EXPECT_FALSE(cams.mask().contains(QPoint(20, 20)));
    EXPECT_TRUE(cams.mask().contains(cams.panelRect().center()));

    QList<int> sides;
    for (int tap = 0; tap < 4; ++tap) {
        sides << cams.tileSize();
        cams.sizeButton()->click();
    }
    EXPECT_EQ(sides, QList<int>({ 200, 270, 140, 200 }));
    pass(FloatingCams::kResize);
    EXPECT_EQ(cams.tiles()[0]->width(), 270);

    // Dragged far off and the window shrinks: pulled back inside.
    cams.dragBy(QPointF(4000, 4000));
    area.resize(600, 500);
    cams.setGeometry(area.rect());
    settle();
    EXPECT_LE(cams.panelRect().right(), 600);
    EXPECT_GE(cams.panelRect().top(), 0);

    // Everyone connected with cameras off: no panel.
    reads.links.clear();
    reads.av["B2"] = { false, true, false };
    reads.announce();
    EXPECT_TRUE(cams.tiles().isEmpty());
    EXPECT_TRUE(cams.findChild<QWidget *>("camPanel")->isHidden());
}

// A tap on the size button grows or shrinks the tiles into the new size over 250 ms, overshooting
// a little before they settle, with the panel wrapped round them; then the frame clock rests. A
// tap half way carries on from the size the tiles have then.
TEST_F(TheatreScreen, CameraTilesGrowIntoEachNewSizeOnTheFrameClock)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B1" };
    reads.links["B1"] = watch::CallLink::connecting;
    QWidget area;
    area.resize(1280, 720);
    FloatingCams cams(reads, *state, frames, &area);
    cams.setGeometry(area.rect());
    area.show();
    settle();
    ASSERT_EQ(cams.tiles().size(), 1);
    theatre::CamTile *tile = cams.tiles()[0];
    EXPECT_FALSE(frames.isTicking()) << "nothing moves before a tap";

    struct Step
    {
        int from;
        int to;
    };
    for (const Step step : { Step { 200, 270 }, Step { 270, 140 }, Step { 140, 200 } }) {
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(step.from).arg(step.to).toStdString());
        ASSERT_EQ(tile->width(), step.from);
        cams.sizeButton()->click();
        EXPECT_EQ(cams.tileSize(), step.to);
        EXPECT_EQ(tile->width(), step.from) << "starts from the old size";
        const int sign = step.to > step.from ? 1 : -1;
        int beyond = 0;
        QList<int> seen;
        for (Millis at { 0 }; at < FloatingCams::kResize; at += 10ms) {
            pass(10ms);
            seen << tile->width();
            EXPECT_EQ(tile->height(), tile->width());
            EXPECT_EQ(cams.panelRect().width(), tile->width() + 16);
            beyond = std::max(beyond, sign * (tile->width() - step.to));
        }
        EXPECT_GT(beyond, 0) << "eases out past the new size";
        EXPECT_GT(QSet<int>(seen.begin(), seen.end()).size(), 5) << "moves in steps, not at once";
        pass(20ms);
        EXPECT_EQ(tile->width(), step.to);
        EXPECT_EQ(cams.panelRect().width(), step.to + 16);
        EXPECT_EQ(cams.panelRect().right(), 1280 - 16 - 1) << "the panel keeps its place";
        EXPECT_FALSE(cams.isResizing());
        EXPECT_FALSE(frames.isTicking());
    }

    cams.sizeButton()->click(); // 200 to 270
    pass(60ms);
    const int midway = tile->width();
    EXPECT_GT(midway, 200);
    EXPECT_LT(midway, 270);
    cams.sizeButton()->click(); // on to 140, from where it is
    EXPECT_EQ(tile->width(), midway);
    pass(FloatingCams::kResize + 20ms);
    EXPECT_EQ(tile->width(), 140);
}

TEST_F(TheatreScreen, ACameraTileKeepsItsNameAndBadgeOverTheVideo)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B2" };
    reads.av["B2"] = { true, false, false };
    reads.cameras["B2"] = testing::widgetView("picture");
    QWidget area;
    area.resize(1280, 720);
    FloatingCams cams(reads, *state, frames, &area);
    cams.setGeometry(area.rect());
    area.show();
    settle();
    ASSERT_EQ(cams.tiles().size(), 1);
    theatre::CamTile *tile = cams.tiles()[0];
    // The video fills the face with pure red, as a camera's picture would cover it.
    auto *view = tile->findChild<QWidget *>("picture");
    ASSERT_TRUE(view);
    QPalette red = view->palette();
    red.setColor(QPalette::Window, Qt::red);
    view->setPalette(red);
    view->setAutoFillBackground(true);
    const QImage shot = tile->grab().toImage();
    const int bottom = tile->height() - 6 - 20;
    // The pill darkens the picture under it and carries the name in white.
    EXPECT_LT(QColor(shot.pixel(8, bottom + 10)).red(), 160);
    int white = 0;
    for (int x = 6; x < 60; ++x) {
        for (int y = bottom; y < bottom + 20; ++y)
            white += QColor(shot.pixel(x, y)).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(white, 10);
    // Above the pill the picture shows as it is.
    EXPECT_EQ(QColor(shot.pixel(tile->width() / 2, tile->height() / 2)), QColor(Qt::red));
    // The muted badge sits over the video too, four after the pill.
    const QPoint badge = tile->findChild<theatre::MutedBadge *>()->geometry().topLeft();
    EXPECT_EQ(QColor(shot.pixel(badge + QPoint(3, 9))), QColor(0xE0, 0x45, 0x5A));
}

TEST_F(TheatreScreen, TheSharersNameIsNotHiddenByTheOpenCurtains)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B2" };
    reads.sharing = QStringLiteral("B2");
    reads.screens["B2"] = testing::widgetView("screen");
    // Stage frames of a small, the story's and a wide window.
    for (const QSize size : { QSize(480, 270), QSize(754, 424), QSize(1280, 720) }) {
        SCOPED_TRACE(size.width());
        QWidget frame;
        frame.resize(size);
        ScreenStage stage(reads, *state, frames, &frame);
        Curtains curtains(true, true, frames, &frame);
        stage.setGeometry(frame.rect());
        curtains.setGeometry(frame.rect());
        frame.show();
        settle();
        QLabel *chip = nullptr;
        for (QLabel *label : stage.findChildren<QLabel *>())
            chip = label->text() == QStringLiteral("🖥️ Cal is sharing their screen") ? label : chip;
        ASSERT_TRUE(chip);
        const QRect line = chip->geometry();
        EXPECT_TRUE(frame.rect().contains(line));
        // What the curtains paint over the stage, alone on a clear picture.
        QImage over(size, QImage::Format_ARGB32_Premultiplied);
        over.fill(Qt::transparent);
        curtains.render(&over, QPoint(), QRegion(), QWidget::DrawChildren);
        int covered = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x)
                covered += qAlpha(over.pixel(x, y)) > 0 ? 1 : 0;
        }
        EXPECT_EQ(covered, 0) << "of " << line.width() * line.height() << " at " << line.x()
                              << "," << line.y();
    }
}

// While the sharer's link is still coming the stage waits; once the call gave that link up it
// says so instead of waiting on for a screen that cannot come; the picture replaces either.
TEST_F(TheatreScreen, AFriendsScreenWaitsWhileTheLinkComesAndSaysWhenItFailed)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B2" };
    reads.sharing = QStringLiteral("B2");
    QWidget frame;
    frame.resize(754, 424);
    ScreenStage stage(reads, *state, frames, &frame);
    stage.setGeometry(frame.rect());
    frame.show();
    settle();
    auto *wait = stage.findChild<Popcorn *>();
    ASSERT_TRUE(wait);
    const struct
    {
        watch::CallLink link;
        QString says;
    } links[] = {
        { watch::CallLink::connecting, ScreenStage::kOnItsWay },
        { watch::CallLink::failed, theatre::CamTile::kFailed },
        { watch::CallLink::connected, ScreenStage::kOnItsWay },
    };
    for (const auto &[link, says] : links) {
        SCOPED_TRACE(says.toStdString());
        reads.links["B2"] = link;
        reads.announce();
        settle();
        EXPECT_TRUE(wait->isVisible());
        EXPECT_EQ(wait->message(), says);
        EXPECT_TRUE(stage.rect().contains(wait->geometry())) << "the longer text fits too";
        if (link == watch::CallLink::failed) {
            // The camera panel over it tells the same.
            FloatingCams cams(reads, *state, frames, &frame);
            cams.setGeometry(frame.rect());
            cams.show();
            settle();
            ASSERT_EQ(cams.tiles().size(), 1);
            EXPECT_EQ(cams.tiles()[0]->spec().link, watch::CallLink::failed);
            ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
            frame.grab().save(df::paths::screenshots()
                              + QStringLiteral("/screen-stage-call-failed.png"));
        }
    }
    reads.screens["B2"] = testing::widgetView("screen");
    reads.announce();
    settle();
    EXPECT_TRUE(stage.showsPicture());
    EXPECT_FALSE(wait->isVisible());
}

TEST_F(TheatreScreen, LayerShowsTheInvitationThenTheTheatreOfEachRoom)
{
    ready();
    world["watchParties"].push_back(testing::partyJson("PX", "B1", "invited"));
    nextSnapshot();
    WatchLayer layer(*centre, *state);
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
    EXPECT_TRUE(velvet(waiting.pixelColor(curtainSpot))) << waiting.pixelColor(curtainSpot).name().toStdString();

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

// The camera panel stays clear of the top bar's Invite and Leave, where it starts, after a drag
// to the top and in a small window.
TEST_F(TheatreScreen, TheCameraPanelLeavesInviteAndLeaveFree)
{
    ready();
    openRoom();
    listMembers({ "ME", "B1" });
    for (const QSize size : { QSize(1280, 720), QSize(900, 600), QSize(720, 520) }) {
        SCOPED_TRACE(size.width());
        WatchScreen &theatre = show(false, size);
        seat({ "ME", "B1" }); // her call is still connecting: she has a tile
        FloatingCams &cams = *theatre.cams();
        ASSERT_EQ(cams.tiles().size(), 1);
        theatre::TopBar &bar = *theatre.topBar();
        auto onScreen
            = [&theatre](QWidget *w) { return QRect(w->mapTo(&theatre, QPoint(0, 0)), w->size()); };
        auto clear = [&] {
            const QRect panel(cams.mapTo(&theatre, cams.panelRect().topLeft()),
                              cams.panelRect().size());
            for (QWidget *button : { static_cast<QWidget *>(bar.inviteButton()),
                                     static_cast<QWidget *>(bar.leaveButton()) }) {
                if (button->isVisibleTo(&theatre)) {
                    EXPECT_FALSE(panel.intersects(onScreen(button)))
                        << button->accessibleName().toStdString();
                }
            }
        };
        clear();
        if (size.width() == 1280) {
            const QString folder = df::paths::screenshots();
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(theatre.grab().save(folder + QStringLiteral("/theatre-camera-panel.png")));
        }
        cams.dragBy(QPointF(0, -1000));
        clear();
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

// "Turn camera on" where no camera opens says why in the window's message area, from the
// theatre's controls and from the floating window's; a camera that opens says nothing.
TEST_F(TheatreScreen, ACameraThatDoesNotOpenSaysWhy)
{
    ready();
    openRoom();
    call().noCamera = true;
    QWidget window;
    window.resize(1000, 500);
    auto *messages = new MessageArea(&window, clock);
    auto *controls = new theatre::Controls(room(), *centre, frames, &window);
    controls->setGeometry(0, 0, 1000, 80);
    auto *mini = new WatchMini(*centre, *state, room(), &window);
    mini->setGeometry(0, 100, 400, 220);
    window.show();
    settle();
    struct Case
    {
        const char *name;
        QAbstractButton *button;
    };
    for (const Case &c : { Case { "the theatre", controls->camButton() },
                           Case { "the floating window", mini->camButton() } }) {
        SCOPED_TRACE(c.name);
        c.button->click();
        pass(20ms);
        EXPECT_FALSE(room().avOf(room().me()).cam);
        EXPECT_EQ(messages->current(), theatre::kNoCamera);
        ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
        ASSERT_TRUE(window.grab().save(df::paths::screenshots()
                                       + QStringLiteral("/theatre-no-camera.png")));
        clock.advance(MessageArea::kDuration * 3);
        settle();
        EXPECT_EQ(messages->current(), "");
    }

    call().noCamera = false;
    controls->camButton()->click();
    pass(20ms);
    EXPECT_TRUE(room().avOf(room().me()).cam);
    EXPECT_EQ(messages->current(), "");
}

} // namespace
} // namespace df
