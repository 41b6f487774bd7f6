// The seat row of the theatre over a room made of the room's fakes: each sender's latest
// reaction acted out, a stranger's empty place, seats growing in and turning with the bob, a
// person drawn afresh only when they look different, and the reactions rising over the seats.

#include "avatars/character_view.h"
#include "theatre_fixture.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_seats.h"
#include "widgets/emoji_text.h"

#include <QDir>
#include <QPainter>
#include <df_build/paths.h>
#include <gtest/gtest.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::reactMessage;
using testing::settle;
using testing::Theatre;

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

TEST_F(TheatreScreen, SeatsActOutEachSendersLatestReaction)
{
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    hear({ { "t", "av" },
           { "from", "B1" },
           { "mic", false },
           { "cam", false },
           { "screen", false } });
    theatre::Seat *bea = theatre.seats()->seats().at(1);
    EXPECT_TRUE(bea->showsMuted());
    EXPECT_FALSE(theatre.seats()->seats().at(0)->showsMuted());

    hear(reactMessage("B1", "😂"));
    EXPECT_EQ(bea->gesture(), "laugh");
    ASSERT_EQ(theatre.reactions()->spots().size(), 1);
    const double c = theatre::seatWidth(1280, 2);
    EXPECT_DOUBLE_EQ(theatre.reactions()->spots()[0].centreX, 1.5 * c + theatre::rowLeft(1280, 2));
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

// A line laid out once (a reaction button's, the banner's popcorn) draws the same pixels at rest,
// swollen by the pop and after its font changes as one laid out afresh, within a pixel of where
// drawText puts the same glyphs with the same alignment; it is laid out again only for a new font.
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
    // Where the ink is: the pixels that are not the ground.
    auto inked = [&](const QImage &image) {
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != ground.rgba())
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    QImage blank(72, 72, QImage::Format_ARGB32_Premultiplied);
    blank.fill(ground);
    const QRectF box(-22, -22, 44, 44);
    QStringList texts = theatre::kReactions;
    texts << QStringLiteral("Ab") << QStringLiteral("Ab 😂");
    const int alignments[] = { Qt::AlignCenter,
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight,
                               Qt::AlignRight | Qt::AlignBottom };
    kit::EmojiPictures pictures;
    for (const QString &text : std::as_const(texts)) {
        EmojiText line(text);
        for (const int pixels : { 22, 30 }) {
            for (const int flags : alignments) {
                for (const double scale : { 1.0, 1.23, 1.45 }) {
                    SCOPED_TRACE(QStringLiteral("%1 (%2) at %3 px × %4")
                                     .arg(text)
                                     .arg(flags, 0, 16)
                                     .arg(pixels)
                                     .arg(scale)
                                     .toStdString());
                    // A turn of the event loop: its share of new emoji pictures starts again.
                    QCoreApplication::processEvents();
                    const QImage expected = paint(scale, pixels, [&](QPainter &painter) {
                        ASSERT_TRUE(drawEmojiText(pictures, painter, box, flags, text));
                    });
                    ASSERT_NE(expected, blank);
                    for (int again = 0; again < 2; ++again)
                        EXPECT_EQ(paint(scale,
                                        pixels,
                                        [&](QPainter &p) { line.draw(pictures, p, box, flags); }),
                                  expected);
                    // Where drawText takes the same glyphs (words, and emoji the text font lacks,
                    // which it takes from the colour font), the ink lies where its does.
                    if (text != QStringLiteral("Ab") && text != QStringLiteral("🍿")
                        && text != QStringLiteral("👏"))
                        continue;
                    const QRect drawn = inked(paint(scale, pixels, [&](QPainter &painter) {
                        painter.drawText(box, flags, text);
                    }));
                    const QRect words = inked(expected);
                    // An emoji's picture is made for the screen's pixels: swollen, it is
                    // smoothed a pixel wider.
                    const int near = scale == 1.0 ? 1 : 2;
                    EXPECT_LE(std::abs(words.left() - drawn.left()), near);
                    EXPECT_LE(std::abs(words.top() - drawn.top()), near);
                    EXPECT_LE(std::abs(words.right() - drawn.right()), near);
                    EXPECT_LE(std::abs(words.bottom() - drawn.bottom()), near);
                }
            }
        }
        EXPECT_EQ(line.layoutsMade(), 2) << "once for each font";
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

} // namespace
} // namespace df
