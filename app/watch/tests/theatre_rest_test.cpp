// What a theatre repaints while nothing happens in it, and while a film plays, counted on the
// fake frame clock: only what moves, no more often than it changes, and a film frame only where
// the picture is.

#include "green_frame.h"
#include "paint_log.h"
#include "theatre_fixture.h"
#include "watch/room/film_view.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"

#include <QApplication>
#include <QVideoSink>
#include <df_motion/character/motion_budget.h>
#include <gtest/gtest.h>
#include <thread>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::greenFrame;
using testing::PaintLog;
using testing::rectIn;
using testing::runOn;
using testing::settle;

class TheatreAtRest : public testing::Theatre
{
protected:
    // The characters' own life runs on the system clock; paused, what is counted is the theatre's.
    TheatreAtRest() { budget.setPaused(true); }
    ~TheatreAtRest() override { budget.setPaused(wasPaused); }

    // Fake time in steps shorter than a display frame, every step's work and paints done before
    // the next.
    void run(Millis span)
    {
        for (Millis at { 0 }; at < span; at += 4ms) {
            paintNow();
            clock.advance(4ms);
        }
        paintNow();
    }

    // What is owed, painted: the window system's own events (the window shown, exposed) come
    // through the event loop, not the posted events alone.
    static void paintNow()
    {
        settle();
        QApplication::processEvents();
        settle();
    }

    // Which widgets painted outside `allowed`, for a failure's message.
    static std::string paintedOutside(const PaintLog &log, const QRegion &allowed)
    {
        std::string names;
        for (const PaintLog::Paint &paint : log.paints) {
            if (!(paint.region - allowed).isEmpty() && paint.widget)
                names += std::string(paint.widget->metaObject()->className()) + " ";
        }
        return names;
    }

    motion::MotionBudget &budget = motion::MotionBudget::instance();
    const bool wasPaused = budget.paused();
};

// A room of two with a third on the way and nothing chosen: the lights twinkle, the seats bob and
// the empty seat's dots hop, for ten seconds. Each repaints only itself, and no more often than
// its motion changes what it shows; the stage, the bar and the controls are not touched.
TEST_F(TheatreAtRest, PaintsOnlyWhatMovesAndNoFasterThanItChanges)
{
    ready();
    openRoom();
    listMembers({ "ME", "B1", "B2" });
    WatchScreen &theatre = show(false);
    seat({ "ME", "B1" });
    run(2s); // seated, grown in
    const QList<theatre::Seat *> seats = theatre.seats()->seats();
    const QList<theatre::EmptySeat *> empty = theatre.seats()->emptySeats();
    ASSERT_EQ(seats.size(), 2);
    ASSERT_EQ(empty.size(), 1);
    ASSERT_TRUE(theatre.lights()->isTwinkling());
    ASSERT_TRUE(seats[0]->isBobbing());
    ASSERT_TRUE(empty[0]->isHopping());

    PaintLog log(theatre);
    run(10s);

    // The slow motion goes at the characters' idle rate, twelve a second; the dots twice that.
    const int lights = log.count(theatre.lights());
    EXPECT_GT(lights, 0) << "the lights twinkle";
    EXPECT_LE(lights, 10 * 12 + 1);
    for (const theatre::Seat *seat : seats) {
        const int bobs = log.count(seat);
        EXPECT_GT(bobs, 0) << "the seat bobs";
        EXPECT_LE(bobs, 10 * 12 + 1);
    }
    const int hops = log.count(empty[0]);
    EXPECT_GT(hops, 0) << "the dots hop";
    EXPECT_LE(hops, 10 * 24 + 1);

    const QRegion moving = QRegion(theatre.lights()->geometry()) + theatre.seats()->geometry();
    EXPECT_TRUE((log.everywhere() - moving).isEmpty()) << paintedOutside(log, moving);
    const QRect dots = rectIn(theatre, *empty[0], empty[0]->dotsRect());
    for (const PaintLog::Paint &paint : std::as_const(log.paints)) {
        if (paint.widget == empty[0]) {
            EXPECT_TRUE((paint.region - dots).isEmpty()) << "the hop repaints the dots alone";
        }
    }
}

// A reaction rises over the theatre: its arrival and each step of its rise repaint round the
// reaction, not the layer it rises in, which covers the whole theatre, nor the stage below.
TEST_F(TheatreAtRest, ARisingReactionRepaintsOnlyRoundItself)
{
    ready();
    openRoom();
    WatchScreen &theatre = show(false);
    seat({ "ME", "B1" });
    run(2s);
    PaintLog log(theatre);
    hear(testing::reactMessage("B1", "😂"));
    run(1s);
    ASSERT_EQ(theatre.reactions()->spots().size(), 1);

    // The lights and the seats go on moving beneath; the sender acts the reaction out.
    const QRegion moving = QRegion(theatre.lights()->geometry()) + theatre.seats()->geometry();
    int steps = 0;
    for (const PaintLog::Paint &paint : std::as_const(log.paints)) {
        if (paint.widget != theatre.reactions())
            continue;
        ++steps;
        const QRect box = (paint.region - moving).boundingRect();
        EXPECT_LE(box.width() * box.height(), 120 * 120) << "a step repaints round the glyph";
    }
    EXPECT_GT(steps, 10) << "the reaction rises";
}

// Frames of a playing film, with the clock standing so nothing else moves: each frame repaints
// the picture's rectangle and nothing beside it (not the black bars, not the stage round it).
TEST_F(TheatreAtRest, AFilmFrameRepaintsOnlyThePicture)
{
    QVideoSink sink;
    filmFrom(sink);
    ready();
    openRoom();
    WatchScreen &theatre = show(false);
    seat({ "ME", "B1" });
    theatre.stage()->card()->setFilePicker(
        [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return "/films/Trip.mkv"; });
    runOn(clock, theatre.stage()->card()->file(false));
    sink.setVideoFrame(greenFrame());
    run(2s); // the curtains have opened on the first frame
    auto *film = theatre.findChild<FilmView *>();
    ASSERT_TRUE(film);
    ASSERT_TRUE(film->isVisible());
    const QRect picture = rectIn(theatre, *film, film->pictureRect());
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_LT(picture.width(), film->width()) << "black shows beside the picture";

    PaintLog log(theatre);
    for (int i = 0; i < 10; ++i) {
        sink.setVideoFrame(greenFrame());
        paintNow();
    }
    EXPECT_EQ(log.count(film), 10);
    EXPECT_TRUE((log.everywhere() - picture).isEmpty()) << paintedOutside(log, picture);
}

// A decoder's frame: 640 x 360 in one of the 4:2:0 layouts decoders hand over, red on the left
// half and blue on the right; their U and V lie far apart, so a swapped pair shows.
QVideoFrame decodedFrame(qint64 startUs,
                         QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_YUV420P)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(640, 360), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    struct Yuv
    {
        uchar y, u, v;
    };
    const Yuv red { 82, 90, 240 };
    const Yuv blue { 41, 240, 110 };
    const bool vFirst
        = format == QVideoFrameFormat::Format_YV12 || format == QVideoFrameFormat::Format_NV21;
    const bool paired
        = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const Yuv &colour = x < frame.width() / 2 ? red : blue;
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = colour.y;
            if (y % 2 || x % 2)
                continue;
            const uchar first = vFirst ? colour.v : colour.u;
            const uchar second = vFirst ? colour.u : colour.v;
            if (paired) {
                frame.bits(1)[y / 2 * frame.bytesPerLine(1) + x] = first;
                frame.bits(1)[y / 2 * frame.bytesPerLine(1) + x + 1] = second;
            } else {
                frame.bits(1)[y / 2 * frame.bytesPerLine(1) + x / 2] = first;
                frame.bits(2)[y / 2 * frame.bytesPerLine(2) + x / 2] = second;
            }
        }
    }
    frame.unmap();
    frame.setStartTime(startUs);
    return frame;
}

// Whether the film's picture shows the decoded frame's red and blue halves.
::testing::AssertionResult showsRedAndBlue(const QImage &picture)
{
    const QColor left = picture.pixelColor(160, 180);
    const QColor right = picture.pixelColor(480, 180);
    if (left.red() > 200 && left.green() < 40 && left.blue() < 40 && right.blue() > 200
        && right.red() < 40 && right.green() < 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << left.name().toStdString() << " and " << right.name().toStdString();
}

// A film's frames come from the media thread, as the player's do. Each is made into a picture
// there: the UI thread only paints it, once a frame and only where the picture is, and never
// more than the newest waits for it.
TEST_F(TheatreAtRest, AFilmFrameFromTheMediaThreadIsMadeIntoAPictureThere)
{
    QVideoSink sink;
    filmFrom(sink);
    ready();
    openRoom();
    WatchScreen &theatre = show(false);
    seat({ "ME", "B1" });
    theatre.stage()->card()->setFilePicker(
        [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return "/films/Trip.mkv"; });
    runOn(clock, theatre.stage()->card()->file(false));
    std::thread([&sink] { sink.setVideoFrame(decodedFrame(0)); }).join();
    run(2s); // the curtains have opened on the first frame
    auto *film = theatre.findChild<FilmView *>();
    ASSERT_TRUE(film);
    ASSERT_TRUE(film->isVisible());
    const QRect picture = rectIn(theatre, *film, film->pictureRect());
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(showsRedAndBlue(film->picture()));

    // Each layout a decoder hands over shows the same.
    const QVideoFrameFormat::PixelFormat formats[] = {
        QVideoFrameFormat::Format_YUV420P,
        QVideoFrameFormat::Format_YV12,
        QVideoFrameFormat::Format_NV12,
        QVideoFrameFormat::Format_NV21,
    };
    PaintLog log(theatre);
    for (int i = 1; i <= 10; ++i) {
        const QVideoFrameFormat::PixelFormat format = formats[i % 4];
        std::thread([&sink, i, format] {
            sink.setVideoFrame(decodedFrame(i * 33'000, format));
        }).join();
        paintNow();
        EXPECT_TRUE(showsRedAndBlue(film->picture())) << "format " << format;
    }
    EXPECT_EQ(film->shownStart(), Millis(330));
    EXPECT_EQ(log.count(film), 10);
    EXPECT_TRUE((log.everywhere() - picture).isEmpty()) << paintedOutside(log, picture);

    // Frames faster than the UI takes them: only the newest waits, and is painted once.
    int shown = 0;
    QObject::connect(film, &FilmView::shown, film, [&shown] { ++shown; });
    std::thread([&sink] {
        for (int i = 11; i <= 20; ++i)
            sink.setVideoFrame(decodedFrame(i * 33'000));
    }).join();
    paintNow();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(film->shownStart(), Millis(660));
    EXPECT_EQ(log.count(film), 11);
}

} // namespace
} // namespace df
