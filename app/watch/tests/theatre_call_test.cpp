// The call's pictures in the theatre over a watch centre on the fake network: the floating
// camera panel and its tiles, a friend's shared screen on the stage, and a camera that does not
// open.

#include "tests/themed.h"
#include "theatre_fixture.h"
#include "watch/mini_face.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"
#include "watch/watch_mini.h"
#include "widgets/message_area.h"
#include "widgets/theme_theatre.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <df_build/paths.h>
#include <gtest/gtest.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::ReadsStub;
using testing::settle;
using testing::Theatre;

using TheatreScreen = Theatre;

// The camera panel alone over a shown area of 1280 × 720.
struct CamsShown
{
    CamsShown(RoomReads &reads, AppState &state, kit::FrameClock &frames)
    {
        area.resize(1280, 720);
        cams.emplace(reads, state, frames, &area);
        cams->setGeometry(area.rect());
        area.show();
        settle();
    }

    QWidget area;
    std::optional<FloatingCams> cams;
};

TEST_F(TheatreScreen, CameraPanelShowsWhoIsComingAndResizesInTurn)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B1", "B2" };
    reads.links["B1"] = watch::CallLink::connecting;
    reads.av["B2"] = { true, false, false };
    reads.cameras["B2"] = testing::widgetView("cal");
    CamsShown shown(reads, *state, frames);
    FloatingCams &cams = *shown.cams;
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
    shown.area.resize(600, 500);
    cams.setGeometry(shown.area.rect());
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
    CamsShown shown(reads, *state, frames);
    FloatingCams &cams = *shown.cams;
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
    CamsShown shown(reads, *state, frames);
    FloatingCams &cams = *shown.cams;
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

// The chip that names the sharer shows its whole text between the open curtains, on one line
// where it fits and on more where the stage is narrow or the name long.
TEST_F(TheatreScreen, TheSharersNameIsNotHiddenByTheOpenCurtains)
{
    world["connections"].push_back(
        testing::person(QStringLiteral("B3"), QStringLiteral("Bartholomew Featherstonehaugh")));
    ready();
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    for (const auto &[sharer, name] :
         { std::pair { "B2", "Cal" }, std::pair { "B3", "Bartholomew Featherstonehaugh" } }) {
        ReadsStub reads;
        reads.present = { "ME", sharer };
        reads.sharing = QString::fromLatin1(sharer);
        reads.screens[sharer] = testing::widgetView("screen");
        const QString text = QStringLiteral("🖥️ %1 is sharing their screen").arg(name);
        // Stage frames of the smallest window, a small, the story's and a wide window.
        for (const QSize size :
             { QSize(284, 160), QSize(480, 270), QSize(754, 424), QSize(1280, 720) }) {
            SCOPED_TRACE((QString::number(size.width()) + u' ' + name).toStdString());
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
                chip = label->text() == text ? label : chip;
            ASSERT_TRUE(chip);
            const QRect line = chip->geometry();
            EXPECT_TRUE(frame.rect().contains(line));
            // Whole: as wide as its one line, or as tall as its lines at its width.
            if (chip->wordWrap())
                EXPECT_GE(chip->height(), chip->heightForWidth(chip->width()));
            else
                EXPECT_GE(chip->width(), chip->sizeHint().width());
            // What the curtains paint over the stage, alone on a clear picture.
            QImage over(size, QImage::Format_ARGB32_Premultiplied);
            over.fill(Qt::transparent);
            curtains.render(&over, QPoint(), QRegion(), QWidget::DrawChildren);
            int covered = 0;
            const QRect seen = line.intersected(frame.rect());
            for (int y = seen.top(); y <= seen.bottom(); ++y) {
                for (int x = seen.left(); x <= seen.right(); ++x)
                    covered += qAlpha(over.pixel(x, y)) > 0 ? 1 : 0;
            }
            EXPECT_EQ(covered, 0) << "of " << line.width() * line.height() << " at " << line.x()
                                  << "," << line.y() << " " << line.width() << "x" << line.height();
            if (size.width() == 284) {
                QImage shot(size, QImage::Format_ARGB32_Premultiplied);
                frame.render(&shot);
                shot.save(df::paths::screenshots()
                          + QStringLiteral("/screen-stage-chip-%1.png").arg(QLatin1String(sharer)));
            }
        }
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

// What a tile gives the accessibility tree under the name `name`, shown; null when nothing.
QAccessibleInterface *readOut(QWidget *tile, const QString &name)
{
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(tile);
    for (int i = 0; read && i < read->childCount(); ++i) {
        QAccessibleInterface *child = read->child(i);
        if (child && !child->state().invisible && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

// "Connecting the call…" on a tile is read out as the tile's text, whole under the spinner at
// every tile size; a link that failed or a picture that came says it no more.
TEST_F(TheatreScreen, ATileWhoseCallIsConnectingSaysSoAloud)
{
    testing::Themed themed;
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B1" };
    reads.links["B1"] = watch::CallLink::connecting;
    CamsShown shown(reads, *state, frames);
    FloatingCams &cams = *shown.cams;
    ASSERT_EQ(cams.tiles().size(), 1);
    theatre::CamTile *tile = cams.tiles()[0];
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    for (int size = 0; size < 3; ++size) {
        SCOPED_TRACE(cams.tileSize());
        QAccessibleInterface *line = readOut(tile, theatre::CamTile::kConnecting);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->role(), QAccessible::StaticText);
        // Below the spinner, above the name's pill, inside the face.
        const QRect at(tile->mapFromGlobal(line->rect().topLeft()), line->rect().size());
        const QRect face = tile->rect().adjusted(3, 3, -3, -3);
        EXPECT_TRUE(face.contains(at)) << at.y() << "+" << at.height();
        EXPECT_GE(at.top(), tile->height() / 2 - 4) << "under the spinner";
        EXPECT_LE(at.bottom(), tile->height() - 6 - 20) << "over the name";
        EXPECT_GE(at.height(), TheatreType().camLabel) << "a whole line";
        tile->grab().save(df::paths::screenshots()
                          + QStringLiteral("/cam-tile-connecting-%1.png").arg(cams.tileSize()));
        cams.sizeButton()->click();
        clock.advance(FloatingCams::kResize);
        settle();
    }

    struct Case
    {
        const char *name;
        watch::CallLink link;
        bool picture;
    };
    for (const Case &c : { Case { "failed", watch::CallLink::failed, false },
                           Case { "a picture came", watch::CallLink::connected, true } }) {
        SCOPED_TRACE(c.name);
        reads.links["B1"] = c.link;
        reads.av["B1"] = { c.picture, false, false };
        if (c.picture)
            reads.cameras["B1"] = testing::widgetView("bea");
        reads.announce();
        settle();
        ASSERT_EQ(cams.tiles().size(), 1);
        EXPECT_FALSE(readOut(cams.tiles()[0], theatre::CamTile::kConnecting));
    }
}

// A friend's call that could not connect says so in words the accessibility tree reads, whole at
// every tile size, with "Try again" under them: a tap asks the room's call to try that link anew.
TEST_F(TheatreScreen, AFailedCallSaysSoAloudAndOffersToTryAgain)
{
    ready();
    openRoom();
    listMembers({ "ME", "B1" });
    call().links["B1"] = watch::CallLink::failed;
    WatchScreen &theatre = show(false, { 1280, 720 });
    seat({ "ME", "B1" });
    FloatingCams &cams = *theatre.cams();
    ASSERT_EQ(cams.tiles().size(), 1);
    theatre::CamTile &tile = *cams.tiles()[0];
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    for (int size = 0; size < 3; ++size) {
        SCOPED_TRACE(cams.tileSize());
        QLabel *line = tile.failedLine();
        QPushButton *again = tile.tryAgainButton();
        ASSERT_TRUE(line && again);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), theatre::CamTile::kFailed);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(line);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), theatre::CamTile::kFailed);
        EXPECT_TRUE(again->isVisible());
        EXPECT_EQ(again->text(), theatre::CamTile::kTryAgain);
        // Whole: every line of the text, and the button, inside the tile's face above its name.
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        const QRect face = tile.rect().adjusted(3, 3, -3, -(6 + 20));
        EXPECT_TRUE(face.contains(line->geometry()))
            << line->geometry().y() << "+" << line->geometry().height();
        EXPECT_TRUE(face.contains(again->geometry())) << again->geometry().y();
        EXPECT_FALSE(line->geometry().intersects(again->geometry()));
        tile.grab().save(df::paths::screenshots()
                         + QStringLiteral("/cam-tile-failed-%1.png").arg(cams.tileSize()));
        cams.sizeButton()->click();
        clock.advance(FloatingCams::kResize);
        settle();
    }

    record->clear();
    tile.tryAgainButton()->click();
    settle();
    EXPECT_TRUE(record->contains("call redials B1")) << record->join(", ").toStdString();

    // While the call tries again the tile says it is connecting, without the words or the button.
    call().links["B1"] = watch::CallLink::connecting;
    Q_EMIT call().changed();
    settle();
    ASSERT_EQ(cams.tiles().size(), 1);
    EXPECT_FALSE(cams.tiles()[0]->failedLine()->isVisible());
    EXPECT_FALSE(cams.tiles()[0]->tryAgainButton()->isVisible());
}

// A friend whose link is up but brings no sound though their microphone is on: their tile says so,
// over their picture where one comes, whole and aloud, with Try again; once their sound comes the
// words go and the picture stays.
TEST_F(TheatreScreen, ALinkWithoutSoundSaysSoOverThePictureAndOffersToTryAgain)
{
    ready();
    ReadsStub reads;
    reads.present = { "ME", "B1", "B2" };
    reads.av["B1"] = { false, true, false };
    reads.av["B2"] = { true, true, false };
    reads.cameras["B2"] = testing::widgetView("cal");
    reads.unheard = { "B1", "B2" };
    QWidget area;
    area.resize(1280, 720);
    QStringList redialled;
    FloatingCams cams(
        reads, *state, frames, &area, [&](const QString &id) { redialled.append(id); });
    cams.setGeometry(area.rect());
    area.show();
    settle();
    const QList<theatre::CamTile *> tiles = cams.tiles();
    ASSERT_EQ(tiles.size(), 2) << "a friend without a camera shows too";
    EXPECT_FALSE(tiles[0]->showsVideo());
    EXPECT_TRUE(tiles[1]->showsVideo()) << "the picture still comes";
    for (theatre::CamTile *tile : tiles) {
        SCOPED_TRACE(tile->label().toStdString());
        QLabel *line = tile->failedLine();
        ASSERT_TRUE(line && tile->tryAgainButton());
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), theatre::CamTile::kNoSound);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name),
                  theatre::CamTile::kNoSound);
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        EXPECT_TRUE(tile->tryAgainButton()->isVisible());
        // Over the picture, not under it.
        EXPECT_EQ(tile->childAt(line->geometry().center()), line);
        EXPECT_EQ(tile->childAt(tile->tryAgainButton()->geometry().center()),
                  tile->tryAgainButton());
    }
    ASSERT_TRUE(QDir().mkpath(df::paths::screenshots()));
    area.grab(cams.panelRect())
        .save(df::paths::screenshots() + QStringLiteral("/cam-tiles-no-sound.png"));
    tiles[1]->tryAgainButton()->click();
    EXPECT_EQ(redialled, QStringList { "B2" });

    reads.unheard.clear();
    reads.announce();
    settle();
    ASSERT_EQ(cams.tiles().size(), 1) << "a friend heard without a camera needs no tile";
    EXPECT_TRUE(cams.tiles()[0]->showsVideo());
    EXPECT_FALSE(cams.tiles()[0]->failedLine()->isVisible());
    EXPECT_FALSE(cams.tiles()[0]->tryAgainButton()->isVisible());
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
    auto *mini = new WatchMini(*centre, *state, room(), frames, &window);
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
