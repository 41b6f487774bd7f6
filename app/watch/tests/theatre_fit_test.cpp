// The theatre fits the window at its smallest size and larger: every control whole, inside the
// theatre and apart from every other. The theatre is held as the watch layer holds it, a child set
// to the window's size, so a row wider than the window cannot widen it.

#include "theatre_fixture.h"
#include "watch/stream_stage.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"
#include "watch/watch_layer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <df_build/paths.h>
#include <gtest/gtest.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;
using testing::mediaMessage;

class TheatreFit : public testing::Theatre
{
protected:
    ~TheatreFit() override { host.reset(); }

    WatchScreen &showIn(QSize size)
    {
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto *theatre = new WatchScreen(*centre, *state, room(), false, frames, host.get());
        theatre->setGeometry(QRect(QPoint(), size));
        host->show();
        settle();
        pass(100ms);
        return *theatre;
    }

    std::unique_ptr<QWidget> host;
};

// The controls a person reaches in the theatre, where they show on it.
QList<std::pair<QWidget *, QRect>> controlsOf(WatchScreen &theatre)
{
    QList<std::pair<QWidget *, QRect>> shown;
    theatre::Controls *row = theatre.controls();
    QList<QWidget *> controls { row->playButton(),
                                row->backButton(),
                                row->forwardButton(),
                                row->timeLine(),
                                row->micButton(),
                                row->camButton(),
                                row->shareButton(),
                                row->floatButton(),
                                theatre.topBar()->inviteButton(),
                                theatre.topBar()->leaveButton() };
    for (theatre::ReactionButton *reaction : row->reactionButtons())
        controls << reaction;
    for (QWidget *control : controls)
        if (control->isVisibleTo(&theatre))
            shown.append({ control, QRect(control->mapTo(&theatre, QPoint()), control->size()) });
    return shown;
}

TEST_F(TheatreFit, EveryControlShowsWholeAndApartAtEachSize)
{
    shapeRoom = [this](WatchRoom::Parts &parts) {
        parts.browser = std::make_unique<FakeBrowser>(clock, record);
    };
    ready();
    openRoom();
    listMembers({ "ME", "B1" }); // Cal can still be invited
    seat({ "ME", "B1" });
    struct Case
    {
        const char *name;
        QSize size;
        bool stream; // a browser film, with the button that floats the call
    };
    const Case cases[] = {
        { "smallest", { 720, 520 }, false },       { "short", { 720, 560 }, false },
        { "middle", { 900, 600 }, false },         { "wide", { 1280, 720 }, false },
        { "smallest-stream", { 720, 520 }, true }, { "wide-stream", { 1280, 720 }, true },
    };
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stream && !room().media())
            hear(mediaMessage("stream", "B1", "Trip", 0));
        WatchScreen &theatre = showIn(c.size);
        ASSERT_TRUE(
            theatre.grab().save(folder + QStringLiteral("/theatre-fit-%1.png").arg(c.name)));
        EXPECT_EQ(theatre.size(), c.size);
        const QRect whole = theatre.rect();
        const auto controls = controlsOf(theatre);
        EXPECT_EQ(controls.size(), c.stream ? 16 : 15);
        for (int i = 0; i < controls.size(); ++i) {
            const auto &[control, place] = controls[i];
            const std::string name = control->accessibleName().toStdString();
            EXPECT_TRUE(whole.contains(place)) << name;
            // Not cut by the row or bar it sits in.
            const QWidget *holder = control->parentWidget();
            EXPECT_TRUE(holder->rect().contains(control->geometry())) << name;
            EXPECT_GE(place.width(), control->sizeHint().width()) << name;
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(place.intersects(controls[j].second))
                    << name << " lies over " << controls[j].first->accessibleName().toStdString();
        }
        // The control row keeps clear of the stage above it and the seats below it.
        const QRect row(theatre.controls()->pos(), theatre.controls()->size());
        EXPECT_LE(QRect(theatre.stage()->pos(), theatre.stage()->size()).bottom(), row.top());
        for (const auto &[control, place] : controls) {
            if (theatre.controls()->isAncestorOf(control)) {
                EXPECT_TRUE(row.contains(place)) << control->accessibleName().toStdString();
            }
        }
        // The camera panel's first place leaves the picture and every control clear.
        auto *cams = theatre.findChild<FloatingCams *>();
        ASSERT_TRUE(cams);
        const QRect panel(cams->mapTo(&theatre, cams->panelRect().topLeft()),
                          cams->panelRect().size());
        EXPECT_FALSE(panel.isEmpty()) << "Bea's call is on its way: a tile shows";
        const QRect picture(
            theatre.stage()->mapTo(&theatre, theatre.stage()->frameRect().topLeft()),
            theatre.stage()->frameRect().size());
        EXPECT_FALSE(panel.intersects(picture)) << "the camera panel lies over the picture";
        for (const auto &[control, place] : controls) {
            EXPECT_FALSE(panel.intersects(place))
                << "the camera panel lies over " << control->accessibleName().toStdString();
        }
        // Each of the card's choices shows whole, where the card's column has been scrolled to it.
        if (theatre::StageCard *card = theatre.stage()->card()) {
            auto *column = card->findChild<QScrollArea *>();
            ASSERT_TRUE(column);
            const QList<QPushButton *> choices = card->findChildren<QPushButton *>();
            EXPECT_EQ(choices.size(), 4);
            for (QPushButton *choice : choices) {
                column->ensureWidgetVisible(choice, 0, 0);
                const QRect seen(choice->mapTo(column->viewport(), QPoint()), choice->size());
                EXPECT_TRUE(column->viewport()->rect().contains(seen))
                    << choice->accessibleName().toStdString();
            }
        }
    }
}

// A browser film's stage in the window of a laptop (1280 × 800) and at the window's smallest size:
// its lines, checks and buttons each whole and none over another, the button that floats the call
// included.
TEST_F(TheatreFit, TheStreamStagesLinesAndButtonsStayApart)
{
    shapeRoom = [this](WatchRoom::Parts &parts) {
        auto browser = std::make_unique<FakeBrowser>(clock, record);
        browser->socket = false;
        parts.browser = std::move(browser);
    };
    ready();
    openRoom();
    seat({ "ME", "B1" });
    hear(mediaMessage("stream", "B1", "Trip", 0));
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QSize size : { QSize(1280, 800), QSize(720, 520) }) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        WatchScreen &theatre = showIn(size);
        auto *stage = theatre.findChild<StreamStage *>();
        ASSERT_TRUE(stage);
        ASSERT_TRUE(stage->floatButton()->isVisibleTo(&theatre));
        ASSERT_TRUE(theatre.grab().save(folder
                                        + QStringLiteral("/theatre-stream-stage-%1x%2.png")
                                              .arg(size.width())
                                              .arg(size.height())));
        // The card fits the stage's width; where it is taller, the stage scrolls.
        auto *card = stage->findChild<QFrame *>(QStringLiteral("stageCard"));
        ASSERT_TRUE(card);
        auto *column = stage->findChild<QScrollArea *>();
        ASSERT_TRUE(column);
        const QRect seen(card->mapTo(column->viewport(), QPoint()), card->size());
        EXPECT_GE(seen.left(), 0);
        EXPECT_LE(seen.right(), column->viewport()->rect().right());
        // As tall as its lines need at its width: squeezed, it takes the room between them first.
        EXPECT_GE(card->height(), card->heightForWidth(card->width()));
        // Scrolled down to the buttons, for a look.
        column->ensureWidgetVisible(stage->floatButton(), 0, 0);
        ASSERT_TRUE(theatre.grab().save(folder
                                        + QStringLiteral("/theatre-stream-stage-%1x%2-buttons.png")
                                              .arg(size.width())
                                              .arg(size.height())));
        // Every part of the card, and every button, where it shows in the card.
        QList<QWidget *> parts;
        for (QWidget *part : card->findChildren<QWidget *>())
            if (part->isVisibleTo(card)
                && (part->parentWidget() == card || qobject_cast<QPushButton *>(part)))
                parts << part;
        ASSERT_GE(parts.size(), 7);
        for (int i = 0; i < parts.size(); ++i) {
            QWidget *part = parts[i];
            const std::string name = part->metaObject()->className() + std::string(" ")
                + (qobject_cast<QLabel *>(part) ? qobject_cast<QLabel *>(part)->text()
                       : qobject_cast<QPushButton *>(part)
                       ? qobject_cast<QPushButton *>(part)->text()
                       : QString())
                      .toStdString();
            const QRect place(part->mapTo(card, QPoint()), part->size());
            EXPECT_TRUE(card->rect().contains(place)) << name;
            if (part->hasHeightForWidth())
                EXPECT_GE(part->height(), part->heightForWidth(part->width())) << name;
            else
                EXPECT_TRUE(part->width() >= part->sizeHint().width()
                            && part->height() >= part->sizeHint().height())
                    << name;
            for (int j = i + 1; j < parts.size(); ++j) {
                if (part->isAncestorOf(parts[j]))
                    continue;
                const QRect other(parts[j]->mapTo(card, QPoint()), parts[j]->size());
                EXPECT_FALSE(place.intersects(other))
                    << name << " lies over " << parts[j]->metaObject()->className();
            }
        }
    }
}

// A copy of another length, at the smallest window and a wide one: the notice that says so stays
// one line across the top of the picture, cut short where the picture is narrow.
TEST_F(TheatreFit, TheDifferentLengthNoticeStaysOneLineOverThePicture)
{
    ready();
    openRoom();
    seat({ "B1", "ME" });
    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    bool first = true;
    for (const QSize size : { QSize(720, 520), QSize(1280, 720) }) {
        SCOPED_TRACE(size.width());
        WatchScreen &theatre = showIn(size);
        if (first) {
            // Bea's film is ten minutes longer than the copy picked here.
            hear(mediaMessage("file", "B1", "Trip", 700000));
            theatre::StageCard *card = theatre.stage()->card();
            ASSERT_TRUE(card);
            card->setFilePicker([](QWidget *) -> QCoro::Task<std::optional<QString>> {
                co_return QStringLiteral("/films/Trip.mkv");
            });
            testing::runOn(clock, card->file(true));
            first = false;
        }
        testing::settle();
        ASSERT_TRUE(theatre.stage()->layers().banner);
        auto *banner = theatre.stage()->findChild<theatre::Banner *>();
        ASSERT_TRUE(banner);
        const QRect frame = theatre.stage()->frameRect();
        EXPECT_LE(banner->height() * 4, frame.height())
            << banner->height() << " of " << frame.height();
        EXPECT_EQ(banner->width(), frame.width() - 24);
        auto *line = banner->findChild<QLabel *>();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->accessibleName(), theatre::Banner::kText);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(banner->shownText()),
                  line->contentsRect().width());
        ASSERT_TRUE(theatre.grab().save(
            folder + QStringLiteral("/theatre-length-notice-%1.png").arg(size.width())));
    }
}

// Room after room in one program, the top bar's popcorn and Invite's emoji show as in the first:
// the bar of each new theatre paints the same pixels, after the last one's reactions popped.
TEST_F(TheatreFit, TheTopBarsEmojiStayWholeRoomAfterRoom)
{
    ready();
    WatchLayer layer(*centre, *state, frames);
    layer.resize(1000, 700);
    layer.show();
    settle();
    QImage first;
    for (int n = 1; n <= 22; ++n) {
        SCOPED_TRACE(n);
        openRoom();
        settle();
        WatchScreen *theatre = layer.screen();
        ASSERT_TRUE(theatre);
        seat({ "ME", "B1" });
        // Every reaction pops and rises, painted frame by frame as the program paints it.
        for (theatre::ReactionButton *reaction : theatre->controls()->reactionButtons()) {
            reaction->click();
            for (int frame = 0; frame < 2; ++frame) {
                pass(210ms);
                (void)layer.grab();
            }
        }
        pass(3s);
        theatre::TopBar *bar = theatre->topBar();
        ASSERT_TRUE(bar->inviteButton()->isVisible());
        QLabel *popcorn = nullptr;
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("🍿"))
                popcorn = label;
        }
        ASSERT_TRUE(popcorn);
        EXPECT_GE(popcorn->width(), popcorn->fontMetrics().horizontalAdvance(popcorn->text()));
        const QImage shown = bar->grab().toImage();
        if (first.isNull()) {
            first = shown;
            ASSERT_TRUE(
                first.save(df::paths::screenshots() + QStringLiteral("/theatre-bar-room-1.png")));
        } else if (shown != first) {
            shown.save(df::paths::screenshots()
                       + QStringLiteral("/theatre-bar-room-%1.png").arg(n));
            ADD_FAILURE() << "the top bar of room " << n << " differs from the first room's";
        }
        runOn(clock, centre->leave());
        settle();
    }
}

} // namespace
} // namespace df
